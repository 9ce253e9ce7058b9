/*
** region.h -- the parameter-space domain of a trimmed surface as closed
** polygon loops: outer loops counter-clockwise, islands clockwise, each
** island with the outer loop that holds it. Built from the boundary list,
** or from the surface's own trimming chains; chains that end on the domain
** edge are joined into loops along that edge.
*/
#pragma once
#include <cstdint>
#include <vector>

#include "framework/parr.h"
#include "kernel/vec.h"

struct surf_obj;
struct nurbs_curve;

struct region_loop {
    double   box[4];          /* xmin, ymin, xmax, ymax; empty: DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX */
    uint32_t first;           /* first point in the point store */
    uint32_t count;           /* points; the last repeats the first */
    uint32_t orientation;     /* 0 outer (or undecidable), 1 island */
    uint32_t reserved;
    uint32_t parent;          /* REGION_NONE for an outer loop */
};

constexpr uint32_t REGION_NONE = 0xFFFFFFFFu;

enum REGION_FLAG : uint32_t {
    REGION_LIST_NOT_ALLOC = 1,    /* the boundary list was not allocated */
    REGION_LIST_FILLED = 2,       /* the list was filled from the surface */
};

struct region {
    parr         pts;             /* vec2 (u, v) */
    uint32_t     total;           /* points stored */
    uint32_t     current;         /* loop selected for the element source */
    uint32_t     loop_count;
    uint32_t     reserved;
    region_loop *loops;           /* room for loop_count + 1, at least 2 */
    uint32_t     flags;           /* REGION_FLAG */
    double       box[4];          /* the domain: umin, vmin, umax, vmax */
    surf_obj    *surface;         /* loaded from the entity and opened */
};

/* One record of region_sorted_extremes. */
struct region_extreme {
    double   x, y;
    uint32_t loop;
};

int  region_build(uint32_t ignored, uint32_t entity, region **out);
/* Filling a region loop by loop: room for n loops (and the point store),
** then each loop begun, given its points and ended (the first repeated). */
int  region_alloc_loops(region *r, uint32_t n);
void region_loop_begin(region *r, uint32_t i);
int  region_loop_add_pt(region *r, uint32_t i, const vec2 *p);
int  region_loop_end(region *r, uint32_t i);
void region_free(region *r);
/* A region emptied for another entity, its point store kept with the pages
** it committed: region_park empties it at once (the surface and the
** boundary list it filled released), region_rebuild fills it as
** region_build would: 0, -1 (then only for region_free). */
void region_park(region *r);
[[nodiscard]] int region_rebuild(region *r, uint32_t entity);
uint32_t region_outer_count(const region *r);
int  region_outer_get(uint32_t *index_out, const region *r, int32_t k);
int  region_island_next(uint32_t *index_out, const region *r, int32_t after, uint32_t outer);
int  region_box_rel(const double a[4], const double b[4]);
int  region_loop_to_curve(region *r, uint32_t i, nurbs_curve *out);
int  region_sorted_extremes(region *r, region_extreme *out, int axis, int desc1, int desc2);
void region_src_install();

/* The element-source callbacks; others call the first four directly. */
int     region_src_select(void *src, int32_t i);
int32_t region_src_pt_count(void *src);
int     region_src_get_pt(vec2 *out, void *src, int32_t k);
int     region_src_sense(void *src);
int     region_src_flip(void *src);
int32_t region_src_loop_count(void *src);
int     region_src_box(void *src, double out[4]);
int     region_src_loop_box(void *src, double out[4]);

/* Perimeter positions of the domain edge: 0..1 bottom, 1..2 right, 2..3
** top, 3..4 left, counter-clockwise from (umin, vmin). */
double region_perim_param(const region *r, const vec2 *p);
void   region_perim_point(const region *r, double t, vec2 *out);
void   region_perim_dirs(double t, vec2 *d, vec2 *second);

/* Loops that cross themselves are rebuilt at the end of the point store. */
int region_repair(region *r);

/* Positions along loop i: segment k runs from point k to point k + 1. */
struct loop_cross {
    uint32_t a, b;            /* the earlier and the later segment */
    double   ta, tb;          /* parameters on a and on b */
    vec2     p;
};

/* A stretch of a loop from one position to a later one. */
struct subloop_piece {
    uint32_t from_seg, to_seg;
    double   from_t, to_t;
};

void region_repair_loop(region *r, uint32_t i);
int  region_seg_cross(const vec2 *a0, const vec2 *a1, const vec2 *b0, const vec2 *b1, vec2 *p_out,
                      double *s_out, double *t_out);
int  region_split_subloops(region *r, uint32_t i, const loop_cross *crossings, uint32_t count,
                           uint32_t *count_out, std::vector<std::vector<subloop_piece>> *lists_out);
int  region_subloop_curve(nurbs_curve *out, region *r, uint32_t i, uint32_t k,
                          const std::vector<std::vector<subloop_piece>> *lists);
int  region_keep_longest(region *r, uint32_t i, uint32_t count,
                         const std::vector<std::vector<subloop_piece>> *lists);
int  region_loop_from_curve(region *r, uint32_t i, const nurbs_curve *c);
void region_seg_point(region *r, uint32_t i, uint32_t segment, double t, vec2 *out);
