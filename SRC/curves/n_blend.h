/*
** n_blend.h -- edge curve pairs for blends and fillets: the edge of a
** surface the user picked as a NURBS curve together with the row of control
** points inside it, from grid surfaces (through a bicubic strip along the
** edge), from stored NURBS surfaces, and from objects trimmed or extended
** beyond their surface; the pair's polygons stored as curves for checking.
** Edge codes 1 u min, 2 u max, 4 v min, 8 v max; 10..13 of a nurbs_surf.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

struct surf_obj;
struct grid_hdr;
struct grid_node;

/* Mark in attr_d[0] of a pair cut from a trimmed or extended object. */
constexpr uint32_t EDGE_PAIR_INSIDE = 1234;   /* the range stays on the surface */
constexpr uint32_t EDGE_PAIR_BEYOND = 1;      /* it passes the edge or a side next to it */

/* 1 when the object's range differs by more than 1e-8 from the corner
** parameters on the edge's side or a side next to it. */
int surf_edge_is_trimmed(surf_obj *obj, int code);
/* The pair of edge 1, 2, 4 or 8 cut to the object's range; map 1 carries
** object parameters over to the NURBS form's (grids). 0, -1 when no NURBS
** form can be made. */
int nurbs_edge_pair_trimmed(surf_obj *obj, uint32_t entity, int code, nurbs_curve_pair *pair,
                            int map);
/* Edge 10..13 of a net stored v fastest ((i, j) at i n_v + j); other codes
** only set the state. */
void nurbs_edge_pair_vrows(uint32_t code, nurbs_curve_pair *pair, const nurbs_surf *surf);

/* Grid surfaces. The pair of edge code of an open grid object, cleaned;
** -1 for another code. */
int nurbs_edge_pair_of_grid(surf_obj *obj, int code, nurbs_curve_pair *pair);
/* The edge node row and its inner neighbours (m nodes each, m along the
** edge, per-command pool), turned so that the cross derivatives point
** inward. 1 when the edge was trimmed and the pair made, 0 when the rows
** were copied, -1 when the object cannot be loaded. */
int grid_edge_rows(int32_t index, int *out_code, const int32_t screen_point[2],
                   uint32_t *out_entity, grid_hdr *header, grid_node **row_edge,
                   grid_node **row_next, nurbs_curve_pair *pair);
int nurbs_edge_pair_of_entity(int32_t index, int *out_code, const int32_t screen_point[2],
                              uint32_t *out_entity, nurbs_curve_pair *pair);

/* Stored NURBS surfaces. flag 1 makes the pair non-rational for blending.
** -1 for a code other than 1, 2, 4, 8 (the pair unfilled). */
int nurbs_edge_pair_of_surf(surf_obj *obj, nurbs_curve_pair *pair, int code, int flag);
int nurbs_edge_pair_pick(int32_t index, int *out_code, const int32_t screen_point[2],
                         uint32_t *out_entity, nurbs_curve_pair *pair, int flag);
/* Both polygons as displayed curves; the pair is left as it was. 0, -1
** when the store refuses either. */
int nurbs_curve_pair_store(const nurbs_curve_pair *pair);

/* The cubic from a to b with inner points a + da |b - a| fa / 3 and
** b + db |b - a| fb / 3 (factors held to -3..3); a chord below 1e-8 gives
** the point curve at a. */
void nurbs_blend_curve(const vec3 *a, const vec3 *b, const vec3 *da, const vec3 *db,
                       nurbs_curve *out, double fa, double fb);
