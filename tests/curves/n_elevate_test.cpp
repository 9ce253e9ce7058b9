/*
** Degree elevation, reparametrisation and reversal keep the shape.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "curves/knot_rem.h"
#include "curves/n_util.h"
#include "curves/nurbs_gen.h"

// Checks operations that change a curve in place. Small curves with hand-worked results are
// compared knot by knot and point by point. Random ones, from fixed seeds so that each run sees
// the same curves, are copied first, and the changed curve is then sampled against the untouched
// copy. Exact comparison is used where a value must land precisely, such as a range end, and a
// tolerance, scaled by the curve's size for random curves, where rounding may enter. The tests own
// their curves and free both the changed one and its copy.
static std::vector<double> knots_of(const nurbs_curve &c)
{
    return std::vector<double>(c.knots, c.knots + c.order + c.n);
}

static void expect_cp(const nurbs_cp &a, double x, double y, double z)
{
    EXPECT_NEAR(a.x, x, 1e-14);
    EXPECT_NEAR(a.y, y, 1e-14);
    EXPECT_NEAR(a.z, z, 1e-14);
}

// Raising a Bezier curve by one degree adds one knot at each end and one control point. The line's
// new middle point is the mean of its ends, (1 + 5) / 2 = 3 in x, and its weight must stay exactly
// 1.
TEST(NurbsElevate, BezierExamples)
{
    nurbs_curve l = make_curve(2, {0, 0, 1, 1}, {{1, 2, 3, 1}, {5, 6, 7, 1}}, 0);
    ASSERT_EQ(nurbs_elevate1(&l), 0);
    EXPECT_EQ(l.order, 3u);
    EXPECT_EQ(knots_of(l), (std::vector<double>{0, 0, 0, 1, 1, 1}));
    ASSERT_EQ(l.n, 3u);
    expect_cp(l.cps[0], 1, 2, 3);
    expect_cp(l.cps[1], 3, 4, 5);
    expect_cp(l.cps[2], 5, 6, 7);
    EXPECT_EQ(l.cps[1].w, 1.0);
    nurbs_curve_free(&l);

    nurbs_curve q = make_curve(3, {0, 0, 0, 1, 1, 1}, {{0, 0, 0, 1}, {3, 6, 0, 1}, {6, 0, 3, 1}}, 0);
    ASSERT_EQ(nurbs_elevate1(&q), 0);
    ASSERT_EQ(q.n, 4u);
    expect_cp(q.cps[0], 0, 0, 0);
    expect_cp(q.cps[1], 2, 4, 0);   /* (P0 + 2 P1) / 3 */
    expect_cp(q.cps[2], 4, 4, 1);   /* (2 P1 + P2) / 3 */
    expect_cp(q.cps[3], 6, 0, 3);
    nurbs_curve_free(&q);
}

// Each distinct knot value gains one multiplicity, or the continuity at 0.5 would change. Three
// distinct values turn 10 knots into 13, and with order 5 that leaves 13 - 5 = 8 control points.
TEST(NurbsElevate, InteriorDoubleKnot)
{
    nurbs_curve c   = make_curve(4, {0, 0, 0, 0, .5, .5, 1, 1, 1, 1},
                                 {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, 2, 1, 1}, {3, 0, 0, 1}, {4, 1, 2, 1},
                                  {5, 0, 0, 1}},
                                 0);
    nurbs_curve ref = make_curve(4, knots_of(c), std::vector<nurbs_cp>(c.cps, c.cps + c.n), 0);
    ASSERT_EQ(nurbs_elevate1(&c), 0);
    EXPECT_EQ(c.order, 5u);
    EXPECT_EQ(c.n, 8u);
    EXPECT_EQ(knots_of(c), (std::vector<double>{0, 0, 0, 0, 0, .5, .5, .5, 1, 1, 1, 1, 1}));
    EXPECT_LE(curve_dev(&c, &ref, 0, 1, 200), 1e-13);
    nurbs_curve_free(&c);
    nurbs_curve_free(&ref);
}

