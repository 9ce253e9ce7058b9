/*
** dimshot_test.cpp -- dimensions drawn by the program as its start-up
** leaves it, headless, in the top view: a horizontal, a vertical and two
** aligned dimensions (one slanted, one of coincident points) with one
** style. The screenshot is written to look at; the test checks that the
** line work lies where the construction puts it.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/dimutil.h"
#include "program_view.h"

namespace {
constexpr int W = 1024, H = 768;

template <class T> void put(std::vector<uint8_t> &b, uint32_t at, T v) { std::memcpy(&b[at], &v, sizeof v); }

int32_t dimension(uint16_t kind, vec3 a, vec3 b, vec3 q)
{
    std::vector<uint8_t> body(DIM_BODY, 0);
    put(body, DIM_DIR, vec3{1, 0, 0});
    put(body, DIM_NORMAL, vec3{0, 0, 1});
    put<uint16_t>(body, DIM_STYLE_NO, 1);
    put(body, DIM_KIND_AT, kind);
    put<uint16_t>(body, DIM_LENGTH, 284);
    put<uint16_t>(body, DIM_TEXT_LENGTH, 4);
    put(body, DIM_POINTS + 24 * 5, a);
    put(body, DIM_POINTS + 24 * 6, b);
    put(body, DIM_POINTS + 24 * 1, q);
    const char text[4] = {'<', '>', 0, 0};
    return ent_new_drafting(body.data(), text, nullptr, nullptr, nullptr, nullptr);
}
}  // namespace

TEST(DimOnScreen, LineWorkWhereTheConstructionPutsIt)
{
    ASSERT_EQ(program_up(W, H), 0);
    const vec3 c[4] = {{0, 0, 0}, {100, 0, 0}, {100, 75, 0}, {0, 75, 0}};
    for (int i = 0; i < 4; i++)
        ASSERT_GE(ent_new_line(&c[i], &c[(i + 1) % 4]), 0);
    std::vector<uint8_t> s(DIM_STYLE_SIZE, 0);
    std::strcpy((char *)&s[DS_NAME], "shot");
    auto f64 = [&](uint32_t at, double v) { put(s, at, v); };
    f64(DS_ARROW_LEN, 2), f64(DS_ARROW_W, 1), f64(DS_OVERSHOOT, 1.5), f64(DS_EXT_GAP, 1), f64(DS_TEXT_GAP, 1);
    f64(DS_OUT_LEN, 3), f64(DS_SCALE, 1), f64(DS_TOL_SIZE, 1), f64(DS_HEIGHT, 3);
    put<uint32_t>(s, DS_FLAGS, DSF_ARROWS);
    put<uint16_t>(s, DS_PREC, 2);
    put<int16_t>(s, DS_NUMBER, 1);
    put<uint16_t>(s, DS_LINE_COL, 10);
    put<uint16_t>(s, DS_ARROW_COL, 12);
    ASSERT_EQ(dim_style_append(s.data()), 0);

    ASSERT_GE(dimension(DIM_HORIZONTAL, {10, 10, 0}, {60, 10, 0}, {35, 25, 0}), 0);
    ASSERT_GE(dimension(DIM_VERTICAL, {80, 10, 0}, {80, 60, 0}, {92, 35, 0}), 0);
    ASSERT_GE(dimension(DIM_ALIGNED, {10, 40, 0}, {40, 65, 0}, {20, 60, 0}), 0);
    ASSERT_GE(dimension(DIM_HORIZONTAL, {50, 40, 0}, {53, 40, 0}, {70, 50, 0}), 0);   /* outside */
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    (void)fb_copy();
    mkdir("drafting_dimshot", 0755);
    ASSERT_EQ(plat_screenshot("drafting_dimshot/dimensions.png"), 0);
    /* extension lines from 1 above the features to 1.5 past the line at y 25 */
    EXPECT_TRUE(colour_near({10, 18, 0}, 10));
    EXPECT_TRUE(colour_near({60, 18, 0}, 10));
    EXPECT_FALSE(colour_near({10, 10.3, 0}, 10));
    /* the dimension line at y 25, broken where the text stands */
    EXPECT_TRUE(colour_near({15, 25, 0}, 10));
    EXPECT_TRUE(colour_near({55, 25, 0}, 10));
    EXPECT_FALSE(colour_near({35, 25, 0}, 10));
    /* the vertical one's line at x 92 */
    EXPECT_TRUE(colour_near({92, 15, 0}, 10));
    /* arrows in their own colour at the line's ends */
    EXPECT_TRUE(colour_near({10.5, 25, 0}, 12));
    app_shutdown();
    plat_shutdown();
}
