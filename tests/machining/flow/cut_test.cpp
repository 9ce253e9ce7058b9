// The flowline cut into motion files read back by the layout-table reader:
// every written point against the closed form of its surface (plane,
// cylinder outside and inside, sphere) with ball, bull-nose and flat mills,
// the axes by mode, the last pass on the across end, the scallop between
// neighbouring passes; the refusals before anything is written; Esc.
#include "env.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "exchange/motion_read.h"
#include "framework/evt.h"
#include "machining/ma_flow.h"
#include "machining/ma_flow_cut.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_dsp_int.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

namespace {

std::string tpath(const std::string &name)
{
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("/tmp/qx_flowcut_") + t->name() + "_" + std::to_string(getpid()) + "_" + name;
}

void set_text(char *out, size_t size, double v)
{
    char t[64];
    std::snprintf(t, sizeof t, "%.6g", v);
    std::snprintf(out, size, "%.*s", (int)size - 1, t);
}

struct cut_case {
    double corner, radius, allow;   /* in units of the size */
    int    mode = 0;
    double tilt = 0;
    double step = 0.1;              /* step-over, or scallop height when scallop */
    bool   scallop = false;
    int    method = 0;              /* field 87: the cut method */
    bool   tip = false;             /* programmed at the tip, not the corner's centre */
};

struct move {
    vec3 p, a;
    int  pass;
};

/* The cut of f into a file: the plunges and feeds, by pass (record 220
** ends one). */
std::vector<move> run(fixture *f, const cut_case &c, int *rc, std::string *file = nullptr)
{
    const double s = f->size;
    tool_cur = tool_rec{};
    tool_cur.kind = TLIB_MILL;
    /* as the tool form leaves it; the corner's centre is written, or the tip */
    tool_set_geometry(c.corner * s, c.radius * s, c.allow * s, c.tip ? 0 : 1);
    set_text(cut_params.tolerance, sizeof cut_params.tolerance, 1e-4 * s);
    set_text(cut_params.stepover, sizeof cut_params.stepover, c.step * s);
    set_text(cut_params.clearance, sizeof cut_params.clearance, 10 * s);
    cut_params.stepover_mode = c.scallop ? 0 : 1;
    cut_params.c81 = cut_params.c963 = 0;
    cut_params.c87 = (int8_t)c.method;
    /* no regions: another test's options must not carry over */
    cut_params.opt_a3 = cut_params.opt_b3 = 0;
    cut_params.ref_height[0] = 0;
    nc_axis_mode_set(c.mode, 0);
    nc_tilt_set(c.tilt);
    /* the trace drawn, not kept: the display store is small here */
    tool_dsp_bits_put(4);
    std::string path = tpath(f->name + "_" + std::to_string(s) + "_" + std::to_string(c.mode) + ".inc");
    std::replace(path.begin(), path.end(), ' ', '_');
    EXPECT_EQ(mfile_create(path.c_str(), "wb"), 1);
    EXPECT_EQ(ma_flow_open_stream(), 0);
    tool_rec t = tool_cur;
    *rc = ma_flow_cut(&f->obj, &t, nullptr);
    ma_flow_end();
    nc_axis_mode_set(0, 0);
    std::vector<motion_rec> recs;
    std::string why;
    EXPECT_TRUE(read_motion(path, &recs, &why)) << why;
    std::vector<move> out;
    int pass = 0;
    for (const motion_rec &m : recs) {
        if (m.code == 220)
            pass++;
        bool axis = m.code >= 100 && m.code < 200;
        /* the plunge ends on the pass's first position */
        int c = axis ? m.code - 100 : m.code;
        if ((c == 1 || c == 11) && m.f.size() >= (axis ? 6u : 3u))
            out.push_back({{m.f[0], m.f[1], m.f[2]}, axis ? vec3{m.f[3], m.f[4], m.f[5]} : vec3{0, 0, 1}, pass});
    }
    if (file)
        *file = path;
    else if (!getenv("QX_KEEP"))
        std::remove(path.c_str());
    return out;
}

}  // namespace

using FlowCut = FlowDesign;

