/*
** n_derat.cpp -- rational curves reduced to polynomial ones.
**
** Each stretch over neighbouring control points of differing weights is cut
** out, cut into its Bezier segments, and every segment whose weights differ
** is replaced by a chain of cubic Hermite pieces: break points are added by
** bisection until each piece, its tangents scaled to pass the curve's
** middle point, stays within the tolerance of the segment (or of its exact
** circle, when the segment is an arc): TOLERANCE less what the knot removal
** that ends the reduction may take. Stretches whose weights agree are kept
** as they are; equal weights cancel.
*/
#include "curves/n_derat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/curve.h"
#include "curves/knot_rem.h"
#include "curves/knot_util.h"
#include "curves/n_chain.h"
#include "curves/n_join.h"
#include "curves/n_join_list.h"
#include "display/math_consts.h"
#include "framework/mem.h"

static constexpr double DERAT_ZERO = 1e-8;   /* lengths, parameter steps: relative */

/* c cut at t into left and right (c freed); -1, c as it was, when the
** cut fails. */
static int derat_cut(nurbs_curve *c, double t, nurbs_curve *left, nurbs_curve *right)
{
    nurbs_curve_init(left);
    nurbs_curve_init(right);
    if (nurbs_curve_split(t, c, left, right, 0.0) != 0)
        return -1;
    nurbs_curve_free(c);
    return 0;
}

static void derat_keep(nurbs_curve *part, nurbs_curve *out)
{
    if (out)
        *out = *part;
    else
        nurbs_curve_free(part);
}

/* The curve cut at a and b into before, middle and after (before or after
** may be null: not kept). 0 both cuts made, 32 the cut at a failed (the
** middle starts at the start), 16 the cut at b failed, 64 both. */
static int nurbs_curve_extract(const nurbs_curve *c, nurbs_curve *before, nurbs_curve *middle,
                               nurbs_curve *after, double a, double b)
{
    int         rc = 0;
    nurbs_curve rest, l, r;
    nurbs_curve_copy(&rest, c);
    if (derat_cut(&rest, a, &l, &r) == 0) {
        derat_keep(&l, before);
        rest = r;
    } else {
        rc |= 32;
    }
    if (derat_cut(&rest, b, &l, &r) == 0) {
        *middle = l;
        derat_keep(&r, after);
    } else {
        rc |= 16;
        *middle = rest;
    }
    return rc == 48 ? 64 : rc;
}

static double derat_extent(const nurbs_curve *c)
{
    vec3 lo = {c->cps[0].x, c->cps[0].y, c->cps[0].z}, hi = lo;
    for (uint32_t i = 1; i < c->n; i++) {
        lo = vec3{std::min(lo.x, c->cps[i].x), std::min(lo.y, c->cps[i].y),
                  std::min(lo.z, c->cps[i].z)};
        hi = vec3{std::max(hi.x, c->cps[i].x), std::max(hi.y, c->cps[i].y),
                  std::max(hi.z, c->cps[i].z)};
    }
    return v3_dist(&lo, &hi);
}

