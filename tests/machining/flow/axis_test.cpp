// The flowline tool position: the ten tool-axis modes as a table on the
// fixtures, the rotary corrections, the bull-nose reference point touching
// the surface, the orientation of modes 3 and 4, the zero and the missing
// targets of modes 8 and 9, and the lead direction.
#include "env.h"

#include <cstring>

#include "curves/curve.h"
#include "display/draw.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "kernel/mx.h"
#include "machining/ma_flow.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_axis.h"
#include "toolpath/tool_dsp_int.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

// Each case hands a surface frame (point, normal, u and v derivatives) to the flowline positioning
// calls and checks the returned reference point and the tool axis. That axis is not an output
// argument: the calls leave it in shared state, which axis_now reads back, so it must be read
// before another call replaces it. Axis mode, tilt, reverse flag, orientation and display bits are
// shared too, so the cases set them before the call and put most of them back at the end. Expected
// values are worked out from the same frame by separate vector algebra, with lengths and most
// position tolerances scaled by the fixture size.
extern int nc_tilt_second_flag;

namespace {

// along and across point into the job's own u and v members, so the job has to be filled in place:
// a copy would still point at the first job's members.
void job_for(ma_flow_job *job, bool along_v, double along_sign, double across_sign)
{
    std::memset(job, 0, sizeof *job);
    job->flags = MA_FLOW_ON | (along_v ? MA_FLOW_ALONG_V : 0u);
    job->along = along_v ? &job->v : &job->u;
    job->across = along_v ? &job->u : &job->v;
    job->along_sign = along_sign;
    job->across_sign = across_sign;
    ma_flow_metric_reset(job);
}

// With corner equal to radius the flat part is 0 and the tool is a ball. dim4 is the distance from
// the contact up the normal to the corner centre: tool_of(0.1, 0.3, 0.01) gives a flat radius of
// 0.2 and dim4 0.11.
tool_rec tool_of(double corner, double radius, double allowance)
{
    tool_rec t{};
    t.corner_radius = corner;
    t.radius = radius;
    t.flat_radius = radius - corner;
    t.dim4 = corner + allowance;
    return t;
}

vec3 axis_now()
{
    vec3 a, s;
    tool_axis_get(&a, &s);
    return a;
}

/* A straight curve object from p to q: the target of mode 9. */
struct line_curve {
    // Do not copy this object: both destructors would close the same curve.
    vec3      p, q;
    curve_obj obj{};
    line_curve(const vec3 &a, const vec3 &b) : p(a), q(b)
    {
        nurbs_curve *c = (nurbs_curve *)emalloc(sizeof *c);
        nurbs_curve_init(c);
        nurbs_curve_alloc(c, 2, 2);
        // Order 2 with two unit-weight points and knots 0 0 1 1 gives the plain segment p + t (q -
        // p) for t on 0..1.
        c->order = 2;
        c->n = 2;
        c->t0 = 0;
        c->t1 = 1;
        const double knots[4] = {0, 0, 1, 1};
        std::memcpy(c->knots, knots, sizeof knots);
        c->cps[0] = {a.x, a.y, a.z, 1};
        c->cps[1] = {b.x, b.y, b.z, 1};
        EXPECT_EQ(curve_init_from_data(&obj, CURVE_MEM_NURBS, &c), 0);
        EXPECT_EQ(curve_open(&obj), 0);
        // The curve data was allocated here, so the object gets a close callback to release it
        // when the destructor closes the curve.
        obj.close_cb[0] = curve_free_owned_nurbs;
    }
    ~line_curve() { curve_close(&obj); }
};


}  // namespace

