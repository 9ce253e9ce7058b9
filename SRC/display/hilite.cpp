/*
** hilite.cpp -- highlighted display records and the graphics attributes.
** A highlighted record's colour byte holds its own colour in the high nibble
** and the colour shown in the low one, so every redraw shows the highlight.
** A record of own colour 0 would encode as a plain 14; a bit set of the
** records highlighted here tells the two apart, so such a record is counted,
** filtered by its own colour and restored like any other.
**
** Invariants:
**  1. hilite_count is the number of records whose bit is set; the reset
**     handler is registered exactly while it is non-zero.
**  2. A bit is set only below the display-record count; freeing a record
**     clears its bit.
*/
#include <vector>

#include "database/db_v.h"
#include "database/dl.h"
#include "display/draw.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/rstore.h"

static uint32_t hl_count;
/* One bit per display record, grown on demand; kept apart from the memory
** pools so that it never outlives them. */
static std::vector<uint32_t> hl_bits;

uint32_t hilite_count() { return hl_count; }

int hilite_partner(int c) { return c == 14 || c == 15 ? 4 : 14; }
int hilite_saved_colour(int byte) { return byte >> 4; }

static int hl_bit(uint32_t i)
{
    return (i >> 5) < hl_bits.size() ? (hl_bits[i >> 5] >> (i & 31)) & 1 : 0;
}

static void hl_bit_put(uint32_t i, int on)
{
    if ((i >> 5) >= hl_bits.size()) {
        if (!on)
            return;
        hl_bits.resize((i >> 5) + 1, 0);
    }
    if (on)
        hl_bits[i >> 5] |= 1u << (i & 31);
    else
        hl_bits[i >> 5] &= ~(1u << (i & 31));
}

int hilite_is_on(uint32_t index)
{
    const disp_rec *r = dl_rec(index);
    return r && (hl_bit(index) || r->colour > 15);
}

int hilite_own_colour(uint32_t index, int byte)
{
    if (byte > 15)
        return byte >> 4;
    return hl_bit(index) ? 0 : byte;
}

static int hilite_on_reset(event *e);

static void hl_hooks(int on)
{
    static const uint32_t types[3] = {EVT_MAIN_MENU, EVT_MENU_BACK, EVT_EXIT};
    for (uint32_t t : types) {
        if (on)
            hook_add(t, HOOK_FIRST, hilite_on_reset);
        else
            hook_remove(t, 0, hilite_on_reset);
    }
}

static void hl_counted(int d)
{
    if (d > 0) {
        if (hl_count == 0)
            hl_hooks(1);
        hl_count++;
    } else if (hl_count) {
        if (--hl_count == 0)
            hl_hooks(0);
    }
}

static disp_rec *hl_rec_rw(uint32_t index)
{
    if (!dl_rec(index))
        return nullptr;
    return (disp_rec *)rstore_get_rw(dl_store_rs(), index);
}

uint32_t hilite_rec(uint32_t index, int flush)
{
    disp_rec *r = hl_rec_rw(index);
    if (!r || r->colour > 15 || hl_bit(index))
        return 0;
    int c = r->colour;
    r->colour = (uint8_t)(c * 16 + hilite_partner(c));
    hl_bit_put(index, 1);
    draw_rec((int32_t)index);
    hl_counted(1);
    if (flush)
        dd_flush();
    return index;
}

int hilite_rec_cb(uint32_t index) { return (int)hilite_rec(index, 0); }

void hilite_rec_off(uint32_t index, int flush)
{
    if (hilite_is_on(index)) {
        disp_rec *r = hl_rec_rw(index);
        r->colour = (uint8_t)hilite_own_colour(index, r->colour);
        int counted = hl_bit(index);
        hl_bit_put(index, 0);
        draw_rec((int32_t)index);
        if (counted || hl_count)
            hl_counted(-1);
    }
    if (flush)
        dd_flush();
}

int hilite_rec_off_flush(uint32_t index)
{
    hilite_rec_off(index, 1);
    return 0;
}

int hilite_rec_off_cb(uint32_t index)
{
    hilite_rec_off(index, 0);
    return 0;
}

void hilite_forget(uint32_t index)
{
    if (!hl_bit(index))
        return;
    hl_bit_put(index, 0);
    hl_counted(-1);
}

static void hl_entity(int32_t handle, int (*fn)(uint32_t))
{
    int mode = 0;
    cur_get_mode(&mode);
    if (cur_mode_is_cross(mode))
        cur_set_mode(CUR_WAIT);
    dl_for_each_rec(handle, fn);
    dd_flush();
    if (cur_mode_is_cross(mode))
        cur_set_mode(mode);
}

void hilite_entity(int32_t handle) { hl_entity(handle, hilite_rec_cb); }
void hilite_entity_off(int32_t handle) { hl_entity(handle, hilite_rec_off_cb); }

void hilite_clear_all()
{
    if (hl_count == 0)
        return;
    int mode = 0;
    cur_get_mode(&mode);
    cur_set_mode(CUR_WAIT);
    hl_count = 0;
    for (uint32_t i = 0; i < dl_count(); i++) {
        const disp_rec *c = dl_rec(i);
        if (c->colour <= 15 && !hl_bit(i))
            continue;
        disp_rec *r = hl_rec_rw(i);
        r->colour = (uint8_t)hilite_own_colour(i, r->colour);
        hl_bit_put(i, 0);
        draw_rec((int32_t)i);
    }
    hl_bits.clear();
    dd_flush();
    hl_hooks(0);
    cur_set_mode(mode);
}

static int hilite_on_reset(event *)
{
    hilite_clear_all();
    hl_hooks(0);
    return 0;
}
