/*
** menu_panel.cpp -- the menu panel at the left edge of the window.
**
** Geometry: the title box spans the panel's width and is one character
** height plus 8 pixels high; row r's button follows below it, each button
** overlapping the one above by one pixel so that neighbours share an edge.
** When the menu has more items than rows, the last row is the more row
** ("    &>>") and each page shows rows - 1 items.
**
** Invariants:
**  1. A row is drawn again only when the text it shows changed (by its
**     checksum); a full redraw (repaint, paging) forgets what was drawn.
**  2. The row checksums and drawn flags describe exactly what is on the
**     screen, so gaps left by a shorter menu are cleared once.
**  3. Paging wraps when the first item reaches the item count, so the last
**     page is never empty.
*/
#include "framework/menu_panel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "framework/bevel.h"
#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/menu.h"
#include "framework/ptext.h"
#include "framework/stat.h"
#include "framework/svc.h"
#include "framework/wnd.h"

static const char MP_MORE[] = "    &>>";
constexpr uint32_t MP_NONE = 0xFFFFFFFFu;     /* no checksum can take this value */
constexpr int MP_ROWS = MENU_ITEMS;

static menu_buf mp_menu;
static irect    mp_rect = {0, 0, -1, -1};
static int      mp_rows;
static int      mp_first;
static int      mp_hi = -1;
static uint32_t mp_keys[MENU_ITEMS];
static uint32_t mp_sum = MP_NONE;
static uint32_t mp_title_sum = MP_NONE;
static uint32_t mp_row_sum[MP_ROWS];          /* what each row shows */
static uint8_t  mp_row_frame[MP_ROWS];        /* its raised frame is drawn */
static ipt      mp_mouse;
static int      mp_pressed = -1;              /* row pressed, -1 none */

static int mp_inset() { return bevel_margin() + bevel_width(); }

static int mp_width()
{
    int w = cfg_settings()->menu_width;
    return (w > 0 ? w : 10) * dd_char_width() + 2 * mp_inset();
}

static void mp_title_rect(irect *r)
{
    r->x0 = mp_rect.x0 + 1;
    r->y0 = mp_rect.y0;
    r->x1 = r->x0 + mp_width() - 1;
    r->y1 = r->y0 + dd_char_height() + 8 - 1;
}

void menu_panel_row_rect(int row, irect *r)
{
    irect t;
    mp_title_rect(&t);
    int h = dd_char_height() + 2 * mp_inset();
    r->x0 = t.x0;
    r->x1 = t.x1;
    r->y0 = t.y1 + 1 + row * (h - 1);
    r->y1 = r->y0 + h - 1;
}

static bool mp_has_more() { return mp_menu.count > static_cast<uint32_t>(mp_rows); }

/* Rows that show items or gaps of the page: min(rows, count). */
static int mp_page_rows() { return std::min(mp_rows, static_cast<int>(mp_menu.count)); }

static bool mp_is_more_row(int row) { return mp_has_more() && row == mp_rows - 1; }

/* The item a row shows, -1 for the more row and rows past the page. */
static int mp_row_item(int row)
{
    if (row < 0 || row >= mp_page_rows() || mp_is_more_row(row))
        return -1;
    return mp_first + row;
}

static const char *mp_row_text(int row)
{
    if (mp_is_more_row(row))
        return MP_MORE;
    int i = mp_row_item(row);
    return i >= 0 && i < static_cast<int>(mp_menu.count) ? mp_menu.items[i] : "";
}

/* A row holds a button: a non-empty item or the more row. */
static bool mp_row_button(int row)
{
    return row >= 0 && row < mp_page_rows() && mp_row_text(row)[0] != '\0';
}

static int mp_item_row(int i)
{
    int lim = mp_first + mp_page_rows() - (mp_has_more() ? 1 : 0);
    if (i < mp_first || i >= lim || i >= static_cast<int>(mp_menu.count))
        return -1;
    return i - mp_first;
}

uint32_t menu_panel_checksum(const menu_buf *m)
{
    uint32_t s = fletcher32_str(0, m->title);
    for (uint32_t i = 0; i < m->count && i < MENU_ITEMS; i++)
        s = fletcher32_str(s, m->items[i]);
    return s;
}

/* The text without a leading control character. */
static const char *mp_shown(const char *s) { return (s[0] > 0 && s[0] < 32) ? s + 1 : s; }

