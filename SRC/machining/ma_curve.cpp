/*
** ma_curve.cpp -- the multi-axis cut along chained curves on a surface.
**
** 1. The curve's (u, v) table is walked by a cursor that moves with the
**    step parameter both ways, so a reversed element reads its table from
**    the end without searching it afresh; only the interpolated (u, v) is
**    refined onto the surface under the curve point.
** 2. A curve that does not name the surface ends the chain there: what was
**    cut before it stays, and the user is told why the cut is short.
*/
#include "machining/ma_curve.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "curves/cstep.h"
#include "curves/curve.h"
#include "curves/isect_curve.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "kernel/chain.h"
#include "kernel/mx.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "toolpath/bnd_link.h"
#include "toolpath/cut_menu.h"
#include "toolpath/gen_bnd.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_axis.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/tool_form.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

char ma_chain_angle[8] = "";

static form_item ma_chain_tool_list[] = {
    {MA_CHAIN_TITLE, nullptr, nullptr, 0}, {406, nullptr, cut_params.tool_number, 6},
    {407, nullptr, cut_params.corner_radius, 9}, {408, nullptr, cut_params.radius, 9},
    {575, nullptr, cut_params.dim4, 9}, {409, nullptr, &cut_params.prog_point, 1}, {0, nullptr, nullptr, 0},
};
static form_item ma_chain_param_list[] = {
    {MA_CHAIN_ANGLE, nullptr, ma_chain_angle, 7}, {411, nullptr, cut_params.tolerance, 9},
    {412, nullptr, cut_params.clearance, 9},      {413, nullptr, cut_params.ref_height, 9},
    {718, nullptr, cut_params.feed_dist, 9},      {708, nullptr, cut_params.retract_dist, 9},
    {709, nullptr, cut_params.link_lift, 9},      {717, nullptr, cut_params.link_dist, 9},
    {0, nullptr, nullptr, 0},
};

static vec3 lin(const vec3 &a, double s, const vec3 &b, double t)
{
    return {a.x * s + b.x * t, a.y * s + b.y * t, a.z * s + b.z * t};
}

/* ---- the table cursor -------------------------------------------------- */

static uint32_t mc_i;           /* entry the cursor stands on */
static double   mc_ti;          /* its curve parameter */
static uint32_t mc_next_i;      /* entry whose parameter mc_tn holds */
static double   mc_tn;
static int      mc_next_valid;

void ma_chain_uv_reset(curve_obj *curve)
{
    double r[2] = {0, 0};
    curve_param_range(curve, r);
    mc_i = 0;
    mc_ti = r[0];
    mc_next_valid = 0;
}

uint32_t ma_chain_cursor() { return mc_i; }

/* The curve parameter of entry k: its own when the table carries one, else
** the curve point nearest to the surface point of the entry, from near. */
static double mc_param(surf_obj *surface, curve_obj *curve, const ma_chain_table *tb, uint32_t k, double near)
{
    vec2 uv;
    double t = near;
    bnd_link_entry(&uv, &t, tb->link, k, tb->side);
    if (tb->wide)
        return t;
    vec3 S, out;
    t = near;
    if (surf_eval(surface, SURF_Q_POINT, &uv, &S) == 0)
        curve_nearest_point_near(curve, &S, nullptr, CURVE_Q_POINT, &t, &out, tol_world);
    return t;
}

static double mc_param_next(surf_obj *surface, curve_obj *curve, const ma_chain_table *tb)
{
    if (!mc_next_valid || mc_next_i != mc_i + 1) {
        mc_tn = mc_param(surface, curve, tb, mc_i + 1, mc_ti);
        mc_next_i = mc_i + 1;
        mc_next_valid = 1;
    }
    return mc_tn;
}

