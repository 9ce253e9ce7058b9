/*
** tlib_list.cpp -- choosing a tool from the library's list: a pick list of
** the section's slots beside a one-field form for the tool number, and the
** short tool form of the mill.
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/col.h"
#include "framework/dd.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/pick.h"
#include "toolpath/cut_menu.h"
#include "toolpath/toolinfo.h"

// Lets the user choose a tool by clicking a row or typing its number, then puts it in force.
// tlib_choose loads the section, runs the list form over it, applies the chosen entry and closes
// the library. Drawing rows and answering clicks both read through the open index, so it must stay
// loaded while the form runs. The form's callbacks take no context, which is why kind and count
// are passed to them in static variables.
static int tlib_list_kind;
static int tlib_list_count;
// The first visible slot for each kind, so a list can reopen where it was left.
static int tlib_list_first[6];
static int tlib_list_cur;

static const uint32_t tlib_help3[] = {472, 473, 550};
static const uint32_t tlib_help2[] = {472, 473};
// The widths fit the rows tlib_list_row draws: 3, a blank and 20 make 24 characters, and a blank
// and one digit more make 26.
static const uint32_t tlib_cols3[] = {3, 20, 1, 0};
static const uint32_t tlib_cols2[] = {3, 20, 0};
constexpr int TLIB_MSG_TOOL_ZERO = 2062;

// Draws one slot and returns 1, or 0 if it cannot be read. Padding and entries that do not parse
// are drawn as blanks of full width, which overwrite what stood there before.
static int tlib_list_row(int slot)
{
    char line[TLIB_LINE], t[64];
    if (tlib_read_slot(line, sizeof line, slot) != 0)
        return 0;
    tool_rec r;
    bool lathe = tlib_list_kind == TLIB_LATHE;
    bool two = lathe || tlib_list_kind == TLIB_WIRE_EDM;
    int ok = line[0] ? (lathe ? tlib_parse_lathe_tool(line, &r, tlib_list_kind, 0)
                              : tlib_parse_tool(line, &r, tlib_list_kind, 0))
                     : -1;
    if (ok != 0) {
        std::snprintf(t, sizeof t, "%*s", two ? 24 : 26, "");
    } else {
        char num[8];
        // Headings have number 0, which is shown as blanks so that the name stands alone.
        if (r.number)
            std::snprintf(num, sizeof num, "%3d ", r.number);
        else
            std::snprintf(num, sizeof num, "    ");
        if (two)
            std::snprintf(t, sizeof t, "%s%-20s", num, r.name);
        else if (r.number)
            std::snprintf(t, sizeof t, "%s%-20s %1d", num, r.name, r.teeth % 10);
        else
            std::snprintf(t, sizeof t, "%s%-20s  ", num, r.name);
    }
    dd_draw_text(t);
    return 1;
}

static int tlib_list_click(int x, int y)
{
    int row, col, first;
    pick_list_hit(x, y);
    if (pick_list_query(&row, &col, &first) != 1)
        return 0;
    if (col < 0 || col > 2)
        return 1;
    int n = 0;
    // The row counts from the top of the window, so with first at 15 a click on row 2 means slot
    // 17.
    tlib_slot_number(first + row, &n);
    // The click itself records the choice, and tlib_list_form therefore returns on FORM_CLICKED
    // without setting it.
    tlib_cur_set(tlib_list_kind, n);
    tlib_list_cur = n;
    if (n == 0)
        return 0;
    return tlib_find_tool(n, tlib_list_count, tlib_list_kind) == 0 ? 1 : 0;
}

// Needs the section loaded. Returns 0 once a choice is recorded in tlib_cur, or -1 on cancel or if
// the list cannot open. A typed number that is not found brings the form round again.
int tlib_list_form(int kind, int count)
{
    tlib_list_kind = kind;
    tlib_list_count = count;
    bool two = kind == TLIB_LATHE || kind == TLIB_WIRE_EDM;
    for (;;) {
        if (pick_list_open(5, 53, 15, col_get(COL_LIST_BG), col_get(COL_LIST_TEXT), col_get(COL_LIST_LIGHT),
                           PICK_LIST_RESTORE | PICK_LIST_MORE, count, tlib_list_first[kind], two ? tlib_help2 : tlib_help3,
                           two ? tlib_cols2 : tlib_cols3, tlib_list_row) != 0)
            return -1;
        pick_list_draw();
        // Room for three digits and the terminator, matching the field width of 3 below.
        char value[4];
        std::snprintf(value, sizeof value, "%d", kind == TLIB_WIRE_EDM ? tlib_num_wire() : tlib_cur_get(kind));
        form_item f[] = {{271, nullptr, value, 3}, {0, nullptr, nullptr, 0}};
        form_move_hook = pick_list_track;
        form_key_hook = pick_list_key;
        form_click_hook = tlib_list_click;
        int r = form_run(f, 1 | FORM_CLICK_HOOK | FORM_MOVE_HOOK | FORM_KEY_HOOK);
        if (r == FORM_CANCELLED) {
            pick_list_close(nullptr);
            return -1;
        }
        pick_list_close(&tlib_list_first[kind]);
        if (r == FORM_CLICKED)
            return 0;
        // An empty or non-numeric field reads as 0, which tlib_find_tool refuses.
        int n = std::atoi(value);
        if (tlib_find_tool(n, count, kind) == 0) {
            tlib_cur_set(kind, n);
            return 0;
        }
        /* 0 is the number of a tool of one's own, shown after its sizes were
        ** typed: say how to go on rather than flash "not in the list" */
        if (n == 0)
            msg_error(0, TLIB_MSG_TOOL_ZERO);
        else
            msg_flash_text(5, 53, msg_get(1147), 1000);
    }
}

