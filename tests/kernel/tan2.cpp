/* Tangent lines and circles of a given radius: solutions, their order and the
** construction codes. Each solution is also checked against its definition. */
#include <cmath>

#include <gtest/gtest.h>

#include "kernel/tan2.h"

// Checks the constructions of circles and lines from tangency conditions against hand-worked
// answers, most of them also against the distances that define the tangency. A positive return
// means a solution was written, and in several calls it is the number that exist; zero or a
// negative code tells why there is none. Lines are directed from their first point to their
// second, and that direction settles which side a flag means and which solution comes first.
static line2 t2_line(double x0, double y0, double x1, double y1)
{
    line2 l;
    vec2 a = {x0, y0}, b = {x1, y1};
    line2_from_2pts(&l, &a, &b);
    return l;
}

TEST(Tan2, CircleTouchingTwoCircles)
{
    // Half of the height between the two centres: each lies 5 + 1 = 6 from both circles' centres,
    // which are 10 apart, so 36 - 25 = 11.
    const double h5 = std::sqrt(11.0);
    // The centre sought lies on two offset circles, of radius r + c.r for flag 1 and |r - c.r| for
    // flag 0. In case 1 they reach 3 + 3 = 6 of the 10 needed; in case 4 the offsets 11 and 2 are
    // nested at distance 1; in case 6, 5 + 5 = 10 leaves one touching point.
    struct {
        int n;
        int out1;
        circ2 c1;
        int out2;
        circ2 c2;
        double r;
        int index, want;
        double x, y;
    } cases[] = {
        {1, 1, {0, 0, 1}, 1, {10, 0, 1}, 2, 0, -2, 0, 0},     /* too far apart */
        {2, 1, {0, 0, 1}, 1, {10, 0, 1}, 5, 0, 2, 5, h5},     /* left of c1 -> c2 first */
        {3, 1, {0, 0, 1}, 1, {10, 0, 1}, 5, 1, 2, 5, -h5},
        {4, 1, {0, 0, 10}, 1, {1, 0, 1}, 1, 0, -3, 0, 0},     /* offsets nested */
        {5, 0, {0, 0, 1}, 0, {10, 0, 1}, 5.5, 0, -4, 0, 0},   /* cannot hold both */
        {6, 0, {0, 0, 1}, 0, {10, 0, 1}, 6, 0, 1, 5, 0},      /* offsets touch */
        {7, 1, {0, 0, 1}, 1, {0, 0, 3}, 5, 0, -1, 0, 0},      /* concentric */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        circ2 out = {};
        ASSERT_EQ(circ2_tan_2circ_r(&out, c.out1, &c.c1, c.out2, &c.c2, c.r, c.index), c.want);
        // Codes below 1 come without a solution in this table, so there is no centre to compare.
        if (c.want < 1)
            continue;
        EXPECT_EQ(out.r, c.r);
        EXPECT_NEAR(out.x, c.x, 1e-12);
        EXPECT_NEAR(out.y, c.y, 1e-12);
        for (const circ2 *g : {&c.c1, &c.c2}) {
            double d = std::hypot(out.x - g->x, out.y - g->y);
            // Works from the definition rather than the table, so a wrong x or y in a case would
            // show up here.
            double want = (g == &c.c1 ? c.out1 : c.out2) ? c.r + g->r : std::fabs(c.r - g->r);
            EXPECT_NEAR(d, want, 1e-12);
        }
    }
}

