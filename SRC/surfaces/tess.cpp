/*
** tess.cpp -- trimmed surfaces into facets of the tool reference surface:
** the domain mesh, its refinement by chord height and normal angle, and
** the emission of each triangle on the side or sides the tool can reach.
**
** Invariants:
** 1. A face on the work list is examined until it is marked done; a face
**    that a split could not divide is marked done, never examined again.
** 2. A node has at most one point record per side; facets of a side that
**    meet at the node share it.
** 3. A failure other than Esc (a full store, a failed triangulation) fails
**    the whole surface: no mesh with a hole is handed on.
*/
#include "surfaces/tess.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

#include "curves/n_util.h"
#include "curves/nurbs_rec.h"
#include "database/db_v.h"
#include "display/view.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/safe.h"
#include "kernel/region.h"
#include "kernel/tri.h"
#include "surfaces/psolid.h"
#include "surfaces/surf.h"
#include "surfaces/surf_tri.h"
#include "surfaces/tess_mesh.h"
#include "surfaces/tess_vec.h"
#include "toolpath/tool_axis.h"
#include "toolpath/toolinfo.h"

static constexpr double TESS_DEG = std::numbers::pi / 180;
static constexpr uint32_t TESS_DOMAIN_CAP = 1000000;
static constexpr uint32_t TESS_PATCH_CROSSINGS = 5000;
static constexpr uint32_t TESS_MAX_DEPTH = 9;
static constexpr uint32_t TESS_DONE = 0xFFFFFFFFu;

/* Faces examined by both passes since the last Esc poll. */
static uint32_t tess_examined;

/* ---- payloads ---- */

static uint32_t tess_face_no(psolid_mesh *m, const psolid_face *f)
{
    return (uint32_t)(((const uint8_t *)f - m->faces.base) / m->faces.stride);
}

static psolid_face *tess_face_link(psolid_mesh *m, uint32_t link)
{
    return link ? psolid_face_at(m, link - 1) : nullptr;
}

/* ---- callbacks ---- */

static void tess_node_set_side(tess_node *n, const vec3 *axis)
{
    if (tv_len(n->normal) < 0.5) {
        n->flags |= TESS_NO_NORMAL;
        n->normal = *axis;
    }
    if (tv_dot(n->normal, *axis) < 0)
        n->flags |= TESS_AWAY;
}

/* The wrapped surface's parameter of a gapless derived one: one cell in
** each direction read straight, as surf_map_to_inner reads it. */
static int tess_to_inner(const tess_ctx *ctx, const vec2 *uv, vec2 *in)
{
    if (!ctx->one_cell)
        return surf_map_to_inner(ctx->surface, uv, in);
    *in = {uv->x - ctx->cell[0] + ctx->cell[1], uv->y - ctx->cell[2] + ctx->cell[3]};
    return 0;
}

/* A stored bicubic's inner parameter with the knot spans its object's
** cache would take there. */
struct tess_rec_at {
    vec2 uv;
    int  su, sv;
};

/* The spans found last, u and v: a patch's nodes and centroids come one
** near another, mostly in the span found last. */
static uint32_t tess_span_hint[2];

static void tess_rec_spans(surf_obj *in, const vec2 *uv, tess_rec_at *at)
{
    uint32_t i = surf_span_at(in, 0, uv->x, &tess_span_hint[0]);
    uint32_t j = surf_span_at(in, 1, uv->y, &tess_span_hint[1]);
    *at = {*uv, (int)in->span[0].e[i].index - 1, (int)in->span[1].e[j].index - 1};
}

/* The point and the partials of one direction (1 u, 0 v) up to d there:
** the evaluations the object makes, without its cache. */
static int tess_rec_eval(const surf_obj *in, const tess_rec_at *at, int d, int dir, vec3 *out)
{
    nurbs_cp scratch[NURBS_MAX_ORDER], res[NURBS_MAX_ORDER];
    int rc = nurbs_rec_surf_eval_dir(db_store(), in->entity, at->uv.x, at->su, at->uv.y, at->sv, d, scratch, res, dir);
    for (int k = 0; k <= d; k++)
        out[k] = vec3{res[k].x, res[k].y, res[k].z};
    return rc;
}

/* The point and the partials of both directions up to d (1 or 2) there:
** U[0..d] in u, V[1..d] in v, the bits of the two calls above. */
static int tess_rec_eval_uv(const surf_obj *in, const tess_rec_at *at, int d, vec3 *U, vec3 *V)
{
    nurbs_cp scratch[NURBS_MAX_ORDER], res[2 * 2 + 1];
    int rc = nurbs_rec_surf_eval_uv(db_store(), in->entity, at->uv.x, at->su, at->uv.y, at->sv, d, scratch, res);
    for (int k = 0; k <= d; k++)
        U[k] = vec3{res[k].x, res[k].y, res[k].z};
    for (int l = 1; l <= d; l++)
        V[l] = vec3{res[d + l].x, res[d + l].y, res[d + l].z};
    return rc;
}

/* A stored bicubic that a derived surface wraps without gaps: its
** quantities are the wrapped surface's at the mapped parameter. */
static int tess_stored_bicubic(surf_obj *in)
{
    return in && in->kind == SURF_NURBS && (in->flags & SURF_OPEN) && !(in->flags & SURF_OFFSET) &&
           in->entity && in->k.nrec.ku == 4 && in->k.nrec.kv == 4 && in->span[0].e && in->span[1].e;
}

/* A node of a gapless derived surface over a stored bicubic, read as the
** derived surface reads it: two evaluations, the normal from the unit
** partials. 0; -1 where a partial or the normal fails to unit (the whole
** way is then taken, with its searches near a degeneracy). */
static int tess_node_stored(const tess_ctx *ctx, const vec2 *uv, tess_node *n)
{
    vec2 in;
    vec3 U[3], V[3];
    tess_rec_at at;
    if (tess_to_inner(ctx, uv, &in) != 0)
        return -1;
    tess_rec_spans(ctx->inner, &in, &at);
    if (tess_rec_eval_uv(ctx->inner, &at, 2, U, V) != 0)
        return -1;
    vec3 du = U[1], dv = V[1], N;
    if (!v3_unit(&du) || !v3_unit(&dv))
        return -1;
    v3_cross(&N, &du, &dv);
    if (!v3_unit(&N))
        return -1;
    if (ctx->surface->k.der.attr & 1)
        v3_scale(&N, -1.0);
    n->point = U[0];
    n->normal = N;
    double l = tv_len(U[1]);
    n->su = (float)l;
    if (l >= 1e-8)
        n->ku = (float)std::min(std::fabs(v3_curvature(&U[1], &U[2])), ctx->cap);
    l = tv_len(V[1]);
    n->sv = (float)l;
    if (l >= 1e-8)
        n->kv = (float)std::min(std::fabs(v3_curvature(&V[1], &V[2])), ctx->cap);
    return 0;
}

void tess_node_eval(psolid_vertex *v, void *data, int)
{
    auto *ctx = (tess_ctx *)data;
    tess_node *n = tess_node_of(v);
    std::memset(n, 0, sizeof *n);
    vec2 uv = {v->x, v->y};
    if (ctx->stored && tess_node_stored(ctx, &uv, n) == 0) {
        tess_node_set_side(n, ctx->axis);
        return;
    }
    vec3 d1, d2;
    surf_eval(ctx->surface, SURF_Q_POINT, &uv, &n->point);
    surf_eval(ctx->surface, SURF_Q_NORMAL, &uv, &n->normal);
    surf_eval(ctx->surface, SURF_Q_DU, &uv, &d1);
    double l = tv_len(d1);
    n->su = (float)l;
    if (l >= 1e-8) {
        surf_eval(ctx->surface, SURF_Q_DUU, &uv, &d2);
        n->ku = (float)std::min(std::fabs(v3_curvature(&d1, &d2)), ctx->cap);
    }
    surf_eval(ctx->surface, SURF_Q_DV, &uv, &d1);
    l = tv_len(d1);
    n->sv = (float)l;
    if (l >= 1e-8) {
        surf_eval(ctx->surface, SURF_Q_DVV, &uv, &d2);
        n->kv = (float)std::min(std::fabs(v3_curvature(&d1, &d2)), ctx->cap);
    }
    tess_node_set_side(n, ctx->axis);
}

static void tess_node_copy(psolid_vertex *v, void *data, int)
{
    auto *ctx = (tess_ctx *)data;
    tess_node *n = tess_node_of(v);
    std::memset(n, 0, sizeof *n);
    n->point = ctx->pend_point;
    n->normal = ctx->pend_normal;
    n->flags = ctx->pend_flags;
}

