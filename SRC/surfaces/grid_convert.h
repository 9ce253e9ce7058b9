/*
** grid_convert.h -- picked surfaces turned into new grid surfaces (type 5).
** Every knot span of the source becomes a fixed number of bicubic Hermite
** patches whose corners come from a cubic through 4 x 4 samples; patches
** share their corner nodes, tangents matched in length and averaged. The
** source may be offset along its normal and the new normal reversed.
*/
#pragma once
#include <cstdint>

#include "database/ent.h"
#include "kernel/vec.h"

struct surf_obj;

/* Filled by the form step, read for every picked surface: the offset
** distance as offset_quad (d, 0, 0) gives it, and the reverse choice. */
struct grid_conv_args {
    double  quad[4];    /* d, max(d, 0), max(d, 0) - d, d */
    int32_t reverse;    /* nonzero: the new grid's normal is turned over */
};

/* One patch: corner (a, b) at 2a + b, a the u corner, b the v corner;
** scale[0] the u scale of the lower edge (corners 0, 2), scale[1] the v
** scale of the left edge (0, 1), scale[2] the u scale of the upper edge
** (1, 3), scale[3] the v scale of the right edge (2, 3). */
struct grid_patch {
    struct corner {
        vec3 P, Pu, Pv, Puv;
    } c[4];
    double scale[4];
};

/* The menu command: 0, or -1 when the selection job cannot be set up. */
int grid_surf_convert_cmd();
/* The offset and copy forms: 0, -1 when either is left with Esc. */
int grid_surf_convert_form(grid_conv_args *args);
/* One picked surface into a new grid: 0, -1 when the handle is no loadable
** surface or its grid is refused (message 3920, nothing stored). */
int grid_surf_convert_one(int32_t handle, const grid_conv_args *args);
/* An open surface object given the offset (along the normal alone, for
** either sign) and the reversed normal the arguments ask for. */
void grid_surf_convert_prep(surf_obj *obj, const grid_conv_args *args);
/* The grid of an open surface object as it is prepared, not yet drawn; the
** new record's offset, 0 when refused. */
uint32_t grid_surf_convert_obj(surf_obj *obj, uint8_t colour, uint8_t level);

/* Patches per knot span and the node counts over the object's range. */
void     grid_surf_convert_counts(surf_obj *obj, uint32_t *cols, uint32_t *rows, uint32_t *per_u,
                                  uint32_t *per_v);
uint32_t grid_surf_subdiv(int32_t degree, int32_t rational);
/* Every node of the new record behind the header copy. */
void grid_surf_fill_nodes(surf_obj *obj, uint32_t per_u, uint32_t per_v, const grid_hdr *h);

/* ---- one patch ---- */
/* The source points at 0, 1/3, 2/3 and 1 of the segment uv0 -> uv1. */
void grid_surf_sample4(surf_obj *obj, const double uv0[2], const double uv1[2], vec3 out[4]);
void grid_surf_uv_lerp(const double a[2], const double b[2], double f, double out[2]);
/* Corners from the samples S(k, l) at samples[4 l + k], k along u; scales 1.
** It also sets the length at or below which this patch counts an edge or
** a tangent as degenerate: a fixed fraction of the patch's extent. */
void grid_surf_patch_hermite(const vec3 samples[16], grid_patch *p);
/* A new scale for edge b (u) or a (v); the products with it stay. */
void grid_surf_patch_scale_u(double length, grid_patch *p, uint32_t b);
void grid_surf_patch_scale_v(double length, grid_patch *p, uint32_t a);
/* Tangents at corner (a, b) made as long as the node's. */
void grid_surf_patch_match(const grid_node *node, grid_patch *p, uint32_t a, uint32_t b);
void grid_surf_patch_corner(grid_node *out, const grid_patch *p, uint32_t a, uint32_t b);
/* fresh's tangents and twist the means of both; its point and scales kept. */
void grid_surf_node_merge(const grid_node *existing, grid_node *fresh);
