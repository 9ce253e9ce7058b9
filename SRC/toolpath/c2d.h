/*
** c2d.h -- the two-dimensional contour utilities of the offset code that the
** kernel's spatial hash uses: whether a point lies within an arc's sweep.
*/
#pragma once

#include "kernel/arcline.h"
#include "kernel/vec.h"

/* 1 when p lies within the arc's sweep from its start to e (counter-clockwise
** about +Z, or from e to the start when the normal points down; angular
** tolerance 2e-5 / r); with a given, p within 2e-5 of a or e counts; 0 at
** the centre. */
int c2d_in_sweep(const arc_rec *arc, const vec3 *a, const vec3 *e, const vec3 *p);
