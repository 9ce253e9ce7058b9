/*
** ruled.h -- the ruled surface between two NURBS curves: the curves are
** made compatible and cut back where they share an end, then they are its
** first and last rows, straight lines between. Extrusions, the surface
** menu's two-curve surface and the two-boundary surfaces end here.
*/
#pragma once
#include "curves/n_util.h"

/* curves: two records on one order and knot vector. out (arrays the
** caller's) gets u along the curves and v across over [0, mean distance
** of the paired control points]. -1, out untouched, when the two differ
** in order, count or knots. */
[[nodiscard]] int ruled_net(const nurbs_curve *curves, nurbs_surf *out);

/* curves (an array of two) onto one order and knot vector, cut back by a
** chord of TOLERANCE at an end they share, and made compatible again after
** a cut; out (arrays allocated here) gets the net. Nothing is stored. -1,
** out untouched, when the curves cannot be made compatible or coincide. */
[[nodiscard]] int ruled_build(nurbs_curve *curves, nurbs_surf *out);
/* Both curves lose a chord of TOLERANCE at an end whose first (last)
** control points lie within TOLERANCE of each other; both end on [0, 1]
** then. -1 (the curves as they were) when a cut fails. */
[[nodiscard]] int ruled_trim_ends(nurbs_curve *curves);
/* Rational curves prepared, the surface built and stored as a displayed
** type-13 entity; both curves' arrays are freed. -1, nothing stored, with
** a message when no surface can be built or stored. */
int ruled_store(nurbs_curve *curves);
