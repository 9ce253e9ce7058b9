// Layout into geometry: a note's base line, line feeds, frames, spacing
// modes, and measured widths against what the layout hands a box sink, at
// sizes 1e-3, 1 and 1e3.
#include "env.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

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

namespace {

struct layout_pt {
    int kind;
    vec3 p;
};

void layout_collect(int kind, const void *elem, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *, void *,
                    void *, void *user)
{
    static_cast<std::vector<layout_pt> *>(user)->push_back({kind, *static_cast<const vec3 *>(elem)});
}

/* A TrueType character's records as they stand in the store, mapped into
** the plane by glyph_map_point: the pen starts at the glyph's A width less
** its bearing. */
std::vector<layout_pt> layout_from_records(int font, uint8_t ch, const disp_rec *xf, const vec3 &o, double size)
{
    std::vector<layout_pt> v;
    uint32_t g = glyph_ref(font_at(font), ch);
    if (!g)
        return v;
    const text_rec *m = text_rec_at(g - 1), *abc = text_rec_at(g), *cnt = text_rec_at(g + 1);
    double px = abc->v[0] - m->v[2];
    for (uint32_t e = 0; e < cnt->n; e++) {
        const text_rec *r = text_rec_at(g + 2 + e);
        vec3 p = {(r->v[0] + px) * size, r->v[1] * size, 0}, q;
        glyph_map_point(xf, &o, &p, &q, size);
        v.push_back({(int)r->kind, q});
    }
    return v;
}

/* One character laid out alone; the points handed to the sink. */
std::vector<layout_pt> layout_char(int font, uint8_t ch, disp_rec *xf, const vec3 &o, double size)
{
    std::vector<layout_pt> v;
    double pen[2] = {0, 0};
    int result = 0;
    text_dbcs_reset();
    text_layout(xf, nullptr, 0, &result, nullptr, nullptr, 0, &o, font, ch, size, 0, nullptr, nullptr, nullptr, pen, &v,
                layout_collect);
    return v;
}

void layout_expect_same(const std::vector<layout_pt> &got, const std::vector<layout_pt> &want, double size,
                        const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    ASSERT_FALSE(want.empty()) << what;
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].kind, want[i].kind) << what << " " << i;
        EXPECT_NEAR(got[i].p.x, want[i].p.x, 1e-12 * size) << what << " " << i;
        EXPECT_NEAR(got[i].p.y, want[i].p.y, 1e-12 * size) << what << " " << i;
        EXPECT_NEAR(got[i].p.z, want[i].p.z, 1e-12 * size) << what << " " << i;
    }
}

}  // namespace

// The layout replays glyphs from a compact copy of their records: what it
// hands the sink follows the store when a glyph is scaled in place and when
// the fonts are forgotten and another face's glyphs take the same records.
TEST(TextLayout, ReplayFollowsTheStore)
{
    text_fonts_reset();
    if (face_or_skip("DejaVu Sans", "AB") < 0 || face_or_skip("DejaVu Serif", "A") < 0)
        GTEST_SKIP() << "DejaVu Sans or Serif is not installed";
    const double Xt[3] = {0.6, 0.8, 0}, Yt[3] = {-0.8, 0.6, 0};
    disp_rec note = plane(ENT_NOTE, Xt, Yt), flat = plane(ENT_DRAFTING, X0, Y0);
    disp_rec *planes[] = {&note, &flat, nullptr};
    for (double size : {1e-3, 1.0, 1e3}) {
        const vec3 o = {3 * size, -2 * size, 5 * size};
        for (disp_rec *xf : planes) {
            text_fonts_reset();
            int f = face_or_skip("DejaVu Sans", "AB");
            ASSERT_GE(f, 0);
            std::vector<layout_pt> first = layout_char(f, 'A', xf, o, size);
            layout_expect_same(first, layout_from_records(f, 'A', xf, o, size), size, "as loaded");
            /* the glyph scaled in place after it was laid out */
            glyph_scale(text_store(), 'A', font_at(f), 2.0);
            std::vector<layout_pt> scaled = layout_char(f, 'A', xf, o, size);
            layout_expect_same(scaled, layout_from_records(f, 'A', xf, o, size), size, "scaled");
            EXPECT_GT(std::fabs(scaled.back().p.x - first.back().p.x) + std::fabs(scaled.back().p.y - first.back().p.y),
                      1e-3 * size);
            /* forgotten, then another face's glyph in the same records */
            uint32_t a_ref = glyph_ref(font_at(f), 'A');
            text_fonts_reset();
            int s = face_or_skip("DejaVu Serif", "A");
            ASSERT_GE(s, 0);
            ASSERT_EQ(glyph_ref(font_at(s), 'A'), a_ref);
            layout_expect_same(layout_char(s, 'A', xf, o, size), layout_from_records(s, 'A', xf, o, size), size,
                               "other face");
        }
    }
    text_fonts_reset();
}

