/*
** surf_derived.cpp -- derived surfaces: an inner surface object
** re-parametrised so that every crease (a boundary whose index step reaches
** the degree) becomes a gap of its own, SURF_GAP wide, in which the inner
** parameter stands still while the normal turns from one side's to the
** other's. An offset of such a surface fills each crease with a rolled
** strip. Also the iterator that carries an inner-parameter polyline across
** the gaps.
**
** Invariants:
**  1. A map starts with {start, start, 0} and ends with {end key, end
**     value, 0}; each crease adds {c, p, held} and {c + SURF_GAP, p, 0}.
**  2. Inside a held cell the point and the partial across it are constant
**     and zero; the normal blends the two one-sided partial directions.
**  3. Every derived query evaluates the inner object at the mapped
**     parameter, never the inner tables directly.
*/
#include <cstring>

#include "framework/mem.h"
#include "kernel/grid.h"
#include "surfaces/surf.h"
#include "surfaces/surf_int.h"

/* ---- maps ---- */

int surf_map_build(surf_obj *inner, surf_map_entry **map, uint32_t *count,
                   surf_span_table *spans, int dir, int mindeg)
{
    uint32_t n = 0;
    surf_span_count(inner, 0, dir, &n);
    if (n < 2 || !(inner->flags & SURF_OPEN))
        return -1;
    auto *m = (surf_map_entry *)emalloc((2 * n + 2) * (uint32_t)sizeof(surf_map_entry));
    auto *e = (surf_span_entry *)emalloc((2 * n + 2) * (uint32_t)sizeof(surf_span_entry));
    double p = 0;
    int step = 0;
    surf_span_param(inner, 0, 0, dir, &p);
    surf_span_mult(inner, 0, 0, dir, &step);
    uint32_t nm = 0, ns = 0;
    m[nm++] = surf_map_entry{p, p, 0};
    e[ns++] = surf_span_entry{p, (uint32_t)step};
    double c = p;
    for (uint32_t k = 1; k < n; k++) {
        surf_span_param(inner, k, 0, dir, &p);
        surf_span_mult(inner, k, 0, dir, &step);
        const surf_map_entry &L = m[nm - 1];
        c = p - L.value + L.key;
        e[ns] = surf_span_entry{c, e[ns - 1].index + (uint32_t)step};
        ns++;
        if (k == n - 1)
            break;
        if (step >= mindeg) {
            m[nm++] = surf_map_entry{c, p, 1};
            m[nm++] = surf_map_entry{c + SURF_GAP, p, 0};
            e[ns - 1].index -= 1;
            e[ns] = surf_span_entry{c + SURF_GAP, e[ns - 1].index + (uint32_t)step - 1};
            ns++;
        }
    }
    m[nm++] = surf_map_entry{c, p, 0};
    *map = m;
    *count = nm;
    *spans = surf_span_table{e, ns, 0, ns};
    return 0;
}

