/*
** pick_ctx.cpp -- the stack of pick contexts, the pick state and the flags
** a pick consults: group pick, the running loop's job flags and its filter
** callback. The stack is emptied on every return to the main menu.
*/
#include <cfloat>
#include <cmath>

#include "database/dl.h"
#include "database/pick.h"
#include "database/pick_int.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/msg.h"

// best starts at FLT_MAX and both best_rec and head at -1, so end_p_action, which tests the two
// indices for below zero, returns 0 until a pick has been recorded.
pick_state pick_st = {{0, 0, 0, 0}, {0, 0}, FLT_MAX, -1, 0, -1, 0, 0};

static pick_ctx   *pk_top;
static int         pk_group;
static uint32_t    pk_job;
static pick_filter pk_filter;

pick_ctx *pick_ctx_top() { return pk_top; }
uint32_t  pick_ctx_mode() { return pk_top ? pk_top->mode : 0; }
void      pick_flag_set(int on) { pk_group = on != 0; }
int       pick_flag_get() { return pk_group; }
void      pick_filter_set(pick_filter fn) { pk_filter = fn; }
void      pick_job_flags_set(uint32_t flags) { pk_job = flags; }
uint32_t  pick_job_flags() { return pk_job; }
int32_t   pick_rec_index() { return pick_st.best_rec; }
int32_t   pick_head_index() { return pick_st.head; }
int       pick_second_seg() { return pick_st.best_seg; }
double    pick_best_dist2() { return pick_st.best; }
int       pick_accumulating() { return pk_top && pk_top->accum == PICK_ACCUM; }

void pick_cursor(float out[2])
{
    out[0] = pick_st.cursor[0];
    out[1] = pick_st.cursor[1];
}

pick_filter pick_filter_get() { return pk_filter; }

// Drops the whole stack at once instead of popping it context by context. The hook takes itself
// off, since the next push onto an empty stack adds it again.
static int pk_on_reset(event *)
{
    pk_top = nullptr;
    hook_remove_mask(6, pk_on_reset);
    return 0;
}

// The context stays the caller's storage and is linked in through prev, so it must outlive its
// place on the stack. Only the push onto an empty stack adds the hook.
int pick_ctx_push(pick_ctx *ctx, uint32_t mode, pick_action action)
{
    ctx->action = action;
    ctx->mode = mode;
    ctx->accum = 0;
    ctx->prev = pk_top;
    if (!pk_top)
        hook_add_mask(6, pk_on_reset);
    pk_top = ctx;
    return 0;
}

int pick_ctx_pop()
{
    // The reset hook may already have emptied the stack by the time a loop's scope pops its
    // context, so an empty stack gives -1 and changes nothing.
    if (!pk_top)
        return -1;
    pk_top = pk_top->prev;
    if (!pk_top)
        hook_remove_mask(6, pk_on_reset);
    return 0;
}

int32_t pick_head_of(uint32_t index)
{
    const disp_rec *r = dl_rec(index);
    if (!r)
        return -1;
    // In a head, off is the entity's offset; in other records it is taken as the head's index.
    return (r->flags & DL_HEAD) ? (int32_t)index : (int32_t)r->off;
}

int pick_run_action(pick_ctx *ctx)
{
    uint32_t mask = sel_get_type_mask();
    // Counted before the action runs, because the action may change the selection.
    uint32_t held = pick_ctx_telling(ctx) ? pick_selected_count() : 0;
    msg_prompt_push();
    int mode = 0;
    cur_get_mode(&mode);
    cur_set_mode(CUR_WAIT);
    int r = ctx->action();
    cur_set_mode(mode);
    msg_prompt_pop();
    sel_set_type_mask(mask);
    pick_tell_step(ctx, held);
    return r;
}
