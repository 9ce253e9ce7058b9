/*
** knot_rem.cpp -- knot removal on the four-dimensional control points as
** stored, with an applying mode and a counting mode, and elevation by
** several degrees.
**
** Removal of a knot of multiplicity s whose last occurrence is at index r
** recomputes the points from both ends of the affected stretch towards the
** middle; the knot may go when the two ends meet within the bound. A failed
** step writes nothing back, earlier steps stand.
*/
#include "curves/knot_rem.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/mem.h"

static constexpr double KR_ZERO = 1e-8;        /* a vanishing removal coefficient */
static constexpr double KR_ROUNDING = 1e-12;   /* of the coordinates: a removal's rounding */

void nurbs_removal_tol(int n, const nurbs_cp *P, double *tol_out, int *varies_out)
{
    double wmin = DBL_MAX, dmax = DBL_MIN;
    int    varies = 0;
    for (int i = 0; i < n; i++) {
        if (P[i].w < wmin)
            wmin = P[i].w;
        double len = std::sqrt(P[i].x * P[i].x + P[i].y * P[i].y + P[i].z * P[i].z);
        if (len > dmax)
            dmax = len;
        if (i > 0 && P[i].w != P[i - 1].w)
            varies = 1;
    }
    if (wmin == DBL_MAX || dmax == DBL_MIN)
        *tol_out = KNOT_REM_TOL;
    else
        *tol_out = KNOT_REM_TOL / (1.0 + dmax) * wmin;
    *varies_out = varies;
}

/* The extent of the polygon: its box's diagonal, of the plain points. */
static double knot_rem_extent(const nurbs_curve *c)
{
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    int    homog = c->state & NURBS_HOMOGENEOUS;
    for (uint32_t i = 0; i < c->n; i++) {
        const nurbs_cp &q = c->cps[i];
        double          p[3] = {q.x, q.y, q.z};
        if (homog && q.w != 0)
            for (double &v : p)
                v /= q.w;
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    if (c->n == 0)
        return 0;
    return std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                     (hi[2] - lo[2]) * (hi[2] - lo[2]));
}

double nurbs_removal_bound(const nurbs_curve *c)
{
    return KNOT_REM_TOL * std::min(1.0, knot_rem_extent(c));
}

/* The bound on the four-dimensional points that keeps the curve within
** nurbs_removal_bound: smaller for a rational curve whose weights vary. */
static double knot_rem_point_tol(const nurbs_curve *c)
{
    double tol = KNOT_REM_TOL;
    if (c->flags & NURBS_RATIONAL) {
        double rt;
        int    varies;
        nurbs_removal_tol((int)c->n, c->cps, &rt, &varies);
        if (varies)
            tol = rt;
    }
    return tol * std::min(1.0, knot_rem_extent(c));
}

int nurbs_remove_knot(double u, int count, nurbs_curve *c, int apply, nurbs_cp *buffer,
                      uint32_t *removed, int r, int s)
{
    return nurbs_remove_knot_tol(u, count, c, knot_rem_point_tol(c), apply, buffer, removed, r,
                                 s);
}

