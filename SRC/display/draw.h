/*
** draw.h -- drawing of display records through a view's projection, the
** display-list walker, highlighting and the graphics attributes.
*/
#pragma once
#include <exception>
#include <cstdint>

struct arc_rec;
struct disp_rec;
struct view_rec;
struct vec3;

/* A rubber-band box dragged across the graphics area; owned by the caller. */
struct rband_box {
    int32_t  clip[4];      /* x0, y0, x1, y1 */
    int32_t  c1[2];        /* anchored corner; x = INT32_MAX: not set */
    int32_t  c2[2];        /* free corner */
    uint32_t flags;        /* 1: drawn */
};
int rband_box_start(rband_box *box);
int rband_box_update(rband_box *box, const int p[2]);   /* 0 first corner, 2 complete, 3 outside */
int rband_box_track(rband_box *box, const int p[2]);
int rband_box_end(rband_box *box, int rect[4]);
int rband_box_stop(rband_box *box);
int rband_box_listed(const rband_box *box);   /* 1 while on the active list */
void rband_toggle_all();   /* every shown outline drawn once more: off, then on again */

/* One screen segment handed to a primitive callback. */
struct draw_seg {
    float     x0, y0;
    float     x1, y1;
    uint32_t  index;        /* display record being drawn */
    disp_rec *record;
    int32_t   part;         /* 0 own segment, 1 joining segment, -1 clip and report only */
};

/* A primitive callback: 1 when the segment lies at least partly inside. */
typedef int (*draw_cb)(draw_seg *seg);

/* While non-zero, the screen callback draws in the driver's colour. */
extern uint32_t draw_colour_override;

/* ---- drawing one record (all return the OR of the callback results) ---- */
int  clip_draw(const float p0[2], const float p1[2], int colour, int draw);
int  draw_vector_cb(draw_seg *seg);
/* The walk's repaint of what an erase drew over (the screen callback on
** the segments crossing the damage). */
int  draw_repair_cb(draw_seg *seg);
/* cb paints the screen, as the screen callback or the repair: the colours
** of a record's own kind (a surface's direction arrow, a trace's moves)
** and wide lines go with it. */
int  draw_cb_paints(draw_cb cb);
int  draw_rec_point(view_rec *view, disp_rec *rec, uint32_t index, draw_cb cb);
int  draw_rec_line(view_rec *view, disp_rec *rec, uint32_t index, draw_cb cb);
int  draw_rec_arc(view_rec *view, disp_rec *rec, disp_rec *next, uint32_t index, draw_cb cb);
int  draw_rec_segment(uint32_t flags, view_rec *view, disp_rec *rec, disp_rec *next,
                      uint32_t index, draw_cb cb);
int  draw_rec_curve(view_rec *view, disp_rec *rec, disp_rec *next, draw_seg *seg, draw_cb cb);
int  draw_rec_gsurf(view_rec *view, disp_rec *rec, disp_rec *next, draw_seg *seg, draw_cb cb);
int  draw_rec_nsurf(view_rec *view, disp_rec *rec, disp_rec *next, draw_seg *seg, draw_cb cb);
int  draw_rec_pvec(view_rec *view, disp_rec *rec, uint32_t index, draw_cb cb);
/* Notes and drafting entities, laid out by the text and dimension code. */
int  draw_rec_note(view_rec *view, disp_rec *rec, uint32_t index, draw_cb cb);
int  draw_rec_drafting(view_rec *view, disp_rec *rec, uint32_t index, draw_cb cb);
void draw_reset_pen();
/* Primitive sink of text and drafting layout: kinds 1 move, 2 line, 3 curve
** control, 4 curve end, 5 arc (p0 is the arc_rec). */
void draw_prim_dispatch(int kind, const double point[3], view_rec *view, draw_seg *seg,
                        int *result, draw_cb cb, disp_rec *rec, const void *p0,
                        const void *p1, const void *p2);
int  draw_text_frame(view_rec *view, disp_rec *rec, uint32_t index, draw_cb cb,
                     const float corner[3], double width, double height);
/* Temporary drawing through the current view. */
int  draw_line_3d(const vec3 *p0, const vec3 *p1, int colour);
int  draw_arc_temp(const arc_rec *arc, int colour);
/* The cubic Hermite weights {h00, h01, h10, h11} at t = (k + 1) / 78. */
const float *draw_hermite(int k);

/* ---- the display-list walker ---- */
enum DL_SOURCE : uint32_t {
    DL_SRC_VISIBLE = 0, DL_SRC_HIDDEN = 1, DL_SRC_SELECTED = 2, DL_SRC_UNSELECTED = 3,
    DL_SRC_ALL = 4, DL_SRC_ONE = 5,
};
enum DL_WALK : uint32_t {
    DL_POLL = 1,            /* poll for input after each record; stop on a reader's event */
    DL_MARK_VISIBLE = 2,    /* record in dl_visible whether each record was drawn */
    DL_MARK_UNDRAWN = 4,    /* mark in sel_set the records that cannot be drawn */
    DL_NO_VARIANT = 8,      /* segments without their colour variants */
    DL_FILTER = 16,         /* type and colour masks, locked levels */
    DL_RANGE = 32,          /* from the range start, stop past the range end */
};
uint32_t dl_traverse(view_rec *view, uint32_t source, uint32_t flags, draw_cb cb);
int32_t  draw_rec(int32_t index);
void     draw_entity(int32_t handle);
void     draw_entity_colour(int32_t handle, int colour);
void     dl_erase_entity(int32_t handle);
/* Erases between dl_erase_hold(1) and (0) redraw what lay beneath them once,
** at the end (nested holds count); -1 ends a hold without the redraw. */
void     dl_erase_hold(int on);
/* A hold for a scope; one left by a jump to the menu redraws nothing. */
struct dl_erase_held {
    dl_erase_held() { dl_erase_hold(1); }
    ~dl_erase_held() { dl_erase_hold(std::uncaught_exceptions() ? -1 : 0); }
    dl_erase_held(const dl_erase_held &) = delete;
    dl_erase_held &operator=(const dl_erase_held &) = delete;
};
void     dl_free_entity(int32_t handle);
int      dl_for_each_rec(int32_t handle, int (*fn)(uint32_t index));
uint32_t dl_count_heads(uint32_t type_mask);
void     dl_set_range_end(uint32_t index);
/* Where a walk with DL_RANGE starts (0 unless set; whoever sets it puts it
** back to 0). */
void     dl_set_range_start(uint32_t index);
uint32_t dl_reach();
void     dl_reach_reset();
void     dl_set_single(int32_t index);
void     dl_set_draw_mode_flag(uint32_t value);
uint32_t dl_draw_mode_flag();

/* ---- highlighting ---- */
uint32_t hilite_rec(uint32_t index, int flush);
int      hilite_rec_cb(uint32_t index);
void     hilite_rec_off(uint32_t index, int flush);
int      hilite_rec_off_flush(uint32_t index);
int      hilite_rec_off_cb(uint32_t index);
void     hilite_entity(int32_t handle);
void     hilite_entity_off(int32_t handle);
void     hilite_clear_all();
int      hilite_partner(int c);
int      hilite_saved_colour(int byte);
uint32_t hilite_count();
/* The record's own colour: the saved one while it is highlighted. */
int      hilite_own_colour(uint32_t index, int byte);
int      hilite_is_on(uint32_t index);
void     hilite_forget(uint32_t index);     /* the record is being freed */

/* ---- graphics attributes: foreground, background, line style ---- */
void draw_attr_save(uint32_t out[3]);
void draw_attr_restore(const uint32_t in[3]);
int  draw_attr_keep();
