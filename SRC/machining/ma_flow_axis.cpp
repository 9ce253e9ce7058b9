/*
** ma_flow_axis.cpp -- the flowline tool position: the tool axis by the ten
** tool-axis modes (corrected for the machine's rotary axis), the tool
** reference point offset from the surface for ball, bull-nose and flat
** tools, and the lead direction of a region's first cut.
**
** Invariants:
** 1. The orientation word of modes 3 and 4 is decided once per command, on
**    its first position, and then holds for every position of the command.
** 2. A zero axis (the surface point on the target of mode 8 or 9) is never
**    normalised: the current tool axis stays what it was.
** 3. Modes 8 and 9 never run without their target.
*/
#include <cmath>

#include "display/draw.h"
#include "display/math_consts.h"
#include "framework/col.h"
#include "framework/msg.h"
#include "kernel/mx.h"
#include "machining/ma_flow.h"
#include "toolpath/lead.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_axis.h"
#include "toolpath/tool_dsp_int.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

static uint32_t ma_flow_orient;

/* Normal-to-tangent closeness beyond which a tilt frame is not used. */
static constexpr double MA_FLOW_FRAME_MIN = 0.95;

void ma_flow_orient_reset() { ma_flow_orient = nc_tilt_second() ? MA_ORIENT_REVERSED : 0u; }
uint32_t ma_flow_orient_get() { return ma_flow_orient; }

static vec3 ma_flow_lin(const vec3 &a, double s, const vec3 &b, double t)
{
    return {a.x * s + b.x * t, a.y * s + b.y * t, a.z * s + b.z * t};
}

/* T = (T.x, T.y, T.z) in the frame with columns c1, c2, c3. */
static vec3 ma_flow_in_frame(const vec3 &T, const vec3 &c1, const vec3 &c2, const vec3 &c3)
{
    vec3 r = ma_flow_lin(c1, T.x, c2, T.y);
    return ma_flow_lin(r, 1.0, c3, T.z);
}

void ma_flow_a_vec(const ma_flow_job *job, const vec3 frame[6], vec3 *out)
{
    const vec3 &d = frame[(job->flags & MA_FLOW_ALONG_V) ? MA_FRAME_SV : MA_FRAME_SU];
    *out = {d.x * job->along_sign, d.y * job->along_sign, d.z * job->along_sign};
}

void ma_flow_a_tangent(const ma_flow_job *job, const vec3 frame[6], vec3 *out)
{
    ma_flow_a_vec(job, frame, out);
    v3_unit(out);
}

void ma_flow_b_vec(const ma_flow_job *job, const vec3 frame[6], vec3 *out)
{
    *out = frame[(job->flags & MA_FLOW_ALONG_V) ? MA_FRAME_SU : MA_FRAME_SV];
    v3_scale(out, job->across_sign);
    int mode, rotary;
    nc_axis_mode_get(&mode, &rotary);
    if (mode != 3 && mode != 4)
        return;
    if (!(ma_flow_orient & MA_ORIENT_DECIDED)) {
        ma_flow_orient |= MA_ORIENT_DECIDED;
        vec3 Z;
        mfile_tool_axis(&Z);
        if (v3_dot(&Z, out) < 0.0)
            ma_flow_orient ^= MA_ORIENT_REVERSED;
    }
    if (ma_flow_orient & MA_ORIENT_REVERSED)
        v3_scale(out, -1.0);
}

void ma_flow_b_tangent(const ma_flow_job *job, const vec3 frame[6], vec3 *out)
{
    ma_flow_b_vec(job, frame, out);
    v3_unit(out);
}

static int ma_flow_refuse_target(int mode, const void *target)
{
    if ((mode == 8 || mode == 9) && !target) {
        msg_error(0, mode == 8 ? 3062 : 3061);
        return -1;
    }
    return 0;
}

