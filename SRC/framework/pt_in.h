/*
** pt_in.h -- point entry: the last point given and the snap points of
** picked entities (end points, points of lists and grids, grid-surface
** nodes, midpoints, quadrant points).
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct arc_rec;
struct view_rec;

/* The last point given and whether it holds one. */
extern vec3 pt_in_last;
extern int  pt_in_valid;

/* The characteristic point of an entity (offset 0: the picked one) by its
** element number; 1. */
int dsn_point(uint32_t offset, uint32_t which);
/* A point from the user: 1 given, 2 escape, 3 back, 6 the command's done item. */
int pt_in_get2(int msg, int flags, vec3 *out);
int pt_in_cursor_point(int x, int y);
int pt_in_entity_origin();
int pt_in_mid_point();
int pt_in_quadrants(const arc_rec *arc, const view_rec *view, vec3 out[4]);
int pt_in_quadrant_nearest();
