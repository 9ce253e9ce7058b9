/*
** knot_rem.h -- knot removal within an error bound and degree elevation by
** several steps. Removal simplifies curves built by construction and
** merges knots for compatibility; elevation and order matching bring
** curves to a common order before they become rows of one surface.
*/
#pragma once
#include "curves/n_util.h"

/* The bound of every removal unless the caller gives its own, for a
** polygon of unit size and above; a smaller polygon takes it in proportion,
** so that a removal never moves a small curve by a large part of itself. */
constexpr double KNOT_REM_TOL = 5e-5;

int nurbs_remove_knot(double u, int count, nurbs_curve *c, int apply, nurbs_cp *buffer,
                      uint32_t *removed, int r, int s);
int nurbs_remove_knot_tol(double u, int count, nurbs_curve *c, double tol, int apply,
                          nurbs_cp *buffer, uint32_t *removed, int r, int s);
int nurbs_remove_knot_core(int N, int p, double *U, nurbs_cp *P, double u, int r, int s,
                           int count, uint32_t *removed, double tol, int apply,
                           nurbs_cp *buffer);
void nurbs_removal_tol(int n, const nurbs_cp *P, double *tol_out, int *varies_out);
/* How far nurbs_remove_knot may move the curve: KNOT_REM_TOL, in
** proportion for a polygon smaller than unit size. */
double nurbs_removal_bound(const nurbs_curve *c);
/* Every interior knot of multiplicity 2 or more offered to the removal
** count times (0: as often as it occurs); all removals together keep the
** curve within nurbs_removal_bound. 0, or -1 (the curve as it was) when
** no room for the copies of a large curve can be had. */
[[nodiscard]] int nurbs_remove_knots(nurbs_curve *curve, int count);
/* The same within the caller's bound, for a caller that has already spent
** part of what the curve may move. */
[[nodiscard]] int nurbs_remove_knots_tol(nurbs_curve *curve, int count, double bound);
[[nodiscard]] int nurbs_elevate(nurbs_curve *c, int k);
[[nodiscard]] int nurbs_match_orders(nurbs_curve *a, nurbs_curve *b);
