/*
** draftshot_test.cpp -- notes and dimension texts drawn by the program as
** its start-up leaves it, headless, in the top view, in a TrueType face: a
** dimension with lines before and after its value, one with two
** tolerances, one with one, a text without a value, a note of digits, a
** two-line note at 30 degrees and a note whose shape font is missing. The
** screenshot is written to look at; the test checks that the ink of each
** text stands where its placement puts it.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/dimutil.h"
#include "drafting/vio_text.h"
#include "program_view.h"

namespace {
constexpr int W = 1024, H = 768;

template <class T> void put(std::vector<uint8_t> &b, uint32_t at, T v) { std::memcpy(&b[at], &v, sizeof v); }

ent_header colour_header(int colour) { return ent_header{0, 0, 0, (uint8_t)colour, 0}; }

int32_t dimension(uint16_t kind, vec3 a, vec3 b, vec3 q, const char *text, int style, int colour)
{
    std::vector<uint8_t> body(DIM_BODY, 0);
    put(body, DIM_DIR, vec3{1, 0, 0});
    put(body, DIM_NORMAL, vec3{0, 0, 1});
    put<uint16_t>(body, DIM_STYLE_NO, (uint16_t)style);
    put(body, DIM_KIND_AT, kind);
    put(body, DIM_POINTS + 24 * 5, a);
    put(body, DIM_POINTS + 24 * 6, b);
    put(body, DIM_POINTS + 24 * 1, q);
    size_t n = std::strlen(text) + 1;
    uint16_t tl = (uint16_t)(n + (n & 1));
    put<uint16_t>(body, DIM_TEXT_LENGTH, tl);
    put<uint16_t>(body, DIM_LENGTH, (uint16_t)(DIM_BODY + tl));
    std::vector<char> t(tl, 0);
    std::memcpy(t.data(), text, n - 1);
    ent_header h = colour_header(colour);
    return ent_new_drafting(body.data(), t.data(), nullptr, nullptr, nullptr, &h);
}

int32_t note(const char *text, vec3 origin, double deg, double height, const char *face, uint32_t kind,
             int colour)
{
    std::vector<uint8_t> n(260, 0);
    double a = deg * M_PI / 180;
    put(n, 0, origin);
    put(n, 24, vec3{0, 0, 1});
    put(n, 48, vec3{std::cos(a), std::sin(a), 0});
    put(n, 72, vec3{1, 0, 0});
    put(n, 96, vec3{0, 1, 0});
    put(n, 128, height);
    size_t len = std::strlen(text) + 1;
    put<uint16_t>(n, 158, (uint16_t)len);
    font_spec s{};
    std::snprintf(s.name, sizeof s.name, "%s", face);
    s.weight = 400;
    s.kind = kind;
    std::memcpy(&n[160], &s, sizeof s);
    ent_header h = colour_header(colour);
    return ent_note_new(n.data(), text, (uint32_t)len, &h);
}

std::vector<uint8_t> style(int number, uint16_t tol_mode, uint16_t tol_place)
{
    std::vector<uint8_t> s(DIM_STYLE_SIZE, 0);
    std::snprintf((char *)&s[DS_NAME], 32, "shot %d", number);
    put(s, DS_ARROW_LEN, 2.0), put(s, DS_ARROW_W, 1.0), put(s, DS_OVERSHOOT, 1.5), put(s, DS_EXT_GAP, 1.0);
    put(s, DS_TEXT_GAP, 1.0), put(s, DS_OUT_LEN, 3.0), put(s, DS_SCALE, 1.0), put(s, DS_TOL_SIZE, 0.7);
    put(s, DS_HEIGHT, 3.0), put(s, DS_TOL_UP, 0.1), put(s, DS_TOL_LO, -0.05);
    put<int32_t>(s, DS_FONT + 12, 400);
    std::strcpy((char *)&s[DS_FONT + 24], "DejaVu Sans");
    put<uint32_t>(s, DS_FONT_KIND, FONT_TRUETYPE);
    put<uint32_t>(s, DS_FLAGS, DSF_ARROWS);
    put<uint16_t>(s, DS_TOL_MODE, tol_mode);
    put<uint16_t>(s, DS_TOL_PLACE, tol_place);
    put<uint16_t>(s, DS_PREC, 2);
    put<uint16_t>(s, DS_TOL_PREC, 2);
    put<int16_t>(s, DS_NUMBER, (int16_t)number);
    put<uint16_t>(s, DS_LINE_COL, 10);
    put<uint16_t>(s, DS_ARROW_COL, 12);
    return s;
}

/* The screen box of every pixel of a palette colour: x0, y0, x1, y1. */
struct ink {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN, n = 0;
};
ink ink_of(int palette)
{
    ink k;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (fb_pixel(x, y) == pal_rgb(palette)) {
                k.x0 = std::min(k.x0, x), k.x1 = std::max(k.x1, x);
                k.y0 = std::min(k.y0, y), k.y1 = std::max(k.y1, y);
                k.n++;
            }
    return k;
}

