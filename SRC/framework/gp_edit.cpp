/*
** gp_edit.cpp -- the field editors of dialog panels: the one-line editor of
** text, decimal and integer fields, the choice editor with its drop-down
** list, and the push button.
**
** Invariants:
**  1. The edit buffer holds at most 80 characters and never more than the
**     field's size can take: a value longer than that is cut on entry.
**  2. The value buffer follows the typing: after every change the text, cut
**     to the field's size, is stored, so Esc only needs the form's copy.
**  3. A number is rewritten only in a form that fits its field and keeps
**     its magnitude; one that cannot be written so keeps the focus in the
**     field (and beeps) instead of being cut to another number.
**  4. Every editor waits for at least one event before it returns, and
**     returns at once when its form has been abandoned.
*/
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/bevel.h"
#include "framework/cmd.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/expr.h"
#include "framework/form.h"
#include "framework/gp.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pick.h"
#include "framework/ptext.h"
#include "framework/safe.h"
#include "framework/svc.h"
#include "framework/wnd.h"
#include "platform/plat.h"

constexpr int ED_MAX = 80;

static char     ed_buf[ED_MAX + 1];
static cur_edit ed_state = {ed_buf, 0, 0, {0, 0, -1, -1}};
static int      ed_insert;
static int      ed_fresh;
static int      ed_first, ed_last;     /* value columns */
static int      ed_size;               /* characters the field takes, at most 80 */
static int      ed_dirty;              /* the text was changed since entry */
static const form_field *ed_resume;    /* re-entered with the text kept */

const cur_edit *dlg_edit_state() { return &ed_state; }

static_assert(sizeof(dlg_edit_saved::buf) == sizeof ed_buf);

void dlg_edit_save(dlg_edit_saved *out)
{
    memcpy(out->buf, ed_buf, sizeof ed_buf);
    out->index = ed_state.index;
    out->scroll = ed_state.scroll;
    out->value = ed_state.value;
    out->insert = ed_insert;
    out->fresh = ed_fresh;
    out->first = ed_first;
    out->last = ed_last;
    out->size = ed_size;
    out->dirty = ed_dirty;
    out->resume = ed_resume;
}

void dlg_edit_restore(const dlg_edit_saved *in)
{
    memcpy(ed_buf, in->buf, sizeof ed_buf);
    ed_state.index = in->index;
    ed_state.scroll = in->scroll;
    ed_state.value = in->value;
    ed_insert = in->insert;
    ed_fresh = in->fresh;
    ed_first = in->first;
    ed_last = in->last;
    ed_size = in->size;
    ed_dirty = in->dirty;
    ed_resume = in->resume;
}

void dlg_edit_forget() { ed_resume = nullptr; }

/* ---- Helpers ------------------------------------------------------------- */

static int ed_len() { return static_cast<int>(strlen(ed_buf)); }

static bool ed_is_text(const form_field *f) { return (f->flags & FLD_TEXT) != 0; }

/* Bytes of the character that starts at i (2 for a double-byte one). */
static int ed_unit_at(int i)
{
    unsigned char c = static_cast<unsigned char>(ed_buf[i]);
    return c && dbcs_is_lead(c) && ed_buf[i + 1] ? 2 : 1;
}

/* Bytes of the character that ends just before i. */
static int ed_unit_before(int i)
{
    int at = 0, unit = 1;
    while (at < i) {
        unit = ed_unit_at(at);
        at += unit;
    }
    return unit;
}

static void ed_remove(int i, int n)
{
    int len = ed_len();
    if (i < 0 || i >= len)
        return;
    n = std::min(n, len - i);
    memmove(ed_buf + i, ed_buf + i + n, static_cast<size_t>(len - i - n + 1));
    ed_dirty = 1;
}

/* Inserts (or overwrites) n bytes at the index; the text stays within 80. */
static void ed_write(const char *bytes, int n)
{
    int i = ed_state.index, len = ed_len();
    if (!ed_insert && i < len)
        ed_remove(i, ed_unit_at(i));
    len = ed_len();
    if (len + n > ED_MAX)
        return;
    memmove(ed_buf + i + n, ed_buf + i, static_cast<size_t>(len - i + 1));
    memcpy(ed_buf + i, bytes, static_cast<size_t>(n));
    ed_state.index = i + n;
    ed_dirty = 1;
}

