/*
** curve_surf.cpp -- curves that live on a surface object: the iso-parameter
** curve, which evaluates a copy of the surface with one parameter fixed,
** and the curve through a surface at the (u, v) a parameter-space curve
** gives; plus the walk of several curves that sampling by turning angle
** shares one parameter over.
*/
#include <algorithm>
#include <cmath>
#include <cstring>

#include "curves/cstep.h"
#include "curves/curve.h"
#include "curves/curve_surf.h"
#include "curves/nurbs_rec.h"
#include "database/db_v.h"
#include "framework/mem.h"

void curve_init_iso(curve_obj *obj, const surf_obj *surf)
{
    obj->kind = CURVE_ON_SURF;
    obj->flags = 0;
    obj->off_d = 0.0;
    obj->spos = nullptr;
    obj->spans = nullptr;
    obj->span_m = obj->span_f = obj->span_mt = obj->span_last = 0;
    obj->iso_uv = vec2{0.0, 0.0};
    obj->iso_dir = 1;
    /* a copy of its own: the caller's object, its cache and tables stay untouched */
    obj->iso_surf = *surf;
    uint32_t kind = surf->kind, entity = surf->entity;
    surf_clear(&obj->iso_surf);
    obj->iso_surf.kind = kind;
    obj->iso_surf.entity = entity;
    obj->iso_surf.k = surf->k;
    obj->entity = entity;
}

void curve_init_uv_on_surf(curve_obj *obj, curve_obj *inner, surf_obj *surf)
{
    obj->kind = CURVE_UV_ON_SURF;
    obj->flags = 0;
    obj->off_d = 0.0;
    obj->spos = nullptr;
    obj->spans = nullptr;
    obj->span_m = obj->span_f = obj->span_mt = obj->span_last = 0;
    obj->inner = inner;
    obj->uv_surf = surf;
    obj->entity = 0;
}

int curve_set_iso(curve_obj *obj, const double *p, uint32_t dir)
{
    if (obj->kind != CURVE_ON_SURF)
        return -1;
    if (dir != obj->iso_dir) {
        obj->iso_dir = dir;
        surf_set_batch(&obj->iso_surf, dir == 1 ? 1 : 2);
        if (obj->flags & CURVE_OPEN)
            curve_span_table_build(obj);
    }
    obj->iso_uv = vec2{*p, *p};
    if (obj->cache)
        obj->cache->t = CURVE_KEY_EMPTY;
    return 0;
}

/* The surface pair with the curve parameter t in the varying place. */
static vec2 iso_pair(const curve_obj *obj, double t)
{
    vec2 uv = obj->iso_uv;
    if (obj->iso_dir == 1)
        uv.x = t;
    else
        uv.y = t;
    return uv;
}

int curve_eval_iso(curve_obj *obj, int flags, double *t, vec3 *out)
{
    int  q = flags & 15, along_u = obj->iso_dir == 1;
    vec2 uv = iso_pair(obj, *t);
    if (q == CURVE_Q_PREPARE) {
        obj->iso_uv = uv;
        uint32_t i = 0;
        curve_find_span(obj, *t, 1, &i);
        obj->cache->key_flags = 0;
        if ((flags & CURVE_Q_LEFT) && i >= 1 && obj->spans[i].knot == *t) {
            i--;
            obj->cache->key_flags = CURVE_Q_LEFT;
        }
        obj->cache->hint = obj->span_m ? obj->spans[i].index - 1 : 0;
        return 0;
    }
    int sq;
    switch (q) {
    case CURVE_Q_POINT: sq = SURF_Q_POINT; break;
    case CURVE_Q_D1: sq = along_u ? SURF_Q_DU : SURF_Q_DV; break;
    case CURVE_Q_D2: sq = along_u ? SURF_Q_DUU : SURF_Q_DVV; break;
    default: return -1;
    }
    if (flags & CURVE_Q_LEFT)
        sq |= along_u ? SURF_Q_LEFT_U : SURF_Q_LEFT_V;
    return surf_eval(&obj->iso_surf, sq, &uv, out);
}

