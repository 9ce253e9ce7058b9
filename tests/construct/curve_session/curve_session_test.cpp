/*
** curve_session_test.cpp -- free-form curves made through the Create menu
** in the program as its start-up leaves it, headless, keyed and clicked as a
** new user would: two NURBS curves through typed points, then a blend
** between the end of the first and the start of the second. Screenshots at
** each step for the developer to look at; the blend checked on its ends;
** the design saved and opened again holds the same bytes and picture.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "construct/curve_cmds/fixtures.h"
#include "construct/curve_cmds/store_view.h"
#include "construct/menus.h"
#include "framework/svc.h"
#include "construct/session_keys.h"
#include "curves/curve.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/file.h"
#include "framework/menu_panel.h"
#include "platform/plat.h"
#include "program_view.h"

namespace {
std::string dir;

std::string shot(const std::string &name) { return "wait 50\nscreenshot " + dir + name + "\n"; }
std::string pick(const vec3 &p) { return "click " + program_at(p) + "\nwait 300\n"; }

/* The bytes of the curve records (NURBS curves and splines), in order. */
std::vector<std::vector<uint8_t>> curve_records()
{
    std::vector<std::vector<uint8_t>> out;
    for (uint8_t type : {ENT_NURBS_CURVE, ENT_SPLINE})
        for (uint32_t off : live(type)) {
            std::vector<uint8_t> b(ent_rec_size(off));
            ent_get(b.data(), off, (uint32_t)b.size());
            out.push_back(b);
        }
    return out;
}

/* The point menu's "Done" row (item 10). */
std::string done()
{
    irect r;
    menu_panel_row_rect(10, &r);
    return "click " + std::to_string((r.x0 + r.x1) / 2) + " " + std::to_string((r.y0 + r.y1) / 2) + "\nwait 100\n";
}
}  // namespace

TEST(CurveSession, TwoCurvesThroughTypedPointsAndABlend)
{
    ASSERT_EQ(program_up(1024, 768), 0);
    program_scratch scratch("quirmex_curves", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    dir = scratch.dir;

    /* Create, Curves, Splines, Points: the form as it comes, then two rounds
    ** of three typed points, each ended with Done, and back out */
    std::string s = "key u\nwait 20\n" + shot("01_curves_menu.png") + "key s\nwait 20\nkey p\nwait 50\n" +
                    shot("02_nurbs_form.png") + "key return\nwait 50\n";
    s += typed(0, 0) + typed(2, 1.5) + typed(4, 0) + done() + shot("03_first_curve.png");
    s += typed(6, -1) + typed(8, 0.5) + typed(10, 0) + done() + shot("04_second_curve.png");
    s += "key back\nwait 20\nkey back\nwait 20\nkey back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    ASSERT_EQ(live(ENT_NURBS_CURVE).size(), 2u);

    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    /* Curves, Blend: near the first curve's end and the second's start, the
    ** weights as they come */
    s = "key u\nwait 20\nkey b\nwait 20\n" + pick({3.8, 0.3, 0}) + shot("05_first_end.png") + pick({6.2, -0.95, 0}) +
        "wait 100\n" + shot("06_weights.png") + "key return\nwait 100\n" + shot("07_blend.png") +
        "key back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    std::vector<uint32_t> spl = live(ENT_SPLINE);
    ASSERT_EQ(spl.size(), 1u);
    curve_obj obj{};
    ASSERT_EQ(curve_load_at(&obj, spl[0]), 0);
    ASSERT_EQ(curve_open(&obj), 0);
    double r[2];
    ASSERT_EQ(curve_param_range(&obj, r), 0);
    vec3 p0, p1;
    ASSERT_EQ(curve_eval(&obj, CURVE_Q_POINT, &r[0], &p0), 0);
    ASSERT_EQ(curve_eval(&obj, CURVE_Q_POINT, &r[1], &p1), 0);
    curve_close(&obj);
    EXPECT_NEAR(p0.x, 4, 1e-9);
    EXPECT_NEAR(p0.y, 0, 1e-9);
    EXPECT_NEAR(p1.x, 6, 1e-9);
    EXPECT_NEAR(p1.y, -1, 1e-9);

    /* a quarter cylinder stored beside them; Curves, From surface: five
    ** curves across it as the form comes, the surface picked with a click */
    ASSERT_GE(quarter_cylinder(2, 1.5, {2, 3, 0}), 0);
    size_t curves = live(ENT_NURBS_CURVE).size();
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    s = "key u\nwait 20\nkey u\nwait 50\n" + shot("08_iso_form.png") + "key return\nwait 50\nkey n\nwait 20\n" +
        pick({2 + 2 * std::cos(0.3), 3 + 2 * std::sin(0.3), 0.75}) + shot("09_iso_curves.png") +
        "key back\nwait 20\nkey back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    EXPECT_EQ(live(ENT_NURBS_CURVE).size(), curves + 5);

    /* saved, cleared, opened again: the same bytes, the same picture */
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((dir + "10_saved.png").c_str()), 0);
    std::vector<uint32_t> before = graphics_pixels();
    std::vector<std::vector<uint8_t>> bytes = curve_records();
    std::string design = dir + "curves.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    db_clear();
    ASSERT_EQ(dsn_read(design.c_str(), 1, 0), 0);
    EXPECT_EQ(curve_records(), bytes);
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((dir + "11_opened_again.png").c_str()), 0);
    EXPECT_EQ(fb_diff(before, graphics_pixels()), 0);

    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
