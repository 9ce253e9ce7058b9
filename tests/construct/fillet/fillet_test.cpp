/*
** fillet_test.cpp -- fillets between lines and arcs built from two picks
** made where the view shows them, checked against centres and tangent
** points worked out here; the corner trims, their side switches and the
** candidate clear that puts the elements back.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "construct/cons.h"
#include "construct/corner.h"
#include "construct/trim.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/stat.h"
#include "kernel/arcline.h"
#include "program_view.h"
#include "surfaces/cand.h"

extern int waits;

namespace {
const double sizes[] = {1e-3, 1.0, 1e3};

vec3 v(double x, double y, double z = 0) { return {x, y, z}; }

arc_rec circle(const vec3 &c, double r)
{
    arc_rec a{};
    a.c = c;
    a.n = v(0, 0, 1);
    a.s = v(1, 0, 0);
    a.sweep = 2 * M_PI;
    a.r = r;
    return a;
}

struct line_bytes {
    vec3 p[2];
};
line_bytes line_of(int32_t h)
{
    line_bytes l;
    ent_get(l.p, ent_offset(h, 0, nullptr) + ENT_HDR, sizeof l.p);
    return l;
}
arc_rec arc_of(int32_t h)
{
    arc_rec a;
    ent_get(&a, ent_offset(h, 0, nullptr) + ENT_HDR, sizeof a);
    return a;
}
std::vector<uint8_t> bytes_of(int32_t h, uint32_t n)
{
    std::vector<uint8_t> b(n);
    ent_get(b.data(), ent_offset(h, 0, nullptr) + ENT_HDR, n);
    return b;
}

void expect_pt(const vec3 &a, const vec3 &b, double tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

pick_buf pb;
bool     pb_pushed;

/* Two picks at the screen positions of the world points given, the view
** zoomed to what the store holds so that picks a size apart differ. */
void two_picks(int32_t h0, const vec3 &at0, int32_t h1, const vec3 &at1)
{
    zoom_fit_cmd();
    if (pb_pushed)
        pick_buf_pop();
    pb = pick_buf{};
    pb_pushed = true;
    pick_buf_push(&pb, 1);
    double s[2];
    view_oracle(at0, s);
    pb.screen[0][0] = (int32_t)std::lround(s[0]);
    pb.screen[0][1] = (int32_t)std::lround(s[1]);
    view_oracle(at1, s);
    pb.screen[1][0] = (int32_t)std::lround(s[0]);
    pb.screen[1][1] = (int32_t)std::lround(s[1]);
    pb.handle[0] = (uint32_t)h0;
    pb.handle[1] = (uint32_t)h1;
    pb.count = 2;
    EXPECT_TRUE(pb.screen[0][0] != pb.screen[1][0] || pb.screen[0][1] != pb.screen[1][1]);
}

class Fillet : public ::testing::Test {
protected:
    void SetUp() override
    {
        db_clear();
        stat_put_cview(0);
        trim_count = 0;
        created_count = cand_shown = 0;
        cand_count = cand_index = 0;
        keep_pieces = 0;
        circle_mode = 0;
        fillet_kind = 1;
        arc_choice = 0;
    }
    void TearDown() override
    {
        if (pb_pushed)
            pick_buf_pop();
        pb_pushed = false;
    }
    /* The newest arc, the fillet. */
    arc_rec fillet() { return arc_of(ent_last_handle()); }
    int build(int first)
    {
        created_count = 0;
        int r = fillet_build(arc_choice, first);
        cand_shown = created_count;
        return r;
    }
};

/* An arc of radius r tangent at both ends: its ends at r from the centre
** and the centre at r from each element. */
void expect_arc_ends(const arc_rec &a, const vec3 &ta, const vec3 &tb, double tol)
{
    vec3 e0, e1;
    arc_end_point(&e0, &a, 0);
    arc_end_point(&e1, &a, 1);
    bool same = v3_dist(&e0, &ta) < tol && v3_dist(&e1, &tb) < tol;
    bool swapped = v3_dist(&e0, &tb) < tol && v3_dist(&e1, &ta) < tol;
    EXPECT_TRUE(same || swapped) << e0.x << "," << e0.y << " " << e1.x << "," << e1.y;
}
}  // namespace

