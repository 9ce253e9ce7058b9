/*
** pick.cpp -- the pick-list core: a stack of framed lists on the text grid,
** rows drawn by the caller's row callback, scrolling, the highlight under
** the mouse and the help message of the column under it.
**
** Invariants:
**  1. Lists are released newest first; each puts back the screen it saved
**     (with PICK_LIST_RESTORE) and the cursor mode it found.
**  2. The highlight is an exclusive-or bar: drawing it twice erases it, so
**     it is erased before anything under it is drawn.
**  3. Event 32 and exit close every list; event 33 only the lists opened in
**     the menu level being left.
*/
#include "framework/pick.h"

#include <algorithm>
#include <vector>

#include "framework/bevel.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/svc.h"

// Draws framed lists over the screen and turns mouse positions, clicks and keys into a highlight,
// scrolling or a chosen row. Open lists form a stack linked through next from pl_top; drawing,
// scrolling and tracking act on the newest. Opening measures the frame and saves the screen
// beneath but paints nothing, so the caller must follow it with pick_list_draw. A hit test stores
// the row and column under a pixel in the list; tracking lights that cell and the query reports
// it. While a list is open, hooks redraw the stack on repaint and close lists when their menu
// goes.
static pick_list *pl_top;

pick_list *pick_list_top() { return pl_top; }

int pick_list_count()
{
    int n = 0;
    for (pick_list *l = pl_top; l; l = l->next)
        n++;
    return n;
}

int pick_list_rows() { return pl_top ? pl_top->bottom - pl_top->top : 0; }

static bool pl_has_more_row(const pick_list *l)
{
    return (l->flags & PICK_LIST_MORE) && l->count > l->bottom - l->top;
}

// Adds one spare cell to each column: widths 1, 1, 3 and 29 give 2 + 2 + 4 + 30 = 38 cells. Null
// columns give 0.
static int pl_width(const uint32_t *columns)
{
    int w = 0;
    for (const uint32_t *c = columns; c && (*c & 0x7F); c++)
        w += static_cast<int>(*c & 0x7F) + 1;
    return w;
}

static void pl_cell(int column, int row, ipt *out)
{
    ipt c = {column, row};
    panel_cell_to_pixel(&c, out);
}

/* The exclusive-or bar over a column's cells on a row (relative). */
static void pl_bar(const pick_list *l, int row, int c0, int c1)
{
    ipt a, b;
    pl_cell(c0, l->top + row, &a);
    pl_cell(c1 + 1, l->top + row, &b);
    irect r = {a.x, a.y, b.x - 1, a.y + dd_char_height() - 1};
    dd_attrs keep;
    dd_attrs_save(&keep);
    dd_set_linestyle(3);
    dd_set_color(l->hilite);
    dd_fill_rect(&r);
    dd_attrs_restore(&keep);
    dd_flush();
}

static void pl_unhilite(pick_list *l)
{
    if (l->hi_row >= 0)
        pl_bar(l, l->hi_row, l->hi_c0, l->hi_c1);
    // Without this a second call would draw the bar back.
    l->hi_row = -1;
}

