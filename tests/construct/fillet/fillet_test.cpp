/*
** fillet_test.cpp -- fillets between points, lines, arcs, splines and NURBS
** curves built from two picks made where the view shows them, checked
** against centres and tangent points worked out here or found on the curves
** by a dense search; the corner trims, the cuts of curves by parameter and
** their trailers, the side switches and the candidate clear that puts the
** elements back byte for byte.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "construct/cons.h"
#include "construct/corner.h"
#include "construct/trim.h"
#include "curves/curve.h"
#include "curves/n_util.h"
#include "curves/spl.h"
#include "database/dl.h"
#include "database/grp.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/stat.h"
#include "kernel/arcline.h"
#include "curve_store.h"
#include "program_view.h"
#include "surfaces/cand.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_attr.h"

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

/* ---- splines and NURBS curves ---- */
namespace {

/* A planar cubic NURBS curve through the control points given, rational when
** a weight differs from 1: its handle. */
int32_t store_nurbs(const std::vector<vec3> &pts, const std::vector<double> &w)
{
    return curve_store_nurbs(pts, w);
}

/* A spline through the points, tangents along the chords. */
int32_t store_spline(const std::vector<vec3> &pts) { return curve_store_spline(pts); }

/* A curve element opened for the test's own evaluation. */
struct test_curve {
    curve_obj c{};
    explicit test_curve(int32_t h)
    {
        EXPECT_EQ(curve_load_by_index(&c, h), 0);
        EXPECT_EQ(curve_open(&c), 0);
    }
    ~test_curve() { curve_close(&c); }
    vec3 at(double t, int q = CURVE_Q_POINT)
    {
        vec3 p;
        curve_eval(&c, q, &t, &p);
        return p;
    }
    double lo()
    {
        double r[2];
        curve_param_range(&c, r);
        return r[0];
    }
    double hi()
    {
        double r[2];
        curve_param_range(&c, r);
        return r[1];
    }
    /* Distance of p from the shown curve by a dense search refined on the
    ** parameter: an oracle that shares nothing with the nearest-point code. */
    double dist(const vec3 &p, double *t_out = nullptr)
    {
        double a = lo(), b = hi(), best = 1e300, bt = a;
        for (int i = 0; i <= 4000; i++) {
            double t = a + (b - a) * i / 4000.0;
            vec3 q = at(t);
            double d = v3_dist(&p, &q);
            if (d < best)
                best = d, bt = t;
        }
        double h = (b - a) / 4000.0;
        for (int it = 0; it < 60; it++) {
            h *= 0.5;
            for (double t : {bt - h, bt + h}) {
                if (t < a || t > b)
                    continue;
                vec3 q = at(t);
                double d = v3_dist(&p, &q);
                if (d < best)
                    best = d, bt = t;
            }
        }
        if (t_out)
            *t_out = bt;
        return best;
    }
};

std::vector<uint8_t> store_bytes()
{
    std::vector<uint8_t> b(db_end());
    ent_get(b.data(), 0, db_end());
    return b;
}

std::vector<uint8_t> rec_bytes(uint32_t off)
{
    std::vector<uint8_t> b(ent_size_at(off, db_end()));
    ent_get(b.data(), off, (uint32_t)b.size());
    return b;
}

uint32_t off_of(int32_t h) { return ent_offset(h, 0, nullptr); }

/* The two test curves at size s: an S-shaped rational NURBS curve along x
** and a spline crossing it. */
int32_t s_nurbs(double s)
{
    return store_nurbs({v(-4 * s, -s), v(-2 * s, s), v(0, -0.5 * s), v(2 * s, 0.8 * s),
                        v(4 * s, 0.2 * s)},
                       {1, 0.8, 1.3, 1, 1});
}
int32_t x_spline(double s)
{
    return store_spline({v(0.3 * s, -4 * s), v(-0.2 * s, -s), v(0.4 * s, 2 * s), v(0, 4 * s)});
}

double unit_cross(const vec3 &a, const vec3 &b)
{
    vec3 x;
    v3_cross(&x, &a, &b);
    return v3_len(&x) / (v3_len(&a) * v3_len(&b));
}

/* The newest NURBS curve shown: the fillet curve. */
int32_t newest_nurbs()
{
    for (uint32_t i = dl_count(); i-- > 0;)
        if (dl_rec(i)->type == ENT_NURBS_CURVE && (dl_rec(i)->flags & DL_HEAD))
            return (int32_t)i;
    return -1;
}

/* The shown curve runs between p and q, either way: true when from p. */
bool expect_ends(test_curve &c, const vec3 &p, const vec3 &q, double tol)
{
    vec3 a = c.at(c.lo()), b = c.at(c.hi());
    bool fwd = v3_dist(&a, &p) < v3_dist(&b, &p);
    expect_pt(fwd ? a : b, p, tol);
    expect_pt(fwd ? b : a, q, tol);
    return fwd;
}
}  // namespace

