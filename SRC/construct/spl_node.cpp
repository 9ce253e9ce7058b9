/*
** spl_node.cpp -- the modify menu and spline node editing.
**
** State of the node menu (invariants):
**  1. sn.item is the item chosen last (SN_NONE before any); a click repeats
**     it on the picked spline, choosing another item drops the pick.
**  2. sn.swap counts the picks of items 5 and 6: the first remembers the
**     direction or length (and switches the prompt), later ones copy it.
**     Leaving the item or the menu sets it back to 0.
**  3. With the node-view switch off, sn.shown is the spline shown whole and
**     sn.saved its header as stored before; whatever ends the showing (a
**     pick on another spline, switching the view on, leaving the menu)
**     writes that header back, so the spline keeps its trimmed range.
** A change to a node erases the spline's picture and builds it again at
** the end of the display list, so its handle changes: callers take the
** handle every operation returns.
*/
#include "construct/spl_node.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "construct/ctrl_edit.h"
#include "construct/edit_menu.h"
#include "construct/spl_reduce.h"
#include "curves/curve.h"
#include "curves/spl.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "framework/pt_in.h"
#include "framework/timer.h"
#include "kernel/vec.h"

namespace {
constexpr int SN_MENU = 22, SN_MODIFY_MENU = 373;
constexpr int SN_NONE = 20, SN_VIEW_ITEM = 8, SN_ITEMS = 7;
constexpr int SN_GROUPED = 661;
constexpr int SN_VIEW_ON_TEXT = 162, SN_VIEW_OFF_TEXT = 163;
constexpr int SN_PICK_SHOW = 175, SN_COPY_DIR = 172, SN_COPY_LEN = 173;
constexpr int SN_MOVE_POINT = 166, SN_AIM_POINT = 167;
constexpr int SN_INFO = 174, SN_INFO_ROW = 14, SN_INFO_COL = 30;
constexpr int SN_F_LENGTH = 124, SN_F_LABEL = 125, SN_LEN_TEXT = 15;
constexpr int SN_SPLINE_PROMPT = 164, SN_NURBS_PROMPT = 611;
constexpr uint32_t SN_SPLINES = 1u << ENT_SPLINE, SN_NURBS = 1u << ENT_NURBS_CURVE;
constexpr int SN_PROMPTS[SN_ITEMS] = {164, 164, 164, 168, 169, 170, 171};

struct sn_state {
    int          item = SN_NONE;
    int32_t      shown = -1;
    int          view_on = 1;
    uint32_t     shown_off = 0;
    uint8_t      saved[SPL_HEADER_SIZE];
    int          swap = 0;
    vec3         dir{};
    double       len = 0;
};
sn_state sn;

bool sn_grouped(uint32_t offset)
{
    uint32_t g = 0;
    return grp_find_owner(offset, &g) == 0;
}

/* The old picture erased, the records built again at the list's end and
** drawn: the new handle. */
int32_t sn_redraw(int32_t handle, uint32_t offset)
{
    dl_erase_entity(handle);
    int32_t h = dl_build(offset, DL_ONE, 0);
    if (h >= 0)
        draw_entity(h);
    return h;
}

/* The handle of the entity at offset now, -1 when it has none. */
int32_t sn_handle_of(int32_t hint, uint32_t offset)
{
    const disp_rec *r = ent_head_rec(hint);
    if (r && r->type != DL_FREED && (r->flags & DL_HEAD) && r->off == offset)
        return hint;
    uint32_t n = dl_count();
    for (uint32_t i = 0; i < n; i++) {
        r = dl_rec(i);
        if (r && r->type != DL_FREED && (r->flags & DL_HEAD) && r->off == offset)
            return (int32_t)i;
    }
    return -1;
}

void sn_prompt_item()
{
    if (sn.item < 0 || sn.item >= SN_ITEMS)
        return;
    if (!sn.view_on && sn.shown < 0)
        msg_prompt(SN_PICK_SHOW);
    else if (sn.swap && sn.item == 5)
        msg_prompt(SN_COPY_DIR);
    else if (sn.swap && sn.item == 6)
        msg_prompt(SN_COPY_LEN);
    else
        msg_prompt(SN_PROMPTS[sn.item]);
}

spl_node_rec sn_get(const spl_header &h, int k)
{
    spl_node_rec n;
    ent_get(&n, h.node + (uint32_t)k * SPL_NODE_SIZE, SPL_NODE_SIZE);
    return n;
}

void sn_put(const spl_header &h, int k, const spl_node_rec &n)
{
    ent_put(h.node + (uint32_t)k * SPL_NODE_SIZE, &n, SPL_NODE_SIZE);
    db_set_modified();
}

vec3 sn_p(const spl_node_rec &n) { return {n.p[0], n.p[1], n.p[2]}; }
vec3 sn_t(const spl_node_rec &n) { return {n.t[0], n.t[1], n.t[2]}; }
void sn_set_t(spl_node_rec *n, const vec3 &t)
{
    n->t[0] = t.x;
    n->t[1] = t.y;
    n->t[2] = t.z;
}

/* The tangent's length asked in its form: 0 and the length, -1 after Esc
** or for no positive number. */
int sn_length_form(double cur, double *out)
{
    static char text[SN_LEN_TEXT + 1];
    std::snprintf(text, sizeof text, "%f", cur);
    form_item form[] = {
        {SN_F_LENGTH, nullptr, text, SN_LEN_TEXT},
        {SN_F_LABEL, nullptr, nullptr, 0},
        {0, nullptr, nullptr, 0},
    };
    if (form_run(form, 0) != FORM_ACCEPTED)
        return -1;
    char  *end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v) || !(v > 0))
        return -1;
    *out = v;
    return 0;
}

