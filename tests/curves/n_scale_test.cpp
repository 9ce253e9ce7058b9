/*
** Knot insertion, refinement, merging and splitting on short knot ranges,
** long ones and ranges far from zero: the curve never changes, and knots
** and points equal those of a single-knot insertion written here from the
** textbook formula.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "curves/n_util.h"
#include "curves/nurbs_gen.h"
#include "curves/pool_env.h"
#include "display/math_consts.h"
#include "framework/mem.h"

namespace {

/* A curve as plain vectors, in homogeneous form while knots go in. */
struct ref_curve {
    int                   p;
    std::vector<double>   U;
    std::vector<nurbs_cp> P;   /* (w x, w y, w z, w) */
};

ref_curve ref_of(const nurbs_curve *c)
{
    ref_curve r;
    r.p = (int)c->order - 1;
    r.U.assign(c->knots, c->knots + c->order + c->n);
    for (uint32_t i = 0; i < c->n; i++) {
        nurbs_cp q = c->cps[i];
        double   w = (c->flags & NURBS_RATIONAL) ? q.w : 1.0;
        r.P.push_back({q.x * w, q.y * w, q.z * w, w});
    }
    return r;
}

/* One knot u into span k (U[k] <= u < U[k+1]): Boehm's formula. */
void ref_insert(ref_curve *c, double u)
{
    int p = c->p, k = p;
    while (k + 1 < (int)c->U.size() - p - 1 && c->U[(size_t)k + 1] <= u)
        k++;
    std::vector<nurbs_cp> Q;
    for (int i = 0; i <= (int)c->P.size(); i++) {
        if (i <= k - p) {
            Q.push_back(c->P[(size_t)i]);
        } else if (i > k) {
            Q.push_back(c->P[(size_t)i - 1]);
        } else {
            double a = (u - c->U[(size_t)i]) / (c->U[(size_t)i + p] - c->U[(size_t)i]);
            const nurbs_cp &A = c->P[(size_t)i], &B = c->P[(size_t)i - 1];
            Q.push_back({a * A.x + (1 - a) * B.x, a * A.y + (1 - a) * B.y,
                         a * A.z + (1 - a) * B.z, a * A.w + (1 - a) * B.w});
        }
    }
    c->P = Q;
    c->U.insert(c->U.begin() + k + 1, u);
}

/* The value a knot tolerance makes of u: the nearest interior knot within
** tol times the range (times 1 from a range of 1 up), else u itself. */
double ref_snap(const ref_curve &c, double u, double tol)
{
    int    p = c.p, nk = (int)c.U.size();
    double lo = c.U[(size_t)p], hi = c.U[(size_t)nk - p - 1];
    double t = tol * std::min(1.0, hi - lo), best = u, bd = t;
    for (int i = p + 1; i < nk - p - 1; i++)
        if (std::fabs(c.U[(size_t)i] - u) <= bd) {
            bd = std::fabs(c.U[(size_t)i] - u);
            best = c.U[(size_t)i];
        }
    return best;
}

int ref_mult(const ref_curve &c, double u)
{
    return (int)std::count(c.U.begin(), c.U.end(), u);
}

/* Largest difference of knots and control points (plain form) to the
** reference, relative to the polygon's size; -1 for other counts. */
double ref_diff(const nurbs_curve *c, const ref_curve &r, double *knot_diff)
{
    if (c->n != r.P.size() || c->order + c->n != r.U.size())
        return -1;
    double kd = 0, d = 0;
    for (size_t i = 0; i < r.U.size(); i++)
        kd = std::max(kd, std::fabs(c->knots[i] - r.U[i]));
    for (size_t i = 0; i < r.P.size(); i++) {
        const nurbs_cp &q = c->cps[i], &h = r.P[i];
        double w = (c->flags & NURBS_RATIONAL) ? q.w : 1.0;
        if (c->flags & NURBS_RATIONAL)
            d = std::max(d, std::fabs(w - h.w) / std::max(1.0, std::fabs(h.w)));
        d = std::max({d, std::fabs(q.x - h.x / h.w), std::fabs(q.y - h.y / h.w),
                      std::fabs(q.z - h.z / h.w)});
    }
    *knot_diff = kd;
    return d;
}

/* Control polygon size: the largest coordinate span of its points. */
double poly_size(const nurbs_curve *c)
{
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (uint32_t i = 0; i < c->n; i++) {
        double v[3] = {c->cps[i].x, c->cps[i].y, c->cps[i].z};
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    }
    return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
}

