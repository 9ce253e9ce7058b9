/*
** curve_near.cpp -- sample parameters of a curve object (per span,
** uniform, or where a walk stops), the shared sample table, and the
** nearest point: a global start on the chords between samples (of the
** table, or without one of the spans whose hulls come nearest), then a
** damped foot-point iteration kept inside its span and its bracket.
*/
#include <algorithm>
#include <cmath>
#include <cstring>

#include "curves/cstep.h"
#include "curves/curve_find.h"
#include "curves/curve.h"
#include "curves/nurbs_rec.h"
#include "database/db_v.h"
#include "display/view.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "kernel/surfstep.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"

static constexpr double NEAR_EMPTY = 3.4028234663852886e38;

int curve_sample_count(curve_obj *obj, uint32_t mode, double, uint32_t min, double density,
                       uint32_t *n)
{
    if (mode == 0)
        mode = 2;
    uint32_t mt = obj->span_mt ? obj->span_mt : 2;
    uint32_t c;
    if (mode == 1) {
        c = *n;
    } else if (mode == 2) {
        if (obj->kind == CURVE_ARC) {
            c = (uint32_t)(std::trunc(obj->arc.sweep / (M_PI / 6.0)) * std::trunc(density));
            if (c < 2)
                c = 2;
        } else {
            c = (uint32_t)std::trunc((mt - 1) * density + 1.0);
            c = std::max(std::max(c, min), 2u);
        }
    } else {
        switch (obj->kind) {
        case CURVE_ARC: c = 5 * (uint32_t)std::trunc(density); break;
        case CURVE_LINE:
        case CURVE_POINT_LIST:
        case CURVE_SPLINE:
        case CURVE_NURBS_REC:
        case CURVE_ON_SURF:
        case CURVE_MEM_NURBS:
        case CURVE_UV_ON_SURF: {
            curve_desc d{};
            curve_describe(obj, &d);
            c = (uint32_t)std::trunc((d.degree / 2 + 1) * density * (mt - 1)) + 1;
            break;
        }
        case CURVE_PIECEWISE:
            if (!obj->inner || curve_sample_count(obj->inner, mode, 0.0, min, density, &c) != 0)
                return -1;
            break;
        default: return -1;
        }
        c = std::max(std::max(c, min), 2u);
    }
    obj->smp_count = c;
    *n = c;
    return 0;
}

/* The sample list of an iso-parameter curve's surface in the varying
** direction, when the surface has one: its parameters are the curve's. */
static const double *iso_sample_list(const curve_obj *obj, uint32_t *n)
{
    if (obj->kind != CURVE_ON_SURF)
        return nullptr;
    const surf_obj &s = obj->iso_surf;
    const double *l = obj->iso_dir == 1 ? s.smp_u : s.smp_v;
    *n = obj->iso_dir == 1 ? s.smp_nu : s.smp_nv;
    return l && *n ? l : nullptr;
}

/* The count a table of the object offers: the surface's list for an
** iso-parameter curve that reads it. */
static void iso_sample_count(curve_obj *obj, uint32_t *n)
{
    uint32_t m;
    if (iso_sample_list(obj, &m)) {
        obj->smp_count = m;
        *n = m;
    }
}

static void curve_params_free(curve_obj *obj)
{
    if (obj->smp_params)
        efree(obj->smp_params);
    if (obj->smp_pts)
        efree(obj->smp_pts);
    obj->smp_params = nullptr;
    obj->smp_pts = nullptr;
    obj->smp_count = 0;
    obj->smp_mode = CURVE_SAMPLE_NONE;
}

