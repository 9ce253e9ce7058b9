// The note text editor run by script: lines and slots, paging, the joined
// text, the header it fills, refusals, and the font chooser cancelled.
#include "env.h"

#include <cmath>
#include <cstring>
#include <string>

#include "display/view.h"
#include "drafting/font_dlg.h"
#include "drafting/note_edit.h"
#include "form_double.h"
#include "framework/mem.h"
#include "framework/msg.h"

namespace {

double rd(const uint8_t *h, int off)
{
    double v;
    std::memcpy(&v, h + off, 8);
    return v;
}

char *pool_text(const char *s)
{
    char *t = static_cast<char *>(emalloc((uint32_t)std::strlen(s) + 1));
    std::strcpy(t, s);
    return t;
}

}  // namespace

TEST(NoteEditor, LinesSlotsAndPaging)
{
    struct { const char *text; uint32_t lines; } cases[] = {
        {"one", 4}, {"a\nb\nc\nd", 8}, {"a\nb\nc\nd\ne", 8}, {"", 4},
    };
    for (const auto &c : cases) {
        ASSERT_NE(note_split_lines(nullptr, c.text), nullptr);
        EXPECT_EQ(note_line_count(), c.lines) << c.text;
    }
    note_split_lines(nullptr, "one");
    EXPECT_STREQ(note_slot(0), "one");
    for (int i = 1; i < 4; i++)
        EXPECT_STREQ(note_slot(i), "");
    char want[64];
    msg_format_n(want, sizeof want, 1063, 1);
    EXPECT_EQ(std::string(note_label_text()).substr(0, std::strlen(want)), want);
    EXPECT_EQ(std::strlen(note_label_text()), 34u);
    /* paging up on the first page stays; down past the end adds four */
    note_page_up();
    EXPECT_EQ(note_window_start(), 0u);
    std::strcpy(note_slot(1), "two");
    note_page_down();
    EXPECT_EQ(note_window_start(), 4u);
    EXPECT_EQ(note_line_count(), 8u);
    EXPECT_STREQ(note_slot(0), "");
    msg_format_n(want, sizeof want, 1063, 5);
    EXPECT_EQ(std::string(note_label_text()).substr(0, std::strlen(want)), want);
    note_page_up();
    EXPECT_STREQ(note_slot(1), "two");      /* stored when the page was left */
    note_lines_free();
}

TEST(NoteEditor, LongLinesWrapWithoutLoss)
{
    std::string line(130, 'x');
    for (size_t i = 0; i < line.size(); i++)
        line[i] = (char)('a' + i % 26);
    ASSERT_NE(note_split_lines(nullptr, (line + "\nend").c_str()), nullptr);
    EXPECT_EQ(note_line_count(), 8u);     /* 59 + 59 + 12, "end", then to a page's end */
    std::string joined;
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_LE(std::strlen(note_line_at(i)), 59u);
        joined += note_line_at(i);
    }
    EXPECT_EQ(joined, line);
    EXPECT_STREQ(note_line_at(3), "end");
    note_lines_free();
}

TEST(NoteEditor, NumbersThatDoNotFitAreRefused)
{
    ASSERT_EQ(note_form_set_values(0.25, 90, 1, 0.5), 0);
    EXPECT_STREQ(note_field_text(0), "0.250000");
    EXPECT_STREQ(note_field_text(1), "90.000000");
    EXPECT_STREQ(note_field_text(2), "0.500000");
    EXPECT_EQ(*note_spacing_byte(), 1);
    /* fewer decimals when that still reads back as the value */
    ASSERT_EQ(note_form_set_values(1234.5, 0, 0, 0), 0);
    EXPECT_STREQ(note_field_text(0), "1234.5000");
    /* no text of 9 characters reads back as these: refused, fields kept */
    EXPECT_EQ(note_form_set_values(123456789012.0, 0, 0, 0), -1);
    EXPECT_EQ(note_form_set_values(0.123456789, 0, 0, 0), -1);
    EXPECT_STREQ(note_field_text(0), "1234.5000");
}

