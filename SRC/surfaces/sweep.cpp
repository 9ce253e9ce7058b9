/*
** sweep.cpp -- the surface swept from sections along a spine.
**
** 1. The straightened space: a section at spine parameter t is carried by
**    the inverse of the spine's frame at t (origin moved by z = t - t0
**    along the frame's z) into the plane z = -(t - t0). The skin through
**    the sections is taken back by the same frames, so every section lands
**    in its own spine frame through P(t), whatever the frames' handedness.
** 2. The section list always spans the whole spine: a copy of the first
**    section stands at t0, of the last at t1; a closed spine repeats its
**    first curve one period (L) further down instead.
** 3. Spans of the spine that turn by much are split first, so that the
**    piecewise re-interpolation along the spine follows its frames.
** 4. A spine that is a point has no frame: it is refused with a message
**    before anything is built.
*/
#include "surfaces/sweep.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "curves/curve.h"
#include "curves/knot_avg.h"
#include "curves/knot_util.h"
#include "curves/n_bezier.h"
#include "curves/n_compat.h"
#include "curves/n_joint.h"
#include "curves/n_knots.h"
#include "curves/n_surf_rem.h"
#include "curves/n_surfdir.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "surfaces/skin.h"
#include "surfaces/tmatch.h"

namespace {

constexpr double SWEEP_SPLIT_ANGLE = std::numbers::pi / 6.0;   /* 30 degrees per piece */
constexpr double SWEEP_MERGE_TOL   = 2e-8;    /* v knots of skin and spine */
constexpr double SWEEP_JOINT_TOL   = 0.001;   /* joints of the skin's u knots */
constexpr double SWEEP_ZERO        = 1e-8;    /* congruence, relative to the family's size */
constexpr double SWEEP_RAIL_OFFSET = 10.0;    /* default second curve, in TOLERANCE */
constexpr double SWEEP_AXIS_Z      = 0.707;   /* above: a spine too steep for Z as up */
constexpr int    SWEEP_SPLIT_ROUNDS = 8;      /* halvings of a span that strays */

enum : int {
    SWEEP_POINT_SPINE = 3880,
    SWEEP_FAILED      = 3881,
};

vec3 sweep_pt(const nurbs_cp &p)
{
    return vec3{p.x, p.y, p.z};
}

/* The spine as an in-memory curve object on the record itself. */
int sweep_open(nurbs_curve *c, curve_obj *obj)
{
    *obj = curve_obj{};
    return curve_init_from_data(obj, CURVE_MEM_NURBS, &c) == 0 && curve_open(obj) == 0 ? 0 : -1;
}

/* Every control point within TOLERANCE of the first: no length, no frame. */
int sweep_spine_is_point(const nurbs_curve *spine)
{
    vec3 a = sweep_pt(spine->cps[0]);
    for (uint32_t i = 1; i < spine->n; i++) {
        vec3 b = sweep_pt(spine->cps[i]);
        if (v3_dist(&a, &b) > tol_world)
            return 0;
    }
    return 1;
}

/* Z or Y, whichever the direction is steeper from, made perpendicular to it. */
void sweep_perp_axis(const vec3 *d, vec3 *up)
{
    vec3 B = std::fabs(d->z) <= SWEEP_AXIS_Z ? vec3{0, 0, 1} : vec3{0, 1, 0};
    *up    = B;
    v3_add_scaled(up, up, d, -v3_dot(d, &B));
    v3_unit(up);
}

double sweep_extent(const std::vector<nurbs_curve> &list)
{
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const nurbs_curve &c : list)
        for (uint32_t i = 0; i < c.n; i++) {
            const double p[3] = {c.cps[i].x, c.cps[i].y, c.cps[i].z};
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
    return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 0.0});
}

