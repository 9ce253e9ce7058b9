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

#include <cstring>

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

int nurbs_rec_find_span(parr *store, uint32_t knot_offset, int nknots, int order, double t,
                        int *span)
{
    const uint8_t *K = (const uint8_t *)parr_addr(store, knot_offset);
    int low = order - 1, high = nknots - order;
    if (t < nurbs_rec_f64(K + 8 * low))
        t = nurbs_rec_f64(K + 8 * low);
    double kh = nurbs_rec_f64(K + 8 * high);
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
    *span = low;
    return 0;
}

/* ---- the triangle ---- */

/* left[j] = t - U[s-p+j], right[j] = U[s+j] - t, j = 1..p, from the knots
** starting at U[s-p]. */
static void nurbs_deboor_left_right(const uint8_t *K, int p, double t, double *left,
                                    double *right)
{
    for (int j = 1; j <= p; j++) {
        left[j] = t - nurbs_rec_f64(K + 8 * j);
        right[j] = nurbs_rec_f64(K + 8 * (p + j)) - t;
    }
}

static inline int nurbs_deboor_forward(int p, const double *left, const double *right)
{
    return left[p] < right[1];
}

static inline void nurbs_deboor_mix3(nurbs_cp *a, double wa, const nurbs_cp *b, double wb,
                                     double inv)
{
    a->x = (wa * a->x + wb * b->x) * inv;
    a->y = (wa * a->y + wb * b->y) * inv;
    a->z = (wa * a->z + wb * b->z) * inv;
}

static inline void nurbs_deboor_mix4(nurbs_cp *a, double wa, const nurbs_cp *b, double wb,
                                     double inv)
{
    nurbs_deboor_mix3(a, wa, b, wb, inv);
    a->w = (wa * a->w + wb * b->w) * inv;
}

static inline void nurbs_deboor_diff3(nurbs_cp *a, const nurbs_cp *b, double f)
{
    a->x = f * (a->x - b->x);
    a->y = f * (a->y - b->y);
    a->z = f * (a->z - b->z);
}

static inline void nurbs_deboor_diff4(nurbs_cp *a, const nurbs_cp *b, double f)
{
    nurbs_deboor_diff3(a, b, f);
    a->w = f * (a->w - b->w);
}

static void nurbs_deboor_fwd(int p, const double *left, const double *right, int d, nurbs_cp *P)
{
    for (int r = 1; r <= p; r++)
        for (int i = 0; i <= p - r; i++) {
            double a = right[1 + i], b = left[r + i];
            nurbs_deboor_mix3(&P[i], a, &P[i + 1], b, 1.0 / (a + b));
        }
    for (int k = 1; k <= d; k++)
        for (int i = d; i >= k; i--)
            nurbs_deboor_diff3(&P[i], &P[i - 1], (p - k + 1) / right[i - k + 1]);
}

