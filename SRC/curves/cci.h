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
