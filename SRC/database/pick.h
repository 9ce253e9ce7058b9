/*
** pick.h -- the selection engine: pick contexts and two-pick buffers, the
** nearest, window, crossing and all-displayed picks over the display list,
** the selection loop and selection jobs, end-point choice, and the user's
** selection filter (type and colour masks).
*/
#pragma once
#include <cmath>
#include <cstdint>

#include "kernel/vec.h"

struct arc_rec;
struct bset;
struct event;

typedef int (*pick_action)();                 /* runs on what was picked */
typedef int (*pick_filter)(int32_t handle);   /* 1 accepts the entity */

/* A command's pick context; owned by the caller, stacked. */
struct pick_ctx {
    pick_action action;
    uint32_t    word;
    uint32_t    mode;       /* 0 select, 1 pick among the selected */
    uint32_t    word2;
    uint32_t    accum;      /* PICK_ACCUM while the selection loop accumulates */
    pick_ctx   *prev;
};
constexpr uint32_t PICK_ACCUM = 5;

struct pick_buf {
    int32_t   screen[2][2];   /* cursor positions of the two picks */
    vec3      world[2];       /* their world points */
    uint32_t  handle[2];      /* picked head handles; -1, -2 free points */
    uint32_t  count;          /* picks stored */
    pick_buf *prev;
    uint32_t  mode;
};

int             pick_ctx_push(pick_ctx *ctx, uint32_t mode, pick_action action);
int             pick_ctx_pop();
pick_ctx       *pick_ctx_top();
/* The mode word of the pick context on top (0 select, 1 among the selected). */
uint32_t        pick_ctx_mode();
int             pick_buf_push(pick_buf *buf, uint32_t mode);
int             pick_buf_pop();
const pick_buf *pick_buf_top();   /* null when none is pushed */
uint32_t        pick_buf_mode();
int             pick_buf_store_cb();

/* Two-pick buffer services of the construction commands. */
void     pick_buf_add_point();
void     pick_buf_kind(int i, uint32_t *kind, uint32_t *data);
int      pick_buf_order(uint32_t *kind0, uint32_t *kind1, uint32_t *data0, uint32_t *data1);
void     pick_buf_swap();
void     pick_buf_swap_pairs(uint32_t *a, uint32_t *b, uint32_t *c, uint32_t *d);
uint32_t pick_buf_side();
void     pick_buf_side_set(uint32_t side);

/* ---- picks (menu click and drag callbacks) ---- */
void    pick_aperture(const float p[2], float box[4]);
int     pick_nearest(int x, int y);
int     pick_nearest_flag(int x, int y, int flag);
int     pick_entity_cb(int x, int y);
/* A click callback that only sets the pick aperture (and cursor) around
** the click: no pick. */
int     pick_aperture_cb(int x, int y);
void    pick_window(int rect[4]);
void    pick_crossing(int rect[4]);
int     pick_window_run(const int rect[4]);      /* the action's result, or 1 */
int     pick_crossing_run(const int rect[4]);
void    hilite_sel(pick_filter filter, int show);
void    sel_select_all_filtered(int unmark);
void    sel_keep_filtered();

/* The last pick: record index, its head, the segment (0 A to B, 1 B to
** the next record) and the cursor. */
int32_t pick_rec_index();
int32_t pick_head_index();
int     pick_second_seg();
void    pick_cursor(float out[2]);
/* The same rounded to whole pixels; through pick_cursor, so that whatever
** answers for the cursor answers here too. */
inline void pick_cursor_int(int32_t out[2])
{
    float c[2];
    pick_cursor(c);
    out[0] = (int32_t)std::lround(c[0]);
    out[1] = (int32_t)std::lround(c[1]);
}
double  pick_best_dist2();

void pick_flag_set(int on);
int  pick_flag_get();
void pick_filter_set(pick_filter fn);
/* Of entities drawn equally near a nearest pick (within half a pixel), one
** this accepts is taken; null: the first drawn. */
void pick_prefer_set(pick_filter fn);
pick_filter pick_prefer_get();
void pick_job_flags_set(uint32_t flags);
uint32_t pick_job_flags();

/* ---- the selection loop ---- */
enum PICK_LOOP : uint32_t { PICK_STYLE1 = 1, PICK_STYLE2 = 2, PICK_NO_ACTION = 4 };
constexpr int PICK_MENU = 16;     /* the selection loop's menu */
int  pick_select_loop(pick_action action, int group, uint32_t flags, pick_filter filter);
int  pick_select(pick_action action);
int  pick_select_opt(pick_action action, int group);
int  pick_select_flags(pick_action action, uint32_t flags, pick_filter filter);

/* Entities the selection holds, each once however many of its records
** are selected. */
uint32_t pick_selected_count();
/* What the running loop's action holds, said after its step in place of
** the selection's count: message msg with the two numbers. */
void pick_tell_set(int msg, uint32_t a, uint32_t b);

int  pick_for_selected(int (*fn)(int32_t handle, void *arg), void *arg);
int  sel_count_cb(int32_t handle, void *arg);          /* arg: uint32_t count */
int  sel_collect_cb(int32_t handle, void *arg);        /* arg: sel_list */
int  sel_count_all_cb(int32_t handle, void *arg);
int  sel_collect_all_cb(int32_t handle, void *arg);
struct sel_list {
    uint32_t *items;
    uint32_t  count, capacity;
};
int  sel_set_to_list(bset *set, uint32_t type_mask, uint32_t **out, uint32_t *count);
int  pick_select_from_list(uint32_t **out, uint32_t *count, const uint32_t *offsets, uint32_t n,
                           uint32_t type_mask, int prompt);

/* Selection jobs. */
typedef int (*pick_job_fn)(void *arg);
typedef int (*pick_job_each)(int32_t handle, void *arg);
enum PICK_JOB : uint32_t { PICK_JOB_POLL = 1, PICK_JOB_COMPACT = 2 };
int  pick_job_new(pick_job_fn pre, pick_job_fn first, pick_job_each each, pick_job_fn post, void *arg,
                  int group, uint32_t flags);
void pick_job_free();
int  pick_job_run(uint32_t flags);
int  pick_job_run_list();

/* ---- end points ---- */
int end_p_action();
int arc_pick_end_half(const arc_rec *arc, const vec3 *cursor);

/* ---- the selection filter ---- */
constexpr uint32_t SEL_ALL_TYPES = 260094;        /* types 1..10, 12..17 */
constexpr uint32_t SEL_SPLINE_TYPES = 4352;       /* types 8 and 12 */
/* Effective filter masks: bit (type & 31) of the entity types, bit c of the
** colours that may be picked. */
uint32_t sel_type_mask();
uint32_t sel_colour_mask();
void     sel_set_type_mask(uint32_t m);
uint32_t sel_get_type_mask();
void     sel_allow_all_types();
void     sel_allow_std_types();
uint32_t sel_all_types();
void     sel_set_colour_mask(uint32_t m);
void     sel_reset_colour_mask();
uint32_t sel_user_type_mask();
void     sel_set_user_type_mask(uint32_t m);
uint32_t sel_user_colour_mask();
/* The entity filter dialog (message 251): 0, or 27 when cancelled. */
int      sel_filter_dialog();
int      sel_init();
