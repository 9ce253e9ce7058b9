/*
** textshot_test.cpp -- texts drawn through the drawing code by the program
** as its start-up leaves it, headless, in the top view: each test face,
** bold and italic, a shape font, a tilted plane, a double-byte character
** and a missing font's frames. The screenshot is written to look at; the
** test checks that the texts put ink on the screen.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/vio_text.h"
#include "framework/app.h"
#include "framework/file.h"
#include "framework/wnd.h"
#include "program_view.h"

namespace {
constexpr int W = 1024, H = 768;

/* Draws text at origin in the plane X, Y with a font (or none); the screen
** box of what the layout handed on, for the ink check. */
void draw_text(const char *face, int weight, int italic, uint32_t kind, const char *text, vec3 origin,
               const double X[3], const double Y[3], double size, int colour)
{
    font_spec s{};
    std::snprintf(s.name, sizeof s.name, "%s", face);
    s.weight = weight;
    s.italic = (uint8_t)italic;
    s.kind = kind;
    int font = -1;
    if (text_to_geometry(&s, text, s.name) == 0)
        font = font_find(s.name, (uint32_t)weight, (uint32_t)italic);
    disp_rec xf{};
    xf.type = ENT_DRAFTING;
    xf.colour = (uint8_t)colour;
    for (int i = 0; i < 3; i++) {
        xf.a[i] = (float)X[i];
        xf.b[i] = (float)Y[i];
    }
    draw_seg seg = {0, 0, 0, 0, 0, &xf, 0};
    double pen[2] = {0, 0};
    int result = 0;
    text_dbcs_reset();
    for (const char *p = text; *p; p++)
        text_layout(&xf, view_current(), 0, &result, draw_vector_cb, &seg, 0, &origin, font, (uint8_t)*p, size,
                    0, nullptr, nullptr, nullptr, pen, nullptr, text_draw_sink);
}

std::string shape_font_dir()
{
    /* a shape font of a few letters: a box, a diamond and an arc */
    std::string d = "/tmp/qx_textshot_" + std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    std::string head = "test shapes 1.0\r\n\x1a";
    struct { int n; std::string name, code; } shapes[] = {
        {0, "SHOT", std::string("\x0a\x02\x00\x00\x00", 5)},
        {'0', "ZERO", std::string("\x02\x10\x01\x0a\x05\x40\x02\x20\x00", 9)},
        {'A', "BOX", std::string("\x01\x4c\x60\x44\x68\x02\x70\x00", 8)},
        {'B', "DIAMOND", std::string("\x02\x30\x01\x2e\x22\x26\x2a\x02\x50\x00", 10)},
        {'C', "ARC", std::string("\x02\x20\x01\x0a\x02\x04\x02\x40\x00", 9)},
    };
    std::string idx, body;
    for (auto &s : shapes) {
        std::string def = s.name + std::string(1, '\0') + s.code;
        idx += std::string{(char)(s.n & 255), (char)(s.n >> 8), (char)(def.size() & 255), (char)(def.size() >> 8)};
        body += def;
    }
    std::string file = head + std::string("\0\0\xff\0", 4) + std::string{(char)5, 0} + idx + body;
    FILE *f = std::fopen((d + "/shot.shx").c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    return d;
}
}  // namespace

TEST(TextOnScreen, FacesPlanesAndFrames)
{
    ASSERT_EQ(program_up(W, H), 0);
    /* a frame of lines sets the view's extents: 0..100 by 0..75 */
    const vec3 c[4] = {{0, 0, 0}, {100, 0, 0}, {100, 75, 0}, {0, 75, 0}};
    for (int i = 0; i < 4; i++)
        ASSERT_GE(ent_new_line(&c[i], &c[(i + 1) % 4]), 0);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::vector<uint32_t> before = fb_copy();

    const double X0[3] = {1, 0, 0}, Y0[3] = {0, 1, 0};
    const char *pangram = "Hamburgefonts 0123 \xC9t\xE9 \xC6\xF8";
    struct { const char *face; int weight, italic; } faces[] = {
        {"DejaVu Sans", 400, 0}, {"DejaVu Sans", 700, 0}, {"DejaVu Sans", 400, 1},
        {"DejaVu Serif", 400, 0}, {"Liberation Sans", 400, 0}, {"Liberation Serif", 400, 1},
    };
    double y = 68;
    int colour = 9;
    for (const auto &f : faces) {
        draw_text(f.face, f.weight, f.italic, FONT_TRUETYPE, pangram, vec3{4, y, 0}, X0, Y0, 3.5, colour);
        y -= 6.5;
        colour = colour == 14 ? 9 : colour + 1;
    }
    std::snprintf(path_slot_get(SLOT_FONT)->path, sizeof path_slot_get(SLOT_FONT)->path, "%s",
                  shape_font_dir().c_str());
    draw_text("shot.shx", 0, 0, FONT_SHAPE, "0ABCABC", vec3{4, 24, 0}, X0, Y0, 3.5, 12);
    /* a tilted plane: 30 degrees in the view */
    const double Xt[3] = {std::cos(M_PI / 6), std::sin(M_PI / 6), 0}, Yt[3] = {-std::sin(M_PI / 6), std::cos(M_PI / 6), 0};
    draw_text("DejaVu Sans", 400, 0, FONT_TRUETYPE, "Tilted 30", vec3{60, 6, 0}, Xt, Yt, 4, 10);
    /* a double-byte character: lead 0x25 and trail 0xA0 (a black square) */
    uint8_t lead[256] = {};
    lead[0x25] = 1;
    dbcs_set_lead_bytes(lead);
    draw_text("DejaVu Sans", 400, 0, FONT_TRUETYPE, "DB \x25\xA0!", vec3{4, 15, 0}, X0, Y0, 3.5, 11);
    dbcs_set_lead_bytes(nullptr);
    /* a face that is not there: one frame a character */
    draw_text("No Such Face", 400, 0, FONT_TRUETYPE, "frames", vec3{4, 6, 0}, X0, Y0, 3.5, 13);
    /* every text put ink on the screen (the copy flushes the driver's lines) */
    std::vector<uint32_t> after = fb_copy();
    mkdir("drafting_textshot", 0755);
    ASSERT_EQ(plat_screenshot("drafting_textshot/texts.png"), 0);
    EXPECT_GT(fb_diff(before, after), 2000);
    app_shutdown();
    plat_shutdown();
}