/* Points on the offset of the closed forms; axes of modes 0 and 1. */
TEST_F(FlowCut, PointsOnTheOffsetSurfaces)
{
    struct tool_row {
        const char *name;
        double corner, radius;
    } tools[] = {{"ball", 0.1, 0.1}, {"bull-nose", 0.05, 0.15}, {"flat", 0.0, 0.1}};
    for (double s : SIZES)
        for (FIX_KIND k : {FIX_PLANE, FIX_CYL_OUT, FIX_CYL_IN, FIX_SPHERE})
            for (const tool_row &tr : tools)
                for (int mode : {0, 1}) {
                    fix_ptr f = make_nurbs(k, s);
                    SCOPED_TRACE(testing::Message() << f->name << " " << tr.name << " size " << s << " mode " << mode);
                    cut_case c{tr.corner, tr.radius, 0.02, mode, 0, 0.2};
                    int rc = -1;
                    std::vector<move> mv = run(f.get(), c, &rc);
                    if (k == FIX_SPHERE && mode == 0) {
                        /* under the whole sphere the upright tool comes from its
                        ** material side, whatever its shape: said, nothing cut */
                        EXPECT_EQ(rc, -1);
                        EXPECT_EQ(log_count("error 3682"), 1);
                        EXPECT_TRUE(mv.empty());
                        call_log.clear();
                        continue;
                    }
                    if (tr.corner < tr.radius && k == FIX_CYL_IN && mode == 1) {
                        /* the hollow rises across the flat along the normal: said,
                        ** nothing cut */
                        EXPECT_EQ(rc, -1);
                        EXPECT_EQ(log_count("error 3683"), 1);
                        call_log.clear();
                        continue;
                    }
                    ASSERT_EQ(rc, 0);
                    ASSERT_GT(mv.size(), 10u);
                    const double ra = (tr.corner + 0.02) * s, d = (tr.radius - tr.corner) * s;
                    /* the cut tolerance and the file's single precision */
                    const double tol = 2e-4 * s + 4e-7 * 3 * s;
                    for (const move &m : mv) {
                        const vec3 &q = m.p;
                        double rho = std::hypot(q.x, q.y);
                        vec3 N{};
                        switch (k) {
                        case FIX_PLANE:
                            EXPECT_NEAR(std::fabs(q.z), ra, tol);
                            N = {0, 0, q.z > 0 ? 1.0 : -1.0};
                            break;
                        case FIX_CYL_OUT:
                        case FIX_CYL_IN: {
                            double sign = k == FIX_CYL_OUT ? 1 : -1;
                            /* mode 0 and 1 both leave the side offset across the axis */
                            double want = 0.8 * s + sign * (ra + (mode == 0 ? d : 0.0));
                            EXPECT_NEAR(rho, want, tol);
                            N = {sign * q.x / rho, sign * q.y / rho, 0};
                            break;
                        }
                        case FIX_SPHERE: {
                            double R = s + ra;
                            if (mode == 0 && rho > d + 0.01 * s) {
                                /* the corner's centre circle: radius d out from the foot */
                                EXPECT_NEAR(std::hypot(rho - d, q.z), R, tol);
                            } else if (mode == 1) {
                                EXPECT_NEAR(vlen(q), R, tol);
                            }
                            N = vunit(q);
                            break;
                        }
                        default:
                            break;
                        }
                        if (mode == 1) {
                            EXPECT_NEAR(vdot(m.a, N), 1.0, 1e-5);
                        } else {
                            EXPECT_NEAR(m.a.z, 1.0, 1e-6);
                        }
                    }
                }
}

