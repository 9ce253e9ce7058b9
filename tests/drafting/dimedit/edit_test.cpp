/*
** edit_test.cpp -- the drafting menu's style edit and attribute edit in the
** program as its start-up leaves it, headless, keyed and clicked as a user
** would: one dimension of style 1 given a shorter arrow by the attribute
** form keeps style 1 and carries tags that give exactly the edited style;
** style 1 then given wider arrows redraws style 1's dimensions only (a mark
** painted over the style 2 dimension stays), its untagged dimension takes
** the new width, the tagged one keeps its own length and takes the width.
** Both run from the drafting menu; the screenshots are written to look at.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/dimmenu.h"
#include "drafting/dimutil.h"
#include "drafting/note.h"
#include "framework/dd.h"
#include "png_shot.h"
#include "program_view.h"

namespace {

constexpr int W = 1024, H = 768;

template <class T> void put(std::vector<uint8_t> &b, uint32_t at, T v) { std::memcpy(&b[at], &v, sizeof v); }
template <class T> T get(const uint8_t *p, uint32_t at)
{
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

int32_t dimension(int style, vec3 a, vec3 b, vec3 q)
{
    std::vector<uint8_t> body(DIM_BODY, 0);
    put(body, DIM_DIR, vec3{1, 0, 0});
    put(body, DIM_NORMAL, vec3{0, 0, 1});
    put<uint16_t>(body, DIM_STYLE_NO, (uint16_t)style);
    put<uint16_t>(body, DIM_KIND_AT, DIM_HORIZONTAL);
    put(body, DIM_POINTS + 24 * 5, a);
    put(body, DIM_POINTS + 24 * 6, b);
    put(body, DIM_POINTS + 24 * 1, q);
    put<uint16_t>(body, DIM_TEXT_LENGTH, 4);
    put<uint16_t>(body, DIM_LENGTH, (uint16_t)(DIM_BODY + 4));
    return ent_new_drafting(body.data(), "<>\0", nullptr, nullptr, nullptr, nullptr);
}

/* The live drafting records by the x of their point 5. */
struct stored {
    int32_t handle;
    std::vector<uint8_t> rec;   /* the record without its header */
};
std::vector<stored> drafting()
{
    std::vector<stored> out;
    for (int32_t h = 0; h < (int32_t)dl_count(); h++) {
        uint8_t type = 0;
        uint32_t off = ent_offset(h, 0, &type);
        if (!off || type != ENT_DRAFTING)
            continue;
        std::vector<uint8_t> rec;
        if (dim_rec_read(off, &rec) == 0 && rec.size() >= ENT_HDR + DIM_BODY)
            out.push_back({h, std::vector<uint8_t>(rec.begin() + ENT_HDR, rec.end())});
    }
    return out;
}
const stored *at_x(const std::vector<stored> &all, double x)
{
    for (const stored &s : all)
        if (get<vec3>(s.rec.data(), DIM_POINTS + 24 * 5).x == x)
            return &s;
    return nullptr;
}
std::vector<uint8_t> effective(const stored &s)
{
    std::vector<uint8_t> st(DIM_STYLE_SIZE);
    dim_style_effective(s.rec.data(), dim_rec_tags(s.rec.data()), st.data());
    return st;
}
std::vector<uint8_t> named(int n)
{
    std::vector<uint8_t> st(DIM_STYLE_SIZE);
    dim_style_get(n, st.data());
    return st;
}

/* A number field of the form's Lines page retyped: clicked, emptied, typed. */
std::string retype(int x, int y, const char *value)
{
    std::string s = "click " + std::to_string(x) + " " + std::to_string(y) + "\nwait 20\nkey end\n";
    for (int i = 0; i < 12; i++)
        s += "key back\n";
    return s + "text " + value + "\nwait 20\n";
}
/* The Lines page opened from the style form, one field retyped, both closed by Enter. */
std::string lines_page(int x, int y, const char *value, const std::string &shot)
{
    return "wait 50\nclick 203 183\nwait 50\n" + retype(x, y, value) + "screenshot " + shot +
           "\nkey return\nwait 50\nkey return\nwait 50\n";
}
constexpr int LENGTH[2] = {490, 141}, WIDTH[2] = {490, 160};

}  // namespace

