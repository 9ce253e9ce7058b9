/*
** pick_int.h -- state the selection engine's files share: the last pick,
** the job flags, the group-pick flag and the filter callback.
*/
#pragma once
#include <cstdint>

#include "database/pick.h"

struct pick_state {
    float    box[4];          /* x min, x max, y min, y max */
    float    cursor[2];
    float    best;            /* squared screen distance */
    int32_t  best_rec;        /* -1 none */
    int32_t  best_seg;        /* 0 A to B, 1 B to the next record */
    int32_t  head;            /* picked head */
    uint32_t esc;             /* Esc seen during the walk */
    int32_t  best_ok;         /* the best is one the preference takes */
};
extern pick_state pick_st;

/* Runs the context's action as a pick does: type mask and prompt kept,
** hourglass shown; its result. */
int pick_run_action(pick_ctx *ctx);
/* The prompt after a step of the selection loop whose context ctx is: n
** entities selected (UINT32_MAX: as many as are selected now), or what
** the action said through pick_tell_set. Any other context tells nothing. */
void pick_tell_step(const pick_ctx *ctx, uint32_t n);
/* 1 when ctx is the innermost selection loop's context. */
int  pick_ctx_telling(const pick_ctx *ctx);
/* Head index of a display record. */
int32_t pick_head_of(uint32_t index);
int pick_accumulating();
pick_filter pick_filter_get();
/* A segment at squared screen distance d offered to the nearest pick. */
void pick_offer(float d, uint32_t index, int part);
/* Highlights the entity for the flash time, then takes the highlight off. */
void pick_flash(int32_t head);

/* The nearest pick through the index of the drawn view's segments, into
** pick_st as the walk leaves it: 0, or -1 when the walk must run instead
** (few records, a pick among the selected). */
int  pick_index_nearest();
/* Forgets the index; whoever changes records in place calls it. */
void pick_index_drop();
/* Records from index on were written, freed or cut off: the index drops
** what it holds of them (all of it). Records added at the end keep it. */
void pick_index_written(uint32_t from);
/* Takes in the records just added at the end while the index stands, so
** that the next pick does not walk them: a creation calls it. */
void pick_index_follow();