void tess_edge_init(psolid_edge *e, void *)
{
    *tess_edge_of(e) = {-FLT_MAX, 0, 0};
}

void tess_face_depth(psolid_face *parent, psolid_face *child, void *)
{
    uint32_t d = tess_face_of(parent)->depth + 1;
    tess_face_of(parent)->depth = d;
    tess_face_of(child)->depth = d;
    tess_face_of(parent)->centre = tess_face_of(child)->centre = 0;
}

static void tess_install(psolid_mesh *dom, tess_ctx *ctx, psolid_vertex_fn node_cb)
{
    psolid_set_vertex_cb(dom, node_cb, ctx);
    psolid_set_edge_cb(dom, tess_edge_init, ctx);
    psolid_set_split_cb(dom, tess_face_depth, ctx);
}

/* ---- the work list ---- */

static void tess_list_unlink(psolid_mesh *m, psolid_face *f, tess_list *list)
{
    tess_face_m *p = tess_face_of(f);
    uint32_t self = tess_face_no(m, f) + 1;
    psolid_face *prev = p->prev != TESS_DONE ? tess_face_link(m, p->prev) : nullptr;
    psolid_face *next = tess_face_link(m, p->next);
    /* a done face's prev is lost: find it from the head */
    if (p->prev == TESS_DONE && list->head != self)
        for (psolid_face *g = tess_face_link(m, list->head); g; g = tess_face_link(m, tess_face_of(g)->next))
            if (tess_face_of(g)->next == self) {
                prev = g;
                break;
            }
    if (prev)
        tess_face_of(prev)->next = p->next;
    else
        list->head = p->next;
    if (next) {
        if (tess_face_of(next)->prev != TESS_DONE)
            tess_face_of(next)->prev = prev ? tess_face_no(m, prev) + 1 : 0;
    } else
        list->tail = prev ? tess_face_no(m, prev) + 1 : 0;
}

static void tess_list_insert(psolid_mesh *m, psolid_face *f, psolid_face *after, tess_list *list)
{
    tess_face_m *p = tess_face_of(f);
    uint32_t self = tess_face_no(m, f) + 1;
    if (!after)
        after = tess_face_link(m, list->tail);
    if (!after) {
        p->prev = p->next = 0;
        list->head = list->tail = self;
        return;
    }
    tess_face_m *a = tess_face_of(after);
    p->prev = tess_face_no(m, after) + 1;
    p->next = a->next;
    psolid_face *next = tess_face_link(m, a->next);
    if (next) {
        if (tess_face_of(next)->prev != TESS_DONE)
            tess_face_of(next)->prev = self;
    } else
        list->tail = self;
    a->next = self;
}

void tess_list_build(psolid_mesh *dom, tess_list *list, int relink)
{
    if (relink) {
        uint32_t prev = 0;
        for (uint32_t l = list->head; l; l = tess_face_of(tess_face_link(dom, l))->next) {
            tess_face_of(tess_face_link(dom, l))->prev = prev;
            prev = l;
        }
        return;
    }
    list->head = list->tail = 0;
    uint32_t n = psolid_face_count(dom);
    for (uint32_t i = 0; i < n; i++) {
        psolid_face *f = psolid_face_at(dom, i);
        tess_face_of(f)->depth = 0;
        tess_list_insert(dom, f, nullptr, list);
    }
}

static void tess_list_done(psolid_face *f) { tess_face_of(f)->prev = TESS_DONE; }

/* ---- triangles ---- */

struct tess_tri {
    psolid_half   *h[3];      /* edge k runs from node k to node k + 1 */
    psolid_vertex *v[3];
    double         max;       /* chord: largest A; angles: largest A */
    double         max_b;
    int            chosen;    /* chord: the edge split; angles: edge of max */
    int            worst_b;
    int            longest;   /* chord: the longest edge in the metric */
};

static int tess_tri_ring(psolid_face *f, tess_tri *t)
{
    if (!f->half)
        return -1;
    psolid_half *h = f->half;
    for (int k = 0; k < 3; k++) {
        t->h[k] = h;
        t->v[k] = psolid_half_start(h);
        h = h->next;
    }
    return h == f->half ? 0 : -1;
}

static int tess_done(const psolid_face *f) { return tess_face_of(f)->prev == TESS_DONE; }

/* The face on the other side of a half-edge, or none for a loop. */
static psolid_face *tess_across(const psolid_half *h)
{
    auto *g = (psolid_face *)psolid_half_twin(h)->container;
    return g && g->kind == PSOLID_FACE ? g : nullptr;
}

/* ---- chord pass ---- */

/* The height of the arc the offset point runs on where the normal turns
** from a's to b's: offset (1 - cos(angle / 2)), the half angle's cosine
** from the whole one's. */
static double tess_offset_turn(const tess_ctx *ctx, const tess_node *a, const tess_node *b)
{
    if (ctx->offset == 0 || ((a->flags | b->flags) & TESS_NO_NORMAL))
        return 0;
    const double c = std::clamp(tv_dot(a->normal, b->normal), -1.0, 1.0);
    return std::fabs(ctx->offset) * (1 - std::sqrt((1 + c) / 2));
}

/* The edge's parameter steps as the surface moves along them. Across a
** crease's gap the point stands still while the parameter runs on, and the
** gap's width is one parameter length whatever the part's size: on a small
** part whose parameter goes with its size it would count as many times the
** part's length. The wrapped surface's steps leave the gaps out. */
static vec2 tess_edge_step(const tess_ctx *ctx, const psolid_vertex *a, const psolid_vertex *b)
{
    vec2 pa = {a->x, a->y}, pb = {b->x, b->y}, ia, ib;
    if (ctx->surface && ctx->surface->kind == SURF_DERIVED && tess_to_inner(ctx, &pa, &ia) == 0 &&
        tess_to_inner(ctx, &pb, &ib) == 0)
        return {ib.x - ia.x, ib.y - ia.y};
    return {pb.x - pa.x, pb.y - pa.y};
}

static void tess_edge_chord(const tess_ctx *ctx, const psolid_vertex *c, const psolid_vertex *a,
                            const psolid_vertex *b, tess_edge_m *out)
{
    const tess_node *na = tess_node_of(a), *nb = tess_node_of(b), *nc = tess_node_of(c);
    const vec2 step = tess_edge_step(ctx, a, b);
    float du = (float)step.x, dv = (float)step.y;
    double lu = std::max(std::fabs(na->su * du), std::fabs(nb->su * du));
    double lv = std::max(std::fabs(na->sv * dv), std::fabs(nb->sv * dv));
    double dev = 0;
    for (const tess_node *x : {na, nb, nc}) {
        const float L[2] = {std::fabs(x->su * du), std::fabs(x->sv * dv)};
        const float K[2] = {x->ku, x->kv};
        for (int d = 0; d < 2; d++) {
            if (K[d] <= 1e-8)
                continue;
            double R = 1.0 / K[d], h = L[d] / 2.0, D = R * R - h * h;
            double s = D > 0 ? R - std::sqrt(D) : R + (h - R) * 1e-4;
            dev = std::max(dev, s);
        }
    }
    vec3 C = tv_sub(nb->point, na->point);
    double half = tv_len(C) / 2;
    for (const tess_node *x : {na, nb}) {
        double w = tv_len(tv_cross(C, x->normal)), h = std::fabs(tv_dot(C, x->normal));
        if (h > 1e-6 * half)
            dev = std::max(dev, (h * h + w * w) / (2 * h) - (w / h) * half);
    }
    dev = std::min(dev, std::sqrt(lu * lu + lv * lv));
    /* The facets follow the offset surface, whose chord height grows with
    ** the offset by up to 1 + offset x curvature: bound that, not the
    ** surface's own. The iso-lines' curvature misses a twist (straight
    ** lines whose normals turn along them): there the offset's own arc,
    ** offset (1 - cos(angle / 2)) for the angle the normal turns, is added
    ** to the surface's chord height. */
    double k = std::max({na->ku, na->kv, nb->ku, nb->kv});
    dev = std::max(dev * (1 + std::fabs(ctx->offset) * k), dev + tess_offset_turn(ctx, na, nb));
    *out = {(float)dev, (float)lu, (float)lv, std::hypot((float)lu, (float)lv)};
}

