/*
** popup_test.cpp -- popups and text windows over a drawn scene: their size
** and place, their drawing, and the screen they give back.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/bevel.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/popup.h"
#include "framework/twin.h"
#include "platform/plat.h"
#include "screen.h"

namespace {

int frame_k() { return bevel_margin() + bevel_width(); }

/* Whether an event of the type waits in the queue; it is taken out. */
int queued(uint32_t type)
{
    if (!qfind_type(type))
        return 0;
    /* read everything, keep the others */
    std::vector<event> keep;
    event e;
    while (qread(&e))
        if (e.type != type)
            keep.push_back(e);
    for (const event &k : keep)
        qenter(&k);
    return 1;
}

}  // namespace

TEST_F(Screen, PopupSize)
{
    int cw = dd_cell_width(), rh = dd_cell_height();
    struct { int n; const char *text; int cols, lines; } cases[] = {
        {1, "abc", 3, 1},
        {2, "first line\nthe longest!\nend", 12, 3},     // 3 lines, longest 12
        {3, "a\tb", 10, 1},                             // a tab counts 8
        {4, "\x08" "style", 5, 1},                      // a style byte counts nothing
        {5, "x\n\x01" "boxed line", 10, 2},
        {6, "ends with a newline\n", 19, 2},
        {7, "", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        int cols, lines;
        popup_text_size(c.text, &cols, &lines);
        EXPECT_EQ(cols, c.cols);
        EXPECT_EQ(lines, c.lines);
        irect f;
        popup_frame(2, 3, c.text, &f);
        EXPECT_EQ(f.x0, 2 * cw);
        EXPECT_EQ(f.y0, 3 * rh);
        /* one cell wider than the widest line, plus the frame */
        EXPECT_EQ(f.x1 - f.x0 + 1, (c.cols + 1) * cw + 2 * frame_k());
        EXPECT_EQ(f.y1 - f.y0 + 1, c.lines * rh + 2 * frame_k());
    }
}

/* A line wider than the screen wraps inside a popup of the screen's width
** that has the rows it needs: the text is all shown, none of it printed
** past the last row. */
TEST_F(Screen, PopupOfALineWiderThanTheScreen)
{
    int cw = dd_cell_width(), rh = dd_cell_height(), k = 2 * frame_k();
    int panel_cols = (SCR_W - k) / cw;                  // the widest panel that fits
    std::string line(3 * panel_cols - 5, 'x');
    for (size_t i = 9; i < line.size(); i += 10)
        line[i] = ' ';
    std::string text = line + "\n\n\x08Press a key";
    irect f;
    popup_frame(4, 3, text.c_str(), &f);
    EXPECT_EQ(f.x1, SCR_W - 1);                         // moved left to fit
    EXPECT_EQ(f.x1 - f.x0 + 1, panel_cols * cw + k);
    EXPECT_EQ(f.y0, 3 * rh);
    EXPECT_EQ(f.y1 - f.y0 + 1, 5 * rh + k);             // three rows of the line, a blank, the key line
    draw_scene();
    ASSERT_EQ(popup_push(3, 4, text.c_str()), 0);
    (void)queued(EVT_FORM_OPEN);
    for (int r = 0; r < 5; r++) {
        SCOPED_TRACE(r);
        irect band = {f.x0 + frame_k(), f.y0 + frame_k() + r * rh, f.x1 - frame_k(), f.y0 + frame_k() + (r + 1) * rh - 1};
        int area = (band.x1 - band.x0 + 1) * (band.y1 - band.y0 + 1);
        int text_px = area - fb_count(band, pal_rgb(col_get(COL_DLG_BG)));     // the glyphs are smoothed
        if (r == 3)
            EXPECT_EQ(text_px, 0);
        else
            EXPECT_GT(text_px, r == 4 ? 10 : 100);
    }
    EXPECT_EQ(popup_pop(), 0);
    (void)queued(EVT_FORM_CLOSE);
}

/* A wrapped line breaks between words: a word that would run past the
** right edge starts the next row whole; a word longer than a row is cut
** where the row ends. */
TEST_F(Screen, PopupWrapsBetweenWords)
{
    int cw = dd_cell_width(), rh = dd_cell_height(), k = 2 * frame_k();
    int panel_cols = (SCR_W - k) / cw;
    unsigned bg = pal_rgb(col_get(COL_DLG_BG));
    struct { const char *name; std::string text; int rows; int ink_to[3]; } cases[] = {
        /* the first row ends at its word, the next word starts the second */
        {"word", std::string(panel_cols - 3, 'a') + " bbbbbb", 2, {panel_cols - 3, 6, 0}},
        /* two blanks: the break at the second, the first kept on the row */
        {"blanks", std::string(panel_cols - 9, 'a') + " cc bbbbbb", 2, {panel_cols - 6, 6, 0}},
        /* a word longer than the row is cut at the row's end */
        {"long", "x " + std::string(panel_cols + 4, 'a'), 3, {1, panel_cols, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        irect f;
        popup_frame(0, 0, c.text.c_str(), &f);
        ASSERT_EQ(f.y1 - f.y0 + 1, c.rows * rh + k);
        draw_scene();
        ASSERT_EQ(popup_push(0, 0, c.text.c_str()), 0);
        (void)queued(EVT_FORM_OPEN);
        for (int r = 0; r < c.rows; r++) {
            SCOPED_TRACE(r);
            int y0 = f.y0 + frame_k() + r * rh, y1 = y0 + rh - 1;
            int x0 = f.x0 + 5;
            auto ink = [&](int cell) {
                irect band = {x0 + cell * cw, y0, x0 + (cell + 1) * cw - 1, y1};
                int area = (band.x1 - band.x0 + 1) * (band.y1 - band.y0 + 1);
                return area - fb_count(band, bg);
            };
            /* ink in the row's last written cell, none in the cell after */
            EXPECT_GT(ink(c.ink_to[r] - 1), 0);
            if (c.ink_to[r] < panel_cols) {
                EXPECT_EQ(ink(c.ink_to[r]), 0);
            }
        }
        EXPECT_EQ(popup_pop(), 0);
        (void)queued(EVT_FORM_CLOSE);
    }
}

TEST_F(Screen, PopupPlacementAtTheEdges)
{
    int cw = dd_cell_width(), rh = dd_cell_height();
    int cols_screen = SCR_W / cw, rows_screen = SCR_H / rh;
    const char *text = "twelve chars\nline two";
    int w = 13 * cw + 2 * frame_k(), h = 2 * rh + 2 * frame_k();
    struct { int n; int col, row; irect want; } cases[] = {
        {1, 5, 5, {5 * cw, 5 * rh, 5 * cw + w - 1, 5 * rh + h - 1}},
        {2, cols_screen - 3, 5, {SCR_W - w, 5 * rh, SCR_W - 1, 5 * rh + h - 1}},          // moved left
        {3, 5, rows_screen - 1, {5 * cw, SCR_H - h, 5 * cw + w - 1, SCR_H - 1}},          // moved up
        {4, cols_screen + 40, rows_screen + 9, {SCR_W - w, SCR_H - h, SCR_W - 1, SCR_H - 1}},
        {5, -4, -2, {0, 0, -4 * cw + w - 1, -2 * rh + h - 1}},                             // cut at the left and top
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        irect f;
        popup_frame(c.col, c.row, text, &f);
        EXPECT_EQ(f.x0, c.want.x0);
        EXPECT_EQ(f.y0, c.want.y0);
        EXPECT_EQ(f.x1, c.want.x1);
        EXPECT_EQ(f.y1, c.want.y1);
    }
}

TEST_F(Screen, PopupGivesBackTheScreenExactly)
{
    draw_scene();
    std::vector<uint32_t> before = fb_copy();
    ASSERT_EQ(popup_push(4, 20, "Cannot open the file:\n\tno such file\n\x08Press a key"), 0);
    EXPECT_TRUE(queued(EVT_FORM_OPEN));
    irect f;
    popup_frame(20, 4, "Cannot open the file:\n\tno such file\n\x08Press a key", &f);
    /* drawn: the outline, the dialog face, text and a highlighted line */
    EXPECT_EQ(fb_pixel(f.x0, f.y0), pal_rgb(col_get(COL_DLG_LINE)));
    EXPECT_EQ(fb_pixel(f.x1, f.y1), pal_rgb(col_get(COL_DLG_LINE)));
    EXPECT_GT(fb_count(f, pal_rgb(col_get(COL_DLG_BG))), (f.x1 - f.x0) * (f.y1 - f.y0) / 2);
    EXPECT_GT(fb_count(f, pal_rgb(col_get(COL_DLG_TEXT))), 100);
    EXPECT_GT(fb_count(f, pal_rgb(col_get(COL_HILITE))), 10);
    ASSERT_EQ(popup_push(6, 30, "A second popup over the first"), 0);
    EXPECT_FALSE(queued(EVT_FORM_OPEN));           // only the first announces itself
    EXPECT_EQ(popup_count(), 2);
    EXPECT_EQ(popup_pop(), 0);
    EXPECT_FALSE(queued(EVT_FORM_CLOSE));
    EXPECT_EQ(popup_pop(), 0);
    EXPECT_TRUE(queued(EVT_FORM_CLOSE));           // the last one closed
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);
    EXPECT_EQ(popup_pop(), -1);                    // none left
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);
}

TEST_F(Screen, PopupLineStyles)
{
    std::vector<uint32_t> before = fb_copy();
    const char *text = "\x01sunken\n\x02raised\n\x04" "centred\n\x10" "dimmed";
    ASSERT_EQ(popup_push(2, 2, text), 0);
    irect f;
    popup_frame(2, 2, text, &f);
    int k = frame_k(), rh = dd_cell_height();
    /* line 0 boxed sunken: dark top-left, light bottom-right, 5 pixels in */
    EXPECT_EQ(fb_pixel(f.x0 + 5, f.y0 + k), pal_rgb(col_get(COL_PANEL_DARK)));
    EXPECT_EQ(fb_pixel(f.x1 - 5, f.y0 + k + rh - 1), pal_rgb(col_get(COL_PANEL_LIGHT)));
    /* line 1 raised: the other way round */
    EXPECT_EQ(fb_pixel(f.x0 + 5, f.y0 + k + rh), pal_rgb(col_get(COL_PANEL_LIGHT)));
    EXPECT_EQ(fb_pixel(f.x1 - 5, f.y0 + k + 2 * rh - 1), pal_rgb(col_get(COL_PANEL_DARK)));
    /* line 3 dimmed */
    irect line3 = {f.x0 + 5, f.y0 + k + 3 * rh, f.x1 - 5, f.y0 + k + 4 * rh - 1};
    EXPECT_GT(fb_count(line3, pal_rgb(col_get(COL_DLG_DIM))), 20);
    EXPECT_EQ(fb_count(line3, pal_rgb(col_get(COL_DLG_TEXT))), 0);
    /* line 2 centred: as much room on both sides of its ink */
    irect line2 = {f.x0 + 5, f.y0 + k + 2 * rh, f.x1 - 5, f.y0 + k + 3 * rh - 1};
    int left = line2.x1, right = line2.x0;
    for (int y = line2.y0; y <= line2.y1; y++)
        for (int x = line2.x0; x <= line2.x1; x++)
            if (fb_pixel(x, y) == pal_rgb(col_get(COL_DLG_TEXT))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_LE(std::abs((left - line2.x0) - (line2.x1 - right)), dd_cell_width());
    popup_pop();
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);
}

TEST_F(Screen, PopupsAndTheMenuEvents)
{
    draw_scene();
    std::vector<uint32_t> before = fb_copy();
    popup_push(3, 3, "kept by its owner");
    popup_push(5, 5, "and another");
    /* backing out of an inner menu leaves them to the code that opened them */
    send_event(EVT_MENU_BACK);
    EXPECT_EQ(popup_count(), 2);
    /* the return to the main menu closes all, quietly, and gives the screen back */
    qreset();
    send_event(EVT_MAIN_MENU);
    EXPECT_EQ(popup_count(), 0);
    EXPECT_FALSE(queued(EVT_FORM_CLOSE));
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);
    /* close-all by its own event */
    popup_push(3, 3, "one");
    popup_push(4, 4, "two");
    EXPECT_EQ(popup_pop_all(), 0);
    EXPECT_EQ(popup_count(), 0);
    EXPECT_TRUE(queued(EVT_FORM_CLOSE));
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);
}

