/*
** axis_test.cpp -- the tool axis and its offsets against their closed
** forms, and the home point asked until one is given.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "toolpath/nc_axis.h"
#include "toolpath/tool_axis.h"

static std::deque<const vec3 *> points;   /* the answers of the point entry */
static int markers_removed, asked;
vec3 *pt_in_get(int msg)
{
    static vec3 last;
    EXPECT_TRUE(msg == 692 || msg == 621 || msg == 622) << msg;
    asked++;
    if (points.empty() || !points.front()) {
        if (!points.empty())
            points.pop_front();
        return nullptr;
    }
    last = *points.front();
    points.pop_front();
    return &last;
}
void mark_remove_last() { markers_removed++; }

namespace {

TEST(ToolAxis, SetAndSideOffsets)
{
    const vec3 x = {2, 0, 0}, y = {0, 3, 0}, z = {0, 0, 5}, tiny = {0, 0, 5e-5}, xz = {1, 0, 1},
               nearz = {5e-5, 0, 1}, offz = {2e-4, 0, 1};
    struct {
        int n;
        const vec3 *axis, *second, *v;
        double d;
        int result;
        vec3 out;
    } cases[] = {
        {1, nullptr, nullptr, &x, 0.5, 0, {0.5, 0, 0}},    /* default axis Z, no second */
        {2, nullptr, nullptr, &xz, 2.0, 0, {2, 0, 0}},     /* loses its part along the axis */
        {3, nullptr, nullptr, &z, 1.0, -1, {0, 0, 0}},     /* parallel to the axis */
        {4, &x, &y, &z, 1.5, 0, {0, 1.5, 0}},              /* the second direction replaces v */
        {5, &z, &tiny, &x, 1.0, -1, {0, 0, 0}},            /* a too-short second: zero, fails */
        {6, &z, nullptr, &x, 1e-5, 0, {1e-5, 0, 0}},       /* a small tool keeps its side offset */
        {7, &z, nullptr, &nearz, 1.0, -1, {0, 0, 0}},      /* within 1e-4 of the axis' direction */
        {8, &z, nullptr, &offz, 1e-3, 0, {1e-3, 0, 0}},    /* just outside it, at any size */
        {9, &z, nullptr, &x, 0.0, -1, {0, 0, 0}},          /* no side offset asked */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        tool_axis_set(c.axis, c.second);
        vec3 a, s;
        tool_axis_get(&a, &s);
        EXPECT_NEAR(std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z), 1.0, 1e-12);
        if (!c.second) {
            EXPECT_EQ(s.x, 0.0);
            EXPECT_EQ(s.y, 0.0);
            EXPECT_EQ(s.z, 0.0);
        }
        vec3 v = *c.v;
        EXPECT_EQ(tool_offset_dir(&v, c.d), c.result);
        EXPECT_NEAR(v.x, c.out.x, 1e-12);
        EXPECT_NEAR(v.y, c.out.y, 1e-12);
        EXPECT_NEAR(v.z, c.out.z, 1e-12);
    }
    tool_axis_set(nullptr, nullptr);
}

TEST(ToolAxis, PointOffsets)
{
    tool_axis_set(nullptr, nullptr);
    const vec3 p = {1, 1, 1}, dir = {0, 0, 2};
    struct {
        int n, reverse;
        double d1, d2;
        vec3 out;
    } cases[] = {
        {1, 0, 0, 0, {1, 1, 1}},
        {2, 0, 0.5, 0, {1, 1, 2}},      /* dir's length scales the offset */
        {3, 1, 0.5, 0, {1, 1, 0}},
        {4, 0, 1, 0.3, {1, 1, 3}},      /* dir along the axis: no side offset */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec3 out;
        EXPECT_EQ(tool_offset_point(&out, p, dir, c.reverse, c.d1, c.d2), 0);
        EXPECT_NEAR(out.x, c.out.x, 1e-12);
        EXPECT_NEAR(out.y, c.out.y, 1e-12);
        EXPECT_NEAR(out.z, c.out.z, 1e-12);
        vec3 q = p, d = dir;
        tool_offset_apply(&q, &d, c.reverse, c.d1, c.d2);
        EXPECT_NEAR(q.z, c.out.z, 1e-12);
    }
    /* sideways: a slanted direction moves along itself and sideways in XY */
    vec3 out;
    const vec3 slant = {1, 0, 1};
    tool_offset_point(&out, {0, 0, 0}, slant, 0, 1.0, 0.25);
    EXPECT_NEAR(out.x, 1.25, 1e-12);
    EXPECT_NEAR(out.z, 1.0, 1e-12);
    vec3 d = slant, q = {0, 0, 0};
    tool_offset_apply(&q, &d, 1, 2.0, 0.25);
    EXPECT_NEAR(q.x, -2.25, 1e-12);
    EXPECT_NEAR(d.x, -2.0, 1e-12);     /* the caller's vector is scaled */
}

TEST(HomePoint, AskedUntilGivenThenKept)
{
    const vec3 first = {3, 4, 5}, second = {7, 8, 9};
    double *h = home_point_get();
    EXPECT_EQ(h[2], 1.0);
    points = {nullptr, nullptr, &first};   /* back twice: asked again */
    asked = markers_removed = 0;
    vec3 out;
    home_point_ask(&out);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(markers_removed, 3);
    EXPECT_EQ(out.x, 3.0);
    EXPECT_EQ(out.y, 4.0);
    EXPECT_EQ(out.z, 0.0);
    points = {nullptr};                     /* back keeps the stored point */
    asked = 0;
    home_point_ask(&out);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(out.x, 3.0);
    points = {&second};
    home_point_ask(nullptr);
    EXPECT_EQ(h[0], 7.0);
    EXPECT_EQ(h[2], 0.0);
}

}  // namespace

namespace {

/* The 4-axis rotary axis from two points; a refused point stores nothing. */
TEST(RotaryAxis, DefinedFromTwoPoints)
{
    const vec3 a = {1, 2, 3}, b = {1, 2, 7}, c = {1, 5, 3}, d = {4, 2, 3};
    points = {&a, &c};
    ASSERT_EQ(nc_rot4_define(), 0);
    vec3 p, dir;
    nc_axis_pair_get(1, &p, &dir);
    EXPECT_EQ(p.x, 1.0);
    EXPECT_EQ(p.z, 3.0);
    EXPECT_NEAR(dir.y, 1.0, 1e-12);
    points = {&d, nullptr};                 /* the second point refused */
    EXPECT_EQ(nc_rot4_define(), -1);
    nc_axis_pair_get(1, &p, &dir);
    EXPECT_EQ(p.y, 2.0);
    EXPECT_NEAR(dir.y, 1.0, 1e-12);
    points = {&a, &b};                      /* along the tool axis: stored, no cone */
    EXPECT_EQ(nc_rot4_define(), -1);
    nc_axis_pair_get(1, &p, &dir);
    EXPECT_NEAR(dir.z, 1.0, 1e-12);
    const vec3 x = {1, 0, 0}, o = {0, 0, 0};
    nc_axis_point_dir_set(&o, &x);
}

}  // namespace
