/*
** mm_test.cpp -- a stepped shaft as a new user draws it in millimetres
** (and the same in inches), at three sizes: the spindle speed the feed page
** proposes comes from the largest diameter the operation turns; the
** roughing takes the stock off whichever way round its chain runs and never
** cuts into the shaft; where the choices leave nothing to cut, the message
** names the choice to change.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/units.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mat.h"
#include "toolpath/mfile.h"
#include "turn_fix.h"

using namespace tfx;

namespace {

/* The shaft: diameter 20 toward the chuck, 40 toward the free end. */
std::vector<seg> mm_shaft(double s)
{
    return {L(-100 * s, 10 * s, -70 * s, 10 * s), L(-70 * s, 10 * s, -70 * s, 20 * s),
            L(-70 * s, 20 * s, -40 * s, 20 * s)};
}

/* The bar, a rectangle from the axis (-105, 0) to (-35, 25), chained from
** its right side: over the top (as the roughing wants it) or round by the
** axis (the other way round the same rectangle). */
std::vector<seg> mm_stock(double s, bool by_axis)
{
    if (!by_axis)
        return {L(-35 * s, 0, -35 * s, 25 * s), L(-35 * s, 25 * s, -105 * s, 25 * s), L(-105 * s, 25 * s, -105 * s, 0)};
    return {L(-35 * s, 25 * s, -35 * s, 0), L(-35 * s, 0, -105 * s, 0), L(-105 * s, 0, -105 * s, 25 * s)};
}

std::string mat_dir()
{
    static std::string d;
    if (d.empty()) {
        char t[] = "/tmp/qx_turnmm_XXXXXX";
        d = mkdtemp(t);
    }
    return d;
}

/* A chained profile (and stock) of an open turning operation, as the
** feed page finds them. */
struct open_op {
    lathe_op op{};
    open_op(const std::vector<seg> &prof, const std::vector<seg> &stock, int kind)
    {
        db_header_new();
        db_reset_end(DSN_HEADER_SIZE);
        db_clear();
        chain_params cp{0, 2, 0, 0, 0.0, nullptr};
        EXPECT_EQ(chain_begin(16, 0, 1, &cp), 0);
        chain_of(make_entities(prof), 0);
        if (!stock.empty())
            chain_of(make_entities(stock), 1);
        op.mode = LATHE_ROUGH_A;
        lathe_vals.cut_kind = (int8_t)kind;
        lathe_cur = &op;
    }
    ~open_op()
    {
        lathe_cur = nullptr;
        chain_end();
    }
};

/* One material, Bar, at the surface speed V in the units' library, and a
** lathe tool that takes its speeds from it. */
void bar_material(double V, bool metric)
{
    char text[128];
    std::snprintf(text, sizeof text, "version 2.0\n1, Bar, %.9g, 0.1\n", V);
    const std::string name = mat_dir() + (metric ? "/turn_mm.mat" : "/turn.mat");
    FILE *f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
    mat_file_set((mat_dir() + "/turn.mat").c_str());
    tool_cur = tool_rec{};
    tool_cur.kind = TLIB_LATHE;
    tool_cur.mat_column = 1;
    tool_cur.chip_factor = 1;
    cut_params.css = 0;
}

