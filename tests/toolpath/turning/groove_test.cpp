/*
** groove_test.cpp -- the second roughing form with a grooving insert, on a
** groove in the outside, in a face and in a bore, at three sizes and in
** inches: exactly the insert's width, a little wider and much wider. Every
** move (rapids too) with the insert's exact outline keeps off the exact
** profile; the plunges step over by less than the insert cuts; the groove
** is cut whole (every point of it farther from the profile than the corner
** radius and the stock to be left lies under the insert somewhere) and its
** walls and bottom are reached to within the stock to be left. A groove the
** insert cannot cut is refused with the message that names why.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "turn_fix.h"

using namespace tfx;

namespace {

/* A groove G wide and D deep in the middle of a stretch: in the outside at
** radius 10 s (the insert comes down), in a face at X 0 (it comes in toward
** the chuck), in a bore of radius 10 s (it comes up). */
enum side_kind { OUTSIDE, FACE, BORE };
struct groove_geom {
    std::vector<seg> prof;
    vec3             lo, hi;        /* the groove's box */
};
groove_geom groove(side_kind k, double s, double G, double D)
{
    groove_geom g;
    if (k == FACE) {
        double t = 12 * s + G / 2, b = 12 * s - G / 2;
        g.prof = {L(0, 22 * s, 0, t), L(0, t, -D, t), L(-D, t, -D, b), L(-D, b, 0, b), L(0, b, 0, 2 * s)};
        g.lo = {-D, b, 0}, g.hi = {0, t, 0};
        return g;
    }
    double l = -85 * s - G / 2, r = -85 * s + G / 2, y = 10 * s, b = k == BORE ? y + D : y - D;
    g.prof = {L(-100 * s, y, l, y), L(l, y, l, b), L(l, b, r, b), L(r, b, r, y), L(r, y, -70 * s, y)};
    g.lo = {l, std::min(y, b), 0}, g.hi = {r, std::max(y, b), 0};
    return g;
}

struct side_case {
    const char *what;
    side_kind   kind;
    int         choice;
    double      pass_deg, flank_deg;
    vec3        home;           /* at size 1 */
};
const side_case sides[] = {
    {"outside, left from top", OUTSIDE, 0, 270, 90, {-20, 40, 0}},
    {"outside, right from top", OUTSIDE, 1, 270, 90, {-20, 40, 0}},
    {"face, down from right", FACE, 4, 180, 0, {30, 30, 0}},
    {"bore, left from below", BORE, 3, 90, 270, {-20, 2, 0}},
};

/* The library's grooving insert in millimetres (3 wide, corners 0.1) and in
** inches (1/8, corners .005) on the profile at its size. */
struct size_case {
    const char *what;
    double s;                   /* the profile's size */
    double width, corner, depth, step, fstep, tol;
};
const size_case sizes[] = {
    {"mm", 1, 3, 0.1, 2, 1, 0.2, 0.01},
    {"mm x 1000", 1e3, 3e3, 100, 2e3, 1e3, 200, 10},
    {"mm / 1000", 1e-3, 3e-3, 1e-4, 2e-3, 1e-3, 2e-4, 1e-5},
    {"inch", 1 / 25.4, 0.125, 0.005, 0.08, 0.04, 0.008, 0.0005},
};

run_case groove_case(const side_case &sd, const size_case &z, double G, int kind)
{
    run_case c{};
    c.prof = groove(sd.kind, z.s, G, z.depth).prof;
    c.tool = {sd.flank_deg, sd.flank_deg, 0, z.corner, z.width, 1, 1};
    c.mode = 2;
    c.choice = sd.choice;
    c.pass_deg = sd.pass_deg;
    c.rough = z.step;
    c.fstep = z.fstep;
    c.kind = kind;
    c.fpasses = 1;
    c.cut_choice = 0;
    c.home = {sd.home.x * z.s, sd.home.y * z.s, 0};
    c.tol = z.tol;
    return c;
}

struct measured {
    double worst = 1e300;       /* least clearance of the outline off the profile, any move */
    std::string where;
    double uncut = 0;           /* the farthest point of the groove no cutting move covers */
    double wall = 0;            /* the farthest point of the walls and bottom no cut comes near */
    double widest = 0;          /* the widest step between two plunges */
    int    plunges = 0;
};

