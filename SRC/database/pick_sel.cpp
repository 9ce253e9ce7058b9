/*
** pick_sel.cpp -- the picks: the entity nearest the cursor, the entities
** wholly inside a window, those a window touches, and everything displayed.
** Each is one walk of the display list through the current view with the
** filters on, measuring the projected segments as they are drawn, so that
** what can be picked is exactly what is seen.
**
** Invariants:
**  1. Only head records stay set in the selection set after a pick.
**  2. The nearest pick keeps the first segment at the least distance: a
**     later one must be strictly nearer to replace it, unless a preference
**     is set and takes it within half a pixel of the best.
**  3. Screen arithmetic is single precision, as the drawing's.
*/
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "database/dl.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/lvl.h"
#include "database/pick.h"
#include "database/pick_int.h"
#include "display/draw.h"
#include "display/shade.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "framework/svc.h"
#include "framework/wnd.h"
#include "platform/plat.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"

static inline void pk_bit_set(uint32_t i) { sel_set.bits[i >> 5] |= 1u << (i & 31); }
static inline void pk_bit_clr(uint32_t i) { sel_set.bits[i >> 5] &= ~(1u << (i & 31)); }
static inline int  pk_bit(uint32_t i) { return (sel_set.bits[i >> 5] >> (i & 31)) & 1; }
static inline int  pk_set_ok() { return sel_set.bits && dl_visible.bits; }

static uint32_t pk_poll_rec = UINT32_MAX;
static uint32_t pk_poll_n;

/* Esc polling once every 1024 records; an Esc ends the walk at the next
** record through the range end. */
static int pk_poll(uint32_t index)
{
    if (pick_st.esc)
        return 1;
    if (index == pk_poll_rec)
        return 0;
    pk_poll_rec = index;
    if ((++pk_poll_n & 1023) == 0 && check_abort()) {
        pick_st.esc = 1;
        dl_set_range_end(0);
        return 1;
    }
    return 0;
}

static uint32_t pk_walk(uint32_t source, draw_cb cb)
{
    pick_st.esc = 0;
    pk_poll_rec = UINT32_MAX;
    pk_poll_n = 0;
    dl_set_range_end(UINT32_MAX);
    view_visible_settle();
    uint32_t r = dl_traverse(view_current(), source, DL_FILTER | DL_RANGE, cb);
    dl_set_range_end(0);
    return r;
}

/* The entity's handle, its first head: a surface's iso-lines open a
** second head of the same entity. */
static int32_t pk_handle(int32_t head)
{
    if (head <= 0)
        return head;
    const disp_rec *p = dl_rec((uint32_t)head - 1);
    int32_t first = (p->flags & DL_HEAD) ? head - 1 : (int32_t)p->off;
    return first >= 0 && first < head && dl_entity_end(first) > (uint32_t)head ? first : head;
}

void pick_aperture(const float p[2], float box[4])
{
    float ax = 3.0f * (float)view_aperture_x(), ay = 3.0f * (float)view_aperture_y();
    box[0] = p[0] - ax;
    box[1] = p[0] + ax;
    box[2] = p[1] - ay;
    box[3] = p[1] + ay;
    pick_st.cursor[0] = p[0];
    pick_st.cursor[1] = p[1];
    pick_st.best = FLT_MAX;
    pick_st.best_rec = -1;
    pick_st.best_seg = 0;
    pick_st.best_ok = 0;
}

static int pk_box_code(float x, float y)
{
    const float *b = pick_st.box;
    return (x < b[0] ? 1 : x > b[1] ? 2 : 0) | (y < b[2] ? 4 : y > b[3] ? 8 : 0);
}

static int pk_near_cb(draw_seg *s)
{
    if (pk_poll(s->index))
        return 0;
    if (pk_box_code(s->x0, s->y0) & pk_box_code(s->x1, s->y1))
        return 0;
    float cx = pick_st.cursor[0], cy = pick_st.cursor[1];
    float dx = s->x1 - s->x0, dy = s->y1 - s->y0;
    float len2 = dx * dx + dy * dy;
    float ex, ey;
    if (len2 < 1e-4f) {
        ex = cx - s->x0;
        ey = cy - s->y0;
    } else {
        float t = ((cx - s->x0) * dx + (cy - s->y0) * dy) / len2;
        t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
        ex = cx - (s->x0 + t * dx);
        ey = cy - (s->y0 + t * dy);
    }
    pick_offer(ex * ex + ey * ey, s->index, s->part);
    return 1;
}