/* Two knots around a span closer than 1e-8: refused, curve as it was. */
TEST(NurbsElevate, TinySpanFails)
{
    nurbs_curve c = make_curve(3, {0, 0, 0, 0.5, 0.5 + 1e-9, 1, 1, 1},
                               {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1}, {3, 1, 0, 1}, {4, 0, 0, 1}}, 0);
    // Keeping the address shows that a refused call has not swapped the knot array for a new one.
    double *k0 = c.knots;
    EXPECT_EQ(nurbs_elevate1(&c), -1);
    EXPECT_EQ(c.order, 3u);
    EXPECT_EQ(c.n, 5u);
    EXPECT_EQ(c.knots, k0);
    nurbs_curve_free(&c);
}

/* Random curves raised by one to three degrees, rational ones in
** homogeneous form: every point stays where it was. */
TEST(NurbsElevate, ShapeKeptOnRandomCurves)
{
    std::mt19937 rng(51);
    for (int order = 2; order <= 8; order++) {
        for (int rational = 0; rational <= 1; rational++) {
            nurbs_curve c, ref;
            gen_curve(rng, {order, order + 5, rational, order - 1, -2.0, 5.0}, &c);
            nurbs_curve_copy(&ref, &c);
            // Orders 2, 3, 4 are raised by 3, 1, 2 and so on in turn; the highest result is order
            // 8 + 3 = 11.
            int by = 1 + order % 3;
            ASSERT_EQ(nurbs_elevate(&c, by), 0);
            EXPECT_EQ(c.order, (uint32_t)(order + by));
            EXPECT_EQ(c.state, 0);
            EXPECT_EQ(c.t0, ref.t0);
            // The range runs from knots[order - 1] to knots[n], so reading both with the new order
            // and count also checks that they agree with the knot vector.
            EXPECT_EQ(c.knots[c.order - 1], -2.0);
            EXPECT_EQ(c.knots[c.n], 5.0);
            EXPECT_LE(curve_dev(&c, &ref, -2, 5, 300), 1e-12 * curve_scale(&ref))
                << order << " " << rational;
            nurbs_curve_free(&c);
            nurbs_curve_free(&ref);
        }
    }
}

TEST(NurbsElevate, MatchOrders)
{
    std::mt19937 rng(52);
    nurbs_curve  a, b, ra, rb;
    gen_curve(rng, {3, 6, 1, 2, 0.0, 1.0}, &a);
    gen_curve(rng, {4, 6, 0, 3, 0.0, 1.0}, &b);
    nurbs_curve_copy(&ra, &a);
    nurbs_curve_copy(&rb, &b);
    ASSERT_EQ(nurbs_match_orders(&a, &b), 0);
    EXPECT_EQ(a.order, 4u);
    EXPECT_EQ(b.order, 4u);
    // Only the curve of lower order is raised; the other keeps its control point count.
    EXPECT_EQ(b.n, rb.n);
    EXPECT_LE(curve_dev(&a, &ra, 0, 1, 200), 1e-12 * curve_scale(&ra));
    // With the orders already equal, and the arguments swapped, the call still succeeds, as does
    // raising by 0.
    ASSERT_EQ(nurbs_match_orders(&b, &a), 0);
    EXPECT_EQ(nurbs_elevate(&b, 0), 0);
    EXPECT_EQ(b.order, 4u);
    nurbs_curve_free(&a);
    nurbs_curve_free(&b);
    nurbs_curve_free(&ra);
    nurbs_curve_free(&rb);
}

