/*
** menu.cpp -- the menu engine: shows a menu in the menu panel and waits on
** evt_wait for a menu-item event, a forced result or, when asked, a click in
** the graphics area.
**
** Invariants:
**  1. The current menu is only ever a buffer in the frame of an active menu
**     call. Every call saves the engine state on entry and puts it back on
**     every way out, the jump to the main menu included.
**  2. The one-shot replay hands one result to the next menu call. It is
**     cleared on event 32, so a command abandoned with a replay pending never
**     makes the main menu run a command of its own accord.
**  3. Every menu call starts a new level (menu_level). Forms, dialogs and
**     pick lists opened since the newest menu belong to that level and are
**     what event 33 releases when the level is left.
*/
#include "framework/menu.h"

#include <cstdarg>
#include <cstring>

#include "display/draw.h"
#include "display/view_cmd.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/menu_panel.h"
#include "framework/msg.h"

struct menu_state {
    menu_buf *cur;
    int       hi, back, escape;
};

static menu_state menu_st = {nullptr, -1, 0, 0};
static int        menu_last_back = MENU_BACK_DEFAULT;
static int        menu_last_escape = MENU_ESCAPE_DEFAULT;
static int        menu_oneshot;
static int        menu_last_result;
static int        menu_number;
static uint32_t   menu_levels;
static int        menu_waits;

uint32_t menu_level() { return menu_levels; }
int      menu_current_number() { return menu_number; }
int      menu_waiting() { return menu_waits; }

void menu_find_back_escape(const menu_buf *m, int *back, int *escape)
{
    *back = MENU_BACK_DEFAULT;
    *escape = MENU_ESCAPE_DEFAULT;
    for (int i = static_cast<int>(m->count) - 1; i >= 0; i--) {
        if (m->items[i][0] == MENU_BACK_CHAR)
            *back = i;
        else if (m->items[i][0] == MENU_ESCAPE_CHAR)
            *escape = i;
    }
}

void menu_set_text_msg(int i, int m)
{
    if (m >= 0)
        menu_set_text(i, msg_get(m));
}

void menu_back()
{
    event e = {EVT_MENU_BACK, {0, 0, 0, 0, 0, 0}};
    evt_dispatch(&e);
}

void menu_escape()
{
    event e = {EVT_MAIN_MENU, {0, 0, 0, 0, 0, 0}};
    evt_dispatch(&e);
}

int menu_redisplay(event *)
{
    if (!menu_st.cur)
        return 0;
    menu_panel_show(menu_st.cur);
    if (menu_st.hi >= 0)
        menu_panel_highlight(menu_st.hi);
    return 0;
}

int menu_reset(event *)
{
    menu_st = {nullptr, -1, 0, 0};
    menu_oneshot = 0;
    return 0;
}

void menu_set_current(int n)
{
    menu_number = n;
    menu_announce();
}

static int menu_alias_of, menu_alias_topic;

int menu_help_alias(int n, int t)
{
    int old = menu_alias_of * 65536 + menu_alias_topic;
    menu_alias_of = n;
    menu_alias_topic = t;
    return old;
}

void menu_announce()
{
    int n = menu_number != 0 && menu_number == menu_alias_of ? menu_alias_topic : menu_number;
    event e = {EVT_HELP_CONTEXT, {static_cast<uint32_t>(n), 0, 0, 0, 0, 0}};
    qenter(&e);
}

int menu_on_form_done(event *)
{
    menu_announce();
    return 0;
}

static int menu_in_rect(const int r[4], int x, int y)
{
    return x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3];
}

namespace {
/* Puts the engine state, the cursor mode and the rubber band back however
** the call is left. */
struct menu_scope {
    menu_state saved;
    int        restore_cursor = 0;
    int        caller_mode = 1;
    rband_box *box = nullptr;
    int        waiting = 0;
    ~menu_scope()
    {
        menu_waits -= waiting;
        if (box)
            rband_box_stop(box);
        if (restore_cursor)
            cur_set_mode(caller_mode);
        menu_st = saved;
    }
};
}

