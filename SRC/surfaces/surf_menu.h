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
int surf_points_menu();
int surf_through_points_cmd();
int surf_through_grid_cmd(int item);
void surf_points_form_read(const surf_points_form *f, surf_points_opts *o);
/* 0 when the settings may build a grid of this size, else the refusal's
** message number (already shown). */
int surf_points_check(const surf_points_opts *o, int rows, int per_row);
/* Both builders store the surface displayed and free the points (emalloc'd);
** 0, or -1 with a message and nothing stored. */
int nurbs_surf_on_points(vec3 *points, int u_degree, int v_degree, int rows, int per_row);
int nurbs_surf_interp_points(vec3 *points, int rows, int per_row);
/* The knot types the on-points builder places its knots by. */
extern int surf_pts_knots_u, surf_pts_knots_v;
