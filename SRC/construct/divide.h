/*
** divide.h -- a curve cut into parts of equal length: the picked line, arc,
** spline or NURBS curve replaced by its pieces, points at the division
** points and chords between them, in any combination.
*/
#pragma once
#include <cstdint>

struct nurbs_curve;

/* The division of the entity at a record offset into n parts; points,
** lines and replace say what is made (with replace the pieces come first
** and the entity goes to the deleted chain). 0, or -1 with nothing changed
** (a curve that cannot be read or converted, a grouped curve to replace:
** message 661). A point list is left as it is: 0. */
int divide_entity(uint32_t offset, int n, int points, int lines, int replace);
/* The same for splines and NURBS curves, by arc length. */
int divide_curve_arclen(uint32_t offset, int n, int points, int lines, int replace);
/* The curve cut at count increasing parameters into count + 1 pieces
** (new arrays, the caller frees them): 0, or -1 with nothing left
** allocated. */
int nurbs_split_at(const nurbs_curve *curve, const double *params, int count,
                   nurbs_curve *pieces);
