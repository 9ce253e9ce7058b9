/* Construction planes, pick rays and line-plane geometry. */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "doubles.h"
#include "kernel/arcline.h"
#include "kernel/box.h"
#include "kernel/plane.h"
#include "surfaces/cand.h"

static void expect_v3(const vec3 &got, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(got.x, x, tol);
    EXPECT_NEAR(got.y, y, tol);
    EXPECT_NEAR(got.z, z, tol);
}

class Plane : public ::testing::Test {
protected:
    void SetUp() override { dbl_reset_all(); }
};

TEST_F(Plane, RecordsAndProjections)
{
    plane pl;
    vec3 pt = {0, 0, 2}, n = {0, 0, 2}, p = {1, 1, 5};
    plane_from_pt_normal(&pl, &pt, &n);
    EXPECT_EQ(pl.d, -4);
    EXPECT_EQ(plane_dist(&pl, &p), 6);   /* n.p + d: a true distance only for unit n */
    vec3 q;
    plane_project_pt(&q, &pl, &p);
    expect_v3(q, 1, 1, 2);
    ray l = {{1, 0, 7}, {1, 0, 1}}, lp;
    plane_project_line(&lp, &pl, &l);
    expect_v3(lp.p, 1, 0, 2);
    expect_v3(lp.d, 1, 0, 0);

    vec3 x;
    EXPECT_EQ(line_x_plane(&x, &pl, &l), 1);
    expect_v3(x, -4, 0, 2);
    ray par = {{3, 4, 9}, {1, 1, 0}};
    EXPECT_EQ(line_x_plane(&x, &pl, &par), 0);
    expect_v3(x, 3, 4, 9);   /* parallel: the line's point */

    ray l2;
    vec3 a = {1, 2, 3}, b = {4, 6, 3};
    line_from_2pts(&l2, &a, &b);
    expect_v3(l2.d, 3, 4, 0);   /* not normalised */
    line_point_at(&x, &l2, 2);
    expect_v3(x, 7, 10, 3);
    line_make(&l2, &b, &a);
    expect_v3(l2.p, 4, 6, 3);
}

TEST_F(Plane, LineDistance)
{
    struct {
        int n;
        vec3 d;
        double want;
    } cases[] = {
        {1, {2, 0, 0}, 3},                   /* the direction's length does not matter */
        {2, {1e-3, 0, 0}, 3},
        {3, {0.5e-4, 0, 0}, std::sqrt(34.0)},   /* |D|^2 < 1e-8: the point distance */
    };
    vec3 p = {5, 3, 0};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        ray l = {{0, 0, 0}, c.d};
        EXPECT_NEAR(line_dist_pt(&l, &p), c.want, 1e-12);
    }
}