/* Item 0: the node's values until a key or a click. */
void sn_show(const spl_node_rec &n)
{
    vec3 t = sn_t(n);
    msg_show_at(SN_INFO_ROW, SN_INFO_COL, SN_INFO, n.p[0], n.p[1], n.p[2], n.t[0], n.t[1], n.t[2], n.h,
                v3_len(&t));
    wait_key_or_click(3);
    popup_pop();
}

/* Items 1, 2 and 4 to 6 on node n: 1 when it changed. */
int sn_change(spl_node_rec *n, int item)
{
    vec3   t = sn_t(*n);
    double len = v3_len(&t);
    switch (item) {
    case 1: {
        vec3 *p = pt_in_get(SN_MOVE_POINT);
        if (!p)
            return 0;
        mark_remove_last();
        n->p[0] = p->x;
        n->p[1] = p->y;
        n->p[2] = p->z;
        return 1;
    }
    case 2: {
        vec3 *p = pt_in_get(SN_AIM_POINT);
        if (!p)
            return 0;
        vec3 d;
        vec3 q = sn_p(*n);
        v3_sub(&d, &q, p);    /* p - q */
        if (!(v3_len(&d) > 0) || !(len > 0))
            return 0;
        v3_unit(&d);
        v3_scale(&d, len);
        sn_set_t(n, d);
        return 1;
    }
    case 4: {
        double v;
        if (!(len > 0) || sn_length_form(len, &v) != 0)
            return 0;
        v3_scale(&t, v / len);
        sn_set_t(n, t);
        return 1;
    }
    case 5:
        if (sn.swap == 0) {
            if (!(len > 0))
                return 0;
            sn.dir = t;
            v3_unit(&sn.dir);
            sn.swap = 1;
            msg_prompt(SN_COPY_DIR);
            return 0;
        }
        sn.swap++;
        {
            /* a tangent pointing the other way keeps its sense */
            vec3 d = sn.dir;
            v3_scale(&d, v3_dot(&d, &t) < 0 ? -len : len);
            sn_set_t(n, d);
        }
        return 1;
    case 6:
        if (sn.swap == 0) {
            sn.len = len;
            sn.swap = 1;
            msg_prompt(SN_COPY_LEN);
            return 0;
        }
        sn.swap++;
        if (!(len > 0))
            return 0;
        v3_scale(&t, sn.len / len);
        sn_set_t(n, t);
        return 1;
    default: return 0;
    }
}

/* The stored header written back into the spline shown whole. */
void sn_restore_shown()
{
    if (sn.shown < 0)
        return;
    int32_t h = sn_handle_of(sn.shown, sn.shown_off);
    if (h >= 0 && ent_type_checked(sn.shown_off) == ENT_SPLINE) {
        ent_put(sn.shown_off + ENT_HDR, sn.saved, SPL_HEADER_SIZE);
        db_set_modified();
        sn_redraw(h, sn.shown_off);
    }
    sn.shown = -1;
    sn.shown_off = 0;
}

