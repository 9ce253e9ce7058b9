/*
** n_util.cpp -- in-memory NURBS records and their shape-keeping algorithms.
**
** Invariants:
**  1. A knot vector of order k and n points has k + n non-decreasing values;
**     its natural range is [knot k-1, knot n].
**  2. A record owns its arrays: whoever installs a new array frees the old
**     one (per-command pool, efree_any accepts the empty marker).
**  3. Rational records are homogeneous only around insertion, refinement,
**     splitting and elevation; every operation here that homogenises a
**     record brings it back before returning.
**  4. Evaluation works on caller or stack storage only: it never allocates,
**     so it may run in the innermost loops of drawing and machining.
*/
#include "curves/n_util.h"
#include "curves/n_util_rec.h"

#include <cassert>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "curves/knot_util.h"
#include "framework/cmd.h"
#include "framework/mem.h"
#include "display/math_consts.h"

static constexpr double NU_ZERO = 1e-8;   /* weights, span lengths, knot runs */

/* ------------------------------------------------------------------ */
/* records                                                            */
/* ------------------------------------------------------------------ */

static double *nurbs_knots_new(size_t count)
{
    return (double *)emalloc((uint32_t)(count * sizeof(double)));
}

static nurbs_cp *nurbs_cps_new(size_t count)
{
    return (nurbs_cp *)emalloc((uint32_t)(count * sizeof(nurbs_cp)));
}

/* Copies count elements; the empty-block marker of emalloc(0) is never read. */
static void nurbs_copy_bytes(void *dst, const void *src, size_t bytes)
{
    if (bytes)
        memcpy(dst, src, bytes);
}

void nurbs_curve_init(nurbs_curve *c)
{
    memset(c, 0, sizeof *c);
}

void nurbs_surf_init(nurbs_surf *s)
{
    memset(s, 0, sizeof *s);
}

void nurbs_curve_alloc(nurbs_curve *c, uint32_t n, uint32_t order)
{
    /* one call for both arrays: records are made by the hundred thousand */
    void *k, *p;
    emalloc_pair((uint32_t)(((size_t)order + n) * sizeof(double)), (uint32_t)(n * sizeof(nurbs_cp)), &k, &p);
    c->knots = (double *)k;
    c->cps   = (nurbs_cp *)p;
    c->state = 0;
}

int nurbs_curve_alloc_chk(nurbs_curve *c, uint32_t n, uint32_t order)
{
    nurbs_curve_alloc(c, n, order);
    return (c->knots && c->cps) ? 0 : -1;
}

void nurbs_curve_pair_alloc(nurbs_curve_pair *p, uint32_t n, uint32_t order)
{
    p->knots = nurbs_knots_new((size_t)order + n);
    p->cps   = nurbs_cps_new(n);
    p->cps2  = nurbs_cps_new(n);
    p->state = 0;
}

nurbs_cp *nurbs_surf_alloc(nurbs_surf *s, uint32_t n_u, uint32_t n_v, uint32_t order_u,
                           uint32_t order_v)
{
    s->knots_u = nurbs_knots_new((size_t)order_u + n_u);
    s->knots_v = nurbs_knots_new((size_t)order_v + n_v);
    s->net     = nurbs_cps_new((size_t)n_u * n_v);
    s->state   = 0;
    return s->net;
}

void nurbs_curve_free(nurbs_curve *c)
{
    efree_any(c->knots);
    efree_any(c->cps);
    c->knots = nullptr;
    c->cps   = nullptr;
}

void nurbs_curve_pair_free(nurbs_curve_pair *p)
{
    efree_any(p->knots);
    efree_any(p->cps);
    efree_any(p->cps2);
    p->knots = nullptr;
    p->cps   = nullptr;
    p->cps2  = nullptr;
}

void nurbs_curve_destroy(nurbs_curve *c)
{
    nurbs_curve_free(c);
    efree_any(c);
}

/* The pointers are cleared so that a second free of the record is harmless. */
void nurbs_surf_free(nurbs_surf *s)
{
    efree_any(s->knots_u);
    efree_any(s->knots_v);
    efree_any(s->net);
    s->knots_u = nullptr;
    s->knots_v = nullptr;
    s->net     = nullptr;
}

void nurbs_surf_free_rec(nurbs_surf *s)
{
    nurbs_surf_free(s);
    efree_any(s);
}

/* ---- homogeneous form ---- */

static void nurbs_cps_homogenise(nurbs_cp *P, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        P[i].x *= P[i].w;
        P[i].y *= P[i].w;
        P[i].z *= P[i].w;
    }
}

/* A point whose weight is not above 1e-8 cannot be divided back: it stays
** as it is and the caller learns of it by -1. */
static int nurbs_cps_dehomogenise(nurbs_cp *P, size_t count)
{
    int rc = 0;
    for (size_t i = 0; i < count; i++) {
        if (P[i].w > NU_ZERO) {
            P[i].x /= P[i].w;
            P[i].y /= P[i].w;
            P[i].z /= P[i].w;
        } else {
            rc = -1;
        }
    }
    return rc;
}

int nurbs_homogenise(nurbs_curve *c)
{
    if (!(c->state & NURBS_HOMOGENEOUS)) {
        nurbs_cps_homogenise(c->cps, c->n);
        c->state |= NURBS_HOMOGENEOUS;
    }
    return 0;
}

int nurbs_dehomogenise(nurbs_curve *c)
{
    if (!(c->state & NURBS_HOMOGENEOUS))
        return 0;
    int rc = nurbs_cps_dehomogenise(c->cps, c->n);
    c->state &= (uint16_t)~NURBS_HOMOGENEOUS;
    return rc;
}

int nurbs_surf_homogenise(nurbs_surf *s)
{
    if (!(s->state & NURBS_HOMOGENEOUS)) {
        nurbs_cps_homogenise(s->net, (size_t)s->n_u * s->n_v);
        s->state |= NURBS_HOMOGENEOUS;
    }
    return 0;
}

/* Tests the weights like the curve form instead of dividing by a zero. */
int nurbs_surf_dehomogenise(nurbs_surf *s)
{
    if (!(s->state & NURBS_HOMOGENEOUS))
        return 0;
    int rc = nurbs_cps_dehomogenise(s->net, (size_t)s->n_u * s->n_v);
    s->state &= (uint16_t)~NURBS_HOMOGENEOUS;
    return rc;
}

/* ---- distances and net indexing ---- */

