/*
** panel_test.cpp -- the menu panel: paging with the more row (wrapping at
** the last item), gaps, hot keys on other pages, the press that leaves the
** panel, and drawing only what changed, read back from the framebuffer.
*/
#include <gtest/gtest.h>

#include <string>

#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/menu.h"
#include "framework/menu_panel.h"
#include "platform/plat.h"
#include "ui.h"

namespace {

const char PANEL_MENUS[] =
    "menu 1 \"Twelve\"\n"
    "    \"&a\"\n    \"&b\"\n    \"&c\"\n    \"&d\"\n    \"&e\"\n    \"&f\"\n"
    "    \"&g\"\n    \"&h\"\n    \"&i\"\n    \"&j\"\n    \"&k\"\n    \"&l\"\n"
    "menu 2 \"Ten\"\n"
    "    \"&a\"\n    \"&b\"\n    \"&c\"\n    \"&d\"\n    \"&e\"\n"
    "    \"&f\"\n    \"&g\"\n    \"&h\"\n    \"&i\"\n    \"&j\"\n"
    "menu 3 \"Gaps\"\n"
    "    \"&a\"\n    \"\"\n    \"&c\"\n"
    "menu 4 \"Fits\"\n"
    "    \"&x\"\n    \"&y\"\n";

class Panel : public UiMenus {
protected:
    Panel() : UiMenus(PANEL_MENUS) {}

    /* Leaves room for exactly six rows above the status panel, which takes
       its part of the column below them. */
    void six_rows()
    {
        irect r6;
        menu_panel_row_rect(6, &r6);
        for (int h = r6.y1; h < 4 * r6.y1 && menu_panel_rows() != 6; h++)
            ui_send(EVT_RESIZE, 0, 0, UI_W - 1, static_cast<uint32_t>(h));
        ASSERT_EQ(menu_panel_rows(), 6);
    }
    void show(int n)
    {
        menu_buf m;
        ASSERT_EQ(mnu_read_menu(n, &m), 0);
        menu_panel_show(&m);
    }
    /* Presses and releases the mouse on row r; the item chosen or -1. */
    int click_row(int r)
    {
        irect b;
        menu_panel_row_rect(r, &b);
        uint32_t x = static_cast<uint32_t>((b.x0 + b.x1) / 2), y = static_cast<uint32_t>((b.y0 + b.y1) / 2);
        ui_send(EVT_LBUTTON_DOWN, x, y);
        ui_send(EVT_LBUTTON_UP, x, y);
        return taken();
    }
    int taken()
    {
        event e;
        while (qread(&e))
            if (e.type == EVT_MENU_ITEM)
                return static_cast<int>(e.p[0]);
        return -1;
    }
    int key(uint8_t ch)
    {
        event e = {EVT_KEY, {}};
        evt_key_set(&e, ch, 0, 0, 0);
        evt_dispatch(&e);
        return taken();
    }
};

}  // namespace

TEST_F(Panel, PagesWithTheMoreRowAndWrap)
{
    six_rows();
    show(1);
    struct { int n; int first; int row0; int row4; } pages[] = {
        {1, 0, 0, 4}, {2, 5, 5, 9}, {3, 10, 10, -1}, {4, 0, 0, 4},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.n);
        EXPECT_EQ(menu_panel_first(), p.first);
        EXPECT_EQ(click_row(0), p.row0);
        EXPECT_EQ(click_row(4), p.row4);        /* past the last item: a gap */
        EXPECT_EQ(click_row(5), -1);            /* the more row pages */
    }
    /* ten items in pages of five: the third page is the first again */
    show(2);
    EXPECT_EQ(key('>'), -1);
    EXPECT_EQ(menu_panel_first(), 5);
    EXPECT_EQ(key('>'), -1);
    EXPECT_EQ(menu_panel_first(), 0);
}

TEST_F(Panel, HotKeysReachEveryPage)
{
    six_rows();
    show(1);
    EXPECT_EQ(menu_panel_first(), 0);
    EXPECT_EQ(key('k'), 10);
    EXPECT_EQ(key('K'), 10);
    EXPECT_EQ(key('z'), -1);
    show(4);
    EXPECT_EQ(key('>'), -1);                    /* a menu that fits does not page */
    EXPECT_EQ(menu_panel_first(), 0);
    EXPECT_EQ(key('y'), 1);
}