TEST(DraftingEdits, AttributeTagsGiveTheEditedStyleAndAStyleEditRedrawsItsOwn)
{
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch("quirmex_dimedit", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;
    if (dim_style_count() == 0)
        dim_style_default(1);
    std::vector<uint8_t> two = named(1);
    put<int16_t>(two, DS_NUMBER, 2);
    std::snprintf((char *)&two[DS_NAME], 32, "%s", "SECOND");
    put<uint16_t>(two, DS_LINE_COL, 13);
    put<uint32_t>(two, DS_FLAGS, get<uint32_t>(two.data(), DS_FLAGS) & ~(uint32_t)DSF_LINE_OWN);
    ASSERT_EQ(dim_style_append(two.data()), 0);
    const double arrow = get<double>(named(1).data(), DS_ARROW_LEN);
    const double width = get<double>(named(1).data(), DS_ARROW_W);
    ASSERT_GT(arrow, 0);
    /* three dimensions side by side, each ten arrows long */
    const double L = 10 * arrow;
    ASSERT_GE(dimension(1, {0, 0, 0}, {L, 0, 0}, {L / 2, -L / 2, 0}), 0);
    ASSERT_GE(dimension(1, {2 * L, 0, 0}, {3 * L, 0, 0}, {2.5 * L, -L / 2, 0}), 0);
    ASSERT_GE(dimension(2, {4 * L, 0, 0}, {5 * L, 0, 0}, {4.5 * L, -L / 2, 0}), 0);
    const vec3 frame[2] = {{-L, L, 0}, {6 * L, -2 * L, 0}};
    ASSERT_GE(ent_new_line(&frame[0], &frame[1]), 0);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::vector<stored> before = drafting();
    ASSERT_EQ(before.size(), 3u);

    /* the attribute edit: the first dimension picked by its extension line, a
    ** longer arrow typed on the Lines page */
    std::string s = "key r\nwait 50\nclick " + program_at({0, -L / 4, 0}) + "\nwait 800\n" +
                    lines_page(LENGTH[0], LENGTH[1], "0.1", d + "01_attr_lines.png") + "key back\nwait 50\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(note_menu(), 0);
    std::vector<stored> after = drafting();
    ASSERT_EQ(after.size(), 3u);
    const stored *a = at_x(after, 0), *b = at_x(after, 2 * L), *c = at_x(after, 4 * L);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(get<int16_t>(a->rec.data(), DIM_STYLE_NO), 1);
    EXPECT_GT(dim_rec_tags_len(a->rec.data()), 0u);
    std::vector<uint8_t> want = named(1);
    put(want, DS_ARROW_LEN, 0.1);
    EXPECT_TRUE(effective(*a) == want);                 /* the tags give the edited style, byte for byte */
    EXPECT_EQ(get<double>(named(1).data(), DS_ARROW_LEN), arrow);   /* the style itself is left alone */
    EXPECT_EQ(dim_rec_tags_len(b->rec.data()), 0u);
    EXPECT_TRUE(b->rec == at_x(before, 2 * L)->rec);
    EXPECT_TRUE(c->rec == at_x(before, 4 * L)->rec);

    /* a mark painted over the style 2 dimension, then style 1 given wider arrows */
    double m0[2], m1[2];
    view_oracle({4 * L, 0.2 * L, 0}, m0);
    view_oracle({5 * L, -0.8 * L, 0}, m1);
    irect mark = {(int)m0[0], (int)m0[1], (int)m1[0], (int)m1[1]};
    dd_set_color(9);
    dd_fill_rect(&mark);
    dd_flush();
    auto marked = [&] {
        size_t n = 0;
        for (int y = mark.y0; y < mark.y1; y++)
            for (int x = mark.x0; x < mark.x1; x++)
                n += fb_pixel(x, y) == pal_rgb(9);
        return n;
    };
    size_t painted = marked();
    ASSERT_GT(painted, 100u);
    s = "key s\n" + lines_page(WIDTH[0], WIDTH[1], "0.3", d + "02_style_lines.png") + "key back\nwait 50\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(note_menu(), 0);
    (void)fb_copy();
    ASSERT_EQ(plat_screenshot((d + "03_after_style_edit.png").c_str()), 0);
    EXPECT_EQ(marked(), painted);                        /* the style 2 dimension was not drawn again */
    EXPECT_EQ(get<double>(named(1).data(), DS_ARROW_W), 0.3);
    EXPECT_EQ(get<double>(named(2).data(), DS_ARROW_W), width);
    std::vector<stored> last = drafting();
    a = at_x(last, 0), b = at_x(last, 2 * L), c = at_x(last, 4 * L);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(get<double>(effective(*a).data(), DS_ARROW_LEN), 0.1);   /* its tag */
    EXPECT_EQ(get<double>(effective(*a).data(), DS_ARROW_W), 0.3);
    EXPECT_EQ(get<double>(effective(*b).data(), DS_ARROW_LEN), arrow);
    EXPECT_EQ(get<double>(effective(*b).data(), DS_ARROW_W), 0.3);
    EXPECT_TRUE(effective(*c) == named(2));
    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
