/*
** session_test.cpp -- dimensions in the real program, headless, as a new
** user meets them: a design written here with two styles and horizontal,
** vertical, aligned, radius and diameter dimensions in the top and the
** front view is opened from the command line; the view zoomed, turned and
** fitted again; one dimension picked and deleted, then undeleted; style 2
** deleted from the Delete menu's style list (its dimensions go with it);
** the design saved, opened again and saved once more. Every step writes a
** screenshot to look at.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/dimutil.h"
#include "framework/file.h"
#include "framework/stat.h"
#include "kernel/arcline.h"
#include "platform/plat.h"
#include "../program_shots.h"
#include "program_view.h"

namespace {

constexpr int W = 1024, H = 768;
constexpr int LINE1 = 10, ARROW1 = 12, LINE2 = 13, ARROW2 = 14;

template <class T> void put(std::vector<uint8_t> &b, uint32_t at, T v) { std::memcpy(&b[at], &v, sizeof v); }

void style(int number, const char *name, int line, int arrow, double height)
{
    std::vector<uint8_t> s(DIM_STYLE_SIZE, 0);
    std::snprintf((char *)&s[DS_NAME], 32, "%s", name);
    put(s, DS_ARROW_LEN, 2.0), put(s, DS_ARROW_W, 1.0), put(s, DS_OVERSHOOT, 1.5), put(s, DS_EXT_GAP, 1.0);
    put(s, DS_TEXT_GAP, 1.0), put(s, DS_OUT_LEN, 3.0), put(s, DS_SCALE, 1.0), put(s, DS_TOL_SIZE, 1.0);
    put(s, DS_HEIGHT, height), put(s, DS_CENTRE, 1.5);
    put<uint32_t>(s, DS_FLAGS, DSF_ARROWS | DSF_CENTRE);
    put<uint16_t>(s, DS_PREC, 2);
    put<int16_t>(s, DS_NUMBER, (int16_t)number);
    put<uint16_t>(s, DS_LINE_COL, (uint16_t)line);
    put<uint16_t>(s, DS_ARROW_COL, (uint16_t)arrow);
    ASSERT_EQ(dim_style_append(s.data()), 0);
}

/* A dimension in the plane of the view whose X axis is x and normal n. */
int32_t dimension(uint16_t kind, int style_no, vec3 x, vec3 n, const std::vector<std::pair<int, vec3>> &points)
{
    std::vector<uint8_t> body(DIM_BODY, 0);
    put(body, DIM_DIR, x);
    put(body, DIM_NORMAL, n);
    put<uint16_t>(body, DIM_STYLE_NO, (uint16_t)style_no);
    put(body, DIM_KIND_AT, kind);
    bool radial = kind == DIM_RADIUS || kind == DIM_DIAMETER;
    const char *text = kind == DIM_RADIUS ? "R<>" : kind == DIM_DIAMETER ? "DIA<>\0" : "<>\0";
    uint16_t tl = kind == DIM_DIAMETER ? 6 : 4;
    put<uint16_t>(body, DIM_LENGTH, (uint16_t)(DIM_BODY + tl));
    put<uint16_t>(body, DIM_TEXT_LENGTH, tl);
    if (radial)
        put(body, DIM_POINTS, n);
    for (const auto &p : points)
        put(body, DIM_POINTS + 24 * p.first, p.second);
    return ent_new_drafting(body.data(), text, nullptr, nullptr, nullptr, nullptr);
}

/* Pixels of a palette colour in a screenshot's graphics area. */
size_t count_colour(const shot &s, int palette)
{
    uint32_t want = pal_rgb(palette);
    size_t n = 0;
    for (int y = 60; y < s.h - 60; y++)
        for (int x = 95; x < s.w; x++) {
            uint32_t p = s.px[(size_t)y * s.w + x];
            uint32_t rgb = (p & 0xFF) << 16 | (p & 0xFF00) | ((p >> 16) & 0xFF);
            n += rgb == want;
        }
    return n;
}

