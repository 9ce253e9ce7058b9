/*
** rband.cpp -- rubber-band boxes: rectangles dragged across the graphics
** area, drawn with XOR so that moving them never damages the picture. The
** boxes belong to their callers; the active ones are listed here so that a
** repaint can draw them again and a return to the main menu forgets them.
**
** Invariants:
**  1. A box with flag bit 0 has its outline on the screen; drawing it again
**     removes it, and the cursor is hidden once for each such box.
**  2. The repaint and clean-up handlers are registered exactly while the
**     list is non-empty.
*/
#include <climits>

#include "display/draw.h"
#include "display/view_cmd.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/mem.h"

struct rb_node {
    rband_box *box;
    rb_node   *next;
};

static rb_node *rb_list;

static void rb_outline(const rband_box *b)
{
    uint32_t keep[3];
    draw_attr_save(keep);
    dd_set_color(col_get(COL_RBAND));
    dd_set_linestyle(3);
    int x0 = b->c1[0], y0 = b->c1[1], x1 = b->c2[0], y1 = b->c2[1];
    dd_line(x0, y0, x1, y0);
    dd_line(x1, y0, x1, y1);
    dd_line(x1, y1, x0, y1);
    dd_line(x0, y1, x0, y0);
    dd_flush();
    draw_attr_restore(keep);
}

static void rb_show(rband_box *b)
{
    cur_hide();
    rb_outline(b);
    b->flags |= 1;
}

static void rb_hide(rband_box *b)
{
    if (!(b->flags & 1))
        return;
    rb_outline(b);
    b->flags = 0;
    cur_show();
}

static int rb_inside(const rband_box *b, const int p[2])
{
    return p[0] >= b->clip[0] && p[0] <= b->clip[2] && p[1] >= b->clip[1] && p[1] <= b->clip[3];
}

static int rb_on_repaint(event *)
{
    for (rb_node *n = rb_list; n; n = n->next)
        if (n->box->flags & 1)
            rb_outline(n->box);
    return 0;
}

static int rb_on_reset(event *);

void rband_toggle_all() { rb_on_repaint(nullptr); }

static void rb_hooks(int on)
{
    if (on) {
        hook_add_mask(6, rb_on_reset);
        hook_add(EVT_REPAINT, HOOK_LAST, rb_on_repaint);
    } else {
        hook_remove_mask(6, rb_on_reset);
        hook_remove(EVT_REPAINT, HOOK_LAST, rb_on_repaint);
    }
}

static int rb_on_reset(event *)
{
    while (rb_list) {
        rb_node *n = rb_list;
        rb_list = n->next;
        efree_any(n);
    }
    rb_hooks(0);
    return 0;
}

int rband_box_start(rband_box *box)
{
    if (!box)
        return -1;
    rb_node *n = static_cast<rb_node *>(emalloc(sizeof(rb_node)));
    if (!n)
        return -1;
    view_get_rect(box->clip);
    box->c1[0] = INT32_MAX;
    box->c1[1] = 0;
    box->c2[0] = box->c2[1] = 0;
    box->flags = 0;
    if (!rb_list)
        rb_hooks(1);
    n->box = box;
    n->next = rb_list;
    rb_list = n;
    return 0;
}

int rband_box_update(rband_box *box, const int p[2])
{
    if (!box)
        return 1;
    if (!rb_inside(box, p)) {
        rb_hide(box);
        box->c1[0] = INT32_MAX;
        return 3;
    }
    if (box->c1[0] == INT32_MAX) {
        box->c1[0] = box->c2[0] = p[0];
        box->c1[1] = box->c2[1] = p[1];
        rb_show(box);
        return 0;
    }
    box->c2[0] = p[0];
    box->c2[1] = p[1];
    return 2;
}

int rband_box_track(rband_box *box, const int p[2])
{
    if (!box)
        return -1;
    if (box->c1[0] == INT32_MAX)
        return 0;
    if (rb_inside(box, p)) {
        if (!(box->flags & 1))
            rb_show(box);
        rb_outline(box);
        box->c2[0] = p[0];
        box->c2[1] = p[1];
        rb_outline(box);
    } else {
        rb_hide(box);
    }
    return 0;
}

int rband_box_end(rband_box *box, int rect[4])
{
    if (!box || box->c1[0] == INT32_MAX)
        return -1;
    rect[0] = box->c1[0] < box->c2[0] ? box->c1[0] : box->c2[0];
    rect[1] = box->c1[1] < box->c2[1] ? box->c1[1] : box->c2[1];
    rect[2] = box->c1[0] < box->c2[0] ? box->c2[0] : box->c1[0];
    rect[3] = box->c1[1] < box->c2[1] ? box->c2[1] : box->c1[1];
    rb_hide(box);
    box->c1[0] = INT32_MAX;
    return 0;
}

int rband_box_stop(rband_box *box)
{
    if (!box)
        return -1;
    rb_hide(box);
    box->c1[0] = INT32_MAX;
    for (rb_node **pp = &rb_list; *pp; pp = &(*pp)->next) {
        if ((*pp)->box == box) {
            rb_node *n = *pp;
            *pp = n->next;
            efree_any(n);
            break;
        }
    }
    if (!rb_list)
        rb_hooks(0);
    return 0;
}

/* The boxes listed now, newest first (for tests and the repaint). */
int rband_box_listed(const rband_box *box)
{
    for (rb_node *n = rb_list; n; n = n->next)
        if (n->box == box)
            return 1;
    return 0;
}