TEST_F(FlowDesign, ToolAxisModesTable)
{
    const double tilt = 20.0, ta = tilt * M_PI / 180;
    for (FIX_KIND k : {FIX_CYL_OUT, FIX_SPHERE, FIX_SADDLE, FIX_BICUBIC})
        for (double s : SIZES) {
            fix_ptr f = make_nurbs(k, s);
            SCOPED_TRACE(f->name + " " + std::to_string(s));
            // The target point and the line both lie well above the fixture and scale with s, so
            // the same relative geometry is tested at each size.
            const vec3 Q = {0.3 * s, -0.2 * s, 5 * s};
            line_curve curve({-4 * s, 2 * s, 3 * s}, {4 * s, 2 * s, 3.5 * s});
            for (int mode = 0; mode <= 9; mode++)
                for (int i = 0; i < 3; i++) {
                    SCOPED_TRACE(mode);
                    SCOPED_TRACE(i);
                    // The three samples sit at 0.2, 0.5 and 0.8 of the u range and at 0.35, 0.55
                    // and 0.75 of the v range, away from the borders.
                    double u = f->range[0] + (f->range[2] - f->range[0]) * (0.2 + 0.3 * i);
                    double v = f->range[1] + (f->range[3] - f->range[1]) * (0.35 + 0.2 * i);
                    vec3 fr[6], pos[6];
                    f->exact(u, v, fr);
                    ma_flow_job job;
                    // The middle sample cuts against v, which shows that the tilt of mode 2
                    // follows the signed cut direction and not the bare derivative.
                    job_for(&job, true, i == 1 ? -1 : 1, 1);
                    nc_axis_mode_set(mode, 0);
                    nc_tilt_set(tilt);
                    nc_tilt_second_flag = 0;
                    // Modes 3 and 4 remember the side chosen at their first position; without the
                    // reset a sample would inherit the previous one's sign and miss the upward
                    // direction expected below.
                    ma_flow_orient_reset();
                    const double r = 0.1 * s, a = 0.02 * s;
                    tool_rec t = tool_of(r, r, a);
                    // The untyped target must match the mode: a point for mode 8, an opened curve
                    // object for mode 9, and null for the others.
                    const void *target = mode == 8 ? (const void *)&Q : mode == 9 ? (const void *)&curve.obj : nullptr;
                    ASSERT_EQ(ma_flow_tool_pos(&f->obj, &t, &job, fr, pos, target), 0);
                    vec3 A = axis_now(), N = fr[1];
                    // The job runs along v, so fr[3] is the cut direction and fr[2] the across
                    // direction.
                    vec3 tt = vunit(vmul(fr[3], job.along_sign)), b = vunit(fr[2]);
                    switch (mode) {
                    case 1:
                        EXPECT_LE(vdist(A, N), 1e-12);
                        break;
                    case 2:
                        // The axis leans from the normal towards the cut: at 20 degrees the two
                        // components are 0.940 and 0.342. Their squares add up to 1, so a unit
                        // axis has nothing left in the across direction.
                        EXPECT_NEAR(vdot(A, N), std::cos(ta), 1e-12);
                        EXPECT_NEAR(vdot(A, tt), std::sin(ta), 1e-12);
                        break;
                    case 3:
                        EXPECT_LE(vdist(A, vdot(b, {0, 0, 1}) < 0 ? vmul(b, -1) : b), 1e-12);
                        break;
                    case 4: {
                        vec3 bo = vdot(b, {0, 0, 1}) < 0 ? vmul(b, -1) : b;
                        // Here the tilt starts from the across direction, so the normal gets the
                        // sine (0.342) and the upward across vector the cosine (0.940).
                        EXPECT_NEAR(vdot(A, N), std::sin(ta), 1e-12);
                        EXPECT_NEAR(vdot(A, bo), std::cos(ta), 1e-12);
                        break;
                    }
                    case 5:
                    case 6: {
                        vec3 Z = {0, 0, 1};
                        // The expected axis is Z projected onto the tangent plane and normalised.
                        // For N = (0.6, 0, 0.8), Z - 0.8 N = (-0.48, 0, 0.36), which gives (-0.8,
                        // 0, 0.6).
                        EXPECT_LE(vdist(A, vunit(vsub(Z, vmul(N, vdot(Z, N))))), 1e-12);
                        break;
                    }
                    case 8:
                        EXPECT_LE(vdist(A, vunit(vsub(Q, fr[0]))), 1e-12);
                        break;
                    case 9: {
                        /* towards the foot on the line: perpendicular to it */
                        vec3 d = vunit(vsub(curve.q, curve.p));
                        EXPECT_NEAR(vdot(A, d), 0, 1e-9);
                        EXPECT_NEAR(vlen(A), 1, 1e-12);
                        /* and the line lies ahead of it */
                        vec3 foot = vsub(curve.p, fr[0]);
                        // This vector runs to the line's start, not to the foot itself. As the
                        // axis is perpendicular to the line, its dot product with a vector to any
                        // point of the line is the same, so the sign still tells the side.
                        EXPECT_GT(vdot(A, foot), 0);
                        break;
                    }
                    default:   /* 0, 7: the tool-plane axis */
                        EXPECT_LE(vdist(A, {0, 0, 1}), 1e-15);
                        break;
                    }
                    /* a ball: the ball centre, whatever the axis */
                    EXPECT_LE(vdist(pos[0], vadd(fr[0], vmul(N, r + a))), 1e-12 * s);
                    // Only the position is offset; the normal and the derivatives must come
                    // through bit for bit.
                    for (int q = 1; q < 6; q++)
                        EXPECT_EQ(std::memcmp(&pos[q], &fr[q], sizeof(vec3)), 0);
                }
        }
    nc_axis_mode_set(0, 0);
}

