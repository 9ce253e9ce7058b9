/*
** bevel_test.cpp -- bevel boxes, the drop-down arrow and the prompt line.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/bevel.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "framework/prompt.h"
#include "screen.h"

namespace {

/* What a pixel of a bevel box must be: by its ring (distance from the
** edge) and, inside the bevel, by its side. */
enum { OUTLINE, LIGHT, DARK, FACE };
int bevel_part(const irect &r, int x, int y, int width)
{
    int k = std::min(std::min(x - r.x0, r.x1 - x), std::min(y - r.y0, r.y1 - y));
    if (k == 0)
        return OUTLINE;
    if (k > width)
        return FACE;
    /* ring k: right and bottom edges are dark, and they own the two corners
       they share with the light edges */
    return x == r.x1 - k || y == r.y1 - k ? DARK : LIGHT;
}

}  // namespace

TEST_F(Screen, BevelBoxesByRing)
{
    const int face = 3, light = 15, dark = 8, outline = 1;
    struct { int n; int width; int pressed; } cases[] = {{1, 1, 0}, {2, 2, 0}, {3, 2, 1}, {4, 4, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        irect r = {40, 60, 40 + 23, 60 + 17};
        if (c.pressed)
            bevel_box_pressed(&r, face, light, dark, outline);
        else if (c.width == 2)
            bevel_box(&r, face, light, dark, outline);
        else
            bevel_box_ex(&r, face, light, dark, outline, c.width);
        uint32_t want[4] = {pal_rgb(outline), pal_rgb(c.pressed ? dark : light), pal_rgb(c.pressed ? light : dark),
                            pal_rgb(face)};
        int bad = 0;
        for (int y = r.y0; y <= r.y1; y++)
            for (int x = r.x0; x <= r.x1; x++)
                bad += fb_pixel(x, y) != want[bevel_part(r, x, y, c.width)];
        EXPECT_EQ(bad, 0);
    }
    irect r = {10, 10, 40, 30};
    bevel_fill(&r, 12);
    EXPECT_EQ(fb_count(irect{13, 13, 37, 27}, pal_rgb(12)), 25 * 15);
    EXPECT_EQ(fb_count(irect{10, 10, 40, 12}, pal_rgb(12)), 0);
    ipt t;
    bevel_text_pos(&r, 0, &t);
    EXPECT_EQ(t.x, 10 + bevel_margin() + bevel_width());
    bevel_text_pos(&r, 1, &t);
    EXPECT_EQ(t.y, 10 + bevel_margin() + 2 * bevel_width());
}

TEST_F(Screen, DropDownArrowProportions)
{
    /* a 16 x 16 box: inside 10 x 10, arrow 7 wide and 8 high, shaft 3 */
    irect r = {100, 100, 115, 115};
    std::vector<uint32_t> before = fb_copy();
    bevel_arrow(&r, 14);
    const int ax = 100 + 3 + (10 - 7) / 2, ay = 100 + 3 + (10 - 8) / 2;
    struct { int row; int from, width; } rows[] = {
        {0, 2, 3}, {1, 2, 3}, {2, 2, 3},          // the shaft, centred
        {3, 0, 7}, {4, 1, 5}, {5, 2, 3}, {6, 3, 1},   // the head, 2 pixels narrower a row
        {7, 0, 0},
        {8, 0, 7},                                // the base line
    };
    int total = 0;
    for (const auto &w : rows) {
        SCOPED_TRACE(w.row);
        irect line = {r.x0, ay + w.row, r.x1, ay + w.row};
        EXPECT_EQ(fb_count(line, pal_rgb(14)), w.width);
        if (w.width) {
            EXPECT_EQ(fb_pixel(ax + w.from, ay + w.row), pal_rgb(14));
        }
        total += w.width;
    }
    EXPECT_EQ(fb_diff(fb_copy(), before), total);
}

TEST_F(Screen, PromptLineLayout)
{
    irect p;
    prompt_panel_rect(&p);
    EXPECT_EQ(p.x0, 0);
    EXPECT_EQ(p.y0, 0);
    EXPECT_EQ(p.x1, SCR_W - 1);
    EXPECT_EQ(p.y1, dd_char_height() + 8);
    /* the layout passes the rest of the client area on below the line */
    event e = {EVT_RESIZE, {0, 40, 600, 500, 0, 0}};
    evt_dispatch(&e);
    EXPECT_EQ(e.p[1], static_cast<uint32_t>(40 + dd_char_height() + 8 + 1));
    prompt_panel_rect(&p);
    EXPECT_EQ(p.y0, 40);
    EXPECT_EQ(p.x1, 600);
    send_event(EVT_RESIZE, 0, 0, SCR_W - 1, SCR_H - 1);
    send_event(EVT_REPAINT, 0, 0, SCR_W - 1, SCR_H - 1);
    send_event(EVT_REPAINT_DONE);
    /* the sunken frame two pixels inside */
    prompt_panel_rect(&p);
    EXPECT_EQ(fb_pixel(p.x0 + 2, p.y0 + 5), pal_rgb(col_get(COL_PANEL_DARK)));
    EXPECT_EQ(fb_pixel(p.x0 + 5, p.y0 + 2), pal_rgb(col_get(COL_PANEL_DARK)));
    EXPECT_EQ(fb_pixel(p.x1 - 2, p.y0 + 5), pal_rgb(col_get(COL_PANEL_LIGHT)));
    EXPECT_EQ(fb_pixel(p.x0 + 5, p.y1 - 2), pal_rgb(col_get(COL_PANEL_LIGHT)));
    EXPECT_EQ(fb_pixel(p.x0 + 1, p.y0 + 1), pal_rgb(col_get(COL_PANEL_FACE)));
}

TEST_F(Screen, PromptLineDrawsWhatChanged)
{
    irect p;
    prompt_panel_rect(&p);
    irect inside = {p.x0 + 3, p.y0 + 3, p.x1 - 4, p.y1 - 4};
    uint32_t ink = pal_rgb(col_get(COL_PANEL_TEXT));
    msg_prompt_text("Pick the first element");
    EXPECT_STREQ(prompt_panel_text(), "Pick the first element");
    int drawn = fb_count(inside, ink);
    EXPECT_GT(drawn, 50);
    /* the same text again is not drawn again: a mark left in the line stays */
    irect mark = {p.x1 - 20, p.y0 + 5, p.x1 - 10, p.y0 + 8};
    dd_set_color(12);
    dd_fill_rect(&mark);
    msg_prompt_text("Pick the first element");
    EXPECT_EQ(fb_count(mark, pal_rgb(12)), 44);
    msg_prompt_text("Pick the second element");
    EXPECT_EQ(fb_count(mark, pal_rgb(12)), 0);
    EXPECT_STREQ(prompt_panel_text(), "Pick the second element");
    /* the tail follows the line */
    msg_prompt2_text(" [%d]", 42);
    msg_prompt_show();
    EXPECT_STREQ(prompt_panel_text(), "Pick the second element [42]");
    /* no text clears the line */
    msg_prompt_text(nullptr);
    EXPECT_STREQ(prompt_panel_text(), "");
    EXPECT_EQ(fb_count(inside, ink), 0);
    EXPECT_EQ(fb_count(inside, pal_rgb(col_get(COL_PANEL_FACE))), (inside.x1 - inside.x0 + 1) * (inside.y1 - inside.y0 + 1));
}
