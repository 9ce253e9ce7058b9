/*
** surf_tri.cpp -- one surface into shaded triangles.
**
** Invariants:
** 1. Parameter lists are strictly increasing and hold both ends of the
**    range; an untrimmed surface stays a full grid of nu x nv vertices.
** 2. A grid cell is accepted when the surface strays, along its normal,
**    from the two triangles of the cell by less than a share of the
**    tolerance: the quadratic through the signed deviations at the
**    midpoints of the triangles' sides, largest inside where the surface
**    bends the same way everywhere. An untrimmed cell is split along the
**    better diagonal; trimmed surfaces, whose faces cut cells anywhere,
**    take both diagonals and a smaller share.
** 3. Every mesh vertex is evaluated and appended once; a triangle is added
**    only when its three vertices were appended.
*/
#include "surfaces/surf_tri.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/cstep.h"
#include "curves/curve.h"
#include "database/ent.h"
#include "display/shade.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/size_ary.h"
#include "kernel/region.h"
#include "kernel/tri.h"
#include "surfaces/psolid.h"
#include "surfaces/surf.h"

static constexpr uint32_t SURF_TRI_FACES = 500000;
static constexpr uint32_t SURF_TRI_MAX_PARAMS = 1u << 20;
static constexpr double SURF_TRI_SHARE = 0.85;    /* of the tolerance, per cell */
static constexpr double SURF_TRI_PLAN = 0.95;     /* of that, aimed at when placing parameters */
static constexpr int SURF_TRI_PLANS = 4;          /* rounds that place the parameters afresh */
static constexpr int SURF_TRI_ROUNDS = 24;
static constexpr double SURF_TRI_PAIR = 1e-8;     /* of the range: one parameter */
/* A trimmed cell is cut anywhere, its triangles' sides run any way across
** it: the cells are made finer than the grid's. */
static constexpr double SURF_TRI_TRIM = 0.6;

int surf_tri_begin(int) { return 0; }
int surf_tri_end() { return 0; }

/* ---- parameter lists ---- */

static uint32_t surf_tri_step_mode(uint32_t flags)
{
    switch (flags & 3) {
    case 3: return 0;
    case 1: return 2;
    case 2: return 4;
    default: return 6;
    }
}

int surf_tri_curve_params(curve_obj **curves, int n, double tol, const double subrange[2],
                          uint32_t flags, uint32_t *count, double **list)
{
    *count = 0;
    *list = nullptr;
    size_ary a;
    if (sary_init(&a, sizeof(double), 1000, 1000) != 0)
        return -1;
    cstep_walk w;
    int rc = cstep_begin_n(curves, n, tol, 0, surf_tri_step_mode(flags), subrange, &w);
    if (rc != 0) {
        sary_free(&a, 1);
        return rc;
    }
    double t, last = -1e300;
    while (cstep_next_n(curves, n, &w, nullptr, &t) == 0) {
        if (t <= last)
            continue;
        if (a.count >= SURF_TRI_MAX_PARAMS || sary_append(&a, &t) != 0) {
            cstep_end_n(curves, n, &w);
            sary_free(&a, 1);
            return -1;
        }
        last = t;
    }
    cstep_end_n(curves, n, &w);
    *count = a.count;
    *list = (double *)a.data;
    return 0;
}

int surf_tri_params_range(surf_obj *obj, const double range[4], int n, double tol, uint32_t flags,
                          uint32_t *nu, uint32_t *nv, double **ulist, double **vlist)
{
    *nu = *nv = 0;
    *ulist = *vlist = nullptr;
    if (n < 1)
        n = 1;
    auto *c = (curve_obj *)emalloc((uint32_t)(n * sizeof(curve_obj)));
    auto **cp = (curve_obj **)emalloc((uint32_t)(n * sizeof(curve_obj *)));
    if (!c || !cp) {
        efree_any(c);
        efree_any(cp);
        return -1;
    }
    int opened = 0, rc = 0;
    for (int k = 0; k < n; k++) {
        std::memset(&c[k], 0, sizeof c[k]);
        curve_init_iso(&c[k], obj);
        if (curve_open(&c[k]) != 0) {
            rc = -1;
            break;
        }
        cp[k] = &c[k];
        opened++;
    }
    /* dir 1: curves along u at evenly spaced v; dir 2 the other way */
    for (int dir = 1; dir <= 2 && rc == 0; dir++) {
        double lo = dir == 1 ? range[1] : range[0], hi = dir == 1 ? range[3] : range[2];
        for (int k = 0; k < n; k++) {
            double p = n == 1 ? (lo + hi) / 2 : lo + k * (hi - lo) / (n - 1);
            curve_set_iso(&c[k], &p, (uint32_t)dir);
        }
        double sub[2] = {dir == 1 ? range[0] : range[1], dir == 1 ? range[2] : range[3]};
        rc = dir == 1 ? surf_tri_curve_params(cp, n, tol, sub, flags, nu, ulist)
                      : surf_tri_curve_params(cp, n, tol, sub, flags, nv, vlist);
    }
    for (int k = 0; k < opened; k++)
        curve_close(&c[k]);
    efree_any(c);
    efree_any(cp);
    if (rc != 0) {
        efree_any(*ulist);
        efree_any(*vlist);
        *ulist = *vlist = nullptr;
        *nu = *nv = 0;
    }
    return rc;
}

