/*
** dd_int.h -- what the command queue shares with the driver loading: the
** block, the library's entry points and the queue primitives.
*/
#pragma once
#include "framework/dd.h"
#include "framework/dd_block.h"

dd_block *dd_block_get();
/* Installs the library's entry points (both null: no library). */
void      dd_set_driver(dd_entry_fn entry, dd_attach_fn attach);
int       dd_has_driver();
/* Appends one command after dd_flush_if_full; dd_queue_raw appends only.
** nargs operands (0, 1 or 2) are written; the others keep what the buffer
** held, as the block's readers expect. */
void      dd_queue(uint16_t op, int nargs, uint16_t a, uint16_t b);
void      dd_queue_raw(uint16_t op, int nargs, uint16_t a, uint16_t b);
/* Empties the queue without sending it. */
void      dd_queue_drop();
/* Forgets the cached state so that every next state command is sent. */
void      dd_cache_reset();
void      dd_set_screen_size(int32_t w, int32_t h);
/* The palette built for a palette device and not yet realized: entries of
** four bytes {red, green, blue, flags}; the count, 0 when none. */
int       dd_palette_pending(const uint8_t **entries);