/* A spline or NURBS curve cut by parameter, at either end: the same record
** shows the kept part (its points where they were), switching sides twice
** gives it back, and the candidate clear restores the record's bytes. A cut
** at an end or of an element that is no curve does nothing. */
TEST_F(Fillet, CurveCutByParamInPlace)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        for (int kind = 0; kind < 2; kind++) {
            SetUp();
            int32_t h = kind ? x_spline(s) : s_nurbs(s);
            ASSERT_GE(h, 0);
            uint32_t off = off_of(h), end = db_end();
            auto before = rec_bytes(off);
            double r0, r1;
            std::vector<vec3> pts;
            {
                test_curve c(h);
                r0 = c.lo(), r1 = c.hi();
                for (int i = 0; i <= 8; i++)
                    pts.push_back(c.at(r0 + (r1 - r0) * i / 8.0));
            }
            struct row {
                double   f;     /* the cut as a fraction of the range */
                uint32_t e;
                double   lo, hi;
            } rows[] = {{0.375, 0, 0.375, 1}, {0.625, 1, 0, 0.625}};
            for (const row &r : rows) {
                double t = r0 + r.f * (r1 - r0);
                int32_t h2 = trim_curve_at_param(h, t, r.e);
                ASSERT_GE(h2, 0);
                EXPECT_EQ(off_of(h2), off);
                EXPECT_EQ(db_end(), end);
                ASSERT_EQ(trim_count, 1u);
                EXPECT_EQ(trim_tab[0].moved_end, r.e);
                {
                    test_curve c(h2);
                    EXPECT_NEAR(c.lo(), r0 + r.lo * (r1 - r0), 1e-12);
                    EXPECT_NEAR(c.hi(), r0 + r.hi * (r1 - r0), 1e-12);
                    /* trimming does not move the curve */
                    for (int i = 0; i <= 8; i++) {
                        double ti = r0 + (r1 - r0) * i / 8.0;
                        if (ti >= c.lo() && ti <= c.hi())
                            expect_pt(c.at(ti), pts[(size_t)i], 1e-12 * s);
                    }
                }
                trim_switch_side(0);
                {
                    test_curve c((int32_t)trim_tab[0].handle);
                    EXPECT_NEAR(c.lo(), r0 + (r.e ? r.hi : 0) * (r1 - r0), 1e-12);
                    EXPECT_NEAR(c.hi(), r0 + (r.e ? 1 : r.lo) * (r1 - r0), 1e-12);
                }
                trim_switch_side(0);
                {
                    test_curve c((int32_t)trim_tab[0].handle);
                    EXPECT_NEAR(c.lo(), r0 + r.lo * (r1 - r0), 1e-12);
                }
                cand_clear(1);
                EXPECT_EQ(rec_bytes(off), before);
                EXPECT_EQ(trim_count, 0u);
                h = (int32_t)trim_tab[0].handle;
                EXPECT_EQ(off_of(h), off);
            }
            /* refusals: at an end, and a point */
            vec3 pp = v(9 * s, 9 * s);
            int32_t hp = ent_new_point(&pp);
            auto all = store_bytes();
            EXPECT_EQ(trim_curve_at_param(h, r1 - 1e-9, 0), -1);
            EXPECT_EQ(trim_curve_at_param(hp, 0.5, 0), -1);
            keep_pieces = 1;
            EXPECT_EQ(trim_curve_at_param(h, r1 + 0.5 * (r1 - r0), 0), -1);
            keep_pieces = 0;
            EXPECT_EQ(store_bytes(), all);
            EXPECT_EQ(trim_count, 0u);
        }
    }
}

/* A cut beyond the natural range extends the curve: a new NURBS record
** with the old one's attributes takes its place, the old one deleted (it can
** be brought back), the old curve's points lying on the new one. The
** candidate clear gives back the whole store byte for byte. */
TEST_F(Fillet, CurveCutBeyondRangeReplaces)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        for (int kind = 0; kind < 2; kind++) {
            SetUp();
            int32_t h = kind ? x_spline(s) : s_nurbs(s);
            uint32_t off = off_of(h), end = db_end();
            auto all = store_bytes();
            ent_header oh;
            ent_header_get(&oh, off);
            double r0, r1;
            std::vector<vec3> pts;
            vec3 d_end;
            {
                test_curve c(h);
                r0 = c.lo(), r1 = c.hi();
                for (int i = 0; i <= 16; i++)
                    pts.push_back(c.at(r0 + (r1 - r0) * i / 16.0));
                d_end = c.at(r1, CURVE_Q_D1 | CURVE_Q_LEFT);
            }
            int32_t h2 = trim_curve_at_param(h, r1 + 0.25 * (r1 - r0), 0);
            ASSERT_GE(h2, 0);
            uint32_t noff = off_of(h2);
            EXPECT_EQ(noff, end);
            ent_header nh, dh;
            ent_header_get(&nh, noff);
            ent_header_get(&dh, off);
            EXPECT_EQ(nh.type, ENT_NURBS_CURVE);
            EXPECT_EQ(nh.level, oh.level);
            EXPECT_EQ(nh.colour, oh.colour);
            EXPECT_TRUE(dh.flags & ENT_DELETED);
            EXPECT_EQ(db_deleted_head(), off);
            EXPECT_EQ(trim_tab[0].replaced, off);
            EXPECT_EQ(trim_tab[0].moved_end, 1u);
            {
                test_curve c(h2);
                for (const vec3 &p : pts)
                    EXPECT_LT(c.dist(p), 1e-9 * s);
                /* it starts where the old one started and goes on past its
                ** end along the end tangent */
                expect_pt(c.at(c.lo()), pts.front(), 1e-9 * s);
                vec3 e = c.at(c.hi()), back = pts.back();
                vec3 go = {e.x - back.x, e.y - back.y, e.z - back.z};
                EXPECT_GT(v3_len(&go), 1e-3 * s);
                EXPECT_LT(unit_cross(go, d_end), 0.05);
                EXPECT_GT(v3_dot(&go, &d_end), 0);
            }
            cand_clear(1);
            EXPECT_EQ(db_end(), end);
            EXPECT_EQ(store_bytes(), all);
            EXPECT_NE(db_deleted_head(), off);
            ASSERT_GE((int32_t)trim_tab[0].handle, 0);
            EXPECT_EQ(off_of((int32_t)trim_tab[0].handle), off);
        }
    }
}