static bool ed_whole(const dialog *d)
{
    return ed_fresh && d->caret_col == ed_first && ed_state.index == 0 && ed_state.scroll == 0 && !ed_insert;
}

/* A value the editor did not change is left alone: it may be longer than
** the 80 characters the editor holds. */
static void ed_store(form_field *f)
{
    if (!ed_dirty)
        return;
    char *v = static_cast<char *>(f->value);
    int n = std::min(ed_len(), ed_size);
    /* never cut a double-byte character in two */
    int at = 0;
    while (at < n && at + ed_unit_at(at) <= n)
        at += ed_unit_at(at);
    memcpy(v, ed_buf, static_cast<size_t>(at));
    v[at] = '\0';
}

static void ed_caret_shape(dialog *d)
{
    if (!d->caret_open)
        return;
    cur_obj *c = &d->caret;
    cur_obj_hide(c);
    cur_obj_set_kind(c, ed_insert ? CUR_OBJ_UNDERLINE : CUR_OBJ_BLOCK);
    c->width = 1;
    if (!ed_insert && ed_whole(d)) {
        int len = std::clamp(ed_len(), 1, ed_size);
        c->width = len;
        c->flags |= CUR_WHOLE_TEXT;
    }
    ipt p = {ed_state.value.x0, ed_state.value.y0};
    cur_obj_move(c, &p);
    cur_obj_show(c);
}

static void ed_run_callbacks(dialog *d, form_field *f)
{
    if (f->on_change && !dlg_dead(d)) {
        f->on_change();
        dlg_redraw_changed(d);
    }
    if (f->on_refresh && !dlg_dead(d)) {
        f->on_refresh();
        dlg_redraw_changed(d);
    }
}

/* The text in the value's cells, under a hidden caret. */
static void ed_paint(dialog *d, form_field *f, const char *text)
{
    dd_attrs a;
    dd_attrs_save(&a);
    if (d->caret_open)
        cur_obj_hide(&d->caret);
    dlg_value_text(f, &ed_state.value, text, 1);
    if (d->caret_open)
        cur_obj_show(&d->caret);
    dd_attrs_restore(&a);
    dd_flush();
}

/* Draws the visible part of the text, sets the caret and runs the field's
** callbacks. A callback may rewrite the value being edited (a tool chosen
** from the library's list writes its number): the editor takes the new
** value up, or the next store or number fix would put the old text back. */
static void ed_redraw(dialog *d, form_field *f)
{
    if (dlg_dead(d))
        return;
    ed_paint(d, f, ed_buf + std::min(ed_state.scroll, ed_len()));
    ed_caret_shape(d);
    if (!f->on_change && !f->on_refresh)
        return;
    const char *v = static_cast<const char *>(f->value);
    std::string before(v, strnlen(v, f->size));
    ed_run_callbacks(d, f);
    if (dlg_dead(d) || before == std::string(v, strnlen(v, f->size)))
        return;
    if (d->caret_open)
        cur_obj_hide(&d->caret);
    snprintf(ed_buf, sizeof ed_buf, "%.*s", ed_size, v);
    ed_state.scroll = 0;
    ed_state.index = std::min(ed_state.index, ed_len());
    d->caret_col = std::min(ed_first + ed_state.index, ed_last);
    ed_dirty = 0;
    if (d->caret_open)
        cur_obj_show(&d->caret);
    ed_caret_shape(d);
}

/* The value text again (after Esc or a right click). */
static void ed_show_value(dialog *d, form_field *f)
{
    snprintf(ed_buf, sizeof ed_buf, "%.*s", ed_size, static_cast<const char *>(f->value));
    ed_state.scroll = 0;
    ed_state.index = std::min(ed_state.index, ed_len());
    ed_paint(d, f, ed_buf);
}

/* ---- The line editor ----------------------------------------------------- */