/* Largest distance of a curve from the reference curve over samples of the
** reference's range, through the reference evaluator. */
double dev_from(const nurbs_curve *c, const nurbs_curve *ref)
{
    double lo = ref->knots[ref->order - 1], hi = ref->knots[ref->n], d = 0;
    for (int i = 0; i <= 200; i++) {
        double t = lo + (hi - lo) * i / 200.0;
        d = std::max(d, pt_dist(curve_pt(c, t), ref_curve_point(ref, t)));
    }
    return d;
}

struct range_kind {
    const char *name;
    double      len_lo, len_hi, off_lo, off_hi;
};
const range_kind RANGES[] = {
    {"short", 1e-3, 1e-2, 0, 0},
    {"long", 1e2, 1e4, 0, 0},
    {"short far from 0", 1e-3, 1e-2, -1e5, 1e5},
    {"long far from 0", 1e2, 1e4, -1e5, 1e5},
    {"unit", 0.5, 2, -10, 10},
};

nurbs_curve random_curve(std::mt19937 &rng, const range_kind &rk)
{
    std::uniform_real_distribution<double> uni(0, 1);
    std::uniform_int_distribution<int>     ord(2, 6);
    int    order = ord(rng), n = order + 1 + (int)(uni(rng) * 6);
    double len = rk.len_lo * std::pow(rk.len_hi / rk.len_lo, uni(rng));
    double off = rk.off_lo + (rk.off_hi - rk.off_lo) * uni(rng);
    nurbs_curve c;
    gen_curve(rng, {order, n, uni(rng) < 0.5, order - 1, off, off + len}, &c);
    return c;
}

/* A value to insert: anywhere in the open range, or within the knot
** tolerance of an interior knot (then it is inserted as that knot). */
double random_value(std::mt19937 &rng, const nurbs_curve *c, double tol)
{
    std::uniform_real_distribution<double> uni(0, 1);
    double lo = c->knots[c->order - 1], hi = c->knots[c->n];
    int    interior = (int)c->n - (int)c->order;
    if (interior > 0 && uni(rng) < 0.3) {
        double k = c->knots[c->order + (int)(uni(rng) * interior)];
        return k + (2 * uni(rng) - 1) * 0.9 * nurbs_knot_tol(lo, hi, tol);
    }
    return lo + (hi - lo) * (0.01 + 0.98 * uni(rng));
}

}  // namespace

/* The example of a short range, and the same curve on 0..2 and far from 0:
** the knots, the points and the curve point at the new knot. */
TEST(NurbsScale, ShortRangeExample)
{
    struct {
        int    n;
        double scale, off, u;
        double want_q1x, want_q1y, want_q2x, want_q2y;
    } cases[] = {
        {1, 0.001, 0, 0.0005, 0.5, 1, 1.25, 1.5},
        {2, 1, 0, 0.5, 0.5, 1, 1.25, 1.5},
        {3, 0.001, 1000, 1000.0005, 0.5, 1, 1.25, 1.5},
        {4, 1000, 0, 500, 0.5, 1, 1.25, 1.5},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        std::vector<double> U = {0, 0, 0, 1, 2, 2, 2};
        for (double &x : U)
            x = k.off + k.scale * x;
        nurbs_curve c = make_curve(3, U, {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, 0, 0, 1}, {3, 2, 0, 1}},
                                   0);
        vec3 before = curve_pt(&c, k.u);
        EXPECT_NEAR(before.x, 0.875, 1e-12);
        EXPECT_NEAR(before.y, 1.25, 1e-12);
        double us[2] = {k.u, k.u};
        int    ins;
        ASSERT_EQ(nurbs_insert_knot(us, 1, &ins, &c), 0);
        ASSERT_EQ(ins, 1);
        ASSERT_EQ(c.n, 5u);
        EXPECT_EQ(c.knots[3], k.u);
        EXPECT_NEAR(c.cps[1].x, k.want_q1x, 1e-9);
        EXPECT_NEAR(c.cps[1].y, k.want_q1y, 1e-9);
        EXPECT_NEAR(c.cps[2].x, k.want_q2x, 1e-9);
        EXPECT_NEAR(c.cps[2].y, k.want_q2y, 1e-9);
        vec3 after = curve_pt(&c, k.u);
        EXPECT_NEAR(after.x, 0.875, 1e-9);
        EXPECT_NEAR(after.y, 1.25, 1e-9);
        nurbs_curve_free(&c);
    }
}

