/*
** ma_flow_cut.cpp -- the multi-axis flowline cut: passes along a surface's
** iso lines, one interval per stretch inside the boundary, spaced across by
** the step-over, each position written with its tool axis.
**
** Invariants:
** 1. Nothing is written before the run can finish its first position: the
**    form refuses a step or tolerance not above 0, and a mode that aims the
**    axis at a point or a curve without one ends before the first move.
** 2. The crossings of an iso line are paired enter, leave: an odd count
**    (a scan cut short) drops the unpaired last crossing rather than pair
**    the leave of one stretch with the enter of the next.
** 3. Cut region by region, the trimmed domain is split at the boundary's
**    turning vertices along the passes, so that an iso line crosses a
**    region in one stretch where the split could be made; a region's loop
**    curves live from its start to its end.
*/
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "curves/cstep.h"
#include "curves/curve.h"
#include "curves/n_util.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "kernel/mx.h"
#include "kernel/poly.h"
#include "kernel/region.h"
#include "machining/ax3_job.h"
#include "machining/ma_check.h"
#include "machining/ma_curve.h"
#include "machining/ma_flow.h"
#include "machining/ma_flow_cut.h"
#include "machining/ma_pos.h"
#include "surfaces/surf.h"
#include "surfaces/psolid.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"
#include "surfaces/surf_shape.h"
#include "surfaces/surf_tri.h"
#include "toolpath/bnd_pick.h"
#include "toolpath/bnd_query.h"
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

namespace {

tp_stream *flow_stream = nullptr;
int        flow_stop = 0;
/* The crossings of the current iso line, paired enter, leave. */
std::vector<scan_hit> flow_hits;
uint32_t   flow_hit_next = 0;
double     flow_clearance = 0.0;
char       flow_info[80];

int along_is_u(const ma_flow_job *job) { return (job->flags & MA_FLOW_ALONG_V) == 0; }

/* Along and across starts and ends from a box with the surface's
** reversal bits, the current (u, v) at the two starts. */
void flow_ranges(ma_flow_job *job, uint32_t w, const double box[4])
{
    double us = box[0], ue = box[2], vs = box[1], ve = box[3], su = 1, sv = 1;
    if (w & 4) {
        us = box[2];
        ue = box[0];
        su = -1;
    }
    if (w & 8) {
        vs = box[3];
        ve = box[1];
        sv = -1;
    }
    if (along_is_u(job)) {
        job->along_start = us, job->along_end = ue, job->along_sign = su;
        job->across_start = vs, job->across_end = ve, job->across_sign = sv;
    } else {
        job->along_start = vs, job->along_end = ve, job->along_sign = sv;
        job->across_start = us, job->across_end = ue, job->across_sign = su;
    }
    *job->along = job->along_start;
    *job->across = job->across_start;
}

int flow_region_option(int kind, int rotary)
{
    if (kind == 0)
        return cut_params.opt_a3;
    if (rotary == 0)
        return cut_params.opt_a5;
    if (rotary == 3 || rotary == 4)
        return cut_params.opt_a4;
    return 0;
}

/* The loop-contour option beside each region option. */
int flow_contour_option(int kind, int rotary)
{
    if (kind == 0)
        return cut_params.opt_b3;
    if (rotary == 0)
        return cut_params.opt_b5;
    if (rotary == 3 || rotary == 4)
        return cut_params.opt_b4;
    return 0;
}

}  // namespace

/* ---- form values ---- */

int ma_flow_values_ok()
{
    if (!(cut_text_value(cut_params.stepover) > 0.0) || !(cut_text_value(cut_params.tolerance) > 0.0)) {
        msg_error(0, MA_FLOW_MSG_BAD_VALUE);
        return -1;
    }
    return 0;
}

/* ---- preparation ---- */

int ma_flow_open_stream()
{
    int kind = 0, rotary = 0;
    nc_axis_mode_get(&kind, &rotary);
    if (tool_info_write(&tool_cur) != 0)
        return -1;
    static const uint32_t method_bits[4] = {4, 8, 2, 2};
    int m = cut_params.c87 > 0 ? cut_params.c87 & 3 : 0;
    uint32_t flags = 0;
    if (cut_params.c963 > 0 && kind == 0)
        flags = TP_NO_LEADS;
    flags |= method_bits[m];
    flags |= (uint32_t)((cut_params.c217 > 0 ? cut_params.c217 : 0) | 0x20) << 4;
    if (cut_params.c218 > 0)
        flags |= 0x40;
    flow_clearance = cut_text_value(cut_params.clearance);
    flow_stream = tp_open_default(flags, nullptr);
    if (!flow_stream)
        return -1;
    tp_setup_from_params(flow_stream, 1);
    tp_set_min_length(flow_stream, -1.0);
    if (!cut_text_empty(cut_params.ref_height))
        tp_set_ref_height(flow_stream, cut_text_value(cut_params.ref_height));
    return 0;
}

tp_stream *ma_flow_stream() { return flow_stream; }

int ma_flow_prepare(surf_obj *surface, tool_rec *tool)
{
    vec3 top{};
    surf_top_point(surface, &top, mfile_tool_plane());
    msg_format_n(flow_info, sizeof flow_info, MA_FLOW_MSG_TOP, top.z);
    clearance_raise(top.z);
    form_item params[32];
    int n = 0;
    for (; cut_param_list[n].record != 0 && n < 31; n++) {
        params[n] = cut_param_list[n];
        if (params[n].record == 88)
            params[n].label = flow_info;
    }
    params[n] = cut_param_list[n];
    fld_defaults(cut_tool_list);
    fld_defaults(params);
    for (;;) {
        if (file_dlg_ask(SLOT_INC, 1) != 0)
            return -1;
        int r;
        while ((r = tool_form_run(TLIB_MILL, 0x1000, cut_tool_list, params)) == 0 && ma_flow_values_ok() != 0) {
        }
        if (r != 0)
            continue;
        int kind = 0, rotary = 0;
        nc_axis_mode_get(&kind, &rotary);
        if (cut_params.c963 > 0 && kind == 0 && tool_cur.corner_radius + tool_cur.dim4 < -1e-8) {
            msg_error(0, 1141);
            continue;
        }
        if (mfile_open_out(path_slot_get(SLOT_INC)->path, 1))
            break;
    }
    if (ma_flow_open_stream() != 0) {
        mfile_close_incomplete();
        return -1;
    }
    *tool = tool_cur;
    return 0;
}

