/*
** ax3_job.h -- one run of the 3-axis surface operation: its settings from
** the operation form and the picks, the state of its cut-line sources and
** what the generation reads. The record lives on the caller's stack for the
** run; its entity lists are per-command memory.
*/
#pragma once
#include <cstdint>

#include "curves/cci.h"
#include "curves/cstep.h"
#include "curves/curve.h"
#include "display/view.h"
#include "kernel/ctree.h"
#include "kernel/vec.h"
#include "surfaces/surf.h"

struct bucket_ctx;
struct bucket_loop;
struct pass2d_ctx;
struct tess_mesh;
struct tool_rec;
struct tp_stream;

struct ax3_job {
    uint32_t    zigzag;         /* 1 zigzag, 0 one way */
    uint32_t    trim_flags;     /* bits 0..1 ends on check surfaces, 8 trim steep ends */
    uint32_t    pattern;        /* 0 parallel lines, else flow surface */
    uint32_t    boundary_option;
    double      tolerance;      /* at least 1e-4 */
    double      step_over;      /* at least 1e-4 */
    vec3        line_point;     /* on the current parallel line */
    vec3        cut_dir;        /* unit */
    vec3        step_dir;       /* unit, across the cut direction in the tool plane */
    view_rec    tool_plane;
    tp_stream  *stream;
    bucket_ctx *segments;       /* the section buffer */
    vec3        box_min, box_max;   /* in the tool plane */
    vec3        extent;
    view_rec    section_frame;
    surf_obj    flow_surface;
    curve_obj   flow_curve;     /* the current iso-line */
    uint32_t    source_state;
    uint32_t    flow_dir;       /* 1 lines in u, 2 in v */
    uint32_t    flow_flags;     /* 2 lines in u, 4 u reversed, 8 v reversed */
    double      flow_uv[2];
    cstep_walk  flow_walk;
    chain_rec   boundary;       /* its curve object, with the record the side tests read */
    uint32_t    boundary_state; /* 0 none, 1..5 */
    uint32_t    boundary_sense; /* 2 or 3 */
    uint32_t    inside;         /* 0 unknown, 1 inside, 2 outside */
    vec3        seg_start, seg_end, seg_dir;
    int32_t     cross_count;
    uint32_t    cross_cursor;
    cci_rec    *crossings;
    uint32_t    drive_count;
    uint32_t   *drive_list;
    double      check_allowance;
    uint32_t    check_count;
    uint32_t   *check_list;
};

/* The lists freed, the boundary's curve closed, the crossings freed. */
void ax3_job_free(ax3_job *job);

/* Cut segments: 0 a segment A, B; 1 the line is complete; 2 no more lines. */
int  ax3_next_segment(ax3_job *job, vec3 *a, vec3 *b);
int  ax3_next_raw_segment(ax3_job *job, vec3 *a, vec3 *b);
int  ax3_next_parallel_segment(ax3_job *job, vec3 *a, vec3 *b);
void ax3_parallel_step(ax3_job *job);
int  ax3_next_flow_segment(ax3_job *job, vec3 *a, vec3 *b);
int  ax3_flow_reversed(const ax3_job *job, uint32_t across);
void ax3_flow_toggle(ax3_job *job, uint32_t across);
void ax3_flow_range(ax3_job *job, uint32_t which, double uv[2]);
void ax3_crossings_thin(ax3_job *job);
int  ax3_crossing_piece(ax3_job *job, vec3 *a, vec3 *b);
int  ax3_crossing_enters(ax3_job *job, int32_t k);

/* The operation form's own values, kept from one run to the next (choices
** -1 until the menu file's defaults fill them). */
struct ax3_form {
    char   step_over[10];       /* 211 */
    int8_t check_pick;          /* 1017 */
    char   check_allowance[10]; /* 1018 */
    int8_t pattern;             /* 215 */
    int8_t boundary;            /* 266 */
    int8_t zigzag;              /* 216 */
    int8_t check_ends;          /* 994 */
    int8_t trim_steep;          /* 998 */
    char   slope[10];           /* 517 */
};
extern ax3_form ax3_form_values;