TEST_F(FlowDesign, TiltFramesAndOrientation)
{
    ma_flow_job job;
    job_for(&job, true, 1, 1);
    tool_rec t = tool_of(0, 0, 0);
    vec3 pos[6] = {};
    pos[1] = {0, 0, 1};
    /* mode 2: the cut direction nearly along the normal keeps the normal */
    nc_axis_mode_set(2, 0);
    nc_tilt_set(30);
    pos[3] = {0.3, 0, 1};    /* |t x N| = 0.287 */
    ASSERT_EQ(ma_flow_tool_axis(nullptr, &job, pos, &t, nullptr), 0);
    // Tilting towards so steep a direction is not done: the axis is the normal itself and the 30
    // degrees are ignored.
    EXPECT_LE(vdist(axis_now(), {0, 0, 1}), 1e-15);
    /* mode 4: the across direction nearly along the normal: the axis is b */
    nc_axis_mode_set(4, 0);
    ma_flow_orient_reset();
    // The sine of the angle to the normal is 0.2 / sqrt(1.04) = 0.196, and the result is the
    // normalised across vector without the tilt.
    pos[2] = {0.2, 0, 1};
    ASSERT_EQ(ma_flow_tool_axis(nullptr, &job, pos, &t, nullptr), 0);
    EXPECT_LE(vdist(axis_now(), vunit({0.2, 0, 1})), 1e-15);

    /* mode 3: across pointing down the tool-plane axis is flipped on the
    ** first position and stays flipped; the reverse flag flips once more */
    struct {
        int n;
        int reverse;
        vec3 first, later;
        vec3 want_first, want_later;
    } cases[] = {
        {1, 0, {0, 0.6, -0.8}, {0, 0.6, 0.8}, {0, -0.6, 0.8}, {0, -0.6, -0.8}},
        {2, 0, {0, 0.6, 0.8}, {0, 0.6, -0.8}, {0, 0.6, 0.8}, {0, 0.6, -0.8}},
        {3, 1, {0, 0.6, -0.8}, {0, 0.6, -0.8}, {0, 0.6, -0.8}, {0, 0.6, -0.8}},
        {4, 1, {0, 0.6, 0.8}, {0, 0.6, 0.8}, {0, -0.6, -0.8}, {0, -0.6, -0.8}},
    };
    // In case 1 the first across vector has z = -0.8, so it is flipped to (0, -0.6, 0.8). The
    // later one already points up but is flipped all the same, to (0, -0.6, -0.8): the decision is
    // kept, not taken anew. In case 3 the reverse flag cancels the flip and the vector stays as
    // given.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        nc_axis_mode_set(3, 0);
        nc_tilt_second_flag = c.reverse;
        ma_flow_orient_reset();
        // After a reset the state holds at most the reversed bit; the decided bit appears only
        // once a position has been computed.
        EXPECT_EQ(ma_flow_orient_get(), c.reverse ? MA_ORIENT_REVERSED : 0u);
        pos[1] = {1, 0, 0};
        pos[2] = vmul(c.first, 3);
        ASSERT_EQ(ma_flow_tool_axis(nullptr, &job, pos, &t, nullptr), 0);
        EXPECT_LE(vdist(axis_now(), c.want_first), 1e-15);
        EXPECT_TRUE(ma_flow_orient_get() & MA_ORIENT_DECIDED);
        // Repeated calls must not toggle the sign: the stored flip applies to the incoming vector
        // each time, not to the previous axis.
        for (int k = 0; k < 3; k++) {
            pos[2] = vmul(c.later, 2);
            ASSERT_EQ(ma_flow_tool_axis(nullptr, &job, pos, &t, nullptr), 0);
            EXPECT_LE(vdist(axis_now(), c.want_later), 1e-15);
        }
        /* the across vector of the lead turns with the axis */
        vec3 bv;
        ma_flow_b_vec(&job, pos, &bv);
        // The lead's across vector takes the flip but keeps its length of 2, whereas the axis is
        // normalised.
        EXPECT_LE(vdist(bv, vmul(c.want_later, 2)), 1e-15);
    }
    nc_tilt_second_flag = 0;
    nc_axis_mode_set(0, 0);
}

