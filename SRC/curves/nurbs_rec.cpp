/*
** nurbs_rec.cpp -- in-place evaluation of stored NURBS records and knot
** insertion into a stored curve.
**
** Invariants:
**  1. The working array holds the p + 1 span points in the order of the
**     chosen scheme: forward (point s - p first) when t lies nearer the span
**     start, reverse (point s first) otherwise and always at the last knot.
**     Every divisor is then at least half the span: no division by zero at
**     the range end and none at mid-span.
**  2. After the triangle, element i holds the blossom with p - i copies of t
**     and i knots of the scheme's side; the difference steps turn element k
**     into the k-th derivative.
**  3. A span whose weights are all exactly 1.0 is evaluated as polynomial.
**     A rational evaluation stops at the third derivative; above it, or with
**     a weight sum not above 0, the outputs are zeroed and -1 is returned so
**     that no caller keeps an unfinished result.
**  4. Reads address the store's memory directly (stored pages are present)
**     through memcpy: records start at any even offset.
*/
#include "curves/nurbs_rec.h"

#include <cmath>
#include <cstring>

#include "curves/n_util_rec.h"
#include "database/db_int.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/parr.h"

/* ---- store accessors ---- */

static inline double nurbs_rec_f64(const uint8_t *p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

static inline uint16_t nurbs_rec_u16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void nurbs_rec_get(parr *store, uint32_t offset, uint32_t index, uint32_t size, void *out)
{
    std::memcpy(out, parr_addr(store, offset + index * size), size);
}

int nurbs_rec_put(parr *store, uint32_t offset, uint32_t index, uint32_t size, const void *src)
{
    void *p = parr_at(store, offset + index * size, size);
    if (!p)
        return -1;
    std::memcpy(p, src, size);
    return 0;
}

void nurbs_rec_get_pt(parr *store, uint32_t offset, uint32_t index, double out[3])
{
    nurbs_rec_get(store, offset, index, 24, out);
}

int nurbs_rec_put_pt(parr *store, uint32_t offset, uint32_t index, const double p[3])
{
    return nurbs_rec_put(store, offset, index, 24, p);
}

double nurbs_rec_get_knot(parr *store, uint32_t offset, uint32_t index)
{
    return nurbs_rec_f64((const uint8_t *)parr_addr(store, offset + 8 * index));
}

int nurbs_rec_put_knot(parr *store, uint32_t offset, uint32_t index, double v)
{
    return nurbs_rec_put(store, offset, index, 8, &v);
}

int nurbs_rec_put_unit_weights(parr *store, uint32_t count, uint32_t *offset)
{
    const double one = 1.0;
    for (uint32_t i = 0; i < count; i++) {
        if (nurbs_rec_put(store, *offset, 0, 8, &one))
            return -1;
        *offset += 8;
    }
    return 0;
}

/* ---- span search ---- */

/* The spans the last two searches found, in whichever record (a surface
** searches u and v in turn): checked against the knots before they
** answer. */
ptrdiff_t       nurbs_rec_span_hint[2] = {-1, -1};
static uint32_t nurbs_rec_hint_knots[2];   /* the knot vectors they were found in */

/* The knot vector searched last answers first, the other one kept behind
** it: a curve walked after another finds its own hint at the first check,
** and a surface's u and v searches keep one hint each. */
static inline int nurbs_rec_span_found(int s, uint32_t knot_offset)
{
    if (nurbs_rec_hint_knots[0] != knot_offset) {
        nurbs_rec_span_hint[1]  = nurbs_rec_span_hint[0];
        nurbs_rec_hint_knots[1] = nurbs_rec_hint_knots[0];
        nurbs_rec_hint_knots[0] = knot_offset;
    }
    nurbs_rec_span_hint[0] = s;
    return s;
}

/* The guess's scale, spans over the range's length, for the last two knot
** ranges searched: a product instead of a division per search. */
struct nurbs_rec_guess {
    double kl, kh, f;
    int    spans;
};

static nurbs_rec_guess nurbs_rec_guesses[2];
static int             nurbs_rec_guess_next;

static double nurbs_rec_guess_scale(double kl, double kh, int spans)
{
    for (const nurbs_rec_guess &g : nurbs_rec_guesses)
        if (g.kl == kl && g.kh == kh && g.spans == spans)
            return g.f;
    nurbs_rec_guess &g = nurbs_rec_guesses[nurbs_rec_guess_next];
    nurbs_rec_guess_next ^= 1;
    g = nurbs_rec_guess{kl, kh, spans / (kh - kl), spans};
    return g.f;
}

int nurbs_rec_span_search(parr *store, uint32_t knot_offset, int nknots, int order, double t)
{
    const uint8_t *K = (const uint8_t *)parr_addr(store, knot_offset);
    int low = order - 1, high = nknots - order;
    if (t < nurbs_rec_f64(K + 8 * low))
        t = nurbs_rec_f64(K + 8 * low);
    double kh = nurbs_rec_f64(K + 8 * high);
    /* Inside the range the span holding t is the one the search finds: a
    ** guess in proportion to t first, then a few steps (exact at once for
    ** even knots). */
    double kl = nurbs_rec_f64(K + 8 * low);
    if (t < kh && high - low > 1) {
        double x = (t - kl) * nurbs_rec_guess_scale(kl, kh, high - low);
        int    g = x >= 0 && x < high - low ? low + (int)x : low;
        for (int k = 0; k < 4; k++) {
            if (t < nurbs_rec_f64(K + 8 * g)) {
                g--;
            } else if (t >= nurbs_rec_f64(K + 8 * (g + 1))) {
                g++;
            } else {
                return nurbs_rec_span_found(g, knot_offset);
            }
        }
    }
    while (high - low > 1) {
        int mid = (low + high) / 2;
        double km = nurbs_rec_f64(K + 8 * mid);
        if (km <= t && km < kh) {
            low = mid;
        } else {
            high = mid;
            kh = km;
        }
    }
    return nurbs_rec_span_found(low, knot_offset);
}

/* ---- the triangle ----
** The kernels take the degree as a template argument (-1: any degree) so
** that the common low degrees run unrolled. The affine weights of every
** level are computed once per parameter: a surface reduces all its rows
** with the same ones. */

constexpr int NREC_TRI = NURBS_MAX_ORDER * (NURBS_MAX_ORDER + 1) / 2;

/* left[j] = t - U[s-p+j], right[j] = U[s+j] - t, j = 1..p, from the knots
** starting at U[s-p]. */
template <int PT>
[[gnu::always_inline]] static inline
void nurbs_deboor_left_right(const uint8_t *K, int p_, double t, double *left,
                             double *right)
{
    const int p = PT > 0 ? PT : p_;
    for (int j = 1; j <= p; j++) {
        left[j] = t - nurbs_rec_f64(K + 8 * j);
        right[j] = nurbs_rec_f64(K + 8 * (p + j)) - t;
    }
}

/* left[p] < right[1]: t nearer the span start, from the knots themselves */
static inline int nurbs_deboor_forward(const uint8_t *K, int p, double t)
{
    return t - nurbs_rec_f64(K + 8 * p) < nurbs_rec_f64(K + 8 * (p + 1)) - t;
}

/* The weights of P[i] and P[i + 1] at each step, levels in order. Forward:
** (right[1+i], left[r+i]); reverse: (left[p-i], right[p+1-r-i]); each pair
** divided by its sum. */
template <int PT>
[[gnu::always_inline]] static inline
void nurbs_deboor_coefs(int p_, const double *left, const double *right, int fwd,
                        double *ca, double *cb)
{
    const int p = PT > 0 ? PT : p_;
    int m = 0;
#pragma GCC unroll 6
    for (int r = 1; r <= p; r++)
#pragma GCC unroll 6
        for (int i = 0; i <= p - r; i++, m++) {
            double a = fwd ? right[1 + i] : left[p - i];
            double b = fwd ? left[r + i] : right[p + 1 - r - i];
            double inv = 1.0 / (a + b);
            ca[m] = a * inv;
            cb[m] = b * inv;
        }
}

/* The triangle on x, y, z (NC 3) or with the weight (NC 4). */
template <int PT, int NC>
[[gnu::always_inline]] static inline
void nurbs_deboor_apply(int p_, const double *ca, const double *cb, nurbs_cp *P)
{
    const int p = PT > 0 ? PT : p_;
    int m = 0;
#pragma GCC unroll 6
    for (int r = 1; r <= p; r++)
#pragma GCC unroll 6
        for (int i = 0; i <= p - r; i++, m++) {
            double a = ca[m], b = cb[m];
            P[i].x = a * P[i].x + b * P[i + 1].x;
            P[i].y = a * P[i].y + b * P[i + 1].y;
            P[i].z = a * P[i].z + b * P[i + 1].z;
            if (NC == 4)
                P[i].w = a * P[i].w + b * P[i + 1].w;
        }
}

/* Differences along the last diagonal. Forward: P[i] = (p-k+1)(P[i] -
** P[i-1]) / right[i-k+1]; reverse: -(p-k+1)(P[i] - P[i-1]) / left[p-i+k]. */
template <int PT, int NC>
[[gnu::always_inline]] static inline
void nurbs_deboor_diffs(int p_, const double *left, const double *right, int fwd, int d,
                        nurbs_cp *P)
{
    const int p = PT > 0 ? PT : p_;
    for (int k = 1; k <= d; k++)
        for (int i = d; i >= k; i--) {
            double f = fwd ? (p - k + 1) / right[i - k + 1] : -(p - k + 1) / left[p - i + k];
            P[i].x = f * (P[i].x - P[i - 1].x);
            P[i].y = f * (P[i].y - P[i - 1].y);
            P[i].z = f * (P[i].z - P[i - 1].z);
            if (NC == 4)
                P[i].w = f * (P[i].w - P[i - 1].w);
        }
}

/* C_k = (A_k - sum C(k,i) w_i C_{k-i}) / w_0 for k = 0..d (d <= 3); w keeps
** the homogeneous value. -1 when w_0 is not positive. */
static int nurbs_deboor_rat_quotient(int d, nurbs_cp *P)
{
    double w0 = P[0].w;
    if (!(w0 > 0.0))
        return -1;
    double inv = 1.0 / w0;
    for (int k = 0; k <= d; k++) {
        double x = P[k].x, y = P[k].y, z = P[k].z, bin = 1.0;
        for (int i = 1; i <= k; i++) {
            bin = bin * (k - i + 1) / i;
            double f = bin * P[i].w;
            x -= f * P[k - i].x;
            y -= f * P[k - i].y;
            z -= f * P[k - i].z;
        }
        P[k].x = x * inv;
        P[k].y = y * inv;
        P[k].z = z * inv;
    }
    return 0;
}

/* Two lanes of doubles: each lane rounds as the scalar operation does, so
** pairs of independent divisions and coordinates run side by side with
** the scalar results. */
typedef double nrec_v2 __attribute__((vector_size(16)));

/* A cubic's six steps' weights from left and right 1..3, paired as the
** steps are independent: (0, 1), (2, 3), (4, 5) in level order. Step
** (r, i) weighs P[i] and P[i + 1] by (A[i], B[r + i]) over their sum. */
[[gnu::always_inline]] static inline
void nurbs_cubic_coefs(double l1, double l2, double l3, double r1, double r2, double r3, int fwd,
                       nrec_v2 *a, nrec_v2 *b)
{
    double  A0 = fwd ? r1 : l3, A1 = fwd ? r2 : l2, A2 = fwd ? r3 : l1;
    double  B1 = fwd ? l1 : r3, B2 = fwd ? l2 : r2, B3 = fwd ? l3 : r1;
    nrec_v2 n01 = {A0, A1}, m01 = {B1, B2}, n23 = {A2, A0}, m23 = {B3, B2};
    nrec_v2 n45 = {A1, A0}, m45 = {B3, B3};
    nrec_v2 i01 = 1.0 / (n01 + m01), i23 = 1.0 / (n23 + m23), i45 = 1.0 / (n45 + m45);
    a[0] = n01 * i01, a[1] = n23 * i23, a[2] = n45 * i45;
    b[0] = m01 * i01, b[1] = m23 * i23, b[2] = m45 * i45;
}

/* The knot side of one parameter's triangle: the differences to the knots,
** the scheme and the affine weights of every level. They depend on the
** span's knots 1..2p (from U[s-p]) and t alone. */
struct nurbs_deboor_prep {
    int    p;
    int    fwd;
    double left[NURBS_MAX_ORDER + 1], right[NURBS_MAX_ORDER + 1];
    double ca[NREC_TRI], cb[NREC_TRI];
};

template <int PT>
[[gnu::always_inline]] static inline
void nurbs_deboor_prepare(int p_, const uint8_t *K, double t, nurbs_deboor_prep *q)
{
    const int p = PT > 0 ? PT : p_;
    q->p = p;
    nurbs_deboor_left_right<PT>(K, p, t, q->left, q->right);
    q->fwd = nurbs_deboor_forward(K, p, t);
    if constexpr (PT == 3) {
        const double *l = q->left, *r = q->right;
        nrec_v2       a[3], b[3];
        nurbs_cubic_coefs(l[1], l[2], l[3], r[1], r[2], r[3], q->fwd, a, b);
        std::memcpy(q->ca, a, sizeof a);
        std::memcpy(q->cb, b, sizeof b);
    } else if (q->fwd) {
        nurbs_deboor_coefs<PT>(p, q->left, q->right, 1, q->ca, q->cb);
    } else {
        nurbs_deboor_coefs<PT>(p, q->left, q->right, 0, q->ca, q->cb);
    }
}

template <int PT, int NC>
[[gnu::always_inline]] static inline
void nurbs_deboor_tri(const nurbs_deboor_prep *q, int d, nurbs_cp *P)
{
    nurbs_deboor_apply<PT, NC>(q->p, q->ca, q->cb, P);
    if (q->fwd)
        nurbs_deboor_diffs<PT, NC>(q->p, q->left, q->right, 1, d, P);
    else
        nurbs_deboor_diffs<PT, NC>(q->p, q->left, q->right, 0, d, P);
}

static int nurbs_rec_fail(nurbs_cp *out, int d)
{
    std::memset(out, 0, sizeof(nurbs_cp) * (size_t)(d + 1));
    msg_error(0, 606);
    return -1;
}

/* Weights of a rational span applied to its points; 0 when every weight
** is exactly 1.0 (the span is polynomial). */
static int nurbs_deboor_weigh(int p, nurbs_cp *P)
{
    int rat = 0;
#pragma GCC unroll 6
    for (int i = 0; i <= p; i++) {
        double w = P[i].w;
        if (w != 1.0) {
            P[i].x *= w;
            P[i].y *= w;
            P[i].z *= w;
            rat = 1;
        }
    }
    return rat;
}

/* The evaluation of the working array P (p >= 1, d <= p, points loaded in
** the scheme's order, weights in w when the record is rational). */
template <int PT>
[[gnu::always_inline]] static inline
int nurbs_deboor_run_t(const nurbs_deboor_prep *q, uint16_t flags, int d, nurbs_cp *P,
                       nurbs_cp *out, int d_all)
{
    int rat = (flags & NURBS_RATIONAL) && nurbs_deboor_weigh(q->p, P);
    if (!rat) {
        nurbs_deboor_tri<PT, 3>(q, d, P);
    } else {
        if (d >= 4)
            return nurbs_rec_fail(out, d_all);
        /* Above the degree the homogeneous derivatives vanish, the
        ** quotient's do not: they go through the quotient rule too. */
        nurbs_deboor_tri<PT, 4>(q, d, P);
        for (int k = d + 1; k <= d_all; k++)
            P[k] = nurbs_cp{0, 0, 0, 0};
        if (nurbs_deboor_rat_quotient(d_all, P))
            return nurbs_rec_fail(out, d_all);
        d = d_all;
    }
    if (P != out)
        std::memcpy(out, P, sizeof(nurbs_cp) * (size_t)(d + 1));
    return 0;
}

/* Step 1 of every entry point: order 1, and derivatives above the degree.
** Returns the derivative order to evaluate. */
static int nurbs_deboor_high(int p, int d, nurbs_cp *out)
{
    for (int k = p + 1; k <= d; k++)
        out[k] = nurbs_cp{0, 0, 0, 0};
    return d > p ? p : d;
}

/* The span's points read from the store in the scheme's order and
** evaluated; the degree as a template argument, and the derivative order
** too where it is known (-1: any). */
template <int PT, int DT = -1>
static int nurbs_rec_span_t(int p_, const uint8_t *K, const uint8_t *C, const uint8_t *W,
                            double t, int d_, uint16_t flags, nurbs_cp *out, int d_all)
{
    const int p = PT > 0 ? PT : p_;
    const int d = DT >= 0 ? DT : d_;
    nurbs_deboor_prep q;
    nurbs_deboor_prepare<PT>(p, K, t, &q);
    int rat = flags & NURBS_RATIONAL;
    nurbs_cp P[NURBS_MAX_ORDER];
#pragma GCC unroll 6
    for (int i = 0; i <= p; i++) {
        int j = q.fwd ? i : p - i;
        std::memcpy(&P[i], C + 24 * j, 24);
        P[i].w = rat ? nurbs_rec_f64(W + 8 * j) : 1.0;
    }
    return nurbs_deboor_run_t<PT>(&q, flags, d, P, out, d_all);
}

/* The point of a cubic span with up to two derivatives by the in-memory
** kernel's arithmetic on the record where it lies (its knot reciprocals
** kept from call to call), so that a stored curve and the same curve in
** memory agree bit for bit. */
static inline int nurbs_rec_cubic(const uint8_t *K, const uint8_t *C, const uint8_t *W, double t,
                                  int d, uint16_t flags, nurbs_cp *out)
{
    if (nurbs_cubic_eval_rec(K + 8, C, W, t, d, flags & NURBS_RATIONAL, out))
        return nurbs_rec_fail(out, d);
    return 0;
}

/* The kept span failed: the record is a cubic and the span one of its
** own, so the whole way would come to the same call. */
int nurbs_rec_walk_failed(double t, nurbs_cp *out, int d)
{
    const nurbs_rec_walk &w = nurbs_rec_walked;
    return nurbs_rec_cubic(w.K - 8, w.C, w.W, t, d, nurbs_rec_u16(w.R + 20), out);
}

int nurbs_rec_curve_eval_span(parr *store, int p, uint32_t knot_offset, uint32_t cp_offset,
                              uint32_t w_offset, double t, int d, uint16_t flags,
                              nurbs_cp *out)
{
    if (d < 0)
        d = 0;
    if (p < 0 || p >= NURBS_MAX_ORDER)
        return -1;
    const uint8_t *C = (const uint8_t *)parr_addr(store, cp_offset);
    const uint8_t *W = (const uint8_t *)parr_addr(store, w_offset);
    int rat = flags & NURBS_RATIONAL;
    if (p == 0) {
        std::memcpy(&out[0], C, 24);
        out[0].w = rat ? nurbs_rec_f64(W) : 1.0;
        nurbs_deboor_high(0, d, out);
        return 0;
    }
    int d_all = d;
    d = nurbs_deboor_high(p, d, out);
    const uint8_t *K = (const uint8_t *)parr_addr(store, knot_offset);
    switch (p) {
    case 1: return nurbs_rec_span_t<1>(p, K, C, W, t, d, flags, out, d_all);
    case 2: return nurbs_rec_span_t<2>(p, K, C, W, t, d, flags, out, d_all);
    case 3:
        /* the point with up to two derivatives: the samples and steps of walks */
        if (d <= 2)
            return nurbs_rec_cubic(K, C, W, t, d, flags, out);
        /* the third derivative from the triangle, the rest as above: the
        ** point is the same whatever the order asked */
        if (nurbs_rec_span_t<3>(p, K, C, W, t, d, flags, out, d_all))
            return -1;
        return nurbs_rec_cubic(K, C, W, t, 2, flags, out);
    case 4: return nurbs_rec_span_t<4>(p, K, C, W, t, d, flags, out, d_all);
    case 5: return nurbs_rec_span_t<5>(p, K, C, W, t, d, flags, out, d_all);
    default: return nurbs_rec_span_t<-1>(p, K, C, W, t, d, flags, out, d_all);
    }
}

/* The in-place evaluation past its checks; the degree as a template
** argument. */
template <int PT, int DT = -1>
static int nurbs_deboor_inplace_t(int p_, const uint8_t *K, double t, int d_, uint16_t flags,
                                  nurbs_cp *out, int d_all)
{
    const int p = PT > 0 ? PT : p_;
    const int d = DT >= 0 ? DT : d_;
    nurbs_deboor_prep q;
    nurbs_deboor_prepare<PT>(p, K, t, &q);
    if (!q.fwd)
        for (int i = 0, j = p; i < j; i++, j--) {
            nurbs_cp x = out[i];
            out[i] = out[j];
            out[j] = x;
        }
    return nurbs_deboor_run_t<PT>(&q, flags, d, out, out, d_all);
}

int nurbs_deboor_eval_inplace(parr *store, int p, uint32_t knot_offset, double t, int d,
                              uint16_t flags, nurbs_cp *out)
{
    if (d < 0)
        d = 0;
    if (p < 0 || p >= NURBS_MAX_ORDER)
        return -1;
    if (p == 0) {
        nurbs_deboor_high(0, d, out);
        return 0;
    }
    int d_all = d;
    d = nurbs_deboor_high(p, d, out);
    const uint8_t *K = (const uint8_t *)parr_addr(store, knot_offset);
    switch (p) {
    case 1: return nurbs_deboor_inplace_t<1>(p, K, t, d, flags, out, d_all);
    case 2: return nurbs_deboor_inplace_t<2>(p, K, t, d, flags, out, d_all);
    case 3:
        /* a surface's point and its first derivatives */
        if (d == 0)
            return nurbs_deboor_inplace_t<3, 0>(p, K, t, d, flags, out, d_all);
        if (d == 1)
            return nurbs_deboor_inplace_t<3, 1>(p, K, t, d, flags, out, d_all);
        return nurbs_deboor_inplace_t<3>(p, K, t, d, flags, out, d_all);
    case 4: return nurbs_deboor_inplace_t<4>(p, K, t, d, flags, out, d_all);
    case 5: return nurbs_deboor_inplace_t<5>(p, K, t, d, flags, out, d_all);
    default: return nurbs_deboor_inplace_t<-1>(p, K, t, d, flags, out, d_all);
    }
}

int nurbs_deboor_eval_copy(parr *store, int p, uint32_t knot_offset, double t, int d,
                           uint16_t flags, const nurbs_cp *points, nurbs_cp *out)
{
    if (p < 0 || p >= NURBS_MAX_ORDER)
        return -1;
    if (points != out)
        std::memmove(out, points, sizeof(nurbs_cp) * (size_t)(p + 1));
    return nurbs_deboor_eval_inplace(store, p, knot_offset, t, d, flags, out);
}

/* ---- records ---- */

/* A record whose counts cannot be evaluated: zeroed outputs, -1. */
static int nurbs_rec_bad(nurbs_cp *out, int d)
{
    std::memset(out, 0, sizeof(nurbs_cp) * (size_t)((d < 0 ? 0 : d) + 1));
    return -1;
}

static inline int nurbs_rec_clamp_span(int span, int p, int n)
{
    if (span > n - 1)
        span = n - 1;
    return span < p ? p : span;
}

int nurbs_rec_curve_eval_full(parr *store, uint32_t entity, double t, int span, int d,
                              nurbs_cp *out)
{
    const uint8_t *R = (const uint8_t *)parr_addr(store, entity + ENT_HDR);
    int k = nurbs_rec_u16(R), n = nurbs_rec_u16(R + 2), p = k - 1;
    uint16_t flags = nurbs_rec_u16(R + 20);
    /* a record from a file may hold any counts: none may run the triangle
    ** past its tables or the span past the record */
    if (k < 1 || k > NURBS_MAX_ORDER || n < k)
        return nurbs_rec_bad(out, d);
    span = nurbs_rec_clamp_span(span, p, n);
    uint32_t knots = entity + ENT_HDR + NREC_CURVE_HDR;
    uint32_t cps = knots + 8 * (uint32_t)(k + n);
    uint32_t ws = cps + 24 * (uint32_t)n;
    uint32_t first = (uint32_t)(span - p);
    if (p == 3 && d >= 0 && d <= 2) {
        /* a cubic's point with up to two derivatives, the most asked for:
        ** what the span evaluation would choose, without its dispatch, the
        ** record read where it lies */
        const uint8_t *K = R + NREC_CURVE_HDR + 8 * (size_t)first;
        const uint8_t *C = R + NREC_CURVE_HDR + 8 * (size_t)(k + n) + 24 * (size_t)first;
        const uint8_t *W = R + NREC_CURVE_HDR + 8 * (size_t)(k + n) + 24 * (size_t)n + 8 * (size_t)first;
        return nurbs_rec_cubic(K, C, W, t, d, flags, out);
    }
    return nurbs_rec_curve_eval_span(store, p, knots + 8 * first, cps + 24 * first,
                                     ws + 8 * first, t, d, flags, out);
}

int nurbs_rec_curve_points(parr *store, uint32_t entity, int count, const double *t,
                           const int *span, vec3 *out)
{
    const uint8_t *R = (const uint8_t *)parr_addr(store, entity + ENT_HDR);
    int k = nurbs_rec_u16(R), n = nurbs_rec_u16(R + 2), p = k - 1;
    int rc = 0;
    nurbs_cp d[NURBS_MAX_ORDER];
    if (p != 3 || n < k) {
        for (int i = 0; i < count; i++) {
            rc |= nurbs_rec_curve_eval(store, entity, t[i], span[i], 0, d);
            out[i] = vec3{d[0].x, d[0].y, d[0].z};
        }
        return rc;
    }
    /* cubic: the record read once, the samples one after the other */
    uint16_t flags = nurbs_rec_u16(R + 20);
    const uint8_t *K = R + NREC_CURVE_HDR;
    const uint8_t *C = K + 8 * (size_t)(k + n);
    const uint8_t *W = C + 24 * (size_t)n;
    for (int i = 0; i < count; i++) {
        size_t first = (size_t)(nurbs_rec_clamp_span(span[i], p, n) - p);
        rc |= nurbs_rec_cubic(K + 8 * first, C + 24 * first, W + 8 * first, t[i], 0, flags, d);
        out[i] = vec3{d[0].x, d[0].y, d[0].z};
    }
    return rc;
}

int nurbs_rec_curve_degree(parr *store, uint32_t entity, int *rational)
{
    const uint8_t *R = (const uint8_t *)parr_addr(store, entity + ENT_HDR);
    int k = nurbs_rec_u16(R), n = nurbs_rec_u16(R + 2);
    if (k < 1 || k > NURBS_MAX_ORDER || n < k)
        return -1;
    *rational = (nurbs_rec_u16(R + 20) & NURBS_RATIONAL) ? 1 : 0;
    return k - 1;
}

int nurbs_rec_span_weighed(parr *store, uint32_t entity, int span, double *ratio)
{
    const uint8_t *R = (const uint8_t *)parr_addr(store, entity + ENT_HDR);
    int k = nurbs_rec_u16(R), n = nurbs_rec_u16(R + 2), p = k - 1;
    *ratio = 1.0;
    if (k < 1 || k > NURBS_MAX_ORDER || n < k)
        return -1;
    if (!(nurbs_rec_u16(R + 20) & NURBS_RATIONAL))
        return 0;
    span = nurbs_rec_clamp_span(span, p, n);
    const uint8_t *W = R + NREC_CURVE_HDR + 8 * (size_t)(k + n) + 24 * (size_t)n;
    double lo = 0.0, hi = 0.0;
    int ones = 1;
    for (int i = span - p; i <= span; i++) {
        double v = nurbs_rec_f64(W + 8 * i);
        ones &= v == 1.0;
        lo = i == span - p ? v : std::fmin(lo, v);
        hi = i == span - p ? v : std::fmax(hi, v);
    }
    /* a span of unit weights is evaluated as polynomial */
    if (ones)
        return 0;
    if (!(lo > 0.0))
        return -1;
    *ratio = hi / lo;
    return 1;
}

struct nurbs_rec_surf {
    int      ku, kv, nu, nv;
    uint16_t flags;
    uint32_t knots_u, knots_v, net, ws;
};

static nurbs_rec_surf nurbs_rec_surf_at(parr *store, uint32_t entity)
{
    const uint8_t *R = (const uint8_t *)parr_addr(store, entity + ENT_HDR);
    nurbs_rec_surf s;
    s.ku = nurbs_rec_u16(R);
    s.kv = nurbs_rec_u16(R + 2);
    s.nu = nurbs_rec_u16(R + 4);
    s.nv = nurbs_rec_u16(R + 6);
    s.flags = nurbs_rec_u16(R + 40);
    s.knots_u = entity + ENT_HDR + NREC_SURF_HDR;
    s.knots_v = s.knots_u + 8 * (uint32_t)(s.ku + s.nu);
    s.net = s.knots_v + 8 * (uint32_t)(s.kv + s.nv);
    s.ws = s.net + 24 * (uint32_t)(s.nu * s.nv);
    return s;
}

/* The weights that the triangle of one parameter gives each of its p + 1
** points, in the scheme's order: the final point's weight 1 carried back
** through the levels. The triangle is linear in its points, so a line of
** the net reduced by the triangle and the same line summed with these
** weights agree; one set of weights serves every line of the net. */
template <int PT>
[[gnu::always_inline]] static inline
void nurbs_deboor_weights(int p_, const double *ca, const double *cb, double *bw)
{
    const int p = PT > 0 ? PT : p_;
    int m = p * (p + 1) / 2;
    for (int i = 0; i <= p; i++)
        bw[i] = 0.0;
    bw[0] = 1.0;
#pragma GCC unroll 6
    for (int r = p; r >= 1; r--) {
        m -= p - r + 1;
#pragma GCC unroll 6
        for (int i = p - r; i >= 0; i--) {
            double c = bw[i];
            bw[i] = c * ca[m + i];
            bw[i + 1] += c * cb[m + i];
        }
    }
}

/* The knot side of the last parameter a surface was evaluated at, one per
** direction (u 0, v 1), with its line weights once they are asked for. A
** sweep keeps one parameter for a whole row, and the point and its two
** first derivatives are two calls at the same (u, v): the second needs no
** division at all. The key is the bits of t and of the knots the triangle
** reads, compared every time, so an entry answers for any record with the
** same knots and never for another, with the values the divisions give.
** Evaluation runs on the command thread only, like the span hints. */
struct nurbs_rec_kept {
    bool              valid, have_bw;
    uint64_t          t_bits;
    uint64_t          knot_bits[2 * NURBS_MAX_ORDER];
    nurbs_deboor_prep q;
    double            bw[NURBS_MAX_ORDER];   /* net order */
};

static nurbs_rec_kept nurbs_rec_kept_dir[2];

/* K: the knots from U[s-p]; p >= 1. */
template <int PT>
static nurbs_rec_kept *nurbs_rec_kept_at(int dir, int p_, const uint8_t *K, double t)
{
    const int       p  = PT > 0 ? PT : p_;
    nurbs_rec_kept &e  = nurbs_rec_kept_dir[dir];
    size_t          kb = 16 * (size_t)p;
    uint64_t        tb;
    std::memcpy(&tb, &t, 8);
    if (e.valid && e.t_bits == tb && e.q.p == p && std::memcmp(e.knot_bits, K + 8, kb) == 0)
        return &e;
    e.valid   = true;
    e.have_bw = false;
    e.t_bits  = tb;
    std::memcpy(e.knot_bits, K + 8, kb);
    nurbs_deboor_prepare<PT>(p, K, t, &e.q);
    return &e;
}

/* The weights of the p + 1 points of a line at t (p >= 1), in net order. */
template <int PT>
static const double *nurbs_rec_inner_weights(int dir, int p_, const uint8_t *K, double t)
{
    const int       p = PT > 0 ? PT : p_;
    nurbs_rec_kept *e = nurbs_rec_kept_at<PT>(dir, p, K, t);
    if (!e->have_bw) {
        double *bw = e->bw;
        nurbs_deboor_weights<PT>(p, e->q.ca, e->q.cb, bw);
        /* the scheme's order back to net order */
        if (!e->q.fwd)
            for (int i = 0, j = p; i < j; i++, j--) {
                double x = bw[i];
                bw[i]    = bw[j];
                bw[j]    = x;
            }
        e->have_bw = true;
    }
    return e->bw;
}

/* The outer direction's triangle on the lines' points, with derivatives:
** what nurbs_deboor_eval_copy gives, on the kept knot side. */
template <int PT, int DT = -1>
static int nurbs_rec_outer(int dir, int p_, const uint8_t *K, double t, int d_, uint16_t flags,
                           const nurbs_cp *lines, nurbs_cp *out, int d_all)
{
    const int             p = PT > 0 ? PT : p_;
    const int             d = DT >= 0 ? DT : d_;
    const nurbs_rec_kept *e = nurbs_rec_kept_at<PT>(dir, p, K, t);
#pragma GCC unroll 6
    for (int i = 0; i <= p; i++)
        out[i] = lines[e->q.fwd ? i : p - i];
    return nurbs_deboor_run_t<PT>(&e->q, flags, d, out, out, d_all);
}

/* Each of the po + 1 lines of the net reduced to its point at the inner
** parameter (d = 0) with the weights bw (in net order); a rational line's point divided
** by its weight sum, kept in w. estep/lstep: net index steps along a line
** and from line to line. */
template <int PT>
static int nurbs_rec_lines(int pi, int po, const double *bw, const uint8_t *C,
                           const uint8_t *W, int rat, uint32_t first, uint32_t estep,
                           uint32_t lstep, nurbs_cp *lines)
{
    const int p = PT > 0 ? PT : pi;
    /* coordinates read one by one: a point copied whole to the stack and
    ** read back by halves stalls on the store */
    for (int j = 0; j <= po; j++) {
        size_t e0 = first + (size_t)lstep * (size_t)j;
        double x = 0, y = 0, z = 0, ws = 0;
        if (!rat) {
#pragma GCC unroll 6
            for (int i = 0; i <= p; i++) {
                const uint8_t *c = C + 24 * (e0 + (size_t)estep * (size_t)i);
                double b = bw[i];
                x += b * nurbs_rec_f64(c);
                y += b * nurbs_rec_f64(c + 8);
                z += b * nurbs_rec_f64(c + 16);
            }
            lines[j] = nurbs_cp{x, y, z, 1.0};
            continue;
        }
#pragma GCC unroll 6
        for (int i = 0; i <= p; i++) {
            size_t e = e0 + (size_t)estep * (size_t)i;
            const uint8_t *c = C + 24 * e;
            double b = bw[i] * nurbs_rec_f64(W + 8 * e);
            ws += b;
            x += b * nurbs_rec_f64(c);
            y += b * nurbs_rec_f64(c + 8);
            z += b * nurbs_rec_f64(c + 16);
        }
        if (!(ws > 0.0))
            return -1;
        double inv = 1.0 / ws;
        lines[j] = nurbs_cp{x * inv, y * inv, z * inv, ws};
    }
    return 0;
}

/* A bicubic patch's point with up to two derivatives in v (dir 0) or in u
** (dir 1) by the in-memory kernel's arithmetic on the record where it lies,
** so that a stored surface and the same surface in memory agree bit for
** bit. */
static int nurbs_rec_bicubic(parr *store, const nurbs_rec_surf &s, int span_u, int span_v,
                             double u, double v, int d, int dir, nurbs_cp *out)
{
    size_t         nu    = (size_t)s.nu;
    size_t         first = (size_t)(span_v - 3) * nu + (size_t)(span_u - 3);
    const uint8_t *KU    = (const uint8_t *)parr_addr(store, s.knots_u) + 8 * (size_t)(span_u - 3) + 8;
    const uint8_t *KV    = (const uint8_t *)parr_addr(store, s.knots_v) + 8 * (size_t)(span_v - 3) + 8;
    const uint8_t *C     = (const uint8_t *)parr_addr(store, s.net) + 24 * first;
    const uint8_t *W     = (const uint8_t *)parr_addr(store, s.ws) + 8 * first;
    if (nurbs_bicubic_eval_rec(KU, KV, C, W, nu, u, v, d, dir, s.flags & NURBS_RATIONAL, out))
        return nurbs_rec_fail(out, d);
    return 0;
}

/* Points along one direction of the net evaluated at a parameter (d = 0),
** then those evaluated in the other direction with derivatives. dir 0:
** rows (fixed v index) at u, then along v; dir 1: columns at v, then u. */
int nurbs_rec_surf_eval_full(parr *store, uint32_t entity, double u, int span_u, double v,
                             int span_v, int d, nurbs_cp *scratch, nurbs_cp *out, int dir)
{
    nurbs_rec_surf s = nurbs_rec_surf_at(store, entity);
    if (s.ku < 1 || s.ku > NURBS_MAX_ORDER || s.nu < s.ku || s.kv < 1 ||
        s.kv > NURBS_MAX_ORDER || s.nv < s.kv)
        return nurbs_rec_bad(out, d);
    int p = s.ku - 1, q = s.kv - 1;
    span_u = nurbs_rec_clamp_span(span_u, p, s.nu);
    span_v = nurbs_rec_clamp_span(span_v, q, s.nv);
    /* a bicubic's point with up to two derivatives, the most asked for */
    if (p == 3 && q == 3 && d >= 0 && d <= 2)
        return nurbs_rec_bicubic(store, s, span_u, span_v, u, v, d, dir, out);
    const uint8_t *C = (const uint8_t *)parr_addr(store, s.net);
    const uint8_t *W = (const uint8_t *)parr_addr(store, s.ws);
    int rat = s.flags & NURBS_RATIONAL;
    /* inner: the direction evaluated for points; outer: the one with derivatives */
    int pi = dir ? q : p, po = dir ? p : q;
    int si = dir ? span_v : span_u, so = dir ? span_u : span_v;
    uint32_t ki = (dir ? s.knots_v : s.knots_u) + 8 * (uint32_t)(si - pi);
    uint32_t ko = (dir ? s.knots_u : s.knots_v) + 8 * (uint32_t)(so - po);
    double ti = dir ? v : u, to = dir ? u : v;
    uint32_t nu = (uint32_t)s.nu;
    uint32_t first = dir ? (uint32_t)(si - pi) * nu + (uint32_t)(so - po)
                         : (uint32_t)(so - po) * nu + (uint32_t)(si - pi);
    uint32_t estep = dir ? nu : 1, lstep = dir ? 1 : nu;

    const double  *bw;
    const double   one = 1.0;
    const uint8_t *K   = (const uint8_t *)parr_addr(store, ki);
    int            din = dir, dout = 1 - dir;   /* kept entries: u 0, v 1 */
    switch (pi) {
    case 0: bw = &one; break;
    case 1: bw = nurbs_rec_inner_weights<1>(din, pi, K, ti); break;
    case 2: bw = nurbs_rec_inner_weights<2>(din, pi, K, ti); break;
    case 3: bw = nurbs_rec_inner_weights<3>(din, pi, K, ti); break;
    case 4: bw = nurbs_rec_inner_weights<4>(din, pi, K, ti); break;
    case 5: bw = nurbs_rec_inner_weights<5>(din, pi, K, ti); break;
    default: bw = nurbs_rec_inner_weights<-1>(din, pi, K, ti); break;
    }
    /* the lines' points, one per point of the outer span */
    nurbs_cp *lines = scratch;
    int bad;
    switch (pi) {
    case 1: bad = nurbs_rec_lines<1>(pi, po, bw, C, W, rat, first, estep, lstep, lines); break;
    case 2: bad = nurbs_rec_lines<2>(pi, po, bw, C, W, rat, first, estep, lstep, lines); break;
    case 3: bad = nurbs_rec_lines<3>(pi, po, bw, C, W, rat, first, estep, lstep, lines); break;
    case 4: bad = nurbs_rec_lines<4>(pi, po, bw, C, W, rat, first, estep, lstep, lines); break;
    case 5: bad = nurbs_rec_lines<5>(pi, po, bw, C, W, rat, first, estep, lstep, lines); break;
    default: bad = nurbs_rec_lines<-1>(pi, po, bw, C, W, rat, first, estep, lstep, lines); break;
    }
    if (d < 0)
        d = 0;
    if (bad)
        return nurbs_rec_fail(out, d);
    if (po == 0) {
        out[0] = lines[0];
        nurbs_deboor_high(0, d, out);
        return 0;
    }
    int d_all = d;
    d         = nurbs_deboor_high(po, d, out);
    K         = (const uint8_t *)parr_addr(store, ko);
    switch (po) {
    case 1: return nurbs_rec_outer<1>(dout, po, K, to, d, s.flags, lines, out, d_all);
    case 2: return nurbs_rec_outer<2>(dout, po, K, to, d, s.flags, lines, out, d_all);
    case 3:
        /* a surface's point and its first derivatives */
        if (d == 0)
            return nurbs_rec_outer<3, 0>(dout, po, K, to, d, s.flags, lines, out, d_all);
        if (d == 1)
            return nurbs_rec_outer<3, 1>(dout, po, K, to, d, s.flags, lines, out, d_all);
        return nurbs_rec_outer<3>(dout, po, K, to, d, s.flags, lines, out, d_all);
    case 4: return nurbs_rec_outer<4>(dout, po, K, to, d, s.flags, lines, out, d_all);
    case 5: return nurbs_rec_outer<5>(dout, po, K, to, d, s.flags, lines, out, d_all);
    default: return nurbs_rec_outer<-1>(dout, po, K, to, d, s.flags, lines, out, d_all);
    }
}

/* ---- knot insertion ---- */

int nurbs_rec_knot_insert_check(uint32_t entity, int count, const double *values)
{
    parr *store = db_store();
    const uint8_t *R = (const uint8_t *)parr_addr(store, entity + ENT_HDR);
    int k = nurbs_rec_u16(R), n = nurbs_rec_u16(R + 2), p = k - 1;
    if (k < 1 || k > NURBS_MAX_ORDER || n < k)
        return 0;
    uint32_t knots = entity + ENT_HDR + NREC_CURVE_HDR;
    /* inside the open range of both the knots and the record's range */
    double lo = nurbs_rec_get_knot(store, knots, (uint32_t)p);
    double hi = nurbs_rec_get_knot(store, knots, (uint32_t)n);
    double t0 = nurbs_rec_f64(R + 4), t1 = nurbs_rec_f64(R + 12);
    if (t0 > lo)
        lo = t0;
    if (t1 < hi)
        hi = t1;
    for (int i = 0; i < count; i++) {
        double t = values[i];
        if (!(t > lo && t < hi))
            return 0;
        int s;
        nurbs_rec_find_span(store, knots, k + n, k, t, &s);
        if (t == nurbs_rec_get_knot(store, knots, (uint32_t)(s - p + 1)))
            return 0;
    }
    return 1;
}

uint32_t nurbs_rec_insert_knots(uint32_t entity, int count, const double *values)
{
    if (count < 1 || ent_type_checked(entity) != ENT_NURBS_CURVE ||
        ent_size_at(entity, db_end()) == 0)
        return 0;
    for (int i = 1; i < count; i++)
        if (!(values[i] >= values[i - 1]))
            return 0;
    if (!nurbs_rec_knot_insert_check(entity, count, values))
        return 0;

    parr *store = db_store();
    uint8_t head[ENT_HDR + NREC_CURVE_HDR];
    ent_get(head, entity, sizeof head);
    int k = nurbs_rec_u16(head + ENT_HDR), n = nurbs_rec_u16(head + ENT_HDR + 2), p = k - 1;
    uint16_t flags = nurbs_rec_u16(head + ENT_HDR + 20);
    int rat = flags & NURBS_RATIONAL;
    uint64_t n2 = (uint64_t)n + (uint64_t)count;
    if (n2 > 0xFFFF) {
        msg_error(0, 1113, (unsigned)n2);
        return 0;
    }

    /* the refinement on homogeneous points in memory */
    uint32_t knots = entity + ENT_HDR + NREC_CURVE_HDR;
    uint32_t cps = knots + 8 * (uint32_t)(k + n), ws = cps + 24 * (uint32_t)n;
    double *U = (double *)emalloc(8 * (uint32_t)(k + n));
    nurbs_cp *P = (nurbs_cp *)emalloc((uint32_t)sizeof(nurbs_cp) * (uint32_t)n);
    if (!U || !P) {
        efree_any(U);
        efree_any(P);
        return 0;
    }
    nurbs_rec_get(store, knots, 0, 8 * (uint32_t)(k + n), U);
    /* a record read from a file may carry any knots: refine only a vector
    ** that is one */
    for (int i = 0; i < k + n; i++)
        if (!std::isfinite(U[i]) || (i && U[i] < U[i - 1])) {
            efree(U);
            efree(P);
            return 0;
        }
    for (int i = 0; i < n; i++) {
        double xyz[3];
        nurbs_rec_get_pt(store, cps, (uint32_t)i, xyz);
        double w = rat ? nurbs_rec_get_knot(store, ws, (uint32_t)i) : 1.0;
        P[i] = nurbs_cp{xyz[0] * w, xyz[1] * w, xyz[2] * w, w};
    }
    nurbs_cp *Q = nullptr;
    double *Ub = nullptr;
    int bad = nurbs_refine_core(P, n - 1, U, k + n - 1, values, count - 1, p, &Q, &Ub, 0.0);
    efree(U);
    efree(P);
    if (bad)
        return 0;

    /* the whole record is committed before its header is appended */
    uint32_t size = ENT_HDR + NREC_CURVE_HDR + 8 * (uint32_t)(k + 5 * n2);
    uint32_t off = db_end();
    uint8_t *dst = nullptr;
    if ((uint64_t)off + size <= db_capacity())
        dst = db_bytes_rw(off, size);
    else
        parr_last_error = PARR_ERR_PAGE_INDEX;
    if (!dst) {
        msg_error_text(0, "%s", parr_error_text());
        efree(Q);
        efree(Ub);
        return 0;
    }
    ent_header h;
    std::memcpy(&h, head, sizeof h);
    /* no trailer is copied, so none is claimed */
    ent_new(ENT_NURBS_CURVE, h.colour, h.level, (uint8_t)(h.flags & ~ENT_HAS_LINK), h.link);
    std::memcpy(dst + ENT_HDR, head + ENT_HDR, NREC_CURVE_HDR);
    uint16_t cnt = (uint16_t)n2;
    std::memcpy(dst + ENT_HDR + 2, &cnt, 2);
    uint8_t *w = dst + ENT_HDR + NREC_CURVE_HDR;
    std::memcpy(w, Ub, 8 * (size_t)(k + n2));
    w += 8 * (size_t)(k + n2);
    for (uint64_t i = 0; i < n2; i++) {
        double inv = rat ? 1.0 / Q[i].w : 1.0;
        double xyz[3] = {Q[i].x * inv, Q[i].y * inv, Q[i].z * inv};
        std::memcpy(w + 24 * i, xyz, 24);
    }
    w += 24 * n2;
    uint32_t wo = off + (uint32_t)(w - dst);
    if (rat) {
        for (uint64_t i = 0; i < n2; i++)
            std::memcpy(w + 8 * i, &Q[i].w, 8);
    } else if (nurbs_rec_put_unit_weights(store, (uint32_t)n2, &wo)) {
        efree(Q);
        efree(Ub);
        return 0;
    }
    efree(Q);
    efree(Ub);
    if (db_set_end(off + size) != 0)
        return 0;
    return off;
}
