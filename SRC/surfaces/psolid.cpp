/*
** psolid.cpp -- planar polygon meshes of parameter domains.
**
** Invariants:
** 1. Every half-edge of a live container names that container, and its
**    next and prev links close into one ring; a face's or loop's first
**    pointer names a half-edge of its ring.
** 2. Faces turn counter-clockwise: the inside of a container lies to the
**    left of its half-edges, so at a vertex the inside of a corner runs
**    counter-clockwise from the outgoing half-edge to the incoming one.
** 3. A cut joins two vertices only along a stretch of the line that lies
**    inside one container: the corner at each end must hold the line's
**    direction strictly, so a cut never runs along an edge or outside.
** 4. No store is written past its capacity: a full store ends the operation
**    with -1 and the paged-array error, shown once per mesh.
*/
#include "surfaces/psolid.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "framework/cmd.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/stack.h"
#include "kernel/grid.h"
#include "kernel/v2d.h"

static constexpr uint32_t PSOLID_LOOPS = 1024;
static constexpr uint32_t PSOLID_XRECS = 8192;
static constexpr double PSOLID_PT_EPS = 1e-8;      /* a repeated point, relative to the domain */
static constexpr double PSOLID_LINE_EPS = 2e-10;   /* on the line, relative to the domain */
static constexpr double PSOLID_ANG_EPS = 1e-9;     /* radians: inside a corner strictly */
static constexpr double PSOLID_DIR_EPS = 1e-6;     /* direction classes */
static constexpr uint32_t PSOLID_NAME = 2660;

/* Per-mesh values the header leaves out: the domain's size and the
** error shown. Kept beside the mesh in the same block. */
struct psolid_extra {
    double   scale;
    uint32_t full_shown;
};

static psolid_extra *psolid_ext(psolid_mesh *m) { return (psolid_extra *)(m + 1); }

static uint32_t psolid_round8(uint32_t n) { return (n + 7) & ~7u; }

static void psolid_store_error(psolid_mesh *m)
{
    psolid_extra *x = psolid_ext(m);
    if (x->full_shown)
        return;
    x->full_shown = 1;
    parr_last_error = PARR_ERR_PAGE_INDEX;
    char what[80];
    msg_copy(PSOLID_NAME, what, sizeof what);
    msg_error_text(0, msg_get(180), what, parr_error_text());
}

/* ---- creation ---- */

psolid_mesh *psolid_create(uint32_t capacity, uint32_t vertex_data, uint32_t edge_data,
                           uint32_t face_data)
{
    auto *m = (psolid_mesh *)emalloc(sizeof(psolid_mesh) + sizeof(psolid_extra));
    if (!m)
        return nullptr;
    std::memset(m, 0, sizeof(psolid_mesh) + sizeof(psolid_extra));
    psolid_ext(m)->scale = 1;
    capacity = std::max<uint32_t>(capacity, 16);
    m->face_cap = capacity;
    /* the loops are reserved as the faces are: every island is a loop */
    m->loop_cap = std::max(PSOLID_LOOPS, capacity);
    m->edge_cap = capacity + capacity / 2;
    m->vert_cap = std::max<uint32_t>(capacity / 2, 16);
    m->vert_size = (uint32_t)sizeof(psolid_vertex) + psolid_round8(vertex_data);
    m->edge_size = (uint32_t)sizeof(psolid_edge) + psolid_round8(edge_data);
    m->face_size = (uint32_t)sizeof(psolid_face) + psolid_round8(face_data);
    struct {
        parr *a;
        uint32_t count, hint, size;
    } st[4] = {{&m->faces, m->face_cap, 2048, m->face_size},
               {&m->loops, m->loop_cap, 128, m->face_size},
               {&m->edges, m->edge_cap, 3072, m->edge_size},
               {&m->verts, m->vert_cap, 1024, m->vert_size}};
    for (int i = 0; i < 4; i++)
        if (parr_create(st[i].a, st[i].count, st[i].hint, st[i].size, PARR_ELEMS, PARR_TEMP) != 0) {
            char what[80];
            msg_copy(PSOLID_NAME, what, sizeof what);
            msg_error_text(0, msg_get(180), what, parr_error_text());
            for (int k = 0; k < i; k++)
                parr_free(st[k].a);
            efree(m);
            return nullptr;
        }
    m->list = lst_create();
    if (!m->list) {
        for (auto &s : st)
            parr_free(s.a);
        efree(m);
        return nullptr;
    }
    return m;
}

void psolid_free(psolid_mesh *m)
{
    if (!m)
        return;
    psolid_index_free(m);
    lst_destroy(m->list);
    parr *st[4] = {&m->faces, &m->loops, &m->edges, &m->verts};
    for (parr *a : st)
        if (a->flags & PARR_LIVE)
            parr_free(a);
    efree(m);
}

int psolid_reset(psolid_mesh *m)
{
    psolid_index_park(m);
    lst_clear(m->list);
    m->nfaces = m->nloops = m->nedges = m->nverts = 0;
    m->vertex_cb = nullptr;
    m->edge_cb = nullptr;
    m->split_cb = nullptr;
    m->vertex_data = m->edge_data = m->split_data = nullptr;
    *psolid_ext(m) = psolid_extra{1, 0};
    /* the stores are gone when the temporaries were freed meanwhile */
    for (const parr *a : {&m->faces, &m->loops, &m->edges, &m->verts})
        if (!(a->flags & PARR_LIVE))
            return -1;
    return 0;
}

