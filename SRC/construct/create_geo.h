/*
** create_geo.h -- what the point and line commands read of picks and
** entities, and the plane of a view under a pick.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct arc_rec;
struct ipt;
struct line2;
struct view_rec;

void cg_ent_point(uint32_t offset, vec3 *out);
void cg_ent_line(uint32_t offset, vec3 seg[2]);
void cg_ent_arc(uint32_t offset, arc_rec *out);
/* Pick i of the top pick buffer as a point: a free point or a point entity. */
void cg_pick_point(int i, vec3 *out);
/* The construction-plane point of view under a screen position, in the
** view's own x and y. */
void cg_screen_xy(vec2 *out, const ipt *screen, const view_rec *view);
struct circ2;
/* Two arcs as circles in the plane of the second: 0, or -5 when they are
** not in one plane (normals over 0.1 degree apart, or the first off the
** second's plane by more than tol). z is the plane's depth in the view. */
int cg_two_circles(uint32_t off0, uint32_t off1, double tol, view_rec *view, circ2 *k0, circ2 *k1, double *z);
void cg_line2_foot(vec2 *out, const line2 *l, double x, double y);
