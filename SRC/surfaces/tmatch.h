/*
** tmatch.h -- tangent continuity between two curves at an end each, a
** curve and a surface, or two surfaces along an edge each: the end legs or
** the rows next to the edges are made collinear through the common points.
** The join routines and the sweep call the two-curve and two-surface
** routines; the Edit-menu command (match_cmd) drives all three cases.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

struct ent_header;

/* ---- edge codes (10 u = u0, 11 u = u1, 12 v = v0, 13 v = v1) ---- */
void     edge_codes_from_masks(const uint32_t *masks, uint32_t *codes);   /* two of each */
int      edge_is_u_end(uint32_t code);                                     /* 10 or 11 */
uint32_t edge_opposite(uint32_t code);

/* Options of the surface case, from the surface form. */
struct match_params {
    uint32_t method;   /* 1: own spacing and refinement; 0: mean spacing */
    uint32_t both;     /* change both entities */
    uint32_t trim;     /* trim the first surface to the second's edge */
    double   angle;    /* radians */
};

/* end 0 is the start, 1 the end of a curve. b's end moves onto a's and its
** end leg turns onto a's end direction (both: both legs onto the bisector),
** leg lengths kept; same: a and b are two copies of one curve and a ends
** up carrying both changes. 0; -1 with both curves unchanged (and a
** message) for a curve of fewer than two points, an end leg of no length
** or, with both, two legs that leave the joint in one direction. */
[[nodiscard]] int nurbs_curve_make_tangent(uint32_t end_a, uint32_t end_b, nurbs_curve *a,
                                           nurbs_curve *b, uint32_t both, uint32_t same);

/* surfs: the first (kept unless both) and the second (changed) side by
** side; codes their edges; handles compared only to find one surface
** matched to itself. 0, or -1 (the refinement's failure, Esc, a failed
** edge match, a degenerate edge) with both surfaces as they were. */
[[nodiscard]] int nurbs_surf_make_tangent(uint32_t unused, nurbs_surf *surfs,
                                          const uint32_t *codes, uint32_t both, uint32_t method,
                                          double angle, const int32_t *handles);
[[nodiscard]] int surf_match_rows(const nurbs_curve_pair *pairs, nurbs_surf *surfs,
                                  const uint32_t *codes, uint32_t own_spacing, uint32_t both,
                                  const int32_t *handles);
[[nodiscard]] int surf_match_refine(const nurbs_curve_pair *pairs, uint32_t unused,
                                    nurbs_surf *surfs, const uint32_t *codes, uint32_t both,
                                    double angle, const int32_t *handles);
void surf_copy_edge(nurbs_surf *surfs, const uint32_t *codes);
/* Point i of the edge (when edge is given) and of the row next to it, x,
** y, z only. */
void surf_set_edge_rows(uint32_t i, uint32_t code, nurbs_surf *surf, const nurbs_cp *edge,
                        const nurbs_cp *next);
/* 1 when the spacings from edge to next row differ along the edges by more
** than a factor 5 (or one vanishes), else 0. */
int surf_edge_spacing_test(const nurbs_surf *surfs, const uint32_t *codes);
