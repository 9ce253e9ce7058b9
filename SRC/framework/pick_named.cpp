/*
** pick_named.cpp -- the named-item pick: a sorted list of the named levels,
** stored views or drafting styles of the design beside a one-field form;
** the user types a number or clicks a row.
**
** Invariants:
**  1. A chain walk follows link words read from the design, so it trusts
**     none of them: it stops at an offset outside the store, at an offset
**     seen before (a cycle) and after as many records as the design holds.
**  2. The table never takes more entries than it has room for, whatever
**     the chain holds.
*/
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "database/db_v.h"
#include "database/ent.h"
#include "database/lvl.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/dimutil.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/pick.h"

// Gathers the design's named levels, views or drafting styles into a table, shows it as a pick
// list and returns the number typed or clicked. An open function allocates the table, fills it by
// walking a record chain, sorts it by number and points the form's hooks at the new list.
// pick_list_run then runs the form until it has an answer and releases list, table and hooks. The
// table, its count and the clicked number are shared by the whole file, so one pick can be open at
// a time.
constexpr int PICK_LEVELS = 256;
constexpr int PN_LEVEL_NAME = 34;      /* characters of a level-name record's name */
constexpr int PN_VIEW_NAME = 30;       /* of a stored view's name */

static pick_entry *pn_table;
static int         pn_count;
static int         pn_capacity;
// Carries the clicked row's key from the click hook to pick_list_run, as form_run reports just
// that a click ended it.
static uint32_t    pn_clicked;
static pick_list  *pn_list;             /* the list the table belongs to */

// The widths follow the row text: two marks, a three-digit number and the name, each with a spare
// cell after it.
static const uint32_t pn_level_columns[] = {1, 1, 3, 29, 0};
static const uint32_t pn_level_help[] = {629, 630, 211, 212, 631};
static const uint32_t pn_view_columns[] = {4, 29, 0};
static const uint32_t pn_view_help[] = {209, 210, 632, 209, 210};

const pick_entry *pick_table() { return pn_table; }
int               pick_table_count() { return pn_count; }

// Visits records from first until last or a zero link and returns how many it visited. With call 0
// it just counts and fn may be null, so a caller can size a table before filling it.
int ent_chain_walk(uint32_t first, uint32_t last, int call, void *arg, ent_walk_fn fn)
{
    if (first == 0)
        return 0;
    std::unordered_set<uint32_t> seen;
    uint32_t limit = db_rec_count(), end = db_end();
    int n = 0;
    for (uint32_t at = first; at != 0;) {
        // A whole header must fit before the end of the store, since the link is read from it. The
        // insert fails for an offset already seen.
        if (at < DSN_HEADER_SIZE || at + ENT_HDR > end || !seen.insert(at).second ||
            static_cast<uint32_t>(n) >= limit)
            break;
        if (call)
            fn(at, n, arg);
        n++;
        if (at == last)
            break;
        ent_header h;
        ent_header_get(&h, at);
        at = h.link;
    }
    return n;
}

int pick_entry_find(const void *number, const void *entry)
{
    uint32_t a = *static_cast<const uint32_t *>(number);
    uint32_t b = static_cast<const pick_entry *>(entry)->key;
    // Compared, not subtracted: the difference of 3000000000 and 0 does not fit an int and would
    // come out with the wrong sign.
    return a < b ? -1 : a > b ? 1 : 0;
}

int pick_entry_cmp(const void *a, const void *b)
{
    return pick_entry_find(&static_cast<const pick_entry *>(a)->key, b);
}

/* ---- Filling the table ---------------------------------------------------------- */

static void pn_fill_level(uint32_t offset, int, void *)
{
    if (pn_count >= pn_capacity)
        return;
    ent_header h;
    ent_header_get(&h, offset);
    pn_table[pn_count++] = {offset, h.level, 0};
}

static void pn_fill_view(uint32_t offset, int, void *)
{
    if (pn_count >= pn_capacity)
        return;
    ent_header h;
    ent_header_get(&h, offset);
    // The number is spread over two header fields: level 44 and colour 1 give 44 + 256 = 300.
    pn_table[pn_count++] = {offset, static_cast<uint32_t>(h.level | h.colour << 8), 0};
}

static void pn_fill_style(uint32_t offset, int index, void *arg)
{
    if (pn_count >= pn_capacity)
        return;
    // The walk's index and pn_count both start at 0 and grow together, so index is the next free
    // place.
    dim_style_pick_fill(offset, index, arg);
    pn_count++;
}

/* Keeps the tool bar and the status panel away while the list is open. */
static int pn_block(event *) { return 0; }

// The old pointer is overwritten, so pick_list_free must have run after the previous pick. Hooks
// are added after the allocation, so a failure leaves none behind.
static int pn_table_take(int capacity)
{
    pn_table = static_cast<pick_entry *>(emalloc(static_cast<uint32_t>(capacity * sizeof(pick_entry))));
    if (!pn_table)
        return -1;
    memset(pn_table, 0, static_cast<size_t>(capacity) * sizeof(pick_entry));
    pn_capacity = capacity;
    pn_count = 0;
    hook_add(EVT_TOOLBAR, HOOK_EXCLUSIVE, pn_block);
    hook_add(EVT_GMENU_ITEM, HOOK_EXCLUSIVE, pn_block);
    hook_add_mask(6, pick_list_free);
    return 0;
}

