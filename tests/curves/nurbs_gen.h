/*
** nurbs_gen.h -- random NURBS curves and surfaces for the property tests,
** a reference evaluation from the recursive basis definition, and
** comparison helpers. All arrays come from the per-command pool.
*/
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "curves/n_util.h"

/* Makes clamped test curves and surfaces, evaluates them without the library's evaluator, and
   measures distances between points and curves. One gen_opts describes a curve or one direction of
   a surface; gen_knots turns it into a knot vector, which gen_curve and gen_surf copy into arrays
   they have allocated. Random values are drawn from the caller's engine, so adding, dropping or
   reordering a draw changes what a seeded test receives from there on, including walks pinned by
   hash. The ref_ functions sum basis functions themselves, while curve_pt, surf_pt and curve_dev
   go through the library's evaluation. The caller frees the curves and surfaces made here. */
struct gen_opts {
    int    order;          /* 2..8 */
    int    n;              /* control points, at least order */
    int    rational;       /* weights in [0.3, 3] */
    int    max_mult;       /* largest multiplicity of an interior knot (1..order-1) */
    double t0, t1;         /* knot range */
};

/* The result has order + n knots, sorted: order 4 with 8 points gives 4 copies of t0, 4 interior
   knots and 4 copies of t1. */
inline std::vector<double> gen_knots(std::mt19937 &rng, const gen_opts &o)
{
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    /* The upper limit is raised to 1 at least, because a distribution whose maximum is below its
       minimum is undefined. */
    std::uniform_int_distribution<int>     mult(1, std::max(1, o.max_mult));
    int                 interior = o.n - o.order;
    std::vector<double> inner;
    /* A draw too close to an earlier knot is thrown away and repeated. Each distinct knot blocks
       0.01 of the range on either side within a zone 0.9 wide, so 45 always find room; with many
       more the loop might not end. */
    while ((int)inner.size() < interior) {
        /* keep distinct knots well apart so that no tolerance snaps them */
        double v = o.t0 + (o.t1 - o.t0) * (0.05 + 0.9 * uni(rng));
        bool   close = false;
        for (double w : inner)
            if (w != v && std::fabs(w - v) < 0.01 * (o.t1 - o.t0))
                close = true;
        if (close)
            continue;
        /* The last group is cut to the places left: with 4 knots wanted and 3 in place, a drawn
           multiplicity of 3 adds one. */
        int m = std::min(mult(rng), interior - (int)inner.size());
        for (int i = 0; i < m; i++)
            inner.push_back(v);
    }
    std::sort(inner.begin(), inner.end());
    std::vector<double> k((size_t)o.order, o.t0);
    k.insert(k.end(), inner.begin(), inner.end());
    k.insert(k.end(), (size_t)o.order, o.t1);
    return k;
}

/* A clamped curve with random interior knots and points in [-10, 10]^3. */
inline void gen_curve(std::mt19937 &rng, const gen_opts &o, nurbs_curve *c)
{
    /* Weights stay well above 0, so the weighted sum that a rational point is divided by cannot
       vanish. */
    std::uniform_real_distribution<double> pos(-10.0, 10.0), wt(0.3, 3.0);
    nurbs_curve_init(c);
    nurbs_curve_alloc(c, (uint32_t)o.n, (uint32_t)o.order);
    c->order = (uint32_t)o.order;
    c->n     = (uint32_t)o.n;
    /* The knots are drawn before the points; swapping the two would change every seeded curve. */
    std::vector<double> k = gen_knots(rng, o);
    memcpy(c->knots, k.data(), k.size() * sizeof(double));
    /* Braces evaluate their entries from left to right, which fixes the order of the draws. A
       weight is drawn only for a rational curve, so from one seed the plain and the rational curve
       share the knots and the first point, then part. */
    for (int i = 0; i < o.n; i++)
        c->cps[i] = nurbs_cp{pos(rng), pos(rng), pos(rng), o.rational ? wt(rng) : 1.0};
    c->flags = o.rational ? NURBS_RATIONAL : 0;
    /* The usable range runs from knots[order - 1] to knots[n]. For order 4 and 8 points these are
       indices 3 and 8, the last copy of t0 and the first of t1. */
    c->t0    = c->knots[o.order - 1];
    c->t1    = c->knots[o.n];
}

