/*
** freeform_session_test.cpp -- the curve menu's free-form commands in the
** program as its start-up leaves it, headless, keyed and clicked as a new
** user would: a helix and a spiral from their form, an ellipse from its
** axes and one from three points, a dense spline reduced, a line and an arc
** chained into one NURBS curve, and a line laid onto a surface along the
** view. Screenshots at each step for the developer to look at; the design
** saved and opened again holds the same bytes and picture.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "construct/curve_cmds/fixtures.h"
#include "construct/curve_cmds/store_view.h"
#include "construct/menus.h"
#include "framework/svc.h"   /* before the session keys, which read its frames */
#include "construct/session_keys.h"
#include "curves/spl.h"
#include "database/dsn.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/file.h"
#include "framework/menu_panel.h"
#include "kernel/arcline.h"
#include "platform/plat.h"
#include "program_view.h"

namespace {
std::string ff_dir;

std::string ff_shot(const std::string &name) { return "wait 50\nscreenshot " + ff_dir + name + "\n"; }
std::string ff_click(const vec3 &p) { return "click " + program_at(p) + "\nwait 300\n"; }

/* A click on row r of the menu shown. */
std::string ff_row(int r)
{
    irect b;
    menu_panel_row_rect(r, &b);
    return "click " + std::to_string((b.x0 + b.x1) / 2) + " " + std::to_string((b.y0 + b.y1) / 2) + "\nwait 100\n";
}

void ff_fit()
{
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
}

/* Runs the Create menu on a script that starts in it and leaves it. */
void ff_run(const std::string &s)
{
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
}

std::vector<std::vector<uint8_t>> ff_records()
{
    return records_of({ENT_LINE, ENT_ARC, ENT_SPLINE, ENT_NURBS_CURVE, ENT_NURBS_SURF});
}

const std::string ff_back = "key back\nwait 20\n";

}  // namespace

