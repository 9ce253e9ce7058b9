/*
** prim_surf.h -- primitive surfaces: cylinder, cone, sphere, torus, closed
** cylinder, open box and plane as exact NURBS, built from a placement point
** and two axis directions, and menu 773 that places them one per point.
** The plane patch and the magnitude floor are shared with the flat surfaces
** and the extrusion, so they live here and nowhere else.
*/
#pragma once
#include "curves/n_util.h"

/* A value whose magnitude is below 1e-8 becomes 1e-8 with its sign; zero
** becomes -1e-8. */
void value_min_magnitude(double *x);

/* The bilinear patch P, P + a U, P + b V, P + a U + b V (orders 2 and 2,
** u knots 0, 0, |a|, |a|; v knots 0, 0, |b|, |b|). V is made perpendicular
** to U first; a and b are floored by value_min_magnitude. -1, surf
** untouched, when U is shorter than 1e-8 or V runs along U. */
[[nodiscard]] int nurbs_surf_plane(const vec3 *P, const vec3 *U, const vec3 *V, double a,
                                   double b, nurbs_surf *surf);
