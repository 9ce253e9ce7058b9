/*
** ma_flow.h -- the multi-axis flowline cut: its job record and the services
** every position of it uses. The surface is evaluated into one frame of six
** vectors; from the frame come the across curvature and metric that space
** the passes, the tool reference point and the tool axis by the ten
** tool-axis modes, and the lead direction of a region's first cut.
*/
#pragma once
#include <cstdint>

#include "curves/curve.h"
#include "display/view.h"
#include "kernel/vec.h"
#include "toolpath/gen_bnd.h"

struct surf_obj;
struct tool_rec;
struct tp_stream;
struct tess_mesh;
struct bucket_ctx;
struct pass2d_ctx;

/* The evaluation frame and the tool position record: six vectors. */
enum MA_FRAME : int {
    MA_FRAME_P = 0,     /* point (the tool reference point in a position) */
    MA_FRAME_N = 1,     /* unit normal */
    MA_FRAME_SU = 2,
    MA_FRAME_SV = 3,
    MA_FRAME_SUU = 4,
    MA_FRAME_SVV = 5,
};

enum MA_FLOW_FLAG : uint32_t {
    MA_FLOW_ON = 1,             /* always set */
    MA_FLOW_ALONG_V = 2,        /* passes run along v, step across u */
    MA_FLOW_INTERVAL = 4,       /* a pass interval is current */
    MA_FLOW_DONE = 8,           /* the across range is exhausted */
    MA_FLOW_SCALLOP = 32,       /* the step value is a scallop height */
};

/* Step-over state markers: the radius ones beyond any radius kept, which
** the straight cap (a multiple of the part's size) bounds. */
constexpr double MA_FLOW_RHO_UNSET = 1e300;
constexpr double MA_FLOW_RHO_FLAT = 1e299;
constexpr double MA_FLOW_METRIC_UNSET = 1e-4;
/* Radii past this many times the part's size read as straight. */
constexpr double MA_FLOW_STRAIGHT = 1000.0;

/* Results of ma_flow_step_across. */
enum MA_FLOW_STEP : int { MA_FLOW_STEP_MOVED = 0, MA_FLOW_STEP_END = 8 };

/* Orientation word of tool-axis modes 3 and 4. */
enum MA_FLOW_ORIENT : uint32_t { MA_ORIENT_REVERSED = 1, MA_ORIENT_DECIDED = 2 };

/* One run of the flowline cut; zeroed and set up by the cut, which points
** the along and across targets into (u, v). In memory only. */
struct ma_flow_job {
    double   u, v;
    uint32_t saved_flags;
    uint32_t flags;                 /* MA_FLOW_FLAG */

    /* step-over state */
    double   rho;                   /* signed across radius, MA_FLOW_RHO_UNSET */
    vec3     rho_du;                /* across partial where rho was taken */
    vec3     rho_n;                 /* normal there */
    double   metric;                /* largest |across partial|, MA_FLOW_METRIC_UNSET */
    double   part_size;             /* the surface's extent; 0: a part of size 1 */
    double   corner_radius, tool_radius;
    double   step_value;            /* scallop height or step-over */
    double   step_tol;
    double   cut_tol;
    double   interval_end;
    double   along_sign;
    double  *along;
    double   across_sign;
    double  *across;
    uint32_t end_on_bnd, start_on_bnd;     /* 0 or 0x100 */
    uint32_t cut_method;
    double   along_start, along_end, across_start, across_end;
    double   prev_u, prev_v;
    vec3     prev_n;
    uint32_t prev_valid;

    /* region mode */
    uint32_t  region_mode;
    void     *region;
    uint32_t (*region_table)[5];
    uint32_t  region_cur;
    int32_t   region_count;
    uint32_t  window_set;
    double    window[4];            /* u min, v min, u max, v max */
    bnd_copy  saved_bnd;

    /* loop contour */
    uint32_t  loop_mode;
    curve_obj loop_curve;
    curve_obj loop_uv_curve;
    void     *loop_work;
    double    pass_uv[2];
    double    loop_param;
    uint32_t  loop_param_valid;
    int32_t   loop_dir;