int curve_sample_params(curve_obj *obj, uint32_t mode, double a, uint32_t min, double density,
                        uint32_t *n)
{
    if (mode == 0)
        mode = 2;
    if (mode == 5) {
        int rc = curve_sample_params_step(obj);
        *n = obj->smp_count;
        return rc;
    }
    uint32_t asked = *n;
    uint32_t keep_count = obj->smp_count;
    if (curve_sample_count(obj, mode, a, min, density, &asked) != 0)
        return -1;
    if (obj->smp_params && obj->smp_mode == mode && obj->smp_asked == asked) {
        obj->smp_count = keep_count;
        *n = keep_count;
        iso_sample_count(obj, n);
        return 0;
    }
    curve_params_free(obj);
    uint32_t cnt = asked + (obj->ext ? 2 : 0);
    double *p = (double *)emalloc(8 * cnt);
    double r[2];
    curve_param_range(obj, r);
    uint32_t w = 0;
    if (mode == 1) {
        for (uint32_t i = 0; i < cnt; i++)
            p[w++] = cnt > 1 ? r[0] + (double)i / (cnt - 1) * (r[1] - r[0]) : r[0];
    } else {
        uint32_t mt = obj->span_mt;
        uint32_t k = mt > 1 ? ((obj->ext ? cnt - 3 : cnt - 1) / (mt - 1)) : 1;
        if (k == 0)
            k = 1;
        double nat[2] = {r[0], r[1]};
        int natural = obj->ext && curve_natural_range(obj, nat) == 0;
        for (uint32_t i = 0; i + 1 < mt; i++) {
            double sa, sb;
            curve_span_param(obj, i, 0, &sa);
            curve_span_param(obj, i + 1, 0, &sb);
            for (uint32_t j = 0; j < k; j++) {
                p[w++] = sa + j * (sb - sa) / k;
                if (natural && w == 1)
                    p[w++] = nat[0];
            }
        }
        double last;
        curve_span_param(obj, mt ? mt - 1 : 0, 0, &last);
        if (natural)
            p[w++] = nat[1];
        p[w++] = last;
    }
    /* the count is the number written: a per-span share rounded down
    ** leaves no entry unwritten */
    obj->smp_params = p;
    obj->smp_mode = mode;
    obj->smp_asked = asked;
    obj->smp_count = w;
    *n = w;
    iso_sample_count(obj, n);
    return 0;
}

/* Points kept beside the parameters are those curve_eval gives there,
** good while the curve is evaluated as when they were walked: no offset
** and no extension then or now. */
static int curve_points_kept(const curve_obj *obj)
{
    return obj->smp_pts && !(obj->flags & CURVE_OFFSET) && !obj->ext;
}

int curve_sample_params_step(curve_obj *obj)
{
    uint32_t cap = 64, cnt = 0;
    double *p = (double *)emalloc(8 * cap);
    /* the walk evaluates the point at every parameter it takes: kept, the
    ** searches over the table read them instead of evaluating them again */
    uint32_t m;
    int keep = obj->kind != CURVE_PIECEWISE && !(obj->flags & CURVE_OFFSET) && !obj->ext &&
               !iso_sample_list(obj, &m);
    vec3 *q = keep ? (vec3 *)emalloc(24 * cap) : nullptr;
    cstep_walk walk;
    cstep_begin_n(&obj, 1, obj->smp_angle, 0, CSTEP_CROSS_BREAKS | CSTEP_PASS_G1 | CSTEP_ANGULAR,
                  nullptr, &walk);
    double t;
    while (cstep_next_n(&obj, 1, &walk, nullptr, &t) == 0) {
        /* a long walk stops on Esc, the table left as it was (the Esc
        ** stays queued for the command) */
        if ((cnt & 4095) == 4095 && check_abort()) {
            cstep_end_n(&obj, 1, &walk);
            efree(p);
            if (q)
                efree(q);
            return -1;
        }
        if (cnt + 2 >= cap) {
            cap *= 2;
            p = (double *)erealloc(p, 8 * cap);
            if (q)
                q = (vec3 *)erealloc(q, 24 * cap);
        }
        /* a point that fails is evaluated again when asked for, failing again */
        double tt = t;
        if (q && curve_eval(obj, CURVE_Q_POINT, &tt, &q[cnt]) != 0) {
            efree(q);
            q = nullptr;
        }
        p[cnt++] = t;
    }
    cstep_end_n(&obj, 1, &walk);
    if (obj->ext) {
        double r[2];
        curve_param_range(obj, r);
        for (double v : {obj->ext->t0, obj->ext->t1})
            if (v > r[0] && v < r[1])
                p[cnt++] = v;
        std::sort(p, p + cnt);
    }
    curve_params_free(obj);
    obj->smp_params = (double *)emalloc(8 * (cnt ? cnt : 1));
    std::memcpy(obj->smp_params, p, 8 * (size_t)cnt);
    efree(p);
    obj->smp_pts = q;
    obj->smp_count = cnt;
    obj->smp_asked = 0;
    obj->smp_mode = 5;
    iso_sample_count(obj, &cnt);
    return 0;
}

