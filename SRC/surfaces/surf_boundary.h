/*
** surf_boundary.h -- the boundary-surface command: one surface over the
** region bounded by two, three or four picked curves or surface edges.
*/
#pragma once
#include <cstdint>

/* 0, or -1 when a picked surface cannot be read. */
int surf_boundary_cmd();
/* handle: the new pick. 0 accept, 100 the curve is picked already, 101
** this edge of this surface is picked already. */
int surf_boundary_check_pick(int count, const int32_t *handles, const uint32_t *kinds,
                             const uint32_t *masks, int32_t handle, const int32_t pick[2]);
/* kinds: 0 curve, 1 surface edge; masks: the edge bits of surface picks. */
int surf_boundary_two(const int32_t *handles, const uint32_t *masks, const int32_t (*picks)[2],
                      const uint32_t *kinds);
/* The sorted records are written back into the arrays. */
int surf_boundary_three(int32_t *handles, uint32_t *masks, int32_t (*picks)[2], uint32_t *kinds);
int surf_boundary_four(const int32_t *handles, const uint32_t *masks, const int32_t (*picks)[2],
                       const uint32_t *kinds);
/* By the kind word, ascending. */
int surf_boundary_cmp(const void *a, const void *b);
