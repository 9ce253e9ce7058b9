/*
** surf_boundary.cpp -- the boundary-surface command: two, three or four
** picked boundaries, each a curve or an edge of a surface, and one surface
** over the region they bound, tangent to every picked surface edge.
**
** Picks live only during one run; a run makes at most one surface, after
** item 0 or at once after the fourth pick.
*/
#include "surfaces/surf_boundary.h"

#include <algorithm>
#include <cstring>

#include "curves/curve.h"
#include "curves/n_blend.h"
#include "curves/n_pair.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/pick.h"
#include "framework/cur.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "kernel/box.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/rat_prep.h"
#include "surfaces/ruled.h"
#include "surfaces/scblend.h"
#include "surfaces/surf.h"
#include "surfaces/twocurve.h"

namespace {
constexpr int SB_MENU = 4, SB_MENU_FLAGS = MENU_GRAPHICS_CLICK | MENU_CLICK_FN;
constexpr int SB_ITEM_MAKE = 0, SB_ITEM_PICK = 1;
// Indexed by the number of boundaries already picked, 0 to 3. The fourth pick ends the run, so the
// index never reaches 4.
constexpr int SB_PROMPTS[4] = {879, 884, 885, 886};
constexpr int SB_BUSY = 834, SB_GROUPED = 894, SB_CURVE_TWICE = 883, SB_EDGE_TWICE = 895,
              SB_TOO_FEW = 896;

// Parallel arrays, with slots 0 to count - 1 in use. kind is 0 for a curve and 1 for a surface
// edge, and the four-boundary code adds the kinds up to count edges. mask is the picked edge's
// code, 0 for a curve. pick keeps the cursor position, because the builders take it along with the
// handle.
struct sb_state {
    int      count;
    int32_t  handle[4];
    uint32_t kind[4];
    uint32_t mask[4];
    int32_t  pick[4][2];
};

/* The last pick of the menu's click. */
int32_t sb_hit = -1;
int32_t sb_hit_xy[2];

// Runs as the pick context's action while the menu waits. It leaves its result in sb_hit and
// sb_hit_xy, which the command loop reads once menu() returns.
int sb_pick_action()
{
    sb_hit = pick_head_index();
    pick_cursor_int(sb_hit_xy);
    return 1;
}

// The entity type behind a display handle, or 0 when ent_offset gives no record offset for it.
uint8_t sb_type(int32_t h)
{
    uint8_t t = 0;
    return ent_offset(h, 0, &t) ? t : 0;
}

int sb_is_curve(uint8_t t)
{
    return t == ENT_LINE || t == ENT_POINT_LIST || t == ENT_ARC || t == ENT_SPLINE ||
           t == ENT_NURBS_CURVE;
}

int sb_is_surf(uint8_t t) { return t == ENT_GRID_SURF || t == ENT_NURBS_SURF; }

// Writes *mask only on success, so a caller's earlier value survives a -1.
int sb_edge_mask(int32_t h, const int32_t pick[2], uint32_t *mask)
{
    ipt at   = {pick[0], pick[1]};
    int code = 0;
    if (surf_edge_at_point(h, &at, &code) != 0)
        return -1;
    *mask = (uint32_t)code;
    return 0;
}

/* A boundary of the two-boundary case: a curve (edge word 0) or a strip. */
int sb_load_two(int32_t h, const int32_t pick[2], nurbs_curve *c, nurbs_curve_pair *p,
                uint32_t *edge)
{
    // Fills either c or p, never both, according to the entity type. The caller has cleared both
    // and tells the cases apart by p->cps.
    uint8_t  t   = sb_type(h);
    uint32_t off = 0;
    int      code = 0;
    *edge = 0;
    switch (t) {
    case ENT_NURBS_CURVE:
        if (nurbs_curve_from_nurbs_ent(h, &off, c) != 0)
            return -1;
        (void)nurbs_rational_prep(c);
        return 0;
    case ENT_GRID_SURF:
        if (nurbs_edge_pair_of_entity(h, &code, pick, &off, p) != 0)
            return -1;
        *edge = (uint32_t)code;
        return 0;
    case ENT_NURBS_SURF:
        if (nurbs_edge_pair_pick(h, &code, pick, &off, p, 1) != 0)
            return -1;
        *edge = (uint32_t)code;
        return 0;
    // The other curve types are converted from their own geometry to a NURBS curve and then
    // prepared like a stored one.
    default:
        if (nurbs_curve_from_geom_ent(h, &off, c) != 0)
            return -1;
        (void)nurbs_rational_prep(c);
        return 0;
    }
}

struct sb_sort {
    uint32_t mask;
    int32_t  handle;
    uint32_t kind;
    int32_t  x, y;
    int      index;
};

/* The records sorted by kind (curves first), written back into st. */
void sb_sorted(sb_state *st)
{
    // All fields of a boundary move together through one temporary record, since sorting the
    // parallel arrays separately would break their pairing.
    sb_sort r[4];
    for (int k = 0; k < st->count; k++)
        r[k] = sb_sort{st->mask[k], st->handle[k], st->kind[k], st->pick[k][0], st->pick[k][1], k};
    // The stable sort keeps boundaries of equal kind in the order they were picked. Kinds {1, 0,
    // 1} become {0, 1, 1}, taken from picks 1, 0, 2. The comparison reads a uint32_t through each
    // pointer, so it is handed the address of kind and not of the record.
    std::stable_sort(r, r + st->count,
                     [](const sb_sort &a, const sb_sort &b) { return surf_boundary_cmp(&a.kind, &b.kind) < 0; });
    for (int k = 0; k < st->count; k++) {
        st->mask[k]    = r[k].mask;
        st->handle[k]  = r[k].handle;
        st->kind[k]    = r[k].kind;
        st->pick[k][0] = r[k].x;
        st->pick[k][1] = r[k].y;
    }
}

// Chooses the builder by the number of picks. With fewer than two it only reports the error. The
// builder's return code is dropped, and the command ends its loop after this call either way.
int sb_make(sb_state *st)
{
    if (st->count < 2) {
        msg_error(0, SB_TOO_FEW);
        return 0;
    }
    int mode = CUR_ARROW;
    cur_get_mode(&mode);
    cur_set_mode(CUR_WAIT);
    msg_prompt(SB_BUSY);
    if (st->count == 2)
        (void)surf_boundary_two(st->handle, st->mask, st->pick, st->kind);
    else if (st->count == 3)
        (void)surf_boundary_three(st->handle, st->mask, st->pick, st->kind);
    else
        (void)surf_boundary_four(st->handle, st->mask, st->pick, st->kind);
    cur_set_mode(mode);
    return 0;
}
}  // namespace