int ma_flow_end()
{
    if (flow_stream)
        tp_close(flow_stream);
    flow_stream = nullptr;
    ma_part_guard_clear();
    check_abort();
    /* a cut stopped short keeps what it wrote, marked unfinished as every
    ** stopped generation is, so that it never passes for a whole one */
    if (flow_stop)
        mfile_close_incomplete();
    else
        mfile_finish();
    tool_dsp_reset();
    bnd_free();
    return 0;
}

int ma_flow_axis_curve_close(curve_obj *curve) { return curve_close(curve); }

/* ---- set-up ---- */

/* The surface's extent: its control box, or for a surface without control
** data (one in memory) the box of points sampled over its range. Taken as
** 1 such a surface would keep a floor of a unit part's precision, and a
** part a thousand times smaller would be cut that much coarser. */
static double flow_part_size(surf_obj *surface, const double r[4])
{
    vec3 lo, hi;
    if (surf_ctrl_box(surface, &lo, &hi, mfile_tool_plane()) == 0)
        return v3_dist(&lo, &hi);
    lo = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    hi = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    const int n = 8;
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++) {
            vec2 uv = {r[0] + (r[2] - r[0]) * i / n, r[1] + (r[3] - r[1]) * j / n};
            vec3 p;
            if (surf_eval(surface, SURF_Q_POINT, &uv, &p) != 0)
                continue;
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        }
    const double d = v3_dist(&lo, &hi);
    return std::isfinite(d) && d > 0.0 ? d : 1.0;
}

int ma_flow_setup(surf_obj *surface, ma_flow_job *job)
{
    uint32_t w = 0;
    surf_flags(surface, &w);
    double r[4] = {0, 0, 1, 1};
    surf_param_range(surface, r);
    job->flags = (w & 2) ? MA_FLOW_ON : MA_FLOW_ON | MA_FLOW_ALONG_V;
    job->along = along_is_u(job) ? &job->u : &job->v;
    job->across = along_is_u(job) ? &job->v : &job->u;
    flow_ranges(job, w, r);
    ma_flow_metric_reset(job);
    double t = cut_text_value(cut_params.tolerance);
    if (flow_stream)
        tp_set_tolerance(flow_stream, 0.3 * t);
    job->cut_tol = t;
    /* a tolerance far below the part's own precision only multiplies
    ** positions; the floor goes with the part's size */
    job->part_size = flow_part_size(surface, r);
    t = std::fmax(t, ax3_len(tol_2e5, job->part_size));
    job->step_tol = 0.9 * t;
    if (cut_params.stepover_mode <= 0) {
        job->flags |= MA_FLOW_SCALLOP;
        job->corner_radius = tool_cur.corner_radius;
        job->tool_radius = tool_cur.radius;
    }
    job->step_value = cut_text_value(cut_params.stepover);
    job->cut_method = cut_params.c87 > 0 ? (uint32_t)cut_params.c87 : 0u;
    int kind = 0, rotary = 0;
    nc_axis_mode_get(&kind, &rotary);
    job->region_mode = job->cut_method == 2 && flow_region_option(kind, rotary) == 1;
    /* the contour follows a region's loop: without regions there is none */
    job->loop_mode = job->region_mode && flow_contour_option(kind, rotary) == 1 && cut_params.lead_choice <= 0;
    std::memcpy(job->window, r, sizeof r);
    job->window_set = 1;
    job->region_count = 1;
    job->check_allow = 0.01;
    return 0;
}

int ma_flow_window_pick(surf_obj *surface, ma_flow_job *job)
{
    vec2 uv[2];
    for (int k = 0; k < 2; k++) {
        vec3 p;
        int mode = 0;
        const int ask = k == 0 ? MA_FLOW_MSG_CORNER1 : MA_FLOW_MSG_CORNER2;
        /* on the message line too: the point menu's title holds a few letters */
        msg_prompt(ask);
        int r = pt_in_get3(ask, 4, &p, nullptr, &mode);
        if (r == PT_ESCAPE)
            menu_escape();
        vec3 on;
        uv[k] = vec2{0, 0};
        if (r != PT_GIVEN || surf_project_point(surface, &p, nullptr, SURF_Q_POINT, &uv[k], &on, tol_world,
                                                nullptr) != 0) {
            msg_prompt(0);
            mark_clear();
            return -1;
        }
    }
    job->window[0] = std::fmin(uv[0].x, uv[1].x);
    job->window[1] = std::fmin(uv[0].y, uv[1].y);
    job->window[2] = std::fmax(uv[0].x, uv[1].x);
    job->window[3] = std::fmax(uv[0].y, uv[1].y);
    job->window_set = 1;
    if (job->window[2] - job->window[0] < 1e-8 || job->window[3] - job->window[1] < 1e-8)
        job->region_mode = job->loop_mode = 0;
    uint32_t w = 0;
    surf_flags(surface, &w);
    flow_ranges(job, w, job->window);
    mark_clear();
    msg_prompt(0);
    return 0;
}

int ma_flow_boundary(surf_obj *surface, ma_flow_job *job)
{
    bnd_alloc();
    int f = cut_params.c81 > 0 ? cut_params.c81 : 0;
    if (f & 2) {
        if (bnd_pick(surface, 0, 0) != -1)
            return -1;
    } else if (surf_entity(surface) != 0) {
        bnd_from_surface_obj(surface, surf_entity(surface));
    }
    if ((f & 1) && ma_flow_window_pick(surface, job) != 0)
        return -1;
    bnd_save(&job->saved_bnd);
    bnd_reset();
    return 0;
}

/* 1 when (x, y) lies inside the domain bounded by the mesh's loops. */
static int flow_dom_inside(psolid_mesh *m, double x, double y)
{
    int in = 0;
    for (uint32_t i = 0; i < m->nloops; i++) {
        psolid_face *L = psolid_loop_at(m, i);
        if (!L || !L->half)
            continue;
        psolid_half *h = L->half;
        do {
            const psolid_vertex *a = h->edge->a, *b = h->edge->b;
            if (b && (a->y > y) != (b->y > y) && x < a->x + (y - a->y) * (b->x - a->x) / (b->y - a->y))
                in ^= 1;
            h = h->next;
        } while (h != L->half);
    }
    return in;
}