std::string read_all(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

struct drafting_count {
    int by_style[3] = {0, 0, 0};
    int by_kind[8] = {};
};
drafting_count count_drafting()
{
    drafting_count c;
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_rec_size(off);
        if (!size)
            break;
        ent_header h;
        ent_header_get(&h, off);
        if (h.type == ENT_DRAFTING && !(h.flags & ENT_DELETED)) {
            uint8_t body[DIM_BODY];
            ent_get(body, off + ENT_HDR, DIM_BODY);
            uint16_t st, kind;
            std::memcpy(&st, body + DIM_STYLE_NO, 2);
            std::memcpy(&kind, body + DIM_KIND_AT, 2);
            c.by_style[st < 3 ? st : 0]++;
            c.by_kind[kind & 7]++;
        }
        off += size;
    }
    return c;
}

}  // namespace

TEST(DimSession, OpenedTurnedPickedStyleDeletedSavedAndOpenedAgain)
{
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch("quirmex_dimsession", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;

    /* a plate with a hole and a rounded corner, dimensioned in the top view;
    ** its thickness dimensioned in the front view */
    const vec3 X{1, 0, 0}, Z{0, 0, 1}, F{0, -1, 0};
    const vec3 c[5] = {{100, 45, 0}, {100, 0, 0}, {0, 0, 0}, {0, 65, 0}, {80, 65, 0}};
    stat_put_color(15);
    for (int i = 0; i < 4; i++)
        ASSERT_GE(ent_new_line(&c[i], &c[i + 1]), 0);
    arc_rec hole{};
    hole.c = {30, 30, 0}, hole.n = Z, hole.s = X, hole.r = 12, hole.sweep = 2 * M_PI;
    ASSERT_GE(ent_new_arc(&hole), 0);
    arc_rec corner{};
    corner.c = {80, 45, 0}, corner.n = Z, corner.s = X, corner.r = 20, corner.sweep = M_PI / 2;
    ASSERT_GE(ent_new_arc(&corner), 0);
    style(1, "PLATE", LINE1, ARROW1, 3);
    style(2, "DETAIL", LINE2, ARROW2, 2);
    ASSERT_GE(dimension(DIM_HORIZONTAL, 1, X, Z, {{5, {0, 0, 0}}, {6, {100, 0, 0}}, {1, {50, -15, 0}}}), 0);
    ASSERT_GE(dimension(DIM_VERTICAL, 1, X, Z, {{5, {100, 0, 0}}, {6, {100, 45, 0}}, {1, {115, 22, 0}}}), 0);
    ASSERT_GE(dimension(DIM_ALIGNED, 2, X, Z, {{5, {0, 65, 0}}, {6, {80, 65, 0}}, {1, {40, 78, 0}}}), 0);
    ASSERT_GE(dimension(DIM_DIAMETER, 1, X, Z,
                        {{6, {30, 30, 0}}, {3, {42, 30, 0}}, {4, {42, 30, 0}}, {1, {55, 45, 0}}}), 0);
    int32_t radius = dimension(DIM_RADIUS, 2, X, Z,
                               {{6, {80, 45, 0}}, {3, {100, 45, 0}}, {4, {80, 65, 0}}, {1, {110, 70, 0}}});
    ASSERT_GE(radius, 0);
    ASSERT_GE(dimension(DIM_HORIZONTAL, 2, X, F, {{5, {0, 0, 0}}, {6, {30, 0, 8}}, {1, {15, 0, 20}}}), 0);
    ASSERT_GE(dimension(DIM_VERTICAL, 1, X, F, {{5, {0, 0, 0}}, {6, {100, 0, 8}}, {1, {110, 0, 4}}}), 0);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    /* a point of the radius dimension's line, beyond the plate's round corner */
    uint8_t built[DIM_BODY];
    {
        std::vector<uint8_t> rec;
        ASSERT_EQ(dim_rec_read(dl_rec((uint32_t)radius)->off, &rec), 0);
        char text[DIM_TEXT_BUF];
        uint8_t st[DIM_STYLE_SIZE];
        dim_rec_build(rec, text, built, st);
    }
    vec3 p5, cen{80, 45, 0};
    std::memcpy(&p5, built + DIM_POINTS + 24 * 5, sizeof p5);
    vec3 outward{p5.x - cen.x, p5.y - cen.y, 0};
    v3_unit(&outward);
    vec3 on_line{p5.x + 6 * outward.x, p5.y + 6 * outward.y, 0};
    std::string pick_at = program_at(on_line);
    std::string design = d + "plate.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);

    std::vector<std::string> shots;
    auto shot_at = [&](const char *name) {
        shots.push_back(d + name);
        return "screenshot " + d + name + "\n";
    };
    std::string saved = d + "plate_saved.dsn", again = d + "plate_again.dsn";
    const std::string s =
        "wait 300\n" + shot_at("s01_opened.png") +
        /* View: zoom out, turn about the view's axis, turn back, fit */
        "key v\nwait 100\nkey o\nwait 100\n" + shot_at("s02_zoomed_out.png") + "key r\nwait 100\ntext +++\nwait 100\n" +
        shot_at("s03_turned.png") + "text ---\nwait 100\nkey escape\nwait 100\nkey v\nwait 100\nkey f\nwait 100\n" +
        shot_at("s04_fitted_again.png") + "key escape\nwait 100\n" +
        /* Delete: the radius dimension picked and gone, then undeleted */
        "key d\nwait 100\nkey n\nwait 100\nclick " + pick_at + "\nwait 300\n" + shot_at("s05_radius_picked_away.png") +
        "key backspace\nwait 100\nkey u\nwait 200\n" + shot_at("s06_undeleted.png") +
        /* Delete, Styles: style 2 marked by its range and deleted */
        "key y\nwait 200\n" + shot_at("s07_style_list.png") + "key m\nwait 100\ntext 2\nkey tab\ntext 2\nkey return\nwait 100\n" +
        shot_at("s08_style2_marked.png") + "key d\nwait 300\n" + shot_at("s09_style2_deleted.png") +
        /* fitted to what is left, the pointer off the drawing */
        "key escape\nwait 100\nkey v\nwait 100\nkey f\nwait 100\nkey escape\nwait 100\nmove 40 500\nwait 100\n" +
        shot_at("s10_fitted_main_menu.png") + "key f\nwait 100\nkey s\nfile " + saved + "\nwait 300\n";
    std::string script = d + "session.txt";
    FILE *sf = std::fopen(script.c_str(), "w");
    ASSERT_NE(sf, nullptr);
    std::fputs(s.c_str(), sf);
    std::fclose(sf);
    std::string out = program_run("--script=" + script + " " + design);
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;
    for (const std::string &p : shots) {
        struct stat st;
        EXPECT_EQ(stat(p.c_str(), &st), 0) << p << "\n" << out;
    }

    shot opened, turned, fitted, picked, undeleted, gone, last;
    ASSERT_TRUE(png_load(d + "s01_opened.png", &opened));
    ASSERT_TRUE(png_load(d + "s03_turned.png", &turned));
    ASSERT_TRUE(png_load(d + "s04_fitted_again.png", &fitted));
    ASSERT_TRUE(png_load(d + "s05_radius_picked_away.png", &picked));
    ASSERT_TRUE(png_load(d + "s06_undeleted.png", &undeleted));
    ASSERT_TRUE(png_load(d + "s09_style2_deleted.png", &gone));
    ASSERT_TRUE(png_load(d + "s10_fitted_main_menu.png", &last));
    /* both styles' line work shows; turning the view keeps it */
    EXPECT_GT(count_colour(opened, LINE1), 100u);
    EXPECT_GT(count_colour(opened, LINE2), 50u);
    EXPECT_GT(count_colour(turned, LINE2), 50u);
    EXPECT_LT(shots_apart(opened, fitted), 50u);
    /* the picked radius went and came back */
    EXPECT_LT(count_colour(picked, LINE2), count_colour(opened, LINE2));
    /* erasing draws the dimension, text and all, in the background colour,
    ** which may take a few pixels of a neighbour until the next full redraw */
    EXPECT_NEAR((double)count_colour(undeleted, LINE2), (double)count_colour(opened, LINE2),
                0.01 * count_colour(opened, LINE2));
    /* style 2's dimensions are gone with it, style 1's stay */
    EXPECT_EQ(count_colour(gone, LINE2), 0u);
    EXPECT_EQ(count_colour(gone, ARROW2), 0u);
    EXPECT_GT(count_colour(gone, LINE1), 100u);

    /* the saved design read back: style 2 and its three dimensions gone */
    ASSERT_EQ(dsn_read(saved.c_str(), 1, 0), 0);
    EXPECT_EQ(dim_style_count(), 1);
    EXPECT_EQ(dim_style_exists(2), 0);
    drafting_count n = count_drafting();
    EXPECT_EQ(n.by_style[1], 4);
    EXPECT_EQ(n.by_style[2], 0);
    EXPECT_EQ(n.by_kind[DIM_DIAMETER], 1);
    EXPECT_EQ(n.by_kind[DIM_RADIUS], 0);
    /* the style pick list: a number typed, a number no style has, Esc */
    char number[8] = "";
    ASSERT_EQ(plat_script_text("wait 50\ntext 1\nkey return\nwait 50\n"), 0);
    EXPECT_EQ(dim_pick_list(6, 35, number, sizeof number), 1);
    EXPECT_STREQ(number, "1");
    ASSERT_EQ(plat_script_text("wait 50\ntext 2\nkey return\nwait 50\nkey return\nwait 50\n"), 0);  /* the message read */
    EXPECT_EQ(dim_pick_list(6, 35, number, sizeof number), -1);
    ASSERT_EQ(plat_script_text("wait 50\nkey escape\nwait 50\n"), 0);
    int chosen = 0;
    EXPECT_EQ(dim_style_choose(6, 35, &chosen), -1);
    ASSERT_EQ(plat_script_text("wait 50\ntext 1\nkey return\nwait 50\n"), 0);
    EXPECT_EQ(dim_style_choose_cur(), 0);
    EXPECT_EQ(dim_style_current(), 1);
    /* the front view shows its own dimension, the top view's are not drawn */
    ASSERT_EQ(view_select(2, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    (void)fb_copy();
    ASSERT_EQ(plat_screenshot((d + "s11_front_view.png").c_str()), 0);
    EXPECT_TRUE(colour_near({106, 0, 8}, LINE1));

    /* opened again: the same picture, and saved again: the same bytes */
    std::string script2 = d + "again.txt";
    sf = std::fopen(script2.c_str(), "w");
    ASSERT_NE(sf, nullptr);
    std::fputs(("wait 300\nmove 40 500\nwait 100\n" + shot_at("s12_opened_again.png") + "key f\nwait 100\nkey s\nfile " + again +
                "\nwait 300\n")
                   .c_str(),
               sf);
    std::fclose(sf);
    out = program_run("--script=" + script2 + " " + saved);
    shot reopened;
    ASSERT_TRUE(png_load(d + "s12_opened_again.png", &reopened)) << out;
    EXPECT_LT(shots_apart(last, reopened), 20u);
    EXPECT_LT(shots_apart(reopened, last), 20u);
    std::string a = read_all(saved), b = read_all(again);
    EXPECT_GT(a.size(), 1000u);
    /* the header's current-view word and the stored views' screen fields
       aside: the first run opened a design that named no view, and fitted it */
    ASSERT_GT(a.size(), 56u);
    ASSERT_GT(b.size(), 56u);
    a[54] = a[55] = b[54] = b[55] = 0;
    EXPECT_TRUE(program_design_without_fits(a) == program_design_without_fits(b)) << a.size() << " and " << b.size()
                                                                                  << " bytes";
    app_shutdown();
    plat_shutdown();
}
