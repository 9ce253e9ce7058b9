/*
** Evaluation of in-memory NURBS curves and surfaces: span search, basis
** functions, points against the recursive definition, derivatives against
** central differences, the rational circle.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "curves/pool_env.h"
#include "curves/n_util.h"
#include "curves/nurbs_gen.h"

TEST(NurbsEval, FindSpan)
{
    const double k1[] = {0, 0, 0, 1, 1, 1};
    const double k2[] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
    const double k3[] = {0, 0, 0, 0, 1, 2, 2, 3, 3, 3, 3};
    struct {
        int           n;
        const double *knots;
        int           last, p;
        double        t;
        int           want;
    } cases[] = {
        {1, k1, 2, 2, 0.0, 2},    {2, k1, 2, 2, 0.3, 2},  {3, k1, 2, 2, 1.0, 2},
        {4, k1, 2, 2, -1.0, 2},   {5, k1, 2, 2, 7.0, 2},  {6, k2, 4, 2, 0.5, 4},
        {7, k2, 4, 2, 0.25, 2},   {8, k2, 4, 2, 1.0, 4},  {9, k2, 4, 2, 0.0, 2},
        {10, k2, 4, 2, 0.75, 4},  {11, k3, 6, 3, 1.0, 4}, {12, k3, 6, 3, 2.0, 6},
        {13, k3, 6, 3, 1.999, 4}, {14, k3, 6, 3, 3.0, 6}, {15, k3, 6, 3, -5.0, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(nurbs_find_span(c.last, c.p, c.t, c.knots), c.want);
    }
}

/* Partition of unity and derivative sums over random knot vectors. */
TEST(NurbsEval, BasisSumsAndBernstein)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> uni(0, 1);
    for (int order = 2; order <= 8; order++) {
        nurbs_curve c;
        gen_curve(rng, {order, order + 5, 0, order - 1, 0.0, 2.0}, &c);
        int p = order - 1;
        for (int s = 0; s < 20; s++) {
            double t    = 2.0 * uni(rng);
            int    span = nurbs_find_span((int)c.n - 1, p, t, c.knots);
            double ders[NURBS_MAX_ORDER][NURBS_MAX_ORDER];
            nurbs_basis_derivs(span, t, p, p, c.knots, ders);
            double N[NURBS_MAX_ORDER];
            nurbs_basis_funs(span, t, p, c.knots, N);
            for (int k = 0; k <= p; k++) {
                double sum = 0, mag = 1;
                for (int j = 0; j <= p; j++) {
                    sum += ders[k][j];
                    mag = std::max(mag, std::fabs(ders[k][j]));
                }
                EXPECT_NEAR(sum, k == 0 ? 1.0 : 0.0, 1e-12 * mag) << "order " << order << " k " << k;
            }
            for (int j = 0; j <= p; j++)
                EXPECT_EQ(N[j], ders[0][j]);
        }
        nurbs_curve_free(&c);
    }
    /* Bezier knots give the Bernstein polynomials */
    double bez[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    for (double t : {0.0, 0.2, 0.5, 0.9, 1.0}) {
        double N[4];
        nurbs_basis_funs(3, t, 3, bez, N);
        double s = 1 - t;
        EXPECT_NEAR(N[0], s * s * s, 1e-15);
        EXPECT_NEAR(N[1], 3 * t * s * s, 1e-15);
        EXPECT_NEAR(N[2], 3 * t * t * s, 1e-15);
        EXPECT_NEAR(N[3], t * t * t, 1e-15);
    }
}

