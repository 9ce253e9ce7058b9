/*
** dl_walk.cpp -- the one walker over the display-record table: a source of
** record indices, the per-type drawing routine of each record and a
** primitive callback chosen by the caller (screen, extents, picking,
** output); and the per-entity routines built on it.
**
** Invariants:
**  1. The filters read only the record bytes (and the highlight set), before
**     any geometry is touched.
**  2. Records of types 0 and 32 are never counted as drawn and never polled
**     after.
**  3. The highest index reached only grows until dl_reach_reset.
*/
#include <algorithm>
#include <cstring>

#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/lvl.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/draw_int.h"
#include "display/mark.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/svc.h"
#include "framework/msg.h"

static uint32_t dw_range_end;
static uint32_t dw_range_start;
static uint32_t dw_reach;
static int32_t  dw_single = -1;
static uint32_t dw_wide;

void     dl_set_range_end(uint32_t index) { dw_range_end = index; }
void     dl_set_range_start(uint32_t index) { dw_range_start = index; }
uint32_t dl_reach() { return dw_reach; }
void     dl_reach_reset() { dw_reach = 0; }
void     dl_set_single(int32_t index) { dw_single = index; }
void     dl_set_draw_mode_flag(uint32_t value) { dw_wide = value; }
uint32_t dl_draw_mode_flag() { return dw_wide; }

static inline void dw_bit_set(bset *s, uint32_t i) { s->bits[i >> 5] |= 1u << (i & 31); }
static inline void dw_bit_clr(bset *s, uint32_t i) { s->bits[i >> 5] &= ~(1u << (i & 31)); }
static inline int dw_bit(const bset *s, uint32_t i) { return (s->bits[i >> 5] >> (i & 31)) & 1; }

/* The next index of a source, -1 at its end. */
static int64_t dw_next(uint32_t source, uint32_t *cursor)
{
    switch (source) {
    case DL_SRC_VISIBLE: return bset_next(&dl_visible);
    case DL_SRC_HIDDEN: return bset_next_clear(&dl_visible);
    case DL_SRC_SELECTED: return bset_next(&sel_set);
    case DL_SRC_UNSELECTED: return bset_next_clear(&sel_set);
    case DL_SRC_ALL:
        if (*cursor >= dl_count() || *cursor >= dl_visible.limit)
            return -1;
        return (*cursor)++;
    default: {
        int32_t i = dw_single;
        dw_single = -1;
        return i < 0 || (uint32_t)i >= dl_count() ? -1 : i;
    }
    }
}

/* One record through the routine of its display type: the OR of its
** callbacks' results; *undrawn is set for a record its type cannot draw. */
static int dw_dispatch(view_rec *view, disp_rec *r, uint32_t i, uint32_t flags, draw_cb cb,
                       int *undrawn)
{
    uint8_t t = r->type;
    switch (t) {
    case ENT_POINT: return draw_rec_point(view, r, i, cb);
    case ENT_LINE: return draw_rec_line(view, r, i, cb);
    default: break;
    }
    disp_rec *next = dl_rec(i + 1);
    draw_seg seg = {0, 0, 0, 0, i, r, 0};
    switch (t) {
    case ENT_POINT_LIST:
    case ENT_POINT_GRID:
    case DL_TRACE:
        if (r->flags & DL_ARC_PAIR)
            return next ? draw_rec_arc(view, r, next, i, cb) : 0;
        if (r->flags & (DL_SEG_A | DL_SEG_B))
            return draw_rec_segment(flags, view, r, next, i, cb);
        *undrawn = 1;
        return 0;
    case ENT_GRID_SURF:
    case ENT_NURBS_SURF:
        if (dl_surf_marker(r)) {
            if (r->flags & DL_POLYGON) {
                *undrawn = 1;
                return 0;
            }
            return t == ENT_GRID_SURF ? draw_rec_gsurf(view, r, next, &seg, cb)
                                      : draw_rec_nsurf(view, r, next, &seg, cb);
        }
        if ((flags & DL_FILTER) && view_surface_pick() && pick_ctx_mode() == 0)
            return 0;
        [[fallthrough]];
    case ENT_NURBS_CURVE:
        if (r->flags & DL_POLYGON)
            return draw_rec_segment(flags | DL_NO_VARIANT, view, r, next, i, cb);
        [[fallthrough]];
    case ENT_SPLINE:
        if (r->flags & DL_SPAN_END) {
            *undrawn = 1;
            return 0;
        }
        return draw_rec_curve(view, r, next, &seg, cb);
    case ENT_ARC: return next ? draw_rec_arc(view, r, next, i, cb) : 0;
    case ENT_NOTE: return draw_rec_note(view, r, i, cb);
    case ENT_POINT_VECTOR: return draw_rec_pvec(view, r, i, cb);
    case ENT_DRAFTING: return draw_rec_drafting(view, r, i, cb);
    default:
        msg_error(1, 134);
        *undrawn = 1;
        return 0;
    }
}

