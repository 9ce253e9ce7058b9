/*
** surf.cpp -- the surface object: opening, closing, the cached evaluation
** with its offset, the normal curvature, and the evaluators of the NURBS
** kinds (stored in the entity store and in memory).
**
** Invariants:
**  1. A key miss clears every valid byte before the evaluator prepares the
**     new (u, v); a cached result is returned with the code it was computed
**     with, so a quantity that failed fails again (never 0 with stale data).
**  2. The unit normal lives in the base set only: it is the same for the
**     offset surface.
**  3. The evaluation hook runs once per key, before the first result of the
**     offset set at that key, whatever was asked at the key before it.
**  4. Whoever moves the key to look elsewhere (offset partials, the normal
**     and tangent searches) copies the cache and puts it back, so the
**     caller's key and results survive.
*/
#include "surfaces/surf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "curves/n_util.h"
#include "curves/nurbs_rec.h"
#include "database/db_int.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "display/math_consts.h"
#include "framework/mem.h"
#include "surfaces/grid_surf.h"
#include "surfaces/surf_int.h"
#include "toolpath/tool_axis.h"

/* Per quantity 0..7: bit 0 composite, bit 1 the same for base and offset,
** bits 0xC0 what SURF_Q_LEFT turns into. */
static const uint8_t surf_code[8] = {0x00, 0x03, 0x40, 0x40, 0x80, 0x80, 0x01, 0x00};
static const uint8_t surf_dir_tab[8] = {0, 0, 1, 1, 2, 2, 0, 0};

static constexpr uint8_t SURF_V_BASE = 0x80;
static constexpr uint8_t SURF_V_OFF = 0x40;

static int surf_eval_nurbs(surf_obj *obj, int flags, const vec2 *uv, vec3 *out);
static int surf_eval_mem(surf_obj *obj, int flags, const vec2 *uv, vec3 *out);
static int surf_eval_composite(surf_obj *obj, int flags, const vec2 *uv, vec3 *out);

int surf_qty_dir(int q) { return q >= 0 && q < 8 ? surf_dir_tab[q] : 0; }

static void surf_cache_clear(surf_cache *c)
{
    std::memset(c->valid, 0, sizeof c->valid);
    std::memset(c->kvalid, 0, sizeof c->kvalid);
    c->hooked = 0;
}

static int surf_nurbs_ok(uint32_t ku, uint32_t kv, uint32_t nu, uint32_t nv)
{
    return ku >= 1 && ku <= NURBS_MAX_ORDER && kv >= 1 && kv <= NURBS_MAX_ORDER && nu >= ku &&
           nv >= kv;
}

int surf_open(surf_obj *obj)
{
    if (obj->flags & SURF_OPEN)
        return 0;
    obj->work = nullptr;
    switch (obj->kind) {
    case SURF_GRID:
        if (!grid_surf_openable(&obj->k.grid))
            return -1;
        obj->work = emalloc(sizeof(grid_eval_pos));
        obj->eval = surf_eval_grid;
        break;
    case SURF_NURBS: {
        const surf_nurbs_hdr &h = obj->k.nrec;
        /* the evaluator reads the knots and the net where the record lies */
        if (!surf_nurbs_ok(h.ku, h.kv, h.nu, h.nv) || ent_type_checked(obj->entity) != SURF_NURBS)
            return -1;
        uint32_t m = std::max<uint32_t>({h.ku, h.kv, 3});
        obj->work = emalloc(2 * m * (uint32_t)sizeof(nurbs_cp));
        if (!obj->work)
            return -1;
        obj->eval = surf_eval_nurbs;
        break;
    }
    case SURF_MEM: {
        const nurbs_surf *s = obj->k.mem;
        if (!s || !s->knots_u || !s->knots_v || !s->net ||
            !surf_nurbs_ok(s->order_u, s->order_v, s->n_u, s->n_v))
            return -1;
        obj->eval = surf_eval_mem;
        break;
    }
    case SURF_DERIVED:
        if (!obj->k.der.inner)
            return -1;
        obj->eval = surf_eval_derived;
        obj->k.der.umap = obj->k.der.vmap = nullptr;
        obj->k.der.nu = obj->k.der.nv = 0;
        obj->k.der.own = 0;
        break;
    default: return -1;
    }
    obj->cache = (surf_cache *)emalloc(sizeof(surf_cache));
    std::memset(obj->cache, 0, sizeof *obj->cache);
    obj->cache->u = SURF_KEY_EMPTY;
    obj->hook = nullptr;
    obj->grid_pts = nullptr;
    obj->grid_use = 0;
    obj->smp_u = obj->smp_v = nullptr;
    obj->smp_nu = obj->smp_nv = 0;
    obj->span[0] = obj->span[1] = surf_span_table{};
    surf_set_closed_tol(obj, tol_world);
    int rc = surf_spans_build(obj);
    if (rc != 0) {
        surf_free_ptr((void **)&obj->cache);
        surf_free_ptr(&obj->work);
        surf_free_ptr((void **)&obj->span[0].e);
        surf_free_ptr((void **)&obj->span[1].e);
        if (obj->kind == SURF_DERIVED) {
            surf_free_ptr((void **)&obj->k.der.umap);
            surf_free_ptr((void **)&obj->k.der.vmap);
        }
        return rc;
    }
    obj->flags |= SURF_OPEN;
    return 0;
}