double nurbs_pt_dist(const nurbs_cp *a, const nurbs_cp *b)
{
    double dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double nurbs_cp_dist4(const nurbs_cp *a, const nurbs_cp *b)
{
    double dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z, dw = a->w - b->w;
    return std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
}

double nurbs_hpt_dist(const nurbs_cp *a, const nurbs_cp *b)
{
    double dx = a->x / a->w - b->x / b->w;
    double dy = a->y / a->w - b->y / b->w;
    double dz = a->z / a->w - b->z / b->w;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

size_t nurbs_net_index(size_t i, size_t j, size_t n, size_t s)
{
    return (j * n + i) * s;
}

/* ---- pairs and copies ---- */

template <typename A, typename B>
static void nurbs_hdr_copy(A *dst, const B *src)
{
    dst->order = src->order;
    dst->n     = src->n;
    dst->t0    = src->t0;
    dst->t1    = src->t1;
    dst->flags = src->flags;
    memcpy(dst->attr_w, src->attr_w, sizeof dst->attr_w);
    memcpy(dst->attr_d, src->attr_d, sizeof dst->attr_d);
    dst->state = src->state;
}

void nurbs_curve_pair_split(const nurbs_curve_pair *p, nurbs_curve *c1, nurbs_curve *c2)
{
    size_t nk = (size_t)p->order + p->n;
    nurbs_hdr_copy(c1, p);
    nurbs_hdr_copy(c2, p);
    nurbs_copy_bytes(c1->knots, p->knots, nk * sizeof(double));
    nurbs_copy_bytes(c2->knots, p->knots, nk * sizeof(double));
    nurbs_copy_bytes(c1->cps, p->cps, p->n * sizeof(nurbs_cp));
    nurbs_copy_bytes(c2->cps, p->cps2, p->n * sizeof(nurbs_cp));
}

void nurbs_curve_pair_set(nurbs_curve_pair *p, const nurbs_curve *c1, const nurbs_curve *c2,
                          int free_old)
{
    if (free_old == 1)
        nurbs_curve_pair_free(p);
    nurbs_hdr_copy(p, c1);
    nurbs_curve_pair_alloc(p, c1->n, c1->order);
    p->state = c1->state;
    nurbs_copy_bytes(p->knots, c1->knots, ((size_t)c1->order + c1->n) * sizeof(double));
    nurbs_copy_bytes(p->cps, c1->cps, c1->n * sizeof(nurbs_cp));
    nurbs_copy_bytes(p->cps2, c2->cps, c1->n * sizeof(nurbs_cp));
}

void nurbs_curve_pair_join(nurbs_curve_pair *p, const nurbs_curve *c1, const nurbs_curve *c2)
{
    nurbs_curve_pair_set(p, c1, c2, 1);
}

void nurbs_curve_copy(nurbs_curve *dst, const nurbs_curve *src)
{
    nurbs_hdr_copy(dst, src);
    size_t nk = (size_t)src->order + src->n;
    dst->knots = nurbs_knots_new(nk);
    dst->cps   = nurbs_cps_new(src->n);
    nurbs_copy_bytes(dst->knots, src->knots, nk * sizeof(double));
    nurbs_copy_bytes(dst->cps, src->cps, src->n * sizeof(nurbs_cp));
}

void nurbs_curve_pair_copy(nurbs_curve_pair *dst, const nurbs_curve_pair *src)
{
    nurbs_hdr_copy(dst, src);
    size_t nk = (size_t)src->order + src->n;
    dst->knots = nurbs_knots_new(nk);
    dst->cps   = nurbs_cps_new(src->n);
    dst->cps2  = nurbs_cps_new(src->n);
    nurbs_copy_bytes(dst->knots, src->knots, nk * sizeof(double));
    nurbs_copy_bytes(dst->cps, src->cps, src->n * sizeof(nurbs_cp));
    nurbs_copy_bytes(dst->cps2, src->cps2, src->n * sizeof(nurbs_cp));
}

void nurbs_surf_copy(nurbs_surf *dst, const nurbs_surf *src)
{
    *dst = *src;
    nurbs_surf_alloc(dst, src->n_u, src->n_v, src->order_u, src->order_v);
    nurbs_copy_bytes(dst->knots_u, src->knots_u,
                     ((size_t)src->order_u + src->n_u) * sizeof(double));
    nurbs_copy_bytes(dst->knots_v, src->knots_v,
                     ((size_t)src->order_v + src->n_v) * sizeof(double));
    nurbs_copy_bytes(dst->net, src->net, (size_t)src->n_u * src->n_v * sizeof(nurbs_cp));
}

/* ------------------------------------------------------------------ */
/* evaluation                                                         */
/* ------------------------------------------------------------------ */

/* The spans of the last two searches (a surface searches u and v in
** turn): a parameter inside one of them needs no search, since a non-empty
** span is the only span holding its parameters. Checked against the knots
** every time, so a hint can never answer for the wrong record. */
static int nu_span_hint[2];
static int nu_hint_next;

/* A hint that holds t, or -1. */
static inline int nu_span_hinted(int n, int p, double t, const double *knots)
{
    for (int h : nu_span_hint) {
        if (h >= p && h <= n && knots[h] <= t && t < knots[h + 1])
            return h;
    }
    return -1;
}

int nurbs_find_span(int n, int p, double t, const double *knots)
{
    int h = nu_span_hinted(n, p, t, knots);
    if (h >= 0)
        return h;
    /* Inside the range: a guess in proportion to the parameter, then a few
    ** steps to the span that holds t (exact at once for even knots). */
    double lo = knots[p], hi = knots[n + 1];
    if (t >= lo && t < hi) {
        int g = p + (int)((t - lo) / (hi - lo) * (n + 1 - p));
        if (g > n)
            g = n;
        for (int k = 0; k < 4; k++) {
            if (t < knots[g]) {
                g--;
            } else if (t >= knots[g + 1]) {
                g++;
            } else {
                nu_span_hint[nu_hint_next] = g;
                nu_hint_next ^= 1;
                return g;
            }
        }
    }
    int low = p, high = n + 1;
    if (t < knots[p])
        t = knots[p];
    /* The second test skips runs of equal knots at the top, so the end of
    ** the range belongs to the last non-empty span. */
    while (high - low > 1) {
        int  mid  = (low + high) / 2;
        bool up   = knots[mid] <= t && knots[mid] < knots[high];
        low       = up ? mid : low;
        high      = up ? high : mid;
    }
    nu_span_hint[nu_hint_next] = low;
    nu_hint_next ^= 1;
    return low;
}

/* The evaluation kernels below take the degree as a template argument:
** PT >= 0 fixes it at compile time, so that the loops of the common low
** degrees unroll completely; PT = -1 takes it from p_rt at run time. Both
** run the same arithmetic in the same order. */

/* The reciprocals of the knot spans the triangle of basis functions divides
** by, level j, entry r: they depend on the knots alone, so all of them are
** formed side by side before the triangle instead of one level after the
** other inside it. */
template <int PT, typename KNOTS = const double *, typename INV = double (*)[NURBS_MAX_ORDER]>
static inline void nb_recips(int span, int p_rt, KNOTS knots, INV inv)
{
    const int p = PT >= 0 ? PT : p_rt;
    for (int j = 1; j <= p; j++)
        for (int r = 0; r < j; r++)
            inv[j][r] = 1.0 / (knots[span + r + 1] - knots[span + 1 - j + r]);
}

/* Two lanes of doubles: each lane rounds as the scalar operation does. */
typedef double nu_v2 __attribute__((vector_size(16)));

/* The reciprocals of the last span a curve of degree PT was evaluated on,
** with the bits of the knots they came from: evaluations in sequence, as
** drawing and stepping make, stay in one span for many calls and skip the
** divisions. The knots are compared every time, so the table answers for
** any record with the same knots and never for another: the values are
** the ones the divisions give. Evaluation runs on the command thread only,
** like the span hints. */
template <int PT>
struct nb_kept_recips {
    bool     valid;
    int      span;                /* the span they were formed for */
    uint64_t knot_bits[2 * PT];   /* knots span-PT+1 .. span+PT */
    double   inv[PT + 1][NURBS_MAX_ORDER];
};

template <int PT>
static nb_kept_recips<PT> nb_kept;

/* The kept cubic span's six knots and six reciprocals again, each in both
** lanes of a pair: a polynomial cubic's basis is formed in pairs, whose
** values then multiply the points' pairs without a copy into the second
** lane each. Made from nb_kept<3> when first needed after it changed
** (stale), so that evaluations at random, which change it on nearly every
** call, do not pay for them; the reciprocals packed, level j's from
** j (j - 1) / 2. */
struct nb_kept_pair_tab {
    nu_v2 knot[6];
    nu_v2 inv[6];
    bool  stale;
};
static nb_kept_pair_tab nb_kept_pairs;

/* The six knots of a stored cubic span where they lie, not necessarily
** aligned, read from their bytes: U[i] the i-th, the span at index 2. */
struct nb_rec_knots {
    const uint8_t *K;
    double operator[](int i) const
    {
        double v;
        std::memcpy(&v, K + 8 * i, sizeof v);
        return v;
    }
    const uint8_t *bytes(int i) const { return K + 8 * i; }
};

static inline const uint8_t *nb_knot_bytes(const double *knots, int i)
{
    return (const uint8_t *)(knots + i);
}

template <int PT, typename KNOTS = const double *>
static inline const double (*nb_recips_kept(int span, KNOTS knots))[NURBS_MAX_ORDER]
{
    static_assert(PT >= 1, "a fixed degree");
    nb_kept_recips<PT> &k = nb_kept<PT>;
    const uint8_t      *w = nb_knot_bytes(knots, span + 1 - PT);
    if (!k.valid || std::memcmp(k.knot_bits, w, sizeof k.knot_bits) != 0) {
        std::memcpy(k.knot_bits, w, sizeof k.knot_bits);
        nb_recips<PT>(span, PT, knots, k.inv);
        k.valid = true;
        k.span  = span;
        if constexpr (PT == 3)
            nb_kept_pairs.stale = true;
    }
    return k.inv;
}

[[gnu::noinline]] static void nb_kept_pairs_fill()
{
    const nb_kept_recips<3> &k = nb_kept<3>;
    for (int i = 0; i < 6; i++) {
        double v;
        std::memcpy(&v, &k.knot_bits[i], sizeof v);
        nb_kept_pairs.knot[i] = nu_v2{v, v};
    }
    for (int j = 1, i = 0; j <= 3; j++)
        for (int r = 0; r < j; r++, i++)
            nb_kept_pairs.inv[i] = nu_v2{k.inv[j][r], k.inv[j][r]};
    nb_kept_pairs.stale = false;
}

template <int PT, typename INV = const double (*)[NURBS_MAX_ORDER]>
static inline void nb_funs_inv(int span, double t, int p_rt, const double *knots, INV inv,
                               double *N)
{
    const int p = PT >= 0 ? PT : p_rt;
    double    left[NURBS_MAX_ORDER], right[NURBS_MAX_ORDER];
    N[0] = 1.0;
    for (int j = 1; j <= p; j++) {
        left[j]      = t - knots[span + 1 - j];
        right[j]     = knots[span + j] - t;
        double saved = 0.0;
        for (int r = 0; r < j; r++) {
            double temp = N[r] * inv[j][r];
            N[r]        = saved + right[r + 1] * temp;
            saved       = left[j - r] * temp;
        }
        N[j] = saved;
    }
}

template <int PT>
static inline void nb_funs(int span, double t, int p_rt, const double *knots, double *N)
{
    double inv[NURBS_MAX_ORDER][NURBS_MAX_ORDER];
    nb_recips<PT>(span, p_rt, knots, inv);
    nb_funs_inv<PT>(span, t, p_rt, knots, inv, N);
}

void nurbs_basis_funs(int span, double t, int p, const double *knots, double *N)
{
    nb_funs<-1>(span, t, p, knots, N);
}

void nurbs_basis_derivs(int span, double t, int p, int d, const double *knots,
                        double (*ders)[NURBS_MAX_ORDER])
{
    double ndu[NURBS_MAX_ORDER][NURBS_MAX_ORDER];
    double inv[NURBS_MAX_ORDER][NURBS_MAX_ORDER];
    double a[2][NURBS_MAX_ORDER];
    double left[NURBS_MAX_ORDER], right[NURBS_MAX_ORDER];

    /* the same triangle as the basis functions alone, so that row 0 is
    ** exactly what nurbs_basis_funs gives */
    nb_recips<-1>(span, p, knots, inv);
    ndu[0][0] = 1.0;
    for (int j = 1; j <= p; j++) {
        left[j]      = t - knots[span + 1 - j];
        right[j]     = knots[span + j] - t;
        double saved = 0.0;
        for (int r = 0; r < j; r++) {
            ndu[j][r]   = knots[span + r + 1] - knots[span + 1 - j + r];
            double temp = ndu[r][j - 1] * inv[j][r];
            ndu[r][j]   = saved + right[r + 1] * temp;
            saved       = left[j - r] * temp;
        }
        ndu[j][j] = saved;
    }
    for (int j = 0; j <= p; j++)
        ders[0][j] = ndu[j][p];

    for (int r = 0; r <= p; r++) {
        int s1 = 0, s2 = 1;
        a[0][0] = 1.0;
        for (int k = 1; k <= d; k++) {
            double dd = 0.0;
            int    rk = r - k, pk = p - k;
            if (r >= k) {
                a[s2][0] = a[s1][0] / ndu[pk + 1][rk];
                dd       = a[s2][0] * ndu[rk][pk];
            }
            int j1 = rk >= -1 ? 1 : -rk;
            int j2 = (r - 1 <= pk) ? k - 1 : p - r;
            for (int j = j1; j <= j2; j++) {
                a[s2][j] = (a[s1][j] - a[s1][j - 1]) / ndu[pk + 1][rk + j];
                dd += a[s2][j] * ndu[rk + j][pk];
            }
            if (r <= pk) {
                a[s2][k] = -a[s1][k - 1] / ndu[pk + 1][r];
                dd += a[s2][k] * ndu[r][pk];
            }
            ders[k][r] = dd;
            int sw = s1;
            s1     = s2;
            s2     = sw;
        }
    }
    double f = p;
    for (int k = 1; k <= d; k++) {
        for (int j = 0; j <= p; j++)
            ders[k][j] *= f;
        f *= (p - k);
    }
}

/* Basis functions with their first and, for d 2, second derivatives, from
** the triangle of the basis functions alone: its last level divides the
** functions of degree p - 1 by their knot spans, its level before the last
** those of degree p - 2, and the derivative of a B-spline is p times the
** difference of such quotients. Half the divisions of the general table,
** for the derivative orders that drawing, stepping and projection ask. */
template <int PT, typename INV = const double (*)[NURBS_MAX_ORDER],
          typename KNOTS = const double *>
static inline void nb_d2(int span, double t, int p_rt, int d, KNOTS knots, INV inv,
                         double (*ders)[NURBS_MAX_ORDER])
{
    const int p = PT >= 0 ? PT : p_rt;
    double    left[NURBS_MAX_ORDER], right[NURBS_MAX_ORDER];
    double    g[NURBS_MAX_ORDER + 1], h[NURBS_MAX_ORDER + 1];
    double   *N = ders[0];
    N[0] = 1.0;
    for (int j = 1; j <= p; j++) {
        left[j]      = t - knots[span + 1 - j];
        right[j]     = knots[span + j] - t;
        double saved = 0.0;
        for (int r = 0; r < j; r++) {
            double temp = N[r] * inv[j][r];
            N[r]        = saved + right[r + 1] * temp;
            saved       = left[j - r] * temp;
            if (j == p)
                g[r] = temp;
            else if (j == p - 1)
                h[r] = temp;
        }
        N[j] = saved;
    }
    if (d < 1)
        return;
    if (p == 0) {
        ders[1][0] = 0.0;
        if (d > 1)
            ders[2][0] = 0.0;
        return;
    }
    g[p]       = 0.0;
    ders[1][0] = -p * g[0];
    for (int r = 1; r <= p; r++)
        ders[1][r] = p * (g[r - 1] - g[r]);
    if (d < 2)
        return;
    if (p == 1) {
        ders[2][0] = ders[2][1] = 0.0;
        return;
    }
    /* derivatives of the p functions of degree p - 1, then quotients */
    double m[NURBS_MAX_ORDER + 1];
    h[p - 1] = 0.0;
    m[0]     = -(p - 1) * h[0];
    for (int r = 1; r < p; r++)
        m[r] = (p - 1) * (h[r - 1] - h[r]);
    double q_prev = 0.0;
    for (int r = 0; r < p; r++) {
        double q   = m[r] * inv[p][r];
        ders[2][r] = p * (q_prev - q);
        q_prev     = q;
    }
    ders[2][p] = p * q_prev;
}

/* Basis table rows 0..d, by the cheapest route for d; KEEP takes the span's
** reciprocals from the kept table (a fixed degree only). */
template <int PT, bool KEEP = false>
static inline void nb_rows(int span, double t, int p, int d, const double *knots,
                           double (*ders)[NURBS_MAX_ORDER])
{
    if (d > 2) {
        nurbs_basis_derivs(span, t, p, d, knots, ders);
        return;
    }
    double local[NURBS_MAX_ORDER][NURBS_MAX_ORDER];
    const double (*inv)[NURBS_MAX_ORDER] = local;
    if constexpr (KEEP)
        inv = nb_recips_kept<PT>(span, knots);
    else
        nb_recips<PT>(span, p, knots, local);
    if (d == 0)
        nb_funs_inv<PT>(span, t, p, knots, inv, ders[0]);
    else
        nb_d2<PT>(span, t, p, d, knots, inv, ders);
}

/* Sums the span's points times one row of basis values into out; XYZ
** leaves the weight out, for polynomial curves whose weights are not read. */
template <int PT, bool XYZ = false>
static inline void nb_sum(nurbs_cp *out, const nurbs_cp *P, const double *N, int p_rt,
                          int weight_flag)
{
    const int p = PT >= 0 ? PT : p_rt;
    double    x = 0, y = 0, z = 0, w = 0;
    if (XYZ) {
        for (int j = 0; j <= p; j++) {
            x += P[j].x * N[j];
            y += P[j].y * N[j];
            z += P[j].z * N[j];
        }
    } else if (weight_flag) {
        for (int j = 0; j <= p; j++) {
            double nw = N[j] * P[j].w;
            x += P[j].x * nw;
            y += P[j].y * nw;
            z += P[j].z * nw;
            w += nw;
        }
    } else {
        for (int j = 0; j <= p; j++) {
            x += P[j].x * N[j];
            y += P[j].y * N[j];
            z += P[j].z * N[j];
            w += P[j].w * N[j];
        }
    }
    out->x = x;
    out->y = y;
    out->z = z;
    out->w = w;
}

template <int PT, int DT = -1, bool XYZ = false>
static void nb_curve4(int p, const double *knots, const nurbs_cp *cps, double t, int span, int d_,
                      nurbs_cp *out, int weight_flag)
{
    const int       d  = DT >= 0 ? DT : d_;
    const nurbs_cp *P  = cps + (span - p);
    int             du = d < p ? d : p;
    double          ders[NURBS_MAX_ORDER][NURBS_MAX_ORDER];
    nb_rows<PT, (PT >= 1)>(span, t, p, du, knots, ders);
    for (int k = 0; k <= du; k++)
        nb_sum<PT, XYZ>(&out[k], P, ders[k], p, weight_flag);
    for (int k = du + 1; k <= d; k++)
        out[k] = nurbs_cp{0, 0, 0, 0};
}

void nurbs_curve_derivs4_span(int n, int p, const double *knots, const nurbs_cp *cps, double t,
                              int span, int d, nurbs_cp *out, int weight_flag)
{
    (void)n;
    switch (p) {
    case 1:  nb_curve4<1>(p, knots, cps, t, span, d, out, weight_flag); break;
    case 2:  nb_curve4<2>(p, knots, cps, t, span, d, out, weight_flag); break;
    case 3:
        /* the point and the point with two derivatives, the most asked for, unrolled */
        if (d == 0)
            nb_curve4<3, 0>(p, knots, cps, t, span, d, out, weight_flag);
        else if (d == 2)
            nb_curve4<3, 2>(p, knots, cps, t, span, d, out, weight_flag);
        else
            nb_curve4<3>(p, knots, cps, t, span, d, out, weight_flag);
        break;
    case 4:  nb_curve4<4>(p, knots, cps, t, span, d, out, weight_flag); break;
    case 5:  nb_curve4<5>(p, knots, cps, t, span, d, out, weight_flag); break;
    default: nb_curve4<-1>(p, knots, cps, t, span, d, out, weight_flag); break;
    }
}

void nurbs_curve_derivs4_arrays(int n, int p, const double *knots, const nurbs_cp *cps,
                                double t, int d, nurbs_cp *out, int weight_flag)
{
    int span = nurbs_find_span(n, p, t, knots);
    nurbs_curve_derivs4_span(n, p, knots, cps, t, span, d, out, weight_flag);
}

void nurbs_curve_derivs4(const nurbs_curve *c, double t, int d, nurbs_cp *out, int weight_flag)
{
    nurbs_curve_derivs4_arrays((int)c->n - 1, (int)c->order - 1, c->knots, c->cps, t, d, out,
                               weight_flag);
}

/* Binomial coefficients of the quotient rule, exact in double. */
struct nu_binomials {
    double c[NURBS_MAX_ORDER][NURBS_MAX_ORDER];
    constexpr nu_binomials() : c()
    {
        for (int k = 0; k < NURBS_MAX_ORDER; k++) {
            c[k][0] = c[k][k] = 1.0;
            for (int i = 1; i < k; i++)
                c[k][i] = c[k - 1][i - 1] + c[k - 1][i];
        }
    }
};
static constexpr nu_binomials nu_bin;

/* DT fixes the derivative order when it is known (-1: any). */
template <int DT>
static inline void nb_rat_curve(const vec3 *A, const double *W, int d_, vec3 *out)
{
    const int d  = DT >= 0 ? DT : d_;
    double    iw = 1.0 / W[0];
    for (int k = 0; k <= d; k++) {
        vec3   v   = A[k];
        for (int i = 1; i <= k; i++) {
            double f = nu_bin.c[k][i] * W[i];
            v.x -= f * out[k - i].x;
            v.y -= f * out[k - i].y;
            v.z -= f * out[k - i].z;
        }
        out[k].x = v.x * iw;
        out[k].y = v.y * iw;
        out[k].z = v.z * iw;
    }
}

void nurbs_rat_curve_derivs(const vec3 *A, const double *W, int d, vec3 *out)
{
    nb_rat_curve<-1>(A, W, d, out);
}

static int nurbs_curve_weight_flag(const nurbs_curve *c)
{
    return (c->flags & NURBS_RATIONAL) && !(c->state & NURBS_HOMOGENEOUS);
}

/* GCC pairs the scalar lanes of the copies and quotients below into
** half-written registers on the stack and reloads them whole, stalling
** every call on the store; unpaired, the cubic runs a fifth faster and
** computes the same. */
#if defined(__GNUC__) && !defined(__clang__)
#define NU_UNPAIRED [[gnu::noinline, gnu::optimize("no-tree-slp-vectorize")]]
#else
#define NU_UNPAIRED
#endif

/* The span's points as the in-memory record holds them, (x, y, z, w). */
struct nb_mem_pts {
    const nurbs_cp *P;
    double x(size_t j) const { return P[j].x; }
    double y(size_t j) const { return P[j].y; }
    double z(size_t j) const { return P[j].z; }
    double w(size_t j) const { return P[j].w; }
};

/* The points of a stored record: x, y, z packed, the weights apart (1 for
** a record or span evaluated as polynomial). */
struct nb_rec_pts {
    const uint8_t *C, *W;
    static double at(const uint8_t *p)
    {
        double v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    double x(size_t j) const { return at(C + 24 * j); }
    double y(size_t j) const { return at(C + 24 * j + 8); }
    double z(size_t j) const { return at(C + 24 * j + 16); }
    double w(size_t j) const { return at(W + 8 * j); }
};

/* A basis value as a double, or as a pair holding it in both lanes. */
template <typename T>
static inline T nb_splat(double v)
{
    if constexpr (std::is_same_v<T, nu_v2>)
        return nu_v2{v, v};
    else
        return v;
}
static inline double nb_lane0(double v) { return v; }
static inline double nb_lane0(nu_v2 v) { return v[0]; }

/* The six knots of a span, each in both lanes of a pair, at their indices
** from the span's first at 0 (the span at index 2). */
struct nb_pair_knots {
    const nu_v2 *U;
    nu_v2 operator[](int i) const { return U[i]; }
};
/* The same knots as doubles, read from the pairs' first lanes. */
struct nb_lane0_knots {
    const nu_v2 *U;
    double operator[](int i) const { return U[i][0]; }
};

/* A cubic's point or point with two derivatives, the most asked for, with
** the degree and order fixed: the arithmetic of nb_curve4<3> (the kept
** reciprocals, the triangle of nb_d2, the sums of nb_sum) and of
** nb_rat_curve written out in one body, x with y and z with the weight in
** lanes, without the weights of a polynomial curve, which nobody reads.
** U holds the knots span-2 .. span+3 at their indices; rat and wf as the
** record's rational flag and weight_flag; ws the weight sums when asked.
** tt is the parameter, a double, or a pair holding it in both lanes when U
** and inv give pairs too (nb_pair_knots): each lane then runs the same
** operations, and the basis values multiply the points' pairs without a
** copy into the second lane each. */
template <int DT, bool SUMW = false, typename KNOTS, typename PTS, typename OUT, typename INV,
          typename T>
[[gnu::always_inline]] static inline void nb_cubic_body(KNOTS U, int span, const PTS &P,
                                                        T tt, int rat, int wf, OUT out,
                                                        INV inv)
{
    T l1 = tt - U[span], l2 = tt - U[span - 1], l3 = tt - U[span - 2];
    T r1 = U[span + 1] - tt, r2 = U[span + 2] - tt, r3 = U[span + 3] - tt;
    T N[DT + 1][4];
    /* levels 1 to 3: temp = N[r] / span, N[r] = saved + right * temp; the
    ** first saved, 0, left out: it changes no value but the sign of a zero,
    ** and the sums below, which start from 0, give the same for either */
    T t0 = inv[1][0];
    T a0 = r1 * t0, a1 = l1 * t0;
    T h0 = a0 * inv[2][0], h1 = a1 * inv[2][1];
    T b0 = r1 * h0, b1 = l2 * h0 + r2 * h1, b2 = l1 * h1;
    T g0 = b0 * inv[3][0], g1 = b1 * inv[3][1], g2 = b2 * inv[3][2];
    N[0][0] = r1 * g0;
    N[0][1] = l3 * g0 + r2 * g1;
    N[0][2] = l2 * g1 + r3 * g2;
    N[0][3] = l1 * g2;
    if constexpr (DT == 2) {
        const T c2 = nb_splat<T>(2.0), c3 = nb_splat<T>(3.0), c0 = nb_splat<T>(0.0);
        N[1][0] = -c3 * g0;
        N[1][1] = c3 * (g0 - g1);
        N[1][2] = c3 * (g1 - g2);
        N[1][3] = c3 * (g2 - c0);
        T m0 = -c2 * h0, m1 = c2 * (h0 - h1), m2 = c2 * (h1 - c0);
        T q0 = m0 * inv[3][0], q1 = m1 * inv[3][1], q2 = m2 * inv[3][2];
        N[2][0] = c3 * (c0 - q0);
        N[2][1] = c3 * (q0 - q1);
        N[2][2] = c3 * (q1 - q2);
        N[2][3] = c3 * q2;
    }
    nu_v2 xy[DT + 1], zw[DT + 1];
    /* every sum adds its terms in the order of the points. A rational's
    ** points are read once for all the rows; a polynomial's sums go row by
    ** row, the points read again per row, since its basis pairs held all
    ** at once spill to the stack */
    if (!rat) {
        nu_v2  a[DT + 1];
        double z[DT + 1];
        for (int k = 0; k <= DT; k++)
            a[k] = nu_v2{0, 0}, z[k] = 0;
        for (int k = 0; k <= DT; k++) {
            for (int j = 0; j < 4; j++) {
                nu_v2 pxy = {P.x(j), P.y(j)};
                a[k] += pxy * N[k][j];
                z[k] += P.z(j) * nb_lane0(N[k][j]);
            }
            out.put(k, a[k][0], a[k][1], z[k], 1.0);
        }
        return;
    }
    for (int k = 0; k <= DT; k++)
        xy[k] = nu_v2{0, 0}, zw[k] = nu_v2{0, 0};
    if constexpr (SUMW && DT == 0) {
        /* SUMW, for callers whose wf is 1: the weight lane sums the
        ** terms themselves (1 * n is n), so z and the weight sum are kept
        ** apart in doubles, without a pair built per point; the same sums */
        double z = 0, ws = 0;
        for (int j = 0; j < 4; j++) {
            T      n   = N[0][j] * P.w(j);
            nu_v2  pxy = {P.x(j), P.y(j)};
            xy[0] += pxy * n;
            z += P.z(j) * nb_lane0(n);
            ws += nb_lane0(n);
        }
        zw[0] = nu_v2{z, ws};
    } else {
        for (int j = 0; j < 4; j++) {
            double w   = P.w(j);
            nu_v2  pxy = {P.x(j), P.y(j)}, pzw = {P.z(j), wf ? 1.0 : w};
            for (int k = 0; k <= DT; k++) {
                T n = wf ? N[k][j] * w : N[k][j];
                xy[k] += pxy * n;
                zw[k] += pzw * n;
            }
        }
    }
    /* the quotient rule: C_k = (A_k - sum C(k,i) w_i C_{k-i}) / w_0 */
    double iw = 1.0 / zw[0][1];
    nu_v2  o[DT + 1];
    double oz[DT + 1];
    for (int k = 0; k <= DT; k++) {
        nu_v2  v  = xy[k];
        double vz = zw[k][0];
        for (int i = 1; i <= k; i++) {
            double f = nu_bin.c[k][i] * zw[i][1];
            v -= f * o[k - i];
            vz -= f * oz[k - i];
        }
        o[k]  = v * iw;
        oz[k] = vz * iw;
        out.put(k, o[k][0], o[k][1], oz[k], zw[k][1]);
    }
}

/* Where the cubic body puts its results: points alone in memory, or
** points with their weight sums (1 where not rational) up to order d. */
struct nb_out_vec3 {
    vec3 *o;
    void put(int k, double x, double y, double z, double) const { o[k] = vec3{x, y, z}; }
};

struct nb_out_cp {
    nurbs_cp *o;
    int       d;
    void put(int k, double x, double y, double z, double w) const
    {
        if (k <= d)
            o[k] = nurbs_cp{x, y, z, w};
    }
};

/* The reciprocals of the levels of a cubic's triangle packed, level j's
** from j (j - 1) / 2: indexed as the full table is. */
template <typename T>
struct nb_tri_inv {
    T   *v;
    T   *operator[](int j) const { return v + j * (j - 1) / 2; }
};

template <int DT>
NU_UNPAIRED static void nb_cubic_eval(const nurbs_curve *c, double t, int span, vec3 *out)
{
    nb_cubic_body<DT>(c->knots, span, nb_mem_pts{c->cps + (span - 3)}, t,
                      c->flags & NURBS_RATIONAL, nurbs_curve_weight_flag(c), nb_out_vec3{out},
                      nb_recips_kept<3>(span, c->knots));
}

/* The same on the span whose reciprocals are kept, known to hold t. */
template <int DT>
NU_UNPAIRED static int nb_cubic_eval_kept(const nurbs_curve *c, double t, int span, vec3 *out)
{
    if (DT == 2 && !(c->flags & NURBS_RATIONAL)) {
        /* the knots from the kept pairs, whose bits the caller compared;
        ** the point alone gains nothing from it */
        if (nb_kept_pairs.stale)
            nb_kept_pairs_fill();
        nb_cubic_body<DT>(nb_pair_knots{nb_kept_pairs.knot}, 2, nb_mem_pts{c->cps + (span - 3)},
                          nu_v2{t, t}, 0, 0, nb_out_vec3{out},
                          nb_tri_inv<const nu_v2>{nb_kept_pairs.inv});
        return 0;
    }
    nb_cubic_body<DT>(c->knots, span, nb_mem_pts{c->cps + (span - 3)}, t,
                      c->flags & NURBS_RATIONAL, nurbs_curve_weight_flag(c), nb_out_vec3{out},
                      nb_kept<3>.inv);
    return 0;
}

/* The span of the kept cubic reciprocals when it is a span of c (its six
** knots the kept bits) holding t, else -1: evaluations in sequence stay in
** it, and then neither the span hints nor the kept knots are read again. */
static inline int nb_kept_span(const nurbs_curve *c, double t)
{
    const nb_kept_recips<3> &k = nb_kept<3>;
    int                      s = k.span;
    /* t first: at random it is seldom in the kept span, and the knots
    ** need not be compared then */
    if (!k.valid || s < 3 || s >= (int)c->n || !(c->knots[s] <= t && t < c->knots[s + 1]))
        return -1;
    return std::memcmp(k.knot_bits, c->knots + (s - 2), sizeof k.knot_bits) == 0 ? s : -1;
}

/* The reciprocals of the knot spans of cubic spans of stored records, kept
** per span: records are evaluated in place at random (projection,
** intersection) as often as in sequence, and the divisions are a third of
** a point's work. Slots per use (curves, surfaces in u, in v), a span's
** slot chosen by where its knots lie; each keyed on the bits of the span's six knots,
** compared every time, so that a slot answers for any record with the same
** knots and never for another, with the values the divisions give. gen
** counts a slot's fillings, for the basis rows kept on it. Command thread
** only, like the span hints. */
constexpr int NB_REC_SLOTS = 256;

/* A slot a power of two long, its index scaled by a shift, on cache lines
** of its own. */
struct alignas(64) nb_recip_slot {
    uint64_t knot_bits[6];   /* first: on 16 bytes, compared in lanes */
    double   inv[6];
    bool     valid;
    uint32_t gen;
    nb_tri_inv<const double> tab() const { return {inv}; }
};

/* 1 when the six knots at K have the slot's bits: the 48 bytes compared
** 16 at a time, one branch for all. */
static inline bool nb_rec_bits_same(const nb_recip_slot &e, const uint8_t *K)
{
#if defined(__SSE2__)
    const __m128i *b = (const __m128i *)e.knot_bits;
    __m128i        m0 = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)K), _mm_load_si128(b));
    __m128i        m1 = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(K + 16)), _mm_load_si128(b + 1));
    __m128i        m2 = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(K + 32)), _mm_load_si128(b + 2));
    return _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(m0, m1), m2)) == 0xffff;