// Has the signature qsort expects. It compares instead of subtracting, because an unsigned
// difference wraps and can give the wrong sign when cast to int.
int surf_boundary_cmp(const void *a, const void *b)
{
    uint32_t x = *(const uint32_t *)a, y = *(const uint32_t *)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Returns 100 when the curve is already a boundary, 101 when the same edge of the same surface is,
// else 0. Two different edges of one surface are accepted because the masks must match too. An
// edge that cannot be found also gives 0; the command looks it up again and handles that failure
// itself.
int surf_boundary_check_pick(int count, const int32_t *handles, const uint32_t *kinds,
                             const uint32_t *masks, int32_t handle, const int32_t pick[2])
{
    uint8_t t = sb_type(handle);
    if (sb_is_curve(t)) {
        for (int k = 0; k < count; k++)
            if (kinds[k] == 0 && handles[k] == handle)
                return 100;
        return 0;
    }
    uint32_t mask = 0;
    if (sb_is_surf(t) && sb_edge_mask(handle, pick, &mask) == 0)
        for (int k = 0; k < count; k++)
            if (kinds[k] == 1 && handles[k] == handle && masks[k] == mask)
                return 101;
    return 0;
}

int surf_boundary_two(const int32_t *handles, const uint32_t *masks, const int32_t (*picks)[2],
                      const uint32_t *kinds)
{
    (void)masks;
    (void)kinds;
    nurbs_curve      c[2];
    nurbs_curve_pair p[2];
    uint32_t         edge[2], ent[2] = {(uint32_t)handles[0], (uint32_t)handles[1]};
    // Both slots are cleared before any load, so that free_all can run on a slot the loop never
    // reached and a null cps reliably means a curve.
    for (int k = 0; k < 2; k++) {
        nurbs_curve_init(&c[k]);
        std::memset(&p[k], 0, sizeof p[k]);
    }
    // last_curve is the slot of the last boundary loaded as a curve. It is used only in the mixed
    // case, where exactly one slot is a curve.
    int is_edge[2], last_curve = -1, ok = 1;
    for (int k = 0; k < 2 && ok; k++) {
        ok         = sb_load_two(handles[k], picks[k], &c[k], &p[k], &edge[k]) == 0;
        is_edge[k] = p[k].cps != nullptr;
        if (!is_edge[k])
            last_curve = k;
    }
    auto free_all = [&]() {
        for (int k = 0; k < 2; k++) {
            nurbs_curve_free(&c[k]);
            nurbs_curve_pair_free(&p[k]);
        }
    };
    if (!ok) {
        free_all();
        msg_error(0, 3603);
        return -1;
    }
    // edge is 0 for a curve and the edge code for a surface, so the check gets each boundary as an
    // entity and edge pair.
    if (surf2c_same_boundary_check(ent, edge) != 0) {
        free_all();
        return -1;
    }
    int mode = CUR_ARROW;
    cur_get_mode(&mode);
    cur_set_mode(CUR_WAIT);
    msg_prompt(SB_BUSY);
    int rc;
    if (!is_edge[0] && !is_edge[1]) {
        rc = ruled_store(c);
    } else if (is_edge[0] != is_edge[1]) {
        /* the edge's pair in its own slot, the curve in the other */
        nurbs_curve_pair pairs[2];
        std::memset(pairs, 0, sizeof pairs);
        int e     = is_edge[0] ? 0 : 1;
        pairs[e]  = p[e];
        // The slot of the surface edge, counted from 1: a curve in slot 1 means the edge is in
        // slot 0 and gives 1, a curve in slot 0 gives 2.
        uint32_t which = last_curve == 1 ? 1 : 2;
        rc = surf2c_from_pair_curve(0, pairs, &c[last_curve], which);
    } else {
        rc = surf2c_from_pairs(0, p);
    }
    cur_set_mode(mode);
    return rc;
}

// The caller's arrays stay as they were: mixed kinds are sorted in a local copy. Four curves or
// four edges go to their builders in pick order.
int surf_boundary_four(const int32_t *handles, const uint32_t *masks, const int32_t (*picks)[2],
                       const uint32_t *kinds)
{
    sb_state st{};
    st.count = 4;
    for (int k = 0; k < 4; k++) {
        st.handle[k]  = handles[k];
        st.mask[k]    = masks[k];
        st.kind[k]    = kinds[k];
        st.pick[k][0] = picks[k][0];
        st.pick[k][1] = picks[k][1];
    }
    // Each kind is 0 or 1, so the sum is the number of surface edges. Kinds {0, 1, 0, 1} give 2.
    int edges = (int)(kinds[0] + kinds[1] + kinds[2] + kinds[3]);
    if (edges == 0)
        return blend4_curves(handles);
    if (edges == 4)
        return blend4_edges(handles, picks);
    // The mixed builders get the curves first and the edges after them, whatever the order of
    // picking.
    sb_sorted(&st);
    const int32_t(*pk)[2] = st.pick;
    switch (edges) {
    case 1: return blend4_three_curves_edge(st.handle, pk);
    case 2: return blend4_two_curves_two_edges(st.handle, pk);
    default: return blend4_curve_three_edges(st.handle, pk);
    }
}

// Unlike the four-boundary case, a mixed set is reordered in the caller's own arrays, so all four
// come back with curves first. Three of one kind leave them untouched.
int surf_boundary_three(int32_t *handles, uint32_t *masks, int32_t (*picks)[2], uint32_t *kinds)
{
    int edges = (int)(kinds[0] + kinds[1] + kinds[2]);
    if (edges == 3)
        return blend3_edges(handles, picks);
    if (edges == 0)
        return blend3_curves(handles);
    sb_state st{};
    st.count = 3;
    for (int k = 0; k < 3; k++) {
        st.handle[k]  = handles[k];
        st.mask[k]    = masks[k];
        st.kind[k]    = kinds[k];
        st.pick[k][0] = picks[k][0];
        st.pick[k][1] = picks[k][1];
    }
    sb_sorted(&st);
    for (int k = 0; k < 3; k++) {
        handles[k]  = st.handle[k];
        masks[k]    = st.mask[k];
        kinds[k]    = st.kind[k];
        picks[k][0] = st.pick[k][0];
        picks[k][1] = st.pick[k][1];
    }
    const int32_t(*pk)[2] = picks;
    return edges == 2 ? blend3_curve_two_edges(handles, pk) : blend3_two_curves_edge(handles, pk);
}

// Every way out of the loop is a break, so the pick context and the type mask are put back at the
// end. The result is -1 only when the edge under a surface pick cannot be found.
int surf_boundary_cmd()
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 2, sb_pick_action);
    uint32_t mask_before = sel_get_type_mask();
    sb_state st{};
    int      last = SB_ITEM_PICK, result = 0;
    for (;;) {
        if (last == SB_ITEM_PICK) {
            sel_set_type_mask(surf_pick_mask() | curve_pick_mask());
            ctx.action = sb_pick_action;
            msg_prompt(SB_PROMPTS[st.count]);
        } else {
            // After another menu item, one round runs without the click action; last is set back
            // here so that the next round picks again.
            msg_prompt(SB_PROMPTS[0]);
            ctx.action = nullptr;
            last       = SB_ITEM_PICK;
        }
        // Cleared before each menu call so that a pick from an earlier round is not taken for a
        // new one.
        sb_hit = -1;
        int r  = menu(SB_MENU, SB_MENU_FLAGS, 1 << last, pick_entity_cb);
        if (r == SB_ITEM_MAKE) {
            (void)sb_make(&st);
            break;
        }
        if (r == SB_ITEM_PICK) {
            last = r;
            continue;
        }
        if (r == 31 || r == -2)
            break;
        if (r == 32) {
            menu_escape();
            break;
        }
        if (r >= 0) {
            last = r;
            continue;
        }
        if (sb_hit < 0)
            continue;
        int32_t  h   = sb_hit;
        uint8_t  t   = sb_type(h);
        uint32_t off = ent_offset(h, 0, nullptr);
        if (off && grp_has_owner(off)) {
            msg_error(0, SB_GROUPED);
            continue;
        }
        // Tested before anything is stored, so a refused pick leaves the count and the earlier
        // boundaries as they were and the same prompt comes up again.
        int chk = surf_boundary_check_pick(st.count, st.handle, st.kind, st.mask, h, sb_hit_xy);
        if (chk == 100) {
            msg_error(0, SB_CURVE_TWICE);
            continue;
        }
        if (chk == 101) {
            msg_error(0, SB_EDGE_TWICE);
            continue;
        }
        // The new boundary is written into the first free slot and counts only once st.count goes
        // up, after all its fields are set.
        int k = st.count;
        if (sb_is_curve(t)) {
            st.kind[k] = 0;
            st.mask[k] = 0;
        } else if (sb_is_surf(t)) {
            st.kind[k] = 1;
            if (sb_edge_mask(h, sb_hit_xy, &st.mask[k]) != 0) {
                result = -1;
                break;
            }
        } else {
            continue;
        }
        st.handle[k]  = h;
        st.pick[k][0] = sb_hit_xy[0];
        st.pick[k][1] = sb_hit_xy[1];
        st.count++;
        // Four is the most the arrays hold, so the surface is made at once without waiting for the
        // menu item.
        if (st.count == 4) {
            (void)sb_make(&st);
            break;
        }
    }
    pick_ctx_pop();
    sel_set_type_mask(mask_before);
    msg_prompt_text("%s", "");
    return result;
}