/* The quarter circle (1,0), (1,1), (0,1) with weights 1, sqrt(2)/2, 1 and
** the full circle of four such arcs. */
TEST(NurbsEval, RationalCircle)
{
    double      h = std::sqrt(0.5);
    nurbs_curve q = make_curve(3, {0, 0, 0, 1, 1, 1}, {{1, 0, 0, 1}, {1, 1, 0, h}, {0, 1, 0, 1}}, 1);
    nurbs_curve f = make_curve(3, {0, 0, 0, .25, .25, .5, .5, .75, .75, 1, 1, 1},
                               {{1, 0, 0, 1}, {1, 1, 0, h}, {0, 1, 0, 1}, {-1, 1, 0, h}, {-1, 0, 0, 1},
                                {-1, -1, 0, h}, {0, -1, 0, 1}, {1, -1, 0, h}, {1, 0, 0, 1}},
                               1);
    for (const nurbs_curve *c : {&q, &f}) {
        for (int i = 0; i <= 1000; i++) {
            double t = i / 1000.0;
            vec3   d[3];
            nurbs_curve_eval(c, t, 2, d);
            EXPECT_NEAR(std::hypot(d[0].x, d[0].y), 1.0, 1e-12) << t;
            EXPECT_NEAR(d[0].z, 0.0, 1e-15);
            /* the tangent is perpendicular to the radius */
            double len = std::hypot(d[1].x, d[1].y);
            EXPECT_NEAR((d[0].x * d[1].x + d[0].y * d[1].y) / len, 0.0, 1e-12) << t;
        }
    }
    /* the quarter's midpoint is at 45 degrees */
    vec3 m = curve_pt(&q, 0.5);
    EXPECT_NEAR(m.x, h, 1e-15);
    EXPECT_NEAR(m.y, h, 1e-15);
    nurbs_curve_free(&q);
    nurbs_curve_free(&f);
}

/* Points of random curves against the recursive definition, including knots
** and both range ends; the homogeneous form evaluates to the same point. */
TEST(NurbsEval, CurvePointsMatchDefinition)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> uni(0, 1);
    for (int order = 2; order <= 8; order++) {
        for (int rational = 0; rational <= 1; rational++) {
            for (int rep = 0; rep < 5; rep++) {
                nurbs_curve c;
                gen_curve(rng, {order, order + 6, rational, order - 1, -1.0, 3.0}, &c);
                double              sc = curve_scale(&c);
                std::vector<double> ts = {c.t0, c.t1};
                for (uint32_t i = 0; i < c.order + c.n; i++)
                    ts.push_back(c.knots[i]);
                for (int i = 0; i < 30; i++)
                    ts.push_back(c.t0 + (c.t1 - c.t0) * uni(rng));
                nurbs_curve h;
                nurbs_curve_copy(&h, &c);
                nurbs_homogenise(&h);
                for (double t : ts) {
                    vec3 p = curve_pt(&c, t), r = ref_curve_point(&c, t), q = curve_pt(&h, t);
                    EXPECT_LE(pt_dist(p, r), 1e-12 * sc) << order << " " << rational << " t " << t;
                    EXPECT_LE(pt_dist(p, q), 1e-12 * sc);
                }
                nurbs_curve_free(&h);
                nurbs_curve_free(&c);
            }
        }
    }
}

/* First and second derivatives against central differences, away from
** knots; d above the degree: zero for polynomial curves, the quotient rule
** (again checked by differences) for rational ones. */
TEST(NurbsEval, CurveDerivativesMatchDifferences)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> uni(0, 1);
    for (int order = 2; order <= 8; order++) {
        for (int rational = 0; rational <= 1; rational++) {
            nurbs_curve c;
            gen_curve(rng, {order, order + 4, rational, 1, 0.0, 1.0}, &c);
            int p = order - 1, d = p + 2;
            for (int s = 0; s < 40; s++) {
                double t = uni(rng), near = 1;
                for (uint32_t i = 0; i < c.order + c.n; i++)
                    near = std::min(near, std::fabs(t - c.knots[i]));
                if (near < 1e-3)
                    continue;
                const double h = 1e-6;
                vec3 D[NURBS_MAX_ORDER], Dp[NURBS_MAX_ORDER], Dm[NURBS_MAX_ORDER], D2[3];
                nurbs_curve_eval(&c, t, d, D);
                /* the short route for d <= 2 agrees with the general table */
                nurbs_curve_eval(&c, t, 2, D2);
                for (int k = 0; k <= 2; k++) {
                    double mag = std::max({1.0, std::fabs(D[k].x), std::fabs(D[k].y), std::fabs(D[k].z)});
                    EXPECT_LE(pt_dist(D[k], D2[k]), 1e-12 * mag) << order << " k " << k;
                }
                nurbs_curve_eval(&c, t + h, d, Dp);
                nurbs_curve_eval(&c, t - h, d, Dm);
                for (int k = 1; k <= d; k++) {
                    if (!rational && k > p) {
                        EXPECT_EQ(D[k].x, 0.0);
                        EXPECT_EQ(D[k].z, 0.0);
                        continue;
                    }
                    vec3   fd  = {(Dp[k - 1].x - Dm[k - 1].x) / (2 * h),
                                  (Dp[k - 1].y - Dm[k - 1].y) / (2 * h),
                                  (Dp[k - 1].z - Dm[k - 1].z) / (2 * h)};
                    double mag = std::max({1.0, std::fabs(D[k].x), std::fabs(D[k].y),
                                           std::fabs(D[k].z), std::fabs(D[k - 1].x) / h * 1e-9});
                    EXPECT_LE(pt_dist(fd, D[k]), 1e-5 * mag)
                        << "order " << order << " rat " << rational << " k " << k << " t " << t;
                }
            }
            nurbs_curve_free(&c);
        }
    }
}

