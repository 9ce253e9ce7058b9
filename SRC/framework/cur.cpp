/*
** cur.cpp -- mouse cursor modes, software cursors and carets.
**
** Invariants:
**  1. The mouse cursor's hide count is the number of pending cur_hide
**     requests; the display layer's cursor is hidden exactly while it is
**     above 0 (cur_hide_now and cur_show_now bypass the count).
**  2. A software object's image is on the screen exactly while
**     cur_obj_visible says so; every change of position, kind, hide count or
**     blink phase erases before and draws after, in exclusive-or.
**  3. The blink list holds the open objects, newest first, in the long-lived
**     pool; the blink timer runs exactly while the list is not empty. A
**     return to the main menu empties it without touching the objects, whose
**     owners were abandoned with the command.
*/
#include "framework/cur.h"

#include <cstring>

#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/stack.h"
#include "framework/timer.h"
#include "framework/wnd.h"

constexpr int CUR_HOT_MAX = 10;
constexpr uint32_t CUR_BLINK_MS = 500;

static struct {
    int   mode;
    int   shape;
    int   hot;                 /* the hot rectangle the mouse is in, -1 none */
    int   nhot;
    irect hot_rect[CUR_HOT_MAX];
    int   hide;
    ipt   last;
    int   repainting;          /* a repaint hid the cursor until it is done */
} cur;

static lst *cur_blink_list;
static int  cur_blink_timer;   /* timer id, 0 none */

static int cur_on_move(event *e);
static int cur_on_repaint(event *e);
static int cur_on_layout(event *e);
static int cur_on_enter(event *e);
static int cur_on_leave(event *e);
static int cur_on_repaint_done(event *e);
static int cur_on_move_record(event *e);
static int cur_blink_tick(event *e);
static int cur_blink_reset(event *e);

/* The mouse cursor's handlers, registered from start-up to exit. */
struct cur_hook { uint32_t type; hook_fn fn; };
static const cur_hook CUR_HOOKS[] = {
    {EVT_MOUSE_MOVE, cur_on_move},       {EVT_REPAINT, cur_on_repaint},
    {EVT_RESIZE, cur_on_layout},         {EVT_MOUSE_ENTER, cur_on_enter},
    {EVT_MOUSE_LEAVE, cur_on_leave},     {EVT_REPAINT_DONE, cur_on_repaint_done},
};

/* ---- Mouse cursor ------------------------------------------------------- */

static void cur_shape_set(int shape, int colour, const irect *r)
{
    int32_t rec[7] = {1, shape, colour, 0, 0, 0, 0};
    if (r) {
        rec[3] = r->x0;
        rec[4] = r->y0;
        rec[5] = r->x1;
        rec[6] = r->y1;
    }
    dd_cursor_ctl(rec);
    cur.shape = shape;
}

static void cur_update(const ipt *p)
{
    if (cur.mode == CUR_CROSS) {
        int idx = -1;
        for (int i = 0; i < cur.nhot && idx < 0; i++)
            if (irect_contains(p, &cur.hot_rect[i]))
                idx = i;
        if (idx != cur.hot) {
            if (idx >= 0)
                cur_shape_set(DD_CUR_XHAIR, col_get(COL_CURSOR), &cur.hot_rect[idx]);
            else
                cur_shape_set(DD_CUR_ARROW, 0, nullptr);
        } else if (idx < 0 && cur.shape != DD_CUR_ARROW) {
            cur_shape_set(DD_CUR_ARROW, 0, nullptr);
        }
        cur.hot = idx;
    } else if (cur.mode == CUR_WAIT || cur.mode == CUR_OWN) {
        int want = cur.mode == CUR_WAIT ? DD_CUR_WAIT : DD_CUR_OWN;
        if (cur.shape != want)
            cur_shape_set(want, 0, nullptr);
        cur.hot = -1;
    } else if (cur.shape != DD_CUR_ARROW) {
        cur_shape_set(DD_CUR_ARROW, 0, nullptr);
        cur.mode = CUR_ARROW;
        cur.hot = -1;
    }
    int32_t mv[3] = {2, p->x, p->y};
    dd_cursor_ctl(mv);
    cur.last = *p;
}

int cur_init()
{
    cur.mode = CUR_ARROW;
    cur.hot = -1;
    cur.nhot = 0;
    cur.hide = 0;
    cur.repainting = 0;
    cur_shape_set(DD_CUR_ARROW, 0, nullptr);
    cur_show_now();
    for (const cur_hook &h : CUR_HOOKS)
        hook_add(h.type, 0, h.fn);
    hook_add_mask(4, cur_exit);
    return 0;
}