int ma_chain_uv_at(surf_obj *surface, curve_obj *curve, double t, const ma_chain_table *tb, vec2 *uv,
                   vec3 *point_out)
{
    const uint32_t last = tb->count - 1;
    while (t >= mc_ti && mc_i < last - 1) {
        double tn = mc_param_next(surface, curve, tb);
        if (t <= tn)
            break;
        mc_i++;
        mc_ti = tn;
    }
    while (t < mc_ti && mc_i > 0) {
        double ti = mc_ti;
        mc_i--;
        mc_ti = mc_param(surface, curve, tb, mc_i, ti);
        /* the entry left is the next one now: its parameter is known */
        mc_next_i = mc_i + 1;
        mc_tn = ti;
        mc_next_valid = 1;
    }
    double tn = mc_param_next(surface, curve, tb), span = tn - mc_ti;
    double s = std::fabs(span) > 1e-8 ? (t - mc_ti) / span : 0.0;
    s = s < 0.0 ? 0.0 : s > 1.0 ? 1.0 : s;
    vec2 a, b;
    bnd_link_entry(&a, nullptr, tb->link, mc_i, tb->side);
    bnd_link_entry(&b, nullptr, tb->link, mc_i + 1, tb->side);
    *uv = vec2{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y)};
    vec3 C;
    double tt = t;
    if (curve_eval(curve, CURVE_Q_POINT, &tt, &C) != 0)
        return -1;
    vec2 start = *uv;
    if (surf_project_refine(surface, &C, nullptr, SURF_Q_POINT, uv, point_out, tol_world) != 0) {
        /* the table's own point stands where the refinement fails */
        *uv = start;
        return surf_eval(surface, SURF_Q_POINT, uv, point_out);
    }
    return 0;
}

/* ---- tool position and axis -------------------------------------------- */

void ma_chain_op_tool(const tool_rec *tool, tool_rec *out)
{
    *out = *tool;
    out->flat_radius = tool->radius - tool->corner_radius;
}

int ma_chain_tool_axis(surf_obj *surface, const vec2 *uv, const tool_rec *tool, vec3 *point_out,
                       vec3 *normal_out, vec3 *axis_out)
{
    vec3 P, N;
    if ((surf_eval(surface, SURF_Q_POINT, uv, &P) | surf_eval(surface, SURF_Q_NORMAL, uv, &N)) != 0)
        return -1;
    int kind = 0, rotary = 0;
    nc_axis_mode_get(&kind, &rotary);
    vec3 C;
    tool_offset_point(&C, P, N, 0, tool->dim4, tool->flat_radius);
    if (rotary == 3) {
        /* the service offsets the contact point itself: the axis from the
        ** rotary axis through the tool's point */
        vec3 side;
        nc_axis4_tool_axis(&P, &N, tool, axis_out, &side);
        tool_axis_set(axis_out, &side);
        *point_out = C;
        *normal_out = N;
        return 0;
    }
    uint32_t w = 0;
    surf_flags(surface, &w);
    int along_v = (w & 2) != 0;
    vec3 d;
    surf_eval(surface, along_v ? SURF_Q_DV : SURF_Q_DU, uv, &d);
    if (!(w & (along_v ? 8u : 4u)))
        d = lin(d, -1.0, d, 0.0);
    if (!v3_unit(&d))
        mfile_tool_axis(&d);
    vec3 T;
    nc_tilt_get(&T);
    vec3 axis = lin(N, T.x, d, T.y), Nr = N;
    if (rotary == 4) {
        nc_rotary_axis_adjust(&axis, &P);
        nc_rotary_axis_adjust(&Nr, &P);
    }
    tool_axis_set(&axis, nullptr);
    /* Along the surface's own normal: a bent one would take the tool off
    ** its contact point (into the surface on one side). The sideways
    ** offset reads the axis just set. */
    tool_offset_point(&C, P, N, 0, tool->dim4, tool->flat_radius);
    *point_out = C;
    *normal_out = Nr;
    *axis_out = axis;
    return 0;
}

void ma_chain_lead(tp_stream *stream, const vec3 *normal, const vec3 *axis)
{
    vec3 lead, c, zero = {0, 0, 0};
    double na = v3_dot(normal, axis);
    if (v3_len(normal) > 0.0 && std::fabs(1.0 - std::fabs(na)) >= 1e-8) {
        v3_cross(&c, axis, normal);
        v3_cross(&lead, &c, axis);
        tp_set_tool_axis(stream, normal, axis);
    } else {
        vec3 p, D;
        nc_axis_point_dir_get(&p, &D);
        v3_cross(&lead, &D, axis);
    }
    tp_lead_vectors(&lead, &zero, 0, stream);
}

void ma_chain_end_dir(surf_obj *surface, curve_obj *curve, double t, tp_stream *stream, int at_start,
                      const vec2 *uv, int reversed)
{
    vec3 P, T;
    double tt = t;
    if (curve_eval(curve, CURVE_Q_POINT, &tt, &P) != 0 || curve_eval(curve, CURVE_Q_D1, &tt, &T) != 0 ||
        !v3_unit(&T))
        return;
    /* ahead of the start or behind the end, in the walking direction */
    double step = 200.0 * tol_world, sign = (at_start != 0) == (reversed == 0) ? 1.0 : -1.0;
    vec3 Q = lin(P, 1.0, T, sign * step);
    vec2 a = *uv, b = *uv;
    vec3 pa, pb, N;
    if (surf_project_refine(surface, &P, nullptr, SURF_Q_POINT, &a, &pa, tol_world) != 0 ||
        surf_project_refine(surface, &Q, nullptr, SURF_Q_POINT, &b, &pb, tol_world) != 0 ||
        surf_eval(surface, SURF_Q_NORMAL, &a, &N) != 0)
        return;
    vec3 dir = at_start ? lin(pb, 1.0, pa, -1.0) : lin(pa, 1.0, pb, -1.0);
    tp_set_tool_axis(stream, &N, &dir);
}

