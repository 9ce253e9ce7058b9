/*
** tri.cpp -- triangulation of polygon-mesh faces.
**
** Invariants:
** 1. During the sweep the stack holds a chain whose inner turns are all
**    reflex (no turn > 0), so only the turn at its top needs testing.
** 2. Every triangle reaches the callback as (a, b, c) with a-b the diagonal
**    just made and a, b, c in increasing cyclic ring order, so triangles keep
**    the face's orientation.
** 3. A face that is not monotone in y is cut by ear clipping instead of
**    the sweep, whose two descending chains it would not have.
** 4. A face's triangles reach the callback only once the whole face is cut;
**    a sweep that made a triangle without area (corners in a row along a
**    level side) is thrown away and the face cut by ear clipping, whose
**    ears always have area.
*/
#include "kernel/tri.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/evt.h"
#include "framework/mem.h"
#include "kernel/v2d.h"

static constexpr uint32_t TRI_ROOM = 2048;

static const vec2 *tri_pt(const tri_ctx *ctx, uint32_t i) { return (const vec2 *)ctx->verts[i]; }

int tri_ctx_init(tri_ctx *ctx)
{
    memset(ctx, 0, sizeof *ctx);
    ctx->verts = (void **)emalloc(TRI_ROOM * sizeof(void *));
    ctx->halfs = (psolid_half **)emalloc(TRI_ROOM * sizeof(psolid_half *));
    if (!ctx->verts || !ctx->halfs) {
        tri_ctx_free(ctx);
        return -1;
    }
    ctx->cap = TRI_ROOM;
    return 0;
}

void tri_ctx_free(tri_ctx *ctx)
{
    efree_any(ctx->verts);
    efree_any(ctx->halfs);
    efree_any(ctx->order);
    efree_any(ctx->stack);
    efree_any(ctx->out);
    ctx->out = nullptr;
    ctx->nout = ctx->out_cap = 0;
    ctx->verts = nullptr;
    ctx->halfs = nullptr;
    ctx->order = ctx->stack = nullptr;
    ctx->cap = ctx->alloc = ctx->count = 0;
}

static int tri_push_vertex(tri_ctx *ctx, void *v, psolid_half *h)
{
    if (ctx->count == ctx->cap) {
        uint32_t cap = ctx->cap + TRI_ROOM;
        void **nv = (void **)erealloc_any(ctx->verts, cap * (uint32_t)sizeof(void *));
        if (!nv)
            return -1;
        ctx->verts = nv;
        psolid_half **nh = (psolid_half **)erealloc_any(ctx->halfs, cap * (uint32_t)sizeof(psolid_half *));
        if (!nh)
            return -1;
        ctx->halfs = nh;
        ctx->cap = cap;
    }
    ctx->verts[ctx->count] = v;
    ctx->halfs[ctx->count] = h;
    ctx->count++;
    return 0;
}

int tri_face_vertices(tri_ctx *ctx, psolid_face *face, int note_half_edges)
{
    ctx->count = 0;
    psolid_half *first = face->half;
    if (!first)
        return -1;
    psolid_half *h = first;
    do {
        psolid_vertex *v = psolid_half_start(h);
        if (tri_push_vertex(ctx, v, h) != 0)
            return -1;
        if (note_half_edges)
            v->half = h;
        h = h->next;
    } while (h && h != first && ctx->count < 0x10000000u);
    return 0;
}

int tri_face_visit(psolid_face *face, void *cb_ctx, tri_visit_fn callback)
{
    psolid_half *first = face->half;
    if (!first)
        return -1;
    psolid_half *h = first;
    do {
        callback(cb_ctx, psolid_half_start(h));
        h = h->next;
    } while (h && h != first);
    callback(cb_ctx, psolid_half_start(first));
    return 0;
}

int tri_face_visit_from(psolid_mesh *mesh, uint32_t i, void *cb_ctx, tri_visit_fn callback)
{
    psolid_face *f = psolid_face_at(mesh, i);
    if (!f)
        return -1;
    return tri_face_visit(f, cb_ctx, callback);
}

/* ---- the sweep over a y-monotone ring ---- */

static void tri_sweep_order(tri_ctx *ctx)
{
    uint32_t n = ctx->count, h = 0, L = 0;
    for (uint32_t i = 1; i < n; i++) {
        if (tri_pt(ctx, i)->y > tri_pt(ctx, h)->y)
            h = i;
        if (tri_pt(ctx, i)->y < tri_pt(ctx, L)->y)
            L = i;
    }
    ctx->lowest = L;
    uint32_t *o = ctx->order, k = 0;
    o[k++] = h;
    if (n < 2)
        return;
    uint32_t f = (h + 1) % n, b = (h + n - 1) % n, prev = h;
    while (f != b) {
        double yf = tri_pt(ctx, f)->y, yb = tri_pt(ctx, b)->y;
        int take_b;
        if (yf != yb)
            take_b = yb > yf;
        else
            take_b = f == (prev + 1) % n || (f + 1) % n == prev;
        if (take_b) {
            o[k++] = prev = b;
            b = (b + n - 1) % n;
        } else {
            o[k++] = prev = f;
            f = (f + 1) % n;
        }
    }
    o[k++] = f;
}