/* 1 when an edge already leaves v along the cut direction d. */
static int flow_cut_there(psolid_mesh *m, const psolid_vertex *v, vec2 d)
{
    for (uint32_t i = 0; i < m->nedges; i++) {
        const psolid_edge *e = psolid_edge_at(m, i);
        if (!e || !e->b || (e->a != v && e->b != v))
            continue;
        const psolid_vertex *o = e->a == v ? e->b : e->a;
        vec2 w = {o->x - v->x, o->y - v->y};
        const double len = std::hypot(w.x, w.y);
        if (len > 0.0 && w.x * d.x + w.y * d.y > (1.0 - 1e-9) * len)
            return 1;
    }
    return 0;
}

/* A boundary edge along the passes whose walls both rise to the side the
** domain is not on (the floor of a notch) turns the passes as a vertex
** does: the domain is cut from its end toward the cut direction, as the
** mesh's own split cuts at a turning vertex. mode: 0 +u, 1 -u, 2 +v, 3 -v. */
static int flow_flat_cuts(psolid_mesh *m, int mode)
{
    const bool along_u = mode < 2;
    const vec2 d = {mode == 0 ? 1.0 : mode == 1 ? -1.0 : 0.0, mode == 2 ? 1.0 : mode == 3 ? -1.0 : 0.0};
    auto across = [&](const psolid_edge *e) { return along_u ? e->b->y - e->a->y : e->b->x - e->a->x; };
    std::vector<psolid_vertex *> from;
    for (uint32_t i = 0; i < m->nloops; i++) {
        psolid_face *L = psolid_loop_at(m, i);
        if (!L || !L->half)
            continue;
        psolid_half *h = L->half;
        do {
            /* along the boundary: h->next's edge, then h's, then h->prev's */
            const psolid_edge *e = h->edge, *w0 = h->next->edge, *w1 = h->prev->edge;
            if (e->b && w0->b && w1->b) {
                const double len = std::hypot(e->b->x - e->a->x, e->b->y - e->a->y);
                const double c0 = -across(w0), c1 = across(w1);
                if (len > 0.0 && std::fabs(across(e)) <= 1e-9 * len && c0 * c1 > 0.0) {
                    /* the walls' side, a little off the edge's middle */
                    const double off = (c1 > 0.0 ? 1e-3 : -1e-3) * len;
                    const double mx = 0.5 * (e->a->x + e->b->x) + (along_u ? 0.0 : off);
                    const double my = 0.5 * (e->a->y + e->b->y) + (along_u ? off : 0.0);
                    if (!flow_dom_inside(m, mx, my)) {
                        psolid_vertex *end = (e->b->x - e->a->x) * d.x + (e->b->y - e->a->y) * d.y > 0.0 ? e->b : e->a;
                        if (!flow_cut_there(m, end, d))
                            from.push_back(end);
                    }
                }
            }
            h = h->next;
        } while (h != L->half);
    }
    for (psolid_vertex *v : from)
        if (psolid_cut_from(m, v, mode) != 0)
            return -1;
    return from.empty() ? 0 : psolid_flush_temp(m);
}

/* The trimmed domain as loops that each iso line crosses once where it can:
** the boundary is cut at its turning vertices across the passes, toward
** the along end. */
static int flow_region_build(surf_obj *surface, ma_flow_job *job)
{
    uint32_t w = 0;
    surf_flags(surface, &w);
    const int dir = along_is_u(job) ? 1 : 2;
    const int mode = dir == 1 ? ((w & 4) ? 1 : 0) : ((w & 8) ? 3 : 2);
    psolid_mesh *dom = nullptr;
    if (surf_tri_mesh_build(&dom, surface, (uint32_t)dir, mode) != 0)
        return -1;
    region *r = nullptr;
    int rc = flow_flat_cuts(dom, mode);
    if (rc == 0)
        rc = surf_tri_mesh_cut_box(dom, surface, job->window);
    if (rc == 0)
        rc = surf_tri_mesh_region(dom, surface, &r);
    psolid_free(dom);
    if (rc != 0)
        return -1;
    job->region = r;
    job->region_count = (int32_t)r->loop_count;
    if (r->loop_count == 0)
        return 0;
    std::vector<region_extreme> ext(r->loop_count);
    region_src_install();
    region_sorted_extremes(r, ext.data(), dir, job->along_sign < 0 ? 1 : 0, job->across_sign < 0 ? 1 : 0);
    job->region_table = static_cast<uint32_t(*)[5]>(emalloc(r->loop_count * sizeof(uint32_t[5])));
    if (!job->region_table)
        return -1;
    /* an entry: the loop's extreme point, then the loop */
    for (uint32_t i = 0; i < r->loop_count; i++) {
        double xy[2] = {ext[i].x, ext[i].y};
        std::memcpy(job->region_table[i], xy, sizeof xy);
        job->region_table[i][4] = ext[i].loop;
    }
    return 0;
}

int ma_flow_passes(surf_obj *surface, ma_flow_job *job)
{
    bnd_restore(&job->saved_bnd, 1);
    if (job->region_mode) {
        if (flow_region_build(surface, job) != 0)
            return -1;
    } else {
        bnd_set_box(job->window[0], job->window[1], job->window[2], job->window[3]);
    }
    job->saved_flags = job->flags;
    return 0;
}

/* ---- iso lines and intervals ---- */

int ma_flow_scan_iso(surf_obj *, ma_flow_job *job)
{
    scan_hit *hits = nullptr;
    const int dir = along_is_u(job) ? 1 : 2, desc = job->along_sign < 0 ? 1 : 0;
    int n;
    if (job->region_mode && job->region) {
        /* the scan area is the boundary list's; the loops are the region's */
        region_src_install();
        n = poly_scan_loop(&hits, (int32_t)job->region_cur, job->region, *job->across, dir, desc);
        if (poly_scan_was_cut())
            msg_error(0, 2440, bnd_scan_capacity() - 2);
    } else {
        n = bnd_scan_intervals(&hits, *job->across, dir, desc);
    }
    flow_hits.assign(hits, hits + (n > 0 ? n : 0));
    if (flow_hits.size() % 2)
        flow_hits.pop_back();
    flow_hit_next = 0;
    return (int)flow_hits.size();
}

int ma_flow_interval_count() { return (int)(flow_hits.size() / 2); }

/* 0x100: the crossing was put on the scanned box's edge, not met on a
** boundary curve; a pass ending there has no loop to follow. */
static uint32_t flow_on_bnd(const scan_hit &h) { return (h.flags & SCAN_SYNTHETIC) ? 0x100u : 0u; }

