/*
** bnd_link.h -- the owner words of a boundary curve's curve_link trailer.
*/
#pragma once
#include <cstdint>

/* 0 when the surface is the trailer's first owner, 1 the second (also when
** it is both), -1 neither. */
int bnd_owner_side(uint32_t trailer, uint32_t surface);
/* Calls fn(curve, trailer, side) for each curve of a surface's boundary
** chain, from its attribute word along that surface's next words; the walk
** ends at a curve without a trailer or not naming the surface, and after as
** many steps as the store can hold records. The curves visited. */
int bnd_chain_each(uint32_t surface, void (*fn)(uint32_t curve, uint32_t trailer, int side, void *arg),
                   void *arg);
