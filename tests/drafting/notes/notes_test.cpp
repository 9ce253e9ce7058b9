/*
** notes_test.cpp -- notes entered, changed and exploded through the
** drafting commands in the program as its start-up leaves it, headless,
** keyed as a new user would: a note placed twice, its text changed by a
** click in the drafting menu, then every note exploded. Screenshots after
** each step are written to look at.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "curves/spl.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/dimutil.h"
#include "drafting/note.h"
#include "drafting/note_edit.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "framework/svc.h"
#include "png_shot.h"
#include "program_view.h"

namespace {

constexpr int W = 1024, H = 768;
std::string dir;

std::string shot_line(const char *name) { return "wait 50\nscreenshot " + dir + name + "\n"; }

std::string typed(double x, double y, double z = 0)
{
    char b[160];
    std::snprintf(b, sizeof b, "key k\nwait 20\ntext %g\nkey tab\ntext %g\nkey tab\ntext %g\nkey return\nwait 20\n", x, y,
                  z);
    return b;
}

struct rec {
    uint8_t type, colour, level;
    uint32_t off;
    std::vector<uint8_t> bytes;
};

std::vector<rec> records(uint8_t type)
{
    std::vector<rec> out;
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_rec_size(off);
        if (!size)
            break;
        rec r{ent_type_at(off), 0, 0, off, std::vector<uint8_t>(size)};
        ent_get(r.bytes.data(), off, size);
        r.level = r.bytes[2];
        r.colour = r.bytes[3];
        if (r.type == type && !(r.bytes[1] & ENT_DELETED))
            out.push_back(r);
        off += size;
    }
    return out;
}

std::string note_text(const rec &r)
{
    uint16_t len;
    std::memcpy(&len, r.bytes.data() + ENT_HDR + 158, 2);
    const char *t = (const char *)r.bytes.data() + ENT_HDR + 260;
    return std::string(t, strnlen(t, len));
}

vec3 note_origin(const rec &r)
{
    vec3 p;
    std::memcpy(&p, r.bytes.data() + ENT_HDR, sizeof p);
    return p;
}

/* A pixel of a palette colour, as a script's "x y"; "" when none. */
std::string pixel_of(int palette)
{
    const frect *g = frect_main();
    for (int y = g->itop; y <= g->ibottom; y++)
        for (int x = g->ileft; x <= g->iright; x++)
            if (fb_pixel(x, y) == pal_rgb(palette))
                return std::to_string(x) + " " + std::to_string(y);
    return "";
}

/* The pixels of the graphics area. */
std::vector<uint32_t> graphics_pixels()
{
    const frect *g = frect_main();
    std::vector<uint32_t> out;
    for (int y = g->itop; y <= g->ibottom; y++)
        for (int x = g->ileft; x <= g->iright; x++)
            out.push_back(fb_pixel(x, y));
    return out;
}

/* The pixels of a palette colour in a box of a screenshot (x0, y0, x1,
** y1), and where the first of them lie. */
struct ink_box {
    size_t n = 0;
    int x0 = 1 << 30, y0 = 1 << 30;
};
ink_box ink_in(const shot &sh, int palette, const int box[4])
{
    uint32_t want = pal_rgb(palette);
    ink_box k;
    for (int y = std::max(box[1], 0); y <= box[3] && y < sh.h; y++)
        for (int x = std::max(box[0], 0); x <= box[2] && x < sh.w; x++) {
            uint32_t p = sh.px[(size_t)y * sh.w + x];
            if (((p & 0xFF) << 16 | (p & 0xFF00) | ((p >> 16) & 0xFF)) == want) {
                k.n++;
                k.x0 = std::min(k.x0, x);
                k.y0 = std::min(k.y0, y);
            }
        }
    return k;
}

/* The pixels of a palette colour in the graphics area. */
size_t count_of(int palette)
{
    const frect *g = frect_main();
    size_t n = 0;
    for (int y = g->itop; y <= g->ibottom; y++)
        for (int x = g->ileft; x <= g->iright; x++)
            n += fb_pixel(x, y) == pal_rgb(palette);
    return n;
}

}  // namespace

