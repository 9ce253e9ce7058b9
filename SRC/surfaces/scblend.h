/*
** scblend.h -- blends made tangent to their neighbours: along an edge
** shared with a neighbouring surface the blend's second row is put in line
** with the neighbour's cross direction, and both are refined by knot
** insertion until the two normals agree within an angle.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

/* Stations of the refinement walk are at most this far apart on the
** strips' [0, 1] parameter (and on every knot). */
constexpr double BLEND_STATION_STEP = 0.02;
/* Knot values one edge may take before the refinement gives up (message
** 3360): a near-singular neighbour would otherwise grow the nets without
** end. */
constexpr int BLEND_REFINE_CAP = 600;

/* One edge of the blend walked against a neighbour strip (E its edge, R
** its next row) and the blend's own strip there (F edge, S second row). */
struct blend_edge {
    nurbs_curve E, R, F, S;
    int         inserted;   /* knot values taken on this edge */
    int         sharing;    /* 2: one basis serves E, R, F, S; 1: each pair; 0: none */
};

/* The walk's state: the blend, its direction, the edges and their angle. */
struct blend_walk {
    nurbs_surf *surf;
    int         dir;        /* 0: edges 12/13 along u; 1: edges 10/11 along v */
    int         count;      /* edges walked together, 1 or 2 */
    int         cur;        /* the edge being walked */
    double      tol;        /* radians */
    double      cos_tol;
    blend_edge  edge[2];
};

/* surf: the blend; strips: count neighbour strips (edge row first, next
** row second; with count 2 the one at edge 12/10 first), rebuilt refined
** with count 2. dir 0 walks edges 12 and 13 (count 2) along u, 1 edges 10
** and 11; count 1 walks the given edge only. 0; -1 when Esc abandoned it
** (knots kept, rows as before), when the strips could not be made
** compatible, or at the cap (rows written). */
[[nodiscard]] int blend_refine_tangency(nurbs_surf *surf, nurbs_curve_pair *strips, int dir,
                                        double angle, int count, uint32_t edge);
/* 0, 2 when Esc abandoned it, -1 at the cap or a failed insertion. */
[[nodiscard]] int blend_refine_interval(double a, double b, blend_walk *w);
double            blend_normal_angle(double t, const blend_walk *w, int e);
[[nodiscard]] int blend_refine_at(double t, blend_walk *w);
void              blend_reflect_curve_rows(blend_edge *e);
[[nodiscard]] int blend_put_rows(nurbs_surf *surf, const nurbs_curve *row0,
                                 const nurbs_curve *row1, int dir);
[[nodiscard]] int blend_put_row(nurbs_surf *surf, const nurbs_curve *row, uint32_t edge);