/* The fixed lengths of the operation (floors, ties, margins) are right for
** a part of unit size or larger; a smaller part takes them in proportion to
** its box, so that its path is the larger part's scaled down. */
double ax3_len(double v, double size);

/* The pass builder's tie: 2e-5 in the part's units, and never below 1e-6
** of the part. The section store merges points closer than 1e-8 of the
** job's extent, dropping the pieces shorter than that, and the walk has to
** step the gaps they leave within the tie: past it the pass breaks and
** drops to the lowest piece under its end, in a bowl the far side's
** offset. */
double ax3_tie(double size);

/* The command, its form and its set-up. */
int  ax3_cmd();
int  ax3_run();
int  ax3_params(ax3_job *job);
int  ax3_setup_parallel(ax3_job *job);
/* The line point moved onto the box centre's line, then by whole
** step-overs toward the centre while the line misses the box. */
int  ax3_parallel_first_line(ax3_job *job);
/* Steps 3 to 9 of a run on a set-up job: the motion file, the segment grid
** and the stream opened, the generation, all closed again; -2 when nothing
** could be opened, else the generation's result. */
int  ax3_run_job(ax3_job *job);
int  ax3_setup_flow(ax3_job *job);
int  ax3_boundary_opt(ax3_job *job);
int  ax3_chain_boundary(ax3_job *job);
int  ax3_pick_direction(vec3 *point, vec3 *dir, vec3 *step, view_rec *plane);
int  ax3_step_side(const vec3 pts[2], const view_rec *plane, vec3 *step);
/* Two points entered and the side clicked (prompts 258, 259, 260): 0, or
** -1 when escaped, coincident (said) or not clicked in the graphics area;
** d the unit direction from the first point to the second. */
int  ax3_line_pick(vec3 pts[2], vec3 *d);
void ax3_ref_height(tp_stream *stream);
int  ax3_list_remove(uint32_t *list, uint32_t *count, uint32_t value);
void ax3_list_remove_all(uint32_t *list, uint32_t *count, const uint32_t *remove, const uint32_t *remove_count);

/* Generation: 0 finished, 1 stopped by Esc after what was written, -1 no
** move written (the message shown). */
int  ax3_generate(const tool_rec *tool, ax3_job *job);
/* The frame of a vertical section along A, B (x along, y up) and its
** composition with the plane; -1 for a vertical segment (standard frame). */
int  ax3_section_frame(const vec3 *a, const vec3 *b, const view_rec *plane, view_rec *frame, view_rec *combined);
int  ax3_section_piece(uint32_t data, const vec3 *p, const vec3 *q, ax3_job *job);
uint32_t ax3_section_open_ends(ax3_job *job, const vec3 *a, const vec3 *b);
int  ax3_pass_ends(ax3_job *job, pass2d_ctx *builder, bucket_loop *pass, vec3 *s, vec3 *s_dir, vec3 *e, vec3 *e_dir);
int  ax3_lifted_move(tess_mesh *mesh, double tol, const vec3 *p, const vec3 *q, ax3_job *job);
int  ax3_link(ax3_job *job, tess_mesh *mesh, double tol, uint32_t leave_ok, uint32_t approach_ok, const vec3 *z,
              const vec3 *a, const vec3 *a_dir, const vec3 *n_a, const vec3 *b, const vec3 *b_dir, const vec3 *n_b);
/* The leave of the pass that ended at ep (lead kind 70 between passes, 66
** at the end), lifted over the mesh: 1 when built; 0 with *la = ep and
** nothing written when no facet lies under ep or the stream makes no lead. */
int  ax3_leave(ax3_job *job, tess_mesh *mesh, uint32_t kind, const vec3 *ep, const vec3 *ep_dir, vec3 *n_a, vec3 *la);