TEST_F(Panel, GapsCannotBeChosen)
{
    show(3);
    EXPECT_EQ(click_row(0), 0);
    EXPECT_EQ(click_row(1), -1);
    EXPECT_EQ(click_row(2), 2);
    /* the gap is cleared in the panel's face, its neighbours keep their edges */
    irect g, a, c;
    menu_panel_row_rect(1, &g);
    menu_panel_row_rect(0, &a);
    menu_panel_row_rect(2, &c);
    int mid = (g.y0 + g.y1) / 2;
    EXPECT_EQ(fb_pixel(g.x0 + 4, mid), col_rgb(17));
    EXPECT_EQ(fb_pixel(a.x0 + 1, a.y1 - 1), col_rgb(18));   /* the dark bottom edge of row 0 */
    EXPECT_EQ(fb_pixel(c.x0 + 1, c.y0 + 1), col_rgb(19));   /* the light top edge of row 2 */
}

TEST_F(Panel, PressMovedOffThePanelChoosesNothing)
{
    show(4);
    irect b;
    menu_panel_row_rect(0, &b);
    uint32_t x = static_cast<uint32_t>((b.x0 + b.x1) / 2), y = static_cast<uint32_t>((b.y0 + b.y1) / 2);
    ui_send(EVT_LBUTTON_DOWN, x, y);
    ui_send(EVT_MOUSE_MOVE, 600, 400);
    ui_send(EVT_LBUTTON_UP, 600, 400);
    EXPECT_EQ(taken(), -1);
    /* pressed on row 0, released on row 1: the row followed the mouse */
    ui_send(EVT_LBUTTON_DOWN, x, y);
    menu_panel_row_rect(1, &b);
    ui_send(EVT_MOUSE_MOVE, x, static_cast<uint32_t>((b.y0 + b.y1) / 2));
    ui_send(EVT_LBUTTON_UP, x, static_cast<uint32_t>((b.y0 + b.y1) / 2));
    EXPECT_EQ(taken(), 1);
}

TEST_F(Panel, DrawsOnlyWhatChanged)
{
    show(4);
    irect t;
    menu_panel_rect(&t);
    /* a mark the panel would paint over if it drew its title again */
    plat_rect mark = {t.x0 + 3, t.y0 + 2, t.x0 + 5, t.y0 + 3};
    plat_fill_rect(&mark, 0x123456);
    show(4);
    EXPECT_EQ(fb_pixel(t.x0 + 4, t.y0 + 2), 0x123456u);
    /* a highlight redraws its row, not the title */
    menu_panel_highlight(1);
    show(4);
    EXPECT_EQ(fb_pixel(t.x0 + 4, t.y0 + 2), 0x123456u);
    EXPECT_EQ(menu_panel_hi(), -1);
    /* another menu draws its title */
    show(3);
    EXPECT_NE(fb_pixel(t.x0 + 4, t.y0 + 2), 0x123456u);
}

TEST_F(Panel, ASmallPanelShowsNoRowsButKeysWork)
{
    irect r1;
    menu_panel_row_rect(1, &r1);
    ui_send(EVT_RESIZE, 0, 0, UI_W - 1, static_cast<uint32_t>(r1.y1));
    EXPECT_EQ(menu_panel_rows(), 0);
    show(4);
    EXPECT_EQ(key('x'), 0);
}

/* Main menu 45 of the program's own menu file, for a look. */
TEST_F(Ui, MainMenuInThePanel)
{
    ui_queue(EVT_MENU_RESULT, 7);
    EXPECT_EQ(menu(45, 0, 1), 7);
    EXPECT_EQ(ui_screenshot("menu_main_45.png"), 0);
    const menu_buf *m = menu_panel_menu();
    EXPECT_STREQ(m->title, "Main Menu");
    EXPECT_EQ(m->count, 12u);
    EXPECT_EQ(menu_panel_hot_key(11), static_cast<uint32_t>('Q'));
}