/* Mode 2 on the sphere: axis . N = cos a, axis . t = sin a in magnitude,
** and the tilt lies in the plane of the normal and the cut direction. */
TEST_F(FlowCut, TiltedAxisOnTheSphere)
{
    for (double s : SIZES) {
        fix_ptr f = make_nurbs(FIX_SPHERE, s);
        SCOPED_TRACE(s);
        cut_case c{0.1, 0.1, 0.0, 2, 15.0, 0.3};
        int rc = -1;
        std::vector<move> mv = run(f.get(), c, &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_GT(mv.size(), 10u);
        const double a = 15.0 * M_PI / 180;
        for (const move &m : mv) {
            vec3 N = vunit(m.p);
            double th = std::atan2(m.p.y, m.p.x), ph = std::asin(std::clamp(N.z, -1.0, 1.0));
            if (std::fabs(std::cos(ph)) < 0.05)
                continue;   /* the poles have no meridian direction */
            /* passes along v run on meridians */
            vec3 t = {-std::sin(ph) * std::cos(th), -std::sin(ph) * std::sin(th), std::cos(ph)};
            EXPECT_NEAR(vdot(m.a, N), std::cos(a), 2e-5);
            EXPECT_NEAR(std::fabs(vdot(m.a, t)), std::sin(a), 2e-5);
            EXPECT_NEAR(vdot(m.a, vcross(N, t)), 0.0, 2e-5);
        }
    }
}

/* A ball programmed at its tip on the sphere, its axis the normal, tilted
** by 15 degrees or across the passes: each written tip lies the ball's
** radius down its own axis from the centre, which rides the sphere grown
** by the radius, however fast the axis turns from point to point. */
TEST_F(FlowCut, TipDownEachPointsOwnAxis)
{
    const double r = 0.1;
    for (double s : SIZES)
        for (int mode : {1, 2, 3}) {
            fix_ptr f = make_nurbs(FIX_SPHERE, s);
            SCOPED_TRACE(testing::Message() << "size " << s << " mode " << mode);
            cut_case c{r, r, 0.0, mode, 15.0, 0.3};
            c.tip = true;
            int rc = -1;
            std::vector<move> mv = run(f.get(), c, &rc);
            ASSERT_EQ(rc, 0);
            ASSERT_GT(mv.size(), 10u);
            /* the cut tolerance and the file's single precision */
            const double tol = 2e-4 * s + 4e-7 * 3 * s;
            for (const move &m : mv) {
                vec3 centre = {m.p.x + r * s * m.a.x, m.p.y + r * s * m.a.y, m.p.z + r * s * m.a.z};
                EXPECT_NEAR(vlen(centre), (1 + r) * s, tol);
            }
        }
}

/* The passes of the plane: the first and the last on the across ends, each
** pass on one iso line, consecutive passes reversed, spacing by the step. */
TEST_F(FlowCut, PassesOfThePlane)
{
    for (double s : SIZES)
        for (bool scallop : {false, true}) {
            fix_ptr f = make_nurbs(FIX_PLANE, s);
            SCOPED_TRACE(testing::Message() << s << (scallop ? " scallop" : " step"));
            const double r = 0.1;
            cut_case c{r, r, 0.0, 0, 0, scallop ? 0.002 : 0.15, scallop};
            int rc = -1;
            std::vector<move> mv = run(f.get(), c, &rc);
            ASSERT_EQ(rc, 0);
            /* passes by their across coordinate */
            std::vector<std::vector<vec3>> passes;
            int last = -1;
            for (const move &m : mv) {
                if (m.pass != last)
                    passes.emplace_back();
                last = m.pass;
                passes.back().push_back(m.p);
            }
            ASSERT_GE(passes.size(), 3u);
            const double tol = 1e-4 * s + 1e-6 * s;
            std::vector<double> xs;
            for (const auto &p : passes) {
                for (const vec3 &q : p)
                    EXPECT_NEAR(q.x, p[0].x, tol);
                xs.push_back(p[0].x);
            }
            EXPECT_NEAR(std::min(xs.front(), xs.back()), -s, tol);
            EXPECT_NEAR(std::max(xs.front(), xs.back()), s, tol);
            for (size_t i = 1; i < passes.size(); i++) {
                /* alternate directions without check surfaces */
                double d0 = passes[i - 1].back().y - passes[i - 1].front().y;
                double d1 = passes[i].back().y - passes[i].front().y;
                /* the stream writes a pass start closer than its own
                ** short length to the last end as no record of its own */
                if (passes[i - 1].size() > 1 && passes[i].size() > 1)
                    EXPECT_LT(d0 * d1, 0.0);
                else
                    EXPECT_LT(std::fabs(xs[i] - xs[i - 1]), 1e-4);
                double w = std::fabs(xs[i] - xs[i - 1]);
                if (scallop) {
                    double R = r * s, h = R - std::sqrt(std::max(0.0, R * R - w * w / 4));
                    EXPECT_LE(h, 0.002 * s + tol);
                } else {
                    EXPECT_LE(w, 0.15 * s + tol);
                }
            }
        }
}

/* A step or tolerance not above 0 is refused before anything is written;
** a mode aiming at a point or a curve without one ends with its message. */
TEST_F(FlowCut, RefusalsWriteNothing)
{
    struct row {
        const char *step, *tol;
        int ok;
    } rows[] = {{"0", ".001", -1}, {"-.1", ".001", -1}, {".1", "0", -1}, {".1", "-1", -1}, {".1", ".001", 0}};
    for (const row &r : rows) {
        std::snprintf(cut_params.stepover, sizeof cut_params.stepover, "%s", r.step);
        std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, "%s", r.tol);
        call_log.clear();
        EXPECT_EQ(ma_flow_values_ok(), r.ok) << r.step << " " << r.tol;
        EXPECT_EQ(log_count("error 3680"), r.ok ? 1 : 0);
    }
    fix_ptr f = make_nurbs(FIX_PLANE, 1);
    for (int mode : {8, 9}) {
        call_log.clear();
        nc_axis_mode_set(mode, 0);
        tool_rec t = tool_cur;
        EXPECT_EQ(ma_flow_cut(&f->obj, &t, nullptr), -1);
        EXPECT_EQ(log_count(mode == 8 ? "error 3062" : "error 3061"), 1);
        nc_axis_mode_set(0, 0);
    }
}

