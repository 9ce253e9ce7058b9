/*
** Curves extended beyond their ends: lines and arcs run on along the end
** tangent; a stored NURBS curve becomes an in-memory one, unchanged on its
** old range, its natural range ending at the new ends; a closing gap
** joined by a straight segment. Sizes 1e-3, 1 and 1e3.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "curves/curve.h"
#include "curves/curve_data.h"
#include "curves/n_gap.h"
#include "curves/n_util.h"
#include "database/ent.h"
#include "kernel/chain.h"
#include "framework/help.h"
#include "framework/mem.h"
#include "surfaces/nurbs_ent.h"

namespace {

// Lengths and most tolerances below are multiplied by the size, so a result passes only if its
// error shrinks and grows with the geometry. Parameters of the NURBS curves and angles don't
// depend on size and keep plain tolerances.
const double SIZES[] = {1e-3, 1.0, 1e3};

// Asks for one quantity per call, since there is room for a single vector: the point by default,
// the first derivative with CURVE_Q_D1.
vec3 at(curve_obj *c, double t, int q = CURVE_Q_POINT)
{
    vec3 p;
    curve_eval(c, q, &t, &p);
    return p;
}

// The seed is fixed, so calls with the same flag give the same shape at every size, scaled by s.
// The rational form draws a weight after each point, which shifts the later draws, so its polygon
// differs from the plain one. The caller frees the curve.
nurbs_curve cubic(double s, int rational)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(0, 1), w(0.5, 2.0);
    nurbs_curve c;
    nurbs_curve_init(&c);
    const int n = 7;
    nurbs_curve_alloc(&c, n, 4);
    c.order = 4;
    c.n = n;
    // n + order = 11 knots. The fourfold end knots make the curve start on its first control point
    // and end on its last.
    double k[] = {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4};
    for (int i = 0; i < n + 4; i++)
        c.knots[i] = k[i];
    c.t0 = 0;
    c.t1 = 4;
    // x grows with i: the first point has x below s and the last at least 6 * s, so the ends are
    // always more than 5 * s apart.
    for (int i = 0; i < n; i++)
        c.cps[i] = {s * (i + u(rng)), s * u(rng), s * u(rng), rational ? w(rng) : 1.0};
    if (rational)
        c.flags |= NURBS_RATIONAL;
    return c;
}

TEST(CurveExtend, LineAndArcRunOnAlongTheirTangents)
{
    for (double s : SIZES) {
        SCOPED_TRACE(::testing::Message() << "size " << s);
        curve_obj l{};
        // The parameter runs from 0 to 10 * s over a length of 10 * s, so a parameter step on this
        // line equals a distance.
        line_data d{{0, 0, 0}, {10 * s, 0, 0}, 10 * s, 0, 10 * s};
        ASSERT_EQ(curve_init_from_data(&l, CURVE_LINE, &d), 0);
        ASSERT_EQ(curve_open(&l), 0);
        // The start moves back by 0.5 * s and the end on by s, giving 10 + 0.5 + 1 = 11.5 sizes in
        // all.
        EXPECT_EQ(curve_extend(&l, 0.5 * s, s, 1), 0);
        EXPECT_NEAR(l.p1.x, -0.5 * s, 1e-12 * s);
        EXPECT_NEAR(l.p2.x, 11 * s, 1e-12 * s);
        EXPECT_NEAR(l.length, 11.5 * s, 1e-12 * s);
        // Old parameters keep their points: the range grows below zero instead of being shifted to
        // start at zero.
        vec3 p = at(&l, 5 * s);
        EXPECT_NEAR(p.x, 5 * s, 1e-12 * s);
        EXPECT_EQ(curve_extend(&l, s, s, 2), -1);
        curve_close(&l);

        curve_obj a{};
        arc_data ad{};
        ad.arc = arc_rec{{s, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1.0, 2 * s};
        ad.t0 = 0;
        ad.t1 = 1.0;
        ASSERT_EQ(curve_init_from_data(&a, CURVE_ARC, &ad), 0);
        ASSERT_EQ(curve_open(&a), 0);
        // Ends and derivatives must be read before the extension, because the expected points are
        // built from the original arc.
        vec3 e = at(&a, 1.0), t = at(&a, 1.0, CURVE_Q_D1), b = at(&a, 0.0), tb = at(&a, 0.0, CURVE_Q_D1);
        // The amounts are parameter steps, not lengths: the point moves by the step times the end
        // derivative, so at 1.5 it lies 0.5 * t beyond e.
        EXPECT_EQ(curve_extend(&a, 0.25, 0.5, 1), 0);
        vec3 q = at(&a, 1.5), q0 = at(&a, -0.25);
        EXPECT_NEAR(q.x, e.x + 0.5 * t.x, 1e-12 * s);
        EXPECT_NEAR(q.y, e.y + 0.5 * t.y, 1e-12 * s);
        EXPECT_NEAR(q0.x, b.x - 0.25 * tb.x, 1e-12 * s);
        EXPECT_NEAR(q0.y, b.y - 0.25 * tb.y, 1e-12 * s);
        // Inside the old range the curve must still be the arc, at radius 2 * s about (s, 0).
        vec3 m = at(&a, 0.5);
        EXPECT_NEAR(std::hypot(m.x - s, m.y), 2 * s, 1e-12 * s);
        curve_close(&a);
    }
}

TEST(CurveExtend, StoredNurbsBecomesItsOwnLongerCurve)
{
    /* rational records are read as they stand only in the rational mode */
    int mode = rational_mode_get();
    // The mode is shared state outside this test, so the earlier value is put back after the
    // loops.
    rational_mode_set(1);
    for (int rational = 0; rational < 2; rational++)
        for (int trimmed = 0; trimmed < 2; trimmed++)
            for (double s : SIZES) {
                SCOPED_TRACE(::testing::Message() << "rational " << rational << " trimmed "
                                                  << trimmed << " size " << s);
                nurbs_curve c = cubic(s, rational);
                uint32_t off = 0;
                int32_t handle = -1;
                ASSERT_EQ(nurbs_curve_store(&c, 0, &off, &handle), 0);
                curve_obj o{};
                ASSERT_EQ(curve_load_at(&o, off), 0);
                ASSERT_EQ(curve_open(&o), 0);
                // A trimmed curve has to be extended from its trimmed ends: 0.5 - 0.3 = 0.2 and
                // 3.25 + 0.4 = 3.65. Both lie inside the stored range 0 to 4, so the old shape
                // beyond the trim must give way to the straight pieces.
                if (trimmed) {
                    double r[2] = {0.5, 3.25};
                    ASSERT_EQ(curve_set_param_range(&o, r), 0);
                }
                double r0[2];
                curve_param_range(&o, r0);
                // Sampled now because the extension replaces what the object holds; the same 21
                // parameters are evaluated again afterwards.
                std::vector<vec3> before;
                for (int i = 0; i <= 20; i++)
                    before.push_back(at(&o, r0[0] + (r0[1] - r0[0]) * i / 20));
                // The derivative at the upper end is taken from the left, the side on which the
                // curve exists when the end is the last knot.
                vec3 pe = at(&o, r0[1]), de = at(&o, r0[1], CURVE_Q_D1 | CURVE_Q_LEFT);
                vec3 ps = at(&o, r0[0]), ds = at(&o, r0[0], CURVE_Q_D1);
                ASSERT_EQ(curve_extend(&o, 0.3, 0.4, 1), 0);
                EXPECT_EQ(o.kind, (uint32_t)CURVE_MEM_NURBS);
                double nat[2];
                curve_natural_range(&o, nat);
                EXPECT_NEAR(nat[0], r0[0] - 0.3, 1e-12);
                EXPECT_NEAR(nat[1], r0[1] + 0.4, 1e-12);
                for (int i = 0; i <= 20; i++) {
                    vec3 p = at(&o, r0[0] + (r0[1] - r0[0]) * i / 20);
                    EXPECT_LE(std::hypot(p.x - before[i].x, p.y - before[i].y, p.z - before[i].z),
                              1e-12 * 10 * s);
                }
                /* straight on along the end derivatives */
                vec3 q = at(&o, nat[1]), q0 = at(&o, nat[0]);
                EXPECT_LE(std::hypot(q.x - pe.x - 0.4 * de.x, q.y - pe.y - 0.4 * de.y,
                                     q.z - pe.z - 0.4 * de.z), 1e-9 * s);
                // The start is extended backwards, so the expected point is ps - 0.3 * ds, hence
                // the plus signs.
                EXPECT_LE(std::hypot(q0.x - ps.x + 0.3 * ds.x, q0.y - ps.y + 0.3 * ds.y,
                                     q0.z - ps.z + 0.3 * ds.z), 1e-9 * s);
                // Closing must release the in-memory curve and clear the pointer; c is a separate
                // curve and is freed on its own.
                curve_close(&o);
                EXPECT_EQ(o.mem, nullptr);
                nurbs_curve_free(&c);
            }
    rational_mode_set(mode);
}

