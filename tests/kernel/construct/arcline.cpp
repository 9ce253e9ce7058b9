/* Arc angles and lines in space. */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "doubles.h"
#include "kernel/arcline.h"

// Checks angles on an arc and the line, segment and view arithmetic around them against values
// worked out by hand. Angles run from the arc's start in the sense of its normal and may go past
// its sweep. The entity test stores raw doubles at an offset and lets the routines read them from
// there, while picked points come from a buffer reached by negative references.
static constexpr double PI = std::numbers::pi;

static arc_rec al_arc()
{
    return {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, PI / 2, 2};
}

TEST(Arcline, AnglesOnAnArc)
{
    arc_rec arc = al_arc();
    // The sign of tol decides at the start: positive gives a full turn, negative gives zero or the
    // small angle itself. In cases 5 and 6 the point is 0.00001 / 2 = 0.000005 radians short of
    // the start and counts as on it; in 7 and 8 it is 0.0005 short, and the sign no longer
    // matters. A point on the axis has no direction and is taken as the start.
    struct {
        int n;
        vec3 p;
        double tol, want, eps;
    } cases[] = {
        {1, {0, 2, 0}, 5e-5, PI / 2, 1e-12},
        {2, {0, -2, 0}, 5e-5, 3 * PI / 2, 1e-12},
        {3, {2, 0, 0}, 5e-5, 2 * PI, 1e-12},         /* the start, tol > 0: a full turn */
        {4, {2, 0, 0}, -5e-5, 0, 1e-12},             /* tol < 0: zero */
        {5, {2, -0.00001, 0}, 5e-5, 2 * PI, 1e-5},   /* just clockwise of the start */
        {6, {2, -0.00001, 0}, -5e-5, 0.000005, 1e-9},
        {7, {2, -0.001, 0}, 5e-5, 2 * PI - 0.0005, 1e-8},
        {8, {2, -0.001, 0}, -5e-5, 2 * PI - 0.0005, 1e-8},
        {9, {0, 0, 7}, 5e-5, 2 * PI, 0},             /* on the axis */
        {10, {0, 0, 7}, -5e-5, 0, 0},
        {11, {-3, 0, 9}, 5e-5, PI, 1e-12},           /* height does not matter */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_NEAR(arc_angle_at(&arc, &c.p, c.tol), c.want, c.eps);
    }
    vec3 a = {0, 2, 0}, b = {-2, 0, 0}, axis = {0, 0, 3};
    EXPECT_NEAR(arc_angle_between(&arc, &a, &b, 5e-5), PI / 2, 1e-12);
    EXPECT_NEAR(arc_angle_between(&arc, &b, &a, 5e-5), 3 * PI / 2, 1e-12);
    EXPECT_EQ(arc_angle_between(&arc, &a, &axis, 5e-5), 2 * PI);

    arc_rec cw = arc;
    cw.n = {0, 0, -1};   /* measured in the arc's own sense */
    EXPECT_NEAR(arc_angle_at(&cw, &a, 5e-5), 3 * PI / 2, 1e-12);

    vec3 end = {-2, 0, 0};
    arc_set_end(&arc, &end, 5e-5);
    EXPECT_NEAR(arc.sweep, PI, 1e-12);
}

