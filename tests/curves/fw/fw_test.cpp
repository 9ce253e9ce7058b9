/*
** The kernel with every framework call doubled: the pool allocations of
** evaluation are counted, assertions and the messages of the curve check
** are recorded instead of leaving for the main menu.
*/
#include <gtest/gtest.h>

#include <random>

#include "curves/fw/fake_fw.h"
#include "curves/knot_util.h"
#include "curves/n_util.h"
#include "curves/nurbs_gen.h"

// Drives the kernel on small curves and surfaces and then reads the doubles' records: live blocks
// and assertions after a refused refinement, the allocation count across evaluations, and the
// texts left by the curve check. The tests share this quadratic or build their own input, and each
// compares against a state it set or noted before the call.
static nurbs_curve quad_05()
{
    return make_curve(3, {0, 0, 0, 0.5, 1, 1, 1},
                      {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, 2, 1, 1}, {3, 0, 0, 1}}, 0);
}

TEST(NurbsInsert, NonAscendingListAsserts)
{
    fake_reset();
    nurbs_curve c = quad_05();
    nurbs_cp   *Q = nullptr;
    double     *Ub = nullptr;
    // The list rises to 0.75 and then drops to 0.5 at index 2, the last index passed.
    double      X[3] = {0.25, 0.75, 0.5};
    // Noted once the curve exists, so its own blocks cancel out and a difference can only come
    // from the refused call.
    long        before = fake_live_blocks();
    EXPECT_EQ(nurbs_refine(c.cps, 3, c.knots, 6, X, 2, 2, &Q, &Ub, 0), -1);
    EXPECT_EQ(fake_asserts, 1);
    EXPECT_EQ(fake_live_blocks(), before);
    nurbs_curve_free(&c);
}

/* Evaluation takes nothing from the pool, whatever the entry point. */
TEST(NurbsEval, NoAllocation)
{
    std::mt19937 rng(9);
    nurbs_curve  c;
    nurbs_surf   s;
    gen_curve(rng, {4, 12, 1, 3, 0.0, 1.0}, &c);
    gen_surf(rng, {4, 7, 0, 1, 0.0, 1.0}, {3, 5, 0, 1, 0.0, 1.0}, 1, &s);
    // fake_reset leaves this counter alone, and the generators may have raised it, so only the
    // difference counts.
    long before = fake_alloc_calls;
    vec3     out[NURBS_MAX_ORDER * NURBS_MAX_ORDER];
    nurbs_cp o4[NURBS_MAX_ORDER * NURBS_MAX_ORDER];
    for (int i = 0; i <= 100; i++) {
        double t = i / 100.0;
        // Orders 4 to 6 exceed the curve's degree of 3; the surface calls take d % 4, so 6 becomes
        // 2.
        for (int d = 0; d <= 6; d++) {
            nurbs_curve_eval(&c, t, d, out);
            nurbs_curve_eval4(&c, t, d, o4);
            nurbs_curve_eval_core(&c, t, nurbs_find_span((int)c.n - 1, 3, t, c.knots), d, out);
            nurbs_surf_eval_derivs(&s, t, 1 - t, d % 4, out);
            nurbs_surf_eval_derivs_alt(&s, 1 - t, t, d % 4, out);
            nurbs_surf_derivs4(&s, t, t, d % 4, o4, 1);
        }
    }
    EXPECT_EQ(fake_alloc_calls, before);
    nurbs_curve_free(&c);
    nurbs_surf_free(&s);
}

TEST(KnotUtil, CurveCheckMessages)
{
    // Knots number the weights plus the order 4, as in 5 + 4 = 9. In case 2 the knot 0.5 occurs
    // four times from index 4; in case 3 index 4 holds 0.6 before 0.4; in case 4 the weight -0.0
    // compares equal to zero, so index 3 is named too.
    struct {
        int                      n;
        std::vector<double>      knots;
        std::vector<double>      weights;
        int                      rational;
        std::vector<std::string> want;
    } cases[] = {
        {1, {0, 0, 0, 0, .5, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, 0, {}},
        {2, {0, 0, 0, 0, .5, .5, .5, .5, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, 0, {"912:4:4:0.5"}},
        {3, {0, 0, 0, 0, .6, .4, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, 0, {"914:4:5:0.6"}},
        {4, {0, 0, 0, 0, .5, 1, 1, 1, 1}, {1, 0, 1, -0.0, 1}, 1, {"916:1", "916:3"}},
        {5, {0, 0, 0, 0, .5, 1, 1, 1, 1}, {1, 0, 1, 1, 1}, 0, {}},   /* weights unused */
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        fake_reset();
        std::vector<nurbs_cp> cps;
        for (double w : k.weights)
            cps.push_back(nurbs_cp{0, 0, 0, w});
        nurbs_curve c = make_curve(4, k.knots, cps, k.rational);
        // The result is 0 even for curves that draw messages, so the texts alone tell the cases
        // apart.
        EXPECT_EQ(nurbs_curve_check(&c), 0);
        std::vector<std::string> got;
        for (const fake_msg &m : fake_msgs) {
            EXPECT_EQ(m.kind, 0);
            got.push_back(m.text);
        }
        EXPECT_EQ(got, k.want);
        nurbs_curve_free(&c);
    }
}