// Sorting comes before opening, because rows and clicks find an entry by its place in the table.
// Returns the number of entries; 0 means an open but empty list, and a negative result a failure.
static int pn_open(int row, int col, const uint32_t *help, uint32_t flags, const uint32_t *columns, pick_row_fn fn)
{
    if (pn_count > 1)
        qsort(pn_table, static_cast<size_t>(pn_count), sizeof(pick_entry), pick_entry_cmp);
    // At most three quarters of the screen: with 40 text rows, 50 names get 30 rows, 12 names get
    // 12, and no names still get 1.
    int rows = std::max(1, std::min(pn_count, dd_text_rows() * 3 / 4));
    if (pick_list_open(row, col, rows, col_get(COL_LIST_BG), col_get(COL_LIST_TEXT), col_get(COL_LIST_LIGHT),
                       (flags & PICK_SAVE_SCREEN) ? PICK_LIST_RESTORE : 0u, pn_count, 0, help, columns, fn) != 0)
        return -1;
    pn_list = pick_list_top();
    pick_list_draw();
    form_move_hook = pick_list_track;
    form_click_hook = pick_list_on_click;
    form_key_hook = pick_list_key;
    return pn_count;
}

int pick_list_levels_open(const uint32_t *help, uint32_t flags, const uint32_t *columns, pick_row_fn row_fn)
{
    if (pn_table_take(PICK_LEVELS) != 0)
        return -1;
    ent_chain_walk(lvl_chain_first(), lvl_chain_last(), 1, nullptr, pn_fill_level);
    return pn_open(5, 27, help ? help : pn_level_help, flags, columns ? columns : pn_level_columns,
                   row_fn ? row_fn : pick_row_level);
}

int pick_list_views_open(const uint32_t *help, uint32_t flags, const uint32_t *columns, pick_row_fn row_fn)
{
    int n = ent_chain_walk(view_chain_first(), view_chain_last(), 0, nullptr, nullptr);
    // One place more than counted, so an empty chain still asks for some memory.
    if (pn_table_take(n + 1) != 0)
        return -1;
    ent_chain_walk(view_chain_first(), view_chain_last(), 1, nullptr, pn_fill_view);
    return pn_open(5, 27, help ? help : pn_view_help, flags, columns ? columns : pn_view_columns,
                   row_fn ? row_fn : pick_row_view);
}

// Unlike the level and view lists this one has no defaults, so the caller must supply row_fn.
int pick_list_styles_open(int row, int col, const uint32_t *help, uint32_t flags, const uint32_t *columns,
                          pick_row_fn row_fn)
{
    int n = ent_chain_walk(dim_style_first(), dim_style_last(), 0, nullptr, nullptr);
    if (pn_table_take(n + 1) != 0)
        return -1;
    ent_chain_walk(dim_style_first(), dim_style_last(), 1, pn_table, pn_fill_style);
    return pn_open(row, col, help, flags, columns, row_fn);
}

int pick_list_styles_open_std(const uint32_t *help, uint32_t flags, const uint32_t *columns, pick_row_fn row_fn)
{
    return pick_list_styles_open(6, 35, help, flags, columns, row_fn);
}

// Ends a pick, called by pick_list_run or as a hook. The list closes before the table is released,
// because its rows are drawn from that table.
int pick_list_free(event *)
{
    hook_remove(EVT_TOOLBAR, HOOK_EXCLUSIVE, pn_block);
    hook_remove(EVT_GMENU_ITEM, HOOK_EXCLUSIVE, pn_block);
    hook_remove_mask(6, pick_list_free);
    /* the list may already be gone with its level */
    if (pn_list && pick_list_top() == pn_list)
        pick_list_close(nullptr);
    pn_list = nullptr;
    efree_any(pn_table);
    pn_table = nullptr;
    // With a count of 0 the row functions here and the click hook refuse every item, so they do
    // not reach into the released table.
    pn_count = 0;
    pn_capacity = 0;
    return 0;
}

/* ---- Running ------------------------------------------------------------------- */

int pick_list_on_click(int x, int y)
{
    int row, col, first;
    pick_list_hit(x, y);                /* the click is where the mouse is */
    // The query must return 1 before row and first are used, as a click outside leaves them unset
    // and just scrolls. With first 15 and row 3 the click takes entry 18.
    if (pick_list_query(&row, &col, &first) != 1 || first + row >= pn_count)
        return 0;
    pn_clicked = pn_table[first + row].key;
    return 1;
}

