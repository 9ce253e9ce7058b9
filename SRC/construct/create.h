/*
** create.h -- the point and line commands of the Create group and the
** loops that run them.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

/* Create items 0, 1 and 2. */
int create_point_cmd();
int create_pt_menu();
int create_line_menu();
/* Point entry's callbacks of item 0. */
int  create_point_accept(uint32_t *state, vec3 *p);
void create_point_next(uint32_t *state);
void create_point_clear(uint32_t *state);
/* Items 10 and 11 of menus 9 and 10 while candidates are shown. */
void create_cand_texts();
/* Set while a two-pick builder runs on a fresh second pick rather than
** for the next solution. */
extern int cl_second_pick;

/* Further Create items reached from the menu. */
/* Item 7: the curve creation menu; 1. */
int curve_menu();
int dim_menu();

/* ---- points (menu 12) ---- */
extern double cp_step_len;          /* step of item 1 */
int pts_at_nodes();
int pts_step_pick();
int pts_project_pick();
int pts_on_curve_cmd(int32_t handle);
int pts_on_surf_cmd(int32_t handle);
int pts_chain_spacing_cmd();
int pts_grid_cmd();
int pts_arc_cmd();
/* The angle steps of a circle of n points: the sweep reduced to at most one
** turn and the step between points. */
void pts_arc_steps(double sweep, double r, int n, double *sweep_out, double *step_out);

/* ---- lines (menus 10 and 9) ---- */
int line_pts_cmd(int connected);
int plist_create_cmd();
int line_hv_cmd(int item);
int line_polar_menu();
int line_polar_pick();
int line_rect_cmd();
int line_tangent_build();
int line_normal_build();
int line_polar_build(const vec3 *start, const struct view_rec *view, double length, double angle);
int line_across_window(const vec3 *p, int axis);