int surf_tri_params(surf_obj *obj, int n, double tol, uint32_t flags, uint32_t *nu, uint32_t *nv,
                    double **ulist, double **vlist)
{
    double range[4];
    surf_param_range(obj, range);
    return surf_tri_params_range(obj, range, n, tol, flags, nu, nv, ulist, vlist);
}

/* ---- refinement ---- */

/* How far the flat mesh lies off the surface at (u, v): the offset of lin
** from the surface point at the same parameters, along the normal there
** (the offset along the surface is the parametrisation's, not a
** deviation). Signed, so that the deviations at a cell's sides and
** diagonals combine as the surface's second derivatives do. */
static void surf_tri_dev2(surf_obj *obj, double u, double v, const vec3 &lin0, const vec3 &lin1, double *d0,
                          double *d1)
{
    vec2 uv = {u, v};
    vec3 p, n;
    *d0 = *d1 = 0;
    if (surf_eval(obj, SURF_Q_POINT, &uv, &p) != 0)
        return;
    vec3 a = {lin0.x - p.x, lin0.y - p.y, lin0.z - p.z}, b = {lin1.x - p.x, lin1.y - p.y, lin1.z - p.z};
    if (surf_eval(obj, SURF_Q_NORMAL, &uv, &n) != 0) {
        *d0 = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        *d1 = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
        return;
    }
    *d0 = a.x * n.x + a.y * n.y + a.z * n.z;
    *d1 = b.x * n.x + b.y * n.y + b.z * n.z;
}

static double surf_tri_dev(surf_obj *obj, double u, double v, const vec3 &lin)
{
    double d, unused;
    surf_tri_dev2(obj, u, v, lin, lin, &d, &unused);
    return d;
}

static vec3 surf_tri_mid(const vec3 &a, const vec3 &b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; }

/* One look at the grid: its points, the signed deviations at the midpoints
** of the sides and at the cell centres against both diagonals. */
struct surf_tri_pass {
    std::vector<double>  U, V;
    std::vector<vec3>    P;        /* n x m, u fastest */
    std::vector<double>  su, sv;   /* sides along u, (n - 1) x m; along v, n x (m - 1) */
    std::vector<double>  c0, c1;   /* centres against the diagonals 00-11 and 10-01 */
    std::vector<uint8_t> flip;     /* cells split along 10-01 */
};

static int surf_tri_measure(surf_obj *obj, surf_tri_pass &g, surf_tri_progress_fn progress)
{
    const std::vector<double> &U = g.U, &V = g.V;
    size_t n = U.size(), m = V.size();
    g.P.resize(n * m);
    g.su.resize((n - 1) * m);
    g.sv.resize(n * (m - 1));
    g.c0.resize((n - 1) * (m - 1));
    g.c1.resize((n - 1) * (m - 1));
    for (size_t j = 0; j < m; j++)
        for (size_t i = 0; i < n; i++) {
            vec2 uv = {U[i], V[j]};
            surf_eval(obj, SURF_Q_POINT, &uv, &g.P[j * n + i]);
        }
    for (size_t j = 0; j < m; j++) {
        if (progress)
            progress(0);
        if (check_abort())
            return -1;
        const vec3 *row = &g.P[j * n];
        for (size_t i = 0; i + 1 < n; i++)
            g.su[j * (n - 1) + i] = surf_tri_dev(obj, (U[i] + U[i + 1]) / 2, V[j], surf_tri_mid(row[i], row[i + 1]));
        if (j + 1 == m)
            break;
        double vm = (V[j] + V[j + 1]) / 2;
        for (size_t i = 0; i < n; i++)
            g.sv[j * n + i] = surf_tri_dev(obj, U[i], vm, surf_tri_mid(row[i], row[i + n]));
        for (size_t i = 0; i + 1 < n; i++)
            surf_tri_dev2(obj, (U[i] + U[i + 1]) / 2, vm, surf_tri_mid(row[i], row[i + n + 1]),
                          surf_tri_mid(row[i + 1], row[i + n]), &g.c0[j * (n - 1) + i], &g.c1[j * (n - 1) + i]);
    }
    return 0;
}

