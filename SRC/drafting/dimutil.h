/*
** dimutil.h -- dimensions, their text and styles.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/vec.h"

struct pick_entry;

void dim_form_defaults();

/* ---- the drafting record (body of a type-17 entity) ----
** The 280-byte body, then the text, the point list (leaders) and the
** attribute tags, as they lie in the store. */
constexpr uint32_t DIM_BODY = 280;
constexpr uint32_t DIM_STYLE_SIZE = 324;

enum DIM_KIND : uint16_t {
    DIM_VERTICAL, DIM_HORIZONTAL, DIM_ALIGNED, DIM_RADIUS, DIM_DIAMETER,
    DIM_ANGLE_LINES, DIM_ANGLE_ARC, DIM_LEADER,
};
enum DIM_FLAG : uint32_t {
    DIM_TEXT_OUT = 1, DIM_ARROWS_OUT = 2, DIM_AUTO_TEXT = 8, DIM_TEXT_LIMITED = 16,
    DIM_PTS_SWAPPED = 32, DIM_SIDE_POS = 64, DIM_NORMAL_REV = 128,
};
/* Body offsets. */
constexpr uint32_t DIM_DIR = 0, DIM_NORMAL = 24, DIM_VALUE = 72, DIM_STYLE_NO = 80, DIM_KIND_AT = 82,
                   DIM_FLAGS = 84, DIM_LENGTH = 88, DIM_TEXT_LENGTH = 90, DIM_POINTS = 92;

/* Style-record offsets. */
enum DIM_STYLE_FLAG : uint32_t {
    DSF_OUTSIDE = 1, DSF_ARROWS = 2, DSF_TEXT_HORIZ = 4, DSF_NO_DIM1 = 8, DSF_NO_DIM2 = 16,
    DSF_NO_EXT1 = 32, DSF_NO_EXT2 = 64, DSF_DIM_INSIDE = 128, DSF_CENTRE = 512,
    DSF_ARROW_OWN = 1024, DSF_LINE_OWN = 2048, DSF_THIRD_OWN = 4096,
};
constexpr uint32_t DS_NAME = 0, DS_SHORT = 32, DS_ARROW_LEN = 40, DS_ARROW_W = 48, DS_OVERSHOOT = 64,
                   DS_EXT_GAP = 72, DS_TEXT_GAP = 80, DS_ROUND = 88, DS_CENTRE = 96, DS_TEXT_OFF = 104,
                   DS_TOL_LO = 112, DS_TOL_UP = 120, DS_OUT_LEN = 128, DS_SCALE = 136, DS_TOL_SIZE = 144,
                   DS_SPACING = 152, DS_HEIGHT = 160, DS_FONT = 184, DS_FONT_KIND = 240, DS_FLAGS = 244,
                   DS_TOL_MODE = 252, DS_PREC = 254, DS_ANG_PREC = 256, DS_NUMBER = 258,
                   DS_TEXT_POS = 260, DS_ARROW_COL = 262, DS_LINE_COL = 264, DS_THIRD_COL = 266,
                   DS_TOL_PREC = 268, DS_TOL_PLACE = 270, DS_ANG_FMT = 272, DS_SPACE_MODE = 278;

/* The point-list header of a leader (u16 0, i16 count); NULL for other kinds. */
const uint8_t *dim_point_list(const uint8_t *body);
int            dim_point_count(const uint8_t *body);
int            dim_point_get(const uint8_t *body, int i, vec3 *out);
/* The first tag and the bytes of tags; NULL and 0 when there are none. */
const uint8_t *dim_rec_tags(const uint8_t *body);
uint32_t       dim_rec_tags_len(const uint8_t *body);
/* Lays the tags between the record offsets start and end over a style. A
** tag applies only when its data cover its field and end inside the
** record; the walk stops at the first that does not. */
void           dim_tags_apply(const uint8_t *tags, uint32_t start, uint32_t end, uint8_t *style);

/* ---- the style chain ----
** Offsets of its first and last record (0 when none), and the fill
** callback of the style pick list, which gives the entry of index in the
** table arg the record's offset and style number. */
uint32_t dim_style_first();
uint32_t dim_style_last();
void     dim_style_first_set(uint32_t offset);
void     dim_style_last_set(uint32_t offset);
void     dim_style_chain_clear();
int      dim_style_append(const uint8_t body[DIM_STYLE_SIZE]);
int      dim_style_count();
int      dim_style_any();                      /* 0 when a style exists, else -1 */
int      dim_style_exists(int number);         /* the number is chained */
uint32_t dim_style_find(int number);           /* body offset, 0 when none */
int      dim_style_max();
int      dim_style_first_number();
int      dim_style_get(int number, uint8_t out[DIM_STYLE_SIZE]);
void     dim_style_pick_fill(uint32_t offset, int index, void *arg);
/* The pick-list line of an entry: number and name. */
void     dim_style_pick_line(const pick_entry *e, char *out, size_t size);
void     dim_attr_reset(int flag);
int      dim_style_select(int number);         /* -1 when there is no such style */
int      dim_style_current();
int      dim_style_assign(int32_t handle, int number, int erase);
void     dim_style_scale(uint8_t style[DIM_STYLE_SIZE], double factor);
/* Deletes a style with every drafting entity drawn with it; the first
** remaining style becomes current when it was. -1 when there is none. */
int      dim_style_delete(int number);
/* After a design is read: dimensions naming a style it does not hold take
** the first style (with a message; with no style at all they keep their
** number and are drawn with a built-in style). Their count. */
int      dim_style_repair();
/* The style pick list at (row, col): a style picked or its number typed
** (message 998 for a number no style has); the number, also as text, or -1. */
int      dim_pick_list(int row, int col, char *text_out, size_t size);
int      dim_style_choose(int row, int col, int *out_number);     /* 0, or -1 */
int      dim_style_choose_cur();
/* The Delete menu's list of styles: the marked ones deleted with their
** dimensions; -1 (message 997) when the design has no style. */
int      dim_style_delete_list();