TEST(NurbsReparam, Examples)
{
    struct {
        int                 n;
        double              a, b;
        int                 rc;
        // All seven knots afterwards, each mapped as a + k (b - a) / 4. In case 4 the knot 2
        // becomes 0.1 + 2 * 0.2 / 4 = 0.2. Case 3 has an empty new range and is refused, so the
        // old knots are expected.
        std::vector<double> want;
    } cases[] = {
        {1, 0, 1, 0, {0, 0, 0, .5, 1, 1, 1}},
        {2, 0, 4, 0, {0, 0, 0, 2, 4, 4, 4}},
        {3, 1, 1, -1, {0, 0, 0, 2, 4, 4, 4}},
        {4, 0.1, 0.3, 0, {.1, .1, .1, .2, .3, .3, .3}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        nurbs_curve c = make_curve(3, {0, 0, 0, 2, 4, 4, 4}, std::vector<nurbs_cp>(4, nurbs_cp{0, 0, 0, 1}), 0);
        // A start inside the knot range, a quarter of the way along, shows that t0 is mapped too:
        // case 4 gives 0.1 + 0.2 / 4 = 0.15.
        c.t0          = 1.0;
        EXPECT_EQ(nurbs_reparam(&c, k.a, k.b), k.rc);
        std::vector<double> got = knots_of(c);
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_NEAR(got[i], k.want[i], 1e-15);
        /* the range ends land exactly on the new range */
        EXPECT_EQ(got[2], k.want[2]);
        EXPECT_EQ(got[4], k.want[4]);
        EXPECT_EQ(c.t1, k.want[4]);
        EXPECT_NEAR(c.t0, k.rc == 0 ? k.a + (k.b - k.a) / 4 : 1.0, 1e-15);
        nurbs_curve_free(&c);
    }
}

// A knot k goes to 0 + 3 - k, so 1 becomes 2. The active range is mirrored and its ends trade
// places: t0 = 3 - 2 = 1 and t1 = 3 - 0.5 = 2.5. Each weight must travel with its control point.
TEST(NurbsReverse, Examples)
{
    nurbs_curve c = make_curve(3, {0, 0, 0, 1, 3, 3, 3},
                               {{0, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 3}, {3, 0, 0, 4}}, 1);
    c.t0 = 0.5;
    c.t1 = 2.0;
    EXPECT_EQ(nurbs_curve_reverse(&c), 0);
    EXPECT_EQ(knots_of(c), (std::vector<double>{0, 0, 0, 2, 3, 3, 3}));
    EXPECT_EQ(c.t0, 1.0);
    EXPECT_EQ(c.t1, 2.5);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(c.cps[i].x, 3.0 - i);
        EXPECT_EQ(c.cps[i].w, 4.0 - i);
    }
    nurbs_curve_free(&c);
}

/* Random curves: the reversed curve at k0 + k1 - t is the curve at t; the
** reparametrised curve at the mapped parameter is the curve at t. */
TEST(NurbsReverse, ReparamAndReverseKeepTheShape)
{
    std::mt19937 rng(53);
    std::uniform_real_distribution<double> uni(0, 1);
    for (int order = 2; order <= 8; order++) {
        for (int rational = 0; rational <= 1; rational++) {
            nurbs_curve c, r, m;
            gen_curve(rng, {order, order + 4 + order % 2, rational, order - 1, 0.1, 0.7}, &c);
            nurbs_curve_copy(&r, &c);
            nurbs_curve_copy(&m, &c);
            double sc = curve_scale(&c);
            ASSERT_EQ(nurbs_curve_reverse(&r), 0);
            // 0.1 and 0.7 have no exact binary form, so mirroring by arithmetic alone could miss
            // the ends by a rounding error; they must match exactly.
            EXPECT_EQ(r.knots[order - 1], 0.1);
            EXPECT_EQ(r.knots[r.n], 0.7);
            ASSERT_EQ(nurbs_reparam(&m, -3.0, 4.0), 0);
            double dr = 0, dm = 0;
            for (int i = 0; i <= 200; i++) {
                double t = 0.1 + 0.6 * i / 200.0;
                vec3   p = curve_pt(&c, t);
                // 0.8 is k0 + k1 = 0.1 + 0.7.
                dr       = std::max(dr, pt_dist(p, curve_pt(&r, 0.8 - t)));
                // Maps [0.1, 0.7] onto [-3, 4], so t = 0.4, halfway, is compared at 0.5.
                dm       = std::max(dm, pt_dist(p, curve_pt(&m, -3.0 + (t - 0.1) / 0.6 * 7.0)));
            }
            EXPECT_LE(dr, 1e-12 * sc) << order << " " << rational;
            EXPECT_LE(dm, 1e-12 * sc) << order << " " << rational;
            // Reversing twice must bring the original knots back, up to rounding.
            ASSERT_EQ(nurbs_curve_reverse(&r), 0);
            for (uint32_t i = 0; i < c.n + c.order; i++)
                EXPECT_NEAR(r.knots[i], c.knots[i], 1e-15);
            nurbs_curve_free(&c);
            nurbs_curve_free(&r);
            nurbs_curve_free(&m);
        }
    }
}
