/* 2-D lines and circles: builders, sides, intersections and their order. */
#include <cmath>

#include <gtest/gtest.h>

#include "display/math_consts.h"
#include "kernel/prim2.h"

static void expect_v2(const vec2 &got, double x, double y, double tol = 1e-12)
{
    EXPECT_NEAR(got.x, x, tol);
    EXPECT_NEAR(got.y, y, tol);
}

TEST(Prim2, LineBuilders)
{
    line2 l;
    vec2 p1 = {1, 1}, p2 = {3, 1};
    ASSERT_EQ(line2_from_2pts(&l, &p1, &p2), 1);
    EXPECT_NEAR(l.a, 0, 1e-15);
    EXPECT_NEAR(l.b, 1, 1e-15);
    EXPECT_NEAR(l.c, -1, 1e-15);
    EXPECT_NEAR(l.x0, 0, 1e-15);   /* completed: the foot from the origin */
    EXPECT_NEAR(l.y0, 1, 1e-15);
    EXPECT_NEAR(l.dx, 1, 1e-15);
    EXPECT_NEAR(l.dy, 0, 1e-15);

    line2 z = {9, 9, 9, 9, 9, 9, 9};
    vec2 q = {1 + 5e-9, 1};
    EXPECT_EQ(line2_from_2pts(&z, &p1, &q), 0);
    EXPECT_EQ(z.a, 0);
    EXPECT_EQ(z.c, 0);
    EXPECT_EQ(z.dy, 0);

    /* the copy lies d to the right of the direction (side != 0) or left */
    line2 o;
    EXPECT_EQ(line2_offset(&o, &l, 2, 1), 1);
    EXPECT_NEAR(o.c, 1, 1e-15);    /* y = -1 */
    EXPECT_EQ(line2_offset(&o, &l, 2, 0), 1);
    EXPECT_NEAR(o.c, -3, 1e-15);   /* y = 3 */

    line2 a;
    vec2 p = {2, 3};
    line2_from_pt_angle(&a, &p, std::acos(-1.0) / 2);   /* x = 2, upwards */
    EXPECT_NEAR(a.a, -1, 1e-15);
    EXPECT_NEAR(a.c, 2, 1e-15);
    EXPECT_NEAR(line2_angle(&a), std::acos(-1.0) / 2, 1e-15);
    vec2 left = {0, 0}, right = {5, 0};
    EXPECT_GT(line2_side(&a, &left), 0);   /* positive on the left */
    EXPECT_EQ(line2_side_le(&right, &a), 1);
    EXPECT_EQ(line2_side_le(&left, &a), 0);
}

TEST(Prim2, LineCrossing)
{
    line2 h, v, h2;
    vec2 a = {0, 1}, b = {5, 1}, c = {2, -4}, d = {2, 9}, e = {0, 7}, f = {3, 7};
    line2_from_2pts(&h, &a, &b);
    line2_from_2pts(&v, &c, &d);
    line2_from_2pts(&h2, &e, &f);
    vec2 x;
    EXPECT_EQ(line2_x_line2(&x, &h, &v), 1);
    expect_v2(x, 2, 1);
    EXPECT_EQ(line2_x_line2(&x, &h, &h2), 0);
    expect_v2(x, 0, 0, 0);
}

TEST(Prim2, CircleCircle)
{
    struct {
        int n;
        circ2 c1, c2;
        double tol;
        int exact, want;
        vec2 p0, p1;
    } cases[] = {
        {1, {0, 0, 5}, {6, 0, 5}, 5e-5, 0, 2, {3, 4}, {3, -4}},   /* left of c1 -> c2 first */
        {2, {0, 0, 1}, {2, 0, 1}, 5e-5, 0, 1, {1, 0}, {}},
        {3, {0, 0, 1}, {2, 0, 3}, 5e-5, 0, 1, {-1, 0}, {}},       /* inside touch, a < 0 */
        {4, {0, 0, 1}, {2, 0, 1.00001}, 5e-5, 0, 1, {1, 0}, {}},  /* shallow: snapped */
        {5, {0, 0, 1}, {0, 0, 2}, 5e-5, 0, 0, {}, {}},            /* concentric */
        {6, {0, 0, 1}, {5, 0, 1}, 5e-5, 0, 0, {}, {}},
        {7, {0, 0, 1}, {2.00004, 0, 1}, 5e-5, 0, 1, {1, 0}, {}},  /* near miss within tol */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec2 out[2];
        ASSERT_EQ(circ2_x_circ(out, &c.c1, &c.c2, c.tol, c.exact), c.want);
        if (c.want >= 1)
            expect_v2(out[0], c.p0.x, c.p0.y, 1e-4);
        if (c.want == 2)
            expect_v2(out[1], c.p1.x, c.p1.y, 1e-12);
    }
    /* the exact flag keeps a half-chord of about 0.0032 above the tolerance */
    circ2 a = {0, 0, 1}, b = {2, 0, 1.00001};
    vec2 out[2];
    ASSERT_EQ(circ2_x_circ(out, &a, &b, 5e-5, 1), 2);
    double ax = (4 + 1 - 1.00001 * 1.00001) / 4;   /* c1 to the chord */
    EXPECT_NEAR(out[0].x, ax, 1e-12);
    EXPECT_NEAR(out[0].y, std::sqrt(1 - ax * ax), 1e-9);
    EXPECT_NEAR(out[0].y, 0.0031623, 1e-6);
}

