/*
** library_test.cpp -- the shipped library's lathe tools as a machinist
** reads them: each insert's outline, built the way the turning operation
** builds it, has the insert's angle and nose radius, its body on the side
** away from the cut (toward the tailstock, +X, for a tool cutting toward
** the chuck), the operation's side on the body's side, and the programmed
** tip where the nose meets the cut. The turning inserts then rough and
** finish a shaft without cutting into it.
*/
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "toolpath/cut_menu.h"
#include "toolpath/o2d.h"
#include "toolpath/tool_dsp.h"
#include "turn_fix.h"

using namespace tfx;

namespace {

struct lib_case {
    int         n;
    const char *what;
    int         four;
    double      angle;          /* between the flanks, degrees */
    double      nose;
    double      width;          /* grooving: across its two corners */
    vec3        body;           /* the way the insert's body leaves the nose */
    vec3        tip;            /* the way the programmed tip lies from the nose centre */
    double      cut_deg;        /* the way it cuts: a profile run that way has the tool on the body's side */
};

const lib_case lib_cases[] = {
    {1, "turning insert, toward the chuck", 0, 80, 0.031, 0, {1, 1, 0}, {-1, -1, 0}, 180},
    {2, "facing insert", 0, 55, 0.015, 0, {1, 1, 0}, {-1, -1, 0}, 270},
    {3, "boring bar, toward the chuck inside a bore", 0, 80, 0.008, 0, {1, -1, 0}, {-1, 1, 0}, 180},
    {4, "grooving, 1/8 wide", 1, 0, 0.005, 0.125, {0, 1, 0}, {-1, -1, 0}, 180},
    {5, "threading, 60 degrees", 0, 60, 0.004, 0, {0, 1, 0}, {0, -1, 0}, 180},
    {6, "back turning, toward the tailstock", 0, 80, 0.031, 0, {-1, 1, 0}, {1, -1, 0}, 0},
};

double ang_between(const vec3 &a, const vec3 &b)
{
    double c = (a.x * b.x + a.y * b.y) / (std::hypot(a.x, a.y) * std::hypot(b.x, b.y));
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180 / PI;
}

/* Same quadrant (or axis) as the expected direction: each non-zero
** component of the same sign, a zero one small. */
bool points_like(const vec3 &v, const vec3 &want)
{
    double L = std::hypot(v.x, v.y);
    double x = v.x / L, y = v.y / L;
    auto ok = [](double c, double w) { return w == 0 ? std::fabs(c) < 0.1 : c * w > 0.05; };
    return ok(x, want.x) && ok(y, want.y);
}

class LatheLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *src = std::getenv("QX_SOURCE_DIR");
        ASSERT_NE(src, nullptr);
        tlib_file_set((std::string(src) + "/resources/quirmex.tol").c_str());
        tlib_forget();
    }
};

TEST_F(LatheLibrary, LatheToolsGiveTheirInsertsOutline)
{
    for (const lib_case &c : lib_cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + c.what);
        ASSERT_EQ(tlib_select(TLIB_LATHE, c.n), 0);
        ASSERT_EQ(+tool_cur.number, c.n);
        lathe_op op{};
        op.mode = LATHE_ROUGH_A;
        op.flags = (uint32_t)LATHE_ROUGH_A | (uint32_t)LATHE_FINISH;
        op.box_min = {-10, -10, 0};
        op.box_max = {10, 10, 0};
        op.pass_dir = pol(c.cut_deg);
        lathe_vals.cut_choice = 1;          /* the whole edge: the insert as it is */
        lathe_cur = &op;
        o2d_insert sh;
        ASSERT_EQ(o2d_tool_shape(&sh), 0);
        lathe_cur = nullptr;
        EXPECT_EQ(sh.count, c.four ? 4u : 3u);
        EXPECT_DOUBLE_EQ(sh.v[0].radius, c.nose);
        EXPECT_DOUBLE_EQ(tool_cur.corner_radius, c.nose);
        /* a contact at vertex k puts the reference at the contact plus its
        ** position: the vertex lies at minus the position from the nose */
        vec3 f0 = {-sh.v[0].pos.x, -sh.v[0].pos.y, 0};
        vec3 body;
        if (!c.four) {
            vec3 f2 = {-sh.v[2].pos.x, -sh.v[2].pos.y, 0};
            EXPECT_NEAR(ang_between(f0, f2), c.angle, 1e-9);
            double l0 = std::hypot(f0.x, f0.y), l2 = std::hypot(f2.x, f2.y);
            body = {f0.x / l0 + f2.x / l2, f0.y / l0 + f2.y / l2, 0};
        } else {
            /* two corners the width less the corner radii apart, across
            ** parallel flanks */
            vec3 c2 = {-sh.v[2].pos.x, -sh.v[2].pos.y, 0};
            vec3 c1 = {-sh.v[1].pos.x, -sh.v[1].pos.y, 0};
            vec3 f3 = {-sh.v[3].pos.x, -sh.v[3].pos.y, 0};
            EXPECT_NEAR(std::hypot(c2.x - c1.x, c2.y - c1.y), c.width - 2 * c.nose, 1e-12);
            vec3 fa = {f0.x - c1.x, f0.y - c1.y, 0}, fb = {f3.x - c2.x, f3.y - c2.y, 0};
            EXPECT_NEAR(ang_between(fa, fb), 0, 1e-9);
            EXPECT_NEAR(ang_between(fa, {c2.x - c1.x, c2.y - c1.y, 0}), 90, 1e-9);
            body = fa;
        }
        EXPECT_TRUE(points_like(body, c.body)) << body.x << " " << body.y;
        /* a profile run the way the tool cuts: the side puts the tool on
        ** its body's side (side 1: right of the run) */
        lathe_op run{};
        vec3 d = pol(c.cut_deg);
        run.start_pt = {0, 0, 0};
        run.end_pt = {10 * d.x, 10 * d.y, 0};
        run.side = 7;
        lathe_side_from_tool(&run);
        ASSERT_LE(run.side, 1u);
        vec3 toward = run.side ? vec3{d.y, -d.x, 0} : vec3{-d.y, d.x, 0};
        EXPECT_GT(toward.x * body.x + toward.y * body.y, 0) << "side " << run.side;
        /* the tool display and the motion file's depth offset take the nose
        ** centre from the tip along the orientation code's direction */
        vec3 t;
        tool_dsp_tip_dir(&t);
        EXPECT_TRUE(points_like({-t.x, -t.y, 0}, c.tip)) << t.x << " " << t.y;
    }
}