TEST(CloseGap, StraightSegmentOnlyOverARealGap)
{
    for (double s : {1.0, 1e3}) {
        SCOPED_TRACE(::testing::Message() << "size " << s);
        nurbs_curve c = cubic(s, 0);
        // Copied before the call, which may change the control points.
        vec3 first{c.cps[0].x, c.cps[0].y, c.cps[0].z};
        ASSERT_EQ(nurbs_curve_close_gap(&c), 0);
        vec3 a, b;
        // Evaluated at the range ends as they stand after the call, since the added segment may
        // have moved them.
        nurbs_curve_eval(&c, c.t0, 0, &a);
        nurbs_curve_eval(&c, c.t1, 0, &b);
        EXPECT_LE(std::hypot(b.x - first.x, b.y - first.y, b.z - first.z), 1e-9 * s);
        EXPECT_LE(std::hypot(a.x - first.x, a.y - first.y, a.z - first.z), 1e-9 * s);
        // A second call finds the ends together and must add nothing, so closing can be repeated
        // without growing the curve.
        uint32_t n = c.n;
        ASSERT_EQ(nurbs_curve_close_gap(&c), 0);
        EXPECT_EQ(c.n, n);
        nurbs_curve_free(&c);
    }
    /* ends 4e-5 apart: within the closing rule, left alone */
    nurbs_curve c = cubic(1.0, 0);
    // The clamped curve ends on its last control point, so placing that point alone sets the gap.
    c.cps[c.n - 1] = c.cps[0];
    c.cps[c.n - 1].x += 4e-5;
    uint32_t n = c.n;
    ASSERT_EQ(nurbs_curve_close_gap(&c), 0);
    EXPECT_EQ(c.n, n);
    nurbs_curve_free(&c);
}

