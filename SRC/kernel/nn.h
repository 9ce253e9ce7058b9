/*
** nn.h -- nearest-neighbour ordering and point sorting.
** Orders a list whose nodes stand for pieces of a path (chains, holes,
** points) into a short visiting order by nearest insertion, and sorts points
** along a direction. A caller's callback gives each node's point; the first
** f64 of every payload is this unit's distance slot.
*/
#pragma once

#include "framework/stack.h"
#include "kernel/vec.h"

typedef void (*nn_point_fn)(const void *payload, vec3 *out);

void *nn_nearest(lst *l, const vec3 *p, nn_point_fn point_cb, double min_dist);
void *nn_take_nearest(lst *l, const vec3 *p, nn_point_fn point_cb);
void *nn_start_from_ref(lst *l, nn_point_fn point_cb);
void *nn_take_farthest(lst *l, nn_point_fn point_cb);
int   nn_order(lst *l, nn_point_fn point_cb);           /* 1 ordered, 0 empty or Esc */
int   nn_order_dedup(lst *l, nn_point_fn point_cb);
int   nn_order_ex(lst *l, nn_point_fn point_cb, int dedup);
void  nn_init_dist(void *node, nn_point_fn point_cb);
void *nn_find_next(lst *l, void *cur, void *start, nn_point_fn point_cb, int dedup);
void *nn_place(void *node, void *first, void *end, nn_point_fn point_cb);
void  nn_progress(int done, int total);

/* Sort modes: 1 tool-plane X, 2 tool-plane Y, 3 at an angle, 4 towards the
** nearest point; 0 and 5 leave the list. */
void  pt_sort(lst *l, int mode, double angle, nn_point_fn point_cb);
void  pt_sort_pick(vec3 *out, lst *l, nn_point_fn point_cb);
int   pt_sort_cmp(const void *a, const void *b);