int cur_exit(event *)
{
    for (const cur_hook &h : CUR_HOOKS)
        hook_remove(h.type, 0, h.fn);
    hook_remove(EVT_MOUSE_MOVE, HOOK_EXCLUSIVE, cur_on_move_record);
    hook_remove_mask(4, cur_exit);
    return 0;
}

void cur_set_mode(int m)
{
    if (m == cur.mode)
        return;
    cur_hide();
    cur.mode = m;
    cur_update(&cur.last);
    cur_show();
}

void cur_get_mode(int *out) { *out = cur.mode; }

int cur_mode_is_cross(int m) { return m == CUR_CROSS; }

int cur_add_hot_rect(const irect *r)
{
    if (cur.nhot >= CUR_HOT_MAX)
        return -1;
    cur.hot_rect[cur.nhot++] = *r;
    cur.hot = -2;                  /* unknown: the update decides afresh */
    cur_update(&cur.last);
    return 0;
}

void cur_hide()
{
    if (cur.hide++ == 0)
        cur_hide_now();
}

void cur_show()
{
    if (cur.hide == 0)
        return;
    if (--cur.hide == 0)
        cur_show_now();
}

void cur_show_now()
{
    int32_t rec[1] = {4};
    dd_cursor_ctl(rec);
}

void cur_hide_now()
{
    int32_t rec[1] = {5};
    dd_cursor_ctl(rec);
}

int cur_hide_count() { return cur.hide; }

static int cur_on_move(event *e)
{
    ipt p = {static_cast<int32_t>(e->p[0]), static_cast<int32_t>(e->p[1])};
    cur_update(&p);
    return 0;
}

static int cur_on_layout(event *)
{
    cur.nhot = 0;
    cur.hot = -1;
    return 0;
}

/* The repaint about to be drawn would paint over an exclusive-or cross-hair
** and leave its erasure drawing garbage, so the cursor is hidden (its image
** is still whole: fills of the display layer keep it so) until the repaint
** is finished, and drawn again on the new picture then. */
static int cur_on_repaint(event *e)
{
    int32_t l = static_cast<int32_t>(e->p[0]), t = static_cast<int32_t>(e->p[1]);
    int32_t r = static_cast<int32_t>(e->p[2]), b = static_cast<int32_t>(e->p[3]);
    if ((l == 0 && t == 0 && r == 0 && b == 0) || r < l || b < t)
        return 0;
    if (!cur.repainting) {
        cur.repainting = 1;
        cur_hide();
        hook_add(EVT_MOUSE_MOVE, HOOK_EXCLUSIVE, cur_on_move_record);
    }
    return 0;
}

static int cur_on_move_record(event *e)
{
    cur.last = {static_cast<int32_t>(e->p[0]), static_cast<int32_t>(e->p[1])};
    return 0;
}

static int cur_on_repaint_done(event *)
{
    if (!cur.repainting)
        return 0;
    cur.repainting = 0;
    hook_remove(EVT_MOUSE_MOVE, HOOK_EXCLUSIVE, cur_on_move_record);
    cur_update(&cur.last);
    cur_show();
    return 0;
}

static int cur_on_enter(event *)
{
    cur_show();
    return 0;
}

static int cur_on_leave(event *)
{
    cur_hide();
    return 0;
}

/* ---- Software objects --------------------------------------------------- */

static int cur_is_caret(int kind) { return kind == CUR_OBJ_BLOCK || kind == CUR_OBJ_UNDERLINE; }

int cur_obj_visible(const cur_obj *o)
{
    return o->inside && o->hide == 0 && (!cur_is_caret(o->kind) || !(o->flags & CUR_BLINK_OFF));
}

/* Arrow rows: dy, first and last x, relative to the position. */
static const int8_t CUR_ARROW_SPANS[][3] = {
    {0, 0, 10}, {1, 1, 9}, {2, 2, 9}, {3, 3, 9}, {4, 4, 11}, {5, 5, 8}, {5, 10, 13},
    {6, 6, 8}, {6, 12, 15}, {7, 7, 8}, {7, 14, 15}, {8, 8, 8},
};