#else
    return std::memcmp(e.knot_bits, K, sizeof e.knot_bits) == 0;
#endif
}

static nb_recip_slot nb_rec_slots[3][NB_REC_SLOTS];

nurbs_rec_walk nurbs_rec_walked;

/* The kept span's own copy of its reciprocals with the bits of the knots
** they came from, compared every time like a slot's: read where it lies
** rather than through a slot's address, so that the span's arithmetic
** waits on no pointer. Filled from the knots of zero bits at first, so
** that it answers only what the divisions give. */
static nb_recip_slot nb_walk_recips = [] {
    nb_recip_slot e{};
    nb_recips<3>(2, 3, nb_rec_knots{(const uint8_t *)e.knot_bits}, nb_tri_inv<double>{e.inv});
    return e;
}();

/* The kept span's tests, in integer registers a word at a time, leaving at
** the first that differs: the span's arithmetic keeps the vector units
** busy, and these take nothing from them. 1 when the six knots at K have
** the kept span's bits (nb_rec_bits_same). */
static inline bool nb_walk_bits_same(const uint8_t *K)
{
    for (int i = 0; i < 6; i++) {
        uint64_t v;
        std::memcpy(&v, K + 8 * i, sizeof v);
        if (v != nb_walk_recips.knot_bits[i])
            return false;
    }
    return true;
}

