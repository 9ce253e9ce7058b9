// The tool-position buffer on hand-made moves and envelopes: the exact
// crossings inserted where the move meets the envelope, the re-placing of
// points onto the move, the direction at a distance along a list, the
// splice of steep stretches, the move's ends and a full list.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/view.h"
#include "machining/ax3_job.h"
#include "machining/ma_pos.h"
#include "framework/parr.h"

namespace {

const double kSizes[] = {1e-3, 1.0, 1e3};

struct move_fix {
    view_rec plane{}, section{}, combined{};
    vec3     a{}, b{};
    double   tol;
    move_fix(const vec3 &p, const vec3 &q, double s) : a(p), b(q), tol(1e-3 * s)
    {
        view_set_standard(&plane, 1);
        ax3_section_frame(&a, &b, &plane, &section, &combined);
        const double uv0[2] = {0.0, 0.5}, uv1[2] = {1.0, 0.5};
        const vec3 z = {0, 0, 1};
        ma_pos_set_frames(0, &a, &b, uv0, uv1, &z, &plane, &section, &combined, tol, 0.1 * s);
    }
};

class PosBuf : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ma_pos_open_lists(MA_POS_COMMITTED_PAGE), 0); }
    void TearDown() override { ma_pos_close_lists(); }
};

ma_pos_rec rec_at(uint32_t i) { return *ma_pos_at(ma_pos_pending(), i); }

}  // namespace

TEST_F(PosBuf, CrossingsInsertedWhereTheMoveMeetsAHump)
{
    for (double s : kSizes) {
        SCOPED_TRACE(s);
        /* the move at height 0 over a hump rising to s above it and back */
        move_fix m({0, 0, 0}, {4 * s, 0, 0}, s);
        const vec3 env[] = {{0, 0, -s}, {2 * s, 0, s}, {4 * s, 0, -s}};
        for (const vec3 &p : env)
            ma_pos_writer(0, &p, 0);
        ma_pos_end_move(1);
        ASSERT_EQ(ma_pos_pending()->count, 5u);
        const uint32_t cls[] = {MA_POS_CLEAR, MA_POS_ON, MA_POS_UNDER, MA_POS_ON, MA_POS_CLEAR};
        const double xs[] = {0, s, 2 * s, 3 * s, 4 * s};
        for (uint32_t i = 0; i < 5; i++) {
            ma_pos_rec r = rec_at(i);
            EXPECT_EQ(r.cls, cls[i]) << i;
            EXPECT_NEAR(r.tool.x, xs[i], 1e-9 * s) << i;
            EXPECT_NEAR(r.tool.z, 0.0, 1e-9 * s) << i;
            EXPECT_NEAR(r.u, xs[i] / (4 * s), 1e-9) << i;
            EXPECT_NEAR(r.v, 0.5, 1e-12);
        }
        /* the crossing is on both: the move and the envelope */
        EXPECT_NEAR(rec_at(1).placed.z, 0.0, 1e-9 * s);
        /* a point under the envelope reads as the envelope's */
        vec3 p;
        EXPECT_EQ(ma_pos_point_at(&p, 2, ma_pos_pending()), (uint32_t)MA_POS_UNDER);
        EXPECT_NEAR(p.z, s, 1e-9 * s);
    }
}

TEST_F(PosBuf, NoCrossingBetweenClearAndOnWithoutMeeting)
{
    for (double s : kSizes) {
        SCOPED_TRACE(s);
        move_fix m({0, 0, 0}, {2 * s, 0, 0}, s);
        /* clear, then on within the tolerance: the classes differ, the
        ** segments do not meet inside */
        const vec3 env[] = {{0, 0, -s}, {2 * s, 0, -0.5 * m.tol}};
        for (const vec3 &p : env)
            ma_pos_writer(0, &p, 0);
        EXPECT_EQ(ma_pos_pending()->count, 2u);
        EXPECT_EQ(rec_at(1).cls, (uint32_t)MA_POS_ON);
    }
}