/* Two crossing lines picked in one quadrant: the quarter fillet there, both
** lines trimmed back to its ends away from the crossing; the side switches
** and the candidate clear give back the bytes. */
TEST_F(Fillet, TwoLinesCornerTrimsAndRestores)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        double tol = 1e-9 * s;
        vec3 a0 = v(-4 * s, 0), a1 = v(4 * s, 0), b0 = v(0, -4 * s), b1 = v(0, 4 * s);
        int32_t la = ent_new_line(&a0, &a1), lb = ent_new_line(&b0, &b1);
        ASSERT_GE(lb, 0);
        auto ba = bytes_of(la, 48), bb = bytes_of(lb, 48);
        fillet_radius = s;
        trim_mode = 2;
        two_picks(la, v(2 * s, 0), lb, v(0, 2 * s));
        ASSERT_EQ(build(1), 1);
        EXPECT_EQ(cand_count, 4);
        arc_rec f = fillet();
        expect_pt(f.c, v(s, s), tol);
        EXPECT_NEAR(f.r, s, tol);
        EXPECT_NEAR(f.sweep, M_PI / 2, 1e-9);
        expect_arc_ends(f, v(s, 0), v(0, s), tol);
        ASSERT_EQ(trim_count, 2u);
        line_bytes ka = line_of(la), kb = line_of(lb);
        expect_pt(ka.p[0], v(s, 0), tol);
        expect_pt(ka.p[1], a1, tol);
        expect_pt(kb.p[0], v(0, s), tol);
        expect_pt(kb.p[1], b1, tol);
        /* on screen: the kept part and the fillet drawn, the cut-off part erased */
        {
            ent_header hd;
            ent_header_get(&hd, ent_offset(la, 0, nullptr));
            double m = s - s / std::sqrt(2.0);
            EXPECT_TRUE(colour_near(v(2.5 * s, 0), hd.colour));
            EXPECT_FALSE(colour_near(v(-2.5 * s, 0), hd.colour));
            /* drawn arcs are chords, inside the circle */
            bool arc_drawn = false;
            for (double t = 0.9; t <= 1.0 && !arc_drawn; t += 0.005)
                arc_drawn = colour_near(v(s + t * (m - s), s + t * (m - s)), hd.colour);
            EXPECT_TRUE(arc_drawn);
        }
        /* the other side is exactly the cut-off part; twice is the first */
        int ia = trim_tab[0].handle == (uint32_t)la ? 0 : 1;
        trim_switch_side((uint32_t)ia);
        ka = line_of(la);
        expect_pt(ka.p[0], a0, tol);
        expect_pt(ka.p[1], v(s, 0), tol);
        trim_switch_side((uint32_t)ia);
        ka = line_of(la);
        expect_pt(ka.p[0], v(s, 0), tol);
        expect_pt(ka.p[1], a1, tol);
        /* the fillet arc clicked in choose-side mode: both sides and the arc
        ** flip in one step */
        {
            pick_ctx ctx;
            pick_ctx_push(&ctx, 0, fillet_side_pick_cb);
            double px[2], m = s - s / std::sqrt(2.0);
            view_oracle(v(m, m), px);
            pick_entity_cb((int)std::lround(px[0]), (int)std::lround(px[1]));
            pick_ctx_pop();
        }
        ka = line_of(la);
        kb = line_of(lb);
        expect_pt(ka.p[0], a0, tol);
        expect_pt(ka.p[1], v(s, 0), tol);
        expect_pt(kb.p[0], b0, tol);
        expect_pt(kb.p[1], v(0, s), tol);
        EXPECT_NEAR(fillet().sweep, 3 * M_PI / 2, 1e-9);
        expect_arc_ends(fillet(), v(s, 0), v(0, s), tol);
        /* a click on one trimmed line switches that line alone */
        {
            pick_ctx ctx;
            pick_ctx_push(&ctx, 0, fillet_side_pick_cb);
            double px[2];
            view_oracle(v(-2.5 * s, 0), px);
            pick_entity_cb((int)std::lround(px[0]), (int)std::lround(px[1]));
            pick_ctx_pop();
        }
        ka = line_of(la);
        expect_pt(ka.p[0], v(s, 0), tol);
        expect_pt(ka.p[1], a1, tol);
        kb = line_of(lb);
        expect_pt(kb.p[0], b0, tol);
        expect_pt(kb.p[1], v(0, s), tol);
        cand_clear(1);
        EXPECT_EQ(bytes_of(la, 48), ba);
        EXPECT_EQ(bytes_of(lb, 48), bb);
        EXPECT_EQ(trim_count, 0u);
    }
}

