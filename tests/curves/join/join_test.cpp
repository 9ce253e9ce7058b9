/*
** Joins and extensions: both curves kept where they were (b at its mapped
** parameters), the joint's knots and speeds, knot removal within its
** bound, and extensions continuing the derivatives they were given.
*/
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "curves/join/fixtures.h"
#include "curves/knot_rem.h"
#include "curves/n_join.h"
#include "display/math_consts.h"
#include "kernel/mxn.h"

/* Derivatives 0..d at t from the span ending at t (left) or starting there. */
static void eval_side(const nurbs_curve *c, double t, int d, int left, vec3 *out)
{
    int s = (int)c->order - 1;
    if (left)
        while (s + 1 < (int)c->n && c->knots[s + 1] < t)
            s++;
    else
        while (s + 1 < (int)c->n && c->knots[s + 1] <= t)
            s++;
    nurbs_curve_eval_core(c, t, s, d, out);
}

static int mult_of(const nurbs_curve *c, double v)
{
    int m = 0;
    for (uint32_t i = 0; i < c->n + c->order; i++)
        m += c->knots[i] == v;
    return m;
}

/* b is made to start where a ends (the same weight there unless told). */
static void start_at_end(nurbs_curve *b, const nurbs_curve *a, double w0)
{
    b->cps[0]   = a->cps[a->n - 1];
    b->cps[0].w = w0;
}

TEST(CurveJoin, BothShapesKeptAtTheirParameters)
{
    std::mt19937 rng(21);
    for (double size : SIZES)
        for (range_case ra : RANGES)
            for (int oa = 2; oa <= 8; oa += 2)
                for (int ob : {oa, 3, 7})
                    for (int rational = 0; rational <= 1; rational++) {
                        nurbs_curve a, b, a0, b0, j;
                        sized_curve(rng, oa, oa + 2, rational, ra, size, &a);
                        sized_curve(rng, ob, ob + 1, rational, RANGES[1], size, &b);
                        start_at_end(&b, &a, rational ? 0.5 * a.cps[a.n - 1].w : 1.0);
                        nurbs_curve_copy(&a0, &a);
                        nurbs_curve_copy(&b0, &b);
                        ASSERT_EQ(nurbs_curve_join(&a, &b, &j, 0, 0), 0);
                        int k = std::max(oa, ob);
                        EXPECT_EQ(j.order, (uint32_t)k);
                        EXPECT_EQ(j.t0, a0.t0);
                        EXPECT_NEAR(j.t1, a0.t1 + (b0.t1 - b0.t0), 1e-15 * std::fabs(j.t1));
                        EXPECT_EQ(mult_of(&j, a0.t1), k - 1);
                        EXPECT_EQ(j.flags & NURBS_RATIONAL, rational ? NURBS_RATIONAL : 0);
                        double tol = 1e-11 * size + param_tol(&j, j.t1);
                        EXPECT_LE(curve_dev(&j, &a0, a0.t0, a0.t1, 100), tol);
                        EXPECT_LE(curve_dev(&j, &b0, a0.t1, j.t1, 100, b0.t0,
                                            (b0.t1 - b0.t0) / (j.t1 - a0.t1), 1),
                                  tol)
                            << "orders " << oa << " " << ob << " size " << size;
                        /* b's weights scaled so that its joint weight is a's */
                        if (rational && oa == ob) {
                            EXPECT_NEAR(j.cps[a0.n].w, b0.cps[1].w * 2.0, 1e-15 * j.cps[a0.n].w);
                        }
                        /* on copies the inputs stay as they were */
                        EXPECT_EQ(a.order, a0.order);
                        EXPECT_EQ(a.n, a0.n);
                        nurbs_curve_free(&j);
                        nurbs_curve_free(&a);
                        nurbs_curve_free(&b);
                        nurbs_curve_free(&a0);
                        nurbs_curve_free(&b0);
                    }
}