/* The rational argument alone decides on weights; the rational fields of ou and ov are not read. */
inline void gen_surf(std::mt19937 &rng, const gen_opts &ou, const gen_opts &ov, int rational,
              nurbs_surf *s)
{
    std::uniform_real_distribution<double> pos(-10.0, 10.0), wt(0.3, 3.0);
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, (uint32_t)ou.n, (uint32_t)ov.n, (uint32_t)ou.order, (uint32_t)ov.order);
    s->order_u = (uint32_t)ou.order;
    s->order_v = (uint32_t)ov.order;
    s->n_u     = (uint32_t)ou.n;
    s->n_v     = (uint32_t)ov.n;
    std::vector<double> ku = gen_knots(rng, ou), kv = gen_knots(rng, ov);
    memcpy(s->knots_u, ku.data(), ku.size() * sizeof(double));
    memcpy(s->knots_v, kv.data(), kv.size() * sizeof(double));
    /* The net is filled in storage order, u fastest, with row j starting at j * n_u. */
    for (int i = 0; i < ou.n * ov.n; i++)
        s->net[i] = nurbs_cp{pos(rng), pos(rng), pos(rng), rational ? wt(rng) : 1.0};
    s->flags      = rational ? NURBS_RATIONAL : 0;
    s->u_range[0] = ku[(size_t)ou.order - 1];
    s->u_range[1] = ku[(size_t)ou.n];
    s->v_range[0] = kv[(size_t)ov.order - 1];
    s->v_range[1] = kv[(size_t)ov.n];
}

/* The knots must number order + cps.size(), since they are copied by their own count into an array
   allocated for that many. The returned struct carries the pointers to the pool arrays, so one
   nurbs_curve_free by the caller releases them. */
inline nurbs_curve make_curve(int order, const std::vector<double> &knots,
                       const std::vector<nurbs_cp> &cps, int rational)
{
    nurbs_curve c;
    nurbs_curve_init(&c);
    nurbs_curve_alloc(&c, (uint32_t)cps.size(), (uint32_t)order);
    c.order = (uint32_t)order;
    c.n     = (uint32_t)cps.size();
    memcpy(c.knots, knots.data(), knots.size() * sizeof(double));
    /* An empty vector may hand out a null pointer, which memcpy must not be given even for zero
       bytes. */
    if (!cps.empty())
        memcpy(c.cps, cps.data(), cps.size() * sizeof(nurbs_cp));
    c.flags = rational ? NURBS_RATIONAL : 0;
    c.t0    = knots[(size_t)order - 1];
    c.t1    = knots[cps.size()];
    return c;
}

/* N(i, p)(t) by its recursive definition; the last span is closed so that
** the end of the range has a value. */
inline double ref_basis(const double *U, int nk, int i, int p, double t, double end)
{
    /* Spans are half open, so at a knot only the span starting there claims t and nothing is
       counted twice. */
    if (p == 0) {
        if (U[i] <= t && t < U[i + 1])
            return 1.0;
        /* At the end of the range the last span of non-zero length takes the value: with knots 0,
           0, 1, 1 and t = 1 that is i = 1. */
        if (t == end && U[i] < U[i + 1] && U[i + 1] == end)
            return 1.0;
        return 0.0;
    }
    double a = 0, b = 0;
    double d1 = U[i + p] - U[i], d2 = U[i + p + 1] - U[i + 1];
    /* A repeated knot can make the divisor 0; the term then counts as 0 by the usual convention
       for 0/0. */
    if (d1 > 0)
        a = (t - U[i]) / d1 * ref_basis(U, nk, i, p - 1, t, end);
    if (d2 > 0)
        b = (U[i + p + 1] - t) / d2 * ref_basis(U, nk, i + 1, p - 1, t, end);
    return a + b;
}

