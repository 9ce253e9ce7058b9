/*
** cci.h -- intersections of two curve objects as seen along a direction.
*/
#pragma once
#include <cstdint>

#include "curves/curve.h"

struct view_rec;

struct cci_rec {
    vec3   p1;          /* on curve 1 */
    vec3   p2;          /* on curve 2 */
    double t1, t2;
};

/* Every intersection of c1 and c2 seen along the view's axis 2: 0, or the
** refinement's failure; the list is the caller's, freed with cci_free. */
int  cci_intersect(curve_obj *c1, curve_obj *c2, const view_rec *view, cci_rec **list,
                   int32_t *count, int flags, double tol);
void cci_free(cci_rec *list);
/* The same along the unit vector dir, or in space without one: without a
** direction the residual is measured in the plane of both tangents, so a
** pair that never meets gives its closest approach (none with flag 4). */
int  cci_intersect_dir(curve_obj *c1, curve_obj *c2, const vec3 *dir, int32_t *count,
                       cci_rec **list, int flags, double tol);
/* Both curves widened around their natural ranges first (by 0.5, a quarter
** turn for an arc); both ranges are set back on every path. */
int  cci_intersect_extended(curve_obj *c1, curve_obj *c2, const vec3 *dir, int32_t *count,
                            cci_rec **list, int flags, double tol);
/* The one intersection nearest two screen picks: 0 with count 1, or -1. */
int  cci_intersect_picked(curve_obj *c1, curve_obj *c2, const view_rec *view,
                          const int32_t pick1[2], const int32_t pick2[2], int32_t *count,
                          cci_rec *rec, int flags, double tol);

/* Closest points P1 + s1 D1 and P2 + s2 D2 of two lines, of the lines seen
** along the unit vector N when N is given: 0, or -1 with both parameters 0
** for parallel lines. */
int cci_line_line(const vec3 *P1, const vec3 *D1, const vec3 *P2, const vec3 *D2, const vec3 *N,
                  double *s1_out, double *s2_out);