void psolid_set_vertex_cb(psolid_mesh *m, psolid_vertex_fn fn, void *data)
{
    m->vertex_cb = fn;
    m->vertex_data = data;
}

void psolid_set_edge_cb(psolid_mesh *m, psolid_edge_fn fn, void *data)
{
    m->edge_cb = fn;
    m->edge_data = data;
}

void psolid_set_split_cb(psolid_mesh *m, psolid_split_fn fn, void *data)
{
    m->split_cb = fn;
    m->split_data = data;
}

/* ---- elements ---- */

static uint32_t psolid_edge_id(psolid_mesh *m, const psolid_edge *e)
{
    return (uint32_t)(((const uint8_t *)e - m->edges.base) / m->edges.stride);
}

/* The next element of a store, zeroed; none when the store is full. */
static void *psolid_take(psolid_mesh *m, parr *a, uint32_t *n, uint32_t cap, uint32_t size)
{
    if (*n >= cap) {
        psolid_store_error(m);
        return nullptr;
    }
    void *p = parr_elem(a, *n);
    if (!p)
        return nullptr;
    std::memset(p, 0, size);
    (*n)++;
    return p;
}

psolid_face *psolid_face_new(psolid_mesh *m, uint32_t kind)
{
    psolid_face *f;
    if (kind == PSOLID_FACE)
        f = (psolid_face *)psolid_take(m, &m->faces, &m->nfaces, m->face_cap, m->face_size);
    else if (kind == PSOLID_LOOP)
        f = (psolid_face *)psolid_take(m, &m->loops, &m->nloops, m->loop_cap, m->face_size);
    else if (kind == PSOLID_TEMP) {
        f = (psolid_face *)lst_push(m->list, nullptr, m->face_size);
        if (f)
            std::memset(f, 0, m->face_size);   /* the list leaves a payload as it finds it */
    } else
        return nullptr;
    if (f)
        f->kind = kind;
    return f;
}

psolid_edge *psolid_edge_new(psolid_mesh *m)
{
    auto *e = (psolid_edge *)psolid_take(m, &m->edges, &m->nedges, m->edge_cap, m->edge_size);
    if (e)
        e->h1.edge = e->h2.edge = e;
    return e;
}

psolid_vertex *psolid_vertex_new(psolid_mesh *m, const vec2 *p)
{
    auto *v = (psolid_vertex *)psolid_take(m, &m->verts, &m->nverts, m->vert_cap, m->vert_size);
    if (v) {
        v->x = p->x;
        v->y = p->y;
        v->index = -1;
    }
    return v;
}

int psolid_edge_unnew(psolid_mesh *m, psolid_edge *e)
{
    if (m->index && e->entry)
        grid_entries_free(m->index, e->entry);
    e->entry = nullptr;
    if (m->nedges && e == psolid_edge_at(m, m->nedges - 1)) {
        m->nedges--;
        return 0;
    }
    e->h1.container = nullptr;
    return -1;
}

int psolid_vertex_unnew(psolid_mesh *m, psolid_vertex *v)
{
    if (m->nverts && v == psolid_vertex_at(m, m->nverts - 1)) {
        m->nverts--;
        return 0;
    }
    return -1;
}

static psolid_vertex *psolid_half_end(const psolid_half *h)
{
    return psolid_half_start(psolid_half_twin(h));
}

static uint32_t psolid_kind(const void *container) { return ((const psolid_face *)container)->kind; }

/* ---- edge index ---- */

int psolid_index_create(psolid_mesh *m, uint32_t cells, uint32_t, const double box[4])
{
    /* room for every edge to cross a few cells */
    uint32_t entries = (m->edge_cap / 4) * GRID_BLOCK_IDS;
    uint32_t xcap = std::max(PSOLID_XRECS, m->edge_cap);
    /* An index kept from the last domain is laid over the new box: its
    ** pages are committed already, where a fresh one's first touches and
    ** its release cost a small domain more than its edges do. */
    grid_idx *g = m->index ? m->index : m->spare;
    m->index = m->spare = nullptr;
    if (g && (g->capacity != entries || grid_reset(g, cells, box[0], box[1], box[2], box[3]) != 0)) {
        grid_free(g);
        g = nullptr;
    }
    if ((m->xrecs.flags & PARR_LIVE) && (!g || m->xcap != xcap))
        parr_free(&m->xrecs);
    m->nx = 0;
    m->index = g ? g : grid_create(GRID_ENTRIES, entries, cells, 0, box[0], box[1], box[2], box[3]);
    if (!m->index)
        return -1;
    m->xcap = xcap;
    if (!(m->xrecs.flags & PARR_LIVE) &&
        parr_create(&m->xrecs, m->xcap, 256, sizeof(psolid_xrec), PARR_ELEMS, PARR_TEMP) != 0) {
        grid_free(m->index);
        m->index = nullptr;
        return -1;
    }
    double ext = std::max(std::fabs(box[2] - box[0]), std::fabs(box[3] - box[1]));
    psolid_ext(m)->scale = ext > 0 ? ext : 1;
    return 0;
}

void psolid_index_park(psolid_mesh *m)
{
    if (m->index) {
        grid_free(m->spare);
        m->spare = m->index;
        m->index = nullptr;
    }
    m->nx = 0;
}