TEST(FreeformSession, HelixSpiralEllipsesReductionChainAndProjection)
{
    ASSERT_EQ(program_up(1024, 768), 0);
    program_scratch scratch("quirmex_freeform", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    ff_dir = scratch.dir;

    /* Curves, Helix/spiral: the form as it comes (a cylindrical helix of
    ** four turns), a centre typed at the origin */
    ff_run("key u\nwait 20\n" + ff_shot("01_curves_menu.png") + "key h\nwait 50\n" + ff_shot("02_helix_form.png") +
           "key return\nwait 50\n" + typed(0, 0) + ff_back + ff_back + ff_back);
    ASSERT_EQ(live(ENT_SPLINE).size(), 1u);
    spl_header h;
    ASSERT_EQ(spl_get_header(&h, live(ENT_SPLINE)[0]), 1);
    EXPECT_EQ(h.n, 97);

    /* the spiral: the curve choice stepped on twice, from 1 inwards to 0.5 */
    ff_fit();
    ff_run("key u\nwait 20\nkey h\nwait 50\nkey space\nwait 20\nkey space\nwait 20\n" + ff_shot("03_spiral_form.png") +
           "key return\nwait 50\n" + typed(3, 0) + ff_back + ff_back + ff_back);
    ASSERT_EQ(live(ENT_SPLINE).size(), 2u);
    ASSERT_EQ(spl_get_header(&h, live(ENT_SPLINE)[1]), 1);
    EXPECT_EQ(h.n, 121);

    /* Ellipses: from the axes as the form comes, then from three points */
    ff_run("key u\nwait 20\nkey e\nwait 20\nkey a\nwait 50\n" + ff_shot("04_ellipse_form.png") +
           "key return\nwait 50\n" + typed(0, 3) + ff_back + "key 3\nwait 20\n" + typed(3, 3) + typed(4, 3.5) +
           typed(3, 3.8) + ff_back + ff_back + ff_back + ff_back);
    ASSERT_EQ(live(ENT_SPLINE).size(), 4u);
    ff_fit();
    EXPECT_EQ(plat_screenshot((ff_dir + "05_helix_spiral_ellipses.png").c_str()), 0);

    /* a dense spline reduced from the menu: the copy beside it */
    ASSERT_EQ(ent_ptlist_set_type(ENT_SPLINE), 0);
    ASSERT_EQ(ent_ptlist_begin(2, 0), 0);
    for (int i = 0; i <= 200; i++) {
        double x = 6 + 4.0 * i / 200;
        vec3   p{x, 0.5 * std::sin(2 * x), 0}, t{1, std::cos(2 * x), 0};
        v3_unit(&t);
        ASSERT_EQ(ent_ptlist_add(&p, &t, 0.0201 * std::sqrt(1 + std::cos(2 * x) * std::cos(2 * x))), 0);
    }
    ASSERT_GE(ent_ptlist_end(), 0);
    ent_ptlist_set_type(ENT_POINT_LIST);
    ff_fit();
    ff_run("key u\nwait 20\nkey r\nwait 50\ntext 0.001\n" + ff_shot("06_reduce_form.png") + "key return\nwait 50\n" +
           ff_click({6 + 0.25 * std::numbers::pi, 0.5, 0}) + ff_shot("07_reduced.png") + ff_back + ff_back);
    std::vector<uint32_t> sp = live(ENT_SPLINE);
    ASSERT_EQ(sp.size(), 6u);
    ASSERT_EQ(spl_get_header(&h, sp[5]), 1);
    EXPECT_GT(h.n, 4);
    EXPECT_LT(h.n, 100);

    /* a line and an arc end to end, chained from the line into one NURBS curve */
    vec3 l0{6, -3, 0}, l1{8, -3, 0};
    ASSERT_GE(ent_new_line(&l0, &l1), 0);
    arc_rec arc{{8, -2, 0}, {0, 0, 1}, {0, -1, 0}, std::numbers::pi, 1};
    ASSERT_GE(ent_new_arc(&arc), 0);
    ff_fit();
    ff_run("key u\nwait 20\nkey n\nwait 50\n" + ff_row(1) + ff_click({6.5, -3, 0}) + ff_shot("08_chain.png") +
           ff_row(10) + "wait 100\n" + ff_shot("09_joined.png") + ff_back + ff_back);
    ASSERT_EQ(live(ENT_NURBS_CURVE).size(), 1u);

    /* the plane z = 0.2 (x + 8) and a line over it: Project, along the view as the
    ** form comes, the surface clicked on its edge, then the line */
    const vec3 corners[4] = {{-8, -6, 0}, {-4, -6, 0.8}, {-8, -3, 0}, {-4, -3, 0.8}};
    ASSERT_NE(flat_patch(corners), 0u);
    vec3 a0{-7.5, -5.5, 3}, a1{-4.5, -3.5, 3};
    ASSERT_GE(ent_new_line(&a0, &a1), 0);
    size_t curves = live(ENT_NURBS_CURVE).size();
    ff_fit();
    ff_run("key u\nwait 20\nkey p\nwait 50\n" + ff_shot("10_project_form.png") + "key return\nwait 50\n" +
           ff_click({-6, -6, 0.4}) + ff_click({-6, -4.5, 3}) + "wait 200\n" + ff_shot("11_projected.png") +
           ff_back + ff_back + ff_back);
    EXPECT_EQ(live(ENT_NURBS_CURVE).size(), curves + 1);

    /* saved, cleared, opened again: the same records and picture (the
    ** construction circles of the ellipses, stored as deleted, are left out
    ** of the file, so the records behind them move: the surface links of
    ** the laid curve are compared by what they name); saved again, the same
    ** file byte for byte */
    ff_fit();
    EXPECT_EQ(plat_screenshot((ff_dir + "12_saved.png").c_str()), 0);
    std::vector<uint32_t> before = graphics_pixels();
    size_t                arcs = live(ENT_ARC).size();
    std::string           design = ff_dir + "freeform.dsn", again = ff_dir + "again.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    db_clear();
    ASSERT_EQ(dsn_read(design.c_str(), 1, 0), 0);
    std::vector<std::vector<uint8_t>> bytes = ff_records();
    EXPECT_EQ(live(ENT_ARC).size(), arcs);
    EXPECT_EQ(live(ENT_SPLINE).size(), 6u);
    EXPECT_EQ(live(ENT_NURBS_CURVE).size(), curves + 1);
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((ff_dir + "13_opened_again.png").c_str()), 0);
    EXPECT_EQ(fb_diff(before, graphics_pixels()), 0);
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", again.c_str());
    ASSERT_EQ(dsn_save(), 0);
    db_clear();
    ASSERT_EQ(dsn_read(again.c_str(), 1, 0), 0);
    EXPECT_EQ(ff_records(), bytes);
    std::string f1 = program_file(design), f2 = program_file(again);
    EXPECT_GT(f1.size(), 94u);
    EXPECT_EQ(f1, f2);

    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