TEST_F(PosBuf, ReprojectPlacesOnTheMove)
{
    struct row {
        vec3 a, b, p;
        double t;
        vec3 want;
    };
    for (double s : kSizes) {
        SCOPED_TRACE(s);
        const row rows[] = {
            /* a rising move: the height follows it */
            {{0, 0, 0}, {s, 0, 0.5 * s}, {0.3 * s, 0, 5 * s}, 0.3, {0.3 * s, 0, 0.15 * s}},
            /* diagonal in the plane, falling */
            {{s, s, s}, {3 * s, 3 * s, 0}, {2 * s, 2 * s, -7 * s}, 0.5, {2 * s, 2 * s, 0.5 * s}},
            /* a point beside the move keeps its side offset */
            {{0, 0, 0}, {2 * s, 0, 2 * s}, {s, 0.25 * s, 0}, 0.5, {s, 0.25 * s, s}},
        };
        for (const row &r : rows) {
            move_fix m(r.a, r.b, s);
            vec3 p = r.p;
            double t = -1;
            ma_pos_reproject(&p, &t);
            EXPECT_NEAR(t, r.t, 1e-12);
            EXPECT_NEAR(p.x, r.want.x, 1e-12 * s);
            EXPECT_NEAR(p.y, r.want.y, 1e-12 * s);
            EXPECT_NEAR(p.z, r.want.z, 1e-12 * s);
        }
        /* a vertical move has no length along the plane: its end is taken */
        view_rec plane{}, sec{}, comb{};
        view_set_standard(&plane, 1);
        const vec3 a = {s, s, 0}, b = {s, s, s}, z = {0, 0, 1};
        ax3_section_frame(&a, &b, &plane, &sec, &comb);
        ma_pos_set_frames(1, &a, &b, nullptr, nullptr, &z, &plane, &sec, &comb, 1e-3 * s, 0.1 * s);
        vec3 p = {5 * s, 0, 0};
        double t = 0;
        ma_pos_reproject(&p, &t);
        EXPECT_EQ(t, 1.0);
        EXPECT_EQ(p.z, b.z);
    }
}

TEST_F(PosBuf, DirectionAtDistanceAlongTheList)
{
    for (double s : kSizes) {
        SCOPED_TRACE(s);
        move_fix m({0, 0, 0}, {s, 0, 0}, s);
        /* an L: along x for 2s, then along y for 2s, a separator inside */
        const vec3 pts[] = {{0, 0, 0}, {s, 0, 0}, {2 * s, 0, 0}, {2 * s, s, 0}, {2 * s, 2 * s, 0}};
        for (int i = 0; i < 5; i++) {
            ma_pos_append(&pts[i], &pts[i], MA_POS_ON, 0, nullptr);
            if (i == 2)
                ma_pos_append(nullptr, nullptr, MA_POS_SEPARATOR, 0, nullptr);
        }
        ma_pos_buf *l = ma_pos_pending();
        vec3 d;
        ASSERT_EQ(ma_pos_dir_at_dist(&d, 1.5 * s, 0, l, l->count, 1), 0);
        EXPECT_NEAR(d.x, 1.0, 1e-12);   /* reached (2s, 0): along x */
        ASSERT_EQ(ma_pos_dir_at_dist(&d, 3 * s, 0, l, l->count, 1), 0);
        EXPECT_NEAR(d.x, 2 / std::sqrt(5.0), 1e-12);
        EXPECT_NEAR(d.y, 1 / std::sqrt(5.0), 1e-12);
        /* backwards from the end: the travel at that end runs along +y */
        ASSERT_EQ(ma_pos_dir_at_dist(&d, 0.5 * s, 5, l, l->count, -1), 0);
        EXPECT_NEAR(d.y, 1.0, 1e-12);
        /* the list ends first: towards the last point reached */
        ASSERT_EQ(ma_pos_dir_at_dist(&d, 100 * s, 0, l, l->count, 1), 0);
        EXPECT_NEAR(d.x, 1 / std::sqrt(2.0), 1e-12);
        /* nothing to walk */
        EXPECT_EQ(ma_pos_dir_at_dist(&d, s, 5, l, l->count, 1), -1);
    }
}

