/*
** offset_test.cpp -- offsets of lines, arcs and points with direction by a
** distance towards a click, through points and touching a picked element,
** in copy and move mode, checked against closed forms at three sizes; the
** refusals leave the store as it was, byte for byte.
*/
#include <gtest/gtest.h>

#include "construct/cons.h"
#include "construct/offset.h"
#include "construct/xform.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "edit_fix.h"
#include "framework/stat.h"
#include "surfaces/cand.h"

namespace {
class Offset : public ::testing::Test {
protected:
    void SetUp() override
    {
        db_clear();
        stat_put_cview(0);
        xform_mode = 0;
        xform_mode_saved = 0;
        circle_mode = 0;
        created_count = 0;
        cand_index = 0;
    }
    void TearDown() override { xform_mode = 0; }
};

/* The newest entity's handle. */
int32_t of_newest() { return ent_last_handle(); }
}  // namespace

/* A line, a circle and a point with direction offset by d to the side of
** each click, in copy mode (the originals untouched) and in move mode (the
** entity itself); a click exactly on the circle goes inwards. */
TEST_F(Offset, ByDistanceToTheClickedSide)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        for (int move = 0; move < 2; move++) {
            SetUp();
            xform_mode = (uint16_t)move;
            double tol = 1e-12 * s;
            offset_dist = 0.5 * s;
            vec3 a = ev(0, 0), b = ev(4 * s, 0);
            int32_t ln = ent_new_line(&a, &b);
            arc_rec c = edit_circle(ev(10 * s, 0), 2 * s, M_PI);
            int32_t ar = ent_new_arc(&c);
            vec3 pv[2] = {ev(0, 10 * s), ev(1, 0)};
            int32_t pt = ent_new_point_vector(pv);
            ASSERT_GE(pt, 0);
            struct {
                int32_t h;
                vec3    click;
                double  want;     /* line/vector: new y, arc: new radius */
            } cases[] = {
                {ln, ev(2 * s, 3 * s), 0.5 * s},
                {ln, ev(2 * s, -3 * s), -0.5 * s},
                {ar, ev(10.5 * s, 0.2 * s), 1.5 * s},
                {ar, ev(13 * s, 0), 2.5 * s},
                {ar, ev(10 * s, 2 * s), 1.5 * s},    /* on the circle */
                {pt, ev(0, 12 * s), 10.5 * s},
                {pt, ev(5 * s, 7 * s), 9.5 * s},
            };
            for (auto &k : cases) {
                uint8_t type = 0;
                uint32_t before = ent_offset(k.h, 0, &type) ? db_end() : 0;
                edit_seg l0 = edit_line(k.h);
                arc_rec a0 = edit_arc(k.h);
                ASSERT_EQ(offset_towards(k.h, &k.click), 0);
                int32_t got = move ? k.h : of_newest();
                if (move)
                    EXPECT_EQ(db_end(), before);
                else
                    EXPECT_NE(got, k.h);
                if (type == ENT_ARC) {
                    arc_rec r = edit_arc(got);
                    EXPECT_NEAR(r.r, k.want, tol);
                    edit_expect_pt(r.c, a0.c, tol);
                    EXPECT_EQ(r.sweep, a0.sweep);
                } else if (type == ENT_LINE) {
                    edit_seg r = edit_line(got);
                    edit_expect_pt(r.p[0], ev(l0.p[0].x, k.want), tol);
                    edit_expect_pt(r.p[1], ev(l0.p[1].x, k.want), tol);
                } else {
                    edit_seg r = edit_line(got);
                    edit_expect_pt(r.p[0], ev(l0.p[0].x, k.want), tol);
                    edit_expect_pt(r.p[1], pv[1], 0);
                }
                if (move) {
                    /* back where it was for the next case */
                    ent_put(ent_offset(k.h, 0, nullptr) + ENT_HDR, type == ENT_ARC ? (void *)&a0 : (void *)l0.p,
                            type == ENT_ARC ? sizeof a0 : sizeof l0.p);
                } else if (type == ENT_ARC) {
                    EXPECT_EQ(edit_arc(k.h).r, a0.r);
                }
            }
        }
    }
}

