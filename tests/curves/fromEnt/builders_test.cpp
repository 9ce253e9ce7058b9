/*
** builders_test.cpp -- the curve builders of lines, point lists and arcs,
** Hermite cubics and spline nodes: the tables of their telling cases,
** refused input, and a Bezier curve there and back through a spline.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "curves/n_arc.h"
#include "curves/n_chain.h"
#include "curves/n_map.h"
#include "curves/spl.h"
#include "database/ent.h"
#include "fixtures.h"
#include "framework/help.h"
#include "framework/mem.h"
#include "surfaces/nurbs_ent.h"

namespace {

arc_rec flat_arc(double r, double sweep, double s = 1.0)
{
    arc_rec a{};
    a.c = {0.5 * s, -0.25 * s, 0.1 * s};
    a.n = {0, 0, 1};
    a.s = {1, 0, 0};
    a.r = r;
    a.sweep = sweep;
    return a;
}

/* Largest |distance to the centre - r| and distance off the plane. */
double arc_error(const nurbs_curve &c, const arc_rec &a)
{
    double e = 0.0;
    for (int i = 0; i <= 2000; i++) {
        vec3 p;
        nurbs_curve_eval(&c, c.t0 + (c.t1 - c.t0) * i / 2000, 0, &p);
        vec3 d;
        v3_sub(&d, &a.c, &p);
        e = std::max({e, std::fabs(v3_len(&d) - a.r), std::fabs(v3_dot(&d, &a.n))});
    }
    return e;
}

}  // namespace

/* The quarter circle is one rational cubic; 2 pi / 3 already takes pieces;
** a full turn and more are three pieces; each piece-kind output as said. */
TEST(ArcCurves, RationalCubicForms)
{
    const double Q = 0.5 * M_PI;
    nurbs_curve  c;
    int          kind = 0;
    arc_rec      a = flat_arc(2.0, Q);
    ASSERT_EQ(nurbs_from_arc(&a, &c, &kind), 0);
    EXPECT_EQ(kind, 1);
    ASSERT_EQ(c.n, 4u);
    const double K[8] = {0, 0, 0, 0, M_PI, M_PI, M_PI, M_PI};
    for (int i = 0; i < 8; i++)
        EXPECT_NEAR(c.knots[i], K[i], 1e-15);
    EXPECT_NEAR(c.cps[1].w, (2 * std::cos(M_PI / 4) + 1) / 3, 1e-15);
    EXPECT_NEAR(c.cps[2].w, (2 * std::cos(M_PI / 4) + 1) / 3, 1e-15);
    EXPECT_TRUE(c.flags & NURBS_RATIONAL);
    nurbs_curve_free(&c);

    struct {
        double sweep, held;
        int    kind;
    } cases[] = {{2 * M_PI / 3, 2 * M_PI / 3, 2}, {M_PI, M_PI, 2}, {1.5 * M_PI, 1.5 * M_PI, 2},
                 {2 * M_PI, 2 * M_PI, 2}, {3 * M_PI, 2 * M_PI, 2}, {0.3, 0.3, 1}};
    for (double s : kSizes)
        for (auto &k : cases) {
            SCOPED_TRACE("sweep " + std::to_string(k.sweep) + " size " + std::to_string(s));
            arc_rec b = flat_arc(1.5 * s, k.sweep, s);
            ASSERT_EQ(nurbs_from_arc(&b, &c, &kind), 0);
            EXPECT_EQ(kind, k.kind);
            EXPECT_EQ(b.sweep, k.sweep);
            EXPECT_NEAR(c.t1 - c.t0, k.held * b.r, 1e-13 * b.r);
            b.sweep = k.held;
            EXPECT_LE(arc_error(c, b), 1e-12 * b.r);
            vec3 e, want;
            nurbs_curve_eval(&c, c.t1, 0, &e);
            want = {b.c.x + b.r * std::cos(k.held), b.c.y + b.r * std::sin(k.held), b.c.z};
            EXPECT_LE(v3_dist(&e, &want), 1e-12 * b.r);
            nurbs_curve_free(&c);
        }
}