int curve_sample_param(curve_obj *obj, uint32_t i, double *t)
{
    if (obj->kind == CURVE_PIECEWISE)
        return -1;
    uint32_t m;
    if (const double *l = iso_sample_list(obj, &m)) {
        if (i >= m)
            return -1;
        *t = l[i];
        return 0;
    }
    if (!obj->smp_params || i >= obj->smp_count)
        return -1;
    *t = obj->smp_params[i];
    return 0;
}

int curve_sample_point(curve_obj *obj, uint32_t i, vec3 *out)
{
    double t;
    if (curve_sample_param(obj, i, &t) != 0)
        return -1;
    if (obj->smp_table && obj->smp_use > 0) {
        *out = obj->smp_table[i].p;
        return 0;
    }
    if (curve_points_kept(obj)) {
        *out = obj->smp_pts[i];
        return 0;
    }
    return curve_eval(obj, CURVE_Q_POINT, &t, out);
}

int curve_sample_deriv(curve_obj *obj, uint32_t i, int flags, vec3 *out)
{
    double t;
    if (curve_sample_param(obj, i, &t) != 0)
        return -1;
    if (obj->smp_table && obj->smp_use > 0) {
        *out = (flags & CURVE_Q_LEFT) ? obj->smp_table[i].d1_left : obj->smp_table[i].d1;
        return 0;
    }
    return curve_eval(obj, (flags & CURVE_Q_LEFT) | CURVE_Q_D1, &t, out);
}

int curve_table_acquire(curve_obj *obj, uint32_t mode, double a, uint32_t min, double density,
                        uint32_t *n)
{
    if (obj->smp_table) {
        obj->smp_use++;
        *n = obj->smp_count;
        return 0;
    }
    if (obj->smp_use > 0)
        curve_table_release(obj);
    uint32_t cnt = *n;
    if (curve_sample_params(obj, mode, a, min, density, &cnt) != 0)
        return -1;
    curve_sample *tab = (curve_sample *)emalloc((uint32_t)(sizeof(curve_sample) * (cnt ? cnt : 1)));
    if (!tab)
        return -1;
    for (uint32_t i = 0; i < cnt; i++) {
        double t = 0.0;
        curve_sample_param(obj, i, &t);
        curve_eval(obj, CURVE_Q_POINT, &t, &tab[i].p);
        curve_eval(obj, CURVE_Q_LEFT | CURVE_Q_D1, &t, &tab[i].d1_left);
        curve_eval(obj, CURVE_Q_D1, &t, &tab[i].d1);
    }
    obj->smp_table = tab;
    obj->smp_use = 1;
    *n = cnt;
    return 0;
}

int curve_table_release(curve_obj *obj)
{
    if (obj->smp_use > 0)
        obj->smp_use--;
    if (obj->smp_use == 0 && obj->smp_table) {
        efree(obj->smp_table);
        obj->smp_table = nullptr;
    }
    return 0;
}

/* ---- nearest point ---- */

/* Chords closer than the answer found from the nearest one: the global
** start's other candidates. */
struct near_cand {
    double t, dist;
};
constexpr int NEAR_CANDS = 8;