/* The cell k with e[k] <= t < e[k + 1], by key or by inner value. */
static int surf_map_find(const surf_map_entry *map, uint32_t count, double t, int by_value)
{
    auto at = [&](int i) { return by_value ? map[i].value : map[i].key; };
    int last = (int)count - 2;
    if (last <= 0 || t < at(0))
        return 0;
    if (t >= at(last))
        return last;
    int lo = 0, hi = last;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (t < at(mid))
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

int surf_map_find_key(const surf_map_entry *map, uint32_t count, double t)
{
    return surf_map_find(map, count, t, 0);
}

int surf_map_find_value(const surf_map_entry *map, uint32_t count, double t)
{
    return surf_map_find(map, count, t, 1);
}

static double surf_map_inner(const surf_map_entry *map, int cell, double t)
{
    const surf_map_entry &e = map[cell];
    return e.flags & 1 ? e.value : t - e.key + e.value;
}

int surf_map_to_inner(surf_obj *obj, const vec2 *uv, vec2 *inner)
{
    const surf_derived &d = obj->k.der;
    if (obj->kind != SURF_DERIVED || !d.umap || !d.vmap)
        return -1;
    int uc = surf_map_find_key(d.umap, d.nu, uv->x), vc = surf_map_find_key(d.vmap, d.nv, uv->y);
    *inner = vec2{surf_map_inner(d.umap, uc, uv->x), surf_map_inner(d.vmap, vc, uv->y)};
    return 0;
}

int surf_map_from_inner(surf_obj *obj, int ucell, int vcell, const vec2 *inner, vec2 *uv)
{
    const surf_derived &d = obj->k.der;
    if (obj->kind != SURF_DERIVED || !d.umap || !d.vmap)
        return -1;
    uv->x = inner->x - d.umap[ucell].value + d.umap[ucell].key;
    uv->y = inner->y - d.vmap[vcell].value + d.vmap[vcell].key;
    return 0;
}

int surf_gap_dir(surf_obj *inner, const surf_map_entry *entry, const vec2 *uv,
                 const vec2 *inneruv, int q, int dir, vec3 *out)
{
    vec3 lo, hi;
    surf_unit_tangent(inner, q | SURF_Q_LEFT, inneruv, &lo);
    surf_unit_tangent(inner, q, inneruv, &hi);
    double t = dir == 1 ? uv->x : uv->y;
    double w = (t - entry->key) / SURF_GAP;
    v3_scale(&lo, 1 - w);
    v3_add_scaled(out, &lo, &hi, w);
    return v3_unit(out) ? 0 : -1;
}

/* ---- evaluation ---- */

int surf_eval_derived(surf_obj *obj, int flags, const vec2 *uv, vec3 *out)
{
    int q = flags & 15;
    if (q == SURF_Q_PREPARE) {
        uint32_t ij[2];
        surf_prepare(obj, flags, uv, ij);
        return 0;
    }
    if (q > SURF_Q_CROSS)
        return -1;
    const surf_derived &d = obj->k.der;
    surf_obj *in = d.inner;
    uint32_t key = obj->cache->key_flags;
    int uc = surf_map_find_key(d.umap, d.nu, uv->x), vc = surf_map_find_key(d.vmap, d.nv, uv->y);
    /* a left-hand limit at a cell's start belongs to the cell before it */
    int left = 0;
    if ((key & SURF_Q_LEFT_U) && uc >= 1 && d.umap[uc].key == uv->x) {
        uc--;
        left |= SURF_Q_LEFT_U;
    }
    if ((key & SURF_Q_LEFT_V) && vc >= 1 && d.vmap[vc].key == uv->y) {
        vc--;
        left |= SURF_Q_LEFT_V;
    }
    vec2 iuv{surf_map_inner(d.umap, uc, uv->x), surf_map_inner(d.vmap, vc, uv->y)};
    vec3 r[7] = {};
    int rc[7] = {};
    rc[0] = surf_eval(in, left | SURF_Q_POINT, &iuv, &r[0]);
    vec3 dir[2];
    int rd[2];
    for (int k = 0; k < 2; k++) {
        const surf_map_entry &e = k ? d.vmap[vc] : d.umap[uc];
        int q1 = k ? SURF_Q_DV : SURF_Q_DU;
        if (!(e.flags & 1)) {
            rc[q1] = surf_eval(in, left | q1, &iuv, &r[q1]);
            rc[q1 + 1] = surf_eval(in, left | (q1 + 1), &iuv, &r[q1 + 1]);
            rd[k] = surf_unit_tangent(in, left | q1, &iuv, &dir[k]);
        } else {
            rd[k] = surf_gap_dir(in, &e, uv, &iuv, q1, k + 1, &dir[k]);
        }
    }
    v3_cross(&r[SURF_Q_CROSS], &r[SURF_Q_DU], &r[SURF_Q_DV]);
    rc[SURF_Q_CROSS] = rc[SURF_Q_DU] != 0 ? rc[SURF_Q_DU] : rc[SURF_Q_DV];
    v3_cross(&r[SURF_Q_NORMAL], &dir[0], &dir[1]);
    rc[SURF_Q_NORMAL] = rd[0] != 0 ? rd[0] : rd[1] != 0 ? rd[1] : v3_unit(&r[SURF_Q_NORMAL]) ? 0 : -1;
    if (d.attr & 1)
        v3_scale(&r[SURF_Q_NORMAL], -1.0);
    for (int k = 0; k <= SURF_Q_CROSS; k++)
        surf_cache_put(obj, k, &r[k], rc[k]);
    *out = r[q];
    return rc[q];
}

/* ---- the segment iterator ---- */

void surf_seg_iter_init(surf_seg_iter *it)
{
    std::memset(it, 0, sizeof *it);
}

int surf_seg_iter_add(surf_seg_iter *it, surf_obj *obj, const vec2 *inneruv)
{
    const surf_derived &d = obj->k.der;
    if (obj->kind != SURF_DERIVED || !d.umap || !d.vmap)
        return -1;
    if (it->state == 0)
        surf_param_range(d.inner, it->range);
    double u = inneruv->x, v = inneruv->y;
    u = u < it->range[0] ? it->range[0] : u > it->range[2] ? it->range[2] : u;
    v = v < it->range[1] ? it->range[1] : v > it->range[3] ? it->range[3] : v;
    int uc = surf_map_find_value(d.umap, d.nu, u), vc = surf_map_find_value(d.vmap, d.nv, v);
    if (it->state != 0 && it->state != 4)
        return -1;      /* the iterator still has points to give */
    int first = it->state == 0;
    (first ? it->au : it->bu) = u;
    (first ? it->av : it->bv) = v;
    (first ? it->a_ucell : it->b_ucell) = uc;
    (first ? it->a_vcell : it->b_vcell) = vc;
    it->state = first ? 1 : 2;
    return 0;
}

/* Moves A to where the step A -> B leaves A's cell rectangle and sets the
** cell steps to the next cells. */
static void surf_seg_iter_cross(surf_seg_iter *it, surf_obj *obj)
{
    const surf_derived &d = obj->k.der;
    double ulo = d.umap[it->a_ucell].value, uhi = d.umap[it->a_ucell + 1].value;
    double vlo = d.vmap[it->a_vcell].value, vhi = d.vmap[it->a_vcell + 1].value;
    it->ustep = it->vstep = 0;
    if (it->au < ulo || it->au > uhi || it->av < vlo || it->av > vhi) {
        int uc = surf_map_find_value(d.umap, d.nu, it->au), vc = surf_map_find_value(d.vmap, d.nv, it->av);
        if (uc != it->a_ucell || vc != it->a_vcell) {
            it->ustep = uc - it->a_ucell;
            it->vstep = vc - it->a_vcell;
            return;
        }
        it->au = it->au < ulo ? ulo : it->au > uhi ? uhi : it->au;
        it->av = it->av < vlo ? vlo : it->av > vhi ? vhi : it->av;
    }
    clip_win win;
    clip_window_get(ulo, uhi, vlo, vhi, &win);
    double x = it->bu, y = it->bv;
    int bit = clip_segment_win(it->au, it->av, &x, &y, &win);
    if (bit > 0) {
        it->au = x;
        it->av = y;
        it->ustep = bit == CLIP_RIGHT ? 2 : bit == CLIP_LEFT ? -2 : 0;
        it->vstep = bit == CLIP_ABOVE ? 2 : bit == CLIP_BELOW ? -2 : 0;
    }
    if (it->ustep == 0 && it->vstep == 0) {
        it->ustep = it->b_ucell - it->a_ucell;
        it->vstep = it->b_vcell - it->a_vcell;
    }
}

int surf_seg_iter_next(surf_seg_iter *it, surf_obj *obj, vec2 *uv)
{
    vec2 a{it->au, it->av};
    switch (it->state) {
    case 1:
        it->state = 4;
        return surf_map_from_inner(obj, it->a_ucell, it->a_vcell, &a, uv);
    case 2:
        if (it->a_ucell == it->b_ucell && it->a_vcell == it->b_vcell) {
            vec2 b{it->bu, it->bv};
            it->au = it->bu;
            it->av = it->bv;
            it->state = 4;
            return surf_map_from_inner(obj, it->b_ucell, it->b_vcell, &b, uv);
        }
        surf_seg_iter_cross(it, obj);
        it->state = 3;
        a = vec2{it->au, it->av};
        return surf_map_from_inner(obj, it->a_ucell, it->a_vcell, &a, uv);
    case 3:
        it->a_ucell += it->ustep;
        it->a_vcell += it->vstep;
        it->state = 2;
        return surf_map_from_inner(obj, it->a_ucell, it->a_vcell, &a, uv);
    default: return -1;
    }
}
