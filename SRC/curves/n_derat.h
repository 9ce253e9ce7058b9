/*
** n_derat.h -- a rational NURBS curve replaced by a polynomial one within
** TOLERANCE: only the stretches over control points whose weights differ
** are rebuilt, as chains of cubic Hermite pieces; circular stretches are
** followed on the exact circle.
*/
#pragma once
#include "curves/n_util.h"

/* In place; a non-rational curve is left as it is (0). 0, or the failure
** of the rebuild (-1), the curve then left as far as it was rebuilt. */
[[nodiscard]] int nurbs_curve_derationalise(nurbs_curve *curve);

struct curve_obj;

/* The chain of cubic Hermite pieces through n points with their
** derivatives at params (mids: each piece's tangents scaled to pass its
** middle point's height above the chord, or null). 0 or the join's code. */
[[nodiscard]] int hermite_curve_build(const vec3 *pts, const vec3 *tans, const vec3 *mids,
                                      const double *params, int n, nurbs_curve *out,
                                      int join_flags);
/* 1 when samples over the whole of approx lie within tol of the curve. */
int approx_within_tol(curve_obj *obj, const nurbs_curve *approx, double tol);

/* nurbs_curve_free on each of the n records (the array itself stays). */
void nurbs_curves_free(uint32_t n, nurbs_curve *array);
