/*
** gp.cpp -- dialog panels: layout, drawing, focus and the dialog loop.
**
** Cells: field rows and columns count from the text cell of the graphics
** area's top-left pixel; panel_cell_to_pixel turns them into pixels.
**
** Invariants:
**  1. A field's value is emptied once, when its dialog opens, unless its
**     picture shows the value (d) or it is a choice: redrawing never loses
**     what the user typed, and a button keeps its caption.
**  2. Only fields whose checksum changed are drawn again while the dialog
**     runs; the whole dialog is drawn on opening and on a repaint.
**  3. Once the field array's end marker says the form was abandoned, the
**     loop and the editors return at once and nothing of the fields (whose
**     labels and pictures are gone) is drawn any more.
**  4. The caret is closed however the loop is left, so the blink timer never
**     reaches a dialog that no longer exists.
**  5. The line editor's state is the innermost running dialog's: a dialog
**     puts back the state it found before anything of the dialog around it
**     runs again, so that dialog's editor, and its caret drawn from that
**     state, never go on with the text or the cells of another form.
*/
#include "framework/gp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/bevel.h"
#include "framework/cmd.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/ptext.h"
#include "framework/svc.h"

/* ---- Fields --------------------------------------------------------------- */

static const form_field *gp_end_marker(const dialog *d)
{
    return d->fields ? d->fields + d->count : nullptr;
}

int dlg_dead(const dialog *d)
{
    const form_field *m = gp_end_marker(d);
    return m && (m->flags & FORM_FIELDS_DEAD) ? 1 : 0;
}

int dlg_field_active(const form_field *f)
{
    return f->value && f->size > 0 && !(f->flags & FLD_DISABLED) &&
           (f->flags & (FLD_CHOICE | FLD_TEXT | FLD_DECIMAL | FLD_INTEGER));
}

static bool gp_is_button(const form_field *f)
{
    return (f->flags & FLD_BUTTON) && !(f->flags & (FLD_CHOICE | FLD_TEXT | FLD_DECIMAL | FLD_INTEGER));
}

/* The options of a choice field's picture: after the first apostrophe,
** separated by '|', up to the closing apostrophe. */
static const char *gp_options_start(const form_field *f)
{
    if (!f->picture)
        return nullptr;
    const char *q = strchr(f->picture, '\'');
    return q ? q + 1 : nullptr;
}

int dlg_option_count(const form_field *f)
{
    const char *p = gp_options_start(f);
    if (!p)
        return 0;
    int n = 1;
    for (; *p && *p != '\''; p++)
        n += *p == '|';
    return n;
}

int dlg_option_text(const form_field *f, int i, char *out, int size)
{
    const char *p = gp_options_start(f);
    out[0] = '\0';
    if (!p || i < 0)
        return -1;
    for (int k = 0; k < i; k++) {
        while (*p && *p != '\'' && *p != '|')
            p++;
        if (*p != '|')
            return -1;
        p++;
    }
    int n = 0;
    while (p[n] && p[n] != '\'' && p[n] != '|')
        n++;
    n = std::min(n, size - 1);
    memcpy(out, p, static_cast<size_t>(n));
    out[n] = '\0';
    return 0;
}

/* The current option, within the options. */
int dlg_choice_index(const form_field *f)
{
    int n = dlg_option_count(f);
    int i = f->value ? static_cast<int8_t>(*static_cast<const char *>(f->value)) : 0;
    return i < 0 || i >= n ? 0 : i;
}

static int gp_widest_option(const form_field *f)
{
    int w = 0, n = dlg_option_count(f);
    char t[FLD_REC_TEXT];
    for (int i = 0; i < n; i++) {
        dlg_option_text(f, i, t, sizeof t);
        w = std::max(w, dd_label_len(t));
    }
    return w;
}

/* A push button's caption with a cell of margin on either side. */
static int gp_button_cells(const form_field *f)
{
    int text = f->value ? dd_label_len(static_cast<const char *>(f->value)) : 0;
    return std::max(static_cast<int>(f->size), text + 2);
}