namespace {
/* A trailer after the newest record (a stored curve), entries of 20 bytes
** at parameters 0, 1/4, .. 1 of its range, or of 16 without them. */
uint32_t add_trailer(uint32_t curve, bool wide, uint32_t owner, uint32_t group)
{
    curve_link_head hd{};
    hd.n = 5;
    hd.owner[0] = owner;
    hd.a = 0.5f;
    hd.code = wide ? 0x1000 : 0;
    hd.group = group;
    hd.s1 = 3;
    hd.f1 = 1.0f;
    std::vector<uint8_t> b((uint8_t *)&hd, (uint8_t *)&hd + sizeof hd);
    for (int k = 0; k < 5; k++) {
        float e[5] = {(float)k, 2.0f * k, 3.0f * k, 4.0f * k, k / 4.0f};
        b.insert(b.end(), (uint8_t *)e, (uint8_t *)e + (wide ? 20 : 16));
    }
    uint32_t at = db_end();
    EXPECT_EQ(ent_size_at(curve, db_end()) + curve, at);
    ent_put(at, b.data(), (uint32_t)b.size());
    db_set_end(at + (uint32_t)b.size());
    ent_header h;
    ent_header_get(&h, curve);
    h.flags |= ENT_HAS_LINK;
    ent_header_put(curve, &h);
    return at;
}

/* A flat NURBS surface record, not shown. */
uint32_t store_surface(double s)
{
    nurbs_surf sf;
    nurbs_surf_init(&sf);
    sf.order_u = sf.order_v = 2;
    sf.n_u = sf.n_v = 2;
    nurbs_surf_alloc(&sf, 2, 2, 2, 2);
    const double k[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++)
        sf.knots_u[i] = sf.knots_v[i] = k[i];
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++)
            sf.net[j * 2 + i] = {(8.0 * i - 4) * s, (8.0 * j - 4) * s, 0, 1};
    sf.u_range[1] = sf.v_range[1] = 1;
    uint32_t off = 0;
    int32_t h;
    EXPECT_EQ(nurbs_surf_store(&sf, 0, &off, &h), 0);
    nurbs_surf_free(&sf);
    return off;
}
}  // namespace

/* A replaced curve's trailer follows its new range: 20-byte entries cut to
** it, an entry interpolated at the cut, the trim positions over the new
** table; 16-byte tables go whole. */
TEST_F(Fillet, CurveTrailerFollowsTheNewRange)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        for (bool wide : {true, false}) {
            SetUp();
            int32_t h = s_nurbs(s);
            uint32_t off = off_of(h);
            uint32_t lt = add_trailer(off, wide, 0, 0);
            curve_link_head old;
            ent_get(&old, lt, sizeof old);
            std::vector<uint8_t> table(5u * (wide ? 20 : 16));
            ent_get(table.data(), lt + 44, (uint32_t)table.size());
            curve_obj c{};
            ASSERT_EQ(curve_load_by_index(&c, h), 0);
            ASSERT_EQ(curve_open(&c), 0);
            double range[2] = {0.3, 1.2};
            int32_t nh = -1;
            ASSERT_EQ(curve_set_range_or_replace(&c, range, &nh, h), 0);
            curve_close(&c);
            uint32_t noff = off_of(nh);
            uint32_t nt = ent_curve_link(noff);
            ASSERT_NE(nt, 0u);
            EXPECT_EQ(noff + ent_size_at(noff, db_end()), db_end());   /* the trailer counted */
            curve_link_head hd;
            ent_get(&hd, nt, sizeof hd);
            /* packed fields: read by value */
            float ha = hd.a, oa = old.a, f0 = hd.f0, f1 = hd.f1;
            uint16_t hc = hd.code, oc = old.code, n = hd.n, s0 = hd.s0, s1 = hd.s1;
            EXPECT_EQ(ha, oa);
            EXPECT_EQ(hc, oc);
            if (!wide) {
                EXPECT_EQ(std::memcmp(&hd, &old, sizeof hd), 0);
                std::vector<uint8_t> t2(table.size());
                ent_get(t2.data(), nt + 44, (uint32_t)t2.size());
                EXPECT_EQ(t2, table);
                continue;
            }
            /* entries at 0.5, 0.75 and 1 kept, one at 0.3 put in front */
            ASSERT_EQ(n, 4);
            EXPECT_EQ(s0, 0);
            EXPECT_EQ(f0, 0.0f);
            EXPECT_EQ(s1, 2);
            EXPECT_EQ(f1, 1.0f);
            float e[4][5];
            ent_get(e, nt + 44, sizeof e);
            const float want0[5] = {1.2f, 2.4f, 3.6f, 4.8f, 0.3f};
            for (int i = 0; i < 5; i++)
                EXPECT_NEAR(e[0][i], want0[i], 1e-6);
            EXPECT_EQ(e[1][4], 0.5f);
            EXPECT_EQ(e[3][0], 4.0f);
        }
    }
}