/* Scaled, the parametric speed is the same on both sides of the joint. */
TEST(CurveJoin, ScaledJoinMatchesSpeeds)
{
    std::mt19937 rng(22);
    for (double size : SIZES)
        for (range_case ra : RANGES)
            for (int order = 2; order <= 8; order += 3) {
                nurbs_curve a, b, b0, j;
                sized_curve(rng, order, order + 2, order & 1, ra, size, &a);
                sized_curve(rng, order, order + 2, order & 1, RANGES[2], size, &b);
                start_at_end(&b, &a, a.cps[a.n - 1].w);
                nurbs_curve_copy(&b0, &b);
                ASSERT_EQ(nurbs_curve_join(&a, &b, &j, 1, 0), 0);
                vec3 L[2], R[2];
                eval_side(&j, a.t1, 1, 1, L);
                eval_side(&j, a.t1, 1, 0, R);
                EXPECT_NEAR(vnorm(R[1]), vnorm(L[1]), 1e-9 * vnorm(L[1]));
                /* b keeps its shape at the scaled parameters */
                EXPECT_LE(curve_dev(&j, &b0, a.t1, j.t1, 100, b0.t0,
                                    (b0.t1 - b0.t0) / (j.t1 - a.t1), 1),
                          1e-11 * size + param_tol(&j, j.t1));
                /* equal orders and joint weights join on the inputs: b moved */
                EXPECT_EQ(b.t0, a.t1);
                nurbs_curve_free(&j);
                nurbs_curve_free(&a);
                nurbs_curve_free(&b);
                nurbs_curve_free(&b0);
            }
}

/* The two halves of a split curve join back into it: the removal takes
** every copy of the joint knot, which was no knot before the split, and
** leaves the curve's own knots. */
TEST(CurveJoin, RemovalRejoinsASplitCurve)
{
    std::mt19937 rng(23);
    for (double size : SIZES)
        for (range_case r : RANGES)
            for (int order = 2; order <= 8; order++)
                for (int rational = 0; rational <= 1; rational++) {
                    nurbs_curve c, left, right, j;
                    sized_curve(rng, order, order + 3, rational, r, size, &c);
                    double t = r.t0 + 0.4321 * (r.t1 - r.t0);
                    ASSERT_EQ(nurbs_curve_split(t, &c, &left, &right, 0.0), 0);
                    ASSERT_EQ(nurbs_curve_join(&left, &right, &j, 0, NURBS_JOIN_REMOVE), 0);
                    /* order 2 leaves a simple knot, which is not offered */
                    int extra = order == 2;
                    EXPECT_EQ(j.n, c.n + extra) << "order " << order << " size " << size;
                    EXPECT_EQ(mult_of(&j, t), extra);
                    EXPECT_LE(curve_dev(&j, &c, r.t0, r.t1, 200), 1e-10 * size + param_tol(&c, r.t1));
                    for (uint32_t i = 0; !extra && i < c.n + c.order; i++)
                        EXPECT_NEAR(j.knots[i], c.knots[i], 1e-14 * std::fabs(c.knots[i]));
                    nurbs_curve_free(&c);
                    nurbs_curve_free(&left);
                    nurbs_curve_free(&right);
                    nurbs_curve_free(&j);
                }
}

/* Taylor terms (point first) of c at t: derivative i over i!. */
static std::vector<vec3> taylor_terms(const nurbs_curve *c, double t, int count)
{
    std::vector<vec3> D((size_t)count);
    nurbs_curve_eval(c, t, count - 1, D.data());
    for (int i = 0; i < count; i++) {
        double f = factorial(i);
        D[(size_t)i] = vec3{D[(size_t)i].x / f, D[(size_t)i].y / f, D[(size_t)i].z / f};
    }
    return D;
}