namespace {

/* What a sink was handed, and through which of its forms. */
struct layout_seen {
    std::vector<layout_pt> pts;
    int one_calls = 0, block_calls = 0;
};

void layout_paired_one(int kind, const void *elem, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *,
                       void *, void *, void *user)
{
    layout_seen *s = static_cast<layout_seen *>(user);
    s->one_calls++;
    s->pts.push_back({kind, *static_cast<const vec3 *>(elem)});
}

void layout_paired_block(const text_block *blk, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *, void *,
                         void *, void *user)
{
    layout_seen *s = static_cast<layout_seen *>(user);
    s->block_calls++;
    for (uint32_t i = 0; i < blk->n; i++)
        s->pts.push_back({blk->kinds[i], vec3{blk->x[i], blk->y[i], blk->z[i]}});
}

/* The box sink without its block form. */
void layout_box_one(int kind, const void *elem, view_rec *a, draw_seg *d, int *result, draw_cb c, disp_rec *xf,
                    void *cur, void *ctrl, void *aux, void *user)
{
    glyph_box_cb(kind, elem, a, d, result, c, xf, cur, ctrl, aux, user);
}

/* Lays out text through sink; the results and pens after each character. */
std::vector<double> layout_run(disp_rec *xf, const vec3 &o, int font, const std::string &text, double size,
                               uint16_t spacing, void *user, text_sink sink)
{
    std::vector<double> trail;
    double pen[2] = {0, 0};
    int result = 0;
    text_dbcs_reset();
    for (char ch : text) {
        int r = text_layout(xf, nullptr, 0, &result, nullptr, nullptr, spacing, &o, font, (uint8_t)ch, size,
                            spacing ? 0.3 * size : 0, nullptr, nullptr, nullptr, pen, user, sink);
        trail.insert(trail.end(), {(double)r, pen[0], pen[1]});
    }
    return trail;
}

bool layout_same_bits(const layout_pt &a, const layout_pt &b)
{
    return a.kind == b.kind && std::memcmp(&a.p, &b.p, sizeof a.p) == 0;
}

template <int N>
void layout_spare_one(int, const void *, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *, void *, void *,
                      void *)
{
}

template <int N>
void layout_spare_block(const text_block *, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *, void *, void *,
                        void *)
{
}

template <int... N>
std::vector<int> layout_pair_spares(std::integer_sequence<int, N...>, bool pair)
{
    return {text_sink_pair(layout_spare_one<N>, pair ? layout_spare_block<N> : nullptr)...};
}

}  // namespace

