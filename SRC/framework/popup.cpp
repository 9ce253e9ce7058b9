/*
** popup.cpp -- saved screen rectangles, the framed text panel and popups.
**
** Invariants:
**  1. The popup stack holds every open popup, newest first; each has its
**     frame, the screen saved under that frame and an owned copy of its text,
**     all in the long-lived pool.
**  2. The handlers of events 2, 48 and 32 are registered exactly while the
**     stack is not empty.
**  3. Popups are put back newest first, so every saved rectangle goes back
**     over the screen it was taken from.
**  4. A popup is released only by a close request (37, 41), by the return to
**     the main menu (32) or at exit: a back-one-level event leaves it to the
**     code that opened it, which still holds it.
*/
#include "framework/popup.h"

#include <cstring>
#include <string>
#include <vector>

#include "framework/bevel.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/stack.h"

/* ---- Saved rectangles --------------------------------------------------- */

int scr_save(scr_rec *rec, const irect *r)
{
    if (!rec)
        return -1;
    rec->rect = *r;
    return dd_save_rect(r, &rec->saved);
}

void scr_restore(const scr_rec *rec)
{
    if (!rec->saved.handle)
        return;
    ipt at = {rec->rect.x0 < rec->rect.x1 ? rec->rect.x0 : rec->rect.x1,
              rec->rect.y0 < rec->rect.y1 ? rec->rect.y0 : rec->rect.y1};
    dd_restore_rect(&at, &rec->saved);
}

void scr_free(scr_rec *rec) { dd_free_save(&rec->saved); }

/* ---- Framed text panel -------------------------------------------------- */

static int tpanel_inset() { return bevel_margin() + bevel_width(); }

static void tpanel_cursor(const tpanel *p)
{
    if (p->flags & TPANEL_NO_CURSOR)
        return;
    int k = tpanel_inset(), cw = dd_cell_width(), rh = dd_cell_height();
    irect c = {p->frame.x0 + k + p->ccol * cw, p->frame.y0 + k + p->crow * rh, 0, 0};
    c.x1 = c.x0 + cw - 1;
    c.y1 = c.y0 + dd_char_height() - 1;
    dd_attrs keep;
    dd_attrs_save(&keep);
    dd_set_linestyle(3);
    dd_set_color(col_get(COL_DLG_LIGHT));
    dd_fill_rect(&c);
    dd_attrs_restore(&keep);
}

void tpanel_setup(tpanel *p, const irect *r, uint32_t flags)
{
    int k = tpanel_inset(), cw = dd_cell_width(), rh = dd_cell_height();
    p->frame = *r;
    p->flags = flags;
    p->fg = col_get(COL_DLG_TEXT);
    p->bg = col_get(COL_DLG_BG);
    p->cols = (r->x1 - r->x0 + 1 - 2 * k) / cw;
    p->rows = (r->y1 - r->y0 + 1 - 2 * k) / rh;
    p->ccol = p->crow = 0;
    bevel_box(r, col_get(COL_DLG_BG), col_get(COL_DLG_LIGHT), col_get(COL_DLG_DIM), col_get(COL_DLG_LINE));
    tpanel_cursor(p);
}

/* One line at panel row `row`: a style byte below 32 first, then its text. */
static void tpanel_line(const tpanel *p, int row, int style, const char *text, int len)
{
    int cw = dd_cell_width(), rh = dd_cell_height();
    int y = p->frame.y0 + tpanel_inset() + row * rh;
    irect line = {p->frame.x0 + 5, y, p->frame.x1 - 5, y + rh - 1};
    dd_attrs keep;
    dd_attrs_save(&keep);
    dd_set_linestyle(0);
    int x = line.x0;
    if (style & 3) {
        /* 1 sunken: dark left and top; 2 raised: light */
        int dark = col_get(COL_PANEL_DARK), light = col_get(COL_PANEL_LIGHT);
        bevel_edge(&line, style & 1 ? dark : light, style & 1 ? light : dark);
        x += 2;
    }
    if (style & 4) {
        int room = line.x1 - line.x0 + 1 - len * cw;
        x = line.x0 + (room > 0 ? room / 2 : 0);
    }
    char buf[256];
    int n = len < static_cast<int>(sizeof buf) - 1 ? len : static_cast<int>(sizeof buf) - 1;
    memcpy(buf, text, static_cast<size_t>(n));
    buf[n] = '\0';
    dd_attrs_restore(&keep);
    ipt at = {x, y};
    bevel_text(&at, buf, style & 8 ? col_get(COL_HILITE) : style & 16 ? col_get(COL_DLG_DIM) : p->fg, p->bg);
}