void psolid_index_free(psolid_mesh *m)
{
    grid_free(m->index);
    grid_free(m->spare);
    m->index = m->spare = nullptr;
    if (m->xrecs.flags & PARR_LIVE)
        parr_free(&m->xrecs);
    m->nx = 0;
}

int psolid_index_add(psolid_mesh *m, psolid_edge *e, uint32_t id)
{
    if (!m->index)
        return 0;
    vec2 a = {e->a->x, e->a->y}, b = {e->b->x, e->b->y};
    e->entry = grid_add_seg(m->index, id, &a, &b);
    if (!e->entry) {
        psolid_store_error(m);
        return -1;
    }
    return 0;
}

/* Edge callback and index entry of a finished edge. */
static int psolid_edge_done(psolid_mesh *m, psolid_edge *e)
{
    if (m->edge_cb)
        m->edge_cb(e, m->edge_data);
    return m->index ? psolid_index_add(m, e, psolid_edge_id(m, e)) : 0;
}

static void psolid_vertex_made(psolid_mesh *m, psolid_vertex *v, int on_loop)
{
    if (m->vertex_cb)
        m->vertex_cb(v, m->vertex_data, on_loop);
}

/* ---- boundary loops ---- */

psolid_loop_desc *psolid_loop_begin(psolid_mesh *m, uint32_t kind)
{
    static const uint32_t face_kind[3] = {PSOLID_FACE, PSOLID_TEMP, PSOLID_LOOP};
    if (kind > 2)
        return nullptr;
    psolid_face *loop = psolid_face_new(m, PSOLID_LOOP);
    if (!loop)
        return nullptr;
    psolid_face *face = psolid_face_new(m, face_kind[kind]);
    if (!face)
        return nullptr;
    psolid_loop_desc d = {face, loop, kind};
    return (psolid_loop_desc *)lst_append(m->list, &d, sizeof d);
}

static psolid_vertex *psolid_loop_last(const psolid_loop_desc *d)
{
    if (!d->face->half)
        return nullptr;
    psolid_edge *last = d->face->half->prev->edge;
    return last->b ? last->b : last->a;
}

/* Links a new edge from the ring's last vertex before the ring's first edge. */
static void psolid_loop_link(psolid_loop_desc *d, psolid_edge *e)
{
    psolid_half *f1 = d->face->half, *f2 = d->loop->half;
    psolid_half *l1 = f1->prev, *l2 = f2->next;
    e->h1.container = d->face;
    e->h2.container = d->loop;
    e->h1.prev = l1;
    e->h1.next = f1;
    l1->next = &e->h1;
    f1->prev = &e->h1;
    e->h2.prev = f2;
    e->h2.next = l2;
    f2->next = &e->h2;
    l2->prev = &e->h2;
}

int psolid_loop_add(psolid_mesh *m, psolid_loop_desc *d, const vec2 *p)
{
    psolid_vertex *last = psolid_loop_last(d);
    double eps = PSOLID_PT_EPS * psolid_ext(m)->scale;
    if (last && d->kind != 2 && std::hypot(p->x - last->x, p->y - last->y) < eps)
        return -1;
    psolid_vertex *v = psolid_vertex_new(m, p);
    if (!v)
        return -1;
    psolid_vertex_made(m, v, 1);
    if (!last) {
        psolid_edge *e = psolid_edge_new(m);
        if (!e)
            return -1;
        e->a = v;
        e->h1 = {d->face, &e->h1, &e->h1, e};
        e->h2 = {d->loop, &e->h2, &e->h2, e};
        d->face->half = &e->h1;
        d->loop->half = &e->h2;
        return 0;
    }
    psolid_edge *first = d->face->half->edge;
    if (!first->b) {
        first->b = v;
        return psolid_edge_done(m, first);
    }
    psolid_edge *e = psolid_edge_new(m);
    if (!e)
        return -1;
    e->a = last;
    e->b = v;
    psolid_loop_link(d, e);
    return psolid_edge_done(m, e);
}

int psolid_loop_close(psolid_mesh *m, psolid_loop_desc *d)
{
    int r = 0;
    psolid_edge *first = d->face->half ? d->face->half->edge : nullptr;
    if (!first || !first->b || first->h1.next == &first->h1) {
        d->face->half = nullptr;   /* no edge or one: given back */
        d->loop->half = nullptr;
        r = -1;
    } else {
        psolid_vertex *v0 = first->a, *last = psolid_loop_last(d);
        double eps = PSOLID_PT_EPS * psolid_ext(m)->scale;
        if (std::hypot(last->x - v0->x, last->y - v0->y) < eps) {
            psolid_edge *le = d->face->half->prev->edge;
            le->b = v0;
            psolid_vertex_unnew(m, last);
        } else {
            psolid_edge *e = psolid_edge_new(m);
            if (!e)
                r = -1;
            else {
                e->a = last;
                e->b = v0;
                psolid_loop_link(d, e);
                r = psolid_edge_done(m, e);
            }
        }
    }
    lst_remove(m->list, d);
    return r;
}

/* ---- inserting and splitting ---- */

static int psolid_same_dir(const psolid_vertex *a, const psolid_vertex *b, const psolid_half *h)
{
    vec2 d = {b->x - a->x, b->y - a->y};
    psolid_vertex *s = psolid_half_start(h), *t = psolid_half_end(h);
    vec2 e = {t->x - s->x, t->y - s->y};
    if (v2_unit_chk(&d) != 0 || v2_unit_chk(&e) != 0)
        return 1;
    return v2_dot(&d, &e) > 0 && std::fabs(v2_cross(&d, &e)) < PSOLID_DIR_EPS;
}