/* Reference point of a curve from the Cox-de Boor recursion (plain form). */
inline vec3 ref_curve_point(const nurbs_curve *c, double t)
{
    int    p = (int)c->order - 1, nk = (int)(c->order + c->n);
    double end = c->knots[c->n];
    double x = 0, y = 0, z = 0, w = 0;
    for (int i = 0; i < (int)c->n; i++) {
        double N = ref_basis(c->knots, nk, i, p, t, end);
        /* The points are taken as plain, not yet multiplied by their weights, so a curve in
           homogeneous state must not be passed. */
        double cw = (c->flags & NURBS_RATIONAL) ? c->cps[i].w : 1.0;
        x += N * cw * c->cps[i].x;
        y += N * cw * c->cps[i].y;
        z += N * cw * c->cps[i].z;
        w += N * cw;
    }
    /* Inside the range the basis functions sum to 1, so a curve without weights is divided by 1 up
       to rounding. Outside the knots all of them are 0 and the quotient is not a number. */
    return vec3{x / w, y / w, z / w};
}

inline vec3 ref_surf_point(const nurbs_surf *s, double u, double v)
{
    int    p = (int)s->order_u - 1, q = (int)s->order_v - 1;
    int    nku = (int)(s->order_u + s->n_u), nkv = (int)(s->order_v + s->n_v);
    double x = 0, y = 0, z = 0, w = 0;
    for (int j = 0; j < (int)s->n_v; j++) {
        double Nv = ref_basis(s->knots_v, nkv, j, q, v, s->knots_v[s->n_v]);
        /* A row without influence at v adds nothing to the sums, so skipping it only saves the
           recursion in u. */
        if (Nv == 0)
            continue;
        for (int i = 0; i < (int)s->n_u; i++) {
            double          Nu = ref_basis(s->knots_u, nku, i, p, u, s->knots_u[s->n_u]);
            const nurbs_cp &P  = s->net[(size_t)j * s->n_u + i];
            double          cw = (s->flags & NURBS_RATIONAL) ? P.w : 1.0;
            double          f  = Nu * Nv * cw;
            x += f * P.x;
            y += f * P.y;
            z += f * P.z;
            w += f;
        }
    }
    return vec3{x / w, y / w, z / w};
}

/* Largest absolute coordinate of the control points (x, y, z), at least 1. */
inline double curve_scale(const nurbs_curve *c)
{
    double s = 1.0;
    for (uint32_t i = 0; i < c->n; i++) {
        /* In homogeneous state the coordinates are stored multiplied by the weight and must be
           divided to give the real position. */
        double w = (c->state & NURBS_HOMOGENEOUS) ? c->cps[i].w : 1.0;
        s        = std::max({s, std::fabs(c->cps[i].x / w), std::fabs(c->cps[i].y / w),
                             std::fabs(c->cps[i].z / w)});
    }
    return s;
}

inline double pt_dist(const vec3 &a, const vec3 &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

inline vec3 curve_pt(const nurbs_curve *c, double t)
{
    vec3 p;
    nurbs_curve_eval(c, t, 0, &p);
    return p;
}

inline vec3 surf_pt(const nurbs_surf *s, double u, double v)
{
    vec3 p;
    nurbs_surf_eval_derivs(s, u, v, 0, &p);
    return p;
}

/* Largest distance between the two curves over n + 1 samples of [lo, hi],
** the second evaluated at s0 + (t - lo) * ds when use_map is set. */
inline double curve_dev(const nurbs_curve *a, const nurbs_curve *b, double lo, double hi, int n,
                        double s0 = 0, double ds = 1, int use_map = 0)
{
    double dev = 0;
    for (int i = 0; i <= n; i++) {
        double t  = lo + (hi - lo) * i / n;
        /* For a second curve running over [0, 2] while the first runs over [0, 1], s0 = 0 and ds =
           2 compare t = 0.25 with 0.5. */
        double tb = use_map ? s0 + (t - lo) * ds : t;
        dev       = std::max(dev, pt_dist(curve_pt(a, t), curve_pt(b, tb)));
    }
    return dev;
}