/* 1 when both chains from the top descend to the lowest vertex. */
static int tri_is_monotone(const tri_ctx *ctx)
{
    uint32_t n = ctx->count, h = ctx->order[0], L = ctx->lowest;
    for (uint32_t i = h; i != L; i = (i + 1) % n)
        if (tri_pt(ctx, (i + 1) % n)->y > tri_pt(ctx, i)->y)
            return 0;
    for (uint32_t i = h; i != L; i = (i + n - 1) % n)
        if (tri_pt(ctx, (i + n - 1) % n)->y > tri_pt(ctx, i)->y)
            return 0;
    return 1;
}

static int tri_cyclic(uint32_t i, uint32_t j, uint32_t k)
{
    return (i < j && j < k) || (j < k && k < i) || (k < i && i < j);
}

static double tri_cross(const vec2 *a, const vec2 *b, const vec2 *c)
{
    return (b->x - a->x) * (c->y - a->y) - (b->y - a->y) * (c->x - a->x);
}

/* The turn at b between a and c: > 0 when the triangle can be cut. Three
** corners that follow each other along what is left of the face keep their
** ring order, so the triangle in ring order must turn as the face does;
** this holds for faces of either turn. */
static double tri_angle(const tri_ctx *ctx, uint32_t a, uint32_t b, uint32_t c)
{
    double t = tri_cyclic(a, b, c) ? tri_cross(tri_pt(ctx, a), tri_pt(ctx, b), tri_pt(ctx, c))
                                   : tri_cross(tri_pt(ctx, c), tri_pt(ctx, b), tri_pt(ctx, a));
    return ctx->sense * t;
}

static double tri_len2(const vec2 *a, const vec2 *b)
{
    return (b->x - a->x) * (b->x - a->x) + (b->y - a->y) * (b->y - a->y);
}

static void tri_emit(tri_ctx *ctx, uint32_t v, uint32_t x, uint32_t y)
{
    if (!tri_cyclic(v, x, y)) {
        uint32_t t = v;
        v = x;
        x = t;
    }
    const vec2 *a = tri_pt(ctx, v), *b = tri_pt(ctx, x), *c = tri_pt(ctx, y);
    double longest = std::max({tri_len2(a, b), tri_len2(b, c), tri_len2(c, a)});
    if (!(std::fabs(tri_cross(a, b, c)) > 1e-12 * longest))
        ctx->flat = 1;
    if (ctx->nout + 3 > ctx->out_cap) {
        uint32_t cap = ctx->out_cap ? 2 * ctx->out_cap : 3 * TRI_ROOM;
        auto *n = (uint32_t *)erealloc_any(ctx->out, cap * 4);
        if (!n) {
            ctx->flat = 2;   /* no room: the face fails */
            return;
        }
        ctx->out = n;
        ctx->out_cap = cap;
    }
    ctx->out[ctx->nout++] = v;
    ctx->out[ctx->nout++] = x;
    ctx->out[ctx->nout++] = y;
}

static int tri_neighbours(uint32_t n, uint32_t a, uint32_t b)
{
    return (a + 1) % n == b || (b + 1) % n == a;
}

static void tri_sweep(tri_ctx *ctx, int default_mode)
{
    uint32_t n = ctx->count, *o = ctx->order, *s = ctx->stack, top = 1;
    s[0] = o[0];
    s[1] = o[1];
    for (uint32_t pos = 2; pos < n; pos++) {
        uint32_t v = o[pos];
        if (pos == n - 1 || !tri_neighbours(n, v, s[top])) {
            uint32_t last = pos == n - 1 ? top - (default_mode ? 1 : 0) : top;
            for (uint32_t j = 0; j < last; j++)
                tri_emit(ctx, v, s[j + 1], s[j]);
            if (pos == n - 1)
                return;
            s[0] = s[top];
            s[1] = v;
            top = 1;
        } else if (tri_angle(ctx, s[top - 1], s[top], v) > 0) {
            do {
                tri_emit(ctx, v, s[top - 1], s[top]);
                top--;
            } while (top >= 1 && tri_angle(ctx, s[top - 1], s[top], v) > 0);
            s[++top] = v;
        } else {
            s[++top] = v;
        }
    }
}

/* ---- ear clipping for any other simple ring ---- */

/* 1 when two edges of the ring cross: such a ring has no triangulation. */
static int tri_self_crossing(const tri_ctx *ctx)
{
    uint32_t n = ctx->count;
    for (uint32_t i = 0; i < n; i++)
        for (uint32_t j = i + 2; j < n; j++) {
            if (i == 0 && j == n - 1)
                continue;
            const vec2 *a = tri_pt(ctx, i), *b = tri_pt(ctx, (i + 1) % n);
            const vec2 *c = tri_pt(ctx, j), *d = tri_pt(ctx, (j + 1) % n);
            double d1 = tri_cross(c, d, a), d2 = tri_cross(c, d, b);
            double d3 = tri_cross(a, b, c), d4 = tri_cross(a, b, d);
            if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
                return 1;
        }
    return 0;
}