static void ed_type(dialog *d, form_field *f, uint8_t ch, uint8_t ch2)
{
    bool text = ed_is_text(f);
    if (ed_whole(d)) {
        ed_buf[0] = '\0';
        ed_state.index = 0;
        ed_dirty = 1;
    }
    char bytes[2] = {static_cast<char>(ch), static_cast<char>(ch2)};
    int unit = ch2 && dbcs_is_lead(ch) ? 2 : 1;
    if (d->caret_col < ed_last) {
        d->caret_col++;
        ed_write(bytes, unit);
        while (text && ed_len() > ed_size) {
            int len = ed_len();
            ed_remove(len - ed_unit_before(len), ed_unit_before(len));
        }
    } else if (text || ed_len() < ED_MAX) {
        if (text && ed_len() >= ed_size) {
            /* a full text: the new character takes the place of the one at
               the caret, or of the last one when the caret is past it */
            if (ed_state.index >= ed_len()) {
                int u = ed_unit_before(ed_state.index);
                ed_state.index -= u;
                ed_remove(ed_state.index, u);
            } else {
                ed_remove(ed_state.index, ed_unit_at(ed_state.index));
            }
        }
        ed_write(bytes, text ? unit : 1);
        if (!text && ed_len() > ed_size && ed_size < ED_MAX + 1 - ed_state.scroll)
            ed_state.scroll++;
    }
    ed_fresh = 0;
    ed_store(f);
    ed_redraw(d, f);
}

/* 1 when the key ends the editing (result in *r). */
static int ed_char_key(dialog *d, form_field *f, const event *e, int *r)
{
    uint8_t ch = evt_key_char(e);
    bool number = !ed_is_text(f);
    switch (ch) {
    case 8:
        if (ed_len() > 0 && ed_state.index > 0) {
            int u = ed_unit_before(ed_state.index);
            ed_state.index -= u;
            ed_remove(ed_state.index, u);
            if (ed_state.scroll > 0)
                ed_state.scroll--;
            else if (d->caret_col > ed_first)
                d->caret_col--;
            ed_store(f);
            ed_redraw(d, f);
        }
        return 0;
    case 27:
        ed_show_value(d, f);
        *r = -1;
        return 1;
    case 9:
    case 13:
        ed_store(f);
        *r = 0;
        return 1;
    case ' ':
        if (number)
            return 0;
        break;
    case '=':
        if (number) {
            *r = 0;
            return 1;
        }
        break;
    default:
        /* another control key (Ctrl+A ...) is no character of the value */
        if (ch < 32 || ch == 127)
            return 0;
        break;
    }
    ed_type(d, f, ch, evt_key_char2(e));
    return 0;
}

static int ed_vkey(dialog *d, form_field *f, uint32_t vk, int *r)
{
    if (d->fields[0].key_hook) {
        vk = d->fields[0].key_hook(vk);
        if (vk == 0)
            return 0;
    }
    bool number = !ed_is_text(f);
    int len = ed_len();
    switch (vk) {
    case PLAT_VK_LEFT:
        if (d->caret_col > ed_first) {
            d->caret_col--;
            ed_state.index -= ed_unit_before(ed_state.index);
            if (ed_state.index < 0)
                ed_state.index = 0;
        } else if (ed_state.scroll > 0) {
            ed_state.scroll--;
            ed_state.index = std::max(0, ed_state.index - 1);
            ed_insert = 1;
            ed_redraw(d, f);
        }
        ed_insert = 1;
        break;
    case PLAT_VK_RIGHT:
        if (d->caret_col < ed_last && ed_state.index < len) {
            d->caret_col++;
            ed_state.index += ed_unit_at(ed_state.index);
        } else if (number && len > ed_state.scroll + static_cast<int>(f->size) && ed_state.index < ED_MAX - 1) {
            ed_state.scroll++;
            ed_state.index = std::min(ed_state.index + 1, len);
            ed_insert = 1;
            ed_redraw(d, f);
        }
        ed_insert = 1;
        break;
    case PLAT_VK_END:
        ed_state.index = len;
        ed_state.scroll = std::max(0, len - ed_size + 1);
        d->caret_col = std::min(ed_first + len, ed_last);
        ed_insert = 1;
        ed_redraw(d, f);
        break;
    case PLAT_VK_HOME:
        ed_state.index = 0;
        ed_state.scroll = 0;
        d->caret_col = ed_first;
        ed_insert = 1;
        ed_redraw(d, f);
        break;
    case PLAT_VK_DELETE:
        if (len > 0 && (ed_state.index < len || d->caret_col == ed_last)) {
            if (ed_whole(d)) {
                ed_buf[0] = '\0';
                ed_state.index = 0;
                ed_dirty = 1;
            } else {
                ed_remove(ed_state.index, ed_unit_at(ed_state.index));
            }
            ed_store(f);
            ed_redraw(d, f);
        }
        break;
    case PLAT_VK_INSERT:
        ed_insert = !ed_insert;
        break;
    case PLAT_VK_UP:
    case PLAT_VK_DOWN:
        ed_store(f);
        *r = 0;
        return 1;
    default:
        break;
    }
    ed_caret_shape(d);
    return 0;
}

