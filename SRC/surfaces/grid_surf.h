/*
** grid_surf.h -- evaluation of the stored grid surface (entity type 5).
** Between four neighbouring nodes the surface is a bicubic Hermite patch
** whose tangent scales are blended across it. A position is prepared once
** per (u, v) -- patch, local parameters and a copy of the patch's four nodes
** -- and any number of quantities are then evaluated at it.
**
** Records start at any even offset of the store, so nodes are never read
** through a typed pointer of natural alignment: grid_node is packed, and the
** evaluation works on the copies the preparation takes.
*/
#pragma once
#include <cstdint>

#include "database/ent.h"
#include "kernel/vec.h"

/* Evaluation position: the patch (iu, iv) and the local parameters
** s = u - iu, t = v - iv (outside [0, 1] beyond the first or last patch),
** with the patch's nodes A (iv, iu), B (iv, iu + 1), C (iv + 1, iu) and
** D (iv + 1, iu + 1). */
struct grid_eval_pos {
    double    u, s;
    int32_t   iu;
    double    v, t;
    int32_t   iv;
    alignas(8) grid_node node[4];   /* copies, so aligned */
};

/* Patch by truncation of pos->u and pos->v, clamped to the grid's patches,
** and its nodes copied; 0. */
int  grid_surf_locate(grid_eval_pos *pos, const grid_hdr *h);
/* The nodes of patch (pos->iu, pos->iv) copied into pos. */
void grid_surf_patch_get(grid_eval_pos *pos, const grid_hdr *h);

/* Node (i, j), row i along v, column j along u; indices are not checked.
** The writer's bytes stay as they were and its page is marked written. */
const grid_node *grid_surf_node(int32_t i, int32_t j, const grid_hdr *h);
grid_node       *grid_surf_node_w(int32_t i, int32_t j, const grid_hdr *h);
void             grid_surf_node_point(vec3 *out, int32_t i, int32_t j, const grid_hdr *h);

/* Point, first and second partials in u and in v at a prepared position. */
void grid_surf_point(vec3 *out, const grid_hdr *h, const grid_eval_pos *pos);
void grid_surf_du(vec3 *out, const grid_hdr *h, const grid_eval_pos *pos);
void grid_surf_dv(vec3 *out, const grid_hdr *h, const grid_eval_pos *pos);
void grid_surf_duu(vec3 *out, const grid_hdr *h, const grid_eval_pos *pos);
void grid_surf_dvv(vec3 *out, const grid_hdr *h, const grid_eval_pos *pos);

/* The surface object's evaluator of grid surfaces (quantities 0, 2 to 5 and
** the preparation; -1 for others), and a grid's closed flags: bit 0 closed
** in u, bit 1 in v, by the Bezier points of its boundary patches. */
struct surf_obj;
/* 1 when the copy has a patch and its node offset lies behind a grid record
** of the store holding all its nodes (the evaluator reads them there). */
int grid_surf_openable(const grid_hdr *h);
int surf_eval_grid(surf_obj *obj, int flags, const vec2 *uv, vec3 *out);
int grid_surf_closed(const grid_hdr *h, double tol);

/* The 16 Bezier points of the bicubic patch over nodes (i, j), (i, j + 1),
** (i + 1, j), (i + 1, j + 1), point (r, c) at net[4 r + c], r along v;
** tangents and twists are scaled by the magnitudes of their scales. 0. */
int grid_patch_to_bezier(const grid_node nodes[4], vec3 net[16]);
