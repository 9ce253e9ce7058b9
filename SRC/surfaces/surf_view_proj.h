/*
** surf_view_proj.h -- a curve laid onto a surface along the viewing
** direction: the curve is swept along the view across the surface's whole
** depth and the sweep is intersected with the surface, whose intersection
** curves are stored as new entities.
*/
#pragma once

struct curve_obj;
struct nurbs_curve;
struct nurbs_surf;
struct surf_obj;
struct view_rec;
struct vec3;

/* target open, curve a loaded curve object. 0 (also when Esc is pending:
** nothing done), or -1 when the target has no control data or no sweep can
** be built. */
int surf_project_curve_view(surf_obj *target, curve_obj *curve, const view_rec *view);

/* The ruled surface between c and c moved by length along dir, into out
** (arrays allocated here); c takes back the form the ruling gave it. The
** ruled construction's result. */
int surf_extrude_curve(nurbs_curve *c, nurbs_surf *out, const vec3 *dir, double length);