/* The field last edited was left as it opened: nothing typed, the caret
** not moved, its text still offered whole. */
static int ed_untouched;

int dlg_edit_untouched(void)
{
    return ed_untouched;
}

int dlg_edit_line(dialog *d, form_field *f, char *buf, event *e)
{
    (void)buf;                  /* the module's edit buffer is the one */
    ed_size = std::min<int>(static_cast<int>(f->size), ED_MAX);
    int vc, vr;
    dlg_value_pos(d, f, &vc, &vr);
    ed_first = vc;
    ed_last = vc + std::max(1, static_cast<int>(f->size)) - 1;
    dlg_cell_rect(vc, vr, static_cast<int>(f->size), &ed_state.value);
    d->caret_row = vr;
    if (ed_resume == f) {
        /* back after a number that did not fit: the text as typed */
        ed_resume = nullptr;
    } else {
        snprintf(ed_buf, sizeof ed_buf, "%.*s", ed_size, static_cast<const char *>(f->value));
        ed_state.scroll = 0;
        d->caret_col = std::clamp(static_cast<int>(d->caret_col), ed_first, ed_last);
        ed_state.index = d->caret_col - ed_first;
        if (ed_state.index > ed_len()) {
            ed_state.index = ed_len();
            d->caret_col = std::min(ed_first + ed_state.index, ed_last);
        }
        ed_insert = 0;
        ed_fresh = 1;
        ed_dirty = 0;
    }
    if (d->caret_open)
        cur_obj_show(&d->caret);
    ed_redraw(d, f);

    int r = 0;
    for (;;) {
        if (dlg_dead(d)) {
            r = -1;
            break;
        }
        evt_wait(e);
        if (dlg_dead(d)) {
            r = -1;
            break;
        }
        int x = static_cast<int32_t>(e->p[0]), y = static_cast<int32_t>(e->p[1]);
        if (e->type == EVT_KEY) {
            if (evt_key_char(e)) {
                if (ed_char_key(d, f, e, &r))
                    break;
            } else if (ed_vkey(d, f, evt_key_vk(e), &r)) {
                break;
            }
        } else if (e->type == EVT_LBUTTON_DOWN) {
            if (dlg_hit_cancel(d, x, y)) {
                ed_show_value(d, f);
                r = -1;
            } else {
                ed_store(f);
                r = 0;
            }
            break;
        } else if (e->type == EVT_RBUTTON_DOWN) {
            ed_show_value(d, f);
            r = 0;
            break;
        } else if (e->type == EVT_LBUTTON_UP) {
            if (dlg_hit_accept(d, x, y) || dlg_hit_cancel(d, x, y)) {
                r = 0;
                break;
            }
        } else if (e->type == EVT_MOUSE_MOVE) {
            if (d->fields[0].move_hook)
                d->fields[0].move_hook(x, y);
        }
    }
    ed_untouched = ed_whole(d);
    if (!dlg_dead(d))
        f->checksum = dlg_field_checksum(f);
    if (d->caret_open) {
        /* hidden at the width it was drawn with: the whole-text block is
           an exclusive-or image, and a narrower erase leaves the rest */
        cur_obj_hide(&d->caret);
        d->caret.width = 1;
        d->caret.flags &= ~CUR_WHOLE_TEXT;
    }
    return r;
}

/* ---- Numbers --------------------------------------------------------------- */

constexpr int ED_MSG_NOT_A_NUMBER = 2060, ED_MSG_TOO_LARGE = 2061, ED_MSG_WHOLE_TOO_LONG = 4635,
              ED_MSG_NOT_WRITTEN = 4636;

/* The plain decimal conversion of a text: its leading decimal number, 0
** when there is none (hexadecimal and expressions are the evaluator's). */
static double ed_plain_value(const char *t)
{
    const char *p = t;
    while (*p == ' ')
        p++;
    const char *start = p;
    if (*p == '+' || *p == '-')
        p++;
    const char *digits = p;
    while (isdigit(static_cast<unsigned char>(*p)))
        p++;
    if (*p == '.')
        for (p++; isdigit(static_cast<unsigned char>(*p));)
            p++;
    if (p == digits || (p == digits + 1 && *digits == '.'))
        return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        if (*q == '+' || *q == '-')
            q++;
        if (isdigit(static_cast<unsigned char>(*q))) {
            while (isdigit(static_cast<unsigned char>(*q)))
                q++;
            p = q;
        }
    }
    std::string num(start, p);
    return safe_strtod(num.c_str(), nullptr);
}

