/*
** twocurve.h -- surfaces spanning the gap between two boundaries, each a
** surface edge (a pair: the edge and its surface's next row) or a free
** curve: ruled, a handle blend (one cubic span across, tangent handles
** along each neighbour's own direction, refined until the cross direction
** follows the neighbours within an angle), or an interpolated blend (seven
** rows across). The boundary-surface command and the surface menu end here.
** In every surface u runs along the boundaries, v across the gap.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

enum SURF2C_METHOD : uint32_t {
    SURF2C_INTERP = 0,   /* interpolated blend, seven rows */
    SURF2C_HANDLE = 1,   /* handle blend, refined */
    SURF2C_RULED  = 2,
};

/* One construction: w1, w2 the tangent weights of the first and second
** boundary in percent, angle the handle blend's tolerance in degrees. */
struct surf2c_params {
    uint32_t first;      /* not read */
    uint32_t method;     /* SURF2C_METHOD */
    double   w1, w2;
    double   angle;
};

/* Entries from boundaries; the leading word is passed through unused. The
** pairs (an array of two) and the free curve are consumed: their arrays
** are freed whatever the result. 0 stored, -1 nothing stored (the form
** escaped, the boundaries not to be made compatible, Esc while refining,
** or no surface to be built or stored). */
int surf2c_from_pairs(uint32_t unused, nurbs_curve_pair *pairs);
int surf2c_from_pairs_ex(uint32_t unused, nurbs_curve_pair *pairs, const surf2c_params *p);
/* which = 1: pairs[0] is the edge and the curve takes the second place;
** any other value: pairs[1] is the edge, the curve the first place. */
int surf2c_from_pair_curve(uint32_t unused, nurbs_curve_pair *pairs, nurbs_curve *curve,
                           uint32_t which);
int surf2c_from_pair_curve_ex(uint32_t unused, nurbs_curve_pair *pairs, nurbs_curve *curve,
                              uint32_t which, const surf2c_params *p);
/* Builds by the method and stores; consumes both pairs. */
int surf2c_build(uint32_t unused, nurbs_curve_pair *pairs, const surf2c_params *p);

/* -1 with message 835 when the same edge of one entity is given twice. */
int surf2c_same_boundary_check(const uint32_t entities[2], const uint32_t edges[2]);

/* 1 when the boundaries touch (a control-point gap below TOLERANCE) or
** their gap varies by more than 3.5 times, else 0. */
int surf2c_gap_test(const nurbs_curve_pair *pairs);
int surf2c_gap_test_pc(const nurbs_curve_pair *pair, const nurbs_curve *curve);

/* The form: 1 accepted, 2 escaped; its values read into p. */
int  surf2c_form();
void surf2c_form_read(surf2c_params *p);
void surf2c_form_refresh();
void surf2c_default_method(const nurbs_curve_pair *pairs);
void surf2c_default_method_pc(const nurbs_curve_pair *pair, const nurbs_curve *curve);

/* Construction steps. surf2c_net builds the blend of method 0 or 1 into
** out (arrays allocated here, net v fastest), turning the pairs' second
** polygons into handle rows for method 1; -1, nothing allocated, when the
** columns cannot be fitted. */
[[nodiscard]] int surf2c_net(nurbs_curve_pair *pairs, nurbs_surf *out, const surf2c_params *p);
void surf2c_handles(nurbs_curve_pair *pairs, const surf2c_params *p);
/* Edge E (a pair) and free curve C onto one order and knot vector on
** [0, 1], C turned to run like E and both cut back at shared ends; then,
** with no parameters, the form. -1 when a step fails or the form escaped:
** the pair and curve may then be changed (the entry frees them). */
[[nodiscard]] int surf2c_match_pair_curve(nurbs_curve_pair *pair, nurbs_curve *curve,
                                          const surf2c_params *p);
void surf2c_handles_pc(nurbs_curve_pair *pair, const nurbs_curve *curve, const surf2c_params *p);
/* A second polygon for the free curve continuing the edge's handles along
** circular arcs; *slot gets a new array of the curve's count. */
void surf2c_curve_tangent_row(const nurbs_curve_pair *pair, const nurbs_curve *curve,
                              nurbs_cp **slot);

/* The refinement of a handle blend: double knots go into both boundary
** pairs wherever the trial blend's cross direction (edges: its edge pairs
** 12 and 13) leaves the neighbour's by more than the angle. 0 done, 1
** stopped at SURF2C_REFINE_MAX_KNOTS on a side (message shown, the knots
** kept), 2 stopped by Esc (pairs as they were), -1 an insertion refused
** (pairs as they were). */
constexpr int SURF2C_REFINE_MAX_KNOTS = 400;
[[nodiscard]] int surf2c_refine(nurbs_curve_pair *pairs, const nurbs_curve_pair *edge_pairs,
                                const surf2c_params *p);