TEST(TurnSpeed, FromTheLargestDiameterTurned)
{
    struct row {
        const char *what;
        int kind;               /* 0 rough, 1 finish */
        bool stock;
        double radius;          /* the largest radius turned, at size 1 */
    } rows[] = {
        {"roughing from the bar", 0, true, 25},
        {"finishing the shaft", 1, true, 20},
        {"roughing without a bar chained", 0, false, 20},
    };
    for (int metric : {1, 0})
        for (double s : {1e-3, 1.0, 1e3})
            for (const row &r : rows)
                for (bool tip : {false, true}) {
                /* the depth offset the last tool written left (programmed at
                ** its tip) moves the points written, not the part */
                mfile_depth_set(tip ? 0.8 * s : 0);
                SCOPED_TRACE(std::string(r.what) + (metric ? " mm " : " inch ") + std::to_string(s) +
                             (tip ? " after a tool programmed at its tip" : ""));
                if (metric)
                    units_set_metric(0);
                else
                    units_set_inch(0);
                /* a surface speed in scale with the shaft: the same spindle
                ** speed at every size */
                const double V = 150 * s;
                bar_material(V, metric);
                tool_cur.orient_code = 1;
                open_op o(mm_shaft(s), r.stock ? mm_stock(s, false) : std::vector<seg>{}, r.kind);
                ASSERT_EQ(mat_select(1), 0);
                const double R = r.radius * s, K = metric ? 1000 : 12;
                const double rpm = std::trunc(V * K / (PI * 2 * R));
                EXPECT_NEAR(mat_calc_value(0), 2 * R, 1e-12 * R);
                EXPECT_EQ(mat_calc_value(5), rpm);
                EXPECT_EQ(std::string(cut_params.spindle), std::to_string((long)rpm));
            }
    mfile_depth_clear();
    /* with no operation open no diameter is known: nothing is proposed */
    units_set_metric(0);
    std::snprintf(cut_params.spindle, sizeof cut_params.spindle, "777");
    ASSERT_EQ(lathe_cur, nullptr);
    mat_select(1);
    EXPECT_EQ(std::string(cut_params.spindle), "777");
    units_set_inch(0);
}

/* The speed the feed page proposes follows each operation's diameter,
** whichever way the spindle turns: a spindle set to turn counter-clockwise
** is no value of the user's own that would keep the last operation's speed
** while the page's lines show the new one. */
TEST(TurnSpeed, FollowsEachOperationWhicheverWayTheSpindleTurns)
{
    units_set_metric(0);
    bar_material(91.44, true);
    auto rpm = [](double d) { return (long)std::trunc(91.44 * 1000 / (PI * d)); };
    for (int turns : {1, -1}) {
        SCOPED_TRACE(turns);
        {
            open_op bar(mm_shaft(1), mm_stock(1, false), 0);
            ASSERT_EQ(mat_select(1), 0);
            EXPECT_EQ(std::string(cut_params.spindle), std::to_string(rpm(50)));
            /* the page taken with the spindle's direction chosen */
            tool_spindle_set(TLIB_LATHE, turns * std::strtol(cut_params.spindle, nullptr, 10));
            mat_take_feeds();
            EXPECT_EQ(mat_num(), 1);
        }
        open_op shaft(mm_shaft(1), {}, 1);
        mat_feeds(0);
        EXPECT_EQ(mat_calc_value(0), 40);
        EXPECT_EQ(mat_calc_value(5), rpm(40));
        EXPECT_EQ(std::string(cut_params.spindle), std::to_string(rpm(40)));
        tool_spindle_set(TLIB_LATHE, 1);
    }
    units_set_inch(0);
}

/* The library's turning insert R0.8 (edges at 85 and 5 degrees: it cuts
** toward the chuck) and the back-turning one mirrored from it. */
tool_case mm_front(double s) { return {85, 5, 0, 0.8 * s, 0, 0, 1}; }
tool_case mm_back(double s) { return {95, 175, 0, 0.8 * s, 0, 0, 3}; }

run_case mm_case(double s, const tool_case &t, double pass_deg, int choice)
{
    run_case c{};
    c.prof = mm_shaft(s);
    c.tool = t;
    c.mode = 0;
    c.choice = choice;
    c.pass_deg = pass_deg;
    c.rough = 1 * s;
    c.fstep = 0.2 * s;
    c.kind = 0;
    c.fpasses = 1;
    c.cut_choice = 0;
    c.home = {pass_deg > 90 ? -20 * s : -120 * s, 40 * s, 0};
    c.tol = 0.02 * s;
    return c;
}

