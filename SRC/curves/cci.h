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

/* Closest points P1 + s1 D1 and P2 + s2 D2 of two lines, of the lines seen
** along the unit vector N when N is given: 0, or -1 with both parameters 0
** for parallel lines. */
int cci_line_line(const vec3 *P1, const vec3 *D1, const vec3 *P2, const vec3 *D2, const vec3 *N,
                  double *s1_out, double *s2_out);