/* A derived surface computes every quantity and both unit tangents at a
** new parameter, yet its point and partials along the curve are the
** wrapped surface's at the mapped parameter (the partials zero in a held
** cell): samples ask that surface for what they need and leave the
** curve's and the copy's caches as they are. Only over a bicubic record:
** its point is the same sums whichever derivatives come with it, so what
** the wrapped surface's cache holds from earlier questions cannot change
** a bit (another kind's point from a partial in v may differ from its
** point from one in u). The mapped parameter, or 0 to evaluate the usual
** way. */
static int curve_iso_inner(curve_obj *obj, double t, vec2 *in)
{
    surf_obj *s = &obj->iso_surf;
    if (obj->kind != CURVE_ON_SURF || s->kind != SURF_DERIVED || !s->cache || !s->k.der.inner ||
        (s->flags & SURF_OFFSET) || !obj->cache || obj->ext || (obj->flags & CURVE_OFFSET) ||
        (obj->cache->t == t && obj->cache->key_flags == 0))
        return 0;
    const surf_obj *w = s->k.der.inner;
    if (w->kind != SURF_NURBS || w->k.nrec.ku != 4 || w->k.nrec.kv != 4 || (w->flags & SURF_OFFSET))
        return 0;
    vec2 uv = iso_pair(obj, t);
    return !(uv.x == s->cache->u && uv.y == s->cache->v) && surf_map_to_inner(s, &uv, in) == 0;
}

/* The spans found last, u and v: an iso-line's samples keep to one span
** for a while. */
static uint32_t iso_span_hint[2];

/* A stored bicubic's point and partials of one direction (1 u, 0 v) up
** to d at an inner parameter, by the calls its object's evaluation makes
** on the spans it prepares, without its cache: a bicubic's point is the
** same bits whichever call gives it, and a partial is its direction's
** call's. 0 with *rc the call's result; -1 where the object holds no
** stored record with its span tables. */
static int iso_rec_eval(surf_obj *w, const vec2 *in, int d, int dir, vec3 *out, int *rc)
{
    if (!w->entity || !w->span[0].e || !w->span[1].e)
        return -1;
    uint32_t i = surf_span_at(w, 0, in->x, &iso_span_hint[0]);
    uint32_t j = surf_span_at(w, 1, in->y, &iso_span_hint[1]);
    nurbs_cp scratch[NURBS_MAX_ORDER], res[NURBS_MAX_ORDER];
    *rc = nurbs_rec_surf_eval_dir(db_store(), w->entity, in->x, (int)w->span[0].e[i].index - 1, in->y,
                                  (int)w->span[1].e[j].index - 1, d, scratch, res, dir);
    for (int k = 0; k <= d; k++)
        out[k] = vec3{res[k].x, res[k].y, res[k].z};
    return 0;
}

int curve_iso_point(curve_obj *obj, double t, vec3 *out, int *rc)
{
    vec2 in;
    if (!curve_iso_inner(obj, t, &in))
        return 0;
    /* asked alone, no derivatives come with the point */
    surf_obj *s = obj->iso_surf.k.der.inner;
    if (iso_rec_eval(s, &in, 0, 0, out, rc) == 0)
        return 1;
    int mode = 1;
    surf_get_batch(s, &mode);
    surf_set_batch(s, 0);
    *rc = surf_eval(s, SURF_Q_POINT, &in, out);
    surf_set_batch(s, mode);
    return 1;
}

int curve_iso_d2(curve_obj *obj, double t, vec3 *P, vec3 *D1, vec3 *D2)
{
    vec2 in;
    if (!curve_iso_inner(obj, t, &in))
        return 0;
    const surf_derived &d = obj->iso_surf.k.der;
    int along_u = obj->iso_dir == 1;
    vec2 uv = iso_pair(obj, t);
    const surf_map_entry &e = along_u ? d.umap[surf_map_find_key(d.umap, d.nu, uv.x)]
                                      : d.vmap[surf_map_find_key(d.vmap, d.nv, uv.y)];
    int q1 = along_u ? SURF_Q_DU : SURF_Q_DV;
    vec3 r[3];
    int rc = 0;
    if (e.flags & 1 ? iso_rec_eval(d.inner, &in, 0, 0, P, &rc) == 0
                    : iso_rec_eval(d.inner, &in, 2, along_u, r, &rc) == 0) {
        /* a held cell has no partials along the line */
        if (e.flags & 1) {
            *D1 = *D2 = vec3{0, 0, 0};
        } else {
            *P = r[0];
            *D1 = r[1];
            *D2 = r[2];
        }
        return 1;
    }
    /* in the derived evaluation's order: the point, then the partials */
    surf_eval(d.inner, SURF_Q_POINT, &in, P);
    if (e.flags & 1) {
        *D1 = *D2 = vec3{0, 0, 0};
    } else {
        surf_eval(d.inner, q1, &in, D1);
        surf_eval(d.inner, q1 + 1, &in, D2);
    }
    return 1;
}

