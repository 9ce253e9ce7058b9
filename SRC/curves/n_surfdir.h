/*
** n_surfdir.h -- one parameter direction of a surface treated as its rows
** or columns: the lines cleaned, refined, raised or mapped together and put
** back as one net, and the knot averaging of a set of surfaces built on
** them. Direction 0 is u (the n_v rows), 1 is v (the n_u columns). Every
** operation builds its new net and knots aside and installs them only when
** all lines went: a failure or Esc leaves the surface as it was.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

/* The curve's n points into row i (dir 0: from entry stride * i) or column
** i (dir 1: entries i, i + stride, ...) of a net. */
void nurbs_net_put_curve(const nurbs_curve *curve, uint32_t i, int dir, uint32_t stride,
                         nurbs_cp *net);

/* The merge distance on [0, 1] of curves or lines whose longest is L long:
** 0.001 of the length beyond unit length, 0.001 of the range below (as the
** knot averaging takes it on [0, L]), so a tiny L never merges everything. */
double nurbs_unit_merge_tol(double L);

/* Direction dir rebuilt from its lines after op ran on each (Esc polled
** per line when poll is set); the lines must end on one knot vector. */
typedef int (*nurbs_line_op)(nurbs_curve *line, const void *arg);
[[nodiscard]] int nurbs_surf_rebuild_dir(nurbs_surf *s, int dir, int poll, nurbs_line_op op,
                                         const void *arg);

[[nodiscard]] int nurbs_surf_clean_dir(nurbs_surf *surf, int dir, double tol);   /* -1: Esc */
[[nodiscard]] int nurbs_surf_refine_dir(const double *values, int count, nurbs_surf *surf,
                                        int dir);
[[nodiscard]] int nurbs_surf_elevate_dir(nurbs_surf *surf, int k, int dir);
[[nodiscard]] int nurbs_surf_match_orders(nurbs_surf *a, nurbs_surf *b, int dir_a, int dir_b);
[[nodiscard]] int nurbs_surf_reparam(nurbs_surf *surf, int dir, double a, double b);
int               nurbs_surf_max_row_arclen(const nurbs_surf *surf, double *out, int dir);

[[nodiscard]] int knot_avg_surfs_raise_orders(nurbs_surf *surfs, const uint32_t *dirs, int n);
/* The surfaces change only when the whole averaging succeeded. */
[[nodiscard]] int knot_avg_surfs(nurbs_surf *surfs, const uint32_t *dirs, int n, double length);
[[nodiscard]] int knot_avg_surfs_uv(nurbs_surf *surfs, int n, double length_u, double length_v);
