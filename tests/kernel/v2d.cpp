/* Small 2-D routines and the 3-D extras. */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kernel/v2d.h"
#include "vec_near.h"

static constexpr double PI = std::numbers::pi;

TEST(V2d, ArithmeticAndArgumentOrder)
{
    vec2 a = {1, 2}, b = {4, 6}, r;
    EXPECT_EQ(v2_diff(&r, &a, &b), 0);   /* b - a */
    EXPECT_EQ(r.x, 3);
    EXPECT_EQ(r.y, 4);
    v2_minus(&a, &b, &r);                /* a - b, result last */
    EXPECT_EQ(r.x, -3);
    EXPECT_EQ(r.y, -4);
    EXPECT_EQ(v2_sum(&r, &a, &b), 0);
    EXPECT_EQ(v2_mul(&r, 2), 0);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 16);
    EXPECT_EQ(v2_lerp(&r, &a, &b, 0.25), 0);
    EXPECT_EQ(r.x, 1.75);
    EXPECT_EQ(r.y, 3);
    v2_perp(&r, &a);
    EXPECT_EQ(r.x, -2);
    EXPECT_EQ(r.y, 1);
    EXPECT_EQ(v2_dot(&a, &b), 16);
    EXPECT_EQ(v2_dot_b(&a, &b), 16);
    EXPECT_EQ(v2_cross(&a, &b), -2);
    EXPECT_EQ(v2_cross_b(&a, &b), -2);
    EXPECT_EQ(v2_dist(&a, &b), 5);
    vec2 v = {3, 4};
    EXPECT_EQ(v2_mag(&v), 5);
    EXPECT_EQ(v2_length(&v), 5);

    vec2 tiny = {1e-10, 1e-10}, ok = {3e-10, 0};
    EXPECT_EQ(v2_unit_chk(&tiny), -1);
    EXPECT_EQ(tiny.x, 1e-10);
    EXPECT_EQ(v2_unit_chk(&ok), 0);   /* finer than the 1e-8 of the vector library */
    EXPECT_DOUBLE_EQ(ok.x, 1);
}

TEST(V2d, SignedAngles)
{
    struct {
        int n;
        vec2 a, b;
        double want, want_2pi;
    } cases[] = {
        {1, {1, 0}, {0, 1}, PI / 2, PI / 2},
        {2, {1, 0}, {-1, 0}, PI, PI},
        {3, {-1, 0}, {1, 0}, PI, PI},          /* -0 cross product still gives +pi */
        {4, {1, 0}, {0, -1}, -PI / 2, 3 * PI / 2},
        {5, {0, 0}, {0, 1}, 0, 0},
        {6, {2, 2}, {5, 5}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_DOUBLE_EQ(v2_angle(&c.a, &c.b), c.want);
        EXPECT_DOUBLE_EQ(v2_angle_2pi(&c.a, &c.b), c.want_2pi);
    }
}

TEST(V2d, SegmentParameter)
{
    vec2 a = {0, 0}, b = {4, 1}, p = {2, 7};
    double t = -1;
    EXPECT_EQ(v2_seg_param(&t, &p, &a, &b), 0);
    EXPECT_EQ(t, 0.5);   /* measured along x, the longer coordinate */
    vec2 c = {1, 8};
    EXPECT_EQ(v2_seg_param(&t, &p, &a, &c), 0);
    EXPECT_EQ(t, 7.0 / 8);
    vec2 d = {1e-11, -1e-11};
    t = 42;
    EXPECT_EQ(v2_seg_param(&t, &p, &a, &d), -1);
    EXPECT_EQ(t, 42);
}

TEST(V2d, SegmentDistance)
{
    vec2 a = {0, 0}, b = {10, 0};
    struct {
        int n;
        vec2 p, a, b;
        double tol, want;
        int code;
    } cases[] = {
        {1, {5, 3}, a, b, 1e-6, 3, V2_SEG_INSIDE},
        {2, {12, 1}, a, b, 1e-6, std::sqrt(5.0), V2_SEG_END},
        {3, {-2, 1}, a, b, 1e-6, std::sqrt(5.0), V2_SEG_START},
        {4, {3, 4}, a, a, 1e-6, 5, V2_SEG_START},             /* degenerate segment */
        /* Tolerance 0: the foot lies on the segment's own line exactly and
        ** counts as inside (once the end distance sqrt(34) was returned). */
        {5, {5, 3}, a, b, 0, 3, V2_SEG_INSIDE},
        {6, {3, 5}, {0, 0}, {0, 10}, 0, 3, V2_SEG_INSIDE},    /* vertical segment */
        {7, {10, 4}, a, b, 0, 4, V2_SEG_INSIDE},              /* foot exactly on the end */
        {8, {5, -8}, {0, 0}, {10, 0}, 0, 8, V2_SEG_INSIDE},
        {9, {5, 9}, {10, 0}, {0, 0}, 0, 9, V2_SEG_INSIDE},    /* reversed segment */
        {10, {5, 10}, {0, 0}, {10, 10}, 0, std::sqrt(12.5), V2_SEG_INSIDE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        int code = 0;
        EXPECT_NEAR(v2_seg_dist(&code, &c.p, &c.a, &c.b, c.tol), c.want, 1e-12);
        EXPECT_EQ(code, c.code);
    }
}

TEST(V2d, ThreeDimensionalExtras)
{
    vec3 v = {0, 3e-9, 4e-9};   /* far below 1e-8, still normalised */
    EXPECT_EQ(v3_normalize_chk(&v), 0);
    expect_v3_near(v, {0, 0.6, 0.8}, 1e-15);
    vec3 z = {0, 0, 0};
    EXPECT_EQ(v3_normalize_chk(&z), -1);
    vec3 a = {1, 2, 3}, b = {5, 6, 7}, r;
    EXPECT_EQ(v3_dot_b(&a, &b), 38);
    v3_lerp(&a, &b, 0.5, &r);
    expect_v3_near(r, {3, 4, 5}, 0);
    v3_lerp(&a, &b, 0.5, &a);   /* result may be an input */
    expect_v3_near(a, {3, 4, 5}, 0);
}