/* The mixed partial S_uv at uv, by a central difference of S_u across v
** (one-sided at an edge of the surface's range): the surface object gives
** no mixed partial of its own. */
static int uv_surf_twist(surf_obj *surf, const vec2 *uv, vec3 *out)
{
    double box[4];
    if (surf_param_range(surf, box) != 0)
        return -1;
    double h = 1e-5 * (box[3] - box[1]);
    if (!(h > 0.0))
        return -1;
    double v0 = std::max(uv->y - h, box[1]), v1 = std::min(uv->y + h, box[3]);
    vec2 a{uv->x, v0}, b{uv->x, v1};
    vec3 sa, sb;
    if (v1 <= v0 || surf_eval(surf, SURF_Q_DU, &a, &sa) != 0 ||
        surf_eval(surf, SURF_Q_DU, &b, &sb) != 0)
        return -1;
    v3_sub(out, &sa, &sb);     /* sb - sa */
    v3_scale(out, 1.0 / (v1 - v0));
    return 0;
}

/* The derivatives by the chain rule through the inner (u, v) curve:
** C' = S_u u' + S_v v' and C'' = S_uu u'^2 + 2 S_uv u' v' + S_vv v'^2 +
** S_u u'' + S_v v''. A unit-length inner derivative would give the curve
** a speed that is not its own, and lengths along it would be wrong. */
int curve_eval_uv_on_surf(curve_obj *obj, int flags, double *t, vec3 *out)
{
    int q = flags & 15;
    if (q == CURVE_Q_PREPARE)
        return 0;
    if (!obj->inner || !obj->uv_surf)
        return -1;
    double tt = *t;
    vec3   pi;
    if (curve_eval(obj->inner, CURVE_Q_POINT, &tt, &pi) != 0)
        return -1;
    vec2 uv{pi.x, pi.y};
    if (q == CURVE_Q_POINT)
        return surf_eval(obj->uv_surf, SURF_Q_POINT, &uv, out);
    if (q != CURVE_Q_D1 && q != CURVE_Q_D2)
        return -1;
    vec3 w, su, sv;
    tt = *t;
    if (curve_eval(obj->inner, CURVE_Q_D1, &tt, &w) != 0)
        return -1;
    int rc = surf_eval(obj->uv_surf, SURF_Q_DU, &uv, &su);
    rc |= surf_eval(obj->uv_surf, SURF_Q_DV, &uv, &sv);
    if (rc)
        return -1;
    if (q == CURVE_Q_D1) {
        v3_lincomb(out, &su, w.x, &sv, w.y);
        return 0;
    }
    vec3 w2, suu, svv, suv, r;
    tt = *t;
    if (curve_eval(obj->inner, CURVE_Q_D2, &tt, &w2) != 0 ||
        surf_eval(obj->uv_surf, SURF_Q_DUU, &uv, &suu) != 0 ||
        surf_eval(obj->uv_surf, SURF_Q_DVV, &uv, &svv) != 0 ||
        uv_surf_twist(obj->uv_surf, &uv, &suv) != 0)
        return -1;
    v3_lincomb(out, &suu, w.x * w.x, &svv, w.y * w.y);
    v3_lincomb(&r, &su, w2.x, &sv, w2.y);
    v3_add(out, out, &r);
    v3_add_scaled(out, out, &suv, 2.0 * w.x * w.y);
    return 0;
}

/* ---- spans, ranges, descriptor ---- */