/* Tangent breaks along -z: at the ends of a closed family, and with the
** option at both curves of every congruent neighbouring pair. */
std::vector<tangent_break> sweep_tangent_constraints(const std::vector<nurbs_curve> &list,
                                                     int closed, int tangents)
{
    std::vector<tangent_break> br;
    uint32_t                   n = (uint32_t)list.size();
    auto add = [&](uint32_t i) {
        if (br.empty() || br.back().index != i)
            br.push_back(tangent_break{vec3{0, 0, -1}, i, TANGENT_BREAK_DIR});
    };
    if (!tangents && !closed)
        return br;
    if (!tangents) {
        add(0);
        add(n - 1);
        return br;
    }
    if (closed)
        add(0);
    double tol = SWEEP_ZERO * sweep_extent(list);
    for (uint32_t i = 0; i + 1 < n; i++)
        if (nurbs_curve_congruent(&list[i], &list[i + 1], tol, NURBS_CONGRUENT_TRANSLATE) == 1) {
            add(i);
            add(i + 1);
        }
    if (closed)
        add(n - 1);
    return br;
}

/* The skin's v knots on [t0, t1] merged with the spine's: a new emalloc
** array (the spine's own knots when the merge fails). */
int sweep_v_knots(nurbs_surf *loft, const nurbs_curve *spine, double **out, int *count)
{
    if (nurbs_surf_reparam(loft, 1, spine->t0, spine->t1) != 0)
        return -1;
    double *la = nullptr, *lb = nullptr;
    int     na = 0, nb = 0;
    if (knot_merge(loft->knots_v, (int)(loft->order_v + loft->n_v), spine->knots,
                   (int)(spine->order + spine->n), 1, SWEEP_MERGE_TOL, out, count, &la, &na, &lb,
                   &nb) == 0) {
        efree_any(la);
        efree_any(lb);
        return 0;
    }
    int     total = (int)(spine->order + spine->n);
    double *k     = (double *)emalloc((uint32_t)(total * sizeof(double)));
    std::memcpy(k, spine->knots, (size_t)total * sizeof(double));
    *out   = k;
    *count = total;
    return 0;
}

/* The skin taken back along the spine's frames and rebuilt piecewise:
** samples at p (q) equal steps per distinct u (v) interval. */
int sweep_map_along_spine(const nurbs_surf *loft, const nurbs_curve *spine, curve_obj *rail,
                          int mode, const double *vknots, int nvknots, nurbs_surf *S)
{
    int p = (int)loft->order_u - 1, q = (int)std::max(loft->order_v, spine->order) - 1;
    double *du = nullptr, *dv = nullptr;
    int     ndu = 0, ndv = 0;
    if (knot_distinct(loft->knots_u, (int)(loft->order_u + loft->n_u), &du, &ndu) != 0)
        return -1;
    if (knot_distinct(vknots, nvknots, &dv, &ndv) != 0) {
        efree_any(du);
        return -1;
    }
    double *us = nullptr, *vs = nullptr;
    int     nus = 0, nvs = 0;
    knot_subdivide(du, ndu, p, &us, &nus);
    knot_subdivide(dv, ndv, q, &vs, &nvs);
    int loft_rat  = (loft->flags & NURBS_RATIONAL) != 0;
    int spine_rat = (spine->flags & NURBS_RATIONAL) != 0;
    int lw = loft_rat && !(loft->state & NURBS_HOMOGENEOUS);
    std::vector<nurbs_cp> grid((size_t)nus * nvs);
    double                rail_t = spine->t0;
    for (int j = 0; j < nvs; j++) {
        double t = vs[j];
        xform  F;
        sweep_frame(nullptr, spine, t, rail, &rail_t, t - spine->t0, &F, mode);
        nurbs_cp sw{0, 0, 0, 1};
        if (spine_rat)
            nurbs_curve_eval4(spine, t, 0, &sw);
        for (int i = 0; i < nus; i++) {
            nurbs_cp A;
            nurbs_surf_derivs4(loft, us[i], t, 0, &A, lw);
            double w = loft_rat ? A.w : 1.0;
            vec3   x = {A.x / w, A.y / w, A.z / w};
            mx_apply(&x, &x, &F, 0);
            if (spine_rat)
                w *= sw.w;
            if (!loft_rat && !spine_rat)
                w = 1.0;
            grid[(size_t)j * nus + i] = nurbs_cp{x.x * w, x.y * w, x.z * w, w};
        }
    }
    nurbs_surf_init(S);
    int rc = nurbs_surf_bezier_interp(grid.data(), ndu, ndv, p, q, du, dv, S);
    efree_any(du);
    efree_any(dv);
    efree_any(us);
    efree_any(vs);
    if (rc != 0)
        return -1;
    if (loft_rat || spine_rat) {
        S->flags |= NURBS_RATIONAL;
        S->state |= NURBS_HOMOGENEOUS;
        if (nurbs_surf_dehomogenise(S) != 0)
            return -1;
    }
    return 0;
}

