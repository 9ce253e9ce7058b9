/*
** tp.h -- the tool-path stream.
** Every operation that makes a tool path feeds its points, arcs and pass
** boundaries through one stream, which converts them to the output frame,
** clamps them to the floor, merges runs into chords, writes flat arcs as
** lines, and brings the tool in, across and out at the clearance heights
** (with ramped entry when set). What it emits goes to the motion file or to
** the caller's writers.
*/
#pragma once
#include <cstdint>
#include <type_traits>

#include "kernel/arcline.h"
#include "kernel/vec.h"

enum TP_FLAG : uint32_t {
    TP_RAW = 1u << 0, TP_LEAVE_FAR = 1u << 1, TP_LEAVE_PENDING = 1u << 2, TP_LEAVE_ALWAYS = 1u << 3,
    TP_STYLE = 3u << 4, TP_FULL_RETRACT = 1u << 6, TP_NO_MERGE = 1u << 8, TP_FOLD = 1u << 9,
    TP_OUTPUT_FRAME = 1u << 11, TP_NO_LEAD_TRACK = 1u << 12, TP_WIRE = 1u << 13, TP_NO_LEADS = 1u << 14,
    TP_KEEP_SHORT = 1u << 15, TP_ROT3 = 1u << 16, TP_ROT4 = 1u << 17, TP_ROT_ADJUST = 1u << 18,
    TP_ROT134 = 1u << 19, TP_ROT2 = 1u << 20, TP_ROTARY = 1u << 21, TP_ABOVE_FLOOR = 1u << 24,
    TP_BELOW_FLOOR = 1u << 25, TP_CALLER_WRITERS = 1u << 26, TP_AXIS_SET = 1u << 27,
    TP_MA_NO_LEADS = 1u << 28, TP_LEAVE_ONCE = 1u << 29, TP_NO_RECORDS = 1u << 30,
    TP_MULTI_AXIS = 1u << 31,
};
constexpr uint32_t tp_style_bits(int style) { return static_cast<uint32_t>(style & 3) << 4; }

typedef void (*tp_point_writer)(int what, const vec3 *p, uint32_t kind);
typedef void (*tp_arc_writer)(const arc_rec *arc, const vec3 *start, const vec3 *end, uint32_t extra);

/* In memory only: aligned, so that its vectors go to the vector code. */
struct tp_ramp {
    uint8_t  mode;        /* 0 off, 1 zig-zag, 2 helix */
    uint8_t  target;      /* 2: toward pt */
    vec3     dir;
    vec3     pt;
    double   len;
    double   step;
    double   spare;
    uint8_t  centred;
    uint32_t cw;
};

/* What a pass start may have to take back when the pass is dropped. */
struct tp_snapshot {
    int64_t  offset;      /* motion-file offset before the pass start, -1 none */
    uint32_t state, flags;
    vec3     pos, pos_axis, dir, dir_prev, pass_end, pass_end_dir, last;
    vec3     box_min, box_max;
    double   top_pass, clear_abs;
    uint32_t moves;
    double   pass_len;
};

/* A multi-axis cut's part as its links see it: clear(a, b, ctx) is 1 when
** the tool's reference point moving from a to b keeps the tool off the
** part; the sphere about centre holds the part with the tool's reach; the
** tool leaves and enters along its axis by lift. */
struct tp_part_guard {
    int  (*clear)(const vec3 *a, const vec3 *b, void *ctx);
    void  *ctx;
    vec3   centre;
    double radius, lift, shift;
};

struct tp_stream {
    tp_point_writer write_point;
    tp_arc_writer   write_arc;
    uint32_t flags;
    uint32_t state;
    int32_t  file_start;
    double   tol, tol_sq;
    double   top_all, top_pass;
    double   floor;
    double   clear_abs;
    double   link_dist, link_lift, retract_dist, feed_dist;
    uint32_t comp_code;
    uint32_t run_kind;
    double   run_chord;
    double   pass_len;
    double   min_len;
    double   len_scale;         /* the run's tolerance over the default (tp_len) */
    uint32_t moves;
    uint32_t run_count;
    vec3     box_min_all, box_max_all, box_min_pass, box_max_pass;
    vec3     rot_point, rot_dir;
    vec3     axis_prev, axis, dir_prev, dir, up;
    double   in_len;
    uint32_t in_word, kind_lead_in;
    double   out_len;
    uint32_t out_word, kind_lead_out;
    uint32_t kind_plunge, kind_link, kind_cut;
    vec3     in_dir, out_dir;
    vec3     pass_start, pass_start_dir, pass_end, pass_end_dir;
    vec3     raw_last;
    vec3    *entries;         /* attached entry points, or null */
    uint32_t n_entries, cap_entries;
    vec3     run_pt[40];
    vec3     run_axis[40];
    tp_ramp  ramp;
    tp_snapshot snap;
    tp_part_guard guard;      /* clear null: the links lift along the up direction */
    /* multi-axis: a run is merged only where the point this far up each
    ** axis stays within the tolerance of its chord too (0: the point alone) */
    double   axis_reach;
};

struct tp_pass_info {
    double   length;
    uint32_t moves;
};

/* Life cycle. */
tp_stream *tp_open(uint32_t flags, double *tol_out, tp_point_writer pw, tp_arc_writer aw);
tp_stream *tp_open_default(uint32_t flags, double *tol_out);
int  tp_close(tp_stream *s);
int  tp_finish(tp_stream *s);
void tp_reset(tp_stream *s);

