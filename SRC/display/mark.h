/*
** mark.h -- temporary point markers.
** Points already given in a command are marked with small XOR squares that
** survive repaints and disappear when the command ends.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct event;

void     mark_add(const vec3 *p);
void     mark_remove_last();
void     mark_clear();
void     mark_show(int mode, const vec3 *p);
void     mark_draw_world(const vec3 *p);
void     mark_draw_screen(const float p[2]);
uint32_t mark_count();
void     mark_toggle_all();   /* every listed square drawn once more: off, then on again */
/* Everything drawn in exclusive-or over the picture (the cursor's marks,
** rubber bands, point marks) off (1) before the picture is read or changed
** beneath them, and back on (0) after, exactly. */
void     marks_xor_off(int off);