/* The exact sweep at (u, t): the skin's point carried by the frame at t. */
vec3 sweep_exact_pt(const nurbs_surf *loft, const xform *F, double u, double t)
{
    int      lw = (loft->flags & NURBS_RATIONAL) && !(loft->state & NURBS_HOMOGENEOUS);
    nurbs_cp A;
    nurbs_surf_derivs4(loft, u, t, 0, &A, lw);
    double w = (loft->flags & NURBS_RATIONAL) ? A.w : 1.0;
    vec3   x = {A.x / w, A.y / w, A.z / w};
    mx_apply(&x, &x, F, 0);
    return x;
}

/* The v intervals of S (between the distinct values of vknots) on which S
** strays more than half of tol from the exact sweep, tested between its
** interpolation points: their midpoints, ascending. */
std::vector<double> sweep_split_spans(const nurbs_surf *loft, const nurbs_curve *spine,
                                      curve_obj *rail, int mode, const double *vknots, int nvknots,
                                      const nurbs_surf *S, double tol)
{
    std::vector<double> add;
    double *du = nullptr, *dv = nullptr;
    int     ndu = 0, ndv = 0;
    if (knot_distinct(loft->knots_u, (int)(loft->order_u + loft->n_u), &du, &ndu) != 0)
        return add;
    if (knot_distinct(vknots, nvknots, &dv, &ndv) != 0) {
        efree_any(du);
        return add;
    }
    int    q = (int)std::max(loft->order_v, spine->order) - 1, per = 2 * q;
    double rail_t = spine->t0;
    for (int k = 0; k + 1 < ndv; k++) {
        double a = dv[k], b = dv[k + 1];
        int    split = 0;
        for (int m = 0; m < per && !split; m++) {
            double t = a + (b - a) * (m + 0.5) / per;
            xform  F;
            sweep_frame(nullptr, spine, t, rail, &rail_t, t - spine->t0, &F, mode);
            for (int i = 0; i + 1 < ndu && !split; i++)
                for (int l = 0; l < 4 && !split; l++) {
                    double u = du[i] + (du[i + 1] - du[i]) * (l + 0.5) / 4;
                    vec3   e = sweep_exact_pt(loft, &F, u, t), g[4];
                    nurbs_surf_eval_derivs(S, u, t, 0, g);
                    split = v3_dist(&e, &g[0]) > 0.5 * tol;
                }
        }
        if (split)
            add.push_back(0.5 * (a + b));
    }
    efree_any(du);
    efree_any(dv);
    return add;
}

/* Rows smoothed at the skin's joints and at the sweep's own v knots,
** removable u knots removed, display counts of the settings. */
void sweep_finish(const nurbs_surf *loft, nurbs_surf *S)
{
    S->u_lines = S->v_lines = 4;
    joint_list list{};
    if (joint_list_build(loft->knots_u, (int)(loft->order_u + loft->n_u), (int)loft->order_u,
                         (int)loft->order_u - 2, &list, SWEEP_JOINT_TOL) == 0 &&
        list.count > 0)
        (void)nurbs_surf_smooth_joints(S, 0, &list, JOINT_C1);
    (void)nurbs_surf_remove_knots_dir(S, 0);
    (void)nurbs_surf_smooth_joints(S, 1, nullptr, JOINT_KEEP_STRAIGHT);
    nurbs_surf_set_disp_counts(S);
}

} // namespace