int dlg_value_width(const form_field *f)
{
    if (f->flags & FLD_CHOICE)
        return gp_widest_option(f);
    if (f->flags & FLD_BUTTON)
        return gp_button_cells(f);
    return static_cast<int>(f->size);
}

void dlg_value_pos(const dialog *, const form_field *f, int *column, int *row)
{
    *column = f->column + static_cast<int>(f->label_width) + ((f->flags & FLD_CHOICE) ? 2 : 0);
    *row = f->row;
}

void dlg_cell_rect(int column, int row, int cells, irect *out)
{
    ipt c = {column, row}, p;
    panel_cell_to_pixel(&c, &p);
    out->x0 = p.x;
    out->y0 = p.y;
    out->x1 = p.x + std::max(cells, 1) * dd_cell_width() - 1;
    out->y1 = p.y + dd_char_height() - 1;
}

void dlg_value_rect(const dialog *d, const form_field *f, irect *out)
{
    int c, r;
    dlg_value_pos(d, f, &c, &r);
    dlg_cell_rect(c, r, dlg_value_width(f), out);
}

static void gp_marker_rect(const form_field *f, irect *out)
{
    dlg_cell_rect(f->column + static_cast<int>(f->label_width), f->row, 2, out);
}

/* A push button: its value cells with the bevel round the caption and,
** below the caption, room for its hot-key underline also pressed (the
** caption then moves down). Above its row it takes no more than half the
** gap between rows, so that the field on the row above keeps its frame. */
void dlg_button_rect(const dialog *d, const form_field *f, irect *out)
{
    dlg_value_rect(d, f, out);
    int k = bevel_margin() + bevel_width();
    out->y0 -= std::min(k, (dd_cell_height() - dd_char_height()) / 2);
    out->y1 = out->y0 + 2 * k + bevel_width() + dd_char_height() + 1;
}

uint32_t dlg_field_checksum(const form_field *f)
{
    uint32_t s = 0;
    if (f->label)
        s = fletcher32(s, f->label, f->label_len);
    if (f->value && f->size)
        s = fletcher32(s, f->value, f->size);
    return fletcher32(s, &f->flags, sizeof f->flags);
}

void dlg_announce_field(uint32_t n)
{
    event e = {EVT_HELP_CONTEXT, {n, 0, 0, 0, 0, 0}};
    qenter(&e);
}

void dlg_refresh_all(dialog *d)
{
    for (int i = 0; i < d->count && !dlg_dead(d); i++)
        if (d->fields[i].on_refresh)
            d->fields[i].on_refresh();
}

/* ---- Layout --------------------------------------------------------------- */

static int gp_box_inset() { return bevel_width() + bevel_margin(); }

/* The frame holds every field where its record places it (the frame grows,
** the fields never move) and, on the row two below the last field, the
** accept and cancel boxes at its right: each box its caption with a cell of
** margin, a cell apart. A heading (a label without a value) lies within the
** frame too. */
void dlg_layout(dialog *d)
{
    panel_origin_update();
    const form_field *f0 = &d->fields[0];
    int minc = f0->column, minr = f0->row, maxr = f0->row, maxc = f0->column;
    for (int i = 0; i < d->count; i++) {
        const form_field *f = &d->fields[i];
        int vw = (f->flags & FLD_CHOICE) && f->value ? gp_widest_option(f) + 2 : dlg_value_width(f);
        if (!f->value)
            vw = 0;
        minc = std::min(minc, static_cast<int>(f->column));
        minr = std::min(minr, static_cast<int>(f->row));
        maxr = std::max(maxr, static_cast<int>(f->row));
        maxc = std::max(maxc, f->column + static_cast<int>(f->label_width) + vw);
    }
    maxr += 2;                              /* the row of the two boxes */
    int lc = dd_label_len(msg_get(774)) + 1;    /* caption and margin */
    int la = dd_label_len(msg_get(773)) + 1;
    maxc = std::max(maxc, minc + la + 1 + lc);
    int cw = dd_cell_width(), rh = dd_cell_height(), ch = dd_char_height();
    int k = gp_box_inset() + 2;
    ipt c0 = {minc, minr}, c1 = {maxc, maxr}, p0, p1;
    panel_cell_to_pixel(&c0, &p0);
    panel_cell_to_pixel(&c1, &p1);

    int bk = gp_box_inset(), half = ch / 2;
    irect cr, ar;
    dlg_cell_rect(maxc - lc, maxr, lc, &cr);
    dlg_cell_rect(maxc - lc - 1 - la, maxr, la, &ar);
    for (irect *r : {&cr, &ar}) {
        r->y0 = r->y0 - half - bk;
        /* the caption and, below it, its hot-key underline also pressed */
        r->y1 = r->y0 + 2 * bk + bevel_width() + ch + 1;
        r->x0 -= bk;
        r->x1 += bk;
    }
    d->cancel = cr;
    d->accept = ar;
    d->frame = {p0.x - k, p0.y - k, p1.x + cw - 1 + k, std::max(p1.y + rh - 1 + k, cr.y1 + 2)};
}