    /* check surfaces */
    uint32_t    check_on;
    double      check_allow;
    uint32_t    projected;
    tp_stream  *aux_stream;
    vec3        last_pos;
    uint32_t    last_valid;
    view_rec    tool_plane;
    uint32_t   *surf_list;
    uint32_t    surf_count;
    tess_mesh  *mesh;
    bucket_ctx *seg_grid;
    pass2d_ctx *builder;
};

/* ---- evaluation frame ---- */
/* Six surf_eval calls at uv (point, Su, Sv, normal, Suu, Svv): 0, or the OR
** of their results; every quantity is evaluated even after a failure. */
int  ma_flow_eval(surf_obj *surface, const vec2 *uv, vec3 frame[6]);
void ma_flow_keep_last(ma_flow_job *job, const vec3 *p);

/* ---- step-over ---- */
void   ma_flow_metric_reset(ma_flow_job *job);
int    ma_flow_metric_init(surf_obj *surface, ma_flow_job *job);
void   ma_flow_metric_update(ma_flow_job *job, const vec3 frame[6]);
void   ma_flow_curv_update(surf_obj *surface, ma_flow_job *job, const vec3 frame[6]);
double ma_flow_b_radius(surf_obj *surface, const vec3 frame[6], const ma_flow_job *job);
/* Signed normal radius along (d1, d2): + convex, - concave, cap where
** flatter (either side). */
double ma_flow_normal_radius(const vec3 *d1, const vec3 *d2, const vec3 *n, double cap);
/* The radius a job reads as straight: MA_FLOW_STRAIGHT part sizes. */
double ma_flow_radius_cap(const ma_flow_job *job);
double ma_flow_stepover(const ma_flow_job *job);
double ma_flow_scallop_step(const ma_flow_job *job);
double ma_flow_dparam(double m, double length);
double ma_flow_dlen(double m, double dparam);
/* MA_FLOW_STEP_MOVED, MA_FLOW_STEP_END, or -1 (message shown) when the
** desired step-over is not above 0. */
int    ma_flow_step_across(surf_obj *surface, ma_flow_job *job, double *length);
int    ma_flow_step_refine(surf_obj *surface, ma_flow_job *job, double *dparam, double *length,
                           vec2 *uv);
int    ma_flow_in_range(double a, double x, double b);
/* The desired step-over at a region start; the job is left as it was. */
int    ma_flow_first_step(surf_obj *surface, const ma_flow_job *job, double *step_out);

/* ---- tool position, axis and lead ---- */
/* Clears the orientation word of modes 3 and 4 and sets its bit 0 from the
** tilt form's reverse flag: once per run of the menu item. */
void ma_flow_orient_reset();
uint32_t ma_flow_orient_get();
/* axis_target: the vec3 of mode 8 or the open curve_obj of mode 9. -1 with
** a message when mode 8 or 9 has no target, the axis left as it was. */
int  ma_flow_tool_pos(surf_obj *surface, const tool_rec *tool, ma_flow_job *job, const vec3 frame[6],
                      vec3 position[6], const void *axis_target);
int  ma_flow_tool_axis(surf_obj *surface, ma_flow_job *job, const vec3 position[6], const tool_rec *tool,
                       const void *axis_target);
void ma_flow_a_tangent(const ma_flow_job *job, const vec3 frame[6], vec3 *out);
void ma_flow_b_tangent(const ma_flow_job *job, const vec3 frame[6], vec3 *out);
void ma_flow_a_vec(const ma_flow_job *job, const vec3 frame[6], vec3 *out);
void ma_flow_b_vec(const ma_flow_job *job, const vec3 frame[6], vec3 *out);
/* 1, or 0 when the axis was reversed (in place). */
int  ma_flow_lead_dir(vec3 *axis, const vec3 *n, const vec3 *t, const vec3 *b, vec3 *out);
void ma_flow_set_lead(vec3 *axis, const vec3 *n, const vec3 *t, const vec3 *b, tp_stream *stream);
void ma_flow_side_dir(vec3 *out, const vec3 *v, const vec3 *axis);
