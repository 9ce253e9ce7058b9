/*
** surf_sample.cpp -- sample lists, the shared sample grid, walking.
**
** 1. Each direction's list is replaced whole; its count is stored with it.
** 2. The grid is built by the first acquirer with that caller's arguments
**    and shared by every later one until the matching number of releases;
**    its points are evaluated in point-only batch mode.
** 3. A walk moves (u, v) one patch at a time: each pass solves the step in
**    the tangent plane at its start and is clipped to that start's span
**    cell, so the linearisation is never trusted across a patch border.
*/
#include <algorithm>
#include <cmath>
#include <cstring>

#include "curves/cstep.h"
#include "curves/curve.h"
#include "curves/n_util.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"

static constexpr double SMP_DEG = 0.017453292519943295;

/* The innermost object that is not derived: it holds the counts and flags. */
static surf_obj *smp_base(surf_obj *obj)
{
    while (obj->kind == SURF_DERIVED && obj->k.der.inner)
        obj = obj->k.der.inner;
    return obj;
}

static int smp_kind_ok(const surf_obj *obj)
{
    return obj->kind == SURF_GRID || obj->kind == SURF_NURBS || obj->kind == SURF_MEM ||
           obj->kind == SURF_DERIVED;
}

static int smp_count_dir(surf_obj *obj, int dir, int mode, uint32_t flags, uint32_t min,
                         double factor, uint32_t *n)
{
    if (!smp_kind_ok(obj))
        return -1;
    surf_obj *b = smp_base(obj);
    uint32_t  c = *n;
    if (mode == 2) {
        surf_span_count(b, 1, dir, &c);
    } else if (mode != 1) {
        surf_desc d{};
        if (surf_describe(b, &d) != 0)
            return -1;
        uint32_t L = dir == 1 ? d.u_lines : d.v_lines;
        uint32_t K = dir == 1 ? d.count_u : d.count_v;
        c = (uint32_t)std::trunc(L * factor);
        if (!(flags & 0x8000))
            c = std::min(c, (uint32_t)std::trunc(c * 0.1) + K);
    }
    c = std::max(c, min);
    if (c < 3)
        c = 2;
    *n = c;
    return 0;
}

int surf_sample_count_u(surf_obj *obj, int mode, uint32_t flags, uint32_t min, double factor,
                        uint32_t *n)
{
    return smp_count_dir(obj, 1, mode, flags, min, factor, n);
}

int surf_sample_count_v(surf_obj *obj, int mode, uint32_t flags, uint32_t min, double factor,
                        uint32_t *n)
{
    return smp_count_dir(obj, 2, mode, flags, min, factor, n);
}

void surf_line_counts(surf_obj *obj, uint32_t *cu, uint32_t *cv)
{
    surf_obj *b = smp_base(obj);
    surf_desc d{};
    surf_describe(b, &d);
    *cu = d.u_lines;
    *cv = d.v_lines;
    /* the span-line marks pair with the directions as the writers set them:
    ** 16 marks u span lines, 8 v span lines */
    if (d.rec_flags & NURBS_U_SPAN_LINES)
        surf_span_count(b, 1, 1, cu);
    if (d.rec_flags & NURBS_V_SPAN_LINES)
        surf_span_count(b, 1, 2, cv);
}

double surf_sample_angle(surf_obj *obj, int dir)
{
    uint32_t cu, cv;
    surf_line_counts(obj, &cu, &cv);
    double c = std::clamp((double)(dir == 1 ? cu : cv), 2.0, 99.0);
    return (30.577319587628864 - 0.28865979381443296 * c) * SMP_DEG;
}

static double **smp_list(surf_obj *obj, int dir)
{
    return dir == 1 ? &obj->smp_u : &obj->smp_v;
}

static uint32_t *smp_n(surf_obj *obj, int dir)
{
    return dir == 1 ? &obj->smp_nu : &obj->smp_nv;
}

static void smp_store(surf_obj *obj, int dir, double *list, uint32_t n)
{
    double **l = smp_list(obj, dir);
    if (*l)
        efree(*l);
    *l = list;
    *smp_n(obj, dir) = n;
}