/* The largest |E| over a triangle, E the quadratic that is 0 at the corners
** and dab, dbc, dca at the midpoints of the sides: where the surface bends
** the same way along every side, the worst point lies inside (4/3 of the
** sides' on a triangle equilateral in the surface's curvature). */
static double surf_tri_tri_max(double dab, double dbc, double dca)
{
    double w = std::max({std::fabs(dab), std::fabs(dbc), std::fabs(dca)});
    double k = dbc - dab - dca, det = 4 * dab * dca - k * k;
    if (std::fabs(det) > 1e-12 * w * w) {
        double x = dca * (2 * dab + k) / det, y = dab * (2 * dca + k) / det;   /* the stationary point */
        if (x > 0 && y > 0 && x + y < 1)
            w = std::max(w, 4 * std::fabs(dab * x * (1 - x - y) + dbc * x * y + dca * y * (1 - x - y)));
    }
    return w;
}

/* Cell (i, j) split along 00-11 (d 0) or 10-01 (d 1): the largest
** deviation of its two triangles. */
static double surf_tri_cell_err(const surf_tri_pass &g, size_t i, size_t j, int d)
{
    size_t n = g.U.size(), c = j * (n - 1) + i;
    double bot = g.su[c], top = g.su[c + n - 1], left = g.sv[j * n + i], right = g.sv[j * n + i + 1];
    if (d == 0)
        return std::max(surf_tri_tri_max(bot, right, g.c0[c]), surf_tri_tri_max(g.c0[c], top, left));
    return std::max(surf_tri_tri_max(bot, g.c1[c], left), surf_tri_tri_max(right, top, g.c1[c]));
}

/* A cell's deviations as parts that shrink with the square of its size in
** u (a, A the larger side), in v (b, B) and with the product (t, the
** twist, which the two diagonals see with opposite signs); scaled so that
** the bound they give is no less than the measured deviation. A bend and
** a twist that cancel along the better diagonal are not counted on: the
** cancelling lasts only while the cells keep their shape. */
struct surf_tri_need {
    double A, B, a, b, t;
    int    same;   /* a and b bend the same way: they add along a diagonal */
};

static constexpr double SURF_TRI_HUGE = 1e300;

/* The least f with c2 / f^2 + c1 / f <= r; 0 when nothing is asked. */
static double surf_tri_least(double c2, double c1, double r)
{
    if (c2 <= 0 && c1 <= 0)
        return 0;
    if (!(r > 0))
        return SURF_TRI_HUGE;
    return (c1 + std::sqrt(c1 * c1 + 4 * c2 * r)) / (2 * r);
}

/* How many times finer in u the cell must become when v becomes fv times
** finer, for a deviation within lt: with both diagonals (both) or the
** better one, whose deviation is at most the larger of the bending sum
** and the twist. swap reads the need the other way round. */
static double surf_tri_need_dir(const surf_tri_need &q, int swap, double fv, double lt, int both)
{
    double A = swap ? q.B : q.A, B = swap ? q.A : q.B, a = std::fabs(swap ? q.b : q.a),
           b = std::fabs(swap ? q.a : q.b), t = std::fabs(q.t);
    if (B / (fv * fv) > lt * (1 + 1e-9))   /* the rounding of a need just met */
        return SURF_TRI_HUGE;
    double f = surf_tri_least(A, 0, lt);
    if (both)
        return std::max(f, surf_tri_least(a, t / fv, lt - b / (fv * fv)));
    f = std::max(f, surf_tri_least(0, t / fv, lt));
    if (q.same)
        f = std::max(f, surf_tri_least(a, 0, lt - b / (fv * fv)));
    return f;
}

static surf_tri_need surf_tri_cell_need(const surf_tri_pass &g, size_t i, size_t j, int both, double err)
{
    size_t n = g.U.size(), c = j * (n - 1) + i;
    double bot = g.su[c], top = g.su[c + n - 1], left = g.sv[j * n + i], right = g.sv[j * n + i + 1];
    surf_tri_need q = {std::max(std::fabs(bot), std::fabs(top)), std::max(std::fabs(left), std::fabs(right)),
                       (bot + top) / 2, (left + right) / 2, (g.c0[c] - g.c1[c]) / 2, 0};
    q.same = q.a * q.b > 0;
    double bound = both ? std::max({q.A, q.B, std::fabs(q.a) + std::fabs(q.b) + std::fabs(q.t)})
                        : std::max({q.A, q.B, q.same ? std::fabs(q.a) + std::fabs(q.b) : 0, std::fabs(q.t)});
    double k = bound > 0 ? std::max(1.0, err / bound) : 1;
    q.A *= k;
    q.B *= k;
    q.a *= k;
    q.b *= k;
    q.t *= k;
    return q;
}