TEST(NoteEditor, FormFillsTheHeader)
{
    form_script &fs = form_double();
    uint8_t h[260] = {};
    char *text = pool_text("first\nsecond");
    fs.run = [](form_item *f, int) {
        EXPECT_EQ(f[0].record, 741u);
        EXPECT_STREQ((char *)f[1].value, "first");
        EXPECT_STREQ((char *)f[2].value, "second");
        /* four lines of which the last two are empty */
        std::strcpy((char *)f[6].value, "2.5");
        std::strcpy((char *)f[7].value, "90");
        *(int8_t *)f[8].value = 1;
        std::strcpy((char *)f[9].value, "0.75");
        form_script &d = form_double();
        EXPECT_EQ(d.refresh[8], note_form_refresh);
        EXPECT_EQ(d.change[5], note_font_button);
        EXPECT_EQ(d.change[10], note_page_up);
        EXPECT_EQ(d.change[11], note_page_down);
        return FORM_ACCEPTED;
    };
    vec3 at = {1, 2, 3};
    ASSERT_EQ(note_text_edit(NOTE_PLACE, &at, 1, h, &text), 0);
    EXPECT_STREQ(text, "first\nsecond");
    uint16_t len;
    std::memcpy(&len, h + 158, 2);
    EXPECT_EQ(len, 14);
    EXPECT_EQ(rd(h, 128), 2.5);
    EXPECT_EQ(rd(h, 120), 0.75);
    EXPECT_EQ(rd(h, 0), 1);
    EXPECT_EQ(rd(h, 16), 3);
    int16_t sm;
    std::memcpy(&sm, h + 156, 2);
    EXPECT_EQ(sm, 1);
    /* angle 90 in the view: the text runs along the view's Y axis */
    double rot[9];
    std::memcpy(rot, view_active()->rot, sizeof rot);
    vec3 Y;
    view_get_axis(&Y, rot, 1);
    EXPECT_NEAR(rd(h, 48), Y.x, 1e-12);
    EXPECT_NEAR(rd(h, 56), Y.y, 1e-12);
    EXPECT_NEAR(rd(h, 64), Y.z, 1e-12);
    vec3 Z;
    view_get_axis(&Z, rot, 2);
    EXPECT_NEAR(rd(h, 24), Z.z, 1e-12);
    /* refresh: spacing 0 disables the gap, the edit variant the angle too */
    *note_spacing_byte() = 0;
    note_form_refresh();
    EXPECT_EQ(fs.disabled, std::vector<int>({9}));
    note_form_refresh_edit();
    EXPECT_EQ(fs.disabled, std::vector<int>({7, 9}));
    *note_spacing_byte() = 1;
    note_form_refresh();
    EXPECT_TRUE(fs.disabled.empty());
    fs.run = nullptr;
}

TEST(NoteEditor, EmptyTextAndEscape)
{
    form_script &fs = form_double();
    uint8_t h[260] = {}, before[260];
    std::memcpy(before, h, sizeof h);
    char *text = pool_text("keep");
    /* Escape: header and text unchanged */
    fs.run = nullptr;
    EXPECT_EQ(note_text_edit(0, nullptr, 1, h, &text), -1);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(std::memcmp(h, before, sizeof h), 0);
    /* all lines emptied: refused without flag 8, an empty text with it */
    fs.run = [](form_item *f, int) {
        for (int i = 1; i <= 4; i++)
            ((char *)f[i].value)[0] = 0;
        return FORM_ACCEPTED;
    };
    fs.errors.clear();
    EXPECT_EQ(note_text_edit(0, nullptr, 1, h, &text), -1);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(fs.errors, std::vector<int>({1067}));
    EXPECT_EQ(note_text_edit(NOTE_EMPTY_OK | NOTE_DIM_TEXT, nullptr, 0, h, &text), 0);
    EXPECT_STREQ(text, "");
    fs.run = nullptr;
}

TEST(FontChooser, CancelledLeavesTheSpecification)
{
    form_script &fs = form_double();
    fs.run = nullptr;
    font_spec s = tt_spec("DejaVu Serif", 700, 1);
    font_spec before = s;
    EXPECT_EQ(font_choose(&s, 1, 1119), -1);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    /* chosen by number: the face of that row, its weight and slant */
    std::vector<std::string> names;
    std::vector<int> shape;
    int n = font_dialog_collect(0, &names, &shape);
    if (n == 0)
        GTEST_SKIP() << "no faces to offer";
    fs.run = [](form_item *f, int) {
        EXPECT_EQ(f[1].record, 2401u);
        std::strcpy((char *)f[1].value, "1");
        *(int8_t *)f[2].value = 1;
        *(int8_t *)f[3].value = 0;
        return FORM_ACCEPTED;
    };
    ASSERT_EQ(font_choose(&s, 1, 1119), 0);
    EXPECT_EQ(std::string(s.name), names[0]);
    EXPECT_EQ(s.weight, 700);
    EXPECT_EQ(s.italic, 0);
    EXPECT_EQ(s.kind, shape[0] ? (uint32_t)FONT_SHAPE : (uint32_t)FONT_TRUETYPE);
    /* the screen-font chooser offers fixed-pitch faces only */
    std::vector<std::string> fixed;
    font_dialog_collect(1, &fixed, nullptr);
    for (const std::string &f : fixed)
        EXPECT_EQ(f.find("Serif"), std::string::npos) << f;
    fs.run = nullptr;
}
