/*
** surfgen2_extrude.h -- extrusions: every chained profile swept along one
** vector into a ruled surface between the profile and its translated copy,
** closed planar profiles capped by flat surfaces at either end or both.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

/* Caps choices of the form. */
enum EXTRUDE_CAPS : int { EXTRUDE_CAP_START = 0, EXTRUDE_CAP_END = 1, EXTRUDE_CAP_BOTH = 2, EXTRUDE_CAP_NONE = 3 };

/* The unit direction times the length, whose magnitude is floored at 1e-8
** (a length of 0 extrudes by -1e-8). */
void surf_extrude_vector(const vec3 *dir, double length, vec3 *out);
/* One curve per chain of the current chaining, joined with the flags, into
** a new array (per-command pool; a chain that cannot be joined leaves an
** empty record). -1 for no chain. */
int  surf_chains_to_curves(nurbs_curve **out, uint32_t count, int join_flags);
/* One displayed surface per curve, between it and its copy moved by vector. */
void surf_extrude_curves(const nurbs_curve *curves, uint32_t count, const vec3 *vector);
/* Flat caps for the closed planar chains of the current chaining. */
void surf_extrude_caps(int caps, const vec3 *vector, double length);
