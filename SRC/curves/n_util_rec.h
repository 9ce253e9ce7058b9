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

/* The cubic span of a stored curve record evaluated last, decoded:
** evaluations in sequence stay in one span for many calls, and then decode
** neither the record's header nor the span's place again, nor look up its
** reciprocals. Keyed on the record's data R, the span and the record's
** order and count as stored (kn); K, C and W as nurbs_cubic_eval_rec takes
** them. The kernel keeps the span's reciprocals with the bits of the knots
** they came from, compared with K's knots every time, so that they answer
** only for knots that give the same values (and the span's arithmetic
** reads the knots from that copy). The flags, points and weights are read
** from the record every time. Command thread only, like the span hints. */
struct nurbs_rec_walk {
    const uint8_t *R;
    int            span;
    uint32_t       kn;
    const uint8_t *K, *C, *W;
};
extern nurbs_rec_walk nurbs_rec_walked;
/* nurbs_cubic_eval_rec on the kept span; where that fails, what the whole
** way gives for the record (nurbs_rec_walk_failed), so that the caller
** needs nothing after the call. */
int nurbs_cubic_point_walk(double t, nurbs_cp *out);
int nurbs_cubic_d1_walk(double t, nurbs_cp *out);
int nurbs_cubic_d2_walk(double t, nurbs_cp *out);
/* d 0, 1 or 2: an entry each, so that a caller's known order picks its
** body without a test in the call. */
inline int nurbs_cubic_eval_walk(double t, int d, nurbs_cp *out)
{
    if (d == 0)
        return nurbs_cubic_point_walk(t, out);
    return d == 2 ? nurbs_cubic_d2_walk(t, out) : nurbs_cubic_d1_walk(t, out);
}
/* The same when the kept span has just moved on (nurbs_rec_walked set
** to another span): its reciprocals are taken afresh at once, without the
** comparison that would find them stale. */
int nurbs_cubic_walk_moved(double t, int d, nurbs_cp *out);
int nurbs_rec_walk_failed(double t, nurbs_cp *out, int d);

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
/* The same with both directions at once, d 1 or 2: out[0..d] the call in
** u, out[d + 1 .. 2d] the derivatives 1..d of the call in v; the same bits
** as the two calls. */
int nurbs_bicubic_eval_rec_uv(const uint8_t *KU, const uint8_t *KV, const uint8_t *C,
                              const uint8_t *W, size_t nu, double u, double v, int d,
                              int rational, nurbs_cp *out);
