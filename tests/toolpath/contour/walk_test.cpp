/*
** walk_test.cpp -- the chain walker on random chains of lines, arcs,
** splines, point lists and NURBS curves stored forwards and reversed, and
** on arcs tilted out of the plane, measured against the stored geometry
** with this file's own distance code; and the chain cut's tool positions
** beside the chain.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "env.h"

#include "curves/curve.h"
#include "database/ent.h"
#include "kernel/chain.h"
#include "toolpath/c2d.h"
#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"
#include "toolpath/tool_axis.h"
#include "toolpath/tp.h"

namespace {

struct move {
    bool    arc;
    vec3    p;          /* end point */
    vec3    s;          /* arc start */
    arc_rec a;
};
std::vector<move> moves;

void put_pt(int what, const vec3 *p, uint32_t)
{
    if (what == 1 && p)
        moves.push_back({false, *p, *p, {}});
}
void put_arc(const arc_rec *a, const vec3 *s, const vec3 *e, uint32_t)
{
    moves.push_back({true, *e, *s, *a});
}

/* The walk's rules on what it wrote: no point twice in a row, every arc
** starting where the path is. */
void expect_path_rules()
{
    for (size_t i = 1; i < moves.size(); i++) {
        const move &m = moves[i];
        vec3 prev = moves[i - 1].p;
        if (m.arc)
            EXPECT_NEAR(std::hypot(m.s.x - prev.x, m.s.y - prev.y), 0, 1e-9) << "arc " << i;
        else
            EXPECT_GT(std::hypot(m.p.x - prev.x, m.p.y - prev.y), 1e-9) << "move " << i;
    }
}

/* One element of the stored geometry seen along z: a line or an arc in the
** plane exactly; a point list by its points; a spline or NURBS curve as a
** fine polyline of its own evaluation, a tilted arc of its own 3-D points. */
struct elem_geom {
    int               type;
    vec3              p0, p1;
    arc_rec           a;
    std::vector<vec3> poly;
};

void load_elem(uint32_t off, std::vector<elem_geom> &out)
{
    ent_header h;
    ent_header_get(&h, off);
    elem_geom g{};
    g.type = h.type;
    if (h.type == ENT_LINE) {
        ent_line_rec r;
        ent_get(&r, off, sizeof r);
        g.p0 = {r.p0[0], r.p0[1], 0};
        g.p1 = {r.p1[0], r.p1[1], 0};
    } else if (h.type == ENT_ARC) {
        ent_arc_rec r;
        ent_get(&r, off, sizeof r);
        g.a = {{r.c[0], r.c[1], 0}, {r.n[0], r.n[1], r.n[2]}, {r.s[0], r.s[1], r.s[2]}, r.sweep, r.r};
        if (std::hypot(r.n[0], r.n[1]) > 0) {
            vec3 v;
            v3_cross(&v, &g.a.n, &g.a.s);
            for (int k = 0; k <= 4000; k++) {
                double f = r.sweep * k / 4000.0, c = std::cos(f), sn = std::sin(f);
                g.poly.push_back(
                    {r.c[0] + r.r * (c * r.s[0] + sn * v.x), r.c[1] + r.r * (c * r.s[1] + sn * v.y), 0});
            }
        }
    } else if (h.type == ENT_POINT_LIST) {
        ent_plist_rec r;
        ent_get(&r, off, sizeof r);
        std::vector<vec3> p(r.n);
        ent_get(p.data(), off + sizeof r, 24 * r.n);
        for (const vec3 &q : p)
            g.poly.push_back({q.x, q.y, 0});
    } else {
        curve_obj c{};
        ASSERT_EQ(curve_load_at(&c, off), 0);
        ASSERT_EQ(curve_open(&c), 0);
        double rng[2];
        curve_param_range(&c, rng);
        for (int k = 0; k <= 2000; k++) {
            double t = rng[0] + (rng[1] - rng[0]) * k / 2000.0;
            vec3 p;
            curve_eval(&c, CURVE_Q_POINT, &t, &p);
            g.poly.push_back({p.x, p.y, 0});
        }
        curve_close(&c);
    }
    out.push_back(g);
}