void pick_offer(float d, uint32_t index, int part)
{
    pick_filter prefer = pick_prefer_get();
    int ok = 1;
    if (prefer && pick_st.best_rec >= 0) {
        /* coincident entities draw at the same distance: the first drawn
           would win whichever the user meant */
        const float tie = 0.5f;
        float rd = std::sqrt(d), rb = std::sqrt(pick_st.best);
        if (rd > rb + tie)
            return;
        ok = prefer(pick_head_of(index)) != 0;
        if (ok != pick_st.best_ok && rd >= rb - tie) {
            if (!ok)
                return;
        } else if (!(d < pick_st.best))
            return;
    } else if (prefer) {
        ok = prefer(pick_head_of(index)) != 0;
    } else if (!(d < pick_st.best))
        return;
    pick_st.best = d;
    pick_st.best_rec = (int32_t)index;
    pick_st.best_seg = part == 1 ? 1 : 0;
    pick_st.best_ok = ok;
}

void pick_flash(int32_t head)
{
    hilite_entity(head);
    dd_flush();
    uint32_t ms = (uint32_t)std::max(0, cfg_settings()->flash_ms);
    uint32_t end = plat_tick_ms() + ms;
    while ((int32_t)(end - plat_tick_ms()) > 0 && !check_abort())
        delay_ms(std::min<uint32_t>(10, end - plat_tick_ms()));
    hilite_entity_off(head);
    dd_flush();
}

static int pk_accept(int32_t head)
{
    pick_filter f = pick_filter_get();
    return !f || f(head);
}

/* A record the type, colour and level filters let through. */
static int pk_passes(uint32_t i, const disp_rec *r, uint32_t tmask, uint32_t cmask)
{
    int own = hilite_own_colour(i, r->colour);
    return ((tmask >> (r->type & 31)) & 1) && ((cmask >> (own & 31)) & 1) &&
           (r->type == DL_TRACE || !(level_flags[r->level] & LVL_LOCKED));
}

/* A click inside a surface of the shaded picture, away from its lines:
** the surface whose point under the cursor is drawn there, the nearest to
** the eye of those; -1 none. Filtered as the walk filters. */
static int32_t pk_shaded_at(int x, int y)
{
    uint32_t n = 0;
    const int32_t *hs = shade_drawn_surfaces(&n);
    view_rec *v = view_current();
    double rot[9];   /* the record is packed */
    std::memcpy(rot, v->rot, sizeof rot);
    vec3 eye;
    view_get_axis(&eye, rot, 2);
    const uint32_t tmask = sel_type_mask(), cmask = sel_colour_mask();
    const double reach = view_pick_area();
    double best = -DBL_MAX;
    int32_t found = -1;
    for (uint32_t k = 0; hs && k < n; k++) {
        const int32_t h = hs[k];
        const disp_rec *r = h >= 0 && (uint32_t)h < dl_count() ? dl_rec((uint32_t)h) : nullptr;
        if (!r || !(r->flags & DL_HEAD) || !dl_visible.bits || !((dl_visible.bits[h >> 5] >> (h & 31)) & 1) ||
            !pk_passes((uint32_t)h, r, tmask, cmask) || (r->type != ENT_GRID_SURF && r->type != ENT_NURBS_SURF))
            continue;
        surf_obj *obj = surf_obj_new();
        if (!obj)
            break;
        if (surf_load_at(obj, r->off) == 0 && surf_open(obj) == 0) {
            const int32_t px[2] = {x, y};
            vec2 uv = {0, 0};
            vec3 P;
            /* the refinement may stop short of its tolerance: the point it
               reached is judged on the screen */
            surf_pick_uv(obj, px, &uv);
            if (surf_eval(obj, SURF_Q_POINT, &uv, &P) == 0) {
                const float w[3] = {(float)P.x, (float)P.y, (float)P.z};
                float sc[3];
                view_project_f(w, sc, v->proj);
                const double dx = sc[0] - x, dy = sc[1] - y, depth = v3_dot(&P, &eye);
                if (dx * dx + dy * dy <= reach && depth > best) {
                    best = depth;
                    found = h;
                }
            }
            surf_close(obj);
        }
        surf_obj_free(obj);
    }
    return found;
}