/* Every cutting move of a run, its nose centre sampled along it, keeps the
** nose radius off the exact shaft (less the tolerance) and stays out of it;
** the least margin found. */
std::string g_where;
double worst_nose(const run_case &c, const run_result &r, int *inside)
{
    std::vector<vec3> pl = polyline(c.prof, c.tool.cr / 4);
    double worst = 1e300;
    *inside = 0;
    for (const move &m : r.moves) {
        if (!cutting(m))
            continue;
        for (const vec3 &p : along(m, c.tool.cr / 8)) {
            double d = dist_to(c.prof, p) - c.tool.cr;
            if (d < worst) {
                char b[200];
                std::snprintf(b, sizeof b, "code %d %g %g -> %g %g at %g %g", m.code, m.p.x, m.p.y, m.q.x, m.q.y, p.x, p.y);
                g_where = b;
            }
            worst = std::min(worst, d);
            *inside += in_part(pl, p);
        }
    }
    return worst;
}

/* The heights of the horizontal feed passes over x. */
std::vector<double> pass_heights(const run_result &r, double x, double s)
{
    std::vector<double> v;
    for (const move &m : r.moves)
        if (m.code == 1 && std::fabs(m.p.y - m.q.y) < 1e-6 * s && std::min(m.p.x, m.q.x) <= x &&
            std::max(m.p.x, m.q.x) >= x)
            v.push_back(m.p.y);
    std::sort(v.begin(), v.end());
    return v;
}

TEST(TurnMm, TheBarIsTurnedWhicheverWayItsChainRuns)
{
    for (double s : {1e-3, 1.0, 1e3})
        for (bool by_axis : {false, true}) {
            SCOPED_TRACE(std::to_string(s) + (by_axis ? " stock chained by the axis" : " stock chained over the top"));
            run_case c = mm_case(s, mm_front(s), 180, 0);
            c.stock = mm_stock(s, by_axis);
            run_result r = run(c);
            EXPECT_EQ(r.rc, 0) << "nothing to cut, message " << lathe_nothing_reason();
            if (r.rc != 0)
                continue;
            int cuts = 0;
            for (const move &m : r.moves)
                cuts += cutting(m);
            ASSERT_GT(cuts, 4);
            int inside = 0;
            EXPECT_GE(worst_nose(c, r, &inside), -c.tol) << g_where;
            EXPECT_EQ(inside, 0);
            /* over the larger diameter the bar comes off from its top down to
            ** within a rough step of the nose's keep-off, a step at a time */
            const double cr = c.tool.cr, step = c.rough;
            for (double x : {-68.0, -55.0, -42.0}) {
                SCOPED_TRACE(x);
                std::vector<double> h = pass_heights(r, x * s, s);
                ASSERT_FALSE(h.empty());
                EXPECT_LE(h.front() - (20 * s + cr), step * (1 + 1e-6));
                EXPECT_GE(h.front() - (20 * s + cr), -c.tol);
                EXPECT_GE(h.back(), 25 * s - step);
                for (size_t i = 1; i < h.size(); i++)
                    EXPECT_LE(h[i] - h[i - 1], step * (1 + 1e-6));
            }
        }
}

/* Without a bar the profile's own box holds stock only below the shoulder,
** where an insert cutting toward the chuck cannot reach: the message says
** to turn from the other side. Turned from the left with the back-turning
** insert the same box is cut, down to the smaller diameter. */
TEST(TurnMm, WhatTheBoxLeavesToTheDirection)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(s);
        run_case c = mm_case(s, mm_front(s), 180, 0);
        run_result r = run(c);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(lathe_nothing_reason(), 4561);
        run_case b = mm_case(s, mm_back(s), 0, 1);
        r = run(b);
        ASSERT_EQ(r.rc, 0);
        int inside = 0;
        EXPECT_GE(worst_nose(b, r, &inside), -b.tol);
        EXPECT_EQ(inside, 0);
        for (double x : {-95.0, -80.0, -72.0}) {
            SCOPED_TRACE(x);
            std::vector<double> h = pass_heights(r, x * s, s);
            ASSERT_FALSE(h.empty());
            EXPECT_LE(h.front() - (10 * s + b.tool.cr), b.rough * (1 + 1e-6));
        }
    }
}

