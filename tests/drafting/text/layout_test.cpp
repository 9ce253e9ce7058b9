// Layout into geometry: a note's base line, line feeds, frames, spacing
// modes, and measured widths against what the layout hands a box sink, at
// sizes 1e-3, 1 and 1e3.
#include "env.h"

#include <cfloat>
#include <cmath>
#include <random>

#include "database/ent.h"

namespace {

const double X0[3] = {1, 0, 0}, Y0[3] = {0, 1, 0};
const char *const faces[] = {"DejaVu Sans", "DejaVu Serif", "Liberation Sans", "Liberation Serif"};

int face_or_skip(const char *face, const char *text)
{
    return tt_font(tt_spec(face), text);
}

std::string printable_run(std::mt19937 &rng, int n)
{
    std::uniform_int_distribution<int> d(33, 126);
    std::string s;
    for (int i = 0; i < n; i++)
        s += (char)d(rng);
    return s;
}

}  // namespace

TEST(TextLayout, DigitZeroIsOneHighInEveryFace)
{
    text_fonts_reset();
    int tried = 0;
    for (const char *face : faces) {
        int f = face_or_skip(face, "0");
        if (f < 0)
            continue;
        tried++;
        /* the face is loaded at trunc(2540 k) units for 2540 k wanted */
        double h = glyph_height('0', f);
        double units = 2540.0 * font_at(f)->height;
        EXPECT_LE(h, 1.0 + 1e-12) << face;
        EXPECT_GT(h, 1.0 - 1.0 / units) << face;
    }
    if (!tried)
        GTEST_SKIP() << "no test face installed";
    text_fonts_reset();
}

TEST(TextLayout, NoteBaseLineOneHeightBelowItsOrigin)
{
    text_fonts_reset();
    int f = face_or_skip("DejaVu Sans", "0");
    if (f < 0)
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const double Xt[3] = {0.6, 0.8, 0}, Yt[3] = {-0.8, 0.6, 0};
    for (double size : {1e-3, 1.0, 1e3}) {
        vec3 o = {3 * size, -2 * size, 5 * size};
        disp_rec note = plane(ENT_NOTE, Xt, Yt), other = plane(ENT_DRAFTING, Xt, Yt);
        double p1[2] = {0, 0}, p2[2] = {0, 0};
        box3 b1 = box_empty(), b2 = box_empty();
        lay_text(&note, o, f, "0", size, 0, 0, p1, &b1);
        lay_text(&other, o, f, "0", size, 0, 0, p2, &b2);
        /* the same glyph, moved by -Y x size (Y in float, as the plane holds it) */
        EXPECT_NEAR(b1.xmin - b2.xmin, -(double)(float)Yt[0] * size, 1e-12 * size);
        EXPECT_NEAR(b1.ymin - b2.ymin, -(double)(float)Yt[1] * size, 1e-12 * size);
        EXPECT_NEAR(b1.zmin, o.z, 1e-12 * size);
        EXPECT_NEAR(b1.zmax, o.z, 1e-12 * size);
    }
    text_fonts_reset();
}