/* Every one of the four solutions of two lines is a different corner, each
** centre at the radius from both lines; arc_choice 1 the three-quarter arc. */
TEST_F(Fillet, TwoLinesAllSolutionsAndLongArc)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        double tol = 1e-9 * s;
        vec3 a0 = v(-4 * s, 0), a1 = v(4 * s, 0), b0 = v(-3 * s, -3 * s), b1 = v(3 * s, 3 * s);
        int32_t la = ent_new_line(&a0, &a1), lb = ent_new_line(&b0, &b1);
        fillet_radius = 0.5 * s;
        trim_mode = 0;
        two_picks(la, v(3 * s, 0), lb, v(2 * s, 2 * s));
        std::set<std::pair<long, long>> centres;
        for (int k = 0; k < 4; k++) {
            cand_index = k;
            ASSERT_EQ(build(k == 0), 1) << k;
            arc_rec f = fillet();
            EXPECT_NEAR(std::fabs(f.c.y), 0.5 * s, tol);
            EXPECT_NEAR(std::fabs(f.c.x - f.c.y) / std::sqrt(2.0), 0.5 * s, tol);
            centres.insert({std::lround(f.c.x / s * 1e6), std::lround(f.c.y / s * 1e6)});
            if (k == 0) {
                /* the corner holding both picks: between the x axis and the diagonal */
                EXPECT_GT(f.c.y, 0);
                EXPECT_GT(f.c.x, f.c.y);
                EXPECT_LT(f.sweep, M_PI);
            }
        }
        EXPECT_EQ(centres.size(), 4u);
        cand_index = 0;
        arc_choice = 1;
        ASSERT_EQ(build(0), 1);
        EXPECT_NEAR(fillet().sweep, 2 * M_PI - 3 * M_PI / 4, 1e-9);
        EXPECT_GT(fillet().sweep, M_PI);
    }
}