/* With the rational mode on: one quadratic per started quarter turn, the
** sweep held at a full turn in a copy; the caller's arc is never changed. */
TEST(ArcCurves, QuadraticPiecesByQuarterTurns)
{
    rational_mode_set(1);
    struct {
        double sweep;
        int    count;
    } cases[] = {{0.5 * M_PI, 1}, {M_PI, 2}, {4.0, 3}, {2 * M_PI, 4}, {3 * M_PI, 4}, {0.1, 1}};
    for (double s : kSizes)
        for (auto &k : cases) {
            SCOPED_TRACE("sweep " + std::to_string(k.sweep) + " size " + std::to_string(s));
            arc_rec a = flat_arc(s, k.sweep, s);
            const arc_rec before = a;
            nurbs_curve c;
            int         count = 0;
            ASSERT_EQ(nurbs_from_arc_mode(&a, &c, &count), 0);
            EXPECT_EQ(count, k.count);
            EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0);
            EXPECT_EQ(c.order, 3u);
            EXPECT_EQ(c.n, 2u * k.count + 1);
            arc_rec held = a;
            held.sweep = std::min(a.sweep, 2 * M_PI);
            EXPECT_LE(arc_error(c, held), 1e-12 * a.r);
            nurbs_curve_free(&c);
        }
}

/* Polynomial pieces: one per started 30 degrees; each within 4e-7 of the
** radius. */
TEST(ArcCurves, PolynomialPiecesBy30Degrees)
{
    const double deg = M_PI / 180;
    struct {
        double sweep;
        int    pieces;
    } cases[] = {{90 * deg, 4}, {30 * deg, 2}, {29 * deg, 1}, {360 * deg, 13}, {10 * deg, 1}};
    double worst = 0.0;
    for (double s : kSizes)
        for (auto &k : cases) {
            arc_rec     a = flat_arc(2 * s, k.sweep, s);
            nurbs_curve c;
            ASSERT_EQ(nurbs_arc_poly_cubic(&a, &c, NURBS_CHAIN_SCALE), 0);
            EXPECT_EQ(c.n, 3u * k.pieces + 1) << k.sweep;
            EXPECT_EQ(c.flags & NURBS_RATIONAL, 0);
            double e = arc_error(c, a) / a.r;
            EXPECT_LE(e, 4e-7) << k.sweep;
            worst = std::max(worst, e);
            nurbs_curve_free(&c);
        }
    std::printf("[ report ] polynomial arc pieces: largest radial error %.3g of the radius\n", worst);
}

/* Refused input: a quadratic of a half turn or more, a Hermite cubic with
** no direction, an arc whose tangent runs along its chord. Nothing is
** written. */
TEST(ArcCurves, RefusedInput)
{
    for (double s : kSizes) {
        for (double sweep : {M_PI, 3.5, 2 * M_PI}) {
            arc_rec     a = flat_arc(s, sweep, s);
            nurbs_curve c;
            nurbs_curve_init(&c);
            EXPECT_EQ(nurbs_arc_quad(&a, &c), -1) << sweep;
            EXPECT_EQ(c.knots, nullptr);
        }
        vec3        p0 = {0, 0, 0}, p1 = {s, 0, 0}, t = {1, 1, 0}, z = {0, 0, 0};
        nurbs_curve c;
        nurbs_curve_init(&c);
        EXPECT_EQ(nurbs_hermite_cubic(&p0, &z, &p1, &t, &c), -1);
        EXPECT_EQ(nurbs_hermite_cubic(&p0, &t, &p1, &z, &c), -1);
        EXPECT_EQ(c.knots, nullptr);
        arc_rec a = flat_arc(7, 1);
        const arc_rec before = a;
        vec3 along = {2 * s, 0, 0}, back = {-s, 0, 0};
        EXPECT_EQ(arc_from_pts_tangent(&p0, &along, &p1, &a), -1);
        EXPECT_EQ(arc_from_pts_tangent(&p0, &back, &p1, &a), -1);
        EXPECT_EQ(arc_from_pts_tangent(&p0, &z, &p1, &a), -1);
        EXPECT_EQ(arc_from_pts_tangent(&p0, &t, &p0, &a), -1);
        EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0);
    }
}

