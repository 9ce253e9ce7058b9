/*
** repaint_test.cpp -- what the screen shows after a step of a user's session
** is what a full repaint of the same state draws: the program is keyed to a
** state, the screen taken, the window minimised and restored (a repaint of
** everything) and the screen taken again. Leftovers of longer menu texts,
** popups that outlive their list and stray marks on the prompt line show as
** pixels that differ.
*/
#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "framework/stat.h"
#include "program_view.h"
#include "png_shot.h"
#include "screen_read.h"

namespace {

constexpr int W = 1024, H = 768;

/* Pixels that differ between a and b, with the first one's place. */
int differ(const shot &a, const shot &b, int *fx, int *fy)
{
    if (a.w != b.w || a.h != b.h)
        return -1;
    int n = 0;
    for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++)
            if (a.px[static_cast<size_t>(y * a.w + x)] != b.px[static_cast<size_t>(y * a.w + x)] && n++ == 0) {
                *fx = x;
                *fy = y;
            }
    return n;
}

int run(const std::string &args)
{
    std::string cmd =
        std::string(getenv("QX_BIN_DIR")) + "/quirmex --headless --size=1024x768 " + args + " >/dev/null 2>&1";
    int st = system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

/* Levels 1 to 3 named through the Levels group, from the main menu. */
const char *const named =
    "wait 300\nkey l\nwait 100\n"
    "key n\nwait 100\ntext 1\nkey tab\ntext PROFILE\nkey return\nwait 100\n"
    "key n\nwait 100\ntext 2\nkey tab\ntext TRIANGLE\nkey tab\nkey down\nkey return\nwait 100\n"
    "key n\nwait 100\ntext 3\nkey tab\ntext ARC\nkey tab\nkey down\nkey return\nwait 100\n";

}  // namespace

TEST(Session, ScreenMatchesAFullRepaint)
{
    ASSERT_EQ(program_up(W, H), 0);
    std::string d = testing::TempDir() + "quirmex_repaint/";
    mkdir(d.c_str(), 0755);
    vec3 sq[4] = {{1, 1, 0}, {5, 1, 0}, {5, 5, 0}, {1, 5, 0}};
    for (int i = 0; i < 4; i++) {
        stat_set_level(1 + i % 3);
        ent_new_line(&sq[i], &sq[(i + 1) % 4]);
    }
    stat_set_level(0);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    std::string design = d + "repaint.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    app_shutdown();
    plat_shutdown();

    struct Case {
        const char *what;
        const char *keys;     /* after the levels are named, in the Levels menu */
    };
    const Case cases[] = {
        {"0 the Levels menu after the main menu's longer texts", "key escape\nwait 100\nkey l\nwait 100\n"},
        {"1 the level list closed by its Done key", "key l\nwait 200\nkey d\nwait 300\n"},
        {"2 the level list closed by a click on Done", "key l\nwait 200\nclick 20 197\nwait 300\n"},
        {"3 the move command's level list after its form", "key m\nwait 100\ntext 2\nkey return\nwait 200\n"},
        {"4 the current level's list after its form", "key c\nwait 100\ntext 3\nkey return\nwait 200\n"},
        {"5 accumulation switched on in the selection",
         "key m\nwait 100\ntext 2\nkey return\nwait 200\nkey a\nwait 100\n"},
        {"6 accumulation switched on and off again",
         "key m\nwait 100\ntext 2\nkey return\nwait 200\nkey a\nwait 100\nkey a\nwait 100\n"},
        {"7 the level list left by Back",
         "key l\nwait 200\nmove 400 160\nwait 100\nclick 20 219\nwait 300\nmove 40 500\nwait 100\n"},
        {"8 the level list left by Esc",
         "key l\nwait 200\nmove 400 160\nwait 100\nkey escape\nwait 300\nmove 40 500\nwait 100\n"},
        {"9 the level deletion list left by Back",
         "key escape\nwait 100\nkey d\nwait 100\nkey l\nwait 200\nclick 20 219\nwait 300\nmove 40 500\nwait 100\n"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const Case &c = cases[i];
        std::string base = d + "case" + std::to_string(i);
        std::string a = base + "_step.png", b = base + "_repaint.png";
        std::string s = std::string(named) + c.keys + "screenshot " + a + "\nminimize\nwait 100\nrestore\nwait 300\n" +
                        "screenshot " + b + "\nkey escape\nwait 100\nkey escape\nwait 100\nkey escape\nwait 100\n";
        std::string script = base + ".txt";
        FILE *f = fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(s.c_str(), f);
        fclose(f);
        run("--script=" + script + " " + design);
        shot sa, sb;
        ASSERT_TRUE(png_load(a, &sa)) << c.what;
        ASSERT_TRUE(png_load(b, &sb)) << c.what;
        int x = -1, y = -1;
        EXPECT_EQ(differ(sa, sb, &x, &y), 0) << c.what << ": first at (" << x << ", " << y << "), see " << a;
        /* no list is open any more: where it stood the square's inside is bare */
        int lit = 0;
        for (int ly = 129; ly <= 193; ly++)
            for (int lx = 300; lx <= 610; lx++)
                lit += (sa.px[static_cast<size_t>(ly * sa.w + lx)] & 0xFFFFFFu) != 0;
        EXPECT_EQ(lit, 0) << c.what << ", see " << a;
    }
}