/* A boundary curve of a trimmed surface replaced by its extension: the
** group's slot, the surface's attribute word and the trailer's owner and
** group name the new record; the candidate clear gives back the old one and
** every byte of the store. */
TEST_F(Fillet, ReplacedBoundaryCurveKeepsItsSurface)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        uint32_t surf = store_surface(s);
        int32_t h = s_nurbs(s);
        uint32_t curve = off_of(h);
        add_trailer(curve, true, surf, 0);
        ASSERT_EQ(surf_attr_set(surf, curve), 0);
        ent_group_rec g{};
        g.h = ent_header{ENT_GROUP, 0, 0, 5, 0};
        g.count = g.capacity = 1;
        uint32_t slot[2] = {surf, curve};
        uint32_t go = db_end();
        ent_put(go, &g, sizeof g);
        ent_put(go + sizeof g, slot, sizeof slot);
        db_set_end(go + sizeof g + sizeof slot);
        ent_put(ent_curve_link(curve) + 28, &go, 4);
        uint32_t end = db_end();
        auto all = store_bytes();
        int32_t h2 = trim_curve_at_param(h, 1.25, 0);
        ASSERT_GE(h2, 0);
        uint32_t nc = off_of(h2);
        ASSERT_NE(nc, curve);
        uint32_t w[2];
        ent_get(w, go + sizeof g, 8);
        EXPECT_EQ(w[0], surf);
        EXPECT_EQ(w[1], nc);
        EXPECT_EQ(surf_attr_of_entity(surf), nc);
        uint32_t nt = ent_curve_link(nc), owner, grp;
        ASSERT_NE(nt, 0u);
        ent_get(&owner, nt + 2, 4);
        ent_get(&grp, nt + 28, 4);
        EXPECT_EQ(owner, surf);
        EXPECT_EQ(grp, go);
        uint32_t found = 0;
        EXPECT_EQ(grp_find_owner(nc, &found), 0);
        EXPECT_EQ(found, go);
        cand_clear(1);
        EXPECT_EQ(db_end(), end);
        EXPECT_EQ(store_bytes(), all);
    }
}

namespace {
/* The fillet arc of a general construction: radius exact, ends on and
** tangent to the curves (or through the point), centre at the radius from
** each, all by the dense search on the curves as they were. */
struct gen_check {
    double s, r, tol;
    void end_on(const arc_rec &f, test_curve &c, int end)
    {
        vec3 e;
        arc_end_point(&e, &f, end);
        double t;
        EXPECT_LT(c.dist(e, &t), tol);
        /* the arc's tangent at that end along the curve's */
        vec3 rad = {e.x - f.c.x, e.y - f.c.y, e.z - f.c.z}, tan;
        v3_cross(&tan, &f.n, &rad);
        EXPECT_LT(unit_cross(tan, c.at(t, CURVE_Q_D1)), 1e-5);
        double d;
        EXPECT_NEAR(c.dist(f.c, &d), r, tol);
    }
};

/* Which end of the arc lies on the curve. */
int end_on_curve(const arc_rec &f, test_curve &c)
{
    vec3 e0, e1;
    arc_end_point(&e0, &f, 0);
    arc_end_point(&e1, &f, 1);
    return c.dist(e0) < c.dist(e1) ? 0 : 1;
}

/* The end of the trimmed element's shown range nearer p, and its distance. */
double end_gap(int32_t h, const vec3 &p)
{
    test_curve c(h);
    vec3 a = c.at(c.lo()), b = c.at(c.hi());
    return std::min(v3_dist(&a, &p), v3_dist(&b, &p));
}
}  // namespace

