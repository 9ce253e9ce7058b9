/*
** offset.cpp -- the offset command: a line, arc or point with direction
** moved (or copied, by the Transform menu's mode) parallel to itself by a
** distance towards a click, through given points, or so that it touches a
** picked arc (an arc also a picked line or point with direction). The
** tangent offsets keep the target's first geometry, so that the other
** solution is made from it also when the first one moved the target.
*/
#include "construct/offset.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "construct/cons.h"
#include "construct/ctrl_edit.h"
#include "construct/edit_menu.h"
#include "construct/menus.h"
#include "construct/trim_cmd.h"
#include "construct/xform.h"
#include "curves/curve.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/view.h"
#include "drafting/note.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "framework/vin_cmd.h"
#include "kernel/arcline.h"
#include "surfaces/cand.h"
#include "surfaces/tess_vec.h"
#include "surfaces/tmatch_cmd.h"
#include "toolpath/ped.h"

double  offset_dist = 0.5;
int32_t offset_target = -1;

namespace {
constexpr int OF_MENU = 51;
constexpr int OF_FLAGS = MENU_GRAPHICS_CLICK | MENU_CLICK_FN;
constexpr int OM_NEXT = 55, OM_LINE_PT = 51, OM_PICKED = 342, OM_PICK = 343, OM_SMALL = 344;
constexpr int OM_PLANE = 706, OM_BY_DIST = 723, OM_TAN_LINE = 724, OM_ARC_PT = 727;
constexpr int OM_TAN_ARC = 728, OM_PICK_OFFSET = 729, OM_PV_PT = 940;
constexpr uint32_t OF_DIST_FIELD = 235;
constexpr double OF_DIST_MIN = 5e-5;
/* The tangent constructions' tolerance, relative to the size of the figure. */
constexpr double OF_TOL = 1e-4;
/* A radius this small against the figure is no arc. */
constexpr double OF_RADIUS_MIN = 2e-5;
constexpr uint32_t OF_TM_ARCS = 1u << ENT_ARC;
constexpr uint32_t OF_TM_TAN_ARC = (1u << ENT_LINE) | (1u << ENT_ARC) | (1u << ENT_POINT_VECTOR);

/* a + s b */
vec3 ov_add(const vec3 &a, const vec3 &b, double s = 1) { return tv_add(a, tv_mul(b, s)); }
vec3 ov_unit(const vec3 &a)
{
    double l = tv_len(a);
    return l > 0 ? vec3{a.x / l, a.y / l, a.z / l} : a;
}
/* The construction view's viewing axis. */
vec3 ov_view_z()
{
    const view_rec *v = view_active();
    return {v->rot[2], v->rot[5], v->rot[8]};
}

/* An offset element as the store holds it: a line's two points, a point
** with direction's point and direction, or an arc. */
struct ov_elem {
    uint8_t type = 0;
    vec3    p[2]{};
    arc_rec arc{};
};

int ov_load(int32_t h, ov_elem *e)
{
    uint32_t off = ent_offset(h, 0, &e->type);
    if (!off)
        return -1;
    if (e->type == ENT_LINE || e->type == ENT_POINT_VECTOR)
        ent_get(e->p, off + ENT_HDR, sizeof e->p);
    else if (e->type == ENT_ARC)
        ent_get(&e->arc, off + ENT_HDR, sizeof e->arc);
    else
        return -1;
    return 0;
}

/* The direction of a line or of a point with direction. */
vec3 ov_dir(const ov_elem &e)
{
    return e.type == ENT_LINE ? tv_sub(e.p[1], e.p[0]) : e.p[1];
}

/* p moved along the viewing axis into the plane through c normal to n;
** straight onto it when the axis lies in the plane. */
vec3 ov_into_plane(const vec3 &p, const vec3 &c, const vec3 &n)
{
    vec3 z = ov_view_z();
    double h = tv_dot(tv_sub(p, c), n), zn = tv_dot(z, n);
    if (std::fabs(zn) > 1e-6)
        return ov_add(p, z, -h / zn);
    return ov_add(p, n, -h);
}

/* The foot of p on the infinite line through a along d. */
vec3 ov_foot(const vec3 &p, const vec3 &a, const vec3 &d)
{
    double dd = tv_dot(d, d);
    return dd > 0 ? ov_add(a, d, tv_dot(tv_sub(p, a), d) / dd) : a;
}

/* The element written: copy mode a new entity, move mode the entity at h
** in place with its picture rebuilt. 0, or -1 when nothing could be made. */
int ov_make(int32_t h, const ov_elem &e)
{
    if (xform_mode == 0) {
        int32_t nh = -1;
        if (e.type == ENT_LINE)
            nh = ent_new_line(&e.p[0], &e.p[1]);
        else if (e.type == ENT_POINT_VECTOR)
            nh = ent_new_point_vector(e.p);
        else if (e.type == ENT_ARC)
            nh = ent_new_arc(&e.arc);
        return nh >= 0 ? 0 : -1;
    }
    uint8_t type = 0;
    uint32_t off = ent_offset(h, 0, &type);
    if (!off || type != e.type)
        return -1;
    draw_entity_colour(h, col_get(COL_BG));
    if (type == ENT_ARC) {
        ent_put(off + ENT_HDR, &e.arc, sizeof e.arc);
        dl_build_arc(off, 1, (uint32_t)h);
    } else {
        ent_put(off + ENT_HDR, e.p, sizeof e.p);
        if (type == ENT_LINE)
            dl_build_line(off, 1, (uint32_t)h);
        else
            dl_build_point_vector(off, 1, (uint32_t)h);
    }
    db_set_modified();
    draw_entity(h);
    return 0;
}

/* e moved by w (a line both points, a point with direction its point). */
void ov_shift(ov_elem *e, const vec3 &w)
{
    e->p[0] = ov_add(e->p[0], w);
    if (e->type == ENT_LINE)
        e->p[1] = ov_add(e->p[1], w);
}

/* The arc with a new radius, closed in circle mode; -1 after message 344
** when the radius is too small for the arc it came from. */
int ov_arc_radius(ov_elem *e, double r, double size)
{
    if (!(r >= OF_RADIUS_MIN * size)) {
        msg_error(0, OM_SMALL);
        return -1;
    }
    e->arc.r = r;
    if (circle_mode == 1)
        e->arc.sweep = 2 * M_PI;
    return 0;
}

/* ---- tangent offsets ---- */
struct ov_tan {
    int32_t target = -1;
    ov_elem orig;           /* the target before the first solution */
    ov_elem sol[2];
    int     ok[2] = {0, 0}; /* solution k can be made */
    int     count = 0;
    int     index = 0;
    int     made = 0;       /* copy mode: the shown solution is the newest entity */
} tan_st;

/* Both solutions of the target against the picked element; the number of
** them, or -1 after an error message. far: the click asks for the far one. */
int ov_tan_solve(const ov_elem &t, const ov_elem &k, const vec3 &click, int *far)
{
    tan_st.ok[0] = tan_st.ok[1] = 0;
    tan_st.sol[0] = tan_st.sol[1] = t;
    if (t.type != ENT_ARC) {
        if (k.type != ENT_ARC)
            return 0;
        const arc_rec &a = k.arc;
        vec3 u = ov_unit(ov_dir(t));
        if (std::fabs(tv_dot(u, a.n)) >= OF_TOL) {
            msg_error(0, OM_PLANE);
            return -1;
        }
        double tol = OF_TOL * a.r;
        vec3 c = ov_into_plane(a.c, t.p[0], a.n);
        vec3 f = ov_foot(c, t.p[0], u);
        vec3 toc = tv_sub(c, f);
        double D = tv_len(toc);
        vec3 m = D > 0 ? ov_unit(toc) : ov_unit(tv_cross(a.n, u));
        double move[2] = {D - a.r, D + a.r};
        for (int s = 0; s < 2; s++) {
            if (std::fabs(move[s]) >= tol)
                ov_shift(&tan_st.sol[s], ov_add({0, 0, 0}, m, move[s]));
            tan_st.ok[s] = 1;
        }
        vec3 q = ov_into_plane(click, t.p[0], a.n);
        double dq = tv_len(tv_sub(q, ov_foot(q, t.p[0], u)));
        *far = dq > D + tol;
        return 2;
    }
    const arc_rec &a = t.arc;
    if (k.type == ENT_LINE || k.type == ENT_POINT_VECTOR) {
        vec3 p = ov_into_plane(k.p[0], a.c, a.n);
        vec3 d = ov_dir(k);
        d = tv_sub(d, ov_add({0, 0, 0}, a.n, tv_dot(d, a.n)));
        double r = tv_len(tv_sub(a.c, ov_foot(a.c, p, d)));
        if (ov_arc_radius(&tan_st.sol[0], r, a.r) != 0)
            return -1;
        tan_st.ok[0] = 1;
        *far = 0;
        return 1;
    }
    if (k.type != ENT_ARC)
        return 0;
    const arc_rec &b = k.arc;
    double rmax = std::fmax(a.r, b.r);
    if (v3_cross_len(&a.n, &b.n) * rmax > 5e-5 * rmax) {
        msg_error(0, OM_PLANE);
        return -1;
    }
    vec3 c = ov_into_plane(b.c, a.c, a.n);
    double D = tv_len(tv_sub(c, a.c)), r2 = b.r;
    double tol = OF_TOL * rmax;
    int n = D - r2 <= tol ? 1 : 2;
    /* a circle through the target's centre gives no arc on the near side */
    if (std::fabs(D - r2) >= OF_RADIUS_MIN * rmax) {
        tan_st.sol[0].arc.r = std::fabs(D - r2);
        tan_st.ok[0] = 1;
    }
    if (n == 2) {
        tan_st.sol[1].arc.r = D + r2;
        tan_st.ok[1] = 1;
    }
    for (int s = 0; s < 2; s++)
        if (circle_mode == 1)
            tan_st.sol[s].arc.sweep = 2 * M_PI;
    vec3 q = ov_into_plane(click, a.c, a.n);
    *far = n == 2 && tv_len(tv_sub(q, a.c)) > D + tol;
    if (!tan_st.ok[0] && !tan_st.ok[1]) {
        msg_error(0, OM_SMALL);
        return -1;
    }
    return n;
}

int ov_tan_make(int s)
{
    if (!tan_st.ok[s]) {
        msg_error(0, OM_SMALL);
        return -1;
    }
    tan_st.index = s;
    cand_index = s;
    int rc = ov_make(tan_st.target, tan_st.sol[s]);
    tan_st.made = rc == 0 && xform_mode == 0;
    return rc;
}
}  // namespace

