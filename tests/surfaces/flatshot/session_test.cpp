/*
** session_test.cpp -- flat surfaces and extrusions in the program as its
** start-up leaves it, headless, keyed through the surface menu: a flat
** surface over a rectangle with a round hole, chained by two clicks; a
** second outline extruded along Z with caps at both ends. Back at each
** prompt and Esc in the form change nothing. Screenshots at each step to
** look at; the design saved and opened again holds the same bytes.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/svc.h"
#include "construct/session_keys.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/file.h"
#include "kernel/arcline.h"
#include "platform/plat.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/flat/flat_loops.h"
#include "surfaces/surf_menu.h"
#include "surfaces/surfgen2_extrude.h"
#include "surfaces/surfgen2_flat.h"

namespace {

/* The commands' own units linked in ahead of the stand-ins the pending
** calls keep until the commands are merged. */
[[maybe_unused]] void (*const fss_units[])() = {reinterpret_cast<void (*)()>(&surf_flat_from_chains),
                                                reinterpret_cast<void (*)()>(&surf_extrude_vector)};

std::string fss_dir;

std::string fss_shot(const std::string &name) { return "wait 80\nscreenshot " + fss_dir + name + "\n"; }

/* A closed rectangle as one degree-1 NURBS curve entity. */
void fss_rect(double x0, double y0, double x1, double y1)
{
    const double p[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    nurbs_curve c;
    nurbs_curve_init(&c);
    nurbs_curve_alloc(&c, 5, 2);
    c.order = 2, c.n = 5, c.t0 = 0, c.t1 = 4, c.flags = 0, c.state = 0;
    const double k[7] = {0, 0, 1, 2, 3, 4, 4};
    for (int i = 0; i < 7; i++)
        c.knots[i] = k[i];
    for (int i = 0; i < 5; i++)
        c.cps[i] = {p[i][0], p[i][1], 0, 1};
    uint32_t off;
    int32_t h;
    EXPECT_EQ(nurbs_curve_store(&c, 1, &off, &h), 0);
    nurbs_curve_free(&c);
}

void fss_circle(double cx, double cy, double r)
{
    arc_rec a{{cx, cy, 0}, {0, 0, 1}, {1, 0, 0}, 2 * M_PI, r};
    EXPECT_GE(ent_new_arc(&a), 0);
}

std::vector<uint8_t> fss_store()
{
    std::vector<uint8_t> b(db_end() - DSN_HEADER_SIZE);
    ent_get(b.data(), DSN_HEADER_SIZE, (uint32_t)b.size());
    return b;
}

/* Surfaces and their owners' heights: the z of each stored NURBS surface's
** first corner. */
std::vector<double> fss_surface_z()
{
    std::vector<double> z;
    for (uint32_t s : fs_records(ENT_NURBS_SURF)) {
        nurbs_surf n{};
        EXPECT_EQ(nurbs_surf_from_rec(s, &n), 0);
        z.push_back(n.net[0].z / (n.flags & NURBS_RATIONAL ? n.net[0].w : 1.0));
        nurbs_surf_free(&n);
    }
    return z;
}

}  // namespace

TEST(FlatSession, FlatSurfaceWithAHoleAndACappedExtrusion)
{
    ASSERT_EQ(program_up(1024, 768), 0);
    program_scratch scratch("quirmex_flat", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    fss_dir = scratch.dir;

    fss_rect(0, 0, 6, 4);
    fss_circle(3, 2, 1);
    fss_rect(9, 0, 13, 4);
    fss_circle(11, 2, 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string on_rect = program_at({3, 0, 0}), on_hole = program_at({2, 2, 0});
    std::string on_rect2 = program_at({11, 0, 0}), on_hole2 = program_at({10, 2, 0});

    /* Flat: back out of the chaining first (nothing made), then Chain
    ** loops, Single, the rectangle, the hole, Done; back to the surfaces */
    std::string s = "key l\nwait 50\n" + fss_shot("01_flat_menu.png") + "key h\nwait 50\n" + fss_shot("02_chaining.png") +
                    "key back\nwait 50\n";
    s += "key h\nwait 50\nkey s\nwait 30\nclick " + on_rect + "\nwait 200\nclick " + on_hole + "\nwait 200\n" +
         fss_shot("03_loops_chained.png") + "key d\nwait 300\n" + fss_shot("04_flat_surface.png") +
         "key back\nwait 50\nkey back\nwait 50\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    surf_menu();
    ASSERT_EQ(fs_records(ENT_NURBS_SURF).size(), 1u);
    EXPECT_EQ(fs_records(ENT_NURBS_CURVE).size(), 2u + 2u);   /* the two outlines, two trims */
    EXPECT_EQ(fs_records(ENT_GROUP).size(), 1u);

    /* Extrude: back at the direction (nothing), Esc in the form (nothing),
    ** then Z by two typed points, caps Both, the second outline and its
    ** hole chained, Done, back */
    std::vector<uint8_t> flat = fss_store();
    s = "wait 50\n" + fss_shot("05_direction.png") + "key back\nwait 50\n";
    const std::string z_axis = "key t\nwait 50\ntext 0\nkey tab\ntext 0\nkey tab\ntext 1\nkey return\nwait 80\n";
    s += z_axis + fss_shot("06_form.png") +
         "key escape\nwait 50\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    surf_extrude_cmd();
    surf_extrude_cmd();
    EXPECT_EQ(fss_store(), flat);

    s = z_axis + "key tab\nkey space\nkey space\nkey space\nwait 30\n" +
        fss_shot("07_form_both.png") + "key return\nwait 50\nkey s\nwait 30\nclick " + on_rect2 + "\nwait 200\nclick " +
        on_hole2 + "\nwait 200\nkey d\nwait 500\n" + fss_shot("08_extruded.png") + "key back\nwait 50\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    surf_extrude_cmd();
    std::vector<double> z = fss_surface_z();
    ASSERT_EQ(z.size(), 1u + 2u + 2u);   /* flat, two walls, two caps */
    int low = 0, high = 0;
    for (double h : z) {
        low += std::fabs(h) < 1e-9;
        high += std::fabs(h - 1.0) < 1e-9;
    }
    EXPECT_EQ(low, 1 + 2 + 1);   /* the flat surface, the walls' first corners and the near cap */
    EXPECT_EQ(high, 1);
    EXPECT_EQ(fs_records(ENT_GROUP).size(), 3u);

    /* a turned view to look at, then saved, opened again and saved once
    ** more: the two files are the same bytes, the same records come back */
    ASSERT_EQ(view_select(7, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((fss_dir + "09_turned.png").c_str()), 0);
    std::vector<uint32_t> before = graphics_pixels();
    const uint8_t kinds[3] = {ENT_NURBS_SURF, ENT_NURBS_CURVE, ENT_GROUP};
    size_t counts[3];
    for (int k = 0; k < 3; k++)
        counts[k] = fs_records(kinds[k]).size();
    std::string design = fss_dir + "flat.dsn", again = fss_dir + "flat_again.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    db_clear();
    ASSERT_EQ(dsn_read(design.c_str(), 1, 0), 0);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(fs_records(kinds[k]).size(), counts[k]) << k;
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((fss_dir + "10_opened_again.png").c_str()), 0);
    EXPECT_EQ(fb_diff(before, graphics_pixels()), 0);
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", again.c_str());
    ASSERT_EQ(dsn_save(), 0);
    std::string a = program_file(design), b = program_file(again);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
    std::printf("screenshots: %s\n", fss_dir.c_str());

    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
