/*
** n_util_rec.h -- the in-memory kernel's cubic evaluation on a span of a
** stored record, for the stored evaluation alone.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

/* A cubic span of a stored record by the arithmetic of nurbs_curve_eval, so
** that the two agree bit for bit: K the knots span-2 .. span+3, C the four
** points (x, y, z packed), W their weights, read when rat (a rational
** span). The point (d 0) or the point with two derivatives (d 2) in out,
** the weight sums' derivatives in ws when rat. */
void nurbs_cubic_eval_rec(const uint8_t *K, const uint8_t *C, const uint8_t *W, double t, int d,
                          int rat, vec3 *out, double *ws);
