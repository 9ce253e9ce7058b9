/*
** stat_panel.cpp -- the status panel: the texts of the status record in a
** raised box at the bottom of the menu panel's column.
**
** Geometry: the panel takes up to a third of the column; row i's text sits
** inside the box, one pixel further right, i row pitches down. When the
** texts outnumber the rows, the last row is the more row ("    >>") and
** each page shows rows - 1 texts.
**
** Invariants:
**  1. A row is drawn again only when its text changed (by its checksum); a
**     full draw (repaint, paging) draws every row.
**  2. Paging wraps when the first text passes the last one.
*/
#include <algorithm>
#include <cstring>

#include "framework/bevel.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/menu.h"
#include "framework/stat.h"
#include "framework/svc.h"

static const char SP_MORE[] = "    >>";
constexpr uint32_t SP_NONE = 0xFFFFFFFFu;
constexpr int SP_MAX_ROWS = 8;

static menu_buf sp_copy;                  /* the last text block received */
static irect    sp_rect = {0, 0, -1, -1};
static int      sp_rows;
static int      sp_page;
static uint32_t sp_sum[SP_MAX_ROWS];
static int      sp_pressed = -1;

static int sp_inset() { return bevel_margin() + bevel_width(); }
static int sp_row_h() { return dd_cell_height(); }
static bool sp_shown() { return sp_rows > 0 && sp_rect.x1 >= sp_rect.x0; }
static bool sp_is_more(int row) { return sp_copy.count > static_cast<uint32_t>(sp_rows) && row == sp_rows - 1; }

static void sp_forget()
{
    for (uint32_t &s : sp_sum)
        s = SP_NONE;
}

void stat_panel_rect(irect *out) { *out = sp_rect; }
int  stat_panel_rows() { return sp_rows; }
int  stat_panel_page() { return sp_page; }

/* The raised box: one pixel in on the left, right and bottom. */
static void sp_box(irect *b)
{
    *b = sp_rect;
    b->x0 += 1;
    b->x1 -= 1;
    b->y1 -= 1;
}

void stat_panel_layout(irect *column)
{
    int h = column->y1 - column->y0 + 1, rh = sp_row_h();
    int rows = rh > 0 ? (h / 3 - 2 * sp_inset()) / rh : 0;
    if (sp_copy.count > 0)
        rows = std::min(rows, static_cast<int>(sp_copy.count));
    rows = std::min(rows, SP_MAX_ROWS);
    sp_page = 0;
    sp_pressed = -1;
    sp_forget();
    if (rows < 1) {
        sp_rows = 0;
        sp_rect = {0, 0, -1, -1};
        return;
    }
    sp_rows = rows;
    sp_rect = {column->x0, column->y1 - (2 * sp_inset() + rows * rh) + 1, column->x1, column->y1};
    column->y1 = sp_rect.y0 - 1;
}

int stat_panel_row(int i, ipt *pos)
{
    irect b;
    sp_box(&b);
    ipt p;
    bevel_text_pos(&b, 0, &p);
    p.x += 1;
    p.y += i * sp_row_h();
    if (i < 0 || p.y + sp_row_h() > sp_rect.y1 - bevel_width())
        return -1;
    *pos = p;
    return 0;
}

static const char *sp_text(int row)
{
    if (sp_is_more(row))
        return SP_MORE;
    int i = sp_page + row;
    return i < static_cast<int>(sp_copy.count) ? sp_copy.items[i] : "";
}

static void sp_draw_text(int row, const ipt *at)
{
    const char *t = sp_text(row);
    bevel_text(at, t, col_get(COL_PANEL_TEXT), col_get(COL_PANEL_FACE));
    sp_sum[row] = fletcher32_str(0, t);
}

