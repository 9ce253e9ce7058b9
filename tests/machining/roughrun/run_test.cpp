/*
** run_test.cpp -- a new user roughs a bump in Z levels in the real program,
** headless, with screenshots, from a picked rectangle, from a finishing
** file, and from a pocket projected in the same session: a design of one
** grid surface, saved in the top view, is opened from the command line;
** the script picks NC, the 3-axis machine, the roughing item, clicks the
** surface's edge, keeps the rectangle source, takes the tool form and its
** feed page, picks the rectangle's three corners, names the output and
** lets the levels run.
** The output is read back by the layout-table reader: every cutting move
** at one of the levels, no incomplete mark, and no pass file left in the
** temporary directory.
*/
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "grid_record.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "program_view.h"
#include "surfaces/grid_surf.h"
#include "toolpath/core/mfile_fix.h"
#include "toolpath/core/mread.h"
#include "exchange/motion_read.h"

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
    uint32_t off = grid_record_store(grid_record_hdr(5, 5, 8), [](int i, int j) {
        return grid_node{bump(j, i, 0, 0), bump(j, i, 1, 0), bump(j, i, 0, 1), bump(j, i, 1, 1), 1.0, 1.0};
    });
    /* drawn, so the view fits it as the program's does on opening */
    dl_build(off, DL_ONE, 0);
    return off;
}

/* Where a click picks the surface: on its drawn edge, which the
** selection's nearest pick finds (the flash after it holds the script). */
vec3 edge() { return bump(0, 2.2, 0, 0); }

/* A session's script in its directory: the screenshots named as they are
** taken, the menu's items by number; run on the design, what the program
** printed. */
struct session {
    std::string dir;
    std::vector<std::string> shots;
    std::string shot(const char *name)
    {
        shots.push_back(dir + name);
        return "screenshot " + dir + name + "\n";
    }
    static std::string item(int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\nwait 150\n"; }
    std::string run(const std::string &script, const std::string &design)
    {
        std::string name = dir + "run.txt";
        FILE *f = std::fopen(name.c_str(), "w");
        if (!f)
            return "cannot write " + name;
        std::fputs(script.c_str(), f);
        std::fclose(f);
        return program_run("--script=" + name + " " + design);
    }
};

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

    session se{d, {}};
    auto shot = [&](const char *name) { return se.shot(name); };
    const auto item = session::item;
    /* point entry in its cursor mode, then the click; the output dialog
    ** opens once the passes are laid onto the surface, and takes the
    ** script's line after the wait */
    auto at = [&](double x, double y) { return item(0) + "click " + program_at({x, y, 0}) + "\nwait 200\n"; };
    std::string s = "wait 300\n" + shot("01_opened.png") + "key n\nwait 200\n" + item(10) + item(3) +
                    shot("02_three_axis.png") + item(2) + "click " + program_at(edge()) + "\nwait 600\n" +
                    shot("03_source.png") + "key return\nwait 300\n" + shot("04_tool_form.png") +
                    "key return\nwait 300\n" + shot("05_feed_page.png") + "key return\nwait 300\n" +
                    at(0.5, 0.5) + at(7.5, 5.5) + item(0) + "click " + program_at({7.5, 0.5, 0}) +
                    "\nwait 4000\nfile " + out + "\nwait 8000\n" +
                    shot("06_roughed.png") + "key escape\nwait 200\n";
    std::string log = se.run(s, design);
    unsetenv("TMPDIR");
    for (const std::string &p : se.shots)
        EXPECT_TRUE(program_file_written(p)) << p << "\n" << log;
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
    session se{d, {}};
    auto shot = [&](const char *name) { return se.shot(name); };
    const auto item = session::item;
    std::string s = "wait 300\nkey n\nwait 200\n" + item(10) + item(3) + item(2) + "click " + program_at(edge()) +
                    "\nwait 600\nkey space\nwait 100\n" + shot("01_source.png") + "key return\nwait 100\nfile " + in +
                    "\nwait 3000\n" + shot("02_levels.png") + "key return\nwait 300\nkey return\nwait 300\n" +
                    "key return\nwait 100\nfile " + in + "\nwait 100\n" + shot("03_refused.png") +
                    "key return\nfile ./finish.inc\nwait 100\n" + shot("04_refused_again.png") +
                    "key return\nfile " + out + "\nwait 8000\n" + shot("05_roughed.png") + "key escape\nwait 200\n";
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(d.c_str()), 0);
    std::string log = se.run(s, design);
    ASSERT_EQ(chdir(cwd), 0);
    for (const std::string &p : se.shots)
        EXPECT_TRUE(program_file_written(p)) << p << "\n" << log;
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

