/*
** shade_int.h -- what the shaded display's files share: direct access to
** the mesh records, the drawing order and the depth ordering.
*/
#pragma once
#include <cstdint>

#include "display/shade.h"

mesh_tri    *shade_tri_at(uint32_t i);
mesh_vertex *shade_vert_at(uint32_t i);
void         shade_tri_prepare(mesh_tri *t);
/* Every triangle's box and plane made for the current transform, when the
** transform has not made them yet. */
void         shade_tris_ready();
/* The mesh carried into the current view and sorted as the drawing needs;
** 1 when a new transform was made. */
int          shade_view_prepare();
int32_t      shade_order_first();     /* head of the last drawing order */
uint32_t     shade_transform_count(); /* new transforms made so far */

/* The drawing order: the head of the list through mesh_tri.prev/next. */
struct shade_order {
    int32_t head;
};
/* 0 complete, -1 interrupted (or no mesh). */
int depth_order(shade_order *o);
/* Nonzero: later triangles are found by walking the list rather than
** through the grid of screen boxes; both give the same order. */
extern int depth_plain_scan;
/* The moves a cycle no split breaks may take before the order settles. */
uint32_t depth_move_limit(uint32_t ntri);
