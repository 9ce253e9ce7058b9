/*
** n_gap.h -- closing a curve whose ends lie apart.
*/
#pragma once
#include "curves/n_util.h"

/* With the first and last control points more than TOLERANCE apart, a straight
** segment from the last to the first is joined on. 0, or -1 with the curve
** unchanged. */
int nurbs_curve_close_gap(nurbs_curve *c);