/* ---- the walk ---------------------------------------------------------- */

double ma_seg_dist(const vec3 &a, const vec3 &b, const vec3 &q)
{
    vec3 d, w;
    v3_sub(&d, &a, &b);   /* b - a */
    v3_sub(&w, &a, &q);
    double dd = v3_dot(&d, &d), k = dd > 0.0 ? v3_dot(&w, &d) / dd : 0.0;
    k = std::fmin(1.0, std::fmax(0.0, k));
    v3_add_scaled(&w, &a, &d, k);
    return v3_dist(&w, &q);
}

int ma_off_chord(const ma_probe &last, double t, double lim, const std::function<int(double, ma_probe *)> &probe)
{
    ma_probe end, mid;
    if (probe(t, &end) != 0)
        return 0;
    for (int k = 1; k < 4; k++) {
        if (probe(last.t + 0.25 * k * (t - last.t), &mid) != 0)
            return 0;
        if (ma_seg_dist(last.p, end.p, mid.p) > lim || ma_seg_dist(last.top, end.top, mid.top) > lim)
            return 1;
    }
    return 0;
}

/* ---- the part kept clear by multi-axis links ----------------------------- */

/* The drive as exact points for the links of a multi-axis cut: they keep
** the tool off it. gap: the farthest a point of the surface lies from a
** sample. */
struct ma_part {
    std::vector<vec3> pts;
    double reach = 0.0, gap = 0.0, tol = 0.0;
};
static ma_part ma_guard_part;

/* 1 when the move from a to b never comes nearer the part than the tool's
** reach, or than the nearer of its ends where that is less (a move that
** starts on the surface and leaves it). */
static int ma_part_clear(const vec3 *a, const vec3 *b, void *ctx)
{
    const ma_part *fp = static_cast<const ma_part *>(ctx);
    const double lim = fp->reach + fp->gap;
    double seg = 1e300, da = 1e300, db = 1e300;
    for (const vec3 &q : fp->pts) {
        seg = std::fmin(seg, ma_seg_dist(*a, *b, q));
        da = std::fmin(da, v3_dist(a, &q));
        db = std::fmin(db, v3_dist(b, &q));
    }
    return seg + fp->tol >= std::fmin(lim, std::fmin(da, db));
}

void ma_part_guard_set(surf_obj *surface, const tool_rec *tool, double tol, tp_stream *stream)
{
    ma_part &fp = ma_guard_part;
    fp.pts.clear();
    double r[4];
    if (!stream || surf_param_range(surface, r) != 0)
        return;
    const int n = 96;
    fp.pts.reserve((size_t)(n + 1) * (n + 1));
    vec3 lo = {1e300, 1e300, 1e300}, hi = {-1e300, -1e300, -1e300};
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++) {
            vec2 uv = {r[0] + (r[2] - r[0]) * i / n, r[1] + (r[3] - r[1]) * j / n};
            vec3 W, P;
            if (surf_eval(surface, SURF_Q_POINT, &uv, &W) != 0)
                continue;
            mx_apply(&W, &P, mfile_tool_xform(), 0);
            fp.pts.push_back(P);
            lo = {std::fmin(lo.x, P.x), std::fmin(lo.y, P.y), std::fmin(lo.z, P.z)};
            hi = {std::fmax(hi.x, P.x), std::fmax(hi.y, P.y), std::fmax(hi.z, P.z)};
        }
    if (fp.pts.size() != (size_t)(n + 1) * (n + 1))
        return;
    double gap = 0.0;
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++) {
            const vec3 &q = fp.pts[(size_t)(i * (n + 1) + j)];
            if (i < n)
                gap = std::fmax(gap, v3_dist(&q, &fp.pts[(size_t)((i + 1) * (n + 1) + j)]));
            if (j < n)
                gap = std::fmax(gap, v3_dist(&q, &fp.pts[(size_t)(i * (n + 1) + j + 1)]));
        }
    fp.gap = 0.75 * gap + tol;
    fp.tol = 0.5 * tol;
    fp.reach = std::fmax(tool->radius, tool->dim4 + std::fmax(0.0, tool->flat_radius));
    tp_part_guard g{};
    g.clear = ma_part_clear;
    g.ctx = &fp;
    v3_lincomb(&g.centre, &lo, 0.5, &hi, 0.5);
    double far = 0.0;
    for (const vec3 &q : fp.pts)
        far = std::fmax(far, v3_dist(&q, &g.centre));
    g.radius = far + fp.reach + fp.gap;
    g.lift = fp.reach;
    /* the stream holds the points it writes: at the tip where the tool is
    ** programmed there, in the tool plane's frame */
    g.shift = tool->prog_point != 0 ? 0.0 : tool->corner_radius;
    tp_set_part_guard(stream, &g);
}