void dlg_relayout(dialog *d) { dlg_layout(d); }

int dlg_init(dialog *d, form_field *fields, uint32_t flags)
{
    if (!d || !fields)
        return -1;
    cur_obj caret = d->caret;
    memset(d, 0, sizeof *d);
    d->caret = caret;
    d->state = flags;
    d->fields = fields;
    d->focus = -1;
    while (fields[d->count].record != 0)
        d->count++;
    dlg_layout(d);
    return 0;
}

/* ---- Drawing --------------------------------------------------------------- */

static void gp_box(const irect *r, bool pressed, int face, int light, int dark, int line)
{
    if (pressed)
        bevel_box_pressed(r, col_get(face), col_get(light), col_get(dark), col_get(line));
    else
        bevel_box(r, col_get(face), col_get(light), col_get(dark), col_get(line));
}

static void gp_draw_box_text(const irect *r, bool pressed, const char *text)
{
    ipt at;
    bevel_text_pos(r, pressed, &at);
    /* centred in the box's width */
    int w = dd_label_len(text) * dd_cell_width();
    int inner = r->x1 - r->x0 + 1;
    at.x = r->x0 + (inner - w) / 2 + (pressed ? bevel_width() / 2 : 0);
    dd_set_text_pos(&at);
    dd_set_bkcolor(col_get(COL_BTN_FACE));
    dd_set_color(col_get(COL_DLG_TEXT));
    ptext_label(text);
}

static void gp_draw_accept(dialog *d, bool pressed)
{
    gp_box(&d->accept, pressed, COL_BTN_FACE, COL_BTN_LIGHT, COL_BTN_DARK, COL_LIST_LINE);
    gp_draw_box_text(&d->accept, pressed, msg_get(773));
}

static void gp_draw_cancel(dialog *d, bool pressed)
{
    gp_box(&d->cancel, pressed, COL_BTN_FACE, COL_BTN_LIGHT, COL_BTN_DARK, COL_LIST_LINE);
    gp_draw_box_text(&d->cancel, pressed, msg_get(774));
}

void dlg_press_accept(dialog *d) { gp_draw_accept(d, true); }
void dlg_release_accept(dialog *d) { gp_draw_accept(d, false); }
void dlg_press_cancel(dialog *d) { gp_draw_cancel(d, true); }
void dlg_release_cancel(dialog *d) { gp_draw_cancel(d, false); }

int dlg_hit_accept(const dialog *d, int x, int y)
{
    ipt p = {x, y};
    return irect_contains(&p, &d->accept);
}

int dlg_hit_cancel(const dialog *d, int x, int y)
{
    ipt p = {x, y};
    return irect_contains(&p, &d->cancel);
}

/* The line of a label across the dialog. */
static void gp_label_line(const dialog *d, const form_field *f, irect *out)
{
    irect c;
    dlg_cell_rect(f->column, f->row, 1, &c);
    *out = {d->frame.x0 + 5, c.y0 - 1, d->frame.x1 - 5, c.y1 + 1};
}

