/*
** surfgen2_flat.h -- flat surfaces: a plane a little larger than a closed
** planar loop, trimmed by the loop and the holes inside it, stored with its
** trim curves as one member of a new surface group. Loops come from a
** picked curve or surface edge or from chains, which are sorted into
** planes and nested first; the extrusion makes its caps the same way.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct curve_obj;
struct nurbs_curve;
struct tnode_forest;

/* The chains of one plane: indices into the current chaining. */
struct flat_group {
    uint32_t *chains;
    uint32_t  count;
    vec3      normal;
};

/* Flag of surf_flat_from_curves: a loop that is not planar says so. */
constexpr uint32_t FLAT_SAY_NOT_PLANAR = 1;

int surf_flat_cmd();
/* One flat surface: loops[0] the outer loop, the others its holes. 0, -1. */
[[nodiscard]] int surf_flat_from_curves(curve_obj *loops, uint32_t count, uint32_t flags);
/* A picked curve, or the edge of a picked surface nearest the cursor, closed
** by a straight segment where it is open, as the outer loop of a surface. */
void surf_flat_pick(int32_t handle);
/* Flat surfaces from every chain of the current chaining. */
void surf_flat_from_chains();
/* The outer loops of one tree level with their holes, then the islands in
** the holes; caps 0 at the loops' place, 1 moved by vector, 2 both. */
void surf_flat_walk_tree(void *node, int caps, const vec3 *vector);
void surf_flat_region(void *outer, void **holes, uint32_t hole_count, int caps, const vec3 *vector);
/* The planar chains of the current chaining sorted into planes (the
** groups from the per-command pool): 0, -1 when none is planar. */
int  surf_flat_group_chains(flat_group **groups, uint32_t *count);
void surf_flat_groups_free(flat_group *groups, uint32_t count);
/* The options form and its copy into the flat-surface chaining settings. */
int  surf_flat_opts_form();
void surf_flat_set_chain_opts();
/* Flat surfaces for the chains of the current chaining, group by group:
** caps as for surf_flat_walk_tree. -1 when a group cannot be nested. */
int  surf_flat_chains_caps(int caps, const vec3 *vector);