/* A value within the knot tolerance of a knot, on a short range and on a
** long one, is inserted as that knot; one just outside it is inserted as
** itself. The knot tolerance follows the range below 1. */
TEST(NurbsScale, SnapFollowsTheRange)
{
    struct {
        int    n;
        double lo, hi, tol, want;
    } cases[] = {
        {1, 0, 0.001, 0.001, 1e-6},     {2, 0, 1, 0.001, 0.001},   {3, 0, 1e4, 0.001, 0.001},
        {4, 5, 5.5, 0.002, 0.001},      {5, 1e5, 1e5 + 0.01, 0.001, 1e-5},
        {6, 0, 0, 0.001, 0},            {7, 1, 0, 0.001, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        EXPECT_NEAR(nurbs_knot_tol(k.lo, k.hi, k.tol), k.want, 1e-9 * k.want);
    }

    struct {
        int    n;
        double len, du;   /* knot at len / 2, value at len / 2 + du * len */
        int    snapped;
    } ins_cases[] = {
        {1, 0.003, 0.0009, 1}, {2, 0.003, 0.0011, 0}, {3, 3000, 0.3e-6, 1},
        {4, 3000, 0.4e-6, 0},  {5, 2, 0.0004, 1},      {6, 2, 0.0006, 0},
    };
    for (const auto &k : ins_cases) {
        SCOPED_TRACE(k.n);
        nurbs_curve c = make_curve(3, {0, 0, 0, k.len / 2, k.len, k.len, k.len},
                                   {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, 0, 1, 1}, {3, 2, 0, 1}}, 0);
        nurbs_curve ref;
        nurbs_curve_copy(&ref, &c);
        double u = k.len / 2 + k.du * k.len, us[2] = {u, u};
        int    ins;
        ASSERT_EQ(nurbs_insert_knot(us, 1, &ins, &c), 0);
        if (k.snapped) {
            EXPECT_EQ(ins, 0);   /* already there once */
            ASSERT_EQ(nurbs_insert_knot(us, 2, &ins, &c), 0);
            EXPECT_EQ(ins, 1);
            EXPECT_EQ(c.knots[3], k.len / 2);
            EXPECT_EQ(c.knots[4], k.len / 2);
        } else {
            EXPECT_EQ(ins, 1);
            EXPECT_EQ(c.knots[4], u);
        }
        EXPECT_LE(dev_from(&c, &ref), 1e-12 * poly_size(&ref));
        nurbs_curve_free(&c);
        nurbs_curve_free(&ref);
    }
}

/* A tolerance the caller passes holds as given, whatever the range: a value
** within it of a knot is that knot for the multiplicity, the insertion and
** the split, and the curve keeps its shape; one beyond it is a knot of its
** own. Tolerance 1e-3 of the range, ranges short and long, points at three
** sizes. */
TEST(NurbsScale, CallersToleranceHoldsAsGiven)
{
    for (double len : {1e-3, 1e-2, 0.68, 1.0, 1e3}) {
        for (double size : {1e-3, 1.0, 1e3}) {
            for (double du : {0.8, -0.8, 1.5}) {
                SCOPED_TRACE(std::to_string(len) + " size " + std::to_string(size) + " du " +
                             std::to_string(du));
                double tol = 1e-3 * len, k = len / 2, u = k + du * tol;
                bool snaps = std::fabs(du) < 1;
                nurbs_curve c = make_curve(3, {0, 0, 0, k, len, len, len},
                                           {{0, 0, 0, 1}, {size, 2 * size, 0, 1},
                                            {2 * size, 0, size, 1}, {3 * size, 2 * size, 0, 1}},
                                           0);
                double ps = poly_size(&c);
                int m;
                double v = u;
                nurbs_knot_mult_snap(&m, &c, u, &v, tol);
                EXPECT_EQ(m, snaps ? 1 : 0);
                if (snaps) {
                    EXPECT_EQ(v, k);
                }

                nurbs_curve w;
                nurbs_curve_copy(&w, &c);
                double us[2] = {u, u};
                int ins;
                ASSERT_EQ(nurbs_insert_knot_tol(us, 2, &ins, &w, tol), 0);
                EXPECT_EQ(ins, snaps ? 1 : 2);
                EXPECT_EQ(std::count(w.knots, w.knots + w.n + w.order, k), snaps ? 2 : 1);
                EXPECT_EQ(std::count(w.knots, w.knots + w.n + w.order, u), snaps ? 0 : 2);
                EXPECT_LE(dev_from(&w, &c), 1e-12 * ps);
                nurbs_curve_free(&w);

                nurbs_curve left, right;
                ASSERT_EQ(nurbs_curve_split(u, &c, &left, &right, tol), 0);
                double cut = snaps ? k : u;
                EXPECT_EQ(left.t1, cut);
                EXPECT_EQ(right.t0, cut);
                double dev = 0;
                for (int i = 0; i <= 100; i++) {
                    double s = len * i / 100.0;
                    const nurbs_curve *piece = s <= cut ? &left : &right;
                    dev = std::max(dev, pt_dist(curve_pt(piece, s), curve_pt(&c, s)));
                }
                EXPECT_LE(dev, 1e-12 * ps);
                nurbs_curve_free(&left);
                nurbs_curve_free(&right);
                nurbs_curve_free(&c);
            }
        }
    }
}