static void gp_draw_label(const dialog *d, const form_field *f)
{
    if (!f->label || !f->label[0])
        return;
    const char *text = f->label;
    uint8_t style = 0;
    if (static_cast<unsigned char>(text[0]) < 16) {
        style = static_cast<uint8_t>(text[0]);
        text++;
    }
    irect c;
    dlg_cell_rect(f->column, f->row, 1, &c);
    ipt at = {c.x0, c.y0};
    if (style & DLG_LABEL_CENTRE)
        at.x = (d->frame.x0 + d->frame.x1 + 1) / 2 - dd_label_len(text) * dd_cell_width() / 2;
    int colour = (f->flags & FLD_DISABLED) ? COL_DLG_DIM : (style & DLG_LABEL_HILITE) ? COL_HILITE : COL_DLG_TEXT;
    dd_set_text_pos(&at);
    dd_set_bkcolor(col_get(COL_DLG_BG));
    dd_set_color(col_get(colour));
    ptext_label(text);
    /* the box goes round the line after the text, which would cover it */
    if (style & (DLG_LABEL_SUNKEN | DLG_LABEL_RAISED)) {
        irect line;
        gp_label_line(d, f, &line);
        int lt = col_get((style & DLG_LABEL_SUNKEN) ? COL_PANEL_DARK : COL_PANEL_LIGHT);
        int rb = col_get((style & DLG_LABEL_SUNKEN) ? COL_PANEL_LIGHT : COL_PANEL_DARK);
        bevel_edge(&line, lt, rb);
    }
}

static void gp_sunken_frame(const irect *r)
{
    irect f = {r->x0 - 1, r->y0 - 1, r->x1 + 1, r->y1 + 1};
    bevel_edge(&f, col_get(COL_PANEL_DARK), col_get(COL_PANEL_LIGHT));
}

void dlg_value_text(const form_field *f, const irect *v, const char *text, int clear)
{
    if (clear) {
        dd_set_color(col_get(COL_DLG_BG));
        dd_fill_rect(v);
    }
    ipt at = {v->x0, v->y0};
    dd_set_text_pos(&at);
    dd_set_bkcolor(col_get(COL_DLG_BG));
    dd_set_color(col_get((f->flags & FLD_DISABLED) ? COL_DLG_DIM : COL_DLG_TEXT));
    ptext_draw_n(text, dlg_value_width(f));
}

static void gp_draw_marker(const form_field *f, bool pressed)
{
    irect m;
    gp_marker_rect(f, &m);
    gp_box(&m, pressed, COL_BTN_FACE, COL_BTN_LIGHT, COL_BTN_DARK, COL_LIST_LINE);
    bevel_arrow(&m, col_get((f->flags & FLD_DISABLED) ? COL_BTN_DARK : COL_ARROW));
}

static void gp_draw_choice_text(const dialog *d, const form_field *f)
{
    char t[FLD_REC_TEXT];
    dlg_option_text(f, dlg_choice_index(f), t, sizeof t);
    irect v;
    dlg_value_rect(d, f, &v);
    dlg_value_text(f, &v, t, 1);
    /* the first character is underlined: typing a letter picks an option */
    int y = v.y1;
    dd_set_color(col_get(COL_DLG_TEXT));
    dd_line(v.x0, y, v.x0 + dd_cell_width() - 1, y);
}

static void gp_draw_field(const dialog *d, const form_field *f)
{
    gp_draw_label(d, f);
    if (!f->value || f->size == 0)
        return;
    if (f->flags & FLD_CHOICE) {
        gp_draw_marker(f, false);
        gp_draw_choice_text(d, f);
        return;
    }
    if (gp_is_button(f)) {
        irect b;
        dlg_button_rect(d, f, &b);
        gp_box(&b, false, COL_BTN_FACE, COL_BTN_LIGHT, COL_BTN_DARK, COL_LIST_LINE);
        dd_set_bkcolor(col_get(COL_BTN_FACE));
        gp_draw_box_text(&b, false, static_cast<const char *>(f->value));
        return;
    }
    irect v;
    dlg_value_rect(d, f, &v);
    dlg_value_text(f, &v, static_cast<const char *>(f->value), 0);
    gp_sunken_frame(&v);
}