/* v in at most size characters: "%f", fewer decimals, then exponent
** forms. 0, or -1 when no form fits. */
static int ed_fit_decimal(double v, int size, char *out, int cap)
{
    char t[64];
    snprintf(t, sizeof t, "%f", v);
    if (static_cast<int>(strlen(t)) <= size) {
        snprintf(out, static_cast<size_t>(cap), "%s", t);
        return 0;
    }
    for (int p = 5; p >= 0; p--) {
        snprintf(t, sizeof t, "%.*f", p, v);
        if (static_cast<int>(strlen(t)) <= size && (p > 0 || std::fabs(v) >= 0.5 || v == 0.0)) {
            snprintf(out, static_cast<size_t>(cap), "%s", t);
            return 0;
        }
    }
    for (int p = 5; p >= 0; p--) {
        snprintf(t, sizeof t, "%.*e", p, v);
        if (static_cast<int>(strlen(t)) <= size) {
            snprintf(out, static_cast<size_t>(cap), "%s", t);
            return 0;
        }
    }
    return -1;
}

/* After the line editor: a decimal or integer field's text is evaluated and
** written back when its value differs from the text's plain conversion. 0,
** or -1 when the text is no finite number, is too large, or cannot be
** written in the field (it keeps the focus). */
int fld_number_value(const char *text, double *out)
{
    const char *p = text;
    while (*p == ' ')
        p++;
    if (!*p)
        return 1;
    expr_token t;
    double v;
    char *end;
    if (expr_eval(text, &t) == 0) {
        v = t.value.r;
    } else {
        /* the exponent form, which the fields write themselves */
        v = safe_strtod(p, &end);
        while (*end == ' ')
            end++;
        /* "inf" and "nan" are words; 1e309 is a number too large (below) */
        const char *q = p + (*p == '+' || *p == '-');
        if (end == p || *end || std::isnan(v) || !(isdigit(static_cast<unsigned char>(*q)) || *q == '.'))
            return -1;
    }
    if (std::fabs(v) > EXPR_SIZE_MAX)
        return -2;
    *out = v;
    return 0;
}

int fld_number_read(const char *text, double *out)
{
    int r = fld_number_value(text, out);
    if (r == -1)
        msg_error(0, ED_MSG_NOT_A_NUMBER, text);
    else if (r == -2)
        msg_error(0, ED_MSG_TOO_LARGE, text, EXPR_SIZE_MAX);
    return r;
}

int dlg_number_fix(dialog *d, form_field *f)
{
    double v;
    int r = fld_number_read(ed_buf, &v);
    if (r == 1)
        return 0;   /* empty: the field's default stands */
    if (r != 0)
        return -1;
    char *value = static_cast<char *>(f->value);
    char text[ED_MAX + 1];
    bool decimal = (f->flags & FLD_DECIMAL) != 0;
    if (decimal) {
        if (v == ed_plain_value(value))
            return 0;
        if (ed_fit_decimal(v, static_cast<int>(f->size), text, sizeof text) != 0) {
            msg_error(0, ED_MSG_NOT_WRITTEN, ed_buf, f->size);
            return -1;
        }
    } else {
        /* a whole number is written in the field's characters, sign included */
        double tv = std::trunc(v);
        int fits = tv >= -2147483648.0 && tv <= 2147483647.0;
        if (fits && static_cast<int>(tv) == strtol(value, nullptr, 10))
            return 0;       /* the value the field holds already */
        if (fits)
            snprintf(text, sizeof text, "%d", static_cast<int>(tv));
        if (!fits || strlen(text) > f->size) {
            msg_error(0, ED_MSG_WHOLE_TOO_LONG, ed_buf, f->size);
            return -1;
        }
    }
    snprintf(value, f->size + 1, "%s", text);
    snprintf(ed_buf, sizeof ed_buf, "%s", text);
    ed_state.index = std::min(ed_state.index, ed_len());
    ed_state.scroll = 0;
    ed_paint(d, f, value);
    if (decimal)
        ed_run_callbacks(d, f);
    if (!dlg_dead(d))
        f->checksum = dlg_field_checksum(f);
    return 0;
}

