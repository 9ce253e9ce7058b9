/*
** metric_test.cpp -- a machinist's pocket in millimetres, headless: the
** configuration says UNITS M, the design is a 100 x 60 mm plate, the pocket
** takes the library's first tool (the flat end mill 1/2) as offered, and the
** sample post turns the motion file into G-code. The tool must arrive as
** 12.7 mm, its speed and feed from the millimetre libraries.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "framework/units.h"
#include "program_view.h"
#include "toolpath/core/mread.h"

namespace {

/* In the session's directory: the plate designed and saved, then the real
** program run on it with the script. 0, or the step that failed. */
int run_session(const std::string &d, const std::string &motion, const std::string &log)
{
    if (chdir(d.c_str()) != 0 || program_up(1024, 768) != 0)
        return 1;
    if (units_is_metric() != 1)
        return 2;
    auto line = [](double ax, double ay, double bx, double by) {
        vec3 a{ax, ay, 0}, b{bx, by, 0};
        ent_new_line(&a, &b);
    };
    line(0, 0, 100, 0);
    line(100, 0, 100, 60);
    line(100, 60, 0, 60);
    line(0, 60, 0, 0);
    if (view_select(1, view_current(), 1) != 1)
        return 3;
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "plate.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    if (dsn_save() != 0)
        return 4;
    auto shot = [&](const char *name) { return "screenshot " + d + name + "\n"; };
    auto item = [](int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\nwait 150\n"; };
    auto pick = [&](vec3 p) { return "click " + program_at(p) + "\nwait 150\n"; };
    /* NC, the 2-axis machine; a pocket of the plate's outline, the tool
    ** dialog, the pocket page and the feed page each taken as offered */
    std::string s = "wait 300\n" + shot("m00_opened.png") + "key n\nwait 200\n" + item(10) + item(2) +
                    "key o\nwait 200\n" + pick({10, 0, 0}) + item(10) + "click 40 285\nfile " + motion +
                    "\nwait 300\n" + "key return\nwait 300\n" + shot("m01_pocket_dialog.png") +
                    "key return\nwait 300\n" + shot("m02_feed_page.png") + "key return\nwait 300\n" +
                    pick({50, 30, 0}) + "wait 3000\n" + shot("m03_pocket_done.png") +
                    "key escape\nwait 200\nkey escape\nwait 200\n";
    std::string script = d + "metric.txt";
    std::ofstream(script) << s;
    std::ofstream(log) << program_run("--script=" + script + " " + design);
    return 0;
}

}  // namespace

TEST(MetricSession, PocketWithTheLibraryEndMillPostsItsMillimetreSize)
{
    const std::string bin = getenv("QX_BIN_DIR");
    program_scratch scratch("quirmex_metric", testing::TempDir());
    ASSERT_NE(scratch.dir, "");
    const std::string d = scratch.dir;
    /* the shipped configuration with millimetre units, found first in the
    ** current directory; the metric library's flat end mill 12 current */
    std::string cfg = program_cfg_with(program_cfg_with(program_file(bin + "/quirmex.cfg"), "UNITS", "M"), "TOOL",
                                       "quirmex.tol 9 1 1 1 1 1");
    ASSERT_NE(cfg, "");
    {
        std::ofstream(d + "quirmex.cfg") << cfg;
    }
    std::string motion = d + "plate.inc", gcode = d + "plate.ngc", log = d + "session.out";
    std::remove(motion.c_str());
    std::remove(gcode.c_str());
    /* The session runs in a child: the millimetre start-up leaves nothing
    ** behind for the other sessions of this test program. */
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(run_session(d, motion, log));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string out = program_file(log);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    ASSERT_EQ(WEXITSTATUS(status), 0) << out;

    /* the motion file: the tool record holds the radius in millimetres */
    mr_file m = mr_read(motion);
    ASSERT_TRUE(m.ok) << out;
    int tools = 0;
    for (const mr_rec &r : m.recs)
        if (r.code == 7) {
            tools++;
            EXPECT_FLOAT_EQ(mr_f32(r.data, 4), 6.0f);
        }
    EXPECT_EQ(tools, 1) << out;

    /* posted as the post task does it */
    std::string post = bin + "/qxpost " + motion + " " + gcode + " 2>&1";
    ASSERT_EQ(std::system(post.c_str()), 0);
    std::string g = program_file(gcode);
    EXPECT_NE(g.find("G21"), std::string::npos) << g.substr(0, 400);
    EXPECT_EQ(g.find("G20"), std::string::npos);
    EXPECT_NE(g.find("T9 M6 (D12.0000)"), std::string::npos) << g.substr(0, 400);
    /* the speed of material 1 for a 12 mm carbide cutter: 182.88 m/min
    ** over 12 pi mm is 4851 rpm */
    EXPECT_NE(g.find("S4851 M3"), std::string::npos) << g.substr(0, 400);
    /* and the cuts keep that cutter's 6 mm radius off the plate's walls,
    ** the outermost pass touching them */
    double lo = 1e9, hi = -1e9;
    std::istringstream lines(g);
    for (std::string l; std::getline(lines, l);) {
        double x, y;
        if (std::sscanf(l.c_str(), "G1 X%lf Y%lf", &x, &y) == 2) {
            lo = std::min({lo, x, y});
            hi = std::max({hi, x, y + 40});
        }
    }
    EXPECT_NEAR(lo, 6.0, 1e-3);
    EXPECT_NEAR(hi, 100 - 6.0, 1e-3);
}
