/*
** psolid.h -- planar polygon meshes of parameter domains.
** A half-edge subdivision of the plane: boundary loops (outer loops
** counter-clockwise, islands clockwise), faces, edges and vertices, cut along
** lines until every face can be triangulated. Each record may carry the
** caller's data behind its base; the store knows only 2-D points.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "framework/parr.h"
#include "kernel/vec.h"

struct grid_idx;
struct lst;
struct psolid_edge;

/* A vertex; half is where the face triangulation notes the half-edge that
** leaves it on the face being cut. */
struct psolid_vertex {
    double x, y;
    int32_t index;              /* -1 when created */
    uint32_t reserved;
    struct psolid_half *half;
};

struct psolid_half {
    void        *container;     /* the face or loop on its side */
    psolid_half *next;
    psolid_half *prev;
    psolid_edge *edge;
};

/* Half-edge 1 runs from a to b and shares the edge's address. */
struct psolid_edge {
    psolid_half    h1;
    psolid_half    h2;
    psolid_vertex *a;
    psolid_vertex *b;           /* none while a loop has one point */
    void          *entry;       /* the edge index's first entry */
};

enum PSOLID_KIND : uint32_t {
    PSOLID_FACE = 0,
    PSOLID_LOOP = 1,
    PSOLID_TEMP = 2,            /* a face kept in the list until joined or flushed */
};

struct psolid_face {
    psolid_half *half;
    uint32_t     kind;          /* PSOLID_KIND */
    uint32_t     reserved;
};

static_assert(sizeof(psolid_vertex) == 32 && offsetof(psolid_vertex, half) == 24);
static_assert(sizeof(psolid_half) == 32 && sizeof(psolid_edge) == 88 &&
              offsetof(psolid_edge, a) == 64 && offsetof(psolid_edge, entry) == 80);
static_assert(sizeof(psolid_face) == 16 && std::is_trivially_copyable_v<psolid_edge>);

struct psolid_loop_desc {
    psolid_face *face;          /* the face side */
    psolid_face *loop;          /* the loop side */
    uint32_t     kind;
};

enum PSOLID_XFLAG : uint32_t {
    PSOLID_X_ENTER = 1,
    PSOLID_X_DROP = 2,
    PSOLID_X_TWIN = 4,
};

/* One place where a cut line meets the mesh. */
struct psolid_xrec {
    double        x, y;
    double        s;            /* along the line from its start, in lengths */
    double        t;            /* along the edge, 0 at a */
    double        end_dist;     /* of the nearer edge end from the line */
    psolid_edge  *crossed;
    psolid_edge  *edge;         /* the edge of half */
    psolid_half  *half;         /* the half-edge that starts at the crossing */
    uint32_t      flags;        /* PSOLID_XFLAG */
    uint32_t      reserved;
};

typedef void (*psolid_vertex_fn)(psolid_vertex *v, void *data, int on_loop);
typedef void (*psolid_edge_fn)(psolid_edge *e, void *data);
typedef void (*psolid_split_fn)(psolid_face *old_face, psolid_face *new_face, void *data);

struct psolid_mesh {
    parr     faces, loops, edges, verts;
    uint32_t face_cap, loop_cap, edge_cap, vert_cap;
    uint32_t nfaces, nloops, nedges, nverts;
    uint32_t vert_size, edge_size, face_size;
    grid_idx *index;
    grid_idx *spare;            /* a stopped index kept for the next one's pages */
    parr     xrecs;
    uint32_t nx;
    uint32_t xcap;
    lst     *list;
    psolid_vertex_fn vertex_cb;
    void            *vertex_data;
    psolid_edge_fn   edge_cb;
    void            *edge_data;
    psolid_split_fn  split_cb;
    void            *split_data;
};

/* The data sizes are the caller's bytes behind each base record (0: none). */
psolid_mesh *psolid_create(uint32_t capacity, uint32_t vertex_data, uint32_t edge_data,
                           uint32_t face_data);
void psolid_free(psolid_mesh *m);
/* Empties the mesh for another domain, keeping its stores (its index's
** too) and the memory they hold: no page is committed again. -1 when a
** store has been freed (the temporaries were), and the mesh is then only
** for psolid_free. */
int psolid_reset(psolid_mesh *m);
void psolid_set_vertex_cb(psolid_mesh *m, psolid_vertex_fn fn, void *data);
void psolid_set_edge_cb(psolid_mesh *m, psolid_edge_fn fn, void *data);
void psolid_set_split_cb(psolid_mesh *m, psolid_split_fn fn, void *data);

