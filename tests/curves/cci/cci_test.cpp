/*
** Intersections of two curve objects against closed forms (lines, circles,
** touching and overlapping pairs, curves at two depths), random NURBS pairs
** against a dense polyline oracle, the widened search, and the plane test;
** every fixture at sizes 1e-3, 1 and 1e3 with the tolerance scaled alike.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "curves/cci.h"
#include "curves/curve.h"
#include "curves/curve_data.h"
#include "curves/n_util.h"
#include "display/view.h"
#include "framework/mem.h"

namespace {

// PlanarPairsAgainstPolylines uses SIZES[2] as the last entry to decide when its generator moves
// on, so a change in the number of sizes needs that index changed too.
const double SIZES[] = {1e-3, 1.0, 1e3};
const double PI = std::numbers::pi;

/* An open curve object over data it owns; closed and freed at scope end. */
struct obj {
    // Zeroed so that the destructor hands curve_close defined contents even if an open helper gave
    // up before setting the curve.
    curve_obj   c{};
    // Stays null for lines and arcs; open_nurbs allocates it and the destructor frees it. A second
    // open_nurbs on the same obj would overwrite the pointer and lose the first curve, so each obj
    // is opened once.
    nurbs_curve *mem = nullptr;
    obj() = default;
    // A copy would close the same curve and free the same mem a second time.
    obj(const obj &) = delete;
    ~obj()
    {
        // The curve object was set up over mem, so it is closed while mem still exists.
        curve_close(&c);
        if (mem) {
            nurbs_curve_free(mem);
            delete mem;
        }
    }
};

// The parameter is length along the line: it runs from 0 at a to |b - a| at b. The open helpers
// return void because ASSERT_EQ needs that, and a failed one leaves only the helper, not the
// calling test.
void open_line(obj &o, vec3 a, vec3 b)
{
    line_data d{a, b, v3_dist(&a, &b), 0.0, v3_dist(&a, &b)};
    ASSERT_EQ(curve_init_from_data(&o.c, CURVE_LINE, &d), 0);
    ASSERT_EQ(curve_open(&o.c), 0);
}

/* Arc about Z from angle a0 over sweep. */
void open_arc(obj &o, vec3 c, double r, double a0, double sweep, double z = 0)
{
    arc_data d{};
    // The z of c is dropped in favour of the argument z, so a circle at another depth has to be
    // asked for through the last argument.
    d.arc.c = vec3{c.x, c.y, z};
    d.arc.n = vec3{0, 0, 1};
    d.arc.s = vec3{std::cos(a0), std::sin(a0), 0};
    d.arc.sweep = sweep;
    d.arc.r = r;
    // The parameter is the angle swept from the start direction, not the angle from the X axis: a
    // point at angle g has parameter g - a0.
    d.t0 = 0;
    d.t1 = sweep;
    ASSERT_EQ(curve_init_from_data(&o.c, CURVE_ARC, &d), 0);
    ASSERT_EQ(curve_open(&o.c), 0);
}

/* A NURBS curve on [0, 1] with uniform interior knots. */
void open_nurbs(obj &o, int order, const std::vector<nurbs_cp> &cps, int rational)
{
    o.mem = new nurbs_curve;
    nurbs_curve_init(o.mem);
    uint32_t n = (uint32_t)cps.size();
    nurbs_curve_alloc(o.mem, n, (uint32_t)order);
    o.mem->order = (uint32_t)order;
    o.mem->n = n;
    o.mem->t0 = 0;
    o.mem->t1 = 1;
    // Needs at least as many control points as the order. The arithmetic is unsigned: one point
    // short gives 0 spans and a division by zero below, fewer wrap round.
    uint32_t spans = n - (uint32_t)order + 1;
    for (uint32_t i = 0; i < n + (uint32_t)order; i++) {
        // Clamping repeats each end knot order times, so the curve starts and ends on its end
        // control points. With n = 6 and order 4 there are 3 spans, k runs from -3 to 6 and the
        // knots are 0 0 0 0 1/3 2/3 1 1 1 1. The cast to double matters: dividing the int by the
        // unsigned spans would turn a negative k into a huge number.
        int k = (int)i - order + 1;
        o.mem->knots[i] = std::clamp((double)k / spans, 0.0, 1.0);
    }
    for (uint32_t i = 0; i < n; i++)
        o.mem->cps[i] = cps[i];
    // This flag says only that weights are present. Callers whose x, y and z are already
    // multiplied by the weight set NURBS_HOMOGENEOUS in state themselves, after this returns.
    if (rational)
        o.mem->flags |= NURBS_RATIONAL;
    // For this kind the data argument is the address of the pointer o.mem, whereas lines and arcs
    // pass the address of the struct itself.
    ASSERT_EQ(curve_init_from_data(&o.c, CURVE_MEM_NURBS, &o.mem), 0);
    ASSERT_EQ(curve_open(&o.c), 0);
}

struct result {
    int                  rc;
    std::vector<cci_rec> recs;
};

// Runs the search and copies its records into a vector, so that the library's list is freed here
// and an ASSERT leaving the test early cannot leak it.
result run(obj &a, obj &b, const vec3 *dir, int flags, double tol)
{
    cci_rec *list = nullptr;
    // Starting at -1 makes the copy loop run zero times if the search returns without writing a
    // count.
    int32_t  n = -1;
    result   r;
    r.rc = cci_intersect_dir(&a.c, &b.c, dir, &n, &list, flags, tol);
    for (int32_t i = 0; i < n; i++)
        r.recs.push_back(list[i]);
    cci_free(list);
    return r;
}

vec3 at(curve_obj *c, double t)
{
    vec3 p;
    curve_eval(c, CURVE_Q_POINT, &t, &p);
    return p;
}

vec3 sc(vec3 v, double s) { return vec3{v.x * s, v.y * s, v.z * s}; }

