/*
** vin_cmd.h -- the vector command: point-vector entities one after another
** from vector input, and in repeat mode one vector at the start of every
** selected closed chain, all pointing to the side the user clicks, outer
** contours and the contours nested in them alike.
*/
#pragma once
#include <cstdint>

#include "framework/vin.h"
#include "kernel/plane.h"

int vin_command();
int vin_cmd_accept(uint32_t *flags, ray *r);
int vin_cmd_item8(uint32_t *flags);
/* Every vector goes to accept_cb with flags, the request's (never null). */
int vin_chain_starts(uint32_t *flags, vin_accept_fn accept_cb);
int vin_chain_start_cb(void *record, void *arg, uint32_t size, uint32_t depth);
int vin_flip_picked();
/* The side selector the last click chose: 1 or 2. */
int vin_side_selector();