TEST(NurbsEval, Eval4ProjectsThePoint)
{
    nurbs_curve c = make_curve(3, {0, 0, 0, 1, 1, 1}, {{1, 0, 0, 1}, {1, 1, 0, 2}, {0, 1, 4, 0.5}}, 1);
    nurbs_cp    o;
    nurbs_curve_eval4(&c, 0.4, 0, &o);
    double N[3] = {0.36, 0.48, 0.16};
    double w    = N[0] * 1 + N[1] * 2 + N[2] * 0.5;
    EXPECT_NEAR(o.w, w, 1e-15);
    vec3 p = curve_pt(&c, 0.4);
    EXPECT_NEAR(o.x, p.x, 1e-15);
    EXPECT_NEAR(o.y, p.y, 1e-15);
    EXPECT_NEAR(o.z, p.z, 1e-15);
    /* in homogeneous form nothing is divided: the sum itself */
    nurbs_homogenise(&c);
    nurbs_curve_eval4(&c, 0.4, 0, &o);
    EXPECT_NEAR(o.x, p.x * w, 1e-14);
    EXPECT_NEAR(o.w, w, 1e-15);
    nurbs_curve_free(&c);
}

/* Beyond the range the end span's polynomial goes on. */
TEST(NurbsEval, ExtrapolatesOutsideTheRange)
{
    nurbs_curve c = make_curve(3, {0, 0, 0, 1, 1, 1}, {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, 0, 0, 1}}, 0);
    vec3        p = curve_pt(&c, -1.0);
    /* Bernstein polynomials at -1: 4, -4, 1 */
    EXPECT_NEAR(p.x, -4.0 + 2.0, 1e-14);
    EXPECT_NEAR(p.y, -8.0, 1e-14);
    nurbs_curve_free(&c);
}

static void surf_fd_check(const nurbs_surf *s, double u, double v, double tolr)
{
    const double h = 1e-5;
    vec3         S[9], Su_p[9], Su_m[9], Sv_p[9], Sv_m[9];
    nurbs_surf_eval_derivs(s, u, v, 2, S);
    nurbs_surf_eval_derivs(s, u + h, v, 2, Su_p);
    nurbs_surf_eval_derivs(s, u - h, v, 2, Su_m);
    nurbs_surf_eval_derivs(s, u, v + h, 2, Sv_p);
    nurbs_surf_eval_derivs(s, u, v - h, 2, Sv_m);
    auto cmp = [&](int idx, const vec3 *P, const vec3 *M, int from) {
        vec3   fd  = {(P[from].x - M[from].x) / (2 * h), (P[from].y - M[from].y) / (2 * h),
                      (P[from].z - M[from].z) / (2 * h)};
        double mag = std::max({1.0, std::fabs(S[idx].x), std::fabs(S[idx].y), std::fabs(S[idx].z)});
        EXPECT_LE(pt_dist(fd, S[idx]), tolr * mag) << "entry " << idx << " at " << u << "," << v;
    };
    /* (d+1) = 3 columns: k*3 + l */
    cmp(3, Su_p, Su_m, 0);   /* Su from S */
    cmp(1, Sv_p, Sv_m, 0);   /* Sv from S */
    cmp(6, Su_p, Su_m, 3);   /* Suu from Su */
    cmp(2, Sv_p, Sv_m, 1);   /* Svv from Sv */
    cmp(4, Su_p, Su_m, 1);   /* Suv from Sv */
    cmp(5, Su_p, Su_m, 2);   /* Suvv from Svv */
    cmp(7, Sv_p, Sv_m, 6);   /* Suuv from Suu */
    cmp(8, Su_p, Su_m, 5);   /* Suuvv from Suvv */
}

