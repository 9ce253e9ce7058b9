/*
** mfile.h -- the tool-motion file.
** Every operation's path goes to one binary file of a 94-byte header, a
** block record and motion records, read by the post-processors, the path
** editor, the projection and the replay. The writer owns the output frame
** (tool plane to file coordinates) and draws every move before writing it;
** the reader owns the one record walk those consumers share.
*/
#pragma once
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "kernel/arcline.h"
#include "kernel/mx.h"

struct view_rec;
struct tool_rec;

enum MREC_CODE : uint8_t {
    MREC_RAPID = 0, MREC_FEED = 1, MREC_ARC_CW = 2, MREC_ARC_CCW = 3, MREC_TOOL_VALUES = 4,
    MREC_INT = 5, MREC_MARK = 6, MREC_TOOL = 7, MREC_TOOL_LATHE = 9, MREC_PLUNGE = 11,
    MREC_ARC_CW_PLUNGE = 12, MREC_ARC_CCW_PLUNGE = 13, MREC_WIRE_RAPID = 14, MREC_WIRE_FEED = 15,
    MREC_WIRE_PLUNGE = 16, MREC_COMP_OFF = 40, MREC_COMP_LEFT = 41, MREC_COMP_RIGHT = 42,
    MREC_CYCLE_END = 80, MREC_CYCLE = 81, MREC_HOLE = 82, MREC_LATHE_CYCLE = 84,
    MREC_EDIT_HEADER = 200, MREC_TOOL_INFO = 201, MREC_MARK2 = 202, MREC_AXIS_Z = 203,
    MREC_FEED_VALUE = 204, MREC_PLUNGE_VALUE = 205, MREC_PLANE = 206, MREC_MA_SETUP = 207,
    MREC_TEXT = 210, MREC_TEXT2 = 211, MREC_POINT = 212, MREC_PASS_END = 220, MREC_BLOCK = 221,
    MREC_APPROACH_END = 222, MREC_STOP = 255,
};

constexpr uint16_t MFILE_MAGIC = 59111;
constexpr uint16_t MFILE_VERSION = 302;
constexpr uint16_t MFILE_VERSION_OLD = 301;
constexpr int MFILE_HEADER = 94;
constexpr int MFILE_BLOCK = 192;
constexpr char MFILE_INCOMPLETE[] = "INCOMPLETE: the generation was stopped before the end";
constexpr int MFILE_TEXT_MAX = 509;      /* with its zero, 255 words: the most a record holds */

/* The 132 bytes of the motion context. */
#pragma pack(push, 4)
struct mfile_ctx {
    xform m;            /* tool plane to output frame */
    float last[3];      /* last written point; z FLT_MAX = unknown */
    float scratch[6];
};
#pragma pack(pop)
static_assert(sizeof(mfile_ctx) == 132 && std::is_trivially_copyable_v<mfile_ctx>);

/* Writer. */
int  mfile_create(const char *name, const char *mode);
int  mfile_open_out(const char *name, int unused);
int  mfile_create_bin(const char *name);
int  mfile_close();          /* 0; -1 when the file could not be completed */
int  mfile_finish();
/* Marks the output incomplete (a text record starting MFILE_INCOMPLETE),
** closes it and says so by text msg_n, given the file's name; always -1,
** the result of the stopped command. */
int  mfile_close_incomplete(int msg_n = 1374);
/* Drops the output being written: nothing is committed and a file of that
** name stays as it was (a command that found nothing to write). */
void mfile_discard();
int  mfile_is_open();
int64_t mfile_offset();      /* bytes written so far, -1 without output */
int  mfile_cut(int64_t offset);   /* drop everything written after offset */
int  mfile_put_rec(uint8_t code, const void *data, int nbytes);
int  mfile_emit(uint32_t kind, const vec3 *p, const vec3 *axis, const vec3 *second, double depth);
void mfile_put_point(uint32_t kind, const vec3 *p);
void mfile_put_point_axis(uint32_t kind, const vec3 *p, const vec3 *axis);
void mfile_put_point_axis2(uint32_t kind, const vec3 *p, const vec3 *axis, vec3 *second);
void mfile_put_hole(uint32_t kind, const vec3 *p, double depth);
void mfile_move_to(uint32_t kind, const vec3 *p);
void mfile_move_to_hole(uint32_t kind, const vec3 *p, double depth);
void mfile_move_dir(uint32_t kind, const vec3 *p, const vec3 *dir);
void mfile_move_dir_hole(uint32_t kind, const vec3 *p, const vec3 *dir, double depth);
void mfile_move_to_z(uint32_t kind, const vec3 *p, double z);
void mfile_move_to_z_axis(uint32_t kind, const vec3 *p, double z, const vec3 *axis);
void mfile_move_z(uint32_t kind, double z);
void mfile_put_arc(const arc_rec *arc, uint32_t reversed, uint32_t plunge);
void mfile_put_arc_tp(const arc_rec *arc, uint32_t reversed);
void mfile_put_arc_ex(const arc_rec *arc, double lead, uint32_t reversed, uint32_t plunge);
void mfile_put_tool(const tool_rec *t);
int  mfile_tool_rec(const tool_rec *t, uint8_t out[34]);   /* payload bytes: 18 or 34 */
int  mfile_tool_from_rec(const uint8_t *payload, int nbytes, tool_rec *out);
void mfile_put_text(const char *s);
void mfile_put_texts();

