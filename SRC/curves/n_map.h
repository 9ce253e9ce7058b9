/*
** n_map.h -- conversions between curve and surface entities, objects,
** splines and NURBS records: a record of any supported entity, Bezier
** segments of a curve, a two-node spline of a cubic Bezier, and the
** parameter of a record matching one of an object with the same spans.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

struct curve_obj;
struct surf_obj;
struct spl_header;
struct spl_node_rec;

/* Types 2, 3, 7, 8 and 12; the converter's result, -1 for other types. */
int nurbs_curve_from_entity(nurbs_curve *curve, uint32_t *offset_out, int32_t handle,
                            uint32_t flags);
/* Types 5 and 13 (edge mask under the cursor in *edge_out); 0, -1 when the
** conversion or the surface object fails; other types fill nothing. */
int nurbs_surf_from_entity(nurbs_surf *surf, uint32_t *offset_out, uint32_t *edge_out,
                           int32_t handle);
/* Every interior knot to multiplicity order - 1: one Bezier piece a span. */
int nurbs_curve_to_bezier(nurbs_curve *curve);
/* A new two-node spline (per-command pool) of a cubic Bezier curve. */
int nurbs_bezier_to_spline(const nurbs_curve *curve, spl_header **header_out,
                           spl_node_rec **nodes_out);
/* Span starts of obj go to span starts of curve, linearly between; past
** the span table the end span carries on. */
int nurbs_curve_map_param(curve_obj *obj, nurbs_curve *curve, double t, double *out);
/* The same for count parameters in place, the record's object opened once. */
int nurbs_curve_map_params(curve_obj *obj, nurbs_curve *curve, double *t, int count);
int nurbs_surf_map_param(surf_obj *sobj, nurbs_surf *surf, double t, int dir,
                         double *out);
