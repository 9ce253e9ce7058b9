/*
** walk.h -- walks over record stores that are not the design's own: the
** display records of a tool shape's entity store built by the design's own
** builders, and a tool path's display records drawn by the design's own
** drawing routines. Both serve the tool display; neither keeps state.
*/
#pragma once
#include <cstdint>

#include "display/draw.h"

struct rstore;
struct view_rec;
struct disp_rec;

/* The result of attaching the design's own stores again (0). Both stores
** must be memory stores; they are read and written back. */
int dsn_walk_records(rstore *ents, rstore *disp);

/* The drawing routines by kind, so that a caller may watch them. */
struct tool_dsp_ops {
    int (*point)(view_rec *v, disp_rec *r, uint32_t i, draw_cb cb);
    int (*line)(view_rec *v, disp_rec *r, uint32_t i, draw_cb cb);
    int (*segment)(uint32_t flags, view_rec *v, disp_rec *r, disp_rec *next, uint32_t i, draw_cb cb);
    int (*arc)(view_rec *v, disp_rec *r, disp_rec *next, uint32_t i, draw_cb cb);
    int (*curve)(view_rec *v, disp_rec *r, disp_rec *next, draw_seg *seg, draw_cb cb);
    int (*gsurf)(view_rec *v, disp_rec *r, disp_rec *next, draw_seg *seg, draw_cb cb);
    int (*nsurf)(view_rec *v, disp_rec *r, disp_rec *next, draw_seg *seg, draw_cb cb);
};
extern const tool_dsp_ops tool_dsp_draw;

void tool_dsp_walk(rstore *store, view_rec *view, draw_cb cb);
void tool_dsp_walk_ops(rstore *store, view_rec *view, draw_cb cb, const tool_dsp_ops *ops);