/* Tool plane and frame. */
view_rec *mfile_tool_plane();
xform    *mfile_tool_xform();      /* the plane set for the output, or null */
void mfile_tool_axis(vec3 *out);
void mfile_set_plane(const view_rec *v, int axis);
void mfile_plane_xform(const view_rec *v, xform *out, int flags);
void mfile_put_plane(const view_rec *v, int flags);
int  mfile_plane_build(const view_rec *v, int flags, int axis);
void mfile_pt_to_out(const vec3 *p, vec3 *out);
/* The same with the depth offset down the given tool direction (a point
** of a multi-axis path, by its own axis). */
void mfile_pt_to_out_along(const vec3 *p, const vec3 *tool_dir, vec3 *out);
void mfile_pt_from_out(const vec3 *p, vec3 *out);
void mfile_pt_to_out_as_is(const vec3 *p, vec3 *out);  /* without the depth offset */
void mfile_vec_to_out(const vec3 *v, vec3 *out);
void mfile_vec_from_out(const vec3 *v, vec3 *out);
void mfile_tool_dir_get(vec3 *out);      /* tool-plane coordinates */
void mfile_tool_dir_set(const vec3 *d);
void mfile_depth_set(double d);
void mfile_depth_clear();
int  mfile_last_set(const vec3 *p);
void mfile_last_get(vec3 *out);
mfile_ctx *mfile_ctx_get();
void mfile_range_init(double *out4, double a, double b, double c);

/* Reader. */
int  mfile_open(const char *name);
void mfile_close_in();
int  mfile_hdr_is_old(uint16_t version);
void mfile_hdr_make(uint8_t *out, const uint8_t *src, const uint8_t *old, uint16_t version);
void mfile_hdr_from_design(uint8_t *out, const uint8_t *old, uint16_t version);
int  mfile_hdr_upgrade(int fd);
int  mfile_skip_trailer_fd(int fd);
/* The record walk: 1 with a record (payload of 2 x words bytes), 0 at the
** end of the file or at code 255, -1 for a damaged record (reported with the
** file name and the offset). */
struct mrec_in {
    uint8_t  code;
    uint8_t  words;
    int64_t  offset;          /* of the code byte */
    uint8_t  data[510];
};
int  mfile_read_rec(mrec_in *r);
int  mrec_min_words(uint8_t code);       /* -1: any length */
/* 1 when the single-precision values of a move, arc or feed record (its
** first mrec_min_words words) are finite and in range, an arc's radius not
** negative; other records are not numbers throughout and pass. The walk
** leaves a record that fails out, reporting the file's first (message
** 2102). */
int  mrec_values_ok(uint8_t code, const uint8_t *data);
int64_t mfile_in_offset();

/* Replay: draws a stored file with the tool display and measures the
** heights it visits. Results: 0 played to the end (or stopped by Esc),
** 4 stopped at a multi-axis record, -1 not opened, not a motion file or
** damaged. */
enum : uint32_t {
    MFILE_PLAY_CONTINUE = 0x1,      /* go on with the current tool display */
    MFILE_PLAY_NO_PLANE = 0x2,      /* ignore tool-plane records */
    MFILE_PLAY_STOP_MULTI = 0x4,    /* stop at the first multi-axis record */
};
/* Non-zero: the first tool change of a replay is applied, later ones are
** refused (set by the commands that replay a file as their input). */
extern uint32_t mfile_tool_guard;
int    mfile_replay(const char *name, uint32_t mode);
int    mfile_play_records(uint32_t mode);       /* from the open input */
/* The arc of an arc record's payload starting at from: counter-clockwise
** about the stored normal for 3 and 13, clockwise for 2 and 12, rising along
** the normal to an end off the plane. */
void   mfile_arc_of(uint8_t code, const uint8_t *payload, const vec3 *from, arc_rec *arc, vec3 *end,
                    double *rise);
void   mfile_zrange_reset();
void   mfile_zrange_add(double z);
double mfile_zrange_max();
double mfile_zrange_min();
/* Joining: the header of each input (written for the first only, with the
** design's header and a fresh block record), then its records. */
int    mfile_copy_header(int copy, int fd_in, FILE *out);
int    mfile_copy_rest(int fd_in, FILE *out);
