/*
** prim2.h -- 2-D lines and circles in the plane of a construction view.
** Lines in implicit form with a completed point and direction, circles as
** centre and radius, and their intersections with the tolerance rules that
** decide touching. Every construction of circles and tangents is built on
** these, so the order of two intersection points is fixed here once.
** Plain functions on caller-owned records: no state, no messages.
*/
#pragma once
#include "kernel/vec.h"

/* a*x + b*y + c = 0 with (a, b) the unit normal, pointing left of the
** direction (dx, dy) = (b, -a); (x0, y0) is the foot from the origin once
** completed. a*x + b*y + c is the signed distance, positive on the left. */
struct line2 {
    double a, b, c;
    double x0, y0;
    double dx, dy;
};
struct circ2 {
    double x, y, r;
};
static_assert(sizeof(line2) == 56 && sizeof(circ2) == 24);

/* Builders. */
void line2_complete(line2 *l);
void line2_from_pt_dir_fill(line2 *l);                 /* from (x0, y0) and (dx, dy) */
int  line2_from_2pts(line2 *out, const vec2 *p1, const vec2 *p2);   /* 0 coincident */
void line2_from_pt_dir(line2 *out, const vec2 *dir, const vec2 *p);
void line2_from_pt_angle(line2 *out, const vec2 *p, double t);
int  line2_offset(line2 *out, const line2 *l, double d, int side);  /* side != 0: right */
int  circ2_make(circ2 *out, const vec2 *centre, double r);

/* Measures. */
double line2_side(const line2 *l, const vec2 *p);
int    line2_side_le(const vec2 *p, const line2 *l);
double line2_angle(const line2 *l);
double circ2_side(const circ2 *c, const vec2 *p);
double v2_pt_dist(const vec2 *a, const vec2 *b);

/* Intersections; counts 0, 1 or 2, negative construction codes from the
** point-picking wrappers with their fallback point written. */
int circ2_x_line(vec2 out[2], const circ2 *c, const line2 *l, double tol, int exact);
int circ2_x_line_tol(vec2 out[2], const circ2 *c, const line2 *l, double tol);
int line2_x_line2(vec2 *out, const line2 *l1, const line2 *l2);
int circ2_x_line_pt(vec2 *out, const circ2 *c, const line2 *l, int index);
int circ2_x_circ(vec2 out[2], const circ2 *c1, const circ2 *c2, double tol, int exact);
int circ2_x_circ_pt(vec2 *out, const circ2 *c1, const circ2 *c2, int index, double tol,
                    int exact);
int circ2_x_circ_pick(vec2 *out, const circ2 *c1, const circ2 *c2, int index);
int v2_pick(vec2 *out, const vec2 *list, int count, int index);
int circ2_pick(circ2 *out, const circ2 *list, int count, int index);