/* The caret's cells: width characters ending with the one at the caret,
** or one cell after the text (stepped back when it would reach past the
** value rectangle); the whole visible text with CUR_WHOLE_TEXT. */
static void cur_caret_span(const cur_obj *o, irect *r)
{
    int cw = dd_char_width(), ch = dd_char_height();
    if (!o->edit || !o->edit->buf) {
        *r = {o->pos.x, o->pos.y, o->pos.x + cw - 1, o->pos.y + ch - 1};
        return;
    }
    const cur_edit *ed = o->edit;
    int full = static_cast<int>(strlen(ed->buf));
    int scroll = ed->scroll < 0 ? 0 : ed->scroll > full ? full : ed->scroll;
    int len = full - scroll;
    int room = cw > 0 ? (ed->value.x1 - ed->value.x0 + 1) / cw : 0;
    if (len > room)
        len = room;                       /* the text as drawn: cut to the value */
    int x0 = ed->value.x0, first, last;
    int ci = ed->index - scroll;
    if ((o->flags & CUR_WHOLE_TEXT) && o->width == len && len > 0) {
        first = 0;
        last = len - 1;
    } else if (ci >= len) {
        first = last = len;
        if (x0 + (len + 1) * cw - 1 > ed->value.x1 && len > 0)
            first = last = len - 1;
    } else {
        if (ci < 0)
            ci = 0;
        int w = o->width < 1 ? 1 : o->width;
        first = ci + 1 - w < 0 ? 0 : ci + 1 - w;
        last = ci;
    }
    *r = {x0 + first * cw, ed->value.y0, x0 + (last + 1) * cw - 1, ed->value.y0 + ch - 1};
}

/* Draws the image at `at` in exclusive-or; drawing twice erases it. lines
** says which lines of a cross-hair: 1 vertical, 2 horizontal. */
static void cur_obj_image(const cur_obj *o, const ipt *at, int lines = 3)
{
    dd_attrs keep;
    dd_attrs_save(&keep);
    dd_set_linestyle(3);
    dd_set_color(o->colour);
    switch (o->kind) {
    case CUR_OBJ_ARROW: {
        irect vp;
        dd_get_viewport(&vp);
        for (const auto &s : CUR_ARROW_SPANS) {
            int y = at->y + s[0];
            if (y >= vp.y1)
                break;
            int x0 = at->x + s[1], x1 = at->x + s[2];
            if (x1 >= vp.x1)
                x1 = vp.x1 - 1;
            if (x0 <= x1)
                dd_line_uncovered(x0, y, x1, y);
        }
        break;
    }
    case CUR_OBJ_CROSS:
        if (lines & 1)
            dd_line_uncovered(at->x, o->clip.y0, at->x, o->clip.y1);
        if (lines & 2) {
            /* the crossing pixel belongs to the vertical line alone, or it
               would be inverted twice */
            if (at->x > o->clip.x0)
                dd_line_uncovered(o->clip.x0, at->y, at->x - 1, at->y);
            if (at->x < o->clip.x1)
                dd_line_uncovered(at->x + 1, at->y, o->clip.x1, at->y);
        }
        break;
    case CUR_OBJ_BLOCK:
    case CUR_OBJ_UNDERLINE: {
        irect r;
        cur_caret_span(o, &r);
        if (o->kind == CUR_OBJ_UNDERLINE)
            r.y0 = r.y1 - 2;
        dd_fill_uncovered(&r);
        break;
    }
    default:
        break;
    }
    dd_attrs_restore(&keep);
    dd_flush();
}

static int cur_blink_on()
{
    cur_blink_list = lst_create();
    if (!cur_blink_list)
        return -1;
    int id = timer_new(CUR_BLINK_MS);
    if (id < 0) {
        lst_destroy(cur_blink_list);
        cur_blink_list = nullptr;
        return -1;
    }
    cur_blink_timer = id;
    hook_add(static_cast<uint32_t>(id), 0, cur_blink_tick);
    hook_add_mask(6, cur_blink_reset);
    return 0;
}

/* Stops the timer and forgets the list; the objects are not touched. */
static void cur_blink_off()
{
    if (cur_blink_timer) {
        hook_remove(static_cast<uint32_t>(cur_blink_timer), 0, cur_blink_tick);
        timer_free(static_cast<uint32_t>(cur_blink_timer));
        cur_blink_timer = 0;
    }
    hook_remove_mask(6, cur_blink_reset);
    lst_destroy(cur_blink_list);
    cur_blink_list = nullptr;
}

static int cur_blink_reset(event *)
{
    cur_blink_off();
    return 0;
}

static int cur_blink_tick(event *)
{
    cur_obj **top = cur_blink_list ? static_cast<cur_obj **>(lst_first(cur_blink_list, nullptr)) : nullptr;
    if (!top)
        return 0;
    cur_obj *o = *top;
    if (cur_is_caret(o->kind) && o->hide == 0 && o->inside) {
        cur_obj_image(o, &o->pos);
        o->flags ^= CUR_BLINK_OFF;
    }
    return 0;
}