/* 1 when an edge A-B would not run along a half-edge at its ends. */
static int psolid_connect_ok(psolid_half *h1, psolid_half *h2)
{
    psolid_vertex *A = psolid_half_start(h1), *B = psolid_half_start(h2);
    return !psolid_same_dir(A, B, h1) && !psolid_same_dir(A, B, h2->prev) &&
           !psolid_same_dir(B, A, h2) && !psolid_same_dir(B, A, h1->prev);
}

static void psolid_set_ring(psolid_half *first, void *container)
{
    psolid_half *h = first;
    do {
        h->container = container;
        h = h->next;
    } while (h != first);
}

int psolid_connect(psolid_mesh *m, uint32_t flags, psolid_half *h1, psolid_half *h2)
{
    if (h1 == h2)
        return -1;
    void *c1 = h1->container, *c2 = h2->container;
    if (c1 == c2 && (flags & 1) && !psolid_connect_ok(h1, h2))
        return -1;
    if (c1 != c2 && psolid_kind(c1) != PSOLID_TEMP && psolid_kind(c2) != PSOLID_TEMP)
        return -1;
    psolid_edge *e = psolid_edge_new(m);
    if (!e)
        return -1;
    psolid_half *p1 = h1->prev, *p2 = h2->prev;
    psolid_face *old_c = (psolid_face *)c1, *new_c;
    if (c1 == c2) {
        new_c = psolid_face_new(m, old_c->kind == PSOLID_TEMP ? PSOLID_TEMP : PSOLID_FACE);
        if (!new_c) {
            psolid_edge_unnew(m, e);
            return -1;
        }
        for (psolid_half *h = h1;; h = h->next) {
            if (h->container != old_c) {
                assert_fail("h->container == old", "psolid", __LINE__);
                return -1;
            }
            h->container = new_c;
            if (h == p2)
                break;
        }
    } else {
        /* a hole joins the face around it: the temporary cycle moves over */
        psolid_face *temp = psolid_kind(c2) == PSOLID_TEMP ? (psolid_face *)c2 : (psolid_face *)c1;
        psolid_face *keep = temp == c2 ? (psolid_face *)c1 : (psolid_face *)c2;
        psolid_set_ring(temp->half, keep);
        lst_remove(m->list, temp);
        old_c = new_c = keep;
    }
    e->a = psolid_half_start(h1);
    e->b = psolid_half_start(h2);
    e->h1 = {old_c, h2, p1, e};
    e->h2 = {new_c, h1, p2, e};
    p1->next = &e->h1;
    h2->prev = &e->h1;
    p2->next = &e->h2;
    h1->prev = &e->h2;
    old_c->half = &e->h1;
    new_c->half = &e->h2;
    if (old_c != new_c && m->split_cb)
        m->split_cb(old_c, new_c, m->split_data);
    return psolid_edge_done(m, e);
}

int psolid_split_edge(psolid_mesh *m, psolid_edge *e, const vec2 *p, psolid_edge **newedge)
{
    if (newedge)
        *newedge = nullptr;
    psolid_vertex *v = psolid_vertex_new(m, p);
    if (!v)
        return -1;
    psolid_vertex_made(m, v, psolid_kind(e->h2.container) == PSOLID_LOOP);
    psolid_edge *e2 = psolid_edge_new(m);
    if (!e2) {
        psolid_vertex_unnew(m, v);
        return -1;
    }
    std::memcpy((uint8_t *)e2 + sizeof(psolid_edge), (uint8_t *)e + sizeof(psolid_edge),
                m->edge_size - sizeof(psolid_edge));
    e2->a = v;
    e2->b = e->b;
    e->b = v;
    /* side 1: e then e2; side 2: e2 then e */
    psolid_half *n1 = e->h1.next, *q2 = e->h2.prev;
    e2->h1 = {e->h1.container, n1 == &e->h1 ? &e->h1 : n1, &e->h1, e2};
    n1->prev = &e2->h1;
    e->h1.next = &e2->h1;
    e2->h2 = {e->h2.container, &e->h2, q2 == &e->h2 ? &e->h2 : q2, e2};
    q2->next = &e2->h2;
    e->h2.prev = &e2->h2;
    /* An edge along a column or row of the index keeps its entries: the
    ** halves' cells are parts of its own, so they are handed over rather
    ** than all freed and walked again (a cut along a parameter line splits
    ** every edge across it). */
    vec2 a = {e->a->x, e->a->y}, b = {e2->b->x, e2->b->y};
    if (m->index && e->entry &&
        grid_seg_split(m->index, &e->entry, &a, &b, p, psolid_edge_id(m, e2), &e2->entry) == 0) {
        if (m->edge_cb) {
            m->edge_cb(e, m->edge_data);
            m->edge_cb(e2, m->edge_data);
        }
        if (newedge)
            *newedge = e2;
        return 0;
    }
    if (m->index && e->entry)
        grid_entries_free(m->index, e->entry);
    e->entry = nullptr;
    if (psolid_edge_done(m, e) != 0 || psolid_edge_done(m, e2) != 0)
        return -1;
    if (newedge)
        *newedge = e2;
    return 0;
}

