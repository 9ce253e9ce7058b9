/*
** n_util_rec.h -- the in-memory kernel's cubic evaluation on a span of a
** stored record, for the stored evaluation alone.
*/
#pragma once
#include <cstddef>
#include <cstdint>

#include "curves/n_util.h"
#include "kernel/vec.h"

/* A cubic span of a stored record by the arithmetic of nurbs_curve_eval, so
** that the two agree bit for bit: K the knots span-2 .. span+3, C the four
** points (x, y, z packed), W their weights, read when rational (a span of
** unit weights is evaluated as polynomial). The point and its derivatives
** 0..d (d at most 2) in out, w the weight sums' derivatives where rational,
** else 1. -1 when rational and the weight sum is not above 0. */
int nurbs_cubic_point_rec(const uint8_t *K, const uint8_t *C, const uint8_t *W, double t,
                          int rational, nurbs_cp *out);
int nurbs_cubic_d2_rec(const uint8_t *K, const uint8_t *C, const uint8_t *W, double t, int d,
                       int rational, nurbs_cp *out);
/* The point alone and the derivatives have an entry each, so that neither
** carries the other's body. */
inline int nurbs_cubic_eval_rec(const uint8_t *K, const uint8_t *C, const uint8_t *W, double t,
                                int d, int rational, nurbs_cp *out)
{
    return d == 0 ? nurbs_cubic_point_rec(K, C, W, t, rational, out)
                  : nurbs_cubic_d2_rec(K, C, W, t, d, rational, out);
}

/* A bicubic patch of a stored record by the arithmetic of
** nurbs_surf_eval_derivs, so that the two agree bit for bit: KU and KV the
** knots span-2 .. span+3 of each direction, C the patch's first point
** (x, y, z packed, lines of constant v nu points apart), W its weight, read
** when rational (a patch of unit weights is evaluated as polynomial). dir
** 0: out[l] the l-th derivative in v; dir 1: out[k] the k-th in u; 0..d, d
** at most 2; w the weight sums' derivatives where rational, else 1. -1
** when rational and the weight sum is not above 0. */
int nurbs_bicubic_eval_rec(const uint8_t *KU, const uint8_t *KV, const uint8_t *C,
                           const uint8_t *W, size_t nu, double u, double v, int d, int dir,
                           int rational, nurbs_cp *out);
