/*
** extend_cmd.cpp -- the extend command of the Edit menu: a picked curve
** lengthened or shortened at its picked end, or a picked surface at its
** picked edge, by a distance: either its range limit moved, or a NURBS
** piece that carries it on joined to it, the result replacing the entity
** with its level and colour.
**
** Invariants:
** 1. Nothing in the store changes before the form was accepted and the
**    extension made; the new entity is stored before the old one goes.
** 2. The joins' tangency option is held off around this command's own
**    joins and put back on every way out.
** 3. A curve keeps its direction: its start stays its start.
*/
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "curves/curve.h"
#include "curves/curve_link.h"
#include "curves/n_join.h"
#include "curves/n_join_list.h"
#include "curves/n_map.h"
#include "curves/n_surf_rem.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/pick.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "surfaces/join_cmd.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/surf_attr.h"
#include "surfaces/surf_join.h"
#include "surfaces/surf_sample.h"

namespace {
constexpr int EX_PROMPT_PICK = 900, EX_PROMPT_EXTEND = 901, EX_PROMPT_SHORTEN = 902;
constexpr int EX_SURF_GROUPED = 899, EX_CURVE_GROUPED = 661, EX_STOPPED = 4660;
constexpr uint32_t EX_TITLE = 631, EX_SIDE = 632, EX_DISTANCE = 633, EX_CONT_TRIMMED = 634,
                   EX_CONT_WHOLE = 635;
constexpr int EX_MENU_FLAGS = 35;
/* continuity 4: the range limit moved by the distance as entered */
constexpr uint32_t EX_MOVE_LIMIT = 4;
/* an end or edge counts as trimmed when its range stops this short of the
** natural one (a zero of parameters) */
constexpr double EX_TRIM_ZERO = 1e-8;
}  // namespace

uint8_t extend_opt_side = 255, extend_opt_continuity = 255;
char    extend_opt_distance[EXTEND_DIST_TEXT + 1];

/* the last pick of the command's menu */
static int32_t ex_picked = -1;
static int32_t ex_screen[2];

/* ---- the form ----------------------------------------------------------- */

static void extend_refresh()
{
    static const int shorten[] = {3, -1};
    form_disable_fields(extend_opt_side == 1 ? shorten : nullptr);
}

int extend_form(uint32_t record)
{
    if (record == EX_CONT_WHOLE && extend_opt_continuity != 255 && extend_opt_continuity > 3)
        extend_opt_continuity = 0;
    form_item list[] = {
        {EX_TITLE, nullptr, nullptr, 0},
        {EX_SIDE, nullptr, &extend_opt_side, 1},
        {EX_DISTANCE, nullptr, extend_opt_distance, EXTEND_DIST_TEXT},
        {record, nullptr, &extend_opt_continuity, 1},
        {0, nullptr, nullptr, 0},
    };
    fld_defaults(list);
    form_on_refresh_reset();
    form_on_refresh_set(1, extend_refresh);
    int r = form_run(list, 1);
    form_on_refresh_reset();
    return r == FORM_ACCEPTED ? 0 : -1;
}

void extend_options_read(surf_extend_opts *out)
{
    out->side       = extend_opt_side != 0 && extend_opt_side != 255 ? 1u : 0u;
    out->continuity = extend_opt_continuity == 255 ? 0u : extend_opt_continuity;
    char text[EXTEND_DIST_TEXT + 1];
    std::memcpy(text, extend_opt_distance, EXTEND_DIST_TEXT);
    text[EXTEND_DIST_TEXT] = 0;
    out->distance = std::fabs(std::strtod(text, nullptr));
    if (!(out->distance >= 1e-8))
        out->distance = 1e-8;
}

/* Hourglass, options, prompt: what every extension starts with. */
static void ex_begin(surf_extend_opts *o, int *mode)
{
    cur_get_mode(mode);
    cur_set_mode(CUR_WAIT);
    extend_options_read(o);
    msg_prompt(o->side ? EX_PROMPT_SHORTEN : EX_PROMPT_EXTEND);
}

/* The range limit is moved rather than the geometry carried on. */
static int ex_moves_limit(const surf_extend_opts &o)
{
    return o.continuity == EX_MOVE_LIMIT || o.side == 1;
}

/* ---- surfaces ----------------------------------------------------------- */

/* The parameter of an edge (mask 1, 2, 4, 8) of the object's range. */
static double surf_edge_param(surf_obj *obj, uint32_t mask)
{
    double r[4];
    surf_param_range(obj, r);   /* u min, v min, u max, v max */
    switch (mask) {
    case 1: return r[0];
    case 2: return r[2];
    case 4: return r[1];
    default: return r[3];
    }
}

static int ex_edge_trimmed(surf_obj *obj, uint32_t mask)
{
    double r[4], c[4];
    if (surf_param_range(obj, r) != 0 || surf_corner_params(obj, c) != 0)
        return 0;
    int k = mask == 1 ? 0 : mask == 4 ? 1 : mask == 2 ? 2 : 3;
    return std::fabs(r[k] - c[k]) > EX_TRIM_ZERO;
}

