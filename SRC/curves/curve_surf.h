/*
** curve_surf.h -- the curve kinds that live on a surface object: the
** iso-parameter curve (kind 100) and the curve through a surface at the
** (u, v) of a parameter-space curve (kind 32771). The curve object's
** evaluator table and its span and range code reach them through here.
*/
#pragma once
#include "curves/curve.h"

int curve_eval_iso(curve_obj *obj, int flags, double *t, vec3 *out);
int curve_eval_uv_on_surf(curve_obj *obj, int flags, double *t, vec3 *out);
/* Kind 100 on a derived surface over a bicubic record: its point, or its
** point and derivatives, at t without its other quantities, the same bits;
** 1 when done (*rc the point's result), 0 to evaluate them the usual way. */
int curve_iso_point(curve_obj *obj, double t, vec3 *out, int *rc);
int curve_iso_d2(curve_obj *obj, double t, vec3 *P, vec3 *D1, vec3 *D2);

/* Their rows of the span, range and descriptor tables; -1 for other kinds. */
int curve_surf_spans(curve_obj *obj);
int curve_surf_range(curve_obj *obj, double out[2]);
int curve_surf_set_range(curve_obj *obj, double range[2]);
int curve_surf_natural_range(curve_obj *obj, double out[2]);
int curve_surf_describe(curve_obj *obj, curve_desc *out);
/* Kind 100: the tangent length of the iso-line at span boundary i. */
int curve_surf_span_scale(curve_obj *obj, uint32_t i, double h, double *scale);
