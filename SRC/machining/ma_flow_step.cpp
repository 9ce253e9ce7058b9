/*
** ma_flow_step.cpp -- the flowline step-over: passes are spaced by a length
** measured on the surface, given directly or from the scallop height the
** tool leaves on the across curvature, and turned into a parameter step
** through the largest across partial met on the last pass.
**
** Invariants:
** 1. rho is the tightest across normal radius met since the last reset, a
**    convex one winning over a concave one; MA_FLOW_RHO_UNSET until one is
**    taken. The metric only grows between resets.
** 2. A call of ma_flow_step_across either moves the across value on, or
**    answers MA_FLOW_STEP_END, or fails: it never answers "moved" with the
**    value standing still, which would cut one pass for ever.
** 3. The last pass lies exactly on the across end.
*/
#include <cmath>

#include "framework/msg.h"
#include "machining/ma_flow.h"
#include "surfaces/surf.h"
#include "surfaces/surf_sample.h"

/* The zero of parameter steps. */
static constexpr double MA_FLOW_PZERO = 1e-8;
/* How far beyond a clipped step the metric is sampled afresh. */
static constexpr double MA_FLOW_PEEK = 0.001;

static bool ma_flow_across_is_u(const ma_flow_job *job) { return (job->flags & MA_FLOW_ALONG_V) != 0; }

static vec2 ma_flow_uv_at(const ma_flow_job *job, double across)
{
    return ma_flow_across_is_u(job) ? vec2{across, job->v} : vec2{job->u, across};
}

static double ma_flow_across_of(const ma_flow_job *job, const vec2 &uv)
{
    return ma_flow_across_is_u(job) ? uv.x : uv.y;
}

/* With n the unit principal normal of (d1, d2), that is of d2's part p
** across d1, and w = (n . N) d2, |d1 x w| = |p . N| |d1|: the radius
** |d1|^3 / |d1 x w| is |d1|^2 / |p . N|, the normal radius, taken here
** without the vector kit's square roots. Its zeros (1e-8 of lengths, 1e-16
** of |d1 x w|^2) and its cap of 1000 hold for a part of size 1 and go with
** the part's size (cap / MA_FLOW_STRAIGHT): a fixed cap read a gentle curve
** of a large part as tighter than it is, and a fixed zero one of a small
** part as straight, each stepped unlike the same part at size 1. A
** principal normal too short to normalise is straight. The square of the
** radius and its sign: the curvature update takes the root only for a
** radius it keeps. */
static double ma_flow_radius2(const vec3 *d1, const vec3 *d2, const vec3 *n, double cap, int *hollow)
{
    *hollow = 0;
    const double part = cap / MA_FLOW_STRAIGHT, z2 = 1e-16 * part * part;
    const double l2 = v3_dot(d1, d1), cap2 = cap * cap;
    if (!(l2 >= z2))
        return cap2;
    const double t = v3_dot(d1, d2) / l2;
    const vec3 p = {d2->x - t * d1->x, d2->y - t * d1->y, d2->z - t * d1->z};
    const double pn = v3_dot(&p, n), p2 = v3_dot(&p, &p);
    const double c = pn * pn * l2;      /* |d1 x w|^2 */
    if (p2 < z2 || !(c >= z2 * part * part) || !(l2 * l2 * l2 < c * cap2))
        return cap2;
    /* bending towards the normal: the tool sits in a hollow. A radius at
    ** the cap is flat whatever its side: read as a hollow of that radius it
    ** would widen the step on a large part whose true hollow is flatter */
    *hollow = v3_dot(d2, n) > 0.0;
    return l2 * l2 * l2 / c;
}

double ma_flow_normal_radius(const vec3 *d1, const vec3 *d2, const vec3 *n, double cap)
{
    int hollow;
    double r2 = ma_flow_radius2(d1, d2, n, cap, &hollow);
    double r = r2 >= cap * cap ? cap : std::sqrt(r2);
    return hollow ? -r : r;
}