int ma_flow_interval_next(ma_flow_job *job, curve_obj *iso)
{
    if (flow_hit_next + 1 >= flow_hits.size())
        return -1;
    const scan_hit &a = flow_hits[flow_hit_next], &b = flow_hits[flow_hit_next + 1];
    flow_hit_next += 2;
    *job->along = a.coord;
    job->start_on_bnd = flow_on_bnd(a);
    job->interval_end = b.coord;
    job->end_on_bnd = flow_on_bnd(b);
    double fixed = *job->across;
    return curve_set_iso(iso, &fixed, along_is_u(job) ? 1u : 2u);
}

/* The larger principal curvature at uv from its frame, the mixed partial
** differenced in v; 0 with *degenerate set where the metric fails (a pole). */
static double flow_principal_max(surf_obj *surface, const double range[4], const vec2 *uv, const vec3 frame[6],
                                 int *degenerate)
{
    const double h = 1e-5 * (range[3] - range[1]);
    vec2 lo = {uv->x, std::fmax(range[1], uv->y - h)}, hi = {uv->x, std::fmin(range[3], uv->y + h)};
    vec3 su0, su1, suv = {0, 0, 0};
    if (hi.y > lo.y && surf_eval(surface, SURF_Q_DU, &lo, &su0) == 0 &&
        surf_eval(surface, SURF_Q_DU, &hi, &su1) == 0) {
        v3_sub(&suv, &su1, &su0);
        v3_scale(&suv, 1.0 / (hi.y - lo.y));
    }
    const vec3 &N = frame[MA_FRAME_N], &Su = frame[MA_FRAME_SU], &Sv = frame[MA_FRAME_SV];
    const double E = v3_dot(&Su, &Su), F = v3_dot(&Su, &Sv), G = v3_dot(&Sv, &Sv);
    /* second derivatives along the normal: positive where the surface bends towards it */
    const double L = v3_dot(&frame[MA_FRAME_SUU], &N), M = v3_dot(&suv, &N), Nn = v3_dot(&frame[MA_FRAME_SVV], &N);
    const double a = E * G - F * F;
    *degenerate = !(a > 1e-8 * (E + G) * (E + G));
    if (*degenerate)
        return 0.0;
    /* det(II - k I) = 0 */
    const double b = E * Nn + G * L - 2.0 * F * M, c = L * Nn - M * M;
    return (b + std::sqrt(std::fmax(0.0, b * b - 4.0 * a * c))) / (2.0 * a);
}

double ma_flow_concave_curvature(surf_obj *surface, const vec2 *uv, const vec3 frame[6])
{
    double range[4];
    if (surf_param_range(surface, range) != 0)
        return 0.0;
    int degenerate = 0;
    double k = flow_principal_max(surface, range, uv, frame, &degenerate);
    if (degenerate) {
        /* a pole: the curvature a little way in, where the metric holds */
        vec2 in = {uv->x + 1e-4 * (0.5 * (range[0] + range[2]) - uv->x),
                   uv->y + 1e-4 * (0.5 * (range[1] + range[3]) - uv->y)};
        vec3 near[6];
        k = ma_flow_eval(surface, &in, near) == 0 ? flow_principal_max(surface, range, &in, near, &degenerate) : 0.0;
        if (degenerate)
            k = 0.0;
    }
    vec3 P;
    surf_eval(surface, SURF_Q_POINT, uv, &P);   /* the cache where the walk left it */
    return k;
}

/* Signed distance of x from the tool: reference point c on the plane of
** its corner centres, unit axis a, flat radius d, corner radius r, the
** shank above that plane; below 0 inside. */
static double flow_tool_distance(const vec3 &x, const vec3 &c, const vec3 &a, double d, double r)
{
    vec3 X, w;
    v3_sub(&X, &c, &x);   /* x - c */
    double ax = v3_dot(&X, &a);
    v3_add_scaled(&w, &X, &a, -ax);
    double rad = v3_len(&w);
    if (ax > 0.0)
        return rad - (d + r);
    if (rad <= d)
        return -ax - r;
    return std::sqrt((rad - d) * (rad - d) + ax * ax) - r;
}

/* How deep the surface round the contact at (u, v) reaches into the tool
** at reference R along axis A: the surface is evaluated over the tool's
** reach, where a saddle or a hollow rises across a flat, or a hollow tighter
** than the corner closes over it. */
static double flow_body_depth(surf_obj *surface, const tool_rec *tool, double u, double v, const vec3 frame[6],
                              const vec3 &R, const vec3 &A, vec3 *where)
{
    const double d = std::fmax(0.0, tool->flat_radius), r = tool->dim4;
    double range[4];
    if (surf_param_range(surface, range) != 0)
        return 0.0;
    const double reach = d + r, lu = v3_len(&frame[MA_FRAME_SU]), lv = v3_len(&frame[MA_FRAME_SV]);
    if (!(reach > 0.0) || !(lu > 0.0) || !(lv > 0.0))
        return 0.0;
    vec3 au = A;
    v3_unit(&au);
    const int n = 6;
    const double du = reach / lu / n, dv = reach / lv / n;
    double worst = 0.0;
    for (int i = -n; i <= n; i++)
        for (int j = -n; j <= n; j++) {
            vec2 q = {u + i * du, v + j * dv};
            if (q.x < range[0] || q.x > range[2] || q.y < range[1] || q.y > range[3])
                continue;
            vec3 P;
            if (surf_eval(surface, SURF_Q_POINT, &q, &P) != 0)
                continue;
            double g = -flow_tool_distance(P, R, au, d, r);
            if (g > worst) {
                worst = g;
                if (where)
                    *where = P;
            }
        }
    vec2 back = {u, v};
    vec3 P;
    surf_eval(surface, SURF_Q_POINT, &back, &P);   /* the cache where the walk left it */
    return worst;
}

/* How deep the tool placed at pos sinks into the surface round its contact
** at (u, v), with the message that says so, or 0 where it does not: a
** corner wider than the hollow it is offset into (the offset runs past the
** hollow's centre and the far side closes over the tool: as deep as
** 2 (R - a) in a sphere of radius a), or the surface rising across a flat.
** Without a flat and where the corner fits, nothing is sampled. */
static double flow_sink_depth(surf_obj *surface, const tool_rec *tool, double u, double v, const vec3 frame[6],
                              const vec3 &R, const vec3 &A, vec3 *where, int *msg)
{
    const double rc = tool->dim4;
    double curv = 0.0;
    if (rc > 0.0) {
        vec2 uv = {u, v};
        double k = ma_flow_concave_curvature(surface, &uv, frame);
        if (k * rc > 1.0)
            curv = 2.0 * (rc - 1.0 / k);

    }
    if (curv <= 0.0 && !(tool->flat_radius > 0.0))
        return 0.0;
    double g = flow_body_depth(surface, tool, u, v, frame, R, A, where);
    if (curv > 0.0 && curv >= g) {
        g = curv;
        *where = frame[MA_FRAME_P];
    }
    *msg = curv > 0.0 ? MA_FLOW_MSG_CONCAVE : MA_FLOW_MSG_BODY;
    return g;
}

