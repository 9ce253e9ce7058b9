/*
** rat_prep.h -- rational curves prepared for surface construction: a curve
** whose weights vary is replaced by one of three orders more whose weight
** function stays close to 1, so that surfaces built through it by linear
** steps on the control points are nearly the surfaces the caller meant.
** Lofts, two-curve surfaces, blends and edge pairs take their curves here.
*/
#pragma once
#include "curves/n_util.h"

/* 1 when every weight lies within percent x 0.01 of the mean weight. */
int nurbs_weights_near_uniform(const nurbs_curve *curve, double percent);
/* Non-rational curves and ones of near-uniform weights are unchanged. 0. */
int nurbs_rational_prep(nurbs_curve *curve);
/* Both polygons prepared and brought onto one knot vector again; a
** failed compatibility leaves the pair as it came. 0. */
int nurbs_pair_rational_prep(nurbs_curve_pair *pair);
