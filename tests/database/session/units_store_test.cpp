/*
** units_store_test.cpp -- the real program, in-process and headless: the
** units switched from the System menu with a design open convert it (a
** plate of 100 x 80 mm reads 3.937 x 3.150 in, is saved as an inch design
** and opens so), or, when a record would break the design file's rules,
** leave both the design and the units as they were; and a design whose
** records came from a point import's builders and a view fitted far from
** the origin saves and opens whole.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "framework/help.h"
#include "framework/units.h"
#include "platform/plat.h"
#include "program_view.h"
#include "session_aids.h"

namespace {

constexpr int UW = 1024, UH = 768;

std::vector<uint8_t> us_slurp(const std::string &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

/* The live lines of the store, each as its two ends. */
std::vector<std::pair<vec3, vec3>> us_lines()
{
    std::vector<std::pair<vec3, vec3>> out;
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_size_at(off, db_end());
        if (!size)
            break;
        ent_line_rec r;
        ent_get(&r, off, 8);
        if (r.h.type == ENT_LINE && !(r.h.flags & ENT_DELETED)) {
            ent_get(&r, off, sizeof r);
            out.push_back({{r.p0[0], r.p0[1], r.p0[2]}, {r.p1[0], r.p1[1], r.p1[2]}});
        }
        off += size;
    }
    return out;
}

/* The bounding box's extent along x and y of the live lines. */
void us_extent(double *dx, double *dy)
{
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (auto &l : us_lines())
        for (const vec3 &p : {l.first, l.second}) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
    *dx = x1 - x0;
    *dy = y1 - y0;
}

/* System, Units (the menu's third item, which has no key), then Back; keys
** after the click answer what the switch shows. */
void us_units_from_menu(const std::string &answers = "")
{
    ASSERT_EQ(plat_script_text(("click 40 109\nwait 10\n" + answers + "key BackSpace\n").c_str()), 0);
    settings_menu();
}

std::string us_save_as(const std::string &file)
{
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", file.c_str());
    EXPECT_EQ(dsn_save(), 0);
    return file;
}

}  // namespace

/* A millimetre plate of 100 x 80 at three sizes: switched to inches it
** reads 100 / 25.4 x 80 / 25.4, the file says inches, and it opens so;
** switched back it is the plate it was. */
TEST(UnitsWithADesign, TheSwitchConvertsTheDesign)
{
    ASSERT_EQ(program_up(UW, UH), 0);
    std::string d = testing::TempDir() + "quirmex_units/";
    mkdir(d.c_str(), 0755);
    for (double size : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(size);
        settings_units_set(1);
        ASSERT_TRUE(units_is_metric());
        db_clear_modified();
        ASSERT_EQ(dsn_new_cmd(), 0);
        const double a = 100 * size, b = 80 * size;
        vec3 c[4] = {{0, 0, 0}, {a, 0, 0}, {a, b, 0}, {0, b, 0}};
        for (int i = 0; i < 4; i++)
            ASSERT_GE(ent_new_line(&c[i], &c[(i + 1) % 4]), 0);

        us_units_from_menu();
        EXPECT_FALSE(units_is_metric());
        double dx, dy;
        us_extent(&dx, &dy);
        EXPECT_NEAR(dx, a / 25.4, 1e-12 * a);
        EXPECT_NEAR(dy, b / 25.4, 1e-12 * a);

        std::string f = us_save_as(d + "plate.dsn");
        std::vector<uint8_t> bytes = us_slurp(f);
        ASSERT_GE(bytes.size(), 94u);
        EXPECT_EQ(bytes[52] | bytes[53] << 8, DSN_UNITS_INCH);
        ASSERT_EQ(dsn_read(f.c_str(), 1, 0), 0);
        EXPECT_EQ(dsn_read_dropped(), 0u);
        EXPECT_FALSE(units_is_metric());
        us_extent(&dx, &dy);
        EXPECT_NEAR(dx, a / 25.4, 1e-12 * a);
        EXPECT_NEAR(dy, b / 25.4, 1e-12 * a);

        us_units_from_menu();
        EXPECT_TRUE(units_is_metric());
        us_extent(&dx, &dy);
        EXPECT_NEAR(dx, a, 1e-12 * a);
        EXPECT_NEAR(dy, b, 1e-12 * a);
    }
    app_shutdown();
    plat_shutdown();
}

/* An inch design holding a point at 5e11 would reach 1.27e13 in
** millimetres: the switch is refused with a word (the Esc closes it), the
** units stay inches and the store is as it was, byte for byte. */
TEST(UnitsWithADesign, ASwitchThatWouldBreakARecordChangesNothing)
{
    ASSERT_EQ(program_up(UW, UH), 0);
    settings_units_set(0);
    db_clear_modified();
    ASSERT_EQ(dsn_new_cmd(), 0);
    vec3 a = {0, 0, 0}, b = {10, 20, 0}, far = {5e11, 0, 0};
    ASSERT_GE(ent_new_line(&a, &b), 0);
    ASSERT_GE(ent_new_point(&far), 0);
    std::vector<uint8_t> before(db_end());
    ent_get(before.data(), 0, db_end());
    us_units_from_menu("key Escape\nwait 10\n");
    EXPECT_FALSE(units_is_metric());
    std::vector<uint8_t> after(db_end());
    ent_get(after.data(), 0, db_end());
    EXPECT_EQ(after, before);
    app_shutdown();
    plat_shutdown();
}

/* A view fitted to two points at x = 2e9 is zoomed in so close that its
** screen offsets pass 1e12: it is stored bounded, so the design opens with
** the view it was saved in, not without it. */
TEST(UnitsWithADesign, AViewFittedFarFromTheOriginOpensWithTheDesign)
{
    ASSERT_EQ(program_up(UW, UH), 0);
    std::string d = testing::TempDir() + "quirmex_far_view/";
    mkdir(d.c_str(), 0755);
    db_clear_modified();
    ASSERT_EQ(dsn_new_cmd(), 0);
    vec3 p = {2e9, 0.1, 1}, q = {2e9, 1, 1};
    ASSERT_GE(ent_new_point(&p), 0);
    ASSERT_GE(ent_new_point(&q), 0);
    view_extents(view_current());
    std::string f = us_save_as(d + "far.dsn");
    ASSERT_EQ(dsn_read(f.c_str(), 1, 0), 0);
    EXPECT_EQ(dsn_read_dropped(), 0u);
    EXPECT_EQ(live_records(ENT_POINT), 2);
    /* both points still on the screen of the opened view */
    float s[3];
    for (const vec3 &v : {p, q}) {
        view_project(&v, s, view_current()->proj);
        EXPECT_TRUE(std::isfinite(s[0]) && std::fabs(s[0]) < 1e7);
    }
    app_shutdown();
    plat_shutdown();
}
