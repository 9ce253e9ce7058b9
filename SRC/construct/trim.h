/*
** trim.h -- cuts of the picked elements of a corner step, each recorded in
** trim_tab so that its side can be switched or the cut taken back.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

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