int menu(int n, int flags, int mask, ...)
{
    if (menu_oneshot) {
        menu_oneshot = 0;
        return menu_last_result;
    }
    menu_buf buf;
    if (n != 0 && mnu_read_menu(n, &buf) != 0)
        return -2;
    menu_scope scope;
    scope.saved = menu_st;
    menu_levels++;
    if (n != 0) {
        if (flags & MENU_REPLAY)
            menu_oneshot = 1;
        menu_find_back_escape(&buf, &menu_st.back, &menu_st.escape);
        menu_last_back = menu_st.back;
        menu_last_escape = menu_st.escape;
        menu_panel_show(&buf);
        menu_st.cur = &buf;
        menu_set_current(n);
    } else {
        menu_st.back = menu_last_back;
        menu_st.escape = menu_last_escape;
        menu_oneshot = 1;
        menu_st.cur = nullptr;
    }
    menu_st.hi = -1;
    if (mask != 0) {
        unsigned m = static_cast<unsigned>(mask);
        while (m >>= 1)
            menu_st.hi++;
        menu_st.hi++;
        menu_panel_highlight(menu_st.hi);
    }
    va_list ap;
    va_start(ap, mask);
    menu_click_fn click = (flags & MENU_CLICK_FN) ? va_arg(ap, menu_click_fn) : nullptr;
    menu_drag_fn drag = (flags & MENU_DRAG_FN) ? va_arg(ap, menu_drag_fn) : nullptr;
    va_end(ap);
    cur_get_mode(&scope.caller_mode);
    if (!(flags & MENU_KEEP_CURSOR)) {
        cur_set_mode(CUR_CROSS);
        scope.restore_cursor = 1;
    }
    int area[4] = {0, 0, -1, -1};
    if (flags & (MENU_GRAPHICS_CLICK | MENU_CLICK_FN))
        view_get_rect(area);
    rband_box box;
    if (drag && rband_box_start(&box) == 0)
        scope.box = &box;

    event e;
    scope.waiting = 1;
    menu_waits++;
    for (;;) {
        uint32_t t = evt_wait(&e);
        if (t == EVT_MENU_ITEM || t == EVT_MENU_RESULT)
            break;
        if (t == EVT_MOUSE_MOVE && scope.box) {
            int p[2] = {static_cast<int32_t>(e.p[0]), static_cast<int32_t>(e.p[1])};
            rband_box_track(scope.box, p);
            continue;
        }
        if (t != EVT_LBUTTON_DOWN)
            continue;
        int x = static_cast<int32_t>(e.p[0]), y = static_cast<int32_t>(e.p[1]);
        int ran = 0;
        if (click && menu_in_rect(area, x, y)) {
            int mode;
            cur_get_mode(&mode);
            cur_set_mode(scope.caller_mode);
            click(x, y);
            if (!(flags & MENU_GRAPHICS_CLICK))
                cur_set_mode(mode);
            ran = 1;
        }
        int p[2] = {x, y};
        if (scope.box && rband_box_update(scope.box, p) == 2) {
            int mode, r[4];
            cur_get_mode(&mode);
            cur_set_mode(scope.caller_mode);
            if (rband_box_end(scope.box, r) == 0)
                drag(r);
            cur_set_mode(mode);
            ran = 1;
        }
        if (ran)
            menu_redisplay(nullptr);
        if ((flags & MENU_GRAPHICS_CLICK) && menu_in_rect(area, x, y))
            break;
    }
    menu_waits--;
    scope.waiting = 0;
    if (scope.box) {
        rband_box_stop(scope.box);
        scope.box = nullptr;
    }
    if (scope.restore_cursor) {
        cur_set_mode(scope.caller_mode);
        scope.restore_cursor = 0;
    }

    int result;
    if (e.type == EVT_LBUTTON_DOWN) {
        result = -1;
        menu_oneshot = 0;
    } else if (e.type == EVT_MENU_RESULT) {
        result = static_cast<int32_t>(e.p[0]);
    } else {
        int item = static_cast<int32_t>(e.p[0]);
        result = item == menu_st.back ? 31 : item == menu_st.escape ? 32 : item;
    }
    menu_state outer = scope.saved;
    menu_st = outer;
    if (!(flags & MENU_OUTER_ON_EXIT) ||
        (e.type == EVT_MENU_ITEM &&
         (static_cast<int32_t>(e.p[0]) == outer.back || static_cast<int32_t>(e.p[0]) == outer.escape)))
        menu_redisplay(nullptr);
    menu_last_result = result;
    return result;
}