int pick_list_open(int row, int col, int rows, int bg, int text, int hilite, uint32_t flags, int count, int first,
                   const uint32_t *help, const uint32_t *columns, pick_row_fn row_fn)
{
    pick_list *l = static_cast<pick_list *>(emalloc(sizeof(pick_list)));
    if (!l)
        return -1;
    *l = {};
    // A negative rows leaves that many text rows free at the bottom: 40 text rows, row 5 and -3
    // give 40 - 5 - 3 = 32, then at most count but at least 2.
    if (rows < 0) {
        rows = dd_text_rows() - row + rows;
        rows = std::max(std::min(rows, count), 2);
    }
    l->help = help;
    l->top = row;
    l->left = col;
    l->bottom = row + rows;
    l->right = col + pl_width(columns) - 1;
    l->bg = bg;
    l->text = text;
    l->hilite = hilite;
    l->flags = flags;
    l->count = count;
    l->first = first;
    l->columns = columns;
    l->row_fn = row_fn;
    l->hit_row = l->hit_col = l->hi_row = -1;
    l->mouse = {-1, -1};
    l->level = menu_level();
    // The hooks serve the whole stack: the first list adds them and the last one closed removes
    // them, so this test must come before the new list is linked in.
    if (!pl_top) {
        hook_add_mask(7, pick_list_close_all);
        hook_add(EVT_REPAINT, 0, pick_list_on_repaint);
    }
    l->next = pl_top;
    pl_top = l;
    cur_get_mode(&l->cursor_mode);
    cur_set_mode(CUR_ARROW);
    /* cells count from the graphics area as it is now, not as the last
       form found it (or the screen's corner before any form) */
    panel_origin_update();
    // The frame lies k pixels outside the cells, which leaves room for the bevel, and takes in the
    // row that tells of more.
    int k = bevel_margin() + bevel_width() + 1;
    ipt a, b;
    pl_cell(l->left, l->top, &a);
    pl_cell(l->right + 1, l->bottom + (pl_has_more_row(l) ? 1 : 0), &b);
    l->frame = {a.x - k, a.y - k, b.x - 1 + k, b.y - 1 + k};
    if (scr_save(&l->save, &l->frame) != 0)
        l->save = {};
    return 0;
}

/* The row under the entries that tells of more, in the list's own colours;
** it is no entry: clicks and the highlight never reach it. */
constexpr int PL_MSG_MORE_BELOW = 4417, PL_MSG_MORE_ABOVE = 4418, PL_MSG_MORE_BOTH = 4419;

static void pl_more_draw(const pick_list *l)
{
    if (!pl_has_more_row(l))
        return;
    int rows = l->bottom - l->top;
    // With 10 rows and 25 entries, first 0 has entries below, first 15 has them above (15 + 10 =
    // 25), and first 5 has both.
    bool above = l->first > 0, below = l->first + rows < l->count;
    ipt a, b;
    pl_cell(l->left, l->bottom, &a);
    pl_cell(l->right + 1, l->bottom, &b);
    irect r = {a.x, a.y, b.x - 1, a.y + dd_cell_height() - 1};
    dd_attrs keep;
    dd_attrs_save(&keep);
    dd_set_color(l->bg);
    dd_fill_rect(&r);
    int n = above && below ? PL_MSG_MORE_BOTH : below ? PL_MSG_MORE_BELOW : above ? PL_MSG_MORE_ABOVE : 0;
    if (n) {
        dd_set_text_pos(&a);
        dd_set_bkcolor(l->bg);
        dd_set_color(l->text);
        dd_draw_text(msg_get(n));
    }
    dd_attrs_restore(&keep);
    dd_flush();
}

static void pl_frame(const pick_list *l)
{
    bevel_box(&l->frame, col_get(COL_LIST_BG), col_get(COL_LIST_LIGHT), col_get(COL_LIST_DARK),
              col_get(COL_LIST_LINE));
    /* separators between the columns, in the middle of the spare cell */
    int cw = dd_cell_width(), x = l->frame.x0 + bevel_margin() + bevel_width() + 1;
    dd_attrs keep;
    dd_attrs_save(&keep);
    dd_set_color(l->hilite);
    for (const uint32_t *c = l->columns; c && (*c & 0x7F) && (c[1] & 0x7F); c++) {
        x += static_cast<int>(*c & 0x7F) * cw;
        dd_line(x + cw / 2, l->frame.y0 + 2, x + cw / 2, l->frame.y1 - 2);
        x += cw;
    }
    dd_attrs_restore(&keep);
    dd_flush();
}

// Here i counts from the top visible row, not from the first entry. A row past the last entry is
// just cleared, which wipes its old text.
void pick_list_draw_row(int i)
{
    pick_list *l = pl_top;
    if (!l || i < 0 || i >= l->bottom - l->top)
        return;
    ipt a, b;
    pl_cell(l->left, l->top + i, &a);
    pl_cell(l->right + 1, l->top + i, &b);
    irect r = {a.x, a.y, b.x - 1, a.y + dd_cell_height() - 1};
    dd_attrs keep;
    dd_attrs_save(&keep);
    // The bar must go before the fill; erased later, it would be drawn onto the clean row instead.
    if (l->hi_row == i)
        pl_unhilite(l);
    dd_set_color(l->bg);
    dd_fill_rect(&r);
    if (l->first + i < l->count) {
        dd_set_text_pos(&a);
        dd_set_bkcolor(l->bg);
        dd_set_color(l->text);
        l->row_fn(l->first + i);
    }
    dd_attrs_restore(&keep);
    dd_flush();
}

