/*
** n_pair.h -- curve pairs (an edge curve and the polygon beside it on the
** same knots): one polygon copied out, reversal, mirroring, a split at a
** parameter, orientation against a curve or another pair, compatibility of
** two pairs and the cleaning of a pair. Every operation that can fail
** leaves its pairs and curves as they were.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

/* Set by nurbs_curve_pair_compat2 for the end treatment it calls: the two
** edge curves share their first (last) points within TOLERANCE. */
extern uint32_t ends_coincide_start;
extern uint32_t ends_coincide_end;

/* which = 1: the second polygon; any other value the first. */
int nurbs_alloc_from_pair(nurbs_curve *curve, const nurbs_curve_pair *pair, uint32_t which);
int nurbs_copy_from_pair(nurbs_curve *curve, const nurbs_curve_pair *pair, uint32_t which);
/* c (an array of two) gets the pair's polygons as curves of their own. */
void nurbs_curve_pair_split_new(const nurbs_curve_pair *pair, nurbs_curve *c);
int nurbs_curve_pair_reverse(nurbs_curve_pair *pair);
int nurbs_curve_pair_mirror_row(nurbs_curve_pair *pair);
/* before, after: new pairs of the parts (either may be null); -1 when the
** split fails, nothing made. */
[[nodiscard]] int nurbs_curve_pair_split_at(const nurbs_curve_pair *pair, double t,
                                            nurbs_curve_pair *before, nurbs_curve_pair *after);

/* 1 when b runs against a: by the end-point sums beyond TOLERANCE, by the
** start tangents only on a tie within it. */
int nurbs_orient_flag(const nurbs_curve *a, nurbs_curve *b);   /* b reversed when 1 */
/* test: orient b first (reversed set to 1 when turned); then a and b made
** compatible. The averaging's failure comes back with both as they were. */
[[nodiscard]] int nurbs_orient_like(nurbs_curve *a, nurbs_curve *b, int test, uint32_t *reversed);
[[nodiscard]] int nurbs_curve_pair_orient_like(nurbs_curve *a, nurbs_curve_pair *pair, int test,
                                               uint32_t *reversed);
/* Both pairs' four polygons on one order and knot vector on [0, 1]; ends:
** coincident ends trimmed first; orient: B turned like A first. */
[[nodiscard]] int nurbs_curve_pair_compat2(nurbs_curve_pair *A, nurbs_curve_pair *B, int ends,
                                           int orient);
[[nodiscard]] int nurbs_curve_pair_orient_compat2(nurbs_curve_pair *A, nurbs_curve_pair *B,
                                                  int ends, int test, uint32_t *reversed);
/* Both polygons thinned of removable multiple knots and made compatible
** again; the compatibility's failure comes back with the pair unchanged. */
[[nodiscard]] int nurbs_curve_pair_clean(nurbs_curve_pair *pair);
