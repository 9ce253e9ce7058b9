/*
** surf_attr_cmd.cpp -- menu 23 of the Edit group: attributes of grid and
** NURBS surfaces. A pick mode is chosen from the menu, then every picked
** surface gets that item's change; the word is changed through the
** surface object and its marker records follow without a full rebuild.
*/
#include "construct/surf_attr_cmd.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "construct/edit_menu.h"
#include "curves/grid_fit.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/surf_wire.h"
#include "framework/col.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "surfaces/surf.h"
#include "surfaces/surf_attr.h"
#include "surfaces/surf_proj.h"

namespace {
constexpr int SA_MENU = 23, SA_PROMPT = 176, SA_GRID_PROMPT = 609, SA_NO_GROUP = 177, SA_RULED_ROWS = 449;
constexpr int SA_ORIENT_PROMPT = 613, SA_ONE_POINT = 614, SA_FIRST_POINT = 615, SA_SECOND_POINT = 616;
constexpr uint32_t SA_F_SENSE = 389, SA_F_POINTS = 390, SA_F_CLOSURE = 220;
constexpr int SA_ITEM_BITS4 = 3, SA_ITEM_DISSOLVE = 4, SA_ITEM_CLOSURE = 5, SA_ITEM_NET = 6, SA_ITEM_LINES = 7,
              SA_ITEM_ORIENT = 8, SA_ITEM_RANGE = 9;
constexpr uint32_t SA_GRID_MASK = 1u << ENT_GRID_SURF;
/* The closure sits in bits 2 and 3 of the grid header's fit word. */
constexpr uint32_t SA_FIT_WORD = ENT_HDR + 4;

int     sa_item = -1;      /* the pick mode, -1 none */
int32_t sa_picked = -1;    /* the surface picked last in it */
int     sa_turn_v = 1;     /* item 2 from the menu turns bit 3 next, else bit 2 */

/* Orientation form: 0 keeps the test, else reverses it; 0 one point, else two. */
int8_t sa_sense = -1, sa_two = -1;

uint32_t sa_change(int item, int from_menu, surf_obj *s, uint32_t w)
{
    switch (item) {
    case SURF_ATTR_NORMAL: return w ^ 1u;
    case SURF_ATTR_BIT1: return w ^ 2u;
    case SURF_ATTR_BIT4: return w ^ 16u;
    case SURF_ATTR_CORNER: {
        if (from_menu) {
            w ^= sa_turn_v ? 8u : 4u;
            sa_turn_v = !sa_turn_v;
            return w;
        }
        w &= ~12u;
        sa_turn_v = 1;
        vec2 uv;
        double r[4];
        if (surf_pick_uv_cursor(s, &uv) != 0 || surf_param_range(s, r) != 0)
            return w;
        if (0.5 * (r[0] + r[2]) < uv.x)
            w |= 4u;
        if (uv.y > 0.5 * (r[1] + r[3]))
            w |= 8u;
        return w;
    }
    default: return w;
    }
}
}  // namespace

int surf_attr_apply(int32_t handle, int item, int from_menu)
{
    surf_obj s;
    surf_clear(&s);
    if (surf_load_by_index(&s, handle) != 0 || surf_open(&s) != 0)
        return -1;
    draw_entity_colour(handle, col_get(COL_BG));
    uint32_t w = 0;
    surf_flags(&s, &w);
    uint32_t nw = sa_change(item, from_menu, &s, w);
    /* the object's copy and its cache first, so the markers read the new word */
    surf_set_flags(&s, nw);
    surf_set_attr_word(&s, 1, nw);
    switch (item) {
    case SURF_ATTR_NORMAL: surf_marker_flip(&s, (uint32_t)handle); break;
    case SURF_ATTR_BIT1:
    case SURF_ATTR_CORNER: surf_marker_rebuild(&s, (uint32_t)handle); break;
    case SURF_ATTR_BIT4: surf_marker_toggle(&s, (uint32_t)handle); break;
    default: break;
    }
    surf_close(&s);
    draw_entity(handle);
    return 0;
}

/* ---- normals towards a point ---- */