/* Settings. */
void tp_set_tolerance(tp_stream *s, double tol);
/* The tolerance and the stream's own lengths (tp_len) as if opened with it. */
void tp_set_run_tolerance(tp_stream *s, double tol);
/* A length of the stream's own (points as one, links and leads as none):
** v at the default tolerance, going with the run's tolerance (the one the
** stream was opened with), so that a part drawn at another size is cut
** alike. */
double tp_len(const tp_stream *s, double v);
/* Passes no longer than this (and than the stream's own shortest) are dropped. */
void tp_set_min_length(tp_stream *s, double len);
void tp_set_link_distance(tp_stream *s, double d);
void tp_set_feed_distance(tp_stream *s, double d);
void tp_set_ref_height(tp_stream *s, double h);
/* The height a link rises along the tool axis above the pass it leaves. */
void tp_set_height(tp_stream *s, double h);
void tp_set_lead_words(tp_stream *s, uint32_t in, uint32_t out);
void tp_set_lead_in(tp_stream *s, const vec3 *dir, double len);
void tp_set_lead_out(tp_stream *s, const vec3 *dir, double len);
/* The lead-in direction a multi-axis cut computed; the second vector and
** the side flag are not kept (tp.cpp says how the lead types read them). */
void tp_lead_vectors(const vec3 *dir, const vec3 *second, int side, tp_stream *s);
void tp_set_move_kinds(tp_stream *s, int plunge, int link, int lead_in, int lead_out);
void tp_set_cut_kind(tp_stream *s, int kind);
void tp_set_up_axis(tp_stream *s, const vec3 *v);
void tp_set_tool_axis(tp_stream *s, const vec3 *axis, const vec3 *second);
void tp_set_final_leave(tp_stream *s);
void tp_set_flag_ma(tp_stream *s);
int  tp_attach_point(tp_stream *s, const vec3 *p);
double tp_clearance();        /* the clearance read at the last open */

/* Motion. */
void tp_move_to(tp_stream *s, const vec3 *p);
void tp_move_to_kind(tp_stream *s, const vec3 *p, uint32_t kind);
void tp_move_to_axis(tp_stream *s, const vec3 *p, uint32_t kind, const vec3 *axis);
void tp_line(tp_stream *s, const vec3 *q, uint32_t kind, const vec3 *axis);
void tp_arc(tp_stream *s, const arc_rec *arc, const vec3 *start, const vec3 *start_tan, const vec3 *end,
            const vec3 *end_tan, uint32_t extra);
void tp_arc_rec(tp_stream *s, const arc_rec *arc, uint32_t extra);
int  tp_flush(tp_stream *s);
void tp_move_direct(tp_stream *s, const vec3 *p, uint32_t kind);
void tp_put_direct(tp_stream *s, uint32_t kind, const vec3 *p);
void tp_rapid_direct(tp_stream *s, const vec3 *p);
void tp_put_record(tp_stream *s, uint8_t code, const void *data, int nbytes);
void tp_close_loop(tp_stream *s);

/* Passes. */
int    tp_end_pass(tp_stream *s);
void   tp_pass_start_get(tp_stream *s, vec3 *p, vec3 *dir);
void   tp_pass_end_get(tp_stream *s, vec3 *p, vec3 *dir);
double tp_pass_top(tp_stream *s);
void   tp_pass_stats(tp_stream *s, tp_pass_info *out);

/* Approach, link and leave. */
void     tp_setup_from_params(tp_stream *s, int with_leads);
void     tp_cut_start(tp_stream *s, const vec3 *p, const vec3 *a);
void     tp_cut_end(tp_stream *s, const vec3 *next, const vec3 *next_axis);
void     tp_link(tp_stream *s, const vec3 *p0, const vec3 *a0, const vec3 *p1, const vec3 *a1);
/* Multi-axis links, approaches and leaves kept off the part: out along the
** tool axis, round the part's sphere, in along the axis. */
void     tp_set_part_guard(tp_stream *s, const tp_part_guard *g);
uint32_t tp_link_plan(tp_stream *s, const vec3 *p, const vec3 *a, uint32_t mode, vec3 *R, vec3 *C, vec3 *F,
                      vec3 *L);
int      tp_lead_geom(tp_stream *s, uint32_t mode, const vec3 *dir, const vec3 *axis, const vec3 *p,
                      const vec3 *p_axis, vec3 *vec_out, vec3 *up_out, vec3 *lead_out);
void     tp_nearest_attached(tp_stream *s, const vec3 *p, vec3 *out, double *dist_out);

/* Ramp entry (the stream comes last). */
void tp_ramp_set(uint8_t mode, uint8_t target, double len, double step, double spare, uint8_t centred,
                 tp_stream *s);
void tp_ramp_set_geom(const vec3 *dir, const vec3 *pt, uint32_t cw, tp_stream *s);
void tp_ramp_off(tp_stream *s);
void tp_plunge_to(tp_stream *s, const vec3 *p, const vec3 *a);

/* Shared inside the stream's files. */
double tp_height(tp_stream *s, const vec3 *p, const vec3 *a);
void   tp_track(tp_stream *s, const vec3 *p, const vec3 *a);
void   tp_track_clear_pass(tp_stream *s);
double tp_clear_height(tp_stream *s);
void   tp_pass_begin(tp_stream *s, const vec3 *p, const vec3 *a, uint32_t kind);
void   tp_emit_run(tp_stream *s);
void   tp_write_move(tp_stream *s, uint32_t kind, const vec3 *p, const vec3 *a, int feed);