void tpanel_print(tpanel *p, const char *text)
{
    char line[256];
    int len = 0, style = 0;
    tpanel_cursor(p);
    auto flush = [&]() {
        if (len > 0 || style)
            tpanel_line(p, p->crow, style, line, len);
        len = 0;
        style = 0;
    };
    auto next_row = [&]() {
        flush();
        p->ccol = 0;
        if (++p->crow >= p->rows) {
            /* past the last row: the panel starts again empty */
            bevel_fill(&p->frame, p->bg);
            p->crow = 0;
        }
    };
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text); s && *s; s++) {
        if (*s == '\n') {
            next_row();
            continue;
        }
        if (*s < 32 && *s != '\t') {
            if (p->ccol == 0 && len == 0)
                style = *s;
            continue;
        }
        int blanks = *s == '\t' ? 8 - p->ccol % 8 : 1;
        for (int i = 0; i < blanks; i++) {
            if (p->ccol >= p->cols)
                next_row();
            if (len < static_cast<int>(sizeof line))
                line[len++] = *s == '\t' ? ' ' : static_cast<char>(*s);
            p->ccol++;
        }
    }
    flush();
    tpanel_cursor(p);
    dd_flush();
}

/* ---- Popups ------------------------------------------------------------- */

struct popup_rec {
    int32_t column, row;
    irect   frame;
    scr_rec save;
    tpanel  panel;
    char   *text;
};

static lst *popup_stack;       /* of popup_rec, newest first */

static int popup_open(event *e);
static int popup_close(event *e);
static int popup_on_close_all(event *e);
static int popup_close_all(event *e);
static int popup_on_repaint(event *e);
static int popup_on_font(event *e);

void popup_text_size(const char *text, int *cols, int *lines)
{
    int w = 0, widest = 0, n = 1;
    int at_start = 1;
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text); s && *s; s++) {
        if (*s == '\n') {
            n++;
            w = 0;
            at_start = 1;
            continue;
        }
        if (*s == '\t')
            w += 8;
        else if (!(at_start && *s < 32))
            w++;
        at_start = 0;
        if (w > widest)
            widest = w;
    }
    *cols = widest;
    *lines = n;
}

/* Rows the text takes in a panel of `cols` columns, wrapped as the panel
** prints it. */
static int popup_wrapped_rows(const char *text, int cols)
{
    int rows = 1, col = 0;
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text); s && *s; s++) {
        if (*s == '\n') {
            rows++;
            col = 0;
            continue;
        }
        if (*s < 32 && *s != '\t')
            continue;
        int blanks = *s == '\t' ? 8 - col % 8 : 1;
        for (int i = 0; i < blanks; i++) {
            if (col >= cols) {
                rows++;
                col = 0;
            }
            col++;
        }
    }
    return rows;
}

/* Turns into line breaks the blanks where a line would run past `cols`
** columns, so that the panel wraps between words; a word longer than a line
** is still cut where the panel cuts it. A blank becomes '\n' in place. */
static void popup_break_words(std::string *text, int cols)
{
    int    col = 0;
    size_t blank = std::string::npos;
    for (size_t i = 0; i < text->size(); i++) {
        unsigned char c = static_cast<unsigned char>((*text)[i]);
        if (c == '\n') {
            col = 0;
            blank = std::string::npos;
            continue;
        }
        if (c < 32 && c != '\t')
            continue;
        int w = c == '\t' ? 8 - col % 8 : 1;
        if (col + w > cols) {
            if (c == ' ' || blank != std::string::npos) {
                /* the line ends at this blank or the last one; what follows
                ** is measured again on the next line */
                if (c != ' ')
                    i = blank;
                (*text)[i] = '\n';
                col = 0;
                blank = std::string::npos;
                continue;
            }
            col = 0;                /* the panel cuts the word here */
        }
        if (c == ' ')
            blank = i;
        col += w;
    }
}

