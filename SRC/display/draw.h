/*
** draw.h -- drawing of entities and the graphics attributes.
*/
#pragma once
#include <cstdint>

int draw_attr_keep();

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

struct disp_rec;
struct draw_seg;
struct view_rec;

/* A primitive callback: 1 when the segment lies at least partly inside. */
typedef int (*draw_cb)(draw_seg *seg);

int32_t draw_rec(int32_t index);
void    draw_entity(int32_t handle);
void    dl_erase_entity(int32_t handle);
int     draw_rec_segment(uint32_t flags, view_rec *view, disp_rec *rec, disp_rec *next,
                         uint32_t index, draw_cb cb);
int     draw_rec_arc(view_rec *view, disp_rec *rec, disp_rec *next, uint32_t index, draw_cb cb);
int     draw_vector_cb(draw_seg *seg);
void    hilite_entity(int32_t handle);      /* every record highlighted, then flushed */
