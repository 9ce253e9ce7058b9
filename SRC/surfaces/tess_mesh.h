/*
** tess_mesh.h -- the mesh of tool reference points that surface machining
** cuts: points shared per domain node and side, flat facets over them, and
** an optional uniform XY index of the facets.
** Facets hold point addresses: the paged arrays never move, and nothing
** writes the mesh to a file, so 8-byte pointers cost only memory.
*/
#pragma once
#include <cstddef>
#include <cstdint>

#include "framework/parr.h"
#include "kernel/pnorm.h"
#include "kernel/vec.h"

struct grid_idx;
struct psolid_mesh;
struct region;

struct tess_point {
    double        x, y, z;      /* tool reference point, world */
    packed_normal normal;       /* unit normal on the emitted side, world */
    uint32_t      reserved;
};

struct tess_facet {
    tess_point *a, *b, *c;
    uint32_t    data;           /* 0 drive surface, 1 check surface or free edge */
    uint32_t    reserved;
};

/* A facet's box in plan, rounded outwards to floats: queries pass over the
** facets beside them reading 16 bytes a facet, in one array. */
struct tess_plan_box {
    float xmin, ymin, xmax, ymax;
};

static_assert(sizeof(tess_point) == 32 && offsetof(tess_point, normal) == 24);
static_assert(sizeof(tess_facet) == 32 && offsetof(tess_facet, data) == 24);
static_assert(sizeof(tess_plan_box) == 16);

/* Each index cell's facets one after another, their plan boxes beside their
** ids, so a query over whole cells streams them without following blocks or
** ids. Made by the first such query; dropped when a facet or the index
** changes. All three arrays lie in one mapping of size bytes. */
struct tess_cell_lists {
    uint32_t      *start;       /* per cell its first entry; one more at the end */
    tess_plan_box *box;
    uint32_t      *id;
    size_t         bytes;
};

struct tess_mesh {
    parr      facets;
    parr      points;
    parr      boxes;            /* tess_plan_box per facet */
    double    plan_ext;         /* the widest side of a facet's plan box */
    double    plan_big;         /* the largest magnitude of a plan box coordinate */
    uint32_t  facet_cap;
    uint32_t  point_cap;
    uint32_t  nfacets;
    uint32_t  npoints;
    uint32_t  point_size;
    uint32_t  facet_size;
    grid_idx *index;
    tess_cell_lists lists;
    psolid_mesh *domain;        /* a finished domain mesh kept for the next surface */
    region   *trim;             /* a parked trim region, its point store kept likewise */
};

/* Sizes below the records' own are raised to them. NULL (message shown)
** when a store cannot be made. */
tess_mesh *tess_mesh_new(uint32_t n, uint32_t point_size, uint32_t facet_size);
void tess_mesh_free(tess_mesh *m);
/* Frees the domain mesh and region kept between surfaces, once a run is over. */
void tess_mesh_domain_free(tess_mesh *m);
[[nodiscard]] int tess_mesh_index(tess_mesh *m, uint32_t cells, uint32_t columns, double x0,
                                  double y0, double x1, double y1);
void tess_mesh_index_free(tess_mesh *m);
void tess_mesh_lists_free(tess_mesh *m);
/* NULL when the store is full (the paged-array error is shown). */
tess_point *tess_mesh_add_point(tess_mesh *m, const vec3 *p, const vec3 *n);
tess_facet *tess_mesh_add_facet(tess_mesh *m, tess_point *const abc[3], uint32_t data);
tess_point *tess_mesh_point(tess_mesh *m, uint32_t i);
tess_facet *tess_mesh_facet(tess_mesh *m, uint32_t i);
/* The plan boxes of facets 0 .. nfacets - 1, one after another. */
const tess_plan_box *tess_mesh_plan_boxes(const tess_mesh *m);
