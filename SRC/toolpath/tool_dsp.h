/*
** tool_dsp.h -- the tool display: every move is drawn before it is written.
** The path is traced as display records of type 10 in the display list, so a
** repaint draws it again, and the cutter follows the moves drawn with XOR in
** up to five slots, each a store of the tool's shape in its own frame.
** Pacing (delay per move, pause, single step, spin) sits on the event hooks
** while slots exist.
*/
#pragma once
#include <cstdint>

#include "kernel/arcline.h"
#include "kernel/mx.h"

struct tool_rec;

/* CUTDISPLAY bits. */
enum TOOL_DSP_BITS : int32_t {
    TDSP_OFFSETS = 1,       /* multi-axis positions show their offset lines */
    TDSP_NO_DRAW = 2,       /* traced, stored, not drawn */
    TDSP_NO_STORE = 4,      /* traced, drawn, not stored */
    TDSP_CUTTER = 8,        /* the cutter is shown */
    TDSP_TRAIL = 16,        /* cutter left solid at each move, none on rapids */
    TDSP_FEED_VAR = 32,     /* feed moves in the second colour variant */
    TDSP_RAPID_PTS = 64,    /* rapids traced as points */
    TDSP_ALL_SLOTS = 128,   /* with 8: every slot shown */
};

constexpr int TOOL_DSP_SLOTS = 5;
constexpr int TOOL_DSP_CYCLE = 34;             /* drill-cycle record bytes */
constexpr double TOOL_DSP_SPIN = 0.15;         /* radians per animation tick */

/* Trace. */
void tool_dsp_begin(const tool_rec *tool);
void tool_dsp_resume(const tool_rec *tool);
void tool_dsp_reset();
void tool_dsp_flush_seg();
int  tool_dsp_trace_pos(uint32_t *index, int *part);

/* Moves (points in the caller's frame: the transform, when set, applies). */
void tool_dsp_move(const vec3 *point, const vec3 *axis, int code);
void tool_dsp_move_pt(const vec3 *point, int code);
void tool_dsp_move_axis(const vec3 *point, const vec3 *axis, int code);
void tool_dsp_tool_at(const vec3 *point, int code);
void tool_dsp_arc(const arc_rec *arc, int reversed, double rise);
/* An arc move from a motion record's floats: centre, axis, end point, pitch
** (12 floats), from the start point. */
void tool_dsp_arc_f(const float rec[12], const vec3 *start, int code);

/* The transform of a command's frame. */
void tool_dsp_set_xform(const xform *m);
void tool_dsp_xform_from(const double w[12]);
void tool_dsp_free_xform();

/* Drill cycles: -1 without a cycle record (the caller then draws a move). */
void tool_dsp_cycle_set(const uint8_t rec[TOOL_DSP_CYCLE]);
void tool_dsp_cycle_clear();
int  tool_dsp_cycle(const vec3 *point, const vec3 *axis, int code, double depth);

/* The cutter. */
void   tool_dsp_tool(const tool_rec *tool);
double tool_dsp_tip_offset(const tool_rec *tool);
void   tool_dsp_hide();
void   tool_dsp_show();
void   tool_dsp_stop();
int    tool_dsp_active();
/* The tip quadrant direction of a lathe tool, in tool-plane coordinates. */
void   tool_dsp_tip_dir(vec3 *out);

/* Pacing, keys and animation. */
int  view_tool_wait_level();
int  view_tool_wait_ms();
void view_set_tool_wait_ms(int ms);
void tool_dsp_anim_start();
void tool_dsp_anim_stop();
void tool_dsp_wait_paused();
void tool_dsp_msg_reset();
void tool_dsp_set_nodelay(int flag);
void tool_dsp_set_noshow(int flag);
int  tool_dsp_paused();