TEST_F(FlowDesign, RotaryModesGoThroughTheRotaryServices)
{
    const vec3 ap = {0, 0, -2}, ad = {1, 0, 0};
    ASSERT_EQ(nc_axis_point_dir_set(&ap, &ad), 0);
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        fix_ptr f = make_nurbs(FIX_CYL_OUT, s);
        vec3 fr[6], pos[6];
        f->exact(0.7, 0.4, fr);
        ma_flow_job job;
        job_for(&job, true, 1, 1);
        tool_rec t = tool_of(0.1 * s, 0.3 * s, 0);
        /* rotary mode 3: axis and side from the 4-axis rule, any tool-axis mode */
        for (int mode : {1, 2, 5}) {
            // Rotary mode 3 overrides the tool-axis mode, so modes 1, 2 and 5 must all agree with
            // the direct call to the 4-axis rule.
            nc_axis_mode_set(mode, 3);
            ASSERT_EQ(ma_flow_tool_pos(&f->obj, &t, &job, fr, pos, nullptr), 0);
            vec3 a, side, ga, gs;
            nc_axis4_tool_axis(&fr[0], &fr[1], &t, &a, &side);
            tool_axis_get(&ga, &gs);
            EXPECT_LE(vdist(ga, vunit(a)), 1e-12);
            // The rule may return a zero side vector, which has no direction to normalise, so it
            // is then compared as it is.
            EXPECT_LE(vdist(gs, vlen(side) > 0 ? vunit(side) : side), 1e-12);
        }
        /* rotary mode 4: the mode's axis bent onto the rotary axis */
        nc_axis_mode_set(1, 4);
        ASSERT_EQ(ma_flow_tool_pos(&f->obj, &t, &job, fr, pos, nullptr), 0);
        vec3 want = fr[1];
        // The adjustment works in place, starting from the surface normal because that is the axis
        // mode 1 gives.
        nc_rotary_axis_adjust(&want, &fr[0]);
        EXPECT_LE(vdist(axis_now(), want), 1e-12);
        EXPECT_NEAR(vdot(axis_now(), ad), 0, 1e-12);   /* perpendicular to the rotary axis */
    }
    nc_axis_mode_set(0, 0);
}

