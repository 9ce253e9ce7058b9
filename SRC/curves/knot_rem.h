/*
** knot_rem.h -- knot removal within an error bound and degree elevation by
** several steps. Removal simplifies curves built by construction and
** merges knots for compatibility; elevation and order matching bring
** curves to a common order before they become rows of one surface.
*/
#pragma once
#include "curves/n_util.h"

/* The bound of every removal unless the caller gives its own. */
constexpr double KNOT_REM_TOL = 5e-5;

int nurbs_remove_knot(double u, int count, nurbs_curve *c, int apply, nurbs_cp *buffer,
                      uint32_t *removed, int r, int s);
int nurbs_remove_knot_tol(double u, int count, nurbs_curve *c, double tol, int apply,
                          nurbs_cp *buffer, uint32_t *removed, int r, int s);
int nurbs_remove_knot_core(int N, int p, double *U, nurbs_cp *P, double u, int r, int s,
                           int count, uint32_t *removed, double tol, int apply,
                           nurbs_cp *buffer);
void nurbs_removal_tol(int n, const nurbs_cp *P, double *tol_out, int *varies_out);
[[nodiscard]] int nurbs_elevate(nurbs_curve *c, int k);
[[nodiscard]] int nurbs_match_orders(nurbs_curve *a, nurbs_curve *b);
