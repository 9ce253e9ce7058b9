/*
** n_revolve.h -- exact surfaces of revolution: a profile NURBS curve turned
** about an axis through an angle range, every control point sweeping the
** rational quadratic arcs that imported ellipses take too (exchange/conic.h),
** and the angle-range rule the surface primitives share.
*/
#pragma once
#include "curves/n_util.h"

/* Each angle brought into -1e-4 .. 2 pi + 1e-4 by whole turns, then b one
** turn on when it lies below a. */
void angle_range_normalise(double *a, double *b);

/* Allocates the knots and net of a surface whose counts and orders are set. */
void nurbs_surf_alloc_net(nurbs_surf *surf);

/* The profile runs in u, the turn in v (order 3). axis_dir is normalised
** here. -1, surf untouched, when the normalised range is below 1e-8, the
** axis direction is shorter than 1e-8 or memory runs out. */
[[nodiscard]] int nurbs_surf_revolve(const nurbs_curve *profile, const vec3 *axis_point,
                                     const vec3 *axis_dir, double a0, double a1,
                                     nurbs_surf *surf);
