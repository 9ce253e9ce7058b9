/*
** knot_place.h -- curves and surfaces whose control polygon or net is the
** points the user gave: the order from the creation settings (never above
** the point count) and the knots by one of three placements, uniform,
** single span, or averaged polygon legs with end weights. The creation and
** import forms set the settings; they last from command to command.
*/
#pragma once
#include "curves/n_util.h"

extern int spl_order;             /* order of a curve on a polygon, 4 */
extern int spl_knot_method;       /* 0 uniform, 1 averaged, 2 single span; 1 */
extern int spl_show_polygon;      /* new curves and surfaces show their net; 0 */
extern int srf_order_u, srf_order_v;                /* 4, 4 */
extern int srf_knot_method_u, srf_knot_method_v;    /* 1 averaged, else uniform; 0, 0 */

int  knot_method_get();
void knot_method_set(int m);

/* The caller allocated the curve for n points at order spl_order. */
void nurbs_curve_on_points(nurbs_curve *curve, int n, const vec3 *pts);
/* The caller allocated the surface with its counts and the settings'
** orders and filled its net v fastest ((i, j) at i*n_v + j). */
void nurbs_surf_on_net(nurbs_surf *surf);

void knot_uniform(double *knots, int k, int n);
void knot_bezier_span(double *knots, int k, int n);
void knot_averaged(double *knots, int k, int n, const vec3 *pts);
/* dir 1: along u (n = n_u, the n_v lines of fixed j); dir 0: along v. */
void knot_averaged_net(double *knots, int k, int n, const vec3 *net, int dir, int n_v, int n_u);
double *knot_end_weights(int c1);   /* c1 - 1 weights from the per-command pool */
double  knot_leg_average(int i, int k, const vec3 *pts);
double  knot_leg_average_net(int i, int k, const vec3 *net, int dir, int n_v, int n_u);