int ma_flow_tool_axis(surf_obj *, ma_flow_job *job, const vec3 position[6], const tool_rec *tool,
                      const void *axis_target)
{
    int mode, rotary;
    nc_axis_mode_get(&mode, &rotary);
    if (ma_flow_refuse_target(mode, axis_target) != 0)
        return -1;
    const vec3 &P = position[MA_FRAME_P], &N = position[MA_FRAME_N];
    if (rotary == 3) {
        vec3 a, side;
        nc_axis4_tool_axis(&P, &N, tool, &a, &side);
        tool_axis_set(&a, &side);
        return 0;
    }
    /* the tool-plane axis and the tilt are read only by the modes using them */
    vec3 Z = {0, 0, 1}, T = {0, 1, 0}, axis;
    if (mode == 2 || mode == 4)
        nc_tilt_get(&T);
    else if (mode != 1 && mode != 3 && mode != 8 && mode != 9)
        mfile_tool_axis(&Z);
    switch (mode) {
    case 1:
        axis = N;
        break;
    case 2: {
        vec3 t, c = {0, 0, 0};
        ma_flow_a_vec(job, position, &t);
        double tl = v3_len(&t);
        if (tl >= 1e-8)
            t = ma_flow_lin(t, 1.0 / tl, t, 0.0);
        /* |t x N|^2 from the dot product; the frame's third column only
        ** when the tilt has a part along it */
        double tn = v3_dot(&t, &N), cc = v3_len2(&t) * v3_len2(&N) - tn * tn;
        if (cc < MA_FLOW_FRAME_MIN * MA_FLOW_FRAME_MIN) {
            axis = N;
            break;
        }
        if (T.z != 0.0)
            v3_cross(&c, &t, &N);
        axis = ma_flow_in_frame(T, t, N, c);
        break;
    }
    case 3:
    case 4: {
        vec3 b, c;
        ma_flow_b_tangent(job, position, &b);
        axis = b;
        v3_cross(&c, &N, &b);
        if (mode == 4 && v3_len2(&c) > MA_FLOW_FRAME_MIN * MA_FLOW_FRAME_MIN)
            axis = ma_flow_in_frame(T, N, b, c);
        break;
    }
    case 5:
    case 6:
        axis = ma_flow_lin(Z, 1.0, N, -v3_dot(&Z, &N));
        break;
    case 8:
        v3_sub(&axis, &P, static_cast<const vec3 *>(axis_target));
        break;
    case 9: {
        double t = 0.0;
        vec3 C = P;
        /* a failed search leaves C on P: a zero axis, the last one kept */
        if (curve_nearest_point(const_cast<curve_obj *>(static_cast<const curve_obj *>(axis_target)), &P, nullptr,
                                CURVE_Q_POINT, &t, &C, nullptr, tol_world) != 0)
            C = P;
        v3_sub(&axis, &P, &C);
        break;
    }
    default:
        axis = Z;
        break;
    }
    /* the axis is stored normalised, unless it is zero (invariant 2); a
    ** short one is left for tool_axis_set, which normalises it once */
    if (rotary == 4)
        nc_rotary_axis_adjust(&axis, &P);
    tool_axis_set(&axis, nullptr);
    return 0;
}

/* The offset lines of a position: P up the normal to the ball centre, and
** sideways to the reference point. */
static void ma_flow_draw_offset(const vec3 &P, const vec3 &C, const vec3 &R)
{
    uint32_t keep[3];
    draw_attr_save(keep);
    int colour = col_next(col_next(static_cast<int>(keep[0])));
    draw_line_3d(&P, &C, colour);
    if (v3_dist(&C, &R) > 0.0)
        draw_line_3d(&C, &R, colour);
    draw_attr_restore(keep);
}

int ma_flow_tool_pos(surf_obj *surface, const tool_rec *tool, ma_flow_job *job, const vec3 frame[6],
                     vec3 position[6], const void *axis_target)
{
    for (int i = 0; i < 6; i++)
        position[i] = frame[i];
    if (ma_flow_tool_axis(surface, job, position, tool, axis_target) != 0)
        return -1;
    const double ra = tool->dim4, d = tool->flat_radius;
    if (ra == 0.0 && !(d > 0.0))
        return 0;
    const vec3 P = frame[MA_FRAME_P];
    vec3 C = ma_flow_lin(P, 1.0, frame[MA_FRAME_N], ra), R = C;
    if (d > 0.0) {
        vec3 side = frame[MA_FRAME_N];
        if (tool_offset_dir(&side, d) == 0)
            R = ma_flow_lin(C, 1.0, side, 1.0);
    }
    position[MA_FRAME_P] = R;
    if (tool_dsp_bits() & TDSP_OFFSETS)
        ma_flow_draw_offset(P, C, R);
    return 0;
}

void ma_flow_side_dir(vec3 *out, const vec3 *v, const vec3 *axis)
{
    double aa = v3_dot(axis, axis);
    double k = aa > 0.0 ? v3_dot(v, axis) / aa : 0.0;
    *out = ma_flow_lin(*axis, k, *v, -1.0);
    v3_unit(out);
}

int ma_flow_lead_dir(vec3 *axis, const vec3 *n, const vec3 *t, const vec3 *b, vec3 *out)
{
    lead_settings l;
    lead_form_get(&l);
    int rc = 1;
    if (l.in_options & 1) {
        const view_rec *tp = mfile_tool_plane();
        *out = {tp->rot[0], tp->rot[3], tp->rot[6]};
    } else {
        vec3 A = *axis, tt = *t, nn = *n, c, r;
        v3_unit(&A);
        v3_unit(&tt);
        v3_cross(&c, &tt, &A);
        v3_unit(&nn);
        v3_reject(&nn, &A);
        v3_reject(&tt, &A);
        if (v3_len(&c) < 1e-4) {
            /* cutting along the axis: lead off the surface */
            *out = nn;
            ma_flow_side_dir(&r, b, &A);
        } else {
            *out = ma_flow_lin(tt, -1.0, tt, 0.0);
            if (v3_len(&nn) < 1e-8)
                ma_flow_side_dir(&r, b, &A);
            else
                r = nn;
        }
        if (v3_angle_axis(out, &r, &A) < -1e-8) {
            v3_scale(axis, -1.0);
            rc = 0;
        }
    }
    xform m;
    const vec3 origin = {0, 0, 0};
    if (mx_rotate_axis(axis, &origin, lead_angle_rad(), &m) == 0)
        mx_apply(out, out, &m, MX_DIR);
    return rc;
}

void ma_flow_set_lead(vec3 *axis, const vec3 *n, const vec3 *t, const vec3 *b, tp_stream *stream)
{
    vec3 out;
    int side = ma_flow_lead_dir(axis, n, t, b, &out);
    const vec3 zero = {0, 0, 0};
    tp_lead_vectors(&out, &zero, side, stream);
}