/* Through points: the line through q parallel to itself, the concentric
** arc through q (circle mode closes it), the vector moved to q. */
TEST_F(Offset, ThroughPoints)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        double tol = 1e-12 * s;
        vec3 a = ev(0, 0), b = ev(4 * s, 4 * s);
        int32_t ln = ent_new_line(&a, &b);
        vec3 q = ev(0, 2 * s, 0);
        ASSERT_EQ(offset_through(ln, &q), 0);
        edit_seg r = edit_line(of_newest());
        edit_expect_pt(r.p[0], ev(-s, s), tol);
        edit_expect_pt(r.p[1], ev(3 * s, 5 * s), tol);

        arc_rec c = edit_circle(ev(s, s), s, 1.0);
        int32_t ar = ent_new_arc(&c);
        vec3 qa = ev(4 * s, 5 * s, 7 * s);   /* above the plane: taken into it */
        circle_mode = 1;
        ASSERT_EQ(offset_through(ar, &qa), 0);
        arc_rec k = edit_arc(of_newest());
        EXPECT_NEAR(k.r, 5 * s, tol);
        EXPECT_NEAR(k.sweep, 2 * M_PI, 1e-15);
        circle_mode = 0;

        vec3 pv[2] = {ev(0, 0), ev(0, 1)};
        int32_t pt = ent_new_point_vector(pv);
        vec3 qp = ev(3 * s, -s);
        ASSERT_EQ(offset_through(pt, &qp), 0);
        edit_seg v = edit_line(of_newest());
        edit_expect_pt(v.p[0], qp, 0);
        edit_expect_pt(v.p[1], pv[1], 0);
    }
}

/* Tangent offsets: both solutions, the one on the click's side first, the
** other in its place; move mode changes the target and steps from its
** first geometry. */
TEST_F(Offset, TangentSolutionsInClickOrder)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        for (int move = 0; move < 2; move++) {
            SetUp();
            xform_mode = (uint16_t)move;
            double tol = 1e-12 * s;
            /* a line below a circle of radius s at height 3s: y = 2s, 4s */
            vec3 a = ev(-4 * s, 0), b = ev(4 * s, 0);
            int32_t ln = ent_new_line(&a, &b);
            arc_rec c = edit_circle(ev(0, 3 * s), s);
            int32_t ar = ent_new_arc(&c);
            /* an arc target and a circle beside it: radii 4s and 6s */
            arc_rec t = edit_circle(ev(20 * s, 0), s, M_PI / 2);
            int32_t at = ent_new_arc(&t);
            arc_rec k = edit_circle(ev(25 * s, 0), s);
            int32_t ak = ent_new_arc(&k);
            struct {
                int32_t target, picked;
                vec3    click;
                double  first, second;
            } cases[] = {
                {ln, ar, ev(0, s), 2 * s, 4 * s},
                {ln, ar, ev(0, 5 * s), 4 * s, 2 * s},
                {at, ak, ev(22 * s, 0), 4 * s, 6 * s},
                {at, ak, ev(27 * s, 0), 6 * s, 4 * s},
            };
            for (auto &q : cases) {
                uint8_t type = 0;
                ent_offset(q.target, 0, &type);
                edit_seg l0 = edit_line(q.target);
                arc_rec a0 = edit_arc(q.target);
                uint32_t end0 = db_end();
                auto value = [&]() {
                    int32_t h = move ? q.target : of_newest();
                    return type == ENT_ARC ? edit_arc(h).r : edit_line(h).p[0].y;
                };
                ASSERT_EQ(offset_tangent_first(q.target, q.picked, &q.click), 0);
                EXPECT_EQ(offset_tangent_count(), 2);
                EXPECT_NEAR(value(), q.first, tol);
                ASSERT_EQ(offset_tangent_other(), 0);
                EXPECT_NEAR(value(), q.second, tol);
                ASSERT_EQ(offset_tangent_other(), 0);
                EXPECT_NEAR(value(), q.first, tol);
                if (move) {
                    EXPECT_EQ(db_end(), end0);
                    ent_put(ent_offset(q.target, 0, nullptr) + ENT_HDR,
                            type == ENT_ARC ? (void *)&a0 : (void *)l0.p,
                            type == ENT_ARC ? sizeof a0 : sizeof l0.p);
                } else {
                    cand_shown = 0;
                    ent_undo_last();
                    EXPECT_EQ(db_end(), end0);
                }
            }
            /* the arc target and a line: one concentric arc touching it */
            vec3 c0 = ev(20 * s, 3 * s), c1 = ev(30 * s, 3 * s);
            int32_t lt = ent_new_line(&c0, &c1);
            vec3 click = ev(0, 0);
            ASSERT_EQ(offset_tangent_first(at, lt, &click), 0);
            EXPECT_EQ(offset_tangent_count(), 1);
            EXPECT_NEAR(edit_arc(move ? at : of_newest()).r, 3 * s, tol);
            EXPECT_EQ(offset_tangent_other(), -1);
        }
    }
}