/* 1 when the cut runs the tool's axis through more than one direction:
** its links are guarded round the part. */
static int flow_multi_axis()
{
    int kind = 0, rotary = 0;
    nc_axis_mode_get(&kind, &rotary);
    return kind != 0;
}

/* Before anything is cut: positions over the job's ranges. A position
** whose tool comes at the surface from behind (the normal facing away from
** the axis: the material side), or where the tool sinks into the surface
** deeper than the tolerance (a flat across a rise, a corner in a tighter
** hollow), refuses the cut, naming where. Check surfaces keep the
** tool out by themselves. 0, or -1 (message shown). */
static int flow_prescan(surf_obj *surface, ma_flow_job *job, const tool_rec *tool, const void *target)
{
    const double keep_u = job->u, keep_v = job->v;
    const int n = 10;
    int behind = 0, rc = 0, deep_msg = MA_FLOW_MSG_BODY;
    vec3 behind_at{}, deep_at{};
    double deep = 0.0;
    for (int i = 0; i <= n && rc == 0; i++)
        for (int j = 0; j <= n; j++) {
            double a = job->along_start + (job->along_end - job->along_start) * i / n;
            double c = job->across_start + (job->across_end - job->across_start) * j / n;
            *job->along = a;
            *job->across = c;
            vec2 uv = {job->u, job->v};
            vec3 frame[6], pos[6], axis, second;
            ma_flow_eval(surface, &uv, frame);
            if (ma_flow_tool_pos(surface, tool, job, frame, pos, target) != 0) {
                rc = -1;
                break;
            }
            tool_axis_get(&axis, &second);
            v3_unit(&axis);
            /* a pole's frame aims the axes of the modes that read it
            ** anywhere: its neighbours say what the surface faces */
            const vec3 &su = frame[MA_FRAME_SU], &sv = frame[MA_FRAME_SV];
            const double E = v3_dot(&su, &su), F = v3_dot(&su, &sv), G = v3_dot(&sv, &sv);
            const int pole = !(E * G - F * F > 1e-8 * (E + G) * (E + G));
            if (!behind && !pole && v3_dot(&frame[MA_FRAME_N], &axis) < -1e-3) {
                behind = 1;
                behind_at = frame[MA_FRAME_P];
            }
            if (!job->check_on) {
                vec3 at;
                int m = 0;
                double g = flow_sink_depth(surface, tool, uv.x, uv.y, frame, pos[MA_FRAME_P], axis, &at, &m);
                if (g > job->cut_tol && g > deep) {
                    deep = g;
                    deep_at = at;
                    deep_msg = m;
                }
            }
        }
    job->u = keep_u;
    job->v = keep_v;
    ma_flow_orient_reset();
    if (rc != 0)
        return -1;
    /* the tool would come through the material to its contact: nothing
    ** is cut, whatever its shape */
    if (behind) {
        msg_error(0, MA_FLOW_MSG_BEHIND, behind_at.x, behind_at.y, behind_at.z);
        return -1;
    }
    if (deep > 0.0) {
        msg_error(0, deep_msg, deep, deep_at.x, deep_at.y, deep_at.z);
        return -1;
    }
    return 0;
}