TEST(NurbsEval, SurfacePointsAndPartials)
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> uni(0, 1);
    for (int order = 2; order <= 8; order++) {
        for (int rational = 0; rational <= 1; rational++) {
            nurbs_surf s;
            int        ov = 2 + (order + 3) % 7;
            gen_surf(rng, {order, order + 3, 0, 1, 0.0, 1.0}, {ov, ov + 2, 0, 1, 0.0, 2.0}, rational, &s);
            for (int k = 0; k < 15; k++) {
                double u = uni(rng), v = 2 * uni(rng);
                vec3   p = surf_pt(&s, u, v), r = ref_surf_point(&s, u, v);
                EXPECT_LE(pt_dist(p, r), 1e-12 * 20) << order << " " << rational;
                double near = 1;
                for (uint32_t i = 0; i < s.order_u + s.n_u; i++)
                    near = std::min(near, std::fabs(u - s.knots_u[i]));
                for (uint32_t i = 0; i < s.order_v + s.n_v; i++)
                    near = std::min(near, std::fabs(v - s.knots_v[i]));
                if (near > 1e-3)
                    surf_fd_check(&s, u, v, 1e-4);
            }
            /* a net held homogeneous evaluates like the plain one */
            nurbs_surf hs;
            nurbs_surf_copy(&hs, &s);
            nurbs_surf_homogenise(&hs);
            EXPECT_LE(pt_dist(surf_pt(&s, 0.3, 0.7), surf_pt(&hs, 0.3, 0.7)), 1e-12 * 20);
            nurbs_surf_free(&hs);
            nurbs_surf_free(&s);
        }
    }
}

/* d = 2 fills the whole square; a bilinear patch has only Su, Sv, Suv. */
TEST(NurbsEval, SurfaceSquareIsFilled)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 2, 2, 2, 2);
    s.order_u = s.order_v = s.n_u = s.n_v = 2;
    double k[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++)
        s.knots_u[i] = s.knots_v[i] = k[i];
    s.net[0] = {0, 0, 0, 1};
    s.net[1] = {1, 0, 0, 1};
    s.net[2] = {0, 1, 0, 1};
    s.net[3] = {1, 1, 1, 1};   /* z = u v */
    vec3 S[9];
    for (auto &e : S)
        e = vec3{9, 9, 9};
    nurbs_surf_eval_derivs(&s, 0.25, 0.5, 2, S);
    EXPECT_NEAR(S[0].z, 0.125, 1e-15);
    EXPECT_NEAR(S[3].z, 0.5, 1e-15);    /* Su */
    EXPECT_NEAR(S[1].z, 0.25, 1e-15);   /* Sv */
    EXPECT_NEAR(S[4].z, 1.0, 1e-15);    /* Suv */
    for (int idx : {2, 5, 6, 7, 8}) {
        EXPECT_EQ(S[idx].x, 0.0) << idx;
        EXPECT_EQ(S[idx].z, 0.0) << idx;
    }
    /* the same patch made rational with equal weights: all nine identical */
    for (int i = 0; i < 4; i++)
        s.net[i].w = 3.0;
    s.flags = NURBS_RATIONAL;
    vec3 R[9];
    nurbs_surf_eval_derivs_alt(&s, 0.25, 0.5, 2, R);
    for (int idx = 0; idx < 9; idx++)
        EXPECT_LE(pt_dist(R[idx], S[idx]), 1e-14) << idx;
    nurbs_surf_free(&s);
}

/* Order 1: the span's control point, every derivative zero, rational too. */
TEST(NurbsEval, OrderOneIsPiecewiseConstant)
{
    for (int rational = 0; rational <= 1; rational++) {
        nurbs_curve c = make_curve(1, {0, 1, 2}, {{1, 2, 3, 2}, {4, 5, 6, 0.5}}, rational);
        struct {
            double t;
            int    idx;
        } cases[] = {{0.0, 0}, {0.5, 0}, {1.0, 1}, {1.7, 1}, {2.0, 1}};
        for (const auto &k : cases) {
            vec3 D[3];
            nurbs_curve_eval(&c, k.t, 2, D);
            EXPECT_EQ(D[0].x, c.cps[k.idx].x) << k.t;
            EXPECT_EQ(D[0].z, c.cps[k.idx].z) << k.t;
            EXPECT_EQ(D[1].y, 0.0);
            EXPECT_EQ(D[2].x, 0.0);
        }
        nurbs_curve_free(&c);
    }
}

