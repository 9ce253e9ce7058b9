/*
** nc_axis.h -- the multi-axis state the cut menus set and tool motion reads.
*/
#pragma once
#include "kernel/vec.h"

/* kind 0: no tool axis with the moves; rotary 0 none, 1 and 2 the 5-axis
** axes, 3 and 4 the 4-axis axis. */
void nc_axis_mode_get(int *kind, int *rotary);
/* Point and unit direction of rotary-axis record 0 (first pair) or 1 (second). */
void nc_axis_pair_get(int which, vec3 *point, vec3 *dir);
/* The tool axis a bent onto the rotary axis at p. */
void nc_rotary_axis_adjust(vec3 *a, const vec3 *p);
