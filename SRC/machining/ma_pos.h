/*
** ma_pos.h -- the tool-position buffer: the positions of one move compared
** with the upper envelope of a mesh under it, and the list of a whole pass
** they are committed to. A position is the point of the move itself (tool
** point) beside the envelope point at the same place (placed point), with
** the class of their difference along the tool axis.
*/
#pragma once
#include <cstdint>

#include "display/view.h"
#include "framework/parr.h"
#include "kernel/vec.h"

struct tp_stream;

enum MA_POS_CLASS : uint32_t {
    MA_POS_UNDER = 0,       /* the tool would cut into the envelope */
    MA_POS_ON = 1,          /* within the tolerance */
    MA_POS_CLEAR = 2,       /* above it */
    MA_POS_END = 3,         /* a move's end without a placed point */
    MA_POS_SEPARATOR = 4,   /* between intervals of a pass */
};

struct ma_pos_rec {
    uint32_t mode;          /* 0 the flowline (u, v kept), 1 the posting paths */
    vec3     placed;
    vec3     tool;
    uint32_t cls;           /* MA_POS_CLASS */
    double   u, v;
};
static_assert(sizeof(ma_pos_rec) == 80);

/* A paged array of positions reserved once; appends never move it. */
struct ma_pos_buf {
    parr     arr;
    uint32_t count;
    uint32_t cap;
};

constexpr uint32_t MA_POS_RESERVE = 1048576;
constexpr uint32_t MA_POS_PENDING_PAGE = 819;
constexpr uint32_t MA_POS_COMMITTED_PAGE = 409;

/* 0, or -1 with message 180 (the name and the array's error) and *handle
** NULL. */
int  ma_pos_buf_open(ma_pos_buf **handle, uint32_t per_page, const char *name);
void ma_pos_buf_close(ma_pos_buf **handle);
ma_pos_rec *ma_pos_at(ma_pos_buf *list, uint32_t i);

/* The module's two lists: the pending positions of the current move and
** the committed positions of the pass. Open them before any append. */
int  ma_pos_open_lists(uint32_t committed_per_page);
void ma_pos_close_lists();
ma_pos_buf *ma_pos_pending();
ma_pos_buf *ma_pos_committed();
/* Nonzero once an append found a list full or unmade; cleared by
** ma_pos_open_lists. The report shows message 180 with the list's name and
** the array's error, once. */
int  ma_pos_failed();
void ma_pos_fail_report();

/* The frames of the current move: start and end in world coordinates, the
** combined frame maps the section (x along the move, y up) to world. */
void ma_pos_set_frames(uint32_t mode, const vec3 *start, const vec3 *end, const double uv_start[2],
                       const double uv_end[2], const vec3 *axis, const view_rec *tool_frame,
                       const view_rec *section_frame, const view_rec *combined_frame, double tolerance,
                       double gap);
void ma_pos_mark_start();
void ma_pos_reset();
void ma_pos_classify(ma_pos_rec *rec, const vec3 *direction, double tolerance);
/* The new count, or -1 when the pending list is full (nothing written). */
int  ma_pos_append(const vec3 *tool, const vec3 *placed, uint32_t cls, uint32_t mode, const double *uv);
int  ma_pos_add(const vec3 *tool, const vec3 *placed, uint32_t cls, uint32_t mode, const double *uv);
void ma_pos_end_move(int count_hint);
void ma_pos_writer(int what, const vec3 *p, uint32_t kind);
/* Point moved onto the current move at its place along it; t its parameter
** there (the end taken for a move without length along the plane). */
void ma_pos_reproject(vec3 *point, double *t_out);
/* The move's parameter of a record (of its tool point). */
double ma_pos_param(const ma_pos_rec *rec);
void ma_pos_at_param(ma_pos_rec *out, double t);

int  ma_pos_commit();
void ma_pos_commit_reset();
int  ma_pos_clear_range(uint32_t *first, uint32_t *last);
uint32_t ma_pos_point_at(vec3 *out, uint32_t i, ma_pos_buf *list);
void ma_pos_uv_at(double out[2], uint32_t i, ma_pos_buf *list);
int  ma_pos_dir_at_dist(vec3 *out, double distance, uint32_t i, ma_pos_buf *list, uint32_t count, int step);
/* 0, or 1 when Esc stopped it. */
int  ma_pos_emit_range(tp_stream *stream, const vec3 *axis, uint32_t kind, uint32_t i, uint32_t j,
                       ma_pos_buf *list);

/* ---- steep stretches ---- */
struct ma_check_range {
    double t0, t1;
};
/* The stretches of the move where the buffered positions are clear; n out. */
int  ma_check_ranges(ma_pos_buf *list, ma_check_range *out, int max);
int  ma_check_single(const ma_pos_rec *rec, const vec3 *a, const vec3 *b, const vec3 *axis,
                     ma_check_range *out);
/* The pending list rebuilt with the move's own positions inside the
** ranges: 0, or -1 when a list is full. */
int  ma_check_split(const ma_check_range *ranges, int n);