/* The constructed text centre of a drafting entity. */
vec3 text_centre(int32_t handle)
{
    std::vector<uint8_t> rec;
    EXPECT_EQ(dim_rec_read(dl_rec((uint32_t)handle)->off, &rec), 0);
    char text[DIM_TEXT_BUF];
    uint8_t built[DIM_BODY], st[DIM_STYLE_SIZE];
    dim_rec_build(rec, text, built, st);
    vec3 p;
    std::memcpy(&p, built + DIM_POINTS + 24, sizeof p);
    return p;
}
}  // namespace

TEST(DraftingOnScreen, NotesAndDimensionTextsWhereTheyArePlaced)
{
    ASSERT_EQ(program_up(W, H), 0);
    const vec3 c[4] = {{0, 0, 0}, {100, 0, 0}, {100, 75, 0}, {0, 75, 0}};
    for (int i = 0; i < 4; i++)
        ASSERT_GE(ent_new_line(&c[i], &c[(i + 1) % 4]), 0);
    ASSERT_EQ(dim_style_append(style(1, 0, 0).data()), 0);
    ASSERT_EQ(dim_style_append(style(2, 2, 1).data()), 0);
    ASSERT_EQ(dim_style_append(style(3, 1, 1).data()), 0);

    int32_t plain = dimension(DIM_HORIZONTAL, {10, 8, 0}, {60, 8, 0}, {35, 18, 0}, "<>", 1, 11);
    ASSERT_GE(plain, 0);
    ASSERT_GE(dimension(DIM_HORIZONTAL, {10, 30, 0}, {60, 30, 0}, {35, 42, 0}, "HOLE\n<>\nTYP", 1, 14), 0);
    ASSERT_GE(dimension(DIM_VERTICAL, {80, 10, 0}, {80, 60, 0}, {92, 35, 0}, "<>", 2, 9), 0);
    ASSERT_GE(dimension(DIM_ALIGNED, {64, 64, 0}, {90, 72, 0}, {75, 74, 0}, "R<> MAX", 3, 6), 0);
    ASSERT_GE(dimension(DIM_HORIZONTAL, {10, 48, 0}, {40, 48, 0}, {25, 54, 0}, "REF", 2, 5), 0);
    ASSERT_GE(note("000", {8, 72, 0}, 0, 5, "DejaVu Sans", FONT_TRUETYPE, 13), 0);
    ASSERT_GE(note("Two lines\nat 30 degrees", {50, 50, 0}, 30, 2.5, "DejaVu Sans", FONT_TRUETYPE, 3), 0);
    ASSERT_GE(note("ABC", {60, 20, 0}, 0, 3, "missing.shx", FONT_SHAPE, 4), 0);

    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    (void)fb_copy();
    mkdir("drafting_draftshot", 0755);
    ASSERT_EQ(plat_screenshot("drafting_draftshot/notes_and_texts.png"), 0);

    double px = view_current()->zoom * dd_aspect_x();   /* pixels a unit */
    /* the digits: their ink one height (5) high, the top at the note's origin */
    ink d = ink_of(13);
    double o[2];
    view_oracle({8, 72, 0}, o);
    EXPECT_NEAR(d.y1 - d.y0 + 1, 5 * px, 2.0);
    EXPECT_NEAR(d.y0, o[1], 2.0);
    EXPECT_NEAR(d.x0, o[0], 0.3 * 5 * px);
    /* the value 50.00 centred on the constructed text position, 3 high */
    ink v = ink_of(11);
    double t[2];
    view_oracle(text_centre(plain), t);
    EXPECT_NEAR((v.x0 + v.x1) / 2.0, t[0], 0.5 * 3 * px);
    EXPECT_NEAR((v.y0 + v.y1) / 2.0, t[1], 2.0);
    EXPECT_NEAR(v.y1 - v.y0 + 1, 3 * px, 2.0);
    /* three lines of text: the block's height is two pitches and a height */
    ink three = ink_of(14);
    EXPECT_GT(three.y1 - three.y0, 2 * 3 * px);
    /* the tilted note rises to the right; the missing shape font gives frames */
    ink tilt = ink_of(3);
    EXPECT_GT(tilt.n, 100);
    EXPECT_GT(tilt.x1 - tilt.x0, tilt.y1 - tilt.y0);
    ink frames = ink_of(4);
    EXPECT_NEAR(frames.x1 - frames.x0 + 1, 9 * px, 2.0);   /* one frame a character, none for the 0 */
    EXPECT_NEAR(frames.y1 - frames.y0 + 1, 3 * px, 2.0);
    /* tolerances and a text without a value put ink on the screen */
    EXPECT_GT(ink_of(9).n, 100);
    EXPECT_GT(ink_of(6).n, 100);
    EXPECT_GT(ink_of(5).n, 50);
    app_shutdown();
    plat_shutdown();
}
