/*
** cur_test.cpp -- cursor modes, hot rectangles, software cursors and carets,
** checked on the framebuffer: exclusive-or images appear exactly where they
** should and leave no trace when erased.
*/
#include <gtest/gtest.h>

#include <vector>

#include "framework/col.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/timer.h"
#include "screen.h"

namespace {

int cursor_shown()
{
    int32_t rec[2] = {6, 0};
    dd_cursor_ctl(rec);
    return rec[1];
}

/* Pixels that differ from `before` by exactly the xor of colour c. */
int xor_count(const std::vector<uint32_t> &before, const irect &r, uint32_t c)
{
    std::vector<uint32_t> now = fb_copy();
    int n = 0;
    for (int y = r.y0; y <= r.y1; y++)
        for (int x = r.x0; x <= r.x1; x++) {
            size_t i = static_cast<size_t>(y) * SCR_W + static_cast<size_t>(x);
            n += now[i] == (before[i] ^ c);
        }
    return n;
}

}  // namespace

TEST_F(Screen, HotRectanglesAndTheCrossHair)
{
    draw_scene();
    irect hot = {200, 100, 500, 400};
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(cur_add_hot_rect(&hot), 0) << i;
    EXPECT_EQ(cur_add_hot_rect(&hot), -1);          // the eleventh
    send_event(EVT_RESIZE, 0, 0, SCR_W - 1, SCR_H - 1);
    EXPECT_EQ(cur_add_hot_rect(&hot), 0);           // a layout forgot them

    send_event(EVT_MOUSE_MOVE, 50, 50);
    std::vector<uint32_t> before = fb_copy();
    cur_set_mode(CUR_CROSS);
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);       // outside: the arrow, nothing drawn
    send_event(EVT_MOUSE_MOVE, 300, 250);
    uint32_t c = pal_rgb(col_get(COL_CURSOR));
    /* a cross-hair clipped to the hot rectangle */
    irect vline = {300, hot.y0, 300, hot.y1}, hline = {hot.x0, 250, hot.x1, 250};
    EXPECT_EQ(xor_count(before, vline, c), hot.y1 - hot.y0 + 1 - 1);   // crossing inverted twice
    EXPECT_EQ(xor_count(before, hline, c), hot.x1 - hot.x0 + 1 - 1);
    EXPECT_EQ(fb_diff(fb_copy(), before), (hot.y1 - hot.y0) + (hot.x1 - hot.x0));
    send_event(EVT_MOUSE_MOVE, 320, 260);
    EXPECT_EQ(fb_diff(fb_copy(), before), (hot.y1 - hot.y0) + (hot.x1 - hot.x0));
    send_event(EVT_MOUSE_MOVE, 700, 500);           // out again
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);
    cur_set_mode(CUR_ARROW);
}

/* A line drawn while the cross-hair stands on its row or column is whole
** once the cross-hair has moved on: the arm is never inverted back over it. */
TEST_F(Screen, LinesUnderTheCrossHairStayWhole)
{
    irect hot = {100, 100, 500, 400};
    ASSERT_EQ(cur_add_hot_rect(&hot), 0);
    struct { int n; irect line; } cases[] = {
        {1, {150, 250, 450, 250}},          // along the row
        {2, {300, 120, 300, 380}},          // along the column
        {3, {150, 200, 450, 300}},          // across both arms
    };
    auto line = [](const irect &l) {
        dd_set_linestyle(0);
        dd_set_color(12);
        dd_line(l.x0, l.y0, l.x1, l.y1);
        dd_flush();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        draw_scene();
        line(c.line);
        std::vector<uint32_t> want = fb_copy();
        draw_scene();
        send_event(EVT_MOUSE_MOVE, 300, 250);
        cur_set_mode(CUR_CROSS);
        line(c.line);
        send_event(EVT_MOUSE_MOVE, 200, 150);
        cur_set_mode(CUR_ARROW);
        EXPECT_EQ(fb_diff(fb_copy(), want), 0) << "pixels of the line inverted by the cross-hair's arm";
    }
}

TEST_F(Screen, RepaintHidesTheCrossHairUntilDone)
{
    irect hot = {100, 100, 300, 300};
    cur_add_hot_rect(&hot);
    send_event(EVT_MOUSE_MOVE, 150, 150);
    std::vector<uint32_t> before = fb_copy();
    cur_set_mode(CUR_CROSS);
    std::vector<uint32_t> drawn = fb_copy();
    ASSERT_GT(fb_diff(drawn, before), 0);
    send_event(EVT_REPAINT, 0, 0, SCR_W - 1, SCR_H - 1);
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);        // off the screen while it repaints
    send_event(EVT_MOUSE_MOVE, 200, 210);            // only recorded meanwhile
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);
    send_event(EVT_REPAINT_DONE);
    EXPECT_EQ(cursor_shown(), 1);
    irect vline = {200, hot.y0, 200, hot.y1};
    EXPECT_EQ(xor_count(before, vline, pal_rgb(col_get(COL_CURSOR))), hot.y1 - hot.y0);
    cur_set_mode(CUR_ARROW);
}