/* A point or first derivative for the centroid test. A derived surface
** computes every quantity and both unit tangents at each new parameter;
** where no gap holds a parameter, its point and derivatives are the wrapped
** surface's at the mapped parameter, so these are asked of that surface. */
static void tess_centre_eval(const tess_ctx *ctx, int q, const vec2 *uv, vec3 *out)
{
    vec2 in;
    if (ctx->inner && tess_to_inner(ctx, uv, &in) == 0)
        surf_eval(ctx->inner, q, &in, out);
    else
        surf_eval(ctx->surface, q, uv, out);
}

/* The wrapped surface of a derived one none of whose cells holds a
** parameter, else NULL. */
static surf_obj *tess_gapless_inner(surf_obj *s)
{
    if (s->kind != SURF_DERIVED || !s->k.der.umap || !s->k.der.vmap || !s->k.der.inner)
        return nullptr;
    const surf_derived &d = s->k.der;
    for (uint32_t i = 0; i < d.nu; i++)
        if (d.umap[i].flags & 1)
            return nullptr;
    for (uint32_t i = 0; i < d.nv; i++)
        if (d.vmap[i].flags & 1)
            return nullptr;
    return d.inner;
}

/* Each second partial is a spline whose points, the net's differences
** over their knot widths, hold it in their hull. */
int tess_stored_bounds(const surf_obj *in, tess_ctx *ctx)
{
    ctx->bounded = 0;
    const auto *R = (const uint8_t *)parr_addr(db_store(), in->entity + ENT_HDR);
    if (!R)
        return -1;
    uint16_t h[4], flags;
    std::memcpy(h, R, sizeof h);
    std::memcpy(&flags, R + 40, 2);
    const size_t nu = h[2], nv = h[3];
    if (h[0] != 4 || h[1] != 4 || nu < 4 || nv < 4)
        return -1;
    auto at = [](const uint8_t *p) {
        double x;
        std::memcpy(&x, p, sizeof x);
        return x;
    };
    const uint8_t *KU = R + NREC_SURF_HDR, *KV = KU + 8 * (4 + nu), *C = KV + 8 * (4 + nv), *W = C + 24 * nu * nv;
    if (flags & NURBS_RATIONAL)
        for (size_t k = 0; k < nu * nv; k++)
            if (at(W + 8 * k) != 1.0)
                return -1;
    auto P = [&](size_t i, size_t j) {
        const uint8_t *e = C + 24 * (j * nu + i);
        return vec3{at(e), at(e + 8), at(e + 16)};
    };
    /* the first differences in u (i, j) and in v (i, j) over the widths
    ** t[i + 4] - t[i + 1], the second over t[i + 4] - t[i + 2] */
    auto width = [&](const uint8_t *K, size_t i, int lo) { return at(K + 8 * (i + 4)) - at(K + 8 * (i + lo)); };
    auto Du = [&](size_t i, size_t j) { return tv_mul(tv_sub(P(i + 1, j), P(i, j)), 3 / width(KU, i, 1)); };
    auto Dv = [&](size_t i, size_t j) { return tv_mul(tv_sub(P(i, j + 1), P(i, j)), 3 / width(KV, j, 1)); };
    for (size_t i = 0; i + 1 < nu; i++)
        if (!(width(KU, i, 1) > 0) || (i + 2 < nu && !(width(KU, i, 2) > 0)))
            return -1;
    for (size_t j = 0; j + 1 < nv; j++)
        if (!(width(KV, j, 1) > 0) || (j + 2 < nv && !(width(KV, j, 2) > 0)))
            return -1;
    double m[3] = {0, 0, 0}, pmax = 0;
    for (size_t j = 0; j < nv; j++)
        for (size_t i = 0; i < nu; i++) {
            pmax = std::max(pmax, tv_len(P(i, j)));
            if (i + 2 < nu)
                m[0] = std::max(m[0], tv_len(tv_mul(tv_sub(Du(i + 1, j), Du(i, j)), 2 / width(KU, i, 2))));
            if (i + 1 < nu && j + 1 < nv)
                m[1] = std::max(m[1], tv_len(tv_mul(tv_sub(Du(i, j + 1), Du(i, j)), 3 / width(KV, j, 1))));
            if (j + 2 < nv)
                m[2] = std::max(m[2], tv_len(tv_mul(tv_sub(Dv(i, j + 1), Dv(i, j)), 2 / width(KV, j, 2))));
        }
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(m[k]))
            return -1;
    for (int k = 0; k < 3; k++)
        ctx->m2[k] = m[k] * (1 + 1e-6);
    ctx->dom[0] = at(KU + 24);
    ctx->dom[1] = at(KV + 24);
    ctx->dom[2] = at(KU + 8 * nu);
    ctx->dom[3] = at(KV + 8 * nv);
    /* an evaluation's basis rounds as its parameter's differences from the
    ** knots do against the narrowest span: far beyond the arithmetic's
    ** own where the knots lie far from 0 */
    double kmax = 0, wmin = DBL_MAX;
    for (const auto &[K, n] : {std::pair{KU, nu}, std::pair{KV, nv}})
        for (size_t i = 0; i + 1 < n + 4; i++) {
            kmax = std::max(kmax, std::fabs(at(K + 8 * i)));
            double wd = at(K + 8 * (i + 1)) - at(K + 8 * i);
            if (wd > 0)
                wmin = std::min(wmin, wd);
        }
    ctx->rel = 1e-12 + 1024 * DBL_EPSILON * kmax / wmin;
    ctx->slack = ctx->rel * pmax;
    ctx->bounded = std::isfinite(pmax) && std::isfinite(kmax) && wmin < DBL_MAX && std::isfinite(ctx->slack);
    return ctx->bounded ? 0 : -1;
}

/* An upper bound on the height tess_centre_chord measures from the point
** it evaluates at the stepped inner parameter b, taken from the point and
** the partials at the centroid's a instead: the step's Taylor remainder
** and the rounding of both ways added to the first-order point's height.
** DBL_MAX where the bounds do not hold. */
static double tess_centre_bound(const tess_ctx *ctx, const vec2 &a, const vec2 &b, const vec3 &P, const vec3 &Su,
                                const vec3 &Sv, const vec3 &L, const vec3 &w, double lw)
{
    const double *d = ctx->dom;
    if (!ctx->bounded || !(lw > 0) || !(a.x >= d[0] && a.x <= d[2] && a.y >= d[1] && a.y <= d[3]) ||
        !(b.x >= d[0] && b.x <= d[2] && b.y >= d[1] && b.y <= d[3]))
        return DBL_MAX;
    double du = b.x - a.x, dv = b.y - a.y;
    vec3 T = tv_add(P, tv_add(tv_mul(Su, du), tv_mul(Sv, dv))), e = tv_sub(T, L);
    double h = std::fabs(tv_dot(e, w)) / lw;
    double r = 0.5 * (ctx->m2[0] * du * du + 2 * ctx->m2[1] * std::fabs(du * dv) + ctx->m2[2] * dv * dv);
    double round = ctx->slack + ctx->rel * (tv_len(Su) * std::fabs(du) + tv_len(Sv) * std::fabs(dv) + tv_len(e));
    return (h + r + round) * (1 + 1e-9);
}