// Returns 0 with the tool applied, or -1. Once the load has succeeded, every path reaches
// tlib_close.
int tlib_choose(int kind)
{
    int count;
    if (tlib_load_section(&count, tlib_section_names[kind]) != 0)
        return -1;
    int r = tlib_list_form(kind, count);
    if (r == 0) {
        // Forgotten before applying, so if that fails nothing counts as loaded and the next
        // tlib_select reads the library again.
        tlib_forget();
        r = tlib_apply_entry(kind, tlib_cur_get(kind));
        if (r == 0)
            tlib_mark_loaded(kind, tlib_cur_get(kind));
        mat_choice_clear();
    }
    tlib_close();
    return r;
}

int tlib_choose_mill() { return tlib_choose(TLIB_MILL); }
int tlib_choose_drill() { return tlib_choose(TLIB_DRILL); }
int tlib_choose_lathe() { return tlib_choose(TLIB_LATHE); }
int tlib_choose_lathe_drill() { return tlib_choose(TLIB_LATHE_DRILL); }
int tlib_choose_wire() { return tlib_choose(TLIB_WIRE_EDM); }

// Applying the entry refills the size texts, which are the very buffers tool_mill_page shows.
static void tool_mill_pick()
{
    if (tlib_choose_mill() == 0)
        std::snprintf(cut_params.tool_number, sizeof cut_params.tool_number, "%d", tlib_num_mill());
}

// The items edit cut_params in place, so there is nothing to copy back after the form.
form_item tool_mill_page[] = {
    {59, nullptr, nullptr, 0},
    {344, nullptr, cut_params.tool_number, 6},
    {60, nullptr, cut_params.corner_radius, 9},
    {61, nullptr, cut_params.radius, 9},
    {117, nullptr, cut_params.dim4, 9},
    {0, nullptr, nullptr, 0},
};

int tool_mill_form()
{
    // tlib_cur_mill may load the tool and fill the other texts on the page, so it has to run
    // before the form is shown.
    std::snprintf(cut_params.tool_number, sizeof cut_params.tool_number, "%d", tlib_cur_mill());
    form_on_change_set(1, tool_mill_pick);
    int r = form_run(tool_mill_page, 0);
    form_on_change_reset();
    return r;
}
