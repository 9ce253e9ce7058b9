/*
** ma_curve.h -- the multi-axis cut along chained curves lying on a surface:
** the tool follows each curve with its axis tilted in the plane of the
** surface normal and a parameter direction of the surface. Where the curve
** lies on the surface comes from its curve_link table, walked by a cursor.
*/
#pragma once
#include <cstdint>
#include <functional>

#include "kernel/vec.h"

struct surf_obj;
struct curve_obj;
struct curve_link_head;
struct tp_stream;
struct tool_rec;
struct form_item;

enum MA_CHAIN_NUM : int {
    MA_CHAIN_TITLE = 405, MA_CHAIN_ANGLE = 410,
    MA_CHAIN_MSG_TAIL = 659,
    MA_CHAIN_MENU = 3290,           /* record 658 is a field of the ramp form */
    MA_CHAIN_MSG_OFF = 3287,        /* a chained curve not on the surface */
    MA_CHAIN_MSG_BAD = 3288,        /* a setting of the form out of range */
    MA_CHAIN_MSG_OUTPUT = 3289,     /* the output file's prompt */
};

/* The angle text of the parameter list (degrees). */
extern char ma_chain_angle[8];

int ma_chain_cut(int rotary_mode);
int ma_chain_forms(form_item *tool_list, form_item *parameter_list);
int ma_chain_cut_chain(surf_obj *surface, tp_stream *stream, uint32_t chain);
/* 0, or -1 when the curve is not on the surface, its table is too short or
** Esc was pressed (what was written stays). */
int ma_chain_cut_curve(surf_obj *surface, tp_stream *stream, uint32_t entity, int reversed);

/* The table of one curve on one side, with its cursor. */
struct ma_chain_table {
    const curve_link_head *link;
    int      side;
    uint32_t count;             /* entries */
    int      wide;              /* entries carry the curve parameter */
};
void ma_chain_uv_reset(curve_obj *curve);
/* (u, v) and the surface point at curve parameter t; 0, -1 when the
** surface point cannot be had. */
int  ma_chain_uv_at(surf_obj *surface, curve_obj *curve, double t, const ma_chain_table *table, vec2 *uv,
                    vec3 *point_out);
uint32_t ma_chain_cursor();     /* the entry the cursor stands on */
/* Tool point, surface normal and axis at uv for the tool of the run. */
int  ma_chain_tool_axis(surf_obj *surface, const vec2 *uv, const tool_rec *tool, vec3 *point_out,
                        vec3 *normal_out, vec3 *axis_out);
void ma_chain_lead(tp_stream *stream, const vec3 *normal, const vec3 *axis);
void ma_chain_end_dir(surf_obj *surface, curve_obj *curve, double t, tp_stream *stream, int at_start,
                      const vec2 *uv, int reversed);
/* The tool record of the run: the torus offset in flat_radius; dim4
** already holds the corner radius plus the allowance, as the tool form
** sets it. */
void ma_chain_op_tool(const tool_rec *tool, tool_rec *out);

/* A tool position between steps: its parameter, reference point and a
** point a tool radius up its axis. */
struct ma_probe {
    double t;
    vec3   p, top;
};
/* The distance of q from the segment a b. */
double ma_seg_dist(const vec3 &a, const vec3 &b, const vec3 &q);
/* 1 when the straight move from last to the position at t leaves the
** positions between (its quarters, either point farther than lim), 0 when
** it keeps to them or a position cannot be had; probe gives a position
** (0, or -1). */
int ma_off_chord(const ma_probe &last, double t, double lim, const std::function<int(double, ma_probe *)> &probe);

/* The stream's links, first approach and last leave of a multi-axis cut
** kept off the surface (sampled on a grid in the stream's frame), the
** tool's reach and the tolerance about it; cleared by ma_part_guard_clear,
** after the stream is closed. */
void ma_part_guard_set(surf_obj *surface, const tool_rec *tool, double tol, tp_stream *stream);
void ma_part_guard_clear();