int pick_nearest(int x, int y)
{
    float p[2] = {(float)x, (float)y};
    pick_aperture(p, pick_st.box);
    pick_st.head = -1;
    pick_ctx *ctx = pick_ctx_top();
    uint32_t mode = ctx ? ctx->mode : 0;
    int accum = pick_accumulating();
    uint32_t job = pick_job_flags();
    if (!(mode == 1 || accum || (job & PICK_NO_ACTION)) && sel_set.bits)
        bset_clear(&sel_set);
    if (mode == 1 || pick_index_nearest() != 0)
        pk_walk(mode == 1 ? DL_SRC_SELECTED : DL_SRC_VISIBLE, pk_near_cb);
    if (pick_st.esc)
        return 0;
    if ((pick_st.best_rec < 0 || !((double)pick_st.best <= view_pick_area())) && mode != 1) {
        int32_t inside = pk_shaded_at(x, y);
        if (inside >= 0) {
            pick_st.best_rec = inside;
            pick_st.best_seg = 0;
            pick_st.best = 0;
        }
    }
    if (pick_st.best_rec < 0 || !((double)pick_st.best <= view_pick_area())) {
        int all = (sel_type_mask() & SEL_ALL_TYPES) == SEL_ALL_TYPES;
        msg_flash_text(12, 35, msg_get(all ? 133 : 132), 500);
        return 0;
    }
    int32_t head = pk_handle(pick_head_of((uint32_t)pick_st.best_rec));
    pick_st.head = head;
    const disp_rec *h = dl_rec((uint32_t)head);
    if (pick_flag_get() && h && grp_members_list(h->off) == 0) {
        grp_members_to_handles();
        if (!accum)
            pick_flash(head);
        else
            grp_members_hilite();
        if (mode == 0 && sel_set.bits)
            grp_members_select(&sel_set);
        grp_members_free();
    } else {
        int ok = pk_accept(head);
        if (!accum && !(job & PICK_NO_ACTION))
            pick_flash(head);
        else if (ok && !hilite_is_on((uint32_t)head))
            hilite_entity(head);
        if (mode == 0 && ok && sel_set.bits)
            pk_bit_set((uint32_t)head);
    }
    if (!accum && ctx && ctx->action && !(job & PICK_NO_ACTION))
        return pick_run_action(ctx);
    pick_tell_step(ctx, UINT32_MAX);
    return 1;
}

int pick_nearest_flag(int x, int y, int flag)
{
    int keep = pick_flag_get();
    pick_flag_set(flag);
    int r = pick_nearest(x, y);
    pick_flag_set(keep);
    return r;
}

int pick_entity_cb(int x, int y) { return pick_nearest_flag(x, y, 0); }

int pick_aperture_cb(int x, int y)
{
    float p[2] = {(float)x, (float)y};
    pick_aperture(p, pick_st.box);
    return 0;
}

/* ---- windows ------------------------------------------------------------ */

static float   pk_win[4];            /* x0, y0, x1, y1 */
static int64_t pk_skip = -1;         /* record, or head, whose later segments are skipped */

static int pk_win_code(float x, float y)
{
    return (x < pk_win[0] ? 1 : x > pk_win[2] ? 2 : 0) | (y < pk_win[1] ? 4 : y > pk_win[3] ? 8 : 0);
}

static int pk_inside_cb(draw_seg *s)
{
    if (pk_poll(s->index) || (int64_t)s->index == pk_skip)
        return 0;
    if (pk_win_code(s->x0, s->y0) | pk_win_code(s->x1, s->y1)) {
        pk_skip = s->index;
        pk_bit_clr(s->index);
        return 0;
    }
    pk_bit_set(s->index);
    return 1;
}