TEST(CurveSmallQueries, TurnSharpAndSnap)
{
    for (double s : SIZES) {
        SCOPED_TRACE(::testing::Message() << "size " << s);
        // The end tangents point along x and then y, a quarter turn; below, both lie along the
        // chord and the turn is zero.
        vec3 P0{0, 0, 0}, P1{s, s, 0}, D0{1.5 * s, 0, 0}, D1{0, 1.5 * s, 0};
        EXPECT_NEAR(hermite_turn_angle(&P0, &D0, &P1, &D1), std::numbers::pi / 2, 1e-12);
        vec3 Q1{3 * s, 0, 0}, E0{3 * s, 0, 0};
        EXPECT_NEAR(hermite_turn_angle(&P0, &E0, &Q1, &E0), 0.0, 1e-12);
        EXPECT_EQ(D0.x, 1.5 * s);       /* the arguments stay as they were */

        curve_obj a{};
        arc_data ad{};
        ad.arc = arc_rec{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1.0, s};
        ad.t0 = 0;
        ad.t1 = 1.0;
        ASSERT_EQ(curve_init_from_data(&a, CURVE_ARC, &ad), 0);
        ASSERT_EQ(curve_open(&a), 0);
        // Starts with values no unit vector can have, so a result left unwritten would fail the
        // checks.
        vec3 n{9, 9, 9};
        // The arc starts at (s, 0) about the origin, and the expected vector points from there to
        // the centre, the same for every radius.
        EXPECT_EQ(curve_first_sharp(&a, 0.5, &n), 0);
        EXPECT_NEAR(n.x, -1.0, 1e-12);
        EXPECT_NEAR(n.y, 0.0, 1e-12);
        curve_close(&a);

        curve_obj l{};
        line_data d{{0, 0, 0}, {10 * s, 0, 0}, 10 * s, 0, 10 * s};
        ASSERT_EQ(curve_init_from_data(&l, CURVE_LINE, &d), 0);
        ASSERT_EQ(curve_open(&l), 0);
        // A straight line has no bend to find, which is reported as -1.
        EXPECT_EQ(curve_first_sharp(&l, 0.5, &n), -1);
        double t = 1e-7 * s;
        vec3 P = at(&l, t);
        // The point is 1e-7 * s from the start. A tolerance of 1e-8 * s must leave it alone, and
        // 1e-6 * s must snap it. The order matters because the second call changes both t and P;
        // the comparisons are exact because the boundary value itself is expected.
        curve_snap_to_boundary(&l, &t, &P, 1e-8 * s);
        EXPECT_EQ(t, 1e-7 * s);
        curve_snap_to_boundary(&l, &t, &P, 1e-6 * s);
        EXPECT_EQ(t, 0.0);
        EXPECT_EQ(P.x, 0.0);
        curve_close(&l);
    }
}