/* A menu of this module left by back (31) or escape: its pick context
** goes, every type may be picked again; 1. */
int sn_leave(int r)
{
    msg_prompt_text("%s", "");
    pick_ctx_pop();
    sel_allow_all_types();
    if (r == 31)
        menu_back();
    else
        menu_escape();
    return 1;
}

/* The range of a stored spline or NURBS curve, nothing else of its head. */
void sn_range_put(uint32_t off, uint8_t type, const double r[2])
{
    uint32_t d = off + ENT_HDR;
    ent_put(d + 4, &r[0], 8);
    ent_put(d + (type == ENT_SPLINE ? 20u : 12u), &r[1], 8);
    db_set_modified();
}
}  // namespace

int spl_untrim()
{
    int32_t  handle = pick_head_index();
    uint8_t  type = 0;
    uint32_t off = handle >= 0 ? ent_offset(handle, 0, &type) : 0;
    if (!off || (type != ENT_SPLINE && type != ENT_NURBS_CURVE))
        return -1;
    if (sn_grouped(off)) {
        msg_error(0, SN_GROUPED);
        return -1;
    }
    curve_obj obj{};
    double    r[2];
    if (curve_load_at(&obj, off) != 0 || curve_open(&obj) != 0)
        return -1;
    int rc = curve_natural_range(&obj, r);
    curve_close(&obj);
    if (rc != 0)
        return -1;
    sn_range_put(off, type, r);
    return sn_redraw(handle, off);
}

int32_t spl_node_op(int32_t handle, int item)
{
    if (item == SPL_NODE_LEAVE) {
        sn.swap = 0;
        return -1;
    }
    if (handle < 0)
        handle = pick_head_index();
    uint8_t  type = 0;
    uint32_t off = handle >= 0 ? ent_offset(handle, 0, &type) : 0;
    spl_header h;
    if (!off || type != ENT_SPLINE || !spl_get_header(&h, off) || h.n < 1 || item < 0 || item >= SN_ITEMS)
        return -1;
    if (item != 0 && item != 3 && sn_grouped(off)) {
        msg_error(0, SN_GROUPED);
        return -1;
    }
    /* the node nearest the pick */
    curve_obj obj{};
    if (curve_load_at(&obj, off) != 0 || curve_open(&obj) != 0)
        return -1;
    int32_t xy[2];
    pick_cursor_int(xy);
    double t = 0;
    int    rc = curve_pick_point(&obj, xy, &t);
    curve_close(&obj);
    if (rc < 0 || !std::isfinite(t))
        return -1;
    int k = (int)std::floor(t + 0.5);
    k = k < 0 ? 0 : k > h.n - 1 ? h.n - 1 : k;
    spl_node_rec n = sn_get(h, k);
    if (item == 0) {
        sn_show(n);
        return handle;
    }
    if (item == 3) {
        vec3 a = sn_p(n), b = sn_t(n);
        v3_add(&b, &a, &b);
        ent_new_line(&a, &b);
        return sn_handle_of(handle, off);
    }
    if (!sn_change(&n, item))
        return item == 5 || item == 6 ? handle : -1;
    sn_put(h, k, n);
    return sn_redraw(handle, off);
}

int32_t spl_node_view(int32_t handle, int item)
{
    if (item == SPL_NODE_LEAVE) {
        sn_restore_shown();
        return -1;
    }
    int32_t picked = pick_head_index();
    if (picked < 0)
        return -1;
    if (picked == handle && handle == sn.shown)
        return spl_node_op(handle, item);
    uint8_t  type = 0;
    uint32_t off = ent_offset(picked, 0, &type);
    if (!off || type != ENT_SPLINE)
        return -1;
    sn_restore_shown();
    /* the restore may have rebuilt pictures: the pick by its record */
    picked = sn_handle_of(picked, off);
    uint8_t saved[SPL_HEADER_SIZE];
    ent_get(saved, off + ENT_HDR, SPL_HEADER_SIZE);
    int32_t nh = spl_untrim();
    if (nh < 0)
        return -1;
    std::memcpy(sn.saved, saved, sizeof saved);
    sn.shown = nh;
    sn.shown_off = off;
    return nh;
}