/* Three iso-curves can all miss the bending between them (a surface that
** waves across them lies straight along each): every span boundary inside
** the range joins the list, so no span goes unsampled. */
static void smp_merge_spans(surf_obj *obj, int dir, double **list, uint32_t *n)
{
    uint32_t m = 0;
    surf_span_count(obj, 0, dir, &m);
    double *all = (double *)emalloc((*n + m) * (uint32_t)sizeof(double));
    std::memcpy(all, *list, *n * sizeof(double));
    for (uint32_t k = 0; k < m; k++)
        surf_span_param(obj, k, 0, dir, &all[*n + k]);
    uint32_t c = *n + m;
    std::sort(all, all + c);
    /* the walk stops 2e-10 short of a break and goes on 2e-10 past it: one sample there */
    double   gap = 1e-8 * (all[c - 1] - all[0]);
    uint32_t w = 0;
    for (uint32_t k = 0; k < c; k++)
        if (w == 0 || all[k] - all[w - 1] > gap)
            all[w++] = all[k];
    /* the ends exact */
    all[w - 1] = all[c - 1];
    efree(*list);
    *list = all;
    *n = w;
}

/* Three iso-curves along dir at the low end, the middle and the high end
** of the other direction, walked together at the step angle; the
** parameters where the walk stops become the list. */
static int smp_by_angle(surf_obj *obj, int dir, double angle)
{
    double box[4];
    surf_param_range(obj, box);
    double    lo = dir == 1 ? box[1] : box[0], hi = dir == 1 ? box[3] : box[2];
    double    h = (hi - lo) / 2.0;
    curve_obj c[3];
    curve_obj *cp[3];
    int        opened = 0;
    for (int k = 0; k < 3; k++) {
        std::memset(&c[k], 0, sizeof c[k]);
        curve_init_iso(&c[k], obj);
        if (curve_open(&c[k]) != 0)
            break;
        opened++;
        double p = lo + k * h;
        curve_set_iso(&c[k], &p, (uint32_t)dir);
        cp[k] = &c[k];
    }
    int rc = -1;
    if (opened == 3) {
        double  *list = nullptr;
        uint32_t n = 0;
        if (curve_sample_walk(cp, 3, angle, &list, &n) == 0) {
            smp_merge_spans(obj, dir, &list, &n);
            smp_store(obj, dir, list, n);
            rc = 0;
        }
    }
    for (int k = 0; k < opened; k++)
        curve_close(&c[k]);
    return rc;
}

static int smp_set_dir(surf_obj *obj, int dir, int mode, uint32_t flags, uint32_t min,
                       double factor, uint32_t *n)
{
    if (!smp_kind_ok(obj))
        return -1;
    if (mode == 5) {
        double a = surf_sample_angle(obj, dir) / factor;
        a = std::clamp(a, 2.0 * SMP_DEG, 30.0 * SMP_DEG);
        if (smp_by_angle(obj, dir, a) != 0)
            return -1;
        *n = *smp_n(obj, dir);
        return 0;
    }
    if (mode == 0) {
        uint32_t rf = 0;
        surf_rec_flags(obj, &rf);
        uint32_t bit = dir == 1 ? NURBS_U_SPAN_LINES : NURBS_V_SPAN_LINES;
        mode = (rf & bit) ? 2 : 3;
    }
    uint32_t c = *n;
    if (smp_count_dir(obj, dir, mode, flags, min, factor, &c) != 0)
        return -1;
    double box[4];
    surf_param_range(obj, box);
    double *list;
    if (mode == 2) {
        surf_span_count(obj, 0, dir, &c);
        list = (double *)emalloc(c * (uint32_t)sizeof(double));
        for (uint32_t k = 0; k < c; k++)
            surf_span_param(obj, k, 0, dir, &list[k]);
    } else {
        double lo = dir == 1 ? box[0] : box[1], hi = dir == 1 ? box[2] : box[3];
        list = (double *)emalloc(c * (uint32_t)sizeof(double));
        for (uint32_t k = 0; k < c; k++)
            list[k] = k + 1 == c ? hi : lo + ((double)k / (c - 1)) * (hi - lo);
    }
    smp_store(obj, dir, list, c);
    *n = c;
    return 0;
}

int surf_sample_u_set(surf_obj *obj, int mode, uint32_t flags, uint32_t min, double factor,
                      uint32_t *n)
{
    return smp_set_dir(obj, 1, mode, flags, min, factor, n);
}

