/*
** Repeated curves of a family: same order and count, control points
** within the tolerance (homogeneous points taken back first), equal
** weights when both are rational; knots play no part. At three sizes.
*/
#include <gtest/gtest.h>

#include "curves/n_coincide.h"
#include "curves/nurbs_gen.h"

namespace {

// The coordinates grow with s but the weights do not; only the second point's weight depends on
// rational, 0.5 against 1.
nurbs_curve quad(double s, int rational)
{
    // Four points of order 3 need 4 + 3 = 7 knots; the one inner knot, knots[3] = 1, can move to
    // 1.7 and still keep the list in order.
    return make_curve(3, {0, 0, 0, 1, 2, 2, 2},
                      {{0, 0, 0, 1}, {s, 2 * s, 0, rational ? 0.5 : 1.0}, {3 * s, 2 * s, s, 1},
                       {4 * s, 0, s, 1}},
                      rational);
}

}  // namespace

TEST(NurbsCoincide, Cases)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(s);
        // Scaled with the curve, so a shift of 0.9 or 1.1 tol gives the same answer at each size.
        const double tol = 5e-5 * s;
        const struct {
            const char *name;
            int ra, rb;
            // Edits b in place, with a left as built. The diagonal case shifts x and z by 0.75 tol
            // each: either alone would pass, but the distance is about 1.06 tol.
            void (*change)(nurbs_curve *b, double s, double tol);
            int expect;
        } cases[] = {
            {"same", 0, 0, [](nurbs_curve *, double, double) {}, 1},
            {"moved within tol", 0, 0, [](nurbs_curve *b, double, double t) { b->cps[2].y += 0.9 * t; }, 1},
            {"moved beyond tol", 0, 0, [](nurbs_curve *b, double, double t) { b->cps[2].y += 1.1 * t; }, 0},
            {"diagonal beyond tol", 0, 0,
             [](nurbs_curve *b, double, double t) { b->cps[3].x += 0.75 * t, b->cps[3].z += 0.75 * t; }, 0},
            {"other knots", 0, 0, [](nurbs_curve *b, double, double) { b->knots[3] = 1.7; }, 1},
            {"one fewer point", 0, 0, [](nurbs_curve *b, double, double) { b->n = 3; }, 0},
            {"other order", 0, 0, [](nurbs_curve *b, double, double) { b->order = 2; }, 0},
            {"rational same", 1, 1, [](nurbs_curve *, double, double) {}, 1},
            {"rational, other weight", 1, 1, [](nurbs_curve *b, double, double) { b->cps[1].w = 0.5 + 1e-6; }, 0},
            {"rational, weight within 1e-8", 1, 1,
             [](nurbs_curve *b, double, double) { b->cps[1].w = 0.5 + 1e-10; }, 1},
            {"rational homogeneous", 1, 1, [](nurbs_curve *b, double, double) { nurbs_homogenise(b); }, 1},
            {"homogeneous, moved beyond tol", 1, 1,
             [](nurbs_curve *b, double, double t) {
                 // Shift before homogenising: added afterwards, it would be divided by the weight
                 // 0.5 and count as 2.2 tol.
                 b->cps[1].x += 1.1 * t;
                 nurbs_homogenise(b);
             },
             0},
            /* only one rational: weights are not compared */
            {"plain against rational", 0, 1, [](nurbs_curve *, double, double) {}, 1},
        };
        for (const auto &k : cases) {
            SCOPED_TRACE(k.name);
            nurbs_curve a = quad(s, k.ra), b = quad(s, k.rb);
            k.change(&b, s, tol);
            EXPECT_EQ(nurbs_curves_coincide(&a, &b, tol), k.expect);
            // The answer must not depend on which curve comes first, notably when only one is
            // rational.
            EXPECT_EQ(nurbs_curves_coincide(&b, &a, tol), k.expect);
            // The case with one fewer point lowers only the count, so it is put back before b is
            // freed.
            b.n = a.n;
            nurbs_curve_free(&a);
            nurbs_curve_free(&b);
        }
    }
}
