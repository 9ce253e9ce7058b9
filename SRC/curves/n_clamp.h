/*
** n_clamp.h -- clamping a NURBS curve or surface whose knot vector holds
** more (or fewer) copies of its range ends than its order, as cutting and
** reading records leave them, and the check that a knot vector is in
** order. A clamped record describes exactly its range and nothing more.
*/
#pragma once
#include "curves/n_util.h"

/* Drops the points that surplus copies of an end knot (more than the
** order) leave without effect; 1 when some were dropped, else 0. The shape
** is kept; an end held fewer times than the order is left alone. */
int nurbs_curve_clamp(nurbs_curve *curve);
int nurbs_curve_pair_clamp(nurbs_curve_pair *pair);
/* Both directions; 1 when Esc stopped it (the surface as it was). */
int nurbs_surf_clamp(nurbs_surf *surf);
int nurbs_surf_clamp_dir(nurbs_surf *surf, int dir);   /* dir 0 u, 1 v */
/* 0 when knots k - 1 .. total - k are in order; else message 1149 (dir 0)
** or 1150 is shown, the whole vector sorted and 1 returned. range is not
** used. */
int knot_check_sort(double *knots, int k, int total, int dir, const double *range);
