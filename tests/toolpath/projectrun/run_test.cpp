/*
** run_test.cpp -- a new user lays a flat pocket path onto a surface in the
** real program, headless, with a screenshot at every step: a design of one
** wavy grid surface, saved in the top view, is opened from the
** command line; the script picks NC, the 5-axis machine, the projection
** item, clicks the surface, names the flat file and the output in the
** dialogs, takes the tool form and its feed page as they come, and the
** projected path is traced. The output is read back by the layout-table
** reader: every point on the surface with the surface normal as its axis,
** or at the miss height, and no incomplete mark.
*/
#include <gtest/gtest.h>


#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "grid_record.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "program_view.h"
#include "surfaces/grid_surf.h"
#include "surfaces/surf.h"
#include "toolpath/core/mfile_fix.h"
#include "toolpath/core/mread.h"

namespace {

constexpr int PRUN_W = 1024, PRUN_H = 768;
constexpr double SX = 10.0, SY = 7.5;

/* The wavy height field over SX x SY and its partials per unit of u, v. */
vec3 wave(double u, double v, int du, int dv)
{
    const double A = 2 * M_PI * 1.5 / 8, B = 2 * M_PI * 1.25 / 6;
    auto d = [](double w, double t, int n, bool sine) {
        double s = std::sin(w * t), c = std::cos(w * t), k = std::pow(w, n);
        int m = (n + (sine ? 0 : 1)) % 4;
        return k * (m == 0 ? s : m == 1 ? c : m == 2 ? -s : -c);
    };
    double z = 0.8 * d(A, u, du, true) * d(B, v, dv, false);
    if (du <= 1 && dv <= 1)
        z += 0.02 * (du ? 1.0 : u) * (dv ? 1.0 : v);
    double x = du == 0 && dv == 0 ? u * SX / 8 : du == 1 && dv == 0 ? SX / 8 : 0;
    double y = du == 0 && dv == 0 ? v * SY / 6 : dv == 1 && du == 0 ? SY / 6 : 0;
    return {x, y, z};
}

uint32_t make_surface()
{
    return grid_record_store(grid_record_hdr(7, 9, 8), [](int i, int j) {
        return grid_node{wave(j, i, 0, 0), wave(j, i, 1, 0), wave(j, i, 0, 1), wave(j, i, 1, 1), 1.0, 1.0};
    });
}

/* A pocket's flat path as a 2-axis pocket writes it: tool, rapid, plunge,
** zigzag passes with compensation on and off, the lift. */
void flat_pocket(const std::string &name)
{
    mf_bytes m;
    /* the library's tool 4, a ball of radius 0.125, programmed at its centre */
    m.rec(7, {0.125, 0.125, 0, 0.125}, 1);
    m.b.back() = 4;
    m.rec(201, {0, 0, 0, 0, 0, 0, 0, 3.0, 0});
    m.rec(0, {1.0, 1.0, 4.0});
    m.rec(0, {1.0, 1.0, 2.5});
    m.rec(11, {1.0, 1.0, 2.0});
    for (int k = 0; k < 9; k++) {
        double y = 1.0 + 0.6 * k, x0 = k % 2 ? 9.0 : 1.0, x1 = k % 2 ? 1.0 : 9.0;
        m.rec(k == 0 ? 41 : 1, {x0, y, 2.0});
        m.rec(k == 8 ? 40 : 1, {x1, y, 2.0});
    }
    m.rec(0, {1.0, 5.8, 4.0});
    m.save(name);
}

}  // namespace

TEST(ProjectRun, PocketPathLaidOntoTheClickedSurfaceIn5Axis)
{
    ASSERT_EQ(program_up(PRUN_W, PRUN_H), 0);
    program_scratch scratch("quirmex_project", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;
    uint32_t off = make_surface();
    grid_hdr gh{};
    ASSERT_EQ(grid_surf_header(&gh, off), 1);
    /* the surface's own height: the Hermite patches through the nodes */
    auto height = [&](double u, double v) { return grid_record_point(gh, u, v).z; };
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "wave.dsn", flat = d + "pocket.inc", out = d + "laid.inc";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    flat_pocket(flat);

    std::vector<std::string> shots;
    auto shot = [&](const char *name) {
        shots.push_back(d + name);
        return "screenshot " + d + name + "\n";
    };
    auto item = [](int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\nwait 150\n"; };
    vec3 mid = wave(4, 3, 0, 0);
    std::string s = "wait 300\n" + shot("01_opened.png") + "key n\nwait 200\n" + item(10) + item(5) +
                    shot("02_five_axis.png") + item(1) + shot("03_project_item.png") + "click " +
                    program_at(mid) + "\nwait 200\nfile " + flat + "\nfile " + out + "\nwait 300\n" + shot("05_tool_form.png") +
                    "key return\nwait 300\n" + shot("06_feed_page.png") + "key return\nwait 300\nkey return\nwait 3000\n" +
                    shot("07_laid.png") + "key escape\nwait 200\n";
    std::string script = d + "run.txt";
    FILE *sf = std::fopen(script.c_str(), "w");
    ASSERT_NE(sf, nullptr);
    std::fputs(s.c_str(), sf);
    std::fclose(sf);
    std::string log = program_run("--script=" + script + " " + design);
    for (const std::string &p : shots)
        EXPECT_TRUE(program_file_written(p)) << p << "\n" << log;
    mr_file m = mr_read(out);
    ASSERT_TRUE(m.ok) << log;
    int on = 0, missed = 0;
    for (const mr_rec &r : m.recs) {
        EXPECT_NE(r.code, 210) << "a text record: the output is marked";
        if (r.code != 101 && r.code != 111 && (r.code < 140 || r.code > 142))
            continue;
        vec3 p = {mr_f32(r.data, 0), mr_f32(r.data, 4), mr_f32(r.data, 8)};
        vec3 a = {mr_f32(r.data, 12), mr_f32(r.data, 16), mr_f32(r.data, 20)};
        EXPECT_NEAR(std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z), 1.0, 1e-5);
        if (p.z == 2.0f) {
            missed++;
            continue;
        }
        /* the ball's centre a radius off the surface along the axis */
        vec3 c = {p.x - 0.125 * a.x, p.y - 0.125 * a.y, p.z - 0.125 * a.z};
        double u = c.x / SX * 8, v = c.y / SY * 6;
        ASSERT_TRUE(u >= -1e-6 && u <= 8 + 1e-6 && v >= -1e-6 && v <= 6 + 1e-6);
        EXPECT_NEAR(c.z, height(u, v), 2e-4) << p.x << " " << p.y;
        on++;
    }
    EXPECT_GT(on, 100) << log;
    EXPECT_EQ(mr_count(m, 41) + mr_count(m, 141), 1);
    EXPECT_EQ(mr_count(m, 40) + mr_count(m, 140), 1);
    std::printf("screenshots in %s: %d points on the surface, %d missed\n", d.c_str(), on, missed);
    plat_shutdown();
}