void surf_free_ptr(void **p)
{
    if (*p)
        efree(*p);
    *p = nullptr;
}

int surf_close(surf_obj *obj)
{
    if (!(obj->flags & SURF_OPEN))
        return -1;
    obj->flags &= ~(uint32_t)(SURF_OPEN | SURF_GRID_CACHED);
    surf_free_ptr((void **)&obj->cache);
    surf_free_ptr(&obj->work);
    surf_free_ptr((void **)&obj->grid_pts);
    obj->grid_use = 0;
    surf_free_ptr((void **)&obj->smp_u);
    surf_free_ptr((void **)&obj->smp_v);
    obj->smp_nu = obj->smp_nv = 0;
    for (surf_span_table &t : obj->span) {
        surf_free_ptr((void **)&t.e);
        t = surf_span_table{};
    }
    if (obj->kind == SURF_DERIVED) {
        surf_derived &d = obj->k.der;
        surf_free_ptr((void **)&d.umap);
        surf_free_ptr((void **)&d.vmap);
        d.nu = d.nv = 0;
        if ((d.own & 1) && d.inner) {
            surf_close(d.inner);
            surf_obj_free(d.inner);
            d.inner = nullptr;
            d.own = 0;
        }
    }
    return 0;
}

surf_obj *surf_obj_new()
{
    auto *obj = (surf_obj *)emalloc(sizeof(surf_obj));
    if (obj)
        surf_clear(obj);
    return obj;
}

void surf_obj_free(surf_obj *obj)
{
    if (obj)
        efree(obj);
}

/* ---- cached evaluation ---- */

int surf_eval(surf_obj *obj, int flags, const vec2 *uv, vec3 *out)
{
    int q = flags & 15;
    if (q > 7 || !obj->cache)
        return -1;      /* unused codes and a closed object read nothing */
    uint8_t code = surf_code[q];
    if (flags & SURF_Q_LEFT)
        flags |= code & 0xC0;
    int use_off = (obj->flags & SURF_OFFSET) && !(flags & SURF_Q_BASE) && !(code & 2);
    surf_cache *c = obj->cache;
    if (!(uv->x == c->u && uv->y == c->v && ((c->key_flags ^ (uint32_t)flags) & 0xC0) == 0)) {
        surf_cache_clear(c);
        c->u = uv->x;
        c->v = uv->y;
        obj->eval(obj, (flags & 0xC0) | SURF_Q_PREPARE, uv, nullptr);
    }
    if (use_off && obj->hook && !c->hooked) {
        c->hooked = 1;
        obj->hook(obj, uv);
    }
    uint8_t bit = use_off ? SURF_V_OFF : SURF_V_BASE;
    if (c->valid[q] & bit) {
        *out = use_off ? c->off[q] : c->base[q];
        return c->status[q][use_off];
    }
    int rc;
    if (use_off || ((code & 1) && !(obj->flags & SURF_EVAL_ALL)))
        rc = surf_eval_composite(obj, flags, uv, out);
    else
        rc = obj->eval(obj, flags, uv, out);
    c->valid[q] |= bit;
    c->status[q][use_off] = (int8_t)rc;
    (use_off ? c->off[q] : c->base[q]) = *out;
    return rc;
}