/* The surface's height over the facet's centroid, grown as the edges' for
** the offset: the edges' estimates miss the bulge of a saddle's interior,
** where no edge runs along the twist. The surface point is the one at the
** parameter centroid moved by one step to lie over the facet's centroid.
** Over a bounded stored bicubic, a bound that keeps within tol stands for
** the height (the face is done either way, and nothing reads it after). */
static double tess_centre_chord(const tess_ctx *ctx, const tess_tri *t, double tol)
{
    const tess_node *n[3] = {tess_node_of(t->v[0]), tess_node_of(t->v[1]), tess_node_of(t->v[2])};
    vec2 uv = {(t->v[0]->x + t->v[1]->x + t->v[2]->x) / 3, (t->v[0]->y + t->v[1]->y + t->v[2]->y) / 3};
    vec3 P, Su, Sv, U[2], V[2];
    vec2 in, at_uv = {0, 0};
    /* over a stored bicubic: the wrapped surface's two evaluations short
    ** of the second partials, and the stepped point alone (a patch's rows
    ** and sums of one order do not depend on the orders above it) */
    int stored = ctx->stored && tess_to_inner(ctx, &uv, &in) == 0;
    tess_rec_at at;
    if (stored) {
        at_uv = in;
        tess_rec_spans(ctx->inner, &in, &at);
        tess_rec_eval_uv(ctx->inner, &at, 1, U, V);
        P = U[0], Su = U[1], Sv = V[1];
    } else {
        tess_centre_eval(ctx, SURF_Q_POINT, &uv, &P);
        tess_centre_eval(ctx, SURF_Q_DU, &uv, &Su);
        tess_centre_eval(ctx, SURF_Q_DV, &uv, &Sv);
    }
    vec3 L = tv_mul(tv_add(tv_add(n[0]->point, n[1]->point), n[2]->point), 1.0 / 3), D = tv_sub(L, P);
    vec3 w = tv_cross(tv_sub(n[1]->point, n[0]->point), tv_sub(n[2]->point, n[0]->point));
    double lw = tv_len(w), k = 0;
    for (const tess_node *x : n)
        k = std::max({k, (double)x->ku, (double)x->kv});
    const double grow = 1 + std::fabs(ctx->offset) * k;
    /* the offset's own bulge where the normals turn across the facet (a
    ** twist that no iso-line's curvature shows), at most offset (1 - the
    ** least cosine between two nodes' normals) */
    const bool turns = ctx->offset != 0 && !((n[0]->flags | n[1]->flags | n[2]->flags) & TESS_NO_NORMAL);
    const double least = std::min({tv_dot(n[0]->normal, n[1]->normal), tv_dot(n[1]->normal, n[2]->normal),
                                   tv_dot(n[2]->normal, n[0]->normal)});
    const double turn = turns ? std::fabs(ctx->offset) * (1 - std::clamp(least, -1.0, 1.0)) : 0;
    vec2 p_uv = uv;
    double a = tv_dot(Su, Su), b = tv_dot(Su, Sv), c = tv_dot(Sv, Sv), det = a * c - b * b;
    if (det > 1e-12 * a * c) {
        double bu = tv_dot(Su, D), bv = tv_dot(Sv, D);
        vec2 q = {uv.x + (bu * c - bv * b) / det, uv.y + (a * bv - b * bu) / det};
        /* no step: the point already asked (the surface's cache would give it) */
        if (q.x != uv.x || q.y != uv.y) {
            p_uv = q;
            if (stored && tess_to_inner(ctx, &q, &in) == 0) {
                /* within tol by the bound (the float the caller keeps
                ** rounds by far less than the margin): the point unasked */
                double bound = tess_centre_bound(ctx, at_uv, in, P, Su, Sv, L, w, lw) * grow;
                if ((bound + turn) * (1 + 1e-6) <= tol) {
#ifndef NDEBUG
                    vec3 X;
                    tess_rec_spans(ctx->inner, &in, &at);
                    tess_rec_eval(ctx->inner, &at, 0, 0, &X);
                    double hx = std::fabs(tv_dot(tv_sub(X, L), w)) / lw * grow;
                    assert(hx <= bound && std::max((float)hx, FLT_MIN) <= tol);
#endif
                    return bound + turn;
                }
                tess_rec_spans(ctx->inner, &in, &at);
                tess_rec_eval(ctx->inner, &at, 0, 0, &P);
            } else
                tess_centre_eval(ctx, SURF_Q_POINT, &q, &P);
        }
    }
    vec3 d = tv_sub(P, L);
    double h = lw > 0 ? std::fabs(tv_dot(d, w)) / lw : tv_len(d);
    if (!(turn > 0))
        return h * grow;
    /* the offset point there against the centroid of the nodes' */
    vec3 N, mean = tv_mul(tv_add(tv_add(n[0]->normal, n[1]->normal), n[2]->normal), 1.0 / 3);
    tess_centre_eval(ctx, SURF_Q_NORMAL, &p_uv, &N);
    if (tv_dot(N, mean) < 0)
        N = tv_mul(N, -1);
    vec3 o = tv_add(d, tv_mul(tv_sub(N, mean), ctx->offset));
    double ho = lw > 0 ? std::fabs(tv_dot(o, w)) / lw : tv_len(o);
    return std::max(h * grow, ho);
}

static int tess_face_chord(const tess_ctx *ctx, psolid_face *f, tess_tri *t)
{
    if (tess_done(f) || tess_tri_ring(f, t) != 0)
        return -1;
    tess_edge_m *m[3];
    for (int k = 0; k < 3; k++) {
        m[k] = tess_edge_of(t->h[k]->edge);
        if (m[k]->a == -FLT_MAX)
            tess_edge_chord(ctx, t->v[(k + 2) % 3], t->v[k], t->v[(k + 1) % 3], m[k]);
    }
    const float len[3] = {m[0]->len, m[1]->len, m[2]->len};
    int i = 0, j = 0;
    for (int k = 1; k < 3; k++) {
        if (m[k]->a > m[i]->a)
            i = k;
        if (len[k] > len[j])
            j = k;
    }
    t->max = m[i]->a;
    t->chosen = i;
    if (i != j) {
        double li = len[i], lj = len[j];
        if (li * lj > 1e-16 &&
            std::fabs((double)m[i]->b * m[j]->c - (double)m[i]->c * m[j]->b) / (li * lj) > 0.707)
            t->chosen = j;
    }
    t->longest = j;
    return 0;
}

/* A face whose edges keep within tol but whose interior does not splits
** its longest edge; the interior is measured once, and only then. */
static int tess_centre_over(const tess_ctx *ctx, psolid_face *f, tess_tri *t, double tol)
{
    float &centre = tess_face_of(f)->centre;
    if (centre == 0 && ctx->surface)
        centre = std::max((float)tess_centre_chord(ctx, t, tol), FLT_MIN);
    if (centre <= tol)
        return 0;
    t->max = centre;
    t->chosen = t->longest;
    return 1;
}

static int tess_dom_full(const psolid_mesh *m)
{
    return m->nfaces + 2 > m->face_cap || m->nedges + 3 > m->edge_cap || m->nverts + 1 > m->vert_cap;
}

/* Splits the edge at its parameter midpoint and its faces through the new
** node; the new faces go to the tail of the list. 0 when faces were made,
** 1 when none was (the face is then marked done), -1 when the store is full. */
static int tess_split(psolid_mesh *dom, psolid_face *f, psolid_edge *e, tess_list *list,
                      uint32_t *count)
{
    if (tess_dom_full(dom))
        return -1;
    vec2 mid = {(e->a->x + e->b->x) / 2, (e->a->y + e->b->y) / 2};
    int rc = psolid_insert_point(dom, e, &mid);
    uint32_t n = psolid_face_count(dom);
    for (uint32_t i = *count; i < n; i++)
        tess_list_insert(dom, psolid_face_at(dom, i), nullptr, list);
    int made = n > *count;
    *count = n;
    if (rc != 0 && tess_dom_full(dom))
        return -1;
    if (!made) {
        tess_list_done(f);
        return 1;
    }
    return 0;
}

static int tess_poll()
{
    if (++tess_examined >= 100) {
        tess_examined = 0;
        if (check_abort())
            return -1;
    }
    return 0;
}

/* A pass's verdict on one face: done, the neighbour g first, or split e. */
enum TESS_VERDICT { TESS_V_DONE, TESS_V_DEFER, TESS_V_SPLIT };

struct tess_pass {
    tess_ctx    *ctx;
    double       tol, a1, a2;
    psolid_face *g;
    psolid_edge *e;
    double       c1, c2;    /* the least cosines within a1 and a2 */
};

typedef int (*tess_judge_fn)(psolid_face *f, tess_pass *p);

/* Longest-error bisection over the work list. -1 Esc, -2 a full store. */
static int tess_walk(psolid_mesh *dom, tess_list *list, tess_judge_fn judge, tess_pass *p)
{
    uint32_t count = psolid_face_count(dom);
    psolid_face *f = tess_face_link(dom, list->head);
    while (f) {
        psolid_face *next = tess_face_link(dom, tess_face_of(f)->next);
        if (tess_poll() != 0)
            return -1;
        int v = judge(f, p);
        if (v == TESS_V_DONE) {
            tess_list_done(f);
            f = next;
        } else if (v == TESS_V_DEFER) {
            tess_list_unlink(dom, f, list);
            tess_list_insert(dom, f, p->g, list);
            f = next;
        } else {
            int rc = tess_split(dom, f, p->e, list, &count);
            if (rc < 0)
                return -2;
            if (rc > 0)
                f = tess_face_link(dom, tess_face_of(f)->next);
        }
    }
    return 0;
}

static int tess_judge_chord(psolid_face *f, tess_pass *p)
{
    tess_tri t, tg;
    if (tess_face_of(f)->depth >= TESS_MAX_DEPTH || tess_face_chord(p->ctx, f, &t) != 0 ||
        (t.max <= p->tol && !tess_centre_over(p->ctx, f, &t, p->tol)))
        return TESS_V_DONE;
    p->g = tess_across(t.h[t.chosen]);
    if (p->g && tess_face_chord(p->ctx, p->g, &tg) == 0 && tg.max > t.max)
        return TESS_V_DEFER;
    p->e = t.h[t.chosen]->edge;
    return TESS_V_SPLIT;
}