double ma_flow_radius_cap(const ma_flow_job *job)
{
    return MA_FLOW_STRAIGHT * (job->part_size > 0.0 ? job->part_size : 1.0);
}

double ma_flow_b_radius(surf_obj *, const vec3 frame[6], const ma_flow_job *job)
{
    bool u = ma_flow_across_is_u(job);
    return ma_flow_normal_radius(&frame[u ? MA_FRAME_SU : MA_FRAME_SV], &frame[u ? MA_FRAME_SUU : MA_FRAME_SVV],
                                 &frame[MA_FRAME_N], ma_flow_radius_cap(job));
}

void ma_flow_metric_reset(ma_flow_job *job)
{
    job->rho = MA_FLOW_RHO_UNSET;
    job->rho_du = {0, 0, 0};
    job->rho_n = {0, 0, 0};
    job->metric = MA_FLOW_METRIC_UNSET;
}

void ma_flow_metric_update(ma_flow_job *job, const vec3 frame[6])
{
    double l = v3_len(&frame[ma_flow_across_is_u(job) ? MA_FRAME_SU : MA_FRAME_SV]);
    if (l > job->metric)
        job->metric = l;
}

void ma_flow_curv_update(surf_obj *, ma_flow_job *job, const vec3 frame[6])
{
    bool u = ma_flow_across_is_u(job);
    int hollow;
    const double cap = ma_flow_radius_cap(job);
    const double r2 = ma_flow_radius2(&frame[u ? MA_FRAME_SU : MA_FRAME_SV], &frame[u ? MA_FRAME_SUU : MA_FRAME_SVV],
                                      &frame[MA_FRAME_N], cap, &hollow);
    const double rho = job->rho;
    /* the rules on r = +-sqrt(r2), compared without the root */
    bool take = rho >= MA_FLOW_RHO_UNSET || (!hollow && rho < 0.0) ||
                ((hollow ? rho < 0.0 : rho > 0.0) && r2 < rho * rho);
    if (take) {
        double r = r2 >= cap * cap ? cap : std::sqrt(r2);
        job->rho = hollow ? -r : r;
        job->rho_du = frame[u ? MA_FRAME_SU : MA_FRAME_SV];
        job->rho_n = frame[MA_FRAME_N];
    }
}

int ma_flow_metric_init(surf_obj *surface, ma_flow_job *job)
{
    ma_flow_metric_reset(job);
    bool along_v = ma_flow_across_is_u(job);
    uint32_t n = 0;
    int rc = along_v ? surf_sample_v_set(surface, 5, 0, 0, 1.0, &n) : surf_sample_u_set(surface, 5, 0, 0, 1.0, &n);
    if (rc != 0)
        return -1;
    const double u = job->u, v = job->v;
    for (uint32_t i = 0; i < n; i++) {
        vec2 s;
        surf_sample_at(surface, along_v ? 0 : i, along_v ? i : 0, &s);
        vec2 uv = along_v ? vec2{u, s.y} : vec2{s.x, v};
        vec3 frame[6];
        ma_flow_eval(surface, &uv, frame);
        ma_flow_curv_update(surface, job, frame);
        ma_flow_metric_update(job, frame);
    }
    job->u = u;
    job->v = v;
    return 0;
}

