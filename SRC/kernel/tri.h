/*
** tri.h -- triangulation of polygon-mesh faces.
** Cuts every face of a mesh into triangles: a sweep over the corners in
** decreasing y with a stack for faces monotone in y, ear clipping for any
** other simple face. By default each diagonal splits the face in the mesh
** itself; with a triangle callback the mesh is left alone.
*/
#pragma once
#include <cstdint>

/* The half-edge records of the mesh store, as the triangulation reads them:
** an edge begins with its first half-edge (same address) and holds the twin,
** then its two vertices; a half-edge starts at the edge's first vertex when it
** is the edge record itself, else at the second. */
struct tri_half {
    void     *container;
    tri_half *next;
    tri_half *prev;
    struct tri_edge *edge;
};
struct tri_edge {
    tri_half h1;
    tri_half h2;
    void    *a;
    void    *b;
};

typedef void (*tri_fn)(void *a, void *b, void *c, void *ctx);    /* a-b the diagonal */
typedef void (*tri_vertex_fn)(void *vertex, void *ctx);
typedef void (*tri_progress_fn)(int zero);
typedef void (*tri_visit_fn)(void *ctx, void *vertex);

/* A store of fixed-size records. */
struct tri_store {
    uint8_t *base;
    uint32_t size;
    uint32_t count;
};

/* A mesh: faces begin with a pointer to their first half-edge; a vertex
** begins with its two coordinates and has a half-edge slot at half_slot,
** which the default mode writes before calling split. */
struct tri_mesh {
    tri_store faces;
    tri_store verts;
    uint32_t  half_slot;
    tri_fn    split;      /* the mesh's own split along a diagonal; ctx is the mesh */
};

struct tri_ctx {
    void    **verts;      /* the ring of the face being cut */
    tri_half **halfs;     /* the half-edge leaving each ring vertex */
    uint32_t  count;
    uint32_t  cap;
    uint32_t *order;
    uint32_t *stack;
    uint32_t  alloc;
    uint32_t  lowest;
    double    sense;      /* 1 the face turns counter-clockwise, -1 clockwise */
    tri_fn    cb;
    void     *cb_ctx;
};

/* 0; -1 when the user pressed Esc; -2 when some face could not be cut (a
** ring that crosses itself); the other faces are cut all the same. */
int tri_mesh_faces(tri_mesh *mesh, int ignored, tri_vertex_fn vertex_cb, void *vertex_ctx,
                   tri_fn tri_cb, void *tri_ctx_arg, tri_progress_fn progress_cb);
int tri_polygon(tri_ctx *ctx, int default_mode, tri_fn callback, void *cb_ctx);
int tri_face_vertices(tri_ctx *ctx, tri_mesh *mesh, void *face, int note_half_edges);
int tri_face_visit_from(tri_mesh *mesh, uint32_t i, void *cb_ctx, tri_visit_fn callback);
int tri_face_visit(void *face, void *cb_ctx, tri_visit_fn callback);
int tri_ctx_init(tri_ctx *ctx);
void tri_ctx_free(tri_ctx *ctx);