/* box: x min, y min, x max, y max. */
[[nodiscard]] int psolid_index_create(psolid_mesh *m, uint32_t cells, uint32_t flag,
                                      const double box[4]);
void psolid_index_free(psolid_mesh *m);
/* Stops the index (splits no longer enter edges) and keeps its stores for
** the next psolid_index_create; psolid_index_free and psolid_free release
** them. */
void psolid_index_park(psolid_mesh *m);
[[nodiscard]] int psolid_index_add(psolid_mesh *m, psolid_edge *e, uint32_t id);

psolid_loop_desc *psolid_loop_begin(psolid_mesh *m, uint32_t kind);
[[nodiscard]] int psolid_loop_add(psolid_mesh *m, psolid_loop_desc *d, const vec2 *p);
int psolid_loop_close(psolid_mesh *m, psolid_loop_desc *d);

int psolid_cut_line(psolid_mesh *m, const vec2 *p0, const vec2 *p1);
int psolid_cut_from(psolid_mesh *m, psolid_vertex *p, int mode);
/* 1 when a cut along x = c (axis 0) or y = c (axis 1) could change
** nothing: the line only touches the mesh from outside. */
int psolid_line_idle(psolid_mesh *m, int axis, double c);
int psolid_split_loop(psolid_mesh *m, psolid_face *loop, uint32_t mask, int mode);
int psolid_split_loops(psolid_mesh *m, uint32_t mask, int mode);
int psolid_split_temp(psolid_mesh *m);
/* Faces still holding islands cut through their boxes' centres, then made faces. */
int psolid_split_patches(psolid_mesh *m);
int psolid_flush_temp(psolid_mesh *m);
int psolid_connect(psolid_mesh *m, uint32_t flags, psolid_half *h1, psolid_half *h2);
int psolid_split_edge(psolid_mesh *m, psolid_edge *e, const vec2 *p, psolid_edge **newedge);
int psolid_insert_point(psolid_mesh *m, psolid_edge *e, const vec2 *p);
/* The face triangulation's split: a-b the diagonal, ctx the mesh. */
void psolid_tri_cb(void *a, void *b, void *c, void *ctx);
/* Inline: the refinement and the cuts read them at every turn. */
inline uint32_t psolid_edge_count(const psolid_mesh *m) { return m->nedges; }
inline uint32_t psolid_edge_last(const psolid_mesh *m) { return m->nedges - 1; }
inline uint32_t psolid_face_count(const psolid_mesh *m) { return m->nfaces; }
inline psolid_face *psolid_face_at(psolid_mesh *m, uint32_t i)
{
    return i < m->nfaces ? (psolid_face *)(m->faces.base + (size_t)i * m->faces.stride) : nullptr;
}
inline psolid_face *psolid_loop_at(psolid_mesh *m, uint32_t i)
{
    return i < m->nloops ? (psolid_face *)(m->loops.base + (size_t)i * m->loops.stride) : nullptr;
}
inline psolid_edge *psolid_edge_at(psolid_mesh *m, uint32_t i)
{
    return i < m->nedges ? (psolid_edge *)(m->edges.base + (size_t)i * m->edges.stride) : nullptr;
}
inline psolid_vertex *psolid_vertex_at(psolid_mesh *m, uint32_t i)
{
    return i < m->nverts ? (psolid_vertex *)(m->verts.base + (size_t)i * m->verts.stride) : nullptr;
}
psolid_face   *psolid_face_new(psolid_mesh *m, uint32_t kind);
psolid_edge   *psolid_edge_new(psolid_mesh *m);
psolid_vertex *psolid_vertex_new(psolid_mesh *m, const vec2 *p);
int psolid_edge_unnew(psolid_mesh *m, psolid_edge *e);
int psolid_vertex_unnew(psolid_mesh *m, psolid_vertex *v);
/* The vertex a half-edge starts at. */
inline psolid_vertex *psolid_half_start(const psolid_half *h)
{
    return h == &h->edge->h1 ? h->edge->a : h->edge->b;
}
inline psolid_half *psolid_half_twin(const psolid_half *h)
{
    return h == &h->edge->h1 ? &h->edge->h2 : &h->edge->h1;
}