/* ---- dimension text ----
** Values printed by the style's number format into templates in which
** "<>" stands for the value; texts measured with the style's font. Every
** output is cut to its size - 1 characters. */
constexpr size_t DIM_TEXT_BUF = 512;
constexpr size_t DIM_VALUE_MAX = 20;            /* characters of a value put into a text */
void   dim_fmt_fixed(double value, const uint8_t *style, int precision, char *out, size_t size);
void   dim_fmt_angle(double radians, const uint8_t *style, char *out, size_t size);
void   dim_fmt_value(int convert, double value, double factor, int kind, const uint8_t *style, int precision,
                     char *out, size_t size);
void   dim_text_value(double value, int kind, const uint8_t *style, char *text, size_t size);
void   dim_text_split(const char *text, char *before, size_t n_before, char *after, size_t n_after, char *line,
                      size_t n_line);
int    dim_default_text(const char *prefix, char *out, size_t size);
/* The tolerance texts of the style for a kind: their number (0 to 2). */
int    dim_tol_texts(int kind, const uint8_t *style, char *upper, char *lower, size_t size);
double dim_text_width(double value, int kind, const uint8_t *style, const char *text, size_t size, int with_tol);
double dim_text_extent(double value, int kind, const uint8_t *style, const char *text, size_t size, int with_tol);

/* ---- construction ----
** A stored body (its text, point list and tags following it) built into a
** constructed body of the same layout; the stored record is only read. */
struct view_rec;
/* The style an entity is drawn with: its named style (the first style when
** the number names none, a built-in default when the design has none), its
** tags laid over it, its lengths scaled. 0 when the named style was found. */
int  dim_style_effective(const uint8_t *body, const uint8_t *tags, uint8_t style[DIM_STYLE_SIZE]);
void dim_construct(const uint8_t *tags, const char *text, const uint8_t *stored, uint8_t constructed[DIM_BODY]);
void dim_build_linear(const uint8_t *tags, const char *text, const view_rec *frame, const uint8_t *stored,
                      uint8_t constructed[DIM_BODY]);
void dim_build_aligned(const uint8_t *tags, const char *text, const view_rec *frame, const uint8_t *stored,
                       uint8_t constructed[DIM_BODY]);
void dim_build_radial(const uint8_t *tags, const char *text, const view_rec *frame, const uint8_t *stored,
                      uint8_t constructed[DIM_BODY]);
/* Whether the text fits inside the curve about C of radius r along the unit
** u: outside set to 1 when not; otherwise u scaled to r and ends[0] to [3]
** the curve point, the text box's crossings and the line's far end. */
void dim_radial_fits(const uint8_t *style, vec3 *u, const vec3 &C, const vec3 &N, double r, int kind, double w,
                     double h, vec3 ends[4], int *outside);
void dim_body_to_local(uint8_t body[DIM_BODY], const view_rec *frame);
void dim_body_to_world(uint8_t body[DIM_BODY], const view_rec *frame);

/* ---- display records ----
** A stored drafting record read whole (header, body, text, point list,
** tags): 0, or -1 when its length does not fit the store. */
int dim_rec_read(uint32_t offset, std::vector<uint8_t> *out);
/* Its text, 0-terminated, cut to the working buffer. */
void dim_rec_text(const std::vector<uint8_t> &rec, char text[DIM_TEXT_BUF]);
/* Its text, constructed body and effective style. */
void dim_rec_build(const std::vector<uint8_t> &rec, char text[DIM_TEXT_BUF], uint8_t built[DIM_BODY],
                   uint8_t style[DIM_STYLE_SIZE]);
/* Type-17 display builder: one record at index; the offset past the
** record. A missing style is drawn with the first (or a built-in) one:
** nothing is written to the stored record. */
uint32_t dim_disp_build(uint32_t offset, int build, uint32_t index);

/* ---- line work ----
** Parts of a constructed body drawn with the effective style through the
** view's primitive drawing; each returns the OR of its primitives' results.
** w and h are the text block's width and height. */
struct disp_rec;
struct draw_seg;
typedef int (*draw_cb)(draw_seg *seg);
int  dim_emit_line(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const vec3 &p, const vec3 &q,
                   int colour);
int  dim_emit_arc3(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const vec3 &centre, const vec3 &p,
                   const vec3 &q, int colour);
vec3 dim_point_toward(const vec3 &from, const vec3 &to, double dist);
/* The extent along dir of an axis-parallel box b wide and a high. */
double dim_box_extent(const vec3 &dir, double a, double b);
void dim_text_box(double w, double h, double gap, const vec3 &d, const vec3 &n, const vec3 &centre,
                  vec3 corners[4]);
int  dim_seg_outside_box(const vec3 corners[4], vec3 pieces[4], int whole);
int  dim_outside(const uint8_t *body, const uint8_t *style);
int  dim_ext_lines(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                   const uint8_t *style, int colour);
int  dim_dim_lines(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                   const uint8_t *style, double w, double h, int colour);
int  dim_arrows(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                const uint8_t *style, int colour);
int  dim_centre_marks(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                      const uint8_t *style, int colour);