namespace {
struct sa_orient_ref {
    int  two;
    vec3 q, dir;
    int  reverse;
    std::vector<uint32_t> done;   /* surfaces turned or kept already */
};

int sa_orient_each(int32_t h, void *arg)
{
    sa_orient_ref *o = static_cast<sa_orient_ref *>(arg);
    const disp_rec *r = dl_rec((uint32_t)h);
    if (!r || !ent_is_surface_type(r->type))
        return 0;
    /* a surface's display holds a second head after its marker's (its
    ** lines): the marker, first, decides, and the surface turns once */
    if (std::find(o->done.begin(), o->done.end(), r->off) != o->done.end())
        return 0;
    o->done.push_back(r->off);
    vec3 p{r->a[0], r->a[1], r->a[2]}, n{r->b[0], r->b[1], r->b[2]};
    vec3 ref = o->two ? o->dir : vec3{o->q.x - p.x, o->q.y - p.y, o->q.z - p.z};
    int away = v3_dot(&n, &ref) < 0;
    if (o->reverse)
        away = !away;
    if (away)
        surf_attr_apply(h, SURF_ATTR_NORMAL, 1);
    return 0;
}

int sa_orient_action()
{
    form_item form[] = {
        {SA_F_SENSE, nullptr, &sa_sense, 1},
        {SA_F_POINTS, nullptr, &sa_two, 1},
        {0, nullptr, nullptr, 0},
    };
    if (form_run(form, 0) != FORM_ACCEPTED)
        return 0;
    sa_orient_ref o{};
    o.two = sa_two != 0;
    o.reverse = sa_sense != 0;
    vec3 q1, q2;
    /* a keyed or picked point is taken as given: nothing else confirms it */
    if (pt_in_get2(o.two ? SA_FIRST_POINT : SA_ONE_POINT, PT_TAKE, &q1) != PT_GIVEN ||
        (o.two && pt_in_get2(SA_SECOND_POINT, PT_TAKE, &q2) != PT_GIVEN)) {
        mark_clear();
        return 0;
    }
    mark_clear();
    o.q = q1;
    if (o.two)
        o.dir = vec3{q1.x - q2.x, q1.y - q2.y, q1.z - q2.z};
    pick_for_selected(sa_orient_each, &o);
    return 1;
}
}  // namespace

int surf_orient_cmd()
{
    uint32_t mask = sel_get_type_mask();
    sel_set_type_mask(surf_pick_mask());
    msg_prompt(SA_ORIENT_PROMPT);
    int r = pick_select(sa_orient_action);
    msg_prompt_text("%s", "");
    sel_set_type_mask(mask);
    return r == 32 ? 32 : 0;
}

/* ---- closure and range ---- */

int surf_closure_cmd(int32_t handle)
{
    uint32_t off = ent_offset(handle, ENT_GRID_SURF, nullptr);
    grid_hdr h;
    if (!off || !grid_surf_header(&h, off))
        return -1;
    int8_t kind = (int8_t)grid_kind(&h);
    form_item form[] = {{SA_F_CLOSURE, nullptr, &kind, 1}, {0, nullptr, nullptr, 0}};
    for (;;) {
        if (form_run(form, 0) != FORM_ACCEPTED)
            return -1;
        if (kind >= 0 && kind <= GRID_KIND_ADINI && (kind != GRID_KIND_RULED || h.rows == 2))
            break;
        if (kind == GRID_KIND_RULED)
            msg_error(0, SA_RULED_ROWS);
        kind = (int8_t)grid_kind(&h);
    }
    uint16_t f;
    ent_get(&f, off + SA_FIT_WORD, 2);
    f = (uint16_t)((f & ~(uint16_t)GRID_TWIST_MASK) | ((uint16_t)kind << 2));
    ent_put(off + SA_FIT_WORD, &f, 2);
    db_set_modified();
    grid_surf_fit(off, 1);
    dl_erase_entity(handle);
    if (dl_build(off, DL_ONE | DL_AT, (uint32_t)handle) >= 0)
        draw_entity(handle);
    return 0;
}

namespace {
int sa_range_change(surf_obj *s)
{
    int changed = 0;
    if (surf_range_reset(s, 1, &changed) != 0)
        return -1;
    return changed ? 0 : 1;
}
}  // namespace

int surf_range_cmd(int32_t handle)
{
    uint8_t type = 0;
    uint32_t off = ent_offset(handle, 0, &type);
    if (!off || !surf_type_enabled(type))
        return -1;
    uint32_t g = 0;
    if (grp_find_owner(off, &g) == 0 && g) {
        if (grp_remove_surface(g, off) != 0)
            return 1;
        int32_t h = handle;
        /* taking it out may have compacted the display list */
        if (ent_offset(h, 0, nullptr) != off) {
            h = -1;
            for (uint32_t i = 0; i < dl_count() && h < 0; i++) {
                const disp_rec *r = dl_rec(i);
                if (r && (r->flags & DL_HEAD) && r->type == type && r->off == off)
                    h = (int32_t)i;
            }
        }
        if (h >= 0)
            surf_redraw(h, off);
        db_set_modified();
        return 0;
    }
    return surf_modify_apply(handle, sa_range_change);
}

