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

/* nurbs_curve_free on each of the n records (the array itself stays). */
void nurbs_curves_free(uint32_t n, nurbs_curve *array);
