/*
** tan2.h -- tangent lines and circles of a given radius in the plane.
** Each construction is one intersection of offset elements: a circle of
** radius r touching an element has its centre on the element offset by r.
** The caller picks the side of each element and one of up to two solutions;
** an impossible construction is a negative construction code (-1 to -7),
** which the commands show through cplane_err_msg.
*/
#pragma once
#include "kernel/prim2.h"

/* Circle results: r is stored first, then the centre, so that on failure out
** may hold the radius and a fallback centre. Callers read out only for a
** non-negative result. */
int circ2_tan_2circ_r(circ2 *out, int outside1, const circ2 *c1, int outside2,
                      const circ2 *c2, double r, int index);
int circ2_tan_circ_thru_pt(circ2 *out, int outside, const circ2 *c, const vec2 *p,
                           double r, int index);
int circ2_tan_line_circ_r(circ2 *out, int outside, const circ2 *c, int side,
                          const line2 *l, double r, int index);
int circ2_tan_2line_r(circ2 *out, int side1, const line2 *l1, int side2, const line2 *l2,
                      double r);
int circ2_tan_line_thru_pt(circ2 out[2], const line2 *l, const vec2 *p, double r);
int circ2_tan_line_pt_r(circ2 *out, const line2 *l, const vec2 *p, double r, int index);
int circ2_thru_2pt_r_tol(circ2 *out, const vec2 *p1, const vec2 *p2, double r, int index,
                         double tol, int exact);
int circ2_thru_2pt_r(circ2 *out, const vec2 *p1, const vec2 *p2, double r, int index);

/* Tangent lines. A flag of 1 puts that circle on the left of the line. */
int line2_tan_2circ(line2 *out, int flag1, const circ2 *c1, int flag2, const circ2 *c2);
int line2_tan_circ_pt(line2 out[2], const circ2 *c, const vec2 *p);
int line2_tan_circ_pt_pick(line2 *out, const circ2 *c, const vec2 *p, int which);
