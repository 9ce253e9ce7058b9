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

/* The steps of the construction. The table is loaded from the handles (a
** kind other than point, line or arc carries no geometry); the code counts
** points + 10 lines + 100 arcs; the plane sets circ3_normal (0, or -1 with
** message 91 or 725 shown, or none when an element leaves the plane); the
** projection moves the elements into the plane through the first one. */
void circ3_arg_load(int32_t handle, int slot);
void circ3_table_load(const uint32_t handles[3]);
int  circ3_code();
int  circ3_same_arg(int i, int j);
int  circ3_any_same();
int  circ3_plane(int count);
void circ3_project();
void pt_onto_plane(vec3 *p, const vec3 *q, const vec3 *n);   /* into the plane through q */