// Returns the chosen number, or -1 when the form is cancelled or a number is rejected without
// PICK_ASK_AGAIN. A null validate accepts every number.
int pick_list_run(form_item *form, char *value, uint32_t flags, int (*validate)(int))
{
    int choice;
    for (;;) {
        form_move_hook = pick_list_track;
        form_click_hook = pick_list_on_click;
        form_key_hook = pick_list_key;
        int r = form_run(form, FORM_CLICK_HOOK | FORM_MOVE_HOOK | FORM_KEY_HOOK);
        if (r == FORM_CANCELLED) {
            choice = -1;
            break;
        }
        choice = r == FORM_CLICKED ? static_cast<int>(pn_clicked) : atoi(value);
        if (!validate || validate(choice) == 0)
            break;
        if (!(flags & PICK_ASK_AGAIN)) {
            choice = -1;
            break;
        }
    }
    // The list goes before the redraw, so the view is not drawn beneath it.
    pick_list_free(nullptr);
    if (flags & PICK_REDRAW_VIEW)
        view_redraw(view_current(), 0);
    return choice;
}

int pick_level_validate(int level)
{
    /* Negative numbers are no levels either. */
    if (level < 0 || level > 255) {
        msg_error(0, 633);
        return -1;
    }
    // The range test has to come first, since level is the index here.
    if (!(level_flags[level] & LVL_NAMED)) {
        msg_error(0, 634);
        return -1;
    }
    return 0;
}

// flags serves both steps: opening reads PICK_SAVE_SCREEN, running reads PICK_ASK_AGAIN and
// PICK_REDRAW_VIEW.
int pick_level(form_item *form, char *value, uint32_t flags, int (*validate)(int))
{
    if (pick_list_levels_open(nullptr, flags, nullptr, nullptr) < 0)
        return -1;
    return pick_list_run(form, value, flags, validate);
}

// No validator is passed, so a typed number comes back even if no stored view has it; the caller
// must check.
int pick_view(form_item *form, char *value, uint32_t flags)
{
    if (pick_list_views_open(nullptr, flags, nullptr, nullptr) < 0)
        return -1;
    return pick_list_run(form, value, flags, nullptr);
}

/* ---- Rows -------------------------------------------------------------------------- */

/* One character on a cell cleared in the dialog background, then a blank. */
static void pn_mark(char c, bool pending)
{
    char t[3] = {c, ' ', '\0'};
    dd_set_bkcolor(col_get(COL_DLG_BG));
    dd_set_color(col_get(pending ? COL_LIST_LIGHT : COL_LIST_TEXT));
    dd_draw_text(t);
}

void pick_row_mark_vis(int level)
{
    uint8_t f = level_flags[level & 255];
    // The letter gives the present state; the colour tells whether LVL_HIDE_MARK is set.
    pn_mark((f & LVL_HIDDEN) ? 'I' : 'V', (f & LVL_HIDE_MARK) != 0);
}

void pick_row_mark_lock(int level)
{
    uint8_t f = level_flags[level & 255];
    pn_mark((f & LVL_LOCKED) ? '-' : '+', (f & LVL_LOCK_MARK) != 0);
}

void pick_row_mark_named(int level)
{
    uint8_t f = level_flags[level & 255];
    pn_mark((f & LVL_NAMED) ? ' ' : 'D', (f & LVL_NAME_MARK) != 0);
}

void pick_row_mark_view(const pick_entry *e)
{
    pn_mark((e->flags & 32) ? 'D' : ' ', (e->flags & 32) != 0);
}

void pick_row_mark_view2(const pick_entry *e) { pick_row_mark_view(e); }

/* A record's name: the text after its header, at most n characters. */
static void pn_name(uint32_t offset, char *out, int n)
{
    // The buffer needs n + 1 bytes; those the read leaves alone stay zero.
    memset(out, 0, static_cast<size_t>(n) + 1);
    ent_get(out, offset + ENT_HDR, static_cast<uint32_t>(n));
    out[n] = '\0';
}

// Returns 0 for an item outside the table, which stops pick_list_draw.
int pick_row_level(int item)
{
    if (item < 0 || item >= pn_count)
        return 0;
    const pick_entry *e = &pn_table[item];
    dd_attrs keep;
    dd_attrs_save(&keep);
    pick_row_mark_vis(static_cast<int>(e->key));
    pick_row_mark_lock(static_cast<int>(e->key));
    // The marks changed the colours; the number and name need those the list had set.
    dd_attrs_restore(&keep);
    char name[PN_LEVEL_NAME + 1], t[64];
    pn_name(e->offset, name, PN_LEVEL_NAME);
    snprintf(t, sizeof t, "%3d %-28.28s", static_cast<int>(e->key), name);
    dd_draw_text(t);
    return 1;
}

int pick_row_view(int item)
{
    if (item < 0 || item >= pn_count)
        return 0;
    const pick_entry *e = &pn_table[item];
    char name[PN_VIEW_NAME + 1], t[64];
    pn_name(e->offset, name, PN_VIEW_NAME);
    // Four digits and a blank fill the first column and its spare cell, so the name starts in the
    // second; it is padded or cut to 28 characters.
    snprintf(t, sizeof t, "%4d %-28.28s", static_cast<int>(e->key), name);
    dd_draw_text(t);
    return 1;
}