int psolid_insert_point(psolid_mesh *m, psolid_edge *e, const vec2 *p)
{
    psolid_edge *e2;
    if (psolid_split_edge(m, e, p, &e2) != 0)
        return -1;
    int r = 0;
    if (psolid_kind(e->h1.container) == PSOLID_FACE && psolid_connect(m, 0, &e2->h1, e->h1.prev) != 0)
        r = -1;
    if (psolid_kind(e->h2.container) == PSOLID_FACE && psolid_connect(m, 0, &e->h2, e2->h2.prev) != 0)
        r = -1;
    return r;
}

/* ---- cutting along lines ---- */

/* 1 when direction w points strictly into the corner of h's container at
** the start of h (invariant 2). */
static int psolid_corner_sides(const psolid_half *h, vec2 *a, vec2 *b)
{
    psolid_vertex *v = psolid_half_start(h), *n = psolid_half_end(h), *p = psolid_half_start(h->prev);
    *a = {n->x - v->x, n->y - v->y};
    *b = {p->x - v->x, p->y - v->y};
    return v2_unit_chk(a) != 0 || v2_unit_chk(b) != 0 ? -1 : 0;
}

static double psolid_corner_span_of(const vec2 *a, const vec2 *b)
{
    double span = v2_angle_2pi(a, b);
    return span < PSOLID_ANG_EPS ? 2 * std::numbers::pi : span;
}

static int psolid_corner_in(const vec2 *a, double span, const vec2 *w)
{
    double ang = v2_angle_2pi(a, w);
    return ang > PSOLID_ANG_EPS && ang < span - PSOLID_ANG_EPS;
}

/* Bounds on v2_angle_2pi(a, b) from the cross and dot products of the
** unit vectors it takes, without the arctangent: away from the axes of
** a, by the quadrant, and near the opposite of a. -1 near a itself
** (where the angle is near 0 or 2 pi) or for a vector too short. The
** margins are far beyond the arctangent's rounding. */
static int psolid_angle_range(const vec2 *a, const vec2 *b, double *lo, double *hi)
{
    vec2 u = *a, w = *b;
    if (v2_unit_chk(&u) != 0 || v2_unit_chk(&w) != 0)
        return -1;
    const double c = v2_cross(&u, &w), d = v2_dot(&u, &w), m = 0.01, pi = std::numbers::pi;
    if (c > m) {
        *lo = d > m ? m / 2 : d < -m ? pi / 2 : pi / 2 - 2 * m;
        *hi = d > m ? pi / 2 : d < -m ? pi : pi / 2 + 2 * m;
    } else if (c < -m) {
        *lo = d > m ? 3 * pi / 2 : d < -m ? pi : 3 * pi / 2 - 2 * m;
        *hi = d > m ? 2 * pi - m / 2 : d < -m ? 3 * pi / 2 : 3 * pi / 2 + 2 * m;
    } else if (d < -0.5) {
        *lo = pi - 3 * m;
        *hi = pi + 3 * m;
    } else
        return -1;
    return 0;
}

/* Whether w points strictly into the corner between the unit sides a and
** b (psolid_corner_in on their span), told from the bounds where they
** settle it, else by the angles (the span taken once, *span < 0 until
** then). */
static int psolid_corner_takes(const vec2 *a, const vec2 *b, double *span, const vec2 *w)
{
    double alo, ahi, slo, shi;
    if (psolid_angle_range(a, w, &alo, &ahi) == 0 && psolid_angle_range(a, b, &slo, &shi) == 0) {
        int in = alo > 1e-3 && ahi < slo - 1e-3 ? 1 : alo > shi ? 0 : -1;
        /* a debug build holds the bounds to the angles */
        assert(in < 0 || in == psolid_corner_in(a, psolid_corner_span_of(a, b), w));
        if (in >= 0)
            return in;
    }
    if (*span < 0)
        *span = psolid_corner_span_of(a, b);
    return psolid_corner_in(a, *span, w);
}

static int psolid_corner_holds(const psolid_half *h, const vec2 *w)
{
    vec2 a, b;
    double span = -1;
    return psolid_corner_sides(h, &a, &b) == 0 && psolid_corner_takes(&a, &b, &span, w);
}

/* The half-edge leaving v into whose corner w points, of a face or a
** temporary face; none when w runs along an edge or out of the domain. */
static psolid_half *psolid_corner_find(psolid_mesh *m, psolid_half *any_out, const vec2 *w)
{
    psolid_half *h = any_out;
    for (uint32_t k = 0; k <= m->nedges; k++) {
        if (psolid_kind(h->container) != PSOLID_LOOP && psolid_corner_holds(h, w))
            return h;
        h = psolid_half_twin(h->prev);
        if (h == any_out)
            break;
    }
    return nullptr;
}

/* A crossing of the line: at a vertex (any_out leaves it) or inside an edge
** still to be split (xrec). */
struct psolid_cross {
    double s;
    psolid_vertex *v;
    psolid_half *any_out;
    uint32_t xrec;             /* index of the record, or ~0u */
};

struct psolid_side {
    double   s;
    uint32_t cross;
    void    *container;
    uint32_t enter;
    uint32_t drop;
};

static psolid_xrec *psolid_xrec_at(psolid_mesh *m, uint32_t i) { return (psolid_xrec *)parr_elem(&m->xrecs, i); }

