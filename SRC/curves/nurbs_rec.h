/*
** nurbs_rec.h -- stored NURBS curves (type 12) and surfaces (type 13)
** evaluated where they lie in the entity store: the span's points reduced
** by the de Boor triangle from the nearer span end, derivatives as scaled
** differences along its last diagonal. The inner loop of drawing, stepping
** and projection of stored geometry: no evaluation allocates. Also inserts
** knots into a stored curve as a new entity.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "curves/n_util.h"
#include "curves/n_util_rec.h"
#include "database/ent.h"
#include "framework/parr.h"


/* Record layouts: offsets within the record data (entity offset + 8). */
constexpr uint32_t NREC_CURVE_HDR = 36;
constexpr uint32_t NREC_SURF_HDR = 60;

/* Store accessors: size bytes at offset + index * size. */
void   nurbs_rec_get(parr *store, uint32_t offset, uint32_t index, uint32_t size, void *out);
[[nodiscard]] int nurbs_rec_put(parr *store, uint32_t offset, uint32_t index, uint32_t size,
                                const void *src);
void   nurbs_rec_get_pt(parr *store, uint32_t offset, uint32_t index, double out[3]);
[[nodiscard]] int nurbs_rec_put_pt(parr *store, uint32_t offset, uint32_t index,
                                   const double p[3]);
double nurbs_rec_get_knot(parr *store, uint32_t offset, uint32_t index);
[[nodiscard]] int nurbs_rec_put_knot(parr *store, uint32_t offset, uint32_t index, double v);
[[nodiscard]] int nurbs_rec_put_unit_weights(parr *store, uint32_t count, uint32_t *offset);

/* Span of t among nknots knots at knot_offset (the kernel's search). The
** spans the last two searches found are checked first, here, so that
** evaluations in sequence pay no call for it: inside the range the one
** span holding t is what every search finds, and one below the range or
** at its end holds no t. The hints may come from any record. */
extern ptrdiff_t nurbs_rec_span_hint[2];   /* as wide as an address: no extension */
/* The search itself, the span its result: the inline entry writes the
** caller's span, so that its address never leaves the caller, where it
** may stay in a register. */
int nurbs_rec_span_search(parr *store, uint32_t knot_offset, int nknots, int order, double t);
/* 1 when the knots a, b at k hold t (a <= t < b). At random a hint fails
** either test, unpredictably: both are taken as masks, without a branch,
** and the one branch is on the answer, seldom yes then (and mostly yes
** in sequence). */
inline int nurbs_rec_knots_hold(const uint8_t *k, double t)
{
    double a, b;
    std::memcpy(&a, k, sizeof a);
    std::memcpy(&b, k + 8, sizeof b);
#if defined(__SSE2__)
    __m128d tv = _mm_set_sd(t);
    __m128d in = _mm_and_pd(_mm_cmple_sd(_mm_set_sd(a), tv), _mm_cmplt_sd(tv, _mm_set_sd(b)));
    return _mm_movemask_pd(in) & 1;
#else
    return (a <= t) & (t < b);
#endif
}
inline int nurbs_rec_find_span(parr *store, uint32_t knot_offset, int nknots, int order, double t,
                               int *span)
{
    const uint8_t *K = (const uint8_t *)parr_addr(store, knot_offset);
    /* in sequence the last span found holds t nearly always */
    ptrdiff_t h = nurbs_rec_span_hint[0];
    if (h >= order - 1 && h < nknots - order && nurbs_rec_knots_hold(K + 8 * h, t)) [[likely]] {
        *span = (int)h;
        return 0;
    }
    h = nurbs_rec_span_hint[1];
    if (h >= order - 1 && h < nknots - order && nurbs_rec_knots_hold(K + 8 * h, t)) {
        *span = (int)h;
        return 0;
    }
    *span = nurbs_rec_span_search(store, knot_offset, nknots, order, t);
    return 0;
}

/* Point and derivatives 0..d, element k the k-th derivative (x, y, z; w the
** weight sum's derivative for rational records). Above the degree the
** derivatives of a polynomial record are zero; a rational record's follow
** the quotient rule. A rational evaluation that would need d >= 4, or
** whose weight sum is not positive, shows message 606, zeroes out[0..d]
** and returns -1. A record whose order is not 1..21 or whose count is
** below its order gives zeroed outputs and -1. */
int nurbs_rec_curve_eval_full(parr *store, uint32_t entity, double t, int span, int d,
                              nurbs_cp *out);