double seg_dist(const vec3 &p, const vec3 &a, const vec3 &b)
{
    double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

double arc_dist(const vec3 &p, const arc_rec &a)
{
    /* Angle of p from the start, counter-clockwise about the normal. */
    vec3 w;
    v3_cross(&w, &a.n, &a.s);
    double u = (p.x - a.c.x) * a.s.x + (p.y - a.c.y) * a.s.y;
    double v = (p.x - a.c.x) * w.x + (p.y - a.c.y) * w.y;
    double phi = std::atan2(v, u);
    if (phi < 0)
        phi += 2 * M_PI;
    if (phi <= a.sweep)
        return std::fabs(std::hypot(u, v) - a.r);
    vec3 s{a.c.x + a.r * a.s.x, a.c.y + a.r * a.s.y, 0};
    vec3 e{a.c.x + a.r * (std::cos(a.sweep) * a.s.x + std::sin(a.sweep) * w.x),
           a.c.y + a.r * (std::cos(a.sweep) * a.s.y + std::sin(a.sweep) * w.y), 0};
    return std::min(std::hypot(p.x - s.x, p.y - s.y), std::hypot(p.x - e.x, p.y - e.y));
}

double dist_to(const std::vector<elem_geom> &geo, const vec3 &p)
{
    double best = 1e300;
    for (const elem_geom &g : geo) {
        if (!g.poly.empty())
            for (size_t i = 0; i + 1 < g.poly.size(); i++)
                best = std::min(best, seg_dist(p, g.poly[i], g.poly[i + 1]));
        else if (g.type == ENT_LINE)
            best = std::min(best, seg_dist(p, g.p0, g.p1));
        else
            best = std::min(best, arc_dist(p, g.a));
    }
    return best;
}

/* Points along every move: lines by their ends, arcs as arcs. */
std::vector<vec3> along_moves()
{
    std::vector<vec3> pts;
    for (size_t i = 0; i < moves.size(); i++) {
        const move &m = moves[i];
        if (!m.arc) {
            if (i > 0) {
                vec3 a = moves[i - 1].p;
                for (int k = 1; k < 16; k++) {
                    double t = k / 16.0;
                    pts.push_back({a.x + t * (m.p.x - a.x), a.y + t * (m.p.y - a.y), 0});
                }
            }
            pts.push_back(m.p);
            continue;
        }
        vec3 w;
        v3_cross(&w, &m.a.n, &m.a.s);
        for (int k = 0; k <= 64; k++) {
            double f = m.a.sweep * k / 64.0;
            pts.push_back({m.a.c.x + m.a.r * (std::cos(f) * m.a.s.x + std::sin(f) * w.x),
                           m.a.c.y + m.a.r * (std::cos(f) * m.a.s.y + std::sin(f) * w.y), 0});
        }
    }
    return pts;
}

void start_table()
{
    /* the table keeps the parameters' address until it ends */
    static chain_params p;
    p = {0, 2, 0, 0, 0.0, nullptr};
    ASSERT_EQ(chain_begin(1, 1, 2, &p), 0);
    chain_mark_candidates(0xFFFFFFFFu);
}

tp_stream *open_capture(double tol)
{
    std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, "%.6f", tol < 1 ? tol : 1.0);
    moves.clear();
    return tp_open(TP_RAW, nullptr, put_pt, put_arc);
}

/* Walks chain 0 on the chain itself and checks what it wrote: from the
** chain's start to its end, every move (densely) within twice the
** tolerance of the stored geometry seen along z, and the path rules. */
/* The stored geometry of chain 0's elements. */
std::vector<elem_geom> chain_cloud()
{
    std::vector<elem_geom> cloud;
    const chain_tab_rec *r = chain_rec_at(0);
    for (uint32_t k = 0; r && k < r->count; k++)
        load_elem(chain_elem_ref(0, k) & CHAIN_OFF_MASK, cloud);
    return cloud;
}

void walk_on_chain(double tol)
{
    ASSERT_NE(chain_rec_at(0), nullptr);
    std::vector<elem_geom> cloud = chain_cloud();
    tp_stream *s = open_capture(tol);
    ASSERT_NE(s, nullptr);
    tp_pass_info info{};
    c2d_walk_chain(s, 0, nullptr, DBL_MAX, nullptr, 2, &info, 0);
    tp_close(s);
    ASSERT_GE(moves.size(), 2u);
    vec3 a, b;
    chain_end_pt(&a, 0, 0);
    chain_end_pt(&b, 0, 1);
    EXPECT_NEAR(std::hypot(moves.front().p.x - a.x, moves.front().p.y - a.y), 0, 1e-9);
    EXPECT_NEAR(std::hypot(moves.back().p.x - b.x, moves.back().p.y - b.y), 0, 2 * tol);
    double worst = 0;
    for (const vec3 &p : along_moves())
        worst = std::max(worst, dist_to(cloud, p));
    EXPECT_LE(worst, 2 * tol);
    expect_path_rules();
}

} // namespace

