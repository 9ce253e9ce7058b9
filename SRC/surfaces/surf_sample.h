/*
** surf_sample.h -- sample parameters of a surface object, the cached grid
** of sampled points, and walks across the surface by a 3-D displacement.
** Display, projection, intersection and machining share the one grid a
** surface object caches, by use count; the lists live until rebuilt or
** until the object is closed.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct surf_obj;

/* Sampling modes: 0 span lines or display lines by the record flags,
** 1 uniform with the caller's count, 2 span boundaries, 3 uniform from the
** display line count, 5 by turning angle. */
int surf_sample_u_set(surf_obj *obj, int mode, uint32_t flags, uint32_t min, double factor,
                      uint32_t *n);
int surf_sample_v_set(surf_obj *obj, int mode, uint32_t flags, uint32_t min, double factor,
                      uint32_t *n);
int surf_sample_count_u(surf_obj *obj, int mode, uint32_t flags, uint32_t min, double factor,
                        uint32_t *n);
int surf_sample_count_v(surf_obj *obj, int mode, uint32_t flags, uint32_t min, double factor,
                        uint32_t *n);
/* 0, or -1 when i or j had to be limited to the last sample. */
int surf_sample_at(surf_obj *obj, uint32_t i, uint32_t j, vec2 *uv);
int surf_sample_point(surf_obj *obj, uint32_t i, uint32_t j, vec3 *p);

int surf_grid_acquire(surf_obj *obj, int mode, uint32_t flags, uint32_t min, double factor,
                      uint32_t *nu, uint32_t *nv);
int surf_grid_point(surf_obj *obj, uint32_t i, uint32_t j, vec3 *p);
int surf_grid_release(surf_obj *obj);

/* Step angle of a direction (1 u, 2 v) in radians, from the line counts. */
double surf_sample_angle(surf_obj *obj, int dir);
void   surf_line_counts(surf_obj *obj, uint32_t *cu, uint32_t *cv);

/* Moves uv across the surface by the displacement d within a parameter
** budget (negative: keep the side of the start's normal); acc (or none)
** receives the displacement made. 0 done, 2 budget or edge, 1 degenerate
** or too many patch crossings. */
int surf_walk(surf_obj *obj, const vec3 *d, double budget, vec3 *acc, vec2 *uv);

/* Moves the fixed parameter p of iso-curves in direction d (1 along u,
** 2 along v) so the next one lies the 3-D distance s away; 0, or -1 at the
** surface edge or on Esc. */
int surf_iso_advance(surf_obj *obj, double *p, int flag, int d, double s);