TEST_F(FlowDesign, BullNoseTouchesAtThePoint)
{
    /* the tool's own distance: zero at P, nowhere inside the surface near
    ** P on the convex fixtures */
    for (FIX_KIND k : {FIX_PLANE, FIX_CYL_OUT, FIX_SPHERE, FIX_SADDLE})
        for (double s : SIZES)
            for (int mode : {0, 1, 2, 5}) {
                fix_ptr f = make_nurbs(k, s);
                SCOPED_TRACE(f->name + " " + std::to_string(s) + " mode " + std::to_string(mode));
                nc_axis_mode_set(mode, 0);
                nc_tilt_set(15);
                const double r = 0.05 * s, d = 0.1 * s;
                // The corner radius is 0.05 s and the whole radius 0.15 s, leaving a flat of
                // radius 0.1 s, the d passed to tool_distance.
                tool_rec t = tool_of(r, r + d, 0);
                for (int i = 0; i < 4; i++) {
                    double u = f->range[0] + (f->range[2] - f->range[0]) * (0.15 + 0.2 * i);
                    double v = f->range[1] + (f->range[3] - f->range[1]) * (0.6 + 0.05 * i);
                    vec3 fr[6], pos[6];
                    f->exact(u, v, fr);
                    if (mode == 0 && fr[1].z < 0.3)
                        continue;   /* a vertical tool reaches only the upper side */
                    ma_flow_job job;
                    job_for(&job, true, 1, 1);
                    ASSERT_EQ(ma_flow_tool_pos(&f->obj, &t, &job, fr, pos, nullptr), 0);
                    vec3 A = axis_now();
                    EXPECT_NEAR(tool_distance(fr[0], pos[0], A, d, r), 0, 1e-12 * s);
                    // The contact is checked on the saddle too, but not its neighbours: a saddle
                    // bends towards the tool in one direction, so nearby points need not stay
                    // outside.
                    if (k == FIX_SADDLE)
                        continue;
                    for (int a = -3; a <= 3; a++)
                        for (int b = -3; b <= 3; b++) {
                            vec3 q[6];
                            // A 7 by 7 grid around the contact, in steps of 0.01 times the upper
                            // range limits; a negative distance would mean that the tool cuts into
                            // the surface there.
                            f->exact(u + 0.01 * a * f->range[2], v + 0.01 * b * f->range[3], q);
                            EXPECT_GE(tool_distance(q[0], pos[0], A, d, r), -1e-12 * s);
                        }
                }
            }
    nc_axis_mode_set(0, 0);
}

TEST_F(FlowDesign, ZeroAndMissingTargets)
{
    ma_flow_job job;
    job_for(&job, true, 1, 1);
    tool_rec t = tool_of(0, 0, 0);
    vec3 pos[6] = {};
    pos[0] = {1, 2, 3};
    pos[1] = {0, 0, 1};
    const vec3 before = vunit({1, 1, 1});
    // In case 5 the normal equals Z, so Z less its part along the normal is zero and mode 5 has no
    // direction to take.
    struct {
        int n;
        int mode;
        int with_target;
        int rc;
        const char *msg;
    } cases[] = {
        {1, 8, 1, 0, nullptr},   /* at the picked point: the axis stays */
        {2, 9, 1, 0, nullptr},   /* on the curve: the axis stays */
        {3, 8, 0, -1, "error 3062"},
        {4, 9, 0, -1, "error 3061"},
        {5, 5, 0, 0, nullptr},   /* the normal along the tool-plane axis: no tangent direction */
    };
    // The line passes through the position (1, 2, 3) at a quarter of its length, so the vector
    // from the position to the curve is zero.
    line_curve curve({0, 2, 3}, {4, 2, 3});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        call_log.clear();
        // A tilted axis that none of these modes would produce is put in place first, so finding
        // it again afterwards proves that the call left the axis alone, in the failing cases as
        // well.
        tool_axis_set(&before, nullptr);
        nc_axis_mode_set(c.mode, 0);
        const void *target = !c.with_target ? nullptr : c.mode == 8 ? (const void *)&pos[0] : (const void *)&curve.obj;
        vec3 out[6];
        EXPECT_EQ(ma_flow_tool_pos(nullptr, &t, &job, pos, out, target), c.rc);
        vec3 a = axis_now();
        EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z));
        EXPECT_LE(vdist(a, before), 1e-15);
        if (c.msg)
            EXPECT_EQ(log_count(c.msg), 1);
        else
            EXPECT_TRUE(call_log.empty());
    }
    nc_axis_mode_set(0, 0);
}