int offset_towards(int32_t h, const vec3 *click)
{
    ov_elem e;
    if (ov_load(h, &e) != 0)
        return -1;
    vec3 z = ov_view_z();
    if (e.type == ENT_ARC) {
        vec3 q = ov_into_plane(*click, e.arc.c, e.arc.n);
        double r = tv_len(tv_sub(q, e.arc.c)) <= e.arc.r ? e.arc.r - offset_dist
                                                         : e.arc.r + offset_dist;
        if (ov_arc_radius(&e, r, e.arc.r) != 0)
            return -1;
    } else {
        vec3 u = ov_dir(e);
        vec3 y = tv_cross(z, u);
        if (tv_dot(tv_sub(*click, e.p[0]), y) > 0)
            z = ov_add({0, 0, 0}, z, -1);
        vec3 w = ov_unit(tv_cross(u, z));
        ov_shift(&e, ov_add({0, 0, 0}, w, offset_dist));
    }
    return ov_make(h, e);
}

int offset_through(int32_t h, const vec3 *q)
{
    ov_elem e;
    if (ov_load(h, &e) != 0)
        return -1;
    if (e.type == ENT_LINE) {
        ov_shift(&e, tv_sub(*q, ov_foot(*q, e.p[0], ov_dir(e))));
    } else if (e.type == ENT_POINT_VECTOR) {
        e.p[0] = *q;
    } else {
        vec3 p = ov_into_plane(*q, e.arc.c, e.arc.n);
        if (ov_arc_radius(&e, tv_len(tv_sub(p, e.arc.c)), e.arc.r) != 0)
            return -1;
    }
    return ov_make(h, e);
}