/* A result of another quantity that an evaluator computed on the way. */
void surf_cache_put(surf_obj *obj, int q, const vec3 *v, int rc)
{
    surf_cache *c = obj->cache;
    c->base[q] = *v;
    c->valid[q] |= SURF_V_BASE;
    c->status[q][0] = (int8_t)rc;
}

int surf_set_eval_hook(surf_obj *obj, surf_hook_fn hook)
{
    obj->hook = hook;
    if (obj->cache)
        obj->cache->u = SURF_KEY_EMPTY;
    return 0;
}

int surf_set_offset(surf_obj *obj, double d, double r1, double r2)
{
    obj->flags &= ~(uint32_t)SURF_OFFSET;
    if (!(std::fabs(d) > 1e-8 || std::fabs(r2) > 1e-8))
        return 0;
    obj->off_d = d;
    obj->off_r1 = r1;
    obj->off_r2 = r2;
    obj->flags |= SURF_OFFSET;
    if (surf_cache *c = obj->cache) {
        for (uint8_t &v : c->valid)
            v &= (uint8_t)~SURF_V_OFF;
        for (uint8_t &v : c->kvalid)
            v &= (uint8_t)~SURF_V_OFF;
    }
    return 0;
}

int surf_get_offset(surf_obj *obj, double *d, double *r1, double *r2)
{
    if (!(obj->flags & SURF_OFFSET)) {
        *d = *r1 = *r2 = 0;
        return -1;
    }
    *d = obj->off_d;
    *r1 = obj->off_r1;
    *r2 = obj->off_r2;
    return 0;
}

int surf_set_batch(surf_obj *obj, int mode)
{
    static const uint32_t bits[3] = {SURF_BATCH_NONE, 0, SURF_BATCH_V};
    if (mode < 0 || mode > 2)
        return -1;
    obj->flags = (obj->flags & ~(uint32_t)SURF_BATCH_MASK) | bits[mode];
    return 0;
}

int surf_get_batch(surf_obj *obj, int *mode)
{
    uint32_t b = obj->flags & SURF_BATCH_MASK;
    *mode = b == 0 ? 1 : b == SURF_BATCH_V ? 2 : 0;
    return 0;
}

/* ---- composite quantities and the offset surface ---- */

/* Offset first partial by a forward difference of offset points inside
** the span. The step is a fixed fraction of the span, so that it scales
** with the surface. */
static int surf_offset_partial(surf_obj *obj, int flags, const vec2 *uv, vec3 *out)
{
    int q = flags & 15, left = flags & 0xC0;
    int dir = surf_qty_dir(q);
    vec3 P0, P1;
    int rc = surf_eval(obj, left | SURF_Q_POINT, uv, &P0);
    double lo = 0, hi = 0;
    surf_span_range_at(obj, uv, 0, dir, &lo, &hi);
    double t = dir == 1 ? uv->x : uv->y;
    double h = (hi - lo) * 1e-4;
    if (!(h > 0))
        h = 6.25e-6;
    if (t + h > hi)
        h = -h;
    vec2 moved = *uv;
    (dir == 1 ? moved.x : moved.y) = t + h;
    surf_cache keep = *obj->cache;
    double d = obj->off_d, r1 = obj->off_r1, r2 = obj->off_r2;
    uint32_t oflags = obj->flags & SURF_OFFSET;
    int rc1 = surf_eval(obj, left | SURF_Q_POINT, &moved, &P1);
    *obj->cache = keep;
    obj->off_d = d;
    obj->off_r1 = r1;
    obj->off_r2 = r2;
    obj->flags = (obj->flags & ~(uint32_t)SURF_OFFSET) | oflags;
    obj->eval(obj, left | SURF_Q_PREPARE, uv, nullptr);
    v3_sub(out, &P0, &P1);   /* P1 - P0 */
    v3_scale(out, 1.0 / h);
    return rc != 0 ? rc : rc1;
}