int curve_surf_spans(curve_obj *obj)
{
    const curve_span_ent *src = nullptr;
    uint32_t              m = 0;
    curve_span_ent       *s;
    if (obj->kind == CURVE_ON_SURF) {
        const surf_span_table &st = obj->iso_surf.span[obj->iso_dir == 1 ? 0 : 1];
        m = st.n;
        if (m < 2 || !st.e)
            return -1;
        s = (curve_span_ent *)emalloc(m * (uint32_t)sizeof *s);
        for (uint32_t i = 0; i < m; i++)
            s[i] = {st.e[i].param, st.e[i].index};
    } else if (obj->kind == CURVE_UV_ON_SURF && obj->inner && obj->inner->spans) {
        src = obj->inner->spans;
        m = obj->inner->span_m;
        if (m < 2)
            return -1;
        s = (curve_span_ent *)emalloc(m * (uint32_t)sizeof *s);
        std::memcpy(s, src, m * sizeof *s);
    } else {
        return -1;
    }
    obj->spans = s;
    obj->span_m = m;
    curve_trim_spans(obj);
    return 0;
}

int curve_surf_range(curve_obj *obj, double out[2])
{
    if (obj->kind == CURVE_UV_ON_SURF)
        return obj->inner ? curve_param_range(obj->inner, out) : -1;
    double box[4];
    if (surf_param_range(&obj->iso_surf, box) != 0)
        return -1;
    int d = obj->iso_dir == 1 ? 0 : 1;
    out[0] = box[d];
    out[1] = box[d + 2];
    return 0;
}

int curve_surf_set_range(curve_obj *obj, double range[2])
{
    if (obj->kind == CURVE_UV_ON_SURF)
        return obj->inner ? curve_set_param_range(obj->inner, range) : -1;
    double box[4];
    if (surf_param_range(&obj->iso_surf, box) != 0)
        return -1;
    int d = obj->iso_dir == 1 ? 0 : 1;
    box[d] = range[0];
    box[d + 2] = range[1];
    if (surf_put_param_range(&obj->iso_surf, box) != 0)
        return -1;
    /* the surface's own trimmed tables follow its new range */
    if (obj->iso_surf.flags & SURF_OPEN)
        surf_spans_build(&obj->iso_surf);
    return 0;
}

int curve_surf_natural_range(curve_obj *obj, double out[2])
{
    if (obj->kind == CURVE_UV_ON_SURF)
        return obj->inner ? curve_natural_range(obj->inner, out) : -1;
    double c[4];
    if (surf_corner_params(&obj->iso_surf, c) != 0)
        return -1;
    int d = obj->iso_dir == 1 ? 0 : 1;
    out[0] = c[d];
    out[1] = c[d + 2];
    return 0;
}

int curve_surf_describe(curve_obj *obj, curve_desc *out)
{
    if (obj->kind == CURVE_UV_ON_SURF)
        return obj->inner ? curve_describe(obj->inner, out) : -1;
    surf_desc d{};
    if (surf_describe(&obj->iso_surf, &d) != 0)
        return -1;
    int u = obj->iso_dir == 1;
    *out = {d.kind == SURF_GRID ? 8u : 12u, u ? d.rational_u : d.rational_v,
            u ? d.one_u : d.one_v, u ? d.degree_u : d.degree_v, u ? d.count_u : d.count_v};
    return 0;
}

int curve_surf_span_scale(curve_obj *obj, uint32_t i, double h, double *scale)
{
    if (obj->kind != CURVE_ON_SURF)
        return -1;
    return surf_iso_tangent_scale(&obj->iso_surf, obj->iso_dir == 1 ? 1 : 2, &obj->iso_uv, i, 0,
                                  scale, h);
}

/* ---- a walk of several curves ---- */

int curve_sample_walk(curve_obj **curves, int count, double angle, double **list, uint32_t *n)
{
    cstep_walk w;
    if (cstep_begin_n(curves, count, angle, 0,
                      CSTEP_CROSS_BREAKS | CSTEP_PASS_G1 | CSTEP_ANGULAR, nullptr, &w) != 0)
        return -1;
    uint32_t cap = 50, cnt = 0;
    double  *p = (double *)emalloc(cap * (uint32_t)sizeof(double));
    double   t;
    while (cstep_next_n(curves, count, &w, nullptr, &t) == 0) {
        if (cnt == cap) {
            cap += 50;
            p = (double *)erealloc(p, cap * (uint32_t)sizeof(double));
        }
        p[cnt++] = t;
    }
    cstep_end_n(curves, count, &w);
    *list = p;
    *n = cnt;
    return 0;
}
