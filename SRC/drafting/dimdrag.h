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