int spine_refine(nurbs_curve *spine)
{
    double *dist = nullptr;
    int     nd   = 0;
    if (knot_distinct(spine->knots, (int)(spine->order + spine->n), &dist, &nd) != 0)
        return -1;
    std::vector<double> values;
    int                 p = (int)spine->order - 1;
    for (int k = 0; k + 1 < nd; k++) {
        double a = dist[k], b = dist[k + 1], h = b - a;
        /* one span for both ends: the derivative at b is the span's own */
        int  span = nurbs_find_span((int)spine->n - 1, p, a, spine->knots);
        vec3 A[2], B[2];
        nurbs_curve_eval_core(spine, a, span, 1, A);
        nurbs_curve_eval_core(spine, b, span, 1, B);
        v3_scale(&A[1], h);
        v3_scale(&B[1], h);
        double turn = hermite_turn_angle(&A[0], &A[1], &B[0], &B[1]);
        int    n    = (int)(turn / SWEEP_SPLIT_ANGLE + 0.5);
        for (int i = 1; i < n; i++)
            values.push_back(a + i * h / n);
    }
    efree_any(dist);
    for (double v : values) {
        int inserted = 0;
        if (nurbs_insert_knot(&v, 1, &inserted, spine) != 0)
            return -1;
    }
    return 0;
}

int sweep_up_vector(curve_obj *spine, vec3 *up, const section_rec *sections, const sweep_opts *opts)
{
    vec3      V{0, 0, 0};
    view_rec *view = view_active();
    if (view) {
        double rot[9];
        std::memcpy(rot, view->rot, sizeof rot);
        view_get_axis(&V, rot, 2);
    }
    vec3 n;
    int  kind = curve_plane_normal(spine, tol_world, &n);
    if (kind == 3)
        return 3;
    if (kind == 2) {
        sweep_perp_axis(&n, up);
        return 2;
    }
    if (kind == 1) {
        *up = n;
    } else if (opts->refs) {
        double range[2];
        vec3   P, D, D2;
        curve_param_range(spine, range);
        curve_eval_d2(spine, range[0], &P, &D, &D2);
        v3_unit(&D);
        sweep_perp_axis(&D, up);
    } else {
        vec3   N{0, 0, 0}, P, D, D2;
        double t = 0.0;
        (void)curve_first_sharp(spine, tol_world, &N);
        curve_nearest_point(spine, &sections[0].pos, nullptr, CURVE_Q_POINT, &t, nullptr, nullptr,
                            tol_world);
        curve_eval_d2(spine, t, &P, &D, &D2);
        v3_cross(up, &D, &N);
        v3_unit(up);
    }
    if (v3_dot(&V, up) < 0)
        v3_scale(up, -1.0);
    return kind;
}

void sweep_frame(const vec3 *ref, const nurbs_curve *spine, double t, curve_obj *rail,
                 double *rail_t, double z, xform *frame, int mode)
{
    mx_identity(frame);
    if (ref) {
        frame->t = vec3{-ref->x, -ref->y, z - ref->z};
        return;
    }
    vec3 PD[2], R;
    nurbs_curve_eval(spine, t, 1, PD);
    if (mode == SWEEP_RAIL_SAME)
        curve_eval_point(rail, t, &R);
    else
        curve_nearest_point(rail, &PD[0], nullptr, CURVE_Q_POINT, rail_t, &R, nullptr, tol_world);
    vec3 Y0, Z0 = PD[1], X, Y, Z;
    v3_sub(&Y0, &PD[0], &R);
    if (mode == SWEEP_RAIL_SAME) {
        v3_cross(&X, &Y0, &Z0);
        v3_cross(&Z, &Y0, &X);
        Y = Y0;
    } else {
        v3_cross(&X, &Z0, &Y0);
        v3_cross(&Y, &X, &Z0);
        Z = Z0;
    }
    v3_unit(&X);
    v3_unit(&Y);
    v3_unit(&Z);
    frame->x = X;
    frame->y = Y;
    frame->z = Z;
    v3_add_scaled(&frame->t, &PD[0], &Z, z);
}

