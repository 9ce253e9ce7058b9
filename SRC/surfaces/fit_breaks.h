/*
** fit_breaks.h -- a cubic NURBS curve through a run of points, cut into
** pieces at break points where the tangent is prescribed or left free:
** each piece a global cubic interpolation with end handles, the pieces
** joined into one curve. Skinning fits every row of corresponding control
** points of a family with it. A handle is always a point: the second or
** second-to-last control point of a cubic piece.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

/* Break flags: v is a tangent direction (the handle length estimated), or
** the point has no tangent (a free end); neither: v is the handle point. */
constexpr uint32_t TANGENT_BREAK_DIR  = 8;
constexpr uint32_t TANGENT_BREAK_FREE = 16;

struct tangent_break {
    vec3     v;
    uint32_t index;   /* the run point it applies to */
    uint32_t flags;
};

/* Fit flags: points homogeneous (x w, y w, z w, w) already; points rational
** (weights other than 1); knot vector allocated and range set. */
constexpr uint32_t FIT_HOMOGENEOUS = 1;
constexpr uint32_t FIT_RATIONAL    = 4;
constexpr uint32_t FIT_ALLOC       = 32;

/* The cubic through all n points (4 doubles each) and, with params, each at
** its parameter; breaks in ascending index order (null, 0 for none). -1,
** out unfilled, for fewer than two points, breaks out of order or beyond
** the run, or a piece that cannot be fitted. */
[[nodiscard]] int fit_curve_breaks(const nurbs_cp *points, uint32_t n,
                                   const tangent_break *breaks, uint32_t nbreaks,
                                   const double *params, nurbs_curve *out, uint32_t flags);
/* One piece through n points with optional handles (plain points, given
** the weight of the end they leave). -1 for n below 2. */
[[nodiscard]] int fit_cubic_handles(const nurbs_cp *points, const vec3 *start_handle,
                                    const vec3 *end_handle, uint32_t n, const double *params,
                                    nurbs_curve *out, uint32_t flags);
/* Cubic interpolation of m slots (data in 0, 2 .. m - 3, m - 1; handles in
** 1 and m - 2). end_code 0 both handles given, 1 the start estimated, 2 the
** end estimated, 3 both. params: m - 2 values or null (chord lengths). */
[[nodiscard]] int fit_cubic_interp(nurbs_cp *slots, uint32_t m, uint32_t end_code,
                                   const double *params, nurbs_curve *out, uint32_t flags);
/* The handle leaving end along direction toward neighbour: the arc of the
** circle through both points tangent to direction there, over degree. */
void fit_end_handle(const nurbs_cp *end, const nurbs_cp *neighbour, const vec3 *direction,
                    double *length_out, vec3 *handle_out, uint32_t degree, uint32_t flags);