TEST_F(Screen, RepaintUnderAPopup)
{
    draw_scene();
    popup_push(5, 10, "over the scene");
    irect f;
    popup_frame(10, 5, "over the scene", &f);
    std::vector<uint32_t> with_popup = fb_copy();
    /* the repaint clears the screen; the popup draws itself again over it */
    send_event(EVT_REPAINT, 0, 0, SCR_W - 1, SCR_H - 1);
    send_event(EVT_REPAINT_DONE);
    for (int y = f.y0; y <= f.y1; y += 3)
        for (int x = f.x0; x <= f.x1; x += 3)
            ASSERT_EQ(fb_pixel(x, y), with_popup[static_cast<size_t>(y) * SCR_W + x]) << x << "," << y;
    /* closing shows the repainted screen under it, not the old scene */
    popup_pop();
    EXPECT_EQ(fb_count(f, pal_rgb(col_get(COL_BG))), (f.x1 - f.x0 + 1) * (f.y1 - f.y0 + 1));
}

/* ---- Text windows ------------------------------------------------------- */

namespace {

std::string kept_row(const twin *w, int r) { return std::string(w->kept + r * w->pitch); }

}  // namespace

TEST_F(Screen, TextWindowWrapsOrCuts)
{
    std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    struct { int n; uint32_t flags; const char *row0, *row1; } cases[] = {
        {1, 0, "abcdefghijklmnopqrst", "uvwxyz0123"},
        {2, TWIN_CUT, "abcdefghijklmnopqrst", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<uint32_t> before = fb_copy();
        twin *w = twin_open(10, 5, 29, 9, c.flags);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(queued(EVT_TWIN_OPEN));
        EXPECT_EQ(twin_text_empty(w), 1);
        EXPECT_EQ(twin_puts(w, thirty.c_str()), 0);
        EXPECT_EQ(kept_row(w, 0), c.row0);
        EXPECT_EQ(kept_row(w, 1), c.row1);
        EXPECT_EQ(twin_text_empty(w), 0);
        EXPECT_EQ(twin_close(w), 0);
        EXPECT_TRUE(queued(EVT_TWIN_CLOSE));
        EXPECT_EQ(fb_diff(fb_copy(), before), 0);
    }
}

TEST_F(Screen, TextWindowLimitsAndPositions)
{
    twin *w[11];
    for (int i = 0; i < 10; i++) {
        w[i] = twin_open(2 * i, i, 2 * i + 10, i + 3, 0);
        ASSERT_NE(w[i], nullptr) << i;
    }
    while (queued(EVT_TWIN_OPEN)) {
    }
    EXPECT_EQ(twin_open(0, 0, 5, 5, 0), nullptr);        // the eleventh
    EXPECT_FALSE(queued(EVT_TWIN_OPEN)) << "a window that never opened holds the rubber band";
    EXPECT_EQ(twin_open(9, 9, 5, 5, 0), nullptr);
    EXPECT_FALSE(queued(EVT_TWIN_OPEN));
    EXPECT_EQ(twin_close(w[3]), 0);
    EXPECT_EQ(twin_close(w[3]), -1);                     // not open any more
    EXPECT_EQ(twin_goto(w[0], 4, 2), 0);
    EXPECT_EQ(w[0]->col, 4);
    EXPECT_EQ(w[0]->row, 2);
    EXPECT_EQ(twin_goto(w[0], 40, -1), -1);              // clamped into the window
    EXPECT_EQ(w[0]->col, 10);
    EXPECT_EQ(w[0]->row, 0);
    EXPECT_EQ(twin_next_line(w[0]), 0);
    EXPECT_EQ(w[0]->col, 0);
    twin_goto(w[0], 0, 3);
    EXPECT_EQ(twin_next_line(w[0]), -1);                 // the last row
    EXPECT_EQ(twin_newline(nullptr), -1);
    EXPECT_EQ(twin_wait_key(nullptr), -1);
    /* a back event leaves them open; the main menu releases them all */
    send_event(EVT_MENU_BACK);
    EXPECT_EQ(twin_count(), 9);
    send_event(EVT_MAIN_MENU);
    EXPECT_EQ(twin_count(), 0);
}

TEST_F(Screen, TextWindowPausesWhenThePageIsFull)
{
    ASSERT_EQ(plat_script_text("wait 10\nkey q\n"), 0);
    twin *w = twin_open(5, 5, 24, 7, TWIN_PAUSE);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(twin_printf(w, "one\ntwo\nthree"), 0);
    EXPECT_EQ(kept_row(w, 2), "three");
    EXPECT_EQ(twin_newline(w), 'q');                     // waited, then cleared
    EXPECT_EQ(twin_text_empty(w), 1);
    EXPECT_EQ(w->row, 5);
    EXPECT_EQ(twin_printf(w, "four"), 0);
    EXPECT_EQ(kept_row(w, 0), "four");
    twin_close(w);
}

TEST_F(Screen, TextWindowFormatting)
{
    twin *w = twin_open(0, 2, 19, 12, TWIN_CUT);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(twin_printf_center(w, "%s", "abc"), 0);
    EXPECT_EQ(kept_row(w, 0), std::string(8, ' ') + "abc");
    twin_next_line(w);
    EXPECT_EQ(twin_printf_wrap(w, "the quick brown fox jumps over the lazy dog"), 0);
    EXPECT_EQ(kept_row(w, 1), " the quick brown fox");
    EXPECT_EQ(kept_row(w, 2), " jumps over the lazy");
    EXPECT_EQ(kept_row(w, 3), " dog ");
    /* a formatted text far longer than the bound is cut, never overrun */
    std::string big(3000, 'x');
    twin_clear(w);
    w->flags = 0;
    EXPECT_EQ(twin_printf(w, "%s%s", big.c_str(), big.c_str()), 0);
    int total = 0;
    for (int r = 0; r <= 10; r++)
        total += static_cast<int>(kept_row(w, r).size());
    EXPECT_LE(total, 512);
    twin_close(w);
}

TEST_F(Screen, TextWindowRedrawsItsText)
{
    twin *w = twin_open(3, 3, 30, 6, 0);
    ASSERT_NE(w, nullptr);
    twin_printf(w, "Length 12.5000\nAngle  45.0000");
    irect f = w->save.rect;
    std::vector<uint32_t> shown = fb_copy();
    send_event(EVT_REPAINT, 0, 0, SCR_W - 1, SCR_H - 1);
    send_event(EVT_REPAINT_DONE);
    for (int y = f.y0; y <= f.y1; y++)
        for (int x = f.x0; x <= f.x1; x++)
            ASSERT_EQ(fb_pixel(x, y), shown[static_cast<size_t>(y) * SCR_W + x]) << x << "," << y;
    EXPECT_GT(fb_count(f, pal_rgb(col_get(COL_LIST_TEXT))), 100);
    twin_close(w);
}

/* Nothing of the window beneath is drawn over a popup: neither the mouse's
** cross-hair nor a caret under it, wherever the mouse goes and however the
** caret blinks; when the popup closes, each is where it was, exactly. */
TEST_F(Screen, MarksBeneathStayOffAPopup)
{
    draw_scene();
    std::vector<uint32_t> scene = fb_copy();
    const char *text = "A popup over the cross-hair\nand a caret";
    irect f;
    popup_frame(20, 4, text, &f);
    int cw = dd_char_width(), ch = dd_char_height();
    cur_edit ed = {"abc", 0, 0, {f.x0 + 10, f.y0 + 10, f.x0 + 10 + 20 * cw, f.y0 + 10 + ch}};
    cur_obj caret = {};
    caret.edit = &ed;
    ASSERT_EQ(cur_obj_open(&caret, CUR_OBJ_BLOCK, 15, &ed.value), 0);
    ipt at = {ed.value.x0, ed.value.y0};
    cur_obj_move(&caret, &at);
    cur_obj_show(&caret);
    irect hot = {10, 10, SCR_W - 10, SCR_H - 10};
    ASSERT_EQ(cur_add_hot_rect(&hot), 0);
    send_event(EVT_MOUSE_MOVE, f.x0 - 20, f.y1 + 20);
    cur_set_mode(CUR_CROSS);

    ASSERT_EQ(popup_push(4, 20, text), 0);
    std::vector<uint32_t> shown = fb_copy();
    auto face = [&](const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
        int n = 0;
        for (int y = f.y0; y <= f.y1; y++)
            for (int x = f.x0; x <= f.x1; x++) {
                size_t i = static_cast<size_t>(y) * SCR_W + static_cast<size_t>(x);
                n += a[i] != b[i];
            }
        return n;
    };
    struct { int n; int x, y; } moves[] = {
        {1, (f.x0 + f.x1) / 2, f.y1 + 30},      // the vertical arm through the popup
        {2, f.x1 + 30, (f.y0 + f.y1) / 2},      // the horizontal arm
        {3, (f.x0 + f.x1) / 2, (f.y0 + f.y1) / 2},  // the mouse on the popup
        {4, f.x0 - 20, f.y1 + 20},
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(m.n);
        send_event(EVT_MOUSE_MOVE, static_cast<uint32_t>(m.x), static_cast<uint32_t>(m.y));
        EXPECT_EQ(face(fb_copy(), shown), 0) << "pixels of the popup changed";
        tick_timers();
        EXPECT_EQ(face(fb_copy(), shown), 0) << "the caret blinked through the popup";
    }
    if (caret.flags & CUR_BLINK_OFF)
        tick_timers();
    EXPECT_EQ(popup_pop(), 0);
    cur_set_mode(CUR_ARROW);
    cur_obj_close(&caret);
    EXPECT_EQ(fb_diff(fb_copy(), scene), 0) << "every mark went as it came";
}
