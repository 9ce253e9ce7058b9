/* Quadratic arcs: piece counts, knots, arcs on their circle, ellipses on
** their ellipse, conic segments. Oracles: closed forms of circle and
** ellipse, evaluated through an independent de Boor evaluation. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "construct/arc_spl.h"
#include "database/db_v.h"
#include <cstring>
#include "exchange/conic.h"
#include "env.h"
#include "framework/evt.h"

// Angles given to the functions under test are radians. The piece count table is written in
// degrees and converted with PI / 180 as it is used.
static constexpr double PI = std::numbers::pi;

// A piece covers at most 90 degrees, so 90 stays one piece while 90.5 needs two. The sign of the
// sweep does not matter (-270 gives 3), and an empty sweep still gives one piece, so a caller
// never gets a curve without points.
TEST(Conic, PieceCount)
{
    struct { int n; double deg; uint32_t want; } cases[] = {
        {1, 90, 1}, {2, 90.5, 2}, {3, 180, 2}, {4, 360, 4}, {5, 45, 1}, {6, -270, 3}, {7, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(arc_piece_count(c.deg * PI / 180), c.want);
    }
}

/* The stored arrays of a curve as the reader's walk gives them. */
static srec curve_of(const conic_pt *p, uint32_t count, const double *knots)
{
    // Only what nurbs_point reads is filled in: order, points, weights and knots. The offset and
    // header fields stay unset and must not be looked at.
    srec r;
    r.order = 3;
    for (uint32_t i = 0; i < count; i++) {
        r.pts.push_back({p[i].x, p[i].y, p[i].z});
        r.w.push_back(p[i].w);
    }
    // A curve has as many knots as points plus its order, here 3, so 9 points come with 12 knots.
    r.knots.assign(knots, knots + count + 3);
    return r;
}