/* 1 when any of the four weights at W is not exactly 1 (nb_rec_weighed):
** for a weighed span of a rational record the first test leaves. */
static inline int nb_walk_weighed(const uint8_t *W)
{
    const uint64_t one = 0x3ff0000000000000;
    for (int j = 0; j < 4; j++) {
        uint64_t v;
        std::memcpy(&v, W + 8 * j, sizeof v);
        if (v != one)
            return 1;
    }
    return 0;
}

/* The kept span's knots and reciprocals again, each in both lanes of a
** pair: its basis is formed in pairs, whose values then multiply the
** points' pairs without a copy into the second lane each. Written with
** nb_walk_recips, from it. */
struct nb_walk_pair_tab {
    nu_v2 knot[6];
    nu_v2 inv[6];
};

static void nb_walk_pairs_set(nb_walk_pair_tab *pt, const nb_recip_slot &e)
{
    for (int i = 0; i < 6; i++) {
        double k;
        std::memcpy(&k, &e.knot_bits[i], sizeof k);
        pt->knot[i] = nu_v2{k, k};
        pt->inv[i]  = nu_v2{e.inv[i], e.inv[i]};
    }
}

static nb_walk_pair_tab nb_walk_pairs = [] {
    nb_walk_pair_tab pt;
    nb_walk_pairs_set(&pt, nb_walk_recips);
    return pt;
}();

/* K the knots span-2 .. span+3 where they lie. */
[[gnu::noinline]] static void nb_rec_recips_fill(nb_recip_slot &e, const uint8_t *K)
{
    std::memcpy(e.knot_bits, K, sizeof e.knot_bits);
    nb_recips<3>(2, 3, nb_rec_knots{K}, nb_tri_inv<double>{e.inv});
    e.valid = true;
    e.gen++;
}

static inline nb_recip_slot &nb_rec_slot(int use, const uint8_t *K)
{
    return nb_rec_slots[use][((uintptr_t)K / 8) % NB_REC_SLOTS];
}

static inline nb_recip_slot *nb_rec_recips(int use, const uint8_t *K)
{
    nb_recip_slot &e = nb_rec_slot(use, K);
    if (!e.valid || !nb_rec_bits_same(e, K))
        nb_rec_recips_fill(e, K);
    return &e;
}

/* 1 when any of the four weights at W is not exactly 1: their bits
** against those of 1 (the one double equal to 1), two pairs at once,
** without a branch per weight. */
static inline int nb_rec_weighed(const uint8_t *W)
{
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi64x(0x3ff0000000000000);
    __m128i       a   = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)W), one);
    __m128i       b   = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)(W + 16)), one);
    return _mm_movemask_epi8(_mm_and_si128(a, b)) != 0xffff;
#else
    nu_v2 a, b;
    std::memcpy(&a, W, sizeof a);
    std::memcpy(&b, W + 16, sizeof b);
    const nu_v2 one = {1.0, 1.0};
    auto m = (a != one) | (b != one);
    return (m[0] | m[1]) != 0;
#endif
}

template <int DT, int OD = -1>
[[gnu::noinline]] static int nb_cubic_rec_fill(const uint8_t *K, const uint8_t *C, const uint8_t *W,
                                               double t, int d_, int rational, nurbs_cp *out);

/* The stored cubic for one derivative order, DT 0 the point alone, 2 up
** to two derivatives (d 1 or 2): each entry holds only its own body. OD
** fixes the derivatives written when known (-1: d). A slot that does not
** hold the span's knots is filled apart, which then comes back here: with
** the reciprocals kept the call sets up no frame. */
template <int DT, int OD>
[[gnu::always_inline]] static inline int nb_cubic_rec_by(const nb_recip_slot &e, const uint8_t *K,
                                                         const uint8_t *C, const uint8_t *W,
                                                         double t, int d_, int rational,
                                                         nurbs_cp *out)
{
    const int d = OD >= 0 ? OD : d_;
    /* a span of unit weights is evaluated as polynomial */
    int rat = rational && nb_rec_weighed(W);
    nb_cubic_body<DT, true>(nb_rec_knots{K}, 2, nb_rec_pts{C, W}, t, rat, 1, nb_out_cp{out, d},
                            e.tab());
    return rat && !(out[0].w > 0.0) ? -1 : 0;
}

template <int DT, int OD = -1>
NU_UNPAIRED static int nb_cubic_rec(const uint8_t *K, const uint8_t *C, const uint8_t *W, double t,
                                    int d_, int rational, nurbs_cp *out)
{
    nb_recip_slot &e = nb_rec_slot(0, K);
    if (!e.valid || !nb_rec_bits_same(e, K))
        return nb_cubic_rec_fill<DT, OD>(K, C, W, t, d_, rational, out);
    return nb_cubic_rec_by<DT, OD>(e, K, C, W, t, d_, rational, out);
}

template <int DT, int OD>
[[gnu::noinline]] static int nb_cubic_rec_fill(const uint8_t *K, const uint8_t *C, const uint8_t *W,
                                               double t, int d_, int rational, nurbs_cp *out)
{
    nb_rec_recips_fill(nb_rec_slot(0, K), K);
    return nb_cubic_rec<DT, OD>(K, C, W, t, d_, rational, out);
}

/* The kept span of a stored cubic whose own reciprocals are not its
** knots': taken from the span's slot (found or filled), then the span's
** evaluation on them. Apart, so that the kept span's call sets up no
** frame. */
template <int DT, int OD>
[[gnu::noinline, gnu::optimize("no-tree-slp-vectorize")]] static int
nb_cubic_walk_refill(double t, nurbs_cp *out, int d_, int rational)
{
    const nurbs_rec_walk &w = nurbs_rec_walked;
    const nb_recip_slot  *e = nb_rec_recips(0, w.K);
    std::memcpy(nb_walk_recips.knot_bits, e->knot_bits, sizeof e->knot_bits);
    std::memcpy(nb_walk_recips.inv, e->inv, sizeof e->inv);
    nb_walk_pairs_set(&nb_walk_pairs, *e);
    if (nb_cubic_rec_by<DT, OD>(*e, w.K, w.C, w.W, t, d_, rational, out) == 0)
        return 0;
    return nurbs_rec_walk_failed(t, out, OD >= 0 ? OD : d_);
}

/* The kept span of a stored cubic: its own reciprocals still of K's
** knots, the arithmetic of nb_cubic_rec without the slot's look-up. */
template <int DT, int OD = -1>
[[gnu::always_inline]] static inline int nb_cubic_walk(double t, int d_, nurbs_cp *out)
{
    const int             d = OD >= 0 ? OD : d_;
    const nurbs_rec_walk &w = nurbs_rec_walked;
    const nb_recip_slot  &e = nb_walk_recips;
    /* t in both lanes at once, held in a vector register: left alone the
    ** compiler parks t in an integer register over the knot compare and
    ** the basis's first step waits on its way back */
    nu_v2                 tv = {t, t};
#if defined(__SSE2__)
    asm("" : "+x"(tv));
#endif
    uint16_t              flags;
    std::memcpy(&flags, w.R + 20, sizeof flags);
    int rational = flags & NURBS_RATIONAL;
    if (!nb_walk_bits_same(w.K))
        return nb_cubic_walk_refill<DT, OD>(t, out, d_, rational);
    /* the knots read from the kept copies just found to hold their bits:
    ** the arithmetic waits on these reads first, and there they lie
    ** aligned at a fixed place, the record's off their words and behind
    ** the walk's pointer. A weighed span in doubles (in pairs each weight
    ** would be copied into both lanes, and it ran no faster), its knots
    ** from the pairs' first lanes: read as the words just compared, they
    ** would be carried over from the integer registers. */
    if (rational && nb_walk_weighed(w.W)) {
        nb_cubic_body<DT, true>(nb_lane0_knots{nb_walk_pairs.knot}, 2, nb_rec_pts{w.C, w.W}, t,
                                1, 1, nb_out_cp{out, d}, e.tab());
        if (!(out[0].w > 0.0))
            return nurbs_rec_walk_failed(t, out, d);
        return 0;
    }
    nb_cubic_body<DT, true>(nb_pair_knots{nb_walk_pairs.knot}, 2, nb_rec_pts{w.C, w.W}, tv, 0, 1,
                            nb_out_cp{out, d}, nb_tri_inv<const nu_v2>{nb_walk_pairs.inv});
    return 0;
}

/* Each entry the body itself, the call jumping nowhere further. */
NU_UNPAIRED int nurbs_cubic_point_walk(double t, nurbs_cp *out)
{
    return nb_cubic_walk<0>(t, 0, out);
}

NU_UNPAIRED int nurbs_cubic_d1_walk(double t, nurbs_cp *out)
{
    return nb_cubic_walk<2, 1>(t, 1, out);
}

NU_UNPAIRED int nurbs_cubic_d2_walk(double t, nurbs_cp *out)
{
    return nb_cubic_walk<2, 2>(t, 2, out);
}

int nurbs_cubic_walk_moved(double t, int d, nurbs_cp *out)
{
    uint16_t flags;
    std::memcpy(&flags, nurbs_rec_walked.R + 20, sizeof flags);
    int rational = flags & NURBS_RATIONAL;
    if (d == 0)
        return nb_cubic_walk_refill<0, -1>(t, out, 0, rational);
    return d == 2 ? nb_cubic_walk_refill<2, 2>(t, out, 2, rational)
                  : nb_cubic_walk_refill<2, 1>(t, out, 1, rational);
}

int nurbs_cubic_point_rec(const uint8_t *K, const uint8_t *C, const uint8_t *W, double t,
                          int rational, nurbs_cp *out)
{
    return nb_cubic_rec<0>(K, C, W, t, 0, rational, out);
}

int nurbs_cubic_d2_rec(const uint8_t *K, const uint8_t *C, const uint8_t *W, double t, int d,
                       int rational, nurbs_cp *out)
{
    if (d == 2)
        return nb_cubic_rec<2, 2>(K, C, W, t, d, rational, out);
    return nb_cubic_rec<2>(K, C, W, t, d, rational, out);
}

int nurbs_curve_eval_core(const nurbs_curve *c, double t, int span, int d, vec3 *out)
{
    assert(d >= 0 && d < NURBS_MAX_ORDER && c->order >= 1 && c->order <= NURBS_MAX_ORDER);
    if (c->order == 4 && d == 0) {
        nb_cubic_eval<0>(c, t, span, out);
        return 0;
    }
    if (c->order == 4 && d == 2) {
        nb_cubic_eval<2>(c, t, span, out);
        return 0;
    }
    nurbs_cp A[NURBS_MAX_ORDER];
    nurbs_curve_derivs4_span((int)c->n - 1, (int)c->order - 1, c->knots, c->cps, t, span, d, A,
                             nurbs_curve_weight_flag(c));
    if (!(c->flags & NURBS_RATIONAL)) {
        for (int k = 0; k <= d; k++)
            out[k] = vec3{A[k].x, A[k].y, A[k].z};
        return 0;
    }
    vec3   Av[NURBS_MAX_ORDER];
    double W[NURBS_MAX_ORDER];
    for (int k = 0; k <= d; k++) {
        Av[k] = vec3{A[k].x, A[k].y, A[k].z};
        W[k]  = A[k].w;
    }
    nurbs_rat_curve_derivs(Av, W, d, out);
    return 0;
}

