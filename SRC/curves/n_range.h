/*
** n_range.h -- a NURBS curve or surface cut down or extended to the range
** its object shows. A trimmed entity becomes a record of exactly its shown
** part; an extended one carries the polynomial of its end span on beyond
** the end (its own part keeps its own parameters).
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

struct curve_obj;
struct surf_obj;

/* Cuts (or with extend set also lengthens) curve to the current range of
** obj, an object made over the same entity. 0. */
int nurbs_curve_fit_range(curve_obj *obj, nurbs_curve *curve, int extend);

/* range and corners: u min, v min, u max, v max. 1 when any bound differs. */
int surf_range_differs(const double range[4], const double corners[4]);
/* Cuts surf down to range; its first attribute double-word becomes 1 when
** the range reaches beyond the surface on some side, else 0. 0. */
int nurbs_surf_trim_to_range(surf_obj *obj, const double range[4], const double corners[4],
                             nurbs_surf *surf);
/* Extends surf beyond the edges that the range of the surface object at
** entity passes; 0, or -1 when no surface object can be loaded there. */
int nurbs_surf_extend_to_range(uint32_t entity, nurbs_surf *surf);
/* The surface join of pieces[0] and pieces[1] at codes[0] (1 u min, 2 u
** max, 4 v min, 8 v max) and codes[1], turned so that u and v run as in
** pieces[0]; the join's result. */
int nurbs_surf_join_at_edge(nurbs_surf *pieces, const uint32_t *codes, nurbs_surf *out,
                            int flags);
/* u_range and v_range from the first and last span knots. */
void nurbs_surf_range_from_knots(nurbs_surf *surf);
