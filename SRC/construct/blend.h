/*
** blend.h -- the blend curve: one cubic joining the ends of two curves,
** leaving each end along its curve's own direction.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct nurbs_curve;

/* P the two ends, D their unit outward directions (scaled in place), w the
** two tangent weights (clamped to [-3, 3] in place). */
int blend_build(const vec3 P[2], vec3 D[2], nurbs_curve *curve, double w[2]);
/* The end of a displayed curve nearer to a pick (screen position), with
** the unit direction pointing out of the curve there; -1 for no curve. */
int curve_pick_end_tangent(int32_t handle, const int32_t pick[2], vec3 *P, vec3 *D);
int blend_check_picks(const int32_t handles[2], const int32_t picks[2][2]);
int blend_confirm();
int blend_cmd(int item);

/* The weights of the form in percent, as last entered. */
extern char blend_weight_text[2][8];
