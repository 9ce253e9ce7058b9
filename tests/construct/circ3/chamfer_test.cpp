/*
** chamfer_test.cpp -- chamfers between two lines, a point and a line, and
** two points, built from picks made where the view shows the elements:
** the distances in the user's pick order, the four corners of two lines,
** lines short of their corner extended, skew lines met where the view
** crosses them, and the refusals that leave the store as it was.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "construct/cons.h"
#include "construct/corner.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "fix.h"
#include "framework/stat.h"
#include "kernel/arcline.h"
#include "kernel/plane.h"
#include "surfaces/cand.h"

namespace {

const double cht_sizes[] = {1e-3, 1.0, 1e3};

struct cht_seg {
    vec3 p[2];
};

cht_seg cht_line(int32_t h)
{
    cht_seg s;
    ent_get(s.p, ent_offset(h, 0, nullptr) + ENT_HDR, sizeof s.p);
    return s;
}

vec3 cht_v(double x, double y, double z, double s) { return {x * s, y * s, z * s}; }
double cht_d(const vec3 &a, const vec3 &b) { return v3_dist(&a, &b); }

bool cht_same_seg(const cht_seg &a, const vec3 &p, const vec3 &q, double tol)
{
    return (v3_dist(&a.p[0], &p) < tol && v3_dist(&a.p[1], &q) < tol) ||
           (v3_dist(&a.p[0], &q) < tol && v3_dist(&a.p[1], &p) < tol);
}

class Chamfer : public ::testing::Test {
protected:
    pick_buf buf{};
    bool     pushed = false;
    void SetUp() override
    {
        db_clear();
        c3f_clear_log();
        stat_put_cview(0);
        trim_count = 0;
        created_count = cand_shown = 0;
        cand_count = cand_index = 0;
        keep_pieces = 0;
        trim_mode = 0;
        chamfer_dist[0] = 0.1;
        chamfer_dist[1] = 0.2;
    }
    void TearDown() override
    {
        if (pushed)
            pick_buf_pop();
    }
    /* Two picks in the user's order, at the screen points of the world
    ** points given; the view fitted to the store first. */
    void picks(int32_t h0, const vec3 &at0, int32_t h1, const vec3 &at1)
    {
        zoom_fit_cmd();
        if (pushed)
            pick_buf_pop();
        buf = pick_buf{};
        pick_buf_push(&buf, 1);
        pushed = true;
        c3f_screen(buf.screen[0], at0);
        c3f_screen(buf.screen[1], at1);
        buf.handle[0] = (uint32_t)h0;
        buf.handle[1] = (uint32_t)h1;
        buf.count = 2;
    }
    /* The first build as the chamfer command makes it, then the rebuild of
    ** solution k as its next-solution item makes it. */
    int build(int k)
    {
        if (buf.count < 2)
            cand_clear(0);   /* the next solution puts the elements back first */
        cand_index = k;
        int r = chamfer_build();
        buf.count = 0;
        return r;
    }
    cht_seg chamfer() { return cht_line(ent_last_handle()); }
};

}  // namespace

