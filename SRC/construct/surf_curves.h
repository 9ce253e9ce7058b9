/*
** surf_curves.h -- iso-parameter curves of picked surfaces stored as curve
** geometry: a number of them, a distance apart, the boundaries, the span
** boundaries, or through points picked on the surface.
*/
#pragma once
#include <cstdint>

struct surf_obj;

/* The options form's values, in the order of its fields. */
struct surf_curves_opts {
    int8_t option;      /* 0 points, 1 distance, 2 number, 3 boundaries, 4 spans */
    int8_t side;        /* which direction's curves; 2 both */
    char   dist[7];
    char   count[4];
    int8_t project;     /* picked points projected along the view */
};
extern surf_curves_opts surf_curves_options;

int surf_curves_cmd();
/* The curves of one surface by the options; 0, -1 for no usable surface or Esc. */
int surf_curves_one(int32_t handle, const surf_curves_opts *o);
/* The iso-curve in direction d (1 along u, 2 along v) at the fixed
** parameter *p of an open surface object, stored and drawn; -1 when none. */
int surf_iso_store(surf_obj *obj, const double *p, int d);