/* As much of a label as fits inside r's bevel: text past the button would
** lie outside what the row's fill clears, and stay when a shorter text
** replaces it. '&' marks of a label take no cell; a double-byte
** character is kept whole or left out. */
static std::string mp_fit(const char *s, const irect *r, bool marks = true)
{
    int cells = (r->x1 - r->x0 + 1 - 2 * mp_inset()) / std::max(1, dd_cell_width());
    std::string out;
    int used = 0;
    for (const char *p = s; *p;) {
        if (marks && *p == '&') {
            out.push_back(*p++);
            if (*p != '&')
                continue;
        }
        int w = dbcs_is_lead(static_cast<uint8_t>(*p)) && p[1] ? 2 : 1;
        if (used + w > cells)
            break;
        out.append(p, static_cast<size_t>(w));
        p += w;
        used += w;
    }
    return out;
}

static void mp_draw_gap(int row)
{
    irect r;
    menu_panel_row_rect(row, &r);
    if (row > 0 && mp_row_button(row - 1))
        r.y0++;
    if (mp_row_button(row + 1))
        r.y1--;
    dd_set_color(col_get(COL_PANEL_FACE));
    dd_fill_rect(&r);
    mp_row_frame[row] = 0;
}

static void mp_draw_row(int row, bool hi)
{
    if (row < 0 || row >= mp_rows)
        return;
    const char *text = mp_row_text(row);
    if (!text[0]) {
        mp_draw_gap(row);
        return;
    }
    irect r;
    menu_panel_row_rect(row, &r);
    int face = col_get(COL_PANEL_FACE);
    if (!mp_row_frame[row])
        bevel_box(&r, face, col_get(COL_PANEL_LIGHT), col_get(COL_PANEL_DARK), col_get(COL_PANEL_LINE));
    else
        bevel_fill(&r, face);
    mp_row_frame[row] = 1;
    ipt at;
    bevel_text_pos(&r, 0, &at);
    dd_set_text_pos(&at);
    dd_set_bkcolor(face);
    dd_set_color(col_get(hi ? COL_HILITE : COL_PANEL_TEXT));
    ptext_label(mp_fit(mp_shown(text), &r).c_str());
}

static void mp_draw_pressed(int row)
{
    irect r;
    menu_panel_row_rect(row, &r);
    int face = col_get(COL_PANEL_FACE);
    bevel_box_pressed(&r, face, col_get(COL_PANEL_LIGHT), col_get(COL_PANEL_DARK), col_get(COL_PANEL_LINE));
    ipt at;
    bevel_text_pos(&r, 1, &at);
    dd_set_text_pos(&at);
    dd_set_bkcolor(face);
    dd_set_color(col_get(COL_PANEL_TEXT));
    ptext_label(mp_fit(mp_shown(mp_row_text(row)), &r).c_str());
    mp_row_frame[row] = 0;
}

static void mp_redraw(bool full)
{
    if (mp_rect.x1 < mp_rect.x0)
        return;
    dd_attrs a;
    dd_attrs_save(&a);
    dd_set_bkcolor(col_get(COL_PANEL_FACE));
    dd_set_color(col_get(COL_PANEL_TEXT));
    uint32_t ts = fletcher32_str(0, mp_menu.title);
    if (full || ts != mp_title_sum) {
        irect t;
        mp_title_rect(&t);
        dd_set_color(col_get(COL_PANEL_FACE));
        dd_fill_rect(&t);
        if (t.x1 <= mp_rect.x1 && t.y1 <= mp_rect.y1) {
            ipt at;
            bevel_text_pos(&t, 1, &at);
            dd_set_text_pos(&at);
            dd_set_color(col_get(COL_PANEL_TEXT));
            dd_draw_text(mp_fit(mp_shown(mp_menu.title), &t, false).c_str());
        }
        mp_title_sum = ts;
    }
    int shown = mp_page_rows();
    for (int row = 0; row < shown; row++) {
        uint32_t s = fletcher32_str(0, mp_row_text(row));
        if (full || s != mp_row_sum[row]) {
            mp_draw_row(row, false);
            mp_row_sum[row] = s;
        }
    }
    for (int row = shown; row < mp_rows; row++) {
        if (mp_row_sum[row] != MP_NONE || mp_row_frame[row]) {
            mp_draw_gap(row);
            mp_row_sum[row] = MP_NONE;
        }
    }
    int hr = mp_item_row(mp_hi);
    if (hr >= 0)
        mp_draw_row(hr, true);
    dd_attrs_restore(&a);
    dd_flush();
}