/* How many times finer each column (fu) and row (fv) of the grid must
** become, below 1 where it may be coarser: every cell's need met, the
** count of cells small. Columns and rows are fitted to each other in
** turn from several starts; the cheapest plan that meets every need. */
static void surf_tri_plan(const std::vector<surf_tri_need> &Q, size_t n1, size_t m1, double lt, int both,
                          std::vector<double> &fu, std::vector<double> &fv)
{
    const double lo = 0.25, hi = 64;
    std::vector<double> x[2] = {std::vector<double>(n1), std::vector<double>(m1)};
    auto cell = [&](int dir, size_t k, size_t l) -> const surf_tri_need & {
        return dir == 0 ? Q[l * n1 + k] : Q[k * n1 + l];
    };
    /* direction dir fitted to the other */
    auto fit = [&](int dir) {
        size_t nk = dir == 0 ? n1 : m1, nl = dir == 0 ? m1 : n1;
        for (size_t k = 0; k < nk; k++) {
            double f = lo;
            for (size_t l = 0; l < nl; l++)
                f = std::max(f, surf_tri_need_dir(cell(dir, k, l), dir, x[1 - dir][l], lt, both));
            x[dir][k] = std::min(f, hi);
        }
    };
    /* a start: the other direction as fine as the cells ask of both
    ** directions alike, times an aspect */
    std::vector<double> even(n1 * m1);
    for (size_t c = 0; c < n1 * m1; c++) {
        const surf_tri_need &q = Q[c];
        double bend = both ? std::fabs(q.a) + std::fabs(q.b) + std::fabs(q.t)
                           : std::max(q.same ? std::fabs(q.a) + std::fabs(q.b) : 0, std::fabs(q.t));
        even[c] = std::sqrt(std::max({q.A, q.B, bend}) / lt);
    }
    double best = SURF_TRI_HUGE;
    for (int first = 0; first < 2; first++)
        for (double aspect : {0.7, 1.0, 1.4}) {
            int other = 1 - first;
            size_t nk = other == 0 ? n1 : m1, nl = other == 0 ? m1 : n1;
            for (size_t k = 0; k < nk; k++) {
                double f = 0;
                for (size_t l = 0; l < nl; l++)
                    f = std::max(f, even[other == 0 ? l * n1 + k : k * n1 + l]);
                x[other][k] = std::clamp(aspect * f, lo, hi);
            }
            for (int it = 0; it < 3; it++) {
                fit(first);
                fit(other);
            }
            /* every need met, at what count */
            int ok = 1;
            for (size_t j = 0; j < m1 && ok; j++)
                for (size_t i = 0; i < n1 && ok; i++)
                    ok = surf_tri_need_dir(Q[j * n1 + i], 0, x[1][j], lt, both) <= x[0][i] * (1 + 1e-12);
            double su = 0, sv = 0;
            for (double f : x[0])
                su += f;
            for (double f : x[1])
                sv += f;
            if (ok && su * sv < best) {
                best = su * sv;
                fu = x[0];
                fv = x[1];
            }
        }
    if (best < SURF_TRI_HUGE)
        return;
    fu.assign(n1, 2);   /* no plan met every need: halve, measure again */
    fv.assign(m1, 2);
}

/* Parameters at even steps of the planned density: column k of L made
** f[k] times finer, the density changing by at most SURF_TRI_SMOOTH from
** one piece to the next (a step sitting between the samples). */
static constexpr double SURF_TRI_SMOOTH = 1.5;

static std::vector<double> surf_tri_spread(const std::vector<double> &L, std::vector<double> f)
{
    size_t n = f.size();
    std::vector<double> rho(n);
    for (size_t k = 0; k < n; k++)
        rho[k] = f[k] / (L[k + 1] - L[k]);
    for (size_t k = 1; k < n; k++)
        rho[k] = std::max(rho[k], rho[k - 1] / SURF_TRI_SMOOTH);
    for (size_t k = n - 1; k-- > 0;)
        rho[k] = std::max(rho[k], rho[k + 1] / SURF_TRI_SMOOTH);
    double total = 0;
    for (size_t k = 0; k < n; k++)
        total += f[k] = rho[k] * (L[k + 1] - L[k]);
    size_t count = (size_t)std::max(1.0, std::ceil(total * (1 - 1e-12)));
    count = std::min(count, (size_t)SURF_TRI_MAX_PARAMS);
    std::vector<double> out;
    out.reserve(count + 1);
    out.push_back(L[0]);
    /* lines on a fixed fine grid of the range: surfaces that share an edge
    ** and differ only in where they lie (the quarters of a sphere) plan
    ** with rounding of their own, and must still meet at the same points */
    double quantum = (L[n] - L[0]) * 0x1p-24;
    double step = total / (double)count, acc = 0;
    size_t k = 0;
    for (size_t q = 1; q < count; q++) {
        double target = step * (double)q;
        while (k + 1 < n && acc + f[k] < target)
            acc += f[k++];
        double t = L[k] + (L[k + 1] - L[k]) * std::clamp((target - acc) / f[k], 0.0, 1.0);
        t = L[0] + std::round((t - L[0]) / quantum) * quantum;
        if (t > out.back() && t < L[n])
            out.push_back(t);
    }
    out.push_back(L[n]);
    return out;
}