/* A line and a circle: the fillet outside the circle on the picked side,
** centre at r from the line and R + r from the circle's centre; trimming
** mode 1 cuts the line (picked first) at its tangent point. */
TEST_F(Fillet, LineAndArc)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        double tol = 1e-9 * s;
        vec3 a0 = v(-4 * s, 0), a1 = v(4 * s, 0);
        int32_t la = ent_new_line(&a0, &a1);
        arc_rec c = circle(v(0, 2 * s), s);
        int32_t ca = ent_new_arc(&c);
        ASSERT_GE(ca, 0);
        fillet_radius = s;
        trim_mode = 1;
        two_picks(la, v(3 * s, 0), ca, v(s, 2 * s));
        ASSERT_EQ(build(1), 1);
        EXPECT_EQ(cand_count, 8);
        arc_rec f = fillet();
        vec3 want = v(std::sqrt(3.0) * s, s);
        expect_pt(f.c, want, tol);
        vec3 tc = v(std::sqrt(3.0) * s / 2, 1.5 * s);
        expect_arc_ends(f, v(std::sqrt(3.0) * s, 0), tc, tol);
        ASSERT_EQ(trim_count, 1u);
        line_bytes k = line_of(la);
        expect_pt(k.p[0], v(std::sqrt(3.0) * s, 0), tol);
        expect_pt(k.p[1], a1, tol);
        cand_clear(1);
        k = line_of(la);
        expect_pt(k.p[0], a0, 0);
        pb.count = 2;   /* the clear forgets the picks */
        /* every solution lies at r from the line and touches the circle */
        trim_mode = 0;
        int built = 0;
        for (int i = 0; i < 8; i++) {
            cand_index = i;
            if (!build(0))
                continue;
            built++;
            arc_rec g = fillet();
            EXPECT_NEAR(std::fabs(g.c.y), s, tol);
            double d = std::hypot(g.c.x, g.c.y - 2 * s);
            EXPECT_TRUE(std::fabs(d - 2 * s) < tol || d < tol) << d / s;
        }
        EXPECT_GE(built, 2);
    }
}

/* Two circles picked on their upper sides: the outside fillet above the
** centre line, its ends on both circles. */
TEST_F(Fillet, TwoArcs)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        double tol = 1e-9 * s;
        arc_rec c0 = circle(v(0, 0), s), c1 = circle(v(4 * s, 0), s);
        int32_t h0 = ent_new_arc(&c0), h1 = ent_new_arc(&c1);
        vec3 f0 = v(-s, -s), f1 = v(5 * s, 2 * s);
        ent_new_line(&f0, &f1);   /* a frame the view fits */
        fillet_radius = 1.5 * s;
        trim_mode = 0;
        double q = std::sqrt(0.5) * s;
        two_picks(h0, v(q, q), h1, v(4 * s - q, q));
        ASSERT_EQ(build(1), 1);
        arc_rec f = fillet();
        expect_pt(f.c, v(2 * s, 1.5 * s), tol);
        expect_arc_ends(f, v(0.8 * s, 0.6 * s), v(3.2 * s, 0.6 * s), tol);
    }
}

/* Refusals make nothing: parallel lines, a radius the pair cannot hold,
** points too far apart for the radius. */
TEST_F(Fillet, RefusalsMakeNothing)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        vec3 a0 = v(0, 0), a1 = v(4 * s, 0), b0 = v(0, s), b1 = v(4 * s, s);
        int32_t la = ent_new_line(&a0, &a1), lb = ent_new_line(&b0, &b1);
        arc_rec far = circle(v(0, 10 * s), s);
        int32_t ca = ent_new_arc(&far);
        vec3 p0 = v(-s, -s), p1 = v(5 * s, -s);
        int32_t pa = ent_new_point(&p0), pb2 = ent_new_point(&p1);
        fillet_radius = s;
        trim_mode = 2;
        struct row {
            int32_t h0, h1;
            vec3    at0, at1;
        } rows[] = {
            {la, lb, v(s, 0), v(s, s)},
            {la, ca, v(s, 0), v(0, 9 * s)},
            {pa, pb2, p0, p1},
        };
        for (const row &r : rows) {
            uint32_t end = db_end();
            auto b0s = bytes_of(la, 48);
            two_picks(r.h0, r.at0, r.h1, r.at1);
            int w = waits;
            EXPECT_EQ(build(1), 0);
            EXPECT_GT(waits, w);   /* the user was told */
            EXPECT_EQ(db_end(), end);
            EXPECT_EQ(bytes_of(la, 48), b0s);
            EXPECT_EQ(trim_count, 0u);
        }
    }
}