TEST_F(PosBuf, SteepStretchSplice)
{
    for (double s : kSizes) {
        SCOPED_TRACE(s);
        move_fix m({0, 0, 0}, {10 * s, 0, 0}, s);
        /* projected: clear 0..2, under 3..6, clear 7..10 */
        for (int i = 0; i <= 10; i++) {
            vec3 t = {i * s, 0, 0}, p = {i * s, 0, (i >= 3 && i <= 6) ? s : -s};
            ma_pos_append(&t, &p, (i >= 3 && i <= 6) ? MA_POS_UNDER : MA_POS_CLEAR, 0, nullptr);
        }
        ma_check_range rg[4];
        int n = ma_check_ranges(ma_pos_pending(), rg, 4);
        ASSERT_EQ(n, 2);
        EXPECT_NEAR(rg[0].t0, 0.0, 1e-12);
        EXPECT_NEAR(rg[0].t1, 0.2, 1e-12);
        EXPECT_NEAR(rg[1].t0, 0.7, 1e-12);
        EXPECT_NEAR(rg[1].t1, 1.0, 1e-12);
        /* trust the move over 0.45..0.55 only */
        ma_check_range one = {0.45, 0.55};
        ASSERT_EQ(ma_check_split(&one, 1), 0);
        std::vector<ma_pos_rec> out;
        for (uint32_t i = 0; i < ma_pos_pending()->count; i++)
            out.push_back(rec_at(i));
        /* 0..4 kept, interpolation at 0.45 (after a class 0), the move at
        ** 0.45, the interpolation at 0.55, the move at 0.55, 6..10 kept */
        ASSERT_EQ(out.size(), 5u + 4u + 5u);
        EXPECT_EQ(out[5].cls, (uint32_t)MA_POS_UNDER);
        EXPECT_NEAR(out[5].placed.x, 4.5 * s, 1e-9 * s);
        EXPECT_NEAR(out[5].placed.z, s, 1e-9 * s);
        EXPECT_EQ(out[6].cls, (uint32_t)MA_POS_ON);
        EXPECT_NEAR(out[6].tool.x, 4.5 * s, 1e-9 * s);
        EXPECT_NEAR(out[6].tool.z, 0.0, 1e-9 * s);
        EXPECT_NEAR(out[8].tool.x, 5.5 * s, 1e-9 * s);
        EXPECT_NEAR(out[9].tool.x, 6 * s, 1e-9 * s);
        EXPECT_NEAR(out[13].tool.x, 10 * s, 1e-9 * s);
        /* an empty buffer gives the ends of the ranges */
        ma_pos_reset();
        ma_check_range two[2] = {{0.0, 0.25}, {0.5, 1.0}};
        ASSERT_EQ(ma_check_split(two, 2), 0);
        ASSERT_EQ(ma_pos_pending()->count, 4u);
        EXPECT_NEAR(rec_at(1).tool.x, 2.5 * s, 1e-9 * s);
        EXPECT_NEAR(rec_at(3).tool.x, 10 * s, 1e-9 * s);
    }
}

TEST_F(PosBuf, SingleRecordRanges)
{
    for (double s : kSizes) {
        const vec3 z = {0, 0, 1}, a = {0, 0, 0}, b = {s, 0, s};
        struct row {
            double h;
            uint32_t cls;
            int n;
            double t0, t1;
        } rows[] = {
            {-s, MA_POS_ON, 1, 0, 1}, {2 * s, MA_POS_ON, 0, 0, 0}, {0.25 * s, MA_POS_ON, 1, 0.25, 1},
            {5 * s, MA_POS_END, 1, 0, 1},
        };
        for (const row &r : rows) {
            ma_pos_rec rec{};
            rec.placed = {0, 0, r.h};
            rec.cls = r.cls;
            ma_check_range out{};
            ASSERT_EQ(ma_check_single(&rec, &a, &b, &z, &out), r.n);
            if (r.n) {
                EXPECT_NEAR(out.t0, r.t0, 1e-12);
                EXPECT_NEAR(out.t1, r.t1, 1e-12);
            }
            /* falling the other way round */
            ma_check_range back{};
            if (r.n && r.cls != MA_POS_END && r.h > 0) {
                ma_check_single(&rec, &b, &a, &z, &back);
                EXPECT_NEAR(back.t0, 0.0, 1e-12);
                EXPECT_NEAR(back.t1, 1 - r.t0, 1e-12);
            }
        }
    }
}

