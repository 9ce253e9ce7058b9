/*
** surf_session_test.cpp -- NURBS surfaces made through the Create menu in
** the program as its start-up leaves it, headless, keyed as a new user
** would: one surface through twelve typed points of a bent grid, one on
** twelve typed points, and one through a polygon mesh read from a DXF file. Screenshots at each step for the developer to
** look at; the surfaces checked against their points; the design saved and
** opened again holds the same bytes and picture.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "construct/menus.h"
#include "framework/svc.h"
#include "construct/session_keys.h"
#include "curves/n_util.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/file.h"
#include "platform/plat.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_points/grids.h"

namespace {
std::string dir;

std::string shot(const std::string &name) { return "wait 50\nscreenshot " + dir + name + "\n"; }

std::vector<std::vector<uint8_t>> surf_records()
{
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t off : live(ENT_NURBS_SURF)) {
        std::vector<uint8_t> b(ent_rec_size(off));
        ent_get(b.data(), off, (uint32_t)b.size());
        out.push_back(b);
    }
    return out;
}

/* Three rows of four points, the rows along x, following each other along y. */
std::vector<vec3> bent_grid()
{
    std::vector<vec3> g;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 4; i++)
            g.push_back({2.0 * i, 2.0 * j, 0.6 * (i - 1.5) * (i - 1.5) - 0.5 * j});
    return g;
}

std::vector<vec3> flat_grid()
{
    std::vector<vec3> g;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 4; i++)
            g.push_back({2.0 * i, 6.0 + 1.5 * j, (i == 1 || i == 2) && j == 1 ? 1.0 : 0.0});
    return g;
}

nurbs_surf stored(size_t k)
{
    nurbs_surf s{};
    std::vector<uint32_t> all = live(ENT_NURBS_SURF);
    EXPECT_GT(all.size(), k);
    if (all.size() > k) {
        EXPECT_EQ(nurbs_surf_from_rec(all[k], &s), 0);
    }
    return s;
}
}  // namespace

TEST(SurfSession, SurfacesThroughAndOnTypedPoints)
{
    ASSERT_EQ(program_up(1024, 768), 0);
    program_scratch scratch("quirmex_surfs", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    dir = scratch.dir;

    /* Create, Surfaces, Points, Typed points: the form as it comes (through
    ** the points, 3 rows of 4), twelve typed points, back out */
    std::vector<vec3> a = bent_grid();
    std::string s = "key s\nwait 20\n" + shot("01_surface_menu.png") + "key p\nwait 20\n" + shot("02_points_menu.png") +
                    "key t\nwait 50\n" + shot("03_points_form.png") + "key return\nwait 50\n" +
                    typed_all(a) + "wait 100\n" + shot("04_through_points.png") +
                    "key back\nwait 20\nkey back\nwait 20\nkey back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    ASSERT_EQ(live(ENT_NURBS_SURF).size(), 1u);
    nurbs_surf n = stored(0);
    expect_through_grid(n, a, 3, 4, 1e-9);
    nurbs_surf_free(&n);

    /* again, the first field switched to on the points */
    std::vector<vec3> b = flat_grid();
    s = "key s\nwait 20\nkey p\nwait 20\nkey t\nwait 50\nkey space\nwait 20\n" + shot("05_on_points_form.png") +
        "key return\nwait 50\n" + typed_all(b) + "wait 100\n" + shot("06_on_points.png") +
        "key back\nwait 20\nkey back\nwait 20\nkey back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    ASSERT_EQ(live(ENT_NURBS_SURF).size(), 2u);
    n = stored(1);
    EXPECT_EQ(n.order_u, 4u);
    EXPECT_EQ(n.order_v, 3u);
    ASSERT_EQ(n.n_u * n.n_v, 12u);
    for (size_t e = 0; e < b.size(); e++) {
        EXPECT_EQ(n.net[e].x, b[e].x);
        EXPECT_EQ(n.net[e].y, b[e].y);
        EXPECT_EQ(n.net[e].z, b[e].z);
    }
    EXPECT_EQ(std::vector<double>(n.knots_u, n.knots_u + 8), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(std::vector<double>(n.knots_v, n.knots_v + 6), (std::vector<double>{0, 0, 0, 1, 1, 1}));
    nurbs_surf_free(&n);

    /* a polygon mesh of 4 x 3 vertices read from a DXF file, then Create,
    ** Surfaces, Points, Point grid: the form as it comes, the grid clicked;
    ** the pick runs in the points menu, so its back leaves that menu */
    std::vector<vec3> c;
    for (int k = 0; k < 3; k++)
        for (int m = 0; m < 4; m++)
            c.push_back({10.0 + 2.0 * m, 1.5 * k, 0.4 * m * k});
    ASSERT_EQ(read_mesh_dxf(c, 3, 4), 0);
    ASSERT_EQ(live(ENT_POINT_GRID).size(), 1u);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    s = "key s\nwait 20\nkey p\nwait 20\nkey g\nwait 50\n" + shot("07_grid_form.png") + "key return\nwait 50\nclick " +
        program_at(c[5]) + "\nwait 300\n" + shot("08_grid_surface.png") +
        "key back\nwait 20\nkey back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    ASSERT_EQ(live(ENT_NURBS_SURF).size(), 3u);
    n = stored(2);
    expect_through_grid(n, c, 3, 4, 1e-9);
    nurbs_surf_free(&n);

    /* saved, cleared, opened again: the same bytes, the same picture */
    view_extents(view_current());
    view_mark_stale();
    EXPECT_EQ(view_redraw(view_current(), 0), 0u);
    EXPECT_EQ(plat_screenshot((dir + "09_saved.png").c_str()), 0);
    std::vector<uint32_t>             before = graphics_pixels();
    std::vector<std::vector<uint8_t>> bytes = surf_records();
    std::string                       design = dir + "surfaces.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    db_clear();
    ASSERT_EQ(dsn_read(design.c_str(), 1, 0), 0);
    EXPECT_EQ(surf_records(), bytes);
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((dir + "10_opened_again.png").c_str()), 0);
    EXPECT_EQ(fb_diff(before, graphics_pixels()), 0);

    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