/* The walk's copy of the projection, put back as it was when the walk
** ends, also when an error leaves it. */
struct dw_walk_matrix {
    const view_rec *outer;
    float           outer_m[16];
    explicit dw_walk_matrix(const view_rec *view) : outer(draw_walk_view)
    {
        std::memcpy(outer_m, draw_walk_m, sizeof outer_m);
        std::memcpy(draw_walk_m, view->proj, sizeof draw_walk_m);
        draw_walk_view = view;
    }
    ~dw_walk_matrix()
    {
        draw_walk_view = outer;
        std::memcpy(draw_walk_m, outer_m, sizeof outer_m);
    }
};

uint32_t dl_traverse(view_rec *view, uint32_t source, uint32_t flags, draw_cb cb)
{
    int wide = dw_wide && draw_cb_paints(cb);
    if (wide)
        dd_set_drawmode(2);
    uint32_t tmask = 0xFFFFFFFFu, cmask = 0xFFFFFFFFu;
    if (flags & DL_FILTER) {
        tmask = sel_type_mask();
        cmask = sel_colour_mask();
    }
    const uint32_t from = (flags & DL_RANGE) ? dw_range_start : 0;
    uint32_t cursor = from;
    if (dl_count() && dl_visible.bits && sel_set.bits) {
        if (source == DL_SRC_VISIBLE || source == DL_SRC_HIDDEN || source == DL_SRC_ALL)
            bset_seek(&dl_visible, from);
        else if (source == DL_SRC_SELECTED || source == DL_SRC_UNSELECTED)
            bset_seek(&sel_set, from);
    } else if (source != DL_SRC_ONE) {
        source = DL_SRC_ALL;
        cursor = 0xFFFFFFFFu;
    }
    draw_reset_pen();
    dw_walk_matrix keep(view);
    uint32_t result = 0;
    int64_t last = -1;
    for (;;) {
        int64_t n = dw_next(source, &cursor);
        if (n < 0)
            break;
        uint32_t i = (uint32_t)n;
        last = n;
        if ((flags & DL_RANGE) && i > dw_range_end)
            break;
        disp_rec *r = dl_rec(i);
        if (!r)
            break;
        if (flags & DL_FILTER) {
            int own = hilite_own_colour(i, r->colour);
            if (!((tmask >> (r->type & 31)) & 1) || !((cmask >> (own & 31)) & 1) ||
                (r->type != DL_TRACE && (level_flags[r->level] & LVL_LOCKED)))
                continue;
        }
        if (r->type == DL_FREED || r->type == DL_CONT) {
            dw_bit_clr(&dl_visible, i);
            if (r->type == DL_CONT && (flags & DL_MARK_UNDRAWN))
                dw_bit_set(&sel_set, i);
            continue;
        }
        int undrawn = 0;
        int drawn = dw_dispatch(view, r, i, flags, cb, &undrawn);
        if (undrawn && (flags & DL_MARK_UNDRAWN))
            dw_bit_set(&sel_set, i);
        if (flags & DL_MARK_VISIBLE) {
            if (drawn)
                dw_bit_set(&dl_visible, i);
            else
                dw_bit_clr(&dl_visible, i);
        }
        if (flags & DL_POLL) {
            uint32_t p = evt_poll();
            if (p) {
                result = p;
                break;
            }
        }
    }
    if (last >= 0 && (uint32_t)last > dw_reach)
        dw_reach = (uint32_t)last;
    if (wide)
        dd_set_drawmode(1);
    return result;
}