/* The walk of one curve from a to b, a position at every step: the iso
** curve of an interval (the step's parameter is the along target), or with
** on_loop the loop on the surface (the loop's (u, v) at the parameter).
** The steps follow the curve on the surface; where the tool's reference
** point or its axis swings off the straight move between two steps (a
** straight iso line whose normal turns), the step is halved until the move
** stays within the cut tolerance of the positions between. */
static int flow_walk(surf_obj *surface, ma_flow_job *job, const tool_rec *tool, curve_obj *c, double a, double b,
                     uint32_t lead_flags, int collect, int on_loop, const void *target)
{
    double range[2] = {std::fmin(a, b), std::fmax(a, b)};
    cstep_walk walk;
    if (cstep_begin(c, job->step_tol, a > b ? 1u : 0u, 0, range, &walk) != 0)
        return -1;
    const double reach = std::fmax(tool->radius, tool->corner_radius);
    const int sink_check = !job->check_on;
    /* the position at parameter tt into frame, pos, its axis and direction */
    auto place = [&](double tt, vec3 frame[6], vec3 pos[6], vec3 *axis, vec3 *second, vec3 *dir) -> int {
        if (on_loop) {
            vec3 uvp;
            curve_eval(&job->loop_curve, CURVE_Q_POINT, &tt, &uvp);
            job->u = uvp.x;
            job->v = uvp.y;
            curve_eval(c, CURVE_Q_D1, &tt, dir);
            if (a > b)
                v3_scale(dir, -1.0);
        } else {
            *job->along = tt;
        }
        vec2 uv = {job->u, job->v};
        ma_flow_eval(surface, &uv, frame);
        if (ma_flow_tool_pos(surface, tool, job, frame, pos, target) != 0)
            return -1;
        tool_axis_get(axis, second);
        if (!on_loop) {
            *dir = along_is_u(job) ? frame[MA_FRAME_SU] : frame[MA_FRAME_SV];
            v3_scale(dir, job->along_sign);
        }
        return 0;
    };
    auto probe = [&](double tt, ma_probe *out) -> int {
        vec3 frame[6], pos[6], axis, second, dir;
        if (place(tt, frame, pos, &axis, &second, &dir) != 0)
            return -1;
        out->t = tt;
        out->p = pos[MA_FRAME_P];
        vec3 au = axis;
        v3_unit(&au);
        v3_add_scaled(&out->top, &out->p, &au, reach);
        return 0;
    };
    /* 1 when the move from last to tt leaves the positions between */
    const double lim = 0.5 * job->cut_tol, tiny = 1e-9 * (range[1] - range[0]);
    auto off_chord = [&](const ma_probe &last, double tt) -> int {
        return std::fabs(tt - last.t) > tiny && ma_off_chord(last, tt, lim, probe);
    };
    vec3 p;
    double t = 0.0;
    int first = !on_loop, rc = 0, have_last = 0;
    ma_probe last{};
    std::vector<double> pending;
    while (rc == 0 && !flow_stop && cstep_next(c, &walk, &p, &t) == 0) {
        pending.assign(1, t);
        while (!pending.empty()) {
            double tt = pending.back();
            if (have_last && pending.size() < 40 && off_chord(last, tt)) {
                pending.push_back(0.5 * (last.t + tt));
                continue;
            }
            pending.pop_back();
            vec3 frame[6], pos[6], axis, second, dir;
            if (place(tt, frame, pos, &axis, &second, &dir) != 0) {
                flow_stop = 1;
                rc = -1;
                break;
            }
            if (sink_check) {
                vec3 at;
                int m = 0;
                double g = flow_sink_depth(surface, tool, job->u, job->v, frame, pos[MA_FRAME_P], axis, &at, &m);
                if (g > job->cut_tol) {
                    msg_error(0, m, g, at.x, at.y, at.z);
                    flow_stop = 1;
                    rc = -1;
                    break;
                }
            }
            if (collect) {
                ma_flow_curv_update(surface, job, frame);
                ma_flow_metric_update(job, frame);
            }
            tp_set_tool_axis(flow_stream, &frame[MA_FRAME_N], &dir);
            if (job->check_on) {
                /* the pass is written when it is complete, where it is clear */
                double at[2] = {job->u, job->v};
                int r = ma_check_position(job, &pos[MA_FRAME_P], &frame[MA_FRAME_N], at);
                if (r != 0) {
                    flow_stop = 1;
                    rc = r < 0 ? -1 : 0;
                    break;
                }
            } else if (first) {
                vec3 bv;
                ma_flow_b_vec(job, frame, &bv);
                /* the lead's side may reverse its axis; the tool keeps its own */
                vec3 lead_axis = axis;
                if ((lead_flags & 1) || !(lead_flags & 4))
                    ma_flow_set_lead(&lead_axis, &frame[MA_FRAME_N], &dir, &bv, flow_stream);
                else
                    tp_set_lead_words(flow_stream, 0, flow_stream->out_word);
                first = 0;
                if (ma_flow_loop_contour(surface, job, tool, target) != 0) {
                    rc = -1;
                    break;
                }
                /* the contour left its own axis and direction with the stream */
                tool_axis_set(&axis, &second);
                tp_set_tool_axis(flow_stream, &frame[MA_FRAME_N], &dir);
                if (flow_stop)
                    break;
            }
            if (!job->check_on)
                tp_move_to_axis(flow_stream, &pos[MA_FRAME_P], 0, &axis);
            ma_flow_keep_last(job, &pos[MA_FRAME_P]);
            last.t = tt;
            last.p = pos[MA_FRAME_P];
            vec3 au = axis;
            v3_unit(&au);
            v3_add_scaled(&last.top, &last.p, &au, reach);
            have_last = 1;
            if (flow_stop || check_abort()) {
                flow_stop = 1;
                break;
            }
            job->prev_u = job->u;
            job->prev_v = job->v;
            job->prev_n = frame[MA_FRAME_N];
            job->prev_valid = 1;
        }
    }
    cstep_end(c, &walk);
    return rc;
}

int ma_flow_segment_cut(surf_obj *surface, ma_flow_job *job, const tool_rec *tool, curve_obj *iso,
                        uint32_t lead_flags, int collect, const void *target)
{
    return flow_walk(surface, job, tool, iso, *job->along, job->interval_end, lead_flags, collect, 0, target);
}

/* ---- the loop contour ---- */

/* The loop parameter nearest to (u, v): 0, or -1. */
static int flow_loop_nearest(ma_flow_job *job, double u, double v, double *t)
{
    vec3 P = {u, v, 0}, foot;
    double r[2];
    if (curve_param_range(&job->loop_curve, r) != 0)
        return -1;
    *t = r[0];
    return curve_nearest_point(&job->loop_curve, &P, nullptr, CURVE_Q_POINT, t, &foot, nullptr, 5e-5) == 0
               ? 0
               : -1;
}

/* The way round the loop that leads across to the next pass: +1 along
** the loop's parameter, -1 against it. */
static int flow_loop_dir(ma_flow_job *job, double t)
{
    double r[2];
    curve_param_range(&job->loop_curve, r);
    const double near = 1e-8 * (r[1] - r[0]);
    vec2 d = along_is_u(job) ? vec2{0, job->across_sign} : vec2{job->across_sign, 0};
    double t1 = std::fabs(t - r[1]) <= near ? r[0] : t, t2 = std::fabs(t - r[0]) <= near ? r[1] : t;
    vec3 right, left;
    curve_eval(&job->loop_curve, CURVE_Q_D1, &t1, &right);
    curve_eval(&job->loop_curve, CURVE_Q_D1 | CURVE_Q_LEFT, &t2, &left);
    double a = right.x * d.x + right.y * d.y, b = left.x * d.x + left.y * d.y;
    /* the polyline runs at unit speed in (u, v) */
    if (a > 1e-8)
        return 1;
    if (a < -1e-8)
        return -1;
    return b > 1e-8 ? 1 : -1;
}

int ma_flow_loop_contour(surf_obj *surface, ma_flow_job *job, const tool_rec *tool, const void *target)
{
    if (!job->loop_mode || !job->loop_param_valid || job->start_on_bnd || !job->loop_work)
        return 0;
    job->loop_param_valid = 0;
    const double keep_u = job->u, keep_v = job->v;
    double q = 0.0, r[2];
    if (flow_loop_nearest(job, keep_u, keep_v, &q) != 0 || curve_param_range(&job->loop_curve, r) != 0)
        return 0;
    const double p = job->loop_param;
    double piece[2][2];
    int n = 1;
    if (job->loop_dir > 0) {
        if (p <= q) {
            piece[0][0] = p, piece[0][1] = q;
        } else {
            piece[0][0] = p, piece[0][1] = r[1], piece[1][0] = r[0], piece[1][1] = q, n = 2;
        }
    } else {
        if (p > q) {
            piece[0][0] = p, piece[0][1] = q;
        } else {
            piece[0][0] = p, piece[0][1] = r[0], piece[1][0] = r[1], piece[1][1] = q, n = 2;
        }
    }
    tp_set_cut_kind(flow_stream, (int)flow_stream->kind_link);
    int rc = 0;
    const double tiny = 1e-12 * (r[1] - r[0]);
    for (int k = 0; k < n && rc == 0 && !flow_stop; k++)
        if (std::fabs(piece[k][1] - piece[k][0]) > tiny)
            rc = flow_walk(surface, job, tool, &job->loop_uv_curve, piece[k][0], piece[k][1], 0, 0, 1, target);
    /* the contour's last run goes out with its own kind */
    tp_flush(flow_stream);
    tp_set_cut_kind(flow_stream, 1);
    job->u = keep_u;
    job->v = keep_v;
    return rc;
}

