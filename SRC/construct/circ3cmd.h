/*
** circ3cmd.h -- the three-element construction command of the Create group.
** Picks three elements, fills the kernel's constraint table and runs the
** case solver of their combination; three points go to the circle through
** three points, which makes its entity itself.
*/
#pragma once
#include "kernel/vec.h"

int circ_thru_3pts(const vec3 pts[3]);   /* shows message 91 for collinear points */