/* ---- single records and entities --------------------------------------- */

static int dw_busy_begin()
{
    int mode = 0;
    cur_get_mode(&mode);
    if (cur_mode_is_cross(mode))
        cur_set_mode(CUR_WAIT);
    return mode;
}

static void dw_busy_end(int mode)
{
    if (cur_mode_is_cross(mode))
        cur_set_mode(mode);
}

static void dw_rec(int32_t index, draw_cb cb = draw_vector_cb)
{
    if (index < 0 || (uint32_t)index >= dl_count() || !dw_bit(&dl_visible, (uint32_t)index))
        return;
    dw_single = index;
    dl_traverse(view_current(), DL_SRC_ONE, 0, cb);
}

int32_t draw_rec(int32_t index)
{
    if (index < 0 || (uint32_t)index >= dl_count() || !dw_bit(&dl_visible, (uint32_t)index))
        return index;
    int mode = dw_busy_begin();
    dw_rec(index);
    dw_busy_end(mode);
    return index;
}

void draw_entity(int32_t handle)
{
    if (handle < 0 || (uint32_t)handle >= dl_count())
        return;
    int mode = dw_busy_begin();
    uint32_t end = dl_entity_end(handle);
    for (uint32_t i = (uint32_t)handle; i < end; i++)
        dw_rec((int32_t)i);
    dw_busy_end(mode);
}

void draw_entity_colour(int32_t handle, int colour)
{
    uint32_t keep = draw_colour_override;
    draw_colour_override = 1;
    dd_set_color(colour);
    draw_entity(handle);
    draw_colour_override = keep;
}

/* ---- erasing without leaving gaps ------------------------------------- */

/* An erase paints the background over whatever lay beneath the entity; the
** screen box it painted is kept, and the visible records are drawn again
** inside it, so lines under a removed point stay whole. Bulk erases hold
** the repair and make it once. */
static float dw_dmg[4];         /* x0, y0, x1, y1; x0 > x1: nothing */
static int   dw_hold;

static void dw_dmg_clear()
{
    dw_dmg[0] = dw_dmg[1] = 1e30f;
    dw_dmg[2] = dw_dmg[3] = -1e30f;
}

static int dw_erase_cb(draw_seg *seg)
{
    int r = draw_vector_cb(seg);
    if (r && seg->part != -1) {
        dw_dmg[0] = std::min({dw_dmg[0], seg->x0, seg->x1});
        dw_dmg[1] = std::min({dw_dmg[1], seg->y0, seg->y1});
        dw_dmg[2] = std::max({dw_dmg[2], seg->x0, seg->x1});
        dw_dmg[3] = std::max({dw_dmg[3], seg->y0, seg->y1});
    }
    return r;
}

/* The repair's box: the segments crossing it are drawn again whole (the
** same pixels as before: a line cut at the box would step differently);
** the others are only judged visible, as the walk judges them. */
static float dw_box[4];

