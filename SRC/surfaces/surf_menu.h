/*
** surf_menu.h -- the surface menu of the Create group and NURBS surfaces
** on or through grids of points, typed row by row or taken from point-grid
** entities. A grid is row by row: a row runs along u, rows follow along v.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

/* The typed-points and point-grid forms; the point-grid form has no counts. */
struct surf_points_form {
    int8_t interp;        /* 1 through the points, 0 on them */
    char   rows[4];
    char   per_row[4];
    int8_t knots_u;       /* 0 uniform, 1 Bezier, 2 averaged */
    int8_t knots_v;
    char   degree_u[3];
    char   degree_v[3];
};

/* The settings a form gave. */
struct surf_points_opts {
    int interp;
    int knots_u, knots_v;
    int degree_u, degree_v;
    int rows, per_row;
};

int surf_menu();
/* The construction commands of the surface menu's items. */
int sweep_cmd();
int grid_surf_convert_cmd();
int prim_surf_menu();
int surf_revolve_cmd();
int surf_extrude_cmd();
int surf_flat_cmd();
int surf_points_menu();
int surf_through_points_cmd();
int surf_through_grid_cmd(int item);
void surf_points_form_read(const surf_points_form *f, surf_points_opts *o);
/* Start-up: both forms take their fields' defaults at their next run; 0. */
int  surf_points_form_defaults();
/* 0 when the settings may build a grid of this size, else the refusal's
** message number (already shown). */
int surf_points_check(const surf_points_opts *o, int rows, int per_row);
/* Both builders store the surface displayed and free the points (emalloc'd);
** 0, or -1 with a message and nothing stored. */
int nurbs_surf_on_points(vec3 *points, int u_degree, int v_degree, int rows, int per_row);
int nurbs_surf_interp_points(vec3 *points, int rows, int per_row);
/* The knot types the on-points builder places its knots by. */
extern int surf_pts_knots_u, surf_pts_knots_v;

/* ---- the loft through one family of curves (nurbs_surf_skin) ---- */
struct nurbs_curve;
struct pick_rec;

enum SKIN_ALIGN : int { SKIN_ALIGN_NONE = 0, SKIN_ALIGN_KNOTS = 1, SKIN_ALIGN_SECTIONS = 2 };

/* Curves after the first that run against it reversed, with the section
** parameters of their records. */
void skin_orient_curves(pick_rec *sections, nurbs_curve *curves, uint32_t count);
/* The distinct knots of every curve, count rows of *per_row in a new
** emalloc table; -1 (no table) when the rows differ in length. */
int  skin_knot_table(const nurbs_curve *curves, uint32_t count, double **table, int *per_row);
/* 1 when the rows, taken into section coordinates (the records' section
** parameters with has_params, else each curve's range as one section)
** and divided by their last value, agree with the first row. */
int  skin_knots_match(const pick_rec *sections, const nurbs_curve *curves, uint32_t count,
                      int has_params, const double *table, int per_row);
/* The alignment form for what can be aligned: a SKIN_ALIGN, -1 cancelled. */
int  skin_method_form(int knots, int params);
/* Every curve reparametrised so that its section parameters (m + 1 in its
** record), or its distinct knots, fall at the mean arc lengths there. */
int  skin_align_sections(pick_rec *sections, nurbs_curve *curves, uint32_t count, uint32_t m);
int  skin_align_knots(nurbs_curve *curves, uint32_t count, double *table, int per_row);
