/*
** pick_buf.cpp -- the stack of two-pick buffers of the construction
** commands: the default pick action stores each pick in the buffer on top;
** free points can be added from point entry; the two picks can be put in a
** canonical order by display type with the command's side code following.
*/
#include <cmath>
#include <cstring>

#include "construct/cons.h"
#include "database/dl.h"
#include "database/pick.h"
#include "display/view.h"
#include "framework/evt.h"
#include "framework/pt_in.h"
#include "machining/circ3_pick.h"

// Keeps the picks of construction commands in records that belong to the caller, linked into
// stacks of which only the top is filled. A command pushes its record, each pick takes the next
// slot, and a pop brings back the record below. pb_mode follows the top buffer, while pb_side is
// one value shared by the whole stack. The stacks hold bare pointers, so a record must stay alive
// until it is popped or the reset hook empties the stack.
static pick_buf *pb_top;
static uint32_t  pb_mode;
static uint32_t  pb_side;

const pick_buf *pick_buf_top() { return pb_top; }
uint32_t        pick_buf_mode() { return pb_mode; }
uint32_t        pick_buf_side() { return pb_side; }
void            pick_buf_side_set(uint32_t side) { pb_side = side & 3; }

static int pb_on_reset(event *)
{
    pb_top = nullptr;
    pb_mode = 0;
    hook_remove_mask(6, pb_on_reset);
    return 0;
}

int pick_buf_push(pick_buf *buf, uint32_t mode)
{
    buf->count = 0;
    buf->mode = mode;
    buf->prev = pb_top;
    // Added only when the stack was empty and removed when it empties again, so the hook is
    // registered once however deep the stack.
    if (!pb_top)
        hook_add_mask(6, pb_on_reset);
    pb_top = buf;
    pb_mode = mode;
    return 0;
}

int pick_buf_pop()
{
    if (!pb_top)
        return -1;
    pb_top = pb_top->prev;
    pb_mode = pb_top ? pb_top->mode : 0;
    if (!pb_top)
        hook_remove_mask(6, pb_on_reset);
    return 0;
}

int pick_buf_store_cb()
{
    pick_buf *b = pb_top;
    // A pick beyond the second is ignored, with the same result of 1.
    if (!b || b->count >= 2)
        return 1;
    uint32_t i = b->count;
    b->handle[i] = (uint32_t)pick_head_index();
    pick_cursor_int(b->screen[i]);
    b->count = i + 1;
    if (b->count == 2)
        cons_two_pick_clear();
    return 1;
}

void pick_buf_add_point()
{
    pick_buf *b = pb_top;
    if (!b || !pt_in_valid || b->count >= 2)
        return;
    float m[16], s[2];
    std::memcpy(m, view_current()->proj, sizeof m);
    view_project_2d(&pt_in_last, s, m);
    uint32_t i = b->count;
    b->screen[i][0] = (int32_t)s[0];
    b->screen[i][1] = (int32_t)s[1];
    // Slot 0 gets -1 and slot 1 gets -2, values that pb_free_slot tells apart from record handles.
    b->handle[i] = (uint32_t)(-1 - (int32_t)i);
    b->world[i] = pt_in_last;
    b->count = i + 1;
}

static int pb_free_slot(uint32_t h) { return h == 0xFFFFFFFFu || h == 0xFFFFFFFEu; }

// A free point, or a handle without a record, reports kind 1 with the handle itself as data.
void pick_buf_kind(int i, uint32_t *kind, uint32_t *data)
{
    const pick_buf *b = pb_top;
    uint32_t h = b ? b->handle[i & 1] : 0xFFFFFFFFu;
    const disp_rec *r = pb_free_slot(h) ? nullptr : dl_rec(h);
    if (r) {
        *kind = r->type;
        *data = r->off;
    } else {
        *kind = 1;
        *data = h;
    }
}

void pick_buf_swap()
{
    pick_buf *b = pb_top;
    if (!b)
        return;
    for (int k = 0; k < 2; k++)
        std::swap(b->screen[0][k], b->screen[1][k]);
    std::swap(b->world[0], b->world[1]);
    std::swap(b->handle[0], b->handle[1]);
    // Free-point handles name their slot, so after the exchange they are renumbered to -1 and -2.
    if (pb_free_slot(b->handle[0]))
        b->handle[0] = 0xFFFFFFFFu;
    if (pb_free_slot(b->handle[1]))
        b->handle[1] = 0xFFFFFFFEu;
    // Sides 1 and 2 trade places with the picks; 0 and 3 stay.
    static constexpr uint32_t map[4] = {0, 2, 1, 3};
    pb_side = map[pb_side & 3];
}

int pick_buf_order(uint32_t *kind0, uint32_t *kind1, uint32_t *data0, uint32_t *data1)
{
    if (pb_top && pb_top->count) {
        // Modes 0 to 3 start with side 0, 1, 3 and 0. In mode 1, kinds 3 and 1 are swapped and the
        // side goes from 1 to 2; equal kinds keep the order picked.
        static constexpr uint32_t side[4] = {0, 1, 3, 0};
        pb_side = side[pb_mode & 3];
    }
    pick_buf_kind(0, kind0, data0);
    pick_buf_kind(1, kind1, data1);
    if (*kind1 < *kind0) {
        pick_buf_swap();
        pick_buf_kind(0, kind0, data0);
        pick_buf_kind(1, kind1, data1);
        return 1;
    }
    return 0;
}

void pick_buf_swap_pairs(uint32_t *a, uint32_t *b, uint32_t *c, uint32_t *d)
{
    std::swap(*a, *b);
    std::swap(*c, *d);
    // Swaps the buffer too, so the caller's values stay in step with its slots.
    pick_buf_swap();
}

/* ---- the three-slot pick record of the three-element command ---- */

static circ3_pick_pos *p3_top;

static int p3_on_reset(event *)
{
    p3_top = nullptr;
    hook_remove_mask(6, p3_on_reset);
    return 0;
}

void circ3_pick_pos_push(circ3_pick_pos *rec)
{
    rec->count = 0;
    rec->prev = p3_top;
    if (!p3_top)
        hook_add_mask(6, p3_on_reset);
    p3_top = rec;
}

int circ3_pick_pos_pop()
{
    if (!p3_top)
        return -1;
    p3_top = p3_top->prev;
    if (!p3_top)
        hook_remove_mask(6, p3_on_reset);
    return 0;
}

int circ3_pick_pos_store()
{
    circ3_pick_pos *r = p3_top;
    // A fourth pick is ignored, so the three slots cannot overflow.
    if (!r || r->count >= 3)
        return 1;
    uint32_t i = r->count;
    pick_cursor_int(r->pos[i]);
    r->word[i] = (uint16_t)pick_head_index();
    r->count = i + 1;
    return 1;
}

const circ3_pick_pos *circ3_pick_pos_top()
{
    return p3_top;
}