int tess_refine_chord(psolid_mesh *dom, tess_ctx *ctx, double tol, tess_list *list)
{
    tess_install(dom, ctx, tess_node_eval);
    tess_list_build(dom, list, 0);
    tess_pass p = {ctx, tol, 0, 0, nullptr, nullptr, 2, 2};
    return tess_walk(dom, list, tess_judge_chord, &p);
}

/* ---- angle pass ---- */

/* The cosine of the angle between the normals seen along the axis: 0
** with c set; 1 the angle is 0 (no normal, or both along the axis); 2 it
** is FLT_MAX (one along the axis). A normal counts as along the axis where
** the tool takes no side offset for it (tool_offset_dir, an angle): its
** point gets none, whichever way its last bits lean. A node a rounding off
** a crease on the axis (a torus's top circle) leans by that rounding over
** the part's size: on a small part it passed for one with a side, and the
** facets across the crease were left whole under a flat end's offset. */
static int tess_across_cos(const tess_node *a, const tess_node *b, const vec3 *axis, double *c)
{
    constexpr double NO_SIDE = 1e-4;
    if ((a->flags | b->flags) & TESS_NO_NORMAL)
        return 1;
    vec3 pa = tv_sub(a->normal, tv_mul(*axis, tv_dot(a->normal, *axis)));
    vec3 pb = tv_sub(b->normal, tv_mul(*axis, tv_dot(b->normal, *axis)));
    double la = tv_len(pa), lb = tv_len(pb);
    if (!(la > NO_SIDE * tv_len(a->normal)) && !(lb > NO_SIDE * tv_len(b->normal)))
        return 1;
    if (!(la > NO_SIDE * tv_len(a->normal)) || !(lb > NO_SIDE * tv_len(b->normal)))
        return 2;
    *c = tv_dot(pa, pb) / (la * lb);
    return 0;
}

double tess_normal_angle_across(const tess_node *a, const tess_node *b, const vec3 *axis)
{
    double c = 0;
    int k = tess_across_cos(a, b, axis, &c);
    return k == 1 ? 0 : k == 2 ? FLT_MAX : safe_acos(c);
}

static void tess_edge_angles(psolid_edge *e, const vec3 *axis)
{
    const tess_node *a = tess_node_of(e->a), *b = tess_node_of(e->b);
    tess_edge_m *m = tess_edge_of(e);
    m->a = (a->flags | b->flags) & TESS_NO_NORMAL ? 0.0f : (float)safe_acos(tv_dot(a->normal, b->normal));
    m->b = (float)tess_normal_angle_across(a, b, axis);
    m->c = 0;
}

/* Every edge unmeasured: the angles are taken when a face needs them. */
static void tess_edge_angles_reset(psolid_mesh *dom)
{
    uint32_t n = psolid_edge_count(dom);
    for (uint32_t i = 0; i < n; i++) {
        tess_edge_m *m = tess_edge_of(psolid_edge_at(dom, i));
        m->a = -FLT_MAX;
        m->c = 0;
    }
}

/* The pass compares an angle, held as a float, only with its limits and
** with other angles. Whether float(acos(x)) keeps within a limit is
** whether x reaches the least cosine that does, found once by bisection
** over the doubles (acos falls, and in these limits its neighbouring
** values lie many units of the last place apart): a face whose edges all
** keep within the limits that end its judgement is done without an acos.
** 2 where no cosine in (0, 1] keeps within the limit. */
struct tess_cos_limit {
    double angle, cos;
};

static double tess_cos_at_limit(double angle)
{
    static tess_cos_limit kept[2] = {{-1, 2}, {-1, 2}};
    for (const tess_cos_limit &k : kept)
        if (k.angle == angle)
            return k.cos;
    auto within = [angle](double x) { return (double)(float)safe_acos(x) <= angle; };
    double x = 2;
    if (within(1.0) && !within(0.0)) {
        uint64_t lo = 0, hi;   /* the bits of 0 (outside) and of 1 (within) */
        double one = 1.0;
        std::memcpy(&hi, &one, sizeof hi);
        while (hi - lo > 1) {
            uint64_t mid = lo + (hi - lo) / 2;
            double m;
            std::memcpy(&m, &mid, sizeof m);
            (within(m) ? hi : lo) = mid;
        }
        std::memcpy(&x, &hi, sizeof x);
    }
    kept[1] = kept[0];
    kept[0] = {angle, x};
    return x;
}

/* Whether an edge's angles keep within the limits: bit 0 the angle of the
** normals within a1, bit 1 the angle across within a1, bit 2 the angle of
** the normals within a2. -1 when only the angles can tell (a cosine
** safe_acos would refuse, or no limit cosine). */
static int tess_edge_within(const psolid_edge *e, const vec3 *axis, double a1, double a2, double c1, double c2)
{
    tess_edge_m *m = tess_edge_of(e);
    if (m->a != -FLT_MAX)
        return (m->a <= a1) | (m->b <= a1) << 1 | (m->a <= a2) << 2;
    if (m->c != 0)   /* told before, for the face on the other side */
        return (int)m->c - 1;
    if (c1 > 1 || c2 > 1)
        return -1;
    const tess_node *a = tess_node_of(e->a), *b = tess_node_of(e->b);
    const double margin = (double)1e-4f;
    int bits = 0;
    if ((a->flags | b->flags) & TESS_NO_NORMAL) {
        bits = 5;
    } else {
        double x = tv_dot(a->normal, b->normal);
        if (!(x >= -1.0 - margin && x <= 1.0 + margin))
            return -1;
        bits = (x >= c1) | (x >= c2) << 2;
    }
    double c = 0;
    int k = tess_across_cos(a, b, axis, &c);
    if (k == 0 && !(c >= -1.0 - margin && c <= 1.0 + margin))
        return -1;
    if (k == 1 || (k == 0 && c >= c1))
        bits |= 2;
    m->c = (float)(bits + 1);
    return bits;
}

static int tess_face_angles(psolid_face *f, const vec3 *axis, tess_tri *t)
{
    if (tess_done(f) || tess_tri_ring(f, t) != 0)
        return -1;
    t->max = t->max_b = -1.0;
    t->chosen = t->worst_b = 0;
    for (int k = 0; k < 3; k++) {
        tess_edge_m *m = tess_edge_of(t->h[k]->edge);
        if (m->a == -FLT_MAX)
            tess_edge_angles(t->h[k]->edge, axis);
        if (m->a > t->max) {
            t->max = m->a;
            t->chosen = k;
        }
        if (m->b > t->max_b) {
            t->max_b = m->b;
            t->worst_b = k;
        }
    }
    return 0;
}

static int tess_fold_test(const tess_node *a, const tess_node *b, const vec3 &n)
{
    if (tv_dot(a->normal, b->normal) >= -0.5)
        return 0;
    return tv_len(tv_cross(a->normal, n)) < 0.5 || tv_len(tv_cross(b->normal, n)) < 0.5;
}

static void tess_new_node_fold(const tess_tri *t, const tess_tri *g, tess_ctx *ctx)
{
    psolid_edge *e = t->h[t->chosen]->edge;
    const tess_node *a = tess_node_of(e->a), *b = tess_node_of(e->b);
    ctx->pend_point = tv_mul(tv_add(a->point, b->point), 0.5);
    ctx->pend_flags = (a->flags | b->flags) & TESS_FOLD;
    vec3 s = tv_add(a->normal, b->normal);
    const tess_node *o1 = tess_node_of(t->v[(t->chosen + 2) % 3]);
    const tess_node *o2 = g ? tess_node_of(g->v[(g->chosen + 2) % 3]) : o1;
    bool f1 = tv_dot(s, o1->normal) <= 0, f2 = tv_dot(s, o2->normal) <= 0;
    vec3 n;
    double ls = tv_len(s);
    if (ls < 0.017) {
        n = tv_cross(tv_cross(a->normal, tv_add(o1->normal, o2->normal)), a->normal);
        double l = tv_len(n);
        n = l > 0 ? tv_mul(n, 1 / l) : vec3{0, 0, 0};
    } else {
        n = tv_mul(s, (f1 ? -1 : 1) / ls);
    }
    if (tv_len(n) < 0.5 || f1 || f2) {
        n = *ctx->axis;
        ctx->pend_flags |= TESS_NO_NORMAL;
    }
    if (tv_dot(n, *ctx->axis) < 0)
        ctx->pend_flags |= TESS_AWAY;
    ctx->pend_normal = n;
}

