/*
** n_chain.h -- one NURBS curve from a chain of picked curves, and the small
** builders beside it: the cubic Bezier between two points with end
** tangents and the cubic through a row of points. Tool-path and surface
** commands take their chained curves through nurbs_from_chain.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

/* Flags of nurbs_from_chain and nurbs_arc_poly_cubic. */
constexpr int NURBS_CHAIN_REMOVE = 2;       /* removable multiple knots go */
constexpr int NURBS_CHAIN_SCALE = 256;      /* each join matches the speeds */
constexpr int NURBS_CHAIN_PARAMS = 512;     /* the parameter after each member */

/* B0 = P0, B1 = P0 + T0 s0 / 3, B2 = P1 - T1 s1 / 3, B3 = P1 over
** 0 .. |P1 - P0|; scales null means s0 = s1 = 1. */
int nurbs_cubic_from_hermite(const vec3 points[2], const vec3 tangents[2], nurbs_curve *curve,
                             const double *scales);
/* The cubic through n points (consecutive repeats dropped) with the end
** condition code of the interpolation; a code asking for given handles
** takes zero handles. -1 for fewer than 2 distinct points. */
int nurbs_interp_points(const vec3 *points, int n, int code, nurbs_curve *curve);
/* The entity at an element's offset as a curve, reversed when asked. 0, or
** -1 when the record cannot be read or is of no curve type. */
int nurbs_chain_member(uint32_t element, int reversed, nurbs_curve *curve);
/* The members of chain i joined in order into curve. 0; 1 for an empty
** chain; -1 when a member cannot be converted or joined (curve untouched,
** nothing left allocated). out_count (may be null) receives the member
** count; with NURBS_CHAIN_PARAMS and out_params, a new array (efree) of
** count + 1 parameters: the start, then the end after each member. */
int nurbs_from_chain(uint32_t chain, nurbs_curve *curve, uint32_t *out_count, double **out_params,
                     int flags);
