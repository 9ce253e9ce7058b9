/*
** circ3cmd.h -- what the kernel's three-element solvers call of the Create
** group: three points go to the arc or circle through three points, which
** makes its entity and shows its own messages.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

int arc_thru_3pts(const vec3 pts[3]);   /* 0, or -1 after its message */

/* The circles through or tangent to three picked elements (handles in pick
** order) into the candidate list, the best one shown; 0, or -1 after its
** message (the caller then destroys the list). */
int  circ3_run(const uint32_t handles[3]);
void circ3_next();                      /* shows the next candidate */