/* Finishing the same shaft from the bar: the passes run at their offsets
** down to the nose radius itself over the larger diameter, never nearer. */
TEST(TurnMm, FinishingComesDownToTheNoseRadius)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(s);
        run_case c = mm_case(s, mm_front(s), 180, 0);
        c.stock = mm_stock(s, false);
        c.kind = 1;
        c.fpasses = 2;
        run_result r = run(c);
        ASSERT_EQ(r.rc, 0) << "nothing to cut, message " << lathe_nothing_reason();
        int inside = 0;
        EXPECT_GE(worst_nose(c, r, &inside), -c.tol) << g_where;
        EXPECT_EQ(inside, 0);
        /* over x -55 the passes stand a finish step apart, the last at the
        ** nose radius */
        std::vector<double> h = pass_heights(r, -55 * s, s);
        ASSERT_EQ(h.size(), 2u);
        EXPECT_NEAR(h[0], 20 * s + c.tool.cr, c.tol);
        EXPECT_NEAR(h[1] - h[0], c.fstep, c.tol);
    }
}

/* The other turning forms on a shaft with a groove, from the bar, at three
** sizes: facing the free end, finishing with the library's grooving insert
** and the second roughing form. The insert's outline swept along every
** cutting move keeps off the exact shaft, and nothing runs inside it. */
TEST(TurnMm, FacingGroovingAndTheSecondFormFromTheBar)
{
    struct row {
        const char *what;
        int mode, choice, kind;
        double pass_deg;
        int tool;               /* 0 the turning insert, 1 back turning, 2 grooving */
    } rows[] = {
        {"facing the free end", 1, 0, 0, 270, 0},
        {"finishing with the grooving insert", 0, 0, 1, 180, 2},
        {"roughing, the second form", 2, 4, 0, 270, 1},
    };
    for (double s : {1e-3, 1.0, 1e3})
        for (const row &w : rows) {
            SCOPED_TRACE(std::string(w.what) + " " + std::to_string(s));
            const tool_case tools[3] = {mm_front(s), mm_back(s), {90, 90, 0, 0.1 * s, 3 * s, 1, 1}};
            run_case c = mm_case(s, tools[w.tool], w.pass_deg, w.choice);
            c.prof = {L(-100 * s, 10 * s, -70 * s, 10 * s), L(-70 * s, 10 * s, -70 * s, 20 * s),
                      L(-70 * s, 20 * s, -58 * s, 20 * s), L(-58 * s, 20 * s, -58 * s, 17 * s),
                      L(-58 * s, 17 * s, -54 * s, 17 * s), L(-54 * s, 17 * s, -54 * s, 20 * s),
                      L(-54 * s, 20 * s, -40 * s, 20 * s)};
            c.stock = mm_stock(s, false);
            c.mode = w.mode;
            c.kind = w.kind;
            run_result r = run(c);
            ASSERT_EQ(r.rc, 0) << "nothing to cut, message " << lathe_nothing_reason();
            tool_rec t = tool_rec_of(c.tool);
            insert_model ins = real_insert(t, 300 * s, c.mode, c.choice);
            std::vector<vec3> pl = polyline(c.prof, c.tool.cr / 2);
            double worst = 1e300;
            int cuts = 0, inside = 0;
            for (const move &m : r.moves) {
                if (!cutting(m))
                    continue;
                cuts++;
                std::vector<vec3> pts = along(m, c.rough / 4);
                for (size_t i = 0; i + 1 < pts.size(); i++)
                    worst = std::min(worst, swept_clearance(ins, pts[i], pts[i + 1], pl));
                for (const vec3 &p : pts)
                    inside += in_part(pl, p);
            }
            EXPECT_GT(cuts, 2);
            EXPECT_EQ(inside, 0);
            EXPECT_GE(worst, -c.tol);
        }
}

/* The second form cuts only the stretches of its pass lines that end on
** the profile: from this bar, stepping down over the shaft, every line runs
** out into the stock, and the message says so instead of a file without
** passes and no word. */
TEST(TurnMm, TheSecondFormSaysWhenEveryPassRunsOut)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(s);
        run_case c = mm_case(s, mm_back(s), 180, 4);
        c.stock = mm_stock(s, false);
        c.mode = 2;
        run_result r = run(c);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(lathe_nothing_reason(), 4562);
        int cuts = 0;
        for (const move &m : r.moves)
            cuts += cutting(m);
        EXPECT_EQ(cuts, 0);
    }
}

} // namespace
