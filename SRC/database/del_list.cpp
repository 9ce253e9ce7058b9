/*
** del_list.cpp -- the deletion lists of the Delete menu.
*/
#include "database/del_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "display/view.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"

// Runs a loop over a pick list beside a menu: the user marks rows by click, by number range or by
// inverting all, and the marked entries go to the caller's remove function. del_list_run publishes
// the descriptor and clears the marks; the row, click and range functions share both as file
// statics, so one run cannot be nested in another. Marks are kept by entry key, not by row
// position. The scope object holds the event hooks and the list for the length of the loop, and
// releases them before the view is redrawn.
static const del_list_desc *dl_desc;      /* the list shown */
static std::vector<uint32_t> dl_marked;   /* numbers marked for deletion */

static bool dl_is_marked(uint32_t n) { return std::find(dl_marked.begin(), dl_marked.end(), n) != dl_marked.end(); }

static void dl_toggle(uint32_t n)
{
    auto at = std::find(dl_marked.begin(), dl_marked.end(), n);
    if (at != dl_marked.end())
        dl_marked.erase(at);
    else
        dl_marked.push_back(n);
}

static int dl_row(int item)
{
    if (!dl_desc || item < 0 || item >= pick_table_count())
        return 0;
    pick_entry e = pick_table()[item];
    e.flags = dl_is_marked(e.key) ? 32 : 0;
    // Drawing the mark may change the drawing attributes, so they are saved and put back for the
    // row text that follows.
    dd_attrs keep;
    dd_attrs_save(&keep);
    pick_row_mark_view(&e);
    dd_attrs_restore(&keep);
    char t[80];
    dl_desc->row_text(&e, t, sizeof t);
    dd_draw_text(t);
    return 1;
}

static int dl_click(int x, int y)
{
    if (form_open_count())
        return 0;
    pick_list_hit(x, y);
    int row, col, first;
    // The entry is the first row shown plus the row hit: first 20 and row 3 give entry 23. A click
    // below the last entry is left unhandled.
    if (pick_list_query(&row, &col, &first) != 1 || first + row >= pick_table_count())
        return 0;
    dl_toggle(pick_table()[first + row].key);
    pick_list_draw();
    return 1;
}

/* Only the list's own keys are taken: a character event carries no key
** code, and must reach the menu panel's hot keys. */
int del_list_key(event *e)
{
    uint32_t vk = evt_key_vk(e);
    if (!pick_list_top() || vk == 0)
        return 0;
    return pick_list_key(vk) == 0 ? 1 : 0;
}

int del_list_move(event *e)
{
    if (pick_list_top() && !form_open_count())
        pick_list_track((int32_t)e->p[0], (int32_t)e->p[1]);
    return 0;
}

static void dl_range(int prompt, bool set)
{
    char from[8] = "1", to[8] = "9999";
    form_item items[] = {{(uint32_t)dl_desc->fld_from, nullptr, from, dl_desc->digits},
                         {(uint32_t)dl_desc->fld_to, nullptr, to, dl_desc->digits},
                         {0, nullptr, nullptr, 0}};
    msg_prompt(prompt);
    for (;;) {
        if (form_run(items, 0) != FORM_ACCEPTED)
            return;
        long lo = std::strtol(from, nullptr, 10), hi = std::strtol(to, nullptr, 10);
        // A limit of 0 skips the sign test too. After a refusal the form runs again on the same
        // buffers, so the numbers typed are still there.
        long most = dl_desc->max_number;
        if (most && (lo > most || hi > most || lo < 0 || hi < 0)) {
            msg_error(0, dl_desc->too_big);
            continue;
        }
        if (lo > hi)
            std::swap(lo, hi);
        for (int i = 0; i < pick_table_count(); i++) {
            long n = (long)(int32_t)pick_table()[i].key;
            // Only entries whose mark differs from the wanted state are toggled, so the toggle
            // acts as a set or a clear. A range of 7 to 3 was swapped above and covers 3 to 7.
            if (n >= lo && n <= hi && dl_is_marked(pick_table()[i].key) != set)
                dl_toggle(pick_table()[i].key);
        }
        return;
    }
}

del_list_scope::del_list_scope()
{
    hook_add(EVT_KEY, HOOK_FIRST, del_list_key);
    hook_add(EVT_MOUSE_MOVE, 0, del_list_move);
}

del_list_scope::~del_list_scope()
{
    hook_remove(EVT_KEY, HOOK_FIRST, del_list_key);
    hook_remove(EVT_MOUSE_MOVE, 0, del_list_move);
    pick_list_free(nullptr);
}

static const uint32_t dl_help[] = {0, 0, 0};

int del_list_run(const del_list_desc *desc)
{
    // Set before the list opens, because dl_row draws nothing while it is null.
    dl_desc = desc;
    dl_marked.clear();
    if (desc->open(dl_help, 0, desc->columns, dl_row) < 0) {
        dl_desc = nullptr;
        return -1;
    }
    int r = 0;
    {
        del_list_scope scope;
        for (;;) {
            r = menu(desc->menu, MENU_CLICK_FN, 0, dl_click);
            switch (r) {
            case 0: dl_range(desc->prompt_mark, true); break;
            case 1: dl_range(desc->prompt_unmark, false); break;
            case 2:
                for (int i = 0; i < pick_table_count(); i++)
                    dl_toggle(pick_table()[i].key);
                break;
            case 6: {
                // The entries are copied out in table order. With nothing marked, remove still
                // runs and gets an empty vector.
                std::vector<pick_entry> marked;
                for (int i = 0; i < pick_table_count(); i++)
                    if (dl_is_marked(pick_table()[i].key))
                        marked.push_back(pick_table()[i]);
                desc->remove(marked);
                break;
            }
            default: break;
            }
            if (r == 6 || r == 31 || r == 32 || r < 0)
                break;
            if (pick_list_top())
                pick_list_draw();
        }
    }
    dl_marked.clear();
    dl_desc = nullptr;
    view_redraw(view_current(), 1);
    if (r == 31)
        menu_back();
    else if (r == 32)
        menu_escape();
    return 0;
}