static void tess_new_node_surface(const tess_tri *t, const tess_tri *g, tess_ctx *ctx)
{
    psolid_edge *e = t->h[t->chosen]->edge;
    const tess_node *a = tess_node_of(e->a), *b = tess_node_of(e->b);
    if ((a->flags | b->flags) & TESS_FOLD) {
        tess_new_node_fold(t, g, ctx);
        return;
    }
    vec2 uv = {(e->a->x + e->b->x) / 2, (e->a->y + e->b->y) / 2};
    surf_eval(ctx->surface, SURF_Q_NORMAL, &uv, &ctx->pend_normal);
    surf_eval(ctx->surface, SURF_Q_POINT, &uv, &ctx->pend_point);
    tess_node n{};
    n.normal = ctx->pend_normal;
    if (tess_fold_test(a, b, n.normal))
        n.flags = TESS_FOLD;
    tess_node_set_side(&n, ctx->axis);
    ctx->pend_normal = n.normal;
    ctx->pend_flags = n.flags;
}

/* 1 when every edge of the face keeps within the limits that make it
** done: the normals within a1, and across within a1 or the normals within
** a2 (tess_judge_angles's first test), told without the angles. */
static int tess_face_within(psolid_face *f, const tess_pass *p)
{
    tess_tri t;
    if (tess_done(f) || tess_tri_ring(f, &t) != 0)
        return 0;
    int all = 7;
    for (psolid_half *h : t.h) {
        int bits = tess_edge_within(h->edge, p->ctx->axis, p->a1, p->a2, p->c1, p->c2);
        if (bits < 0)
            return 0;
        all &= bits;
    }
    return (all & 1) && (all & 6);
}

static int tess_judge_angles(psolid_face *f, tess_pass *p)
{
    tess_tri t, tg;
    const vec3 *axis = p->ctx->axis;
    if (tess_face_of(f)->depth > TESS_MAX_DEPTH - 1)
        return TESS_V_DONE;
    if (tess_face_within(f, p)) {
#ifndef NDEBUG
        tess_tri x;
        assert(tess_face_angles(f, axis, &x) == 0 && x.max <= p->a1 && (x.max_b <= p->a1 || x.max <= p->a2));
#endif
        return TESS_V_DONE;
    }
    if (tess_face_angles(f, axis, &t) != 0)
        return TESS_V_DONE;
    int mode = 0;
    if (t.max <= p->a1) {
        if (t.max_b <= p->a1 || t.max <= p->a2)
            return TESS_V_DONE;
        mode = 1;
    }
    p->g = tess_across(t.h[t.chosen]);
    bool gm = p->g && tess_face_angles(p->g, axis, &tg) == 0;
    if (gm && (mode == 0 ? tg.max > t.max : (tg.max > p->a1 || (tg.max_b > t.max_b && tg.max > p->a2))))
        return TESS_V_DEFER;
    if (gm) {
        /* the node of g opposite the shared edge */
        for (int k = 0; k < 3; k++)
            if (tg.h[k]->edge == t.h[t.chosen]->edge)
                tg.chosen = k;
    }
    tess_new_node_surface(&t, gm ? &tg : nullptr, p->ctx);
    p->e = t.h[t.chosen]->edge;
    return TESS_V_SPLIT;
}

int tess_graph_pass(psolid_mesh *dom, double a1, double a2, double tol, tess_ctx *ctx, tess_list *list)
{
    tess_install(dom, ctx, tess_node_copy);
    tess_edge_angles_reset(dom);
    tess_pass p = {ctx, tol, a1, a2, nullptr, nullptr, tess_cos_at_limit(a1), tess_cos_at_limit(a2)};
    return tess_walk(dom, list, tess_judge_angles, &p);
}

/* ---- emission ---- */

struct tess_emit_env {
    tess_mesh      *mesh;
    const tool_rec *tool;
    const view_rec *plane;
};

static int tess_emit_side(const tess_emit_env *env, psolid_vertex *const v[3], uint32_t data, int back,
                          tess_point *out[3])
{
    for (int k = 0; k < 3; k++) {
        tess_node *n = tess_node_of(v[k]);
        if (!(n->flags & TESS_EMIT)) {
            n->front = n->back = nullptr;
            n->flags |= TESS_EMIT;
        }
        tess_point **slot = back ? &n->back : &n->front;
        if (!*slot) {
            vec3 d = back ? tv_mul(n->normal, -1) : n->normal, p, pw, dw;
            tool_offset_point(&p, n->point, d, 0, env->tool->dim4, env->tool->flat_radius);
            view_world_to_local(&p, &pw, env->plane);
            view_dir_world_to_local(&d, &dw, env->plane);
            *slot = tess_mesh_add_point(env->mesh, &pw, &dw);
            if (!*slot)
                return -1;
        }
        out[k] = *slot;
    }
    if (back)
        std::swap(out[0], out[2]);
    return tess_mesh_add_facet(env->mesh, out, data) ? 0 : -1;
}

/* 1 when every node's normal is its own and, turned to the side emitted
** first, faces the tool within 45 degrees. */
static int tess_faces_tool(const tess_emit_env *env, psolid_vertex *const v[3], int back)
{
    for (int k = 0; k < 3; k++) {
        const tess_node *n = tess_node_of(v[k]);
        if (n->flags & TESS_NO_NORMAL)
            return 0;
        vec3 nl;
        view_dir_world_to_local(&n->normal, &nl, env->plane);
        if (!((back ? -nl.z : nl.z) >= 0.7071))
            return 0;
    }
    return 1;
}

/* 1 when the triangle's surface points stand within a degree of upright
** in the tool plane: such a sliver covers no plan area, and over a surface
** that faces the tool its section pieces are upright steps below the
** facets around it. */
static int tess_on_edge(const tess_emit_env *env, psolid_vertex *const v[3])
{
    const vec3 &a = tess_node_of(v[0])->point, &b = tess_node_of(v[1])->point, &c = tess_node_of(v[2])->point;
    vec3 m = tv_cross(tv_sub(b, a), tv_sub(c, a)), ml;
    view_dir_world_to_local(&m, &ml, env->plane);
    double l = tv_len(ml);
    return l > 0 && std::fabs(ml.z) < 0.0175 * l;
}

static int tess_emit_face(const tess_emit_env *env, psolid_face *f, double tol, uint32_t data)
{
    tess_tri t;
    if (tess_tri_ring(f, &t) != 0)
        return 0;
    int down = 0;
    for (psolid_vertex *v : t.v)
        down += (tess_node_of(v)->flags & TESS_AWAY) != 0;
    int back = down > 1;
    if ((down == 0 || down == 3) && tess_on_edge(env, t.v) && tess_faces_tool(env, t.v, back))
        return 0;
    tess_point *c[3];
    if (tess_emit_side(env, t.v, data & 1, back, c) != 0)
        return -1;
    vec3 pa{c[0]->x, c[0]->y, c[0]->z}, pb{c[1]->x, c[1]->y, c[1]->z}, pc{c[2]->x, c[2]->y, c[2]->z};
    /* degenerate by its shape, not its size: |m| is taken against the
    ** longest edge squared, or a small part's facets all look degenerate */
    vec3 e0 = tv_sub(pb, pa), e1 = tv_sub(pc, pb), e2 = tv_sub(pa, pc);
    const double L2 = std::max({tv_dot(e0, e0), tv_dot(e1, e1), tv_dot(e2, e2)});
    vec3 m = tv_cross(e0, e1);
    double lm = tv_len(m);
    if (!(lm > 0) || lm < 1e-8 * L2)
        return 0;
    m = tv_mul(m, 1 / lm);
    vec3 na;
    view_dir_world_to_local(&tess_node_of(t.v[0])->normal, &na, env->plane);
    double d1 = tv_dot(m, na), d2 = m.z;
    bool other = std::fabs(d1) < 0.7071 || down == 1 || down == 2 || (((d1 < 0) ^ (d2 < 0)) ^ back);
    if (other && (down == 0 || down == 3) && tess_faces_tool(env, t.v, back)) {
        /* a facet on edge over a surface that faces the tool (a sliver
        ** fanned from a pole or along a seam): its back side lies the
        ** offset beneath the surface, where no tool reaches, and a section
        ** would drop onto it */
        return 0;
    }
    if (!other) {
        double w = std::hypot(m.x, m.y);   /* |Z x m| */
        if (w < 0.984808)
            return 0;
        double zmin = std::min({pa.z, pb.z, pc.z}), zmax = std::max({pa.z, pb.z, pc.z});
        other = std::fabs(d2 / w * (zmax - zmin)) < tol;
    }
    if (other && tess_emit_side(env, t.v, data & 1, !back, c) != 0)
        return -1;
    return 0;
}