int surf_sample_v_set(surf_obj *obj, int mode, uint32_t flags, uint32_t min, double factor,
                      uint32_t *n)
{
    return smp_set_dir(obj, 2, mode, flags, min, factor, n);
}

int surf_sample_at(surf_obj *obj, uint32_t i, uint32_t j, vec2 *uv)
{
    int rc = 0;
    uv->x = uv->y = 0.0;
    if (obj->smp_u && obj->smp_nu) {
        if (i >= obj->smp_nu) {
            i = obj->smp_nu - 1;
            rc = -1;
        }
        uv->x = obj->smp_u[i];
    }
    if (obj->smp_v && obj->smp_nv) {
        if (j >= obj->smp_nv) {
            j = obj->smp_nv - 1;
            rc = -1;
        }
        uv->y = obj->smp_v[j];
    }
    return rc;
}

int surf_sample_point(surf_obj *obj, uint32_t i, uint32_t j, vec3 *p)
{
    if (obj->flags & SURF_GRID_CACHED)
        return surf_grid_point(obj, i, j, p);
    vec2 uv;
    surf_sample_at(obj, i, j, &uv);
    surf_eval(obj, SURF_Q_POINT, &uv, p);
    return 0;
}

int surf_grid_point(surf_obj *obj, uint32_t i, uint32_t j, vec3 *p)
{
    *p = obj->grid_pts[(size_t)j * obj->grid_per_row + i];
    return 0;
}

int surf_grid_acquire(surf_obj *obj, int mode, uint32_t flags, uint32_t min, double factor,
                      uint32_t *nu, uint32_t *nv)
{
    if (obj->flags & SURF_GRID_CACHED) {
        obj->grid_use++;
        *nu = obj->grid_per_row;
        *nv = obj->grid_rows;
        return 0;
    }
    if (obj->grid_pts) {
        efree(obj->grid_pts);
        obj->grid_pts = nullptr;
    }
    uint32_t a = 0, b = 0;
    if (surf_sample_u_set(obj, mode, flags, min, factor, &a) != 0 ||
        surf_sample_v_set(obj, mode, flags, min, factor, &b) != 0) {
        *nu = *nv = 0;
        return -1;
    }
    uint64_t bytes = (uint64_t)a * b * sizeof(vec3);
    vec3    *pts = bytes < 0x7FFFFFFFu ? (vec3 *)emalloc((uint32_t)bytes) : nullptr;
    if (!pts) {
        msg_error(0, 180);
        *nu = *nv = 0;
        return -1;
    }
    obj->grid_pts = pts;
    obj->grid_per_row = a;
    obj->grid_rows = b;
    obj->grid_use = 1;
    int batch = 1;
    surf_get_batch(obj, &batch);
    surf_set_batch(obj, 0);
    for (uint32_t j = 0; j < b; j++)
        for (uint32_t i = 0; i < a; i++) {
            vec2 uv{obj->smp_u[i], obj->smp_v[j]};
            surf_eval(obj, SURF_Q_POINT, &uv, &pts[(size_t)j * a + i]);
        }
    obj->flags |= SURF_GRID_CACHED;
    surf_set_batch(obj, batch);
    *nu = a;
    *nv = b;
    return 0;
}

int surf_grid_release(surf_obj *obj)
{
    if (!(obj->flags & SURF_GRID_CACHED))
        return 0;
    if (obj->grid_use > 0)
        obj->grid_use--;
    if (obj->grid_use == 0) {
        efree(obj->grid_pts);
        obj->grid_pts = nullptr;
        obj->grid_per_row = obj->grid_rows = 0;
        obj->flags &= ~(uint32_t)SURF_GRID_CACHED;
    }
    return 0;
}

/* ---- walking ---------------------------------------------------------- */

static void walk_partials(surf_obj *obj, const vec2 *uv, vec3 *su, vec3 *sv, vec3 *n)
{
    surf_eval(obj, SURF_Q_DU, uv, su);
    surf_eval(obj, SURF_Q_DV, uv, sv);
    v3_cross(n, su, sv);
}