static int surf_tri_insert(std::vector<double> &L, const std::vector<uint8_t> &pieces)
{
    std::vector<double> out;
    out.reserve(L.size() * 2);
    int any = 0;
    for (size_t k = 0; k + 1 < L.size(); k++) {
        out.push_back(L[k]);
        for (int q = 1; q < pieces[k]; q++) {
            out.push_back(L[k] + (L[k + 1] - L[k]) * q / pieces[k]);
            any = 1;
        }
    }
    out.push_back(L.back());
    L.swap(out);
    return any;
}

/* Pieces a failing cell is cut into along u (ku) and v (kv): the way that
** adds fewer cells to the grid of n x m parameters. */
static void surf_tri_split(const surf_tri_need &q, double lim, int both, size_t n, size_t m, uint8_t *ku,
                           uint8_t *kv)
{
    auto pieces = [](double f) { return (uint8_t)std::clamp(std::ceil(f * (1 + 1e-9)), 2.0, 8.0); };
    double fu = surf_tri_need_dir(q, 0, 1, lim, both), fv = surf_tri_need_dir(q, 1, 1, lim, both);
    double cu = fu < SURF_TRI_HUGE ? (std::ceil(fu) - 1) * (double)(m - 1) : SURF_TRI_HUGE;
    double cv = fv < SURF_TRI_HUGE ? (std::ceil(fv) - 1) * (double)(n - 1) : SURF_TRI_HUGE;
    *ku = *kv = 1;
    if (cu < SURF_TRI_HUGE && cu <= cv)
        *ku = pieces(fu);
    else if (cv < SURF_TRI_HUGE)
        *kv = pieces(fv);
    else
        *ku = *kv = 2;
}

static double *surf_tri_list_copy(const std::vector<double> &L)
{
    auto *p = (double *)emalloc((uint32_t)(L.size() * sizeof(double)));
    if (p)
        std::memcpy(p, L.data(), L.size() * sizeof(double));
    return p;
}

/* invariant 1: both ends present, strictly increasing; the walker steps
** just across a knot, and such a pair becomes one parameter */
static void surf_tri_tidy(std::vector<double> &L, double lo, double hi)
{
    L.push_back(lo);
    L.push_back(hi);
    std::sort(L.begin(), L.end());
    double span = hi - lo, eps = SURF_TRI_PAIR * (span > 0 ? span : 1);
    std::vector<double> out;
    size_t k = 0;
    while (k < L.size()) {
        size_t e = k;
        double sum = 0;
        while (e < L.size() && L[e] - L[k] <= eps)
            sum += L[e++];
        double t = std::clamp(sum / (double)(e - k), lo, hi);
        if (L[k] <= lo + eps)
            t = lo;
        if (L[e - 1] >= hi - eps)
            t = hi;
        if (out.empty() || t > out.back())
            out.push_back(t);
        k = e;
    }
    L.swap(out);
}

/* The grid refined until each cell, split along its better diagonal
** (both: along either), lies within lim of the surface. The first rounds
** place the parameters afresh where the measured deviations ask for them;
** later rounds only cut failing columns and rows. The smallest grid that
** passed is kept, with its diagonals. */
static int surf_tri_refine_grid(surf_obj *obj, double tol, int both, std::vector<double> &U, std::vector<double> &V,
                                std::vector<uint8_t> *flip, surf_tri_progress_fn progress)
{
    double range[4];
    surf_param_range(obj, range);
    surf_tri_tidy(U, range[0], range[2]);
    surf_tri_tidy(V, range[1], range[3]);
    double lim = SURF_TRI_SHARE * tol, lt = SURF_TRI_PLAN * lim;
    surf_tri_pass g, best;
    int have = 0;
    std::vector<surf_tri_need> Q;
    for (int round = 0; round < SURF_TRI_ROUNDS && lim > 0; round++) {
        size_t n = U.size(), m = V.size();
        if (n < 2 || m < 2 || n * m > SURF_TRI_MAX_PARAMS * 4)
            break;
        g.U = U;
        g.V = V;
        if (surf_tri_measure(obj, g, progress) != 0)
            return -1;
        size_t n1 = n - 1, m1 = m - 1, fails = 0;
        Q.resize(n1 * m1);
        g.flip.assign(n1 * m1, 0);
        for (size_t j = 0; j < m1; j++)
            for (size_t i = 0; i < n1; i++) {
                double e0 = surf_tri_cell_err(g, i, j, 0), e1 = surf_tri_cell_err(g, i, j, 1);
                int flip = !both && e1 < e0;
                double e = both ? std::max(e0, e1) : flip ? e1 : e0;
                g.flip[j * n1 + i] = (uint8_t)flip;
                fails += e > lim;
                Q[j * n1 + i] = surf_tri_cell_need(g, i, j, both, e);
            }
        if (!fails && (!have || n1 * m1 < (best.U.size() - 1) * (best.V.size() - 1))) {
            best = std::move(g);   /* g is measured afresh before it is read again */
            g = surf_tri_pass();
            have = 1;
        }
        if (round < (both ? 0 : SURF_TRI_PLANS)) {
            std::vector<double> fu, fv;
            surf_tri_plan(Q, n1, m1, lt, both, fu, fv);
            U = surf_tri_spread(U, fu);
            V = surf_tri_spread(V, fv);
            if (!fails && U.size() == n && V.size() == m)
                break;   /* settled: moving the lines gains no cell */
            continue;
        }
        if (!fails)
            break;
        std::vector<uint8_t> mu(n1, 1), mv(m1, 1);
        for (size_t j = 0; j < m1; j++)
            for (size_t i = 0; i < n1; i++) {
                double e = both ? std::max(surf_tri_cell_err(g, i, j, 0), surf_tri_cell_err(g, i, j, 1))
                                : surf_tri_cell_err(g, i, j, g.flip[j * n1 + i]);
                if (e <= lim)
                    continue;
                uint8_t ku, kv;
                surf_tri_split(Q[j * n1 + i], lim, both, n, m, &ku, &kv);
                mu[i] = std::max(mu[i], ku);
                mv[j] = std::max(mv[j], kv);
            }
        int a = surf_tri_insert(U, mu), b = surf_tri_insert(V, mv);
        if (!a && !b)
            break;
    }
    if (have) {
        U = best.U;
        V = best.V;
    }
    if (flip) {
        flip->clear();
        if (have)
            flip->swap(best.flip);
        else if (g.U == U && g.V == V)
            flip->swap(g.flip);
    }
    return 0;
}