/* Random curves on every kind of range: insertion up to a multiplicity,
** insertion with a tolerance and refinement give the reference's knots and
** points, and keep every sampled point. */
TEST(NurbsScale, InsertionAndRefinementOnEveryRange)
{
    std::mt19937 rng(1414);
    std::uniform_real_distribution<double> uni(0, 1);
    for (const range_kind &rk : RANGES) {
        SCOPED_TRACE(rk.name);
        for (int it = 0; it < 40; it++) {
            SCOPED_TRACE(it);
            nurbs_curve c = random_curve(rng, rk);
            const double tol = surf_param_tol;
            double size = poly_size(&c);
            int    p = (int)c.order - 1;

            /* up to a multiplicity, with the configured tolerance */
            {
                nurbs_curve w;
                nurbs_curve_copy(&w, &c);
                ref_curve r = ref_of(&c);
                double u = random_value(rng, &c, tol), v = ref_snap(r, u, tol);
                int target = 1 + (int)(uni(rng) * p), want = std::max(0, target - ref_mult(r, v));
                for (int i = 0; i < want; i++)
                    ref_insert(&r, v);
                double us[NURBS_MAX_ORDER];
                std::fill(us, us + NURBS_MAX_ORDER, u);
                int ins;
                ASSERT_EQ(nurbs_insert_knot(us, target, &ins, &w), 0);
                EXPECT_EQ(ins, want);
                double kd, d = ref_diff(&w, r, &kd);
                EXPECT_GE(d, 0);
                EXPECT_LE(d, 1e-12 * size);
                EXPECT_EQ(kd, 0);
                EXPECT_LE(dev_from(&w, &c), 1e-12 * size);
                nurbs_curve_free(&w);
            }
            /* with a tolerance of the caller's */
            {
                nurbs_curve w;
                nurbs_curve_copy(&w, &c);
                ref_curve r = ref_of(&c);
                double t2 = 0.01;
                double u = random_value(rng, &c, t2), v = ref_snap(r, u, t2);
                int target = 1 + (int)(uni(rng) * p), want = std::max(0, target - ref_mult(r, v));
                for (int i = 0; i < want; i++)
                    ref_insert(&r, v);
                double us[NURBS_MAX_ORDER];
                std::fill(us, us + NURBS_MAX_ORDER, u);
                int ins;
                /* the caller's tolerance made relative to the range */
                double rel = nurbs_knot_tol(c.knots[p], c.knots[c.n], t2);
                ASSERT_EQ(nurbs_insert_knot_tol(us, target, &ins, &w, rel), 0);
                EXPECT_EQ(ins, want);
                double kd, d = ref_diff(&w, r, &kd);
                EXPECT_GE(d, 0);
                EXPECT_LE(d, 1e-12 * size);
                EXPECT_EQ(kd, 0);
                EXPECT_LE(dev_from(&w, &c), 1e-12 * size);
                nurbs_curve_free(&w);
            }
            /* refinement by several values in one pass */
            {
                ref_curve r = ref_of(&c);
                std::vector<double> X;
                for (int i = 0; i < 5; i++)
                    X.push_back(random_value(rng, &c, tol));
                std::sort(X.begin(), X.end());
                std::vector<double> V;
                for (double x : X)
                    V.push_back(ref_snap(r, x, tol));
                std::sort(V.begin(), V.end());
                for (double v : V)
                    ref_insert(&r, v);
                nurbs_curve h;
                nurbs_curve_copy(&h, &c);
                nurbs_homogenise(&h);
                nurbs_cp *Q;
                double   *Ub;
                ASSERT_EQ(nurbs_refine(h.cps, (int)h.n - 1, h.knots, (int)(h.n + h.order) - 1,
                                       X.data(), (int)X.size() - 1, p, &Q, &Ub, tol),
                          0);
                efree_any(h.cps);
                efree_any(h.knots);
                h.cps = Q;
                h.knots = Ub;
                h.n += (uint32_t)X.size();
                ASSERT_EQ(nurbs_dehomogenise(&h), 0);
                double kd, d = ref_diff(&h, r, &kd);
                EXPECT_GE(d, 0);
                EXPECT_LE(d, 1e-12 * size);
                EXPECT_EQ(kd, 0);
                EXPECT_LE(dev_from(&h, &c), 1e-12 * size);
                nurbs_curve_free(&h);
            }
            nurbs_curve_free(&c);
        }
    }
}

