/*
** cstep_surf.h -- a 3-D curve laid onto a surface: the curve is walked in
** steps, each point projected along the surface normal, the projection
** followed in (u, v) with a point on every patch border it crosses, cut
** where it leaves the surface and resumed where it comes back (across the
** seam of a closed surface too). Every finished run becomes a curve on the
** surface: an entity with its links, or an in-memory curve.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct curve_obj;
struct surf_obj;
struct view_rec;
struct size_ary;

/* Told the share of the curve's range walked now and then by
** cstep_curve_on_surf, whose walk of a long curve at a fine tolerance can
** take seconds: set by a command that shows it (null: nothing told). */
extern void (*cstep_surf_progress)(double share);

int  cstep_curve_on_surf(curve_obj *curve, surf_obj *surf, double tol, const view_rec *view,
                         size_ary *results, uint32_t *result_count, uint32_t flags);
void cstep_list_reset();
int  cstep_list_add(surf_obj *surf, const vec2 *uv, curve_obj *curve, double t,
                    const view_rec *view, int first, uint32_t flags);
int  cstep_list_finish(surf_obj *surf, size_ary *results, uint32_t *result_count);
int  cstep_surf_point(surf_obj *surf, const vec2 *uv, curve_obj *curve, double t,
                      const view_rec *view, vec3 *point_out, vec3 *tangent_out, uint32_t flags);
int  cstep_surf_tangent_fd(surf_obj *surf, const vec2 *uv, curve_obj *curve, double t,
                           vec3 *point_out, vec3 *tangent_out);
int  cstep_boundary_cross(curve_obj *curve, surf_obj *surf, const view_rec *view, int dir,
                          double eps, double tol, const double *t_range, const vec2 *uv_pair,
                          double *t_io, vec2 *uv_io);
int  cstep_uv_boundary(surf_obj *surf, const vec2 *uv_a, vec2 *uv_b, double eps);
double surf_chord_step(double k, double tol);
void view_set_dir(const vec3 *n, view_rec *view);