/* Two lines crossing at right angles: the first-picked line gets the first
** distance; the four solutions lie in the four corners; trimming both
** keeps the picked sides up to the chamfer. */
TEST_F(Chamfer, TwoLinesDistancesInPickOrderFourCorners)
{
    for (double s : cht_sizes) {
        SCOPED_TRACE(s);
        chamfer_dist[0] = 0.1 * s;
        chamfer_dist[1] = 0.2 * s;
        for (int order = 0; order < 2; order++) {
            db_clear();
            vec3 a0 = cht_v(-1, 0, 0, s), a1 = cht_v(3, 0, 0, s);
            vec3 b0 = cht_v(0, -1, 0, s), b1 = cht_v(0, 3, 0, s);
            int32_t ha = ent_new_line(&a0, &a1), hb = ent_new_line(&b0, &b1);
            vec3 pa = cht_v(2, 0, 0, s), pb = cht_v(0, 2, 0, s);
            if (order == 0)
                picks(ha, pa, hb, pb);
            else
                picks(hb, pb, ha, pa);
            double da = (order == 0 ? 0.1 : 0.2) * s, db = (order == 0 ? 0.2 : 0.1) * s;
            std::vector<std::pair<double, double>> seen;
            for (int k = 0; k < 4; k++) {
                ASSERT_EQ(build(k), 1) << k;
                EXPECT_EQ(cand_count, 4);
                cht_seg c = chamfer();
                /* one end on each line at its distance from the corner */
                const vec3 &on_a = std::fabs(c.p[0].y) < 1e-12 * s ? c.p[0] : c.p[1];
                const vec3 &on_b = std::fabs(c.p[0].y) < 1e-12 * s ? c.p[1] : c.p[0];
                EXPECT_NEAR(std::fabs(on_a.x), da, 1e-12 * s);
                EXPECT_NEAR(on_a.y, 0.0, 1e-12 * s);
                EXPECT_NEAR(std::fabs(on_b.y), db, 1e-12 * s);
                EXPECT_NEAR(on_b.x, 0.0, 1e-12 * s);
                if (k == 0) {   /* the picked corner */
                    EXPECT_GT(on_a.x, 0.0);
                    EXPECT_GT(on_b.y, 0.0);
                }
                for (const auto &q : seen)
                    EXPECT_FALSE(q.first == on_a.x && q.second == on_b.y) << k;
                seen.push_back({on_a.x, on_b.y});
            }
            cand_clear(0);
        }
        /* trimming both: each line keeps its picked side, from the chamfer */
        db_clear();
        vec3 a0 = cht_v(-1, 0, 0, s), a1 = cht_v(3, 0, 0, s);
        vec3 b0 = cht_v(0, -1, 0, s), b1 = cht_v(0, 3, 0, s);
        int32_t ha = ent_new_line(&a0, &a1), hb = ent_new_line(&b0, &b1);
        trim_mode = 2;
        picks(ha, cht_v(2, 0, 0, s), hb, cht_v(0, 2, 0, s));
        ASSERT_EQ(build(0), 1);
        EXPECT_TRUE(cht_same_seg(cht_line(ha), cht_v(0.1, 0, 0, s), a1, 1e-12 * s));
        EXPECT_TRUE(cht_same_seg(cht_line(hb), cht_v(0, 0.2, 0, s), b1, 1e-12 * s));
        EXPECT_TRUE(cht_same_seg(chamfer(), cht_v(0.1, 0, 0, s), cht_v(0, 0.2, 0, s), 1e-12 * s));
        /* trimming the first only */
        cand_clear(1);
        trim_mode = 1;
        picks(ha, cht_v(2, 0, 0, s), hb, cht_v(0, 2, 0, s));
        ASSERT_EQ(build(0), 1);
        EXPECT_TRUE(cht_same_seg(cht_line(ha), cht_v(0.1, 0, 0, s), a1, 1e-12 * s));
        EXPECT_TRUE(cht_same_seg(cht_line(hb), b0, b1, 1e-12 * s));
        trim_mode = 0;
    }
}

/* Lines that stop short of their corner: measured from the corner, the
** trimmed lines reach the chamfer. Skew lines: each end on its own line
** under the crossing the view shows. */
TEST_F(Chamfer, ShortLinesExtendedSkewLinesMetInTheView)
{
    for (double s : cht_sizes) {
        SCOPED_TRACE(s);
        chamfer_dist[0] = 0.1 * s;
        chamfer_dist[1] = 0.2 * s;
        db_clear();
        vec3 a0 = cht_v(0.5, 0, 0, s), a1 = cht_v(3, 0, 0, s);
        vec3 b0 = cht_v(0, 0.5, 0, s), b1 = cht_v(0, 3, 0, s);
        int32_t ha = ent_new_line(&a0, &a1), hb = ent_new_line(&b0, &b1);
        trim_mode = 2;
        picks(ha, cht_v(2, 0, 0, s), hb, cht_v(0, 2, 0, s));
        ASSERT_EQ(build(0), 1);
        EXPECT_TRUE(cht_same_seg(chamfer(), cht_v(0.1, 0, 0, s), cht_v(0, 0.2, 0, s), 1e-12 * s));
        EXPECT_TRUE(cht_same_seg(cht_line(ha), cht_v(0.1, 0, 0, s), a1, 1e-12 * s));
        EXPECT_TRUE(cht_same_seg(cht_line(hb), cht_v(0, 0.2, 0, s), b1, 1e-12 * s));
        trim_mode = 0;

        /* skew: the second line one size above the first, crossing it in
        ** the top view at (1, 1) */
        db_clear();
        vec3 c0 = cht_v(-1, 1, 0, s), c1 = cht_v(3, 1, 0, s);
        vec3 d0 = cht_v(1, -1, 1, s), d1 = cht_v(1, 3, 1, s);
        int32_t hc = ent_new_line(&c0, &c1), hd = ent_new_line(&d0, &d1);
        picks(hc, cht_v(2.5, 1, 0, s), hd, cht_v(1, 2.5, 1, s));
        ASSERT_EQ(build(0), 1);
        EXPECT_TRUE(cht_same_seg(chamfer(), cht_v(1.1, 1, 0, s), cht_v(1, 1.2, 1, s), 1e-12 * s));
    }
}