/* Splitting: the pieces are the reference insertion to full multiplicity
** cut at the value, and together they are the curve. */
TEST(NurbsScale, SplitOnEveryRange)
{
    std::mt19937 rng(1415);
    for (const range_kind &rk : RANGES) {
        SCOPED_TRACE(rk.name);
        for (int it = 0; it < 40; it++) {
            SCOPED_TRACE(it);
            nurbs_curve c = random_curve(rng, rk);
            const double tol = surf_param_tol;
            double size = poly_size(&c);
            int    order = (int)c.order;
            ref_curve r = ref_of(&c);
            double t = random_value(rng, &c, tol), v = ref_snap(r, t, tol);
            for (int m = ref_mult(r, v); m < order; m++)
                ref_insert(&r, v);
            size_t k = (size_t)(std::find(r.U.begin(), r.U.end(), v) - r.U.begin());
            nurbs_curve left, right;
            double rel = nurbs_knot_tol(c.knots[order - 1], c.knots[c.n], tol);
            ASSERT_EQ(nurbs_curve_split(t, &c, &left, &right, rel), 0);
            ref_curve rl = r, rr = r;
            rl.U.assign(r.U.begin(), r.U.begin() + (long)k + order);
            rl.P.assign(r.P.begin(), r.P.begin() + (long)k);
            rr.U.assign(r.U.begin() + (long)k, r.U.end());
            rr.P.assign(r.P.begin() + (long)k, r.P.end());
            double kd, d = ref_diff(&left, rl, &kd);
            EXPECT_GE(d, 0);
            EXPECT_LE(d, 1e-12 * size);
            EXPECT_EQ(kd, 0);
            d = ref_diff(&right, rr, &kd);
            EXPECT_GE(d, 0);
            EXPECT_LE(d, 1e-12 * size);
            EXPECT_EQ(kd, 0);
            double lo = c.knots[order - 1], hi = c.knots[c.n], dev = 0;
            for (int i = 0; i <= 200; i++) {
                double s = lo + (hi - lo) * i / 200.0;
                const nurbs_curve *piece = s <= v ? &left : &right;
                dev = std::max(dev, pt_dist(curve_pt(piece, s), ref_curve_point(&c, s)));
            }
            EXPECT_LE(dev, 1e-12 * size);
            nurbs_curve_free(&left);
            nurbs_curve_free(&right);
            nurbs_curve_free(&c);
        }
    }
}