static int surf_eval_composite(surf_obj *obj, int flags, const vec2 *uv, vec3 *out)
{
    int q = flags & 15, left = flags & 0xC0, base = flags & SURF_Q_BASE;
    switch (q) {
    case SURF_Q_POINT: {
        vec3 P, N;
        int rc = surf_eval(obj, SURF_Q_BASE | left | SURF_Q_POINT, uv, &P);
        int rn = surf_eval(obj, left | SURF_Q_NORMAL, uv, &N);
        v3_add_scaled(out, &P, &N, obj->off_d);
        double e = obj->off_r2 - obj->off_r1;
        if (e > 0 && tool_offset_dir(&N, e) == 0)
            v3_add(out, out, &N);
        return rc != 0 ? rc : rn;   /* no offset point without its normal */
    }
    case SURF_Q_NORMAL: {
        int rc = surf_unit_normal(obj, left | SURF_Q_NORMAL, uv, out);
        uint32_t w = 0;
        if (surf_flags(obj, &w) == 0 && (w & 1))
            v3_scale(out, -1.0);
        return rc;
    }
    case SURF_Q_DU:
    case SURF_Q_DV: return surf_offset_partial(obj, flags, uv, out);
    case SURF_Q_DUU:
    case SURF_Q_DVV: {
        int rc = surf_eval(obj, SURF_Q_BASE | left | q, uv, out);
        double k = surf_normal_curvature(obj, SURF_Q_BASE | (q == SURF_Q_DVV), uv);
        if (std::fabs(k) > 1e-8)
            v3_scale(out, 1.0 + obj->off_d * k);
        return rc;
    }
    case SURF_Q_CROSS: {
        vec3 su, sv;
        int ru = surf_eval(obj, base | left | SURF_Q_DU, uv, &su);
        int rv = surf_eval(obj, base | left | SURF_Q_DV, uv, &sv);
        v3_cross(out, &su, &sv);
        return ru != 0 ? ru : rv;
    }
    case 7: return -1;
    default: return 0;
    }
}

double surf_offset_curvature(double d, double kb)
{
    double s = 1.0 + d * kb;
    if (std::fabs(s) < 1e-8)
        return SURF_KEY_EMPTY;
    return kb / s;
}

double surf_normal_curvature(surf_obj *obj, int dirflags, const vec2 *uv)
{
    surf_cache *c = obj->cache;
    if (!c)
        return 0;
    if (!(uv->x == c->u && uv->y == c->v))
        std::memset(c->kvalid, 0, sizeof c->kvalid);
    int i = dirflags & 1;
    int use_off = (obj->flags & SURF_OFFSET) && !(dirflags & SURF_Q_BASE);
    uint8_t bit = use_off ? SURF_V_OFF : SURF_V_BASE;
    if (c->kvalid[i] & bit && uv->x == c->u && uv->y == c->v)
        return use_off ? c->koff[i] : c->kbase[i];
    double k;
    if (use_off) {
        k = surf_offset_curvature(obj->off_d, surf_normal_curvature(obj, SURF_Q_BASE | i, uv));
    } else {
        vec3 D, D2, N, B;
        surf_eval(obj, SURF_Q_BASE | (i ? SURF_Q_DV : SURF_Q_DU), uv, &D);
        surf_eval(obj, SURF_Q_BASE | (i ? SURF_Q_DVV : SURF_Q_DUU), uv, &D2);
        surf_eval(obj, SURF_Q_NORMAL, uv, &N);
        v3_cross(&B, &D, &N);
        if (v3_unit(&B))
            v3_add_scaled(&D2, &D2, &B, -v3_dot(&D2, &B));
        k = v3_curvature(&D, &D2);
        if (v3_dot(&D2, &N) > 0)
            k = -k;
    }
    c = obj->cache;
    (use_off ? c->koff[i] : c->kbase[i]) = k;
    c->kvalid[i] |= bit;
    return k;
}

/* ---- unit normal and unit partials ---- */

int surf_unit_tangent(surf_obj *obj, int q, const vec2 *uv, vec3 *out)
{
    if (surf_eval(obj, q, uv, out) == 0 && v3_unit(out))
        return 0;
    if (!obj->cache)
        return -1;
    surf_cache keep = *obj->cache;
    int rc = surf_tangent_near_degenerate(obj, q, uv, out);
    *obj->cache = keep;
    return rc;
}

