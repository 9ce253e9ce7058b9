/*
** offset.h -- lines, arcs and points with direction moved or copied
** parallel to themselves: by a distance to a clicked side, through points,
** or touching a picked element.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

extern double  offset_dist;       /* the distance of sub-mode 0 */
extern int32_t offset_target;     /* the entity to offset, -1 none */

/* The command loop over the types of type_mask; 1. */
int offset_cmd(uint32_t type_mask);
/* Click callback once a target is picked: the offset by distance towards
** the click. */
int offset_to_click(int x, int y);

/* What the click and the picks do, given world points. Each returns 0 when
** a result was made, -1 when nothing changed (a refusal says why). */
int offset_towards(int32_t handle, const vec3 *click);
int offset_through(int32_t handle, const vec3 *q);
/* The tangent offsets of target against a picked element, the click
** deciding which is made first; offset_tangent_other makes the other one
** in its place. */
int offset_tangent_first(int32_t target, int32_t picked, const vec3 *click);
int offset_tangent_other();
/* Solutions the last tangent pick had (0 to 2) and the one shown. */
int offset_tangent_count();
int offset_tangent_index();
