/*
** n_interp.h -- cubic NURBS curves through rows of points and bicubic
** surfaces through grids: centripetal parameters, the data parameters as
** interior knots, and one tridiagonal system per row whose first and last
** rows fix the end handles (second and second-to-last control points),
** given by the caller or taken from the parabola through three end points.
** The building blocks are shared with other construction code, so their
** arithmetic is part of their contract.
**
** A slot row of n + 1 data points D0..Dn has n + 3 slots: D0, start
** handle, D1..D(n-1), end handle, Dn; after solving, slot k is control
** point k. End codes (interp_end_code): 0 both handles given, 1 only the
** end given, 2 only the start given, 3 both computed.
*/
#pragma once
#include "curves/n_util.h"

/* Consecutive data points closer than this are one point. */
constexpr double INTERP_POINT_TOL = 1e-8;

void interp_params_centripetal(const vec3 *row, int n, double *t);
void knot_from_params(const double *t, double *knots, int p, int N);
void interp_param_average(const double *rows, int r, int c, double *out);
int  interp_tridiag_build(const double *t, int n, double *A, double *B, double *C);
void interp_tridiag_factor(const double *A, const double *B, const double *C, int n, double *U,
                           double *L);
void interp_tridiag_solve3(const double *U, const double *L, const double *C, int n,
                           const vec3 *in_row, vec3 *out_row);
void interp_end_conditions3(vec3 *row, const double *t, int n, int code);

/* Cubic curve through n points; either handle may be null. Consecutive
** points closer than INTERP_POINT_TOL are dropped first; -1 (nothing
** allocated) when fewer than two points remain. */
[[nodiscard]] int interp_curve_points(const vec3 *pts, int n, const vec3 *start_handle,
                                      const vec3 *end_handle, nurbs_curve *curve);
/* The same from a slot row of N slots into a curve whose arrays hold N
** points and N + 4 knots; the row's data points must be distinct. */
void interp_curve_slots(const vec3 *row, int N, int code, nurbs_curve *curve);

/* Bicubic surface through a padded grid of m rows by n columns (row-major;
** rows 1 and m-2 and columns 1 and n-2 are handle slots) into a surface
** whose arrays the caller allocated for m x n points, orders 4 x 4
** (nurbs_surf_alloc); the given handles are copied into the grid's slots. The net is written v
** fastest, (i, j) at i*n + j. -1, nothing written to the surface, when two
** neighbouring data points of a row or of a column are closer than
** INTERP_POINT_TOL or the grid has fewer than two data rows or columns. */
[[nodiscard]] int interp_surface_grid(vec3 *grid, int m, int n, nurbs_surf *surf,
                                      const vec3 *h_top, const vec3 *h_bottom,
                                      const vec3 *h_left, const vec3 *h_right);
void interp_grid_set_handles(vec3 *grid, int m, int n, const vec3 *h_top, const vec3 *h_bottom,
                             const vec3 *h_left, const vec3 *h_right);
/* Both passes and the fill, given the knots (m + 4, n + 4), an m x n work
** grid, per data row parameters (m - 2 rows of n - 2), per data column
** parameters (n - 2 columns of m - 2), both averages and both codes. */
int interp_surface_solve(const vec3 *grid, int m, int n, nurbs_surf *surf, const double *knots_u,
                         const double *knots_v, vec3 *work, const double *row_t,
                         const double *col_t, const double *avg_row, const double *avg_col,
                         int c_row, int c_col);
