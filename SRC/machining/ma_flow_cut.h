/*
** ma_flow_cut.h -- the flowline cut of the cut menus: preparation (file,
** forms, stream), the cut region by region and pass by pass, and its end.
*/
#pragma once
#include <cstdint>

struct surf_obj;
struct tool_rec;
struct tp_stream;
struct curve_obj;
struct ma_flow_job;

enum MA_FLOW_MSG : int {
    MA_FLOW_MSG_CORNER1 = 121,      /* the window's first corner */
    MA_FLOW_MSG_CORNER2 = 122,
    MA_FLOW_MSG_TOP = 445,          /* the form's line with the surface top */
    MA_FLOW_MSG_BAD_VALUE = 3680,   /* a step or tolerance not above 0 */
    MA_FLOW_MSG_CONCAVE = 3681,     /* concave tighter than the corner radius: nothing cut */
    MA_FLOW_MSG_BEHIND = 3682,      /* the tool meets the surface from its material side */
    MA_FLOW_MSG_BODY = 3683,        /* the tool's body enters the surface: nothing cut */
};

/* The file, the tool and the parameters asked, the file and the stream
** opened: 0, or -1 when the user cancelled the file (nothing written). */
int  ma_flow_prepare(surf_obj *surface, tool_rec *tool);
/* The tool records written and the stream opened on the open motion file
** from the parameters: 0, -1. */
int  ma_flow_open_stream();
tp_stream *ma_flow_stream();
/* axis_target: the point of mode 8, the open curve object of mode 9. */
int  ma_flow_cut(surf_obj *surface, tool_rec *tool, const void *axis_target);
/* The regions of a job set up (set-up, boundary, check surfaces, passes). */
int  ma_flow_cut_job(surf_obj *surface, ma_flow_job *job, const tool_rec *tool, const void *axis_target);
int  ma_flow_end();
int  ma_flow_axis_curve_close(curve_obj *curve);
/* 0 when the step value and the cut tolerance are above 0, else -1 with
** the message. */
int  ma_flow_values_ok();
/* The largest normal curvature of the surface at uv bending towards its
** normal (the tool's side); 0 or below where it bends away everywhere. */
double ma_flow_concave_curvature(surf_obj *surface, const vec2 *uv, const vec3 frame[6]);

int  ma_flow_setup(surf_obj *surface, ma_flow_job *job);
int  ma_flow_boundary(surf_obj *surface, ma_flow_job *job);
int  ma_flow_window_pick(surf_obj *surface, ma_flow_job *job);
int  ma_flow_check_setup(surf_obj *surface, ma_flow_job *job);
int  ma_flow_passes(surf_obj *surface, ma_flow_job *job);
int  ma_flow_region_begin(int i, ma_flow_job *job, surf_obj *surface);
int  ma_flow_region_cut(ma_flow_job *job, surf_obj *surface, const tool_rec *tool, const void *axis_target);
void ma_flow_region_end(int i, ma_flow_job *job);
int  ma_flow_scan_iso(surf_obj *surface, ma_flow_job *job);
int  ma_flow_interval_count();
int  ma_flow_interval_next(ma_flow_job *job, curve_obj *iso);
int  ma_flow_segment_cut(surf_obj *surface, ma_flow_job *job, const tool_rec *tool, curve_obj *iso,
                         uint32_t lead_flags, int collect, const void *axis_target);
int  ma_flow_pass_cut(surf_obj *surface, ma_flow_job *job, const tool_rec *tool, curve_obj *iso,
                      int first_pass, const void *axis_target);
int  ma_flow_next_pass(surf_obj *surface, ma_flow_job *job, int reverse);
/* Between passes of a region cut loop by loop: the tool follows the loop
** from where the last pass left it to the new pass's start. */
int  ma_flow_loop_contour(surf_obj *surface, ma_flow_job *job, const tool_rec *tool, const void *axis_target);
void ma_flow_free(surf_obj *surface, ma_flow_job *job);