/* Roughing a projected pocket, all made in one session: a rectangle drawn
** over the bump is pocketed on the 2-axis machine, the flat path laid onto
** the bump by the 3-axis Project, and that file roughed in levels, then
** posted. Every cutting move lies at a level, and no lower than the laid
** path allows: at or above the surface under it by the allowance (the
** tool's tip is programmed, its flat bottom never below the surface). */
TEST(RoughRun, ProjectedPocketRoughedFromItsFile)
{
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch("quirmex_roughpocket", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;
    uint32_t off = make_surface();
    grid_hdr gh{};
    ASSERT_EQ(grid_surf_header(&gh, off), 1);
    auto height = [&](double u, double v) { return grid_record_point(gh, u, v).z; };
    const double X0 = 1, Y0 = 1, X1 = 7, Y1 = 5;
    auto line = [](double ax, double ay, double bx, double by) {
        vec3 a{ax, ay, 0}, b{bx, by, 0};
        ent_new_line(&a, &b);
    };
    line(X0, Y0, X1, Y0);
    line(X1, Y0, X1, Y1);
    line(X1, Y1, X0, Y1);
    line(X0, Y1, X0, Y0);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "bump.dsn", pocket = d + "pocket.inc", laid = d + "laid.inc", out = d + "rough.inc";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);

    session se{d, {}};
    auto shot = [&](const char *name) { return se.shot(name); };
    const auto item = session::item;
    auto pick = [&](vec3 p) { return "click " + program_at(p) + "\nwait 150\n"; };
    /* a form field's value typed over, from its screen place */
    auto typed = [](const char *at, const char *text) {
        std::string r = std::string("click ") + at + "\nwait 100\nkey end\n";
        for (int i = 0; i < 7; i++)
            r += "key backspace\n";
        return r + "text " + text + "\nkey tab\nwait 100\n";
    };
    /* a pick by the selection flashes the surface first: the wait after
    ** the click holds the dialog's answers until it opens */
    std::string pick_surface = "click " + program_at(edge()) + "\nwait 600\n";
    std::string s = "wait 300\n" + shot("01_opened.png") +
                    /* NC, the 2-axis machine, a pocket of the rectangle */
                    "key n\nwait 200\n" + item(10) + item(2) + "key o\nwait 200\n" + pick({X0 + 0.4, Y0, 0}) +
                    item(10) + shot("02_chained.png") + "click 40 285\nfile " + pocket + "\nwait 300\n" +
                    "key return\nwait 300\nkey return\nwait 300\nkey return\nwait 300\n" +
                    pick({X0 + 0.5, Y0 + 0.5, 0}) + "wait 3000\n" + shot("03_pocketed.png") +
                    /* the 3-axis machine: Project the pocket onto the bump,
                    ** with a stock allowance of 0.05 and the clearance
                    ** above it, then Back out of the selection */
                    item(10) + item(3) + item(1) + shot("04_project_prompt.png") + pick_surface + "file " + pocket +
                    "\nfile " + laid + "\nwait 300\n" + typed("283 160", "0.05") + typed("571 217", "1.5") +
                    shot("05_projection_form.png") + "key return\nwait 300\nkey return\nwait 3000\n" +
                    shot("06_laid.png") + "click 40 329\nwait 200\n" +
                    /* Rough from the laid file: levels, tool, feeds, output */
                    item(2) + pick_surface + "key space\nwait 100\n" + shot("07_source.png") +
                    "key return\nwait 100\nfile " + laid + "\nwait 3000\n" + shot("08_levels.png") +
                    "key return\nwait 300\nkey return\nwait 300\nkey return\nwait 100\nfile " + out +
                    "\nwait 8000\n" + shot("09_roughed.png") + "key escape\nwait 200\n";
    std::string log = se.run(s, design);
    for (const std::string &p : se.shots)
        EXPECT_TRUE(program_file_written(p)) << p << "\n" << log;
    std::vector<motion_rec> trace, recs;
    std::string why;
    ASSERT_TRUE(read_motion(laid, &trace, &why)) << why << "\n" << log;
    ASSERT_TRUE(read_motion(out, &recs, &why)) << why << "\n" << log;
    /* the levels: from the laid file's highest point down by the step-down
    ** 0.1; a level below the lowest cut of the trace has nothing to take */
    const double step = 0.1, allow = 0.05, tol = 2e-3;
    double top = -1e30, low = 1e30;
    /* the file's height range as the roughing reads it: the cuts and the
    ** rapid each cut starts from (the rapids away from the cut run at the
    ** projection's clearance) */
    for (size_t i = 0; i < trace.size(); i++) {
        const motion_rec &r = trace[i];
        if (r.f.size() < 3)
            continue;
        bool cut = r.code == 1 || r.code == 11;
        bool lead = r.code == 0 && i + 1 < trace.size() && (trace[i + 1].code == 1 || trace[i + 1].code == 11);
        if (cut || lead)
            top = std::max(top, (double)r.f[2]);
        if (cut)
            low = std::min(low, (double)r.f[2]);
    }
    int last = (int)std::ceil((top - low) / step) - 1;
    ASSERT_GT(last, 2) << top << " " << low;
    std::set<long> levels;
    int cuts = 0;
    bool in = false;
    for (const motion_rec &r : recs) {
        EXPECT_NE(r.code, 210) << "a text record: the output is marked";
        in = r.code == 222 ? true : r.code == 220 ? false : in;
        if (!in || r.code != 1)
            continue;
        ASSERT_GE(r.f.size(), 3u);
        double x = r.f[0], y = r.f[1], z = r.f[2], k = (top - z) / step;
        EXPECT_NEAR(k, std::round(k), 1e-4) << z;
        levels.insert(std::lround(k));
        /* at or above the laid tip there, which rides the surface by the
        ** allowance */
        EXPECT_GE(z, height(x / (SX / 4), y / (SY / 4)) + allow - tol) << x << " " << y;
        cuts++;
    }
    EXPECT_GT(cuts, 100) << log;
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(*levels.begin(), 0);
    EXPECT_EQ(*levels.rbegin(), last);
    EXPECT_EQ(levels.size(), (size_t)last + 1);
    /* the sample post takes it whole: its feeds are the file's, in order */
    std::vector<vec3> fed;
    for (const motion_rec &r : recs)
        if ((r.code == 1 || r.code == 11) && r.f.size() >= 3)
            fed.push_back({r.f[0], r.f[1], r.f[2]});
    std::string ngc = d + "rough.ngc", cmd = std::string(getenv("QX_BIN_DIR")) + "/qxpost '" + out + "' '" + ngc + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    std::istringstream g(program_file(ngc));
    std::string text;
    size_t feeds = 0;
    while (std::getline(g, text)) {
        if (text.rfind("G1 ", 0) != 0)
            continue;
        double w[3] = {0, 0, 0};
        for (int a = 0; a < 3; a++) {
            size_t at = text.find(std::string(" ") + "XYZ"[a]);
            ASSERT_NE(at, std::string::npos) << text;
            w[a] = std::atof(text.c_str() + at + 2);
        }
        if (feeds < fed.size()) {
            EXPECT_NEAR(w[0], fed[feeds].x, 1e-4) << text;
            EXPECT_NEAR(w[1], fed[feeds].y, 1e-4) << text;
            EXPECT_NEAR(w[2], fed[feeds].z, 1e-4) << text;
        }
        feeds++;
    }
    EXPECT_EQ(feeds, fed.size());
    std::printf("screenshots in %s: %d cutting moves on %zu levels from %.4f, %zu feeds posted\n", d.c_str(), cuts,
                levels.size(), top, feeds);
    plat_shutdown();
}
