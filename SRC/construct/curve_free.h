/*
** curve_free.h -- free-form curves of the curve menu: helices and spirals,
** ellipses, and curves laid onto a surface.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct view_rec;
struct xform_mat;

/* Helices and spirals around the construction view's Z axis at centres the
** user gives; -1 to the menu. */
int helix_cmd();

/* Ellipses in the construction view's plane; -1 to the sub-menu. */
int ellipse_axes_cmd();
int ellipse_3pt_cmd();
/* The ellipse of full axis lengths a (at angle phi from the view's X axis)
** and b about c (view coordinates) in the plane of the view copy at its
** construction depth: a spline in the current colour and level, drawn; 0. */
int ellipse_build(double a, double b, double phi, const vec3 *c, const view_rec *view);
/* The stretch by k along the direction phi of the view plane about c. */
void ellipse_xform(xform_mat *m, double k, double phi, const vec3 *c, const view_rec *view);

/* Curves laid onto a picked surface along the view or its normal: 1, or -1
** when the form was left with Esc. */
int curves_on_surf_cmd(int item);
int curves_on_surf_sel(int32_t surface);
int curves_on_surf_cb(int32_t curve, void *surface);
/* One curve projected; 0, or -1 when the curve or the surface cannot be
** opened. view null: along the surface normal with the step as tolerance. */
int curve_onto_surf(int32_t curve, int32_t surface, double step, const view_rec *view);