namespace {
std::vector<draw_seg> textshot_segs;

int textshot_record(draw_seg *seg)
{
    textshot_segs.push_back(*seg);
    return 1;
}

/* The drawing sink taken one point at a time: it has no block form. */
void textshot_one_by_one(int kind, const void *elem, view_rec *a, draw_seg *d, int *result, draw_cb c, disp_rec *xf,
                         void *cur, void *ctrl, void *aux, void *user)
{
    text_draw_sink(kind, elem, a, d, result, c, xf, cur, ctrl, aux, user);
}

/* The screen segments a text's layout hands the primitive callback. */
std::vector<draw_seg> textshot_lay(text_sink sink, int font, const char *text, disp_rec *xf, const vec3 &origin,
                                   double size)
{
    textshot_segs.clear();
    draw_seg seg = {0, 0, 0, 0, 0, xf, 0};
    double pen[2] = {0, 0};
    int result = 0;
    text_dbcs_reset();
    for (const char *p = text; *p; p++)
        text_layout(xf, view_current(), 0, &result, textshot_record, &seg, 0, &origin, font, (uint8_t)*p, size, 0,
                    nullptr, nullptr, nullptr, pen, nullptr, sink);
    return textshot_segs;
}
}  // namespace

// The drawing sink's block form puts the same segments on the screen as the
// sink taking one point at a time: lines and curves of every glyph in order.
TEST(TextOnScreen, DrawingSinkTakesBlocksAsItTakesPoints)
{
    ASSERT_EQ(program_up(W, H), 0);
    font_spec s{};
    std::snprintf(s.name, sizeof s.name, "DejaVu Sans");
    s.weight = 400;
    s.kind = FONT_TRUETYPE;
    const char *text = "Hamburgefonts @&%8 \xC6\xF8";
    if (text_to_geometry(&s, text, s.name) != 0) {
        app_shutdown();
        plat_shutdown();
        GTEST_SKIP() << "DejaVu Sans is not installed";
    }
    int font = font_find(s.name, 400, 0);
    ASSERT_NE(text_sink_block(text_draw_sink), nullptr);
    ASSERT_EQ(text_sink_block(textshot_one_by_one), nullptr);
    disp_rec xf{};
    xf.type = ENT_DRAFTING;
    const double X[3] = {std::cos(M_PI / 6), std::sin(M_PI / 6), 0}, Y[3] = {-std::sin(M_PI / 6), std::cos(M_PI / 6), 0};
    for (int i = 0; i < 3; i++) {
        xf.a[i] = (float)X[i];
        xf.b[i] = (float)Y[i];
    }
    for (double size : {1e-3, 1.0, 1e3}) {
        const vec3 o = {4 * size, 6 * size, 0};
        std::vector<draw_seg> blocks = textshot_lay(text_draw_sink, font, text, &xf, o, size);
        std::vector<draw_seg> points = textshot_lay(textshot_one_by_one, font, text, &xf, o, size);
        ASSERT_GT(points.size(), std::strlen(text)) << size;
        ASSERT_EQ(blocks.size(), points.size()) << size;
        for (size_t i = 0; i < points.size(); i++) {
            const draw_seg &a = blocks[i], &b = points[i];
            EXPECT_TRUE(std::memcmp(&a.x0, &b.x0, 4 * sizeof a.x0) == 0 && a.part == b.part && a.index == b.index)
                << size << " " << i;
        }
    }
    app_shutdown();
    plat_shutdown();
}