/* Choosing a tool fills the Turn form from its entry, but the lead-in
** angle and length beside the tool angle are the form's own: they keep what
** they held (the menu's 45 and 0, or what the user typed), and the insert
** keeps its edges whatever the form shows. */
TEST_F(LatheLibrary, ChoosingAToolKeepsTheLeadIn)
{
    cut_param_block keep = cut_params;
    for (const char *typed : {"45", "30"}) {
        std::snprintf(cut_params.lathe_text[1], sizeof cut_params.lathe_text[1], "%s", typed);
        std::snprintf(cut_params.lathe_text[2], sizeof cut_params.lathe_text[2], "0.5");
        for (int n : {1, 6}) {
            SCOPED_TRACE(std::string(typed) + " tool " + std::to_string(n));
            ASSERT_EQ(tlib_select(TLIB_LATHE, n), 0);
            EXPECT_STREQ(cut_params.lathe_text[1], typed);
            EXPECT_STREQ(cut_params.lathe_text[2], "0.5");
            EXPECT_EQ(cut_text_value(cut_params.lathe_text[0]), n == 1 ? 85 : 95);
            const double edge = tool_cur.dim4;
            EXPECT_EQ(edge, n == 1 ? 5 : 175);
        }
    }
    cut_params = keep;
}

/* The two turning inserts rough and finish a shaft cut their way: their
** outlines, swept along every cutting move, stay off it. */
TEST_F(LatheLibrary, TurningInsertsRoughAndFinishAShaft)
{
    for (int n : {1, 6}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(tlib_select(TLIB_LATHE, n), 0);
        run_case c{};
        c.prof = {L(0, 0, 0, 4), L(0, 4, 10, 4), L(10, 4, 10, 6), L(10, 6, 20, 6), L(20, 6, 20, 8), L(20, 8, 30, 8)};
        c.pass_deg = 0;
        if (n == 1) {
            c.prof = mirrored_x(c.prof, 15);
            c.pass_deg = 180;
        }
        c.tool = {tool_cur.dim3, tool_cur.dim4, tool_cur.dim5, tool_cur.corner_radius, tool_cur.radius,
                  tool_cur.flags, tool_cur.orient_code};
        c.rough = 0.1;
        c.fstep = 0.01;
        c.kind = 2;
        c.fpasses = 1;
        c.cut_choice = 1;
        c.home = {n == 1 ? 40.0 : -10.0, 12, 0};
        run_result r = run(c);
        ASSERT_EQ(r.rc, 0);
        std::vector<vec3> pl = polyline(c.prof, 0.01);
        tool_rec t = tool_cur;
        insert_model ins = real_insert(t, 200);
        int cuts = 0;
        double worst = 1e300;
        for (const move &m : r.moves) {
            if (!cutting(m))
                continue;
            cuts++;
            std::vector<vec3> pts = sweep_points(m);
            for (size_t k = 0; k + 1 < pts.size(); k++)
                worst = std::min(worst, swept_clearance(ins, pts[k], pts[k + 1], pl));
        }
        /* every step of the shaft is roughed: passes at 8 and below */
        EXPECT_GT(cuts, 40);
        EXPECT_GE(worst, -1e-3);
    }
}

} // namespace