TEST_F(Screen, HideRequestsNest)
{
    ASSERT_EQ(cursor_shown(), 1);
    struct { int n; void (*op)(); int shown; } steps[] = {
        {1, cur_hide, 0}, {2, cur_hide, 0}, {3, cur_show, 0}, {4, cur_show, 1}, {5, cur_show, 1},
        {6, cur_hide, 0}, {7, cur_show, 1},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.n);
        s.op();
        EXPECT_EQ(cursor_shown(), s.shown);
    }
    send_event(EVT_MOUSE_LEAVE);
    EXPECT_EQ(cursor_shown(), 0);
    send_event(EVT_MOUSE_ENTER);
    EXPECT_EQ(cursor_shown(), 1);
}

TEST_F(Screen, SoftwareCrossHairLeavesAndReturns)
{
    draw_scene();
    std::vector<uint32_t> before = fb_copy();
    irect clip = {100, 80, 400, 300};
    cur_obj o = {};
    ASSERT_EQ(cur_obj_open(&o, CUR_OBJ_CROSS, 14, &clip), 0);
    ipt p = {150, 120};
    cur_obj_move(&o, &p);
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);        // opened hidden
    cur_obj_show(&o);
    uint32_t c = pal_rgb(14);
    int lines = (clip.y1 - clip.y0 + 1) + (clip.x1 - clip.x0);
    EXPECT_EQ(fb_diff(fb_copy(), before), lines);
    EXPECT_EQ(xor_count(before, irect{150, clip.y0, 150, clip.y1}, c), clip.y1 - clip.y0 + 1);
    struct { int n; ipt to; int drawn; ipt at; } moves[] = {
        {1, {500, 120}, 0, {400, 120}},     // outside: erased, kept clamped
        {2, {600, 500}, 0, {400, 300}},
        {3, {200, 200}, 1, {200, 200}},     // back in: drawn where asked
        {4, {220, 200}, 1, {220, 200}},     // the vertical line moves
        {5, {220, 260}, 1, {220, 260}},     // only the horizontal line moves
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(m.n);
        cur_obj_move(&o, &m.to);
        EXPECT_EQ(o.pos.x, m.at.x);
        EXPECT_EQ(o.pos.y, m.at.y);
        EXPECT_EQ(fb_diff(fb_copy(), before), m.drawn ? lines : 0);
        if (m.drawn) {
            EXPECT_EQ(xor_count(before, irect{m.at.x, clip.y0, m.at.x, clip.y1}, c), clip.y1 - clip.y0 + 1);
            EXPECT_EQ(xor_count(before, irect{clip.x0, m.at.y, clip.x1, m.at.y}, c), clip.x1 - clip.x0 + 1);
        }
    }
    cur_obj_hide(&o);
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);
    cur_obj_show(&o);
    cur_obj_set_kind(&o, CUR_OBJ_ARROW);
    EXPECT_EQ(fb_diff(fb_copy(), before), 63);       // the arrow's runs
    cur_obj_close(&o);
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);
    EXPECT_EQ(cur_obj_count(), 0);
}