int cur_obj_open(cur_obj *o, int kind, int colour, const irect *clip)
{
    const cur_edit *edit = o->edit;
    *o = {};
    o->kind = kind;
    o->colour = colour;
    o->hide = 1;
    o->inside = 1;
    o->width = 1;
    o->clip = *clip;
    o->edit = edit;
    int32_t p[2];
    mouse_last_pos(p);
    ipt at = {p[0], p[1]};
    cur_obj_move(o, &at);
    if (!cur_blink_list && cur_blink_on() != 0)
        return -1;
    if (!lst_push(cur_blink_list, &o, sizeof o)) {
        if (lst_is_empty(cur_blink_list))
            cur_blink_off();
        return -1;
    }
    return 0;
}

void cur_obj_move(cur_obj *o, const ipt *p)
{
    ipt q = *p;
    q.x = q.x < o->clip.x0 ? o->clip.x0 : q.x > o->clip.x1 ? o->clip.x1 : q.x;
    q.y = q.y < o->clip.y0 ? o->clip.y0 : q.y > o->clip.y1 ? o->clip.y1 : q.y;
    int outside = q.x != p->x || q.y != p->y;
    if (o->hide > 0) {
        o->pos = q;
        o->inside = !outside;
    } else if (outside) {
        if (cur_obj_visible(o))
            cur_obj_image(o, &o->pos);
        o->inside = 0;
        o->pos = q;
    } else if (!o->inside) {
        o->inside = 1;
        o->pos = q;
        if (cur_obj_visible(o))
            cur_obj_image(o, &o->pos);
    } else if (q.x != o->pos.x || q.y != o->pos.y) {
        if (cur_obj_visible(o)) {
            int lines = o->kind != CUR_OBJ_CROSS ? 3 : (q.x != o->pos.x ? 1 : 0) | (q.y != o->pos.y ? 2 : 0);
            /* a cross-hair whose vertical line moves takes its horizontal
               line's gap along */
            if (o->kind == CUR_OBJ_CROSS && (lines & 1))
                lines = 3;
            cur_obj_image(o, &o->pos, lines);
            o->pos = q;
            cur_obj_image(o, &o->pos, lines);
        } else {
            o->pos = q;
        }
    }
}

void cur_obj_show(cur_obj *o)
{
    if (o->hide == 0)
        return;
    if (--o->hide == 0 && cur_obj_visible(o))
        cur_obj_image(o, &o->pos);
}

void cur_obj_hide(cur_obj *o)
{
    if (cur_obj_visible(o))
        cur_obj_image(o, &o->pos);
    o->hide++;
}

void cur_obj_set_kind(cur_obj *o, int kind)
{
    if (cur_obj_visible(o))
        cur_obj_image(o, &o->pos);
    o->flags = 0;
    o->kind = kind;
    if (cur_obj_visible(o))
        cur_obj_image(o, &o->pos);
}

void cur_obj_redraw(cur_obj *o)
{
    if (cur_obj_visible(o))
        cur_obj_image(o, &o->pos);
}

void cur_obj_close(cur_obj *o)
{
    if (cur_obj_visible(o))
        cur_obj_image(o, &o->pos);
    if (!cur_blink_list)
        return;
    for (void *p = lst_first(cur_blink_list, nullptr); p; p = lst_next(p, nullptr))
        if (*static_cast<cur_obj **>(p) == o) {
            lst_remove(cur_blink_list, p);
            break;
        }
    if (lst_is_empty(cur_blink_list))
        cur_blink_off();
}

int cur_obj_count()
{
    return cur_blink_list ? static_cast<int>(lst_count(cur_blink_list)) : 0;
}

/* A copy of the screen (clipboard, bitmap print) must hold the picture
** alone: the mouse's cross-hair and the open software objects are taken off
** for it, and put back in the reverse order. */
void cur_marks_hide()
{
    cur_hide();
    if (cur_blink_list)
        for (void *p = lst_first(cur_blink_list, nullptr); p; p = lst_next(p, nullptr))
            cur_obj_hide(*static_cast<cur_obj **>(p));
    dd_flush();
}

void cur_marks_show()
{
    if (cur_blink_list)
        for (void *p = lst_first(cur_blink_list, nullptr); p; p = lst_next(p, nullptr))
            cur_obj_show(*static_cast<cur_obj **>(p));
    cur_show();
    dd_flush();
}