/* An arc cut at a point and its side switched: the kept and the cut-off
** part together are the former arc; twice gives the first cut back. */
TEST_F(Fillet, ArcTrimAndSwitch)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        double tol = 1e-9 * s;
        arc_rec a{};
        a.c = v(s, 2 * s);
        a.n = v(0, 0, 1);
        a.s = v(1, 0, 0);
        a.sweep = M_PI;
        a.r = 2 * s;
        int32_t h = ent_new_arc(&a);
        vec3 t = v(s, 4 * s);   /* the top: a quarter turn */
        ASSERT_EQ(trim_arc_at(h, &t, 1), 0);
        EXPECT_NEAR(arc_of(h).sweep, M_PI / 2, 1e-9);
        arc_rec k = arc_of(h);
        vec3 e1;
        arc_end_point(&e1, &k, 1);
        expect_pt(e1, t, tol);
        trim_switch_side(0);
        arc_rec b = arc_of(h);
        expect_pt(b.s, v(0, 1), 1e-9);
        EXPECT_NEAR(b.sweep, M_PI / 2, 1e-9);
        trim_switch_side(0);
        EXPECT_NEAR(arc_of(h).sweep, M_PI / 2, 1e-9);
        expect_pt(arc_of(h).s, v(1, 0), 1e-9);
        /* a cut at an end is no cut */
        vec3 e = v(3 * s, 2 * s);
        EXPECT_EQ(trim_arc_at(h, &e, 0), -1);
        cand_clear(0);
        arc_rec back = arc_of(h);
        EXPECT_NEAR(back.sweep, M_PI, 1e-9);
        expect_pt(back.s, a.s, 1e-12);
    }
}

/* Errors are shown without waiting for a key. */
int waits;
extern "C" int __wrap__Z17wait_key_or_clickj(uint32_t)
{
    waits++;
    return 0;
}

/* A point with a point, a line or a circle: the fillet passes through the
** point, its centre at r from the other element, its ends there. */
TEST_F(Fillet, PointPairs)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        double tol = 1e-9 * s;
        trim_mode = 0;
        vec3 p0 = v(0, 0), p1 = v(1.6 * s, 0), q = v(0, 2 * s), l0 = v(-4 * s, -s), l1 = v(4 * s, -s);
        int32_t h0 = ent_new_point(&p0), h1 = ent_new_point(&p1), hq = ent_new_point(&q);
        int32_t hl = ent_new_line(&l0, &l1);
        arc_rec c = circle(v(5 * s, 5 * s), s);
        int32_t hc = ent_new_arc(&c);
        /* two points, radius s: centres (0.8 s, +-0.6 s) */
        fillet_radius = s;
        two_picks(h0, p0, h1, p1);
        ASSERT_EQ(build(1), 1);
        arc_rec f = fillet();
        EXPECT_NEAR(f.c.x, 0.8 * s, tol);
        EXPECT_NEAR(std::fabs(f.c.y), 0.6 * s, tol);
        expect_arc_ends(f, p0, p1, tol);
        /* the point and the line y = -s, radius 1.875 s: centre (+-1.5 s, 0.875 s) */
        fillet_radius = 1.875 * s;
        two_picks(hl, v(2 * s, -s), hq, q);
        ASSERT_EQ(build(1), 1);
        EXPECT_EQ(cand_count, 2);
        f = fillet();
        EXPECT_NEAR(f.c.y, 0.875 * s, tol);
        EXPECT_NEAR(std::fabs(f.c.x), 1.5 * s, tol);
        expect_arc_ends(f, q, v(f.c.x, -s), tol);
        /* the point and a circle, radius 2.5 s: centre 3.5 s from the circle's
        ** and 2.5 s from the point (picked outside the circle) */
        fillet_radius = 2.5 * s;
        two_picks(hc, v(5 * s, 4 * s), hq, q);
        ASSERT_EQ(build(1), 1);
        EXPECT_EQ(cand_count, 4);
        f = fillet();
        EXPECT_NEAR(v3_dist(&f.c, &q), 2.5 * s, tol);
        EXPECT_NEAR(std::hypot(f.c.x - 5 * s, f.c.y - 5 * s), 3.5 * s, tol);
    }
}
