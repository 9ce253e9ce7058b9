/*
** session_test.cpp -- a user's session, headless, with a screenshot at every
** step for the developer to look at: a small design made by the store's
** creators and saved; the program started on it by its command line and
** keyed through the Levels group (naming a level, hiding one from the list,
** moving an entity to the hidden level, locking a level so that a click on
** its entity finds nothing) and a window dragged in the move command's
** selection; then, in-process, the chaining command keyed and clicked round
** a small outline.
*/
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "framework/stat.h"
#include "kernel/arcline.h"
#include "kernel/chain.h"
#include "program_view.h"
#include "screen_read.h"

namespace {

constexpr int W = 1024, H = 768;

/* Level 1: a square outline; level 2: a triangle; level 3: a line and an arc. */
struct Fixture {
    vec3 sq[4] = {{1, 1, 0}, {5, 1, 0}, {5, 5, 0}, {1, 5, 0}};
    vec3 tri[3] = {{7, 1, 0}, {10, 1, 0}, {8.5, 4, 0}};
    vec3 l3[2] = {{1, 7, 0}, {5, 7, 0}};
    int32_t sq_h[4], tri_h[3], l3_h;
};

void make(Fixture &f)
{
    stat_set_level(1);
    stat_put_color(10);
    for (int i = 0; i < 4; i++)
        f.sq_h[i] = ent_new_line(&f.sq[i], &f.sq[(i + 1) % 4]);
    stat_set_level(2);
    stat_put_color(12);
    for (int i = 0; i < 3; i++)
        f.tri_h[i] = ent_new_line(&f.tri[i], &f.tri[(i + 1) % 3]);
    stat_set_level(3);
    stat_put_color(14);
    f.l3_h = ent_new_line(&f.l3[0], &f.l3[1]);
    arc_rec a{};
    a.c = {8.5, 7, 0};
    a.n = {0, 0, 1};
    a.s = {1, 0, 0};
    a.sweep = M_PI;
    a.r = 1.5;
    ent_new_arc(&a);
    stat_set_level(0);
    stat_put_color(15);
}

std::vector<uint8_t> slurp(const std::string &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::string &p, const std::vector<uint8_t> &b)
{
    std::ofstream(p, std::ios::binary).write((const char *)b.data(), (std::streamsize)b.size());
}

}  // namespace