TEST_F(Design, WalkerFollowsTheChain)
{
    std::mt19937 rng(26);
    struct C {
        int n, closed, kinds;
    } cases[] = {
        /* 0 */ {5, 1, 1},      /* lines */
        /* 1 */ {6, 1, 2},      /* lines and arcs */
        /* 2 */ {7, 0, 2},      /* open */
        /* 3 */ {6, 1, 3},      /* with splines */
        /* 4 */ {9, 0, 3},
        /* 5 */ {6, 1, 4},      /* with point lists */
        /* 6 */ {8, 0, 4},
        /* 7 */ {6, 1, 5},      /* with NURBS curves */
        /* 8 */ {9, 0, 5},
    };
    for (size_t ci = 0; ci < sizeof cases / sizeof *cases; ci++) {
        const C &c = cases[ci];
        static constexpr int kind_type[] = {2, 7, 8, 3, 12};
        int newest = 0;     /* the case's last kind was met forwards (1) and reversed (2) */
        for (int round = 0; round < 4; round++) {
            fresh_design();
            std::vector<piece> ps = make_profile(rng, c.n, c.closed, {0, 0, 0}, 20.0, c.kinds);
            for (const piece &p : ps)
                if (p.kind == kind_type[c.kinds - 1])
                    newest |= 1 << p.stored_reversed;
            start_table();
            int ab = 0;
            ASSERT_EQ(chain_from_entity((uint32_t)ps[0].handle, ps[0].stored_reversed, nullptr, 0, &ab), 0);
            SCOPED_TRACE("case " + std::to_string(ci) + " round " + std::to_string(round));
            ASSERT_EQ((int)chain_rec_at(0)->count, c.n);
            walk_on_chain(0.001);
            chain_end();
        }
        EXPECT_EQ(newest, 3) << "case " << ci;
    }
}

/* An arc tilted out of the plane (its normal turned about X or Y), between
** lines in its plane or alone, stored forwards or reversed and walked from
** either end: it is written as points of its 3-D circle, which seen along z
** is an ellipse, unless it is so little tilted that its points leave the
** plane by less than 5e-5 (then an arc). A radius below half the tolerance
** gives the coarsest step, the arc's two ends. */
TEST_F(Design, WalkerStepsATiltedArc)
{
    struct C {
        int    n;
        int    about_y;     /* the normal turned about Y, else about X */
        double tilt;        /* degrees */
        double r, sweep;
        int    stored_reversed, walked_reversed;
        int    lines;       /* a line in the plane before and after the arc */
        int    arc_move;    /* written as an arc */
    } cases[] = {
        {0, 0, 30, 3, M_PI, 0, 0, 1, 0},
        {1, 0, 30, 3, M_PI, 1, 0, 1, 0},
        {2, 0, 30, 3, M_PI, 0, 1, 1, 0},
        {3, 1, 60, 2, 1.5 * M_PI, 1, 1, 1, 0},
        {4, 1, -45, 5, 0.7, 0, 0, 0, 0},          /* alone: its start written first */
        {5, 0, 30, 3, 2 * M_PI, 0, 0, 0, 0},      /* a whole circle */
        {6, 0, 5e-4, 3, M_PI, 0, 0, 1, 1},        /* leaves the plane by 2.6e-5 */
        {7, 0, 2e-3, 3, M_PI, 0, 1, 1, 0},        /* by 1.05e-4 */
        {8, 0, 30, 3e-4, M_PI, 0, 0, 1, 0},       /* tiny */
        {9, 0, 30, 3e-4, M_PI, 1, 1, 1, 0},
        {10, 1, 60, 4e-4, 1.5 * M_PI, 1, 0, 0, 0},
    };
    const double tol = 0.001;
    for (const C &c : cases) {
        SCOPED_TRACE("case " + std::to_string(c.n));
        fresh_design();
        /* The plane: e1 the turning axis, n the turned z, e2 = n x e1. */
        double t = c.tilt * M_PI / 180, ct = std::cos(t), st = std::sin(t);
        vec3 e1 = c.about_y ? vec3{0, 1, 0} : vec3{1, 0, 0};
        vec3 n = c.about_y ? vec3{st, 0, ct} : vec3{0, -st, ct}, e2;
        v3_cross(&e2, &n, &e1);
        auto at = [&](double u, double v) {
            return vec3{u * e1.x + v * e2.x, u * e1.y + v * e2.y, u * e1.z + v * e2.z};
        };
        double cs = std::cos(c.sweep), ss = std::sin(c.sweep);
        arc_rec a{{0, 0, 0}, n, e1, c.sweep, c.r};
        if (c.stored_reversed)
            a = {{0, 0, 0}, {-n.x, -n.y, -n.z}, at(cs, ss), c.sweep, c.r};
        int32_t arc = add_arc(a), first = arc, last = arc;
        if (c.lines) {
            first = add_line(at(c.r, -4), at(c.r, 0));
            last = add_line(at(c.r * cs, c.r * ss), at(c.r * cs - 4 * ss, c.r * ss + 4 * cs));
        }
        start_table();
        int ab = 0;
        int32_t from = c.walked_reversed ? last : first;
        int rev = c.walked_reversed ^ (from == arc && c.stored_reversed);
        ASSERT_EQ(chain_from_entity((uint32_t)from, rev, nullptr, 0, &ab), 0);
        ASSERT_EQ((int)chain_rec_at(0)->count, c.lines ? 3 : 1);
        walk_on_chain(tol);
        int arcs = 0;
        for (const move &m : moves)
            arcs += m.arc;
        EXPECT_EQ(arcs, c.arc_move);
        chain_end();
    }
}