/* What a field's value covers: a button's box, or the value's cells with a
** choice's marker in front. */
static void gp_value_area(const dialog *d, const form_field *f, irect *r)
{
    if (gp_is_button(f))
        dlg_button_rect(d, f, r);
    else
        dlg_value_rect(d, f, r);
    if (f->flags & FLD_CHOICE) {
        irect m;
        gp_marker_rect(f, &m);
        r->x0 = m.x0;
    }
}

/* Clears what a field covers: its label (or its label line) and value. */
static void gp_clear_field(const dialog *d, const form_field *f)
{
    dd_set_color(col_get(COL_DLG_BG));
    irect r;
    if (f->label && static_cast<unsigned char>(f->label[0]) < 16 && f->label[0]) {
        gp_label_line(d, f, &r);
    } else {
        dlg_cell_rect(f->column, f->row, static_cast<int>(f->label_width), &r);
    }
    if (f->label_width > 0 || (f->label && f->label[0]))
        dd_fill_rect(&r);
    if (!f->value || f->size == 0)
        return;
    gp_value_area(d, f, &r);
    r = {r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1};
    dd_fill_rect(&r);
}

void dlg_draw(dialog *d)
{
    if (dlg_dead(d))
        return;
    dd_attrs a;
    dd_attrs_save(&a);
    bevel_box(&d->frame, col_get(COL_DLG_BG), col_get(COL_DLG_LIGHT), col_get(COL_DLG_DIM), col_get(COL_DLG_LINE));
    for (int i = 0; i < d->count; i++) {
        gp_draw_field(d, &d->fields[i]);
        d->fields[i].checksum = dlg_field_checksum(&d->fields[i]);
    }
    gp_draw_accept(d, d->state & DLG_ACCEPT_DOWN);
    gp_draw_cancel(d, d->state & DLG_CANCEL_DOWN);
    dd_attrs_restore(&a);
    dd_flush();
}

void dlg_redraw_changed(dialog *d)
{
    if (dlg_dead(d))
        return;
    dd_attrs a;
    dd_attrs_save(&a);
    if (d->caret_open)
        cur_obj_hide(&d->caret);
    for (int i = 0; i < d->count; i++) {
        form_field *f = &d->fields[i];
        uint32_t s = dlg_field_checksum(f);
        if (s == f->checksum)
            continue;
        gp_clear_field(d, f);
        gp_draw_field(d, f);
        f->checksum = s;
    }
    if (d->caret_open)
        cur_obj_show(&d->caret);
    dd_attrs_restore(&a);
    dd_flush();
}

int dlg_save_screen(dialog *d) { return scr_save(&d->save, &d->frame); }

void dlg_restore_screen(dialog *d) { scr_restore(&d->save); }

void dlg_free(dialog *d) { scr_free(&d->save); }

void dlg_redraw(dialog *d, int resave)
{
    if (resave) {
        scr_free(&d->save);
        if (dlg_save_screen(d) != 0)
            d->save = {};
    }
    if (d->caret_open)
        cur_obj_hide(&d->caret);
    dlg_draw(d);
    if (d->caret_open) {
        cur_obj_redraw(&d->caret);
        cur_obj_show(&d->caret);
    }
}

/* ---- Focus ------------------------------------------------------------------ */

static void gp_caret_to_value(dialog *d)
{
    if (d->focus < 0)
        return;
    dlg_value_pos(d, &d->fields[d->focus], &d->caret_col, &d->caret_row);
}

