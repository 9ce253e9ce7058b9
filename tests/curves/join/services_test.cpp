/*
** Refinement by a list of knots, the parameter at a chord from an end, a
** row or column of a net as a curve, and the Bezier piece from Taylor
** coefficients: shapes kept, results against closed forms, at three sizes.
*/
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "curves/join/fixtures.h"
#include "curves/n_join.h"
#include "curves/pool_env.h"
#include "kernel/mxn.h"

TEST(CurveRefine, InsertsTheListAndKeepsTheShape)
{
    std::mt19937 rng(11);
    for (double size : SIZES)
        for (range_case r : RANGES)
            for (int order = 2; order <= 8; order++)
                for (int rational = 0; rational <= 1; rational++) {
                    nurbs_curve c, old;
                    sized_curve(rng, order, order + 3, rational, r, size, &c, order - 1);
                    nurbs_curve_copy(&old, &c);
                    double len = r.t1 - r.t0;
                    /* a repeated value and values at and next to existing knots */
                    std::vector<double> x = {r.t0 + 0.1 * len, r.t0 + 0.1 * len,
                                             c.knots[order], r.t0 + 0.77 * len};
                    std::sort(x.begin(), x.end());
                    ASSERT_EQ(nurbs_curve_refine(&c, x.data(), (int)x.size(), 0.0), 0);
                    EXPECT_EQ(c.n, old.n + 4);
                    EXPECT_EQ(c.state, old.state);
                    for (double v : x)
                        EXPECT_TRUE(std::find(c.knots, c.knots + c.n + c.order, v) !=
                                    c.knots + c.n + c.order);
                    EXPECT_LE(curve_dev(&c, &old, r.t0, r.t1, 200), 1e-12 * size)
                        << "order " << order << " rational " << rational << " size " << size;
                    nurbs_curve_free(&c);
                    nurbs_curve_free(&old);
                }
}

/* Nothing to insert leaves the curve alone; values that cannot be inserted
** are reported and leave it alone too (callers must not go on as if the
** knots were there). */
TEST(CurveRefine, NothingOrRefusedLeavesTheCurve)
{
    std::mt19937 rng(12);
    nurbs_curve  c, old;
    sized_curve(rng, 4, 7, 1, {0.0, 1.0}, 1.0, &c);
    nurbs_curve_copy(&old, &c);
    double outside[] = {-0.5, 0.5}, beyond[] = {0.5, 1.5}, fine[] = {0.5};
    EXPECT_EQ(nurbs_curve_refine(&c, fine, 0, 0.0), 0);
    long before = pool_live_blocks();
    EXPECT_EQ(nurbs_curve_refine(&c, outside, 2, 0.0), -1);
    EXPECT_EQ(pool_live_blocks(), before);
    EXPECT_EQ(nurbs_curve_refine(&c, beyond, 2, 0.0), -1);
    ASSERT_EQ(c.n, old.n);
    EXPECT_EQ(c.state, old.state);
    for (uint32_t i = 0; i < c.n + c.order; i++)
        EXPECT_EQ(c.knots[i], old.knots[i]);
    for (uint32_t i = 0; i < c.n; i++) {
        EXPECT_EQ(c.cps[i].x, old.cps[i].x);
        EXPECT_EQ(c.cps[i].w, old.cps[i].w);
    }
    nurbs_curve_free(&c);
    nurbs_curve_free(&old);
}

TEST(ChordParam, StraightLineFromEitherEnd)
{
    for (double size : SIZES) {
        nurbs_curve l = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {10 * size, 0, 0, 1}}, 0);
        for (int end = 0; end <= 1; end++) {
            double r = -1;
            ASSERT_EQ(nurbs_chord_param(&r, end, &l, 5e-5 * size), 0);
            EXPECT_NEAR(r, 5e-6, 5e-6 * 1e-6) << size;
        }
        nurbs_curve_free(&l);
    }
}

/* On random curves the point found lies at the chord asked from its end. */
TEST(ChordParam, ChordLengthHolds)
{
    std::mt19937 rng(13);
    for (double size : SIZES)
        for (range_case rg : RANGES)
            for (int order = 2; order <= 8; order += 3)
                for (int end = 0; end <= 1; end++) {
                    nurbs_curve c;
                    sized_curve(rng, order, order + 2, order & 1, rg, size, &c);
                    for (double d : {5e-5 * size, 0.05 * size}) {
                        double r = -1;
                        ASSERT_EQ(nurbs_chord_param(&r, end, &c, d), 0);
                        ASSERT_GE(r, 0.0);
                        ASSERT_LE(r, c.t1 - c.t0);
                        double t = end ? c.t1 - r : c.t0 + r;
                        vec3   e = curve_pt(&c, end ? c.t1 : c.t0);
                        /* far from 0 the parameter itself rounds */
                        vec3 D[2];
                        nurbs_curve_eval(&c, t, 1, D);
                        double tres = 8 * DBL_EPSILON * std::fabs(t) * vnorm(D[1]);
                        EXPECT_NEAR(vnorm(vsub(D[0], e)), d, 1e-6 * d + 1e-13 * size + tres);
                    }
                    nurbs_curve_free(&c);
                }
}