/* The continuity the order across the edge allows. */
static uint32_t ex_continuity_for_order(uint32_t c, uint32_t order)
{
    if (c == 1 && order < 3)
        return 0;
    if (c == 2)
        return order >= 4 ? 2 : order == 3 ? 1 : 0;
    return c;
}

/* The parameter length across the edge that the distance covers, stepped
** from the edge into the surface along the iso-line across it; -1 when it
** is too short to build. */
static int ex_surf_param_length(nurbs_surf *src, uint32_t mask, double distance, double *d)
{
    surf_obj mo;
    surf_clear(&mo);
    int rc = -1;
    if (surf_init_from_record(&mo, SURF_MEM, src) == 0 && surf_open(&mo) == 0) {
        double e = surf_edge_param(&mo, mask), t = e;
        int    dir = mask == 1 || mask == 2 ? 2 : 1;
        /* positive toward larger parameters: into the surface at its
        ** lower edges, out of it (and so held at the edge) at its upper */
        double s = mask == 1 || mask == 4 ? distance : -distance;
        (void)surf_iso_advance(&mo, &t, 1, dir, s);
        *d = std::fabs(t - e);
        rc = *d > surf_param_tol ? 0 : -1;
    }
    surf_close(&mo);
    return rc;
}

/* The surface carried on beyond its edge and joined to that piece into out. */
static int ex_surf_build(nurbs_surf *src, uint32_t mask, surf_extend_opts *o, nurbs_surf *out)
{
    uint32_t across = mask == 1 || mask == 2 ? src->order_u : src->order_v;
    o->continuity   = ex_continuity_for_order(o->continuity, across);
    double d        = 0.0;
    if (ex_surf_param_length(src, mask, o->distance, &d) != 0)
        return -1;
    nurbs_surf ext;
    nurbs_surf_init(&ext);
    if (nurbs_surf_extend_edge(src, &ext, o, mask, d) != 0)
        return -1;
    (void)nurbs_surf_remove_knots_dir(&ext, 0);
    nurbs_surf pair[2]  = {*src, ext};
    uint32_t   masks[2] = {mask, 4};
    uint8_t    tangency = join_form.tangency;
    join_form.tangency  = 0;
    int rc              = nurbs_surf_join(pair, masks, out, SURF_JOIN_SCALE);
    join_form.tangency  = tangency;
    *src                = pair[0];   /* the join may have grown its arrays */
    nurbs_surf_free(&pair[1]);
    return rc;
}

/* The edge nearest to the last pick, also where the pick lies on the drawn
** boundary just beyond the surface; 0 when it is nowhere near it. */
static uint32_t ex_pick_edge(surf_obj *so)
{
    vec2 uv;
    return join_pick_uv(so, ex_screen, &uv) == 0 ? (uint32_t)surf_nearest_edge(so, &uv) : 0;
}

int extend_surf(int32_t handle)
{
    surf_obj so;
    surf_clear(&so);
    if (surf_load_by_index(&so, handle) != 0 || surf_open(&so) != 0) {
        surf_close(&so);
        return -1;
    }
    uint32_t mask = ex_pick_edge(&so);
    if (mask == 0 ||
        extend_form(ex_edge_trimmed(&so, mask) ? EX_CONT_TRIMMED : EX_CONT_WHOLE) != 0) {
        surf_close(&so);
        return -1;
    }
    surf_extend_opts o{};
    int              mode = CUR_ARROW;
    ex_begin(&o, &mode);
    int rc = -1;
    if (ex_moves_limit(o)) {
        rc = surf_move_edge(handle, (int)mask, o.side ? -o.distance : o.distance, &so);
        surf_close(&so);
    } else {
        surf_close(&so);
        const ent_header *hp = ent_header_ptr(handle);
        nurbs_surf        src, out;
        nurbs_surf_init(&src);
        nurbs_surf_init(&out);
        uint32_t off = 0;
        if (hp && nurbs_surf_from_entity(&src, &off, nullptr, handle) == 0 && src.net &&
            ex_surf_build(&src, mask, &o, &out) == 0) {
            ent_header attr = *hp;
            uint32_t   e    = 0;
            int32_t    h    = -1;
            if (nurbs_surf_store_attr(&out, &attr, 1, &e, &h) == 0) {
                join_replace(&handle, 1, h);
                rc = 0;
            }
        }
        nurbs_surf_free(&out);
        nurbs_surf_free(&src);
    }
    cur_set_mode(mode);
    return rc;
}

/* ---- curves ------------------------------------------------------------- */

static int curve_end_trimmed(curve_obj *obj, int end)
{
    double r[2], nat[2];
    if (curve_param_range(obj, r) != 0 || curve_natural_range(obj, nat) != 0)
        return 0;
    return std::fabs(r[end] - nat[end]) > EX_TRIM_ZERO;
}

