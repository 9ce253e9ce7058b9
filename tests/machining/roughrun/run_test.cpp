/*
** run_test.cpp -- a new user roughs a bump in Z levels in the real program,
** headless, with screenshots: a design of one grid surface, saved in the
** top view, is opened from the command line; the script picks NC, the
** 3-axis machine, the roughing item, clicks the surface, keeps the
** rectangle source, takes the tool form and its feed page, picks the
** rectangle's three corners, names the output and lets the levels run.
** The output is read back by the layout-table reader: every cutting move
** at one of the levels, no incomplete mark, and no pass file left in the
** temporary directory.
*/
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "program_view.h"
#include "surfaces/grid_surf.h"
#include "toolpath/core/mfile_fix.h"
#include "toolpath/core/mread.h"

namespace {

constexpr int W = 1024, H = 768;
constexpr double SX = 8.0, SY = 6.0, A = 0.8;

/* A bump over SX x SY: z = A sin(pi u / 4) sin(pi v / 4), u and v on 0..4,
** and its partials per unit of u, v. */
vec3 bump(double u, double v, int du, int dv)
{
    const double k = M_PI / 4;
    auto f = [&](double t, int n) {
        return n == 0 ? std::sin(k * t) : std::cos(k * t) * k;
    };
    double z = A * f(u, du) * f(v, dv);
    double x = du == 0 && dv == 0 ? u * SX / 4 : du == 1 && dv == 0 ? SX / 4 : 0;
    double y = du == 0 && dv == 0 ? v * SY / 4 : dv == 1 && du == 0 ? SY / 4 : 0;
    return {x, y, z};
}

uint32_t make_surface()
{
    const int rows = 5, cols = 5;
    uint32_t off = ent_new(ENT_GRID_SURF, 3, 0, 0, 0);
    grid_hdr h{};
    h.rows = rows;
    h.cols = cols;
    h.u_max = cols - 1;
    h.v_max = rows - 1;
    h.iso_u = h.iso_v = 8;
    ent_put(off + ENT_HDR, &h, sizeof h);
    h.node_offset = off + sizeof(grid_surf_rec);
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            grid_node n{bump(j, i, 0, 0), bump(j, i, 1, 0), bump(j, i, 0, 1), bump(j, i, 1, 1), 1.0, 1.0};
            std::memcpy(grid_surf_node_w(i, j, &h), &n, sizeof n);
        }
    db_set_end(off + sizeof(grid_surf_rec) + (uint32_t)sizeof(grid_node) * rows * cols);
    return off;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

int pass_files_left(const std::string &dir)
{
    int n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            n += std::string(e->d_name).rfind("quirinc", 0) == 0;
        closedir(d);
    }
    return n;
}

}  // namespace

