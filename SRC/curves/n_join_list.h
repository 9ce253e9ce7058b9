/*
** n_join_list.h -- a list of NURBS curves joined end to start into one
** curve, and a curve lengthened at one end by a piece that carries its
** derivatives on.
*/
#pragma once
#include "curves/n_util.h"

struct surf_extend_opts;

/* Join flags: each member's parameter length is scaled so that the
** parametric speeds on both sides of a joint agree. */
constexpr int NURBS_JOIN_SCALE = 0x100;

/* The n curves joined in order into out (its arrays the caller's from then
** on); flags NURBS_JOIN_SCALE and NURBS_JOIN_REMOVE (the final curve's
** removable knots go). The members are not changed. -1 when a join fails
** (nothing left in out), when n < 1, or for a member without points. */
[[nodiscard]] int nurbs_curve_join_list(const nurbs_curve *curves, int n, nurbs_curve *out,
                                        int flags);

/* The curve lengthened in place at its start (end 0) or end (end 1) by a
** piece of parameter length `length` that keeps its derivatives up to
** order kmax (all of them when kmax is the order); the curve keeps its own
** parameter values. -1, the curve unchanged, for a length not above
** SURFPARAMTOL (taken at the size of the curve's range) or a failed join. */
[[nodiscard]] int nurbs_curve_extend_end(nurbs_curve *curve, int end, int kmax, double length);

/* The extension piece alone, for the extend command: the options' distance
** turned into a parameter length by arc length from the end, the end's
** derivatives kept up to the options' continuity (0..2: one more than it,
** 3: all). keep_params (a curve with a link trailer): at the start the
** piece runs on [t0 - L, t0] into the curve's start; otherwise the start
** is extended as the end of the curve reversed in place, so a join of
** curve then piece runs from the old end through the old start. -1, the
** curve unchanged, for a parameter length not above SURFPARAMTOL. */
[[nodiscard]] int curve_extension_build(nurbs_curve *curve, const surf_extend_opts *options,
                                        nurbs_curve *ext, int end, int keep_params);
