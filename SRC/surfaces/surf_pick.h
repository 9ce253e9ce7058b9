/*
** surf_pick.h -- picking on surfaces: the two nodes of a surface's sample
** grid on either side of a spot picked on one of its drawn iso-lines, so
** that an end-point pick on a surface snaps to a node of its mesh.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct curve_obj;

/* The picked display record rec of the surface at record offset offset,
** the cursor as a world point: the grid nodes p0, p1 around the spot on the
** picked line, and (or null) their sample parameters. On the entity's first
** two records both nodes are the first record's point. 0, or -1 when the
** surface cannot be loaded. */
int mesh_nearest_node(uint32_t offset, uint32_t rec, const vec3 *cursor, vec3 *p0, vec3 *p1);
int mesh_nearest_node_ex(uint32_t offset, uint32_t rec, const vec3 *cursor, vec3 *p0, vec3 *p1,
                         double uv0[2], double uv1[2]);

/* A two-node spline over the picked display segment (the pick's part flag
** chooses a two-point record's second segment); 0, -1 when the record has
** no segment there. The close frees the node list. */
int disp_seg_curve(curve_obj *out, uint32_t rec);
int disp_seg_curve_close(curve_obj *obj);
