/*
** surf_join.h -- two NURBS surfaces joined along an edge of each into one
** surface, and the patch that continues a surface beyond one of its edges.
** Edges are named by their masks: 1 u min, 2 u max, 4 v min, 8 v max.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

/* The join form's values, kept for the run: option bytes of fields 620
** (tangency), 622 (the first entity changed too) and 625 (method choice),
** 255 until the form first sets them, and the angle text of field 626
** (degrees). Every join reads them: tangency is on only at 1. */
constexpr uint32_t JOIN_ANGLE_TEXT = 6;
struct join_form_vals {
    uint8_t tangency;
    uint8_t both;
    uint8_t method;
    char    angle[JOIN_ANGLE_TEXT + 1];
};
extern join_form_vals join_form;

/* What the tangency step of a join hands the match. */
struct join_tangency {
    uint32_t both;     /* the first is changed too */
    uint32_t method;   /* 0 mean spacing, 1 own spacing and refinement */
    double   angle;    /* radians */
};
/* The options of the form's tangency step into *out (a byte never set
** counts as 0): 1 when the form asks for tangency, else 0. */
int join_tangency_options(join_tangency *out);

/* Join mode: the second surface's parameter length scaled by the ratio of
** the cross-edge speeds at the joint. */
constexpr int SURF_JOIN_SCALE = 0x100;

/* pair: the two surfaces side by side; masks: their joint edges. out (the
** caller's record) gets the joined surface: u across the joint, v along
** it. Both inputs are changed on the way (matched edges, raised orders,
** remapped knots). With tangency asked on the join form, the second is
** first made tangent to the first (both changed when the form says so).
** -1 when the edges cannot be matched, the tangency fails or a mask is not
** one edge; out then holds nothing. */
[[nodiscard]] int nurbs_surf_join(nurbs_surf *pair, const uint32_t *masks, nurbs_surf *out,
                                  int mode);

/* What the extension reads of the extend options. */
struct surf_extend_opts {
    uint32_t side;         /* 0 extend, 1 shorten */
    uint32_t continuity;   /* 0..3: derivatives across kept up to 1, 2, 3, all */
    double   distance;
};

/* dst (the caller's record) gets the extension of src beyond the edge:
** u along the edge over its range, v outward over [0, d]. A rational
** surface is continued in homogeneous form. -1, dst untouched, for a mask
** that is not one edge, d not above 0, or continued weights that vanish. */
[[nodiscard]] int nurbs_surf_extend_edge(const nurbs_surf *src, nurbs_surf *dst,
                                         const surf_extend_opts *options, uint32_t edge,
                                         double d);
