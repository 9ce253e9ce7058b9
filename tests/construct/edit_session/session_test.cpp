/*
** session_test.cpp -- the Edit group and the offset command in the real
** program, headless, as a new user meets them on a design opened at start:
** a line recoloured; two lines trimmed to their corner; an arc and a line
** broken, stepped and removed; the middle of a line between two circles
** removed and a piece of what is left kept; a line and an arc offset both
** ways, in move mode too, and parallel lines copied in move mode; the
** design saved, opened again and saved once more. Every step
** writes a screenshot to look at; the saved records are checked against
** this test's geometry.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/col.h"
#include "framework/file.h"
#include "kernel/arcline.h"
#include "design_records.h"
#include "png_shot.h"
#include "program_view.h"

namespace {

constexpr int ES_W = 1024, ES_H = 768;

vec3 es_v(double x, double y) { return {x, y, 0}; }

bool es_same_ends(const vec3 &a, const vec3 &b, const vec3 &p, const vec3 &q, double tol)
{
    return (v3_dist(&a, &p) < tol && v3_dist(&b, &q) < tol) || (v3_dist(&a, &q) < tol && v3_dist(&b, &p) < tol);
}

}  // namespace

TEST(EditSession, RecolourTrimBreakBoundariesOffsetsSavedAndOpenedAgain)
{
    ASSERT_EQ(program_up(ES_W, ES_H), 0);
    program_scratch scratch("quirmex_editsession", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;

    /* two lines crossing; a half circle and a line through it; a line
    ** between two circles; a line and an arc to offset */
    const vec3 la0 = es_v(-10, -2), la1 = es_v(-4, -2), lb0 = es_v(-7, -5), lb1 = es_v(-7, 1);
    ASSERT_GE(ent_new_line(&la0, &la1), 0);
    ASSERT_GE(ent_new_line(&lb0, &lb1), 0);
    const arc_rec half = {es_v(2, -2), {0, 0, 1}, {1, 0, 0}, M_PI, 2};
    ASSERT_GE(ent_new_arc(&half), 0);
    const vec3 lc0 = es_v(2.5, -5), lc1 = es_v(2.5, 1);
    ASSERT_GE(ent_new_line(&lc0, &lc1), 0);
    const arc_rec c1 = {es_v(-6, 5), {0, 0, 1}, {1, 0, 0}, 2 * M_PI, 1};
    const arc_rec c2 = {es_v(-2, 5), {0, 0, 1}, {1, 0, 0}, 2 * M_PI, 1};
    ASSERT_GE(ent_new_arc(&c1), 0);
    ASSERT_GE(ent_new_arc(&c2), 0);
    const vec3 ld0 = es_v(-9, 5), ld1 = es_v(1, 5);
    ASSERT_GE(ent_new_line(&ld0, &ld1), 0);
    const vec3 le0 = es_v(4, 4), le1 = es_v(8, 4);
    ASSERT_GE(ent_new_line(&le0, &le1), 0);
    const arc_rec oa = {es_v(6, 8), {0, 0, 1}, {1, 0, 0}, M_PI, 1.5};
    ASSERT_GE(ent_new_arc(&oa), 0);
    const arc_rec ma = {es_v(8, -4), {0, 0, 1}, {1, 0, 0}, M_PI / 2, 1};
    ASSERT_GE(ent_new_arc(&ma), 0);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "part.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    uint8_t start_colour = design_records()[0].bytes[3];

    /* a swatch of another colour in the colour chooser as it opens */
    int swatch_x = -1, swatch_y = -1, want_colour = -1;
    col_chooser_open_std();
    for (int y = 0; y < ES_H && swatch_x < 0; y += 2)
        for (int x = 0; x < ES_W && swatch_x < 0; x += 2)
            if (col_chooser_hit(x, y, 0) == 0 && col_chooser_chosen() == 4 && col_chooser_chosen() != start_colour) {
                swatch_x = x + 3;
                swatch_y = y + 3;
            }
    if (swatch_x >= 0 && col_chooser_hit(swatch_x, swatch_y, 0) == 0)
        want_colour = col_chooser_chosen();
    col_chooser_close();
    ASSERT_EQ(want_colour, 4);

    std::vector<std::string> shots;
    auto shot_at = [&](const char *name) {
        shots.push_back(d + name);
        return "move 40 500\nwait 50\nscreenshot " + d + name + "\n";
    };
    auto at = [](const vec3 &p) { return program_at(p); };
    const std::string wait = "wait 100\n", pick = " left\nwait 150\n";
    const std::string fit = "key v\n" + wait + "key f\n" + wait + "key escape\n" + wait;
    std::string saved = d + "saved.dsn";
    /* recolour: the chooser, a swatch, a click beside it, the first line */
    std::string s = "wait 300\n" + shot_at("e01_opened.png") + "key e\n" + wait + "key c\n" + wait +
                    shot_at("e02_colour_chooser.png") + "click " + std::to_string(swatch_x) + " " +
                    std::to_string(swatch_y) + pick + "click " + at(es_v(0, 10)) + pick + "click " +
                    at(es_v(-9, -2)) + pick + shot_at("e03_recoloured.png") + "key backspace\n" + wait +
                    "key backspace\n" + wait;
    /* an arc's radius changed in the form its pick opens */
    s += "key e\n" + wait + "key m\n" + wait + "click " + at(es_v(8 + std::cos(0.7), -4 + std::sin(0.7))) + pick +
         shot_at("e03_arc_form.png") + "text 1.8\nkey return\n" + wait + shot_at("e03_arc_modified.png") +
         "key backspace\n" + wait;
    /* trim two lines to their corner */
    s += "key e\n" + wait + "key t\n" + wait + shot_at("e04_trim_menu.png") + "click " + at(es_v(-5, -2)) + pick +
         "click " + at(es_v(-7, 0)) + pick + shot_at("e05_corner.png");
    /* break the arc and the line and remove the result; trim them, step
    ** to the next solution, remove */
    const std::string arc_pick = at(es_v(2 + 2 * std::cos(2.6), -2 + 2 * std::sin(2.6)));
    s += "key b\n" + wait + "click " + arc_pick + pick + "click " + at(es_v(2.5, -4)) + pick +
         shot_at("e06_broken.png") + "key v\n" + wait + "key t\n" + wait + "click " + arc_pick + pick + "click " +
         at(es_v(2.5, -4)) + pick + shot_at("e07_trimmed.png") + "key n\n" + wait + shot_at("e07_stepped.png") +
         "key v\n" + wait + shot_at("e08_removed.png");
    /* the middle of the line between the circles removed, then the piece
    ** before the first crossing kept */
    s += "key r\n" + wait + shot_at("e09_select_boundaries.png") + "click " + at(es_v(-6, 6)) + pick + "click " +
         at(es_v(-2, 6)) + pick + "key backspace\n" + wait + shot_at("e10_pick_piece.png") + "click " +
         at(es_v(-4, 5)) + pick + shot_at("e11_middle_removed.png") + "key k\n" + wait + "click " +
         at(es_v(-6, 6)) + pick + "click " + at(es_v(-2, 6)) + pick + "key backspace\n" + wait + "click " +
         at(es_v(-8.5, 5)) + pick + shot_at("e12_piece_kept.png") + "key backspace\n" + wait + "key backspace\n" +
         wait + "key backspace\n" + wait;
    /* offsets of a line and an arc, both ways, from the Transform menu */
    s += "key t\n" + wait + "key o\n" + wait + shot_at("e13_offset_menu.png") + "click " + at(es_v(6, 4)) + pick +
         "click " + at(es_v(6, 5)) + pick + "click " + at(es_v(6, 4)) + pick + "click " + at(es_v(6, 3)) + pick +
         "click " + at(es_v(6, 9.5)) + pick + "click " + at(es_v(6, 8.7)) + pick + "click " + at(es_v(6, 9.5)) +
         pick + "click " + at(es_v(8.2, 8.2)) + pick + shot_at("e14_offsets.png") + "key backspace\n" + wait;
    /* move mode: the lower copy moved down; parallel lines of the Lines
    ** menu still copy, and Esc leaves the move mode as it was */
    s += "key v\n" + wait + "key o\n" + wait + "click " + at(es_v(5, 3.5)) + pick + "click " + at(es_v(5, 2.8)) +
         pick + shot_at("e15_moved.png") + "key backspace\n" + wait + "key backspace\n" + wait + "key c\n" + wait +
         "key l\n" + wait + "key p\n" + wait + "click " + at(es_v(5, 3)) + pick + "click " + at(es_v(5, 2.2)) +
         pick + shot_at("e16_parallel_copy.png") + "key escape\n" + wait + "key t\n" + wait + "key o\n" + wait +
         "click " + at(es_v(5, 2.5)) + pick + "click " + at(es_v(5, 1.8)) + pick + shot_at("e17_moved_again.png") +
         "key backspace\n" + wait + "key c\n" + wait + "key backspace\n" + wait + fit + shot_at("e18_fitted_before_save.png") + "key f\n" + wait + "key s\nfile " +
         saved + "\nwait 300\n";
    std::string out = program_run("--script=" + script_write(d + "session.txt", s) + " " + design);
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;

    std::string again = d + "again.dsn";
    std::string s2 = "wait 300\n" + fit + shot_at("e19_opened_again.png") + "key f\n" + wait + "key s\nfile " +
                     again + "\nwait 300\n";
    out = program_run("--script=" + script_write(d + "again.txt", s2) + " " + saved);
    expect_shots_written(shots, out);
    ::shot before, after;
    ASSERT_TRUE(png_load(d + "e18_fitted_before_save.png", &before));
    ASSERT_TRUE(png_load(d + "e19_opened_again.png", &after));
    EXPECT_EQ(shots_apart(before, after), 0u);
    EXPECT_EQ(shots_apart(after, before), 0u);
    std::string a = program_file(saved), b = program_file(again);
    EXPECT_GT(a.size(), 1000u);
    /* the opened design shows the view it was saved in; fitted again it
    ** is stored again */
    EXPECT_TRUE(program_design_without_fits(a) == program_design_without_fits(b)) << a.size() << " and " << b.size() << " bytes";

    ASSERT_EQ(dsn_read(saved.c_str(), 1, 0), 0);
    std::vector<design_rec> now = design_records();
    const double tol = 1e-9;
    auto line_with = [&](const vec3 &p, const vec3 &q) -> const design_rec * {
        for (const design_rec &r : now)
            if (r.type == ENT_LINE && es_same_ends(design_vec(r.bytes, 8), design_vec(r.bytes, 32), p, q, tol))
                return &r;
        return nullptr;
    };
    auto arcs_at = [&](const vec3 &c) {
        std::vector<arc_rec> out;
        for (const design_rec &r : now) {
            arc_rec k;
            if (r.type == ENT_ARC && (std::memcpy(&k, r.bytes.data() + ENT_HDR, sizeof k), v3_dist(&k.c, &c) < tol))
                out.push_back(k);
        }
        return out;
    };
    /* recoloured, then trimmed to the corner */
    const design_rec *ka = line_with(es_v(-7, -2), la1);
    ASSERT_NE(ka, nullptr);
    EXPECT_EQ(ka->bytes[3], want_colour);
    EXPECT_NE(line_with(es_v(-7, -2), lb1), nullptr);
    /* the break stepped and removed: arc and line as they were */
    std::vector<arc_rec> h = arcs_at(half.c);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_NEAR(h[0].sweep, M_PI, tol);
    EXPECT_NE(line_with(lc0, lc1), nullptr);
    /* the middle removed, then the first piece kept before the crossing */
    EXPECT_NE(line_with(ld0, es_v(-7, 5)), nullptr);
    EXPECT_NE(line_with(es_v(-3, 5), ld1), nullptr);
    EXPECT_EQ(line_with(ld0, ld1), nullptr);
    /* the modified arc: the radius typed, the angles and centre kept */
    std::vector<arc_rec> mod = arcs_at(ma.c);
    ASSERT_EQ(mod.size(), 1u);
    EXPECT_NEAR(mod[0].r, 1.8, tol);
    EXPECT_NEAR(mod[0].sweep, ma.sweep, tol);
    EXPECT_NEAR(mod[0].s.x, 1, tol);
    /* offsets: copies on both sides of the line, the lower one moved down;
    ** its parallel copy moved down again in move mode; arcs of radius 1 and 2 */
    EXPECT_NE(line_with(le0, le1), nullptr);
    EXPECT_NE(line_with(es_v(4, 4.5), es_v(8, 4.5)), nullptr);
    EXPECT_EQ(line_with(es_v(4, 3.5), es_v(8, 3.5)), nullptr);
    EXPECT_NE(line_with(es_v(4, 3), es_v(8, 3)), nullptr);
    EXPECT_EQ(line_with(es_v(4, 2.5), es_v(8, 2.5)), nullptr);
    EXPECT_NE(line_with(es_v(4, 2), es_v(8, 2)), nullptr);
    std::vector<double> radii;
    for (const arc_rec &k : arcs_at(oa.c))
        radii.push_back(k.r);
    std::sort(radii.begin(), radii.end());
    ASSERT_EQ(radii.size(), 3u);
    EXPECT_NEAR(radii[0], 1.0, tol);
    EXPECT_NEAR(radii[1], 1.5, tol);
    EXPECT_NEAR(radii[2], 2.0, tol);
    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
