/*
** n_edge.h -- the four boundary edges of a surface: their codes, the edges
** taken out as curves or curve pairs, two surfaces brought onto one knot
** structure along an edge each, a curve or pair fitted to a surface
** direction, and the whole-surface transpose and direction reversal.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

/* Edge codes and the mask bits picking hands out for them. */
enum NURBS_EDGE : uint32_t {
    NURBS_EDGE_U0 = 10,   /* first column, i = 0: runs along v */
    NURBS_EDGE_U1 = 11,   /* last column, i = n_u - 1 */
    NURBS_EDGE_V0 = 12,   /* first row, j = 0: runs along u */
    NURBS_EDGE_V1 = 13,   /* last row, j = n_v - 1 */
};

void nurbs_edge_code(uint32_t mask, uint32_t *code);
/* -1 for a code other than 10..13 (only the state is copied then). */
int  nurbs_surf_edge_curve(uint32_t edge, nurbs_curve *curve, const nurbs_surf *surf);
/* -1 also when the net has no line next to the edge. */
int  nurbs_surf_edge_pair(uint32_t edge, nurbs_curve_pair *pair, const nurbs_surf *surf);
/* The same of a net held v fastest ((i, j) at i n_v + j). */
int  nurbs_surf_edge_pair_cols(uint32_t edge, nurbs_curve_pair *pair, const nurbs_surf *surf);
int  nurbs_surf_transpose(nurbs_surf *surf);
int  nurbs_surf_reverse_dir(nurbs_surf *surf, int code);   /* 1 u, 2 v */

/* The two curves on one order, b run like a (reversed set to 1 when b was
** turned), both on [0, 1], and the merge of their knots within tol: the
** merged vector and what each curve lacks of it. */
[[nodiscard]] int nurbs_merge_pair_knots(nurbs_curve *a, nurbs_curve *b, uint32_t *reversed,
                                         double **ins_a, int *n_a, double **ins_b, int *n_b,
                                         double **merged, int *n_merged, double tol);
[[nodiscard]] int nurbs_curve_refine01(nurbs_curve *curve, const double *values, int count,
                                       int reverse);
/* edges: the edge of A and the edge of B. Both surfaces change together
** or not at all (-1 on Esc or a failure). */
[[nodiscard]] int nurbs_surf_match_edges(nurbs_surf *sA, int dirA, nurbs_surf *sB, int dirB,
                                         const uint32_t *edges);
[[nodiscard]] int nurbs_surf_match_ends(nurbs_surf *sA, int dirA, nurbs_surf *sB, int dirB);
[[nodiscard]] int nurbs_surf_match_both_ends(nurbs_surf *sA, nurbs_surf *sB);
/* The curve and direction dir of the surface change together or not. */
[[nodiscard]] int nurbs_curve_surf_compat(nurbs_curve *curve, nurbs_surf *surf, int dir);
/* The pair and the surface change only when the fit and the averaging of
** the two polygons both succeeded; otherwise their failure comes back. */
[[nodiscard]] int nurbs_curve_pair_compat(nurbs_curve_pair *pair, nurbs_surf *surf, int dir);