/* ---- Choices ---------------------------------------------------------------- */

static void ch_set(form_field *f, int i) { *static_cast<char *>(f->value) = static_cast<char>(i); }

static void ch_caret(dialog *d, form_field *f)
{
    char t[FLD_REC_TEXT];
    dlg_option_text(f, dlg_choice_index(f), t, sizeof t);
    ed_buf[0] = t[0];
    ed_buf[1] = '\0';
    ed_state.index = 0;
    ed_state.scroll = 0;
    dlg_value_rect(d, f, &ed_state.value);
    if (!d->caret_open)
        return;
    /* the caret is hidden while its shape changes */
    cur_obj *c = &d->caret;
    cur_obj_set_kind(c, CUR_OBJ_BLOCK);
    c->flags |= CUR_WHOLE_TEXT;
    c->width = 1;
    ipt p = {ed_state.value.x0, ed_state.value.y0};
    cur_obj_move(c, &p);
}

/* The option a typed character picks. Control keys (Esc, Enter, Tab,
** Backspace) are never looked up: they keep their meaning to the form. */
static int ch_find(const form_field *f, uint8_t key)
{
    if (key < 32 || key == 127)
        return -1;
    int n = dlg_option_count(f);
    char t[FLD_REC_TEXT];
    unsigned char up = static_cast<unsigned char>(toupper(key));
    for (int i = 0; i < n; i++) {
        dlg_option_text(f, i, t, sizeof t);
        if (strchr(t, up))
            return i;
    }
    return -1;
}

static void ch_marker(const form_field *f, bool pressed)
{
    irect m;
    dlg_cell_rect(f->column + static_cast<int>(f->label_width), f->row, 2, &m);
    if (pressed)
        bevel_box_pressed(&m, col_get(COL_BTN_FACE), col_get(COL_BTN_LIGHT), col_get(COL_BTN_DARK),
                          col_get(COL_LIST_LINE));
    else
        bevel_box(&m, col_get(COL_BTN_FACE), col_get(COL_BTN_LIGHT), col_get(COL_BTN_DARK),
                  col_get(COL_LIST_LINE));
    bevel_arrow(&m, col_get((f->flags & FLD_DISABLED) ? COL_BTN_DARK : COL_ARROW));
    dd_flush();
}

static void ch_changed(dialog *d, form_field *f)
{
    ed_run_callbacks(d, f);
    if (dlg_dead(d))
        return;
    dlg_redraw_changed(d);
    if (d->caret_open)
        cur_obj_hide(&d->caret);
    ch_caret(d, f);
    if (d->caret_open)
        cur_obj_show(&d->caret);
    f->checksum = dlg_field_checksum(f);
}

int dlg_edit_choice(dialog *d, form_field *f, event *e)
{
    int n = dlg_option_count(f);
    if (n == 0) {
        assert_fail(nullptr, "gp", __LINE__);
        evt_wait(e);
        return 0;
    }
    ch_caret(d, f);
    if (d->caret_open)
        cur_obj_show(&d->caret);
    bool marker_down = false;
    irect m;
    dlg_cell_rect(f->column + static_cast<int>(f->label_width), f->row, 2, &m);
    for (;;) {
        evt_wait(e);
        if (dlg_dead(d))
            break;
        ipt p = {static_cast<int32_t>(e->p[0]), static_cast<int32_t>(e->p[1])};
        bool changed = false;
        if (e->type == EVT_LBUTTON_DOWN) {
            irect v;
            dlg_value_rect(d, f, &v);
            if (irect_contains(&p, &m)) {
                ch_marker(f, true);
                marker_down = true;
            } else if (irect_contains(&p, &v)) {
                ch_set(f, (dlg_choice_index(f) + 1) % n);
                changed = true;
            } else {
                break;
            }
        } else if (e->type == EVT_KEY) {
            uint8_t ch = evt_key_char(e);
            int i = ch == ' ' ? (dlg_choice_index(f) + 1) % n : ch ? ch_find(f, ch) : -1;
            if (i < 0)
                break;
            ch_set(f, i);
            changed = true;
        } else if (e->type == EVT_MOUSE_MOVE) {
            if (marker_down && !irect_contains(&p, &m)) {
                ch_marker(f, false);
                marker_down = false;
            }
            if (d->fields[0].move_hook)
                d->fields[0].move_hook(p.x, p.y);
        } else if (e->type == EVT_LBUTTON_UP && marker_down) {
            dlg_choice_popup(d, f, e);
            if (dlg_dead(d))
                break;
            ch_marker(f, false);
            marker_down = false;
            changed = true;
        }
        if (changed)
            ch_changed(d, f);
    }
    if (d->caret_open) {
        cur_obj_hide(&d->caret);
        d->caret.flags &= ~CUR_WHOLE_TEXT;
    }
    return 0;
}