int draw_repair_cb(draw_seg *seg)
{
    float t0 = 0.0f, t1 = 1.0f;
    const float dx = seg->x1 - seg->x0, dy = seg->y1 - seg->y0;
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {seg->x0 - dw_box[0], dw_box[2] - seg->x0, seg->y0 - dw_box[1], dw_box[3] - seg->y0};
    bool crosses = seg->part != -1;
    for (int i = 0; i < 4 && crosses; i++) {
        if (p[i] == 0.0f) {
            crosses = q[i] >= 0.0f;
        } else {
            const float t = q[i] / p[i];
            if (p[i] < 0.0f)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
            crosses = t0 <= t1;
        }
    }
    if (crosses)
        return draw_vector_cb(seg);
    draw_seg only = *seg;
    only.part = -1;
    return draw_vector_cb(&only);
}

static void dw_repair()
{
    if (dw_dmg[0] > dw_dmg[2])
        return;                 /* nothing was drawn over */
    const frect *fr = frect_current();
    /* a pixel round the box for rounding, two more for wide lines */
    const float m = dw_wide ? 3.0f : 1.0f;
    const float l = std::min(fr->ileft, fr->iright), r = std::max(fr->ileft, fr->iright);
    const float t = std::min(fr->itop, fr->ibottom), b = std::max(fr->itop, fr->ibottom);
    irect box = {(int)std::clamp(dw_dmg[0] - m, l, r), (int)std::clamp(dw_dmg[1] - m, t, b),
                 (int)std::clamp(dw_dmg[2] + m, l, r), (int)std::clamp(dw_dmg[3] + m, t, b)};
    dw_dmg_clear();
    dw_box[0] = (float)box.x0;
    dw_box[1] = (float)box.y0;
    dw_box[2] = (float)box.x1;
    dw_box[3] = (float)box.y1;
    /* an erase may come while a walk steps through the same set */
    const bset it = dl_visible;
    dd_clip_set(&box);
    dl_traverse(view_current(), DL_SRC_VISIBLE, 0, draw_repair_cb);
    dd_clip_reset();
    dl_visible.it_bit = it.it_bit;
    dl_visible.it_word = it.it_word;
    dl_visible.it_rest = it.it_rest;
}

void dl_erase_hold(int on)
{
    if (on && dw_hold++ == 0) {
        dw_dmg_clear();
        marks_xor_off(1);
    } else if (on <= 0 && dw_hold > 0 && --dw_hold == 0) {
        if (on == 0)
            dw_repair();
        marks_xor_off(0);
    }
}

static void dw_free(int32_t handle, int erase)
{
    if (handle < 0 || (uint32_t)handle >= dl_count())
        return;
    ent_index_drop_handle(handle);
    uint32_t end = dl_entity_end(handle);
    for (uint32_t i = (uint32_t)handle; i < end; i++) {
        if (erase)
            dw_rec((int32_t)i, dw_erase_cb);
        hilite_forget(i);
        dl_free_rec(i);
    }
    if (end >= dl_count())
        dl_free_end(handle, end);
}

void dl_erase_entity(int32_t handle)
{
    if (handle < 0 || (uint32_t)handle >= dl_count())
        return;
    int mode = dw_busy_begin();
    {
        dl_erase_held hold;
        uint32_t keep = draw_colour_override;
        draw_colour_override = 1;
        dd_set_color(col_get(COL_BG));
        dw_free(handle, 1);
        draw_colour_override = keep;
    }
    dw_busy_end(mode);
}

void dl_free_entity(int32_t handle) { dw_free(handle, 0); }

int dl_for_each_rec(int32_t handle, int (*fn)(uint32_t index))
{
    if (handle < 0 || (uint32_t)handle >= dl_count())
        return 0;
    uint32_t end = dl_entity_end(handle);
    int r = 0;
    for (uint32_t i = (uint32_t)handle; i < end; i++)
        r = fn(i);
    return r;
}

uint32_t dl_count_heads(uint32_t type_mask)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < dl_count(); i++) {
        const disp_rec *r = dl_rec(i);
        if ((r->flags & DL_HEAD) && ((type_mask >> (r->type & 31)) & 1))
            n++;
    }
    return n;
}