int sweep_default_rail(const nurbs_curve *spine, const vec3 *up0, nurbs_curve *rail)
{
    double *dist = nullptr, *ts = nullptr;
    int     nd = 0, nt = 0;
    int     k  = (int)spine->order;
    if (knot_distinct(spine->knots, k + (int)spine->n, &dist, &nd) != 0)
        return -1;
    knot_subdivide(dist, nd, k - 1, &ts, &nt);
    int                   rat = (spine->flags & NURBS_RATIONAL) != 0;
    std::vector<nurbs_cp> pts((size_t)nt);
    vec3                  up = *up0;
    double                off = SWEEP_RAIL_OFFSET * tol_world;
    for (int i = 0; i < nt; i++) {
        vec3 PD[2];
        nurbs_curve_eval(spine, ts[i], 1, PD);
        if (i > 0) {
            /* up made perpendicular to the tangent, turned along with it */
            vec3 c;
            v3_cross(&c, &up, &PD[1]);
            v3_cross(&up, &PD[1], &c);
        }
        v3_unit(&up);
        vec3 P;
        v3_add_scaled(&P, &PD[0], &up, off);
        nurbs_cp w{0, 0, 0, 1};
        if (rat)
            nurbs_curve_eval4(spine, ts[i], 0, &w);
        pts[(size_t)i] = nurbs_cp{P.x * w.w, P.y * w.w, P.z * w.w, w.w};
    }
    int rc = nurbs_bezier_interp(pts.data(), nd, k, dist, nullptr, rail, rat ? BEZIER_RATIONAL : 0);
    efree_any(dist);
    efree_any(ts);
    return rc;
}

uint32_t sweep_sort_sections(curve_obj *spine, section_rec *sections, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        double t = 0.0;
        curve_nearest_point(spine, &sections[i].pos, nullptr, CURVE_Q_POINT, &t, nullptr, nullptr,
                            tol_world);
        sections[i].t    = t;
        sections[i].drop = 0;
    }
    std::stable_sort(sections, sections + count,
                     [](const section_rec &a, const section_rec &b) { return a.t < b.t; });
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (kept > 0 && std::fabs(sections[i].t - sections[kept - 1].t) <= tol_world) {
            sections[i].drop = 1;
            nurbs_curve_free(&sections[i].curve);
            continue;
        }
        if (kept != i)
            std::swap(sections[kept], sections[i]);
        kept++;
    }
    return kept;
}

void sweep_place_section(nurbs_curve *curve, const xform *frame, int refs)
{
    for (uint32_t i = 0; i < curve->n; i++) {
        nurbs_cp &c = curve->cps[i];
        vec3      p = sweep_pt(c);
        if (refs)
            v3_add(&p, &p, &frame->t);
        else
            mx_apply(&p, &p, frame, 0);
        c.x = p.x;
        c.y = p.y;
        c.z = p.z;
    }
}

void sweep_end_copy(const nurbs_curve *curve, double dz, nurbs_curve *out)
{
    nurbs_curve_copy(out, curve);
    for (uint32_t i = 0; i < out->n; i++)
        out->cps[i].z += dz;
}

