/*
** session_test.cpp -- surface attributes, point lists and a surface group
** in the program as its start-up leaves it, headless, keyed through the
** Edit and surface menus as a new user would: a plane's normal turned
** over, the points between two points of a list replaced by a typed one,
** a second plane grouped with the loop that trims it. Screenshots at each
** step to look at; the design saved, opened again and saved once more
** gives the same bytes.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/svc.h"
#include "construct/curve_cmds/store_view.h"
#include "construct/menus.h"
#include "construct/session_keys.h"
#include "construct/surf_plist/sp_planes.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/file.h"
#include "platform/plat.h"
#include "program_view.h"
#include "surfaces/surf_menu.h"

namespace {
std::string as_dir;

std::string as_shot(const std::string &name) { return "wait 80\nscreenshot " + as_dir + name + "\n"; }

uint32_t as_word(uint32_t off, uint32_t at)
{
    uint32_t v = 0;
    ent_get(&v, off + at, 4);
    return v;
}
}  // namespace

TEST(AttrSession, NormalFlippedPointsReplacedSurfaceGrouped)
{
    ASSERT_EQ(program_up(1024, 768), 0);
    program_scratch scratch("quirmex_attr", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    as_dir = scratch.dir;

    uint32_t flip = gt_plane_store(0), grouped = gt_plane_store(1.5), loop = gt_loop_store(1.5, grouped);
    for (uint32_t off : {flip, grouped, loop})
        ASSERT_GE(ent_show(off), 0);
    const std::vector<vec3> pts = {{0, -1, 0}, {0.5, -0.8, 0}, {1, -1, 0}, {1.5, -0.8, 0}, {2, -1, 0}, {2.5, -0.8, 0}};
    ent_plist_cancel();
    for (const vec3 &p : pts)
        ASSERT_GE(ent_plist_add(&p), 0);
    ASSERT_EQ(ent_plist_end(), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    auto at = [](double x, double y) { return "click " + program_at({x, y, 0}) + "\nwait 150\n"; };
    auto near = [&](size_t i, size_t j) {
        return at(pts[i].x + 0.1 * (pts[j].x - pts[i].x), pts[i].y + 0.1 * (pts[j].y - pts[i].y));
    };

    /* Edit, Surface attributes, Normal, the first plane; back twice */
    std::string s = "wait 100\n" + as_shot("a01_start.png") + "key s\nwait 50\n" + as_shot("a02_attr_menu.png") +
                    "key n\nwait 50\n" + at(0.5, 0.5) + as_shot("a03_normal_flipped.png") + "key back\nwait 50\n";
    /* Point lists, Replace, the list, points 1 and 4, a typed point, back */
    s += "key p\nwait 50\n" + as_shot("a04_plist_menu.png") + "key r\nwait 50\n" + near(2, 3) + near(1, 2) +
         near(4, 5) + as_shot("a05_chosen.png") + typed(1.25, -0.3) + as_shot("a06_new_point.png") +
         "key back\nwait 100\n" + as_shot("a07_replaced.png") + "key back\nwait 50\nkey back\nwait 50\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    edit_menu();

    /* the normal turned over */
    EXPECT_EQ(as_word(flip, ENT_HDR + 46) & 0xffff, 1u);
    /* the list: 0, 1, the typed point, 4, 5 */
    std::vector<uint32_t> lists = live(ENT_POINT_LIST);
    ASSERT_EQ(lists.size(), 1u);
    uint16_t n = 0;
    ent_get(&n, lists[0] + ENT_HDR, 2);
    ASSERT_EQ(n, 5);
    vec3 mid;
    ent_get(&mid, lists[0] + ENT_HDR + 2 + 48, 24);
    EXPECT_NEAR(mid.x, 1.25, 1e-9);
    EXPECT_NEAR(mid.y, -0.3, 1e-9);

    /* Surfaces, Group, the second plane, its loop chained and its inside
    ** clicked, Done; Finish; back */
    s = "wait 50\nkey o\nwait 50\n" + as_shot("a08_group_menu.png") + at(2.0, 0.5) + "wait 100\n" +
        as_shot("a09_boundary_chaining.png") + "key s\nwait 30\n" + at(2.0, 0.25) + "wait 100\nkey d\nwait 100\n" +
        as_shot("a10_side.png") + at(2.0, 0.5) + "wait 100\nkey d\nwait 200\n" + as_shot("a11_grouped.png") +
        "key f\nwait 100\n" + as_shot("a12_finished.png") + "key back\nwait 50\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    surf_menu();
    std::vector<uint32_t> groups = live(ENT_GROUP);
    ASSERT_EQ(groups.size(), 1u);
    const uint32_t g = groups[0];
    EXPECT_EQ(as_word(g, ENT_HDR) & 0xffff, 1u);   /* one surface, capacity 21 */
    EXPECT_EQ(as_word(g, ENT_HDR + 2) & 0xffff, 21u);
    EXPECT_EQ(as_word(g, 16), grouped);
    EXPECT_EQ(as_word(g, 20), loop);
    EXPECT_EQ(as_word(grouped, ENT_HDR + 56), loop);

    /* saved, opened again and saved once more: the same bytes and the
    ** same picture (drawn afresh, without the cursor's cross) */
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::vector<uint32_t> before = graphics_pixels();
    std::string design = as_dir + "attr.dsn", again = as_dir + "attr_again.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    db_clear();
    ASSERT_EQ(dsn_read(design.c_str(), 1, 0), 0);
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((as_dir + "a13_opened_again.png").c_str()), 0);
    EXPECT_EQ(fb_diff(before, graphics_pixels()), 0);
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", again.c_str());
    ASSERT_EQ(dsn_save(), 0);
    std::string a = program_file(design), b = program_file(again);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
    std::printf("screenshots: %s\n", as_dir.c_str());

    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
