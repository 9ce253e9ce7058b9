// Text store and font table: capacity, a full store, reset, look-up by
// weight and italic, double-byte look-up, line counts and block heights.
#include "env.h"

#include <cfloat>
#include <cstring>

#include "framework/cfg.h"
#include "framework/wnd.h"

namespace {

void store_restart(int32_t page_kb, int32_t kb)
{
    text_shutdown();
    cfg_settings()->text_page_kb = page_kb;
    cfg_settings()->text_kb = kb;
    ASSERT_EQ(text_init(), 0);
}

}  // namespace

TEST(TextStore, DefaultCapacityAndRecordLayout)
{
    store_restart(64, 8192);
    EXPECT_EQ(text_store_capacity(), 91180u);
    EXPECT_EQ(text_store_count(), 0u);
    /* kind then 88 payload bytes, little-endian doubles from byte 4 */
    ASSERT_EQ(text_put_move(1.5, -2.0), 0);
    const uint8_t *b = reinterpret_cast<const uint8_t *>(text_rec_at(0));
    double x, y;
    std::memcpy(&x, b + 4, 8);
    std::memcpy(&y, b + 12, 8);
    EXPECT_EQ(b[0], GE_MOVE);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, -2.0);
    text_fonts_reset();
    EXPECT_EQ(text_store_count(), 0u);
}

TEST(TextStore, FullStoreFailsTheGlyphCleanly)
{
    /* 2 KB hold 22 records: a few glyphs fit, then loading stops cleanly */
    store_restart(1, 2);
    font_spec s = tt_spec("DejaVu Sans");
    if (tt_font(s, "") < 0) {
        store_restart(64, 8192);
        GTEST_SKIP() << "DejaVu Sans is not installed";
    }
    int f = font_find(s.name, 400, 0);
    text_to_geometry(&s, "-0", s.name);    /* '-' fits, '0' does not */
    EXPECT_TRUE(glyph_loaded(font_at(f), '-'));
    EXPECT_FALSE(glyph_loaded(font_at(f), '0'));
    uint32_t n = text_store_count();
    EXPECT_LE(n, text_store_capacity());
    /* every record of the entered glyph is sound; nothing half-written */
    const text_rec *cnt = text_rec_at(glyph_ref(font_at(f), '-') - 1 + 2);
    ASSERT_NE(cnt, nullptr);
    EXPECT_EQ(cnt->kind, GE_COUNT);
    EXPECT_EQ(n, glyph_ref(font_at(f), '-') - 1 + 3 + cnt->n);
    /* the missing glyph is laid out as a frame, one height on */
    double pen[2] = {0, 0};
    box3 b = box_empty();
    EXPECT_EQ(lay_text(nullptr, vec3{0, 0, 0}, f, "0", 1.0, 0, 0, pen, &b), 0);
    EXPECT_DOUBLE_EQ(pen[0], 1.0);
    store_restart(64, 8192);
}

TEST(TextStore, ResetForgetsFontsAndEmptiesTheStore)
{
    text_fonts_reset();
    font_spec s = tt_spec("DejaVu Sans");
    if (tt_font(s, "abc") < 0)
        GTEST_SKIP() << "DejaVu Sans is not installed";
    EXPECT_EQ(font_count(), 1);
    EXPECT_GT(text_store_count(), 0u);
    text_fonts_reset();
    EXPECT_EQ(font_count(), 0);
    EXPECT_EQ(text_store_count(), 0u);
    EXPECT_EQ(font_find("DejaVu Sans", 400, 0), -1);
    /* opening designs over and over never fills the store */
    for (int i = 0; i < 50; i++) {
        ASSERT_GE(tt_font(s, "The quick brown fox"), 0);
        text_fonts_reset();
    }
    EXPECT_EQ(text_store_count(), 0u);
}