void ma_part_guard_clear()
{
    ma_guard_part.pts.clear();
    ma_guard_part.pts.shrink_to_fit();
}

int ma_chain_cut_curve(surf_obj *surface, tp_stream *stream, uint32_t entity, int reversed)
{
    uint32_t trailer = ent_curve_link(entity);
    int side = trailer ? bnd_owner_side(trailer, surf_entity(surface)) : -1;
    curve_link_head link;
    if (side < 0 || bnd_link_load(&link, entity, 1) == 0 || link.n < 2) {
        msg_error(0, MA_CHAIN_MSG_OFF);
        return -1;
    }
    ma_chain_table tb = {&link, side, link.n, (link.code & CURVE_LINK_WIDE) != 0};
    curve_obj curve;
    std::memset(&curve, 0, sizeof curve);
    if (curve_load_at(&curve, entity) != 0 || curve_open(&curve) != 0)
        return -1;
    ma_chain_uv_reset(&curve);
    tool_rec tool;
    ma_chain_op_tool(&tool_cur, &tool);
    cstep_walk walk;
    int rc = 0, steps = 0;
    vec3 p, point, normal, axis;
    vec2 uv = {0, 0};
    double t = 0.0, t_first = 0.0;
    /* The steps keep the curve within the tolerance; the tool's centre and
    ** top run on offsets that bend more (a convex surface) or less: where
    ** the move between steps leaves the positions between by half the
    ** tolerance, it is halved. The stream joins moves whose points lie
    ** within the other half of the joined one, so the offset between
    ** stays within the whole. */
    const double tol = stream->tol, reach = std::fmax(tool.radius, tool.corner_radius), lim = 0.5 * tol;
    tp_set_tolerance(stream, lim);
    auto probe = [&](double tt, ma_probe *out) -> int {
        vec2 at;
        vec3 pt, n, ax;
        if (ma_chain_uv_at(surface, &curve, tt, &tb, &at, &pt) != 0 ||
            ma_chain_tool_axis(surface, &at, &tool, &pt, &n, &ax) != 0 || !v3_unit(&ax))
            return -1;
        out->t = tt;
        out->p = pt;
        v3_add_scaled(&out->top, &pt, &ax, reach);
        return 0;
    };
    ma_probe last{};
    std::vector<double> pending;
    cstep_begin(&curve, tol, reversed ? 1u : 0u, 0, nullptr, &walk);
    while (rc == 0 && cstep_next(&curve, &walk, &p, &t) == 0) {
        pending.assign(1, t);
        while (!pending.empty()) {
            if (check_abort()) {
                rc = -1;
                break;
            }
            double tt = pending.back();
            if (steps > 0 && pending.size() < 40 && std::fabs(tt - last.t) > 0.0 &&
                ma_off_chord(last, tt, lim, probe)) {
                pending.push_back(0.5 * (last.t + tt));
                continue;
            }
            pending.pop_back();
            if (ma_chain_uv_at(surface, &curve, tt, &tb, &uv, &point) != 0 ||
                ma_chain_tool_axis(surface, &uv, &tool, &point, &normal, &axis) != 0)
                continue;
            t = tt;
            if (steps++ == 0) {
                t_first = t;
                ma_chain_lead(stream, &normal, &axis);
                ma_chain_end_dir(surface, &curve, t, stream, 1, &uv, reversed);
            }
            tp_move_to_axis(stream, &point, 0, &axis);
            vec3 au = axis;
            v3_unit(&au);
            last.t = t;
            last.p = point;
            v3_add_scaled(&last.top, &point, &au, reach);
        }
    }
    ma_chain_end_dir(surface, &curve, steps ? t : t_first, stream, steps ? 0 : 1, &uv, reversed);
    cstep_end(&curve, &walk);
    curve_close(&curve);
    tp_set_tolerance(stream, tol);
    return rc;
}

