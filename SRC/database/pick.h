/*
** pick.h -- pick buffers of the selection engine.
** Two-pick commands push a caller-owned buffer; the pick action stores the
** picked entities and the cursor positions in the buffer on top.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct ipt;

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

/* Selection engine. */
void     sel_set_type_mask(uint32_t mask);
/* Pushes a caller-owned pick context whose first word is the action after a
** successful pick (null: clicks pick nothing); the second word is its mode. */
void     pick_ctx_push(void *ctx, uint32_t mode, void (*action)());
int      pick_ctx_pop();
/* The standard click callback of menus and the record it picked (-1 none). */
int      pick_entity_cb(int x, int y);
int32_t  pick_head_index();
/* The record the pick hit and whether the hit lay on the segment that
** starts at its second point; the last cursor position. */
int32_t  pick_rec_index();
int      pick_second_seg();
void     pick_cursor_int(ipt *out);