/* A point and a NURBS curve: the fillet passes through the point, touches
** the curve and cuts it there; its other solution is another valid one; the
** clear gives back the curve's bytes. */
TEST_F(Fillet, PointAndCurve)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        int32_t hc = s_nurbs(s);
        test_curve c0(hc);
        vec3 q = c0.at(0.5), d = c0.at(0.5, CURVE_Q_D1);
        vec3 nrm = {-d.y, d.x, 0};
        v3_scale(&nrm, 1.0 / v3_len(&nrm));
        double r = 0.5 * s;
        vec3 p = {q.x + 1.2 * r * nrm.x, q.y + 1.2 * r * nrm.y, 0};
        int32_t hp = ent_new_point(&p);
        uint32_t off = off_of(hc), end = db_end();
        auto before = rec_bytes(off);
        fillet_radius = r;
        trim_mode = 1;
        two_picks(hp, p, hc, c0.at(0.6));
        ASSERT_EQ(build(1), 1);
        EXPECT_EQ(cand_count, 2);
        gen_check g{s, r, 1e-6 * s};
        arc_rec f = fillet();
        EXPECT_NEAR(f.r, r, 1e-12 * s);
        EXPECT_NEAR(v3_dist(&f.c, &p), r, g.tol);
        int k = end_on_curve(f, c0);
        g.end_on(f, c0, k);
        vec3 ep, et;
        arc_end_point(&ep, &f, 1 - k);
        arc_end_point(&et, &f, k);
        expect_pt(ep, p, g.tol);
        /* the curve now ends at the tangent point */
        ASSERT_EQ(trim_count, 1u);
        EXPECT_LT(end_gap((int32_t)trim_tab[0].handle, et), g.tol);
        cand_clear(1);
        EXPECT_EQ(rec_bytes(off), before);
        EXPECT_EQ(db_end(), end);
        /* the other intersection */
        pb.count = 2;
        trim_mode = 0;
        cand_index = 1;
        ASSERT_EQ(build(0), 1);
        arc_rec f2 = fillet();
        EXPECT_GT(v3_dist(&f2.c, &f.c), 0.1 * s);
        EXPECT_NEAR(v3_dist(&f2.c, &p), r, g.tol);
        g.end_on(f2, c0, end_on_curve(f2, c0));
        cand_clear(1);
        /* circle mode gives the arc all the same */
        circle_mode = 1;
        cand_index = 0;
        pb.count = 2;
        ASSERT_EQ(build(1), 1);
        EXPECT_NEAR(fillet().sweep, f.sweep, 1e-6);
        circle_mode = 0;
    }
}

/* A NURBS curve and a spline crossing: the fillet in the corner of the
** picks touches both, both are cut at its ends, the clear restores both
** records; the four solutions are four corners, arc_choice 1 the
** complement, and the fillet curve runs from tangent point to tangent point
** in the curves' plane, tangent to both. The same curve picked twice cuts
** nothing and has no alternatives. */
TEST_F(Fillet, CurveAndCurve)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        int32_t ha = s_nurbs(s), hb = x_spline(s);
        test_curve ca(ha), cb(hb);
        double r = 0.4 * s;
        gen_check g{s, r, 1e-6 * s};
        uint32_t oa = off_of(ha), ob = off_of(hb), end = db_end();
        auto ba = rec_bytes(oa), bb = rec_bytes(ob);
        fillet_radius = r;
        trim_mode = 2;
        vec3 pa = ca.at(0.75), pbw = cb.at(2.4);
        two_picks(ha, pa, hb, pbw);
        ASSERT_EQ(build(1), 1);
        EXPECT_EQ(cand_count, 4);
        arc_rec f = fillet();
        EXPECT_NEAR(f.r, r, 1e-12 * s);
        EXPECT_LT(f.sweep, M_PI);
        /* the picks' corner: right of the spline, above the NURBS curve */
        EXPECT_GT(f.c.x, 0);
        EXPECT_GT(f.c.y, 0);
        int k = end_on_curve(f, ca);
        g.end_on(f, ca, k);
        g.end_on(f, cb, 1 - k);
        vec3 ta, tb;
        arc_end_point(&ta, &f, k);
        arc_end_point(&tb, &f, 1 - k);
        ASSERT_EQ(trim_count, 2u);
        for (uint32_t i = 0; i < 2; i++) {
            int32_t h = (int32_t)trim_tab[i].handle;
            bool is_a = off_of(h) == oa;
            EXPECT_LT(end_gap(h, is_a ? ta : tb), g.tol);
            /* the part kept runs away from the crossing, towards the pick */
            test_curve c(h);
            vec3 pick = is_a ? pa : pbw;
            EXPECT_LT(c.dist(pick), g.tol);
        }
        cand_clear(1);
        EXPECT_EQ(rec_bytes(oa), ba);
        EXPECT_EQ(rec_bytes(ob), bb);
        EXPECT_EQ(db_end(), end);

        /* four corners */
        trim_mode = 0;
        std::vector<vec3> centres;
        for (int i = 0; i < 4; i++) {
            /* later builds find the picks in place though the clear
            ** forgot their count, as the next-solution item meets them */
            if (i == 0)
                pb.count = 2;
            cand_index = i;
            if (!build(i == 0))
                continue;
            arc_rec h = fillet();
            g.end_on(h, ca, end_on_curve(h, ca));
            g.end_on(h, cb, end_on_curve(h, cb));
            for (const vec3 &c : centres)
                EXPECT_GT(v3_dist(&c, &h.c), 0.1 * s);
            centres.push_back(h.c);
            cand_clear(1);
        }
        EXPECT_GE(centres.size(), 3u);
        pb.count = 2;
        cand_index = 0;
        arc_choice = 1;
        ASSERT_EQ(build(0), 1);
        EXPECT_NEAR(fillet().sweep, 2 * M_PI - f.sweep, 1e-6);
        expect_pt(fillet().c, f.c, g.tol);
        cand_clear(1);

        /* the fillet curve, of one piece and (the long arc) of several */
        fillet_kind = 2;
        for (uint32_t choice : {0u, 1u}) {
            arc_choice = choice;
            pb.count = 2;
            ASSERT_EQ(build(0), 1);
            int32_t hf = newest_nurbs();
            ASSERT_GE(hf, 0);
            test_curve fc(hf);
            bool a_first = expect_ends(fc, ta, tb, g.tol);
            double t;
            ca.dist(ta, &t);
            vec3 da = fc.at(a_first ? fc.lo() : fc.hi(), CURVE_Q_D1 | (a_first ? 0 : CURVE_Q_LEFT));
            EXPECT_LT(unit_cross(da, ca.at(t, CURVE_Q_D1)), 1e-5);
            cb.dist(tb, &t);
            vec3 db = fc.at(a_first ? fc.hi() : fc.lo(), CURVE_Q_D1 | (a_first ? CURVE_Q_LEFT : 0));
            EXPECT_LT(unit_cross(db, cb.at(t, CURVE_Q_D1)), 1e-5);
            for (int i = 0; i <= 8; i++)
                EXPECT_NEAR(fc.at(fc.lo() + (fc.hi() - fc.lo()) * i / 8).z, 0, g.tol);
            cand_clear(1);
        }
        arc_choice = 0;
        fillet_kind = 1;

        /* one curve twice */
        trim_mode = 2;
        two_picks(hb, cb.at(0.5), hb, cb.at(2.5));
        auto all = rec_bytes(ob);
        build(1);
        EXPECT_EQ(cand_count, 0);
        EXPECT_EQ(trim_count, 0u);
        EXPECT_EQ(rec_bytes(ob), all);
        cand_clear(1);
    }
}