/* Anything but a cubic's point or second derivative in the kept span: the
** span looked up. */
[[gnu::noinline]] static int nb_curve_eval_searched(const nurbs_curve *c, double t, int d, vec3 *out)
{
    int n = (int)c->n - 1, p = (int)c->order - 1;
    int span = nu_span_hinted(n, p, t, c->knots);
    if (span < 0)
        span = nurbs_find_span(n, p, t, c->knots);
    /* a cubic's point and point with two derivatives, in sequence the most asked for */
    if (p == 3 && d == 0)
        nb_cubic_eval<0>(c, t, span, out);
    else if (p == 3 && d == 2)
        nb_cubic_eval<2>(c, t, span, out);
    else
        return nurbs_curve_eval_core(c, t, span, d, out);
    return 0;
}

/* In sequence a cubic stays in the kept span: that case sets up no frame
** and jumps straight to its body. */
int nurbs_curve_eval(const nurbs_curve *c, double t, int d, vec3 *out)
{
    if (c->order == 4 && (d == 0 || d == 2)) {
        int s = nb_kept_span(c, t);
        if (s >= 0)
            return d == 0 ? nb_cubic_eval_kept<0>(c, t, s, out) : nb_cubic_eval_kept<2>(c, t, s, out);
    }
    return nb_curve_eval_searched(c, t, d, out);
}

int nurbs_curve_eval4(const nurbs_curve *c, double t, int d, nurbs_cp *out)
{
    int wf = nurbs_curve_weight_flag(c);
    nurbs_curve_derivs4(c, t, d, out, wf);
    if (wf) {
        out[0].x /= out[0].w;
        out[0].y /= out[0].w;
        out[0].z /= out[0].w;
    }
    return 0;
}

/* The sums of a patch: each line s of the net (v index) summed in u with
** the basis rows k = 0..du, then those sums in v with the rows l = 0..dv,
** out[k * dim + l]. P reads the patch's points from its first, lines n_u
** points apart. WM 1: the in-memory arithmetic, each point times its
** weight when weight_flag and the weights summed; WM 0: a polynomial
** patch of unit weights, the weights neither read nor summed (the same
** x, y and z). DU and DV fix du and dv when known (-1: any). */
template <int PT, int QT, int DU, int DV, int WM, typename NET>
[[gnu::always_inline]] static inline void nb_surf_sums(const NET &P, size_t n_u, int p_rt, int q_rt,
                                                       int du_, int dv_,
                                                       const double (*Nu)[NURBS_MAX_ORDER],
                                                       const double (*Nv)[NURBS_MAX_ORDER],
                                                       int weight_flag, nurbs_cp *out, int dim)
{
    const int p = PT >= 0 ? PT : p_rt, q = QT >= 0 ? QT : q_rt;
    const int du = DU >= 0 ? DU : du_, dv = DV >= 0 ? DV : dv_;
    nurbs_cp  temp[(DU >= 0 ? DU : NURBS_MAX_ORDER - 1) + 1][NURBS_MAX_ORDER];
    /* The row sums live on the stack (no block per call); each control
    ** point is read and weighted once for all derivative orders in u. */
    for (int s = 0; s <= q; s++) {
        size_t row = (size_t)s * n_u;
        for (int k = 0; k <= du; k++)
            temp[k][s] = nurbs_cp{0, 0, 0, 0};
        for (int r = 0; r <= p; r++) {
            size_t e = row + (size_t)r;
            double px, py, pz, pw = 0;
            if (WM) {
                double w = weight_flag ? P.w(e) : 1.0;
                px = P.x(e) * w, py = P.y(e) * w, pz = P.z(e) * w, pw = P.w(e);
            } else {
                px = P.x(e), py = P.y(e), pz = P.z(e);
            }
            for (int k = 0; k <= du; k++) {
                double n = Nu[k][r];
                temp[k][s].x += n * px;
                temp[k][s].y += n * py;
                temp[k][s].z += n * pz;
                if (WM)
                    temp[k][s].w += n * pw;
            }
        }
    }
    for (int k = 0; k <= du; k++)
        for (int l = 0; l <= dv; l++)
            nb_sum<QT, !WM>(&out[k * dim + l], temp[k], Nv[l], q, 0);
}

/* A surface's basis rows in one direction (0 u, 1 v). A cubic takes its
** span's reciprocals from the slots of stored records, which compare the
** knots' bits: with u and v in turn, or at random, the one kept span of
** curves never holds, and the divisions were made on every call. */
template <int PT>
static inline void nb_surf_rows(int dir, int span, double t, int p, int d, const double *knots,
                                double (*ders)[NURBS_MAX_ORDER])
{
    if constexpr (PT == 3) {
        if (d <= 2) {
            const nb_recip_slot *r = nb_rec_recips(1 + dir, nb_knot_bytes(knots, span - 2));
            if (d == 0)
                nb_funs_inv<3>(span, t, 3, knots, r->tab(), ders[0]);
            else
                nb_d2<3>(span, t, 3, d, knots, r->tab(), ders);
            return;
        }
    }
    nb_rows<PT>(span, t, p, d, knots, ders);
}

/* DT fixes the derivative order when it is known (-1: any), so that the
** point and the first derivatives, the most asked for, run unrolled. */
template <int PT, int QT, int DT = -1>
static void nb_surf4(int n_u1, int p, const double *knots_u, int n_v1, int q,
                     const double *knots_v, const nurbs_cp *net, double u, double v, int d_,
                     nurbs_cp *out, int weight_flag)
{
    const int d = DT >= 0 ? DT : d_;
    double   Nu[NURBS_MAX_ORDER][NURBS_MAX_ORDER];
    double   Nv[NURBS_MAX_ORDER][NURBS_MAX_ORDER];
    int      dim = d + 1;
    int      n_u = n_u1 + 1;

    for (int i = 0; i < dim * dim; i++)
        out[i] = nurbs_cp{0, 0, 0, 0};
    int du     = d < p ? d : p;
    int dv     = d < q ? d : q;
    int span_u = nurbs_find_span(n_u1, p, u, knots_u);
    int span_v = nurbs_find_span(n_v1, q, v, knots_v);
    nb_surf_rows<PT>(0, span_u, u, p, du, knots_u, Nu);
    nb_surf_rows<QT>(1, span_v, v, q, dv, knots_v, Nv);
    const nurbs_cp *base = net + (size_t)(span_v - q) * n_u + (span_u - p);
    /* a fixed derivative order is never above the fixed degrees it comes with */
    constexpr int DU = DT >= 0 && PT >= DT ? DT : -1, DV = DT >= 0 && QT >= DT ? DT : -1;
    nb_surf_sums<PT, QT, DU, DV, 1>(nb_mem_pts{base}, (size_t)n_u, p, q, du, dv, Nu, Nv,
                                    weight_flag, out, dim);
}

/* The basis rows of a cubic span at t kept per direction of the last
** stored patch evaluated (u 0, v 1): a sweep keeps one parameter for a
** whole line, and a point's derivatives in v and in u are two calls at the
** same (u, v). Keyed on the bits of t and on the reciprocals' slot with its
** filling (the slot holds the knots, compared on every call). */
struct nb_kept_basis {
    const nb_recip_slot *slot;
    uint32_t             gen;
    int                  rows;
    uint64_t             t_bits;
    double               N[3][NURBS_MAX_ORDER];
};

static nb_kept_basis nb_kept_dir[2];

/* Rows 0..rows (at least 1) of the cubic basis at t; K the knots
** span-2 .. span+3 where they lie. Row 0 is the same whatever the rows. */
#if defined(__GNUC__) && !defined(__clang__)
#define NU_UNPAIRED_ALL [[gnu::noinline, gnu::flatten, gnu::optimize("no-tree-slp-vectorize", "no-tree-loop-vectorize")]]
#else
#define NU_UNPAIRED_ALL
#endif

NU_UNPAIRED_ALL static const double (*nb_basis_fill(int dir, const nb_recip_slot *r,
                                                     const uint8_t *K, double t, uint64_t tb,
                                                     int rows))[NURBS_MAX_ORDER]
{
    nb_kept_basis &e = nb_kept_dir[dir];
    e.slot           = r;
    e.gen            = r->gen;
    e.t_bits         = tb;
    e.rows           = rows < 1 ? 1 : rows;
    nb_d2<3>(2, t, 3, e.rows, nb_rec_knots{K}, r->tab(), e.N);
    return e.N;
}

[[gnu::always_inline]] static inline const double (*nb_basis_kept(int dir, const uint8_t *K,
                                                                  double t,
                                                                  int rows))[NURBS_MAX_ORDER]
{
    const nb_recip_slot *r = nb_rec_recips(1 + dir, K);
    const nb_kept_basis &e = nb_kept_dir[dir];
    uint64_t             tb;
    std::memcpy(&tb, &t, sizeof tb);
    if (e.slot == r && e.gen == r->gen && e.t_bits == tb && e.rows >= rows)
        return e.N;
    return nb_basis_fill(dir, r, K, t, tb, rows);
}

/* DIR 0: the derivatives in v, 1: in u, 0..DT; WM 1 a rational patch. */
template <int DIR, int DT, int WM>
NU_UNPAIRED static int nb_bicubic_rec(const uint8_t *KU, const uint8_t *KV, const uint8_t *C,
                                      const uint8_t *W, size_t nu, double u, double v,
                                      nurbs_cp *out)
{
    const double (*Nu)[NURBS_MAX_ORDER] = nb_basis_kept(0, KU, u, DIR ? DT : 0);
    const double (*Nv)[NURBS_MAX_ORDER] = nb_basis_kept(1, KV, v, DIR ? 0 : DT);
    nurbs_cp H[DT + 1];
    nb_surf_sums<3, 3, DIR ? DT : 0, DIR ? 0 : DT, WM>(nb_rec_pts{C, W}, nu, 3, 3, 0, 0, Nu, Nv,
                                                       1, H, 1);
    if (!WM) {
        for (int k = 0; k <= DT; k++)
            out[k] = nurbs_cp{H[k].x, H[k].y, H[k].z, 1.0};
        return 0;
    }
    /* the quotient rule of nurbs_rat_surf_derivs along one row or column
    ** of its table: the terms of the other direction are absent */
    vec3   A[DT + 1], R[DT + 1];
    double ws[DT + 1];
    for (int k = 0; k <= DT; k++) {
        A[k]  = vec3{H[k].x, H[k].y, H[k].z};
        ws[k] = H[k].w;
    }
    if (!(ws[0] > 0.0))
        return -1;
    nb_rat_curve<DT>(A, ws, DT, R);
    for (int k = 0; k <= DT; k++)
        out[k] = nurbs_cp{R[k].x, R[k].y, R[k].z, ws[k]};
    return 0;
}

/* Whether a stored patch's 4 x 4 weights are not all 1. */
static bool nb_patch_weighed(const uint8_t *W, size_t nu)
{
    for (size_t j = 0; j < 4; j++)
        for (size_t i = 0; i < 4; i++)
            if (nb_rec_pts::at(W + 8 * (j * nu + i)) != 1.0)
                return true;
    return false;
}

int nurbs_bicubic_eval_rec(const uint8_t *KU, const uint8_t *KV, const uint8_t *C,
                           const uint8_t *W, size_t nu, double u, double v, int d, int dir,
                           int rat, nurbs_cp *out)
{
    assert(d >= 0 && d <= 2);
    /* a patch of unit weights is evaluated as polynomial */
    rat = rat && nb_patch_weighed(W, nu);
#define NB_BIREC(WM)                                                                            \
    (dir ? (d == 0   ? nb_bicubic_rec<1, 0, WM>(KU, KV, C, W, nu, u, v, out)                    \
            : d == 1 ? nb_bicubic_rec<1, 1, WM>(KU, KV, C, W, nu, u, v, out)                    \
                     : nb_bicubic_rec<1, 2, WM>(KU, KV, C, W, nu, u, v, out))                   \
         : (d == 0   ? nb_bicubic_rec<0, 0, WM>(KU, KV, C, W, nu, u, v, out)                    \
            : d == 1 ? nb_bicubic_rec<0, 1, WM>(KU, KV, C, W, nu, u, v, out)                    \
                     : nb_bicubic_rec<0, 2, WM>(KU, KV, C, W, nu, u, v, out)))
    return rat ? NB_BIREC(1) : NB_BIREC(0);
#undef NB_BIREC
}

/* The u and the v calls of a polynomial patch at one (u, v) in one pass:
** the rows of the u sums are shared (the v call's are the u call's first
** row), each sum taken in the order the two calls take it, so the same
** bits. out: 0..DT in u, then DT + 1 .. 2 DT the first DT in v. */
template <int DT>
NU_UNPAIRED static void nb_bicubic_rec_uv(const uint8_t *KU, const uint8_t *KV, const uint8_t *C,
                                          size_t nu, double u, double v, nurbs_cp *out)
{
    const double (*Nu)[NURBS_MAX_ORDER] = nb_basis_kept(0, KU, u, DT);
    const double (*Nv)[NURBS_MAX_ORDER] = nb_basis_kept(1, KV, v, DT);
    const nb_rec_pts P{C, nullptr};
    nurbs_cp temp[DT + 1][NURBS_MAX_ORDER];
    for (int s = 0; s <= 3; s++) {
        size_t row = (size_t)s * nu;
        for (int k = 0; k <= DT; k++)
            temp[k][s] = nurbs_cp{0, 0, 0, 0};
        for (int r = 0; r <= 3; r++) {
            size_t e = row + (size_t)r;
            double px = P.x(e), py = P.y(e), pz = P.z(e);
            for (int k = 0; k <= DT; k++) {
                double n = Nu[k][r];
                temp[k][s].x += n * px;
                temp[k][s].y += n * py;
                temp[k][s].z += n * pz;
            }
        }
    }
    nurbs_cp H;
    for (int k = 0; k <= DT; k++) {
        nb_sum<3, true>(&H, temp[k], Nv[0], 3, 0);
        out[k] = nurbs_cp{H.x, H.y, H.z, 1.0};
    }
    for (int l = 1; l <= DT; l++) {
        nb_sum<3, true>(&H, temp[0], Nv[l], 3, 0);
        out[DT + l] = nurbs_cp{H.x, H.y, H.z, 1.0};
    }
}