TEST_F(Screen, CaretSpans)
{
    int cw = dd_char_width(), ch = dd_char_height();
    irect value = {100, 200, 100 + 10 * cw - 1, 200 + ch + 3};
    struct { int n; const char *text; int index, scroll, width; uint32_t flags; int kind; int from, to; } cases[] = {
        {1, "hello", 2, 0, 1, 0, CUR_OBJ_BLOCK, 2, 2},       // the character at the caret
        {2, "hello", 5, 0, 1, 0, CUR_OBJ_BLOCK, 5, 5},       // after the text
        {3, "hello", 3, 0, 2, 0, CUR_OBJ_BLOCK, 2, 3},       // two bytes ending at the caret
        {4, "0123456789", 10, 0, 1, 0, CUR_OBJ_BLOCK, 9, 9}, // no room after it: one back
        {5, "0123456789abc", 12, 3, 1, 0, CUR_OBJ_BLOCK, 9, 9},   // scrolled
        {6, "hello", 1, 0, 5, CUR_WHOLE_TEXT, CUR_OBJ_BLOCK, 0, 4},
        {7, "hello", 2, 0, 1, 0, CUR_OBJ_UNDERLINE, 2, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<uint32_t> before = fb_copy();
        cur_edit ed = {c.text, c.index, c.scroll, value};
        cur_obj o = {};
        o.edit = &ed;
        irect clip = value;
        ASSERT_EQ(cur_obj_open(&o, c.kind, 15, &clip), 0);
        ipt at = {value.x0, value.y0};        // the editor puts it in its field
        cur_obj_move(&o, &at);
        o.width = c.width;
        o.flags = c.flags;
        cur_obj_show(&o);
        int rows = c.kind == CUR_OBJ_UNDERLINE ? 3 : ch;
        int y0 = value.y0 + (c.kind == CUR_OBJ_UNDERLINE ? ch - 3 : 0);
        irect span = {value.x0 + c.from * cw, y0, value.x0 + (c.to + 1) * cw - 1, y0 + rows - 1};
        EXPECT_EQ(xor_count(before, span, pal_rgb(15)), (span.x1 - span.x0 + 1) * rows);
        EXPECT_EQ(fb_diff(fb_copy(), before), (span.x1 - span.x0 + 1) * rows);
        cur_obj_close(&o);
        EXPECT_EQ(fb_diff(fb_copy(), before), 0);
    }
}

TEST_F(Screen, OnlyTheNewestCaretBlinks)
{
    std::vector<uint32_t> before = fb_copy();
    int cw = dd_char_width(), ch = dd_char_height();
    cur_edit ea = {"abc", 0, 0, {100, 100, 100 + 20 * cw, 100 + ch}};
    cur_edit eb = {"abc", 0, 0, {100, 300, 100 + 20 * cw, 300 + ch}};
    cur_obj a = {}, b = {};
    a.edit = &ea;
    b.edit = &eb;
    ASSERT_EQ(cur_obj_open(&a, CUR_OBJ_BLOCK, 15, &ea.value), 0);
    ASSERT_EQ(cur_obj_open(&b, CUR_OBJ_BLOCK, 15, &eb.value), 0);
    ipt pa = {100, 100}, pb = {100, 300};
    cur_obj_move(&a, &pa);
    cur_obj_move(&b, &pb);
    cur_obj_show(&a);
    cur_obj_show(&b);
    irect ra = {100, 100, 100 + cw - 1, 100 + ch - 1}, rb = {100, 300, 100 + cw - 1, 300 + ch - 1};
    int cell = cw * ch;
    struct { int n; int a_on, b_on; } ticks[] = {{1, 1, 0}, {2, 1, 1}, {3, 1, 0}};
    for (const auto &t : ticks) {
        SCOPED_TRACE(t.n);
        tick_timers();
        EXPECT_EQ(xor_count(before, ra, pal_rgb(15)), t.a_on ? cell : 0);
        EXPECT_EQ(xor_count(before, rb, pal_rgb(15)), t.b_on ? cell : 0);
    }
    cur_obj_close(&b);
    tick_timers();                                   // now a is the newest
    EXPECT_EQ(xor_count(before, ra, pal_rgb(15)), 0);
    cur_obj_close(&a);
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);
}

TEST_F(Screen, BlinkListIsResetByTheMainMenu)
{
    /* a dialog abandoned by event 32 never closes its caret: the list and
       its timer go with the command, and later ticks touch nothing */
    cur_edit ed = {"abc", 0, 0, {100, 100, 300, 130}};
    cur_obj *o = new cur_obj{};
    o->edit = &ed;
    ASSERT_EQ(cur_obj_open(o, CUR_OBJ_BLOCK, 15, &ed.value), 0);
    cur_obj_show(o);
    EXPECT_EQ(cur_obj_count(), 1);
    int running = 0;
    for (uint32_t id = 4; id <= 9; id++)
        running += (timer_slot_get(id)->flags & 1) != 0;
    EXPECT_EQ(running, 1);
    send_event(EVT_MAIN_MENU);
    delete o;
    EXPECT_EQ(cur_obj_count(), 0);
    for (uint32_t id = 4; id <= 9; id++) {
        EXPECT_EQ(timer_slot_get(id)->flags & 1, 0u) << id;
        send_event(id);
    }
    /* and the next caret starts a fresh list */
    cur_obj again = {};
    again.edit = &ed;
    ASSERT_EQ(cur_obj_open(&again, CUR_OBJ_BLOCK, 15, &ed.value), 0);
    EXPECT_EQ(cur_obj_count(), 1);
    cur_obj_close(&again);
}
