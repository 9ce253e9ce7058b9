/*
** n_knots.h -- interior-knot lists of curves and surface directions, a
** direction of a surface taken out as a curve, and parameter lists refined
** into equal steps. The knot algorithms and surface construction ask for
** these again and again; none of them keeps state.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

/* The interior knots of one knot vector with multiplicities and span
** indices (the index of the last knot of each group). Only values whose
** multiplicity exceeds min_mult, set by the caller, are listed. The arrays
** come from the per-command pool and belong to the list. */
struct knot_list {
    double   *values;
    uint32_t *mults;
    uint32_t *spans;
    uint32_t  count;
    uint32_t  min_mult;
};

[[nodiscard]] int knot_list_build(const nurbs_curve *curve, knot_list *list);
void              knot_list_free(knot_list *list);
[[nodiscard]] int knot_list_of_surf(const nurbs_surf *surf, knot_list *list, int dir);

/* what: 1 knots, 2 control points, 3 both; arrays not asked for are absent.
** -1 for a direction other than 0 (u) or 1 (v) or an index outside the net. */
int nurbs_surf_dir_curve(const nurbs_surf *surf, uint32_t index, int dir, nurbs_curve *curve,
                         int what);

void              knot_subdivide(const double *values, int n, int k, double **out_values,
                                 int *out_count);
[[nodiscard]] int knot_subdivide_distinct(const double *knots, int count, int k,
                                          double **out_values, int *out_count);