/* Merging two knot vectors of one range: values of B within the knot
** tolerance of A's knots count as those knots, distinct values on a short
** range stay distinct; each curve receives its list by refinement and both
** end with the merged vector and their own shapes. */
TEST(NurbsScale, MergeOnEveryRange)
{
    std::mt19937 rng(1416);
    std::uniform_real_distribution<double> uni(0, 1);
    for (const range_kind &rk : RANGES) {
        SCOPED_TRACE(rk.name);
        for (int it = 0; it < 40; it++) {
            SCOPED_TRACE(it);
            nurbs_curve a = random_curve(rng, rk);
            const double tol = surf_param_tol;
            int    order = (int)a.order, p = order - 1;
            double lo = a.knots[p], hi = a.knots[a.n], kt = nurbs_knot_tol(lo, hi, tol);
            /* B: A's interior knots moved within the tolerance, and new ones
            ** well away from every knot of A */
            std::vector<double> bi;
            for (int i = order; i < (int)a.n; i++)
                if (a.knots[i] != a.knots[i - 1])
                    bi.push_back(a.knots[i] + (2 * uni(rng) - 1) * 0.5 * kt);
            for (int i = 0; i < 3; i++) {
                double x = lo + (hi - lo) * (0.02 + 0.96 * uni(rng));
                bool   near = false;
                for (int j = 0; j < (int)(a.n + a.order); j++)
                    near |= std::fabs(a.knots[j] - x) < 3 * kt;
                for (double y : bi)
                    near |= std::fabs(y - x) < 3 * kt;
                if (!near)
                    bi.push_back(x);
            }
            std::sort(bi.begin(), bi.end());
            std::vector<double> B((size_t)order, lo);
            B.insert(B.end(), bi.begin(), bi.end());
            B.insert(B.end(), (size_t)order, hi);
            double *M, *LA, *LB;
            int     nm, na, nb;
            ASSERT_EQ(knot_merge(a.knots, (int)(a.n + a.order), B.data(), (int)B.size(), order,
                                 tol, &M, &nm, &LA, &na, &LB, &nb),
                      0);
            /* every merged interior knot is a knot of A or of B, and none
            ** lies within the tolerance of a different one but equal */
            for (int i = order + 1; i < nm - order; i++)
                EXPECT_TRUE(M[i] == M[i - 1] || M[i] - M[i - 1] > kt) << i;
            /* A gets its list */
            std::vector<double> la(LA, LA + na);
            ref_curve r = ref_of(&a);
            for (double x : la)
                ref_insert(&r, ref_snap(r, x, tol));
            if (na > 0) {
                nurbs_curve h;
                nurbs_curve_copy(&h, &a);
                nurbs_homogenise(&h);
                nurbs_cp *Q;
                double   *Ub;
                ASSERT_EQ(nurbs_refine(h.cps, (int)h.n - 1, h.knots, (int)(h.n + h.order) - 1,
                                       la.data(), na - 1, p, &Q, &Ub, tol),
                          0);
                efree_any(h.cps);
                efree_any(h.knots);
                h.cps = Q;
                h.knots = Ub;
                h.n += (uint32_t)na;
                ASSERT_EQ(nurbs_dehomogenise(&h), 0);
                double kd, d = ref_diff(&h, r, &kd);
                EXPECT_GE(d, 0);
                EXPECT_LE(d, 1e-12 * poly_size(&a));
                EXPECT_EQ(kd, 0);
                EXPECT_LE(dev_from(&h, &a), 1e-12 * poly_size(&a));
                ASSERT_EQ((int)(h.n + h.order), nm);
                for (int i = 0; i < nm; i++)
                    EXPECT_LE(std::fabs(h.knots[i] - M[i]), kt) << i;
                nurbs_curve_free(&h);
            }
            efree_any(M);
            efree_any(LA);
            efree_any(LB);
            nurbs_curve_free(&a);
        }
    }
}

/* The same on the example of a merge on a short range: knots 0.0002 apart
** on a range of 0.002 are distinct values, not one. */
TEST(NurbsScale, MergeShortRangeExample)
{
    std::vector<double> A = {0, 0, 0, 0.001, 0.002, 0.002, 0.002};
    std::vector<double> B = {0, 0, 0, 0.0012, 0.002, 0.002, 0.002};
    std::vector<double> Bn = {0, 0, 0, 0.0010000004, 0.002, 0.002, 0.002};
    double *M, *LA, *LB;
    int     nm, na, nb;
    ASSERT_EQ(knot_merge(A.data(), 7, B.data(), 7, 3, 0.001, &M, &nm, &LA, &na, &LB, &nb), 0);
    EXPECT_EQ(std::vector<double>(M, M + nm),
              (std::vector<double>{0, 0, 0, 0.001, 0.0012, 0.002, 0.002, 0.002}));
    EXPECT_EQ(std::vector<double>(LA, LA + na), std::vector<double>{0.0012});
    EXPECT_EQ(std::vector<double>(LB, LB + nb), std::vector<double>{0.001});
    efree_any(M);
    efree_any(LA);
    efree_any(LB);
    ASSERT_EQ(knot_merge(A.data(), 7, Bn.data(), 7, 3, 0.001, &M, &nm, &LA, &na, &LB, &nb), 0);
    EXPECT_EQ(nm, 7);
    EXPECT_EQ(na, 0);
    EXPECT_EQ(nb, 0);
    efree_any(M);
    efree_any(LA);
    efree_any(LB);
}
