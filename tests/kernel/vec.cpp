/* Vector library: argument order, aliasing, tolerances and degenerate cases. */
#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "kernel/vec.h"
#include "vec_near.h"

// Checks the vector library against hand-worked results, independent formulas and inputs placed on
// either side of its tolerances. The tests share no variables, so each can run alone or in any
// order. Table-driven ones number their rows and hand that number to SCOPED_TRACE, so a failure
// names its row. Comparisons go through expect_v3_near, where a tolerance of 0 demands exact
// equality and a small one leaves room for rounding. Outputs are often preset to 9 so that a
// component the call forgot to write shows up.
static constexpr double PI = std::numbers::pi;

TEST(Vec, SubtractionRunsFromFirstToSecond)
{
    vec3 a = {1, 2, 3}, b = {4, 6, 8}, r;
    expect_v3_near(*v3_sub(&r, &a, &b), {3, 4, 5}, 0);
    // v3_sub returns its destination, which is what lets the call sit inside v3_len; the squares
    // are 9 + 16 + 25 = 50.
    EXPECT_DOUBLE_EQ(v3_len(v3_sub(&r, &a, &b)), std::sqrt(50.0));   /* nests */
    vec2 p = {1, 2}, q = {4, 6}, d;
    v2_sub(&d, &p, &q);
    EXPECT_EQ(d.x, 3);
    EXPECT_EQ(d.y, 4);
    EXPECT_DOUBLE_EQ(v2_dist2(&p, &q), 25);
    EXPECT_DOUBLE_EQ(v3_dist(&a, &b), std::sqrt(50.0));
    EXPECT_DOUBLE_EQ(v3_dist2(&a, &b), 50);
}

TEST(Vec, DestinationMayBeAnOperand)
{
    vec3 a = {1, 2, 3}, b = {4, 5, 6};
    vec3 want;
    v3_cross(&want, &a, &b);
    v3_cross(&a, &a, &b);   /* computed from the old a */
    expect_v3_near(a, want, 0);
    // Pins the value by hand as well, since two equally wrong results would pass the line above:
    // 2*6 - 3*5 = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3.
    expect_v3_near(want, {-3, 6, -3}, 0);

    vec3 p = {1, 1, 1}, d = {1, 2, 3};
    v3_add_scaled(&d, &p, &d, 2);   /* destination is the direction */
    expect_v3_near(d, {3, 5, 7}, 0);

    vec3 u = {1, 2, 3}, w = {10, 20, 30};
    // 2 * (1, 2, 3) + 0.5 * (10, 20, 30) = (7, 14, 21), with the destination also the first
    // operand.
    v3_lincomb(&u, &u, 2, &w, 0.5);
    expect_v3_near(u, {7, 14, 21}, 0);
    v3_add(&u, &u, &u);
    expect_v3_near(u, {14, 28, 42}, 0);
}

/* Cross and dot agree with determinant identities on random vectors. */
TEST(Vec, CrossAndDotAgreeWithDeterminants)
{
    // The fixed seed repeats the same vectors on each run, so the round number in the trace is
    // enough to reproduce a failure.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int n = 0; n < 200; n++) {
        SCOPED_TRACE(n);
        vec3 a = {u(rng), u(rng), u(rng)}, b = {u(rng), u(rng), u(rng)},
             c = {u(rng), u(rng), u(rng)};
        /* Triple product: the determinant with rows a, b, c (Leibniz form). */
        double det = a.x * b.y * c.z + a.y * b.z * c.x + a.z * b.x * c.y -
                     a.z * b.y * c.x - a.y * b.x * c.z - a.x * b.z * c.y;
        vec3 bc, ab, ba;
        v3_cross(&bc, &b, &c);
        EXPECT_NEAR(v3_dot(&a, &bc), det, 1e-9);
        /* Lagrange's identity. */
        v3_cross(&ab, &a, &b);
        double l2 = v3_len2(&a) * v3_len2(&b) - v3_dot(&a, &b) * v3_dot(&a, &b);
        // Squared lengths reach 300, so the products reach 90000, against at most 1000 for a term
        // of the triple product; hence the wider allowance.
        EXPECT_NEAR(v3_len2(&ab), l2, 1e-7);
        EXPECT_NEAR(v3_cross_len(&a, &b), std::sqrt(l2), 1e-9);
        /* Orthogonal to both operands, anticommutative. */
        EXPECT_NEAR(v3_dot(&ab, &a), 0, 1e-9);
        EXPECT_NEAR(v3_dot(&ab, &b), 0, 1e-9);
        v3_cross(&ba, &b, &a);
        expect_v3_near(ba, *v3_scale(&ab, -1), 1e-12);
    }
}

