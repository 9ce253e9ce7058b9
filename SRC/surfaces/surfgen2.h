/*
** surfgen2.h -- the surface of revolution command of the surface menu and
** the inputs it shares with the extrusion: an axis from the vector input
** and one profile chained and joined into a NURBS curve.
*/
#pragma once
#include "curves/n_util.h"

/* The vector input with the prompt: 0 with the unit direction and point;
** -1 otherwise, escape dispatching menu_escape and back menu_back. */
int surf_axis_input(vec3 *dir, vec3 *point, int prompt);

/* One chain of curves picked under the menu title and joined with the join
** flags into curve: 1 when a curve was made (the caller frees it), -1
** otherwise (nothing left allocated). Escape dispatches menu_escape. */
int surf_chain_one_curve(int title, nurbs_curve *curve, int join_flags);
/* The chaining itself, inside a chaining begun by the caller. */
int surf_chain_run_one(int title, nurbs_curve *curve, int join_flags);

/* A profile end whose first or last control point lies on the axis (the
** line through point along dir) loses a piece of chord length distance
** there, so no row of the surface sits on the axis. */
void surf_revolve_trim_axis(const vec3 *dir, const vec3 *point, nurbs_curve *curve,
                            double distance);
/* end 0 the start, 1 the end; the curve stays when it cannot be cut. */
void surf_revolve_trim_end(int end, nurbs_curve *curve, double distance);

/* The exact-geometry mode on for a scope (joined and built arcs stay exact
** rational arcs), the old mode back on every way out, the jump to the main
** menu included. */
struct surf_rational_scope {
    int old;
    surf_rational_scope();
    ~surf_rational_scope();
    surf_rational_scope(const surf_rational_scope &) = delete;
    surf_rational_scope &operator=(const surf_rational_scope &) = delete;
};

/* Item 7 of the surface menu: 0 done or cancelled, -1 when the axis or the
** revolution failed. */
int surf_revolve_cmd();
