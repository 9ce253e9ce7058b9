/*
** engine_test.cpp -- the menu engine: results of items, back and escape
** items and their defaults, the one-shot replay (and its end on event 32),
** menu 0, clicks in the graphics area, forced results, the default mask,
** the outer menu after a nested one, and the help context.
*/
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "display/draw.h"
#include "display/view_cmd.h"
#include "framework/evt.h"
#include "framework/menu.h"
#include "framework/menu_panel.h"
#include "ui.h"

namespace {

const char ENGINE_MENUS[] =
    "menu 1 \"Plain\"\n"
    "    \"&a\"\n    \"&b\"\n    \"&c\"\n    \"&d\"\n    \"&e\"\n    \"&f\"\n    \"&g\"\n"
    "    \"&h\"\n    \"&i\"\n    \"&j\"\n    \"&k\"\n    \"&l\"\n    \"&m\"\n    \"&n\"\n"
    "menu 2 \"Two backs\"\n"
    "    \"&a\"\n    \"\\bBack\"\n    \"\\b&Back again\"\n    \"\\eMain menu\"\n"
    "menu 3 \"Short\"\n"
    "    \"&x\"\n    \"&y\"\n    \"&z\"\n";

class Engine : public UiMenus {
protected:
    Engine() : UiMenus(ENGINE_MENUS) {}
};

/* A point inside the graphics area. */
void area_point(int *x, int *y)
{
    int r[4];
    view_get_rect(r);
    *x = (r[0] + r[2]) / 2;
    *y = (r[1] + r[3]) / 2;
}

std::vector<int> clicks;
int              record_click(int x, int y)
{
    clicks.push_back(x);
    clicks.push_back(y);
    return 0;
}

}  // namespace

TEST_F(Engine, ItemsBackAndEscape)
{
    struct { int n; int menu_no; int item; int want; } cases[] = {
        {1, 1, 5, 5},
        {2, 1, 12, 31},       /* no back item: item 12 backs */
        {3, 1, 13, 32},       /* no escape item: item 13 escapes */
        {4, 1, 0, 0},
        {5, 2, 1, 31},        /* the first back item is the back item */
        {6, 2, 2, 2},
        {7, 2, 3, 32},
        {8, 2, 12, 12},       /* with a back item, 12 is an item like others */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        ui_queue(EVT_MENU_ITEM, static_cast<uint32_t>(c.item));
        EXPECT_EQ(menu(c.menu_no, 0, 0), c.want);
    }
    ui_queue(EVT_MENU_RESULT, 100);
    EXPECT_EQ(menu(1, 0, 0), 100);
    EXPECT_EQ(menu(99, 0, 0), -2);
}

TEST_F(Engine, OneShotReplay)
{
    ui_queue(EVT_MENU_ITEM, 4);
    EXPECT_EQ(menu(1, MENU_REPLAY, 0), 4);
    ui_queue(EVT_MENU_ITEM, 7);
    EXPECT_EQ(menu(3, 0, 0), 4);            /* at once, menu 3 not shown */
    EXPECT_EQ(qfind_type(EVT_MENU_ITEM), 1);
    EXPECT_EQ(menu(3, 0, 0), 7);            /* then as usual */
}

TEST_F(Engine, ReplayEndsWithTheReturnToTheMainMenu)
{
    ui_queue(EVT_MENU_ITEM, 4);
    EXPECT_EQ(menu(1, MENU_REPLAY, 0), 4);
    ui_send(EVT_MAIN_MENU);                 /* the command is abandoned */
    ui_queue(EVT_MENU_ITEM, 1);
    EXPECT_EQ(menu(1, 0, 0), 1);            /* no stale item */
}