/* The general constructions refuse what has no fillet, saying so, and the
** store keeps every byte: a point too far from a curve, two curves too far
** apart for the radius. */
TEST_F(Fillet, CurveRefusalsMakeNothing)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        int32_t ha = s_nurbs(s);
        int32_t hb = store_nurbs({v(-4 * s, 9 * s), v(0, 10 * s), v(4 * s, 9 * s), v(6 * s, 9 * s)},
                                 {1, 1, 1, 1});
        vec3 p = v(0, -6 * s);
        int32_t hp = ent_new_point(&p);
        fillet_radius = 0.5 * s;
        trim_mode = 2;
        test_curve ca(ha), cb(hb);
        struct row {
            int32_t h0, h1;
            vec3    at0, at1;
        } rows[] = {{hp, ha, p, ca.at(0.5)}, {ha, hb, ca.at(0.5), cb.at(0.5)}};
        for (const row &r : rows) {
            auto all = store_bytes();
            two_picks(r.h0, r.at0, r.h1, r.at1);
            int w = waits;
            EXPECT_EQ(build(1), 0);
            EXPECT_GT(waits, w);
            EXPECT_EQ(store_bytes(), all);
            EXPECT_EQ(trim_count, 0u);
            EXPECT_EQ(cand_count, 0);
        }
    }
}

/* Two straight curves that stop short of their corner: the fillet's tangent
** points lie on their extensions, so both are extended as new NURBS records
** ending there (no alternatives then); the clear takes the fillet and the
** new records back and gives the store back byte for byte. */
TEST_F(Fillet, CurvesExtendedToTheFillet)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        int32_t ha = store_nurbs({v(-4 * s, 0), v(-3 * s, 0), v(-1.5 * s, 0), v(-0.5 * s, 0)},
                                 {1, 1, 1, 1});
        int32_t hb = store_spline({v(0, 0.5 * s), v(0, 2 * s), v(0, 4 * s)});
        uint32_t oa = off_of(ha), ob = off_of(hb), end = db_end();
        auto all = store_bytes();
        double r = 0.3 * s;
        fillet_radius = r;
        trim_mode = 2;
        two_picks(ha, v(-2 * s, 0), hb, v(0, 2 * s));
        ASSERT_EQ(build(1), 1);
        arc_rec f = fillet();
        double tol = 1e-6 * s;
        expect_pt(f.c, v(-r, r), tol);
        EXPECT_NEAR(f.r, r, 1e-12 * s);
        expect_arc_ends(f, v(-r, 0), v(0, r), tol);
        EXPECT_EQ(cand_count, 0);
        ASSERT_EQ(trim_count, 2u);
        for (uint32_t i = 0; i < 2; i++) {
            int32_t h = (int32_t)trim_tab[i].handle;
            bool is_a = trim_tab[i].replaced == oa;
            EXPECT_TRUE(is_a || trim_tab[i].replaced == ob);
            ent_header hd;
            ent_header_get(&hd, off_of(h));
            EXPECT_EQ(hd.type, ENT_NURBS_CURVE);
            EXPECT_LT(end_gap(h, is_a ? v(-r, 0) : v(0, r)), tol);
            /* the far ends stay */
            EXPECT_LT(end_gap(h, is_a ? v(-4 * s, 0) : v(0, 4 * s)), tol);
        }
        cand_clear(1);
        EXPECT_EQ(db_end(), end);
        EXPECT_EQ(store_bytes(), all);
    }
}

