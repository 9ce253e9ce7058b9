/*
** tool_dsp.h -- the tool display: every move is drawn before it is written.
*/
#pragma once
#include "kernel/arcline.h"
#include "kernel/mx.h"

void tool_dsp_move(const vec3 *point, const vec3 *axis, int code);
void tool_dsp_arc(const arc_rec *arc, int reversed, double rise);
void tool_dsp_cycle(const vec3 *point, const vec3 *axis, int code);
void tool_dsp_set_xform(const xform *m);
void tool_dsp_reset();
/* The tip quadrant direction of a lathe tool, in tool-plane coordinates. */
void tool_dsp_tip_dir(vec3 *out);
