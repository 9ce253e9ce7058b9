/*
** nn_int.h -- shared between the ordering loop and its bucketed twin.
** The bucketed ordering gives the plain loop's order for large lists in
** about linear time; the loop hands over above a size where it pays.
*/
#pragma once

#include "kernel/nn.h"

enum { NN_GRID_MIN = 128 };

/* The presorted list, its first node kept; same order and slots as the
** plain loop. 1 ordered, 0 Esc. */
int nn_grid_order(lst *l, nn_point_fn point_cb, int dedup);
