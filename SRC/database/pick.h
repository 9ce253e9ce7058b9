/*
** pick.h -- pick buffers of the selection engine.
** Two-pick commands push a caller-owned buffer; the pick action stores the
** picked entities and the cursor positions in the buffer on top.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct pick_buf {
    int32_t   screen[2][2];   /* cursor positions of the two picks */
    vec3      world[2];       /* their world points */
    uint32_t  handle[2];      /* picked head handles */
    uint32_t  count;          /* picks stored */
    pick_buf *prev;
    uint32_t  mode;
};

const pick_buf *pick_buf_top();   /* null when none is pushed */

/* The mode word of the pick context on top (0 select, 1 among the selected). */
uint32_t pick_ctx_mode();
/* Effective filter masks: bit (type & 31) of the entity types, bit c of the
** colours that may be picked. */
uint32_t sel_type_mask();
uint32_t sel_colour_mask();
/* The entity filter dialog (message 251): 0, or 27 when cancelled. */
int      sel_filter_dialog();
