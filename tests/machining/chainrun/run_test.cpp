/*
** run_test.cpp -- a new user cuts along two curves lying on a cylinder with
** the 5-axis machine, and with the 4-axis one (its rotary axis along the
** cylinder's), in the real program, headless, with screenshots: a
** design of the cylinder and two half circles around it at one place (the
** second stored from the far end, so the chain walks one of them reversed),
** saved in the top view, is opened from the command line; the script picks
** NC, the machine, the chain-cut item, clicks the cylinder, picks a
** curve near its start, ends the chain there (it follows the curves' connections), names the output, sets the
** tilt and takes the forms. The output is read back by the
** layout-table reader: both halves cut in one walk round the circle, every
** point in the curve's plane at the tool's offset from the axis, every
** axis at the tilt to the surface normal, in that plane, and no
** incomplete mark; the sample post lists it.
*/
#include <gtest/gtest.h>


#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "curves/isect_curve.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"
#include "machining/cyl_arcs.h"
#include "exchange/motion_read.h"

namespace {

constexpr int W = 1024, H = 768;
constexpr double R = 2.0, L = 6.0, X = 2.4;

/* The session on the machine of the machine menu's item (4 or 5 axes) at
** the tilt in degrees, the cylinder about the line y 0, z zc along X from
** x 0 to L (u the angle from +Y towards +Z, v along X: in the top view the
** curves are lines across it, apart from its iso-lines), its files under
** the stem; the output checked against the closed form. */
void chain_session(const char *stem, int machine, int tilt, double zc)
{
    auto place = [zc](double c, double s, double h) { return vec3{h, c, zc + s}; };
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch(stem, testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;
    uint32_t cyl = cyl_store(R, L, place, 1);
    ASSERT_NE(cyl, 0u);
    ASSERT_NE(cyl_half_store(R, X, X / L, place, cyl, 41, true, false, 1), 0u);
    ASSERT_NE(cyl_half_store(R, X, X / L, place, cyl, 41, true, true, 1), 0u);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "cylinder.dsn", out = d + "chain.inc";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);

    std::vector<std::string> shots;
    auto shot = [&](const char *name) {
        shots.push_back(d + name);
        return "screenshot " + d + name + "\n";
    };
    auto item = [](int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\nwait 150\n"; };
    auto top = [](double x, double y) { return vec3{x, y, 0}; };
    std::string s = "wait 300\n" + shot("01_opened.png") + "key n\nwait 200\n" + item(10) + item(machine) + item(3) +
                    shot("02_chain_item.png") + "click " + program_at(top(0.7 * L, 0)) + "\nwait 300\n" +
                    shot("03_chaining.png") + "click " + program_at(top(X, 0.9 * R)) + "\nwait 200\n" +
                    "click 40 285\nfile " + out + "\nwait 300\n" + "click 580 84\nwait 100\nkey end\nkey backspace\nkey backspace\nkey backspace\ntext " +
                    std::to_string(tilt) + "\nkey tab\nwait 100\n" +
                    shot("04_tool_form.png") + "key return\nwait 300\n" + shot("05_feed_page.png") +
                    "key return\nwait 30000\n" + shot("06_cut.png") + "key escape\nwait 200\n";
    std::string script = d + "run.txt";
    FILE *sf = std::fopen(script.c_str(), "w");
    ASSERT_NE(sf, nullptr);
    std::fputs(s.c_str(), sf);
    std::fclose(sf);
    std::string log = program_run("--script=" + script + " " + design);
    for (const std::string &p : shots)
        EXPECT_TRUE(program_file_written(p)) << p << "\n" << log;
    std::vector<motion_rec> recs;
    std::string why;
    ASSERT_TRUE(read_motion(out, &recs, &why)) << why << "\n" << log;
    /* the library's first tool, a flat end of radius 0.25: its reference
    ** point sits 0.25 from the contact across the axis, towards the normal */
    const double a = tilt * M_PI / 180, off = 0.25;
    const double rxy = std::hypot(R + off * std::cos(a), off * std::sin(a));
    int cuts = 0, upper = 0, lower = 0;
    double prev_angle = 0;
    int turn = 0;
    bool in = false;     /* within a pass: after its approach (222), up to its end (220) */
    for (const motion_rec &r : recs) {
        EXPECT_NE(r.code, 210) << "a text record: the output is marked";
        in = r.code == 222 ? true : r.code == 220 ? false : in;
        if (!in || r.code != 101)
            continue;
        ASSERT_GE(r.f.size(), 6u);
        vec3 p = {r.f[0], r.f[1], r.f[2] - zc};
        vec3 ax = {r.f[3], r.f[4], r.f[5]};
        EXPECT_NEAR(p.x, X, 1e-4);
        EXPECT_NEAR(std::hypot(p.y, p.z), rxy, 1e-4);
        /* square to the rotary axis (and to the cylinder's) on either machine */
        EXPECT_NEAR(ax.x, 0.0, 1e-5);
        EXPECT_NEAR(std::hypot(ax.y, ax.z), 1.0, 1e-5);
        /* the contact's normal: the point's direction turned back by the
        ** offset's share along the walk, either way round */
        double phi = std::atan2(p.z, p.y), delta = std::atan2(off * std::sin(a), R + off * std::cos(a));
        double c1 = ax.y * std::cos(phi - delta) + ax.z * std::sin(phi - delta);
        double c2 = ax.y * std::cos(phi + delta) + ax.z * std::sin(phi + delta);
        EXPECT_TRUE(std::fabs(c1 - std::sin(a)) < 1e-4 || std::fabs(c2 - std::sin(a)) < 1e-4) << c1 << " " << c2;
        /* one walk round the circle: the angle runs one way throughout */
        if (cuts > 0) {
            double step = std::remainder(phi - prev_angle, 2 * M_PI);
            int t = step > 1e-6 ? 1 : step < -1e-6 ? -1 : 0;
            if (t != 0 && turn != 0) {
                EXPECT_EQ(t, turn) << phi;
            }
            if (t != 0)
                turn = t;
        }
        prev_angle = phi;
        (p.z > 0 ? upper : lower)++;
        cuts++;
    }
    EXPECT_GT(upper, 10) << log;
    EXPECT_GT(lower, 10) << log;
    /* the sample post lists every record of the multi-axis file */
    std::string list = d + "chain.txt", cmd = std::string(getenv("QX_BIN_DIR")) + "/qxpost -l '" + out + "' '" + list + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    EXPECT_FALSE(program_file(list).empty());
    std::printf("screenshots in %s: %d cut positions, %d on the first half, %d on the second\n", d.c_str(), cuts,
                upper, lower);
    plat_shutdown();
}

}  // namespace

TEST(ChainRun, TwoCurvesOnACylinderCutWithTheAxisTilted60)
{
    /* above the reference height 0 */
    chain_session("quirmex_chain", 5, 60, 3.0);
}

/* The 4-axis machine as it starts: its rotary axis X through the origin,
** the axis bent square to it, the reference height measured along the
** tool axis from it. The cylinder lies on the rotary axis, as a part held
** in the rotary table does; its tilted axis is square to X already. */
TEST(ChainRun, TwoCurvesOnACylinderCutOnThe4AxisMachine)
{
    chain_session("quirmex_chain4", 4, 30, 0.0);
}
