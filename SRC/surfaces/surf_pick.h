/*
** surf_pick.h -- picking on surfaces: the mesh nodes nearest a point.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct disp_rec;

/* The two nodes of the surface's evaluated mesh nearest to the cursor's
** world point; 0, or -1 when the surface has no mesh. */
int mesh_nearest_node(uint32_t offset, const disp_rec *rec, const vec3 *cursor, vec3 *a, vec3 *b);
