/*
** ofs.h -- clean-up of raw offset loops.
** A raw offset loop held in a segment grid crosses itself wherever the
** offset is wider than a feature of the profile. The walk finds, element by
** element, the first crossing with any element sharing its cells, splits
** both there and decides from the kind of crossing whether to go on
** cutting, stop, restart or branch; surviving moves go to a tool-path
** stream, one piece per call.
*/
#pragma once
#include <cstdint>

#include "kernel/bucket.h"
#include "kernel/vec.h"

struct tp_stream;

enum OFS_RESULT : uint32_t {
    OFS_NONE = 0, OFS_IGNORE = 1, OFS_PASS = 2, OFS_RESTART = 4, OFS_BRANCH = 6, OFS_STOP = 8,
};

enum OFS_XFLAG : uint32_t {
    OFX_A0_ON_B = 0x1, OFX_A1_ON_B = 0x2, OFX_B0_ON_A = 0x4, OFX_B1_ON_A = 0x8,
    OFX_ANTI = 0x10, OFX_PARALLEL = 0x20, OFX_TOUCH = 0x40,
    OFX_AT_A0 = 0x100, OFX_AT_A1 = 0x200, OFX_AT_B0 = 0x400, OFX_AT_B1 = 0x800,
    OFX_PENDING = 0x1000, OFX_APART = 0x2000,
};

enum OFS_OPT : uint32_t { OFS_TURNING = 0x1, OFS_OPEN_RUN = 0x2, OFS_BRANCH_SKIP = 0x4 };

struct ofs_isect {
    uint32_t options;
    uint32_t result;
    uint32_t flags;
    double   t_a, t_b;
    double   first_a, first_b;
    double   last_a, last_b;
    double   from_a_start, to_a_end;
    double   from_b_start, to_b_end;
    double   len_a, len_b;
    double   cos, sin;
    double   angle;
    double   curv_a, curv_b;
    bucket_node *node_b;
    vec3     point_a, point_b;
};

struct ofs_pair {
    ofs_isect   chosen, at_start, work;
    bucket_ctx *check;
    double      check_dist;
};

int  ofs_clean_begin();
/* The pieces a call splits may stay out of the grid's cells until a later
** call asks the grid, a gouge test over it or ofs_clean_end: between calls
** the caller leaves the grid's cells alone, and ends the session before it
** frees or resets the grid. */
int  ofs_clean(bucket_ctx *grid, bucket_ctx *copy, bucket_ctx *check, tp_stream *s,
               bucket_loop *loop, uint32_t options, int clean, double check_dist);
/* keep: the raw grids are asked again after, and the pieces split last
** are entered into their cells; 0 where they are freed or reset. */
void ofs_clean_end(int keep);
/* 1 when the last ofs_clean call ended on Esc: its result then says what
** was emitted before the stop, not that the loop is finished. */
int  ofs_stopped();
void ofs_find_crossing(bucket_ctx *grid, ofs_pair *pair, bucket_cursor *a, bucket_cursor *b,
                       int state);
uint32_t ofs_intersect(ofs_isect *x, bucket_cursor *a, bucket_cursor *b);
/* Also where the check grid is the one cleaned: the pieces earlier
** clean-ups split and left out of its cells are entered first. */
int  ofs_gouge_test(bucket_ctx *check, const vec3 *p, double dist);

/* A search takes its candidates from the grid until the walks over that
** grid have split ofs_table_splits elements, and one for every four
** searches; then from a table of where the raw elements meet, made once.
** Tests set 0 (the table from the first search) or -1 (never). */
extern long ofs_table_splits;

/* The classification tables, for tests. */
extern const uint8_t ofs_tab_mill[32], ofs_tab_turn[32], ofs_tab_tangent[64];