/* The curve carried on at its end by a piece and joined to it into out,
** running as the curve ran. */
static int ex_curve_build(nurbs_curve *c, int end, int keep_params, const surf_extend_opts *o,
                          nurbs_curve *out)
{
    nurbs_curve piece;
    nurbs_curve_init(&piece);
    if (curve_extension_build(c, o, &piece, end, keep_params) != 0)
        return -1;
    uint8_t tangency   = join_form.tangency;
    join_form.tangency = 0;
    int rc;
    if (!keep_params || end == 1) {
        rc = nurbs_curve_join_c1(c, &piece, out);
        /* the start was carried on as the end of the curve turned round:
        ** turned back, the curve runs as before */
        if (rc == 0 && end == 0)
            nurbs_curve_reverse(out);
    } else {
        rc = nurbs_curve_join_core(&piece, c, out, 0, 0);
    }
    join_form.tangency = tangency;
    nurbs_curve_free(&piece);
    return rc;
}

int extend_curve(int32_t handle)
{
    curve_obj obj{};
    if (curve_load_by_index(&obj, handle) != 0 || curve_open(&obj) != 0)
        return -1;
    vec3 at  = view_screen_world(ex_screen);
    int  end = curve_pick_end(&obj, &at);
    /* the end's search over a long curve stops on Esc: nothing is extended */
    if (check_abort()) {
        evt_take_esc();
        msg_error(0, EX_STOPPED);
        curve_close(&obj);
        return -1;
    }
    if (extend_form(curve_end_trimmed(&obj, end) ? EX_CONT_TRIMMED : EX_CONT_WHOLE) != 0) {
        curve_close(&obj);
        return -1;
    }
    surf_extend_opts o{};
    int              mode = CUR_ARROW;
    ex_begin(&o, &mode);
    int rc = -1;
    if (ex_moves_limit(o)) {
        rc = curve_ent_extend_len(handle, end, o.side ? -o.distance : o.distance, &obj);
        curve_close(&obj);
    } else {
        curve_close(&obj);
        const ent_header *hp = ent_header_ptr(handle);
        nurbs_curve       c, out;
        nurbs_curve_init(&c);
        nurbs_curve_init(&out);
        uint32_t off = 0;
        if (hp && nurbs_curve_from_entity(&c, &off, handle, 0) == 0 && c.cps) {
            ent_header attr = *hp;
            int        keep = (attr.flags & ENT_HAS_LINK) != 0;
            if (ex_curve_build(&c, end, keep, &o, &out) == 0) {
                uint32_t e = 0;
                int32_t  h = -1;
                if (nurbs_curve_store_attr(&out, &attr, 1, &e, &h) == 0) {
                    /* the surfaces' links follow the curve; where they
                    ** cannot, the new curve goes and the old one stays */
                    if (keep && curve_link_transfer(off, e, &out) != 0) {
                        if (h >= 0 && !ent_remove(h, 1))
                            (void)ent_remove(h, 0);
                    } else {
                        join_replace(&handle, 1, h);
                        rc = 0;
                    }
                }
            }
        }
        nurbs_curve_free(&out);
        nurbs_curve_free(&c);
    }
    cur_set_mode(mode);
    return rc;
}

/* ---- the command -------------------------------------------------------- */

int extend_entity_pick(int32_t handle)
{
    uint32_t off  = ent_offset(handle, 0, nullptr);
    uint8_t  type = ent_type(handle);
    if (!off)
        return -1;
    int surf = type == ENT_GRID_SURF || type == ENT_NURBS_SURF;
    int curve = type == ENT_LINE || type == ENT_POINT_LIST || type == ENT_ARC ||
                type == ENT_SPLINE || type == ENT_NURBS_CURVE;
    if (!surf && !curve)
        return -1;
    if (grp_has_owner(off)) {
        msg_error(0, surf ? EX_SURF_GROUPED : EX_CURVE_GROUPED);
        return -1;
    }
    return surf ? extend_surf(handle) : extend_curve(handle);
}

/* The pick context's action: the entity and where it was picked. */
static int ex_pick_cb()
{
    ex_picked = pick_head_index();
    pick_cursor_int(ex_screen);
    return 1;
}

int extend_entity_cmd(int item, int menu_n)
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 2, ex_pick_cb);
    int result;
    for (;;) {
        msg_prompt(EX_PROMPT_PICK);
        ex_picked = -1;
        int r     = menu(menu_n, EX_MENU_FLAGS, 1 << item, pick_entity_cb);
        if (r >= 0 || r == -2) {
            result = r;
            break;
        }
        if (ex_picked >= 0)
            (void)extend_entity_pick(ex_picked);
    }
    pick_ctx_pop();
    msg_prompt_text("%s", "");
    return result;
}