/* A line then an arc whose stored start is slightly off the line's end:
** the arc move begins at the line's end, radius kept. */
TEST_F(Design, ArcRefittedToThePath)
{
    int32_t first = add_line({0, 0, 0}, {10, 0, 0});
    arc_rec q = arc_between({10, 0.00001, 0}, {10, 10, 0}, M_PI);
    add_arc(q);
    start_table();
    int ab = 0;
    ASSERT_EQ(chain_from_entity((uint32_t)first, 0, nullptr, 0, &ab), 0);
    ASSERT_EQ(chain_rec_at(0)->count, 2);
    tp_stream *s = open_capture(0.001);
    c2d_walk_chain(s, 0, nullptr, DBL_MAX, nullptr, 2, nullptr, 0);
    tp_close(s);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_FALSE(moves[1].arc);
    ASSERT_TRUE(moves[2].arc);
    EXPECT_NEAR(moves[2].s.x, 10, 1e-12);
    EXPECT_NEAR(moves[2].s.y, 0, 1e-12);
    EXPECT_NEAR(moves[2].a.r, 5, 1e-4);
    EXPECT_NEAR(moves[2].p.y, 10, 1e-9);
    chain_end();
}

/* Tool positions of the chain cut: on the chain, right and left of it by
** the radius text, along +X and around a half circle. */
TEST_F(Design, ChainCutPositions)
{
    vec3 z{0, 0, 1};
    tool_axis_set(&z, nullptr);
    std::snprintf(cut_params.radius, sizeof cut_params.radius, "0.25");
    std::snprintf(cut_params.dim4, sizeof cut_params.dim4, "0");
    struct C {
        c2d_pos_fn fn;
        double dy, dr;      /* offset of the line's path; of the arc's radius */
    } cases[] = {
        /* 0: on the chain */
        {nullptr, 0, 0},
        /* 1: right of +X: -radius in Y; outside a counter-clockwise arc */
        {cont_tool_right_pos, -0.25, 0.25},
        /* 2: left */
        {cont_tool_left_pos, 0.25, -0.25},
        /* 3: touching along the normal (no stock): on the chain */
        {cont_tool_normal_pos, 0, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        fresh_design();
        int32_t first = add_line({0, 0, 0}, {10, 0, 0});
        arc_rec q = arc_between({10, 0, 0}, {10, 4, 0}, M_PI);
        add_arc(q);
        start_table();
        int ab = 0;
        ASSERT_EQ(chain_from_entity((uint32_t)first, 0, nullptr, 0, &ab), 0);
        tp_stream *s = open_capture(0.001);
        c2d_walk_chain(s, 0, nullptr, DBL_MAX, cases[i].fn, 1, nullptr, 0);
        tp_close(s);
        SCOPED_TRACE("case " + std::to_string(i));
        ASSERT_EQ(moves.size(), 3u);
        EXPECT_NEAR(moves[0].p.x, 0, 1e-12);
        EXPECT_NEAR(moves[0].p.y, cases[i].dy, 1e-12);
        EXPECT_NEAR(moves[1].p.y, cases[i].dy, 1e-12);
        ASSERT_TRUE(moves[2].arc);
        EXPECT_NEAR(moves[2].a.r, 2 + cases[i].dr, 1e-9);
        EXPECT_NEAR(moves[2].a.c.x, 10, 1e-9);
        EXPECT_NEAR(moves[2].a.c.y, 2, 1e-9);
        EXPECT_NEAR(moves[2].p.y, 4 - cases[i].dy, 1e-9);
        chain_end();
    }
    /* A tangent along the tool axis has no side position. */
    vec3 out, p{0, 0, 0}, t{0, 0, 1};
    EXPECT_EQ(cont_tool_right_pos(&out, &p, &t), -1);
}

/* The chain cut's ramp values: unit kind 2 takes the step-over. */
TEST(ChainCutRamp, UnitKinds)
{
    cont_ramp_rec r{};
    std::snprintf(r.v1, sizeof r.v1, "0.5");
    std::snprintf(r.v2, sizeof r.v2, "2");
    std::snprintf(tool_size_text, 8, "0.25");
    r.v1_kind = 0;
    r.v2_kind = 1;
    EXPECT_NEAR(cont_ramp_value_a(&r), 0.5, 1e-15);
    EXPECT_NEAR(cont_ramp_value_b(&r), 0.5, 1e-15);
    r.v1_kind = 2;
    std::snprintf(cut_params.stepover, sizeof cut_params.stepover, "0.3");
    ASSERT_GT(nc_stepover(), 0.0);
    EXPECT_NEAR(cont_ramp_value_a(&r), 0.5 * nc_stepover(), 1e-15);
}

/* The walker with the tool beside the chain through corners, right and left
** of it: lines (one stored reversed), a point list, arcs (one stored
** reversed with its normal down) meeting lines and arcs at corners, and
** closed chains whose start is a corner. The moves keep the radius off the
** chain and stay on the parallel path (this file's distance code on every
** move), never repeat a point, and every arc starts where the path is. Open
** chains begin at the first tool position; closed ones end where they
** begin, which on the inner side of the start's corner is the crossing of
** the parallels (closed forms in the table). */
TEST_F(Design, ChainCutBesideCorners)
{
    vec3 z{0, 0, 1};
    tool_axis_set(&z, nullptr);
    std::snprintf(cut_params.radius, sizeof cut_params.radius, "0.25");
    const double rad = 0.25, tol = 0.001, Q = M_PI / 2;
    /* Returns the chain's first entity. */
    auto build = [&](int shape) {
        int32_t first;
        switch (shape) {
        case 0:     /* left turn, the second line stored from its end */
            first = add_line({0, 0, 0}, {5, 0, 0});
            add_line({8, 2, 0}, {5, 0, 0});
            break;
        case 1:     /* a point list turning left then right */
            first = add_plist({{0, 0, 0}, {5, 0, 0}, {8, 2, 0}, {12, 1, 0}});
            break;
        case 2: {   /* arc (stored reversed, normal down), line, arc */
            arc_rec a{{2, 0, 0}, {0, 0, -1}, {0, -1, 0}, Q, 2};
            first = add_arc(a);
            add_line({2, -2, 0}, {5, -1, 0});
            add_arc(arc_between({5, -1, 0}, {7, 1, 0}, Q));
            break;
        }
        case 3:     /* two arcs at a right-angled right turn */
            first = add_arc(arc_between({0, 0, 0}, {2, -2, 0}, Q));
            add_arc(arc_between({2, -2, 0}, {4, -4, 0}, Q));
            break;
        case 4:     /* a closed counter-clockwise rectangle from a corner */
            first = add_line({0, 0, 0}, {4, 0, 0});
            add_line({4, 0, 0}, {4, 3, 0});
            add_line({4, 3, 0}, {0, 3, 0});
            add_line({0, 3, 0}, {0, 0, 0});
            break;
        default:    /* closed, from an arc (centre (3, 2)) at a corner with a line */
            first = add_arc(arc_between({4, 0, 0}, {4, 4, 0}, 2 * std::atan2(2.0, 1.0)));
            add_line({4, 4, 0}, {0, 4, 0});
            add_line({0, 4, 0}, {0, 0, 0});
            add_line({0, 0, 0}, {4, 0, 0});
            break;
        }
        return first;
    };
    /* Where the path starts, right and left: the lines start along +X, the
    ** arcs downwards; the rectangle's inside starts at the crossing of the
    ** parallels of its sides; the last shape's arc leaves (4, 0) along
    ** (2, 1) / sqrt 5, and its inside starts where the parallel of the line
    ** meets the arc's parallel circle. */
    const double s5 = std::sqrt(5.0);
    const vec3 start[6][2] = {{{0, -rad, 0}, {0, rad, 0}},
                              {{0, -rad, 0}, {0, rad, 0}},
                              {{-rad, 0, 0}, {rad, 0, 0}},
                              {{-rad, 0, 0}, {rad, 0, 0}},
                              {{0, -rad, 0}, {rad, rad, 0}},
                              {{4 + rad / s5, -2 * rad / s5, 0},
                               {3 + std::sqrt((s5 - rad) * (s5 - rad) - (2 - rad) * (2 - rad)), rad, 0}}};
    int n = 0;
    for (int shape = 0; shape < 6; shape++)
        for (int left = 0; left < 2; left++, n++) {
            SCOPED_TRACE("case " + std::to_string(n));
            fresh_design();
            int32_t first = build(shape);
            start_table();
            int ab = 0;
            ASSERT_EQ(chain_from_entity((uint32_t)first, shape == 2, nullptr, 0, &ab), 0);
            int closed = shape >= 4;
            ASSERT_EQ(chain_is_closed(0), closed);
            ASSERT_NE(chain_rec_at(0), nullptr);
            std::vector<elem_geom> cloud = chain_cloud();
            tp_stream *s = open_capture(tol);
            ASSERT_NE(s, nullptr);
            c2d_walk_chain(s, 0, nullptr, DBL_MAX, left ? cont_tool_left_pos : cont_tool_right_pos, 1, nullptr, 0);
            tp_close(s);
            ASSERT_GE(moves.size(), 2u);
            EXPECT_NEAR(moves[0].p.x, start[shape][left].x, 1e-9);
            EXPECT_NEAR(moves[0].p.y, start[shape][left].y, 1e-9);
            if (closed) {
                EXPECT_NEAR(moves.back().p.x, moves[0].p.x, 1e-9);
                EXPECT_NEAR(moves.back().p.y, moves[0].p.y, 1e-9);
            }
            double nearest = 1e300, farthest = 0;
            for (const vec3 &p : along_moves()) {
                double d = dist_to(cloud, p);
                nearest = std::min(nearest, d);
                farthest = std::max(farthest, d);
            }
            EXPECT_GE(nearest, rad - tol);
            EXPECT_LE(farthest, rad + tol);
            expect_path_rules();
            chain_end();
        }
}

/* Beside random chains of lines, arcs and splines, open and closed, right
** and left of them: whatever the corners, no point is written twice, every
** arc starts where the path is, and a closed chain's path ends where it
** began. */
TEST_F(Design, WalkerBesideRandomChains)
{
    vec3 z{0, 0, 1};
    tool_axis_set(&z, nullptr);
    std::snprintf(cut_params.radius, sizeof cut_params.radius, "0.25");
    std::mt19937 rng(26);
    for (int round = 0; round < 16; round++)
        for (int left = 0; left < 2; left++) {
            SCOPED_TRACE("round " + std::to_string(round) + (left ? " left" : " right"));
            fresh_design();
            int closed = round % 2;
            std::vector<piece> ps = make_profile(rng, 6, closed, {0, 0, 0}, 20.0, 1 + round % 3);
            start_table();
            int ab = 0;
            ASSERT_EQ(chain_from_entity((uint32_t)ps[0].handle, ps[0].stored_reversed, nullptr, 0, &ab), 0);
            tp_stream *s = open_capture(0.001);
            ASSERT_NE(s, nullptr);
            c2d_walk_chain(s, 0, nullptr, DBL_MAX, left ? cont_tool_left_pos : cont_tool_right_pos, 1, nullptr, 0);
            tp_close(s);
            ASSERT_GE(moves.size(), 2u);
            expect_path_rules();
            if (closed) {
                EXPECT_NEAR(moves.back().p.x, moves[0].p.x, 1e-9);
                EXPECT_NEAR(moves.back().p.y, moves[0].p.y, 1e-9);
            }
            chain_end();
        }
}