/* Collects the crossings with every edge the index finds along p0-p1. */
static int psolid_cut_collect(psolid_mesh *m, const vec2 *p0, const vec2 *p1, const vec2 *u,
                              std::vector<psolid_cross> *out, std::vector<psolid_vertex *> &seen)
{
    double eps = PSOLID_LINE_EPS * psolid_ext(m)->scale;
    m->nx = 0;
    if (grid_query_seg(m->index, p0, p1) != 0)
        return -1;
    for (int id; (id = grid_query_next(m->index)) >= 0;) {
        psolid_edge *e = psolid_edge_at(m, (uint32_t)id);
        if (!e || !e->b || !e->h1.container)
            continue;
        vec2 A = {e->a->x, e->a->y}, d = {e->b->x - A.x, e->b->y - A.y};
        vec2 w = {A.x - p0->x, A.y - p0->y};
        double len = v2_mag(&d), den = d.x * u->y - d.y * u->x;
        if (len <= 0 || std::fabs(den) < 1e-12 * len)
            continue;
        double t = (w.y * u->x - w.x * u->y) / den, tol = eps / len;
        if (t < -tol || t > 1 + tol)
            continue;
        vec2 x = {A.x + t * d.x, A.y + t * d.y};
        double dA = std::fabs((A.x - p0->x) * u->y - (A.y - p0->y) * u->x);
        double dB = std::fabs((e->b->x - p0->x) * u->y - (e->b->y - p0->y) * u->x);
        double near = t < 0.5 ? dA : dB;
        psolid_cross c{};
        if (t > 0 && t < 1 && near > eps) {
            if (m->nx >= m->xcap) {
                psolid_store_error(m);
                return -1;
            }
            psolid_xrec *r = psolid_xrec_at(m, m->nx);
            if (!r)
                return -1;
            *r = {x.x, x.y, 0, t, near, e, e, &e->h1, den > 0 ? PSOLID_X_ENTER : 0u, 0};
            r->s = (x.x - p0->x) * u->x + (x.y - p0->y) * u->y;
            c = {r->s, nullptr, nullptr, m->nx++};
        } else {
            psolid_vertex *v = t < 0.5 ? e->a : e->b;
            if (std::find(seen.begin(), seen.end(), v) != seen.end())
                continue;
            seen.push_back(v);
            c = {(v->x - p0->x) * u->x + (v->y - p0->y) * u->y, v, v == e->a ? &e->h1 : &e->h2, ~0u};
        }
        out->push_back(c);
    }
    return 0;
}

/* The sides of each crossing: where the line enters and leaves containers. */
static void psolid_cut_sides(psolid_mesh *m, const std::vector<psolid_cross> &xs, const vec2 *u,
                             std::vector<psolid_side> *out)
{
    vec2 back = {-u->x, -u->y};
    for (uint32_t i = 0; i < xs.size(); i++) {
        const psolid_cross &c = xs[i];
        if (c.v) {
            psolid_half *h = c.any_out;
            for (uint32_t k = 0; k <= m->nedges; k++) {
                /* one corner asked both ways: its sides and span once */
                vec2 a, b;
                double span = -1;
                if (psolid_kind(h->container) != PSOLID_LOOP && psolid_corner_sides(h, &a, &b) == 0) {
                    if (psolid_corner_takes(&a, &b, &span, u))
                        out->push_back({c.s, i, h->container, 1, 0});
                    if (psolid_corner_takes(&a, &b, &span, &back))
                        out->push_back({c.s, i, h->container, 0, 0});
                }
                h = psolid_half_twin(h->prev);
                if (h == c.any_out)
                    break;
            }
        } else {
            psolid_xrec *r = psolid_xrec_at(m, c.xrec);
            void *left = r->crossed->h1.container, *right = r->crossed->h2.container;
            int enters_left = (r->flags & PSOLID_X_ENTER) != 0;
            if (psolid_kind(left) != PSOLID_LOOP)
                out->push_back({c.s, i, left, (uint32_t)enters_left, 0});
            if (psolid_kind(right) != PSOLID_LOOP)
                out->push_back({c.s, i, right, (uint32_t)!enters_left, 0});
        }
    }
    /* along the line; at one place the leaving sides first */
    std::stable_sort(out->begin(), out->end(), [](const psolid_side &a, const psolid_side &b) {
        return a.s < b.s || (a.s == b.s && a.enter < b.enter);
    });
}

/* Pairs each entering side with the next leaving side of its container
** (or of any container when either is a temporary face). */
static void psolid_cut_pair(std::vector<psolid_side> *sides, std::vector<std::pair<uint32_t, uint32_t>> *pairs)
{
    std::vector<psolid_side> &sd = *sides;
    for (uint32_t i = 0; i < sd.size(); i++) {
        if (!sd[i].enter || sd[i].drop)
            continue;
        int temp_in = psolid_kind(sd[i].container) == PSOLID_TEMP;
        for (uint32_t j = i + 1; j < sd.size(); j++) {
            if (sd[j].drop)
                continue;
            if (sd[j].enter) {
                if (sd[j].container == sd[i].container)
                    sd[j].drop = 1;
                continue;
            }
            if (sd[j].container == sd[i].container || temp_in ||
                psolid_kind(sd[j].container) == PSOLID_TEMP) {
                sd[j].drop = 1;
                if (sd[j].cross != sd[i].cross)
                    pairs->push_back({sd[i].cross, sd[j].cross});
                break;
            }
        }
    }
}