/* Break mode: the cut-off part of a curve stays as a curve of its own, the
** two together the former range; the clear takes the piece back. */
TEST_F(Fillet, CurveCutKeepsThePiece)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        for (int kind = 0; kind < 2; kind++) {
            SetUp();
            int32_t h = kind ? x_spline(s) : s_nurbs(s);
            uint32_t end = db_end();
            auto all = store_bytes();
            double r0, r1;
            {
                test_curve c(h);
                r0 = c.lo(), r1 = c.hi();
            }
            double t = r0 + 0.4 * (r1 - r0);
            keep_pieces = 1;
            int32_t h2 = trim_curve_at_param(h, t, 0);
            keep_pieces = 0;
            ASSERT_GE(h2, 0);
            ASSERT_NE(trim_tab[0].piece, 0xFFFFFFFFu);
            {
                test_curve c(h2), p((int32_t)trim_tab[0].piece);
                EXPECT_NEAR(c.lo(), t, 1e-12);
                EXPECT_NEAR(c.hi(), r1, 1e-12);
                EXPECT_NEAR(p.lo(), r0, 1e-12);
                EXPECT_NEAR(p.hi(), t, 1e-12);
                expect_pt(p.at(t), c.at(t), 1e-12 * s);
            }
            keep_pieces = 1;
            cand_clear(1);
            keep_pieces = 0;
            EXPECT_EQ(db_end(), end);
            EXPECT_EQ(store_bytes(), all);
        }
    }
}

/* A spline's trailer parameters go over to its NURBS form: each entry of
** the new trailer names the point the old entry named. */
TEST_F(Fillet, SplineTrailerParametersMapped)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        int32_t h = x_spline(s);
        uint32_t off = off_of(h);
        /* entries at spline parameters 0, 0.75, .. 3 */
        curve_link_head hd{};
        hd.n = 5;
        hd.code = 0x1000;
        hd.s1 = 3;
        hd.f1 = 1.0f;
        std::vector<uint8_t> b((uint8_t *)&hd, (uint8_t *)&hd + sizeof hd);
        for (int k = 0; k < 5; k++) {
            float e[5] = {(float)k, 0, 0, 0, 0.75f * k};
            b.insert(b.end(), (uint8_t *)e, (uint8_t *)e + 20);
        }
        uint32_t at = db_end();
        ent_put(at, b.data(), (uint32_t)b.size());
        db_set_end(at + (uint32_t)b.size());
        ent_header eh;
        ent_header_get(&eh, off);
        eh.flags |= ENT_HAS_LINK;
        ent_header_put(off, &eh);
        std::vector<vec3> pts;
        {
            test_curve c(h);
            for (int k = 0; k < 5; k++)
                pts.push_back(c.at(0.75 * k));
        }
        int32_t h2 = trim_curve_at_param(h, 3.5, 1);
        ASSERT_GE(h2, 0);
        uint32_t nt = ent_curve_link(off_of(h2));
        ASSERT_NE(nt, 0u);
        curve_link_head nh;
        ent_get(&nh, nt, sizeof nh);
        uint16_t n = nh.n;
        ASSERT_EQ(n, 5);
        test_curve c(h2);
        for (int k = 0; k < 5; k++) {
            float e[5];
            ent_get(e, nt + 44 + 20 * k, 20);
            EXPECT_EQ(e[0], (float)k);
            /* f32 parameters: the point within their precision */
            expect_pt(c.at(e[4]), pts[(size_t)k], 1e-6 * s);
        }
        cand_clear(1);
    }
}

/* Two points at different depths: the fillet curve runs from point to
** point, climbing between them, and seen along the view it is the fillet
** arc. */
TEST_F(Fillet, FilletCurveClimbsBetweenPoints)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        vec3 p0 = v(0, 0, 0), p1 = v(1.6 * s, 0, 0.5 * s);
        int32_t h0 = ent_new_point(&p0), h1 = ent_new_point(&p1);
        vec3 f0 = v(-s, -2 * s), f1 = v(3 * s, 2 * s);
        ent_new_line(&f0, &f1);   /* a frame the view fits */
        fillet_radius = s;
        fillet_kind = 0;
        trim_mode = 0;
        two_picks(h0, p0, h1, p1);
        ASSERT_EQ(build(1), 1);
        int32_t hf = newest_nurbs();
        ASSERT_GE(hf, 0);
        test_curve c(hf);
        expect_ends(c, p1, p0, 1e-9 * s);
        double cy = 0;
        for (int i = 0; i <= 16; i++) {
            vec3 q = c.at(c.lo() + (c.hi() - c.lo()) * i / 16);
            EXPECT_GE(q.z, -1e-9 * s);
            EXPECT_LE(q.z, 0.5 * s + 1e-9 * s);
            if (i == 8)
                cy = q.y > 0 ? 0.6 * s : -0.6 * s;
        }
        /* centre (0.8 s, +-0.6 s): every point at s from it in the view */
        for (int i = 0; i <= 16; i++) {
            vec3 q = c.at(c.lo() + (c.hi() - c.lo()) * i / 16);
            EXPECT_NEAR(std::hypot(q.x - 0.8 * s, q.y + cy), s, 1e-9 * s);
        }
    }
}