void pick_list_draw()
{
    pick_list *l = pl_top;
    if (!l)
        return;
    dd_attrs keep;
    dd_attrs_save(&keep);
    // The highlight is forgotten, not erased: the list is about to be painted anew, and an
    // exclusive-or bar over a fresh row would appear instead of vanish.
    l->hi_row = -1;
    pl_frame(l);
    for (int i = 0; i < l->bottom - l->top; i++) {
        if (l->first + i >= l->count)
            break;
        ipt a;
        pl_cell(l->left, l->top + i, &a);
        dd_set_text_pos(&a);
        dd_set_bkcolor(l->bg);
        dd_set_color(l->text);
        if (l->row_fn(l->first + i) == 0)
            break;
    }
    dd_attrs_restore(&keep);
    dd_flush();
    pl_more_draw(l);
    l->hit_row = -1;
    pick_list_track(l->mouse.x, l->mouse.y);
}

// Pops the newest list. Its scroll position goes out through first, in the form pick_list_open
// takes it.
void pick_list_close(int *first)
{
    pick_list *l = pl_top;
    if (!l)
        return;
    if (first)
        *first = l->first;
    pl_top = l->next;
    pl_unhilite(l);
    if (pl_top)
        pl_unhilite(pl_top);
    if (l->flags & PICK_LIST_RESTORE)
        scr_restore(&l->save);
    scr_free(&l->save);
    if (!pl_top) {
        hook_remove_mask(7, pick_list_close_all);
        hook_remove(EVT_REPAINT, 0, pick_list_on_repaint);
    }
    cur_set_mode(l->cursor_mode);
    efree(l);
}

int pick_list_close_all(event *e)
{
    bool back = e && e->type == EVT_MENU_BACK;
    // Going back stops at the first list of another level; a null or other event empties the
    // stack.
    while (pl_top && (!back || pl_top->level == menu_level()))
        pick_list_close(nullptr);
    return 0;
}

void pick_list_scroll(int n)
{
    pick_list *l = pl_top;
    if (!l)
        return;
    int rows = l->bottom - l->top;
    // The bound of 0 is applied last, so a list shorter than its rows stays at 0. With 25 entries,
    // 10 rows and first 12, a scroll by 10 gives min(22, 15) = 15.
    int f = std::max(0, std::min(l->first + n, l->count - rows));
    if (f == l->first)
        return;
    // Set before the redraw, because pick_list_draw_row finds its entries from first.
    l->first = f;
    pl_unhilite(l);
    for (int i = 0; i < rows; i++)
        pick_list_draw_row(i);
    pl_more_draw(l);
    l->hit_row = -1;
    pick_list_track(l->mouse.x, l->mouse.y);
}

// Returns 0 for a key it has used, even if the list could not move, and hands other keys back.
// Codes 35 and 36 ask for at least the distance to either end and leave the clamping to
// pick_list_scroll.
uint32_t pick_list_key(uint32_t vk)
{
    pick_list *l = pl_top;
    if (!l)
        return vk;
    int rows = l->bottom - l->top;
    switch (vk) {
    case 33: pick_list_scroll(-rows); return 0;
    case 34: pick_list_scroll(rows); return 0;
    case 35: pick_list_scroll(l->count - 1); return 0;
    case 36: pick_list_scroll(-(l->count + 1)); return 0;
    case 38: pick_list_scroll(-1); return 0;
    case 40: pick_list_scroll(1); return 0;
    default: return vk;
    }
}

