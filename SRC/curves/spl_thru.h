/*
** spl_thru.h -- Hermite splines (type 8) through rows of points: node
** tangents from the natural cubic spline over chord lengths, and a spline
** entity from the points a point source delivers.
*/
#pragma once
#include <cstdint>

#include "curves/spl.h"

/* The most points a spline from a source takes. */
constexpr int SPL_SOURCE_MAX = 65000;

/* Segment scales and tangents of n >= 2 nodes whose points are set, in the
** entity store from offset nodes (or in memory); 1. */
int spl_tangents_chord(int n, uint32_t nodes);
int spl_tangents_chord_mem(int n, spl_node_rec *nodes);

/* A point source fills its vec3 and returns any value but these: 6 no more
** points, 2 escape to the main menu, 3 back one level. */
typedef int (*spl_point_source)(vec3 *out);

/* A type-8 entity through the source's points (consecutive points closer
** than 1e-8 taken once); its offset in *out_offset. -1, nothing stored,
** with fewer than two points, on back, or when the store cannot take it. */
int spl_create_from_source(uint32_t *out_offset, spl_point_source source);