TEST(TextLayout, LineFeedFramesAndSpacingModes)
{
    text_fonts_reset();
    int f = face_or_skip("DejaVu Sans", "ABCHV ");
    if (f < 0)
        GTEST_SKIP() << "DejaVu Sans is not installed";
    disp_rec xf = plane(ENT_DRAFTING, X0, Y0);
    double sp = font_line_spacing(f);
    vec3 o = {0, 0, 0};
    /* two letters, a line feed, a third letter at the left margin one line down */
    double pen[2] = {0, 0};
    box3 b = box_empty();
    lay_text(&xf, o, f, "AB\n", 1.0, 0, 0, pen, &b);
    EXPECT_EQ(pen[0], 0);
    EXPECT_DOUBLE_EQ(pen[1], -sp);
    box3 c = box_empty();
    lay_text(&xf, o, f, "C", 1.0, 0, 0, pen, &c);
    EXPECT_DOUBLE_EQ(pen[1], -sp);
    EXPECT_LT(c.xmin, 0.2);
    EXPECT_LT(c.ymax, -sp + 1.0);
    /* a byte without a glyph in a loaded font: a frame and one height on */
    pen[0] = pen[1] = 0;
    lay_text(&xf, o, f, "\xC6", 1.0, 0, 0, pen, &b);
    EXPECT_EQ(pen[0], 1.0);
    /* no font at all: the pen moves one height along the text direction */
    const double Xs[3] = {3, 4, 0};
    disp_rec tilted = plane(ENT_DRAFTING, Xs, Y0);
    pen[0] = pen[1] = 0;
    lay_text(&tilted, o, -1, "ab", 1.0, 0, 0, pen, &b);
    EXPECT_NEAR(pen[0], 1.2, 1e-7);
    EXPECT_NEAR(pen[1], 1.6, 1e-7);
    /* spacing mode: black box against black box, gap apart */
    for (double size : {1e-3, 1.0, 1e3}) {
        double gap = 0.25 * size;
        box3 h1 = box_empty(), hh = box_empty();
        double q[2] = {0, 0};
        lay_text(&xf, o, f, "H", size, 1, gap, q, &h1);
        q[0] = q[1] = 0;
        lay_text(&xf, o, f, "HH", size, 1, gap, q, &hh);
        double w = h1.xmax - h1.xmin;
        EXPECT_NEAR(h1.xmin, 0, 1e-12 * size);
        EXPECT_NEAR(hh.xmax - hh.xmin, 2 * w + gap, 1e-12 * size);
        EXPECT_NEAR(q[0] * size, 2 * (w + gap), 1e-12 * size);
    }
    text_fonts_reset();
}

TEST(TextLayout, MeasuredWidthIsTheDrawnAdvance)
{
    text_fonts_reset();
    std::mt19937 rng(68);
    int tried = 0;
    for (const char *face : faces) {
        font_spec s = tt_spec(face);
        std::string all;
        for (int c = 32; c < 127; c++)
            all += (char)c;
        int f = tt_font(s, all.c_str());
        if (f < 0)
            continue;
        tried++;
        disp_rec xf = plane(ENT_DRAFTING, X0, Y0);
        vec3 o = {0, 0, 0};
        for (int trial = 0; trial < 20; trial++) {
            /* lines of printable runs with inner spaces; the lines start and
            ** end in ink so the black boxes bound the drawn extent */
            int nl = 1 + trial % 3;
            std::string text;
            for (int l = 0; l < nl; l++) {
                if (l)
                    text += '\n';
                text += printable_run(rng, 1 + (int)(rng() % 4)) + " " + printable_run(rng, 1 + (int)(rng() % 6));
            }
            for (double size : {1e-3, 1.0, 1e3}) {
                for (uint16_t spacing : {0, 1}) {
                    double gap = spacing ? size * (double)(trial % 5) / 7.0 : 0;
                    double measured = text_width(text.c_str(), size, &s, spacing, gap);
                    /* the widest pen advance of the laid-out lines */
                    double widest = 0, pen[2] = {0, 0};
                    box3 b = box_empty();
                    text_dbcs_reset();
                    int result = 0;
                    for (char ch : text) {
                        if (ch == '\n')
                            widest = std::max(widest, pen[0]);
                        text_layout(&xf, nullptr, 0, &result, nullptr, nullptr, spacing, &o, f, (uint8_t)ch, size,
                                    gap, nullptr, nullptr, nullptr, pen, &b, glyph_box_cb);
                    }
                    widest = std::max(widest, pen[0]) * size;
                    EXPECT_NEAR(measured, widest, 1e-12 * size * (1 + text.size())) << face << " " << text;
                    if (spacing) {
                        /* black boxes: drawn extent = measured less the gap after the last glyph */
                        EXPECT_NEAR(b.xmax - b.xmin, measured - gap, 1e-9 * size) << face << " " << text;
                    }
                    double bh = text_block_height(text.c_str(), size, &s);
                    EXPECT_NEAR(bh, -pen[1] * size + size, 1e-12 * size) << face << " " << text;
                }
            }
        }
    }
    if (!tried)
        GTEST_SKIP() << "no test face installed";
    text_fonts_reset();
}