/* Every selected head, in index order. */
static std::vector<uint32_t> pk_selected_heads()
{
    std::vector<uint32_t> out;
    uint32_t n = dl_count();
    for (uint32_t w = 0; w < sel_set.words && w * 32 < n; w++) {
        uint32_t bits = sel_set.bits[w];
        while (bits) {
            uint32_t i = w * 32 + (uint32_t)__builtin_ctz(bits);
            bits &= bits - 1;
            if (i >= n)
                break;
            const disp_rec *r = dl_rec(i);
            if (r->flags & DL_HEAD)
                out.push_back(i);
        }
    }
    return out;
}

static void pk_groups_whole()
{
    if (!pick_flag_get())
        return;
    for (uint32_t head : pk_selected_heads()) {
        if (!pk_bit(head))
            continue;
        if (grp_members_list(dl_rec(head)->off) != 0)
            continue;
        grp_members_to_handles();
        if (grp_members_all_selected(&sel_set) != 1)
            grp_members_unselect(&sel_set);
        grp_members_free();
    }
}

static void pk_filter_heads()
{
    if (!pick_filter_get())
        return;
    for (uint32_t head : pk_selected_heads())
        if (!pk_accept((int32_t)head))
            pk_bit_clr(head);
}

/* The end of a window pick: the action at once, or the kept selection
** merged back and everything selected highlighted. */
static int pk_window_end(const std::vector<uint32_t> &kept, int accum)
{
    pick_ctx *ctx = pick_ctx_top();
    if (!accum) {
        if (ctx && ctx->action && !(pick_job_flags() & PICK_NO_ACTION))
            return pick_run_action(ctx);
        pick_tell_step(ctx, UINT32_MAX);
        return 1;
    }
    for (size_t w = 0; w < kept.size() && w < sel_set.words; w++)
        sel_set.bits[w] |= kept[w];
    for (uint32_t head : pk_selected_heads())
        if (!hilite_is_on(head))
            hilite_entity((int32_t)head);
    pick_tell_step(ctx, UINT32_MAX);
    return 1;
}

static std::vector<uint32_t> pk_keep(int accum)
{
    std::vector<uint32_t> kept;
    if (accum)
        kept.assign(sel_set.bits, sel_set.bits + sel_set.words);
    return kept;
}

/* Whether a record draws a segment of its own that a window must hold: not
** a continuation, nor a surface's marker arrow (its length is the screen's,
** not the part's: a window round the part may cut it), nor iso-lines the
** walk leaves out when only surface markers are picked. */
static int pk_own_segment(const disp_rec *c, int iso_off)
{
    if (c->type == DL_CONT || c->type == DL_FREED || dl_surf_marker(c))
        return 0;
    return !(iso_off && (c->type == ENT_GRID_SURF || c->type == ENT_NURBS_SURF));
}

int pick_window_run(const int rect[4])
{
    if (!pk_set_ok())
        return 0;
    int accum = pick_accumulating();
    std::vector<uint32_t> kept = pk_keep(accum);
    bset_clear(&sel_set);
    for (int i = 0; i < 4; i++)
        pk_win[i] = (float)rect[i];
    pk_skip = -1;
    pk_walk(DL_SRC_VISIBLE, pk_inside_cb);
    if (pick_st.esc) {
        bset_clear(&sel_set);
        return 0;
    }
    /* an entity stays, at its handle, when something of it was inside and
    ** every record of it with a segment of its own was wholly inside */
    uint32_t n = dl_count();
    int iso_off = view_surface_pick() && pick_ctx_mode() == 0;
    for (uint32_t i = 0; i < n;) {
        const disp_rec *r = dl_rec(i);
        uint32_t end = (r->flags & DL_HEAD) && r->type != DL_FREED ? dl_entity_end((int32_t)i) : i + 1;
        int any = 0, all = (r->flags & DL_HEAD) && r->type != DL_FREED;
        for (uint32_t j = i; j < end; j++) {
            if (pk_bit(j))
                any = 1;
            else if (pk_own_segment(dl_rec(j), iso_off))
                all = 0;
            pk_bit_clr(j);
        }
        if (any && all)
            pk_bit_set(i);
        i = std::max(end, i + 1);
    }
    pk_groups_whole();
    pk_filter_heads();
    return pk_window_end(kept, accum);
}

void pick_window(int rect[4]) { pick_window_run(rect); }