int nurbs_bicubic_eval_rec_uv(const uint8_t *KU, const uint8_t *KV, const uint8_t *C,
                              const uint8_t *W, size_t nu, double u, double v, int d, int rat,
                              nurbs_cp *out)
{
    assert(d >= 1 && d <= 2);
    rat = rat && nb_patch_weighed(W, nu);
    if (!rat) {
        if (d == 1)
            nb_bicubic_rec_uv<1>(KU, KV, C, nu, u, v, out);
        else
            nb_bicubic_rec_uv<2>(KU, KV, C, nu, u, v, out);
        return 0;
    }
    /* rational: the two calls, the v call's point left out */
    nurbs_cp V[3];
    int rc = d == 1 ? nb_bicubic_rec<1, 1, 1>(KU, KV, C, W, nu, u, v, out)
                    : nb_bicubic_rec<1, 2, 1>(KU, KV, C, W, nu, u, v, out);
    if (rc != 0)
        return rc;
    rc = d == 1 ? nb_bicubic_rec<0, 1, 1>(KU, KV, C, W, nu, u, v, V)
                : nb_bicubic_rec<0, 2, 1>(KU, KV, C, W, nu, u, v, V);
    for (int l = 1; l <= d; l++)
        out[d + l] = V[l];
    return rc;
}

void nurbs_surf_derivs4_core(int n_u1, int p, const double *knots_u, int n_v1, int q,
                             const double *knots_v, const nurbs_cp *net, double u, double v,
                             int d, nurbs_cp *out, int weight_flag)
{
#define NB_SURF(P, Q) nb_surf4<P, Q>(n_u1, p, knots_u, n_v1, q, knots_v, net, u, v, d, out, weight_flag)
    if (p == 3 && q == 3 && d == 0)
        nb_surf4<3, 3, 0>(n_u1, p, knots_u, n_v1, q, knots_v, net, u, v, d, out, weight_flag);
    else if (p == 3 && q == 3 && d == 1)
        nb_surf4<3, 3, 1>(n_u1, p, knots_u, n_v1, q, knots_v, net, u, v, d, out, weight_flag);
    else if (p == 3 && q == 3)
        NB_SURF(3, 3);
    else if (p == 3 && q == 1)
        NB_SURF(3, 1);
    else if (p == 1 && q == 3)
        NB_SURF(1, 3);
    else if (p == 2 && q == 2)
        NB_SURF(2, 2);
    else if (p == 1 && q == 1)
        NB_SURF(1, 1);
    else
        NB_SURF(-1, -1);
#undef NB_SURF
}

void nurbs_surf_derivs4(const nurbs_surf *s, double u, double v, int d, nurbs_cp *out,
                        int weight_flag)
{
    nurbs_surf_derivs4_core((int)s->n_u - 1, (int)s->order_u - 1, s->knots_u, (int)s->n_v - 1,
                            (int)s->order_v - 1, s->knots_v, s->net, u, v, d, out, weight_flag);
}

void nurbs_rat_surf_derivs(const vec3 *A, const double *W, int d, vec3 *out)
{
    int    dim = d + 1;
    double iw  = 1.0 / W[0];
    for (int k = 0; k <= d; k++) {
        for (int l = 0; l <= d; l++) {
            vec3 v  = A[k * dim + l];
            for (int j = 1; j <= l; j++) {
                double f = nu_bin.c[l][j] * W[j];
                v.x -= f * out[k * dim + l - j].x;
                v.y -= f * out[k * dim + l - j].y;
                v.z -= f * out[k * dim + l - j].z;
            }
            for (int i = 1; i <= k; i++) {
                double bk = nu_bin.c[k][i];
                double f  = bk * W[i * dim];
                v.x -= f * out[(k - i) * dim + l].x;
                v.y -= f * out[(k - i) * dim + l].y;
                v.z -= f * out[(k - i) * dim + l].z;
                vec3 v2 = {0, 0, 0};
                for (int j = 1; j <= l; j++) {
                    double g  = nu_bin.c[l][j] * W[i * dim + j];
                    const vec3 *o = &out[(k - i) * dim + l - j];
                    v2.x += g * o->x;
                    v2.y += g * o->y;
                    v2.z += g * o->z;
                }
                v.x -= bk * v2.x;
                v.y -= bk * v2.y;
                v.z -= bk * v2.z;
            }
            out[k * dim + l].x = v.x * iw;
            out[k * dim + l].y = v.y * iw;
            out[k * dim + l].z = v.z * iw;
        }
    }
}

/* The net is read in plain form; one already homogeneous is not weighted
** a second time. */
static int nurbs_surf_eval_tab(const nurbs_surf *s, double u, double v, int d, vec3 *out)
{
    assert(d >= 0 && d < NURBS_MAX_ORDER && s->order_u <= NURBS_MAX_ORDER &&
           s->order_v <= NURBS_MAX_ORDER);
    nurbs_cp H[NURBS_MAX_ORDER * NURBS_MAX_ORDER];
    int      cnt = (d + 1) * (d + 1);
    nurbs_surf_derivs4(s, u, v, d, H, !(s->state & NURBS_HOMOGENEOUS));
    if (!(s->flags & NURBS_RATIONAL)) {
        for (int i = 0; i < cnt; i++)
            out[i] = vec3{H[i].x, H[i].y, H[i].z};
        return 0;
    }
    vec3   A[NURBS_MAX_ORDER * NURBS_MAX_ORDER];
    double W[NURBS_MAX_ORDER * NURBS_MAX_ORDER];
    for (int i = 0; i < cnt; i++) {
        A[i] = vec3{H[i].x, H[i].y, H[i].z};
        W[i] = H[i].w;
    }
    nurbs_rat_surf_derivs(A, W, d, out);
    return 0;
}

int nurbs_surf_eval_derivs(const nurbs_surf *s, double u, double v, int d, vec3 *out)
{
    return nurbs_surf_eval_tab(s, u, v, d, out);
}

/* The surface object's entry; with stack tables both entries are the same. */
int nurbs_surf_eval_derivs_alt(const nurbs_surf *s, double u, double v, int d, vec3 *out)
{
    return nurbs_surf_eval_tab(s, u, v, d, out);
}

/* ------------------------------------------------------------------ */
/* knot multiplicity, insertion, refinement, merging                  */
/* ------------------------------------------------------------------ */

double nurbs_knot_tol(double lo, double hi, double tol)
{
    double len = hi - lo;
    if (!(len > 0.0))
        return 0.0;
    return len < 1.0 ? tol * len : tol;
}

int nurbs_knot_mult_tol(int *count, int span, int order, double t, const double *knots,
                        double *matched, double tol, int nknots)
{
    (void)order;
    int c = 0;
    if (std::fabs(t - knots[span]) <= tol) {
        for (int i = span; i >= 0 && std::fabs(t - knots[i]) <= tol; i--)
            c++;
        if (matched)
            *matched = knots[span];
    } else if (span + 1 < nknots && std::fabs(knots[span + 1] - t) <= tol) {
        for (int i = span + 1; i < nknots && std::fabs(knots[i] - t) <= tol; i++)
            c++;
        if (matched)
            *matched = knots[span + 1];
    }
    *count = c;
    return 0;
}

int nurbs_knot_mult(int *count, const nurbs_curve *c, double t)
{
    int span = nurbs_find_span((int)c->n - 1, (int)c->order - 1, t, c->knots);
    return nurbs_knot_mult_tol(count, span, (int)c->order, t, c->knots, nullptr, 0.0,
                               (int)(c->order + c->n));
}

int nurbs_knot_mult_at(int *count, int span, int order, double t, const double *knots,
                       int nknots)
{
    return nurbs_knot_mult_tol(count, span, order, t, knots, nullptr, 0.0, nknots);
}

int nurbs_knot_mult_snap(int *count, const nurbs_curve *c, double t, double *matched, double tol)
{
    int span = nurbs_find_span((int)c->n - 1, (int)c->order - 1, t, c->knots);
    return nurbs_knot_mult_tol(count, span, (int)c->order, t, c->knots, matched, tol,
                               (int)(c->order + c->n));
}

/* 1 when every value lies strictly inside the curve's knot range. */
static int nurbs_inside_open_range(const double *knots, int order, int n, double lo, double hi)
{
    return lo > knots[order - 1] && hi < knots[n];
}

int nurbs_curve_refine(nurbs_curve *c, const double *values, int count, double tol)
{
    if (count < 1)
        return 0;
    /* a rational curve is refined in homogeneous form on a copy, so that a
    ** refusal leaves its points exactly as they were; any other is only
    ** read, and refined from its own arrays */
    int rational = (c->flags & NURBS_RATIONAL) && !(c->state & NURBS_HOMOGENEOUS);
    nurbs_curve h = *c;
    if (rational) {
        nurbs_curve_copy(&h, c);
        nurbs_homogenise(&h);
    }
    nurbs_cp *Q  = nullptr;
    double   *Ub = nullptr;
    int       n = (int)c->n - 1, p = (int)c->order - 1;
    int       rc = nurbs_refine(h.cps, n, h.knots, n + p + 1, values, count - 1, p, &Q, &Ub, tol);
    if (rational)
        nurbs_curve_free(&h);
    /* a caller that goes on believing the knots were inserted would build
    ** surfaces from curves that no longer share their knots */
    if (rc != 0)
        return -1;
    efree_any(c->knots);
    efree_any(c->cps);
    c->knots = Ub;
    c->cps   = Q;
    c->n += (uint32_t)count;
    if (rational) {
        c->state |= NURBS_HOMOGENEOUS;
        nurbs_dehomogenise(c);
    }
    return 0;
}

/* Inserts the first r values (all equal); a rational curve comes back plain,
** however it was handed over. */
static int nurbs_insert_run(nurbs_curve *c, const double *values, int r, double tol)
{
    if (nurbs_curve_refine(c, values, r, tol) != 0)
        return -1;
    if (c->flags & NURBS_RATIONAL)
        nurbs_dehomogenise(c);
    return 0;
}

int nurbs_insert_knot(const double *values, int target, int *inserted, nurbs_curve *c)
{
    /* A value the refinement takes for an interior knot is inserted as that
    ** knot, so its multiplicity is the one to count. The system's tolerance
    ** is absolute: on a short range it is taken at the range's size (the
    ** refinement does so itself). */
    double tol = nurbs_knot_tol(c->knots[c->order - 1], c->knots[c->n], surf_param_tol);
    int    s;
    double u = values[0], v = u;
    nurbs_knot_mult_snap(&s, c, u, &v, tol);
    if (s > 0 && v != c->knots[c->order - 1] && v != c->knots[c->n])
        u = v;
    nurbs_knot_mult(&s, c, u);
    int r     = target - s;
    *inserted = r > 0 ? r : 0;
    if (r <= 0)
        return 0;
    /* A new knot at or beyond an end of the range would not belong to any
    ** span of the curve: refused. */
    if (!nurbs_inside_open_range(c->knots, (int)c->order, (int)c->n, values[0], values[0])) {
        *inserted = 0;
        return -1;
    }
    std::vector<double> run(values, values + r);
    if (u != values[0])
        run.assign((size_t)r, u);
    if (nurbs_insert_run(c, run.data(), r, surf_param_tol) != 0) {
        *inserted = 0;
        return -1;
    }
    return 0;
}

int nurbs_insert_knot_tol(const double *values, int target, int *inserted, nurbs_curve *c,
                          double tol)
{
    int    s;
    double v = values[0];
    nurbs_knot_mult_snap(&s, c, values[0], &v, tol);
    *inserted = 0;
    if (s > 0 && (v == c->t0 || v == c->t1))
        return 0;
    int r = target - s;
    if (r <= 0)
        return 0;
    double u = s > 0 ? v : values[0];
    if (!nurbs_inside_open_range(c->knots, (int)c->order, (int)c->n, u, u))
        return -1;
    std::vector<double> run(values, values + r);
    if (s > 0)
        run.assign((size_t)r, v);   /* the existing knot value wins */
    if (nurbs_insert_run(c, run.data(), r, tol) != 0)
        return -1;
    *inserted = r;
    return 0;
}

int nurbs_refine(const nurbs_cp *P, int n, const double *U, int m, const double *X, int r, int p,
                 nurbs_cp **Q, double **Ubar, double tol)
{
    return nurbs_refine_core(P, n, U, m, X, r, p, Q, Ubar, tol);
}

static inline void nurbs_cp_blend(nurbs_cp *a, double al, const nurbs_cp *b)
{
    double be = 1.0 - al;
    a->x      = al * a->x + be * b->x;
    a->y      = al * a->y + be * b->y;
    a->z      = al * a->z + be * b->z;
    a->w      = al * a->w + be * b->w;
}

