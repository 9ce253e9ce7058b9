/*
** trim.h -- cuts of the picked elements of a corner step, each recorded in
** trim_tab so that its side can be switched or the cut taken back.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct curve_obj;
struct trim_rec;
struct view_rec;

/* A line cut or extended at p: 0 nothing done, 1 extended, 2 cut. */
int trim_line_at(int32_t handle, const vec3 *p, uint32_t end, uint32_t choice);
int trim_line_at_2d(int32_t handle, const vec2 *p, const view_rec *view, uint32_t end,
                    uint32_t choice);
int trim_line_from_corner(int32_t handle, const vec3 *corner, const vec2 *cut,
                          const view_rec *view, uint32_t choice);
/* An arc cut at t, end e moved there: 0, or -1 when the rest is negligible. */
int trim_arc_at(int32_t handle, const vec3 *t, uint32_t e);
int trim_arc_from_corner(int keep_at_end, int32_t handle, const vec2 *corner, const vec2 *cut,
                         const view_rec *view, uint32_t choice);
int trim_switch_side(uint32_t i);

/* A curve cut at parameter t, end e moved there (a t outside the range
** extends the nearer end instead): the element's handle after the cut, -1
** when nothing was cut. */
int32_t trim_curve_at_param(int32_t handle, double t, uint32_t e);
/* The range of an open curve object of an entity set to [a, b]: in place
** within its natural range, else the curve extended and stored anew as a
** NURBS curve that takes over the old one's place (the old record deleted).
** The entity's handle afterwards in *out_handle; 0 or -1. */
int curve_set_range_or_replace(curve_obj *c, const double range[2], int32_t *out_handle,
                               int32_t handle);
/* The curve_link trailer of the curve at old_off given to the new entity at
** new_off (the last record of the store), cut to the new range. */
int curve_link_trim(uint32_t old_off, uint32_t new_off, const double range[2]);
/* A general fillet's cut of a picked curve at its tangent parameter t: the
** part that the fillet continues (its direction leaving the curve is dir)
** kept. The element's handle afterwards, -1 when nothing was cut. */
int32_t trim_curve_obj(int32_t handle, double t, const vec3 *dir);
/* A record of a cut by parameter: 1, and its element put back as it was
** (redrawn with forget); 0 for other records. */
int trim_restore_param(trim_rec *t, int forget);