/* The next active field in direction step (1 or -1) from the focus; at
** the end of the fields it wraps round when asked (or when nothing has the
** focus), else the focus stays. */
static int gp_step_field(dialog *d, int step, int wrap)
{
    int from = d->focus < 0 ? (step > 0 ? -1 : d->count) : d->focus;
    for (int k = 1; k <= d->count; k++) {
        int i = from + step * k;
        if (i < 0 || i >= d->count) {
            if (!wrap && d->focus >= 0)
                return d->focus;
            i = (i + d->count) % d->count;
        }
        if (dlg_field_active(&d->fields[i])) {
            d->focus = i;
            gp_caret_to_value(d);
            return i;
        }
    }
    return d->focus;
}

int dlg_next_field(dialog *d, int wrap) { return gp_step_field(d, 1, wrap); }
int dlg_prev_field(dialog *d, int wrap) { return gp_step_field(d, -1, wrap); }

/* The field whose value (or a choice's marker, or a button) holds (x, y). */
static int gp_field_at(const dialog *d, int x, int y)
{
    ipt p = {x, y};
    for (int i = 0; i < d->count; i++) {
        const form_field *f = &d->fields[i];
        if (!f->value || f->size == 0)
            continue;
        irect r;
        gp_value_area(d, f, &r);
        if (irect_contains(&p, &r))
            return i;
    }
    return -1;
}

/* ---- The loop ------------------------------------------------------------------ */

namespace {
struct gp_caret_scope {
    dialog *d;
    ~gp_caret_scope()
    {
        if (d->caret_open) {
            cur_obj_close(&d->caret);
            d->caret_open = 0;
        }
    }
};
}

/* A click with the left button; 1 when it ends the loop. */
static int gp_on_left_down(dialog *d, const event *e)
{
    int x = static_cast<int32_t>(e->p[0]), y = static_cast<int32_t>(e->p[1]);
    if (dlg_hit_accept(d, x, y)) {
        dlg_press_accept(d);
        d->state |= DLG_ACCEPT_DOWN;
        return 0;
    }
    if (dlg_hit_cancel(d, x, y)) {
        dlg_press_cancel(d);
        d->state |= DLG_CANCEL_DOWN;
        return 0;
    }
    int i = gp_field_at(d, x, y);
    if (i >= 0 && dlg_field_active(&d->fields[i])) {
        /* a click into another field, or into the one in hand before
           anything was typed there, takes its whole text, so typing
           replaces it; in a field being edited it places the caret */
        bool other = i != d->focus || dlg_edit_untouched();
        d->focus = i;
        d->state |= DLG_FOCUS;
        int c, r;
        dlg_value_pos(d, &d->fields[i], &c, &r);
        ipt p = {x, y}, cell;
        panel_pixel_to_cell(&p, &cell);
        d->caret_col = other ? c : std::max(c, cell.x);
        d->caret_row = r;
        return 0;
    }
    if (i >= 0 && gp_is_button(&d->fields[i]) && !(d->fields[i].flags & FLD_DISABLED)) {
        d->focus = i;
        d->state |= DLG_FOCUS;
        return 0;
    }
    if (d->fields[0].click_hook && d->fields[0].click_hook(x, y) != 0) {
        d->end = DLG_CLICKED;
        return 1;
    }
    return 0;
}