/* The field whose options the drop-down list shows. */
static form_field *ch_popup_field;

static int ch_popup_row(int item)
{
    char t[FLD_REC_TEXT];
    dlg_option_text(ch_popup_field, item, t, sizeof t);
    if (ch_popup_field->flags & FLD_DISABLED)
        dd_set_color(col_get(COL_DLG_DIM));
    dd_draw_text(t);
    return 1;
}

/* The list's highlight on item i, where the pointer over it would put it. */
static void ch_popup_hilite(int i)
{
    pick_list *l = pick_list_top();
    ipt c = {l->left, l->top + i}, p;
    panel_cell_to_pixel(&c, &p);
    pick_list_track(p.x + dd_cell_width() / 2, p.y + dd_char_height() / 2);
}

/* The drop-down list: the highlight starts on the field's option and is the
** only mark of a choice while the list is open (the field's caret is
** hidden). Up and Down move it, Enter takes it, Esc leaves the field as it
** was; the pointer moves it and a click takes the option under it. */
int dlg_choice_popup(dialog *d, form_field *f, event *e)
{
    int n = dlg_option_count(f);
    int c, r;
    dlg_value_pos(d, f, &c, &r);
    static uint32_t columns[2];
    columns[0] = static_cast<uint32_t>(std::max(1, dlg_value_width(f))) & 0x7F;
    columns[1] = 0;
    ch_popup_field = f;
    /* off before the list saves the screen under it, back after it is restored */
    if (d->caret_open)
        cur_obj_hide(&d->caret);
    if (pick_list_open(r, c, n, col_get(COL_LIST_BG), col_get(COL_LIST_TEXT), col_get(COL_LIST_LIGHT),
                       PICK_LIST_RESTORE, n, 0, nullptr, columns, ch_popup_row) != 0) {
        if (d->caret_open)
            cur_obj_show(&d->caret);
        return 0;
    }
    pick_list_draw();
    int hi = dlg_choice_index(f);
    ch_popup_hilite(hi);
    int chosen = -1;
    for (;;) {
        evt_wait(e);
        if (dlg_dead(d))
            break;
        int x = static_cast<int32_t>(e->p[0]), y = static_cast<int32_t>(e->p[1]);
        if (e->type == EVT_KEY) {
            uint8_t ch = evt_key_char(e);
            uint32_t vk = evt_key_vk(e);
            if (ch == 27)
                break;
            if (ch == 13) {
                chosen = hi;
                break;
            }
            if (vk == PLAT_VK_UP || vk == PLAT_VK_DOWN) {
                hi = (hi + (vk == PLAT_VK_UP ? n - 1 : 1)) % n;
                ch_popup_hilite(hi);
            }
            continue;
        }
        if (e->type == EVT_MOUSE_MOVE) {
            if (d->fields[0].move_hook)
                d->fields[0].move_hook(x, y);
            pick_list_track(x, y);
            pick_list *l = pick_list_top();
            if (l->hi_row >= 0 && l->first + l->hi_row < n)
                hi = l->first + l->hi_row;
        } else if (e->type == EVT_LBUTTON_UP) {
            if (pick_list_hit(x, y) == 0) {
                pick_list *l = pick_list_top();
                int item = l->first + l->hit_row;
                if (item < n)
                    chosen = item;
            }
            break;
        }
    }
    pick_list_close(nullptr);
    if (d->caret_open)
        cur_obj_show(&d->caret);
    if (chosen >= 0 && !dlg_dead(d))
        ch_set(f, chosen);
    return chosen >= 0 ? 1 : 0;
}

/* ---- Push buttons ------------------------------------------------------------ */

