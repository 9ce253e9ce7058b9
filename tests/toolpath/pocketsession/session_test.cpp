/*
** session_test.cpp -- a new user's NC session, headless, with a screenshot at
** every step: a design made by the store's creators and saved (a rectangle
** with a round and a hexagonal island, a second region and an open
** polyline) is opened from the command line; the script picks NC, the 2-axis
** machine, a pocket chained by clicks with a region click, a contour outside
** the rectangle, a chain cut along the polyline and the settings form. The
** motion files are read back by the layout-table reader.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/dsn.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "kernel/arcline.h"
#include "program_view.h"
#include "toolpath/core/mread.h"

namespace {

constexpr int W = 1024, H = 768;

void make()
{
    auto line = [](double ax, double ay, double bx, double by) {
        vec3 a{ax, ay, 0}, b{bx, by, 0};
        ent_new_line(&a, &b);
    };
    line(0, 0, 10, 0);
    line(10, 0, 10, 6);
    line(10, 6, 0, 6);
    line(0, 6, 0, 0);
    arc_rec a{};
    a.c = {3, 3, 0};
    a.n = {0, 0, 1};
    a.s = {1, 0, 0};
    a.sweep = 2 * M_PI;
    a.r = 1;
    ent_new_arc(&a);
    for (int i = 0; i < 6; i++)
        line(7.5 + std::cos(M_PI / 3 * i), 3 + std::sin(M_PI / 3 * i), 7.5 + std::cos(M_PI / 3 * (i + 1)),
             3 + std::sin(M_PI / 3 * (i + 1)));
    line(12, 0, 16, 0);
    line(16, 0, 16, 4);
    line(16, 4, 12, 4);
    line(12, 4, 12, 0);
    line(0, 8, 5, 8);
    line(5, 8, 8, 10);
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

}  // namespace

TEST(PocketSession, PocketContourChainCutAndSettings)
{
    ASSERT_EQ(program_up(W, H), 0);
    std::string d = testing::TempDir() + "quirmex_pocket/";
    mkdir(d.c_str(), 0755);
    make();
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "pocket.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);

    std::vector<std::string> shots;
    auto shot = [&](const char *name) {
        shots.push_back(d + name);
        return "screenshot " + d + name + "\n";
    };
    auto item = [](int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\nwait 150\n"; };
    auto pick = [&](vec3 p) { return "click " + program_at(p) + "\nwait 150\n"; };
    std::string pocket = d + "pocket.nc", contour = d + "contour.nc", chaincut = d + "chaincut.nc";
    std::remove(pocket.c_str());
    std::remove(contour.c_str());
    std::remove(chaincut.c_str());
    std::string s = "wait 300\n" + shot("p00_opened.png") +
        /* NC, machine 2-axis */
        "key n\nwait 200\n" + shot("p01_cut_menu.png") + item(10) + shot("p02_machine.png") + item(2) +
        shot("p03_two_axis.png") +
        /* pocket: the rectangle, both islands and the second region, each
        ** followed from a pick near its start */
        "key o\nwait 200\n" + shot("p04_chain_pocket.png") + pick({0.4, 0, 0}) + item(10) + pick({3, 2, 0}) +
        item(10) + pick({8.5, 3.2, 0}) + item(10) + pick({12.4, 0, 0}) + item(10) + shot("p05_chained.png") +
        "click 40 285\nfile " + pocket + "\nwait 300\n" +
        shot("p07_tool_chooser.png") + "key return\nwait 300\n" + shot("p08_pocket_dialog.png") +
        "key return\nwait 300\n" + shot("p09_feed_page.png") + "key return\nwait 300\n" +
        shot("p10_region_prompt.png") + pick({1, 1, 0}) + "wait 3000\n" +
        shot("p11_pocket_done.png") +
        /* contour outside the rectangle with the dialog as it stands (the
        ** tool chooser, the dialog and the feed page accepted): a click
        ** outside the rectangle */
        "key c\nwait 200\n" + pick({0.4, 0, 0}) + item(10) + "click 40 285\nfile " + contour + "\nwait 300\n" +
        "key return\nwait 300\n" + shot("c01_contour_dialog.png") + "key return\nwait 300\n" +
        shot("c02_feed_page.png") +
        "key return\nwait 300\n" + shot("c03_region_prompt.png") + pick({-0.4, -0.4, 0}) + "wait 3000\n" +
        shot("c04_contour_done.png") +
        /* chain cut along the open polyline, the tool on it */
        "key h\nwait 200\n" + pick({0.4, 8, 0}) + "click 40 285\nfile " + chaincut + "\nwait 300\n" +
        "key return\nwait 300\n" + shot("h01_chain_cut_dialog.png") +
        "key return\nwait 300\nkey return\nwait 2000\n" +
        shot("h02_chain_cut_done.png") +
        /* the settings form, looked at and left */
        "key s\nwait 300\n" + shot("s01_settings.png") + "key escape\nwait 200\nkey escape\nwait 200\n";
    std::string script = d + "session.txt";
    FILE *sf = fopen(script.c_str(), "w");
    ASSERT_NE(sf, nullptr);
    fputs(s.c_str(), sf);
    fclose(sf);
    std::string out = program_run("--script=" + script + " --screenshot=" + d + "end.png " + design);
    for (const std::string &p : shots)
        EXPECT_TRUE(exists(p)) << p << "\n" << out;
    /* the pocket: passes ended by 220, the feed moves' ends inside the
    ** pocket and a tool radius (tool 1, 0.25) clear of every wall */
    mr_file m = mr_read(pocket);
    ASSERT_TRUE(m.ok) << out;
    auto count = [](const mr_file &f, int code) {
        return std::count_if(f.recs.begin(), f.recs.end(), [&](const mr_rec &r) { return r.code == code; });
    };
    EXPECT_GT(count(m, 220), 3);
    EXPECT_EQ(count(m, 210), 0) << "no incomplete mark";
    auto seg = [](double x, double y, double ax, double ay, double bx, double by) {
        double dx = bx - ax, dy = by - ay, t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        return std::hypot(x - ax - t * dx, y - ay - t * dy);
    };
    int feeds = 0;
    for (const mr_rec &r : m.recs) {
        if (r.code != 1 || r.words != 6)
            continue;
        double x = mr_f32(r.data, 0), y = mr_f32(r.data, 4);
        if (x > 11)
            continue;   /* the second region */
        feeds++;
        double dw = std::min({seg(x, y, 0, 0, 10, 0), seg(x, y, 10, 0, 10, 6), seg(x, y, 10, 6, 0, 6),
                              seg(x, y, 0, 6, 0, 0), std::fabs(std::hypot(x - 3, y - 3) - 1)});
        for (int i = 0; i < 6; i++)
            dw = std::min(dw, seg(x, y, 7.5 + std::cos(M_PI / 3 * i), 3 + std::sin(M_PI / 3 * i),
                                  7.5 + std::cos(M_PI / 3 * (i + 1)), 3 + std::sin(M_PI / 3 * (i + 1))));
        EXPECT_GE(dw, 0.25 - 0.001) << x << "," << y;
        EXPECT_TRUE(x > 0 && x < 10 && y > 0 && y < 6 && std::hypot(x - 3, y - 3) > 1) << x << "," << y;
    }
    EXPECT_GT(feeds, 10);
    /* the contour: its passes, every move outside the rectangle and a
    ** tool radius off it */
    mr_file c = mr_read(contour);
    ASSERT_TRUE(c.ok) << out;
    EXPECT_GE(count(c, 220), 2);
    int outside = 0;
    for (const mr_rec &r : c.recs)
        if (r.code == 1 && r.words == 6) {
            double x = mr_f32(r.data, 0), y = mr_f32(r.data, 4);
            EXPECT_FALSE(x > 0 && x < 10 && y > 0 && y < 6) << x << "," << y;
            double dw = std::min({seg(x, y, 0, 0, 10, 0), seg(x, y, 10, 0, 10, 6), seg(x, y, 10, 6, 0, 6),
                                  seg(x, y, 0, 6, 0, 0)});
            EXPECT_GE(dw, 0.25 - 0.001) << x << "," << y;
            outside++;
        }
    EXPECT_GT(outside, 3);
    /* the chain cut: a whole file with its tool records */
    mr_file h = mr_read(chaincut);
    ASSERT_TRUE(h.ok) << out;
    EXPECT_EQ(count(h, 7), 1);
    EXPECT_EQ(count(h, 210), 0);
    /* and its feed moves along the polyline: every one on it, through the
    ** corner to the far end */
    int on_line = 0, corner = 0, far_end = 0;
    for (const mr_rec &r : h.recs)
        if (r.code == 1 && r.words == 6) {
            double x = mr_f32(r.data, 0), y = mr_f32(r.data, 4);
            EXPECT_LE(std::min(seg(x, y, 0, 8, 5, 8), seg(x, y, 5, 8, 8, 10)), 0.001) << x << "," << y;
            on_line++;
            corner += std::hypot(x - 5, y - 8) < 0.001;
            far_end += std::hypot(x - 8, y - 10) < 0.001;
        }
    EXPECT_GE(on_line, 2) << out;
    EXPECT_EQ(corner, 1);
    EXPECT_EQ(far_end, 1);
    app_shutdown();
    plat_shutdown();
}
