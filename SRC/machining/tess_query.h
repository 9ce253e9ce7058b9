/*
** tess_query.h -- the questions the surface operations ask of a mesh of
** tool reference points: the pieces of the facets under a segment, the
** highest point above a position with its interpolated normal, and the
** facet geometry behind both; and the mesh of a selection of surfaces.
*/
#pragma once
#include <cstdint>

#include "kernel/box.h"
#include "kernel/vec.h"
#include "toolpath/nc_project.h"

struct disp_rec;
struct tess_facet;
struct tess_mesh;
struct tool_rec;
struct view_rec;

/* A segment or a facet edge: start and direction (end - start). */
struct tess_seg {
    vec3 p;
    vec3 d;
};

/* The drop of a point: the highest point met so far along the axis. */
struct tess_drop_query {
    vec3        axis;
    vec3        best;
    double      height;         /* -DBL_MAX: none yet */
    tess_facet *facet;
};

typedef void (*tess_probe_fn)(const vec3 *point, tess_facet *facet, void *ctx);

/* Facet geometry, all in XY with heights carried along. */
int    tess_edge_cut(const tess_seg *segment, const tess_seg *edge, int *code, vec3 *point);
int    tess_facet_point_below(const vec3 *p, const tess_facet *facet, vec3 *out);
double tess_edge_angle_xy(const vec3 *e, const vec3 *pa, const vec3 *pb, const vec3 *p, int *on);
int    tess_facet_contains_xy(const vec3 *p, const tess_facet *facet);
int    tess_facet_weights(const tess_facet *facet, const vec3 *p, double w[3]);
int    tess_facet_normal_at(const tess_drop_query *query, vec3 *normal);

/* Queries; -1 when the mesh has no index (section, probe) or nothing lies
** under the point (drop). */
int  tess_mesh_probe(tess_mesh *mesh, const vec3 *p, tess_probe_fn cb, void *ctx);
void tess_drop_init(tess_drop_query *q, const vec3 *axis);
void tess_drop_keep_highest(const vec3 *point, tess_facet *facet, void *query);
int  tess_drop_result(vec3 *point_out, vec3 *normal_out, const tess_drop_query *q);
/* 1 when every piece of the mesh under the segment lies on or below it,
** 0 when one rises above it (the move has to be walked across the mesh),
** -1 without an index. */
int  mesh_segment_test(tess_mesh *mesh, const vec3 *a, const vec3 *b);

/* Boxes of a selection, in the view's frame. */
int  ax3_selection_box(const view_rec *view, const tool_rec *tool, box3 *box, const uint32_t *list,
                       uint32_t count);
int  ax3_box_of_list(const view_rec *view, box3 *box, const uint32_t *list, uint32_t count);
void ax3_box_entity(int32_t handle, const view_rec *view, box3 *box);
void ax3_box_disp_pair(const disp_rec *r0, const disp_rec *r1, const view_rec *view, box3 *box);
void ax3_box_add_point(const vec3 *p, const view_rec *view, box3 *box);

/* The mesh of a selection. */
int tess_mesh_new_indexed(const box3 *box, tess_mesh **out);
int tess_selected_surfaces(const tool_rec *tool, const view_rec *plane, double tol, uint32_t flags,
                           const uint32_t *list, uint32_t count, uint32_t first, uint32_t total,
                           tess_mesh *mesh);