TEST_F(FlowDesign, OffsetLinesLeaveTheDrawingAsItWas)
{
    fix_ptr f = make_nurbs(FIX_SPHERE, 1);
    vec3 fr[6], pos[6], plain[6];
    f->exact(0.5, 1.3, fr);
    ma_flow_job job;
    job_for(&job, true, 1, 1);
    tool_rec t = tool_of(0.1, 0.3, 0.01);
    nc_axis_mode_set(0, 0);
    int bits = tool_dsp_bits();
    uint32_t a0[3], a1[3];
    dd_set_linestyle(2);
    // The attributes are saved after the line style is set and again after the call; equal words
    // show that drawing the offset lines restored what it changed.
    draw_attr_save(a0);
    tool_dsp_bits_put(bits | TDSP_OFFSETS);
    call_log.clear();
    ASSERT_EQ(ma_flow_tool_pos(&f->obj, &t, &job, fr, pos, nullptr), 0);
    draw_attr_save(a1);
    /* up the normal to the ball centre, then sideways to the reference
    ** point, two colours on */
    ASSERT_EQ(call_log.size(), 2u);
    // 0.11 is the corner radius 0.1 plus the allowance 0.01.
    vec3 C = vadd(fr[0], vmul(fr[1], 0.11));
    char want[2][160];
    int colour = col_next(col_next((int)a0[0]));
    std::snprintf(want[0], 160, "line %d %.9g %.9g %.9g %.9g %.9g %.9g", colour, fr[0].x, fr[0].y, fr[0].z, C.x, C.y, C.z);
    std::snprintf(want[1], 160, "line %d %.9g %.9g %.9g %.9g %.9g %.9g", colour, C.x, C.y, C.z, pos[0].x, pos[0].y,
                  pos[0].z);
    EXPECT_EQ(call_log[0], want[0]);
    EXPECT_EQ(call_log[1], want[1]);
    call_log.clear();
    tool_dsp_bits_put(bits & ~TDSP_OFFSETS);
    // The same position without the display bit must give identical bytes and draw nothing: the
    // lines are a side effect only.
    ASSERT_EQ(ma_flow_tool_pos(&f->obj, &t, &job, fr, plain, nullptr), 0);
    tool_dsp_bits_put(bits);
    EXPECT_EQ(a0[0], a1[0]);
    EXPECT_EQ(a0[1], a1[1]);
    EXPECT_EQ(a0[2], a1[2]);
    EXPECT_EQ(std::memcmp(pos, plain, sizeof pos), 0);
    EXPECT_TRUE(call_log.empty());
    /* flat end mill without allowance: the point itself */
    tool_rec flat = tool_of(0, 0, 0);
    // With corner, radius and allowance all zero there is no offset along the normal or sideways,
    // so the point must match exactly.
    ASSERT_EQ(ma_flow_tool_pos(&f->obj, &flat, &job, fr, pos, nullptr), 0);
    EXPECT_EQ(std::memcmp(&pos[0], &fr[0], sizeof(vec3)), 0);
}

