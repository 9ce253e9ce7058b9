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

/* ---- blends over four boundaries ----------------------------------------
** A loop is four curves: 0 and 2 run in u (rows 12 and 13), 1 from the start
** of 0 to the start of 2 and 3 from the end of 0 to the end of 2 (columns
** 10 and 11). A strip is a neighbour's edge row P and next row Q; its
** cross direction P - Q leaves the neighbour into the blend. attr_d[0] of a
** loop curve is 1 when that side is a surface edge. Nets are in rows. */

/* Set by blend_refine_tangency: 1 when its last run ended with the rows as
** before (Esc abandoned it, or its strips could not be matched). */
extern int blend_refine_stopped;
/* 0 while the open corners of the current construction were accepted. */
extern int blend_ask_open;
/* 1 while blend_orient_guarded only orients. */
extern int blend_no_corner_check;

int blend_mode_ask();
int blend_opts_form();
int blend_gap_ask();
double blend_opt_angle();   /* radians */
[[nodiscard]] int blend_orient_loop(nurbs_curve *c);
[[nodiscard]] int blend_orient_pair_loop(nurbs_curve_pair *s);
/* curves or strips (the strips win); closed: 1 when every gap is within
** 1e-8. -1 when the user refused open corners. */
int blend_check_corners(const nurbs_curve *c, const nurbs_curve_pair *s, int *closed);
int blend_orient_guarded(nurbs_curve *c);
int blend_coons(const nurbs_curve *c, nurbs_surf *out);
int blend_gordon(nurbs_curve *c, nurbs_surf *out);
/* A new emalloc array of the curve's count. */
nurbs_cp *blend_move_ends(const nurbs_curve *c, const nurbs_cp *start, const nurbs_cp *end);
int blend4_from_curves(nurbs_curve *c, nurbs_surf *out);
int blend4_build(nurbs_curve *c, int orient, nurbs_surf *out);
void blend_reflect_rows(const nurbs_curve_pair *strips, nurbs_surf *s, int dir);
void blend_align_row(const nurbs_curve_pair *strip, nurbs_surf *s, uint32_t edge);
void blend_spread(nurbs_surf *s, const nurbs_cp *saved);
void grid_coons_fill(vec3 *grid, int M, int N);
/* out[k]: emalloc arrays of curve k's count. */
int blend_edge_offsets(const nurbs_curve *c, const nurbs_surf *s, vec3 **out);
void nurbs_curve_pair_translate(nurbs_curve_pair *p, const vec3 *off);
int blend_two_edges(nurbs_curve *c, nurbs_curve_pair *strips, int count);
int blend_strip(nurbs_curve_pair *A, nurbs_curve_pair *B, nurbs_surf *out);
/* Moves p1, p2 to the lines' closest points; both kept when parallel. */
void blend_corner_meet(vec3 *p1, const vec3 *d1, vec3 *p2, const vec3 *d2);
int blend4_from_pairs(nurbs_curve_pair *strips);
/* Its steps: the Boolean sum of the two tangent strips less their corner
** patch over four oriented strips; copies of the strips (cp, four) fitted
** to the blend and moved onto its edges; the refinement in both
** directions with the row rule and the inner corners' mean. */
int  blend4_pairs_net(nurbs_curve_pair *strips, nurbs_surf *out);
int  blend_pairs_prepare(nurbs_surf *s, const nurbs_curve_pair *strips, nurbs_curve_pair *cp);
void blend_pairs_refine(nurbs_surf *s, nurbs_curve_pair *cp, double angle);
uint32_t nurbs_surf_edge_of_curve(const nurbs_curve *c, const nurbs_curve_pair *p,
                                  const nurbs_surf *s);
uint32_t nurbs_edge_opposite(uint32_t code);
void nurbs_surf_net_reorder(nurbs_surf *s);
/* Stores a finished blend displayed; says so when its refinement stopped. */
int blend_store(const nurbs_surf *s);

/* ---- entries from boundaries (curves first, then surface edges) ---------
** handles and screen points of the picks; 0 finished or a form cancelled,
** -1 open corners refused or a step failed. */
int blend4_curves(const int32_t *h);
int blend4_edges(const int32_t *h, const int32_t (*pick)[2]);
int blend4_two_curves_two_edges(const int32_t *h, const int32_t (*pick)[2]);
int blend4_three_curves_edge(const int32_t *h, const int32_t (*pick)[2]);
int blend4_curve_three_edges(const int32_t *h, const int32_t (*pick)[2]);
int blend3_edges(const int32_t *h, const int32_t (*pick)[2]);
int blend3_curves(const int32_t *h);
int blend3_curve_two_edges(const int32_t *h, const int32_t (*pick)[2]);
int blend3_two_curves_edge(const int32_t *h, const int32_t (*pick)[2]);
/* Engine forms of the entries, on loaded records (consumed). */
int blend4_adjacent_edges(nurbs_curve *c, nurbs_curve_pair *strips);
int blend_curve_to_pair(const nurbs_curve *curve, nurbs_curve_pair *strips, int flag);
int blend_curves_edge(nurbs_curve *c, nurbs_curve_pair *strip);
int blend3_edges_pairs(nurbs_curve_pair *strips);
int blend3_curve_pairs(nurbs_curve *c, nurbs_curve_pair *strips);
int blend3_close(nurbs_curve *c, nurbs_curve *out, int check);
int blend3_curves_loop(nurbs_curve *c);
int blend3_two_curves_edge_loop(nurbs_curve *c, nurbs_curve_pair *strip);
int blend4_pairs_curves(nurbs_curve *curves, nurbs_curve_pair *strips);
/* The corner curve from the strips' free ends (chosen by Pa, Pb). */
int blend_corner_curve(nurbs_curve_pair *strips, const nurbs_cp *Pa, const nurbs_cp *Pb,
                       int negate, nurbs_curve *out);
