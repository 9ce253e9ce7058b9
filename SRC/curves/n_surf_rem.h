/*
** n_surf_rem.h -- knot removal on NURBS surfaces. A knot value leaves one
** direction only as often as every row of the net allows within the bound
** of the curve knot removal, so that all rows keep one knot vector. The v
** direction is worked as u of the transposed surface.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

struct knot_list;

typedef void (*nurbs_progress_fn)(double percent, void *arg);

/* The multiple interior knots of u, then (when that gave 0) of v. */
int nurbs_surf_remove_knots(nurbs_surf *surf);
int nurbs_surf_remove_knots_dir(nurbs_surf *surf, int dir);   /* dir 0 u, 1 v */
/* 0, or -1 on Esc with the surface in plain form and its own orientation
** (the knots removed so far stay removed). progress may be null. */
int nurbs_surf_remove_knot_list(nurbs_surf *surf, int dir, const knot_list *list,
                                nurbs_progress_fn progress, void *progress_arg);
/* Removes u knot t (v with transpose 1) up to max_count times (0: its
** multiplicity); *removed receives the count. 0. */
int nurbs_surf_remove_knot(nurbs_surf *surf, double t, int transpose, int max_count,
                           uint32_t *removed);
/* On the working form (u, homogeneous when rational): how often t (span,
** multiplicity mult) may leave every row, rows stride points apart; work
** holds a row. */
int nurbs_surf_knot_removable(nurbs_surf *surf, double t, uint32_t stride, int span, int mult,
                              nurbs_cp *work);
/* Removes t count times from every row and replaces the u knots and n_u. */
int nurbs_surf_remove_knot_rows(nurbs_surf *surf, double t, int count, uint32_t stride,
                                int span, int mult);
/* Rows stride points apart brought together n_u apart in a new net. */
void nurbs_surf_net_compact(nurbs_surf *surf, uint32_t stride);
