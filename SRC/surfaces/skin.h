/*
** skin.h -- NURBS surfaces through one family of curves: the skin (cubic
** across the curves, straight between congruent neighbours when tangent
** breaks are on), its tensor-product form over a grid of points, and the
** loft through a few compatible curves with rows of handle points. The
** curve-driven surfaces (network, blends, sweep, two-curve surfaces) stand
** on these. In-memory records only; nothing here writes the entity store.
*/
#pragma once
#include <cstdint>

#include "surfaces/fit_breaks.h"

/* Skin flags: remove what knots the result allows; the family is rational. */
constexpr uint32_t SKIN_REMOVE_KNOTS = 2;
constexpr uint32_t SKIN_RATIONAL     = 4;

/* A rational family whose weights change so steeply from one section to
** the next that a row's fitted weights fall to zero or below. */
constexpr int SKIN_WEIGHTS_DIP = -2;

/* The surface through n curves (u along them, v across), made compatible
** first (ordered by their mid points first with order_first). params: n
** across parameters or null. -1 for fewer than two curves, a family that
** cannot be made compatible, Esc, or a row that cannot be fitted
** (SKIN_WEIGHTS_DIP when its weights are why); out is then untouched. The curves are left compatible (and ordered, repeats
** moved behind the others) even so. */
[[nodiscard]] int skin_curves(nurbs_curve *curves, uint32_t n, const tangent_break *breaks,
                              uint32_t nbreaks, nurbs_surf *out, const double *params,
                              uint32_t flags, uint32_t order_first);
/* The same for a compatible family. */
[[nodiscard]] int skin_curves_core(nurbs_curve *curves, uint32_t n, const tangent_break *breaks,
                                   uint32_t nbreaks, nurbs_surf *out, const double *params,
                                   uint32_t flags);
/* The tensor-product interpolant of nrows rows of ncols points (row-major);
** U (ncols) and V (nrows) may be null: normalised chord lengths. */
[[nodiscard]] int skin_grid(const nurbs_cp *grid, uint32_t ncols, uint32_t nrows, const double *U,
                            const double *V, const tangent_break *col_breaks,
                            uint32_t ncol_breaks, const tangent_break *row_breaks,
                            uint32_t nrow_breaks, nurbs_surf *out, uint32_t flags);
/* Across-curve parameters (not normalised), a new emalloc array in *out. */
[[nodiscard]] int skin_params(const nurbs_curve *curves, uint32_t n, double **out);
/* The family rewritten in nearest-neighbour order of its mid points. */
[[nodiscard]] int skin_order_curves(nurbs_curve *curves, uint32_t n);
/* Straight spans between congruent consecutive curves: a new emalloc list
** in *out (null when count is 0). */
[[nodiscard]] int skin_tangent_breaks(const nurbs_curve *curves, uint32_t n,
                                      tangent_break **out, uint32_t *count);
/* Curves coinciding with the last kept one (within TOLERANCE) moved
** behind the kept ones, *n reduced: 1 when some were, else 0. */
int nurbs_curves_drop_repeats(nurbs_curve *curves, uint32_t *n);
/* The cubic loft through m compatible curves with optional rows of start
** and end handles (n points each); a new emalloc record in *out whose net
** is column-major: (i, j), i along the curves, at i * n_v + j. */
[[nodiscard]] int surf_loft(const nurbs_curve *curves, uint32_t m, const nurbs_cp *start_handles,
                            const nurbs_cp *end_handles, nurbs_surf **out);
/* Normalised chord-length parameters along direction 1 (ncols values) or
** 2 (nrows values); flags bits 4 and 1 together: points divided by their
** weights before measuring. A new emalloc array in *out. */
[[nodiscard]] int grid_params(const nurbs_cp *grid, uint32_t ncols, uint32_t nrows, int direction,
                              uint32_t flags, double **out);
void params_normalise(uint32_t n, double *list);