// A sink with a block form is handed whole runs of points: the same kinds and
// coordinates, bit for bit and in the same order, as a sink taking them one by
// one, for every character of the test faces on tilted, flat and no planes.
TEST(TextLayout, BlockSinksSeeWhatOneByOneSinksSee)
{
    text_fonts_reset();
    ASSERT_EQ(text_sink_pair(layout_paired_one, layout_paired_block), 0);
    EXPECT_EQ(text_sink_block(layout_paired_one), layout_paired_block);
    EXPECT_EQ(text_sink_block(layout_collect), nullptr);
    EXPECT_NE(text_sink_block(glyph_box_cb), nullptr);
    std::string all;
    for (int c = 32; c < 256; c++)
        all += (char)c;
    all += "\n0\n";
    const double Xt[3] = {0.6, 0, 0.8}, Yt[3] = {0, 1, 0};
    disp_rec note = plane(ENT_NOTE, Xt, Yt), flat = plane(ENT_DRAFTING, X0, Y0);
    int tried = 0;
    for (const char *face : faces)
        for (int bold_italic : {0, 1}) {
            if (bold_italic && face != faces[0])
                continue;   /* one bold italic face is enough */
            font_spec s = tt_spec(face, bold_italic ? 700 : 400, bold_italic);
            int f = tt_font(s, all.c_str());
            if (f < 0)
                continue;
            tried++;
            for (disp_rec *xf : {&note, &flat, (disp_rec *)nullptr})
                for (double size : {1e-3, 1.0, 1e3})
                    for (uint16_t spacing : {0, 1}) {
                        const vec3 o = {3 * size, -2 * size, 5 * size};
                        std::vector<layout_pt> one;
                        layout_seen blocks;
                        std::vector<double> t1 = layout_run(xf, o, f, all, size, spacing, &one, layout_collect);
                        std::vector<double> t2 =
                            layout_run(xf, o, f, all, size, spacing, &blocks, layout_paired_one);
                        EXPECT_EQ(t1, t2) << face;
                        EXPECT_GT(blocks.block_calls, 0) << face;
                        ASSERT_EQ(one.size(), blocks.pts.size()) << face << " " << size;
                        for (size_t i = 0; i < one.size(); i++)
                            ASSERT_TRUE(layout_same_bits(one[i], blocks.pts[i])) << face << " " << size << " " << i;
                        /* the measuring sink's block form grows the same box */
                        if (spacing)
                            continue;
                        box3 b1 = box_empty(), b2 = box_empty();
                        layout_run(xf, o, f, all, size, spacing, &b1, layout_box_one);
                        layout_run(xf, o, f, all, size, spacing, &b2, glyph_box_cb);
                        EXPECT_EQ(std::memcmp(&b1, &b2, sizeof b1), 0) << face << " " << size;
                    }
        }
    EXPECT_EQ(text_sink_pair(layout_paired_one, nullptr), 0);
    EXPECT_EQ(text_sink_block(layout_paired_one), nullptr);
    text_fonts_reset();
    if (!tried)
        GTEST_SKIP() << "no test face installed";
}

// More sinks than the pairing table holds: the extra ones are refused and
// keep their one-by-one form, the ones paired keep theirs, and unpairing
// frees the places.
TEST(TextLayout, SinkPairingTableRefusesWhenFull)
{
    std::vector<int> rc = layout_pair_spares(std::make_integer_sequence<int, 24>{}, true);
    int taken = (int)std::count(rc.begin(), rc.end(), 0);
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, 24);
    EXPECT_EQ(std::count(rc.begin(), rc.end(), -1), 24 - taken);
    EXPECT_TRUE(std::is_sorted(rc.rbegin(), rc.rend()));   /* refused only once full */
    EXPECT_EQ(text_sink_block(layout_spare_one<0>), layout_spare_block<0>);
    EXPECT_EQ(text_sink_block(layout_spare_one<23>), nullptr);
    EXPECT_NE(text_sink_block(glyph_box_cb), nullptr);
    EXPECT_EQ(text_sink_pair(layout_spare_one<0>, layout_spare_block<1>), 0);   /* re-paired in its place */
    EXPECT_EQ(text_sink_block(layout_spare_one<0>), layout_spare_block<1>);
    layout_pair_spares(std::make_integer_sequence<int, 24>{}, false);
    EXPECT_EQ(text_sink_block(layout_spare_one<0>), nullptr);
    EXPECT_EQ(text_sink_pair(layout_spare_one<23>, layout_spare_block<23>), 0);
    EXPECT_EQ(text_sink_pair(layout_spare_one<23>, nullptr), 0);
}