static void mp_forget()
{
    mp_title_sum = MP_NONE;
    for (int r = 0; r < MP_ROWS; r++) {
        mp_row_sum[r] = MP_NONE;
        mp_row_frame[r] = 0;
    }
}

static uint32_t mp_key_of(const char *s)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    if (!*p)
        return 0;
    const unsigned char *amp = reinterpret_cast<const unsigned char *>(strchr(s, '&'));
    if (amp && amp[1])
        p = amp + 1;
    if (dbcs_is_lead(p[0]) && p[1])
        return dbcs_make_char(p[0], p[1]);
    return static_cast<uint32_t>(toupper(p[0]));
}

uint32_t menu_panel_hot_key(int i) { return i >= 0 && i < MENU_ITEMS ? mp_keys[i] : 0; }

void menu_panel_show(const menu_buf *m)
{
    uint32_t s = menu_panel_checksum(m);
    if (s == mp_sum && mp_hi < 0)
        return;
    if (mp_hi >= 0) {
        int r = mp_item_row(mp_hi);
        if (r >= 0)
            mp_row_sum[r] = MP_NONE;
        mp_hi = -1;
    }
    if (&mp_menu != m)
        mp_menu = *m;
    mp_menu.count = std::min<uint32_t>(mp_menu.count, MENU_ITEMS);
    mp_sum = s;
    mp_first = 0;
    for (int i = 0; i < MENU_ITEMS; i++)
        mp_keys[i] = i < static_cast<int>(mp_menu.count) ? mp_key_of(mp_menu.items[i]) : 0;
    mp_redraw(false);
}

void menu_panel_highlight(int i)
{
    dd_attrs a;
    dd_attrs_save(&a);
    int old = mp_item_row(mp_hi);
    mp_hi = i < 0 ? -1 : i;
    if (old >= 0)
        mp_draw_row(old, false);
    int r = mp_item_row(mp_hi);
    if (r >= 0)
        mp_draw_row(r, true);
    dd_attrs_restore(&a);
    dd_flush();
}

static void mp_page()
{
    if (mp_rows < 2)
        return;
    mp_first += mp_rows - 1;
    if (mp_first >= static_cast<int>(mp_menu.count))
        mp_first = 0;
    mp_forget();
    mp_redraw(true);
}

/* ---- Events ------------------------------------------------------------- */

int menu_panel_on_layout(event *e)
{
    if (e->type == EVT_REPAINT) {
        irect area = {static_cast<int32_t>(e->p[0]), static_cast<int32_t>(e->p[1]),
                      static_cast<int32_t>(e->p[2]), static_cast<int32_t>(e->p[3])};
        stat_panel_repaint(&area);
        if (mp_rect.x1 >= mp_rect.x0 && irect_overlap(&area, &mp_rect)) {
            dd_set_color(col_get(COL_PANEL_FACE));
            dd_fill_rect(&mp_rect);
            mp_first = 0;
            mp_forget();
            mp_redraw(true);
        }
        return 0;
    }
    /* Layout: the panel takes the left column, the status panel the bottom
       of it; the handlers after this one get what lies right of it. */
    irect c = {static_cast<int32_t>(e->p[0]), static_cast<int32_t>(e->p[1]), 0, static_cast<int32_t>(e->p[3])};
    c.x1 = c.x0 + mp_width() + 2;
    stat_panel_layout(&c);
    mp_rect = c;
    e->p[0] = static_cast<uint32_t>(mp_rect.x1 + 1);
    mp_rows = 0;
    for (int r = MP_ROWS - 1; r >= 1; r--) {
        irect rr;
        menu_panel_row_rect(r, &rr);
        if (rr.y1 < mp_rect.y1) {
            mp_rows = r + 1;
            break;
        }
    }
    mp_first = 0;
    mp_forget();
    return 0;
}

/* The row whose button holds p strictly between its top and bottom. */
static int mp_row_at(const ipt *p)
{
    if (!irect_contains(p, &mp_rect))
        return -1;
    for (int row = 0; row < mp_page_rows(); row++) {
        irect r;
        menu_panel_row_rect(row, &r);
        if (p->y > r.y0 && p->y < r.y1)
            return mp_row_button(row) ? row : -1;
    }
    return -1;
}