static int surf_tri_lists_out(const std::vector<double> &U, const std::vector<double> &V, uint32_t *nu, uint32_t *nv,
                              double **ulist, double **vlist)
{
    double *nl = surf_tri_list_copy(U), *nvl = surf_tri_list_copy(V);
    if (!nl || !nvl) {
        efree_any(nl);
        efree_any(nvl);
        return -1;
    }
    efree_any(*ulist);
    efree_any(*vlist);
    *ulist = nl;
    *vlist = nvl;
    *nu = (uint32_t)U.size();
    *nv = (uint32_t)V.size();
    return 0;
}

int surf_tri_refine(surf_obj *obj, double tol, uint32_t *nu, uint32_t *nv, double **ulist,
                    double **vlist, surf_tri_progress_fn progress)
{
    std::vector<double> U(*ulist, *ulist + *nu), V(*vlist, *vlist + *nv);
    if (surf_tri_refine_grid(obj, tol, 1, U, V, nullptr, progress) != 0)
        return -1;
    return surf_tri_lists_out(U, V, nu, nv, ulist, vlist);
}

/* ---- shading output ---- */

static uint32_t surf_tri_vertex(surf_obj *obj, double u, double v)
{
    vec2 uv = {u, v};
    vec3 p, n;
    surf_eval(obj, SURF_Q_POINT, &uv, &p);
    if (surf_eval(obj, SURF_Q_NORMAL, &uv, &n) != 0)
        n = {0, 0, 1};
    return shade_vert_add(&p, &n);
}

static int surf_tri_colour(surf_obj *obj)
{
    uint32_t e = surf_entity(obj);
    if (!e)
        return 0;
    ent_header h;
    ent_header_get(&h, e);
    return h.colour;
}

/* flip, when given, names the cells split along 10-01 instead of 00-11. */
static int surf_tri_grid_emit(surf_obj *obj, uint32_t nu, uint32_t nv, const double *ulist, const double *vlist,
                              const uint8_t *flip, surf_tri_progress_fn progress)
{
    uint32_t base = shade_vert_count();
    int colour = surf_tri_colour(obj);
    for (uint32_t r = 0; r < nv; r++) {
        if (progress)
            progress(0);
        if (check_abort())
            return -1;
        for (uint32_t c = 0; c < nu; c++)
            if (surf_tri_vertex(obj, ulist[c], vlist[r]) == SHADE_NO_VERT)
                return -1;   /* invariant 3: no triangle names a missing vertex */
    }
    if (nv < 2)
        return 0;
    for (uint32_t r = 0; r + 1 < nv; r++) {
        if (progress)
            progress(0);
        for (uint32_t c = 0; c + 1 < nu; c++) {
            uint32_t i = base + r * nu + c;
            if (flip && flip[r * (nu - 1) + c]) {
                shade_tri_add(colour, 0, i, i + 1, i + nu);
                shade_tri_add(colour, 0, i + 1, i + 1 + nu, i + nu);
            } else {
                shade_tri_add(colour, 0, i, i + 1, i + 1 + nu);
                shade_tri_add(colour, 0, i, i + 1 + nu, i + nu);
            }
        }
    }
    return 0;
}

int surf_triangulate_grid(surf_obj *obj, uint32_t nu, uint32_t nv, const double *ulist,
                          const double *vlist, surf_tri_progress_fn progress)
{
    return surf_tri_grid_emit(obj, nu, nv, ulist, vlist, nullptr, progress);
}

