/*
** arcbox.h -- the 3-D bounding box of an arc.
*/
#pragma once

struct arc_rec;
struct vec3;

/* lo and hi: the box of the end points s and e and the extreme points of
** the arc's circle that lie on the arc. */
void arc_box3(const arc_rec *arc, const vec3 *s, const vec3 *e, vec3 *lo, vec3 *hi);
