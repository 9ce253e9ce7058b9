/*
** twocurve_nurbs.h -- the NURBS pieces the surfaces between two boundaries
** are made of and that the loft and the revolution share: a surface fitted
** through columns of points whose second and second-to-last slots are
** tangent handles, the trim of an edge pair and a curve at shared ends,
** and a curve copied into a pair.
**
** A column of m slots: slot 0 the first data point, 1 the start handle,
** 2 .. m - 3 interior data points, m - 2 the end handle, m - 1 the last
** data point. n columns lie one after the other (column i at i x m); the
** fitted net keeps that order (v fastest, (i, j) at i x m + j).
** End codes: 0 both handle rows given, 1 only the end row, 2 only the
** start row, 3 none (the missing rows are estimated per column).
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

/* Handles of the start row into slot 1 and of the end row into slot m - 2
** of every column; a null row leaves its slots. */
void rows_put_tangents(nurbs_cp *points, uint32_t n, uint32_t m, const nurbs_cp *start_row,
                       const nurbs_cp *end_row);
/* The cubic columns at the mean parameters (m - 2 values, length units)
** and their v knots (m + 4), u the caller's knots (order degree_u + 1, n
** points). column_params (n runs of m - 2) estimate missing handles; null:
** the mean ones. out's arrays are allocated here (old ones not freed).
** -1, nothing allocated, when the mean parameters do not increase or m < 4. */
[[nodiscard]] int surf_rows_solve(const nurbs_cp *points, nurbs_surf *out, uint32_t n, uint32_t m,
                                  uint32_t degree_u, const double *u_knots, const double *v_knots,
                                  const double *column_params, const double *mean_params,
                                  int end_code);
/* The whole fit: handles put in, chord-length parameters per column and
** their mean, the v knots from the mean, the solve. A column whose data
** points repeat takes the mean parameters for its handle estimate. */
[[nodiscard]] int surf_rows_fit(nurbs_cp *points, uint32_t n, uint32_t m, uint32_t degree_u,
                                nurbs_surf *out, const double *u_knots, const nurbs_cp *start_row,
                                const nurbs_cp *end_row);

/* The pair (its edge measured) and c lose a chord of TOLERANCE at the ends
** named shared; the pair and c end on [0, 1]. c may be null. -1 leaves both
** as they were. */
[[nodiscard]] int nurbs_pair_curve_trim_ends(nurbs_curve_pair *pair, nurbs_curve *c,
                                             int start_shared, int end_shared);
/* c's header, knots and points into the pair's curve part, new arrays; the
** second polygon pointer is left alone. */
void nurbs_curve_into_pair(nurbs_curve_pair *pair, const nurbs_curve *c);