/* A cubic's point with up to two derivatives, the most asked for, goes
** straight to the span's evaluation, here, so that evaluations in sequence
** pay one call: in the span evaluated last (nurbs_rec_walked) or the next
** one of its record without decoding the record again, in another one
** with the span kept for the calls after it; anything else, or a failure
** outside the kept span (repeated to report it), the whole way. */
inline int nurbs_rec_curve_eval(parr *store, uint32_t entity, double t, int span, int d,
                                nurbs_cp *out)
{
    const uint8_t *R = (const uint8_t *)parr_addr(store, entity + ENT_HDR);
    if (d >= 0 && d <= 2) {
        nurbs_rec_walk &w = nurbs_rec_walked;
        uint32_t        kn;   /* order and count as stored */
        std::memcpy(&kn, R, sizeof kn);
        uint16_t k, n, flags;
        std::memcpy(&n, R + 2, 2);
        if (R == w.R && kn == w.kn) {
            if (span == w.span)
                return nurbs_cubic_eval_walk(t, d, out);
            /* in sequence the next span: its place one step on */
            if (span == w.span + 1 && span < n) {
                w.span = span;
                w.K += 8;
                w.C += 24;
                w.W += 8;
                return nurbs_cubic_walk_moved(t, d, out);
            }
        }
        std::memcpy(&k, R, 2);
        std::memcpy(&flags, R + 20, 2);
        if (k == 4 && span >= 3 && span < n) {
            /* k is 4: the knots, points and weights of the span's first point */
            size_t         s = (size_t)(span - 3);
            const uint8_t *K = R + NREC_CURVE_HDR + 8 * s;
            const uint8_t *C = R + (NREC_CURVE_HDR + 32) + 8 * (size_t)n + 24 * s;
            const uint8_t *W = K + 32 + 32 * (size_t)n;
            w.R              = R;
            w.span           = span;
            w.kn             = kn;
            w.K              = K + 8;
            w.C              = C;
            w.W              = W;
            if (nurbs_cubic_eval_rec(K + 8, C, W, t, d, flags & NURBS_RATIONAL, out) == 0)
                return 0;
        }
    }
    return nurbs_rec_curve_eval_full(store, entity, t, span, d, out);
}
/* The points alone at count parameters, each in its span: out[i] is what
** nurbs_rec_curve_eval gives with d 0. -1 when any of them failed. */
int nurbs_rec_curve_points(parr *store, uint32_t entity, int count, const double *t,
                           const int *span, vec3 *out);
/* The degree of a record that evaluates, its rational flag in *rational;
** -1 for an unusable record. */
int nurbs_rec_curve_degree(parr *store, uint32_t entity, int *rational);
/* 1 when span of a rational record is evaluated as rational (not all its
** weights 1), with ratio its largest weight over its smallest; 0 when it is
** evaluated as polynomial; -1 for an unusable record or a weight not above
** 0. */
int nurbs_rec_span_weighed(parr *store, uint32_t entity, int span, double *ratio);
/* The p + 1 control points of a span of a record of degree p at most 3 (x,
** y, z as stored, w the weight, 1 on a polynomial record) and the knots
** span - p + 1 .. span + p that shape it, the span clamped as the
** evaluation clamps it: what a span's polynomials are built from, once a
** span of a walk. Inline: the record is read where it lies. p, or -1 for
** an unusable record or one of a higher degree. */
inline int nurbs_rec_curve_span_cps(parr *store, uint32_t entity, int span, nurbs_cp cp[4],
                                    double knots[6])
{
    const uint8_t *R = (const uint8_t *)parr_addr(store, entity + ENT_HDR);
    uint16_t k, n, flags;
    std::memcpy(&k, R, 2);
    std::memcpy(&n, R + 2, 2);
    std::memcpy(&flags, R + 20, 2);
    const int p = k - 1;
    if (k < 1 || k > 4 || n < k)
        return -1;
    span = span > n - 1 ? n - 1 : span;
    span = span < p ? p : span;
    const uint8_t *K = R + NREC_CURVE_HDR;
    const uint8_t *C = K + 8 * (size_t)(k + n);
    const uint8_t *W = C + 24 * (size_t)n;
    for (int i = 0; i <= p; i++) {
        size_t j = (size_t)(span - p + i);
        std::memcpy(&cp[i], C + 24 * j, 24);
        cp[i].w = 1.0;
        if (flags & NURBS_RATIONAL)
            std::memcpy(&cp[i].w, W + 8 * j, 8);
    }
    std::memcpy(knots, K + 8 * (size_t)(span - p + 1), 8 * (size_t)(2 * p));
    return p;
}
int nurbs_rec_curve_eval_span(parr *store, int p, uint32_t knot_offset, uint32_t cp_offset,
                              uint32_t w_offset, double t, int d, uint16_t flags,
                              nurbs_cp *out);
/* The same on p + 1 quadruples in memory; out holds max(p + 1, d + 1). */
int nurbs_deboor_eval_copy(parr *store, int p, uint32_t knot_offset, double t, int d,
                           uint16_t flags, const nurbs_cp *points, nurbs_cp *out);
int nurbs_deboor_eval_inplace(parr *store, int p, uint32_t knot_offset, double t, int d,
                              uint16_t flags, nurbs_cp *out);

/* Surface point and derivatives in v (dv) or in u (du); scratch holds
** order_v (dv) or order_u (du) quadruples (the points of the lines of the
** other direction), out max(order_u, order_v, d+1). */
int nurbs_rec_surf_eval_full(parr *store, uint32_t entity, double u, int span_u, double v,
                             int span_v, int d, nurbs_cp *scratch, nurbs_cp *out, int dir);