/* Largest distance between the curve as it was and as it is, sampled over
** the spans around knot index r of the knots before the removal (lo..hi),
** where a removal there can have moved it. */
static double knot_rem_moved(const nurbs_curve *orig, const nurbs_curve *c, double lo, double hi)
{
    double dev = 0;
    int    p   = (int)orig->order - 1;
    int    a   = nurbs_find_span((int)orig->n - 1, p, lo, orig->knots);
    int    b   = nurbs_find_span((int)orig->n - 1, p, hi, orig->knots);
    int    per = 2 * (p + 1);
    for (int i = a; i <= b; i++) {
        double t0 = std::max(orig->knots[i], lo), t1 = std::min(orig->knots[i + 1], hi);
        if (!(t1 > t0))
            continue;
        for (int j = 0; j <= per; j++) {
            double t = t0 + (t1 - t0) * j / per;
            vec3   P, Q;
            nurbs_curve_eval(orig, t, 0, &P);
            nurbs_curve_eval(c, t, 0, &Q);
            double dx = P.x - Q.x, dy = P.y - Q.y, dz = P.z - Q.z;
            dev = std::max(dev, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
    }
    return dev;
}

static int kr_remove(double u, int count, nurbs_curve *c, double tol, int apply,
                     nurbs_cp *buffer, uint32_t *removed, int r, int s, double *moved,
                     int window, double *gaps = nullptr);

/* The extent of points lo..hi of the polygon (plain), no more than the
** whole polygon's. */
static double kr_window_extent(const nurbs_curve *c, int lo, int hi)
{
    lo = std::max(lo, 0);
    hi = std::min(hi, (int)c->n - 1);
    if (hi < lo)
        return 0.0;
    nurbs_curve part = *c;
    part.cps = c->cps + lo;
    part.n = (uint32_t)(hi - lo + 1);
    return knot_rem_extent(&part);
}

/* After t removals of the knot whose last copy is at r: the copies out
** of the knots and the points left over out of the polygon. */
static void kr_compact(int N, int p, double *U, nurbs_cp *W, int r, int s, int t)
{
    int m = N + p + 1, fout = (2 * r - s - p) / 2;
    for (int k = r + 1; k <= m; k++)
        U[k - t] = U[k];
    int j = fout, i = fout;
    for (int k = 1; k < t; k++) {
        if (k % 2 == 1)
            i++;
        else
            j--;
    }
    for (int k = i + 1; k <= N; k++)
        W[j++] = W[k];
}

/* Arrays for a copy of a curve's knots and points: on the stack when the
** curve is small, else from the pool. */
struct kr_store {
    static constexpr uint32_t SMALL = 64;
    double                    knots[SMALL + NURBS_MAX_ORDER];
    nurbs_cp                  cps[SMALL];

    nurbs_curve c{};
    bool        own = false;

    /* Arrays for src's sizes; -1 when they cannot be had. */
    int reserve(const nurbs_curve *src)
    {
        if (!c.knots) {
            own = src->n > SMALL;
            c.knots = own ? (double *)emalloc((uint32_t)((src->order + src->n) * sizeof(double)))
                          : knots;
            c.cps = own ? (nurbs_cp *)emalloc((uint32_t)(src->n * sizeof(nurbs_cp))) : cps;
        }
        return c.knots && c.cps ? 0 : -1;
    }
    /* a copy of src, no larger than the first curve reserved for */
    void take(const nurbs_curve *src) { put(&c, src); }
    /* src into dst, whose arrays hold at least src's sizes */
    static void put(nurbs_curve *dst, const nurbs_curve *src)
    {
        double   *k = dst->knots;
        nurbs_cp *p = dst->cps;
        *dst = *src;
        dst->knots = k;
        dst->cps = p;
        memcpy(k, src->knots, (src->order + src->n) * sizeof(double));
        memcpy(p, src->cps, src->n * sizeof(nurbs_cp));
    }
    ~kr_store()
    {
        if (own) {
            efree_any(c.knots);
            efree_any(c.cps);
        }
    }
};

/* The longest side of the box of points lo..hi, a little short: never more
** than the box's diagonal as knot_rem_extent rounds it. */
[[maybe_unused]] static double kr_box_side(const nurbs_cp *P, int lo, int hi)
{
    double l[3] = {P[lo].x, P[lo].y, P[lo].z}, h[3] = {l[0], l[1], l[2]};
    for (int i = lo + 1; i <= hi; i++) {
        const double q[3] = {P[i].x, P[i].y, P[i].z};
        for (int k = 0; k < 3; k++) {
            l[k] = std::min(l[k], q[k]);
            h[k] = std::max(h[k], q[k]);
        }
    }
    return std::max({h[0] - l[0], h[1] - l[1], h[2] - l[2]}) * (1.0 - 1e-14);
}

/* Four-dimensional distances bounded without a root: the sum of the
** component distances, a little long, is never below the distance, and
** the square says plainly whether it passes a bound. */
[[maybe_unused]] static double kr_dist4_above(const nurbs_cp *a, const nurbs_cp *b)
{
    return (std::fabs(a->x - b->x) + std::fabs(a->y - b->y) + std::fabs(a->z - b->z) +
            std::fabs(a->w - b->w)) * (1.0 + 1e-14);
}

[[maybe_unused]] static double kr_dist4_sq(const nurbs_cp *a, const nurbs_cp *b)
{
    double dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z, dw = a->w - b->w;
    return dx * dx + dy * dy + dz * dz + dw * dw;
}

/* The tests of one joint, its point at P[0]: the joint point's distance
** from its neighbours' blend at a (kr_dist4_above), the box side of
** P[-1..1] (kr_box_side) and the squared distance of the second copy's
** two reckonings (kr_dist4_sq). Every value is reckoned as those do, in
** the same order, two coordinates a lane, so that it has the same bits. */
static void kr_joint_tests(const nurbs_cp *P, double a, double fi, double ri, double aj,
                           double rj, double *gap1, double *box, double *far2)
{
#if defined(__SSE2__)
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d pxy = _mm_loadu_pd(&P[-1].x), pzw = _mm_loadu_pd(&P[-1].z);
    const __m128d cxy = _mm_loadu_pd(&P[0].x), czw = _mm_loadu_pd(&P[0].z);
    const __m128d nxy = _mm_loadu_pd(&P[1].x), nzw = _mm_loadu_pd(&P[1].z);
    /* q = a * next + (1 - a) * prev, the gap the sum of |joint - q| */
    const __m128d va = _mm_set1_pd(a), vb = _mm_set1_pd(1.0 - a);
    __m128d qxy = _mm_add_pd(_mm_mul_pd(va, nxy), _mm_mul_pd(vb, pxy));
    __m128d qzw = _mm_add_pd(_mm_mul_pd(va, nzw), _mm_mul_pd(vb, pzw));
    __m128d dxy = _mm_andnot_pd(sign, _mm_sub_pd(cxy, qxy));
    __m128d dzw = _mm_andnot_pd(sign, _mm_sub_pd(czw, qzw));
    double  g = _mm_cvtsd_f64(dxy) + _mm_cvtsd_f64(_mm_unpackhi_pd(dxy, dxy));
    g += _mm_cvtsd_f64(dzw);
    g += _mm_cvtsd_f64(_mm_unpackhi_pd(dzw, dzw));
    *gap1 = g * (1.0 + 1e-14);
    /* the box of the three points: std::min(l, q) as _mm_min_pd(q, l) */
    __m128d lxy = _mm_min_pd(nxy, _mm_min_pd(cxy, pxy)), hxy = _mm_max_pd(nxy, _mm_max_pd(cxy, pxy));
    __m128d lzw = _mm_min_pd(nzw, _mm_min_pd(czw, pzw)), hzw = _mm_max_pd(nzw, _mm_max_pd(czw, pzw));
    __m128d sxy = _mm_sub_pd(hxy, lxy);
    double  sz = _mm_cvtsd_f64(hzw) - _mm_cvtsd_f64(lzw);
    *box = std::max({_mm_cvtsd_f64(sxy), _mm_cvtsd_f64(_mm_unpackhi_pd(sxy, sxy)), sz}) * (1.0 - 1e-14);
    /* t1 = (P[-1] - fi P[-2]) / ai, t3 = (P[1] - aj P[2]) / bj */
    const __m128d vfi = _mm_set1_pd(fi), vri = _mm_set1_pd(ri), vaj = _mm_set1_pd(aj), vrj = _mm_set1_pd(rj);
    __m128d t1xy = _mm_mul_pd(_mm_sub_pd(pxy, _mm_mul_pd(vfi, _mm_loadu_pd(&P[-2].x))), vri);
    __m128d t1zw = _mm_mul_pd(_mm_sub_pd(pzw, _mm_mul_pd(vfi, _mm_loadu_pd(&P[-2].z))), vri);
    __m128d t3xy = _mm_mul_pd(_mm_sub_pd(nxy, _mm_mul_pd(vaj, _mm_loadu_pd(&P[2].x))), vrj);
    __m128d t3zw = _mm_mul_pd(_mm_sub_pd(nzw, _mm_mul_pd(vaj, _mm_loadu_pd(&P[2].z))), vrj);
    __m128d exy = _mm_sub_pd(t1xy, t3xy), ezw = _mm_sub_pd(t1zw, t3zw);
    exy = _mm_mul_pd(exy, exy);
    ezw = _mm_mul_pd(ezw, ezw);
    double f = _mm_cvtsd_f64(exy) + _mm_cvtsd_f64(_mm_unpackhi_pd(exy, exy));
    f += _mm_cvtsd_f64(ezw);
    f += _mm_cvtsd_f64(_mm_unpackhi_pd(ezw, ezw));
    *far2 = f;
#else
    nurbs_cp q = {a * P[1].x + (1.0 - a) * P[-1].x, a * P[1].y + (1.0 - a) * P[-1].y,
                  a * P[1].z + (1.0 - a) * P[-1].z, a * P[1].w + (1.0 - a) * P[-1].w};
    *gap1 = kr_dist4_above(&P[0], &q);
    *box = kr_box_side(P, -1, 1);
    nurbs_cp t1 = {(P[-1].x - fi * P[-2].x) * ri, (P[-1].y - fi * P[-2].y) * ri,
                   (P[-1].z - fi * P[-2].z) * ri, (P[-1].w - fi * P[-2].w) * ri};
    nurbs_cp t3 = {(P[1].x - aj * P[2].x) * rj, (P[1].y - aj * P[2].y) * rj,
                   (P[1].z - aj * P[2].z) * rj, (P[1].w - aj * P[2].w) * rj};
    *far2 = kr_dist4_sq(&t1, &t3);
#endif
}

/* A polynomial cubic of Bezier pieces (every interior knot three times),
** as arcs and splines are converted: where each joint is smooth to the
** first derivative well within the bound and plainly not to the second,
** the general removals take exactly one copy of each joint's knot and drop
** its joint point, every other point staying as it is. That is done here
** in one pass, the tests being those the removals make on the same
** points, each reckoned so that it passes here only where it passes there
** (distances no shorter, bounds and budget no larger).
** 0 when the curve is not of this kind or a joint is in any doubt: nothing
** has changed then, and the general removals decide. */
static int kr_remove_cubic_joints(nurbs_curve *c, const double *bound_in)
{
    if (c->order != 4 || (c->flags & NURBS_RATIONAL) || (c->state & NURBS_HOMOGENEOUS) ||
        c->n < 7 || (c->n - 1) % 3 != 0)
        return 0;
    const double   *U = c->knots;
    const nurbs_cp *P = c->cps;
    int             n = (int)c->n, joints = (n - 1) / 3 - 1;
    if (!(U[3] < U[4]) || !(U[n - 1] < U[n]))
        return 0;
    /* no more than the curve's own bound; the largest coordinate of all
    ** points (weights too) is no smaller than that of the points near any
    ** joint */
    /* one pass for the box (kr_box_side of all points, the first point
    ** taken twice, which changes nothing) and the largest coordinate, that
    ** per coordinate first so that no maximum waits on the last; the
    ** largest of all is the same taken in any order (a NaN is passed over
    ** either way) */
    double l[3] = {P[0].x, P[0].y, P[0].z}, h[3] = {l[0], l[1], l[2]};
    double mx = 0.0, my = 0.0, mz = 0.0, mw = 0.0, spent = 0.0;
#if defined(__SSE2__)
    /* x, y and z, w in lanes: each lane takes std::min(l, q) as
    ** _mm_min_pd(q, l) and std::max(h, q) as _mm_max_pd(q, h), which pick
    ** alike for equal values and NaNs, so the same bits. The largest
    ** coordinate of a lane is the larger of its box's ends in size, NaNs
    ** passed over alike; only a NaN of the first point, which the box
    ** keeps and the largest passes over, needs the points once more. */
    {
        const __m128d sign = _mm_set1_pd(-0.0);
        __m128d lxy = _mm_loadu_pd(&P[0].x), hxy = lxy, lzw = _mm_loadu_pd(&P[0].z), hzw = lzw;
        for (int i = 1; i < n; i++) {
            const __m128d qxy = _mm_loadu_pd(&P[i].x), qzw = _mm_loadu_pd(&P[i].z);
            lxy = _mm_min_pd(qxy, lxy);
            hxy = _mm_max_pd(qxy, hxy);
            lzw = _mm_min_pd(qzw, lzw);
            hzw = _mm_max_pd(qzw, hzw);
        }
        __m128d axy = _mm_max_pd(_mm_andnot_pd(sign, hxy), _mm_andnot_pd(sign, lxy));
        __m128d azw = _mm_max_pd(_mm_andnot_pd(sign, hzw), _mm_andnot_pd(sign, lzw));
        if (_mm_movemask_pd(_mm_or_pd(_mm_cmpunord_pd(lxy, lxy), _mm_cmpunord_pd(lzw, lzw)))) {
            axy = azw = _mm_setzero_pd();
            for (int i = 0; i < n; i++) {
                axy = _mm_max_pd(_mm_andnot_pd(sign, _mm_loadu_pd(&P[i].x)), axy);
                azw = _mm_max_pd(_mm_andnot_pd(sign, _mm_loadu_pd(&P[i].z)), azw);
            }
        }
        double t[2];
        _mm_storeu_pd(t, lxy);
        l[0] = t[0], l[1] = t[1];
        _mm_storeu_pd(t, hxy);
        h[0] = t[0], h[1] = t[1];
        l[2] = _mm_cvtsd_f64(lzw);
        h[2] = _mm_cvtsd_f64(hzw);
        _mm_storeu_pd(t, axy);
        mx = t[0], my = t[1];
        _mm_storeu_pd(t, azw);
        mz = t[0], mw = t[1];
    }
#else
    for (int i = 0; i < n; i++) {
        const double q[3] = {P[i].x, P[i].y, P[i].z};
        for (int k = 0; k < 3; k++) {
            l[k] = std::min(l[k], q[k]);
            h[k] = std::max(h[k], q[k]);
        }
        mx = std::max(mx, std::fabs(P[i].x));
        my = std::max(my, std::fabs(P[i].y));
        mz = std::max(mz, std::fabs(P[i].z));
        mw = std::max(mw, std::fabs(P[i].w));
    }
#endif
    double m = std::max({mx, my, mz, mw});
    double side = std::max({h[0] - l[0], h[1] - l[1], h[2] - l[2]}) * (1.0 - 1e-14);
    double bound = bound_in ? *bound_in : KNOT_REM_TOL * std::min(1.0, side);
    for (int j = 1; j <= joints; j++) {
        int    J = 3 * j;   /* the joint point; its knot at J + 1 .. J + 3 */
        double u = U[J + 3];
        if (U[J + 1] != u || U[J + 2] != u || !(U[J] < u) || !(u < U[J + 4]) || u == c->t0 ||
            u == c->t1)
            return 0;
        double lo = U[J], hi = U[J + 4];
        double a = (u - lo) / (hi - lo);
        /* the second copy's quotients (on clamped Bezier knots both are the
        ** one above) */
        double pre = j == 1 ? U[2] : U[J], far = U[J + 5];
        double ai = pre == lo ? a : (u - pre) / (hi - pre);
        double aj = far == hi ? a : (u - lo) / (far - lo);
        double bj = 1.0 - aj;
        if (!(ai > 1e-3) || !(bj > 1e-3))
            return 0;
        double fi = 1.0 - ai, ri = 1.0 / ai, rj = 1.0 / bj;
        double margin = 2.0 * KNOT_REM_TOL + 64.0 * DBL_EPSILON * m / std::min(ai, bj);
        double gap1, box, far2;
        kr_joint_tests(P + J, a, fi, ri, aj, rj, &gap1, &box, &far2);
        /* the first copy: the joint point against its neighbours, within
        ** the bound at the extent of the fewest points the removal reads */
        if (!(gap1 <= KNOT_REM_TOL * std::min(1.0, box)))
            return 0;
        /* the second copy must fail by a margin, one that covers the
        ** rounding of these quotients against the removals' own */
        if (!(far2 > margin * margin))
            return 0;
        /* the budget, its rounding at the largest coordinate */
        double sum = gap1;
        sum += KR_ROUNDING * m;
        if (!(sum <= bound - spent))
            return 0;
        spent += sum;
    }
    /* one copy of each joint's knot and the joint points out */
    double   *K = c->knots;
    nurbs_cp *W = c->cps;
    for (int j = 1; j <= joints; j++) {
        /* points 3j + 1, 3j + 2 (and the last) back by j; knots 3j + 4 .. */
        W[3 * j + 1 - j] = W[3 * j + 1];
        W[3 * j + 2 - j] = W[3 * j + 2];
        K[3 * j + 4 - j] = K[3 * j + 4];
        K[3 * j + 5 - j] = K[3 * j + 5];
        K[3 * j + 6 - j] = K[3 * j + 6];
    }
    W[n - 1 - joints] = W[n - 1];
    K[n + 3 - joints] = K[n + 3];
    c->n -= (uint32_t)joints;
    return 1;
}

/* The removals within *bound, or within the curve's own (bound null),
** found only once there is a knot to offer. */
static int kr_remove_all(nurbs_curve *c, int count, const double *bound_in)
{
    int p = (int)c->order - 1;
    if (c->order < 2 || c->n <= c->order)
        return 0;   /* no interior knot */
    const double lo_end = c->knots[p], hi_end = c->knots[c->n];
    /* the first interior knot group of multiplicity 2 or more: knots
    ** keep their values while those before them go, so the next group is
    ** searched for on from the last one */
    auto next_group = [&](int from, int *last, int *mult) {
        int n_k = (int)(c->order + c->n);
        for (int i = from; i < n_k; i++) {
            double v = c->knots[i];
            if (!(v > lo_end))
                continue;
            if (!(v < hi_end))
                return 0;
            int j = i;
            while (j + 1 < n_k && c->knots[j + 1] == v)
                j++;
            if (j > i) {
                *last = j;
                *mult = j - i + 1;
                return 1;
            }
        }
        return 0;
    };
    int r, s;
    if (!next_group(p + 1, &r, &s))
        return 0;
    /* Each removal keeps within the bound of the curve it starts from;
    ** removals of neighbouring knots add up. Every removal is therefore
    ** measured against the curve as it came in, and one that takes it
    ** beyond the bound removes fewer copies or none. Removals of a
    ** polynomial curve whose own distances together stay within the bound
    ** cannot have moved it further, and need no measuring. */
    kr_store orig, keep;
    if (orig.reserve(c) != 0 || keep.reserve(c) != 0)
        return -1;
    /* the curve as it came in, copied before the first change */
    bool kept_orig = false;
    auto keep_orig = [&]() {
        if (!kept_orig)
            orig.take(c);
        kept_orig = true;
    };
    double bound = bound_in ? *bound_in : nurbs_removal_bound(c), spent = 0.0;
    int    rational = c->flags & NURBS_RATIONAL;
    int    homog = rational && !(c->state & NURBS_HOMOGENEOUS);
    if (rational)
        keep_orig();   /* in the form it came in */
    if (homog)
        nurbs_homogenise(c);
    for (;;) {
        int    n_k = (int)(c->order + c->n);
        double u = c->knots[r];
        double lo = c->knots[std::max(p, r - 2 * p - 1)];
        double hi = c->knots[std::min(n_k - p - 1, r + 2 * p + 1)];
        int    want = count, removed_here = 0;
        while (want >= 0) {
            uint32_t removed = 0;
            double   moved = 0.0, tol = -1.0;
            if (!rational) {
                /* Counted first at the largest point bound, each removal's
                ** distance kept: the bound at the polygon's own extent lies
                ** between that and the bound at the extent of the points
                ** the count read, and when every distance passes the
                ** smaller one the polygon need not be measured. What needs
                ** no sampling is then made at once, with no copy to go
                ** back to. */
                double   gaps[NURBS_MAX_ORDER + 2];
                uint32_t upto = 0;
                (void)kr_remove(u, want, c, KNOT_REM_TOL, 0, keep.c.cps, &upto, r, s, &moved, 1,
                                gaps);
                if (upto == 0)
                    break;
                int    n_want = want ? want : s;
                double low = KNOT_REM_TOL * std::min(1.0, kr_window_extent(c, r - p - n_want,
                                                                           r - s + n_want));
                uint32_t t = 0;
                while (t < upto && gaps[t] <= low)
                    t++;
                if (t < upto) {
                    tol = knot_rem_point_tol(c);
                    for (t = 0; t < upto && gaps[t] <= tol;)
                        t++;
                }
                if (t == 0)
                    break;
                /* the points are recomputed with rounding: it is added at
                ** the size of the coordinates the count read and wrote */
                double sum = 0.0, m[6] = {0, 0, 0, 0, 0, 0};
                for (uint32_t i = 0; i < t; i++)
                    sum += gaps[i];
                int w1 = std::min((int)c->n - 1, r - s + n_want);
                for (int i = std::max(0, r - p - n_want); i <= w1; i++) {
                    const nurbs_cp &a = c->cps[i], &b = keep.c.cps[i];
                    m[0] = std::max(m[0], std::fabs(a.x));
                    m[1] = std::max(m[1], std::fabs(a.y));
                    m[2] = std::max(m[2], std::fabs(a.z));
                    m[3] = std::max(m[3], std::fabs(b.x));
                    m[4] = std::max(m[4], std::fabs(b.y));
                    m[5] = std::max(m[5], std::fabs(b.z));
                }
                sum += KR_ROUNDING * *std::max_element(m, m + 6);
                if (moved < DBL_MAX && sum <= bound - spent) {
                    keep_orig();
                    if (t == upto) {
                        /* the count left its points as the removals make
                        ** them: only the polygon and knots to close up */
                        int w0 = std::max(0, r - p - n_want);
                        memcpy(c->cps + w0, keep.c.cps + w0, (size_t)(w1 - w0 + 1) * sizeof(nurbs_cp));
                        kr_compact((int)c->n - 1, p, c->knots, c->cps, r, s, (int)t);
                        c->n -= t;
                        removed = t;
                    } else {
                        (void)kr_remove(u, (int)t, c, KNOT_REM_TOL, 1, nullptr, &removed, r, s,
                                        &moved, 0);
                    }
                    removed_here = (int)removed;
                    spent += sum;
                    break;
                }
            }
            if (tol < 0.0)
                tol = knot_rem_point_tol(c);
            keep_orig();
            keep.take(c);
            /* a knot asked more often than it occurs, or one that will not
            ** go, stays as it is */
            (void)kr_remove(u, want, c, tol, 1, nullptr, &removed, r, s, &moved, 0);
            if (removed == 0 || knot_rem_moved(&orig.c, c, lo, hi) <= bound) {
                removed_here = (int)removed;
                if (removed && moved < DBL_MAX)
                    spent += moved;
                else if (removed)
                    spent = DBL_MAX;
                break;
            }
            kr_store::put(c, &keep.c);
            want = (int)removed - 1;
            if (want == 0)
                break;
        }
        if (!next_group(r - removed_here + 1, &r, &s))
            break;
    }
    if (homog)
        nurbs_dehomogenise(c);
    /* a polynomial curve's common weight comes out of the removals
    ** rounded: it is put back as it was */
    if (!rational && kept_orig && c->n < orig.c.n) {
        int same = 1;
        for (uint32_t i = 1; i < orig.c.n && same; i++)
            same = orig.c.cps[i].w == orig.c.cps[0].w;
        for (uint32_t i = 0; same && i < c->n; i++)
            c->cps[i].w = orig.c.cps[0].w;
    }
    return 0;
}

/* Bezier joints first, outside the general removals' frame of copies */
int nurbs_remove_knots(nurbs_curve *c, int count)
{
    if (count == 0 && kr_remove_cubic_joints(c, nullptr))
        return 0;
    return kr_remove_all(c, count, nullptr);
}

int nurbs_remove_knots_tol(nurbs_curve *c, int count, double bound)
{
    if (count == 0 && kr_remove_cubic_joints(c, &bound))
        return 0;
    return kr_remove_all(c, count, &bound);
}

static int kr_core(int N, int p, double *U, nurbs_cp *P, double u, int r, int s, int count,
                   uint32_t *removed, double tol, int apply, nurbs_cp *buffer, double *moved,
                   int window, double *gaps = nullptr);

/* As nurbs_remove_knot_tol; *moved (when given) receives how far the
** removals made may have moved the curve's four-dimensional points, or
** DBL_MAX when no such bound is known; counting with window set fills
** only the stretch of the buffer it reads. */
static int kr_remove(double u, int count, nurbs_curve *c, double tol, int apply,
                     nurbs_cp *buffer, uint32_t *removed, int r, int s, double *moved,
                     int window, double *gaps)
{
    *removed = 0;
    if (moved)
        *moved = 0.0;
    if (u == c->t0 || u == c->t1 || count > s)
        return -1;
    if (count == 0)
        count = s;
    if (count < 1)
        return 0;
    int p = (int)c->order - 1, N = (int)c->n - 1;
    /* Only an interior knot has points on both sides of its stretch; an
    ** index outside would read past the arrays. */
    if (r - p < 1 || r - s + 1 > N || s > p + 1 || c->knots[r] != u)
        return -1;
    kr_core(N, p, c->knots, c->cps, u, r, s, count, removed, tol, apply, buffer, moved, window,
            gaps);
    if (apply)
        c->n -= *removed;
    return 0;
}

int nurbs_remove_knot_tol(double u, int count, nurbs_curve *c, double tol, int apply,
                          nurbs_cp *buffer, uint32_t *removed, int r, int s)
{
    return kr_remove(u, count, c, tol, apply, buffer, removed, r, s, nullptr, 0);
}

static void kr_sub_scaled(nurbs_cp *out, const nurbs_cp *P, double f, const nurbs_cp *T,
                          double div)
{
    out->x = (P->x - f * T->x) / div;
    out->y = (P->y - f * T->y) / div;
    out->z = (P->z - f * T->z) / div;
    out->w = (P->w - f * T->w) / div;
}

int nurbs_remove_knot_core(int N, int p, double *U, nurbs_cp *P, double u, int r, int s,
                           int count, uint32_t *removed, double tol, int apply,
                           nurbs_cp *buffer)
{
    return kr_core(N, p, U, P, u, r, s, count, removed, tol, apply, buffer, nullptr, 0);
}

/* Each single removal leaves one of the equations that reinsert the knot
** unmet, by the distance it is checked with; reinserted, the curve differs
** from the one before in one point by at most that distance, and so does
** not move by more. The removals made add up into *moved, unless a guard
** put a point in place without its equation (DBL_MAX). */
static int kr_core(int N, int p, double *U, nurbs_cp *P, double u, int r, int s, int count,
                   uint32_t *removed, double tol, int apply, nurbs_cp *buffer, double *moved,
                   int window, double *gaps)
{
    int ord = p + 1, last = r - s, first = r - p;

    nurbs_cp *W = P, *own = nullptr;
    if (!apply) {
        W = buffer;
        if (!W)
            W = own = (nurbs_cp *)emalloc((uint32_t)((N + 1) * sizeof(nurbs_cp)));
        /* the buffer gets every point, or with window those of the
        ** stretch of count removals: no other is read */
        int lo = window ? std::max(0, first - count) : 0;
        int hi = window ? std::min(N, last + count) : N;
        if (hi >= lo)
            memcpy(W + lo, P + lo, (size_t)(hi - lo + 1) * sizeof(nurbs_cp));
    }
    nurbs_cp temp[2 * NURBS_MAX_ORDER + 2];
    double   sum = 0.0;
    int      t, guarded = 0;
    for (t = 0; t < count; t++) {
        int off  = first - 1;
        temp[0]  = W[off];
        temp[last + 1 - off] = W[last + 1];
        int i = first, j = last, ii = 1, jj = last - off, guard = 0;
        while (j - i > t) {
            double ai = (u - U[i]) / (U[i + ord + t] - U[i]);
            double aj = (u - U[j - t]) / (U[j + ord] - U[j - t]);
            /* the two guards keep a vanishing coefficient from dividing */
            if (ai < KR_ZERO) {
                temp[ii] = temp[ii - 1];
                guard    = 1;
            } else {
                kr_sub_scaled(&temp[ii], &W[i], 1.0 - ai, &temp[ii - 1], ai);
            }
            if (std::fabs(aj - 1.0) < KR_ZERO) {
                temp[jj] = temp[jj + 1];
                guard    = 1;
            } else {
                kr_sub_scaled(&temp[jj], &W[j], aj, &temp[jj + 1], 1.0 - aj);
            }
            i++;
            ii++;
            j--;
            jj--;
        }
        double gap;
        if (j - i < t) {
            gap = nurbs_cp_dist4(&temp[ii - 1], &temp[jj + 1]);
        } else {
            double   ai = (u - U[i]) / (U[i + ord + t] - U[i]);
            nurbs_cp q  = {ai * temp[ii + t + 1].x + (1.0 - ai) * temp[ii - 1].x,
                           ai * temp[ii + t + 1].y + (1.0 - ai) * temp[ii - 1].y,
                           ai * temp[ii + t + 1].z + (1.0 - ai) * temp[ii - 1].z,
                           ai * temp[ii + t + 1].w + (1.0 - ai) * temp[ii - 1].w};
            gap         = nurbs_cp_dist4(&W[i], &q);
        }
        if (gaps)
            gaps[t] = gap;
        if (!(gap <= tol))
            break;
        sum += gap;
        guarded |= guard;
        i = first;
        j = last;
        while (j - i > t) {
            W[i] = temp[i - off];
            W[j] = temp[j - off];
            i++;
            j--;
        }
        first--;
        last++;
    }
    *removed = (uint32_t)t;
    if (moved)
        *moved = guarded ? DBL_MAX : sum;

    if (!apply) {
        efree_any(own);
        return -1;
    }
    if (t == 0)
        return -1;
    kr_compact(N, p, U, W, r, s, t);
    return 0;
}

int nurbs_elevate(nurbs_curve *c, int k)
{
    if (k <= 0)
        return 0;
    int rational = c->flags & NURBS_RATIONAL;
    if (rational)
        nurbs_homogenise(c);
    for (int i = 0; i < k; i++) {
        /* a failing step leaves the curve as the last good step made it,
        ** still homogeneous when rational (its state word says so) */
        if (nurbs_elevate1(c) != 0)
            return -1;
    }
    if (rational)
        nurbs_dehomogenise(c);
    return 0;
}

int nurbs_match_orders(nurbs_curve *a, nurbs_curve *b)
{
    if (a->order == b->order)
        return 0;
    if (b->order < a->order && nurbs_elevate(b, (int)(a->order - b->order)) != 0)
        return -1;
    if (b->order > a->order && nurbs_elevate(a, (int)(b->order - a->order)) != 0)
        return -1;
    return 0;
}