/* A chord longer than the curve's reach ends in a bounded number of steps
** with -1; an end leg with no speed is bisected, staying in the range. */
TEST(ChordParam, UnreachableEndsAndStillEnd)
{
    for (double size : SIZES) {
        nurbs_curve c = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1},
                                   {{0, 0, 0, 1}, {0, 0, 0, 1}, {size, size, 0, 1},
                                    {2 * size, 0, 0, 1}}, 0);
        double r = 42;
        EXPECT_EQ(nurbs_chord_param(&r, 0, &c, 5 * size), -1);
        EXPECT_EQ(nurbs_chord_param(&r, 1, &c, 5 * size), -1);
        EXPECT_EQ(r, 42);
        ASSERT_EQ(nurbs_chord_param(&r, 0, &c, 5e-5 * size), 0);
        EXPECT_GT(r, 0.0);
        EXPECT_LT(r, 1.0);
        EXPECT_NEAR(vnorm(curve_pt(&c, r)), 5e-5 * size, 1e-6 * 5e-5 * size);
        nurbs_curve_free(&c);
    }
}

/* Rows lie on the surface where the net's rows are its boundaries, and
** every line carries the net's points and that direction's knots. */
TEST(SurfRowCurve, RowsAndColumnsOfTheNet)
{
    std::mt19937 rng(14);
    for (double size : SIZES) {
        gen_opts    ou = {3, 5, 0, 1, 0.0, 1.0}, ov = {4, 6, 0, 1, 2.0, 7.0};
        nurbs_surf  s;
        gen_surf(rng, ou, ov, 1, &s);
        for (uint32_t i = 0; i < s.n_u * s.n_v; i++) {
            s.net[i].x *= size / 10;
            s.net[i].y *= size / 10;
            s.net[i].z *= size / 10;
        }
        for (int dir = 0; dir <= 1; dir++) {
            uint32_t lines = dir == 0 ? s.n_v : s.n_u;
            for (uint32_t i = 0; i < lines; i++) {
                nurbs_curve c;
                ASSERT_EQ(nurbs_surf_row_curve(&s, i, dir, &c), 0);
                EXPECT_EQ(c.order, dir == 0 ? s.order_u : s.order_v);
                ASSERT_EQ(c.n, dir == 0 ? s.n_u : s.n_v);
                EXPECT_EQ(c.flags, s.flags);
                const double *k = dir == 0 ? s.knots_u : s.knots_v;
                for (uint32_t j = 0; j < c.n + c.order; j++)
                    EXPECT_EQ(c.knots[j], k[j]);
                for (uint32_t j = 0; j < c.n; j++) {
                    const nurbs_cp &P = dir == 0 ? s.net[i * s.n_u + j] : s.net[i + j * s.n_u];
                    EXPECT_EQ(c.cps[j].x, P.x);
                    EXPECT_EQ(c.cps[j].w, P.w);
                }
                if (i == 0 || i == lines - 1)
                    for (int m = 0; m <= 20; m++) {
                        double t = c.t0 + (c.t1 - c.t0) * m / 20;
                        double other = dir == 0 ? s.v_range[i ? 1 : 0] : s.u_range[i ? 1 : 0];
                        vec3   S     = dir == 0 ? surf_pt(&s, t, other) : surf_pt(&s, other, t);
                        EXPECT_LE(pt_dist(curve_pt(&c, t), S), 1e-12 * size);
                    }
                nurbs_curve_free(&c);
            }
        }
        nurbs_curve c;
        EXPECT_EQ(nurbs_surf_row_curve(&s, 0, 2, &c), -1);
        EXPECT_EQ(nurbs_surf_row_curve(&s, s.n_v, 0, &c), -1);
        EXPECT_EQ(nurbs_surf_row_curve(&s, s.n_u, 1, &c), -1);
        nurbs_surf_free(&s);
    }
}

/* The piece is the polynomial sum C[i] (t/L)^i: its derivatives at the
** start are i! C[i] / L^i, and it ends where the coefficients sum. */
TEST(BezierFromDerivs, ReproducesThePolynomial)
{
    std::mt19937                           rng(15);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double size : SIZES)
        for (double L : {1e-3, 1.0, 1e4})
            for (int k = 2; k <= 8; k++) {
                std::vector<vec3> C((size_t)k);
                for (vec3 &v : C)
                    v = vec3{size * u(rng), size * u(rng), size * u(rng)};
                nurbs_curve b;
                ASSERT_EQ(nurbs_bezier_from_derivs(C.data(), k, &b, L, 2.5), 0);
                ASSERT_EQ(b.order, (uint32_t)k);
                ASSERT_EQ(b.n, (uint32_t)k);
                EXPECT_EQ(b.t0, 0.0);
                EXPECT_EQ(b.t1, L);
                EXPECT_EQ(b.flags, 0);
                for (int i = 0; i < k; i++) {
                    EXPECT_EQ(b.knots[i], 0.0);
                    EXPECT_EQ(b.knots[k + i], L);
                    EXPECT_EQ(b.cps[i].w, 2.5);
                }
                std::vector<vec3> D((size_t)k);
                nurbs_curve_eval(&b, 0.0, k - 1, D.data());
                for (int i = 0; i < k; i++) {
                    double want = factorial(i) / std::pow(L, i);
                    double tol  = 1e-11 * size * want * factorial(k);
                    EXPECT_NEAR(D[(size_t)i].x, C[(size_t)i].x * want, tol) << k << " " << i;
                    EXPECT_NEAR(D[(size_t)i].z, C[(size_t)i].z * want, tol) << k << " " << i;
                }
                for (double s : {0.25, 1.0}) {
                    vec3 want = {0, 0, 0};
                    for (int i = k - 1; i >= 0; i--)
                        want = vec3{want.x * s + C[(size_t)i].x, want.y * s + C[(size_t)i].y,
                                    want.z * s + C[(size_t)i].z};
                    EXPECT_LE(pt_dist(curve_pt(&b, s * L), want), 1e-12 * size * k);
                }
                nurbs_curve_free(&b);
            }
}