/* A point and a line: the line's distance is the one of its place in the
** user's order; the two solutions measure from either end. Two points are
** joined in pick order. */
TEST_F(Chamfer, PointAndLineAndTwoPoints)
{
    for (double s : cht_sizes) {
        SCOPED_TRACE(s);
        chamfer_dist[0] = 0.1 * s;
        chamfer_dist[1] = 0.2 * s;
        for (int line_first = 0; line_first < 2; line_first++) {
            db_clear();
            vec3 l0 = cht_v(-2, 0, 0, s), l1 = cht_v(2, 0, 0, s), p = cht_v(0, 1, 0, s);
            int32_t hl = ent_new_line(&l0, &l1), hp = ent_new_point(&p);
            vec3 at_l = cht_v(1, 0, 0, s);
            if (line_first)
                picks(hl, at_l, hp, p);
            else
                picks(hp, p, hl, at_l);
            double d = (line_first ? 0.1 : 0.2) * s;
            std::vector<vec3> ends;
            for (int k = 0; k < 2; k++) {
                ASSERT_EQ(build(k), 1);
                EXPECT_EQ(cand_count, 2);
                cht_seg c = chamfer();
                const vec3 &q = v3_dist(&c.p[0], &p) < 1e-12 * s ? c.p[1] : c.p[0];
                EXPECT_TRUE(v3_dist(&c.p[0], &p) < 1e-12 * s || v3_dist(&c.p[1], &p) < 1e-12 * s);
                EXPECT_NEAR(q.y, 0.0, 1e-12 * s);
                EXPECT_NEAR(std::fabs(q.x), 2 * s - d, 1e-12 * s) << k;
                ends.push_back(q);
            }
            EXPECT_NEAR(ends[0].x, -ends[1].x, 1e-12 * s);   /* one from each end */
            /* trimmed: the line's end on the chamfer's side moves to it */
            cand_clear(0);
            trim_mode = 1;
            ASSERT_EQ(build(1), 1);
            cht_seg t = cht_line(hl);
            EXPECT_TRUE(cht_same_seg(t, ends[1].x < 0 ? ends[1] : l0, ends[1].x < 0 ? l1 : ends[1], 1e-12 * s));
            trim_mode = 0;
            cand_clear(0);
        }
        db_clear();
        vec3 a = cht_v(1, 2, 0, s), b = cht_v(-3, 0.5, 0, s);
        int32_t ha = ent_new_point(&a), hb = ent_new_point(&b);
        picks(hb, b, ha, a);
        ASSERT_EQ(build(0), 1);
        EXPECT_EQ(cand_count, 0);
        cht_seg c = chamfer();
        EXPECT_LT(v3_dist(&c.p[0], &b), 1e-12 * s);
        EXPECT_LT(v3_dist(&c.p[1], &a), 1e-12 * s);
    }
}

