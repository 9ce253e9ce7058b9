/* Integer points and rectangles, boxes of doubles. */
#include <gtest/gtest.h>

#include "kernel/box.h"

// Checks the integer point, rectangle, box and range helpers against small tables of hand-worked
// results. Each test stands alone and shares no state with the others. The tables give every row a
// number that goes into the trace, so a failure names its row. Results are compared exactly, which
// works because the inputs are whole numbers or simple fractions.
TEST(Box, IntegerPoints)
{
    ipt a = {3, -4}, b = {10, 20}, r;
    ipt_add(&a, &b, &r);
    EXPECT_EQ(r.x, 13);
    EXPECT_EQ(r.y, 16);
    ipt_sub(&a, &b, &r);   /* a - b, result last */
    EXPECT_EQ(r.x, -7);
    EXPECT_EQ(r.y, -24);
}

TEST(Box, RectangleContainsAndOverlaps)
{
    irect r = {0, 0, 10, 10};
    struct {
        int n;
        ipt p;
        // Edges belong to the rectangle: x = 10 is inside 0..10, x = 11 is not.
        int want;
    } pts[] = {{1, {5, 5}, 1}, {2, {0, 10}, 1}, {3, {10, 0}, 1}, {4, {11, 5}, 0}, {5, {5, -1}, 0}};
    for (const auto &c : pts) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(irect_contains(&c.p, &r), c.want);
    }
    struct {
        int n;
        irect b;
        int want;
    } rects[] = {
        {1, {5, 5, 15, 15}, 1},
        {2, {10, 0, 20, 10}, 1},     /* touching edge */
        {3, {11, 0, 20, 10}, 0},     /* right */
        {4, {-9, 0, -1, 10}, 0},     /* left */
        {5, {0, 11, 10, 20}, 0},     /* below (larger y) */
        {6, {0, -5, 10, -1}, 0},     /* above */
        {7, {-5, -5, 20, 20}, 1},    /* encloses */
        {8, {2, 2, 3, 3}, 1},        /* inside */
    };
    for (const auto &c : rects) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(irect_overlap(&r, &c.b), c.want);
        EXPECT_EQ(irect_overlap(&c.b, &r), c.want);   /* symmetric on proper rectangles */
    }
}

TEST(Box, RectangleIntersection)
{
    struct {
        int n;
        // Where the inputs are apart, the low edge is pulled back to the high one. In row 3, y
        // would run from 20 to 10 and becomes 10..10, while x keeps its real overlap 2..4.
        irect a, b, want;
    } cases[] = {
        {1, {0, 0, 10, 10}, {20, 20, 30, 30}, {10, 10, 10, 10}},   /* empty collapses */
        {2, {0, 0, 10, 10}, {5, -5, 15, 5}, {5, 0, 10, 5}},
        {3, {0, 0, 10, 10}, {2, 20, 4, 30}, {2, 10, 4, 10}},       /* empty in y only */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        irect out;
        irect_intersect(&c.a, &c.b, &out);
        EXPECT_TRUE(irect_equal(&out, &c.want));
    }
    // The two differ in the last field alone, so a test that skipped it would pass them as equal.
    irect z = {0, 0, 0, 0}, nz = {0, 0, 0, 1};
    EXPECT_EQ(irect_is_zero(&z), 1);
    EXPECT_EQ(irect_is_zero(&nz), 0);
    EXPECT_EQ(irect_equal(&z, &nz), 0);
}

TEST(Box, DoubleBoxes)
{
    struct {
        int n;
        box2 a, b;
        // 0 means a common area, -1 none. Unlike the integer version, the output is not collapsed:
        // row 3 gives xmin 5 above xmax 2, so the return value must be looked at first.
        int want;
        box2 out;
    } cases[] = {
        {1, {0, 0, 2, 2}, {1, 1, 3, 3}, 0, {1, 1, 2, 2}},
        {2, {0, 0, 2, 2}, {2, 0, 4, 2}, -1, {2, 0, 2, 2}},    /* shared edge only */
        {3, {0, 0, 2, 2}, {5, 5, 6, 6}, -1, {5, 5, 2, 2}},    /* written even when empty */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        box2 out;
        EXPECT_EQ(box2_intersect(&c.a, &c.b, &out), c.want);
        EXPECT_EQ(out.xmin, c.out.xmin);
        EXPECT_EQ(out.ymin, c.out.ymin);
        EXPECT_EQ(out.xmax, c.out.xmax);
        EXPECT_EQ(out.ymax, c.out.ymax);
    }
    // Ranges that only touch do overlap, unlike the double boxes above.
    struct {
        int n;
        double a0, a1, b0, b1;
        int want;
    } ranges[] = {
        {1, 0, 1, 1, 2, 1},       /* touching ends */
        {2, 0, 1, 1.5, 2, 0},
        {3, 0, 10, 2, 3, 1},      /* b inside a */
        {4, 2, 3, 0, 10, 1},      /* a inside b */
        {5, 0, 1, -2, -0.5, 0},
    };
    for (const auto &c : ranges) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(range_overlap(c.a0, c.a1, c.b0, c.b1), c.want);
    }
    box3 a = {0, 0, 0, 1, 1, 1}, b = {1, 1, 1, 2, 2, 2}, c = {0, 0, 1.5, 1, 1, 2};
    EXPECT_EQ(box3_overlap(&a, &b), 1);   /* corner touch */
    EXPECT_EQ(box3_overlap(&a, &c), 0);   /* apart in z only */
}