int surf_walk(surf_obj *obj, const vec3 *d, double budget, vec3 *acc, vec2 *uv)
{
    int  maxsteps = (int)std::trunc(std::fabs(budget)) + 2;
    int  result = 0, count = 0, track = 0;
    vec3 su, sv, n, N0{};
    if (budget < 0.0) {
        budget = -budget;
        walk_partials(obj, uv, &su, &sv, &N0);
        track = 1;
    }
    vec3 w = *d, made{0, 0, 0};
    for (;;) {
        walk_partials(obj, uv, &su, &sv, &n);
        if (track && v3_dot(&n, &N0) < 0.0) {
            v3_scale(&w, -1.0);
            N0 = n;
        }
        vec2 duv;
        if (surf_uv_step(&su, &sv, &n, &w, &duv) != 0) {
            result = 1;
            break;
        }
        double L = v2_len(&duv);
        if (L > budget) {
            double f = L > 0.0 ? budget / L : 0.0;
            v2_scale(&duv, f);
            v3_scale(&w, f);
            L = budget;
            result = 2;
        }
        vec2 start = *uv, end;
        v2_add(&end, uv, &duv);
        int clip = surf_clip_uv_seg(obj, &start, &end);
        *uv = end;
        if (clip == 0) {
            v3_add(&made, &made, &w);
            break;
        }
        v2_sub(&duv, &start, uv);
        vec3 step;
        surf_step_vector(&su, &sv, &duv, &step);
        v3_add(&made, &made, &step);
        if (surf_clamp_uv(obj, uv)) {
            result = 2;
            break;
        }
        if (count >= maxsteps) {
            result = 1;
            break;
        }
        double l = v2_len(&duv);
        budget -= l;
        if (L <= 0.0 || 1.0 - l / L < 1e-8)
            break;
        v3_scale(&w, 1.0 - l / L);
        count++;
    }
    if (acc)
        *acc = made;
    return result;
}

/* ---- advancing iso-curves by a distance ------------------------------- */

/* Mean length of the partial across the iso-curve of direction d at p. */
static double iso_cross_mean(surf_obj *obj, int d, double p)
{
    uint32_t n = 0;
    int rc = d == 1 ? surf_sample_u_set(obj, 0, 0, 3, 1.0, &n)
                    : surf_sample_v_set(obj, 0, 0, 3, 1.0, &n);
    if (rc != 0 || n == 0)
        return 0.0;
    const double *list = d == 1 ? obj->smp_u : obj->smp_v;
    double        sum = 0.0;
    for (uint32_t k = 0; k < n; k++) {
        vec2 uv = d == 1 ? vec2{list[k], p} : vec2{p, list[k]};
        vec3 c;
        surf_eval(obj, d == 1 ? SURF_Q_DV : SURF_Q_DU, &uv, &c);
        sum += v3_len(&c);
    }
    return sum / n;
}


int surf_iso_advance(surf_obj *obj, double *p, int flag, int d, double s)
{
    double box[4];
    surf_param_range(obj, box);
    /* the running parameter of the (u, v) pair stays at its low end */
    double run = d == 1 ? box[0] : box[1];
    /* a last step to the edge shorter than this share of the distance asked
    ** gives no curve there (it would lie on the one before); a fixed length
    ** dropped the edge curves of small parts and kept near-copies on large */
    const double least = 5e-4 * std::fabs(s);
    while (std::fabs(s) >= 1e-8) {
        double m = iso_cross_mean(obj, d, *p);
        if (m < 1e-8)
            return -1;
        double delta = s / m;
        vec2   old = d == 1 ? vec2{run, *p} : vec2{*p, run};
        vec2   nw = old;
        (d == 1 ? nw.y : nw.x) += delta;
        surf_clip_uv_seg(obj, &old, &nw);
        delta = d == 1 ? nw.y - old.y : nw.x - old.x;
        s -= delta * m;
        int fixed_bits = d == 1 ? 12 : 3;
        if (flag == 1) {
            int bits = surf_clamp_uv(obj, &nw);
            if (bits & fixed_bits) {
                if (std::fabs(delta * m) <= least)
                    return -1;
                s = 0.0;
            }
        } else if (surf_uv_at_edge(obj, &nw) & fixed_bits) {
            return -1;
        }
        *p = d == 1 ? nw.y : nw.x;
    }
    if (check_abort())
        return -1;
    return 0;
}
