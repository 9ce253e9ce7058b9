/*
** svc_test.cpp -- the checksum, the screen-rectangle record, panel cells and
** the level display filter.
*/
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "database/lvl.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/lvl_filter.h"
#include "framework/svc.h"
#include "screen.h"

namespace {

/* The checksum in closed form: low = (low0 + sum b) mod 65535 and
** high = (high0 + n low0 + sum (n - i) b_i) mod 65535. */
uint32_t fletcher_closed(uint32_t sum, const std::vector<uint8_t> &b)
{
    uint64_t lo = sum & 0xFFFF, hi = sum >> 16, n = b.size();
    uint64_t s1 = lo, s2 = hi + n * lo;
    for (size_t i = 0; i < b.size(); i++) {
        s1 += b[i];
        s2 += (n - i) * b[i];
    }
    return static_cast<uint32_t>((s2 % 65535) << 16 | (s1 % 65535));
}

}  // namespace

TEST(Fletcher, Sums)
{
    std::vector<uint8_t> long_run(5000);
    for (size_t i = 0; i < long_run.size(); i++)
        long_run[i] = static_cast<uint8_t>(255 - i % 7);
    std::vector<uint8_t> ones(65535, 1);
    struct { int n; uint32_t sum; std::vector<uint8_t> bytes; } cases[] = {
        {1, 0, {1, 2, 3}},
        {2, 12345678, {}},                 // nothing added: the sum unchanged
        {3, 0, long_run},                  // both halves wrap many times
        {4, 0xFFFEFFFE, {200, 100, 50}},   // a running value of 65534 in both halves
        {5, 0, ones},                      // the low half reaches exactly 65535
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        uint32_t got = fletcher32(c.sum, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(got, fletcher_closed(c.sum, c.bytes));
        EXPECT_LT(got & 0xFFFF, 65535u);
        EXPECT_LT(got >> 16, 65535u);
    }
    EXPECT_EQ(fletcher32(0, "\1\2\3", 3), 655366u);
}

TEST(Fletcher, Texts)
{
    EXPECT_EQ(fletcher32_str(77, ""), 77u);
    EXPECT_EQ(fletcher32_str(77, nullptr), 77u);
    EXPECT_EQ(fletcher32_str(0, "abc"), fletcher32(0, "abc", 3));
    /* chained calls give the sum of the whole */
    EXPECT_EQ(fletcher32_str(fletcher32_str(0, "Main"), "menu"), fletcher32_str(0, "Mainmenu"));
}

TEST(Frect, FromIntegerEdges)
{
    struct { int n; irect r; float w, h, cx, cy; } cases[] = {
        {1, {10, 20, 110, 70}, 100, 50, 60, 45},
        {2, {0, 100, 40, 0}, 40, 100, 20, 150},    // bottom above top: height is the distance
        {3, {-5, -5, -5, -5}, 0, 0, -5, -5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        frect f;
        frect_set(&f, &c.r);
        EXPECT_EQ(f.ileft, c.r.x0);
        EXPECT_EQ(f.itop, c.r.y0);
        EXPECT_EQ(f.iright, c.r.x1);
        EXPECT_EQ(f.ibottom, c.r.y1);
        EXPECT_FLOAT_EQ(f.width, c.w);
        EXPECT_FLOAT_EQ(f.height, c.h);
        EXPECT_FLOAT_EQ(f.cx, c.cx);
        EXPECT_FLOAT_EQ(f.cy, c.cy);
    }
    frect_use_alt();
    EXPECT_EQ(frect_current(), frect_alt());
    frect_use_main();
    EXPECT_EQ(frect_current(), frect_main());
}

TEST_F(Screen, PanelCellsAreCountedFromTheGraphicsArea)
{
    /* the graphics area here is the whole client area: cell (0, 0) is the
       top-left pixel, and a cell maps back to itself */
    panel_origin_update();
    int cw = dd_cell_width(), rh = dd_cell_height();
    struct { int n; ipt cell; } cases[] = {{1, {0, 0}}, {2, {3, 7}}, {3, {20, 1}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        ipt px, back;
        panel_cell_to_pixel(&c.cell, &px);
        EXPECT_EQ(px.x, c.cell.x * cw);
        EXPECT_EQ(px.y, c.cell.y * rh);
        ipt inside = {px.x + cw - 1, px.y + rh - 1};
        panel_pixel_to_cell(&inside, &back);
        EXPECT_EQ(back.x, c.cell.x);
        EXPECT_EQ(back.y, c.cell.y);
    }
    ipt cell = {4, 2}, at;
    EXPECT_EQ(panel_set_text_pos(&cell), 0);
    dd_get_text_pos(&at);
    EXPECT_EQ(at.x, 4 * cw);
    EXPECT_EQ(at.y, 2 * rh);
}

TEST(LevelFilter, OneRule)
{
    for (uint8_t &f : level_flags)
        f = 0;
    level_flags[7] = LVL_NAMED | LVL_HIDDEN;
    level_flags[8] = LVL_NAMED;
    level_flags[9] = LVL_NAMED | LVL_LOCKED;
    level_flags[10] = LVL_HIDDEN;

    level_filter_off();
    for (int l : {0, 5, 7, 8, 10})
        EXPECT_EQ(level_visible(l), 1) << l;     // off: every level shows

    EXPECT_EQ(level_filter_arm(), 0);
    EXPECT_EQ(level_filter_is_on(), 1);
    struct { int n; int level; uint8_t flags0; int want; } cases[] = {
        {1, 5, 0, 0},                        // unnamed level 5: hidden
        {2, 0, 0, 1},                        // unnamed level 0: shown
        {3, 7, 0, 0},                        // named and hidden
        {4, 8, 0, 1},                        // named
        {5, 9, 0, 1},                        // locked levels still show
        {6, 10, 0, 0},                       // hidden without a name
        {7, 0, LVL_NAMED, 1},                // named level 0
        {8, 0, LVL_NAMED | LVL_HIDDEN, 0},   // named and hidden level 0
        {9, 0, LVL_HIDDEN, 1},               // unnamed level 0 always shows
        {10, 256 + 8, 0, 1},                 // only the low byte counts
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        level_flags[0] = c.flags0;
        EXPECT_EQ(level_visible(c.level), c.want);
    }
    level_flags[0] = 0;
}

TEST_F(Screen, LevelFilterDoesNotFollowMenuEvents)
{
    /* whatever the user backs out of, the filter stays as the rule says */
    level_filter_arm();
    for (uint32_t t : {EVT_MENU_BACK, EVT_MAIN_MENU, EVT_MENU_BACK}) {
        send_event(t);
        EXPECT_EQ(level_filter_is_on(), 1);
    }
    level_filter_off();                     // a record walk switches it off ...
    send_event(EVT_MENU_BACK);
    send_event(EVT_MAIN_MENU);
    EXPECT_EQ(level_filter_is_on(), 0);     // ... and only the walk switches it on again
    level_filter_on();
    EXPECT_EQ(level_filter_is_on(), 1);
}
