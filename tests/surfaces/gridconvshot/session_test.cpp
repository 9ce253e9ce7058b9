/*
** session_test.cpp -- a NURBS surface made through typed points and then
** converted into grid surfaces through the surface menu, in the program as
** its start-up leaves it, headless, keyed and clicked as a new user would:
** once as it is, once offset with its normal reversed. Esc in either form
** and back at the pick change nothing. Screenshots at each step for the
** developer to look at; the design saved and opened again holds the same
** bytes and picture.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "construct/menus.h"
#include "framework/svc.h"
#include "construct/session_keys.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/file.h"
#include "platform/plat.h"
#include "program_view.h"
#include "surfaces/grid_convert.h"
#include "surfaces/grid_surf.h"
#include "surfaces/surf.h"

namespace {

std::string gcs_dir;

std::string gcs_shot(const std::string &name) { return "wait 50\nscreenshot " + gcs_dir + name + "\n"; }

/* Four rows of four points, rows along x, following each other along y. */
std::vector<vec3> gcs_points()
{
    std::vector<vec3> g;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 4; i++)
            g.push_back({2.0 * i, 2.0 * j, 0.6 * (i - 1.5) * (i - 1.5) - 0.5 * j});
    return g;
}

std::vector<std::vector<uint8_t>> gcs_records() { return records_of({ENT_NURBS_SURF, ENT_GRID_SURF}); }

/* Surface menu from the Create menu, its item 3, a click on the surface,
** then the keys for the forms; the selection loop, the surface and the
** Create menus are left with back. */
std::string gcs_convert(const vec3 &on, const std::string &forms, const std::string &first_shot)
{
    return "key s\nwait 20\nkey g\nwait 50\n" + first_shot + "click " + program_at(on) + "\nwait 300\n" + forms +
           "key back\nwait 20\nkey back\nwait 20\nkey back\nwait 20\n";
}

grid_node gcs_node(const grid_hdr &h, int i, int j)
{
    grid_node n;
    std::memcpy(&n, grid_surf_node(i, j, &h), sizeof n);
    return n;
}

}  // namespace

TEST(GridConvertSession, NurbsSurfaceIntoGrids)
{
    ASSERT_EQ(program_up(1024, 768), 0);
    program_scratch scratch("quirmex_gridconv", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    gcs_dir = scratch.dir;

    /* a surface through twelve typed points (Create, Surfaces, Points,
    ** Typed points, the form as it comes) */
    std::vector<vec3> a = gcs_points();
    std::string s = "key s\nwait 20\nkey p\nwait 20\nkey t\nwait 50\nkey return\nwait 50\n" + typed_all(a) +
                    "wait 100\nkey back\nwait 20\nkey back\nwait 20\nkey back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    ASSERT_EQ(live(ENT_NURBS_SURF).size(), 1u);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    const uint32_t src = live(ENT_NURBS_SURF)[0];

    /* Esc in the offset form, Esc in the copy form, back at the pick:
    ** nothing is made, nothing changes */
    std::vector<uint8_t> before = store_bytes();
    const std::string leave[3] = {
        gcs_convert(a[0], gcs_shot("02_offset_form.png") + "key escape\nwait 50\n", gcs_shot("01_pick.png")),
        gcs_convert(a[0], "key return\nwait 200\n" + gcs_shot("03_copy_form.png") + "key escape\nwait 50\n", ""),
        "key s\nwait 20\nkey g\nwait 50\nkey back\nwait 20\nkey back\nwait 20\nkey back\nwait 20\n",
    };
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        ASSERT_EQ(plat_script_text(leave[k].c_str()), 0);
        create_menu();
        EXPECT_EQ(store_bytes(), before);
    }

    /* converted as it is: a grid of the source's span boundaries */
    s = gcs_convert(a[0], "key return\nwait 200\nkey return\nwait 300\n" + gcs_shot("04_converted.png"), "");
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    create_menu();
    ASSERT_EQ(live(ENT_GRID_SURF).size(), 1u);
    surf_obj o{};
    ASSERT_EQ(surf_load_at(&o, src), 0);
    ASSERT_EQ(surf_open(&o), 0);
    uint32_t cols = 0, rows = 0, pu = 0, pv = 0;
    grid_surf_convert_counts(&o, &cols, &rows, &pu, &pv);
    grid_hdr h{};
    ASSERT_EQ(grid_surf_header(&h, live(ENT_GRID_SURF)[0]), 1);
    EXPECT_EQ(h.cols, cols);
    EXPECT_EQ(h.rows, rows);
    EXPECT_EQ(h.surf_flags & 1, 0);
    /* its corners are the surface's corners, the typed corner points */
    const vec3 corners[4] = {a[0], a[3], a[8], a[11]};
    for (const vec3 &want : corners) {
        double best = 1e300;
        for (int i : {0, h.rows - 1})
            for (int j : {0, h.cols - 1}) {
                grid_node n = gcs_node(h, i, j);
                best = std::min(best, v3_dist(&n.P, &want));
            }
        EXPECT_LT(best, 1e-9) << want.x << ", " << want.y;
    }

    /* again, offset by 0.5 with the normal reversed: every node half a
    ** unit from the source point at its parameters */
    s = gcs_convert(a[0],
                    "text 0.5\nkey tab\nkey space\nwait 20\n" +
                        gcs_shot("05_offset_reversed_form.png") + "key return\nwait 200\nkey return\nwait 300\n" +
                        gcs_shot("06_offset_reversed.png"),
                    "");
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    create_menu();
    ASSERT_EQ(live(ENT_GRID_SURF).size(), 2u);
    grid_hdr h2{};
    ASSERT_EQ(grid_surf_header(&h2, live(ENT_GRID_SURF)[1]), 1);
    EXPECT_EQ(h2.surf_flags & 1, 1);
    ASSERT_EQ(h2.cols, h.cols);
    ASSERT_EQ(h2.rows, h.rows);
    for (int i = 0; i < h.rows; i++)
        for (int j = 0; j < h.cols; j++) {
            grid_node p = gcs_node(h, i, j), q = gcs_node(h2, i, j);
            EXPECT_NEAR(v3_dist(&p.P, &q.P), 0.5, 1e-9) << i << ", " << j;
        }
    surf_close(&o);

    /* saved, cleared, opened again: the same bytes, the same picture */
    view_mark_stale();
    EXPECT_EQ(view_redraw(view_current(), 0), 0u);
    EXPECT_EQ(plat_screenshot((gcs_dir + "07_saved.png").c_str()), 0);
    std::vector<uint32_t>             pixels = graphics_pixels();
    std::vector<std::vector<uint8_t>> bytes = gcs_records();
    std::string                       design = gcs_dir + "grids.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    db_clear();
    ASSERT_EQ(dsn_read(design.c_str(), 1, 0), 0);
    EXPECT_EQ(gcs_records(), bytes);
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((gcs_dir + "08_opened_again.png").c_str()), 0);
    EXPECT_EQ(fb_diff(pixels, graphics_pixels()), 0);

    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