static int pk_cross_cb(draw_seg *s)
{
    if (pk_poll(s->index))
        return 0;
    int32_t head = pk_handle(pick_head_of(s->index));
    if (head == pk_skip)
        return 0;
    float p0[2] = {s->x0, s->y0}, p1[2] = {s->x1, s->y1};
    if (!clip_draw(p0, p1, dd_get_color(), 0))
        return 0;
    pk_skip = head;
    if (!pk_accept(head))
        return 1;
    const disp_rec *h = dl_rec((uint32_t)head);
    if (pick_flag_get() && h && grp_members_list(h->off) == 0) {
        grp_members_to_handles();
        grp_members_select(&sel_set);
        grp_members_free();
    } else {
        pk_bit_set((uint32_t)head);
    }
    return 1;
}

int pick_crossing_run(const int rect[4])
{
    if (!pk_set_ok())
        return 0;
    int accum = pick_accumulating();
    std::vector<uint32_t> kept = pk_keep(accum);
    irect r = {rect[0], rect[1], rect[2], rect[3]};
    frect keep_alt = *frect_alt();
    frect *outer = frect_current();
    frect_set(frect_alt(), &r);
    frect_use_alt();
    bset_clear(&sel_set);
    pk_skip = -1;
    pk_walk(DL_SRC_VISIBLE, pk_cross_cb);
    if (outer == frect_main())
        frect_use_main();
    *frect_alt() = keep_alt;
    if (pick_st.esc) {
        bset_clear(&sel_set);
        return 0;
    }
    return pk_window_end(kept, accum);
}

void pick_crossing(int rect[4]) { pick_crossing_run(rect); }

/* ---- all displayed ------------------------------------------------------ */

void hilite_sel(pick_filter filter, int show)
{
    if (!pk_set_ok())
        return;
    view_visible_settle();
    uint32_t tmask = sel_type_mask(), cmask = sel_colour_mask(), n = dl_count();
    for (uint32_t i = 0, end; i < n; i = std::max(end, i + 1)) {
        const disp_rec *r = dl_rec(i);
        end = i + 1;
        if (!(r->flags & DL_HEAD) || r->type == DL_FREED)
            continue;
        /* shown when any record of the entity is: a surface's marker may be hidden */
        end = dl_entity_end((int32_t)i);
        int shown = 0;
        for (uint32_t j = i; j < end && !shown; j++)
            shown = (dl_visible.bits[j >> 5] >> (j & 31)) & 1;
        if (!shown || !pk_passes(i, r, tmask, cmask))
            continue;
        if (filter && !filter((int32_t)i))
            continue;
        if (pick_flag_get() && grp_members_list(r->off) == 0) {
            grp_members_to_handles();
            grp_members_select(&sel_set);
            grp_members_free();
        } else {
            pk_bit_set(i);
        }
    }
    if (show && pick_accumulating())
        for (uint32_t head : pk_selected_heads())
            if (!hilite_is_on(head))
                hilite_entity((int32_t)head);
}

/* Takes out of the selection what the filter no longer passes. */
void sel_keep_filtered()
{
    if (!pk_set_ok())
        return;
    uint32_t tmask = sel_type_mask(), cmask = sel_colour_mask(), n = dl_count();
    for (uint32_t i = 0; i < sel_set.limit; i++) {
        if (!pk_bit(i))
            continue;
        const disp_rec *r = i < n ? dl_rec(i) : nullptr;
        if (!r || r->type == DL_FREED || !pk_passes(i, r, tmask, cmask))
            pk_bit_clr(i);
    }
}

void sel_select_all_filtered(int unmark)
{
    if (!sel_set.bits)
        return;
    bset_fill(&sel_set);
    uint32_t tmask = sel_type_mask(), cmask = sel_colour_mask(), n = dl_count();
    for (uint32_t i = 0; i < sel_set.limit; i++) {
        if (i >= n) {
            pk_bit_clr(i);
            continue;
        }
        const disp_rec *r = dl_rec(i);
        if (!pk_passes(i, r, tmask, cmask) || r->type == DL_TRACE || r->type == DL_FREED)
            pk_bit_clr(i);
        else if (unmark && !(r->flags & DL_HEAD))
            pk_bit_clr(i);
    }
}
