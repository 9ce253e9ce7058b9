/*
** lathe.h -- the turning operations: roughing and finishing from a chained
** profile and stock, and threads written for the post.
*/
#pragma once
#include <cstdint>
#include <initializer_list>

#include "framework/msg.h"
#include "kernel/vec.h"
#include "toolpath/lathe_op.h"

struct form_item;
struct bucket_ctx;
struct bucket_loop;
struct lathe_elem;

constexpr int LATHE_THREAD_BYTES = 42;
constexpr int LATHE_THREAD_BLOCK = 26;

/* The values of the three forms; they outlive the operations. */
struct lathe_values {
    int8_t dir_choice;          /* 283 / 463 */
    int8_t dir_choice2;         /* 464 */
    int8_t cut_kind;            /* 465 */
    int8_t cut_kind2;           /* 467 */
    int8_t comp;                /* 287 */
    int8_t cut_choice;          /* 469 */
    char   pass_angle[10];      /* 545 */
    char   pass_angle2[10];     /* 458 */
    char   rough_step[10];      /* 416, 459 */
    char   finish_step[10];     /* 91, 460 */
    char   finish_passes[10];   /* 92, 461 */
    char   spring_passes[10];   /* 93, 462 */
    int8_t thread_dir;          /* 519 */
    char   pitch[10];           /* 441 */
    int8_t pitch_kind;          /* 442 / 526 */
    char   thread_v[4][10];     /* 443 .. 446 */
    char   thread_count1[10];   /* 520 */
    char   thread_count2[10];   /* 521 */
    char   lead_in[10];         /* 522 */
    int8_t lead_in_pitches;     /* 523 / 527 */
    char   lead_out[10];        /* 524 */
    int8_t lead_out_pitches;    /* 525 / 528 */
};
extern lathe_values lathe_vals;
extern form_item lathe_rough_form[], lathe_rough2_form[], lathe_thread_form[], lathe_thread_edit_form[];

void lathe_forms_init();
int  lathe_cmd_mode0();
int  lathe_cmd_mode1();
int  lathe_cmd_mode2();
int  lathe_thread_cmd();
int  lathe_op_run(form_item *form, int mode);
lathe_op *lathe_op_new(int mode);

/* What the turning says by message number, with its values, for the
** command to show once its file is settled. */
struct lathe_said {
    int     msg;            /* 0 nothing */
    int     count;
    msg_arg args[8];
};
void lathe_said_set(lathe_said *out, int msg, std::initializer_list<double> values);

/* Parameters and their pieces. */
void   lathe_read_params(lathe_op *op, struct tool_rec *out);
/* The Direction, the pass angle and the insert of a roughing or finishing
** must agree on the way the passes run: the message that names the one to
** change (0 when they agree). */
int    lathe_choices_check(const lathe_op *op, const struct tool_rec *t, lathe_said *out);
/* How far the insert reaches ahead along the unit direction d, by the edge
** (its angle, into *edge) that reaches furthest: 0 when neither does. */
double lathe_edge_ahead(const struct tool_rec *t, const vec3 &d, double *edge);
double lathe_thread_pitch();
double lathe_thread_lead_in(double pitch);
double lathe_thread_lead_out(double pitch);
void   lathe_thread_convert(int field);
/* The thread form's pitch and leads after a change of units (run before
** the thread forms open). */
void   lathe_thread_units_follow();
void   lathe_thread_fill(lathe_op *op);
/* The unit infeed of a thread: into the material, across the axis its
** profile mostly follows (the radius, or the spindle's axis on a face). */
void   lathe_thread_infeed(const lathe_op *op, vec3 *n);
void   lathe_side_from_tool(lathe_op *op);
double lathe_corner_limit(double degrees);
double lathe_corner_dist(double value);
/* How far the angle a lies along an arc element's sweep from its start,
** in [0, 2 pi): on the arc when at most |sw|. */
double lathe_arc_turn(const lathe_elem &e, double a);
/* The largest radius the open operation turns, from the spindle axis in
** the output frame: its profile's, and for a roughing its stock's; 0 when
** none is open. */
double lathe_turning_radius();
const int *lathe_disabled_list(int mode, int cut_kind, int *count);

/* The thread block of the path-record editing. */
void lathe_thread_block_in(const uint8_t block[LATHE_THREAD_BLOCK]);
void lathe_thread_block_out(uint8_t block[LATHE_THREAD_BLOCK]);
int  lathe_thread_edit(uint8_t block[LATHE_THREAD_BLOCK]);

/* The unit vector deg degrees round from the lathe's Z in its plane. */
vec3   lathe_polar(double deg);
/* The side of the pass the compensated nose centre lies on (-1 or 1), 0
** when the nose is not compensated. */
double lathe_corner_factor(const lathe_op *op);

/* Pass generation. */
double lathe_step_angle(int mode, int choice);
void   lathe_step_vector(lathe_op *op);
int    lathe_rough_setup(lathe_op *op, const double box[4]);
int    lathe_box_side(const double box[4], const vec3 *p);
int    lathe_stock_from_box(const lathe_op *op, const double box[4], vec3 *out, int max);
/* 0, -1 nothing to turn, -2 stopped, -3 the roughing met a crossing it has
** no rule for (said) */
int    lathe_passes(lathe_op *op, double corner_factor);
/* After lathe_passes gave -1: the message that says which choice leaves
** nothing to cut (the stock, or the insert and its direction), 0 when none. */
int    lathe_nothing_reason();
/* After lathe_passes: a part of the profile the passes do not reach, named
** with the insert's edge that keeps them off (msg 0 when none). */
const lathe_said *lathe_unfollowed();

/* The pass tree, kept apart from the geometry so that its order can be
** checked: a pass is known by its entry and exit positions along the
** boundary, whose total length is the wrap. */
struct lathe_pass {
    lathe_pass *parent, *child, *next, *prev;
    vec3        entry_pt;
    void       *entry_node;
    double      entry_t, entry_pos;
    vec3        exit_pt;
    void       *exit_node;
    double      exit_t, exit_pos;
    uint32_t    flags;          /* 0x10000 emitted */
    uint32_t    serial;         /* order of insertion */
    /* The way the insertion came here: the nearest pass at or above this
    ** one with siblings before it, and how many siblings the way passed. */
    lathe_pass *skip_up;
    uint32_t    skips;
};
constexpr int LATHE_TREE_RECENT = 8;
struct lathe_tree {
    lathe_pass *root;
    double      total;
    lathe_pass *recent[LATHE_TREE_RECENT] = {};     /* inserted last, most recent first */
};
int  lathe_pass_cmp(const lathe_tree *t, const lathe_pass *node, double entry, double exit);
lathe_pass *lathe_pass_insert(lathe_tree *t, const lathe_pass *p);
/* Pre-order without recursion; fn gets each pass and the pass emitted
** before it. Stops when fn returns nonzero. */
int  lathe_pass_tree_walk(lathe_tree *t, int (*fn)(lathe_pass *p, void *arg), void *arg);
void lathe_pass_tree_free(lathe_tree *t);