measured measure_groove(const run_case &c, const run_result &r, const groove_geom &g, double leave)
{
    measured k;
    tool_rec t = tool_rec_of(c.tool);
    insert_model ins = real_insert(t, 100 * std::max(g.hi.x - g.lo.x, g.hi.y - g.lo.y), c.mode, c.choice);
    const double R = c.tool.cr, h = std::min(R, 0.05 * c.tool.width);
    std::vector<vec3> pl = polyline(c.prof);
    std::vector<vec3> at;       /* the cutting moves' reference points */
    vec3 d = pol(c.pass_deg), e{-d.y, d.x, 0};
    std::vector<double> across;
    k.worst = swept_least(ins, r.moves, pl, &k.where);
    for (const move &m : r.moves) {
        if (!cutting(m))
            continue;
        for (const vec3 &p : along(m, h))
            at.push_back(p);
        double dx = m.q.x - m.p.x, dy = m.q.y - m.p.y, len = std::hypot(dx, dy);
        if (m.code == 1 && len > 0 && dx * d.x + dy * d.y > (1 - 1e-9) * len) {
            across.push_back(m.p.x * e.x + m.p.y * e.y);
            k.plunges++;
        }
    }
    std::sort(across.begin(), across.end());
    for (size_t i = 1; i < across.size(); i++)
        k.widest = std::max(k.widest, across[i] - across[i - 1]);
    /* the outline placed at a reference point: how far q lies outside it */
    auto outside = [&](const vec3 &q) {
        double best = 1e300;
        for (const vec3 &p : at) {
            std::vector<vec3> hull;
            for (const vec3 &v : ins.hull)
                hull.push_back({p.x + v.x, p.y + v.y, 0});
            best = std::min(best, poly_seg_dist(hull, q, q) - ins.cr);
            if (best <= 0)
                break;
        }
        return best;
    };
    /* inside the groove, off the profile by more than the corner, the
    ** stock to be left and the tolerance */
    const int n = 12;
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++) {
            vec3 q{g.lo.x + (g.hi.x - g.lo.x) * i / n, g.lo.y + (g.hi.y - g.lo.y) * j / n, 0};
            if (dist_to(c.prof, q) <= R + leave + 2 * c.tol)
                continue;
            k.uncut = std::max(k.uncut, outside(q));
        }
    /* the walls and the bottom, but for the insert's corner in each inside
    ** corner: within the stock to be left of some cut */
    for (const seg &s : c.prof) {
        bool in_groove = std::min(s.p.x, s.q.x) >= g.lo.x - 1e-9 * std::fabs(g.lo.x) - 1e-12 &&
                         std::max(s.p.x, s.q.x) <= g.hi.x + 1e-9 * std::fabs(g.hi.x) + 1e-12 &&
                         std::min(s.p.y, s.q.y) >= g.lo.y - 1e-9 * std::fabs(g.lo.y) - 1e-12 &&
                         std::max(s.p.y, s.q.y) <= g.hi.y + 1e-9 * std::fabs(g.hi.y) + 1e-12;
        if (!in_groove)
            continue;
        double len = std::hypot(s.q.x - s.p.x, s.q.y - s.p.y);
        for (int i = 0; i <= n; i++) {
            double a = (2 * R + (len - 4 * R) * i / n) / len;
            if (a < 0 || a > 1)
                continue;
            vec3 q{s.p.x + (s.q.x - s.p.x) * a, s.p.y + (s.q.y - s.p.y) * a, 0};
            k.wall = std::max(k.wall, outside(q) - leave);
        }
    }
    return k;
}

/* Grooves as wide as the insert, a little wider and much wider, roughed,
** and roughed and finished (one finishing offset, a spring pass; the much
** wider one also with allowances), on every side, at every size. */
TEST(Groove, CutToItsWidthAndDepth)
{
    struct width_case {
        const char *what;
        double      times;          /* the groove's width in insert widths */
        int         kind;           /* 0 rough, 2 both */
        double      allow1, allow2; /* in insert widths */
    } widths[] = {
        {"exactly the insert's width, roughed", 1, 0, 0, 0},
        {"exactly the insert's width, roughed and finished", 1, 2, 0, 0},
        {"a little wider", 1.1, 0, 0, 0},
        {"a little wider, finished", 1.1, 2, 0, 0},
        {"much wider", 4.3, 0, 0, 0},
        {"much wider, finished", 4.3, 2, 0, 0},
        {"much wider, stock left on the walls and more on the bottom", 4.3, 0, 0.02, 0.05},
    };
    for (const size_case &z : sizes)
        for (const side_case &sd : sides)
            for (const width_case &w : widths) {
                SCOPED_TRACE(std::string(z.what) + ", " + sd.what + ", " + w.what);
                const double G = w.times * z.width;
                run_case c = groove_case(sd, z, G, w.kind);
                c.allow1 = w.allow1 * z.width;
                c.allow2 = w.allow2 * z.width;
                c.spring = w.kind == 2;
                c.check = true;
                groove_geom g = groove(sd.kind, z.s, G, z.depth);
                run_result r = run(c);
                EXPECT_EQ(r.check_rc, 0) << "refused with message " << r.why.msg;
                ASSERT_EQ(r.rc, 0) << "message " << lathe_nothing_reason();
                /* the stock left on the walls (allowance 1 across the axis)
                ** and on the bottom (allowance 2): the larger bounds both */
                double leave = std::max(c.allow1, c.allow2);
                measured k = measure_groove(c, r, g, leave);
                EXPECT_GE(k.worst, -c.tol) << "the insert cuts in: " << k.where;
                EXPECT_GT(k.plunges, 0);
                EXPECT_LE(k.widest, z.width - 2 * z.corner + c.tol) << "plunges too far apart";
                EXPECT_LE(k.uncut, c.tol) << "part of the groove is left";
                EXPECT_LE(k.wall, c.tol) << "a wall or the bottom is not reached";
                if (w.times == 1) {
                    EXPECT_EQ(k.plunges, w.kind == 2 ? 2 : 1) << "one plunge a cut (and the spring pass)";
                }
            }
}

