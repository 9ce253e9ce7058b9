/*
** n_arc.h -- NURBS curves of the simple entities: a line and a point list
** as exact polygons, an arc as exact rational pieces (quadratic or cubic),
** a cubic between two points with end directions, any stored curve record
** as a curve, and the arc from two points and a start tangent.
**
** Every curve here is parametrised by arc length from its start (range
** 0 .. L, L = sweep * radius for an arc), its points held plainly with the
** weight in the fourth double, state 0. The caller owns the record; its
** arrays are allocated here after the header is cleared.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

struct arc_rec;

/* Order 2, knots 0, 0, L, L. */
void nurbs_from_line(const vec3 *p0, const vec3 *p1, nurbs_curve *curve);
/* Order 2 through the n points at their running chord lengths; a single
** point gets only that point and zero knots. */
void nurbs_from_polyline(uint16_t n, const vec3 *points, nurbs_curve *curve);
/* One cubic Bezier span from P0 to P1 over 0 .. |P1 - P0|; T1 points from
** P1 back into the curve. -1, nothing allocated, for a zero direction. */
int nurbs_hermite_cubic(const vec3 *p0, const vec3 *t0, const vec3 *p1, const vec3 *t1,
                        nurbs_curve *curve);

/* Rational cubics: one segment (sweeps below 2 pi / 3), or 2 or 3 pieces
** joined; a sweep above 2 pi is taken as 2 pi. */
int nurbs_arc_cubic(const arc_rec *arc, nurbs_curve *curve);
int nurbs_arc_cubic_pieces(const arc_rec *arc, nurbs_curve *curve);
/* *kind (may be null): 1 one segment, 2 pieces. */
int nurbs_from_arc(const arc_rec *arc, nurbs_curve *curve, int *kind);
/* Rational quadratics: one segment of a sweep below pi (-1 otherwise: its
** middle weight would not be positive), or k equal pieces joined. */
int nurbs_arc_quad(const arc_rec *arc, nurbs_curve *curve);
int nurbs_arc_quad_pieces(const arc_rec *arc, int k, nurbs_curve *curve);
/* With the rational mode on, 1 to 4 quadratic pieces (one per started
** quarter turn, at most a full turn; *count receives it when given);
** otherwise the polynomial cubic approximation. The arc is never changed. */
int nurbs_from_arc_mode(const arc_rec *arc, nurbs_curve *curve, int *count);

/* A line (type 2), point list (3) or arc (7) at the pool offset of its
** data; other types leave the curve untouched. */
void nurbs_curve_of_simple(uint32_t data_offset, nurbs_curve *curve, uint8_t type);
void nurbs_curve_of_handle(int32_t handle, nurbs_curve *curve);
/* Any curve record at an entity offset (types 2, 3, 7, 8, 12; others leave
** the curve untouched); options bit 1 (2) removes the removable multiple
** knots afterwards. -1 when no record lies at the offset, else the
** record reader's result. */
int nurbs_curve_from_record(uint32_t entity, nurbs_curve *curve, int options);

/* The arc from P0 to P1 whose circle touches T at P0, the shorter way
** round. -1 (the arc untouched) when T runs along the chord or vanishes,
** or the points coincide. */
int arc_from_pts_tangent(const vec3 *p0, const vec3 *t, const vec3 *p1, arc_rec *arc);

/* A non-rational cubic within about 4e-7 of the radius of the arc: one
** Bezier piece per started 30 degrees, each handle (4/3) r tan(a/4) long.
** flags as for nurbs_from_chain (NURBS_CHAIN_REMOVE, NURBS_CHAIN_SCALE). */
int nurbs_arc_poly_cubic(const arc_rec *arc, nurbs_curve *curve, int flags);