TEST(Session, LevelsRubberBandAndChaining)
{
    ASSERT_EQ(program_up(W, H), 0);
    std::string d = testing::TempDir() + "quirmex_levels/";
    mkdir(d.c_str(), 0755);
    Fixture f;
    make(f);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "levels.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    std::vector<std::string> shots;
    auto shot = [&](const char *name) {
        shots.push_back(d + name);
        return "screenshot " + d + name + "\n";
    };
    vec3 mid_sq0{3, 1, 0}, mid_l3{3, 7, 0};
    auto name = [](const char *n, const char *text, bool current) {
        return std::string("key n\nwait 100\ntext ") + n + "\nkey tab\ntext " + text + "\n" +
               (current ? "" : "key tab\nkey down\n") + "key return\nwait 100\n";
    };
    /* rows of the level list and the items of the menus, as laid out at 1024 x 768 */
    const std::string row2_shown = "click 308 160\n", row3_locked = "click 323 179\n", list_done = "click 20 197\n",
                      sel_back = "click 20 329\n", sel_accum = "click 20 175\n";
    std::string s = "wait 300\n" + shot("s00_opened.png") +
        /* Levels: name levels 1 (made current), 2 and 3 */
        "key l\nwait 100\n" + shot("s01_levels_menu.png") + "key n\nwait 100\ntext 1\nkey tab\ntext PROFILE\n" +
        shot("s02_name_form.png") + "key return\nwait 100\n" + name("2", "TRIANGLE", false) +
        name("3", "ARC", false) +
        /* the level list: level 2 hidden by a click on its first column, then done */
        "key l\nwait 200\n" + shot("s03_level_list.png") + row2_shown + "wait 100\n" +
        shot("s04_level2_marked_hidden.png") + list_done + "wait 300\n" + shot("s05_triangle_gone.png") +
        /* a side of the square moved to the hidden level 2 vanishes */
        "key m\nwait 100\ntext 2\nkey return\nwait 200\n" + shot("s06_move_selection.png") +
        "key n\nwait 100\nclick " + program_at(mid_sq0) + "\nwait 300\n" + shot("s07_side_moved_away.png") + sel_back +
        "wait 200\n" +
        /* level 3 locked: a click on its line finds nothing, the line stays */
        "key l\nwait 200\n" + row3_locked + "wait 100\n" + shot("s08_level3_marked_locked.png") + list_done +
        "wait 300\nkey m\nwait 100\ntext 2\nkey return\nwait 200\nkey n\nwait 100\nclick " + program_at(mid_l3) +
        "\nwait 1000\n" + shot("s09_locked_line_stays.png") +
        /* accumulation on, a window dragged round the rest of the square */
        sel_accum + "wait 100\nkey w\nwait 100\nclick " + program_at(vec3{0.8, 0.8, 0}) + "\nwait 50\nmove " +
        program_at(vec3{3, 3, 0}) + "\nwait 50\nmove " + program_at(vec3{5.3, 5.2, 0}) + "\nwait 100\n" +
        shot("s10_rubber_band.png") + "click " + program_at(vec3{5.3, 5.2, 0}) + "\nwait 300\n" +
        shot("s11_window_caught.png") + "key escape\nwait 100\n";
    std::string script = d + "session.txt";
    FILE *sf = fopen(script.c_str(), "w");
    ASSERT_NE(sf, nullptr);
    fputs(s.c_str(), sf);
    fclose(sf);
    std::string out = program_run("--script=" + script + " --screenshot=" + d + "end.png " + design);
    for (const std::string &p : shots)
        EXPECT_TRUE(program_file_written(p)) << p << "\n" << out;

    /* chaining in-process on the same design: follow the square from a pick
    ** near a corner round to its start */
    chain_params cp{0, 2, 0, 0, 0.0, nullptr};
    ASSERT_EQ(chain_begin(1, 1, 2, &cp), 0);
    chain_mark_candidates(0xFFFFFFFFu);
    /* the menu's items stand one under another from row 65, 22 pixels apart */
    auto item = [](int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\n"; };
    std::string c = "wait 100\n" + shot("c1_chain_menu.png") + "click " + program_at(vec3{1.4, 1, 0}) + "\nwait 100\n" +
                    shot("c2_first_pick.png") + item(10) + "wait 100\n" + shot("c3_chained.png") + item(10) +
                    "wait 100\nkey escape\n";
    ASSERT_EQ(plat_script_text(c.c_str()), 0);
    int count = 0;
    int r = chain_interactive(0, nullptr, 0, 1, &count, nullptr);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(count, 1);
    ASSERT_NE(chain_rec_at(0), nullptr);
    EXPECT_EQ(chain_rec_at(0)->count, 4);
    EXPECT_EQ(chain_is_closed(0), 1);
    chain_end();
    app_shutdown();
    plat_shutdown();
}

/* A wall and an island sharing a stretch of the wall's bottom edge, as
** lines: the wall chained from a click on it and Done; then a click on the
** island's bottom edge, where it lies on the wall's line, takes the island
** (the wall's line under the same click is chained already) and Done
** follows the island round. At sizes 1e-3, 1 and 1e3. */
TEST(Session, AClickOnAnIslandEdgeOnTheWallTakesTheIsland)
{
    for (double k : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(k);
        ASSERT_EQ(program_up(W, H), 0);
        const float tol_keep = chain_tol;
        chain_tol = (float)(2e-4 * k);
        auto at = [k](double x, double y) { return vec3{x * k, y * k, 0}; };
        vec3 wall[4] = {at(0, 0), at(10, 0), at(10, 6), at(0, 6)};
        vec3 isl[4] = {at(4, 0), at(6, 0), at(6, 2), at(4, 2)};
        int32_t wall_h[4], isl_h[4];
        for (int i = 0; i < 4; i++)
            wall_h[i] = ent_new_line(&wall[i], &wall[(i + 1) % 4]);
        for (int i = 0; i < 4; i++)
            isl_h[i] = ent_new_line(&isl[i], &isl[(i + 1) % 4]);
        ASSERT_EQ(view_select(1, view_current(), 1), 1);
        view_extents(view_current());
        view_mark_stale();
        view_redraw(view_current(), 0);
        chain_params cp{0, 2, 0, 0, 0.0, nullptr};
        ASSERT_EQ(chain_begin(1, 1, 2, &cp), 0);
        chain_mark_candidates(0xFFFFFFFFu);
        auto item = [](int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\n"; };
        std::string c = "wait 100\nclick " + program_at(at(3, 0)) + "\nwait 100\n" + item(10) + "wait 100\nclick " +
                        program_at(at(4.6, 0)) + "\nwait 100\n" + item(10) + "wait 100\n" + item(10) +
                        "wait 100\nkey escape\n";
        ASSERT_EQ(plat_script_text(c.c_str()), 0);
        int count = 0;
        int r = chain_interactive(0, nullptr, 0, 1, &count, nullptr);
        EXPECT_EQ(r, -1);
        ASSERT_EQ(count, 2);
        for (uint32_t i = 0; i < 2; i++) {
            ASSERT_NE(chain_rec_at(i), nullptr);
            EXPECT_EQ(chain_rec_at(i)->count, 4) << "chain " << i;
            EXPECT_EQ(chain_is_closed(i), 1) << "chain " << i;
        }
        std::vector<uint32_t> want, got;
        for (int i = 0; i < 4; i++)
            want.push_back(dl_rec((uint32_t)isl_h[i])->off);
        for (uint32_t j = 0; j < 4; j++)
            got.push_back(chain_elem_ref(1, j) & CHAIN_OFF_MASK);
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << "the second chain is the island";
        (void)wall_h;
        chain_end();
        chain_tol = tol_keep;
        app_shutdown();
        plat_shutdown();
    }
}

/* After an open the status panel names the view it named at the save, and a
** save of the opened design writes the same view word again: a stored view
** by its number, a turned view (which has no number) as none. A design
** written before the view was kept, or naming a view it does not hold,
** opens in view 1. */
TEST(Session, AnOpenedDesignNamesTheViewItWasSavedIn)
{
    ASSERT_EQ(program_up(W, H), 0);
    std::string d = testing::TempDir() + "quirmex_view_word/";
    mkdir(d.c_str(), 0755);
    Fixture f;
    make(f);
    struct {
        int n;
        int at_save;  /* the current view at the save; 0 a turned one */
        int word;     /* a view word written over the file's, -1 none */
        int older;    /* units and view words cleared: written before them */
        int shown;    /* the panel after the open */
    } cases[] = {
        {1, 1, -1, 0, 1}, {2, 7, -1, 0, 7}, {3, 0, -1, 0, 0}, {4, 7, -1, 1, 1}, {5, 3, 12, 0, 1},
    };
    auto word = [](const std::vector<uint8_t> &b) { return b.size() >= 94 ? b[54] | b[55] << 8 : -1; };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        ASSERT_EQ(view_select(c.at_save ? c.at_save : 4, view_current(), 0), 1);
        if (!c.at_save) {
            view_rec *v = view_current();   /* as a turn of the view leaves it */
            v->number = 0;
            v->stored = 0;
            stat_set_view(0);
        }
        const std::string file = d + "v" + std::to_string(c.n) + ".dsn";
        std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", file.c_str());
        ASSERT_EQ(dsn_save(), 0);
        std::vector<uint8_t> b = slurp(file);
        EXPECT_EQ(word(b), c.at_save);
        if (c.word >= 0)
            b[54] = (uint8_t)c.word, b[55] = (uint8_t)(c.word >> 8);
        if (c.older)
            b[52] = b[53] = b[54] = b[55] = 0;
        spit(file, b);
        ASSERT_EQ(view_select(2, view_current(), 0), 1);   /* the session shows another */
        ASSERT_EQ(dsn_read(file.c_str(), 1, 0), 0);
        EXPECT_EQ(stat_get_view(), c.shown);
        EXPECT_EQ(view_current()->number, c.shown);
        const std::string again = d + "again.dsn";
        std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", again.c_str());
        ASSERT_EQ(dsn_save(), 0);
        EXPECT_EQ(word(slurp(again)), c.shown);
    }
    app_shutdown();
    plat_shutdown();
}

/* A point removed from the screen (the next solution takes the shown one
** back; a deletion takes several at once) leaves the picture as it was
** without it, pixel for pixel: the lines and the arc through it stay whole,
** and a point mark beside it stays as it was. At three sizes. */
TEST(Session, ARemovedPointLeavesThePictureAsItWasWithoutIt)
{
    ASSERT_EQ(program_up(W, H), 0);
    for (double k : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(k);
        vec3 a{0, 2 * k, 0}, b{8 * k, 2 * k, 0}, c{3 * k, 0, 0}, d{3 * k, 6 * k, 0};
        vec3 p{3 * k, 2 * k, 0}, q{6 * k, 2 * k, 0}, near{3.05 * k, 2.05 * k, 0};
        ent_new_line(&a, &b);
        ent_new_line(&c, &d);
        arc_rec arc{};
        arc.c = {6 * k, 4 * k, 0};
        arc.n = {0, 0, 1};
        arc.s = {0, -1, 0};
        arc.sweep = M_PI;
        arc.r = 2 * k;
        ent_new_arc(&arc);   /* touches the first line at q */
        ASSERT_EQ(view_select(1, view_current(), 0), 1);
        view_extents(view_current());
        view_mark_stale();
        view_redraw(view_current(), 0);
        mark_add(&near);
        const std::vector<uint32_t> without = fb_copy();

        /* the shown candidate taken back, as the next solution does */
        ASSERT_GE(ent_new_point(&p), 0);
        EXPECT_NE(fb_copy(), without);
        ASSERT_EQ(ent_undo_last(), 1);
        EXPECT_EQ(fb_copy(), without);

        /* two points deleted at once */
        int32_t hp = ent_new_point(&p), hq = ent_new_point(&q);
        ASSERT_GE(hp, 0);
        ASSERT_GE(hq, 0);
        EXPECT_NE(fb_copy(), without);
        bset_clear(&sel_set);
        sel_set.bits[hp >> 5] |= 1u << (hp & 31);
        sel_set.bits[hq >> 5] |= 1u << (hq & 31);
        ent_delete_selected();
        EXPECT_EQ(fb_copy(), without);

        mark_clear();
        db_clear_modified();
        ASSERT_EQ(dsn_new_cmd(), 0);
    }
    app_shutdown();
    plat_shutdown();
}