/* The bits of n vectors mixed into a running hash. */
static void mix_bits(uint64_t *h, const vec3 *v, int n)
{
    for (int i = 0; i < n; i++)
        for (double c : {v[i].x, v[i].y, v[i].z}) {
            uint64_t b;
            std::memcpy(&b, &c, sizeof b);
            *h = (*h ^ b) * 1099511628211ull;
        }
}

/* Bicubic surfaces, polynomial and rational, the point and its
** derivatives up to the second at random and on knots, pinned bit for bit:
** faster evaluation must give exactly what it gave. */
TEST(NurbsEval, BicubicSurfaceValuesArePinned)
{
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> uni(0, 1);
    uint64_t h = 1469598103934665603ull;
    for (int rational = 0; rational <= 1; rational++) {
        nurbs_surf s;
        gen_surf(rng, {4, 9, 0, 2, 0.0, 1.0}, {4, 8, 0, 3, 0.0, 2.0}, rational, &s);
        for (int k = 0; k < 60; k++) {
            double u = k % 10 == 9 ? s.knots_u[5] : uni(rng);
            double v = k % 10 == 8 ? s.knots_v[4] : 2 * uni(rng);
            for (int d = 0; d <= 2; d++) {
                vec3 out[9];
                ASSERT_EQ(nurbs_surf_eval_derivs(&s, u, v, d, out), 0);
                mix_bits(&h, out, (d + 1) * (d + 1));
            }
        }
        nurbs_surf_free(&s);
    }
    EXPECT_EQ(h, 0x73b2bcca75f322bdull) << std::hex << h;
}

/* Cubic curves, polynomial and rational, with double knots: the point and
** its derivatives up to the third, pinned bit for bit like the surfaces. */
TEST(NurbsEval, CubicCurveValuesArePinned)
{
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> uni(0, 1);
    uint64_t h = 1469598103934665603ull;
    for (int rational = 0; rational <= 1; rational++) {
        nurbs_curve c;
        gen_curve(rng, {4, 12, rational, 2, 0.0, 1.0}, &c);
        for (int k = 0; k < 80; k++) {
            double t = k % 10 == 9 ? c.knots[6] : uni(rng);
            for (int d = 0; d <= 3; d++) {
                vec3 out[4];
                ASSERT_EQ(nurbs_curve_eval(&c, t, d, out), 0);
                mix_bits(&h, out, d + 1);
            }
        }
        nurbs_curve_free(&c);
    }
    EXPECT_EQ(h, 0x9ce76f61aae3be24ull) << std::hex << h;
}

/* A cubic evaluated in sequence keeps its span's knots and reciprocals:
** each of that span's six knots rewritten in place must be seen by the next
** points with two derivatives, the first (which finds the kept knots stale)
** and the second (in the span kept anew), which then agree with the full
** basis table (d 3) and differ from the point before the rewrite. */
TEST(NurbsEval, KeptCubicSpanSeesEachKnotRewritten)
{
    struct { int n; double size; } cases[] = {{1, 1e-3}, {2, 1.0}, {3, 1e3}};
    const int span = 5;
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.n);
        std::vector<double> knots = {0, 0, 0, 0};
        for (int i = 1; i <= 6; i++)
            knots.push_back(i * cs.size);
        for (int i = 0; i < 4; i++)
            knots.push_back(7 * cs.size);
        std::mt19937 rng(21);
        std::uniform_real_distribution<double> pos(-cs.size, cs.size);
        std::vector<nurbs_cp> cps;
        for (int i = 0; i < 10; i++)
            cps.push_back({pos(rng), pos(rng), pos(rng), 1.0});
        nurbs_curve c = make_curve(4, knots, cps, 0);
        double t = (span - 3 + 0.4) * cs.size;   /* in span 5, [2, 3) sizes */
        for (int i = span - 2; i <= span + 3; i++) {
            SCOPED_TRACE(i);
            vec3 before[3], got[2][3], full[4];
            ASSERT_EQ(nurbs_curve_eval(&c, t, 2, before), 0);
            ASSERT_EQ(nurbs_curve_eval(&c, t, 2, before), 0);   /* now in the kept span */
            double old = c.knots[i];
            /* a tenth of the spacing toward the span, keeping the order */
            c.knots[i] += (i <= span ? 0.1 : -0.1) * cs.size;
            ASSERT_EQ(nurbs_curve_eval(&c, t, 2, got[0]), 0);
            ASSERT_EQ(nurbs_curve_eval(&c, t, 2, got[1]), 0);
            ASSERT_EQ(nurbs_curve_eval(&c, t, 3, full), 0);
            double moved = 0;
            for (int k = 0; k <= 2; k++) {
                /* row k scales as size^(1-k) */
                double scale = cs.size / std::pow(cs.size, k);
                for (int a = 0; a < 2; a++)
                    EXPECT_LE(pt_dist(got[a][k], full[k]), 1e-12 * scale) << "k " << k << " call " << a;
                moved = std::max(moved, pt_dist(got[1][k], before[k]) / scale);
            }
            EXPECT_GT(moved, 1e-6);
            c.knots[i] = old;
        }
        nurbs_curve_free(&c);
    }
}