/* Each record lies on both curves at its parameters, and the two points
** meet within tol (seen along dir). */
void expect_on_curves(obj &a, obj &b, const result &r, const vec3 *dir, double tol, int meet = 1)
{
    // An empty result passes, so callers check the number of records separately.
    for (const cci_rec &x : r.recs) {
        vec3 p = at(&a.c, x.t1), q = at(&b.c, x.t2), d;
        // The bound is a thousandth of tol: 1e-9 for tol 1e-6. A record's stored point must agree
        // with its own parameter far more closely than the two curves need to meet.
        EXPECT_LE(v3_dist(&p, &x.p1), 1e-9 * tol / 1e-6);
        EXPECT_LE(v3_dist(&q, &x.p2), 1e-9 * tol / 1e-6);
        v3_sub(&d, &p, &q);
        // Takes out the part of the gap along dir, so points at (1, 0, 0) and (1, 0, 5) seen along
        // Z count as meeting.
        if (dir)
            v3_reject(&d, dir);
        // Callers pass meet = 0 for the closest pair of skew lines, whose two points are rightly
        // apart.
        if (meet) {
            EXPECT_LE(v3_len(&d), tol);
        }
    }
}

/* ---- closed forms ---- */

TEST(CciClosed, LinePairs)
{
    const vec3 Z{0, 0, 1};
    struct {
        const char *name;
        vec3 a0, a1, b0, b1;
        const vec3 *dir;
        // With 4 a record needs a real meeting in space; with 0 and no dir, the closest pair of
        // two skew lines counts as well, as the paired rows below show.
        int flags;
        int count;
        vec3 p1, p2;        /* the one record at size 1 */
    } cases[] = {
        {"crossing", {0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, nullptr, 0, 1, {1, 1, 0}, {1, 1, 0}},
        {"parallel", {0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}, nullptr, 0, 0, {}, {}},
        {"collinear overlap", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, nullptr, 0, 0, {}, {}},
        {"T at an end", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 1, 0}, nullptr, 0, 1, {1, 0, 0}, {1, 0, 0}},
        {"end to end", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, nullptr, 0, 1, {1, 0, 0}, {1, 0, 0}},
        {"apart, no reach", {0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {2, 1, 0}, nullptr, 0, 0, {}, {}},
        {"skew, closest pair", {0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {1, 1, 1}, nullptr, 0, 1, {1, 0, 0}, {1, 0, 1}},
        {"skew, true only", {0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {1, 1, 1}, nullptr, 4, 0, {}, {}},
        {"two depths along Z", {0, 0, 0}, {2, 0, 0}, {1, -1, 5}, {1, 1, 5}, &Z, 0, 1, {1, 0, 0}, {1, 0, 5}},
        {"meeting in space, true only", {0, 0, 0}, {2, 2, 2}, {2, 0, 0}, {0, 2, 2}, nullptr, 4, 1, {1, 1, 1}, {1, 1, 1}},
        {"nearly parallel", {0, 0, 0}, {2, 0, 0}, {0, -1e-3, 0}, {2, 1e-3, 0}, nullptr, 0, 1, {1, 0, 0}, {1, 0, 0}},
        /* nearly parallel in space, 10 tol apart: the closest pair while the
        ** tangents' sine is 1e-8 or more, none once parallel or true only */
        {"skew 1e-3 rad, 10 tol apart", {0, 0, 0}, {2, 0, 0}, {0, -1e-3, 1e-5}, {2, 1e-3, 1e-5}, nullptr, 0, 1, {1, 0, 0}, {1, 0, 1e-5}},
        {"skew 1e-6 rad, 10 tol apart", {0, 0, 0}, {2, 0, 0}, {0, -1e-6, 1e-5}, {2, 1e-6, 1e-5}, nullptr, 0, 1, {1, 0, 0}, {1, 0, 1e-5}},
        {"skew 1e-6 rad, true only", {0, 0, 0}, {2, 0, 0}, {0, -1e-6, 1e-5}, {2, 1e-6, 1e-5}, nullptr, 4, 0, {}, {}},
        {"skew 1e-10 rad: parallel", {0, 0, 0}, {2, 0, 0}, {0, -1e-10, 1e-5}, {2, 1e-10, 1e-5}, nullptr, 0, 0, {}, {}},
    };
    // Points and tol are scaled together, so a gap of 1e-5 in the table is 10 tol at each size and
    // the expected count does not change with s.
    for (const auto &k : cases)
        for (double s : SIZES) {
            SCOPED_TRACE(::testing::Message() << k.name << " size " << s);
            double tol = 1e-6 * s;
            obj a, b;
            open_line(a, sc(k.a0, s), sc(k.a1, s));
            open_line(b, sc(k.b0, s), sc(k.b1, s));
            result r = run(a, b, k.dir, k.flags, tol);
            EXPECT_EQ(r.rc, 0);
            ASSERT_EQ((int)r.recs.size(), k.count);
            if (k.count == 1) {
                vec3 p1 = sc(k.p1, s), p2 = sc(k.p2, s);
                EXPECT_LE(v3_dist(&r.recs[0].p1, &p1), tol);
                EXPECT_LE(v3_dist(&r.recs[0].p2, &p2), tol);
                // Evaluates the curve at the reported parameter as well, so a right point stored
                // with a wrong parameter fails.
                vec3 P = at(&a.c, r.recs[0].t1);
                EXPECT_LE(v3_dist(&P, &p1), tol);
            }
            // Meeting is demanded when the pair is seen along dir, when flag 4 asks for it, or
            // when the expected points share a depth. That leaves out the skew rows, whose points
            // differ in z.
            expect_on_curves(a, b, r, k.dir, tol, k.dir || (k.flags & 4) || k.p1.z == k.p2.z);
        }
}

/* A line at height R - delta over a full circle: two crossings while they
** lie over 2 tol apart, at most one when closer, none at tangency. */
TEST(CciClosed, LineOverCircle)
{
    for (double s : SIZES)
        for (double e = 1e-2; e >= 1e-13; e /= 10) {
            double R = s, tol = 1e-6 * s;
            // The step below 1e-12 is turned into an exact tangency, which gives the delta == 0
            // branch its case.
            double delta = e >= 1e-12 ? e * R : 0.0;
            SCOPED_TRACE(::testing::Message() << "size " << s << " delta/R " << delta / R);
            obj a, b;
            open_line(a, vec3{-2 * R, R - delta, 0}, vec3{2 * R, R - delta, 0});
            // Starting at -90 degrees puts the seam of the full circle at the bottom, away from
            // the crossings near the top, so t2 never sits at the jump between 0 and 2 PI.
            open_arc(b, vec3{0, 0, 0}, R, -PI / 2, 2 * PI);
            result r = run(a, b, nullptr, 0, tol);
            EXPECT_EQ(r.rc, 0);
            // Half the chord, roughly sqrt(2 * delta * R). At R = 1 a delta of 1e-2 gives x =
            // 0.141, and 1e-12 still gives 1.4e-6, just over tol. The max keeps rounding from
            // handing sqrt a negative number.
            double h = R - delta, x = std::sqrt(std::max(R * R - h * h, 0.0));
            // The 1 percent margin keeps a chord of almost exactly 2 tol, where rounding decides,
            // out of the strict count.
            if (2 * x > 2 * tol * 1.01) {
                ASSERT_EQ(r.recs.size(), 2u);
                // The line runs towards +x, so this also fixes the order of the records: rising
                // parameter on the first curve.
                EXPECT_NEAR(r.recs[0].p1.x, -x, tol);
                EXPECT_NEAR(r.recs[1].p1.x, x, tol);
                for (const cci_rec &c : r.recs) {
                    /* the arc parameter is the angle from its start at -90 degrees */
                    double ang = std::atan2(c.p2.y, c.p2.x) + PI / 2;
                    // A shift of tol along the circle is an angle of tol / R; the factor 10 is
                    // slack.
                    EXPECT_NEAR(c.t2, ang, tol / R * 10);
                }
            } else if (delta == 0.0) {
                EXPECT_EQ(r.recs.size(), 0u);
            } else {
                EXPECT_LE(r.recs.size(), 1u);
            }
            expect_on_curves(a, b, r, nullptr, tol);
        }
}

TEST(CciClosed, CirclePairs)
{
    struct {
        const char *name;
        vec3 c1;
        double r1;
        vec3 c2;
        double r2;
        int count;
    } cases[] = {
        {"crossing", {0, 0, 0}, 1, {1, 0.3, 0}, 1, 2},
        {"touching outside", {0, 0, 0}, 1, {2, 0, 0}, 1, 0},
        {"touching inside", {0, 0, 0}, 2, {1, 0, 0}, 1, 0},
        {"concentric", {0, 0, 0}, 1, {0, 0, 0}, 0.5, 0},
        {"apart", {0, 0, 0}, 1, {3, 0, 0}, 1, 0},
        {"same circle", {0, 0, 0}, 1, {0, 0, 0}, 1, 0},
    };
    for (const auto &k : cases)
        for (double s : SIZES) {
            SCOPED_TRACE(::testing::Message() << k.name << " size " << s);
            double tol = 1e-6 * s;
            obj a, b;
            // The two circles start at different angles, so in the "same circle" row equal points
            // have different parameters and the overlap cannot be noticed by comparing those.
            open_arc(a, sc(k.c1, s), k.r1 * s, 0.1, 2 * PI);
            open_arc(b, sc(k.c2, s), k.r2 * s, 0.7, 2 * PI);
            result r = run(a, b, nullptr, 0, tol);
            EXPECT_EQ(r.rc, 0);
            ASSERT_EQ((int)r.recs.size(), k.count);
            for (const cci_rec &c : r.recs) {
                vec3 c1 = sc(k.c1, s), c2 = sc(k.c2, s);
                // p1 comes from the first circle, so its distance to the second centre is what
                // shows that it lies on both.
                EXPECT_NEAR(v3_dist(&c.p1, &c1), k.r1 * s, tol);
                EXPECT_NEAR(v3_dist(&c.p1, &c2), k.r2 * s, tol);
                EXPECT_GE(c.t1, 0.0);
                EXPECT_LE(c.t1, 2 * PI);
            }
            expect_on_curves(a, b, r, nullptr, tol);
        }
}

/* An arc and a piece of its own circle overlap: nothing along the
** overlap, and a line crossing both elsewhere is still found. */
TEST(CciClosed, OverlapEndsPromptly)
{
    for (double s : SIZES) {
        SCOPED_TRACE(::testing::Message() << "size " << s);
        double tol = 1e-6 * s;
        obj a, b, l1, l2;
        open_arc(a, vec3{0, 0, 0}, s, 0.0, 1.5 * PI);
        // Covers angles 0.5 to 1.3, wholly inside the 0 to 1.5 PI of the first arc.
        open_arc(b, vec3{0, 0, 0}, s, 0.5, 0.8);
        EXPECT_EQ(run(a, b, nullptr, 0, tol).recs.size(), 0u);
        /* collinear segments with a third crossing line elsewhere: a
        ** polyline-like pair of a long and a short sub-segment */
        open_line(l1, vec3{0, 0, 0}, vec3{4 * s, 0, 0});
        open_line(l2, vec3{s, 0, 0}, vec3{2 * s, 0, 0});
        EXPECT_EQ(run(l1, l2, nullptr, 0, tol).recs.size(), 0u);
    }
}

/* y = x^2 touches y = 0: none. y = x^3 crosses it with parallel tangents:
** once, at the origin. Both as Bezier curves on x in [-1, 1]. */
TEST(CciClosed, TouchAndFlatCrossing)
{
    for (double s : SIZES) {
        SCOPED_TRACE(::testing::Message() << "size " << s);
        double tol = 1e-6 * s;
        obj par, cub, axis, axis2;
        // With x = s(2u - 1), ordinates s, -s, s give y = s(2u - 1)^2, and -s, s, -s, s in the
        // cubic below give y = s(2u - 1)^3. Both reach the axis at u = 0.5, which is the t1
        // expected later.
        open_nurbs(par, 3, {{-s, s, 0, 1}, {0, -s, 0, 1}, {s, s, 0, 1}}, 0);
        open_nurbs(cub, 4, {{-s, -s, 0, 1}, {-s / 3, s, 0, 1}, {s / 3, -s, 0, 1}, {s, s, 0, 1}}, 0);
        open_line(axis, vec3{-2 * s, 0, 0}, vec3{2 * s, 0, 0});
        EXPECT_EQ(run(par, axis, nullptr, 0, tol).recs.size(), 0u);
        // The pair is run in both orders because the result must not depend on which curve comes
        // first.
        EXPECT_EQ(run(axis, par, nullptr, 0, tol).recs.size(), 0u);
        result r = run(cub, axis, nullptr, 0, tol);
        ASSERT_EQ(r.recs.size(), 1u);
        EXPECT_NEAR(r.recs[0].p1.x, 0.0, tol);
        EXPECT_NEAR(r.recs[0].t1, 0.5, 1e-3);
        open_line(axis2, vec3{-2 * s, 0, 0}, vec3{2 * s, 0, 0});
        r = run(axis2, cub, nullptr, 0, tol);
        ASSERT_EQ(r.recs.size(), 1u);
        EXPECT_NEAR(r.recs[0].p1.x, 0.0, tol);
        /* seen along Z from another depth, the same */
        const vec3 Z{0, 0, 1};
        r = run(cub, axis2, &Z, 0, tol);
        EXPECT_EQ(r.recs.size(), 1u);
    }
}

/* Crossings close together inside one span of a single-span curve: the
** parabola y = x^2 - e^2 meets the axis at +-e, and the cubic
** y = x^3 - x at -1, 0 and 1: every one found once. */
TEST(CciClosed, CloseCrossingsInOneSpan)
{
    for (double s : SIZES)
        for (double e : {0.3, 1e-2, 1e-4}) {
            SCOPED_TRACE(::testing::Message() << "size " << s << " e " << e);
            // Tighter than in the tests above, so that the closest pair stays well apart: at e =
            // 1e-4 the crossings are 2e-4 s from each other, 2000 tol.
            double tol = 1e-7 * s;
            obj par, axis;
            /* x = 2u - 1: Bezier ordinates of x^2 - e^2 are 1 - e^2, -1 - e^2, 1 - e^2 */
            open_nurbs(par, 3, {{-s, s * (1 - e * e), 0, 1}, {0, -s * (1 + e * e), 0, 1},
                                {s, s * (1 - e * e), 0, 1}}, 0);
            open_line(axis, vec3{-2 * s, 0, 0}, vec3{2 * s, 0, 0});
            result r = run(par, axis, nullptr, 0, tol);
            ASSERT_EQ(r.recs.size(), 2u);
            // The records are expected in the order of the first curve's parameter, which here
            // grows with x.
            EXPECT_NEAR(r.recs[0].p1.x, -e * s, tol);
            EXPECT_NEAR(r.recs[1].p1.x, e * s, tol);
            expect_on_curves(par, axis, r, nullptr, tol);
        }
    for (double s : SIZES) {
        double tol = 1e-7 * s;
        obj cub, axis;
        /* x^3 - x on [-1.5, 1.5]: Bezier ordinates from the power form */
        auto f = [](double x) { return x * x * x - x; };
        auto df = [](double x) { return 3 * x * x - 1; };
        // Width of the x interval. The inner ordinates are the end value plus or minus h / 3 times
        // the end slope: f(-1.5) = -1.875 and df = 5.75 give 3.875, and the other end gives
        // -3.875. Evenly spaced abscissae keep x linear in the parameter.
        double h = 3.0;
        open_nurbs(cub, 4, {{-1.5 * s, s * f(-1.5), 0, 1},
                            {-0.5 * s, s * (f(-1.5) + h / 3 * df(-1.5)), 0, 1},
                            {0.5 * s, s * (f(1.5) - h / 3 * df(1.5)), 0, 1},
                            {1.5 * s, s * f(1.5), 0, 1}}, 0);
        open_line(axis, vec3{-2 * s, 0, 0}, vec3{2 * s, 0, 0});
        result r = run(cub, axis, nullptr, 0, tol);
        ASSERT_EQ(r.recs.size(), 3u);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(r.recs[i].p1.x, (i - 1) * s, tol);
    }
}

/* ---- random pairs against a dense polyline ---- */

struct ocross {
    vec3   p;
    double angle;       /* between the chords, radians */
};

/* Crossings of the two curves' polylines of n points each, in XY. */
std::vector<ocross> oracle(curve_obj *a, curve_obj *b, int n)
{
    // Samples n + 1 points evenly spaced in the parameter, both ends included, which makes n
    // chords.
    auto poly = [n](curve_obj *c) {
        double r[2];
        curve_param_range(c, r);
        std::vector<vec3> p(n + 1);
        for (int i = 0; i <= n; i++)
            p[i] = at(c, r[0] + (r[1] - r[0]) * i / n);
        return p;
    };
    std::vector<vec3> A = poly(a), B = poly(b);
    /* B's segments in a grid of cells; each A segment meets those of its cells */
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const auto *V : {&A, &B})
        for (const vec3 &p : *V) {
            lo[0] = std::min(lo[0], p.x);
            lo[1] = std::min(lo[1], p.y);
            hi[0] = std::max(hi[0], p.x);
            hi[1] = std::max(hi[1], p.y);
        }
    const int G = 128;
    // One cell width for both axes, taken from the longer side of the common box. The factor
    // 1.0001 keeps the largest coordinate in the last cell instead of one past it. The box must
    // have some extent, as cell() divides by cw.
    double cw = std::max(hi[0] - lo[0], hi[1] - lo[1]) / G * 1.0001;
    auto cell = [&](double v, int k) { return std::clamp((int)((v - lo[k]) / cw), 0, G - 1); };
    std::vector<std::vector<int>> grid(G * G);
    // Each chord of B is filed in all cells its bounding box touches. A crossing point lies in the
    // boxes of both chords, so the cell holding it is visited from both sides and no pair that
    // crosses is passed over.
    for (int j = 0; j < n; j++)
        for (int cx = cell(std::min(B[j].x, B[j + 1].x), 0); cx <= cell(std::max(B[j].x, B[j + 1].x), 0); cx++)
            for (int cy = cell(std::min(B[j].y, B[j + 1].y), 1); cy <= cell(std::max(B[j].y, B[j + 1].y), 1); cy++)
                grid[cx * G + cy].push_back(j);
    std::vector<ocross> out;
    // Holds the last A chord tested against each B chord. Two chords often share several cells,
    // and without this one crossing would be counted once per cell. Storing i instead of a flag
    // saves clearing it for the next chord.
    std::vector<int> seen(n, -1);
    for (int i = 0; i < n; i++)
        for (int cx = cell(std::min(A[i].x, A[i + 1].x), 0); cx <= cell(std::max(A[i].x, A[i + 1].x), 0); cx++)
            for (int cy = cell(std::min(A[i].y, A[i + 1].y), 1); cy <= cell(std::max(A[i].y, A[i + 1].y), 1); cy++)
                for (int j : grid[cx * G + cy]) {
                    if (seen[j] == i)
                        continue;
                    seen[j] = i;
                    double ax = A[i + 1].x - A[i].x, ay = A[i + 1].y - A[i].y;
                    double bx = B[j + 1].x - B[j].x, by = B[j + 1].y - B[j].y;
                    double den = ax * by - ay * bx;
                    // Parallel chords have no single crossing and would divide by zero.
                    if (den == 0)
                        continue;
                    double wx = B[j].x - A[i].x, wy = B[j].y - A[i].y;
                    // Solves A[i] + u a = B[j] + v b by cross products. For a chord from (0, 0) to
                    // (2, 2) and one from (0, 2) to (2, 0), den = -8 and w = (0, 2), so u = v =
                    // 0.5 and the crossing is (1, 1).
                    double u = (wx * by - wy * bx) / den, v = (wx * ay - wy * ax) / den;
                    // The ranges are half open so that a crossing on a vertex shared by two chords
                    // belongs to the later one only and is counted once.
                    if (u < 0 || u >= 1 || v < 0 || v >= 1)
                        continue;
                    double ang = std::fabs(std::atan2(den, ax * bx + ay * by));
                    // Folds the angle into 0 to 90 degrees, as the direction a curve runs in does
                    // not matter: 170 degrees becomes 10.
                    ang = std::min(ang, PI - ang);
                    out.push_back({vec3{A[i].x + u * ax, A[i].y + u * ay, 0}, ang});
                }
    return out;
}

void random_curve(std::mt19937 &rng, obj &o, double s, double z)
{
    std::uniform_int_distribution<int> ord(2, 6), sp(1, 30), rat(0, 1);
    std::uniform_real_distribution<double> u(0, 1), w(0.5, 2.0);
    int order = ord(rng), spans = sp(rng), rational = rat(rng);
    // The inverse of the span count in open_nurbs; gives between 2 and 35 points, never fewer than
    // the order.
    int n = spans + order - 1;
    std::vector<nurbs_cp> cps;
    /* a wandering walk across the square keeps most spans in the way of the other */
    for (int i = 0; i < n; i++) {
        double x = (double)i / (n - 1 > 0 ? n - 1 : 1);
        double ww = rational ? w(rng) : 1.0;
        // Coordinates are stored already multiplied by the weight, which is why the state flag is
        // set at the end. None of the random draws depends on s, so one generator state gives the
        // same shape at each size.
        cps.push_back({s * x * ww, s * u(rng) * ww, z * ww, ww});
    }
    // Turns half of the curves to run along y. Swapping the weighted values is enough, since both
    // carry the same weight.
    if (u(rng) < 0.5)
        for (nurbs_cp &p : cps)
            std::swap(p.x, p.y);
    open_nurbs(o, order, cps, rational);
    // Has to follow open_nurbs, which allocates mem, and come before the curve is evaluated.
    o.mem->state |= rational ? NURBS_HOMOGENEOUS : 0;
}

TEST(CciRandom, PlanarPairsAgainstPolylines)
{
    std::mt19937 rng(1234);
    int checked = 0, crossings = 0;
    for (int trial = 0; trial < 60; trial++) {
        std::vector<std::vector<vec3>> by_size;
        for (double s : SIZES) {
            // Each size draws from a copy of the same generator state and so gets the same pair,
            // scaled. Only the last size writes the advanced state back, which moves on to a new
            // pair for the next trial.
            std::mt19937 r2 = rng;
            obj a, b;
            random_curve(r2, a, s, 0);
            // The second curve lies s above the first, so they meet only as seen along Z.
            random_curve(r2, b, s, s);
            if (s == SIZES[2])
                rng = r2;
            double tol = 1e-7 * s;
            const vec3 Z{0, 0, 1};
            result r = run(a, b, &Z, 0, tol);
            std::vector<ocross> o = oracle(&a.c, &b.c, 3000);
            /* near-tangent or crowded crossings are beyond the polyline's say */
            bool clear = true;
            for (const ocross &c : o)
                clear = clear && c.angle > 2 * PI / 180;
            for (size_t i = 0; i < o.size(); i++)
                for (size_t j = i + 1; j < o.size(); j++)
                    clear = clear && v3_dist(&o[i].p, &o[j].p) > 0.01 * s;
            // A size left out here adds nothing to by_size, and the comparison across sizes below
            // then runs over those that were kept.
            if (!clear)
                continue;
            SCOPED_TRACE(::testing::Message() << "trial " << trial << " size " << s);
            EXPECT_EQ(r.recs.size(), o.size());
            for (const ocross &c : o) {
                double best = 1e300;
                for (const cci_rec &x : r.recs) {
                    vec3 p{x.p1.x, x.p1.y, 0};
                    best = std::min(best, v3_dist(&p, &c.p));
                }
                // Coarse on purpose, since the oracle's points lie on chords and not on the
                // curves; the fine accuracy is checked by expect_on_curves.
                EXPECT_LE(best, 1e-3 * s);
            }
            expect_on_curves(a, b, r, &Z, tol);
            std::vector<vec3> pts;
            for (const cci_rec &x : r.recs)
                pts.push_back(sc(x.p1, 1.0 / s));
            by_size.push_back(pts);
            checked++;
            crossings += (int)o.size();
        }
        /* the same records scaled at every size */
        for (size_t k = 1; k < by_size.size(); k++) {
            ASSERT_EQ(by_size[k].size(), by_size[0].size());
            for (size_t i = 0; i < by_size[k].size(); i++)
                EXPECT_LE(v3_dist(&by_size[k][i], &by_size[0][i]), 1e-7);
        }
    }
    // Guards against the filter above emptying the test: out of 180 possible checks more than 60
    // must survive.
    EXPECT_GT(checked, 60);
    EXPECT_GT(crossings, 100);
}

/* Random curves in space, the second moved to pass through a point of the
** first: with flag 4 that meeting is found, and every record meets. */
TEST(CciRandom, SpacePairsBuiltToMeet)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(0, 1);
    int met = 0;
    for (int trial = 0; trial < 30; trial++)
        for (double s : SIZES) {
            SCOPED_TRACE(::testing::Message() << "trial " << trial << " size " << s);
            // Seeded by the trial alone, so the three sizes share one set of draws.
            std::mt19937 r2(trial);
            auto cps = [&](int n) {
                std::vector<nurbs_cp> c;
                // The draws inside the braces happen left to right, as the language guarantees for
                // a braced list; moving them into ordinary function arguments would leave their
                // order open and change the curves. Steps in x are at least 0.5 s, so the points
                // always advance.
                for (int i = 0; i < n; i++)
                    c.push_back({s * (i + 0.5 * u(r2)), s * u(r2) * 3, s * u(r2) * 3, 1.0});
                return c;
            };
            std::vector<nurbs_cp> ca = cps(8), cb = cps(6);
            // Makes the second curve advance along z, across the first.
            for (nurbs_cp &p : cb)
                std::swap(p.x, p.z);
            obj a, b0, b;
            open_nurbs(a, 4, ca, 0);
            open_nurbs(b0, 3, cb, 0);
            // Kept within 0.1 to 0.9 so that the meeting is away from the ends of both curves.
            double ta = 0.1 + 0.8 * u(r2), tb = 0.1 + 0.8 * u(r2);
            vec3 pa = at(&a.c, ta), pb = at(&b0.c, tb);
            // The weights are 1, so adding pa - pb to each control point shifts the whole curve
            // and brings its point at tb onto pa. b0 has its own copy of the points and is not
            // disturbed.
            for (nurbs_cp &p : cb) {
                p.x += pa.x - pb.x;
                p.y += pa.y - pb.y;
                p.z += pa.z - pb.z;
            }
            open_nurbs(b, 3, cb, 0);
            double tol = 1e-7 * s;
            result r = run(a, b, nullptr, 4, tol);
            int found = 0;
            for (const cci_rec &x : r.recs) {
                vec3 d;
                EXPECT_LT(v3_len(v3_sub(&d, &x.p1, &x.p2)), tol);
                if (v3_dist(&x.p1, &pa) < 2 * tol) {
                    found++;
                    EXPECT_NEAR(x.t1, ta, 1e-8);
                    EXPECT_NEAR(x.t2, tb, 1e-8);
                }
            }
            // Other meetings would be allowed, but the built one must appear exactly once; two
            // records for it fail as well.
            EXPECT_EQ(found, 1);
            met += found;
        }
    // 30 trials at 3 sizes, one built meeting in each.
    EXPECT_EQ(met, 90);
}

/* ---- the widened search ---- */

TEST(CciExtended, ReachesBeyondTheEndsAndRestoresRanges)
{
    for (double s : SIZES) {
        SCOPED_TRACE(::testing::Message() << "size " << s);
        double tol = 1e-6 * s;
        obj a, b, arc, l;
        /* two lines of length s meeting 0.3 beyond the end of the first
        ** (whatever the size: the reach is 0.5 in length) */
        open_line(a, vec3{0, 0, 0}, vec3{s, 0, 0});
        // The gap is 3e-4 at size 1e-3 and 0.3 at the two larger sizes, so it stays below the
        // reach of 0.5.
        open_line(b, vec3{s + 0.3 * std::min(s, 1.0), -s, 0}, vec3{s + 0.3 * std::min(s, 1.0), s, 0});
        double ra[2], rb[2];
        curve_param_range(&a.c, ra);
        curve_param_range(&b.c, rb);
        // The plain search must find nothing first, which shows that the record found next comes
        // from the extension.
        EXPECT_EQ(run(a, b, nullptr, 0, tol).recs.size(), 0u);
        cci_rec *list = nullptr;
        int32_t n = 0;
        EXPECT_EQ(cci_intersect_extended(&a.c, &b.c, nullptr, &n, &list, 0, tol), 0);
        EXPECT_EQ(n, 1);
        if (n == 1) {
            EXPECT_NEAR(list[0].p1.x, s + 0.3 * std::min(s, 1.0), tol);
        }
        cci_free(list);
        double qa[2], qb[2];
        curve_param_range(&a.c, qa);
        curve_param_range(&b.c, qb);
        // Compared exactly: the search has to leave the very same range values behind, not ones
        // worked out again.
        EXPECT_EQ(qa[0], ra[0]);
        EXPECT_EQ(qa[1], ra[1]);
        EXPECT_EQ(qb[0], rb[0]);
        EXPECT_EQ(qb[1], rb[1]);
        /* a quarter arc meets a line on the far side of its full circle */
        open_arc(arc, vec3{0, 0, 0}, s, 0.0, PI / 2);
        // Crosses the full circle at 120 and 240 degrees, both outside the quarter arc. The
        // parameters come back as about 2.09 and 4.19, within one turn.
        open_line(l, vec3{-0.5 * s, -2 * s, 0}, vec3{-0.5 * s, 2 * s, 0});
        EXPECT_EQ(run(arc, l, nullptr, 0, tol).recs.size(), 0u);
        list = nullptr;
        EXPECT_EQ(cci_intersect_extended(&arc.c, &l.c, nullptr, &n, &list, 0, tol), 0);
        ASSERT_EQ(n, 2);
        for (int i = 0; i < n; i++) {
            EXPECT_NEAR(list[i].p1.x, -0.5 * s, tol);
            EXPECT_GE(list[i].t1, 0.0);
            EXPECT_LE(list[i].t1, 2 * PI);
        }
        cci_free(list);
        double qr[2];
        curve_param_range(&arc.c, qr);
        EXPECT_EQ(qr[0], 0.0);
        EXPECT_EQ(qr[1], PI / 2);
    }
}

/* Two crossings closer than 2 tol are one record: the one on the line
** itself wins over the one on its extension, whichever way the line runs. */
TEST(CciExtended, CloseRecordsKeepTheNaturalOne)
{
    for (double s : SIZES)
        for (int reversed = 0; reversed < 2; reversed++) {
            SCOPED_TRACE(::testing::Message() << "size " << s << " reversed " << reversed);
            // The arc meets the axis at -w and w, 0.16 s apart, which is less than 2 tol = 0.2 s,
            // so the two crossings have to merge.
            double tol = 0.1 * s, w = 0.08 * s;
            /* the line starts just after the crossing at -w, within the reach */
            double x0 = -w + std::min(0.5 * w, 0.3);
            obj l, arc;
            vec3 a{x0, 0, 0}, b{s, 0, 0};
            if (reversed)
                open_line(l, b, a);
            else
                open_line(l, a, b);
            /* meets the line's axis at -w and w, steeply */
            open_arc(arc, vec3{0, 0, 0}, w, -0.5, PI + 1.0);
            const vec3 Z{0, 0, 1};
            EXPECT_EQ(run(l, arc, &Z, 0, tol).recs.size(), 1u);
            cci_rec *list = nullptr;
            int32_t n = 0;
            EXPECT_EQ(cci_intersect_extended(&l.c, &arc.c, &Z, &n, &list, 0, tol), 0);
            ASSERT_EQ(n, 1);
            // Far tighter than tol, so neither the dropped crossing nor a point between the two
            // would pass.
            EXPECT_NEAR(list[0].p1.x, w, 1e-9 * s);
            EXPECT_NEAR(list[0].p1.y, 0, 1e-9 * s);
            cci_free(list);
        }
}

/* ---- the crossing nearest two screen picks ---- */

/* The display view looking down -Z at the origin, s world units over
** 300 pixels; the screen point of a world point through it. */
void pick_view_set(double s)
{
    // Changes the one current view that pick_at reads, so a test has to call this for its size
    // before it makes any picks.
    view_rec *v = view_current();
    double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(v->rot, rot, sizeof rot);
    float c[3] = {0, 0, 0};
    std::memcpy(v->centre, c, sizeof c);
    v->off_x = 400;
    v->off_y = 300;
    v->zoom = (float)(300.0 / s);
    view_build_projection(v, 1.0, 1.0);
    // Comes after the projection is rebuilt, so that no inverse from the previous size stays in
    // use.
    view_inverse_invalidate();
}

void pick_at(vec3 p, int32_t xy[2])
{
    float m[16], o[3];
    std::memcpy(m, view_current()->proj, sizeof m);
    view_project(&p, o, m);
    // Rounding to whole pixels moves a pick by up to half a pixel, about 0.0017 s in the world, so
    // the search cannot rely on a pick lying exactly on its curve.
    xy[0] = (int32_t)std::lround(o[0]);
    xy[1] = (int32_t)std::lround(o[1]);
}

TEST(CciPicked, NearestCrossingToThePicks)
{
    struct kase {
        const char *name;
        double z2;          /* depth of the second circle */
        int view, flags;
        int found;
    } cases[] = {
        {"in the plane, in space", 0.0, 0, 4, 1},
        {"in the plane, seen along Z", 0.0, 1, 0, 1},
        {"two depths, seen along Z", 0.5, 1, 0, 1},
        {"two depths, true only", 0.5, 1, 4, 0},
    };
    for (double s : SIZES)
        for (const kase &c : cases)
            for (double side : {1.0, -1.0}) {
                SCOPED_TRACE(::testing::Message() << c.name << " size " << s << " side " << side);
                pick_view_set(s);
                double tol = 1e-6 * s;
                obj a, b;
                open_arc(a, vec3{0, 0, 0}, s, 0, 2 * PI);
                open_arc(b, vec3{s, 0, 0}, s, 0, 2 * PI, c.z2 * s);
                /* picks on each circle a little off the crossing on the chosen side */
                double h = std::sqrt(3.0) / 2;
                int32_t p1[2], p2[2];
                // At 1.2 radians the pick is about 0.15 past the crossing at 1.047; the second
                // pick mirrors it on the other circle. A negative side moves both to the lower
                // crossing.
                pick_at(vec3{s * std::cos(side * 1.2), s * std::sin(side * 1.2), 0}, p1);
                pick_at(vec3{s + s * std::cos(PI - side * 1.2), s * std::sin(PI - side * 1.2), 0}, p2);
                view_rec vw;
                std::memcpy(&vw, view_current(), sizeof vw);
                cci_rec r{};
                // Starts at neither 0 nor 1, so the count checked below must have been written by
                // the call.
                int32_t n = -1;
                int rc = cci_intersect_picked(&a.c, &b.c, c.view ? &vw : nullptr, p1, p2, &n, &r,
                                              c.flags, tol);
                // Finding nothing is reported as -1 with a count of 0, unlike the list search,
                // which returns 0 for an empty list.
                EXPECT_EQ(rc, c.found ? 0 : -1);
                EXPECT_EQ(n, c.found);
                if (!c.found)
                    continue;
                EXPECT_NEAR(r.p1.x, 0.5 * s, 1e-9 * s);
                EXPECT_NEAR(r.p1.y, side * h * s, 1e-9 * s);
                EXPECT_NEAR(r.p2.x, 0.5 * s, 1e-9 * s);
                EXPECT_NEAR(r.p2.y, side * h * s, 1e-9 * s);
                // Each point stays on its own circle at its own depth; the view does not flatten
                // the pair.
                EXPECT_NEAR(r.p2.z - r.p1.z, c.z2 * s, 1e-9 * s);
                vec3 q1 = at(&a.c, r.t1), q2 = at(&b.c, r.t2);
                EXPECT_LE(v3_dist(&q1, &r.p1), 1e-9 * s);
                EXPECT_LE(v3_dist(&q2, &r.p2), 1e-9 * s);
                // The lower crossing must come back as about 5.24, not -1.05.
                EXPECT_GE(r.t1, 0.0);
                EXPECT_LE(r.t1, 2 * PI);
            }
}

TEST(CciPicked, ParallelLinesHaveNone)
{
    for (double s : SIZES) {
        SCOPED_TRACE(::testing::Message() << "size " << s);
        pick_view_set(s);
        obj a, b;
        open_line(a, vec3{-s, 0, 0}, vec3{s, 0, 0});
        open_line(b, vec3{-s, 0.5 * s, 0}, vec3{s, 0.5 * s, 0});
        int32_t p1[2], p2[2];
        pick_at(vec3{0, 0, 0}, p1);
        pick_at(vec3{0.2 * s, 0.5 * s, 0}, p2);
        view_rec vw;
        std::memcpy(&vw, view_current(), sizeof vw);
        cci_rec r{};
        int32_t n = -1;
        EXPECT_EQ(cci_intersect_picked(&a.c, &b.c, &vw, p1, p2, &n, &r, 0, 1e-6 * s), -1);
        EXPECT_EQ(n, 0);
    }
}

TEST(CurveExtendRange, NaturalRangeWidened)
{
    obj a, l;
    open_arc(a, vec3{0, 0, 0}, 3.0, 0.2, 1.0);
    double r[2];
    // The arc's start, sweep and the reach of 123 leave no trace in the result: it is a full turn
    // with a quarter turn added at each end. A line, below, is widened by the reach itself in
    // length.
    EXPECT_EQ(curve_extend_range(&a.c, 1, 123.0, r), 0);
    EXPECT_NEAR(r[0], -PI / 2, 1e-15);
    EXPECT_NEAR(r[1], 2 * PI + PI / 2, 1e-15);
    open_line(l, vec3{0, 0, 0}, vec3{10, 0, 0});
    EXPECT_EQ(curve_extend_range(&l.c, 1, 0.5, r), 0);
    EXPECT_NEAR(r[0], -0.5, 1e-12);
    EXPECT_NEAR(r[1], 10.5, 1e-12);
    EXPECT_EQ(curve_extend_range(&l.c, 1, 0.5, nullptr), -1);
}

/* ---- the plane of points and curves ---- */

TEST(CurvePlane, PointsTable)
{
    struct {
        const char *name;
        std::vector<vec3> p;
        // As the rows show, 1 means a plane with its normal in out, 2 a straight set with its
        // direction, 0 points off the plane by more than tol, and 3 no answer. Three points in a
        // row give 3, while two points or four collinear ones give 2.
        int code;
        vec3 out;       /* up to sign */
    } cases[] = {
        {"one point", {{1, 1, 1}}, 3, {0, 0, 0}},
        {"two points", {{0, 0, 0}, {0, 2, 0}}, 2, {0, 1, 0}},
        {"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1, {0, 0, 1}},
        {"three in a row", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 3, {0, 0, 0}},
        {"four collinear", {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}}, 2, {M_SQRT1_2, M_SQRT1_2, 0}},
        {"straight start, then a turn", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}}, 1, {0, 0, 1}},
        {"lifted off the plane", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 2e-6}}, 0, {0, 0, 1}},
        {"within tol", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.5e-6}}, 1, {0, 0, 1}},
    };
    for (const auto &k : cases)
        for (double s : SIZES) {
            SCOPED_TRACE(::testing::Message() << k.name << " size " << s);
            std::vector<vec3> p;
            for (const vec3 &v : k.p)
                p.push_back(sc(v, s));
            vec3 out;
            int code = plane_of_points(p.data(), nullptr, (uint32_t)p.size(), &out, 1e-6 * s, 0);
            EXPECT_EQ(code, k.code);
            // out is compared only for the codes that give a direction. The absolute value of the
            // dot product accepts either sign.
            if (code == 1 || code == 2) {
                EXPECT_NEAR(std::fabs(v3_dot(&out, &k.out)), 1.0, 1e-9);
            }
        }
}