/* A stored bicubic's patch at spans (span_u, span_v): its knots from the
** span's first inner one, its first point and weight, the u count; false
** for another order or a span outside the record. */
struct nurbs_rec_patch {
    const uint8_t *ku, *kv, *c, *w;
    size_t         nu;
    bool           rational;
};
inline bool nurbs_rec_bicubic_patch(parr *store, uint32_t entity, int span_u, int span_v,
                                    nurbs_rec_patch *pt)
{
    const uint8_t *R = (const uint8_t *)parr_addr(store, entity + ENT_HDR);
    uint16_t       h[4], flags;
    std::memcpy(h, R, sizeof h);   /* orders u and v, counts u and v */
    std::memcpy(&flags, R + 40, 2);
    size_t nu = h[2], nv = h[3];
    if (!(h[0] == 4 && h[1] == 4 && span_u >= 3 && (size_t)span_u < nu && span_v >= 3 &&
          (size_t)span_v < nv))
        return false;
    const uint8_t *KU    = R + NREC_SURF_HDR;
    const uint8_t *KV    = KU + 8 * (4 + nu);
    const uint8_t *C     = KV + 8 * (4 + nv);
    const uint8_t *W     = C + 24 * nu * nv;
    size_t         first = (size_t)(span_v - 3) * nu + (size_t)(span_u - 3);
    *pt = {KU + 8 * (size_t)(span_u - 2), KV + 8 * (size_t)(span_v - 2), C + 24 * first,
           W + 8 * first, nu, (flags & NURBS_RATIONAL) != 0};
    return true;
}
/* A bicubic's point with up to two derivatives, the most asked for, goes
** straight to the patch's evaluation, here; anything else, or a failure
** (repeated to report it), the whole way. dir 0: in v, 1: in u. */
inline int nurbs_rec_surf_eval_dir(parr *store, uint32_t entity, double u, int span_u, double v,
                                   int span_v, int d, nurbs_cp *scratch, nurbs_cp *out, int dir)
{
    nurbs_rec_patch pt;
    if (d >= 0 && d <= 2 && nurbs_rec_bicubic_patch(store, entity, span_u, span_v, &pt) &&
        nurbs_bicubic_eval_rec(pt.ku, pt.kv, pt.c, pt.w, pt.nu, u, v, d, dir, pt.rational, out) == 0)
        return 0;
    return nurbs_rec_surf_eval_full(store, entity, u, span_u, v, span_v, d, scratch, out, dir);
}
/* Both directions at once, d 1 or 2: out[0..d] as the call in u,
** out[d + 1 .. 2d] the derivatives 1..d of the call in v; scratch and out
** as for the calls, out 2d + 1 long at least. The same bits as the two. */
inline int nurbs_rec_surf_eval_uv(parr *store, uint32_t entity, double u, int span_u, double v,
                                  int span_v, int d, nurbs_cp *scratch, nurbs_cp *out)
{
    nurbs_rec_patch pt;
    if (d >= 1 && d <= 2 && nurbs_rec_bicubic_patch(store, entity, span_u, span_v, &pt) &&
        nurbs_bicubic_eval_rec_uv(pt.ku, pt.kv, pt.c, pt.w, pt.nu, u, v, d, pt.rational, out) == 0)
        return 0;
    nurbs_cp V[NURBS_MAX_ORDER] = {};
    int rc = nurbs_rec_surf_eval_dir(store, entity, u, span_u, v, span_v, d, scratch, out, 1);
    int rv = nurbs_rec_surf_eval_dir(store, entity, u, span_u, v, span_v, d, scratch, V, 0);
    for (int l = 1; l <= d; l++)
        out[d + l] = V[l];
    return rc != 0 ? rc : rv;
}
inline int nurbs_rec_surf_eval_dv(parr *store, uint32_t entity, double u, int span_u, double v,
                                  int span_v, int d, nurbs_cp *scratch, nurbs_cp *out)
{
    return nurbs_rec_surf_eval_dir(store, entity, u, span_u, v, span_v, d, scratch, out, 0);
}
inline int nurbs_rec_surf_eval_du(parr *store, uint32_t entity, double u, int span_u, double v,
                                  int span_v, int d, nurbs_cp *scratch, nurbs_cp *out)
{
    return nurbs_rec_surf_eval_dir(store, entity, u, span_u, v, span_v, d, scratch, out, 1);
}

/* 1 when every value may be inserted into the stored curve: inside the
** open range and not already a knot of multiplicity p or more; else 0. */
int nurbs_rec_knot_insert_check(uint32_t entity, int count, const double *values);
/* Offset of a new type-12 entity with the ascending values inserted; 0
** when a value is refused, the list is not ascending or the store is full.
** The old entity is not changed. */
uint32_t nurbs_rec_insert_knots(uint32_t entity, int count, const double *values);