/* The arc from two points and a start tangent: its ends are the points,
** its circle touches the tangent, and it runs the shorter way. */
TEST(ArcCurves, ArcFromPointsAndTangent)
{
    struct {
        vec3   t;
        double sweep;
    } cases[] = {{{0, 1, 0}, 0.5 * M_PI}, {{0, -1, 0}, 0.5 * M_PI}, {{1, 1, 0}, M_PI},
                 {{1, 0, 0}, 0}, {{0, 1, 1}, -1}};
    for (double s : kSizes)
        for (auto &k : cases) {
            vec3    p0 = {s, 0, 0}, p1 = {0, s, 0};
            arc_rec a{};
            ASSERT_EQ(arc_from_pts_tangent(&p0, &k.t, &p1, &a), 0);
            vec3 e0, e1;
            arc_end_point(&e0, &a, 0);
            arc_end_point(&e1, &a, 1);
            EXPECT_LE(v3_dist(&e0, &p0), 1e-14 * s);
            EXPECT_LE(v3_dist(&e1, &p1), 1e-13 * s);
            EXPECT_LE(a.sweep, M_PI + 1e-15);
            if (k.sweep > 0) {
                EXPECT_NEAR(a.sweep, k.sweep, 1e-14);
            }
            vec3 r;
            v3_sub(&r, &a.c, &p0);
            EXPECT_LE(std::fabs(v3_dot(&r, &k.t)) / v3_len(&k.t), 1e-14 * s);
        }
}

/* Lines and point lists: order 2 at their running lengths. */
TEST(LineCurves, KnotsAreRunningLengths)
{
    for (double s : kSizes) {
        const vec3  p[3] = {{0, 0, 0}, {3 * s, 0, 0}, {3 * s, 4 * s, 0}};
        nurbs_curve c;
        nurbs_from_polyline(3, p, &c);
        const double K[5] = {0, 0, 3 * s, 7 * s, 7 * s};
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(c.knots[i], K[i]);
        EXPECT_EQ(c.t1, 7 * s);
        nurbs_curve_free(&c);
        nurbs_from_polyline(1, p + 1, &c);
        EXPECT_EQ(c.n, 1u);
        EXPECT_EQ(c.cps[0].x, 3 * s);
        nurbs_curve_free(&c);
        nurbs_from_line(&p[1], &p[2], &c);
        EXPECT_EQ(c.knots[2], 4 * s);
        EXPECT_EQ(c.knots[3], 4 * s);
        nurbs_curve_free(&c);
    }
}

/* A cubic Bezier to a two-node spline and back keeps its points; two
** nodes become one span over the chord. */
TEST(SplineNodes, BezierToSplineAndBack)
{
    for (double s : kSizes) {
        double      knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        nurbs_cp    cps[4] = {{0, 0, 0, 1}, {s, 2 * s, 0, 1}, {3 * s, 2 * s, s, 1}, {4 * s, 0, 0, 1}};
        nurbs_curve b;
        nurbs_curve_init(&b);
        b.order = 4;
        b.n = 4;
        b.knots = knots;
        b.cps = cps;
        b.t1 = 1;
        spl_header   *h = nullptr;
        spl_node_rec *nodes = nullptr;
        ASSERT_EQ(nurbs_bezier_to_spline(&b, &h, &nodes), 0);
        ASSERT_EQ(h->n, 2);
        vec3 B[4];
        spl_seg_to_bezier(nodes, B);
        for (int i = 0; i < 4; i++) {
            vec3 want = {cps[i].x, cps[i].y, cps[i].z};
            EXPECT_LE(v3_dist(&B[i], &want), 1e-15 * s) << i;
        }
        nurbs_curve c;
        nurbs_bezier_alloc(2, nodes, &c);
        nurbs_bezier_from_nodes(nodes, &c);
        ASSERT_EQ(c.n, 4u);
        double d = 4 * s;
        const double K[8] = {0, 0, 0, 0, d, d, d, d};
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(c.knots[i], K[i]);
        for (int i = 0; i < 4; i++)
            EXPECT_LE(std::fabs(c.cps[i].y - cps[i].y), 1e-15 * s);
        nurbs_curve_free(&c);
        efree(h);
        efree(nodes);
    }
}

