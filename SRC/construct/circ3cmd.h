/*
** circ3cmd.h -- what the kernel's three-element solvers call of the Create
** group: three points go to the arc or circle through three points, which
** makes its entity and shows its own messages.
*/
#pragma once
#include "kernel/vec.h"

int arc_thru_3pts(const vec3 pts[3]);   /* 0, or -1 after its message */