/* ---- planar meshes of the domain ---- */

int surf_tri_loop_add(surf_tri_loop_ctx *c, const vec2 *p)
{
    if (c->any && std::hypot(p->x - c->last.x, p->y - c->last.y) < c->eps)
        return 0;   /* a repeated point of the boundary */
    if (psolid_loop_add(c->mesh, c->desc, p) != 0)
        return -1;
    c->last = *p;
    c->any = 1;
    return 0;
}

static int surf_tri_region_loop(psolid_mesh *m, region *r, uint32_t loop, uint32_t kind, double eps)
{
    surf_tri_loop_ctx c = {m, psolid_loop_begin(m, kind), {0, 0}, 0, eps};
    if (!c.desc || region_src_select(r, (int32_t)loop) != 0)
        return -1;
    int32_t n = region_src_pt_count(r);
    for (int32_t k = 0; k < n; k++) {
        vec2 p;
        if (region_src_get_pt(&p, r, k) != 0 || surf_tri_loop_add(&c, &p) != 0) {
            psolid_loop_close(m, c.desc);
            return -1;
        }
    }
    /* a loop too small to hold a face is left out */
    psolid_loop_close(m, c.desc);
    return 0;
}

int surf_tri_mesh_from_trim(psolid_mesh **mesh, surf_obj *obj, uint32_t kind)
{
    *mesh = nullptr;
    psolid_mesh *m = psolid_create(SURF_TRI_FACES, 0, 0, 0);
    if (!m)
        return -1;
    double range[4];
    surf_param_range(obj, range);
    region *r = nullptr;
    if (psolid_index_create(m, 1000, 0, range) != 0 || region_build(kind, surf_entity(obj), &r) != 0) {
        psolid_free(m);
        return -1;
    }
    double eps = 1e-9 * std::max(range[2] - range[0], range[3] - range[1]);
    int rc = 0;
    uint32_t outer;
    for (int32_t k = 0; rc == 0 && region_outer_get(&outer, r, k) == 0; k++) {
        rc = surf_tri_region_loop(m, r, outer, 0, eps);
        uint32_t isl;
        for (int32_t after = -1; rc == 0 && region_island_next(&isl, r, after, outer) == 0; after = (int32_t)isl)
            rc = surf_tri_region_loop(m, r, isl, 1, eps);
    }
    region_free(r);
    if (rc != 0) {
        psolid_free(m);
        return -1;
    }
    *mesh = m;
    return 0;
}

int surf_tri_mesh_build(psolid_mesh **mesh, surf_obj *obj, uint32_t mask, int mode)
{
    if (surf_tri_mesh_from_trim(mesh, obj, 1) != 0)
        return -1;
    if (psolid_split_loops(*mesh, mask, mode) != 0) {
        psolid_free(*mesh);
        *mesh = nullptr;
        return -1;
    }
    return 0;
}

int surf_tri_mesh_cut_iso(psolid_mesh *mesh, surf_obj *obj, uint32_t nu, uint32_t nv,
                          const double *ulist, const double *vlist)
{
    double range[4];
    surf_param_range(obj, range);
    /* The lists hold the ends of the range, where the domain of a surface
    ** trimmed at most along its edges begins and ends: a line there, or
    ** beyond the domain, only touches it, and the index walk and the
    ** corners met on the way are spared. The domain's box stays as it is
    ** while lines cut it. */
    double box[4] = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (uint32_t i = 0; i < mesh->nverts; i++) {
        const psolid_vertex *p = psolid_vertex_at(mesh, i);
        box[0] = std::min(box[0], p->x);
        box[1] = std::min(box[1], p->y);
        box[2] = std::max(box[2], p->x);
        box[3] = std::max(box[3], p->y);
    }
    for (uint32_t i = 0; i < nu; i++) {
        if (check_abort())
            return -1;
        if ((ulist[i] <= box[0] || ulist[i] >= box[2]) && psolid_line_idle(mesh, 0, ulist[i]))
            continue;
        vec2 a = {ulist[i], range[1]}, b = {ulist[i], range[3]};
        psolid_cut_line(mesh, &a, &b);
    }
    for (uint32_t j = 0; j < nv; j++) {
        if (check_abort())
            return -1;
        if ((vlist[j] <= box[1] || vlist[j] >= box[3]) && psolid_line_idle(mesh, 1, vlist[j]))
            continue;
        vec2 a = {range[0], vlist[j]}, b = {range[2], vlist[j]};
        psolid_cut_line(mesh, &a, &b);
    }
    return 0;
}

int surf_tri_mesh_cut_box(psolid_mesh *mesh, surf_obj *obj, const double box[4])
{
    double u[2] = {box[0], box[2]}, v[2] = {box[1], box[3]};
    return surf_tri_mesh_cut_iso(mesh, obj, 2, 2, u, v);
}