/* The largest curvature towards the normal against the closed forms: flat,
** the cylinder from outside and inside, the sphere, the saddle's centre
** (z = (x^2 - y^2) / 2s). A ball wider than the hollow it is offset into is
** refused, naming where, with nothing cut. */
TEST_F(FlowCut, ConcaveTighterThanTheCorner)
{
    for (double s : SIZES)
        for (FIX_KIND k : {FIX_PLANE, FIX_CYL_OUT, FIX_CYL_IN, FIX_SPHERE, FIX_SADDLE}) {
            fix_ptr f = make_nurbs(k, s);
            SCOPED_TRACE(testing::Message() << f->name << " size " << s);
            const double uvs[3][2] = {{0.5, 0.5}, {0.3, 0.7}, {0.9, 0.2}};
            for (const auto &q : uvs) {
                vec2 uv = {f->range[0] + q[0] * (f->range[2] - f->range[0]),
                           f->range[1] + q[1] * (f->range[3] - f->range[1])};
                vec3 frame[6];
                ASSERT_EQ(ma_flow_eval(&f->obj, &uv, frame), 0);
                const double got = ma_flow_concave_curvature(&f->obj, &uv, frame);
                double want = 0.0;
                if (k == FIX_CYL_IN)
                    want = 1 / (0.8 * s);
                else if (k == FIX_SPHERE)
                    want = vdot(frame[MA_FRAME_N], frame[MA_FRAME_P]) > 0 ? -1 / s : 1 / s;
                else if (k == FIX_SADDLE) {
                    if (q[0] != 0.5)
                        continue;   /* the closed form's principal values are at the centre */
                    want = frame[MA_FRAME_N].z > 0 ? 1 / s : -1 / s;
                }
                EXPECT_NEAR(got, want, 1e-5 / s) << q[0] << " " << q[1];
            }
        }
    /* a ball of radius 1 along the normal inside a cylinder of radius 0.8 */
    for (double s : SIZES) {
        fix_ptr f = make_nurbs(FIX_CYL_IN, s);
        cut_case c{1.0, 1.0, 0.0, 1, 0, 0.3};
        call_log.clear();
        int rc = 0;
        std::vector<move> mv = run(f.get(), c, &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(log_count("error 3681"), 1);
        EXPECT_TRUE(mv.empty());
    }
}

/* Esc during the cut stops it at the position it is seen at; the file
** stays whole and ends marked unfinished, a finished one does not. */
TEST_F(FlowCut, EscStopsTheCut)
{
    auto marked = [](const std::string &path) {
        std::vector<motion_rec> recs;
        std::string why;
        EXPECT_TRUE(read_motion(path, &recs, &why)) << why;
        if (!getenv("QX_KEEP"))
            std::remove(path.c_str());
        return !recs.empty() && recs.back().code == MREC_TEXT &&
               std::string(recs.back().raw.begin(), recs.back().raw.end()).find(MFILE_INCOMPLETE) == 0;
    };
    fix_ptr f = make_nurbs(FIX_PLANE, 1);
    cut_case c{0.1, 0.1, 0.0, 1, 0, 0.2};
    int rc = -1;
    std::string path;
    size_t full = run(f.get(), c, &rc, &path).size();
    ASSERT_EQ(rc, 0);
    EXPECT_FALSE(marked(path));
    event esc{};
    esc.type = EVT_KEY;
    evt_key_set(&esc, 27, 0, 0, 0);
    qenter(&esc);
    std::vector<move> mv = run(f.get(), c, &rc, &path);
    /* the Esc is taken with the unfinished file, as every stopped cut's */
    event out;
    EXPECT_EQ(qread(&out), 0u);
    /* stopped at the first position: the file read back whole, short */
    EXPECT_EQ(rc, 0);
    EXPECT_LT(mv.size(), full);
    EXPECT_TRUE(marked(path));
}

/* The same cut at every size writes the same records, rapids, feeds and
** links alike, with the positions scaled: the stream's lengths go with
** the run's tolerance, not with fixed numbers. */
namespace {

struct scale_case {
    FIX_KIND kind;
    int      mode;
    double   step;
    int      method;    /* field 87 */
    bool     scallop = false;
    bool     refused = false;   /* said at the same point, scaled, and nothing cut */
};

void same_records_at_every_size(const scale_case &k)
{
    SCOPED_TRACE(testing::Message() << "fixture " << k.kind << " mode " << k.mode << " method " << k.method);
    std::vector<std::vector<motion_rec>> files;
    vec3 at1{};
    std::vector<vec3> at0;
    for (double s : SIZES) {
        fix_ptr f = make_nurbs(k.kind, s);
        cut_case c{0.1, 0.1, 0.0, k.mode, 0, k.step, k.scallop, k.method};
        int rc = -1;
        std::string path;
        const int said = log_count("error 3682");
        std::vector<move> mv = run(f.get(), c, &rc, &path);
        if (k.refused) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(log_count("error 3682"), said + 1);
            EXPECT_TRUE(mv.empty());
            const std::vector<double> &at = msg_values[3682];
            ASSERT_EQ(at.size(), 3u);
            if (s == 1.0)
                at1 = {at[0], at[1], at[2]};
            else
                at0.push_back({at[0] / s, at[1] / s, at[2] / s});
            std::remove(path.c_str());
            continue;
        }
        ASSERT_EQ(rc, 0);
        std::vector<motion_rec> recs;
        std::string why;
        ASSERT_TRUE(read_motion(path, &recs, &why)) << why;
        std::remove(path.c_str());
        files.push_back(recs);
    }
    if (k.refused) {
        for (const vec3 &p : at0)
            EXPECT_NEAR(vdist(p, at1), 0.0, 1e-6);
        return;
    }
    for (size_t f = 0; f < 3; f += 2) {
        SCOPED_TRACE(testing::Message() << "size " << SIZES[f]);
        const std::vector<motion_rec> &a = files[f], &b = files[1];
        std::string ca, cb;
        for (const motion_rec &m : a)
            ca += std::to_string(m.code) + " ";
        for (const motion_rec &m : b)
            cb += std::to_string(m.code) + " ";
        ASSERT_EQ(ca, cb);
        for (size_t i = 0; i < a.size(); i++) {
            const int c = a[i].code % 100;
            if (!(c <= 3 || c == 11 || (c >= 40 && c <= 42)) || a[i].f.size() < 3 || a[i].code >= 200)
                continue;
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(a[i].f[j] / SIZES[f], b[i].f[j], 1e-5) << "record " << i << " code " << (int)a[i].code;
        }
    }
}

}  // namespace