/* 1 when the curve (plain form) is a circular arc: centres and radii of
** curvature agree within tol at samples 2 order per knot interval. */
static int nurbs_arc_test(const nurbs_curve *c, double tol, arc_rec *out)
{
    double *dist = nullptr;
    int     nd   = 0;
    if (knot_distinct(c->knots + c->order - 1, (int)c->n, &dist, &nd) != 0 || nd < 2) {
        efree_any(dist);
        return 0;
    }
    int    steps = 2 * (int)c->order, arc = 1;
    vec3   first{}, last{}, centre{}, prev_c{};
    double R = 0.0, prev_r = 0.0;
    for (int i = 0; i + 1 < nd && arc; i++) {
        for (int j = (i == 0 ? 0 : 1); j <= steps && arc; j++) {
            double t = dist[i] + (dist[i + 1] - dist[i]) * j / steps;
            vec3   E[3], N;
            nurbs_curve_eval(c, t, 2, E);
            if (v3_cross_len(&E[1], &E[2]) <= DERAT_ZERO * v3_len2(&E[1])) {
                arc = 0;   /* straight here */
                break;
            }
            R = v3_curv_radius(&N, &E[1], &E[2]);
            v3_add_scaled(&centre, &E[0], &N, R);
            if (i == 0 && j == 0)
                first = E[0];
            else if (std::fabs(R - prev_r) >= tol || v3_dist(&centre, &prev_c) >= tol)
                arc = 0;
            prev_r = R;
            prev_c = centre;
            last   = E[0];
        }
    }
    efree_any(dist);
    if (!arc)
        return 0;
    arc_rec a;
    a.c = centre;
    v3_sub(&a.s, &centre, &first);
    vec3 e;
    v3_sub(&e, &centre, &last);
    if (!v3_unit(&a.s) || !v3_unit(&e))
        return 0;
    v3_cross(&a.n, &a.s, &e);
    if (!v3_unit(&a.n))
        return 0;   /* a half turn or none: the plane is not fixed by the ends */
    a.sweep = v3_angle_axis_2pi(&a.s, &e, &a.n);
    a.r     = R;
    /* the ends alone choose the shorter way round: the middle must lie on it */
    vec3 M, m;
    nurbs_curve_eval(c, 0.5 * (c->t0 + c->t1), 0, &M);
    v3_sub(&m, &centre, &M);
    if (!v3_unit(&m) || v3_angle_axis_2pi(&a.s, &m, &a.n) > a.sweep)
        return 0;
    if (out)
        *out = a;
    return 1;
}

static double pow_int(double x, int k)
{
    double r = x;
    for (int i = 1; i < k; i++)
        r *= x;
    return r;
}

/* The factor on both tangents that gives the Hermite segment through the
** ends the height of M above the chord at the normalised parameter t. */
static int hermite_scale_through(const vec3 *P0, const vec3 *P1, const vec3 *T0, const vec3 *T1,
                                 const vec3 *M, double t, double *out)
{
    *out = 1.0;
    vec3 x, y;
    v3_sub(&x, P0, P1);
    double chord = v3_len(&x);
    if (!v3_unit(&x))
        return 0;
    v3_sub(&y, P0, M);
    v3_add_scaled(&y, &y, &x, -v3_dot(&y, &x));
    double c = v3_len(&y);
    if (!v3_unit(&y))
        return 0;   /* M on the chord's line: the tangents stay */
    double h10 = pow_int(t, 3) - 2.0 * pow_int(t, 2) + t, h11 = pow_int(t, 3) - pow_int(t, 2);
    double d   = h10 * v3_dot(T0, &y) + h11 * v3_dot(T1, &y);
    if (c >= DERAT_ZERO * chord && std::fabs(d) >= DERAT_ZERO * chord)
        *out = std::fabs(c / d);
    return 0;
}

/* The cubic Bezier from P0 to P1 with the given end derivatives over [0, 1],
** on the range [0, chord]; a closed piece on [0, 1], so that it can be
** joined. */
static void nurbs_hermite_segment(const vec3 *P0, const vec3 *P1, const vec3 *T0, const vec3 *T1,
                                  nurbs_curve *out)
{
    const vec3 pts[2] = {*P0, *P1}, tans[2] = {*T0, *T1};
    (void)nurbs_cubic_from_hermite(pts, tans, out, nullptr);
    if (!(out->t1 > out->t0)) {
        for (int i = 0; i < 4; i++)
            out->knots[4 + i] = 1.0;
        out->t1 = 1.0;
    }
}

/* The normalised parameter of the segment's point nearest to M. */
static double hermite_mid_param(const vec3 *P0, const vec3 *P1, const vec3 *T0, const vec3 *T1,
                                const vec3 *M)
{
    nurbs_curve seg;
    nurbs_hermite_segment(P0, P1, T0, T1, &seg);
    nurbs_curve *mem = &seg;
    curve_obj    obj{};
    double       t = 0.5 * (seg.t0 + seg.t1), u = 0.5;
    if (curve_init_from_data(&obj, CURVE_MEM_NURBS, &mem) == 0 && curve_open(&obj) == 0) {
        vec3 foot;
        if (curve_nearest_point(&obj, M, nullptr, CURVE_Q_POINT, &t, &foot, nullptr,
                                tol_world) == 0 &&
            seg.t1 > seg.t0)
            u = (t - seg.t0) / (seg.t1 - seg.t0);
        curve_close(&obj);
    }
    nurbs_curve_free(&seg);
    return u;
}