TEST_F(PosBuf, MoveEndsAndGaps)
{
    for (double s : kSizes) {
        SCOPED_TRACE(s);
        move_fix m({0, 0, 0}, {4 * s, 0, 0}, s);
        /* nothing under the move: both ends as end points */
        ma_pos_end_move(0);
        ASSERT_EQ(ma_pos_pending()->count, 2u);
        EXPECT_EQ(rec_at(0).cls, (uint32_t)MA_POS_END);
        EXPECT_NEAR(rec_at(1).tool.x, 4 * s, 1e-12 * s);
        EXPECT_NEAR(rec_at(1).u, 1.0, 1e-12);
        /* an envelope that stops short: its end added; a gap in the
        ** envelope at the start of a piece is bridged by two end points */
        move_fix m2({0, 0, 0}, {4 * s, 0, 0}, s);
        vec3 p = {0, 0, -s}, q = {s, 0, -s};
        ma_pos_writer(0, &p, 0);
        ma_pos_writer(0, &q, 0);
        ma_pos_mark_start();
        vec3 r = {3 * s, 0, -s};
        ma_pos_writer(0, &r, 0);
        ma_pos_end_move(1);
        ASSERT_EQ(ma_pos_pending()->count, 6u);
        EXPECT_EQ(rec_at(2).cls, (uint32_t)MA_POS_END);
        EXPECT_NEAR(rec_at(2).tool.x, s, 1e-12 * s);
        EXPECT_NEAR(rec_at(3).tool.x, 3 * s, 1e-12 * s);
        EXPECT_EQ(rec_at(5).cls, (uint32_t)MA_POS_END);
        EXPECT_NEAR(rec_at(5).tool.x, 4 * s, 1e-12 * s);
    }
}

TEST_F(PosBuf, CommitAndClearRange)
{
    move_fix m({0, 0, 0}, {1, 0, 0}, 1);
    uint32_t f = 99, l = 99;
    const vec3 p = {0, 0, 0};
    ma_pos_append(&p, &p, MA_POS_UNDER, 0, nullptr);
    ma_pos_append(&p, &p, MA_POS_CLEAR, 0, nullptr);
    ASSERT_EQ(ma_pos_commit(), 0);
    EXPECT_EQ(ma_pos_clear_range(&f, &l), 0);     /* one clear record only */
    ma_pos_reset();
    ma_pos_append(&p, &p, MA_POS_SEPARATOR, 0, nullptr);
    ma_pos_append(&p, &p, MA_POS_END, 0, nullptr);
    ma_pos_append(&p, &p, MA_POS_UNDER, 0, nullptr);
    ASSERT_EQ(ma_pos_commit(), 0);
    EXPECT_EQ(ma_pos_committed()->count, 5u);
    EXPECT_EQ(ma_pos_clear_range(&f, &l), 1);
    EXPECT_EQ(f, 1u);
    EXPECT_EQ(l, 3u);
    ma_pos_commit_reset();
    EXPECT_EQ(ma_pos_committed()->count, 0u);
}

TEST_F(PosBuf, AFullListRefusesAndTheRunFails)
{
    move_fix m({0, 0, 0}, {1, 0, 0}, 1);
    const vec3 p = {0, 0, 0};
    const uint32_t cap = ma_pos_pending()->cap;
    EXPECT_EQ(cap, MA_POS_RESERVE / 80);
    for (uint32_t i = 0; i < cap; i++)
        ASSERT_EQ(ma_pos_append(&p, &p, MA_POS_ON, 0, nullptr), (int)i + 1);
    EXPECT_EQ(ma_pos_failed(), 0);
    EXPECT_EQ(ma_pos_append(&p, &p, MA_POS_ON, 0, nullptr), -1);
    EXPECT_EQ(ma_pos_pending()->count, cap);
    EXPECT_EQ(ma_pos_failed(), 1);
    EXPECT_EQ(parr_last_error, (uint32_t)PARR_ERR_PAGE_INDEX);
    /* a full committed list refuses the commit the same way */
    ASSERT_EQ(ma_pos_commit(), 0);
    EXPECT_EQ(ma_pos_commit(), -1);
    EXPECT_EQ(ma_pos_committed()->count, cap);
}