int dlg_loop(dialog *d)
{
    dd_attrs a;
    dd_attrs_save(&a);
    gp_caret_scope guard = {d};
    irect vp;
    dd_get_viewport(&vp);
    d->caret.edit = dlg_edit_state();
    if (cur_obj_open(&d->caret, CUR_OBJ_BLOCK, col_get(COL_DLG_LIGHT), &vp) == 0)
        d->caret_open = 1;
    d->end = DLG_RUNNING;
    d->focus = -1;
    for (int i = 0; i < d->count; i++)
        if (dlg_field_active(&d->fields[i]) && !(d->fields[i].flags & FLD_NO_FOCUS)) {
            d->focus = i;
            d->state |= DLG_FOCUS;
            gp_caret_to_value(d);
            break;
        }
    event e = {};
    while (d->end == DLG_RUNNING) {
        if (dlg_dead(d)) {
            d->end = DLG_CANCELLED;
            break;
        }
        if (d->focus >= 0 && !(d->state & (DLG_ACCEPT_DOWN | DLG_CANCEL_DOWN))) {
            form_field *f = &d->fields[d->focus];
            dlg_announce_field(f->record);
            dlg_edit_field(d, f, &e);
        } else {
            evt_wait(&e);
        }
        if (dlg_dead(d)) {
            d->end = DLG_CANCELLED;
            break;
        }
        switch (e.type) {
        case EVT_KEY: {
            uint8_t ch = evt_key_char(&e);
            if (d->state & (DLG_ACCEPT_DOWN | DLG_CANCEL_DOWN))
                break;
            if (ch == 27)
                d->end = DLG_CANCELLED;
            else if (ch == 13)
                d->end = DLG_ACCEPTED;
            else if (ch == 9) {
                if (evt_key_mods(&e) & 1)
                    dlg_prev_field(d, 1);
                else
                    dlg_next_field(d, 1);
            } else if (ch == 0) {
                if (evt_key_vk(&e) == 38)
                    dlg_prev_field(d, 0);
                else if (evt_key_vk(&e) == 40)
                    dlg_next_field(d, 0);
            }
            break;
        }
        case EVT_LBUTTON_DOWN:
            gp_on_left_down(d, &e);
            break;
        case EVT_RBUTTON_DOWN: {
            int i = gp_field_at(d, static_cast<int32_t>(e.p[0]), static_cast<int32_t>(e.p[1]));
            if (i >= 0 && gp_is_button(&d->fields[i]) && !(d->fields[i].flags & FLD_DISABLED))
                d->focus = i;
            break;
        }
        case EVT_MOUSE_MOVE: {
            int x = static_cast<int32_t>(e.p[0]), y = static_cast<int32_t>(e.p[1]);
            if ((d->state & DLG_ACCEPT_DOWN) && !dlg_hit_accept(d, x, y)) {
                dlg_release_accept(d);
                d->state &= ~DLG_ACCEPT_DOWN;
            } else if ((d->state & DLG_CANCEL_DOWN) && !dlg_hit_cancel(d, x, y)) {
                dlg_release_cancel(d);
                d->state &= ~DLG_CANCEL_DOWN;
            } else if (d->fields[0].move_hook) {
                d->fields[0].move_hook(x, y);
            }
            break;
        }
        case EVT_LBUTTON_UP:
            if (d->state & DLG_ACCEPT_DOWN) {
                dlg_release_accept(d);
                d->state &= ~DLG_ACCEPT_DOWN;
                d->end = DLG_ACCEPTED;
            } else if (d->state & DLG_CANCEL_DOWN) {
                dlg_release_cancel(d);
                d->state &= ~DLG_CANCEL_DOWN;
                d->end = DLG_CANCELLED;
            }
            break;
        default:
            break;
        }
    }
    dd_attrs_restore(&a);
    return static_cast<int>(d->end);
}

int dlg_run(dialog *d)
{
    int mode;
    cur_get_mode(&mode);
    cur_set_mode(CUR_ARROW);
    /* Values that the picture does not show start blank, once. */
    for (int i = 0; i < d->count; i++) {
        form_field *f = &d->fields[i];
        if (f->value && f->size > 0 && !(f->flags & (FLD_CHOICE | FLD_SHOW | FLD_BUTTON)))
            static_cast<char *>(f->value)[0] = '\0';
    }
    if (dlg_save_screen(d) != 0)
        d->save = {};
    dlg_draw(d);
    int end;
    {
        /* a dialog opened from a field's callback runs inside that field's
           editor, whose state it must hand back (invariant 5) */
        struct restore {
            dialog        *d;
            int            mode;
            dlg_edit_saved ed;
            ~restore()
            {
                dlg_edit_restore(&ed);
                dlg_restore_screen(d);
                cur_set_mode(mode);
            }
        } r = {d, mode, {}};
        dlg_edit_save(&r.ed);
        end = dlg_loop(d);
    }
    return end == DLG_ACCEPTED ? FORM_ACCEPTED : end == DLG_CLICKED ? FORM_CLICKED : FORM_CANCELLED;
}