/* Distance of P from the chord S0 S1 (apparent along the unit d when given)
** and the parameter of its nearest point on the chord, by linear share. */
static double near_chord(const vec3 &S0, const vec3 &S1, double t0, double t1, const vec3 *P,
                         const vec3 *d, double *tc)
{
    vec3 e, v;
    v3_sub(&e, &S0, &S1);
    v3_sub(&v, &S0, P);
    if (d) {
        v3_reject(&e, d);
        v3_reject(&v, d);
    }
    double e2 = v3_len2(&e), u, dist;
    if (e2 < 1e-16) {
        u = 0.0;
        dist = v3_len(&v);
    } else {
        u = std::clamp(v3_dot(&v, &e) / e2, 0.0, 1.0);
        vec3 r;
        v3_lincomb(&r, &v, 1.0, &e, -u);
        dist = v3_len(&r);
    }
    *tc = t0 + u * (t1 - t0);
    return dist;
}

/* The candidate (tc, dist) among the closest few, nearest first; of equal
** distances the earlier stays ahead. */
static void near_cand_put(near_cand *cands, int *ncand, double tc, double dist)
{
    int k = -1;
    if (*ncand < NEAR_CANDS)
        k = (*ncand)++;
    else if (dist < cands[NEAR_CANDS - 1].dist)
        k = NEAR_CANDS - 1;
    if (k < 0)
        return;
    while (k > 0 && cands[k - 1].dist > dist) {
        cands[k] = cands[k - 1];
        k--;
    }
    cands[k] = {tc, dist};
}

/* ---- cold start over the spans' hulls ----
** Without a sample table, walking the whole curve for a start costs far more
** than the search. A stored record's span lies in the hull of its control
** points (weights positive), so a ball round them bounds from below how near
** the span comes: the span nearest by its ball is sampled first, then every
** span whose ball comes nearer than the nearest point sampled so far, nearest
** first, until none does. The chords of the samples give the start and the
** other candidates as the table's chords do. */

/* Distance of P from the ball (c, r), apparent along the unit d when given;
** below 0 inside. */
static double near_ball_gap(const vec3 *P, const vec3 *d, const vec3 &c, double r)
{
    vec3 v{c.x - P->x, c.y - P->y, c.z - P->z};
    if (d)
        v3_reject(&v, d);
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) - r;
}

struct near_hulls {
    curve_obj *obj;
    const vec3 *P, *d;
    int deg;
    uint32_t count;
    double r0, r1;
    double best, best_t, reach;   /* nearest chord, its parameter; nearest point sampled */
    near_cand *cands;
    int *ncand;
};

/* Parameters [a, b] of trimmed span i, as curve_span_param gives them. */
static void near_span_ends(const near_hulls &h, uint32_t i, double *a, double *b)
{
    const curve_obj *o = h.obj;
    uint32_t m = o->span_mt;
    auto at = [&](uint32_t j) {
        double v = std::clamp(o->spans[o->span_f + j].knot, h.r0, h.r1);
        if (j == 0 && h.r0 < v)
            v = h.r0;
        if (j == m - 1 && h.r1 > v)
            v = h.r1;
        return v;
    };
    *a = at(i);
    *b = at(i + 1);
}

/* The control points' span of trimmed span i, clamped as the evaluation
** clamps it. */
static int near_cp_span(const near_hulls &h, uint32_t i)
{
    int sp = (int)h.obj->spans[h.obj->span_f + i].index - 1;
    sp = std::min(sp, (int)h.count - 1);
    return std::max(sp, h.deg);
}