/* Equally spaced nodes give triple knots at multiples of the spacing; the
** square-root mode takes roots of the chords. */
TEST(SplineNodes, KnotsFromChords)
{
    for (double s : kSizes) {
        std::vector<spl_node_rec> n(4);
        for (int i = 0; i < 4; i++)
            n[i] = {{2 * s * i, 0, 0}, {1, 0, 0}, 2 * s};
        nurbs_curve c;
        nurbs_bezier_alloc(4, n.data(), &c);
        ASSERT_EQ(c.n, 10u);
        const double K[14] = {0, 0, 0, 0, 2, 2, 2, 4, 4, 4, 6, 6, 6, 6};
        for (int i = 0; i < 14; i++)
            EXPECT_EQ(c.knots[i], K[i] * s);
        EXPECT_EQ(c.t0, 0.0);
        EXPECT_EQ(c.t1, 6 * s);
        nurbs_knots_from_nodes_ex(n.data(), &c, 0);
        EXPECT_DOUBLE_EQ(c.knots[13], 3 * std::sqrt(2 * s));
        nurbs_curve_free(&c);
    }
}

/* Skipping zero-length segments: only the first m - 1 scales count, so a
** last node of any scale writes no point past the curve and leaves none
** unwritten. */
TEST(SplineNodes, SkippingConversionCountsTheFirstNodesOnly)
{
    for (double s : kSizes)
        for (double last : {0.0, 3.0}) {
            std::vector<spl_node_rec> n = {{{0, 0, 0}, {1, 0, 0}, s},
                                           {{s, 0, 0}, {1, 0, 0}, 0.0},
                                           {{s, 0, 0}, {0, 1, 0}, s},
                                           {{s, s, 0}, {0, 1, 0}, last}};
            const double params[4] = {0, s, s, 2 * s};
            nurbs_curve  c;
            nurbs_bezier_alloc_skip(4, params, n.data(), &c);
            ASSERT_EQ(c.n, 7u) << last;
            for (uint32_t i = 0; i < c.n; i++)
                c.cps[i] = {NAN, NAN, NAN, NAN};
            nurbs_bezier_from_nodes_skip(n.data(), 4, &c);
            for (uint32_t i = 0; i < c.n; i++)
                EXPECT_EQ(c.cps[i].w, 1.0) << i;
            const double K[11] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
            for (int i = 0; i < 11; i++)
                EXPECT_EQ(c.knots[i], K[i] * s);
            EXPECT_EQ(c.cps[6].y, s);
            nurbs_curve_free(&c);
        }
}

/* The Hermite cubic and the two cubic builders. */
TEST(SplineNodes, HermiteCubics)
{
    for (double s : kSizes) {
        const vec3  P[2] = {{0, 0, 0}, {3 * s, 4 * s, 0}}, T[2] = {{3, 0, 0}, {0, 6, 0}};
        const double sc[2] = {2 * s, 0.5 * s};
        nurbs_curve c;
        ASSERT_EQ(nurbs_cubic_from_hermite(P, T, &c, sc), 0);
        EXPECT_EQ(c.knots[4], 5 * s);
        EXPECT_EQ(c.t1, 5 * s);
        EXPECT_EQ(c.cps[1].x, 2 * s);
        EXPECT_EQ(c.cps[2].y, 3 * s);
        nurbs_curve_free(&c);
        ASSERT_EQ(nurbs_hermite_cubic(&P[0], &T[0], &P[1], &T[1], &c), 0);
        /* the inner points a third of the chord along each direction */
        EXPECT_NEAR(c.cps[1].x, 5 * s / 3, 1e-15 * s);
        EXPECT_NEAR(c.cps[2].y, 4 * s + 5 * s / 3, 1e-15 * s);
        nurbs_curve_free(&c);
        /* through the points: two points give a straight cubic */
        const vec3 pts[4] = {{0, 0, 0}, {s, s, 0}, {s, s, 0}, {3 * s, 0, s}};
        ASSERT_EQ(nurbs_interp_points(pts, 4, 3, &c), 0);
        for (int i : {0, 1, 3}) {
            tracer *tr = new nurbs_tracer(&c);
            EXPECT_LE(trace_dist(*tr, pts[i]), 1e-13 * s) << i;
            delete tr;
        }
        nurbs_curve_free(&c);
        EXPECT_EQ(nurbs_interp_points(pts + 1, 2, 3, &c), -1);
    }
}