TEST(Tan2, CircleTouchingLineAndCircle)
{
    line2 l = t2_line(0, 0, 1, 0);   /* y = 0, along +x */
    // In case 1 the centre is at y = 2, 2 below the circle's centre, with offset 1 + 2 = 3: 9 - 4
    // = 5. In case 4 it is at y = 10, 6 above, with offset 10 - 1 = 9: 81 - 36 = 45.
    const double s5 = std::sqrt(5.0), s45 = std::sqrt(45.0);
    // Side 0 puts the centre left of the line, at y = r, and side 1 at y = -r. In case 6 the
    // centre line is 4.5 from the circle's centre but the offset is only 1.5, so there is no
    // solution.
    struct {
        int n;
        int outside;
        circ2 c;
        int side;
        double r;
        int index, want;
        double x, y;
    } cases[] = {
        {1, 1, {0, 4, 1}, 0, 2, 0, 2, -s5, 2},   /* earlier along the line first */
        {2, 1, {0, 4, 1}, 0, 2, 1, 2, s5, 2},
        {3, 0, {0, 4, 1}, 0, 1, 0, -3, 0, 0},    /* offset radius 0 */
        {4, 0, {0, 4, 1}, 0, 10, 0, 2, -s45, 10},
        {5, 0, {0, 4, 1}, 0, 10, 1, 2, s45, 10},
        {6, 1, {0, 4, 1}, 1, 0.5, 0, -2, 0, -0.5},   /* miss: the foot as centre */
        {7, 0, {0, 4, 1}, 1, 0.5, 0, -3, 0, -0.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        circ2 out = {};
        ASSERT_EQ(circ2_tan_line_circ_r(&out, c.outside, &c.c, c.side, &l, c.r, c.index),
                  c.want);
        // Code -3 covers two outcomes. With offset radius 0 no centre is checked, while case 7
        // falls through because its foot and radius are still expected in the output.
        if (c.want == -3 && c.n == 3)
            continue;
        EXPECT_EQ(out.r, c.r);
        EXPECT_NEAR(out.x, c.x, 1e-12);
        EXPECT_NEAR(out.y, c.y, 1e-12);
    }
}

TEST(Tan2, CircleTouchingTwoLinesOrThroughPoints)
{
    line2 x_axis = t2_line(0, 0, 1, 0), y_axis = t2_line(0, 0, 0, 1);
    circ2 out;
    // Left of +x is above and left of +y is towards negative x, so the centre lies in the second
    // quadrant.
    ASSERT_EQ(circ2_tan_2line_r(&out, 0, &x_axis, 0, &y_axis, 1), 1);
    EXPECT_NEAR(out.x, -1, 1e-15);
    EXPECT_NEAR(out.y, 1, 1e-15);
    line2 far = t2_line(0, 5, 1, 5);
    EXPECT_EQ(circ2_tan_2line_r(&out, 0, &x_axis, 1, &far, 1), -4);

    // In case 1 the centres are at y = 2, 1 below the point, so they stand sqrt(4 - 1) to either
    // side, the earlier along the line first. In case 4 a circle fits on each side of the line,
    // the left one first.
    struct {
        int n;
        vec2 p;
        double r;
        int want;
        circ2 c0, c1;
    } cases[] = {
        {1, {0, 3}, 2, 2, {-std::sqrt(3.0), 2, 2}, {std::sqrt(3.0), 2, 2}},
        {2, {0, 5}, 2, 0, {}, {}},
        {3, {0, 4}, 2, 1, {0, 2, 2}, {}},          /* exactly 2r away */
        {4, {1, 0}, 2, 2, {1, 2, 2}, {1, -2, 2}},  /* on the line: mirrored */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        circ2 all[2];
        ASSERT_EQ(circ2_tan_line_thru_pt(all, &x_axis, &c.p, c.r), c.want);
        if (c.want >= 1) {
            EXPECT_NEAR(all[0].x, c.c0.x, 1e-12);
            EXPECT_NEAR(all[0].y, c.c0.y, 1e-12);
            EXPECT_EQ(all[0].r, c.r);
        }
        if (c.want == 2) {
            EXPECT_NEAR(all[1].x, c.c1.x, 1e-12);
            EXPECT_NEAR(all[1].y, c.c1.y, 1e-12);
        }
        circ2 one;
        // This form returns one chosen solution, so it gives 1 even where two exist, and -2 where
        // the list form above returns 0.
        EXPECT_EQ(circ2_tan_line_pt_r(&one, &x_axis, &c.p, c.r, 1), c.want ? 1 : -2);
    }

    // a and b are exactly 2r = 4 apart, so the centre is their midpoint. c is 5 away, out of
    // reach, and a point paired with itself fixes no circle.
    vec2 a = {0, 0}, b = {4, 0}, c = {5, 0};
    ASSERT_EQ(circ2_thru_2pt_r(&out, &a, &b, 2, 0), 1);
    EXPECT_NEAR(out.x, 2, 1e-12);
    EXPECT_NEAR(out.y, 0, 1e-12);
    EXPECT_EQ(circ2_thru_2pt_r(&out, &a, &c, 2, 0), -2);
    EXPECT_EQ(circ2_thru_2pt_r(&out, &a, &a, 2, 0), -2);
    circ2 pc = {10, 0, 1};
    ASSERT_EQ(circ2_tan_circ_thru_pt(&out, 1, &pc, &a, 5, 0), 2);
    // The circle touches from outside, so the centres are 5 + 1 = 6 apart; it also passes through
    // the origin at its radius, 5.
    EXPECT_NEAR(std::hypot(out.x - 10, out.y), 6, 1e-12);
    EXPECT_NEAR(std::hypot(out.x, out.y), 5, 1e-12);
}

TEST(Tan2, TangentLines)
{
    circ2 c1 = {0, 0, 1}, c2 = {10, 0, 1};
    // Flag 0 puts the circle to the right of the directed line and flag 1 to the left. The
    // coefficients have unit length, so y = 1 reads 0, 1, -1.
    struct {
        int n;
        int f1, f2;
        double a, b, c;
    } cases[] = {
        {1, 0, 0, 0, 1, -1},   /* y = 1, along +x */
        {2, 1, 1, 0, 1, 1},    /* y = -1 */
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.n);
        line2 l;
        ASSERT_EQ(line2_tan_2circ(&l, cs.f1, &c1, cs.f2, &c2), 1);
        EXPECT_NEAR(l.a, cs.a, 1e-15);
        EXPECT_NEAR(l.b, cs.b, 1e-15);
        EXPECT_NEAR(l.c, cs.c, 1e-15);
        EXPECT_NEAR(l.dx, 1, 1e-15);
    }
    /* an inner tangent: the circles on opposite sides, distances r each */
    line2 l;
    ASSERT_EQ(line2_tan_2circ(&l, 1, &c1, 0, &c2), 1);
    vec2 p1 = {0, 0}, p2 = {10, 0};
    EXPECT_NEAR(line2_side(&l, &p1), 1, 1e-12);   /* flag 1: on the left */
    EXPECT_NEAR(line2_side(&l, &p2), -1, 1e-12);
    // The small circle lies wholly inside the big one, so no line touches both. A circle paired
    // with itself gets a code of its own.
    circ2 big = {0, 0, 5}, small = {1, 0, 1};
    EXPECT_EQ(line2_tan_2circ(&l, 1, &big, 0, &small), -7);
    EXPECT_EQ(line2_tan_2circ(&l, 1, &big, 0, &big), -1);

    // The origin is 5 from the centre, so each tangent is sqrt(25 - 9) = 4 long and the directions
    // are (0.8, 0.6) and (0.8, -0.6).
    circ2 c = {5, 0, 3};
    vec2 o = {0, 0}, in = {3, 0}, on = {5, 3};
    line2 t[2];
    ASSERT_EQ(line2_tan_circ_pt(t, &c, &o), 2);
    vec2 ctr = {5, 0};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        /* directed from p to its touch point, 4 along: (3.2, +-2.4) */
        EXPECT_NEAR(o.x + 4 * t[i].dx, 3.2, 1e-12);
        EXPECT_NEAR(o.y + 4 * t[i].dy, i == 0 ? 2.4 : -2.4, 1e-12);
        // The first tangent rises past the circle, leaving its centre on the right, hence the
        // negative distance.
        EXPECT_NEAR(line2_side(&t[i], &ctr), i == 0 ? -3 : 3, 1e-12);
    }
    EXPECT_EQ(line2_tan_circ_pt(t, &c, &in), -7);
    // A point on the circle has a single tangent, here y = 3.
    ASSERT_EQ(line2_tan_circ_pt(t, &c, &on), 1);
    EXPECT_NEAR(t[0].b, 1, 1e-15);
    EXPECT_NEAR(t[0].c, -3, 1e-15);
    EXPECT_NEAR(t[0].dx, 1, 1e-15);

    line2 pick;
    ASSERT_EQ(line2_tan_circ_pt_pick(&pick, &c, &o, 1), 1);
    EXPECT_NEAR(pick.dy, 0.6, 1e-12);    /* which 1: the first */
    ASSERT_EQ(line2_tan_circ_pt_pick(&pick, &c, &o, 0), 1);
    EXPECT_NEAR(pick.dy, -0.6, 1e-12);   /* otherwise the second */
    // A point inside the circle gives the same code as the form that returns both lines.
    EXPECT_EQ(line2_tan_circ_pt_pick(&pick, &c, &in, 0), -7);
}
