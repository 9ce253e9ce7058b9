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

/* ---- builders: 0, or -1 (surf untouched) when the revolution or the
** shape's axes fail ---- */

/* Cylinder (r1 = r2) and cone: the line from P + r1 u to P + h A + r2 u (u
** the unit of B made perpendicular to A) turned about P along A scaled by h
** from a0 to a1. h is floored by value_min_magnitude, r2 raised to
** TOLERANCE. */
[[nodiscard]] int prim_line_revolve(const vec3 *P, const vec3 *A, const vec3 *B, double r1,
                                    double r2, double a0, double a1, double h, nurbs_surf *surf);
/* Bottom disc, wall and top disc in one surface; the discs stop TOLERANCE
** short of the axis. */
[[nodiscard]] int prim_capped_cylinder(const vec3 *P, const vec3 *A, const vec3 *B, double a0,
                                       double a1, double r, double h, nurbs_surf *surf);
/* About P, poles along A, latitudes from B toward A; the latitudes are cut
** to a span of pi and kept TOLERANCE / r (as an angle) off the poles. -1
** for a radius below 1e-8. */
[[nodiscard]] int prim_sphere(const vec3 *P, const vec3 *A, const vec3 *B, double r,
                              double lat0, double lat1, double lon0, double lon1,
                              nurbs_surf *surf);
/* About the axis through P along V, the tube's centre circle of radius R
** starting toward U, tube angles from outside toward V. -1 for radii
** below 1e-8. */
[[nodiscard]] int prim_torus(const vec3 *P, const vec3 *U, const vec3 *V, double R, double r,
                             double tube0, double tube1, double rev0, double rev1,
                             nurbs_surf *surf);
/* Four walls: the rectangle of sides a along X and c along Z, turned by
** angle about P along Z, drawn out b along Z x X reversed. u runs once
** round the rectangle (2|a| + 2|c|), v across the depth. */
[[nodiscard]] int prim_box(const vec3 *P, const vec3 *X, const vec3 *Z, double a, double b,
                           double c, double angle, nurbs_surf *surf);
/* The latitude pair clamped as prim_sphere does it, eps the pole gap. */
/* How far short of its poles a sphere stops, as an angle (radians). */
constexpr double PRIM_POLE_GAP = 5e-5;
void prim_latitude_clamp(double *lat0, double *lat1, double eps);

/* ---- menu 773 ---- */
/* The menu loop: 1. */
int prim_surf_menu();
/* The commands of the kinds (0 cylinder, 1 cone, 2 sphere, 3 torus, 4
** closed cylinder, 5 open box, 6 plane) on a work record: nonzero when
** the kind's command ends. */
int prim_revolved_cmd(nurbs_surf *surf, int kind);
int prim_curved_cmd(nurbs_surf *surf, int kind);
int prim_flat_cmd(nurbs_surf *surf, int kind);
/* The two axes of the option (0 view X and Y, 1 Y and Z, 2 Z and X, 3 two
** vectors asked): 0, or -1 (escape from a vector prompt dispatching
** menu_escape). */
int prim_axes(int option, vec3 *A, vec3 *B);