int offset_tangent_first(int32_t target, int32_t picked, const vec3 *click)
{
    ov_elem t, k;
    tan_st.count = 0;
    tan_st.made = 0;
    if (ov_load(target, &t) != 0 || ov_load(picked, &k) != 0)
        return -1;
    int far = 0;
    int n = ov_tan_solve(t, k, *click, &far);
    if (n <= 0)
        return -1;
    tan_st.target = target;
    tan_st.orig = t;
    tan_st.count = n;
    return ov_tan_make(far ? 1 : 0);
}

int offset_tangent_other()
{
    if (tan_st.count < 2)
        return -1;
    int s = 1 - tan_st.index;
    if (!tan_st.ok[s]) {
        msg_error(0, OM_SMALL);
        return -1;
    }
    if (tan_st.made) {
        ent_undo_last();
        tan_st.made = 0;
    }
    created_count = 0;
    return ov_tan_make(s);
}

int offset_tangent_count() { return tan_st.count; }
int offset_tangent_index() { return tan_st.index; }

namespace {
int ov_picked;
vec3 ov_click;

int ov_store_target()
{
    offset_target = pick_head_index();
    return 1;
}

int ov_store_click()
{
    ov_picked = pick_head_index();
    int32_t s[2];
    pick_cursor_int(s);
    ov_click = view_screen_world(s);
    return 1;
}

void ov_item_next(int index)
{
    char buf[MENU_TEXT];
    msg_format_n(buf, sizeof buf, OM_NEXT, index);
    menu_set_text(4, buf);
}

/* The distance form; its value taken when it is not too small. */
void ov_dist_form()
{
    static char text[14];
    if (!text[0])
        std::snprintf(text, sizeof text, "%g", offset_dist);
    form_item form[] = {{OF_DIST_FIELD, nullptr, text, sizeof text - 1}, {0, nullptr, nullptr, 0}};
    if (form_run(form, 0) != FORM_ACCEPTED)
        return;
    char *end;
    double v = std::strtod(text, &end);
    if (end != text && std::isfinite(v) && v >= OF_DIST_MIN)
        offset_dist = v;
}

/* Points for the offset through them until none is given. */
void ov_through_points(int32_t h)
{
    uint8_t type = 0;
    if (!ent_offset(h, 0, &type))
        return;
    int prompt = type == ENT_LINE ? OM_LINE_PT : type == ENT_ARC ? OM_ARC_PT : OM_PV_PT;
    for (;;) {
        vec3 *q = pt_in_get(prompt);
        mark_clear();
        if (!q)
            break;
        offset_through(h, q);
    }
}

/* The tangent offsets of the target: picks until another item is chosen;
** that result. */
int ov_tangent_loop(int32_t target)
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 0, ov_store_click);
    menu_set_text(4, nullptr);
    cand_index = 0;
    tan_st.count = 0;
    uint8_t type = 0;
    ent_offset(target, 0, &type);
    int arc_target = type == ENT_ARC;
    sel_set_type_mask(arc_target ? OF_TM_TAN_ARC : OF_TM_ARCS);
    msg_prompt(arc_target ? OM_TAN_ARC : OM_TAN_LINE);
    for (;;) {
        ov_picked = -1;
        int r = menu(OF_MENU, OF_FLAGS, 1 << 2, pick_entity_cb);
        if (r == -1) {
            if (ov_picked < 0)
                continue;
            created_count = 0;
            if (offset_tangent_first(target, ov_picked, &ov_click) == 0 && tan_st.count == 2)
                ov_item_next(0);
            else
                menu_set_text(4, nullptr);
            continue;
        }
        if (r == 4 && tan_st.count == 2) {
            offset_tangent_other();
            ov_item_next(tan_st.index);
            continue;
        }
        pick_ctx_pop();
        msg_prompt_text("%s", "");
        menu_set_text(4, nullptr);
        return r;
    }
}
}  // namespace