static void pb_draw(dialog *d, form_field *f, bool pressed)
{
    irect b;
    dlg_button_rect(d, f, &b);
    dd_attrs a;
    dd_attrs_save(&a);
    if (pressed)
        bevel_box_pressed(&b, col_get(COL_BTN_FACE), col_get(COL_BTN_LIGHT), col_get(COL_BTN_DARK),
                          col_get(COL_LIST_LINE));
    else
        bevel_box(&b, col_get(COL_BTN_FACE), col_get(COL_BTN_LIGHT), col_get(COL_BTN_DARK), col_get(COL_LIST_LINE));
    const char *text = static_cast<const char *>(f->value);
    ipt at;
    bevel_text_pos(&b, pressed, &at);
    at.x = b.x0 + (b.x1 - b.x0 + 1 - dd_label_len(text) * dd_cell_width()) / 2 + (pressed ? 1 : 0);
    dd_set_text_pos(&at);
    dd_set_bkcolor(col_get(COL_BTN_FACE));
    dd_set_color(col_get(COL_DLG_TEXT));
    ptext_label(text);
    dd_attrs_restore(&a);
    dd_flush();
}

static bool pb_hit(dialog *d, form_field *f, int x, int y)
{
    irect b;
    dlg_button_rect(d, f, &b);
    ipt p = {x, y};
    return irect_contains(&p, &b);
}

int dlg_press_button(dialog *d, form_field *f, event *e)
{
    bool pressed = false;
    auto down = [](const event *ev) { return ev->type == EVT_LBUTTON_DOWN || ev->type == EVT_RBUTTON_DOWN; };
    auto up = [](const event *ev) { return ev->type == EVT_LBUTTON_UP || ev->type == EVT_RBUTTON_UP; };
    if (down(e) && pb_hit(d, f, static_cast<int32_t>(e->p[0]), static_cast<int32_t>(e->p[1]))) {
        pb_draw(d, f, true);
        pressed = true;
    }
    for (;;) {
        evt_wait(e);
        if (dlg_dead(d))
            return 0;
        int x = static_cast<int32_t>(e->p[0]), y = static_cast<int32_t>(e->p[1]);
        if (e->type == EVT_KEY)
            return 0;
        if (down(e)) {
            if (!pb_hit(d, f, x, y))
                return 0;
            if (!pressed)
                pb_draw(d, f, true);
            pressed = true;
        } else if (e->type == EVT_MOUSE_MOVE) {
            if (d->fields[0].move_hook)
                d->fields[0].move_hook(x, y);
            if (pressed && !pb_hit(d, f, x, y)) {
                pb_draw(d, f, false);
                pressed = false;
            }
        } else if (up(e) && pressed) {
            pb_draw(d, f, false);
            pressed = false;
            if (f->on_change) {
                dlg_press_accept(d);
                dlg_press_cancel(d);
                d->state |= DLG_ACCEPT_DOWN | DLG_CANCEL_DOWN;
                f->on_change();
                if (dlg_dead(d))
                    return 0;
                if (f->on_refresh)
                    f->on_refresh();
                if (dlg_dead(d))
                    return 0;
                dlg_release_accept(d);
                dlg_release_cancel(d);
                d->state &= ~(DLG_ACCEPT_DOWN | DLG_CANCEL_DOWN);
                dlg_redraw_changed(d);
            }
        }
    }
}

/* ---- Choosing the editor ------------------------------------------------------- */

int dlg_edit_field(dialog *d, form_field *f, event *e)
{
    if ((f->flags & FLD_DISABLED) && !(f->flags & FLD_BUTTON)) {
        evt_wait(e);
        return 0;
    }
    if (f->flags & FLD_CHOICE)
        return dlg_edit_choice(d, f, e);
    if (f->flags & (FLD_TEXT | FLD_DECIMAL | FLD_INTEGER)) {
        int r = dlg_edit_line(d, f, ed_buf, e);
        if (r == 0 && !ed_is_text(f) && !dlg_dead(d) && dlg_number_fix(d, f) != 0) {
            /* Not a usable number, or one that cannot be written in its
               field: stay in it, with the text as typed. */
            plat_beep();
            e->type = EVT_NONE;
            ed_resume = f;
        }
        return r;
    }
    if (f->flags & FLD_BUTTON)
        return dlg_press_button(d, f, e);
    evt_wait(e);
    return 0;
}
