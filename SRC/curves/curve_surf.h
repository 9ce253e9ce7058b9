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

/* Their rows of the span, range and descriptor tables; -1 for other kinds. */
int curve_surf_spans(curve_obj *obj);
int curve_surf_range(curve_obj *obj, double out[2]);
int curve_surf_set_range(curve_obj *obj, double range[2]);
int curve_surf_natural_range(curve_obj *obj, double out[2]);
int curve_surf_describe(curve_obj *obj, curve_desc *out);
/* Kind 100: the tangent length of the iso-line at span boundary i. */
int curve_surf_span_scale(curve_obj *obj, uint32_t i, double h, double *scale);
