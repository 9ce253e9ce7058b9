/*
** ruled.h -- the ruled surface between two compatible NURBS curves: the
** curves are its first and last rows, straight lines between.
*/
#pragma once
#include "curves/n_util.h"

/* curves: two records on one order and knot vector. out (arrays the
** caller's) gets u along the curves and v across over [0, mean distance
** of the paired control points]. -1, out untouched, when the two differ
** in order, count or knots. */
[[nodiscard]] int ruled_net(const nurbs_curve *curves, nurbs_surf *out);