int ma_chain_cut_chain(surf_obj *surface, tp_stream *stream, uint32_t chain)
{
    int cursor = 0;
    cur_get_mode(&cursor);
    cur_set_mode(CUR_OWN);
    const chain_tab_rec *r = chain_rec_at(chain);
    uint32_t n = r ? r->count : 0;
    int rc = 0;
    /* the first approach and the last leave go along the axis and round
    ** the part, not up through it */
    if ((stream->flags & TP_MULTI_AXIS) && !stream->guard.clear) {
        tool_rec op;
        ma_chain_op_tool(&tool_cur, &op);
        ma_part_guard_set(surface, &op, stream->tol, stream);
    }
    for (uint32_t k = 0; k < n && rc == 0; k++) {
        uint32_t entity;
        int rev;
        chain_elem_get(&entity, &rev, chain, k);
        ent_header h;
        ent_header_get(&h, entity);
        if (h.type == ENT_SPLINE || h.type == ENT_NURBS_CURVE)
            rc = ma_chain_cut_curve(surface, stream, entity, rev);
    }
    tp_end_pass(stream);
    cur_set_mode(cursor);
    return rc;
}

/* ---- the command ------------------------------------------------------- */

/* The form's values that must hold: 0, or -1 with a message. */
static int ma_chain_values_ok()
{
    double a = cut_text_value(ma_chain_angle);
    if (!(a >= 0.0 && a <= 90.0) || !(cut_text_value(cut_params.tolerance) > 0.0)) {
        msg_error(0, MA_CHAIN_MSG_BAD);
        return -1;
    }
    return 0;
}

int ma_chain_forms(form_item *tool_list, form_item *parameter_list)
{
    for (;;) {
        msg_prompt(MA_CHAIN_MSG_OUTPUT);
        if (file_dlg_ask(SLOT_INC, 1) != 0)
            return -1;
        int r;
        while ((r = tool_form_run(TLIB_MILL, 0x4000, tool_list, parameter_list)) == 0 &&
               ma_chain_values_ok() != 0) {
        }
        if (r == 0)
            return 0;
    }
}

int ma_chain_cut(int rotary_mode)
{
    surf_obj surf;
    vec3     top;
    int      got = surf_open_picked(&surf, &top, mfile_tool_plane());
    if (got < 0)
        return 0;
    if (got == 1) {
        form_item f[] = {{647, nullptr, nullptr, 0}, {0, nullptr, nullptr, 0}};
        char margin[12] = "";
        f[0].value = margin;
        f[0].size = 11;
        fld_default(&f[0]);
        clearance_raise(top.z + cut_text_value(margin));
    }
    fld_defaults(ma_chain_tool_list);
    fld_defaults(ma_chain_param_list);
    if (!bnd_is_allocated())
        bnd_alloc();
    bnd_owner_set(surf_entity(&surf));
    int result = -1;
    if (chain_begin(1, 0, 2, chain_params_a()) == 0) {
        sel_set_type_mask(SEL_SPLINE_TYPES);
        chain_new_record(0);
        msg_prompt2(MA_CHAIN_MSG_TAIL);
        int r = chain_run_ex(0, chain_ent_in_owner, MA_CHAIN_MENU, 0);
        msg_prompt2(0);
        if (r == -1 && ma_chain_forms(ma_chain_tool_list, ma_chain_param_list) == 0 &&
            mfile_open_out(path_slot_get(SLOT_INC)->path, 1)) {
            nc_tilt_set(cut_text_value(ma_chain_angle));
            nc_axis_mode_set(7, rotary_mode);
            if (tool_info_write(&tool_cur) == 0) {
                tool_dsp_begin(&tool_cur);
                uint32_t flags = (uint32_t)(cut_params.c217 > 0 ? cut_params.c217 : 0) << 4 |
                                 (cut_params.c218 > 0 ? 0x40u : 0u) | 4u;
                tp_stream *s = tp_open_default(flags, nullptr);
                if (s) {
                    tp_setup_from_params(s, 1);
                    if (!cut_text_empty(cut_params.ref_height))
                        tp_set_ref_height(s, cut_text_value(cut_params.ref_height));
                    result = ma_chain_cut_chain(&surf, s, chain_count());
                    tp_close(s);
                    ma_part_guard_clear();
                }
            }
            if (result == 0)
                mfile_finish();
            else
                mfile_close_incomplete();
            result = 0;
        } else if (r == 32) {
            hilite_clear_all();
            chain_end();
            surf_close(&surf);
            menu_escape();
            return -1;
        }
        hilite_clear_all();
        chain_end();
    }
    surf_close(&surf);
    return result;
}
