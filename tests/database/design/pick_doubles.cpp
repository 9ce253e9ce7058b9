// Stand-ins of the selection engine and the menu engine for the Delete
// menu: a scripted list of menu items, and picks that select the first
// shown entity (a nearest pick) or every shown entity.
#include "design_env.h"

#include <deque>

#include "database/dl.h"
#include "database/pick.h"
#include "framework/menu.h"

std::deque<int> dbl_menu_items;
std::vector<int> dbl_menus_shown;
int dbl_ctx_depth, dbl_group_pick;

static void select_heads(bool first_only)
{
    for (uint32_t i = 0; i < dl_count(); i++) {
        const disp_rec *r = dl_rec(i);
        if (!(r->flags & DL_HEAD) || r->type == DL_FREED)
            continue;
        sel_set.bits[i >> 5] |= 1u << (i & 31);
        if (first_only)
            return;
    }
}

int menu(int n, int, int, ...)
{
    dbl_menus_shown.push_back(n);
    if (dbl_menu_items.empty())
        return 32;
    int i = dbl_menu_items.front();
    dbl_menu_items.pop_front();
    return i;
}
void menu_back() {}
void menu_escape() {}

int pick_ctx_push(pick_ctx *, uint32_t, pick_action)
{
    dbl_ctx_depth++;
    return 0;
}
int pick_ctx_pop() { return --dbl_ctx_depth >= 0 ? 0 : -1; }
void pick_flag_set(int on) { dbl_group_pick = on; }
int pick_flag_get() { return dbl_group_pick; }
int pick_select(pick_action action)
{
    select_heads(true);
    action();
    return 10;
}
void hilite_sel(int (*)(int32_t), int) { select_heads(false); }