/* The vertex of a crossing, splitting its edge the first time. */
static int psolid_cut_split_at(psolid_mesh *m, psolid_cross *c)
{
    if (c->v)
        return 0;
    psolid_xrec *r = psolid_xrec_at(m, c->xrec);
    vec2 p = {r->x, r->y};
    if (psolid_split_edge(m, r->crossed, &p, nullptr) != 0)
        return -1;
    c->v = r->crossed->b;
    c->any_out = &r->crossed->h2;
    r->t = 1;
    r->half = &r->crossed->h2;
    return 0;
}

static int psolid_cut_connect(psolid_mesh *m, std::vector<psolid_cross> *xs,
                              const std::vector<std::pair<uint32_t, uint32_t>> &pairs, const vec2 *u)
{
    vec2 back = {-u->x, -u->y};
    for (auto [i, j] : pairs) {
        psolid_cross &a = (*xs)[i], &b = (*xs)[j];
        if (psolid_cut_split_at(m, &a) != 0 || psolid_cut_split_at(m, &b) != 0)
            return -1;
        psolid_half *ha = psolid_corner_find(m, a.any_out, u);
        psolid_half *hb = psolid_corner_find(m, b.any_out, &back);
        if (!ha || !hb || a.v == b.v)
            continue;
        if (psolid_connect(m, 1, ha, hb) != 0 && m->nedges >= m->edge_cap)
            return -1;
    }
    return 0;
}

/* The working lists of one cut. No cut starts inside another: the vertex,
** edge and split callbacks a cut runs do not cut. */
struct psolid_cut_lists {
    std::vector<psolid_cross>                  xs;
    std::vector<psolid_side>                   sides, keep;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    std::vector<psolid_vertex *>               seen;
};

static psolid_cut_lists psolid_cut_work;

/* The line through p0 and p1; from: keep only the stretch that starts at
** p0 (a vertex). */
static int psolid_cut_run(psolid_mesh *m, const vec2 *p0, const vec2 *p1, int from)
{
    if (!m->index)
        return -1;
    vec2 u = {p1->x - p0->x, p1->y - p0->y};
    if (v2_unit_chk(&u) != 0)
        return 0;
    /* A domain is cut by a line per parameter line of every surface: the
    ** lists keep their room from cut to cut. */
    psolid_cut_lists &w = psolid_cut_work;
    std::vector<psolid_cross> &xs = w.xs;
    std::vector<psolid_side> &sides = w.sides;
    std::vector<std::pair<uint32_t, uint32_t>> &pairs = w.pairs;
    xs.clear();
    sides.clear();
    pairs.clear();
    w.seen.clear();
    if (psolid_cut_collect(m, p0, p1, &u, &xs, w.seen) != 0)
        return -1;
    psolid_cut_sides(m, xs, &u, &sides);
    if (from) {
        double eps = PSOLID_LINE_EPS * psolid_ext(m)->scale;
        std::vector<psolid_side> &keep = w.keep;
        keep.clear();
        for (const psolid_side &s : sides)
            if (s.s > eps || (std::fabs(s.s) <= eps && s.enter))
                keep.push_back(s);
        sides.swap(keep);
        if (sides.empty() || !sides[0].enter || std::fabs(sides[0].s) > eps)
            return 0;
    }
    psolid_cut_pair(&sides, &pairs);
    if (from && pairs.size() > 1)
        pairs.resize(1);
    return psolid_cut_connect(m, &xs, pairs, &u);
}

int psolid_cut_line(psolid_mesh *m, const vec2 *p0, const vec2 *p1)
{
    return psolid_cut_run(m, p0, p1, 0);
}

/* A line parallel to an axis with every vertex on it or on one side, none
** just off it, cuts nothing: no edge crosses it inside, and a corner at a
** vertex on it whose sides turn counter-clockwise by at most a half turn
** lies on that side, so the line runs along its edge at most (invariant
** 3 wants it strictly inside). A corner turning the other way, or so
** little that the corner test takes it for a whole turn, leaves the line
** to be cut as usual. */
int psolid_line_idle(psolid_mesh *m, int axis, double c)
{
    if (!m->index)
        return 0;
    /* well beyond the tolerance the crossings are taken with */
    double eps = 16 * PSOLID_LINE_EPS * psolid_ext(m)->scale;
    int below = 0, above = 0;
    for (uint32_t i = 0; i < m->nverts; i++) {
        const psolid_vertex *v = psolid_vertex_at(m, i);
        double d = (axis ? v->y : v->x) - c;
        if (d != 0 && std::fabs(d) <= eps)
            return 0;
        below |= d < 0;
        above |= d > 0;
        if (below && above)
            return 0;
    }
    for (uint32_t i = 0; i < m->nedges; i++) {
        psolid_edge *e = psolid_edge_at(m, i);
        if (!e || !e->b || !e->h1.container)
            continue;
        for (psolid_half *h : {&e->h1, &e->h2}) {
            psolid_vertex *v = psolid_half_start(h);
            if ((axis ? v->y : v->x) != c)
                continue;
            if (!h->container || !h->prev)
                return 0;
            if (psolid_kind(h->container) == PSOLID_LOOP)
                continue;
            psolid_vertex *n = psolid_half_end(h), *p = psolid_half_start(h->prev);
            vec2 a = {n->x - v->x, n->y - v->y}, b = {p->x - v->x, p->y - v->y};
            double dot = a.x * b.x + a.y * b.y, cross = a.x * b.y - a.y * b.x;
            if (cross < 0 || (dot > 0 && std::fabs(cross) <= 1e-6 * v2_mag(&a) * v2_mag(&b)))
                return 0;
        }
    }
    return 1;
}