TEST(RoughRun, BumpRoughedInLevelsFromAPickedRectangle)
{
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch("quirmex_rough", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;
    std::string tmp = d + "tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    setenv("TMPDIR", tmp.c_str(), 1);
    make_surface();
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "bump.dsn", out = d + "rough.inc";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);

    std::vector<std::string> shots;
    auto shot = [&](const char *name) {
        shots.push_back(d + name);
        return "screenshot " + d + name + "\n";
    };
    auto item = [](int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\nwait 150\n"; };
    /* point entry in its cursor mode, then the click; the output dialog
    ** opens once the passes are laid onto the surface, and takes the
    ** script's line after the wait */
    auto at = [&](double x, double y) { return item(0) + "click " + program_at({x, y, 0}) + "\nwait 200\n"; };
    vec3 mid = bump(2, 2, 0, 0);
    std::string s = "wait 300\n" + shot("01_opened.png") + "key n\nwait 200\n" + item(10) + item(3) +
                    shot("02_three_axis.png") + item(2) + "click " + program_at(mid) + "\nwait 300\n" +
                    shot("03_source.png") + "key return\nwait 300\n" + shot("04_tool_form.png") +
                    "key return\nwait 300\n" + shot("05_feed_page.png") + "key return\nwait 300\n" +
                    at(0.5, 0.5) + at(7.5, 5.5) + item(0) + "click " + program_at({7.5, 0.5, 0}) +
                    "\nwait 4000\nfile " + out + "\nwait 8000\n" +
                    shot("06_roughed.png") + "key escape\nwait 200\n";
    std::string script = d + "run.txt";
    FILE *sf = std::fopen(script.c_str(), "w");
    ASSERT_NE(sf, nullptr);
    std::fputs(s.c_str(), sf);
    std::fclose(sf);
    std::string log = program_run("--script=" + script + " " + design);
    unsetenv("TMPDIR");
    for (const std::string &p : shots)
        EXPECT_TRUE(exists(p)) << p << "\n" << log;
    EXPECT_EQ(pass_files_left(tmp), 0);
    mr_file m = mr_read(out);
    ASSERT_TRUE(m.ok) << log;
    /* every move of a pass (after its approach, record 222, up to its end,
    ** 220) at a level: from the bump's top, 0.8, down by the step-down 0.1
    ** while above the bottom, 0 */
    std::set<long> levels;
    int cuts = 0;
    bool in = false;
    for (const mr_rec &r : m.recs) {
        EXPECT_NE(r.code, 210) << "a text record: the output is marked";
        if (r.code == 222)
            in = true;
        else if (r.code == 220)
            in = false;
        if (!in || r.code != 1)
            continue;
        cuts++;
        double z = mr_f32(r.data, 8), k = (0.8 - z) / 0.1;
        EXPECT_NEAR(k, std::round(k), 1e-4) << z;
        EXPECT_TRUE(k > -0.5 && k < 7.5) << z;
        levels.insert(std::lround(k));
    }
    EXPECT_GT(cuts, 20) << log;
    EXPECT_EQ(levels.size(), 8u);
    /* the sample post takes it whole */
    std::string ngc = d + "rough.ngc", cmd = std::string(getenv("QX_BIN_DIR")) + "/qxpost '" + out + "' '" + ngc + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    std::string g = program_file(ngc);
    EXPECT_NE(g.find("G1"), std::string::npos) << g.substr(0, 400);
    EXPECT_NE(g.find("Z0.8"), std::string::npos) << g.substr(0, 400);
    std::printf("screenshots in %s: %d cutting moves on %zu heights\n", d.c_str(), cuts, levels.size());
    plat_shutdown();
}

/* Roughing a finishing path already made: the source choice turned to a
** motion file, the file opened, its levels taken from its heights; the
** output named as the input, then as "./" and the input's name, both
** refused with the error the screenshots show (the input is left as it
** was), then a file of its own. */
TEST(RoughRun, FinishingPathRoughedFromItsFile)
{
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch("quirmex_roughfile", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;
    make_surface();
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "bump.dsn", in = d + "finish.inc", out = d + "rough.inc";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    /* zig-zag lines over the bump at its own height */
    mf_bytes f;
    for (int row = 0; row <= 12; row++) {
        double v = 4.0 * row / 12;
        for (int k = 0; k <= 40; k++) {
            double u = 4.0 * (row & 1 ? 40 - k : k) / 40;
            vec3 p = bump(u, v, 0, 0);
            f.rec(1, {p.x, p.y, p.z});
        }
    }
    f.save(in);
    std::string before = program_file(in);

    /* a dialog takes the line that comes next in the queue: a wait holds
    ** the lines after it there while the dialog opens; the key that puts
    ** an error away opens the dialog again at once */
    std::vector<std::string> shots;
    auto shot = [&](const char *name) {
        shots.push_back(d + name);
        return "screenshot " + d + name + "\n";
    };
    auto item = [](int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\nwait 150\n"; };
    vec3 mid = bump(2, 2, 0, 0);
    std::string s = "wait 300\nkey n\nwait 200\n" + item(10) + item(3) + item(2) + "click " + program_at(mid) +
                    "\nwait 300\nkey space\nwait 100\n" + shot("01_source.png") + "key return\nwait 100\nfile " + in +
                    "\nwait 3000\n" + shot("02_levels.png") + "key return\nwait 300\nkey return\nwait 300\n" +
                    "key return\nwait 100\nfile " + in + "\nwait 100\n" + shot("03_refused.png") +
                    "key return\nfile ./finish.inc\nwait 100\n" + shot("04_refused_again.png") +
                    "key return\nfile " + out + "\nwait 8000\n" + shot("05_roughed.png") + "key escape\nwait 200\n";
    std::string script = d + "run.txt";
    FILE *sf = std::fopen(script.c_str(), "w");
    ASSERT_NE(sf, nullptr);
    std::fputs(s.c_str(), sf);
    std::fclose(sf);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(d.c_str()), 0);
    std::string log = program_run("--script=" + script + " " + design);
    ASSERT_EQ(chdir(cwd), 0);
    for (const std::string &p : shots)
        EXPECT_TRUE(exists(p)) << p << "\n" << log;
    EXPECT_EQ(program_file(in), before);
    mr_file m = mr_read(out);
    ASSERT_TRUE(m.ok) << log;
    std::set<long> levels;
    bool inside = false;
    for (const mr_rec &r : m.recs) {
        EXPECT_NE(r.code, 210) << "a text record: the output is marked";
        inside = r.code == 222 ? true : r.code == 220 ? false : inside;
        if (!inside || r.code != 1)
            continue;
        double z = mr_f32(r.data, 8), k = (0.8 - z) / 0.1;
        EXPECT_NEAR(k, std::round(k), 1e-3) << z;
        levels.insert(std::lround(k));
    }
    EXPECT_EQ(levels.size(), 8u) << log;
    std::printf("screenshots in %s: %zu levels\n", d.c_str(), levels.size());
    plat_shutdown();
}