int sweep_surface(nurbs_curve *spine, nurbs_curve *rail, section_rec *sections, uint32_t *count,
                  const sweep_opts *opts, nurbs_surf *out)
{
    if (*count < 1 || spine->n < 2)
        return -1;
    if (sweep_spine_is_point(spine)) {
        msg_error(0, SWEEP_POINT_SPINE);
        return -1;
    }
    if (spine_refine(spine) != 0) {
        msg_error(0, SWEEP_FAILED);
        return -1;
    }
    vec3 first = sweep_pt(spine->cps[0]), last = sweep_pt(spine->cps[spine->n - 1]);
    int  closed = v3_dist(&first, &last) <= tol_world;
    if (closed) {
        spine->attr_w[0] |= 1;
        (void)nurbs_curve_make_tangent(0, 1, spine, spine, 1, 1);
    }
    curve_obj sobj, robj{};
    if (sweep_open(spine, &sobj) != 0)
        return -1;
    vec3 up{0, 0, 1};
    if (sweep_up_vector(&sobj, &up, sections, opts) == 3) {
        curve_close(&sobj);
        msg_error(0, SWEEP_POINT_SPINE);
        return -1;
    }
    nurbs_curve own_rail;
    nurbs_curve_init(&own_rail);
    if (!rail) {
        if (sweep_default_rail(spine, &up, &own_rail) != 0) {
            curve_close(&sobj);
            msg_error(0, SWEEP_FAILED);
            return -1;
        }
        rail = &own_rail;
    }
    int    mode = opts->rail_mode;
    double t0 = spine->t0, t1 = spine->t1, L = t1 - t0;
    if ((mode == SWEEP_RAIL_SAME && nurbs_reparam(rail, t0, t1) != 0) || sweep_open(rail, &robj) != 0) {
        curve_close(&sobj);
        nurbs_curve_free(&own_rail);
        msg_error(0, SWEEP_FAILED);
        return -1;
    }
    uint32_t n = sweep_sort_sections(&sobj, sections, *count);
    *count     = n;

    /* the list in the straightened space, with its across parameters */
    std::vector<nurbs_curve> list;
    std::vector<double>      params;
    double                   s = opts->refs ? -1.0 : 1.0, rail_t = t0;
    int                      start_copy = 0, end_copy = 0;
    for (uint32_t i = 0; i < n; i++) {
        section_rec &sec = sections[i];
        double       t = sec.t, z = (t - t0) * s;
        xform        F, place;
        sweep_frame(opts->refs ? &sec.ref : nullptr, spine, t, &robj, &rail_t, z, &F, mode);
        if (opts->refs)
            place = F;
        else
            mx_invert(&F, &place);
        nurbs_curve c;
        nurbs_curve_copy(&c, &sec.curve);
        sweep_place_section(&c, &place, opts->refs);
        if (i == 0 && std::fabs(t - t0) > tol_world) {
            nurbs_curve sc;
            sweep_end_copy(&c, t - t0, &sc);
            list.push_back(sc);
            params.push_back(t0);
            start_copy = 1;
        }
        list.push_back(c);
        params.push_back(t);
        if (i + 1 == n && std::fabs(t - t1) > tol_world) {
            nurbs_curve ec;
            if (closed)
                sweep_end_copy(&list[0], -L, &ec);
            else
                sweep_end_copy(&c, -(L - (t - t0)), &ec);
            list.push_back(ec);
            params.push_back(t1);
            end_copy = 1;
        }
    }
    if (closed && start_copy && !end_copy) {
        /* the start repeats the last curve one period up */
        nurbs_curve_free(&list[0]);
        sweep_end_copy(&list.back(), L, &list[0]);
    }
    int rc = list.size() >= 2 ? 0 : -1;
    uint8_t cflags = 0;
    if (rc == 0)
        rc = nurbs_make_compatible(list.data(), (int)list.size(), &cflags);
    nurbs_surf loft;
    nurbs_surf_init(&loft);
    if (rc == 0) {
        std::vector<tangent_break> br = sweep_tangent_constraints(list, closed, opts->tangents);
        rc = skin_curves_core(list.data(), (uint32_t)list.size(), br.empty() ? nullptr : br.data(),
                              (uint32_t)br.size(), &loft, params.data(),
                              (cflags & 4) ? SKIN_RATIONAL : 0);
    }
    double *vk = nullptr;
    int     nvk = 0;
    if (rc == 0)
        rc = sweep_v_knots(&loft, spine, &vk, &nvk);
    nurbs_surf S;
    nurbs_surf_init(&S);
    /* between its samples the rebuilt surface follows the turning frames
    ** only so far: spans that stray are halved until it keeps tol */
    for (int round = 0; rc == 0; round++) {
        rc = sweep_map_along_spine(&loft, spine, &robj, mode, vk, nvk, &S);
        if (rc == 0)
            sweep_finish(&loft, &S);   /* the joints' smoothing moves it too */
        if (rc != 0 || round == SWEEP_SPLIT_ROUNDS)
            break;
        std::vector<double> add = sweep_split_spans(&loft, spine, &robj, mode, vk, nvk, &S, tol_world);
        if (add.empty())
            break;
        std::vector<double> all(vk, vk + nvk);
        all.insert(all.end(), add.begin(), add.end());
        std::sort(all.begin(), all.end());
        efree_any(vk);
        nvk = (int)all.size();
        vk  = (double *)emalloc((uint32_t)(all.size() * sizeof(double)));
        std::memcpy(vk, all.data(), all.size() * sizeof(double));
        nurbs_surf_free(&S);
        nurbs_surf_init(&S);
    }
    curve_close(&robj);
    curve_close(&sobj);
    efree_any(vk);
    nurbs_surf_free(&loft);
    for (nurbs_curve &c : list)
        nurbs_curve_free(&c);
    nurbs_curve_free(&own_rail);
    *count = (uint32_t)list.size();
    if (rc != 0) {
        nurbs_surf_free(&S);
        msg_error(0, SWEEP_FAILED);
        return -1;
    }
    *out = S;
    return 0;
}