int psolid_cut_from(psolid_mesh *m, psolid_vertex *p, int mode)
{
    if (!m->index)
        return -1;
    const grid_idx *g = m->index;
    vec2 a = {p->x, p->y}, b = a;
    switch (mode) {
    case 0: b.x = g->xmax; break;
    case 1: b.x = g->xmin; break;
    case 2: b.y = g->ymax; break;
    default: b.y = g->ymin; break;
    }
    return psolid_cut_run(m, &a, &b, 1);
}

/* ---- turning vertices and temporary faces ---- */

static int psolid_dir_class(vec2 d)
{
    if (v2_unit_chk(&d) != 0)
        return 0;
    int x = d.x > PSOLID_DIR_EPS ? 1 : d.x < -PSOLID_DIR_EPS ? -1 : 0;
    int y = d.y > PSOLID_DIR_EPS ? 1 : d.y < -PSOLID_DIR_EPS ? -1 : 0;
    if ((x > 0 && y >= 0) || (x == 0 && y == 0))
        return 0;
    if (x <= 0 && y > 0)
        return 1;
    if (x < 0 && y <= 0)
        return 2;
    return 3;
}

int psolid_split_loop(psolid_mesh *m, psolid_face *loop, uint32_t mask, int mode)
{
    /* action, cut mode by incoming and outgoing class */
    static const int8_t turn[4][4][2] = {
        {{0, 0}, {0, 0}, {4, 2}, {1, 2}},
        {{2, 1}, {0, 0}, {0, 0}, {4, 1}},
        {{4, 3}, {1, 3}, {0, 0}, {0, 0}},
        {{0, 0}, {4, 0}, {2, 0}, {0, 0}},
    };
    if (!loop || !loop->half)
        return 0;
    /* the loop's ring runs against the face side: each h2 starts at the end
    ** of its edge, where the face side goes on along the previous h2's edge */
    std::vector<std::pair<psolid_vertex *, int>> cuts;
    psolid_half *h = loop->half;
    do {
        psolid_edge *in = h->edge, *out = h->prev->edge;
        psolid_vertex *v = in->b;
        vec2 din = {in->b->x - in->a->x, in->b->y - in->a->y};
        vec2 dout = {out->b->x - out->a->x, out->b->y - out->a->y};
        int c1 = psolid_dir_class(din), c2 = psolid_dir_class(dout);
        int action = turn[c1][c2][0], cm = turn[c1][c2][1];
        if (action == 4 && v2_cross(&din, &dout) < 0)
            action = 3;
        if (action & mask)
            cuts.push_back({v, mode == 4 ? cm : mode});
        h = h->next;
    } while (h != loop->half);
    for (auto [v, cm] : cuts)
        if (psolid_cut_from(m, v, cm) != 0)
            return -1;
    return 0;
}

static psolid_face *psolid_first_temp(psolid_mesh *m)
{
    uint32_t size;
    for (void *p = lst_first(m->list, &size); p; p = lst_next(p, &size)) {
        auto *f = (psolid_face *)p;
        if (size == m->face_size && f->kind == PSOLID_TEMP)
            return f;
    }
    return nullptr;
}

int psolid_flush_temp(psolid_mesh *m)
{
    for (psolid_face *t; (t = psolid_first_temp(m));) {
        psolid_face *f = psolid_face_new(m, PSOLID_FACE);
        if (!f)
            return -1;
        std::memcpy(f, t, m->face_size);
        f->kind = PSOLID_FACE;
        if (f->half)
            psolid_set_ring(f->half, f);
        lst_remove(m->list, t);
    }
    return 0;
}

int psolid_split_loops(psolid_mesh *m, uint32_t mask, int mode)
{
    for (uint32_t i = 0; i < m->nloops; i++)
        if (psolid_split_loop(m, psolid_loop_at(m, i), mask, mode) != 0)
            return -1;
    return psolid_flush_temp(m);
}

int psolid_split_temp(psolid_mesh *m)
{
    uint32_t limit = lst_count(m->list), cuts = 0;
    for (psolid_face *t; (t = psolid_first_temp(m));) {
        if (cuts++ >= limit || !t->half || !m->index)
            return -1;
        double box[4] = {1e300, 1e300, -1e300, -1e300};
        psolid_half *h = t->half;
        do {
            psolid_vertex *v = psolid_half_start(h);
            box[0] = std::min(box[0], v->x);
            box[1] = std::min(box[1], v->y);
            box[2] = std::max(box[2], v->x);
            box[3] = std::max(box[3], v->y);
            h = h->next;
        } while (h != t->half);
        double cy = (box[1] + box[3]) / 2;
        vec2 a = {m->index->xmin, cy}, b = {m->index->xmax, cy};
        if (psolid_cut_line(m, &a, &b) != 0)
            return -1;
    }
    return 0;
}

int psolid_split_patches(psolid_mesh *m)
{
    return psolid_split_temp(m) != 0 ? -1 : psolid_flush_temp(m);
}

/* ---- the face triangulation's split ---- */

void psolid_tri_cb(void *a, void *b, void *, void *ctx)
{
    auto *m = (psolid_mesh *)ctx;
    auto *va = (psolid_vertex *)a, *vb = (psolid_vertex *)b;
    if (psolid_connect(m, 0, va->half, vb->half) != 0)
        return;
    /* the rest of the face now leaves b along the new edge */
    vb->half = &psolid_edge_at(m, m->nedges - 1)->h2;
}
