/*
** tool_dsp_int.h -- what the tool display's trace and cutter share with its
** pacing and animation.
*/
#pragma once
#include "toolpath/tool_dsp.h"

struct vec3;

int  tool_dsp_slot_count();
int  tool_dsp_bits();
void tool_dsp_bits_put(int32_t bits);
int  tool_dsp_tool_kind();
/* Removes the cutters drawn (XOR) and marks every slot not drawn; a redraw
** since they were drawn is noted first. */
void tool_dsp_remove();
/* Draws the shown slots from `first` on at the remembered tool position
** (only the spinning ones, each turned by its step, with `spin_only`); the
** first draw after a redraw draws them all. */
void tool_dsp_redraw_at_pos(int first, int spin_only);
/* After a redraw: the cutters left from before are removed unless the area
** was cleared; every slot is marked not drawn. 1 when it was a fresh redraw. */
int  tool_dsp_after_redraw();
void tool_dsp_enable(int on);
void tool_dsp_slots_free();
void tool_dsp_pace_after_move();
void tool_dsp_pause_clear();
int  tool_dsp_noshow();
