/*
** surf_tri.h -- one surface into shaded triangles.
** Parameter lists come from walking iso-parameter curves and are refined
** until every triangle lies within the tolerance of the surface; an
** untrimmed surface becomes the plain grid of those parameters, a trimmed
** one a planar mesh of its domain cut along them. Vertices and triangles go
** to the shading arrays. The mesh builders also serve surface machining.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct curve_obj;
struct psolid_loop_desc;
struct psolid_mesh;
struct region;
struct surf_obj;

typedef int (*surf_tri_progress_fn)(int zero);

int surf_tri_begin(int ignored);
int surf_tri_end();

/* Lists per command (emalloc), freed by the caller with efree_any. flags
** bit 0 and 1 choose the walker's step mode. */
int surf_tri_params(surf_obj *obj, int n, double tol, uint32_t flags, uint32_t *nu, uint32_t *nv,
                    double **ulist, double **vlist);
int surf_tri_params_range(surf_obj *obj, const double range[4], int n, double tol, uint32_t flags,
                          uint32_t *nu, uint32_t *nv, double **ulist, double **vlist);
int surf_tri_curve_params(curve_obj **curves, int n, double tol, const double subrange[2],
                          uint32_t flags, uint32_t *count, double **list);
/* Adds parameters between neighbours until each cell of the grid, split
** along either diagonal, lies within tol of the surface; lists grow in
** place. (surf_triangulate places an untrimmed surface's parameters afresh
** and splits each cell along its better diagonal.) */
int surf_tri_refine(surf_obj *obj, double tol, uint32_t *nu, uint32_t *nv, double **ulist,
                    double **vlist, surf_tri_progress_fn progress);

int surf_triangulate_grid(surf_obj *obj, uint32_t nu, uint32_t nv, const double *ulist,
                          const double *vlist, surf_tri_progress_fn progress);
int surf_triangulate_trimmed(surf_obj *obj, uint32_t nu, uint32_t nv, const double *ulist,
                             const double *vlist, surf_tri_progress_fn progress);

int surf_tri_mesh_from_trim(psolid_mesh **mesh, surf_obj *obj, uint32_t kind);
int surf_tri_mesh_build(psolid_mesh **mesh, surf_obj *obj, uint32_t mask, int mode);
int surf_tri_mesh_cut_iso(psolid_mesh *mesh, surf_obj *obj, uint32_t nu, uint32_t nv,
                          const double *ulist, const double *vlist);
int surf_tri_mesh_cut_box(psolid_mesh *mesh, surf_obj *obj, const double box[4]);
int surf_tri_mesh_region(psolid_mesh *mesh, surf_obj *obj, region **out);

/* A trim loop being filled: a point within eps of the last one is a
** repeat of the boundary and is left out. */
struct surf_tri_loop_ctx {
    psolid_mesh      *mesh;
    psolid_loop_desc *desc;
    vec2              last;
    int               any;
    double            eps;
};
int surf_tri_loop_add(surf_tri_loop_ctx *c, const vec2 *p);
