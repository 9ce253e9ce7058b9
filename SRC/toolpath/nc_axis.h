/*
** nc_axis.h -- the multi-axis state the cut menus set and tool motion reads.
*/
#pragma once
#include "kernel/vec.h"

struct tool_rec;

/* kind 0: no tool axis with the moves; rotary 0 none, 1 and 2 the 5-axis
** axes, 3 and 4 the 4-axis axis. */
void nc_axis_mode_set(int kind, int rotary);
void nc_axis_mode_get(int *kind, int *rotary);
/* Point and unit direction of a rotary axis: 0 the first 5-axis axis, 1 the
** 4-axis axis, 2 the second 5-axis axis. */
void nc_axis_pair_get(int which, vec3 *point, vec3 *dir);
/* The tool axis a bent onto the rotary axis of the current mode; p, the
** contact point, is not needed by the rule and may be null. */
void nc_rotary_axis_adjust(vec3 *a, const vec3 *p);

void nc_rot4_mode_set(int mode);          /* 3 gives 3, any other 4 */
int  nc_rot4_mode_get();
void nc_rot5_mode_set(int mode);          /* 0, 1 or 2 */
int  nc_rot5_mode_get();
int  nc_axis_point_dir_set(const vec3 *point, const vec3 *dir);
void nc_axis_point_dir_get(vec3 *point, vec3 *dir);
int  nc_axis_pair_set(const vec3 *p1, const vec3 *d1, const vec3 *p2, const vec3 *d2);
int  nc_axis_cone_vec(const vec3 *dir, vec3 *cone);
int  nc_axis4_tool_axis(const vec3 *p, const vec3 *n, const tool_rec *t, vec3 *axis, vec3 *side);
void nc_tilt_set(double angle);
void nc_tilt_get(vec3 *out);
int  nc_tilt_second();
int  nc_flow_opt_a();
int  nc_flow_opt_b();

/* Cut-menu commands. */
int nc_rot4_define();
int nc_rot5_define();
int nc_flow3_cmd();
int nc_flow_tilt_4axis();
int nc_flow_tilt_5axis();
int nc_flow_axis_4axis();
int nc_flow_axis_5axis();
int nc_drill_plain();
int nc_drill_4axis();
int nc_drill_5axis();

/* Seams to the surface machining and the drilling. */
int nc_flow_on_picked(const void *target);
int drill_cmd();