TEST_F(FlowCut, SameRecordsAtEverySize)
{
    const scale_case cases[] = {
        {FIX_PLANE, 0, 0.15, 0}, {FIX_PLANE, 0, 0.15, 2}, {FIX_CYL_OUT, 0, 0.2, 3}, {FIX_CYL_IN, 1, 0.2, 2},
        {FIX_SPHERE, 0, 0.2, 0, false, true}, {FIX_SPHERE, 1, 0.2, 0},
        /* scallop heights: the step follows the across radius */
        {FIX_SPHERE, 1, 0.002, 0, true}, {FIX_CYL_IN, 0, 0.002, 0, true}};
    for (const scale_case &k : cases)
        same_records_at_every_size(k);
}

/* Scallop heights where the surface runs straight, or nearly, across the
** passes: the radius read as straight is a multiple of the part's size.
** A fixed one (1000) took the plane at size 1e3 for a sphere of its own
** size and cut 54 passes for 52; a part of 1e-3 spaced them otherwise. */
TEST_F(FlowCut, StraightAcrossScalesWithThePart)
{
    const scale_case cases[] = {{FIX_PLANE, 0, 0.002, 0, true}, {FIX_SADDLE, 1, 0.005, 0, true}};
    for (const scale_case &k : cases)
        same_records_at_every_size(k);
}
