/*
** bnd_query.h -- what machining and display ask of the current boundary
** list, in the surface's parameter space. The inside is the left of every
** chain walked in its order, exchanged when the chain's direction flag is 1;
** with no chains everything is inside.
*/
#pragma once
#include <cstdint>

#include "kernel/poly.h"

struct surf_obj;

/* Stretches of the line v = c (direction 1, positions in u) or u = c
** (direction 2, positions in v) inside the boundary: records from *out on,
** alternating enter, leave; 0 when c is outside the box or a chain cannot be
** walked. A line crossing the boundary more often than the table holds is
** cut short, saying so. */
int  bnd_scan_intervals(scan_hit **out, double c, int direction, int descending);
int  bnd_point_inside(const vec2 *p);                 /* 1, 0, -1 */
int  bnd_line_inside(double c, int direction);        /* 1, 0, -1 */
/* 1 when p lies inside at element (index, kind) of a chain: kind
** POLY_NEAR_SEG the segment from point index on, POLY_NEAR_VERTEX the point. */
int  bnd_side_of(const vec2 *p, uint32_t chain, uint32_t index, int kind);
/* The nearest segment (POLY_NEAR_SEG) or vertex of chain c to p, and its distance. */
int  bnd_chain_nearest(const vec2 *p, uint32_t chain, uint32_t *index, int *kind, double *dist);
int  bnd_dir_at(vec2 *out, uint32_t chain, int backwards, uint32_t i);   /* 0, -1 */
int  bnd_trimmed_box(surf_obj *s, double box[4]);     /* 0, -1 */
/* flags: 4 u max, 8 v max, 2 v the primary sweep. */
int  bnd_start_corner(surf_obj *s, uint32_t flags, vec2 *out);
void bnd_box_init(double box[4]);
void bnd_box_add(double box[4], const vec2 *p);