/* The chain of cubic Hermite segments through n points with their
** derivatives at params; with mids, each segment's tangents are scaled to
** pass its middle point's height. */
int hermite_curve_build(const vec3 *pts, const vec3 *tans, const vec3 *mids,
                               const double *params, int n, nurbs_curve *out, int join_flags)
{
    if (n < 2)
        return -1;
    std::vector<nurbs_curve> segs((size_t)n - 1);
    for (int k = 0; k + 1 < n; k++) {
        double L  = std::fabs(params[k + 1] - params[k]);
        vec3   T0 = tans[k], T1 = tans[k + 1];
        v3_scale(&T0, L);
        v3_scale(&T1, L);
        if (mids) {
            double u = hermite_mid_param(&pts[k], &pts[k + 1], &T0, &T1, &mids[k]), s = 1.0;
            (void)hermite_scale_through(&pts[k], &pts[k + 1], &T0, &T1, &mids[k], u, &s);
            if (s > 0.0) {
                v3_scale(&T0, s);
                v3_scale(&T1, s);
            }
        }
        nurbs_hermite_segment(&pts[k], &pts[k + 1], &T0, &T1, &segs[(size_t)k]);
    }
    int rc = 0;
    if (n == 2)
        *out = segs[0];
    else
        rc = nurbs_curve_join_list(segs.data(), n - 1, out, join_flags);
    if (n > 2)
        for (nurbs_curve &s : segs)
            nurbs_curve_free(&s);
    return rc;
}

/* 1 when every sample of the approximation lies within tol of the curve. */
int approx_within_tol(curve_obj *obj, const nurbs_curve *approx, double tol)
{
    int m = (int)approx->n + 2;
    if (m % 2 == 0)
        m++;
    double step = (approx->t1 - approx->t0) / m, t = 0.0;
    double range[2];
    if (curve_param_range(obj, range) == 0)
        t = range[0];
    /* the whole interval: its last stretch is where an ill-fitting piece
    ** strays most */
    for (int i = 0; i <= m; i++) {
        vec3 P, foot;
        nurbs_curve_eval(approx, i == m ? approx->t1 : approx->t0 + i * step, 0, &P);
        int rc = i == 0 ? curve_nearest_point(obj, &P, nullptr, CURVE_Q_POINT, &t, &foot,
                                              nullptr, tol)
                        : curve_nearest_refine(obj, &P, nullptr, CURVE_Q_POINT, &t, &foot);
        if (rc != 0)
            rc = curve_nearest_point(obj, &P, nullptr, CURVE_Q_POINT, &t, &foot, nullptr, tol);
        if (v3_dist(&P, &foot) > tol)
            return 0;
    }
    return 1;
}

struct derat_work {
    curve_obj          *obj;
    double              tol;
    double              min_step;
    std::vector<double> breaks;
};

static void derat_sample(curve_obj *obj, double t, vec3 *P, vec3 *D)
{
    double s = t;
    curve_eval(obj, CURVE_Q_POINT, &s, P);
    s = t;
    curve_eval(obj, CURVE_Q_D1, &s, D);
}

static int derat_fit_interval(derat_work *w, double a, double b)
{
    vec3   P[2], D[2], M, Dm;
    double params[2] = {a, b};
    derat_sample(w->obj, a, &P[0], &D[0]);
    derat_sample(w->obj, b, &P[1], &D[1]);
    derat_sample(w->obj, 0.5 * (a + b), &M, &Dm);
    nurbs_curve trial;
    if (hermite_curve_build(P, D, &M, params, 2, &trial, 0) != 0)
        return 0;
    int ok = approx_within_tol(w->obj, &trial, w->tol);
    nurbs_curve_free(&trial);
    return ok;
}

static void derat_bisect(derat_work *w, double a, double b)
{
    double m = 0.5 * (a + b);
    if (std::fabs(m - a) < w->min_step || derat_fit_interval(w, a, b))
        return;
    if (w->breaks.back() != m)
        w->breaks.push_back(m);
    derat_bisect(w, a, m);
    derat_bisect(w, m, b);
}

