/*
** n_join.h -- joining and extending in-memory NURBS curves, and the small
** services surface construction takes its curves through: refinement by a
** list of knots, the parameter at a chord length from an end, a row or
** column of a net as a curve, and a one-span Bezier curve from the Taylor
** coefficients at an end.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

/* Join flags: removable multiple knots are removed from the result. */
constexpr int NURBS_JOIN_REMOVE = 2;

[[nodiscard]] int nurbs_chord_param(double *out, int end, const nurbs_curve *c, double d);
[[nodiscard]] int nurbs_surf_row_curve(const nurbs_surf *s, uint32_t i, int dir, nurbs_curve *c);
[[nodiscard]] int nurbs_bezier_from_derivs(const vec3 *coef, int k, nurbs_curve *ext, double L,
                                           double w);
/* a's end to b's start. With tangency asked on the join form, b (and a,
** when the form says both) first turned to meet a tangentially: -1 when
** that fails. nurbs_curve_join_core is the join without that step. */
[[nodiscard]] int nurbs_curve_join(nurbs_curve *a, nurbs_curve *b, nurbs_curve *out, int scale,
                                   int flags);
[[nodiscard]] int nurbs_curve_join_core(nurbs_curve *a, nurbs_curve *b, nurbs_curve *out,
                                        int scale, int flags);
/* the join with the end legs scaled and the joint's spare knots removed */
[[nodiscard]] int nurbs_curve_join_c1(nurbs_curve *a, nurbs_curve *b, nurbs_curve *out);
/* The two pairs (an array of two) lose a chord of NURBS_PAIR_END_CHORD at
** each end named shared, the edge curve measured and its row cut with it;
** all four curves end on [0, 1]. -1 leaves both pairs as they were. */
constexpr double NURBS_PAIR_END_CHORD = 5e-5;
[[nodiscard]] int nurbs_pairs_trim_ends(nurbs_curve_pair *pairs, int start_shared, int end_shared);
/* E (on [0, 1]) loses that chord at the ends named, measured on E; R (on
** E's knots, or null) is cut at E's parameters. Both end on [0, 1]; -1 may
** leave them cut at one end. */
[[nodiscard]] int nurbs_curves_trim_chord(nurbs_curve *E, nurbs_curve *R, int start, int end);
/* c's arrays (its own freed), order, count, range and state become g's,
** and c takes g's rational bit: the rest of c's header stays. */
void nurbs_curve_take_geometry(nurbs_curve *c, const nurbs_curve *g);
[[nodiscard]] int nurbs_curve_extend_by(nurbs_curve *c, double d, const vec3 *terms, int count,
                                        int at_end);