int ma_flow_pass_cut(surf_obj *surface, ma_flow_job *job, const tool_rec *tool, curve_obj *iso,
                     int first_pass, const void *target)
{
    int n = ma_flow_interval_count();
    flow_hit_next = 0;
    /* a pass starts afresh: the move from the last pass's end is no cut */
    if (job->check_on)
        ma_check_forget_last(job);
    for (int k = 0; k < n && !flow_stop; k++) {
        if (ma_flow_interval_next(job, iso) != 0)
            break;
        uint32_t lead = 4u | (k == 0 && first_pass ? 1u : 0u);
        if (ma_flow_segment_cut(surface, job, tool, iso, lead, job->check_on ? 0 : 1, target) != 0)
            return -1;
        if (job->check_on) {
            if (k + 1 < n) {
                double at[2] = {job->u, job->v};
                ma_check_separator(at);
                ma_check_forget_last(job);
            }
        } else {
            if (k + 1 < n && n >= 2)
                tp_set_final_leave(flow_stream);
            tp_end_pass(flow_stream);
        }
        if (check_abort())
            flow_stop = 1;
    }
    return 0;
}

int ma_flow_next_pass(surf_obj *surface, ma_flow_job *job, int reverse)
{
    job->loop_param_valid = 0;
    if (job->cut_method == 2 && job->loop_mode && job->loop_work && !job->end_on_bnd) {
        /* where the pass left the loop, and the way round it to the next */
        job->pass_uv[0] = job->u;
        job->pass_uv[1] = job->v;
        if (flow_loop_nearest(job, job->u, job->v, &job->loop_param) == 0) {
            job->loop_param_valid = 1;
            job->loop_dir = flow_loop_dir(job, job->loop_param);
        }
    }
    if (reverse) {
        job->along_sign = -job->along_sign;
        double s = job->along_start;
        job->along_start = job->along_end;
        job->along_end = s;
    }
    const double span = std::fabs(job->across_end - job->across_start);
    for (;;) {
        double len = 0.0, was = *job->across;
        int r = ma_flow_step_across(surface, job, &len);
        /* a step that lands where the last pass ran (the clip onto the
        ** end) would cut that pass again */
        if (r == MA_FLOW_STEP_MOVED && std::fabs(*job->across - was) <= 1e-9 * span)
            r = MA_FLOW_STEP_END;
        if (r != MA_FLOW_STEP_MOVED) {
            if (r < 0)
                flow_stop = 1;
            job->flags |= MA_FLOW_DONE;
            return r < 0 ? -1 : 0;
        }
        if (ma_flow_scan_iso(surface, job) > 0)
            break;
        ma_flow_metric_reset(job);
    }
    job->flags |= MA_FLOW_INTERVAL;
    return 0;
}

/* ---- regions ---- */

/* The longest iso line along a box: its arc length as chords, over the
** across ends, the middle and the surface's sample parameters between. */
static double flow_iso_longest(surf_obj *surface, const ma_flow_job *job, const double box[4])
{
    const bool au = along_is_u(job);
    const double a0 = box[au ? 0 : 1], a1 = box[au ? 2 : 3], c0 = box[au ? 1 : 0], c1 = box[au ? 3 : 2];
    std::vector<double> across = {c0, 0.5 * (c0 + c1), c1};
    uint32_t n = 0;
    if ((au ? surf_sample_v_set(surface, 5, 0, 0, 1.0, &n) : surf_sample_u_set(surface, 5, 0, 0, 1.0, &n)) == 0)
        for (uint32_t i = 0; i < n; i++) {
            vec2 s;
            surf_sample_at(surface, au ? 0 : i, au ? i : 0, &s);
            double c = au ? s.y : s.x;
            if (c > c0 && c < c1)
                across.push_back(c);
        }
    constexpr int chords = 24;
    double best = 0.0;
    for (double c : across) {
        double len = 0.0;
        vec3 prev{};
        for (int k = 0; k <= chords; k++) {
            double a = a0 + (a1 - a0) * k / chords;
            vec2 uv = au ? vec2{a, c} : vec2{c, a};
            vec3 P;
            surf_eval(surface, 0, &uv, &P);
            if (k > 0)
                len += v3_dist(&P, &prev);
            prev = P;
        }
        best = std::fmax(best, len);
    }
    return best;
}

/* The loop as a polyline in (u, v) and as the curve it makes on the
** surface, both open: 0, or -1 (the region is cut without its contour). */
static int flow_loop_open(surf_obj *surface, ma_flow_job *job)
{
    auto *nc = static_cast<nurbs_curve *>(emalloc(sizeof(nurbs_curve)));
    if (!nc)
        return -1;
    if (region_loop_to_curve(static_cast<region *>(job->region), job->region_cur, nc) != 0) {
        nurbs_curve_free(nc);
        efree(nc);
        return -1;
    }
    job->loop_work = nc;
    job->loop_curve = curve_obj{};
    job->loop_uv_curve = curve_obj{};
    if (curve_init_from_data(&job->loop_curve, CURVE_MEM_NURBS, &nc) != 0 || curve_open(&job->loop_curve) != 0) {
        nurbs_curve_free(nc);
        efree(nc);
        job->loop_work = nullptr;
        return -1;
    }
    curve_init_uv_on_surf(&job->loop_uv_curve, &job->loop_curve, surface);
    if (curve_open(&job->loop_uv_curve) != 0) {
        curve_close(&job->loop_curve);
        nurbs_curve_free(nc);
        efree(nc);
        job->loop_work = nullptr;
        return -1;
    }
    return 0;
}

static void flow_loop_free(ma_flow_job *job)
{
    if (!job->loop_work)
        return;
    curve_close(&job->loop_uv_curve);
    curve_close(&job->loop_curve);
    auto *nc = static_cast<nurbs_curve *>(job->loop_work);
    nurbs_curve_free(nc);
    efree(nc);
    job->loop_work = nullptr;
    job->loop_param_valid = 0;
}