static int derat_build(derat_work *w, nurbs_curve *out)
{
    size_t            n = w->breaks.size();
    std::vector<vec3> P(n), D(n), M(n - 1);
    for (size_t k = 0; k < n; k++)
        derat_sample(w->obj, w->breaks[k], &P[k], &D[k]);
    for (size_t k = 0; k + 1 < n; k++) {
        vec3 Dm;
        derat_sample(w->obj, 0.5 * (w->breaks[k] + w->breaks[k + 1]), &M[k], &Dm);
    }
    if (hermite_curve_build(P.data(), D.data(), M.data(), w->breaks.data(), (int)n, out,
                            NURBS_JOIN_SCALE) != 0)
        return -1;
    return nurbs_reparam(out, w->breaks.front(), w->breaks.back());
}

static int derat_adaptive(curve_obj *obj, nurbs_curve *out, double tol)
{
    double range[2];
    if (curve_param_range(obj, range) != 0)
        return -1;
    derat_work w;
    w.obj      = obj;
    w.tol      = tol;
    w.min_step = DERAT_ZERO * (range[1] - range[0]);
    w.breaks   = {range[0], range[1]};
    derat_bisect(&w, range[0], range[1]);
    std::sort(w.breaks.begin(), w.breaks.end());
    return derat_build(&w, out);
}

/* One Bezier segment made polynomial in place, within tol. */
static int derat_piece(nurbs_curve *seg, double tol)
{
    int same = 1;
    for (uint32_t i = 1; i < seg->n; i++)
        if (seg->cps[i].w != seg->cps[0].w)
            same = 0;
    if (seg->n < 2 || same)
        return 0;
    arc_rec      arc;
    curve_obj    obj{};
    nurbs_curve *mem = seg;
    double       t0 = seg->t0, t1 = seg->t1;
    int          rc;
    if (nurbs_arc_test(seg, DERAT_ZERO * derat_extent(seg), &arc)) {
        /* the circle and the segment share the angle's range */
        struct {
            arc_rec a;
            double  t0, t1;
        } data = {arc, 0.0, arc.sweep};
        if (nurbs_reparam(seg, 0.0, arc.sweep) != 0)
            return -1;
        rc = curve_init_from_data(&obj, CURVE_ARC, &data);
    } else {
        rc = curve_init_from_data(&obj, CURVE_MEM_NURBS, &mem);
    }
    if (rc != 0 || curve_open(&obj) != 0)
        return -1;
    nurbs_curve out;
    rc = derat_adaptive(&obj, &out, tol);
    curve_close(&obj);
    if (rc != 0)
        return rc;
    if ((rc = nurbs_reparam(&out, t0, t1)) != 0) {
        nurbs_curve_free(&out);
        return rc;
    }
    nurbs_curve_free(seg);
    *seg = out;
    return 0;
}

/* The curve, a stretch of the whole, rebuilt segment by segment. */
static int derat_piecewise(nurbs_curve *c, double tol)
{
    double *dist = nullptr;
    int     nd   = 0;
    if (knot_distinct(c->knots + c->order - 1, (int)c->n, &dist, &nd) != 0 || nd < 2) {
        efree_any(dist);
        return -1;
    }
    double                   a = dist[0], b = dist[nd - 1];
    std::vector<nurbs_curve> segs((size_t)nd - 1);
    int                      rc = 0, made = 0;
    for (int i = 0; i + 1 < nd && rc == 0; i++) {
        nurbs_curve *s = &segs[(size_t)i];
        (void)nurbs_curve_extract(c, nullptr, s, nullptr, dist[i], dist[i + 1]);
        made++;
        rc = derat_piece(s, tol);
    }
    efree_any(dist);
    nurbs_curve joined;
    if (rc == 0)
        rc = nurbs_curve_join_list(segs.data(), nd - 1, &joined, NURBS_JOIN_SCALE);
    for (int i = 0; i < made; i++)
        nurbs_curve_free(&segs[(size_t)i]);
    if (rc != 0)
        return -1;
    if (nurbs_reparam(&joined, a, b) != 0) {
        nurbs_curve_free(&joined);
        return -1;
    }
    nurbs_curve_free(c);
    *c = joined;
    return 0;
}

/* The points of a part cut off the head (tail: the end) of c whose basis
** functions the cut left alone take c's own values: the split's round trip
** through homogeneous form would move them by a rounding. */
static void derat_restore(const nurbs_curve *c, nurbs_curve *part, int tail)
{
    if (part->n > c->n || part->order != c->order || part->state != c->state)
        return;
    uint32_t k = c->order, off = tail ? c->n - part->n : 0;
    for (uint32_t i = 0; i < part->n; i++)
        if (memcmp(part->knots + i, c->knots + i + off, ((size_t)k + 1) * sizeof(double)) == 0)
            part->cps[i] = c->cps[i + off];
}