static void mp_release_look()
{
    if (mp_pressed < 0)
        return;
    int row = mp_pressed;
    mp_pressed = -1;
    dd_attrs a;
    dd_attrs_save(&a);
    mp_draw_row(row, mp_item_row(mp_hi) == row);
    dd_attrs_restore(&a);
    dd_flush();
}

static void mp_press(int row)
{
    dd_attrs a;
    dd_attrs_save(&a);
    mp_release_look();
    mp_pressed = row;
    mp_draw_pressed(row);
    dd_attrs_restore(&a);
    dd_flush();
}

int menu_panel_on_down(event *e)
{
    ipt p = {static_cast<int32_t>(e->p[0]), static_cast<int32_t>(e->p[1])};
    mp_mouse = p;
    int row = mp_row_at(&p);
    if (row >= 0)
        mp_press(row);
    return 0;
}

int menu_panel_on_move(event *e)
{
    mp_mouse = {static_cast<int32_t>(e->p[0]), static_cast<int32_t>(e->p[1])};
    if (mp_pressed < 0)
        return 0;
    int row = mp_row_at(&mp_mouse);
    if (row < 0)
        mp_release_look();
    else if (row != mp_pressed)
        mp_press(row);
    return 0;
}

int menu_panel_on_click(event *e)
{
    mp_mouse = {static_cast<int32_t>(e->p[0]), static_cast<int32_t>(e->p[1])};
    if (mp_pressed < 0)
        return 0;
    int row = mp_pressed;
    mp_release_look();
    if (mp_is_more_row(row)) {
        mp_page();
        return 0;
    }
    int i = mp_row_item(row);
    if (i >= 0 && i < static_cast<int>(mp_menu.count) && mp_menu.items[i][0]) {
        event pick = {EVT_MENU_ITEM, {static_cast<uint32_t>(i), 0, 0, 0, 0, 0}};
        qenter(&pick);
    }
    return 0;
}

int menu_panel_on_key(event *e)
{
    uint8_t ch = evt_key_char(e);
    if (!ch)
        return 0;
    uint32_t k = dbcs_is_lead(ch) ? dbcs_make_char(ch, evt_key_char2(e)) : static_cast<uint32_t>(toupper(ch));
    for (uint32_t i = 0; i < mp_menu.count; i++) {
        if (mp_keys[i] == k) {
            event pick = {EVT_MENU_ITEM, {i, 0, 0, 0, 0, 0}};
            qenter(&pick);
            return 0;
        }
    }
    if (ch == '>' && mp_has_more())
        mp_page();
    return 0;
}

/* ---- Start and end ------------------------------------------------------ */

int menu_panel_init()
{
    menu_clear(&mp_menu);
    mp_sum = MP_NONE;
    mp_hi = -1;
    mp_pressed = -1;
    mp_forget();
    hook_add(EVT_REPAINT, 0, menu_panel_on_layout);
    hook_add(EVT_RESIZE, 0, menu_panel_on_layout);
    hook_add(EVT_MOUSE_MOVE, 0, menu_panel_on_move);
    hook_add(EVT_KEY, 0, menu_panel_on_key);
    hook_add(EVT_LBUTTON_DOWN, 0, menu_panel_on_down);
    hook_add(EVT_LBUTTON_UP, 0, menu_panel_on_click);
    hook_add_mask(4, menu_panel_exit);
    return stat_panel_init();
}

int menu_panel_exit(event *)
{
    hook_remove(EVT_REPAINT, 0, menu_panel_on_layout);
    hook_remove(EVT_RESIZE, 0, menu_panel_on_layout);
    hook_remove(EVT_MOUSE_MOVE, 0, menu_panel_on_move);
    hook_remove(EVT_KEY, 0, menu_panel_on_key);
    hook_remove(EVT_LBUTTON_DOWN, 0, menu_panel_on_down);
    hook_remove(EVT_LBUTTON_UP, 0, menu_panel_on_click);
    hook_remove_mask(4, menu_panel_exit);
    return 0;
}

const menu_buf *menu_panel_menu() { return &mp_menu; }
void menu_panel_rect(irect *out) { *out = mp_rect; }
int  menu_panel_rows() { return mp_rows; }
int  menu_panel_first() { return mp_first; }
int  menu_panel_hi() { return mp_hi; }