TEST(Vec, UnitVectorsAtTheTolerance)
{
    struct {
        int n;
        vec3 v;
        int want_ret;
        vec3 want;
    } cases[] = {
        {1, {0.5e-8, 0, 0}, 0, {0.5e-8, 0, 0}},   /* below: unchanged */
        {2, {1e-8, 0, 0}, 1, {1, 0, 0}},          /* exactly the tolerance counts */
        {3, {0, 0, 0}, 0, {0, 0, 0}},
        {4, {3, 0, 4}, 1, {0.6, 0, 0.8}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // v3_unit works in place and the row is const, so it gets a copy.
        vec3 v = c.v;
        EXPECT_EQ(v3_unit(&v), c.want_ret);
        expect_v3_near(v, c.want, 1e-15);
    }

    // The float version has a coarser tolerance: 5e-5 is refused and left as it was, although the
    // double version accepts 1e-8.
    vec3f f = {5e-5f, 0, 0};
    EXPECT_EQ(v3f_unit(&f), 0);
    EXPECT_EQ(f.x, 5e-5f);
    vec3f g = {0, 3, 4};
    EXPECT_EQ(v3f_unit(&g), 1);
    EXPECT_NEAR(g.y, 0.6f, 1e-7);
    EXPECT_NEAR(v3f_len(&g), 1.0, 1e-6);

    // The length is taken in XY only, but all three components are divided by it: sqrt(9 + 16) =
    // 5, so z goes from 10 to 2.
    vec3 v = {3, 4, 10};
    EXPECT_EQ(v3_unit_xy(&v), 1);
    expect_v3_near(v, {0.6, 0.8, 2}, 1e-15);
    // Without any XY length there is nothing to divide by, so the call returns 0 and keeps z.
    vec3 z = {0, 0, 5};
    EXPECT_EQ(v3_unit_xy(&z), 0);
    expect_v3_near(z, {0, 0, 5}, 0);

    vec3 w = {3, 4, 10};   /* a vec3 passed as a vec2: the third double is kept */
    v2_normalize(reinterpret_cast<vec2 *>(&w));
    expect_v3_near(w, {0.6, 0.8, 10}, 1e-15);
    vec2 tiny = {1e-9, 0};
    v2_normalize(&tiny);
    EXPECT_EQ(tiny.x, 1e-9);
}

TEST(Vec, AxesAndPolar)
{
    // Rows 4 and 5 fix what an index outside 0..2 does: 7 gives the Z axis and -3 the X axis.
    struct {
        int n, i;
        vec3 want;
    } cases[] = {
        {1, 0, {1, 0, 0}}, {2, 1, {0, 1, 0}}, {3, 2, {0, 0, 1}},
        {4, 7, {0, 0, 1}}, {5, -3, {1, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec3 v = {9, 9, 9};
        v3_axis(&v, c.i);
        expect_v3_near(v, c.want, 0);
    }
    vec3 r = {9, 9, 9};
    // The z preset to 9 must come back as 0. The tolerance is there because the cosine of a
    // rounded right angle is not exactly 0.
    v3_polar_deg(&r, 90);
    expect_v3_near(r, {0, 1, 0}, 1e-15);
    v3_polar(&r, PI);
    expect_v3_near(r, {-1, 0, 0}, 1e-15);
}

TEST(Vec, ArbitraryAxis)
{
    // The expected axis is world Y x normal when the normal is close to Z, else world Z x normal.
    // Row 5 has 0.015 < 1/64 = 0.015625, so Y x (0.015, 0.015, 1) = (1, 0, -0.015); row 3 gives Z
    // x (1, 0, 0) = (0, 1, 0).
    struct {
        int n;
        vec3 normal;
        int want_ret;
        vec3 want;
    } cases[] = {
        {1, {0, 0, 1}, 1, {1, 0, 0}},
        {2, {0, 0, -1}, 1, {-1, 0, 0}},
        {3, {1, 0, 0}, 1, {0, 1, 0}},
        {4, {0, 0, 0}, 0, {0, 0, 0}},
        /* Just below 1/64 in x and y: still the world-Y rule. */
        {5, {0.015, 0.015, 1}, 1, {1, 0, -0.015}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // Left uninitialised on purpose of row 4: the zero vector has to be written even when the
        // call returns 0.
        vec3 r;
        EXPECT_EQ(v3_arbitrary_axis(&r, &c.normal), c.want_ret);
        // The table holds unnormalised directions for readability; v3_unit leaves row 4's zero
        // vector alone.
        vec3 want = c.want;
        v3_unit(&want);
        expect_v3_near(r, want, 1e-12);
        if (c.want_ret) {
            EXPECT_NEAR(v3_dot(&r, &c.normal), 0, 1e-12);
        }
    }
}

TEST(Vec, AnglesBetweenVectors)
{
    vec3 zero = {0, 0, 0}, x = {1, 0, 0}, mx = {-1, 0, 0}, y = {0, 1, 0}, my = {0, -1, 0};
    vec3 z = {0, 0, 1}, mz = {0, 0, -1}, big = {0, 7, 0};
    EXPECT_EQ(v3_angle(&zero, &x), 0);
    EXPECT_DOUBLE_EQ(v3_angle(&x, &mx), PI);
    EXPECT_DOUBLE_EQ(v3_angle(&x, &big), PI / 2);
    // Lines have no sense of direction, so opposite vectors are at angle 0 here and at pi in
    // v3_angle.
    EXPECT_EQ(v3_line_angle(&x, &mx), 0);
    EXPECT_DOUBLE_EQ(v3_sin_angle(&x, &big), 1);
    EXPECT_EQ(v3_sin_angle(&zero, &x), 0);

    EXPECT_DOUBLE_EQ(v3_angle_axis(&x, &y, &z), PI / 2);
    EXPECT_DOUBLE_EQ(v3_angle_axis(&x, &y, &mz), -PI / 2);
    // Same turn as the line above, moved into the range of a full circle: -pi/2 + 2 pi = 3 pi/2.
    EXPECT_DOUBLE_EQ(v3_angle_axis_2pi(&x, &y, &mz), 3 * PI / 2);
    EXPECT_DOUBLE_EQ(v3_angle_axis(&x, &mx, &z), PI);   /* (-pi, pi] */
    EXPECT_EQ(v3_angle_axis(&zero, &y, &z), 0);

    double cs = 9;
    vec3 cr = {9, 9, 9};
    EXPECT_EQ(v3_angle_ccw(&x, &x, &cs, &cr, 1e-8, 0), 0);
    EXPECT_EQ(cs, 1);
    expect_v3_near(cr, {0, 0, 0}, 0);
    // The last argument decides what coinciding directions mean: 0 gives no turn, 1 a whole one.
    // Both output pointers may be null.
    EXPECT_DOUBLE_EQ(v3_angle_ccw(&x, &x, nullptr, nullptr, 1e-8, 1), 2 * PI);
    EXPECT_DOUBLE_EQ(v3_angle_ccw(&x, &my, nullptr, nullptr, 1e-8, 0), 3 * PI / 2);
    EXPECT_DOUBLE_EQ(v3_angle_ccw(&x, &mx, nullptr, nullptr, 1e-8, 1), PI);

    vec3 near_x = {1, 1e-12, 0};
    v3_unit(&near_x);
    // The directions differ by 1e-12, within the 1e-8 tolerance, so they count as coinciding and
    // give the whole turn, not a tiny angle.
    EXPECT_DOUBLE_EQ(v3_angle_ccw(&x, &near_x, nullptr, nullptr, 1e-8, 1), 2 * PI);

    vec3 tilt = {1, 1e-3, 0};
    v3_unit(&tilt);
    EXPECT_EQ(v3_parallel(&x, &mx, 1e-8), 1);
    EXPECT_EQ(v3_parallel(&x, &tilt, 1e-8), 0);
    // The tolerance is not an angle: the tilt is about 1e-3 radians yet passes at 1e-6. One minus
    // its cosine is about 5e-7, which lies between the two tolerances tried.
    EXPECT_EQ(v3_parallel(&x, &tilt, 1e-6), 1);
}

TEST(Vec, DirectionInSweep)
{
    vec3 s = {1, 0, 0}, e = {0, 1, 0};
    // The sweep runs counter-clockwise from s to e with both ends included. Row 6 is 1e-4 degrees
    // before the start, about 1.7e-6 radians, which is well outside the 1e-8 tolerance.
    struct {
        int n;
        double deg;
        int want;
    } quarter[] = {
        {1, 0, 1}, {2, 45, 1}, {3, 90, 1}, {4, 135, 0}, {5, 270, 0}, {6, -1e-4, 0},
    };
    for (const auto &c : quarter) {
        SCOPED_TRACE(c.n);
        vec3 d;
        v3_polar_deg(&d, c.deg);
        EXPECT_EQ(v3_dir_in_sweep(&d, &s, &e, 1e-8, 0), c.want);
    }
    /* Within tol of either end counts as on it. */
    vec3 before = {1, -1e-6, 0}, after = {-1e-6, 1, 0};
    v3_unit(&before);
    v3_unit(&after);
    EXPECT_EQ(v3_dir_in_sweep(&before, &s, &e, 1e-5, 0), 1);
    EXPECT_EQ(v3_dir_in_sweep(&after, &s, &e, 1e-5, 0), 1);
    // The same direction lies 1e-6 radians before the start, so it is in at 1e-5 and out at 1e-7.
    EXPECT_EQ(v3_dir_in_sweep(&before, &s, &e, 1e-7, 0), 0);

    /* A sweep ending on its start: the whole turn with full_turn, else one direction. */
    for (int deg = 0; deg < 360; deg += 15) {
        SCOPED_TRACE(deg);
        vec3 d;
        v3_polar_deg(&d, deg);
        EXPECT_EQ(v3_dir_in_sweep(&d, &s, &s, 1e-8, 1), 1);
        EXPECT_EQ(v3_dir_in_sweep(&d, &s, &s, 1e-8, 0), deg == 0 ? 1 : 0);
    }
}

TEST(Vec, InSector)
{
    vec3 x = {1, 0, 0}, y = {0, 1, 0}, mx = {-1, 0, 0}, z = {0, 0, 1};
    struct {
        int n;
        vec3 a, b, axis;
        double deg;   /* direction p in the XY plane */
        int want;
    } cases[] = {
        {1, x, y, z, 45, 1},     /* convex quarter */
        {2, x, y, z, 0, 1},      /* both ends inside */
        {3, x, y, z, 90, 1},
        {4, x, y, z, 180, 0},
        {5, y, x, z, 180, 1},    /* reflex: three quarters from y round to x */
        {6, y, x, z, 45, 0},
        {7, y, x, z, 0, 0},      /* reflex excludes its ends */
        {8, x, mx, z, 90, 1},    /* opposite ends: decided by angle about the axis */
        {9, x, mx, z, 270, 0},
        {10, x, x, z, 90, 0},    /* equal ends: an empty sector */
        /* Axis not normal to the plane: once endless recursion, now decided
        ** by angles about the axis. */
        {11, x, y, x, 45, 1},
        {12, x, y, x, 225, 0},
        {13, y, x, vec3{1, 0, 0}, 45, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec3 p;
        v3_polar_deg(&p, c.deg);
        // Swapping the ends gives the complementary sector, and a shared end belongs to just one
        // of the two: 0 degrees is inside in row 2 and outside in row 7.
        EXPECT_EQ(v3_in_sector(&p, &c.a, &c.b, &c.axis), c.want);
    }
}

TEST(Vec, ProjectionsAndFeet)
{
    vec3 v = {3, 4, 5}, n = {0, 0, 1};
    v3_reject(&v, &n);
    expect_v3_near(v, {3, 4, 0}, 0);

    vec3 w = {1, 0, 2}, d = {1, 0, 1};
    // w slides along d until it has no component along n: (1, 0, 2) - 2 * (1, 0, 1) = (-1, 0, 0).
    EXPECT_EQ(v3_project_along(&w, &d, &n), 1);
    expect_v3_near(w, {-1, 0, 0}, 1e-15);
    vec3 flat = {1, 0, 0}, keep = {1, 2, 3};
    // A direction lying in the plane can never reach it, so the call returns 0 and leaves the
    // vector untouched.
    EXPECT_EQ(v3_project_along(&keep, &flat, &n), 0);
    expect_v3_near(keep, {1, 2, 3}, 0);

    vec3 p = {3, 7, 0}, o = {1, 1, 0}, dir = {2, 0, 0}, r;
    // dir need not be unit length: p - o = (2, 6, 0) has 2 along x, so the foot is o + (2, 0, 0) =
    // (3, 1, 0).
    EXPECT_EQ(v3_foot_on_ray(&r, &p, &o, &dir), 0);
    expect_v3_near(r, {3, 1, 0}, 1e-15);
    vec3 tiny = {1e-9, 0, 0};
    r = {9, 9, 9};
    // A direction too short to use returns -1, but the result is still set, to the ray's origin.
    EXPECT_EQ(v3_foot_on_ray(&r, &p, &o, &tiny), -1);
    expect_v3_near(r, o, 0);
    EXPECT_DOUBLE_EQ(v3_dist_pt_line(&o, &p, &flat), 6);

    vec3 seg[2] = {{0, 0, 0}, {10, 0, 0}};
    v3_foot_on_line(&r, &p, seg);
    expect_v3_near(r, {3, 0, 0}, 1e-15);
    vec3 point_seg[2] = {{2, 2, 2}, {2, 2, 2}};
    // Coinciding end points define no line; the foot is then that point.
    v3_foot_on_line(&r, &p, point_seg);
    expect_v3_near(r, {2, 2, 2}, 0);
}

TEST(Vec, OppositeSides)
{
    vec3 seg[2] = {{0, 0, 0}, {10, 0, 0}};   /* two points */
    vec3 ray[2] = {{0, 0, 0}, {1, 0, 0}};    /* point and direction */
    struct {
        int n;
        vec3 a, b;
        int want;
    } cases[] = {
        {1, {1, 1, 0}, {5, -2, 0}, 1},
        {2, {1, 1, 0}, {5, 2, 0}, 0},
        {3, {1, 0, 1}, {3, 0, -1}, 1},       /* sides in any plane through the line */
        {4, {1, 1, 0}, {5, 0.5e-8, 0}, 0},   /* b on the line */
        {5, {20, 1, 0}, {-4, -1, 0}, 1},     /* beyond the end points: a line, not a segment */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // seg and ray describe the same x axis in two forms, so both functions must give the same
        // answer for each row.
        EXPECT_EQ(v3_opp_sides_line(&c.a, &c.b, seg), c.want);
        EXPECT_EQ(v3_opp_sides_ray(&c.a, &c.b, ray), c.want);
    }
}

TEST(Vec, CurvatureFromDerivatives)
{
    // Radius is speed squared over the part of d2 across d1: 1 / 0.2 = 5 in row 1 and 4 / 0.8 = 5
    // in row 2. Row 5 would give 1 / 1e-4 = 10000 and is held at 1000.
    struct {
        int n;
        vec3 d1, d2;
        double want_r;
        vec3 want_n;
    } cases[] = {
        {1, {1, 0, 0}, {0, 0.2, 0}, 5, {0, 1, 0}},          /* circle r 5 at unit speed */
        {2, {2, 0, 0}, {0, 0.8, 0}, 5, {0, 1, 0}},          /* same circle, speed 2 */
        {3, {1, 0, 0}, {3, 0, 0}, 1000, {1, 0, 0}},         /* straight: capped, n unnormalised */
        {4, {0, 0, 0}, {1, 1, 1}, 1000, {0, 0, 0}},         /* no first derivative */
        {5, {1, 0, 0}, {0, 1e-4, 0}, 1000, {0, 1, 0}},      /* radius 1e4 capped */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec3 nrm = {9, 9, 9};
        EXPECT_NEAR(v3_curv_radius(&nrm, &c.d1, &c.d2), c.want_r, 1e-12);
        if (c.n == 3)
            expect_v3_near(nrm, {0, 0, 0}, 1e-15);
        else
            expect_v3_near(nrm, c.want_n, 1e-15);
    }
    vec3 d1 = {0, 2, 0}, d2 = {0.8, 0, 0}, zero = {0, 0, 0};
    // 0.8 / 2^2 = 0.2; with no first derivative the next check expects the fixed value 1e8, not a
    // division by zero.
    EXPECT_NEAR(v3_curvature(&d1, &d2), 0.2, 1e-15);
    EXPECT_EQ(v3_curvature(&zero, &d2), 1e8);
}

TEST(Vec, FloatAndPlanarDistances)
{
    vec3f a = {0, 0, 0}, b = {3, 4, 12};
    EXPECT_NEAR(v3f_dist(&a, &b), 13, 1e-6);
    EXPECT_NEAR(v2f_dist(&a, &b), 5, 1e-6);   /* z ignored */
    vec3f s = {1, 2, 3};
    v3f_scale(&s, 2);
    EXPECT_EQ(s.z, 6.0f);
    vec2 p = {3, 4}, q = {1, 1}, r;
    EXPECT_EQ(v2_len(&p), 5);
    EXPECT_EQ(v2_len2(&p), 25);
    v2_add(&r, &p, &q);
    v2_scale(&r, 2);
    EXPECT_EQ(r.x, 8);
    EXPECT_EQ(r.y, 10);
}