int tess_emit_all(tess_mesh *mesh, psolid_mesh *dom, const tool_rec *tool, const view_rec *plane,
                  uint32_t data, double tol)
{
    tess_emit_env env = {mesh, tool, plane};
    uint32_t n = psolid_face_count(dom);
    for (uint32_t i = 0; i < n; i++)
        if (tess_emit_face(&env, psolid_face_at(dom, i), tol, data) != 0)
            return -1;
    return 0;
}

void tess_angle_limits(double *e1, double *e2, const tool_rec *tool, double tol)
{
    *e1 = *e2 = 15.1 * TESS_DEG;
    double r = tool->corner_radius, R = tool->radius;
    if (R >= 1e-8) {
        double a = std::min(15.1 * TESS_DEG, 4 * safe_acos(1 - tol / (r + R)));
        *e2 = a;
        if (r > 1e-8)
            *e1 = a;
    }
}

/* ---- the domain ---- */

struct tess_run {
    tess_mesh      *mesh;
    surf_obj       *surface;
    const tool_rec *tool;
    const view_rec *plane;
    const vec3     *axis;
    tess_ctx        ctx;
    double          tol;
    uint32_t        data;
};

/* An evaluated domain reuses the one the last surface left on the mesh:
** its pages are committed already, and a fresh domain's first touches of
** them cost small surfaces more per facet than large ones. */
static psolid_mesh *tess_domain_new(tess_run *run, int evaluated)
{
    if (!evaluated)
        return psolid_create(TESS_DOMAIN_CAP, 0, 0, 0);
    psolid_mesh *dom = run->mesh->domain;
    run->mesh->domain = nullptr;
    if (dom && psolid_reset(dom) != 0) {
        psolid_free(dom);
        dom = nullptr;
    }
    if (!dom)
        dom = psolid_create(TESS_DOMAIN_CAP, sizeof(tess_node), sizeof(tess_edge_m), sizeof(tess_face_m));
    if (dom) {
        psolid_set_vertex_cb(dom, tess_node_eval, &run->ctx);
        psolid_set_edge_cb(dom, tess_edge_init, &run->ctx);
    }
    return dom;
}

/* An evaluated domain is done with: kept on the mesh for the next one. */
static void tess_domain_done(tess_run *run, psolid_mesh *dom)
{
    if (run->mesh->domain) {
        psolid_free(dom);
        return;
    }
    psolid_index_park(dom);
    run->mesh->domain = dom;
}

static int tess_loop_fill(surf_tri_loop_ctx *s, surf_obj *surface, region *r, uint32_t i)
{
    if (region_src_select(r, (int32_t)i) != 0)
        return -1;
    surf_seg_iter it;
    surf_seg_iter_init(&it);
    int32_t n = region_src_pt_count(r);
    for (int32_t k = 0; k < n; k++) {
        vec2 p, q;
        if (region_src_get_pt(&p, r, k) != 0)
            return -1;
        if (surf_seg_iter_add(&it, surface, &p) != 0) {
            /* a surface without crease gaps: the point as it is */
            if (surf_tri_loop_add(s, &p) != 0)
                return -1;
            continue;
        }
        while (surf_seg_iter_next(&it, surface, &q) == 0)
            if (surf_tri_loop_add(s, &q) != 0)
                return -1;
    }
    return 0;
}

static int tess_domain_from_trim(psolid_mesh **out, tess_run *run, int mode)
{
    *out = nullptr;
    psolid_mesh *dom = tess_domain_new(run, mode == 0);
    if (!dom)
        return -1;
    double box[4];
    surf_param_range(run->surface, box);
    /* the last surface's region lends its point store, as the domain its own */
    region *r = run->mesh->trim;
    run->mesh->trim = nullptr;
    int built = psolid_index_create(dom, 1000, 0, box) == 0 &&
                (r ? region_rebuild(r, surf_entity(run->surface)) : region_build(1, surf_entity(run->surface), &r)) == 0;
    if (!built) {
        region_free(r);
        if (mode == 0)
            tess_domain_done(run, dom);
        else
            psolid_free(dom);
        return -1;
    }
    double eps = 1e-8 * std::max(box[2] - box[0], box[3] - box[1]);
    int rc = 0;
    uint32_t outer;
    for (int32_t k = 0; rc == 0 && region_outer_get(&outer, r, k) == 0; k++) {
        surf_tri_loop_ctx s = {dom, psolid_loop_begin(dom, 0), {0, 0}, 0, eps};
        if (!s.desc || tess_loop_fill(&s, run->surface, r, outer) != 0 || psolid_loop_close(dom, s.desc) != 0) {
            rc = -1;
            break;
        }
        uint32_t isl;
        for (int32_t after = -1; region_island_next(&isl, r, after, outer) == 0; after = (int32_t)isl) {
            surf_tri_loop_ctx si = {dom, psolid_loop_begin(dom, 1), {0, 0}, 0, eps};
            if (!si.desc || tess_loop_fill(&si, run->surface, r, isl) != 0) {
                rc = -1;
                break;
            }
            psolid_loop_close(dom, si.desc);   /* an island too small to hold a face is left out */
        }
    }
    if (run->mesh->trim) {
        region_free(r);
    } else {
        region_park(r);
        run->mesh->trim = r;
    }
    if (rc != 0) {
        if (mode == 0)
            tess_domain_done(run, dom);
        else
            psolid_free(dom);
        return -1;
    }
    *out = dom;
    return 0;
}

struct tess_walk_st {
    double            box[4];
    psolid_mesh      *dom;
    psolid_loop_desc *desc;
    int               failed;
};

static void tess_box_grow_cb(void *ctx, void *vertex)
{
    auto *s = (tess_walk_st *)ctx;
    auto *v = (psolid_vertex *)vertex;
    s->box[0] = std::min(s->box[0], v->x);
    s->box[1] = std::min(s->box[1], v->y);
    s->box[2] = std::max(s->box[2], v->x);
    s->box[3] = std::max(s->box[3], v->y);
}

static void tess_loop_add_cb(void *ctx, void *vertex)
{
    auto *s = (tess_walk_st *)ctx;
    auto *v = (psolid_vertex *)vertex;
    vec2 p = {v->x, v->y};
    if (!s->failed && psolid_loop_add(s->dom, s->desc, &p) != 0)
        s->failed = 1;
}

static int tess_domain_from_loop(psolid_mesh **out, double box[4], psolid_mesh *coarse, uint32_t face,
                                 tess_run *run)
{
    *out = nullptr;
    psolid_mesh *dom = tess_domain_new(run, 1);
    if (!dom)
        return -1;
    tess_walk_st s = {{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX}, dom, nullptr, 0};
    tri_face_visit_from(coarse, face, &s, tess_box_grow_cb);
    std::memcpy(box, s.box, sizeof s.box);
    if (psolid_index_create(dom, 1000, 0, box) != 0 || !(s.desc = psolid_loop_begin(dom, 0))) {
        tess_domain_done(run, dom);
        return -1;
    }
    tri_face_visit_from(coarse, face, &s, tess_loop_add_cb);
    if (psolid_loop_close(dom, s.desc) != 0 || s.failed) {
        tess_domain_done(run, dom);
        return -1;
    }
    *out = dom;
    return 0;
}

static int tess_insert_lines(psolid_mesh *dom, surf_obj *surface, uint32_t nu, uint32_t nv,
                             const double *us, const double *vs)
{
    return surf_tri_mesh_cut_iso(dom, surface, nu, nv, us, vs);
}

static int tess_domain_faces(psolid_mesh *dom) { return psolid_split_loops(dom, 3, 4); }