/* ---- the menu ---- */

namespace {
int sa_pick_action()
{
    int32_t h = pick_head_index();
    uint8_t type = 0;
    uint32_t off = h >= 0 ? ent_offset(h, 0, &type) : 0;
    if (!off || !ent_is_surface_type(type))
        return 0;
    sa_picked = h;
    switch (sa_item) {
    case SURF_ATTR_NORMAL:
    case SURF_ATTR_BIT1:
    case SURF_ATTR_CORNER: surf_attr_apply(h, sa_item, 0); break;
    case SA_ITEM_DISSOLVE: {
        uint32_t g = 0;
        if (grp_find_owner(off, &g) != 0 || !g)
            msg_error(0, SA_NO_GROUP);
        else
            grp_dissolve(g, 0);
        sa_picked = -1;    /* dissolving compacts the display list */
        break;
    }
    case SA_ITEM_CLOSURE: surf_closure_cmd(h); break;
    case SA_ITEM_NET:
        surf_toggle_net_cmd(h);
        sa_picked = -1;    /* its display was built anew elsewhere */
        break;
    case SA_ITEM_RANGE:
        surf_range_cmd(h);
        sa_picked = -1;
        break;
    default: break;
    }
    return 0;
}

int sa_bit4_each(int32_t h, void *)
{
    surf_attr_apply(h, SURF_ATTR_BIT4, 1);
    return 0;
}
int sa_lines_step(void *) { return surf_lines_form() == 0 ? 0 : -1; }
int sa_lines_each(int32_t h, void *)
{
    surf_apply_lines_cmd(h);
    return 0;
}

/* A selection job over surfaces, its form first when it has one (the
** list-collecting run takes no step after the selection): 32 when it was
** escaped. */
int sa_job(pick_job_fn form, pick_job_each each, int list)
{
    uint32_t mask = sel_get_type_mask();
    sel_set_type_mask(surf_pick_mask());
    msg_prompt(SA_PROMPT);
    int r = -1;
    if (pick_job_new(form, nullptr, each, nullptr, nullptr, 0, 0) == 0) {
        r = list ? pick_job_run_list() : pick_job_run(0);
        pick_job_free();
    }
    msg_prompt_text("%s", "");
    sel_set_type_mask(mask);
    return r;
}
}  // namespace

int surf_attr_menu(int, int)
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 2, sa_pick_action);
    uint32_t mask = sel_get_type_mask();
    sa_item = -1;
    sa_picked = -1;
    int r;
    for (;;) {
        if (sa_item < 0)
            r = menu(SA_MENU, 0, 0);
        else
            r = menu(SA_MENU, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 1 << sa_item, pick_entity_cb);
        if (r == 31 || r == 32 || r == -2)
            break;
        if (r < 0 || r > SA_ITEM_RANGE)
            continue;
        int job = 0;
        if (r == SA_ITEM_BITS4)
            job = sa_job(nullptr, sa_bit4_each, 0);
        else if (r == SA_ITEM_LINES)
            job = sa_job(sa_lines_step, sa_lines_each, 1);
        else if (r == SA_ITEM_ORIENT)
            job = surf_orient_cmd();
        if (r == SA_ITEM_BITS4 || r == SA_ITEM_LINES || r == SA_ITEM_ORIENT) {
            sa_item = -1;
            sa_picked = -1;
            sel_set_type_mask(mask);
            msg_prompt_text("%s", "");
            if (job == 32) {
                r = 32;
                break;
            }
            continue;
        }
        if (r == sa_item && sa_picked >= 0 && r <= SURF_ATTR_CORNER) {
            surf_attr_apply(sa_picked, r, 1);
            continue;
        }
        sa_item = r;
        sa_picked = -1;
        sel_set_type_mask(r == SA_ITEM_CLOSURE ? SA_GRID_MASK : surf_pick_mask());
        msg_prompt(r == SA_ITEM_CLOSURE ? SA_GRID_PROMPT : SA_PROMPT);
    }
    msg_prompt_text("%s", "");
    sel_set_type_mask(mask);
    pick_ctx_pop();
    if (r == 31)
        menu_back();
    else
        menu_escape();
    return 1;
}