static int tri_ears(tri_ctx *ctx, int default_mode)
{
    uint32_t n = ctx->count;
    double area = 0;
    for (uint32_t i = 0; i < n; i++) {
        const vec2 *p = tri_pt(ctx, i), *q = tri_pt(ctx, (i + 1) % n);
        area += p->x * q->y - q->x * p->y;
    }
    if (area == 0 || tri_self_crossing(ctx))
        return -1;
    double sg = area > 0 ? 1 : -1;
    /* order as next links, stack as prev links */
    uint32_t *next = ctx->order, *prev = ctx->stack;
    for (uint32_t i = 0; i < n; i++) {
        next[i] = (i + 1) % n;
        prev[i] = (i + n - 1) % n;
    }
    uint32_t left = n, i = 0, miss = 0;
    while (left > 3) {
        uint32_t p = prev[i], q = next[i];
        const vec2 *A = tri_pt(ctx, p), *B = tri_pt(ctx, i), *C = tri_pt(ctx, q);
        int ear = sg * tri_cross(A, B, C) > 0;
        for (uint32_t j = next[q]; ear && j != p; j = next[j]) {
            const vec2 *P = tri_pt(ctx, j);
            if ((P->x == A->x && P->y == A->y) || (P->x == C->x && P->y == C->y))
                continue;
            if (sg * tri_cross(A, B, P) >= 0 && sg * tri_cross(B, C, P) >= 0 &&
                sg * tri_cross(C, A, P) >= 0)
                ear = 0;
        }
        if (ear) {
            tri_emit(ctx, q, p, i);   /* diagonal p-q, third corner i */
            next[p] = q;
            prev[q] = p;
            left--;
            miss = 0;
            i = q;
        } else {
            if (++miss > left)
                return -1;   /* no ear: the ring crosses itself */
            i = q;
        }
    }
    if (!default_mode)
        tri_emit(ctx, next[i], i, prev[i]);
    return 0;
}

int tri_polygon(tri_ctx *ctx, int default_mode, tri_fn callback, void *cb_ctx)
{
    uint32_t n = ctx->count;
    if (n == 0)
        return -1;
    if (ctx->alloc < ctx->cap) {
        uint32_t *no = (uint32_t *)erealloc_any(ctx->order, ctx->cap * 4);
        if (!no)
            return -1;
        ctx->order = no;
        uint32_t *ns = (uint32_t *)erealloc_any(ctx->stack, ctx->cap * 4);
        if (!ns)
            return -1;
        ctx->stack = ns;
        ctx->alloc = ctx->cap;
    }
    if (n < 3)
        return 0;
    ctx->nout = 0;
    ctx->flat = 0;
    double area = 0;
    for (uint32_t i = 0; i < n; i++) {
        const vec2 *p = tri_pt(ctx, i), *q = tri_pt(ctx, (i + 1) % n);
        area += p->x * q->y - q->x * p->y;
    }
    ctx->sense = area >= 0 ? 1 : -1;
    tri_sweep_order(ctx);
    int rc = 0;
    if (tri_is_monotone(ctx))
        tri_sweep(ctx, default_mode);
    else
        ctx->flat = 1;
    if (ctx->flat) {
        ctx->nout = 0;
        ctx->flat = 0;
        rc = tri_ears(ctx, default_mode);
    }
    if (rc != 0 || ctx->flat == 2)
        return -1;
    for (uint32_t k = 0; k < ctx->nout; k += 3)
        callback(ctx->verts[ctx->out[k]], ctx->verts[ctx->out[k + 1]], ctx->verts[ctx->out[k + 2]], cb_ctx);
    return 0;
}

int tri_mesh_faces(psolid_mesh *mesh, int, tri_vertex_fn vertex_cb, void *vertex_ctx,
                   tri_fn tri_cb, void *tri_ctx_arg, tri_progress_fn progress_cb)
{
    tri_ctx ctx;
    if (tri_ctx_init(&ctx) != 0)
        return -2;
    if (vertex_cb)
        for (uint32_t i = 0; i < mesh->nverts; i++) {
            if (progress_cb)
                progress_cb(0);
            if (check_abort()) {
                tri_ctx_free(&ctx);
                return -1;
            }
            vertex_cb(psolid_vertex_at(mesh, i), vertex_ctx);
        }
    /* the faces the default mode splits off are triangles already */
    uint32_t failed = 0, n = mesh->nfaces;
    for (uint32_t i = 0; i < n; i++) {
        if (progress_cb)
            progress_cb(0);
        if (check_abort()) {
            tri_ctx_free(&ctx);
            return -1;
        }
        psolid_face *face = psolid_face_at(mesh, i);
        if (!face->half)
            continue;
        int dm = tri_cb == nullptr;
        if (tri_face_vertices(&ctx, face, dm) != 0 ||
            tri_polygon(&ctx, dm, dm ? psolid_tri_cb : tri_cb, dm ? (void *)mesh : tri_ctx_arg) != 0)
            failed++;
    }
    tri_ctx_free(&ctx);
    return failed ? -2 : 0;
}
