/*
** surfstep.h -- surface parameter steps and step control.
** Marching code (surface intersection, curve projection by stepping,
** nearest points on curves) turns 3-D moves into (u, v) moves, hands a
** step from one surface to another and damps Newton steps; the small
** numerical pieces they share live here. No allocation, no state.
*/
#pragma once
#include "kernel/vec.h"

struct surf_obj;

/* Moves uv by the (u, v) step realising D; 0, or 2 when shortened to max.
** moved_out (may be null) receives D as scaled. */
int surf_uv_step_lim(surf_obj *surf, const vec3 *d, double max, vec3 *moved_out, vec2 *uv);
/* Moves uv along the surface in direction dir by |dir|; -1 when dir is
** normal to the surface. */
int surf_uv_step_dir(surf_obj *surf, const vec3 *dir, double max, vec3 *moved_out,
                     vec2 *uv);
/* Replaces one surface's step end by the transfer of the other's step;
** the result of surf_uv_step_lim, or 0 when neither step lies on its surface. */
int surf_step_transfer(surf_obj *surf_a, vec2 *a_start, vec2 *a_end, surf_obj *surf_b,
                       vec2 *b_start, vec2 *b_end, vec3 *moved_out, double max);
/* Updates the damping factor of a Newton iteration in place. */
void newton_step_factor(double prev_step, double prev_change, double new_step,
                        double *factor);
/* Real roots of c0 + c1 x + c2 x^2 (count 1 to 3 coefficients), each root as
** often as its multiplicity; 0, or -1 for another count. */
[[nodiscard]] int solve_poly2(const double *coef, int count, double roots_out[2], int *n_out);