int offset_to_click(int x, int y)
{
    int32_t s[2] = {x, y};
    vec3 w = view_screen_world(s);
    if (offset_target >= 0)
        offset_towards(offset_target, &w);
    offset_target = -1;
    return 0;
}

int offset_cmd(uint32_t type_mask)
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 2, ov_store_target);
    sel_set_type_mask(type_mask);
    created_count = 0;
    msg_prompt_text("%s", "");
    int sub = 0, hi = 1 << 0;
    offset_target = -1;
    int next = -100;
    for (;;) {
        int r;
        if (next != -100) {
            r = next;
            next = -100;
        } else {
            menu_click_fn cb = pick_entity_cb;
            if (sub == 0 && offset_target >= 0) {
                cb = offset_to_click;
                msg_prompt(OM_PICKED);
            } else if (sub == 0) {
                msg_prompt(OM_PICK, offset_dist);
            }
            r = menu(OF_MENU, OF_FLAGS, hi, cb);
        }
        if (r == 31 || r == 32 || r == -2) {
            pick_ctx_pop();
            sel_allow_all_types();
            offset_target = -1;
            msg_prompt2_text("%s", "");
            msg_prompt_text("%s", "");
            if (r == 31) {
                menu_back();
            } else {
                if (xform_mode_saved == 1) {
                    xform_mode = 1;
                    xform_mode_saved = 0;
                }
                menu_escape();
            }
            return 1;
        }
        switch (r) {
        case -1:
            if (offset_target < 0 || sub == 0)
                break;
            if (sub == 1) {
                ov_through_points(offset_target);
            } else {
                int t = ov_tangent_loop(offset_target);
                if (t != 0)
                    next = t;
            }
            sel_set_type_mask(type_mask);
            sub = 0;
            hi = 1 << 0;
            offset_target = -1;
            break;
        case 0:
            sub = 0;
            hi = 1 << 0;
            msg_prompt(OM_BY_DIST);
            offset_target = -1;
            break;
        case 1:
        case 2:
            sub = r;
            hi = 1 << r;
            msg_prompt(OM_PICK_OFFSET);
            offset_target = -1;
            break;
        case 3:
            ov_dist_form();
            offset_target = -1;
            sub = 0;
            hi = 1 << 0;
            break;
        default:
            break;
        }
    }
}

int offset_parallel_lines(uint32_t type_mask)
{
    /* the mode comes back whichever way the command is left */
    uint16_t keep = xform_mode;
    xform_mode_saved = keep;
    xform_mode = 0;
    offset_cmd(type_mask);
    xform_mode = keep;
    xform_mode_saved = 0;
    return 1;
}