int surf_unit_normal(surf_obj *obj, int q, const vec2 *uv, vec3 *out)
{
    *out = vec3{0, 0, 0};
    int left = q & 0xC0;
    vec3 du, dv;
    int ok = 1;
    if (!(surf_eval(obj, SURF_Q_BASE | SURF_Q_DU | left, uv, &du) == 0 && v3_unit(&du)))
        ok = surf_unit_tangent(obj, SURF_Q_BASE | SURF_Q_DU | left, uv, &du) == 0;
    if (ok && !(surf_eval(obj, SURF_Q_BASE | SURF_Q_DV | left, uv, &dv) == 0 && v3_unit(&dv)))
        ok = surf_unit_tangent(obj, SURF_Q_BASE | SURF_Q_DV | left, uv, &dv) == 0;
    if (ok) {
        v3_cross(out, &du, &dv);
        if (v3_unit(out))
            return 0;
    }
    if (!obj->cache)
        return -1;
    surf_cache keep = *obj->cache;
    int rc = surf_normal_near_degenerate(obj, q, uv, out);
    *obj->cache = keep;
    return rc;
}

/* ---- evaluators of the NURBS kinds ---- */

/* The spans of (u, v) in the whole tables, the left-hand span at a
** boundary when asked for; the cache keeps the knot span indices. */
void surf_prepare(surf_obj *obj, int flags, const vec2 *uv, uint32_t ij[2])
{
    surf_cache *c = obj->cache;
    c->key_flags = 0;
    const double t[2] = {uv->x, uv->y};
    const uint32_t leftbit[2] = {SURF_Q_LEFT_U, SURF_Q_LEFT_V};
    for (int d = 0; d < 2; d++) {
        uint32_t i = 0;
        surf_span_find(obj, t[d], 1, d + 1, &i);
        const surf_span_table &tab = obj->span[d];
        if ((flags & (int)leftbit[d]) && i >= 1 && tab.e[i].param == t[d]) {
            i--;
            c->key_flags |= leftbit[d];
        }
        ij[d] = i;
        (d ? c->span_v : c->span_u) = tab.e[i].index - 1;
    }
}

/* The quantity a point query becomes in the object's batch mode. */
static int surf_batch_qty(const surf_obj *obj, int q)
{
    if (q != SURF_Q_POINT)
        return q;
    uint32_t b = obj->flags & SURF_BATCH_MASK;
    return b == 0 ? SURF_Q_DU : b == SURF_BATCH_V ? SURF_Q_DV : SURF_Q_POINT;
}

/* Point and both partials of one direction into the base set; out the
** one asked for. */
static int surf_nurbs_fill(surf_obj *obj, int q, int qb, const vec3 r[3], int rc, vec3 *out)
{
    if (qb == SURF_Q_POINT) {
        surf_cache_put(obj, SURF_Q_POINT, &r[0], rc);
    } else {
        int d1 = qb <= SURF_Q_DUU ? SURF_Q_DU : SURF_Q_DV;
        surf_cache_put(obj, SURF_Q_POINT, &r[0], rc);
        surf_cache_put(obj, d1, &r[1], rc);
        surf_cache_put(obj, d1 + 1, &r[2], rc);
    }
    *out = q == SURF_Q_POINT ? r[0] : q == SURF_Q_DU || q == SURF_Q_DV ? r[1] : r[2];
    return rc;
}

/* What both NURBS evaluators do first: the preparation, the refusal of
** what they cannot give, and the quantity the batch mode makes of a point
** query. 1 when the call is done with *rc its result. */
static int surf_nurbs_entry(surf_obj *obj, int flags, const vec2 *uv, int *qb, int *rc)
{
    int q = flags & 15;
    if (q == SURF_Q_PREPARE) {
        uint32_t ij[2];
        surf_prepare(obj, flags, uv, ij);
        *rc = 0;
        return 1;
    }
    if (q == SURF_Q_NORMAL || q > SURF_Q_DVV) {
        *rc = -1;
        return 1;
    }
    *qb = surf_batch_qty(obj, q);
    return 0;
}