/* What cannot be cut is refused before anything is written, by the message
** that names the cause: a groove narrower than the grooving insert, one the
** allowances on its walls make too narrow, a turning insert that cannot
** plunge, a grooving insert whose flanks do not stand along the pass. */
TEST(Groove, RefusedWithTheCause)
{
    struct refusal {
        const char *what;
        double      times;          /* the groove's width in insert widths */
        double      walls;          /* the allowance on the walls, in insert widths */
        int         tool;           /* 0 the grooving insert, 1 the turning insert R0.8 */
        double      pass_deg;       /* 0: the side's */
        int         msg;
    } refusals[] = {
        {"a narrower groove", 0.9, 0, 0, 0, 4740},
        {"wide enough but for the allowance on its walls", 1.05, 0.1, 0, 0, 4741},
        {"a turning insert", 1.5, 0, 1, 0, 4742},
        {"flanks across the pass", 2, 0, 0, -1, 4743},
    };
    for (const size_case &z : sizes)
        for (const side_case &sd : sides)
            for (const refusal &f : refusals) {
                SCOPED_TRACE(std::string(z.what) + ", " + sd.what + ", " + f.what);
                const double G = f.times * z.width;
                run_case c = groove_case(sd, z, G, 0);
                /* allowance 1 on faces across the spindle's axis, 2 on
                ** diameters: a face groove's walls are diameters */
                (sd.kind == FACE ? c.allow2 : c.allow1) = f.walls * z.width;
                if (f.tool == 1)
                    c.tool = {sd.flank_deg - 5, sd.flank_deg - 85, 0, 8 * z.corner, 0, 0, 1};
                if (f.pass_deg < 0)
                    c.pass_deg = std::fmod(sd.pass_deg + 90, 360);
                c.check = true;
                run_result r = run(c);
                EXPECT_EQ(r.check_rc, -1);
                EXPECT_EQ(r.why.msg, f.msg);
                if (f.msg == 4740 || f.msg == 4741) {
                    EXPECT_NEAR(r.why.width, z.width, 1e-9 * z.width);
                    EXPECT_LT(r.why.room, z.width);
                }
                if (f.msg == 4740 || f.msg == 4741 || f.msg == 4742) {
                    groove_geom g = groove(sd.kind, z.s, G, z.depth);
                    const double t = 2 * c.tol;
                    EXPECT_NEAR(r.why.x0, g.lo.x, t);
                    EXPECT_NEAR(r.why.x1, g.hi.x, t);
                    EXPECT_NEAR(r.why.y0, g.lo.y, t);
                    EXPECT_NEAR(r.why.y1, g.hi.y, t);
                    EXPECT_GT(r.why.left, c.tol);
                }
            }
}

} // namespace

namespace {

/* Only a groove is refused: the second form plunging beside a step with a
** turning insert cuts as it did (what it leaves in the step's corner is the
** roughing's), while on a shaft with a groove the same insert's plunges
** are refused, the groove named; at three sizes. */
TEST(Groove, OnlyAGrooveIsRefused)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(s);
        const tool_case turning = {85, 5, 0, 0.8 * s, 0, 0, 1};
        run_case c{};
        c.prof = {L(-100 * s, 10 * s, -70 * s, 10 * s), L(-70 * s, 10 * s, -70 * s, 20 * s),
                  L(-70 * s, 20 * s, -40 * s, 20 * s)};
        c.tool = turning;
        c.mode = 2;
        c.choice = 1;
        c.pass_deg = 270;
        c.rough = 1 * s;
        c.fstep = 0.2 * s;
        c.fpasses = 1;
        c.home = {-20 * s, 40 * s, 0};
        c.tol = 0.02 * s;
        c.check = true;
        run_result r = run(c);
        EXPECT_EQ(r.check_rc, 0) << "message " << r.why.msg;
        EXPECT_EQ(r.rc, 0);
        c.prof = {L(-100 * s, 10 * s, -70 * s, 10 * s), L(-70 * s, 10 * s, -70 * s, 20 * s),
                  L(-70 * s, 20 * s, -58 * s, 20 * s), L(-58 * s, 20 * s, -58 * s, 17 * s),
                  L(-58 * s, 17 * s, -54 * s, 17 * s), L(-54 * s, 17 * s, -54 * s, 20 * s),
                  L(-54 * s, 20 * s, -40 * s, 20 * s)};
        r = run(c);
        EXPECT_EQ(r.check_rc, -1);
        EXPECT_EQ(r.why.msg, 4742);
        EXPECT_NEAR(r.why.x0, -58 * s, 2 * c.tol);
        EXPECT_NEAR(r.why.x1, -54 * s, 2 * c.tol);
        EXPECT_NEAR(r.why.y0, 17 * s, 2 * c.tol);
        EXPECT_NEAR(r.why.y1, 20 * s, 2 * c.tol);
    }
}

} // namespace