// Four quarter pieces share their end points, which gives 2 * 4 + 1 = 9 points. Even points lie on
// the circle with weight 1; odd ones are the corners of the square around it with weight cos 45
// degrees. Each inner knot stands twice, so the curve passes through the point where two pieces
// meet.
TEST(Conic, FullCircle)
{
    conic_pt p[CONIC_MAX_POINTS];
    double k[CONIC_MAX_KNOTS];
    uint32_t count, nk, order;
    vec3 c = {0, 0, 0};
    ASSERT_EQ(ellipse_nurbs(&c, 1, 1, 0, 2 * PI, 0, &count, p, &nk, k, &order), 0);
    ASSERT_EQ(count, 9u);
    ASSERT_EQ(nk, 12u);
    EXPECT_EQ(order, 3u);
    const double want_k[12] = {0, 0, 0, PI / 2, PI / 2, PI, PI, 3 * PI / 2, 3 * PI / 2,
                               2 * PI, 2 * PI, 2 * PI};
    for (int i = 0; i < 12; i++) {
        EXPECT_NEAR(k[i], want_k[i], 1e-12) << i;
    }
    const double corners[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0},
                                  {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    for (int i = 0; i < 9; i++) {
        EXPECT_NEAR(p[i].x, corners[i][0], 1e-12) << i;
        EXPECT_NEAR(p[i].y, corners[i][1], 1e-12) << i;
        EXPECT_NEAR(p[i].w, i % 2 ? std::sqrt(0.5) : 1.0, 1e-12) << i;
    }
}

/* Arcs about arbitrary axes lie on their circle and start and end where
** the angles say. */
TEST(Conic, RevolvedArcsOnTheirCircle)
{
    // Each row turns point p, of weight w, about the axis through c along a, from th0 to th1. The
    // rows cover an axis off the origin, a tilted axis, a negative start angle, weights other than
    // 1 and a full turn.
    struct { int n; vec3 p, c, a; double th0, th1, w; } cases[] = {
        {1, {3, 0, 0}, {0, 0, 0}, {0, 0, 1}, 0, PI / 2, 1},
        {2, {1, 2, 3}, {0.5, -1, 2}, {0, 1, 0}, 0.3, 2.9, 1},
        {3, {2, 2, 5}, {1, 1, 1}, {0.6, 0, 0.8}, -1, 4, 2},
        {4, {0, 4, 0}, {0, 0, 0}, {1, 0, 0}, 0, 2 * PI, 0.5},
        {5, {1, 1, 1}, {0, 0, 0}, {0.48, 0.6, 0.64}, 0.1, 0.2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec3 a = c.a;
        v3_unit(&a);
        conic_pt pts[CONIC_MAX_POINTS];
        ASSERT_EQ(arc_revolve_points(&c.p, c.w, &c.c, &a, c.th0, c.th1, pts), 0);
        uint32_t n = arc_piece_count(c.th1 - c.th0);
        double knots[CONIC_MAX_KNOTS];
        knots_clamped(knots, c.th0, c.th1, 3, n);
        srec r = curve_of(pts, 2 * n + 1, knots);
        /* the circle: centre o on the axis, radius r, in the plane normal to a */
        vec3 cp, o, x, y;
        v3_sub(&cp, &c.c, &c.p);
        // The foot of p on the axis is c plus a times the length of p - c along a; v3_sub takes
        // its second argument from its third. In row 3, p - c is (1, 1, 4), its length along the
        // axis is 0.6 + 3.2 = 3.8, and the foot is (3.28, 1, 4.04).
        v3_add_scaled(&o, &c.c, &a, v3_dot(&cp, &a));
        v3_sub(&x, &o, &c.p);
        double rad = v3_len(&x);
        v3_scale(&x, 1 / rad);
        v3_cross(&y, &a, &x);
        // Only the even points lie on the arc and keep the weight of p. The corner points between
        // them carry a reduced weight, so the step of 2 passes over them.
        for (uint32_t i = 0; i < 2 * n + 1; i += 2) {
            EXPECT_NEAR(pts[i].w, c.w, 1e-12);
        }
        // Inside a piece the parameter is not the angle of the point, so these samples are only
        // held to the radius and the plane. Exact positions are compared at the two ends, where
        // parameter and angle agree.
        for (int s = 0; s <= 50; s++) {
            double t = c.th0 + (c.th1 - c.th0) * s / 50;
            vec3 q = nurbs_point(r, t), d;
            v3_sub(&d, &o, &q);
            EXPECT_NEAR(v3_len(&d), rad, 1e-9);
            EXPECT_NEAR(v3_dot(&d, &a), 0, 1e-9);
        }
        /* the ends at theta0 and theta1 */
        for (int e = 0; e < 2; e++) {
            double th = e ? c.th1 : c.th0;
            vec3 want, q = nurbs_point(r, th);
            // x points from the centre to p, so p itself is angle 0. An arc that starts at th0 =
            // -1 therefore starts at p turned back by one radian, not at p.
            v3_lincomb(&want, &x, rad * std::cos(th), &y, rad * std::sin(th));
            v3_add(&want, &want, &o);
            EXPECT_NEAR(v3_dist(&q, &want), 0, 1e-9) << e;
        }
    }
}

TEST(Conic, EllipsesOnTheirEllipse)
{
    // a and b are the half axes, t0 and t1 eccentric angles, and phi turns the first axis away
    // from x. Row 4 is a full turn starting at 5.5, so its range runs past 2 PI.
    struct { int n; vec3 c; double a, b, t0, t1, phi; } cases[] = {
        {1, {0, 0, 0}, 2, 1, 0, 2 * PI, PI / 2},
        {2, {5, -3, 2}, 4, 0.5, 0.5, 2.5, 0.3},
        {3, {1, 1, 0}, 1, 3, -1, 1, -2},
        {4, {0, 0, 0}, 10, 9.99, 5.5, 5.5 + 2 * PI, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        conic_pt p[CONIC_MAX_POINTS];
        double k[CONIC_MAX_KNOTS];
        uint32_t count, nk, order;
        ASSERT_EQ(ellipse_nurbs(&c.c, c.a, c.b, c.t0, c.t1, c.phi, &count, p, &nk, k, &order),
                  0);
        srec r = curve_of(p, count, k);
        for (int s = 0; s <= 60; s++) {
            double t = c.t0 + (c.t1 - c.t0) * s / 60;
            vec3 q = nurbs_point(r, t);
            double dx = q.x - c.c.x, dy = q.y - c.c.y;
            // The offset from the centre is turned back by phi, so the plain equation u²/a² +
            // v²/b² = 1 applies. In row 1, with phi at 90 degrees, the point (0, 2) gives u = 2, v
            // = 0 and the sum 4/4 + 0 = 1.
            double u = dx * std::cos(c.phi) + dy * std::sin(c.phi);
            double v = -dx * std::sin(c.phi) + dy * std::cos(c.phi);
            EXPECT_NEAR(u * u / (c.a * c.a) + v * v / (c.b * c.b), 1.0, 1e-9);
        }
        /* the knots are eccentric angles: the ends fall on them */
        vec3 q = nurbs_point(r, c.t1);
        EXPECT_NEAR(q.x, c.c.x + c.a * std::cos(c.t1) * std::cos(c.phi) -
                             c.b * std::sin(c.t1) * std::sin(c.phi), 1e-9);
    }
    uint32_t count, nk, order;
    conic_pt p[CONIC_MAX_POINTS];
    double k[CONIC_MAX_KNOTS];
    vec3 o = {0, 0, 0};
    // A half axis is refused when it is merely tiny as well as when it is zero, and the rule holds
    // for either axis.
    EXPECT_EQ(ellipse_nurbs(&o, 1e-9, 1, 0, 1, 0, &count, p, &nk, k, &order), -1);
    EXPECT_EQ(ellipse_nurbs(&o, 1, 0, 0, 1, 0, &count, p, &nk, k, &order), -1);
}

TEST(Conic, Segments)
{
    double s45 = std::sqrt(0.5);
    // s is a point the conic passes through and mid the expected middle control point, where the
    // end tangents meet. In row 1 the chord's middle is (0.5, 0.5) and mid is (1, 1), so w =
    // (0.7071 - 0.5) / (1 - 0.7071) = 0.7071. Row 3 is a straight line, row 4 a parabola that
    // ignores s and takes weight 1. Row 2 has parallel tangents with s off the chord, and row 5
    // has s outside the triangle of ends and mid; both are refused.
    struct { int n; vec3 p0, p2, t0, t2, s; int parabola, ok; vec3 mid; double w; } cases[] = {
        {1, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {-1, 0, 0}, {s45, s45, 0}, 0, 0, {1, 1, 0}, s45},
        {2, {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, 0, -1, {}, 0},
        {3, {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, 0, 0, {1, 0, 0}, 1},
        {4, {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, -1, 0}, {9, 9, 0}, 1, 0, {1, 1, 0}, 1},
        {5, {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, -1, 0}, {3, 1, 0}, 0, -1, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        conic_pt out[3];
        ASSERT_EQ(conic_segment(&c.p0, &c.p2, &c.t0, &c.t2, &c.s, c.parabola, out), c.ok);
        if (c.ok)
            continue;
        EXPECT_NEAR(out[1].x, c.mid.x, 1e-12);
        EXPECT_NEAR(out[1].y, c.mid.y, 1e-12);
        EXPECT_NEAR(out[1].w, c.w, 1e-12);
    }
}

TEST_F(Dxf, NurbsRecordBytes)
{
    nurbs_curve_head h;
    conic_header(&h, 3, 3, 0.5, 1.5);
    h.flags |= CONIC_RATIONAL;
    double knots[6] = {0.5, 0.5, 0.5, 1.5, 1.5, 1.5};
    conic_pt p[3] = {{1, 2, 3, 1}, {4, 5, 6, 0.5}, {7, 8, 9, 1}};
    ent_header f = {ENT_NURBS_CURVE, 0, 4, 12, 0};
    uint32_t off;
    ASSERT_EQ(nurbs_entity_write(&off, &f, &h, knots, p), 0);
    // The record is the 8 byte entity header, a 36 byte curve head, 6 knots, 3 points of three
    // doubles and 3 weights, 188 bytes with no padding between the parts.
    uint8_t b[8 + 36 + 6 * 8 + 9 * 8 + 3 * 8];
    ent_get(b, off, sizeof b);
    // Doubles start at offsets such as 12 that are not multiples of 8, so they are copied out and
    // not read through a cast pointer.
    auto f64 = [&](int at) { double d; std::memcpy(&d, b + at, 8); return d; };
    auto u16 = [&](int at) { return (int)(b[at] | b[at + 1] << 8); };
    EXPECT_EQ(b[0], ENT_NURBS_CURVE);
    EXPECT_EQ(b[2], 4);
    EXPECT_EQ(b[3], 12);
    EXPECT_EQ(u16(8), 3);
    EXPECT_EQ(u16(10), 3);
    EXPECT_EQ(f64(12), 0.5);
    EXPECT_EQ(f64(20), 1.5);
    EXPECT_EQ(u16(28), 4);
    for (int i = 30; i < 44; i++) {
        EXPECT_EQ(b[i], 0) << i;
    }
    EXPECT_EQ(f64(44 + 3 * 8), 1.5);
    // Points are stored as plain x, y, z without their weights, so the fifth double after the
    // knots is the y of the second point. The weights follow as an array of their own.
    EXPECT_EQ(f64(44 + 6 * 8 + 4 * 8), 5.0);
    EXPECT_EQ(f64(44 + 6 * 8 + 9 * 8 + 8), 0.5);
    EXPECT_EQ(ent_size_at(off, db_end()), sizeof b);
}

/* Arcs as splines: node counts and scales, nodes on the circle, the cubic
** between them within a small part of the radius, reverse order. */
TEST_F(Dxf, ArcToSpline)
{
    // The arc is cut into nodes - 1 equal spans, and h is 4 r tan(span / 4). Row 1 has three spans
    // of 30 degrees, so h = 40 tan 7.5 degrees, about 5.27; the full turn of row 2 has 11 spans.
    struct { int n; double r, sweep; int reverse; uint32_t nodes; double h; } cases[] = {
        {1, 10, PI / 2, 1, 4, 40 * std::tan(7.5 * PI / 180)},
        {2, 1, 2 * PI, 1, 12, 4 * std::tan(2 * PI / 11 / 4)},
        {3, 2, PI / 3, 0, 3, 8 * std::tan(PI / 6 / 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        arc_rec arc = {{1, 2, 3}, {0, 0, 1}, {0, 1, 0}, c.sweep, c.r};
        int32_t h = ent_new_arc(&arc);
        ASSERT_GE(h, 0);
        // The store was just emptied, so the arc is the first record and sits directly behind the
        // design header. arc_to_spline wants this offset, not the handle h.
        uint32_t a = DSN_HEADER_SIZE;
        uint32_t s = arc_to_spline(a, c.reverse);
        ASSERT_NE(s, 0u);
        auto recs = of_type(store_walk(), ENT_SPLINE);
        ASSERT_EQ(recs.size(), 1u);
        const srec &sp = recs[0];
        ASSERT_EQ(sp.pts.size(), c.nodes);
        EXPECT_NEAR(sp.h[0], c.h, 1e-12);
        vec3 y, start, end;
        // The sweep turns from s towards n x s, here from (0, 1, 0) towards (-1, 0, 0). In row 1
        // the arc therefore ends at (1 - 10, 2, 3) = (-9, 2, 3).
        v3_cross(&y, &arc.n, &arc.s);
        v3_add_scaled(&start, &arc.c, &arc.s, c.r);
        v3_lincomb(&end, &arc.s, c.r * std::cos(c.sweep), &y, c.r * std::sin(c.sweep));
        v3_add(&end, &end, &arc.c);
        EXPECT_NEAR(v3_dist(&sp.pts[0], c.reverse ? &end : &start), 0, 1e-12);
        EXPECT_NEAR(v3_dist(&sp.pts.back(), c.reverse ? &start : &end), 0, 1e-12);
        // Steps of 1/8 are exact in binary, so the loop hits every node and the last parameter
        // without rounding. The allowed error grows with the radius.
        for (double t = 0; t <= c.nodes - 1; t += 0.125) {
            vec3 q = spline_point(sp, t);
            EXPECT_NEAR(v3_dist(&q, &arc.c), c.r, 2e-5 * c.r) << t;
        }
        /* the first tangent points along the way the nodes go */
        vec3 d;
        v3_sub(&d, &sp.pts[0], &sp.pts[1]);
        // Reversing the nodes must turn the tangents as well. A tangent left as it was would point
        // against the step from node 0 to node 1.
        EXPECT_GT(v3_dot(&d, &sp.tan[0]), 0);
        EXPECT_EQ(sp.colour, (uint8_t)dbl_colour);
    }
}
