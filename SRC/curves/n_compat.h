/*
** n_compat.h -- small decisions surface construction takes on its input
** curves: whether two sections have one shape, the common knot vector of
** two curves, which way a curve runs against another, a curve trimmed to
** an interval and how fast a surface leaves one of its edges.
*/
#pragma once
#include "curves/n_util.h"

/* options bit 1: the shapes may differ only by a translation. */
constexpr int NURBS_CONGRUENT_TRANSLATE = 1;

/* 1 same shape, 0 same structure and another shape, -1 other order, count
** or knots. */
int nurbs_curve_congruent(const nurbs_curve *a, const nurbs_curve *b, double tol, int options);
[[nodiscard]] int knot_vector_merge(const double *knots_a, int count_a, int degree_a,
                                    const double *knots_b, int count_b, int degree_b,
                                    double tol, double **merged, int *merged_count);
int nurbs_curve_is_reversed(const nurbs_curve *a, const nurbs_curve *b, double tol);
int nurbs_curve_orient_like(const nurbs_curve *a, nurbs_curve *b, double tol);
int nurbs_curve_trim(nurbs_curve *c, double a, double b, double tol);
/* edge 10..13 (first column .. last row); -1 for another code */
int nurbs_surf_edge_cross_mean(const nurbs_surf *surf, int edge, double *out);