int spl_node_menu()
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 2, nullptr);
    menu_override_save();
    sn.item = SN_NONE;
    sn.shown = -1;
    sn.swap = 0;
    int  hi = 0;
    bool first = true, picked = false;
    for (;;) {
        sel_set_type_mask(SN_SPLINES);
        menu_override_restore();
        int r = first ? menu(SN_MENU, 0, hi) : menu(SN_MENU, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, hi, pick_entity_cb);
        first = false;
        if (r == 31 || r == 32 || r == -2) {
            spl_node_op(-1, SPL_NODE_LEAVE);
            spl_node_view(sn.shown, SPL_NODE_LEAVE);
            return sn_leave(r);
        }
        if (r == SN_VIEW_ITEM) {
            sn.view_on = !sn.view_on;
            menu_set_text_msg(SN_VIEW_ITEM, sn.view_on ? SN_VIEW_ON_TEXT : SN_VIEW_OFF_TEXT);
            if (sn.view_on)
                sn_restore_shown();
            menu_override_save();
            sn_prompt_item();
            continue;
        }
        if (r >= SN_ITEMS)
            continue;
        if (r < 0) {
            picked = pick_head_index() >= 0;
        } else if (r != sn.item) {
            hi = 1 << r;
            if (sn.item == 5 || sn.item == 6)
                sn.swap = 0;
            picked = false;
            sn.item = r;
            sn_prompt_item();
            continue;
        }
        if (!picked || sn.item >= SN_ITEMS)
            continue;
        if (sn.view_on) {
            spl_node_op(sn.shown, sn.item);
            sn.shown = -1;
        } else {
            int32_t h = spl_node_view(sn.shown, sn.item);
            if (h >= 0)
                sn.shown = h;
        }
        /* the picture was rebuilt: the next change needs a new pick */
        picked = false;
        sn_prompt_item();
    }
}

namespace {
int mm_reduce_form(void *) { return spl_reduce_tol_form(); }
int mm_reduce_each(int32_t handle, void *) { return spl_reduce_replace(handle); }

/* Item 1: the selected splines replaced by their reductions. */
int mm_reduce()
{
    sel_set_type_mask(SN_SPLINES);
    msg_prompt(SN_SPLINE_PROMPT);
    int r = 0;
    if (pick_job_new(nullptr, mm_reduce_form, mm_reduce_each, nullptr, nullptr, 0, 0) == 0) {
        r = pick_job_run(0);
        pick_job_free();
    }
    msg_prompt_text("%s", "");
    return r;
}

struct mm_pick_mode {
    uint32_t    types;
    int         prompt;
    pick_action action;
};
/* Items 2, 3 and 5: pick modes. */
const mm_pick_mode mm_modes[6] = {
    {0, 0, nullptr},
    {0, 0, nullptr},
    {SN_SPLINES | SN_NURBS, SN_SPLINE_PROMPT, spl_untrim},
    {SN_NURBS, SN_NURBS_PROMPT, nurbs_toggle_net_cmd},
    {0, 0, nullptr},
    {SN_NURBS, SN_NURBS_PROMPT, nurbs_rec_insert_knot_cmd},
};
}  // namespace

int modify_menu(int, int)
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 2, nullptr);
    sel_set_type_mask(0);
    int hi = 0;
    for (;;) {
        int r = ctx.action ? menu(SN_MODIFY_MENU, MENU_CLICK_FN, hi, pick_entity_cb) : menu(SN_MODIFY_MENU, 0, hi);
        if (r == 31 || r == 32 || r == -2)
            return sn_leave(r);
        if (r < 0 || r > 5)
            continue;
        if (mm_modes[r].action) {
            ctx.action = mm_modes[r].action;
            hi = 1 << r;
            sel_set_type_mask(mm_modes[r].types);
            msg_prompt(mm_modes[r].prompt);
            continue;
        }
        ctx.action = nullptr;
        hi = 0;
        msg_prompt_text("%s", "");
        int k = 0;
        if (r == 0)
            spl_node_menu();
        else if (r == 1)
            k = mm_reduce();
        else if (r == 4)
            k = nurbs_to_ptlist_cmd();
        sel_set_type_mask(0);
        if (k == 32)
            return sn_leave(32);
    }
}