/* The guards go with the lengths they compare: fixed ones took a hollow
** of a small part a little wider than the corner, or a sharp crown, for a
** degenerate one, and stepped it by its radius or by the height. */
double ma_flow_scallop_step(const ma_flow_job *job)
{
    const double R = job->corner_radius, h = job->step_value, rho = job->rho;
    double b, X;
    if (std::fabs(rho) >= MA_FLOW_RHO_FLAT) {
        double t = (2.0 * R - h) * h;
        return t < 0.0 ? 1.5 * R : 2.0 * std::sqrt(t);
    }
    if (rho < 0.0) {
        /* concave: the cusp on the circle of radius a, law of cosines. The
        ** differences are taken in factored form: with a radius far above
        ** R, 1 - c and E are small differences of large numbers, and a small
        ** part would get a wrong step */
        double a = -rho;
        double D = 2.0 * (a - h) * (a - R);
        if (D < 1e-8 * a * a)
            return a;
        double one_minus = h * (2.0 * R - h) / D;                       /* 1 - c */
        double one_plus = ((2.0 * a - h - R) * (2.0 * a - h - R) - R * R) / D;   /* 1 + c */
        double Q = a * a * one_minus * one_plus;
        if (Q < 0.0)
            return a;
        X = 2.0 * std::sqrt(Q);
        b = a;
    } else {
        b = R + rho;
        double g = h + rho;
        /* 4 b^2 g^2 - (g^2 + rho (2R + rho))^2, factored */
        double E = h * (2.0 * R - h) * ((b + g) * (b + g) - R * R);
        if (E < 0.0 || g < 1e-8 * b)
            return h;
        X = rho * std::sqrt(E) / (b * g);
    }
    /* the height of the isosceles triangle (b, b, X) on a side b, by Heron */
    double s = (2.0 * b + X) / 2.0, A = s * (X / 2.0) * (X / 2.0) * (b - X / 2.0);   /* s - b, s - X */
    if (A <= 0.0 || !(b > 0.0))
        return X;
    return 2.0 * std::sqrt(A) / b;
}

double ma_flow_stepover(const ma_flow_job *job)
{
    if (!(job->flags & MA_FLOW_SCALLOP) || job->corner_radius < 1e-8)
        return job->step_value;
    return ma_flow_scallop_step(job);
}

double ma_flow_dparam(double m, double length) { return length / m; }
double ma_flow_dlen(double m, double dparam) { return dparam * m; }

int ma_flow_in_range(double a, double x, double b)
{
    return (a < x && x < b) || (b < x && x < a) ? 1 : 0;
}

int ma_flow_step_refine(surf_obj *surface, ma_flow_job *job, double *dparam, double *length, vec2 *uv)
{
    const double at = ma_flow_across_of(job, *uv);
    /* the metric of the stretch ahead, sampled a little past the clip but
    ** never past the across end */
    double peek = at + MA_FLOW_PEEK * job->across_sign;
    if (!ma_flow_in_range(job->across_start, peek, job->across_end))
        peek = job->across_end;
    *job->across = peek;
    int rc = ma_flow_metric_init(surface, job);
    *job->across = at;
    if (rc != 0)
        return -1;
    double want = ma_flow_stepover(job);
    double rest = *length < want ? *length : want;
    *dparam = ma_flow_dparam(job->metric, rest);
    *job->across = at + *dparam * job->across_sign;
    *length = rest;
    return 0;
}

/* The longest surface length from across a to b over the pass's sample
** positions along it, each the integral of the across speed (Gauss-Legendre
** on 8 pieces of 4 points). -1 when the samples cannot be had. */
static double ma_flow_across_len(surf_obj *surface, const ma_flow_job *job, double a, double b)
{
    static const double X[2] = {0.33998104358485626, 0.86113631159405258},
                        W[2] = {0.65214515486254614, 0.34785484513745386};
    const bool along_v = ma_flow_across_is_u(job);
    uint32_t n = 0;
    int rc = along_v ? surf_sample_v_set(surface, 5, 0, 0, 1.0, &n) : surf_sample_u_set(surface, 5, 0, 0, 1.0, &n);
    if (rc != 0 || n == 0)
        return -1.0;
    const int pieces = 8;
    const double h = (b - a) / pieces;
    double worst = 0.0;
    for (uint32_t i = 0; i < n; i++) {
        vec2 s;
        surf_sample_at(surface, along_v ? 0 : i, along_v ? i : 0, &s);
        const double along = along_v ? s.y : s.x;
        double len = 0.0;
        for (int k = 0; k < pieces; k++) {
            const double mid = a + (k + 0.5) * h;
            for (int g = 0; g < 4; g++) {
                const double x = mid + (g < 2 ? -1.0 : 1.0) * X[g & 1] * 0.5 * h;
                vec2 uv = along_v ? vec2{x, along} : vec2{along, x};
                vec3 frame[6];
                if (ma_flow_eval(surface, &uv, frame) != 0)
                    return -1.0;
                len += W[g & 1] * 0.5 * std::fabs(h) * v3_len(&frame[along_v ? MA_FRAME_SU : MA_FRAME_SV]);
            }
        }
        worst = std::fmax(worst, len);
    }
    return worst;
}