/* A bicubic's span reciprocals are kept per direction, keyed on its knots'
** bits where they lie: each of the six knots of the u span and of the v
** span rewritten in place must be seen by the next point and first
** derivatives, which agree with the definition and differ from before. */
TEST(NurbsEval, BicubicSpanSeesEachKnotRewritten)
{
    struct { int n; double size; } cases[] = {{1, 1e-3}, {2, 1.0}, {3, 1e3}};
    const int span = 5;
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.n);
        std::mt19937 rng(22);
        nurbs_surf s;
        gen_surf(rng, {4, 9, 0, 1, 0.0, 1.0}, {4, 9, 0, 1, 0.0, 1.0}, 1, &s);
        for (uint32_t i = 0; i < 13; i++) {
            s.knots_u[i] = std::clamp((double)i - 3, 0.0, 6.0) * cs.size;
            s.knots_v[i] = std::clamp((double)i - 3, 0.0, 6.0) * cs.size;
        }
        for (uint32_t i = 0; i < s.n_u * s.n_v; i++) {
            s.net[i].x *= cs.size / 10;
            s.net[i].y *= cs.size / 10;
            s.net[i].z *= cs.size / 10;
        }
        double u = (span - 3 + 0.4) * cs.size, v = (span - 3 + 0.7) * cs.size;
        for (int dir = 0; dir < 2; dir++) {
            double *knots = dir ? s.knots_v : s.knots_u;
            for (int i = span - 2; i <= span + 3; i++) {
                SCOPED_TRACE(dir * 100 + i);
                vec3 before[4], got[4], again[4];
                ASSERT_EQ(nurbs_surf_eval_derivs(&s, u, v, 1, before), 0);
                ASSERT_EQ(nurbs_surf_eval_derivs(&s, u, v, 0, before), 0);
                double old = knots[i];
                knots[i] += (i <= span ? 0.1 : -0.1) * cs.size;
                ASSERT_EQ(nurbs_surf_eval_derivs(&s, u, v, 1, got), 0);
                ASSERT_EQ(nurbs_surf_eval_derivs(&s, u, v, 0, again), 0);
                vec3 ref = ref_surf_point(&s, u, v);
                EXPECT_LE(pt_dist(got[0], ref), 1e-12 * cs.size);
                EXPECT_LE(pt_dist(again[0], ref), 1e-12 * cs.size);
                EXPECT_GT(pt_dist(got[0], before[0]), 1e-6 * cs.size);
                /* the first derivatives against central differences of the definition */
                double h = 1e-6 * cs.size;
                vec3   a = dir ? ref_surf_point(&s, u, v + h) : ref_surf_point(&s, u + h, v);
                vec3   b = dir ? ref_surf_point(&s, u, v - h) : ref_surf_point(&s, u - h, v);
                vec3   fd = {(a.x - b.x) / (2 * h), (a.y - b.y) / (2 * h), (a.z - b.z) / (2 * h)};
                EXPECT_LE(pt_dist(got[dir ? 1 : 2], fd), 1e-5);
                knots[i] = old;
            }
        }
        nurbs_surf_free(&s);
    }
}