TEST(CurvePlane, Kinds)
{
    for (double s : SIZES) {
        SCOPED_TRACE(::testing::Message() << "size " << s);
        double tol = 1e-6 * s;
        obj l, a, n, flat, bent;
        vec3 out, chord;
        open_line(l, vec3{0, 0, 0}, vec3{0, 0, 3 * s});
        EXPECT_EQ(curve_plane(&l.c, tol, &out, &chord), 2);
        EXPECT_NEAR(std::fabs(out.z), 1.0, 1e-12);
        open_arc(a, vec3{s, 0, 0}, s, 0.0, 1.0, 2 * s);
        EXPECT_EQ(curve_plane_normal(&a.c, tol, &out), 1);
        // Checked with its sign, unlike the other kinds here: the normal has to follow the +Z that
        // open_arc sets.
        EXPECT_NEAR(out.z, 1.0, 1e-12);
        /* a rational curve: the plane of its points, not of its weighted ones */
        open_nurbs(n, 3, {{0, 0, s, 1}, {s * 2, 0, s * 2, 2}, {s, s, s, 1}}, 1);
        n.mem->state |= NURBS_HOMOGENEOUS;
        EXPECT_EQ(curve_plane_normal(&n.c, tol, &out), 1);
        EXPECT_NEAR(std::fabs(out.z), 1.0, 1e-9);
        // The last point is lifted by 2 tol, enough to leave the plane of the other three.
        open_nurbs(bent, 4, {{0, 0, 0, 1}, {s, 0, 0, 1}, {s, s, 0, 1}, {0, s, 2 * tol, 1}}, 0);
        EXPECT_EQ(curve_plane_normal(&bent.c, tol, &out), 0);
        open_nurbs(flat, 4, {{0, 0, 0, 1}, {s, 0, 0, 1}, {2 * s, 0, 0, 1}, {3 * s, 0, 0, 1}}, 0);
        EXPECT_EQ(curve_plane_normal(&flat.c, tol, &out), 2);
        EXPECT_NEAR(std::fabs(out.x), 1.0, 1e-12);
    }
}

}  // namespace
