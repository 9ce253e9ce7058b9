/*
** surf_shape.h -- shape tests of stored surfaces: planarity, vertical walls
** along an axis (which the 3-axis tessellation may leave out) and the box
** of the control structure. Grid surfaces are read through the Bezier nets
** of their patches, NURBS surfaces through their control nets; surfaces of
** other kinds have no control data: never planar or walls, no box.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct surf_obj;
struct view_rec;

/* 1 when |d x axis| <= tol. */
int v3_parallel_within(const vec3 *d, const vec3 *axis, double tol);

/* 1 when every control point c has |n.c - n.p| <= tol. */
int surf_in_plane(surf_obj *obj, const vec3 *n, const vec3 *p, double tol);
/* 1 when planar within tol, with the unit normal at the range start. */
int surf_plane_test(surf_obj *obj, double tol, vec3 *normal);
int surf_is_vertical_plane(surf_obj *obj, double tol, const vec3 *axis);
/* 1 when every curve along u (dir 1) or along v (dir 2) is a straight line
** parallel to the axis within tol. */
int surf_vertical_rulings(surf_obj *obj, const vec3 *axis, uint32_t dir, double tol);
/* 1 when the surface stands parallel to the axis (a vertical plane, or
** ruled along it in the direction more nearly parallel at the range
** start). */
int surf_is_vertical_wall(surf_obj *obj, double tol, const vec3 *axis);

/* Box of the control points, mapped into the view's frame when one is
** given; 0, or -1 for a kind without control data. */
int surf_ctrl_box(surf_obj *obj, vec3 *min, vec3 *max, const view_rec *view);
