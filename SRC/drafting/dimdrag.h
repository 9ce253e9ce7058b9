/*
** dimdrag.h -- the rubber band of a dimension, leader note or note being
** placed: drawn so that drawing it twice removes it, moved with the mouse,
** drawn again after a repaint, left alone while a form, the tool bar, the
** colour chooser or a text window has the input.
*/
#pragma once
#include <cstdint>
#include <vector>

#include "kernel/vec.h"

struct view_rec;
struct disp_rec;
struct draw_seg;

constexpr int DRAG_NOTE = 14;

typedef int (*dim_rebuild_fn)(std::vector<vec3> *points, int kind, uint32_t length, int style, uint8_t *body,
                              uint32_t text_length);

/* size: the record's length with its 8-byte header. */
int      dim_drag_begin(int kind, int style, std::vector<vec3> *points, dim_rebuild_fn callback, uint32_t size);
void     dim_drag_end();
uint8_t *dim_drag_buffer();
uint32_t dim_drag_length();
int      dim_drag_visible();
/* A note's rubber band: the drag buffer's note drawn at the anchor (old
** erased first when shown). The anchor in world coordinates. */
void     note_rubber(const vec3 *anchor);
/* Removes the rubber band from the screen. */
void     dim_drag_hide();
/* The line work and text of a drafting record (header included) through a
** primitive callback; band: drawn as a rubber band (colour 15, or 14
** beside a style whose arrows are 15). */
int      dim_draw_stored(view_rec *view, disp_rec *rec, uint32_t index, int (*cb)(draw_seg *),
                         const std::vector<uint8_t> &stored, int band);
/* Kind 7: one more list point p in the drag buffer. */
void     dim_drag_add_point(uint32_t text_length, const vec3 &p);
/* The world point under a screen position, on the plane through the
** array's first point across the view (for radius and diameter: across the
** body's normal), stored in the kind's placement slot; kind 7 in slot
** index, appended when index is -1. */
void     dim_place_from_cursor(int kind, const uint8_t *body, const int pos[2], int index, std::vector<vec3> *points);
/* One step of the rubber band: pos null draws the current picture once
** more (showing it, or removing it when it is shown); a position removes
** the shown picture and draws the dimension moved there. */
void     dim_build(int mode, std::vector<vec3> *points, const int *pos, dim_rebuild_fn callback, int kind,
                   uint32_t length, int style, uint8_t *buffer);
void     dim_rubber_redraw(int kind, std::vector<vec3> *points, dim_rebuild_fn callback);
/* Places the dragged point under the cursor and shows the rubber band. */
void     dim_drag_show();
/* A point given in world coordinates lies on the graphics window. */
int      dim_point_on_screen(const vec3 &p);