/* Three sides of a square chained become one curve through every corner;
** with close set the fourth side is joined on, a chain already closed
** gets none. */
TEST(CurveOpenChain, SidesJoinedAndClosed)
{
    for (double s : SIZES)
        for (int close = 0; close < 2; close++)
            for (int shut = 0; shut < 2; shut++) {
                SCOPED_TRACE(::testing::Message() << "size " << s << " close " << close << " shut " << shut);
                // The fifth point repeats the first, so side i can run from P[i] to P[i + 1] even
                // for the fourth side.
                vec3 P[5] = {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}, {0, 0, 0}};
                int32_t h[4];
                int sides = shut ? 4 : 3;
                for (int i = 0; i < sides; i++)
                    h[i] = ent_new_line(&P[i], &P[i + 1]);
                chain_params p{0, 2, 0, 0, 0.0, nullptr};
                ASSERT_EQ(chain_begin(1, 1, 2, &p), 0);
                chain_mark_candidates(0xFFFFFFFFu);
                vec3f e;
                for (int i = 0; i < sides; i++)
                    ASSERT_EQ(chain_add_entity(&e, (uint32_t)h[i], 0), 0);
                curve_obj o{};
                // The curve is built while the chain is still active, and must remain usable after
                // chain_end, as the checks below evaluate it.
                ASSERT_EQ(curve_open_chain(0, &o, close), 0);
                chain_end();
                EXPECT_EQ(o.kind, (uint32_t)CURVE_MEM_NURBS);
                double r[2];
                curve_param_range(&o, r);
                /* every corner lies on the curve: at one of its knots */
                for (int i = 0; i <= sides; i++) {
                    double best = 1e300;
                    for (uint32_t k = 0; k < o.mem->n + o.mem->order; k++) {
                        // Knots are clamped to the parameter range so that none is evaluated
                        // outside the curve.
                        vec3 q = at(&o, std::clamp(o.mem->knots[k], r[0], r[1]));
                        best = std::min(best, std::hypot(q.x - P[i].x, q.y - P[i].y, q.z - P[i].z));
                    }
                    EXPECT_LE(best, 1e-9 * s) << "corner " << i;
                }
                vec3 a = at(&o, r[0]), b = at(&o, r[1]);
                double gap = std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
                // Only three sides without closing stay open, and their ends (0, 0) and (0, s) are
                // one side apart.
                if (close || shut) {
                    EXPECT_LE(gap, 1e-9 * s);
                } else {
                    EXPECT_NEAR(gap, s, 1e-9 * s);
                }
                uint32_t n = 0;
                curve_nurbs_count(&o, &n);
                /* a closed chain gets no extra segment: one point per corner */
                if (shut) {
                    // Four sides give five points, the last on the first. With close set the count
                    // must be the same, so no zero-length segment is added.
                    EXPECT_EQ(n, 5u);
                }
                curve_close(&o);
                EXPECT_EQ(o.mem, nullptr);
            }
}

}  // namespace