TEST(Arcline, ConstructionViewInTheArcsPlane)
{
    dbl_reset_all();
    arc_rec arc = {{0, 0, 5}, {0, 0, 1}, {1, 0, 0}, 1, 1};
    view_rec v;
    dbl_top_view(&v, 0);
    arc_plane_view(&v, &arc);
    EXPECT_NEAR(v.rot[2], 0, 1e-15);   /* Z axis, column 2 */
    EXPECT_NEAR(v.rot[5], 0, 1e-15);
    EXPECT_NEAR(v.rot[8], 1, 1e-15);
    EXPECT_NEAR(v.depth, 5, 1e-15);

    arc_rec side = {{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, 1, 1};
    // v still holds the first arc's view here, so rotation and depth must both be replaced.
    arc_plane_view(&v, &side);
    EXPECT_NEAR(v.rot[2], 1, 1e-15);
    EXPECT_NEAR(v.depth, 1, 1e-15);   /* n . c */
}

TEST(Arcline, LinesAndSegments)
{
    dbl_reset_all();
    vec3 seg[2] = {{0, 0, 0}, {10, 0, 0}}, zero[2] = {{1, 1, 1}, {1, 1, 1}};
    struct {
        int n;
        vec3 p;
        double want;
    } cases[] = {{1, {5, 3, 0}, 0.5}, {2, {-5, 0, 0}, -0.5}, {3, {12, 0, 0}, 1.2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_NEAR(v3_seg_param(&c.p, seg), c.want, 1e-15);
    }
    vec3 p = {5, 3, 0};
    // A segment without length answers 2.0, a parameter outside the segment's own 0 to 1.
    EXPECT_EQ(v3_seg_param(&p, zero), 2.0);

    ray l;
    EXPECT_EQ(line_from_seg(&l, seg), 1);
    EXPECT_NEAR(l.d.x, 1, 1e-15);
    EXPECT_EQ(line_from_seg(&l, zero), 0);

    // d2 shows that the length of the direction does not scale the distance, which stays 3. tiny
    // is too short to give a direction, so the distance is taken to its point: sqrt(25 + 9).
    ray d2 = {{0, 0, 0}, {2, 0, 0}}, tiny = {{0, 0, 0}, {1e-9, 0, 0}};
    vec3 q = {0, 3, 0}, q2 = {5, 3, 0};
    EXPECT_NEAR(line_dist_pt_b(&q, &d2), 3, 1e-15);
    EXPECT_NEAR(line_dist_pt_b(&q2, &tiny), std::sqrt(34.0), 1e-12);

    vec3 n = {0, 0, 2}, v = {1, 2, 3}, out;
    // The part to remove is v.n / n.n = 6 / 4 times n, that is z = 3; without the division a
    // normal of length 2 would leave z wrong.
    v3_project_plane_vec(&out, &n, &v);   /* n need not be unit */
    EXPECT_NEAR(out.x, 1, 1e-15);
    EXPECT_NEAR(out.z, 0, 1e-15);
    v3_project_plane_vec(&v, &n, &v);     /* in place */
    EXPECT_NEAR(v.z, 0, 1e-15);
}

TEST(Arcline, LineEntitiesAndPointReferences)
{
    dbl_reset_all();
    double ln[6] = {1, 1, 0, 4, 5, 0};
    // 95 is no multiple of 8, so the doubles cannot be assumed to be aligned.
    dbl_store_put(95, ln, sizeof ln);   /* an odd offset */
    ray l;
    line_of_ent(&l, 95);
    EXPECT_EQ(l.p.x, 1);
    EXPECT_EQ(l.d.x, 3);   /* end - start, not normalised */
    EXPECT_EQ(l.d.y, 4);

    view_rec top;
    dbl_top_view(&top, 0);
    vec3 p = {7, 1, 9}, foot;
    EXPECT_EQ(line_foot_in_view(&foot, &p, 95, &top), 1);
    EXPECT_NEAR(foot.x, 3.16, 1e-12);   /* 3.6 along (0.6, 0.8) from (1, 1) */
    EXPECT_NEAR(foot.y, 3.88, 1e-12);
    EXPECT_NEAR(foot.z, 0, 1e-12);
    double up[6] = {2, 3, 0, 2, 3, 8};   /* seen end-on from the top */
    dbl_store_put(301, up, sizeof up);
    // The line is a single point in this view, so the result is 0 and the foot is the line's
    // start.
    EXPECT_EQ(line_foot_in_view(&foot, &p, 301, &top), 0);
    EXPECT_EQ(foot.x, 2);
    EXPECT_EQ(foot.z, 0);

    double pt[3] = {4, 5, 6};
    dbl_store_put(401, pt, sizeof pt);
    vec3 out;
    pt_ref_get(&out, 401);
    EXPECT_EQ(out.z, 6);
    EXPECT_EQ(dbl_mark_clears, 0);
    vec3 a = {1, 1, 1}, b = {2, 2, 2};
    dbl_pick_buf_set(&a, &b);
    // -2 names the second picked point and -1 the first.
    pt_ref_get(&out, -2);
    EXPECT_EQ(out.x, 2);
    pt_ref_get(&out, -1);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(dbl_mark_clears, 2);   /* the markers go with every picked point */
}