static int surf_eval_nurbs(surf_obj *obj, int flags, const vec2 *uv, vec3 *out)
{
    int q = flags & 15, qb = 0, rc;
    if (surf_nurbs_entry(obj, flags, uv, &qb, &rc))
        return rc;
    const surf_nurbs_hdr &h = obj->k.nrec;
    uint32_t m = std::max<uint32_t>({h.ku, h.kv, 3});
    nurbs_cp *scratch = (nurbs_cp *)obj->work, *res = scratch + m;
    const surf_cache *c = obj->cache;
    if (qb == SURF_Q_DU || qb == SURF_Q_DUU)
        rc = nurbs_rec_surf_eval_du(db_store(), obj->entity, uv->x, (int)c->span_u, uv->y,
                                    (int)c->span_v, 2, scratch, res);
    else
        rc = nurbs_rec_surf_eval_dv(db_store(), obj->entity, uv->x, (int)c->span_u, uv->y,
                                    (int)c->span_v, qb == SURF_Q_POINT ? 0 : 2, scratch, res);
    vec3 r[3];
    for (int k = 0; k < 3; k++)
        r[k] = qb == SURF_Q_POINT && k > 0 ? vec3{0, 0, 0} : vec3{res[k].x, res[k].y, res[k].z};
    return surf_nurbs_fill(obj, q, qb, r, rc, out);
}

/* Derivatives up to d of an in-memory surface on the given knot spans:
** the rows of the v span through the u span, then summed along v. The
** kernel's entry finds its own spans; this one serves the left-hand
** limits at a span boundary. */
static void surf_mem_derivs_span(const nurbs_surf *s, double u, int span_u, double v,
                                 int span_v, int d, vec3 *out)
{
    int p = (int)s->order_u - 1, q = (int)s->order_v - 1;
    int dim = d + 1, wf = !(s->state & NURBS_HOMOGENEOUS);
    double Nv[NURBS_MAX_ORDER][NURBS_MAX_ORDER];
    nurbs_basis_derivs(span_v, v, q, std::min(d, q), s->knots_v, Nv);
    nurbs_cp A[9] = {};
    nurbs_cp row[NURBS_MAX_ORDER];
    for (int r = 0; r <= q; r++) {
        const nurbs_cp *cps = s->net + (size_t)(span_v - q + r) * s->n_u;
        nurbs_curve_derivs4_span((int)s->n_u - 1, p, s->knots_u, cps, u, span_u, d, row, wf);
        for (int k = 0; k <= d; k++)
            for (int l = 0; l <= std::min(d, q); l++) {
                double b = Nv[l][r];
                nurbs_cp &a = A[k * dim + l];
                a.x += b * row[k].x;
                a.y += b * row[k].y;
                a.z += b * row[k].z;
                a.w += b * row[k].w;
            }
    }
    vec3 P[9];
    double W[9];
    for (int i = 0; i < dim * dim; i++) {
        P[i] = vec3{A[i].x, A[i].y, A[i].z};
        W[i] = A[i].w;
    }
    if (s->flags & NURBS_RATIONAL)
        nurbs_rat_surf_derivs(P, W, d, out);
    else
        std::memcpy(out, P, sizeof(vec3) * (size_t)(dim * dim));
}

static int surf_eval_mem(surf_obj *obj, int flags, const vec2 *uv, vec3 *out)
{
    int q = flags & 15, qb = 0, rc;
    if (surf_nurbs_entry(obj, flags, uv, &qb, &rc))
        return rc;
    int d = qb == SURF_Q_POINT ? 0 : 2;
    const surf_cache *c = obj->cache;
    vec3 D[9];
    rc = 0;
    if (c->key_flags & (SURF_Q_LEFT_U | SURF_Q_LEFT_V))
        surf_mem_derivs_span(obj->k.mem, uv->x, (int)c->span_u, uv->y, (int)c->span_v, d, D);
    else
        rc = nurbs_surf_eval_derivs(obj->k.mem, uv->x, uv->y, d, D);
    vec3 r[3] = {D[0], {0, 0, 0}, {0, 0, 0}};
    if (d == 2) {
        /* (k, l) at 3k + l: k times in u, l times in v */
        int u_dir = qb <= SURF_Q_DUU;
        r[1] = u_dir ? D[3] : D[1];
        r[2] = u_dir ? D[6] : D[2];
        int other = u_dir ? SURF_Q_DV : SURF_Q_DU;
        surf_cache_put(obj, other, u_dir ? &D[1] : &D[3], rc);
        surf_cache_put(obj, other + 1, u_dir ? &D[2] : &D[6], rc);
    }
    return surf_nurbs_fill(obj, q, qb, r, rc, out);
}