int nurbs_refine_core(const nurbs_cp *P, int n, const double *U, int m, const double *X, int r,
                      int p, nurbs_cp **Q, double **Ubar, double tol)
{
    if (r < 0)
        return -1;
    for (int j = 1; j <= r; j++) {
        if (X[j] < X[j - 1]) {
            assert_fail("X[j] >= X[j-1]", "n_util", 2923);
            return -1;
        }
    }
    if (!(X[0] > U[p] && X[r] < U[m - p]))
        return -1;
    /* A value within tol of an interior knot is inserted as that knot, so
    ** that the points computed below and the knot stored agree; the blend
    ** then skips only where the new knot equals a neighbour exactly. */
    /* the copy on the stack for the few values of a split */
    double              small[2 * NURBS_MAX_ORDER];
    std::vector<double> more;
    double *Xs = r < 2 * NURBS_MAX_ORDER ? small : (more.resize((size_t)r + 1), more.data());
    std::copy(X, X + r + 1, Xs);
    double ktol = nurbs_knot_tol(U[p], U[m - p], tol);
    if (ktol > 0.0) {
        for (int q = 0; q <= r; q++) {
            double &x = Xs[q];
            const double *lo = U + p + 1, *hi = U + m - p;
            const double *it = std::lower_bound(lo, hi, x);
            double best = x, bd = ktol;
            if (it < hi && std::fabs(*it - x) <= bd) {
                best = *it;
                bd = std::fabs(*it - x);
            }
            if (it > lo && std::fabs(it[-1] - x) <= bd)
                best = it[-1];
            x = best;
        }
        std::sort(Xs, Xs + r + 1);
    }
    X = Xs;

    double   *Ub = nurbs_knots_new((size_t)m + r + 2);
    nurbs_cp *Qw = nurbs_cps_new((size_t)n + r + 2);
    if (!Ub || !Qw) {
        efree_any(Ub);
        efree_any(Qw);
        return -1;
    }

    int a = p;
    while (a <= n && U[a + 1] <= X[0])
        a++;
    int b = m - p;
    while (b >= p && X[r] < U[b])
        b--;
    b++;

    for (int j = 0; j <= a - p - 1; j++)
        Qw[j] = P[j];
    for (int j = b - 1; j <= n; j++)
        Qw[j + r + 1] = P[j];
    for (int j = 0; j <= a; j++)
        Ub[j] = U[j];
    for (int j = b; j <= m; j++)
        Ub[j + r + 1] = U[j];

    int i = b + p - 1, k = b + p + r;
    for (int j = r; j >= 0; j--) {
        while (X[j] <= U[i] && i > a) {
            Qw[k - p - 1] = P[i - p - 1];
            Ub[k]         = U[i];
            k--;
            i--;
        }
        Qw[k - p - 1] = Qw[k - p];
        for (int l = 1; l <= p; l++) {
            int    ind   = k - p + l;
            double alpha = Ub[k + l] - X[j];
            if (alpha != 0.0) {
                alpha /= (Ub[k + l] - U[i - p + l]);
                nurbs_cp_blend(&Qw[ind - 1], alpha, &Qw[ind]);
            } else {
                Qw[ind - 1] = Qw[ind];
            }
        }
        Ub[k] = X[j];
        k--;
    }
    *Q    = Qw;
    *Ubar = Ub;
    return 0;
}

int knot_merge(const double *A, int count_a, const double *B, int count_b, int e, double tol,
               double **merged, int *merged_count, double **list_a, int *count_a_out,
               double **list_b, int *count_b_out)
{
    if (count_a < 2 * e || count_b < 2 * e || e < 0)
        return -1;
    double *la = nurbs_knots_new((size_t)(count_b - 2 * e));
    double *lb = nurbs_knots_new((size_t)(count_a - 2 * e));
    double *M  = nurbs_knots_new((size_t)(count_b - 2 * e + count_a));
    if (!M) {
        efree_any(la);
        efree_any(lb);
        return -1;
    }
    if (e > 0)
        tol = nurbs_knot_tol(A[e - 1], A[count_a - e], tol);
    int nm = 0, na = 0, nb = 0;
    for (int x = 0; x < e; x++)
        M[nm++] = A[x];
    int i = e, j = e, ie = count_a - e, je = count_b - e;
    while (i < ie || j < je) {
        if (i >= ie) {
            M[nm++]  = B[j];
            la[na++] = B[j++];
            continue;
        }
        if (j >= je) {
            M[nm++]  = A[i];
            lb[nb++] = A[i++];
            continue;
        }
        int ma = 1, mb = 1;
        while (i + ma < ie && A[i + ma] == A[i])
            ma++;
        while (j + mb < je && B[j + mb] == B[j])
            mb++;
        if (std::fabs(A[i] - B[j]) <= tol) {
            if (mb >= ma) {
                for (int x = 0; x < mb; x++)
                    M[nm++] = B[j];
                for (int x = 0; x < mb - ma; x++)
                    la[na++] = A[i];
            } else {
                for (int x = 0; x < ma; x++)
                    M[nm++] = A[i];
                for (int x = 0; x < ma - mb; x++)
                    lb[nb++] = B[j];
            }
            i += ma;
            j += mb;
        } else if (B[j] < A[i]) {
            for (int x = 0; x < mb; x++) {
                M[nm++]  = B[j];
                la[na++] = B[j];
            }
            j += mb;
        } else {
            for (int x = 0; x < ma; x++) {
                M[nm++]  = A[i];
                lb[nb++] = A[i];
            }
            i += ma;
        }
    }
    for (int x = count_a - e; x < count_a; x++)
        M[nm++] = A[x];
    *merged       = M;
    *merged_count = nm;
    *list_a       = la;
    *count_a_out  = na;
    *list_b       = lb;
    *count_b_out  = nb;
    return 0;
}

/* ------------------------------------------------------------------ */
/* splitting                                                          */
/* ------------------------------------------------------------------ */

/* The refinement of a polynomial curve read where it is: w takes new
** arrays and leaves the old ones to their owner. As nurbs_insert_run. */
static int nurbs_split_refine(nurbs_curve *w, const double *values, int r, double tol)
{
    nurbs_cp *Q  = nullptr;
    double   *Ub = nullptr;
    int       n = (int)w->n - 1, p = (int)w->order - 1;
    if (nurbs_refine(w->cps, n, w->knots, n + p + 1, values, r - 1, p, &Q, &Ub, tol) != 0)
        return -1;
    w->knots = Ub;
    w->cps   = Q;
    w->n += (uint32_t)r;
    return 0;
}

/* Raises the knot at t (snapped to an existing knot within tol) to full
** multiplicity and cuts knots and polygon there. A cut within tol of an end
** of the knot range would leave a piece without points: refused. */
int nurbs_curve_split(double t, const nurbs_curve *c, nurbs_curve *left, nurbs_curve *right,
                      double tol)
{
    int order = (int)c->order, n = (int)c->n;
    if (order < 1 || n < order)
        return -1;
    if (!(t - c->knots[order - 1] > tol && c->knots[n] - t > tol))
        return -1;

    /* a polynomial curve is read where it is until its knots go in: the
    ** refinement makes new arrays of it, and the pieces are copied out */
    nurbs_curve w = *c;
    int rational = w.flags & NURBS_RATIONAL, own = rational;
    if (rational) {
        nurbs_curve_copy(&w, c);
        nurbs_homogenise(&w);
    }

    int    s;
    double v = t;
    nurbs_knot_mult_snap(&s, &w, t, &v, tol);
    if (s > 0)
        t = v;
    /* Full multiplicity of the exact value, whatever lies near it. */
    nurbs_knot_mult(&s, &w, t);
    int r = order - s;
    if (r > 0) {
        double              small[NURBS_MAX_ORDER];
        std::vector<double> more;
        double             *run = r <= NURBS_MAX_ORDER ? small : (more.resize((size_t)r), more.data());
        std::fill(run, run + r, t);
        if (own ? nurbs_insert_run(&w, run, r, tol) : nurbs_split_refine(&w, run, r, tol)) {
            if (own)
                nurbs_curve_free(&w);
            return -1;
        }
        own = 1;
    }
    if (rational)
        nurbs_dehomogenise(&w);

    int n2 = (int)w.n, nk = order + n2, k = 0;
    while (k < nk && w.knots[k] != t)
        k++;
    if (k + order > nk || w.knots[k + order - 1] != t || k < 1 || k >= n2) {
        if (own)
            nurbs_curve_free(&w);
        return -1;
    }
    nurbs_curve *piece[2] = {left, right};
    /* one piece asked for of arrays made here: they become the piece's,
    ** its values moved to their front, rather than copied and freed */
    int hand = own && (!left || !right);
    for (int side = 0; side < 2; side++) {
        nurbs_curve *o = piece[side];
        if (!o)
            continue;
        nurbs_hdr_copy(o, &w);
        int first_k = side ? k : 0, nkp = side ? nk - k : order + k;
        int first_p = side ? k : 0, np = side ? n2 - k : k;
        o->n = (uint32_t)np;
        if (hand) {
            memmove(w.knots, w.knots + first_k, (size_t)nkp * sizeof(double));
            memmove(w.cps, w.cps + first_p, (size_t)np * sizeof(nurbs_cp));
            o->knots = w.knots;
            o->cps   = w.cps;
        } else {
            nurbs_curve_alloc(o, (uint32_t)np, (uint32_t)order);
            memcpy(o->knots, w.knots + first_k, (size_t)nkp * sizeof(double));
            memcpy(o->cps, w.cps + first_p, (size_t)np * sizeof(nurbs_cp));
        }
        o->state = w.state;
        o->t0 = o->knots[order - 1];
        o->t1 = o->knots[np];
    }
    if (own && !hand)
        nurbs_curve_free(&w);
    return 0;
}

/* One direction of a surface as fields of its record: u (in_u set) or v. */
struct nu_dir {
    uint32_t *order, *n;
    double   *range;
    double  **knots;
};

static nu_dir nurbs_surf_dir(nurbs_surf *s, int in_u)
{
    if (in_u)
        return nu_dir{&s->order_u, &s->n_u, s->u_range, &s->knots_u};
    return nu_dir{&s->order_v, &s->n_v, s->v_range, &s->knots_v};
}

static void nurbs_surf_dir_hdr(const nurbs_surf *s, int in_u, nurbs_curve *c)
{
    nu_dir d = nurbs_surf_dir((nurbs_surf *)s, in_u);
    c->order = *d.order;
    c->n     = *d.n;
    c->t0    = d.range[0];
    c->t1    = d.range[1];
    c->flags = s->flags;
    memset(c->attr_w, 0, sizeof c->attr_w);
    memset(c->attr_d, 0, sizeof c->attr_d);
    c->state = s->state;
    memcpy(c->knots, *d.knots, ((size_t)*d.order + *d.n) * sizeof(double));
}

void nurbs_surf_u_curve_hdr(const nurbs_surf *s, nurbs_curve *c)
{
    nurbs_surf_dir_hdr(s, 1, c);
}

void nurbs_surf_v_curve_hdr(const nurbs_surf *s, nurbs_curve *c)
{
    nurbs_surf_dir_hdr(s, 0, c);
}

/* A row (stride 1) or a column (stride n_u) of the net, count points from
** first. */
static void nurbs_surf_line_get(const nurbs_surf *s, size_t first, size_t stride,
                                uint32_t count, nurbs_curve *c)
{
    c->cps = nurbs_cps_new(count);
    for (uint32_t k = 0; k < count; k++)
        c->cps[k] = s->net[first + k * stride];
}

static void nurbs_surf_line_put(nurbs_surf *out, size_t first, size_t stride,
                                const nurbs_curve *piece)
{
    for (uint32_t k = 0; k < piece->n; k++)
        out->net[first + k * stride] = piece->cps[k];
}

void nurbs_surf_get_row(const nurbs_surf *s, uint32_t j, nurbs_curve *c)
{
    nurbs_surf_line_get(s, (size_t)j * s->n_u, 1, s->n_u, c);
}

void nurbs_surf_get_col(const nurbs_surf *s, uint32_t i, nurbs_curve *c)
{
    nurbs_surf_line_get(s, i, s->n_u, s->n_v, c);
}

void nurbs_surf_put_row(nurbs_surf *out, uint32_t j, const nurbs_curve *piece)
{
    nurbs_surf_line_put(out, (size_t)j * out->n_u, 1, piece);
}

void nurbs_surf_put_col(nurbs_surf *out, uint32_t i, const nurbs_curve *piece)
{
    nurbs_surf_line_put(out, i, out->n_u, piece);
}

/* The direction the split leaves alone, with a copy of its knots, and the
** words that no split changes. */
static void nurbs_surf_copy_dir(const nurbs_surf *s, nurbs_surf *out, int in_u)
{
    nu_dir from = nurbs_surf_dir((nurbs_surf *)s, in_u), to = nurbs_surf_dir(out, in_u);
    *to.order   = *from.order;
    *to.n       = *from.n;
    to.range[0] = from.range[0];
    to.range[1] = from.range[1];
    size_t nk   = (size_t)*from.order + *from.n;
    *to.knots   = nurbs_knots_new(nk);
    memcpy(*to.knots, *from.knots, nk * sizeof(double));
    out->flags = s->flags;
    memcpy(out->attr_w, s->attr_w, sizeof out->attr_w);
    out->u_lines = s->u_lines;
    out->v_lines = s->v_lines;
    memcpy(out->attr_d, s->attr_d, sizeof out->attr_d);
    out->state = s->state;
}