/* Columns of the widest popup the viewport takes. */
static int popup_fit_cols()
{
    int k = 2 * (bevel_margin() + bevel_width());
    irect vp;
    dd_get_viewport(&vp);
    return (vp.x1 - vp.x0 + 1 - k) / dd_cell_width() - 1;
}

/* The text as the panel prints it: with breaks between words where a line
** is wider than fit columns (cols the widest), else as it is. */
static std::string popup_wrapped_text(const char *text, int cols, int fit)
{
    std::string out = text ? text : "";
    if (cols > fit && fit > 0)
        popup_break_words(&out, fit + 1);
    return out;
}

void popup_frame(int column, int row, const char *text, irect *out)
{
    int cols, lines;
    popup_text_size(text, &cols, &lines);
    int k = 2 * (bevel_margin() + bevel_width());
    irect vp;
    dd_get_viewport(&vp);
    /* a line wider than the screen wraps: the popup takes the whole width
    ** and the rows the wrapped text needs, or it would print past its last
    ** row and start again empty, losing the text */
    int fit = popup_fit_cols();
    if (cols > fit && fit > 0) {
        lines = popup_wrapped_rows(popup_wrapped_text(text, cols, fit).c_str(), fit + 1);
        cols  = fit;
    }
    ipt a, b;
    dd_cell_to_pixel(column, row, &a);
    dd_cell_to_pixel(column + cols, row + lines - 1, &b);
    irect f = {a.x, a.y, b.x + dd_cell_width() + k - 1, b.y + dd_cell_height() + k - 1};
    if (f.x1 > vp.x1) {
        f.x0 -= f.x1 - vp.x1;
        f.x1 = vp.x1;
    }
    if (f.y1 > vp.y1) {
        f.y0 -= f.y1 - vp.y1;
        f.y1 = vp.y1;
    }
    if (f.x0 < vp.x0)
        f.x0 = vp.x0;
    if (f.y0 < vp.y0)
        f.y0 = vp.y0;
    *out = f;
}

static void popup_draw(popup_rec *p)
{
    tpanel_setup(&p->panel, &p->frame, TPANEL_NO_CURSOR);
    int cols, lines;
    popup_text_size(p->text, &cols, &lines);
    tpanel_print(&p->panel, popup_wrapped_text(p->text, cols, popup_fit_cols()).c_str());
}

/* The popups' frames are kept clear of the marks drawn beneath them (the
** cross-hair, carets); called only while those marks are off. */
static void popup_covers()
{
    std::vector<irect> r;
    for (void *q = lst_first(popup_stack, nullptr); q; q = lst_next(q, nullptr))
        r.push_back(static_cast<popup_rec *>(q)->frame);
    dd_cover_set(r.data(), static_cast<int>(r.size()));
}

static void popup_release(popup_rec *p)
{
    scr_free(&p->save);
    efree_keep(p->text);
    p->text = nullptr;
}

static void popup_hooks(int on)
{
    if (on) {
        hook_add_mask(2, popup_close_all);
        hook_add(EVT_FONT, 0, popup_on_font);
        hook_add(EVT_REPAINT, 0, popup_on_repaint);
    } else {
        hook_remove_mask(2, popup_close_all);
        hook_remove(EVT_FONT, 0, popup_on_font);
        hook_remove(EVT_REPAINT, 0, popup_on_repaint);
    }
}

static void popup_queue(uint32_t type)
{
    event e = {type, {0, 0, 0, 0, 0, 0}};
    qenter(&e);
}

static int popup_open(event *e)
{
    const popup_req *req = static_cast<const popup_req *>(evt_ptr_get(e, 0));
    if (!req || !req->text)
        return 0;
    int first = lst_is_empty(popup_stack);
    if (!popup_stack && !(popup_stack = lst_create()))
        return 0;
    popup_rec rec = {};
    rec.column = req->column;
    rec.row = req->row;
    size_t n = strlen(req->text) + 1;
    rec.text = static_cast<char *>(emalloc_keep(static_cast<uint32_t>(n)));
    if (!rec.text)
        return 0;
    memcpy(rec.text, req->text, n);
    popup_frame(rec.column, rec.row, rec.text, &rec.frame);
    popup_rec *p = static_cast<popup_rec *>(lst_push(popup_stack, &rec, sizeof rec));
    if (!p) {
        efree_keep(rec.text);
        return 0;
    }
    cur_marks_hide();
    if (scr_save(&p->save, &p->frame) != 0)
        p->save.saved = {};
    popup_draw(p);
    popup_covers();
    cur_marks_show();
    if (first) {
        popup_hooks(1);
        popup_queue(EVT_FORM_OPEN);
    }
    return 0;
}

