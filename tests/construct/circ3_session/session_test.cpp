/*
** session_test.cpp -- circles tangent to three circles and a chamfer in the
** real program, headless, as a new user meets them: a design of three
** circles and two lines meeting at a corner, written here, is opened from
** the command line; the circles picked in the circle menu, the candidates
** stepped twice with the next-solution item; the corner chamfered 0.1 by
** 0.2 with both lines trimmed; the design saved, opened again and saved
** once more. Every step writes a screenshot to look at; the saved records
** are checked against this test's geometry.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "design_records.h"
#include "drafting/program_shots.h"
#include "framework/app.h"
#include "framework/file.h"
#include "framework/menu_panel.h"
#include "kernel/arcline.h"
#include "kernel/box.h"
#include "platform/plat.h"
#include "png_shot.h"
#include "program_view.h"

namespace {

constexpr int C3S_W = 1024, C3S_H = 768;

vec3 c3s_v(double x, double y) { return {x, y, 0}; }

std::string c3s_script(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return "";
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
}

/* The centre of a menu item's row as a script's "x y". */
std::string c3s_item(int i)
{
    irect r;
    menu_panel_row_rect(i, &r);
    char b[40];
    std::snprintf(b, sizeof b, "%d %d", (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    return b;
}

}  // namespace

TEST(Circ3Session, CirclesTangentToThreeSteppedChamferSavedAndOpenedAgain)
{
    ASSERT_EQ(program_up(C3S_W, C3S_H), 0);
    struct c3s_down {
        ~c3s_down()
        {
            db_clear_modified();
            app_shutdown();
            plat_shutdown();
        }
    } down;
    program_scratch scratch("quirmex_circ3session", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;

    /* three equal circles apart, and two lines meeting at (2, 0) */
    const arc_rec ca{c3s_v(-8, 0), {0, 0, 1}, {1, 0, 0}, 2 * M_PI, 1};
    const arc_rec cb{c3s_v(-4, 0), {0, 0, 1}, {1, 0, 0}, 2 * M_PI, 1};
    const arc_rec cc{c3s_v(-6, 3), {0, 0, 1}, {1, 0, 0}, 2 * M_PI, 1};
    for (const arc_rec *a : {&ca, &cb, &cc})
        ASSERT_GE(ent_new_arc(a), 0);
    const vec3 l0 = c3s_v(2, 0), l1 = c3s_v(6, 0), m1 = c3s_v(2, 4);
    ASSERT_GE(ent_new_line(&l0, &l1), 0);
    ASSERT_GE(ent_new_line(&l0, &m1), 0);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "part.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);

    std::vector<std::string> shots;
    auto shot = [&](const char *name) {
        shots.push_back(d + name);
        return "move 40 500\nwait 50\nscreenshot " + d + name + "\n";
    };
    auto at = [](const vec3 &p) { return program_at(p); };
    const std::string wait = "wait 100\n", pick = " left\nwait 200\n";
    const std::string fit = "key v\n" + wait + "key f\n" + wait + "key escape\n" + wait;
    std::string saved = d + "saved.dsn", again = d + "again.dsn";
    /* Create, Circles, Pick 3: each circle picked on its top; the next
    ** solution twice */
    std::string s = "wait 300\n" + shot("s01_opened.png") + "key c\n" + wait + "key i\n" + wait +
                    shot("s02_circle_menu.png") + "key p\n" + wait + "click " + at(c3s_v(-8, 1)) + pick +
                    "click " + at(c3s_v(-4, 1)) + pick + "click " + at(c3s_v(-6, 4)) + pick +
                    shot("s03_first_circle.png") + "click " + c3s_item(9) + pick + shot("s04_next.png") +
                    "click " + c3s_item(9) + pick + shot("s05_next_again.png") + "key backspace\n" + wait;
    /* Chamfers: distances 0.1 and 0.2, the horizontal line picked first */
    s += "key h\n" + wait + shot("s06_chamfer_menu.png") + "key d\n" + wait + shot("s07_distance_form.png") +
         "text 0.1\nkey tab\ntext 0.2\nkey return\n" + wait + "click " + at(c3s_v(4, 0)) + pick + "click " +
         at(c3s_v(2, 2)) + pick + shot("s08_chamfered.png") + "key backspace\n" + wait + "key backspace\n" +
         wait + fit + shot("s09_fitted_before_save.png") + "key f\n" + wait + "key s\nfile " + saved +
         "\nwait 300\n";
    std::string out = program_run("--script=" + c3s_script(d + "session.txt", s) + " " + design);
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;

    std::string s2 = "wait 300\n" + fit + shot("s10_opened_again.png") + "key f\n" + wait + "key s\nfile " +
                     again + "\nwait 300\n";
    out = program_run("--script=" + c3s_script(d + "again.txt", s2) + " " + saved);
    expect_shots_written(shots, out);
    ::shot before, after;
    ASSERT_TRUE(png_load(d + "s09_fitted_before_save.png", &before));
    ASSERT_TRUE(png_load(d + "s10_opened_again.png", &after));
    EXPECT_EQ(shots_apart(before, after), 0u);
    EXPECT_EQ(shots_apart(after, before), 0u);
    std::string a = program_file(saved), b = program_file(again);
    EXPECT_GT(a.size(), 400u);
    /* the opened design shows the view it was saved in; fitted again it
    ** is stored again */
    EXPECT_TRUE(program_design_without_fits(a) == program_design_without_fits(b)) << a.size() << " and " << b.size() << " bytes";

    ASSERT_EQ(dsn_read(saved.c_str(), 1, 0), 0);
    const double tol = 1e-9;
    int circles = 0, tangent = 0, lines = 0;
    auto seg_is = [&](const store_rec &r, const vec3 &p, const vec3 &q) {
        vec3 e[2];
        std::memcpy(e, r.bytes.data() + ENT_HDR, sizeof e);
        return (v3_dist(&e[0], &p) < tol && v3_dist(&e[1], &q) < tol) ||
               (v3_dist(&e[0], &q) < tol && v3_dist(&e[1], &p) < tol);
    };
    int horizontal = 0, vertical = 0, chamfer = 0;
    for (const store_rec &r : live_records()) {
        if (r.type == ENT_ARC) {
            arc_rec c;
            std::memcpy(&c, r.bytes.data() + ENT_HDR, sizeof c);
            bool given = false;
            for (const arc_rec *g : {&ca, &cb, &cc})
                given |= v3_dist(&c.c, &g->c) < tol && std::fabs(c.r - g->r) < tol;
            if (given) {
                circles++;
                continue;
            }
            /* the candidate shown last touches all three */
            bool all = true;
            for (const arc_rec *g : {&ca, &cb, &cc}) {
                double dd = v3_dist(&c.c, &g->c);
                all &= std::fmin(std::fabs(dd - (c.r + g->r)), std::fabs(dd - std::fabs(c.r - g->r))) < tol;
            }
            tangent += all;
            EXPECT_NEAR(c.sweep, 2 * M_PI, tol);
        } else if (r.type == ENT_LINE) {
            lines++;
            horizontal += seg_is(r, c3s_v(2.1, 0), l1);
            vertical += seg_is(r, c3s_v(2, 0.2), m1);
            chamfer += seg_is(r, c3s_v(2.1, 0), c3s_v(2, 0.2));
        }
    }
    EXPECT_EQ(circles, 3);
    EXPECT_EQ(tangent, 1);
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(horizontal, 1);
    EXPECT_EQ(vertical, 1);
    EXPECT_EQ(chamfer, 1);
}
