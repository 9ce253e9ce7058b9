/*
** 2dz.h -- the 2-D pass builder.
** A section is a set of profile segments in a segment grid: x along the
** section, y the height the tool must keep on or above, z carried along.
** The builder sweeps the grid's vertical strips from left to right and
** writes the upper envelope of the segments as passes (loops of nodes) into
** its own output grid through a tool-path stream; clean-up steps trim the
** passes' ends, and the passes are then written into the caller's stream.
*/
#pragma once
#include <cstdint>

#include "kernel/bucket.h"
#include "kernel/vec.h"

struct tp_stream;
struct view_rec;

/* Node flags: marked input (passed on as the move kind, so output nodes
** carry it too) and elements found vertical. */
constexpr uint32_t PASS2D_MARK = 0x40000;
constexpr uint32_t PASS2D_VERTICAL = 0x40000000;

struct pass2d_ctx {
    bucket_ctx *input;          /* the caller's segment grid, emptied by each build */
    bucket_ctx *output;         /* owned: the passes */
    view_rec   *view;
    vec3        up;             /* lengths "across" are measured perpendicular to it */
    double      tol;            /* the stream's filter tolerance */
    double      step;           /* half width of the floor search */
    double      tie;            /* starts within it count as level */
    double      bridge;         /* pass2d_trim_flagged */
    double      trim;           /* pass2d_trim_flagged */
    double      slope_ratio;    /* 1 / cos(slope limit) */
    tp_stream  *stream;         /* owned; writes into the output grid */
    double      floor;          /* last floor search; 9.99e99 none */
    double      hole;           /* gaps bridged beyond the tie (0 at opening): a
                                ** mesh's section goes on over cracks narrower */
};

/* An element of the input grid with its ends in x order. */
struct pass2d_elem {
    bucket_cursor c;            /* line from left to right once oriented */
    vec3          left, right;
};

/* A transition from the current element to another. */
struct pass2d_hit {
    uint32_t     kind;          /* 0 none, 2 transition, 0x12 at a crossing */
    double       cur_rise;
    double       cand_rise;
    bucket_node *node;          /* first node of the element reached */
    vec3         leave;
    vec3         arrive;
};

extern uint32_t pass2d_rect_mode;

/* Axis i of a view, read aligned from the packed record. */
void pass2d_view_axis(vec3 *out, const view_rec *view, int i);

pass2d_ctx *pass2d_open(bucket_ctx *input, view_rec *view, double tolerance, double step,
                        double tie, double bridge, double trim, double slope_deg);
int  pass2d_build(pass2d_ctx *ctx, view_rec *frame, uint32_t flags);
int  pass2d_trim_flagged(pass2d_ctx *ctx);
int  pass2d_trim_steep(pass2d_ctx *ctx);
int  pass2d_trim_vertical(pass2d_ctx *ctx);
int  pass2d_trim_slope(pass2d_ctx *ctx, double ratio, double limit, uint32_t keep_ends);
bucket_loop *pass2d_next(pass2d_ctx *ctx, bucket_loop *after);
int  pass2d_end_tangents(pass2d_ctx *ctx, bucket_loop *pass, vec3 *start, vec3 *start_dir,
                         vec3 *end, vec3 *end_dir);
int  pass2d_emit_pass(pass2d_ctx *ctx, tp_stream *out, bucket_loop *pass, uint32_t flags);
int  pass2d_emit_all(pass2d_ctx *ctx, tp_stream *out, uint32_t flags);
void pass2d_reset(pass2d_ctx *ctx);
void pass2d_close(pass2d_ctx *ctx);
uint32_t pass2d_seg_rect_test(const float seg[4], const float rect[4]);

/* The sweep's steps, exposed for the tests. pass2d_strip loads the
** elements of a column of the input grid that pass2d_pick_start reads. */
void pass2d_orient(pass2d_elem *e);
int  pass2d_strip(pass2d_ctx *ctx, int32_t column);
int  pass2d_pick_start(pass2d_ctx *ctx, pass2d_elem *best, double position);
void pass2d_test_candidate(pass2d_hit *best, pass2d_hit *scratch, const pass2d_elem *current,
                           const pass2d_elem *candidate, double position, double tie);
void pass2d_keep_best(pass2d_hit *best, const pass2d_hit *offer, int mode);