/* Two circles in planes that are not parallel: the fillet is built in the
** view's plane between what the view shows of them, its centre at the
** radius from both outlines, its ends on them. */
TEST_F(Fillet, ArcsInTiltedPlanes)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
        arc_rec a = circle(v(0, 0), 2 * s), b = circle(v(3 * s, 0), 2 * s);
        b.n = v(0, -s30, c30);
        int32_t ha = ent_new_arc(&a), hb = ent_new_arc(&b);
        vec3 f0 = v(-3 * s, -3 * s), f1 = v(6 * s, 3 * s);
        ent_new_line(&f0, &f1);   /* a frame the view fits */
        fillet_radius = 0.3 * s;
        trim_mode = 0;
        /* each outline near the corner between them */
        double k = std::sqrt(0.75);
        two_picks(ha, v(s, 2 * s * k), hb, v(2 * s, 2 * s * k * c30, 2 * s * k * s30));
        ASSERT_EQ(build(1), 1);
        arc_rec f = fillet();
        double tol = 1e-6 * s, r = 0.3 * s;
        EXPECT_NEAR(f.r, r, 1e-12 * s);
        expect_pt(f.n, v(0, 0, f.n.z > 0 ? 1 : -1), 1e-12);
        /* the outlines: a circle of 2 s, an ellipse of half-axes 2 s, 2 s cos 30 */
        auto ell = [&](const vec3 &p) {
            return std::hypot((p.x - 3 * s) / (2 * s), p.y / (2 * s * c30)) - 1;
        };
        EXPECT_NEAR(std::fabs(std::hypot(f.c.x, f.c.y) - 2 * s), r, tol);
        vec3 e0, e1;
        arc_end_point(&e0, &f, 0);
        arc_end_point(&e1, &f, 1);
        bool a_first = std::fabs(std::hypot(e0.x, e0.y) - 2 * s) < tol;
        EXPECT_NEAR(std::hypot((a_first ? e0 : e1).x, (a_first ? e0 : e1).y), 2 * s, tol);
        EXPECT_NEAR(ell(a_first ? e1 : e0), 0, 1e-6);
        EXPECT_GT(f.c.y, 0);
    }
}

/* A line above a circle's plane: the fillet arc lies at the depth of the
** element picked first, and the fillet curve meets both elements, on them
** and along them, seen from above it is the arc. Without the blend (the
** tangent-arc entry) the curve is the arc's own form. */
TEST_F(Fillet, FilletCurveMeetsElementsAtTheirDepths)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        double tol = 1e-9 * s;
        vec3 a0 = v(-4 * s, 0, 0.5 * s), a1 = v(4 * s, 0, 0.5 * s);
        int32_t la = ent_new_line(&a0, &a1);
        arc_rec c = circle(v(0, 2 * s), s);
        int32_t ca = ent_new_arc(&c);
        fillet_radius = s;
        trim_mode = 0;
        fillet_kind = 2;
        vec3 tl = v(std::sqrt(3.0) * s, 0, 0.5 * s), tc = v(std::sqrt(3.0) * s / 2, 1.5 * s, 0);
        for (uint32_t blend : {1u, 0u}) {
            fillet_blend = blend;
            two_picks(la, v(3 * s, 0, 0.5 * s), ca, v(s, 2 * s));
            ASSERT_EQ(build(1), 1);
            /* the fillet curve is made before the arc */
            int32_t hf = newest_nurbs();
            ASSERT_GE(hf, 0);
            test_curve fc(hf);
            bool line_first = expect_ends(fc, tl, blend ? tc : v(tc.x, tc.y, 0.5 * s), tol);
            if (blend) {
                vec3 dl = fc.at(line_first ? fc.lo() : fc.hi(), CURVE_Q_D1 | (line_first ? 0 : CURVE_Q_LEFT));
                vec3 dc = fc.at(line_first ? fc.hi() : fc.lo(), CURVE_Q_D1 | (line_first ? CURVE_Q_LEFT : 0));
                EXPECT_LT(unit_cross(dl, v(1, 0)), 1e-9);
                EXPECT_LT(unit_cross(dc, v(0.5 * s, std::sqrt(3.0) / 2 * s)), 1e-9);   /* across the radius */
            }
            for (int i = 0; i <= 16; i++) {
                vec3 q = fc.at(fc.lo() + (fc.hi() - fc.lo()) * i / 16);
                EXPECT_NEAR(std::hypot(q.x - std::sqrt(3.0) * s, q.y - s), s, tol);
            }
            cand_clear(1);
        }
        fillet_blend = 1;
    }
}
