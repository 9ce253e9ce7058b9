/*
** n_bezier.h -- piecewise Bezier rebuilds of sampled curves and grids.
** Each segment (patch) of order k passes through its own k (ku x kv)
** data points at the uniform parameters 0, 1/(k-1), .., 1, neighbours
** sharing their boundary points, joined by interior knots of multiplicity
** k - 1. Data points carry four doubles, so homogeneous samples of
** rational geometry are rebuilt exactly.
*/
#pragma once
#include "curves/n_util.h"

constexpr int BEZIER_RATIONAL = 4;    /* option: the data is homogeneous */

int  nurbs_bezier_interp(const nurbs_cp *points, int m, int k, const double *bounds,
                         const double *params, nurbs_curve *curve, int options);
/* Grid n_u x n_v, u fastest, n_u = (m_u-1)*du+1, n_v = (m_v-1)*dv+1. A
** missing boundary list is made from the mean chord lengths of the
** segments along that direction. */
int  nurbs_surf_bezier_interp(const nurbs_cp *grid, int m_u, int m_v, int du, int dv,
                              const double *bounds_u, const double *bounds_v, nurbs_surf *surf);
void knot_vector_bezier(const double *bounds, int m, double *knots, int degree, int n);
[[nodiscard]] int bezier_inv_matrix(double **out, int k);
int  basis_matrix_inverse(double *matrix, const double *params, const double *knots, int k,
                          int n);
int  basis_matrix(double *matrix, const double *params, const double *knots, int k, int n);
int  bezier_seg_solve(const nurbs_cp *data, int k, const double *inverse, nurbs_cp *out,
                      int options);
void nurbs_surf_bezier_patches(nurbs_surf *surf, const nurbs_cp *grid);
[[nodiscard]] int bezier_inv_matrices(double **inv_u, double **inv_v, int ku, int kv);
int  bezier_patch_solve(const nurbs_cp *data, int ku, int kv, const double *inv_u,
                        const double *inv_v_t, nurbs_cp *out);
