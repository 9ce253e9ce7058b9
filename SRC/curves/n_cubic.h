/*
** n_cubic.h -- cubic NURBS curves through rows of four-double points, so
** that weights travel with the coordinates: the data parameters of a row,
** the end-condition control points, the substitution of the factorised
** tridiagonal system (n_interp.h) on four-double rows, and the curve itself.
**
** A row of m intervals has m + 3 slots: data points in slots 0, 2 .. m and
** m + 2, end slots 1 and m + 1. End codes: 0 none, 1 start, 2 end, 3 both.
*/
#pragma once
#include "curves/n_util.h"

/* u[0 .. m]; mode 1 chord length, else centripetal. -1 (u unfilled beyond
** the first step found) when two consecutive data points are closer than
** INTERP_POINT_TOL. */
[[nodiscard]] int interp_params(const nurbs_cp *row, int m, double *u, int mode);
[[nodiscard]] int interp_chord_params(const nurbs_cp *row, int m, double *u);
void interp_end_conditions(nurbs_cp *row, const double *u, int m, int code);
void interp_tridiag_solve4(const double *U, const double *L, const double *C, int m,
                           const nurbs_cp *rhs, nurbs_cp *out);

/* The cubic through a row of n slots into a curve whose arrays hold n
** points and n + 4 knots. -1, the curve unfilled, for fewer than 4 slots,
** consecutive data points closer than INTERP_POINT_TOL or (with the n - 2
** parameters given) parameters that do not increase. */
[[nodiscard]] int nurbs_interp_cubic(nurbs_cp *points, int n, int code, nurbs_curve *curve);
[[nodiscard]] int nurbs_interp_cubic_params(nurbs_cp *points, int n, int code,
                                            const double *params, nurbs_curve *curve);