TEST(CurveExtend, ContinuesTheDerivativesAndKeepsTheCurve)
{
    std::mt19937 rng(24);
    int          checked = 0;
    for (double size : SIZES)
        for (range_case r : RANGES)
            for (int order = 2; order <= 8; order++)
                for (int rational = 0; rational <= 1; rational++)
                    for (int at_end = 0; at_end <= 1; at_end++) {
                        int count = 2 + (int)(rng() % (unsigned)(order - 1));   /* 2..order */
                        nurbs_curve c, old;
                        sized_curve(rng, order, order + 2, rational, r, size, &c);
                        nurbs_curve_copy(&old, &c);
                        double            len = r.t1 - r.t0, d = 0.05 * len;
                        double            te  = at_end ? r.t1 : r.t0;
                        std::vector<vec3> T   = taylor_terms(&c, te, count);
                        ASSERT_EQ(nurbs_curve_extend_by(&c, d, T.data(), count, at_end), 0);
                        /* the old part keeps its parameters, the piece lies beyond */
                        /* the join scales the piece by a ratio of speeds that rounds */
                        double ulp = 4 * DBL_EPSILON * (std::fabs(r.t1) + len) + 1e-11 * d;
                        EXPECT_NEAR(c.t0, at_end ? r.t0 : r.t0 - d, ulp);
                        EXPECT_NEAR(c.t1, at_end ? r.t1 + d : r.t1, ulp);
                        EXPECT_EQ(c.flags, old.flags);
                        EXPECT_GE(c.order, old.order);
                        std::string what = "order " + std::to_string(order) + " count " +
                                           std::to_string(count) + " rational " +
                                           std::to_string(rational) + " end " +
                                           std::to_string(at_end) + " size " +
                                           std::to_string(size);
                        /* the old part moves no more than the removal allows */
                        EXPECT_LE(curve_dev(&c, &old, r.t0, r.t1, 200), KNOT_REM_TOL + 1e-11 * size)
                            << what;
                        /* the size of the piece's polynomial and its speed, for the
                        ** conversion from power form (conditioned like the order),
                        ** rounding of its points and of parameters far from 0 */
                        double magd = 0, speed = 0;
                        for (int i = 0; i < count; i++) {
                            magd += vnorm(T[(size_t)i]) * std::pow(d, i);
                            if (i > 0)
                                speed += i * vnorm(T[(size_t)i]) * std::pow(d, i - 1);
                        }
                        double ptol = 1e-11 * count * magd + 8 * DBL_EPSILON * std::fabs(te) * speed;
                        /* derivatives up to the order asked agree across the joint */
                        vec3 L[NURBS_MAX_ORDER], R[NURBS_MAX_ORDER];
                        eval_side(&c, te, count - 1, 1, L);
                        eval_side(&c, te, count - 1, 0, R);
                        for (int k = 0; k < count; k++) {
                            double tol = 1e-10 * factorial(k) * magd / std::pow(d, k) +
                                         1e-8 * vnorm(L[k]);
                            EXPECT_LE(vnorm(vsub(L[k], R[k])), tol) << what << " k " << k;
                        }
                        /* the piece is the Taylor polynomial, within the removal */
                        for (int m = 1; m <= 10; m++) {
                            double tau = (at_end ? 1 : -1) * d * m / 10;
                            vec3   want = {0, 0, 0};
                            for (int i = count - 1; i >= 0; i--)
                                want = vec3{want.x * tau + T[(size_t)i].x, want.y * tau + T[(size_t)i].y,
                                            want.z * tau + T[(size_t)i].z};
                            EXPECT_LE(pt_dist(curve_pt(&c, te + tau), want), KNOT_REM_TOL + ptol)
                                << what;
                        }
                        checked++;
                        nurbs_curve_free(&c);
                        nurbs_curve_free(&old);
                    }
    EXPECT_EQ(checked, 3 * 4 * 7 * 2 * 2);
}

/* A length within the knot tolerance of the range changes nothing; the
** tolerance is taken at the range's size. Too few terms is refused. */
TEST(CurveExtend, ShortLengthsAndBadCountsChangeNothing)
{
    std::mt19937 rng(25);
    for (double size : SIZES)
        for (range_case r : RANGES) {
            nurbs_curve c;
            sized_curve(rng, 4, 6, 0, r, size, &c);
            std::vector<vec3> T   = taylor_terms(&c, r.t1, 4);
            double            tol = nurbs_knot_tol(r.t0, r.t1, surf_param_tol);
            struct {
                double d;
                int    count, rc;
                bool   grows;
            } rows[] = {{0.5 * tol, 4, 0, false}, {tol, 4, 0, false}, {2 * tol, 1, -1, false},
                        {2 * tol, 4, 0, true}};
            for (auto &row : rows) {
                nurbs_curve e;
                nurbs_curve_copy(&e, &c);
                EXPECT_EQ(nurbs_curve_extend_by(&e, row.d, T.data(), row.count, 1), row.rc);
                EXPECT_EQ(e.t1 > c.t1, row.grows) << row.d << " " << row.count;
                if (!row.grows) {
                    EXPECT_EQ(e.n, c.n);
                }
                nurbs_curve_free(&e);
            }
            nurbs_curve_free(&c);
        }
}