TEST(FontTable, FindByNameWeightAndItalic)
{
    text_fonts_reset();
    struct { int weight, italic; } load[] = {{400, 0}, {700, 0}, {400, 1}};
    int idx[3];
    for (int i = 0; i < 3; i++) {
        idx[i] = tt_font(tt_spec("DejaVu Sans", load[i].weight, load[i].italic), "0");
        if (idx[i] < 0)
            GTEST_SKIP() << "DejaVu Sans is not installed";
    }
    EXPECT_NE(idx[0], idx[1]);
    EXPECT_NE(idx[0], idx[2]);
    struct { const char *name; int weight, italic, want; } cases[] = {
        {"DejaVu Sans", 400, 0, idx[0]}, {"DejaVu Sans", 700, 0, idx[1]}, {"DejaVu Sans", 400, 1, idx[2]},
        {"DejaVu Sans", 700, 1, -1},     {"dejavu sans", 400, 0, -1},     {"DejaVu", 400, 0, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(font_find(c.name, (uint32_t)c.weight, (uint32_t)c.italic), c.want) << c.name << " " << c.weight;
    /* bold is wider than regular: they are different faces */
    EXPECT_GT(glyph_width('0', idx[1]), glyph_width('0', idx[0]));
    /* a face that is not there is not loaded */
    font_spec none = tt_spec("No Such Face Anywhere");
    int f;
    EXPECT_EQ(font_load(&none, &f), -1);
    EXPECT_EQ(font_count(), 3);
    text_fonts_reset();
}

TEST(FontTable, NameFromADesignIsBounded)
{
    text_fonts_reset();
    font_spec s = tt_spec("DejaVu Sans");
    std::memset(s.name, 'A', sizeof s.name);     /* no terminator in the record */
    uint8_t note[260] = {};
    font_spec_put_note(&s, note);
    font_spec got;
    font_spec_get_note(note, &got);
    EXPECT_EQ(got.name[31], 0);
    EXPECT_EQ(std::strlen(got.name), 31u);
    EXPECT_EQ(text_to_geometry_note(note, "0", got.name), -1);
}

TEST(FontTable, DoubleByteLeadAndTrail)
{
    text_fonts_reset();
    uint8_t lead[256] = {};
    lead[0x25] = 1;                     /* 0x25 0xA0: the black square */
    dbcs_set_lead_bytes(lead);
    font_spec s = tt_spec("DejaVu Sans");
    int f = tt_font(s, "\x25\xA0" "A");
    if (f < 0) {
        dbcs_set_lead_bytes(nullptr);
        GTEST_SKIP() << "DejaVu Sans is not installed";
    }
    ASSERT_TRUE(glyph_loaded(font_at(f), 0x25A0));
    text_dbcs_reset();
    EXPECT_EQ(font_glyph(f, 0x25), 0u);
    EXPECT_EQ(font_glyph(f, 0xA0), glyph_ref(font_at(f), 0x25A0));
    EXPECT_EQ(font_glyph(f, 'A'), glyph_ref(font_at(f), 'A'));
    /* a lead byte lays out nothing and answers 1; the trail draws */
    double pen[2] = {0, 0};
    box3 b = box_empty();
    int result = 0;
    vec3 o = {0, 0, 0};
    text_dbcs_reset();
    EXPECT_EQ(text_layout(nullptr, nullptr, 0, &result, nullptr, nullptr, 0, &o, f, 0x25, 1.0, 0, nullptr, nullptr,
                          nullptr, pen, &b, glyph_box_cb),
              1);
    EXPECT_EQ(b.xmax, -DBL_MAX);
    EXPECT_EQ(text_layout(nullptr, nullptr, 0, &result, nullptr, nullptr, 0, &o, f, 0xA0, 1.0, 0, nullptr, nullptr,
                          nullptr, pen, &b, glyph_box_cb),
              0);
    EXPECT_GT(b.xmax, b.xmin);
    /* a text ending in a lead byte does not spoil the next measurement */
    double w = text_width("A", 1.0, &s, 0, 0);
    font_glyph(f, 0x25);
    EXPECT_EQ(text_width("A", 1.0, &s, 0, 0), w);
    dbcs_set_lead_bytes(nullptr);
    text_fonts_reset();
}

TEST(TextMeasure, LineCountsAndBlockHeights)
{
    struct { const char *text; int lines; } cases[] = {
        {"", 0}, {"A", 1}, {"A\n", 1}, {"A\nB", 2}, {"\n", 1}, {"\n\n", 2}, {"AB\nC\n", 2}, {"\nA", 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_line_count(c.text), c.lines) << c.text;
    text_fonts_reset();
    font_spec s = tt_spec("DejaVu Sans");
    /* without the font: lines of spacing 1.0, widths of one height a byte */
    for (double size : {1e-3, 1.0, 1e3}) {
        EXPECT_EQ(text_block_height("", size, &s), 0);
        EXPECT_DOUBLE_EQ(text_block_height("A\nB\nC", size, &s), 3 * size);
        EXPECT_DOUBLE_EQ(text_width("abcd", size, &s, 0, 0), 4 * size);
        EXPECT_EQ(text_width("", size, &s, 0, 0), 0);
    }
    int f = tt_font(s, "AB");
    if (f < 0)
        GTEST_SKIP() << "DejaVu Sans is not installed";
    double sp = font_line_spacing(f);
    EXPECT_GT(sp, 1.0);
    EXPECT_LT(sp, 2.0);
    for (double size : {1e-3, 1.0, 1e3})
        EXPECT_NEAR(text_block_height("A\nB\n", size, &s), sp * size + size, 1e-12 * size);
    text_fonts_reset();
}