// Returns 0 on the list, -1 above or left of it and 1 below or right; -1 wins when both hold. The
// row hit may be a blank one past the last entry, so it must still be compared with count.
int pick_list_hit(int x, int y)
{
    pick_list *l = pl_top;
    if (!l)
        return -1;
    if (x >= 0)
        l->mouse = {x, y};
    ipt p = {x, y}, c;
    panel_pixel_to_cell(&p, &c);
    /* cells left of or above the grid origin round toward zero */
    ipt o;
    pl_cell(0, 0, &o);
    // With the origin at 100 and cells 8 wide, x = 97 gives -1 - 3 / 8 = -1, where plain division
    // would give cell 0.
    if (x < o.x)
        c.x = -1 - (o.x - x) / dd_cell_width();
    if (y < o.y)
        c.y = -1 - (o.y - y) / dd_cell_height();
    if (c.y < l->top || c.x < l->left)
        return -1;
    if (c.y >= l->bottom || c.x > l->right)
        return 1;
    l->hit_row = c.y - l->top;
    int start = l->left, k = 0;
    for (const uint32_t *w = l->columns; w && (*w & 0x7F); w++, k++) {
        // For left 27 and widths 1, 1, 3 and 29, cell 32 lies past the ends 28 and 30 and falls in
        // the third column, cells 31 to 33 with spare cell 34.
        int end = start + static_cast<int>(*w & 0x7F);       /* the spare cell counts with it */
        if (c.x <= end) {
            l->hit_col = k;
            l->hit_c0 = start;
            l->hit_c1 = end - 1;
            return 0;
        }
        start = end + 1;
    }
    l->hit_col = -1;
    return 1;
}

int pick_list_track(int x, int y)
{
    pick_list *l = pl_top;
    if (!l)
        return 1;
    if (x == -1 && y == -1) {
        pl_unhilite(l);
        return 1;
    }
    int old_row = l->hi_row, old_col = l->hi_row >= 0 ? l->hi_c0 : -1;
    int h = pick_list_hit(x, y);
    if (h != 0) {
        pl_unhilite(l);
        return 1;
    }
    // Still on the lit cell, so neither the bar nor the help message is repeated. Without a
    // highlight old_row is -1, which no hit equals.
    if (l->hit_row == old_row && l->hit_c0 == old_col)
        return 1;
    pl_unhilite(l);
    pl_bar(l, l->hit_row, l->hit_c0, l->hit_c1);
    l->hi_row = l->hit_row;
    l->hi_c0 = l->hit_c0;
    l->hi_c1 = l->hit_c1;
    if (l->help && l->hit_col >= 0)
        msg_prompt(static_cast<int>(l->help[l->hit_col]));
    return 1;
}

// Works from the position pick_list_hit last stored. Outside the list it scrolls a page, on for
// below or right and back for above or left, and returns 0 with the outputs untouched. On a blank
// row the outputs are filled but the result is 0.
int pick_list_query(int *row, int *col, int *first)
{
    pick_list *l = pl_top;
    if (!l)
        return 0;
    int h = pick_list_hit(l->mouse.x, l->mouse.y);
    if (h != 0) {
        pick_list_key(h > 0 ? 34 : 33);
        return 0;
    }
    if (row)
        *row = l->hit_row;
    if (col)
        *col = l->hit_col;
    if (first)
        *first = l->first;
    return l->first + l->hit_row < l->count ? 1 : 0;
}

int pick_list_on_repaint(event *e)
{
    std::vector<pick_list *> lists;
    for (pick_list *l = pl_top; l; l = l->next)
        lists.push_back(l);
    pick_list *top = pl_top;
    int resave = evt_repaint_hits_view(e);
    for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
        // pick_list_draw works on pl_top, so each list takes that place in turn, oldest first to
        // keep newer ones in front; the real top is put back afterwards.
        pl_top = *it;
        // The saved screen is out of date. It is taken again after the older lists are drawn but
        // before this one, so it holds them and not the list itself.
        if (resave) {
            scr_free(&pl_top->save);
            if (scr_save(&pl_top->save, &pl_top->frame) != 0)
                pl_top->save = {};
        }
        pick_list_draw();
    }
    pl_top = top;
    return 0;
}