TEST(NoteSession, EnteredChangedAndExploded)
{
    ASSERT_EQ(program_up(W, H), 0);
    dir = testing::TempDir() + "quirmex_notes/";
    mkdir(dir.c_str(), 0755);
    const vec3 c[4] = {{0, 0, 0}, {100, 0, 0}, {100, 75, 0}, {0, 75, 0}};
    for (int i = 0; i < 4; i++)
        ASSERT_GE(ent_new_line(&c[i], &c[(i + 1) % 4]), 0);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);

    /* one text, two clicks: two notes with their top left corners there */
    stat_set_color(13);
    std::string s = shot_line("01_start.png") + "text Hello\nwait 20\n" + shot_line("02_form.png") + "key return\nwait 20\n" +
                    typed(10, 60) + typed(40, 30) + shot_line("03_two_notes.png") + "key back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    note_form_set_values(4, 0, 0, 0);
    EXPECT_EQ(note_enter_cmd(), 100);
    std::vector<rec> notes = records(ENT_NOTE);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(note_text(notes[0]), "Hello");
    EXPECT_EQ(note_text(notes[1]), "Hello");
    vec3 o0 = note_origin(notes[0]), o1 = note_origin(notes[1]);
    EXPECT_NEAR(o0.x, 10, 1e-9);
    EXPECT_NEAR(o0.y, 60, 1e-9);
    EXPECT_NEAR(o1.x, 40, 1e-9);
    EXPECT_NEAR(o1.y, 30, 1e-9);
    EXPECT_EQ(notes[0].colour, 13);

    /* a note follows the cursor until placed; taken back with no point given,
    ** it leaves the picture as it was */
    view_mark_stale();
    view_redraw(view_current(), 0);
    (void)fb_copy();
    std::vector<uint32_t> before = graphics_pixels();
    stat_set_color(9);
    note_form_set_values(4, 0, 0, 0);
    s = "text Drag\nkey return\nwait 20\nmove " + program_at({30, 40, 0}) + "\nwait 20\n" + shot_line("03a_drag.png") +
        "move " + program_at({60, 20, 0}) + "\nwait 20\n" + shot_line("03b_dragged.png") + "move 40 500\nwait 20\n" +
        shot_line("03c_left.png") + "key back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(note_enter_cmd(), 100);
    stat_set_color(13);
    EXPECT_EQ(records(ENT_NOTE).size(), 2u);
    shot drag, dragged, left;
    ASSERT_TRUE(png_load(dir + "03a_drag.png", &drag));
    ASSERT_TRUE(png_load(dir + "03b_dragged.png", &dragged));
    ASSERT_TRUE(png_load(dir + "03c_left.png", &left));
    /* shown at the cursor, moved with it, gone when the cursor left: the
    ** ink of a 4 high text just below and right of each anchor */
    double q1[2], q2[2];
    view_oracle({30, 40, 0}, q1);
    view_oracle({60, 20, 0}, q2);
    double px = view_current()->zoom * dd_aspect_x();
    int box1[4] = {(int)q1[0] - 3, (int)q1[1] - 3, (int)(q1[0] + 20 * px), (int)(q1[1] + 6 * px)};
    int box2[4] = {(int)q2[0] - 3, (int)q2[1] - 3, (int)(q2[0] + 20 * px), (int)(q2[1] + 6 * px)};
    ink_box ka = ink_in(drag, 9, box1), kb = ink_in(dragged, 9, box2);
    EXPECT_GT(ka.n, 50u);
    EXPECT_GT(kb.n, 50u);
    EXPECT_NEAR(ka.x0, q1[0], 0.5 * 4 * px);
    EXPECT_NEAR(ka.y0, q1[1], 0.5 * 4 * px);
    EXPECT_NEAR(kb.x0, q2[0], 0.5 * 4 * px);
    EXPECT_EQ(ink_in(dragged, 9, box1).n, 0u);      /* the old place erased */
    EXPECT_EQ(ink_in(left, 9, box1).n + ink_in(left, 9, box2).n, 0u);
    (void)fb_copy();
    std::vector<uint32_t> after = graphics_pixels();
    EXPECT_EQ(fb_diff(before, after), 0);

    /* a click on a note in the drafting menu's first mode changes its text:
    ** a new note, the same colour and level */
    stat_set_color(15);
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string at = pixel_of(13);
    ASSERT_NE(at, "");
    s = "key t\nwait 20\nclick " + at + "\nwait 50\n" + shot_line("04_change_form.png") +
        "key end\ntext _World\nkey return\nwait 50\n" + shot_line("05_changed.png") + "key back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(note_menu(), 0);
    notes = records(ENT_NOTE);
    ASSERT_EQ(notes.size(), 2u);
    int changed = 0;
    for (const rec &r : notes) {
        EXPECT_EQ(r.colour, 13);
        changed += note_text(r).find("_World") != std::string::npos;
    }
    EXPECT_EQ(changed, 1);

    /* the same command on a dimension: its text changed, its colour kept */
    std::vector<uint8_t> st(DIM_STYLE_SIZE, 0);
    for (auto [at, v] : {std::pair{DS_ARROW_LEN, 2.0}, {DS_ARROW_W, 1.0}, {DS_OVERSHOOT, 1.5}, {DS_EXT_GAP, 1.0},
                         {DS_TEXT_GAP, 1.0}, {DS_OUT_LEN, 3.0}, {DS_SCALE, 1.0}, {DS_TOL_SIZE, 1.0}, {DS_HEIGHT, 4.0}})
        std::memcpy(&st[at], &v, 8);
    std::strcpy((char *)&st[DS_FONT + 24], "DejaVu Sans");
    uint32_t sflags = DSF_ARROWS, font_kind = FONT_TRUETYPE;
    std::memcpy(&st[DS_FLAGS], &sflags, 4);
    std::memcpy(&st[DS_FONT_KIND], &font_kind, 4);
    for (auto [at, v] : {std::pair<uint32_t, int16_t>{DS_NUMBER, 1}, {DS_LINE_COL, 10}, {DS_ARROW_COL, 12}, {DS_PREC, 2}})
        std::memcpy(&st[at], &v, 2);
    ASSERT_EQ(dim_style_append(st.data()), 0);
    std::vector<uint8_t> body(DIM_BODY, 0);
    const vec3 dx{1, 0, 0}, nz{0, 0, 1}, a{20, 10, 0}, b{80, 10, 0}, q{50, 20, 0};
    std::memcpy(&body[DIM_DIR], &dx, 24);
    std::memcpy(&body[DIM_NORMAL], &nz, 24);
    uint16_t one = 1, kind = DIM_HORIZONTAL, tl = 4, length = DIM_BODY + 4;
    std::memcpy(&body[DIM_STYLE_NO], &one, 2);
    std::memcpy(&body[DIM_KIND_AT], &kind, 2);
    std::memcpy(&body[DIM_TEXT_LENGTH], &tl, 2);
    std::memcpy(&body[DIM_LENGTH], &length, 2);
    std::memcpy(&body[DIM_POINTS + 24 * 5], &a, 24);
    std::memcpy(&body[DIM_POINTS + 24 * 6], &b, 24);
    std::memcpy(&body[DIM_POINTS + 24], &q, 24);
    stat_set_color(11);
    const char marker[4] = {'<', '>', 0, 0};
    ASSERT_GE(ent_new_drafting(body.data(), marker, nullptr, nullptr, nullptr, nullptr), 0);
    stat_set_color(15);
    view_mark_stale();
    view_redraw(view_current(), 0);
    at = pixel_of(11);
    ASSERT_NE(at, "");
    s = "key t\nwait 20\nclick " + at + "\nwait 50\n" + shot_line("06_dimension_form.png") +
        "key end\ntext _DIA\nkey return\nwait 50\n" + shot_line("07_dimension_changed.png") + "key back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(note_menu(), 0);
    /* the old text was erased: a full redraw shows the same ink */
    size_t ink = count_of(11);
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(count_of(11), ink);
    std::vector<rec> dims = records(ENT_DRAFTING);
    ASSERT_EQ(dims.size(), 1u);
    EXPECT_STREQ((const char *)dims[0].bytes.data() + ENT_HDR + DIM_BODY, "<>_DIA");
    EXPECT_EQ(dims[0].colour, 11);

    /* a note whose shape font is missing explodes into its frames */
    std::vector<uint8_t> n(notes[0].bytes.begin() + ENT_HDR, notes[0].bytes.begin() + ENT_HDR + 260);
    font_spec missing{};
    std::strcpy(missing.name, "missing.shx");
    missing.kind = FONT_SHAPE;
    font_spec_put_note(&missing, n.data());
    uint16_t len = 3;
    std::memcpy(&n[158], &len, 2);
    stat_set_color(12);
    ASSERT_GE(ent_note_new(n.data(), "AB", 3, nullptr), 0);
    stat_set_color(15);
    size_t lines_before = records(ENT_LINE).size();

    s = "key e\nwait 20\nkey a\nwait 50\n" + shot_line("08_exploded.png") + "key back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(note_menu(), 0);
    EXPECT_EQ(records(ENT_NOTE).size(), 0u);
    std::vector<rec> lines = records(ENT_LINE);
    int frame_lines = 0;
    for (const rec &r : lines)
        frame_lines += r.colour == 12;
    EXPECT_EQ(frame_lines, 8);
    EXPECT_GT(lines.size(), lines_before + 8);
    /* every quadratic span became a 2-node curve whose tangents meet at its
    ** control point: T0 + T1 = 2 (P1 - P0) */
    std::vector<rec> curves = records(ENT_SPLINE);
    EXPECT_GT(curves.size(), 10u);
    for (const rec &r : curves) {
        EXPECT_EQ(r.colour, 13);
        uint16_t nodes;
        std::memcpy(&nodes, r.bytes.data() + ENT_HDR, 2);
        ASSERT_EQ(nodes, 2);
        spl_node_rec a, b;
        std::memcpy(&a, r.bytes.data() + ENT_HDR + SPL_HEADER_SIZE, sizeof a);
        std::memcpy(&b, r.bytes.data() + ENT_HDR + SPL_HEADER_SIZE + SPL_NODE_SIZE, sizeof b);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(a.t[k] + b.t[k], 2 * (b.p[k] - a.p[k]), 1e-12 * 100);
    }
    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