/* The across value at to from start narrowed until the surface between
** them is no longer than L anywhere along the pass: the metric read on the
** pass just cut says nothing of a speed that grows ahead of it. Within
** rounding: a length that is the step already stays as it is. */
static double ma_flow_step_keep(surf_obj *surface, const ma_flow_job *job, double start, double to, double L)
{
    for (int k = 0; k < 20; k++) {
        double len = ma_flow_across_len(surface, job, start, to);
        if (!(len > L * (1.0 + 1e-9)))
            break;
        to = start + (to - start) * (L / len);
    }
    return to;
}

int ma_flow_step_across(surf_obj *surface, ma_flow_job *job, double *length)
{
    *length = 0.0;
    if (*job->across == job->across_end)
        return MA_FLOW_STEP_END;
    vec2 cl = {job->u, job->v};
    surf_clamp_uv(surface, &cl);
    job->u = cl.x;
    job->v = cl.y;
    if (job->metric <= MA_FLOW_METRIC_UNSET && ma_flow_metric_init(surface, job) != 0)
        return -1;
    double L = ma_flow_stepover(job);
    if (!(L > 0.0)) {
        /* a zero step would cut the same pass for ever */
        msg_error(0, 3060);
        return -1;
    }
    const double start = *job->across, asked = L;
    double dp = ma_flow_dparam(job->metric, L);
    double prev = start, sub = 0.0;
    *job->across += dp * job->across_sign;
    for (;;) {
        vec2 a = ma_flow_uv_at(job, prev), b = {job->u, job->v};
        int rc = surf_clip_uv_seg(surface, &a, &b);
        double at = rc < 0 ? prev : ma_flow_across_of(job, b);
        sub = ma_flow_dlen(job->metric, std::fabs(at - prev));
        *length += sub;
        if (rc == 0)
            break;
        *job->across = at;
        if (!ma_flow_in_range(job->across_start, at, job->across_end))
            break;
        if (!(sub > 0.0)) {
            /* nothing more of the surface lies ahead: the range is used up
            ** when this call got no further than the clamp */
            if (std::fabs(at - start) <= MA_FLOW_PZERO) {
                *job->across = start;
                *length = 0.0;
                return MA_FLOW_STEP_END;
            }
            return MA_FLOW_STEP_MOVED;
        }
        double rest = L - sub;
        vec2 from = {job->u, job->v};
        if (ma_flow_step_refine(surface, job, &dp, &rest, &from) != 0)
            return -1;
        L = rest;
        prev = at;
        if (!(dp > MA_FLOW_PZERO))
            break;
    }
    /* the step asked bounds the surface between the passes */
    *job->across = ma_flow_step_keep(surface, job, start, *job->across, asked);
    double now = *job->across;
    if (!ma_flow_in_range(job->across_start, now, job->across_end)) {
        if (std::fabs(now - prev) > MA_FLOW_PZERO) {
            *length -= sub;
            *length += sub * (job->across_end - prev) / (now - prev);
        }
        *job->across = job->across_end;
    }
    return MA_FLOW_STEP_MOVED;
}

int ma_flow_first_step(surf_obj *surface, const ma_flow_job *job, double *step_out)
{
    ma_flow_job w = *job;
    /* the copy's targets point into the copy, so the job stays untouched */
    w.along = job->along == &job->u ? &w.u : &w.v;
    w.across = job->across == &job->u ? &w.u : &w.v;
    vec2 cl = {w.u, w.v};
    surf_clamp_uv(surface, &cl);
    w.u = cl.x;
    w.v = cl.y;
    if (w.metric <= MA_FLOW_METRIC_UNSET && ma_flow_metric_init(surface, &w) != 0)
        return -1;
    *step_out = ma_flow_stepover(&w);
    return 0;
}