/* A circle round the target's centre: the near solution alone, of radius
** |D - r2|. */
TEST_F(Offset, TangentCentreInsideOneSolution)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        arc_rec t = edit_circle(ev(0, 0), s);
        int32_t at = ent_new_arc(&t);
        arc_rec k = edit_circle(ev(s, 0), 3 * s);
        int32_t ak = ent_new_arc(&k);
        vec3 click = ev(9 * s, 0);
        ASSERT_EQ(offset_tangent_first(at, ak, &click), 0);
        EXPECT_EQ(offset_tangent_count(), 1);
        EXPECT_NEAR(edit_arc(of_newest()).r, 2 * s, 1e-12 * s);
    }
}

/* Refusals by number with the store unchanged: a radius that would be
** (nearly) zero, by distance and by tangency (the picked circle through
** the target's centre), and an element not in the target's plane. */
TEST_F(Offset, RefusalsLeaveTheStore)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        arc_rec t = edit_circle(ev(0, 0), s);
        int32_t at = ent_new_arc(&t);
        arc_rec through = edit_circle(ev(2 * s, 0), 2 * s);
        int32_t ak = ent_new_arc(&through);
        arc_rec nearly = edit_circle(ev(0, 2 * s), 2 * s * (1 - 1e-6));
        int32_t an = ent_new_arc(&nearly);
        vec3 a = ev(-4 * s, 5 * s), b = ev(4 * s, 5 * s);
        int32_t ln = ent_new_line(&a, &b);
        arc_rec up = edit_circle(ev(0, 9 * s), s);
        up.n = ev(1, 0, 0);
        up.s = ev(0, 1, 0);
        int32_t au = ent_new_arc(&up);
        ASSERT_GE(au, 0);
        struct {
            int     kind;       /* 0 distance, 1 tangent */
            int32_t target, picked;
            vec3    click;
            double  dist;
            int     msg;
        } cases[] = {
            {0, at, -1, ev(0.1 * s, 0), s, 344},
            {0, at, -1, ev(0.1 * s, 0), s * (1 - 1e-6), 344},
            {1, at, ak, ev(0.1 * s, 0), 0, 344},
            {1, at, an, ev(0.1 * s, 0), 0, 344},
            {1, ln, au, ev(0, 0), 0, 706},
            {1, at, au, ev(0, 0), 0, 706},
        };
        for (auto &k : cases) {
            SCOPED_TRACE(k.msg);
            auto before = edit_store();
            edit_msgs m;
            offset_dist = k.dist;
            int rc = k.kind == 0 ? offset_towards(k.target, &k.click)
                                 : offset_tangent_first(k.target, k.picked, &k.click);
            EXPECT_EQ(rc, -1);
            EXPECT_TRUE(edit_msgs::only(k.msg));
            EXPECT_EQ(edit_store(), before);
        }
    }
}

/* Parallel lines and offset arcs always copy and give the move mode back
** however the command is left. */
TEST_F(Offset, ForcedCopyGivesTheModeBack)
{
    for (int r : {31, 32}) {
        SetUp();
        xform_mode = 1;
        event e{};
        e.type = EVT_MENU_RESULT;
        e.p[0] = (uint32_t)r;
        qenter(&e);
        EXPECT_EQ(offset_parallel_lines(1u << ENT_LINE), 1);
        EXPECT_EQ(xform_mode, 1);
        EXPECT_EQ(xform_mode_saved, 0);
        EXPECT_EQ(offset_target, -1);
    }
}