static void nurbs_deboor_rev(int p, const double *left, const double *right, int d, nurbs_cp *P)
{
    for (int r = 1; r <= p; r++)
        for (int i = 0; i <= p - r; i++) {
            double a = left[p - i], b = right[p + 1 - r - i];
            nurbs_deboor_mix3(&P[i], a, &P[i + 1], b, 1.0 / (a + b));
        }
    for (int k = 1; k <= d; k++)
        for (int i = d; i >= k; i--)
            nurbs_deboor_diff3(&P[i], &P[i - 1], -(p - k + 1) / left[p - i + k]);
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

static int nurbs_deboor_fwd_rat(int p, const double *left, const double *right, int d,
                                nurbs_cp *P)
{
    for (int r = 1; r <= p; r++)
        for (int i = 0; i <= p - r; i++) {
            double a = right[1 + i], b = left[r + i];
            nurbs_deboor_mix4(&P[i], a, &P[i + 1], b, 1.0 / (a + b));
        }
    for (int k = 1; k <= d; k++)
        for (int i = d; i >= k; i--)
            nurbs_deboor_diff4(&P[i], &P[i - 1], (p - k + 1) / right[i - k + 1]);
    return nurbs_deboor_rat_quotient(d, P);
}

static int nurbs_deboor_rev_rat(int p, const double *left, const double *right, int d,
                                nurbs_cp *P)
{
    for (int r = 1; r <= p; r++)
        for (int i = 0; i <= p - r; i++) {
            double a = left[p - i], b = right[p + 1 - r - i];
            nurbs_deboor_mix4(&P[i], a, &P[i + 1], b, 1.0 / (a + b));
        }
    for (int k = 1; k <= d; k++)
        for (int i = d; i >= k; i--)
            nurbs_deboor_diff4(&P[i], &P[i - 1], -(p - k + 1) / left[p - i + k]);
    return nurbs_deboor_rat_quotient(d, P);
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
static int nurbs_deboor_run(int p, const double *left, const double *right, int fwd,
                            uint16_t flags, int d, nurbs_cp *P, nurbs_cp *out, int d_all)
{
    int rat = (flags & NURBS_RATIONAL) && nurbs_deboor_weigh(p, P);
    if (!rat) {
        if (fwd)
            nurbs_deboor_fwd(p, left, right, d, P);
        else
            nurbs_deboor_rev(p, left, right, d, P);
    } else {
        if (d >= 4)
            return nurbs_rec_fail(out, d_all);
        int bad = fwd ? nurbs_deboor_fwd_rat(p, left, right, d, P)
                      : nurbs_deboor_rev_rat(p, left, right, d, P);
        if (bad)
            return nurbs_rec_fail(out, d_all);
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

int nurbs_rec_curve_eval_span(parr *store, int p, uint32_t knot_offset, uint32_t cp_offset,
                              uint32_t w_offset, double t, int d, uint16_t flags,
                              nurbs_cp *out)
{
    if (d < 0)
        d = 0;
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
    double left[NURBS_MAX_ORDER + 1], right[NURBS_MAX_ORDER + 1];
    nurbs_deboor_left_right((const uint8_t *)parr_addr(store, knot_offset), p, t, left, right);
    int fwd = nurbs_deboor_forward(p, left, right);
    nurbs_cp P[NURBS_MAX_ORDER];
    for (int i = 0; i <= p; i++) {
        int j = fwd ? i : p - i;
        std::memcpy(&P[i], C + 24 * j, 24);
        P[i].w = rat ? nurbs_rec_f64(W + 8 * j) : 1.0;
    }
    return nurbs_deboor_run(p, left, right, fwd, flags, d, P, out, d_all);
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
    double left[NURBS_MAX_ORDER + 1], right[NURBS_MAX_ORDER + 1];
    nurbs_deboor_left_right((const uint8_t *)parr_addr(store, knot_offset), p, t, left, right);
    int fwd = nurbs_deboor_forward(p, left, right);
    if (!fwd)
        for (int i = 0, j = p; i < j; i++, j--) {
            nurbs_cp x = out[i];
            out[i] = out[j];
            out[j] = x;
        }
    return nurbs_deboor_run(p, left, right, fwd, flags, d, out, out, d_all);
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

int nurbs_rec_curve_eval(parr *store, uint32_t entity, double t, int span, int d, nurbs_cp *out)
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
    return nurbs_rec_curve_eval_span(store, p, knots + 8 * first, cps + 24 * first,
                                     ws + 8 * first, t, d, flags, out);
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

/* Points along one direction of the net evaluated at a parameter (d = 0),
** then those evaluated in the other direction with derivatives. dir 0:
** rows (fixed v index) at u, then along v; dir 1: columns at v, then u. */
static int nurbs_rec_surf_eval(parr *store, uint32_t entity, double u, int span_u, double v,
                               int span_v, int d, nurbs_cp *scratch, nurbs_cp *out, int dir)
{
    nurbs_rec_surf s = nurbs_rec_surf_at(store, entity);
    int p = s.ku - 1, q = s.kv - 1;
    if (s.ku < 1 || s.ku > NURBS_MAX_ORDER || s.nu < s.ku || s.kv < 1 ||
        s.kv > NURBS_MAX_ORDER || s.nv < s.kv)
        return nurbs_rec_bad(out, d);
    span_u = nurbs_rec_clamp_span(span_u, p, s.nu);
    span_v = nurbs_rec_clamp_span(span_v, q, s.nv);
    const uint8_t *C = (const uint8_t *)parr_addr(store, s.net);
    const uint8_t *W = (const uint8_t *)parr_addr(store, s.ws);
    int rat = s.flags & NURBS_RATIONAL;
    /* inner: the direction evaluated for points; outer: the one with derivatives */
    int pi = dir ? q : p, po = dir ? p : q;
    int si = dir ? span_v : span_u, so = dir ? span_u : span_v;
    uint32_t ki = (dir ? s.knots_v : s.knots_u) + 8 * (uint32_t)(si - pi);
    uint32_t ko = (dir ? s.knots_u : s.knots_v) + 8 * (uint32_t)(so - po);
    double ti = dir ? v : u, to = dir ? u : v;
    nurbs_cp rows[NURBS_MAX_ORDER];
    for (int j = 0; j <= po; j++) {
        for (int i = 0; i <= pi; i++) {
            int iu = dir ? so - po + j : si - pi + i;
            int iv = dir ? si - pi + i : so - po + j;
            uint32_t e = (uint32_t)(iv * s.nu + iu);
            std::memcpy(&scratch[i], C + 24 * e, 24);
            scratch[i].w = rat ? nurbs_rec_f64(W + 8 * e) : 1.0;
        }
        if (nurbs_deboor_eval_inplace(store, pi, ki, ti, 0, s.flags, scratch)) {
            std::memset(out, 0, sizeof(nurbs_cp) * (size_t)((d < 0 ? 0 : d) + 1));
            return -1;
        }
        rows[j] = scratch[0];
    }
    return nurbs_deboor_eval_copy(store, po, ko, to, d, s.flags, rows, out);
}

int nurbs_rec_surf_eval_dv(parr *store, uint32_t entity, double u, int span_u, double v,
                           int span_v, int d, nurbs_cp *scratch, nurbs_cp *out)
{
    return nurbs_rec_surf_eval(store, entity, u, span_u, v, span_v, d, scratch, out, 0);
}

int nurbs_rec_surf_eval_du(parr *store, uint32_t entity, double u, int span_u, double v,
                           int span_v, int d, nurbs_cp *scratch, nurbs_cp *out)
{
    return nurbs_rec_surf_eval(store, entity, u, span_u, v, span_v, d, scratch, out, 1);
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
    db_set_end(off + size);
    return off;
}
