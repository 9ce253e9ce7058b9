/*
** tri.h -- triangulation of polygon-mesh faces.
** Cuts every face of a mesh into triangles: a sweep over the corners in
** decreasing y with a stack for faces monotone in y, ear clipping for any
** other simple face. By default each diagonal splits the face in the mesh
** store itself; with a triangle callback the mesh is left alone.
*/
#pragma once
#include <cstdint>

#include "surfaces/psolid.h"

typedef void (*tri_fn)(void *a, void *b, void *c, void *ctx);    /* a-b the diagonal */
typedef void (*tri_vertex_fn)(void *vertex, void *ctx);
typedef void (*tri_progress_fn)(int zero);
typedef void (*tri_visit_fn)(void *ctx, void *vertex);

struct tri_ctx {
    void    **verts;      /* the ring of the face being cut */
    psolid_half **halfs;     /* the half-edge leaving each ring vertex */
    uint32_t  count;
    uint32_t  cap;
    uint32_t *order;
    uint32_t *stack;
    uint32_t  alloc;
    uint32_t  lowest;
    double    sense;      /* 1 the face turns counter-clockwise, -1 clockwise */
    uint32_t *out;        /* triangles made, three ring positions each */
    uint32_t  nout;
    uint32_t  out_cap;
    int       flat;       /* a triangle without area was made */
};

/* 0; -1 when the user pressed Esc; -2 when some face could not be cut (a
** ring that crosses itself); the other faces are cut all the same. */
int tri_mesh_faces(psolid_mesh *mesh, int ignored, tri_vertex_fn vertex_cb, void *vertex_ctx,
                   tri_fn tri_cb, void *tri_ctx_arg, tri_progress_fn progress_cb);
int tri_polygon(tri_ctx *ctx, int default_mode, tri_fn callback, void *cb_ctx);
int tri_face_vertices(tri_ctx *ctx, psolid_face *face, int note_half_edges);
int tri_face_visit_from(psolid_mesh *mesh, uint32_t i, void *cb_ctx, tri_visit_fn callback);
int tri_face_visit(psolid_face *face, void *cb_ctx, tri_visit_fn callback);
int tri_ctx_init(tri_ctx *ctx);
void tri_ctx_free(tri_ctx *ctx);
