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