TEST_F(Engine, MenuZeroWaitsOnTheMenuShown)
{
    ui_queue(EVT_MENU_ITEM, 1);
    EXPECT_EQ(menu(3, 0, 0), 1);
    menu_buf shown;
    ASSERT_EQ(mnu_read_menu(3, &shown), 0);
    /* a nested wait receives the pick and hands it to the next call */
    ui_queue(EVT_MENU_ITEM, 2);
    int ret0 = menu(0, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 0, record_click);
    EXPECT_EQ(ret0, 2);
    EXPECT_EQ(menu_panel_checksum(menu_panel_menu()), menu_panel_checksum(&shown));
    EXPECT_EQ(menu(3, 0, 0), 2);
    EXPECT_EQ(qfind_type(EVT_MENU_ITEM), 0);
    /* a click in the graphics area instead: -1, nothing left to replay */
    int x, y;
    area_point(&x, &y);
    clicks.clear();
    ui_queue(EVT_LBUTTON_DOWN, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    EXPECT_EQ(menu(0, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 0, record_click), -1);
    EXPECT_EQ(clicks, (std::vector<int>{x, y}));
    ui_queue(EVT_MENU_ITEM, 1);
    EXPECT_EQ(menu(3, 0, 0), 1);
}

TEST_F(Engine, ClicksInTheGraphicsArea)
{
    int x, y;
    area_point(&x, &y);
    /* a click callback alone: called, the menu goes on waiting */
    clicks.clear();
    ui_queue(EVT_LBUTTON_DOWN, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    ui_queue(EVT_MENU_ITEM, 1);
    EXPECT_EQ(menu(3, MENU_CLICK_FN, 0, record_click), 1);
    EXPECT_EQ(clicks, (std::vector<int>{x, y}));
    /* flag 1: the click ends the menu; a click outside the area does not */
    ui_queue(EVT_LBUTTON_DOWN, 2, 2);
    ui_queue(EVT_LBUTTON_DOWN, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    EXPECT_EQ(menu(3, MENU_GRAPHICS_CLICK, 0), -1);
    EXPECT_EQ(qfind_type(EVT_LBUTTON_DOWN), 0);
}

TEST_F(Engine, DefaultMaskHighlightsTheHighestBit)
{
    struct { int n; int mask; int want; } cases[] = {{1, 1, 0}, {2, 4, 2}, {3, 6, 2}, {4, 1 << 13, 13}, {5, 0, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        ui_queue(EVT_MENU_ITEM, 0);
        menu(1, 0, c.mask);
        EXPECT_EQ(menu_panel_hi(), c.want);
    }
}

namespace {
int      inner_flags, inner_item;
uint32_t shown_after_inner;

/* The outer menu's click callback: a nested menu, then a look at the
** panel before the outer menu redraws itself after the callback. */
int run_inner(int, int)
{
    ui_queue(EVT_MENU_ITEM, static_cast<uint32_t>(inner_item));
    menu(3, inner_flags, 0);
    shown_after_inner = menu_panel_checksum(menu_panel_menu());
    ui_queue(EVT_MENU_ITEM, 0);          /* ends the outer menu afterwards */
    return 0;
}
}  // namespace

TEST_F(Engine, OuterMenuComesBackAfterANestedOne)
{
    menu_buf outer, inner;
    ASSERT_EQ(mnu_read_menu(2, &outer), 0);
    ASSERT_EQ(mnu_read_menu(3, &inner), 0);
    struct { int n; int flags; int item; uint32_t shown; } cases[] = {
        {1, 0, 2, menu_panel_checksum(&outer)},
        {2, MENU_OUTER_ON_EXIT, 2, menu_panel_checksum(&inner)},   /* not the outer's back or escape */
        {3, MENU_OUTER_ON_EXIT, 3, menu_panel_checksum(&outer)},   /* the outer's escape item */
        {4, MENU_OUTER_ON_EXIT, 1, menu_panel_checksum(&outer)},   /* the outer's back item */
    };
    int x, y;
    area_point(&x, &y);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        inner_flags = c.flags;
        inner_item = c.item;
        ui_queue(EVT_LBUTTON_DOWN, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        EXPECT_EQ(menu(2, MENU_CLICK_FN, 0, run_inner), 0);
        EXPECT_EQ(shown_after_inner, c.shown);
    }
}

TEST_F(Engine, HelpContextIsTheMenuNumber)
{
    static std::vector<uint32_t> seen;
    seen.clear();
    hook_add(EVT_HELP_CONTEXT, 0, [](event *e) {
        seen.push_back(e->p[0]);
        return 0;
    });
    ui_queue(EVT_MENU_ITEM, 0);
    menu(3, 0, 0);
    ui_queue(EVT_MENU_ITEM, 0);
    menu(1, 0, 0);
    evt_drain();
    EXPECT_EQ(seen, (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(menu_current_number(), 1);

    /* a shared menu explained for one command: its topic while the alias
    ** stands, the menu's own number again once it is ended; other menus
    ** keep theirs */
    seen.clear();
    int keep = menu_help_alias(3, 2066);
    ui_queue(EVT_MENU_ITEM, 0);
    menu(3, 0, 0);
    ui_queue(EVT_MENU_ITEM, 0);
    menu(1, 0, 0);
    EXPECT_EQ(menu_help_alias(keep / 65536, keep % 65536), 3 * 65536 + 2066);
    ui_queue(EVT_MENU_ITEM, 0);
    menu(3, 0, 0);
    evt_drain();
    EXPECT_EQ(seen, (std::vector<uint32_t>{2066, 1, 3}));
}

TEST_F(Engine, BackAndEscapeDispatchTheirEvents)
{
    static int backs, escapes;
    backs = escapes = 0;
    hook_add(EVT_MENU_BACK, 0, [](event *) { return ++backs, 0; });
    hook_add(EVT_MAIN_MENU, 0, [](event *) { return ++escapes, 0; });
    menu_back();
    menu_escape();
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(escapes, 1);
}

/* A drag callback gets the box spanned with two clicks, ordered. */
namespace {
std::vector<int> dragged;
}  // namespace

TEST_F(Engine, DragCallbackGetsTheOrderedBox)
{
    int r[4];
    view_get_rect(r);
    dragged.clear();
    ui_queue(EVT_LBUTTON_DOWN, static_cast<uint32_t>(r[0] + 200), static_cast<uint32_t>(r[1] + 150));
    ui_queue(EVT_MOUSE_MOVE, static_cast<uint32_t>(r[0] + 120), static_cast<uint32_t>(r[1] + 60));
    ui_queue(EVT_LBUTTON_DOWN, static_cast<uint32_t>(r[0] + 100), static_cast<uint32_t>(r[1] + 50));
    ui_queue(EVT_MENU_ITEM, 0);
    EXPECT_EQ(menu(3, MENU_DRAG_FN, 0, +[](int box[4]) { dragged.assign(box, box + 4); }), 0);
    EXPECT_EQ(dragged, (std::vector<int>{r[0] + 100, r[1] + 50, r[0] + 200, r[1] + 150}));
}