void nurbs_surf_copy_v_part(const nurbs_surf *s, nurbs_surf *out)
{
    nurbs_surf_copy_dir(s, out, 0);
}

void nurbs_surf_copy_u_part(const nurbs_surf *s, nurbs_surf *out)
{
    nurbs_surf_copy_dir(s, out, 1);
}

/* The split direction from a piece, and a new net for both counts. */
static void nurbs_surf_set_dir(nurbs_surf *out, const nurbs_curve *piece, int in_u)
{
    nu_dir to   = nurbs_surf_dir(out, in_u);
    *to.n       = piece->n;
    *to.order   = piece->order;
    to.range[0] = piece->t0;
    to.range[1] = piece->t1;
    size_t nk   = (size_t)piece->order + piece->n;
    *to.knots   = nurbs_knots_new(nk);
    memcpy(*to.knots, piece->knots, nk * sizeof(double));
    out->net = nurbs_cps_new((size_t)out->n_u * out->n_v);
}

void nurbs_surf_set_u_from_curve(nurbs_surf *out, const nurbs_curve *piece)
{
    nurbs_surf_set_dir(out, piece, 1);
}

void nurbs_surf_set_v_from_curve(nurbs_surf *out, const nurbs_curve *piece)
{
    nurbs_surf_set_dir(out, piece, 0);
}

/* Shares the display lines of the split direction between the halves.
** span_bit is the span-line mark of that direction (NURBS_U_SPAN_LINES for
** a split in u): a marked surface draws its lines at the spans, so both
** halves keep the mark and no count. */
static void nurbs_surf_split_lines(const nurbs_surf *s, double t, const double *range,
                                   uint16_t lines, uint16_t span_bit, uint16_t *first,
                                   uint16_t *second, uint16_t *flags_first,
                                   uint16_t *flags_second)
{
    if (s->flags & span_bit) {
        *flags_first |= span_bit;
        *flags_second |= span_bit;
        *first = *second = 0;
        return;
    }
    if (lines == 0) {
        *first = *second = 0;
        return;
    }
    double len  = range[1] - range[0];
    double frac = len > NU_ZERO ? (t - range[0]) / len : 0.5;
    if (frac < 0)
        frac = 0;
    if (frac > 1)
        frac = 1;
    int c = (int)(lines * frac + 1.0);
    int a = c, b = (int)lines - c;
    *first  = (uint16_t)(a < 3 ? 2 : a);
    *second = (uint16_t)(b < 3 ? 2 : b);
}

int nurbs_surf_split(double t, int dir, const nurbs_surf *s, nurbs_surf *first,
                     nurbs_surf *second, double tol)
{
    int          in_u  = dir == 0;
    uint32_t     order = in_u ? s->order_u : s->order_v;
    uint32_t     cnt   = in_u ? s->n_u : s->n_v;
    uint32_t     rows  = in_u ? s->n_v : s->n_u;
    const double *kn   = in_u ? s->knots_u : s->knots_v;
    if (order < 1 || cnt < order)
        return -1;
    double lo = kn[order - 1], hi = kn[cnt];
    if (std::fabs(t - lo) < tol || std::fabs(t - hi) < tol || !(t > lo && t < hi))
        return -1;

    nurbs_surf *out[2] = {first, second};
    for (int o = 0; o < 2; o++) {
        if (!out[o])
            continue;
        nurbs_surf_init(out[o]);
        if (in_u)
            nurbs_surf_copy_v_part(s, out[o]);
        else
            nurbs_surf_copy_u_part(s, out[o]);
    }

    uint16_t l1 = 0, l2 = 0, f1 = 0, f2 = 0;
    if (in_u)
        nurbs_surf_split_lines(s, t, s->u_range, s->u_lines, NURBS_U_SPAN_LINES, &l1, &l2, &f1,
                               &f2);
    else
        nurbs_surf_split_lines(s, t, s->v_range, s->v_lines, NURBS_V_SPAN_LINES, &l1, &l2, &f1,
                               &f2);
    uint16_t lines[2] = {l1, l2}, fl[2] = {f1, f2};
    for (int o = 0; o < 2; o++) {
        if (!out[o])
            continue;
        out[o]->flags |= fl[o];
        if (in_u)
            out[o]->u_lines = lines[o];
        else
            out[o]->v_lines = lines[o];
    }

    nurbs_curve work;
    nurbs_curve_init(&work);
    work.knots = nurbs_knots_new((size_t)order + cnt);
    if (in_u)
        nurbs_surf_u_curve_hdr(s, &work);
    else
        nurbs_surf_v_curve_hdr(s, &work);

    for (uint32_t j = 0; j < rows; j++) {
        nurbs_curve piece[2];
        nurbs_curve_init(&piece[0]);
        nurbs_curve_init(&piece[1]);
        if (in_u)
            nurbs_surf_get_row(s, j, &work);
        else
            nurbs_surf_get_col(s, j, &work);
        int rc = nurbs_curve_split(t, &work, first ? &piece[0] : nullptr,
                                   second ? &piece[1] : nullptr, tol);
        efree_any(work.cps);
        work.cps = nullptr;
        if (rc != 0) {
            efree_any(work.knots);
            return -1;
        }
        for (int o = 0; o < 2; o++) {
            if (!out[o])
                continue;
            if (j == 0) {
                if (in_u)
                    nurbs_surf_set_u_from_curve(out[o], &piece[o]);
                else
                    nurbs_surf_set_v_from_curve(out[o], &piece[o]);
                /* Rational rows come back plain whatever form the net was in. */
                out[o]->state = piece[o].state;
            }
            if (in_u)
                nurbs_surf_put_row(out[o], j, &piece[o]);
            else
                nurbs_surf_put_col(out[o], j, &piece[o]);
            nurbs_curve_free(&piece[o]);
        }
    }
    efree_any(work.knots);
    return 0;
}

/* ------------------------------------------------------------------ */
/* degree elevation, reparametrisation, reversal                      */
/* ------------------------------------------------------------------ */

int knot_count_distinct_interior(const double *knots, int m, int p)
{
    int    D    = 0;
    double zero = nurbs_knot_tol(knots[p], knots[m - p], NU_ZERO);
    for (int i = p + 1; i <= m - p - 1; i++) {
        if (i == p + 1 || knots[i] - knots[i - 1] >= zero)
            D++;
    }
    return D;
}

int nurbs_elevate1_core(const nurbs_cp *P, int n, int p, const double *U, int m, nurbs_cp **Q,
                        int *nq, double **Ubar, int *mbar)
{
    if (p + 1 >= NURBS_MAX_ORDER || n < p)
        return -1;
    int D     = knot_count_distinct_interior(U, m, p);
    int nknot = m + D + 3;
    int npts  = n + D + 2;

    double   *Ub = nurbs_knots_new((size_t)nknot);
    nurbs_cp *Qw = nurbs_cps_new((size_t)npts);
    if (!Ub || !Qw) {
        efree_any(Ub);
        efree_any(Qw);
        return -1;
    }
    double zero = nurbs_knot_tol(U[p], U[m - p], NU_ZERO);   /* runs at the range's size */
    int    x    = 0;
    for (int i = 0; i < p + 2; i++)
        Ub[x++] = U[0];
    for (int i = p + 1; i <= m - p - 1; i++) {
        Ub[x++] = U[i];
        /* the last knot of a run of equal values gets one more copy */
        if (i == m - p - 1 || U[i + 1] - U[i] >= zero)
            Ub[x++] = U[i];
    }
    for (int i = 0; i < p + 2; i++)
        Ub[x++] = U[m];

    Qw[0]        = P[0];
    Qw[npts - 1] = P[n];
    int failed   = 0;
    int s        = p;
    nurbs_cp A[NURBS_MAX_ORDER], B[NURBS_MAX_ORDER];
    for (int i = 1; i <= npts - 2 && !failed; i++) {
        for (int sp = s; sp <= n; sp++) {
            if (U[sp] <= Ub[i] && Ub[i] < U[sp + 1]) {
                s = sp;
                break;
            }
        }
        int base = s - p;   /* A[j - base] holds point j */
        for (int j = 0; j <= p; j++)
            A[j] = B[j] = P[base + j];
        for (int k = p; k >= 1; k--) {
            double x1 = Ub[i + k + 1], x0 = Ub[i + k];
            for (int j = s; j >= s - k + 1; j--) {
                double d = U[j + k] - U[j];
                if (d < zero) {
                    failed = 1;
                    break;
                }
                nurbs_cp *b1 = &B[j - base], *b0 = &B[j - 1 - base];
                nurbs_cp *a1 = &A[j - base], *a0 = &A[j - 1 - base];
                double    bf = (x1 - U[j]) / d, bg = (U[j + k] - x1) / d;
                double    af = (x0 - U[j]) / d, ag = (U[j + k] - x0) / d;
                b1->x = bf * b1->x + bg * b0->x;
                b1->y = bf * b1->y + bg * b0->y;
                b1->z = bf * b1->z + bg * b0->z;
                b1->w = bf * b1->w + bg * b0->w;
                a1->x = af * a1->x + ag * a0->x + b1->x;
                a1->y = af * a1->y + ag * a0->y + b1->y;
                a1->z = af * a1->z + ag * a0->z + b1->z;
                a1->w = af * a1->w + ag * a0->w + b1->w;
            }
        }
        double f = 1.0 / (p + 1);
        Qw[i]    = nurbs_cp{A[p].x * f, A[p].y * f, A[p].z * f, A[p].w * f};
    }
    if (failed) {
        efree_any(Ub);
        efree_any(Qw);
        return -1;
    }
    *Q    = Qw;
    *nq   = npts - 1;
    *Ubar = Ub;
    *mbar = nknot - 1;
    return 0;
}

int nurbs_elevate1(nurbs_curve *c)
{
    nurbs_cp *Q  = nullptr;
    double   *Ub = nullptr;
    int       nq, mb;
    int       n = (int)c->n - 1, p = (int)c->order - 1;
    if (nurbs_elevate1_core(c->cps, n, p, c->knots, (int)(c->order + c->n) - 1, &Q, &nq, &Ub,
                            &mb) != 0)
        return -1;
    efree_any(c->knots);
    efree_any(c->cps);
    c->knots = Ub;
    c->cps   = Q;
    c->n     = (uint32_t)(nq + 1);
    c->order += 1;
    return 0;
}

int nurbs_reparam(nurbs_curve *c, double a, double b)
{
    return knot_reparam(c->knots, (int)c->order, (int)c->n, &c->t0, &c->t1, a, b);
}

/* t = a s / (a s + b (1 - s)) on the range taken as [0, 1]: each de Boor
** point keeps its place and its weight takes the product of a s + b (1 - s)
** over the new values of its p knots, so the first weight gains b^p and
** the last a^p. */
int nurbs_unit_end_weights(nurbs_curve *c)
{
    uint32_t o = c->order, n = c->n;
    if (o < 2 || n < 2)
        return -1;
    double *U = c->knots, k0 = U[o - 1], k1 = U[n];
    for (uint32_t i = 0; i + 1 < o; i++)
        if (U[i] != k0 || U[n + 1 + i] != k1)
            return -1;
    int    homog = (c->state & NURBS_HOMOGENEOUS) != 0;
    double w0 = c->cps[0].w, w1 = c->cps[n - 1].w;
    if (!(w0 > 0) || !(w1 > 0) || !(k1 > k0))
        return -1;
    if (w0 == 1.0 && w1 == 1.0)
        return 0;
    int    p = (int)o - 1;
    double b = std::pow(w0, -1.0 / p), a = std::pow(w1, -1.0 / p);
    auto   back = [&](double t) {   /* the new value of knot t */
        double tau = std::clamp((t - k0) / (k1 - k0), 0.0, 1.0);
        return a == b ? t : k0 + (k1 - k0) * (b * tau / (a * (1 - tau) + b * tau));
    };
    std::vector<double> S(o + n);
    for (uint32_t i = 0; i < o + n; i++)
        S[i] = i < o ? k0 : i >= n ? k1 : back(U[i]);
    for (uint32_t i = 0; i < n; i++) {
        double f = 1.0;
        for (uint32_t k = i + 1; k <= i + (uint32_t)p; k++) {
            double s = (S[k] - k0) / (k1 - k0);
            f *= a * s + b * (1 - s);
        }
        nurbs_cp &q = c->cps[i];
        if (homog) {
            q.x *= f;
            q.y *= f;
            q.z *= f;
        }
        q.w *= f;
    }
    c->cps[0].w     = homog ? c->cps[0].w : 1.0;
    c->cps[n - 1].w = homog ? c->cps[n - 1].w : 1.0;
    if (c->t0 > k0 && c->t0 < k1)
        c->t0 = back(c->t0);
    if (c->t1 > k0 && c->t1 < k1)
        c->t1 = back(c->t1);
    std::copy(S.begin(), S.end(), U);
    return 0;
}

int nurbs_curve_reverse(nurbs_curve *c)
{
    double k0 = c->knots[c->order - 1], k1 = c->knots[c->n];
    double t0 = knot_mirror(c->t1, k0, k1);
    double t1 = knot_mirror(c->t0, k0, k1);
    c->t0     = t0;
    c->t1     = t1;
    knot_reverse(c->knots, (int)c->n, (int)c->order);
    if (c->n >= 2) {
        for (uint32_t i = 0; i < c->n / 2; i++) {
            nurbs_cp tmp          = c->cps[i];
            c->cps[i]             = c->cps[c->n - 1 - i];
            c->cps[c->n - 1 - i] = tmp;
        }
    }
    return 0;
}