/* The patch's mesh from its cut domain: triangles, both passes, emission
** and the edge chains. -1 Esc, other non-zero a failure. */
static int tess_refine(psolid_mesh *dom, tess_run *run)
{
    const tool_rec *tool = run->tool;
    double a1 = 7.5 * TESS_DEG;
    double a2 = tool->flat_radius < run->tol ? 7.5 * TESS_DEG : 2 * TESS_DEG;
    double e1, e2;
    tess_angle_limits(&e1, &e2, tool, run->tol);
    psolid_index_park(dom);
    int rc = tri_mesh_faces(dom, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc != 0)
        return rc == -1 ? -1 : -2;
    tess_list list{};
    if ((rc = tess_refine_chord(dom, &run->ctx, run->tol, &list)) != 0)
        return rc;
    tess_list_build(dom, &list, 1);
    if ((rc = tess_graph_pass(dom, a1, a2, run->tol, &run->ctx, &list)) != 0)
        return rc;
    if (tess_emit_all(run->mesh, dom, tool, run->plane, run->data, run->tol) != 0)
        return -2;
    return edge_chains_emit(run->mesh, dom, tool, run->plane, run->axis, e1, e2, run->tol);
}

/* One domain from its loops to its facets; the domain is done with. */
static int tess_patch(psolid_mesh *dom, tess_run *run, uint32_t nu, uint32_t nv, double *us, double *vs)
{
    int rc = tess_insert_lines(dom, run->surface, nu, nv, us, vs);
    efree_any(us);
    efree_any(vs);
    if (rc == 0 && tess_domain_faces(dom) != 0)
        rc = -2;
    if (rc == 0)
        rc = tess_refine(dom, run);
    tess_domain_done(run, dom);
    return rc;
}

static double *tess_pick(const double *all, uint32_t n, uint32_t parts)
{
    auto *out = (double *)emalloc(std::max<uint32_t>(parts, 1) * (uint32_t)sizeof(double));
    for (uint32_t k = 1; k < parts; k++)
        out[k - 1] = all[(uint64_t)n * k / parts];
    return out;
}

uint32_t tess_patch_count(uint32_t nu, uint32_t nv) { return nu * nv / TESS_PATCH_CROSSINGS + 1; }

void tess_patch_lines(uint32_t nu, uint32_t nv, uint32_t *pu, uint32_t *pv)
{
    uint32_t n = tess_patch_count(nu, nv);
    uint32_t m = std::max<uint32_t>((uint32_t)(std::sqrt(std::fabs((double)nu * nv)) / std::sqrt((double)n)), 1);
    *pu = std::max<uint32_t>((nu + m / 2) / m, 1);
    *pv = std::max<uint32_t>((nv + m / 2) / m, 1);
}

static int tess_patches(tess_run *run, uint32_t nu, uint32_t nv, double *us, double *vs)
{
    psolid_mesh *coarse;
    if (tess_domain_from_trim(&coarse, run, 1) != 0) {
        efree_any(us);
        efree_any(vs);
        return -1;
    }
    uint32_t pu, pv;
    tess_patch_lines(nu, nv, &pu, &pv);
    double *cu = tess_pick(us, nu, pu), *cv = tess_pick(vs, nv, pv);
    efree_any(us);
    efree_any(vs);
    int rc = tess_insert_lines(coarse, run->surface, pu - 1, pv - 1, cu, cv);
    efree_any(cu);
    efree_any(cv);
    if (rc == 0 && psolid_split_patches(coarse) != 0)
        rc = -2;
    uint32_t nf = rc == 0 ? psolid_face_count(coarse) : 0;
    for (uint32_t i = 0; i < nf && rc == 0; i++) {
        psolid_face *f = psolid_face_at(coarse, i);
        if (!f->half)
            continue;
        psolid_mesh *patch;
        double box[4];
        uint32_t pnu, pnv;
        double *pus, *pvs;
        if (tess_domain_from_loop(&patch, box, coarse, i, run) != 0) {
            rc = -2;
            break;
        }
        if (surf_tri_params_range(run->surface, box, 3, run->tol, run->data, &pnu, &pnv, &pus, &pvs) != 0) {
            tess_domain_done(run, patch);
            rc = -2;
            break;
        }
        rc = tess_patch(patch, run, pnu, pnv, pus, pvs);
        msg_prompt2(1144, (int)(100 * (i + 1) / nf));
        msg_prompt_show();
    }
    msg_prompt2_text("%s", "");
    psolid_free(coarse);
    return rc;
}

/* The lines along the iso-lines' curvature leave a twisted patch (straight
** iso-lines, the normal turning between them) one cell: its diagonals bow
** from the surface by a quarter of the twist, S00 - S10 - S01 + S11, along
** the normal, far beyond what the refinement's depth can bring within the
** tolerance. Every cell is then cut into m x m, m the least that brings
** the worst bow within 64 tol, which the refinement takes down. */
static int tess_twist_lines(surf_obj *s, double tol, uint32_t *nu, uint32_t *nv, double **us, double **vs)
{
    if (*nu < 2 || *nv < 2 || !(tol > 0))
        return 0;
    double worst = 0;
    for (uint32_t i = 0; i + 1 < *nu; i++)
        for (uint32_t j = 0; j + 1 < *nv; j++) {
            vec3 p[4], n;
            for (int k = 0; k < 4; k++) {
                vec2 uv = {(*us)[i + (k & 1)], (*vs)[j + (k >> 1)]};
                surf_eval(s, SURF_Q_POINT, &uv, &p[k]);
            }
            vec2 mid = {((*us)[i] + (*us)[i + 1]) / 2, ((*vs)[j] + (*vs)[j + 1]) / 2};
            if (surf_eval(s, SURF_Q_NORMAL, &mid, &n) != 0 || !(tv_len(n) > 0.5))
                continue;
            vec3 t = tv_add(tv_sub(p[0], p[1]), tv_sub(p[3], p[2]));
            worst = std::max(worst, std::fabs(tv_dot(t, n)) / (4 * tv_len(n)));
        }
    const uint32_t m = (uint32_t)std::min(64.0, std::ceil(std::sqrt(worst / (64 * tol))));
    if (!(m > 1))
        return 0;
    for (int d = 0; d < 2; d++) {
        uint32_t &n = d ? *nv : *nu;
        double *&l = d ? *vs : *us;
        auto *out = (double *)emalloc((uint32_t)(((n - 1) * m + 1) * sizeof(double)));
        if (!out)
            return -1;
        for (uint32_t i = 0; i + 1 < n; i++)
            for (uint32_t k = 0; k < m; k++)
                out[i * m + k] = l[i] + (l[i + 1] - l[i]) * k / m;
        out[(n - 1) * m] = l[n - 1];
        efree_any(l);
        l = out;
        n = (n - 1) * m + 1;
    }
    return 0;
}

static double tess_offset(const tool_rec *tool)
{
    double d = tool->dim4, h = tool->flat_radius;   /* the record is packed */
    return std::fabs(d) + (h > 0 ? h : 0);
}

int tess_surface(tess_mesh *mesh, const surf_obj *source, const tool_rec *tool, const view_rec *tool_plane,
                 const vec3 *axis, double tol, uint32_t data, uint32_t)
{
    surf_obj *local = surf_obj_new();
    if (!local)
        return -1;
    if (surf_init_from_record(local, SURF_DERIVED, (void *)source) != 0 || surf_open(local) != 0) {
        surf_obj_free(local);
        return -1;
    }
    surf_set_flags(local, 0);
    tess_run run = {mesh, local, tool, tool_plane, axis,
                    {local, axis, 2 / tol, tess_offset(tool), {}, {}, 0, tess_gapless_inner(local), 0, 0, {}, {}, 0, 0, 0, {}}, tol, data};
    const surf_derived &der = local->k.der;
    if (run.ctx.inner && der.nu <= 2 && der.nv <= 2) {
        run.ctx.one_cell = 1;
        run.ctx.cell[0] = der.umap[0].key;
        run.ctx.cell[1] = der.umap[0].value;
        run.ctx.cell[2] = der.vmap[0].key;
        run.ctx.cell[3] = der.vmap[0].value;
    }
    run.ctx.stored = tess_stored_bicubic(run.ctx.inner);
    if (run.ctx.stored)
        tess_stored_bounds(run.ctx.inner, &run.ctx);
    uint32_t nu, nv;
    double *us, *vs;
    int rc = surf_tri_params(local, 3, tol, 1, &nu, &nv, &us, &vs);
    if (rc == 0)
        rc = tess_twist_lines(local, tol, &nu, &nv, &us, &vs);
    if (rc == 0) {
        if (tess_patch_count(nu, nv) == 1) {
            psolid_mesh *dom;
            if (tess_domain_from_trim(&dom, &run, 0) != 0) {
                efree_any(us);
                efree_any(vs);
                rc = -1;
            } else
                rc = tess_patch(dom, &run, nu, nv, us, vs);
        } else
            rc = tess_patches(&run, nu, nv, us, vs);
    }
    surf_close(local);
    surf_obj_free(local);
    return rc;
}