TEST(Prim2, CircleCirclePickerFallbacks)
{
    struct {
        int n;
        circ2 c1, c2;
        int index, want;
        vec2 p;
    } cases[] = {
        {1, {0, 0, 5}, {6, 0, 5}, 0, 2, {3, 4}},
        {2, {0, 0, 5}, {6, 0, 5}, 7, 2, {3, -4}},   /* past the count: the last */
        {3, {1, 1, 1}, {1, 1, 3}, 0, -1, {1, 1}},   /* concentric: c1's centre */
        {4, {0, 0, 1}, {5, 0, 1}, 0, -4, {2.5, 0}}, /* apart: midpoint of the centres */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec2 p;
        EXPECT_EQ(circ2_x_circ_pick(&p, &c.c1, &c.c2, c.index), c.want);
        expect_v2(p, c.p.x, c.p.y);
    }
}

TEST(Prim2, CircleLine)
{
    line2 l, high;
    vec2 a = {0, 0}, b = {1, 0}, c = {0, 2}, d = {1, 2};
    line2_from_2pts(&l, &a, &b);
    line2_from_2pts(&high, &c, &d);
    circ2 circ = {0, 0.5, 1};
    vec2 out[2];
    ASSERT_EQ(circ2_x_line(out, &circ, &l, 5e-5, 0), 2);
    double h = std::sqrt(0.75);
    expect_v2(out[0], -h, 0);   /* in the order of the line's direction */
    expect_v2(out[1], h, 0);
    vec2 p;
    EXPECT_EQ(circ2_x_line_pt(&p, &circ, &high, 0), -2);
    expect_v2(p, 0, 2);         /* the foot of the perpendicular from the centre */

    struct {
        int n;
        double y;   /* centre height over y = 0, radius 1 */
        int exact, want;
    } cases[] = {
        {1, 1.0, 0, 1},          /* touching */
        {2, 1.00004, 0, 1},      /* passing outside within tol */
        {3, 1.00006, 0, 0},
        {4, 0.99996, 0, 1},      /* crossing by less than tol: snapped */
        {5, 0.99996, 1, 2},      /* exact: the half-chord of about 0.009 counts */
        {6, 0.999999999, 1, 1},  /* exact, but the half-chord is below tol */
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.n);
        circ2 cc = {3, cs.y, 1};
        ASSERT_EQ(circ2_x_line(out, &cc, &l, 5e-5, cs.exact), cs.want);
        if (cs.want == 1)
            expect_v2(out[0], 3, 0);
    }
}

TEST(Prim2, Pickers)
{
    vec2 list[2] = {{1, 2}, {3, 4}}, out = {7, 7};
    EXPECT_EQ(v2_pick(&out, list, 2, 5), 1);
    expect_v2(out, 3, 4);
    out = {7, 7};
    EXPECT_EQ(v2_pick(&out, list, 0, 0), 0);
    expect_v2(out, 7, 7);
    circ2 cl[2] = {{1, 2, 3}, {4, 5, 6}}, co;
    EXPECT_EQ(circ2_pick(&co, cl, 2, 0), 1);
    EXPECT_EQ(co.r, 3);
    EXPECT_NEAR(circ2_side(&cl[0], &list[0]), -3, 1e-15);
    EXPECT_NEAR(v2_pt_dist(&list[0], &list[1]), std::sqrt(8.0), 1e-15);
}