void stat_panel_draw()
{
    if (!sp_shown())
        return;
    dd_attrs a;
    dd_attrs_save(&a);
    for (int row = 0; row < sp_rows; row++) {
        ipt at;
        if (stat_panel_row(row, &at) != 0)
            break;
        if (row == 0) {
            dd_set_color(col_get(COL_PANEL_FACE));
            dd_fill_rect(&sp_rect);
            irect b;
            sp_box(&b);
            bevel_box(&b, col_get(COL_PANEL_FACE), col_get(COL_PANEL_LIGHT), col_get(COL_PANEL_DARK),
                      col_get(COL_PANEL_LINE));
        }
        sp_draw_text(row, &at);
        if (sp_is_more(row))
            break;
    }
    dd_attrs_restore(&a);
    dd_flush();
}

void stat_panel_redraw_changed()
{
    if (!sp_shown())
        return;
    dd_attrs a;
    dd_attrs_save(&a);
    for (int row = 0; row < sp_rows; row++) {
        ipt at;
        if (stat_panel_row(row, &at) != 0)
            break;
        if (fletcher32_str(0, sp_text(row)) != sp_sum[row]) {
            irect r = {at.x, at.y, sp_rect.x1 - sp_inset() - 1, at.y + sp_row_h() - 2 - 1};
            dd_set_color(col_get(COL_PANEL_FACE));
            dd_fill_rect(&r);
            sp_draw_text(row, &at);
        }
        if (sp_is_more(row))
            break;
    }
    dd_attrs_restore(&a);
    dd_flush();
}

int stat_panel_on_update(event *e)
{
    const menu_buf *b = static_cast<const menu_buf *>(evt_ptr_get(e, 0));
    if (!b)
        return 0;
    if (b->count != sp_copy.count)
        sp_page = 0;
    sp_copy = *b;
    stat_panel_redraw_changed();
    return 0;
}

void stat_panel_repaint(const irect *area)
{
    if (!sp_shown() || !irect_overlap(area, &sp_rect))
        return;
    sp_page = 0;
    sp_forget();
    stat_panel_draw();
}

static int sp_row_at(int y)
{
    for (int row = 0; row < sp_rows; row++) {
        ipt at;
        if (stat_panel_row(row, &at) != 0)
            break;
        if (at.y <= y && at.y + sp_row_h() >= y)
            return row;
    }
    return -1;
}

int stat_panel_on_click(event *e)
{
    int x = static_cast<int32_t>(e->p[0]), y = static_cast<int32_t>(e->p[1]);
    if (!sp_shown() || x < sp_rect.x0 || x > sp_rect.x1 || y < sp_rect.y0 || y > sp_rect.y1)
        return 0;
    int row = sp_row_at(y);
    if (e->type == EVT_LBUTTON_DOWN) {
        sp_pressed = row >= 0 && !sp_is_more(row) ? row : -1;
        return 0;
    }
    if (row >= 0 && sp_is_more(row)) {
        sp_page += sp_rows - 1;
        if (sp_page >= static_cast<int>(sp_copy.count))
            sp_page = 0;
        sp_forget();
        stat_panel_draw();
    } else if (row >= 0 && row == sp_pressed) {
        event q = {EVT_GMENU_ITEM, {static_cast<uint32_t>(sp_page + row), 0, 0, 0, 0, 0}};
        qenter(&q);
    }
    sp_pressed = -1;
    return 0;
}

int stat_panel_init()
{
    sp_copy.count = 0;
    sp_rows = 0;
    sp_page = 0;
    sp_pressed = -1;
    sp_rect = {0, 0, -1, -1};
    sp_forget();
    hook_add(EVT_STATUS_CHANGED, 0, stat_panel_on_update);
    hook_add(EVT_LBUTTON_DOWN, 0, stat_panel_on_click);
    hook_add(EVT_LBUTTON_UP, 0, stat_panel_on_click);
    hook_add_mask(4, stat_panel_exit);
    return 0;
}

int stat_panel_exit(event *)
{
    hook_remove(EVT_STATUS_CHANGED, 0, stat_panel_on_update);
    hook_remove(EVT_LBUTTON_DOWN, 0, stat_panel_on_click);
    hook_remove(EVT_LBUTTON_UP, 0, stat_panel_on_click);
    hook_remove_mask(4, stat_panel_exit);
    return 0;
}
