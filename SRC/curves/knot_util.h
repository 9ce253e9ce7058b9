/*
** knot_util.h -- small operations on knot vectors and four-double control
** points that surface construction and the knot algorithms share: distinct
** values, mirroring and linear mapping of knot vectors, weighted sums of
** control points, an order-2 curve, polygon lengths of a net, the display
** counts of a new surface and a consistency report of a curve.
*/
#pragma once
#include "curves/n_util.h"

/* The value x of a range [a, b] mirrored to a + b - x; the range ends map
** onto each other exactly. */
static inline double knot_mirror(double x, double a, double b)
{
    if (x == a)
        return b;
    if (x == b)
        return a;
    return a + b - x;
}

[[nodiscard]] int knot_distinct(const double *values, int count, double **out, int *out_count);
[[nodiscard]] int knot_distinct_range(const double *knots, int k, int total, double **out,
                                      int *out_count);
void knot_reverse(double *knots, int n, int k);
int  knot_reparam(double *knots, int k, int n, double *r0, double *r1, double a, double b);

int    nurbs_pt_combine2(nurbs_cp *r, const nurbs_cp *a, double wa, const nurbs_cp *b, double wb);
int    nurbs_pt_combine3(nurbs_cp *r, const nurbs_cp *a, double wa, const nurbs_cp *b, double wb,
                         const nurbs_cp *c, double wc, int rational);
int    nurbs_pt_combine4(nurbs_cp *r, const nurbs_cp *a, double wa, const nurbs_cp *b, double wb,
                         const nurbs_cp *c, double wc, const nurbs_cp *d, double wd);
double nurbs_cp_dist(const nurbs_cp *a, const nurbs_cp *b);
int    nurbs_line_from_cps(const nurbs_cp *points, nurbs_curve *curve);
nurbs_cp *nurbs_surf_net_copy(const nurbs_surf *s, nurbs_cp **out);
void   cp_swap(nurbs_cp *a, nurbs_cp *b);
void   f64_swap(double *a, double *b);
int    nurbs_surf_avg_poly_len(const nurbs_surf *s, int dir, double *out);   /* -1: no rows */
void   nurbs_surf_set_disp_counts(nurbs_surf *s);
int    nurbs_curve_check(const nurbs_curve *c);                              /* -1: Esc */