/* Refusals: by their message, the store byte for byte as it was. */
TEST_F(Chamfer, RefusalsLeaveTheStoreAsItWas)
{
    for (double s : cht_sizes) {
        SCOPED_TRACE(s);
        struct cht_bad {
            const char *name;
            int         kind;            /* 0 lines, 1 points, 2 line and arc */
            vec3        a0, a1, b0, b1;
            double      d0, d1;
            int         code;            /* construction code, or a message number */
        };
        const cht_bad cases[] = {
            {"parallel lines", 0, cht_v(0, 0, 0, s), cht_v(3, 0, 0, s), cht_v(0, 1, 0, s),
             cht_v(3, 1, 0, s), 0.1 * s, 0.2 * s, -4},
            {"no length", 0, cht_v(-1, 0, 0, s), cht_v(3, 0, 0, s), cht_v(0, -1, 0, s),
             cht_v(0, 3, 0, s), 0, 0, -6},
            {"one point twice", 1, cht_v(1, 1, 0, s), {}, cht_v(1, 1, 0, s), {}, 0.1 * s, 0.1 * s, -6},
            {"a line and an arc", 2, cht_v(0, 0, 0, s), cht_v(3, 0, 0, s), cht_v(1, 1, 0, s), {},
             0.1 * s, 0.1 * s, 92},
        };
        for (const cht_bad &c : cases) {
            SCOPED_TRACE(c.name);
            db_clear();
            c3f_clear_log();
            chamfer_dist[0] = c.d0;
            chamfer_dist[1] = c.d1;
            int32_t h0, h1;
            vec3 at0 = c.a0, at1 = c.b0;
            if (c.kind == 1) {
                h0 = ent_new_point(&c.a0);
                h1 = ent_new_point(&c.b0);
            } else {
                h0 = ent_new_line(&c.a0, &c.a1);
                if (c.kind == 0) {
                    h1 = ent_new_line(&c.b0, &c.b1);
                } else {
                    arc_rec arc{c.b0, {0, 0, 1}, {1, 0, 0}, 2 * M_PI, 0.5 * s};
                    h1 = ent_new_arc(&arc);
                    at1 = cht_v(1.5, 1, 0, s);
                }
                v3_lincomb(&at0, &c.a0, 0.7, &c.a1, 0.3);
                if (c.kind == 0)
                    v3_lincomb(&at1, &c.b0, 0.7, &c.b1, 0.3);
            }
            trim_mode = 2;
            picks(h0, at0, h1, at1);
            std::vector<uint8_t> before = c3f_store();
            EXPECT_EQ(build(0), 0);
            EXPECT_TRUE(c3f_store() == before);
            if (c.code < 0) {
                EXPECT_EQ(c3f_texts, std::vector<std::string>{c3f_cons_text(c.code)});
                EXPECT_TRUE(c3f_errors.empty());
            } else {
                EXPECT_EQ(c3f_errors, std::vector<int>{c.code});
            }
            trim_mode = 0;
        }
    }
}

/* The points of a chamfer on a line: from either end, back from or beyond
** a corner, and under the crossing of two lines in a view. */
TEST(ChamferPoints, FromEndsCornersAndCrossings)
{
    for (double s : cht_sizes) {
        ray l = {cht_v(1, 1, 0, s), cht_v(4, 0, 0, s)};
        vec3 q;
        ASSERT_EQ(line_pt_from_start(&l, 0, 1 * s, &q), 0);
        EXPECT_LT(cht_d(q, cht_v(2, 1, 0, s)), 1e-12 * s);
        ASSERT_EQ(line_pt_from_start(&l, 1, 1 * s, &q), 0);
        EXPECT_LT(cht_d(q, cht_v(4, 1, 0, s)), 1e-12 * s);
        ASSERT_EQ(line_pt_from_corner(&l, 0, 1 * s, &q), 0);
        EXPECT_LT(cht_d(q, cht_v(4, 1, 0, s)), 1e-12 * s);
        ASSERT_EQ(line_pt_from_corner(&l, 1, 1 * s, &q), 0);
        EXPECT_LT(cht_d(q, cht_v(6, 1, 0, s)), 1e-12 * s);
        /* in the top view a line rising in z still crosses where seen */
        view_rec top{};
        view_set_standard(&top, 1);
        ray a = {cht_v(0, 0, 0, s), cht_v(2, 2, 2, s)}, b = {cht_v(2, 0, 5, s), cht_v(-2, 2, 0, s)};
        vec3 pa, pb;
        ASSERT_EQ(lines_cross_in_view(&a, &b, &top, &pa, &pb), 0);
        EXPECT_LT(cht_d(pa, cht_v(1, 1, 1, s)), 1e-12 * s);
        EXPECT_LT(cht_d(pb, cht_v(1, 1, 5, s)), 1e-12 * s);
        ray c = {cht_v(0, 3, 0, s), cht_v(2, 2, -7, s)};
        EXPECT_EQ(lines_cross_in_view(&a, &c, &top, &pa, &pb), -1);   /* parallel as seen */
    }
}