static void surf_tri_region_pt(void *ctx, void *vertex)
{
    auto *r = (region *)ctx;
    auto *v = (psolid_vertex *)vertex;
    vec2 p = {v->x, v->y};
    region_loop_add_pt(r, r->reserved, &p);
}

static int surf_tri_region_fill(psolid_mesh *mesh, surf_obj *obj, region *r)
{
    uint32_t n = psolid_face_count(mesh);
    if (region_alloc_loops(r, n) != 0)
        return -1;
    r->surface = surf_obj_new();
    if (!r->surface || surf_load_at(r->surface, surf_entity(obj)) != 0)
        return -1;
    surf_open(r->surface);
    surf_param_range(r->surface, r->box);
    uint32_t ended = 0;
    for (uint32_t i = 0; i < n; i++) {
        region_loop_begin(r, ended);
        r->reserved = ended;   /* the loop the face walk fills */
        if (tri_face_visit_from(mesh, i, r, surf_tri_region_pt) == 0 && region_loop_end(r, ended) == 0)
            ended++;
    }
    r->reserved = 0;
    r->loop_count = ended;
    return 0;
}

int surf_tri_mesh_region(psolid_mesh *mesh, surf_obj *obj, region **out)
{
    *out = nullptr;
    auto *r = (region *)emalloc(sizeof(region));
    if (!r)
        return -1;
    std::memset(r, 0, sizeof *r);
    if (surf_tri_region_fill(mesh, obj, r) != 0) {
        region_free(r);
        return -1;
    }
    *out = r;
    return 0;
}

/* ---- the trimmed path ---- */

struct surf_tri_state {
    surf_obj *obj;
    int       colour;
    int       failed;     /* a vertex could not be appended */
};

static surf_tri_progress_fn surf_tri_prog;

static void surf_tri_progress(int) { if (surf_tri_prog) surf_tri_prog(0); }

static void surf_tri_vertex_cb(void *vertex, void *ctx)
{
    auto *s = (surf_tri_state *)ctx;
    auto *v = (psolid_vertex *)vertex;
    if (s->failed) {
        v->index = -1;
        return;
    }
    uint32_t k = surf_tri_vertex(s->obj, v->x, v->y);
    if (k == SHADE_NO_VERT)
        s->failed = 1;
    v->index = k == SHADE_NO_VERT ? -1 : (int32_t)k;
}

static void surf_tri_tri_cb(void *a, void *b, void *c, void *ctx)
{
    auto *s = (surf_tri_state *)ctx;
    auto *va = (psolid_vertex *)a, *vb = (psolid_vertex *)b, *vc = (psolid_vertex *)c;
    if (s->failed || va->index < 0 || vb->index < 0 || vc->index < 0)
        return;
    shade_tri_add(s->colour, 0, (uint32_t)va->index, (uint32_t)vb->index, (uint32_t)vc->index);
}

int surf_triangulate_trimmed(surf_obj *obj, uint32_t nu, uint32_t nv, const double *ulist,
                             const double *vlist, surf_tri_progress_fn progress)
{
    psolid_mesh *m;
    if (surf_tri_mesh_from_trim(&m, obj, 1) != 0)
        return -1;
    if (surf_tri_mesh_cut_iso(m, obj, nu, nv, ulist, vlist) != 0 || psolid_split_loops(m, 3, 4) != 0) {
        psolid_free(m);
        return -1;
    }
    surf_tri_state st = {obj, surf_tri_colour(obj), 0};
    surf_tri_prog = progress;
    int rc = tri_mesh_faces(m, 0, surf_tri_vertex_cb, &st, surf_tri_tri_cb, &st, surf_tri_progress);
    surf_tri_prog = nullptr;
    psolid_free(m);
    if (st.failed)
        return -1;
    return rc == -1 ? -1 : 0;
}

int surf_triangulate(surf_obj *obj, int n, double tol, int (*progress)(int))
{
    uint32_t nu, nv;
    double *ul, *vl;
    if (surf_tri_params(obj, n, tol, 2, &nu, &nv, &ul, &vl) != 0)
        return -1;
    int rc;
    if (surf_has_attr(obj)) {
        rc = surf_tri_refine(obj, SURF_TRI_TRIM * tol, &nu, &nv, &ul, &vl, progress);
        if (rc == 0)
            rc = surf_triangulate_trimmed(obj, nu, nv, ul, vl, progress);
    } else {
        std::vector<double> U(ul, ul + nu), V(vl, vl + nv);
        std::vector<uint8_t> flip;
        rc = surf_tri_refine_grid(obj, tol, 0, U, V, &flip, progress);
        if (rc == 0)
            rc = surf_tri_grid_emit(obj, (uint32_t)U.size(), (uint32_t)V.size(), U.data(), V.data(),
                                    flip.empty() ? nullptr : flip.data(), progress);
    }
    efree_any(ul);
    efree_any(vl);
    return rc;
}
