/*
** surf_proj.h -- the surface point nearest to a 3-D point, or under the
** cursor. A coarse start from the triangles of the object's sample grid,
** then steps in the tangent plane kept inside one patch each; closed
** surfaces get a second try from the opposite edge. With a view the
** distance is measured across the viewing direction (a screen pick).
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct surf_obj;
struct view_rec;

/* The unit viewing direction of a view (the searches of curves and
** surfaces measure across it); 0 when there is none. */
int proj_view_dir(const view_rec *view, vec3 *w);

/* Start, then iterate; uv receives the parameters, out quantity q there. */
int surf_project_point(surf_obj *obj, const vec3 *p, const view_rec *view, int q, vec2 *uv,
                       vec3 *out, double tol, const vec3 *halfdir);
/* Iterates from the uv given first (tolerance TOLERANCE); starts afresh
** from the sample grid only when that fails. */
int surf_project_point_tol(surf_obj *obj, const vec3 *p, const view_rec *view, int q, vec2 *uv,
                           vec3 *out);
int surf_project_point_from(surf_obj *obj, const vec3 *p, const view_rec *view, vec3 *out,
                            double tol, const vec3 *halfdir);
int surf_project_start(surf_obj *obj, const vec3 *p, const view_rec *view, vec2 *uv, vec3 *out,
                       const vec3 *halfdir);
int surf_project_iterate(surf_obj *obj, const vec3 *p, const view_rec *view, int q, vec2 *uv,
                         vec3 *out, double tol);
int surf_project_refine(surf_obj *obj, const vec3 *p, const view_rec *view, int q, vec2 *uv,
                        vec3 *out, double tol);
/* Foot of p on the triangle P0, P0 + e1, P0 + e2 (across viewdir when given). */
void surf_tri_foot(const vec3 *viewdir, const vec3 *p, const vec3 *P0, const vec3 *e1,
                   const vec3 *e2, double *dist, vec2 *ab);
void surf_step_vector(const vec3 *su, const vec3 *sv, const vec2 *duv, vec3 *t);

/* Normal curvature along a 3-D direction d, or a parameter direction duv. */
double surf_dir_curvature(surf_obj *obj, int flags, const vec2 *uv, const vec3 *d);
double surf_step_curvature(surf_obj *obj, int flags, const vec2 *uv, const vec2 *duv);

/* The surface point under a screen pixel, or under the cursor. */
int surf_pick_uv(surf_obj *obj, const int32_t pixel[2], vec2 *uv);
int surf_pick_uv_cursor(surf_obj *obj, vec2 *uv);
