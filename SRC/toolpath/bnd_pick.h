/*
** bnd_pick.h -- a surface's machining boundary made of picked chains of
** the curves lying on it: each curve added under the list's rules, each
** finished chain turned so that the clicked side is its inside, then
** closed or extended to the parameter box.
*/
#pragma once
#include <cstdint>

#include "database/ent.h"
#include "kernel/vec.h"

struct surf_obj;
struct curve_obj;

/* A curve's offset from its trailer's a and b: normal offset a, tool offset
** b - a; in use only when either is non-zero. */
struct bnd_offset_spec {
    int    on;
    double normal, tool;
};

/* The picking dialogue: chains of the surface's curves, each turned to the
** clicked side. -1 when the user finished, 31 or 32 when he went back or
** escaped (the list is then reset). Mode 1: keys are curve entities of no
** other group than the given one. */
int bnd_pick(surf_obj *s, int mode, uint32_t group);

/* Mode 0: keys are trailers; mode 1: curve entities, not of another group.
** 0 appended, -1 refused (118, 119, 120, 567; a curve already in the list
** silently). */
int bnd_add_curve(int mode, surf_obj *s, uint32_t curve, int reversed, int join, int last,
                  uint32_t group);
/* Brings the trailer's trim positions up to the curve's current range; the
** trailer is rewritten only when an end is off by more than TOLERANCE, and
** an end that cannot be solved keeps its stored position. -1 when the table
** has fewer than 2 points or the curve cannot be opened. */
int bnd_curve_trim(uint32_t curve, uint32_t trailer, surf_obj *s, int side);
/* The fraction f of table segment seg whose surface point meets the curve
** point at t_target along the curve's tangent (within TOLERANCE); 0, -1. */
int bnd_trim_solve(surf_obj *s, curve_obj *c, double t_target, const curve_link_head *l, uint32_t seg,
                   int side, const bnd_offset_spec *o, double *f);
/* The surface point at uv, moved by the offset specification when given. */
void bnd_surf_point(surf_obj *s, const vec2 *uv, const bnd_offset_spec *o, vec3 *out);
/* |(p - q) . t| / |t|; the distance |p - q| when t is zero. */
double bnd_tangent_gap(const vec3 *p, const vec3 *q, const vec3 *t);

/* 1 when uv lies on the left of chain c, 0 on its right, -1 on failure;
** the chain's end flags are cleared. */
int bnd_chain_orient_at(uint32_t c, const vec2 *uv);
/* The same at the surface point under the cursor. */
int bnd_chain_orient(surf_obj *s, uint32_t c);
/* Extended to the box when its ends reach the box no farther than they lie
** apart, else closed; -1 when the chain cannot be walked. */
int bnd_chain_close_or_extend(surf_obj *s, uint32_t c);
