/*
** tool_axis.h -- the current tool axis and side direction, and the offsets
** of a point along a direction and sideways, perpendicular to the axis.
*/
#pragma once
#include "kernel/vec.h"

void tool_axis_set(const vec3 *axis, const vec3 *second);
void tool_axis_get(vec3 *axis_out, vec3 *second_out);
int  tool_offset_dir(vec3 *v, double d);
int  tool_offset_point(vec3 *out, vec3 p, vec3 dir, int reverse, double d1, double d2);
int  tool_offset_apply(vec3 *p, vec3 *dir, int reverse, double d1, double d2);
/* out = {a, max(a, b), max(a, b) - a, a + c}: the offsets of a surface
** along its normal and sideways that a distance a, b and c give. */
void offset_quad(double out[4], double a, double b, double c);

/* The home point of the lathe operations: x and y, z 1 until one is given. */
double *home_point_get();
double *home_point_ask(vec3 *out);