/* Ball round the control points of span i: -1 when a weight is not above 0
** (no hull to bound by). */
static int near_span_ball(const near_hulls &h, uint32_t i, vec3 *c, double *r)
{
    int sp = near_cp_span(h, i);
    double ratio;
    if (nurbs_rec_span_weighed(db_store(), h.obj->entity, sp, &ratio) < 0)
        return -1;
    vec3 lo{}, hi{};
    for (int k = sp - h.deg; k <= sp; k++) {
        vec3 q;
        if (curve_nurbs_cp(h.obj, (uint32_t)k, &q) != 0)
            return -1;
        if (k == sp - h.deg)
            lo = hi = q;
        lo = vec3{std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
        hi = vec3{std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    }
    *c = vec3{0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y), 0.5 * (lo.z + hi.z)};
    vec3 dg{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    *r = 0.5 * std::sqrt(v3_len2(&dg));
    return 0;
}

/* How far the control polygon of span i turns: the curve turns no more. */
static double near_span_turn(const near_hulls &h, uint32_t i)
{
    int sp = near_cp_span(h, i);
    vec3 prev{}, leg{};
    double tn = 0.0;
    for (int k = sp - h.deg; k <= sp; k++) {
        vec3 q{};
        curve_nurbs_cp(h.obj, (uint32_t)k, &q);
        vec3 e{q.x - prev.x, q.y - prev.y, q.z - prev.z};
        if (k > sp - h.deg + 1) {
            double dl = std::sqrt(v3_len2(&leg) * v3_len2(&e));
            if (dl > 0.0)
                tn += std::acos(std::clamp(v3_dot(&leg, &e) / dl, -1.0, 1.0));
        }
        leg = e;
        prev = q;
    }
    return tn;
}

/* Chords of span i sampled evenly, about one per table angle of its
** polygon's turning: the nearest chord, the candidates (chords nearer than
** both neighbours) and the nearest point sampled. -1 when a point fails. */
static int near_span_chords(near_hulls &h, uint32_t i)
{
    constexpr int MAXK = 64;
    double a, b;
    near_span_ends(h, i, &a, &b);
    double steps = std::ceil(near_span_turn(h, i) / h.obj->smp_angle);
    int K = 4 + (int)std::min(steps, (double)(MAXK - 4));
    double ts[MAXK + 1];
    int sp[MAXK + 1];
    vec3 S[MAXK + 1];
    for (int k = 0; k <= K; k++) {
        ts[k] = k == K ? b : a + (b - a) * k / K;
        sp[k] = (int)h.obj->spans[h.obj->span_f + i].index - 1;
    }
    if (nurbs_rec_curve_points(db_store(), h.obj->entity, K + 1, ts, sp, S) != 0)
        return -1;
    double dist[MAXK + 1], tc[MAXK + 1];
    for (int k = 0; k <= K; k++) {
        vec3 v{S[k].x - h.P->x, S[k].y - h.P->y, S[k].z - h.P->z};
        if (h.d)
            v3_reject(&v, h.d);
        h.reach = std::min(h.reach, v3_len(&v));
        if (k == 0)
            continue;
        dist[k] = near_chord(S[k - 1], S[k], ts[k - 1], ts[k], h.P, h.d, &tc[k]);
        if (dist[k] < h.best) {
            h.best = dist[k];
            h.best_t = tc[k];
        }
    }
    if (!h.cands)
        return 0;
    for (int k = 1; k <= K; k++) {
        if ((k > 1 && dist[k] > dist[k - 1]) || (k < K && dist[k] > dist[k + 1]))
            continue;
        near_cand_put(h.cands, h.ncand, tc[k], dist[k]);
    }
    return 0;
}

/* 1 when the curve is not a stored record the hulls bound (the caller walks
** it), -1 when a point fails, else 0 with the start in *t. */
static int near_hull_scan(curve_obj *obj, const vec3 *P, const vec3 *d, double *t,
                          near_cand *cands, int *ncand)
{
    if (obj->kind != CURVE_NURBS_REC || !obj->cache || obj->ext || (obj->flags & CURVE_OFFSET) ||
        !obj->spans || obj->span_mt < 2 || obj->span_f + obj->span_mt > obj->span_m)
        return 1;
    near_hulls h{};
    int rational = 0;
    h.obj = obj;
    h.P = P;
    h.d = d;
    h.deg = nurbs_rec_curve_degree(db_store(), obj->entity, &rational);
    if (h.deg < 1 || curve_nurbs_count(obj, &h.count) != 0 || h.count <= (uint32_t)h.deg)
        return 1;
    double r[2];
    if (curve_param_range(obj, r) != 0)
        return 1;
    h.r0 = r[0];
    h.r1 = r[1];
    h.best = h.reach = NEAR_EMPTY;
    h.cands = cands;
    h.ncand = ncand;
    if (ncand)
        *ncand = 0;
    uint32_t n = obj->span_mt - 1;
    /* the gap of every span's ball */
    double *gap = (double *)emalloc(8 * n);
    uint32_t first = 0;
    for (uint32_t i = 0; i < n; i++) {
        vec3 c;
        double rad;
        if (near_span_ball(h, i, &c, &rad) != 0) {
            efree(gap);
            return 1;
        }
        gap[i] = near_ball_gap(P, d, c, rad);
        if (gap[i] < gap[first])
            first = i;
    }
    int rc = near_span_chords(h, first);
    /* the spans that may come nearer, nearest first */
    uint32_t *order = (uint32_t *)emalloc(4 * n);
    uint32_t m = 0;
    for (uint32_t i = 0; rc == 0 && i < n; i++)
        if (i != first && gap[i] < h.reach)
            order[m++] = i;
    std::sort(order, order + m, [&](uint32_t x, uint32_t y) { return gap[x] < gap[y]; });
    for (uint32_t k = 0; rc == 0 && k < m && gap[order[k]] < h.reach; k++)
        rc = near_span_chords(h, order[k]);
    efree(order);
    efree(gap);
    if (rc != 0 || !(h.best < NEAR_EMPTY))
        return -1;
    *t = h.best_t;
    return 0;
}

/* The chord scan of the global start; cands (or none) collects the
** starting parameters of the closest chords after the best. */
static int near_scan(curve_obj *obj, const vec3 *P, const vec3 *dir, double *t, const vec3 *w,
                     near_cand *cands, int *ncand)
{
    int built = 0;
    if (!obj->smp_params && !w) {
        vec3 du{};
        const vec3 *dp = nullptr;
        if (dir) {
            du = *dir;
            if (v3_unit(&du))
                dp = &du;
        }
        int rc = near_hull_scan(obj, P, dp, t, cands, ncand);
        if (rc != 1)
            return rc;
    }
    if (!obj->smp_params) {
        if (curve_sample_params_step(obj) != 0)
            return -1;
        built = 1;
    }
    vec3 d{};
    int use_dir = 0;
    if (dir) {
        d = *dir;
        use_dir = v3_unit(&d);
    }
    uint32_t n = obj->smp_count;
    double best = NEAR_EMPTY, best_t = 0.0;
    int found = 0;
    vec3 S0{}, S1{};
    double t0 = 0.0, t1 = 0.0;
    if (ncand)
        *ncand = 0;
    for (uint32_t i = 0; i < n; i++) {
        S0 = S1;
        t0 = t1;
        if (curve_sample_point(obj, i, &S1) != 0 || curve_sample_param(obj, i, &t1) != 0)
            return -1;
        if (i == 0)
            continue;
        if (w) {
            vec3 r;
            v3_sub(&r, P, &S1);
            if (v3_dot(&r, w) <= 0.0)
                continue;
        }
        double tc;
        double dist = near_chord(S0, S1, t0, t1, P, use_dir ? &d : nullptr, &tc);
        if (cands)
            near_cand_put(cands, ncand, tc, dist);
        if (dist < best) {
            best = dist;
            best_t = tc;
            found = 1;
        }
    }
    if (!found)
        return -1;
    *t = best_t;
    if (built)
        curve_params_free(obj);
    return 0;
}

/* The outer parameter of a piecewise view at inner parameter s: on the
** piece (not a bridge) that holds it, the later one at a corner. */
static int near_outer_of_inner(curve_obj *obj, double s, double *t)
{
    const curve_piece *at = nullptr;
    for (uint32_t i = 0; i + 1 < obj->npieces; i++) {
        const curve_piece &p = obj->pieces[i];
        if (p.flags & 1)
            continue;
        if (!at || p.inner <= s)
            at = &p;
    }
    if (!at)
        return -1;
    *t = at->outer + (s - at->inner);
    curve_clamp_param(obj, t);
    return 0;
}

int curve_nearest_global(curve_obj *obj, const vec3 *P, const vec3 *dir, double *t, vec3 *out,
                         const vec3 *w)
{
    if (obj->kind == CURVE_PIECEWISE && obj->inner && obj->pieces) {
        double u;
        if (curve_nearest_global(obj->inner, P, dir, &u, nullptr, w) != 0 ||
            near_outer_of_inner(obj, u, t) != 0)
            return -1;
    } else if (near_scan(obj, P, dir, t, w, nullptr, nullptr) != 0) {
        return -1;
    }
    if (out)
        curve_eval(obj, CURVE_Q_POINT, t, out);
    return 0;
}

/* The size of the curve over its current range: the box of a few of its
** points. The foot tolerances of the refinement are fractions of it, so
** that a curve and its scaled copy settle alike. */
static double near_size(curve_obj *obj)
{
    double r[2];
    if (curve_param_range(obj, r) != 0)
        return 1.0;
    vec3 lo{}, hi{};
    for (int i = 0; i <= 6; i++) {
        double t = r[0] + (r[1] - r[0]) * i / 6.0;
        vec3 c;
        if (curve_eval(obj, CURVE_Q_POINT, &t, &c) != 0)
            continue;
        if (i == 0) {
            lo = hi = c;
            continue;
        }
        lo = vec3{std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
        hi = vec3{std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
    }
    vec3 d;
    v3_sub(&d, &hi, &lo);
    double s = v3_len(&d);
    return s > 0.0 && std::isfinite(s) ? s : 1.0;
}

static int near_refine(curve_obj *obj, const vec3 *P, const vec3 *dir, int q, double *t,
                       vec3 *out, double size)
{
    vec3 d{};
    int use_dir = 0;
    if (dir) {
        d = *dir;
        use_dir = v3_unit(&d);
    }
    double r[2];
    curve_param_range(obj, r);
    double lo = r[0], hi = r[1];
    double f = 1.0, prev = 0.0, made = 0.0;
    int after_bisect = 0;
    int rc = -1;
    double tt = *t;
    for (int step = 0;; step++) {
        vec3 C, D, v;
        curve_eval(obj, CURVE_Q_POINT, &tt, &C);
        curve_eval(obj, CURVE_Q_D1, &tt, &D);
        v3_sub(&v, P, &C);
        /* a corner bridge stands still: no foot there, wherever P is */
        if (obj->kind == CURVE_PIECEWISE && v3_len2(&D) == 0.0) {
            rc = -1;
            break;
        }
        if (use_dir) {
            v3_reject(&D, &d);
            v3_reject(&v, &d);
        }
        double L = std::max(v3_len(&D), 1e-300);
        double e = -v3_dot(&v, &D) / L;
        if (std::fabs(e) < 1e-9 * size) {
            rc = 0;
            break;
        }
        if (step >= 14) {
            rc = std::fabs(e) <= 5e-6 * size ? 0 : -1;
            break;
        }
        if (e < 0)
            hi = tt;
        else
            lo = tt;
        double s = e / L;
        if (step > 0 && !after_bisect) {
            newton_step_factor(prev, made, s, &f);
            s *= f;
        }
        double a, b;
        curve_span_bounds(obj, tt, 0, &a, &b);
        a -= curve_span_snap(a);
        b += curve_span_snap(b);
        double tn = tt + s;
        curve_clamp_param(obj, &tn);
        tn = std::clamp(tn, a, b);
        if (std::fabs(tn - tt) < 1e-16) {
            rc = -1;
            break;
        }
        after_bisect = 0;
        if (!(tn > lo && tn < hi)) {
            tn = 0.5 * (lo + hi);
            f = 1.0;
            after_bisect = 1;
        }
        prev = s;
        made = tn - tt;
        tt = tn;
    }
    *t = tt;
    if (out)
        curve_eval(obj, q, t, out);
    return rc;
}

/* Distance of the curve at t from P, apparent along dir when given. */
static double near_dist(curve_obj *obj, const vec3 *P, const vec3 *dir, double t)
{
    vec3 C, v;
    curve_eval(obj, CURVE_Q_POINT, &t, &C);
    v3_sub(&v, P, &C);
    if (dir) {
        vec3 d = *dir;
        if (v3_unit(&d))
            v3_reject(&v, &d);
    }
    return v3_len(&v);
}

static int near_global_refine(curve_obj *obj, const vec3 *P, const vec3 *dir, int q, double *t,
                              vec3 *out, const vec3 *w, int fail_early, double size);

/* A piecewise view has no sample table, and a refinement from anywhere may
** settle on a bridge, whose standing still looks like a foot. The inner
** curve has the same points without the bridges: search it, then carry
** its answer over. */
static int near_pieces(curve_obj *obj, const vec3 *P, const vec3 *dir, int q, double *t,
                       vec3 *out, const vec3 *w, int fail_early, double size)
{
    double s;
    double r[2];
    if (curve_param_range(obj->inner, r) != 0)
        return -1;
    s = r[0];
    int rc = near_global_refine(obj->inner, P, dir, CURVE_Q_POINT, &s, nullptr, w, fail_early,
                                size);
    if (rc != 0 && fail_early)
        return -1;
    if (near_outer_of_inner(obj, s, t) != 0)
        return -1;
    if (out)
        curve_eval(obj, q, t, out);
    return rc;
}

/* Global start and refinement. A chord a little farther than the nearest
** one can lead to a nearer basin of the curve than the nearest chord does:
** every chord closer than the answer found is refined from as well, and
** the nearest converged answer wins. */
static int near_global_refine(curve_obj *obj, const vec3 *P, const vec3 *dir, int q, double *t,
                              vec3 *out, const vec3 *w, int fail_early, double size)
{
    if (obj->kind == CURVE_PIECEWISE && obj->inner && obj->pieces)
        return near_pieces(obj, P, dir, q, t, out, w, fail_early, size);
    near_cand cands[NEAR_CANDS];
    int ncand = 0;
    double t0 = *t;
    if (near_scan(obj, P, dir, &t0, w, cands, &ncand) != 0) {
        if (fail_early)
            return -1;
        ncand = 0;
        t0 = *t;
    }
    double tb = t0;
    int rc = near_refine(obj, P, dir, q, &tb, nullptr, size);
    /* a failed answer still counts by its distance: a nearer end is not
    ** given up for a farther basin */
    double db = near_dist(obj, P, dir, tb);
    for (int i = 0; i < ncand; i++) {
        if (cands[i].dist >= db || cands[i].t == t0)
            continue;
        double tc = cands[i].t;
        if (near_refine(obj, P, dir, q, &tc, nullptr, size) != 0)
            continue;
        double dc = near_dist(obj, P, dir, tc);
        if (dc < db - 1e-12 * size) {
            db = dc;
            tb = tc;
            rc = 0;
        }
    }
    *t = tb;
    if (out)
        curve_eval(obj, q, t, out);
    return rc;
}

int curve_nearest_refine(curve_obj *obj, const vec3 *P, const view_rec *view, int q, double *t,
                         vec3 *out)
{
    vec3 dir;
    int has = proj_view_dir(view, &dir);
    return near_refine(obj, P, has ? &dir : nullptr, q, t, out, near_size(obj));
}

int curve_nearest_point(curve_obj *obj, const vec3 *P, const view_rec *view, int q, double *t,
                        vec3 *out, const vec3 *w, double)
{
    vec3 dir;
    int has = proj_view_dir(view, &dir);
    return near_global_refine(obj, P, has ? &dir : nullptr, q, t, out, w, 0, near_size(obj));
}

int curve_nearest_point_near(curve_obj *obj, const vec3 *P, const view_rec *view, int q,
                             double *t, vec3 *out, double)
{
    vec3 dir;
    int has = proj_view_dir(view, &dir);
    const vec3 *dp = has ? &dir : nullptr;
    double size = near_size(obj);
    if (near_refine(obj, P, dp, q, t, out, size) == 0)
        return 0;
    return near_global_refine(obj, P, dp, q, t, out, nullptr, 0, size);
}

int curve_nearest_along(curve_obj *obj, const vec3 *P, const vec3 *dir, int q, double *t,
                        vec3 *out, const vec3 *w)
{
    return near_global_refine(obj, P, dir, q, t, out, w, 1, near_size(obj));
}