/* All of the part's weights set to w when they agree (plain form). */
static void derat_weights_level(nurbs_curve *c, double w)
{
    for (uint32_t i = 1; i < c->n; i++)
        if (c->cps[i].w != c->cps[0].w)
            return;
    if (c->state & NURBS_HOMOGENEOUS)
        return;
    for (uint32_t i = 0; i < c->n; i++)
        c->cps[i].w = w;
}

/* The stretch around control points k and k + 1 rebuilt; *k moved to a
** point at or before the first one after the stretch. */
static int derat_span(nurbs_curve *c, int *k, double tol)
{
    int    p = (int)c->order, j = std::max(*k, p - 1);
    double lo = c->knots[p - 1], hi = c->knots[c->n];
    double a = std::max(c->knots[j], lo), b = std::min(c->knots[p + j], hi);
    nurbs_curve before, middle, after;
    nurbs_curve_init(&before);
    nurbs_curve_init(&after);
    int cut = nurbs_curve_extract(c, &before, &middle, &after, a, b);
    int has_before = cut == 0 || cut == 16, has_after = cut == 0 || cut == 32;
    if (has_before)
        derat_restore(c, &before, 0);
    if (has_after)
        derat_restore(c, &after, 1);
    int rc = derat_piecewise(&middle, tol);
    /* a part whose weights all agree is the same curve on the weight of the
    ** rebuilt stretch's end: taking it so spares the join's scaling, whose
    ** rounding would leave the next weights a hair apart and send the scan
    ** through the rest of the curve */
    if (rc == 0 && has_before)
        derat_weights_level(&before, middle.cps[0].w);
    if (rc == 0 && has_after)
        derat_weights_level(&after, middle.cps[middle.n - 1].w);
    nurbs_curve parts[3], joined;
    int         np = 0;
    if (has_before)
        parts[np++] = before;
    parts[np++] = middle;
    if (has_after)
        parts[np++] = after;
    if (rc == 0) {
        if (np == 1) {
            joined = middle;
            nurbs_curve_init(&middle);
        } else {
            rc = nurbs_curve_join_list(parts, np, &joined, 0);
        }
    }
    /* the stretch's points now share one weight, and so do those before
    ** it: the scan goes on from the joint with what lies before */
    *k = has_before ? (int)before.n - 1 : 0;
    nurbs_curve_free(&before);
    nurbs_curve_free(&middle);
    nurbs_curve_free(&after);
    if (rc != 0)
        return -1;
    nurbs_curve_free(c);
    *c = joined;
    return 0;
}

int nurbs_curve_derationalise(nurbs_curve *curve)
{
    if (!(curve->flags & NURBS_RATIONAL))
        return 0;
    if ((curve->state & NURBS_HOMOGENEOUS) && nurbs_dehomogenise(curve) != 0)
        return -1;
    /* The rebuild and the knot removal after it move the curve in turn:
    ** together they keep within TOLERANCE, the removal taking at most half
    ** and the rebuild what the removal leaves. */
    double removal = std::min(nurbs_removal_bound(curve), 0.5 * tol_world);
    double tol = tol_world - removal;
    /* each rebuild leaves its stretch on one weight: a scan that finds
    ** more differing pairs than the curve had points is going round */
    int rebuilds = 0, limit = (int)curve->n + 1;
    for (int k = 0; k + 1 < (int)curve->n; k++) {
        if (curve->cps[k].w == curve->cps[k + 1].w)
            continue;
        if (++rebuilds > limit || derat_span(curve, &k, tol) != 0)
            return -1;
    }
    curve->flags = (uint16_t)(curve->flags & ~NURBS_RATIONAL);
    for (uint32_t i = 0; i < curve->n; i++)
        curve->cps[i].w = 1.0;
    return nurbs_remove_knots_tol(curve, 0, removal);
}

void nurbs_curves_free(uint32_t n, nurbs_curve *array)
{
    for (uint32_t i = 0; i < n; i++)
        nurbs_curve_free(&array[i]);
}