/* Puts back and releases the newest popup: 0, or -1 when none is open. */
static int popup_close_top()
{
    popup_rec *p = popup_stack ? static_cast<popup_rec *>(lst_first(popup_stack, nullptr)) : nullptr;
    if (!p)
        return -1;
    cur_marks_hide();
    scr_restore(&p->save);
    popup_release(p);
    lst_pop(popup_stack);
    popup_covers();
    cur_marks_show();
    return 0;
}

static int popup_close(event *)
{
    if (popup_close_top() != 0)
        return 0;
    if (lst_is_empty(popup_stack)) {
        popup_hooks(0);
        popup_queue(EVT_FORM_CLOSE);
    }
    return 0;
}

static int popup_on_close_all(event *e)
{
    while (!lst_is_empty(popup_stack))
        popup_close(e);
    return 0;
}

/* Return to the main menu: every popup goes, without the closing notice. */
static int popup_close_all(event *)
{
    while (popup_close_top() == 0) {
    }
    popup_hooks(0);
    return 0;
}

static int popup_on_repaint(event *e)
{
    int resave = evt_repaint_hits_view(e);
    for (void *q = lst_last(popup_stack, nullptr); q; q = lst_prev(q, nullptr)) {
        popup_rec *p = static_cast<popup_rec *>(q);
        if (resave) {
            scr_free(&p->save);
            if (scr_save(&p->save, &p->frame) != 0)
                p->save.saved = {};
        }
        popup_draw(p);
    }
    return 0;
}

/* A new font changes every frame: the screen goes back newest first, then
** each popup is laid out, saved and drawn again oldest first. */
static int popup_on_font(event *)
{
    cur_marks_hide();
    for (void *q = lst_first(popup_stack, nullptr); q; q = lst_next(q, nullptr))
        scr_restore(&static_cast<popup_rec *>(q)->save);
    for (void *q = lst_last(popup_stack, nullptr); q; q = lst_prev(q, nullptr)) {
        popup_rec *p = static_cast<popup_rec *>(q);
        scr_free(&p->save);
        popup_frame(p->column, p->row, p->text, &p->frame);
        if (scr_save(&p->save, &p->frame) != 0)
            p->save.saved = {};
        popup_draw(p);
    }
    popup_covers();
    cur_marks_show();
    return 0;
}

int popup_init()
{
    hook_add(EVT_POPUP_OPEN, 0, popup_open);
    hook_add(EVT_POPUP_CLOSE, 0, popup_close);
    hook_add(EVT_POPUP_CLOSE_ALL, 0, popup_on_close_all);
    hook_add_mask(4, popup_exit);
    return 0;
}

int popup_exit(event *e)
{
    popup_close_all(e);
    lst_destroy(popup_stack);
    popup_stack = nullptr;
    hook_remove(EVT_POPUP_OPEN, 0, popup_open);
    hook_remove(EVT_POPUP_CLOSE, 0, popup_close);
    hook_remove(EVT_POPUP_CLOSE_ALL, 0, popup_on_close_all);
    hook_remove_mask(4, popup_exit);
    return 0;
}

static void popup_send(uint32_t type, const popup_req *req)
{
    event e = {type, {0, 0, 0, 0, 0, 0}};
    if (req)
        evt_ptr_set(&e, 0, req);
    evt_dispatch(&e);
}

int popup_push(int row, int column, const char *text)
{
    int before = popup_count();
    popup_req req = {column, row, text};
    popup_send(EVT_POPUP_OPEN, &req);
    return popup_count() > before ? 0 : -1;
}

int popup_pop()
{
    int before = popup_count();
    popup_send(EVT_POPUP_CLOSE, nullptr);
    return popup_count() < before ? 0 : -1;
}

int popup_pop_all()
{
    popup_send(EVT_POPUP_CLOSE_ALL, nullptr);
    return 0;
}

int popup_count() { return static_cast<int>(lst_count(popup_stack)); }
