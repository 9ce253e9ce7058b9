/*
** session_test.cpp -- a small part drawn only through the Create menu, in
** the program as its start-up leaves it, headless, keyed as a new user
** would with every point typed in the coordinate form: an outline of lines
** and a rectangle, a bolt circle and a grid of points, a point of its own.
** Screenshots at each step for the developer to look at; then the design is
** saved, cleared and opened again and must hold the same records and show
** the same picture.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "construct/menus.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/file.h"
#include "framework/stat.h"
#include "framework/svc.h"
#include "platform/plat.h"
#include "program_view.h"
#include "session_aids.h"
#include "construct/session_keys.h"

namespace {

constexpr int W = 1024, H = 768;
std::string   dir;

std::string shot(const char *name) { return "wait 50\nscreenshot " + dir + name + "\n"; }

struct rec {
    uint8_t           type;
    std::vector<uint8_t> bytes;
};

std::vector<rec> records()
{
    std::vector<rec> out;
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_rec_size(off);
        if (!size)
            break;
        rec r{ent_type_at(off), std::vector<uint8_t>(size)};
        ent_get(r.bytes.data(), off, size);
        if (r.type == 1 || r.type == 2)
            out.push_back(r);
        off += size;
    }
    return out;
}

int count_type(const std::vector<rec> &rs, uint8_t t)
{
    int n = 0;
    for (const rec &r : rs)
        n += r.type == t;
    return n;
}

}  // namespace

TEST(CreateSession, APartDrawnThroughTheCreateMenu)
{
    ASSERT_EQ(program_up(W, H), 0);
    dir = testing::TempDir() + "quirmex_create/";
    mkdir(dir.c_str(), 0755);
    /* a view that shows the part: 0..8 by 0..6 */
    program_view_box({-1, -1, 0}, {9, 7, 0});
    uint32_t start = db_end();

    /* Lines: a rectangle 0,0 to 8,6, then two lines through typed points;
       each command repeats until its point entry is backed out of */
    std::string s = shot("01_start.png") + "key l\nwait 20\n" + shot("02_lines_menu.png") + "key r\nwait 20\n" +
                    shot("03_rectangle_first_corner.png") + typed(0, 0) + typed(8, 6) + shot("04_rectangle.png") +
                    "key back\nwait 20\n" + shot("05_lines_menu_again.png") + "key w\nwait 20\n" + typed(1, 1) +
                    typed(3, 5) + typed(5, 1) + typed(7, 5) + shot("06_two_lines.png") + "key back\nwait 20\n" +
                    "key back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    std::vector<rec> rs = records();
    EXPECT_EQ(count_type(rs, 2), 6);

    /* Points on entities: a bolt circle of 6 at 4,3 radius 2, a grid of 3 x 2
       from 0.5,0.5; then one point of its own at 4,3 */
    s = "key e\nwait 20\n" + shot("07_points_menu.png") + "key r\nwait 20\n" + shot("08_circle_form.png") +
        "text 6\nkey tab\ntext 2\nkey tab\ntext 360\nkey tab\ntext 0\nkey return\nwait 20\n" + typed(4, 3) +
        shot("09_bolt_circle.png") + "key back\nwait 20\nkey g\nwait 20\n" + shot("10_grid_form.png") +
        "text 3\nkey tab\ntext 2\nkey tab\ntext 0.5\nkey tab\ntext 0.5\nkey tab\ntext 0\nkey return\nwait 20\n" +
        typed(0.5, 0.5) + shot("11_grid.png") + "key back\nwait 20\nkey back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    s = "key p\nwait 20\n" + typed(4, 3) + shot("12_centre_point.png") + "key back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    rs = records();
    EXPECT_EQ(count_type(rs, 1), 6 + 6 + 1);

    /* the bolt circle: 60 degrees apart on radius 2 */
    std::vector<vec3> pts;
    for (const rec &r : rs)
        if (r.type == 1) {
            vec3 p;
            std::memcpy(&p, r.bytes.data() + ENT_HDR, sizeof p);
            pts.push_back(p);
        }
    ASSERT_GE(pts.size(), 6u);
    for (int i = 0; i < 6; i++) {
        EXPECT_NEAR(pts[i].x, 4 + 2 * std::cos(i * M_PI / 3), 1e-9);
        EXPECT_NEAR(pts[i].y, 3 + 2 * std::sin(i * M_PI / 3), 1e-9);
    }
    (void)start;

    /* saved, cleared, opened again: the same records, the same picture */
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((dir + "13_saved.png").c_str()), 0);
    std::vector<uint32_t> before = graphics_pixels();
    std::string design = dir + "part.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    db_clear();
    ASSERT_EQ(dsn_read(design.c_str(), 1, 0), 0);
    std::vector<rec> again = records();
    ASSERT_EQ(again.size(), rs.size());
    for (size_t i = 0; i < rs.size(); i++)
        EXPECT_EQ(again[i].bytes, rs[i].bytes) << i;
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((dir + "14_opened_again.png").c_str()), 0);
    EXPECT_EQ(fb_diff(before, graphics_pixels()), 0);

    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
