// The real program, headless, as a user drives it through the Create menu:
// an arc through three typed points and circles by centre and radius, saved,
// read back record by record against closed forms, and opened again to the
// same picture.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "kernel/arcline.h"
#include "png_shot.h"
#include "program_view.h"

namespace {

constexpr double PI = std::numbers::pi;

/* Lit pixels of the graphics area (right of the menu panel, below the
** prompt line, above nothing). */
std::vector<int> drawn(const shot &s)
{
    std::vector<int> at;
    for (int y = 60; y < s.h - 100; y++)
        for (int x = 95; x < s.w; x++)
            if ((s.px[(size_t)y * s.w + x] & 0xFFFFFF) != 0)
                at.push_back(y * s.w + x);
    return at;
}

std::string key_in(double x, double y, double z = 0)
{
    char b[200];
    std::snprintf(b, sizeof b, "key k\nwait 50\ntext %g\nkey tab\ntext %g\nkey tab\ntext %g\nkey return\nwait 100\n",
                  x, y, z);
    return b;
}

}  // namespace

TEST(ArcProgram, ArcsAndCirclesThroughTheCreateMenu)
{
    std::string d = testing::TempDir() + "quirmex_arcs/";
    mkdir(d.c_str(), 0755);
    std::string design = d + "part.dsn";
    std::remove(design.c_str());
    auto shot_at = [&](const char *name) { return "screenshot " + d + name + "\n"; };
    const std::string fit = "click 16 13\nwait 200\n";
    std::string s = "key c\nwait 100\n" + shot_at("s01_create_menu.png") + "key a\nwait 100\n" +
                    shot_at("s02_arc_menu.png") + "key 3\nwait 100\n" + key_in(3, 0) + key_in(0, 3) +
                    key_in(-3, 0) + fit + shot_at("s03_arc_through_three_points.png") +
                    "key backspace\nwait 100\n" + shot_at("s04_arc_menu_offers_remove.png") +
                    "key backspace\nwait 100\nkey i\nwait 100\nkey r\nwait 100\n" +
                    shot_at("s05_circle_radius_form.png") + "text 1.5\nkey return\nwait 100\n" +
                    key_in(0, -4) + key_in(5, 1) + fit + shot_at("s06_two_circles.png") +
                    "key backspace\nwait 100\nkey escape\nwait 100\nkey escape\nwait 100\n" + fit +
                    shot_at("s07_main_menu.png") + "key f\nwait 100\nkey s\nfile " + design + "\nwait 300\n";
    std::string script = d + "draw.txt";
    FILE *f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(s.c_str(), f);
    std::fclose(f);
    std::string out = program_run("--script=" + script);
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;   /* every step was taken */

    /* the design read back: one half circle through the three points, two
    ** circles of radius 1.5 about the typed centres, normal +Z */
    ASSERT_EQ(program_up(1024, 768), 0);
    ASSERT_EQ(dsn_read(design.c_str(), 1, 0), 0);
    std::vector<arc_rec> arcs;
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_rec_size(off);
        ASSERT_NE(size, 0u);
        ent_header h;
        ent_header_get(&h, off);
        if (h.type == ENT_ARC) {
            arc_rec a;
            ent_get(&a, off + ENT_HDR, sizeof a);
            arcs.push_back(a);
        }
        off += size;
    }
    ASSERT_EQ(arcs.size(), 3u);
    const struct {
        double cx, cy, r, sweep, sx, sy;
    } want[] = {{0, 0, 3, PI, 1, 0}, {0, -4, 1.5, 2 * PI, 1, 0}, {5, 1, 1.5, 2 * PI, 1, 0}};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(arcs[i].c.x, want[i].cx, 1e-9) << i;
        EXPECT_NEAR(arcs[i].c.y, want[i].cy, 1e-9) << i;
        EXPECT_NEAR(arcs[i].c.z, 0, 1e-12);
        EXPECT_NEAR(arcs[i].r, want[i].r, 1e-9);
        EXPECT_NEAR(arcs[i].sweep, want[i].sweep, 1e-9);
        EXPECT_NEAR(arcs[i].s.x, want[i].sx, 1e-9);
        EXPECT_NEAR(arcs[i].s.y, want[i].sy, 1e-9);
        EXPECT_NEAR(arcs[i].n.z, 1, 1e-12);
    }

    /* opened again, fitted: the same picture as before the save */
    std::string again = d + "reopen.txt";
    f = std::fopen(again.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs((fit + shot_at("s08_opened_again.png")).c_str(), f);
    std::fclose(f);
    out = program_run("--script=" + again + " " + design);
    shot a, b;
    ASSERT_TRUE(png_load(d + "s07_main_menu.png", &a));
    ASSERT_TRUE(png_load(d + "s08_opened_again.png", &b));
    std::vector<int> da = drawn(a), db = drawn(b);
    EXPECT_GT(da.size(), 500u);
    /* the same curves: lit pixels of one picture lie on or next to the
    ** other's (the reopened view may round a pixel apart) */
    std::vector<char> lit(static_cast<size_t>(b.w) * b.h, 0);
    for (int i : db)
        lit[(size_t)i] = 1;
    size_t far = 0;
    for (int i : da) {
        int x = i % a.w, y = i / a.w, near = 0;
        for (int dy = -1; dy <= 1 && !near; dy++)
            for (int dx = -1; dx <= 1 && !near; dx++)
                near = lit[(size_t)((y + dy) * b.w + x + dx)];
        far += !near;
    }
    EXPECT_LT(far, da.size() / 50);
    EXPECT_NEAR((double)db.size(), (double)da.size(), 0.05 * da.size());
    app_shutdown();
    plat_shutdown();
}