int ma_flow_region_begin(int i, ma_flow_job *job, surf_obj *surface)
{
    job->flags = job->saved_flags;
    job->loop_param_valid = 0;
    uint32_t w = 0;
    surf_flags(surface, &w);
    double box[4];
    std::memcpy(box, job->window, sizeof box);
    if (job->region_mode) {
        auto *r = static_cast<region *>(job->region);
        job->region_cur = job->region_table[i][4];
        const double *lb = r->loops[job->region_cur].box;
        if (job->window_set && region_box_rel(lb, job->window) > 1)
            return 2;
        /* a loop round the window is cut within it */
        box[0] = std::fmax(lb[0], box[0]);
        box[1] = std::fmax(lb[1], box[1]);
        box[2] = std::fmin(lb[2], box[2]);
        box[3] = std::fmin(lb[3], box[3]);
        if (job->loop_mode)
            flow_loop_open(surface, job);
    }
    flow_ranges(job, w, box);
    ma_flow_metric_reset(job);
    if (job->region_mode) {
        double step = 0.0;
        const double here = flow_iso_longest(surface, job, box), all = flow_iso_longest(surface, job, job->window);
        if (ma_flow_first_step(surface, job, &step) == 0 && step > 0.0 && here < 0.1 * step && all > 0.0 &&
            here < 0.1 * all)
            return 3;
    }
    for (;;) {
        if (ma_flow_scan_iso(surface, job) > 0)
            return 0;
        ma_flow_metric_reset(job);
        double len = 0.0;
        int r = ma_flow_step_across(surface, job, &len);
        if (r < 0) {
            flow_stop = 1;
            return 1;
        }
        if (r == MA_FLOW_STEP_END)
            return 1;
    }
}

int ma_flow_region_cut(ma_flow_job *job, surf_obj *surface, const tool_rec *tool, const void *target)
{
    curve_obj iso;
    std::memset(&iso, 0, sizeof iso);
    curve_init_iso(&iso, surface);
    if (curve_open(&iso) != 0)
        return -1;
    tp_setup_from_params(flow_stream, 1);
    int first = 1, rc = 0;
    while (!(job->flags & MA_FLOW_DONE)) {
        if (job->check_on)
            ma_pos_commit_reset();
        if (ma_flow_pass_cut(surface, job, tool, &iso, first, target) != 0) {
            rc = -1;
            break;
        }
        /* what was cut before an Esc is written too */
        if (job->check_on && ma_check_pass_out(job, flow_stream, first) != 0)
            flow_stop = 1;
        if (flow_stop)
            break;
        first = 0;
        /* with check surfaces every pass runs the same way */
        if (ma_flow_next_pass(surface, job, job->check_on ? 0 : 1) != 0)
            break;
    }
    if (job->check_on)
        ma_check_region_end(job, flow_stream);
    curve_close(&iso);
    return rc;
}

void ma_flow_region_end(int, ma_flow_job *job) { flow_loop_free(job); }

void ma_flow_free(surf_obj *, ma_flow_job *job)
{
    ma_flow_check_free(job);
    flow_loop_free(job);
    if (job->region)
        region_free(static_cast<region *>(job->region));
    if (job->region_table)
        efree(job->region_table);
    job->region = nullptr;
    job->region_table = nullptr;
    bnd_restore(&job->saved_bnd, 1);
    flow_hits.clear();
    flow_hits.shrink_to_fit();
}

/* 0, or -1 with the message when the axis aims at a point or a curve that
** was not given. */
static int flow_target_ok(const void *target)
{
    int kind = 0, rotary = 0;
    nc_axis_mode_get(&kind, &rotary);
    if ((kind == 8 || kind == 9) && !target) {
        msg_error(0, kind == 8 ? 3062 : 3061);
        return -1;
    }
    return 0;
}

int ma_flow_cut_job(surf_obj *surface, ma_flow_job *job, const tool_rec *tool, const void *target)
{
    flow_stop = 0;
    tool_rec op;
    ma_chain_op_tool(tool, &op);
    tool_dsp_begin(tool);
    msg_prompt(1145);
    for (int i = 0; i < job->region_count; i++) {
        if (ma_flow_region_begin(i, job, surface) == 0) {
            ma_flow_region_cut(job, surface, &op, target);
            tp_set_final_leave(flow_stream);
        }
        ma_flow_region_end(i, job);
        if (flow_stop)
            break;
    }
    msg_prompt(0);
    return 0;
}

int ma_flow_cut(surf_obj *surface, tool_rec *tool, const void *target)
{
    flow_stop = 0;
    ma_flow_orient_reset();
    if (flow_target_ok(target) != 0)
        return -1;
    auto *job = static_cast<ma_flow_job *>(emalloc(sizeof(ma_flow_job)));
    std::memset(job, 0, sizeof *job);
    int rc = -1;
    if (ma_flow_setup(surface, job) == 0 && ma_flow_boundary(surface, job) == 0 &&
        ma_flow_check_setup(surface, job) == 0 && ma_flow_passes(surface, job) == 0) {
        tool_rec op;
        ma_chain_op_tool(tool, &op);
        if (flow_prescan(surface, job, &op, target) != 0) {
            flow_stop = 1;
        } else {
            if (flow_multi_axis() && !job->check_on)
                ma_part_guard_set(surface, &op, job->cut_tol, flow_stream);
            rc = ma_flow_cut_job(surface, job, tool, target);
        }
    }
    ma_flow_free(surface, job);
    efree(job);
    return rc;
}

/* ---- the driver of the cut menus ---- */

int nc_flow_on_picked(const void *target)
{
    int cursor = 0;
    cur_get_mode(&cursor);
    uint32_t mask = sel_get_type_mask();
    cur_set_mode(CUR_OWN);
    surf_obj surf;
    surf_clear(&surf);
    int rc = -1;
    /* no file is asked for a cut that cannot aim its axis */
    if (flow_target_ok(target) == 0 && surf_load_by_index(&surf, pick_head_index()) == 0 &&
        surf_open(&surf) == 0) {
        tool_rec tool;
        if (ma_flow_prepare(&surf, &tool) == 0) {
            ma_flow_cut(&surf, &tool, target);
            ma_flow_end();
            rc = 0;
        }
        surf_close(&surf);
    }
    sel_set_type_mask(mask);
    cur_set_mode(cursor);
    return rc;
}
