/*
** run_test.cpp -- a new user cuts along two curves lying on a cylinder with
** the 5-axis machine in the real program, headless, with screenshots: a
** design of the cylinder and two half circles around it at one place (the
** second stored from the far end, so the chain walks one of them reversed),
** saved in the top view, is opened from the command line; the script picks
** NC, the 5-axis machine, the chain-cut item, clicks the cylinder, picks a
** curve near its start, ends the chain there (it follows the curves' connections), names the output, sets the
** tilt to 60 degrees and takes the forms. The output is read back by the
** layout-table reader: both halves cut in one walk round the circle, every
** point in the curve's plane at the tool's offset from the axis, every
** axis at 60 degrees to the surface normal, in that plane, and no
** incomplete mark.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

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
#include "toolpath/core/mread.h"

namespace {

constexpr int W = 1024, H = 768;
constexpr double R = 2.0, L = 6.0, X = 2.4, ZC = 3.0;   /* above the reference height 0 */
const double W2 = 0.70710678118654752440;
const double CIRCLE[9][3] = {{1, 0, 1},    {1, 1, W2},  {0, 1, 1},  {-1, 1, W2}, {-1, 0, 1},
                             {-1, -1, W2}, {0, -1, 1}, {1, -1, W2}, {1, 0, 1}};

/* A cylinder of radius R about the line y 0, z ZC along X from x 0 to L: u the angle's
** quarter arcs on 0..4 (from +Y towards +Z), v along X; normal outwards. In
** the top view its curves are lines across it, apart from its iso-lines. */
uint32_t make_cylinder()
{
    nurbs_surf ns;
    nurbs_surf_init(&ns);
    nurbs_cp *net = nurbs_surf_alloc(&ns, 9, 2, 3, 2);
    ns.n_u = 9;
    ns.n_v = 2;
    ns.order_u = 3;
    ns.order_v = 2;
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 9; i++)
            net[j * 9 + i] = {j * L, R * CIRCLE[i][0], ZC + R * CIRCLE[i][1], CIRCLE[i][2]};
    const double ku[12] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, kv[4] = {0, 0, 1, 1};
    std::memcpy(ns.knots_u, ku, sizeof ku);
    std::memcpy(ns.knots_v, kv, sizeof kv);
    ns.u_range[1] = 4;
    ns.v_range[1] = 1;
    ns.flags = NURBS_RATIONAL;
    ns.u_lines = ns.v_lines = 5;
    uint32_t off = 0;
    int32_t h = -1;
    EXPECT_EQ(nurbs_surf_store(&ns, 1, &off, &h), 0);
    nurbs_surf_free(&ns);
    return off;
}

/* Half of the row at X: the first from angle 0 to pi (u = t), the second
** from 2 pi back to pi (u = 4 - t), each with its 20-byte table. */
uint32_t make_half(uint32_t surface, bool second)
{
    nurbs_curve nc{};
    nurbs_curve_alloc(&nc, 5, 3);
    nc.order = 3;
    nc.n = 5;
    const double kc[8] = {0, 0, 0, 1, 1, 2, 2, 2};
    std::memcpy(nc.knots, kc, sizeof kc);
    for (int i = 0; i < 5; i++) {
        int k = second ? 8 - i : i;
        nc.cps[i] = {X, R * CIRCLE[k][0], ZC + R * CIRCLE[k][1], CIRCLE[k][2]};
    }
    nc.t1 = 2;
    nc.flags = NURBS_RATIONAL;
    uint32_t curve = 0;
    int32_t h = -1;
    EXPECT_EQ(nurbs_curve_store(&nc, 1, &curve, &h), 0);
    nurbs_curve_free(&nc);
    const int n = 41;
    curve_link_head hd{};
    hd.n = n;
    hd.owner[0] = surface;
    hd.s1 = n - 2;
    hd.f1 = 1.0f;
    hd.code = CURVE_LINK_WIDE;
    std::vector<uint8_t> b((uint8_t *)&hd, (uint8_t *)&hd + sizeof hd);
    for (int k = 0; k < n; k++) {
        float t = (float)(2.0 * k / (n - 1));
        float e[5] = {second ? 4 - t : t, (float)(X / L), 0, 0, t};
        b.insert(b.end(), (uint8_t *)e, (uint8_t *)e + 20);
    }
    uint32_t at = db_end();
    ent_put(at, b.data(), (uint32_t)b.size());
    db_set_end(at + (uint32_t)b.size());
    ent_header eh;
    ent_header_get(&eh, curve);
    eh.flags |= ENT_HAS_LINK;
    ent_header_put(curve, &eh);
    return curve;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

}  // namespace

TEST(ChainRun, TwoCurvesOnACylinderCutWithTheAxisTilted60)
{
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch("quirmex_chain", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;
    uint32_t cyl = make_cylinder();
    make_half(cyl, false);
    make_half(cyl, true);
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
    std::string s = "wait 300\n" + shot("01_opened.png") + "key n\nwait 200\n" + item(10) + item(5) + item(3) +
                    shot("02_chain_item.png") + "click " + program_at(top(0.7 * L, 0)) + "\nwait 300\n" +
                    shot("03_chaining.png") + "click " + program_at(top(X, 0.9 * R)) + "\nwait 200\n" +
                    "click 40 285\nfile " + out + "\nwait 300\n" + "click 580 84\nwait 100\nkey end\nkey backspace\nkey backspace\nkey backspace\ntext 60\nkey tab\nwait 100\n" +
                    shot("04_tool_form.png") + "key return\nwait 300\n" + shot("05_feed_page.png") +
                    "key return\nwait 30000\n" + shot("06_cut.png") + "key escape\nwait 200\n";
    std::string script = d + "run.txt";
    FILE *sf = std::fopen(script.c_str(), "w");
    ASSERT_NE(sf, nullptr);
    std::fputs(s.c_str(), sf);
    std::fclose(sf);
    std::string log = program_run("--script=" + script + " " + design);
    for (const std::string &p : shots)
        EXPECT_TRUE(exists(p)) << p << "\n" << log;
    mr_file m = mr_read(out);
    ASSERT_TRUE(m.ok) << log;
    /* the library's first tool, a flat end of radius 0.25: its reference
    ** point sits 0.25 from the contact across the axis, towards the normal */
    const double a = 60 * M_PI / 180, off = 0.25;
    const double rxy = std::hypot(R + off * std::cos(a), off * std::sin(a));
    int cuts = 0, upper = 0, lower = 0;
    double prev_angle = 0;
    int turn = 0;
    bool in = false;     /* within a pass: after its approach (222), up to its end (220) */
    for (const mr_rec &r : m.recs) {
        EXPECT_NE(r.code, 210) << "a text record: the output is marked";
        in = r.code == 222 ? true : r.code == 220 ? false : in;
        if (!in || r.code != 101)
            continue;
        vec3 p = {mr_f32(r.data, 0), mr_f32(r.data, 4), mr_f32(r.data, 8) - ZC};
        vec3 ax = {mr_f32(r.data, 12), mr_f32(r.data, 16), mr_f32(r.data, 20)};
        EXPECT_NEAR(p.x, X, 1e-4);
        EXPECT_NEAR(std::hypot(p.y, p.z), rxy, 1e-4);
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