TEST_F(Plane, PointsIntoTheView)
{
    view_rec top;
    dbl_top_view(&top, 0);
    struct {
        int n;
        vec3 p;
        int want;
    } cases[] = {
        {1, {1, 2, 0.00004}, 0},   /* within TOLERANCE of the construction plane */
        {2, {1, 2, 0.001}, -5},
        {3, {1, 2, -0.00004}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec2 xy = {9, 9};
        EXPECT_EQ(cplane_pt_to_view(&xy, &c.p, &top), c.want);
        EXPECT_EQ(xy.x, 1);   /* written in both cases */
        EXPECT_EQ(xy.y, 2);
    }
    view_rec deep;
    dbl_top_view(&deep, 5);
    vec3 w;
    vec2 v = {3, 4};
    cplane_view_pt(&w, &v, &deep);
    expect_v3(w, 3, 4, 5);
    vec3 z;
    cplane_view_z(&z, &deep);
    expect_v3(z, 0, 0, 1);
}

TEST_F(Plane, PickRays)
{
    view_rec top;
    dbl_top_view(&top, 2);
    ipt scr = {100, -250};   /* the display double: world (x/100, -y/100) */
    vec3 w;
    ASSERT_EQ(cplane_screen_pt(&w, &scr, &top), 1);
    expect_v3(w, 1, 2.5, 2, 1e-6);

    /* the plane through a point parallel to the view's own */
    vec3 at = {7, 7, -3};
    ASSERT_EQ(cplane_screen_pt_in(&top, &at, &scr, &w), 1);
    expect_v3(w, 1, 2.5, -3, 1e-6);

    /* a front view (looking along Y): its plane holds the display's viewing
    ** direction, so the pick ray never meets it */
    view_rec front = top;
    double rot[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    std::memcpy(front.rot, rot, sizeof rot);
    EXPECT_EQ(cplane_screen_pt(&w, &scr, &front), 0);

    /* projecting along the top view onto the front view's plane y = 0 is
    ** parallel too, so the front view's own direction is used */
    vec3 p = {1, 5, 2}, out;
    front.depth = 0;
    EXPECT_EQ(cplane_project_pt(&out, &p, &top, &front), 1);
    expect_v3(out, 1, 0, 2);
    view_rec tilted = top;
    double r2[9] = {1, 0, 0, 0, std::sqrt(0.5), -std::sqrt(0.5), 0, std::sqrt(0.5), std::sqrt(0.5)};
    std::memcpy(tilted.rot, r2, sizeof r2);
    tilted.depth = 0;
    EXPECT_EQ(cplane_project_pt(&out, &p, &top, &tilted), 1);   /* along Z onto z = y */
    expect_v3(out, 1, 5, 5);
}

TEST_F(Plane, EntitiesIntoTheView)
{
    view_rec top;
    dbl_top_view(&top, 0);
    /* records sit at odd offsets in the store, as they may */
    double arc[11] = {1, 2, 0, 0, 0, 1, 1, 0, 0, 3.14, 4};
    dbl_store_put(94, arc, sizeof arc);
    circ2 c;
    EXPECT_EQ(cplane_arc_to_view(&c, 94, &top), 0);
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.y, 2);
    EXPECT_EQ(c.r, 4);
    double ln[6] = {1, 1, 3, 3, 1, 9};   /* heights are not checked */
    dbl_store_put(202, ln, sizeof ln);
    line2 l;
    EXPECT_EQ(cplane_ent_line_to_view(&l, 202, &top), 1);
    EXPECT_NEAR(l.c, -1, 1e-15);
    double same[6] = {1, 1, 0, 1, 1, 0};
    dbl_store_put(302, same, sizeof same);
    EXPECT_EQ(cplane_ent_line_to_view(&l, 302, &top), 0);

    double pt[3] = {4, 5, 0.5};
    dbl_store_put(402, pt, sizeof pt);
    vec2 xy;
    EXPECT_EQ(cplane_ref_pt_to_view(&xy, 402, &top), -5);
    EXPECT_EQ(dbl_mark_clears, 0);
    vec3 a = {1, 1, 0}, b = {6, 7, 0};
    dbl_pick_buf_set(&a, &b);
    EXPECT_EQ(cplane_ref_pt_to_view(&xy, -2, &top), 0);
    EXPECT_EQ(xy.x, 6);
    EXPECT_EQ(dbl_mark_clears, 1);   /* a picked point clears the markers first */

    ray r = {{1, 2, 3}, {0, 0, 1}}, rv;
    top.trans[0] = 1;
    line_to_view(&rv, &r, &top);
    expect_v3(rv.p, 0, 2, 3);   /* the point moves with the origin */
    expect_v3(rv.d, 0, 0, 1);   /* the direction does not */
}

TEST_F(Plane, TwoLinesInAView)
{
    view_rec top;
    dbl_top_view(&top, 0);
    struct {
        int n;
        ray a, b;
        int want;
        vec3 p;
        int msg206, flash204;
    } cases[] = {
        {1, {{0, 0, 0}, {1, 0, 0}}, {{2, -1, 0}, {0, 2, 0}}, 1, {2, 0, 0}, 0, 0},
        {2, {{0, 0, 0}, {1, 0, 0}}, {{2, -1, 5}, {0, 1, 0}}, 2, {2, 0, 0}, 0, 1},  /* heights */
        {3, {{0, 0, 1}, {1, 1, 1}}, {{3, 0, 0}, {-1, 1, 0}}, 2, {1.5, 1.5, 2.5}, 0, 1},
        {4, {{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {3, 0, 7}}, 0, {}, 1, 0},   /* parallel in view */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset_all();
        vec3 out;
        EXPECT_EQ(cplane_line_x_line(&out, &top, &c.a, &c.b, 1), c.want);
        if (c.want)
            expect_v3(out, c.p.x, c.p.y, c.p.z);   /* the point on the first line */
        EXPECT_EQ((int)dbl_msgs.size(), c.msg206);
        if (c.msg206) {
            EXPECT_EQ(dbl_msgs[0].number, 206);
        }
        EXPECT_EQ(dbl_flash_count, c.flash204);
        if (c.flash204) {
            EXPECT_EQ(dbl_flashes[0], 204);
        }
    }
    dbl_reset_all();
    vec3 out;
    ray a = {{0, 0, 0}, {1, 0, 0}}, b = {{0, 1, 0}, {1, 0, 0}};
    EXPECT_EQ(cplane_line_x_line(&out, &top, &a, &b, 0), 0);
    EXPECT_TRUE(dbl_msgs.empty());   /* no report asked */
}

TEST_F(Plane, TwoLinesInSpace)
{
    struct {
        int n;
        ray a, b;
        int allow, want, projected;
        vec3 p;
    } cases[] = {
        {1, {{0, 0, 0}, {1, 0, 0}}, {{2, -1, 3}, {0, 1, 0}}, 0, 2, 1, {}},    /* skew */
        {2, {{0, 0, 0}, {1, 0, 0}}, {{2, -1, 3}, {0, 1, 0}}, 1, 2, 1, {2, 0, 0}},
        {3, {{0, 0, 0}, {1, 1, 1}}, {{2, 2, 0}, {0, 0, 1}}, 0, 1, 0, {2, 2, 2}},   /* meet */
        {4, {{0, 0, 0}, {1, 1, 1}}, {{0, 1, 0}, {2, 2, 2}}, 1, 0, 1, {}},     /* parallel */
        {5, {{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 0.001, 0}}, 1, 0, 1, {}}, /* < 0.1 degree */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset_all();
        vec3 out;
        int projected = 7;
        EXPECT_EQ(cplane_xsect_lines(&out, &c.a, &c.b, c.allow, &projected, 0), c.want);
        EXPECT_EQ(projected, c.projected);
        if (c.n == 2 || c.n == 3)
            expect_v3(out, c.p.x, c.p.y, c.p.z, 1e-12);
        EXPECT_EQ(cplane_xsect_lines_q(&out, &c.a, &c.b, c.allow), c.want);
    }
}

TEST_F(Plane, CursorTests)
{
    view_rec top;
    dbl_top_view(&top, 0);
    circ2 c = {0, 0, 1};
    vec2 a = {0, 0}, b = {1, 0}, q = {0.5, 0};
    line2 l;
    line2_from_2pts(&l, &a, &b);
    struct {
        int n;
        ipt s;
        int outside, below, ahead;
    } cases[] = {
        {1, {50, -50}, 0, 0, 0},     /* (0.5, 0.5) */
        {2, {200, 100}, 1, 1, 1},    /* (2, -1) */
        {3, {100, 0}, 0, 1, 1},      /* (1, 0): on the circle and on the line */
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.n);
        EXPECT_EQ(cplane_pick_outside_circ(&cs.s, &c, &top), cs.outside);
        EXPECT_EQ(cplane_pick_below_line(&cs.s, &l, &top), cs.below);
        EXPECT_EQ(cplane_pick_ahead(&cs.s, &q, &l, &top), cs.ahead);
    }
    EXPECT_EQ(line2_ahead(&q, &q, &l), 0);
}

TEST_F(Plane, ErrorMessages)
{
    EXPECT_EQ(cplane_err_msg(0), 0);
    EXPECT_EQ(cplane_err_msg(3), 0);
    EXPECT_TRUE(dbl_msgs.empty());
    EXPECT_EQ(cplane_err_msg(-5), 1);
    ASSERT_EQ(dbl_msgs.size(), 1u);
    EXPECT_EQ(dbl_msgs[0].kind, 0);                         /* the command goes on */
    EXPECT_EQ(dbl_msgs[0].text, "Construction error: M84");   /* 205 filled with 79 + 5 */
    EXPECT_EQ(cplane_err_msg(-1), 1);
    EXPECT_EQ(dbl_msgs[1].text, "Construction error: M80");
    cand_index = 2;   /* a candidate is being shown: nothing is said */
    EXPECT_EQ(cplane_err_msg(-8), 1);
    EXPECT_EQ(dbl_msgs.size(), 2u);
}