TEST_F(FlowDesign, LeadDirection)
{
    struct {
        int n;
        int options;
        double angle_deg;
        vec3 A, N, t, b;
        vec3 want;
        int rc;
    } cases[] = {
        /* the tool-plane option: the tool plane's X */
        {1, 1, 0, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, 1},
        /* against the cut; the side from b: kept, or the axis reversed */
        {2, 0, 0, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, 1},
        {3, 0, 0, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, 0},
        /* a tilted axis: the side from the normal */
        {4, 0, 0, {0.6, 0, 0.8}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}, 0},
        {5, 0, 0, {0.6, 0, 0.8}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, 1},
        /* cutting along the axis: off the surface */
        {6, 0, 0, {0, 0, 1}, {1, 0, 0}, {0, 0, 2}, {0, 1, 0}, {1, 0, 0}, 0},
        {7, 0, 0, {0, 0, 1}, {1, 0, 0}, {0, 0, 2}, {0, -1, 0}, {1, 0, 0}, 1},
        /* the lead angle turns it about the axis */
        {8, 0, 90, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, 1},
        {9, 1, 90, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, 1},
    };
    // The result 1 means that the axis is kept, 0 that it is reversed. In case 2 the lead is -t =
    // (-1, 0, 0), and turning it by 90 degrees about Z gives the (0, -1, 0) of case 8. Case 9
    // turns the tool plane's X instead and gets (0, 1, 0).
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        lead_test_options = c.options;
        lead_test_angle = c.angle_deg * M_PI / 180;
        // The call may reverse the axis in place, so it works on a copy and c.A stays available
        // for the comparison.
        vec3 A = c.A, out;
        int rc = ma_flow_lead_dir(&A, &c.N, &c.t, &c.b, &out);
        EXPECT_EQ(rc, c.rc);
        EXPECT_LE(vdist(A, c.rc ? c.A : vmul(c.A, -1)), 1e-15);
        /* the lead angle about the reversed axis turns the other way */
        vec3 want = c.want;
        if (c.angle_deg != 0 && !c.rc)
            want = vmul(want, -1);
        EXPECT_LE(vdist(out, want), 1e-12) << out.x << " " << out.y << " " << out.z;
    }
    lead_test_options = 0;
    lead_test_angle = 0;
}

namespace {
// The stream needs a point callback, but this test looks only at the stored directions, so the
// points are dropped.
void no_point(int, const vec3 *, uint32_t) {}
}  // namespace

TEST_F(FlowDesign, SetLeadStoresTheDirection)
{
    for (uint32_t type : {4u, 6u, 3u}) {
        SCOPED_TRACE(type);
        tp_stream *s = tp_open(TP_RAW | TP_OUTPUT_FRAME, nullptr, no_point, nullptr);
        ASSERT_NE(s, nullptr);
        tp_set_lead_words(s, type, 4);
        // Both directions are copied before the call, because the type 3 case and the out
        // direction are compared with what the stream held then.
        const vec3 old_in = s->in_dir, old_out = s->out_dir;
        // The cut vector has length 2, so the expected (0, -1, 0) shows that the stored direction
        // is reversed and normalised.
        vec3 A = {0, 0, 1}, N = {0, 0, 1}, t = {0, 2, 0}, b = {-1, 0, 0};
        ma_flow_set_lead(&A, &N, &t, &b, s);
        if (type == 3)
            EXPECT_LE(vdist(s->in_dir, old_in), 0.0);   /* the form's angles stay */
        else
            EXPECT_LE(vdist(s->in_dir, {0, -1, 0}), 1e-15);
        // A limit of 0.0 demands exact equality: only the lead-in direction may be written,
        // whatever the type.
        EXPECT_LE(vdist(s->out_dir, old_out), 0.0);
        tp_close(s);
    }
}
