// The flowline step-over: normal radius signs, the curvature rules, the
// step-over formulas with their guards, the exact scallop of the computed
// step on the true cross-section, and the across stepping to the end.
#include "env.h"

#include <cstdio>
#include <cstring>

#include "machining/ma_flow.h"

namespace {

/* A job over the fixture's whole range: passes along v (across u) or
** along u (across v), from the range start in both. */
void job_setup(ma_flow_job *job, const fixture &f, bool along_v, double step, bool scallop, double R)
{
    std::memset(job, 0, sizeof *job);
    job->flags = MA_FLOW_ON | (along_v ? MA_FLOW_ALONG_V : 0u) | (scallop ? MA_FLOW_SCALLOP : 0u);
    job->along = along_v ? &job->v : &job->u;
    job->across = along_v ? &job->u : &job->v;
    job->along_sign = job->across_sign = 1;
    int a = along_v ? 1 : 0, c = along_v ? 0 : 1;
    job->along_start = f.range[a];
    job->along_end = f.range[a + 2];
    job->across_start = f.range[c];
    job->across_end = f.range[c + 2];
    job->u = f.range[0];
    job->v = f.range[1];
    job->step_value = step;
    job->corner_radius = R;
    job->tool_radius = R;
    job->part_size = f.size;
    ma_flow_metric_reset(job);
}

vec3 point_at(const fixture &f, double u, double v)
{
    vec3 q[6];
    f.exact(u, v, q);
    return q[0];
}

}  // namespace

TEST(FlowStep, NormalRadiusSigns)
{
    /* at size 1, radii flatter than 1000 are read as 1000 */
    struct {
        int n;
        vec3 d1, d2, N;
        double want;
    } cases[] = {
        {1, {1, 0, 0}, {0, 0, -2}, {0, 0, 1}, 0.5},       /* bends away from the normal: convex */
        {2, {1, 0, 0}, {0, 0, 2}, {0, 0, 1}, -0.5},       /* towards it: concave */
        {3, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, 1000},     /* flat */
        {4, {0, 0, 0}, {0, 0, -2}, {0, 0, 1}, 1000},    /* no first derivative */
        {5, {2, 0, 0}, {0, 0, -8}, {0, 0, 1}, 0.5},       /* parameter speed does not matter */
        {6, {1, 0, 0}, {0, 2, -2}, {0, 0, 1}, 0.5},       /* normal curvature, not the curve's */
        {7, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1000},     /* bends within the tangent plane */
        {8, {1, 0, 0}, {0, 0, -1e-4}, {0, 0, 1}, 1000}, /* capped */
        {9, {1, 0, 0}, {0, 0, 1e-4}, {0, 0, 1}, 1000},  /* a flatter hollow than the cap is flat */
        {10, {1, 0, 0}, {0, 0, -2e-3}, {0, 0, 1}, 500}, /* just inside the cap */
        {11, {1, 0, 0}, {0, 0, 2e-3}, {0, 0, 1}, -500},
    };
    for (const auto &c : cases)
        for (double s : SIZES) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(s);
            /* lengths scale by s: radii and the cap scale with them */
            vec3 d1 = vmul(c.d1, s), d2 = vmul(c.d2, s);
            ma_flow_job job{};
            job.part_size = s;
            double cap = ma_flow_radius_cap(&job);
            EXPECT_NEAR(cap, 1000 * s, 1e-12 * cap);
            EXPECT_NEAR(ma_flow_normal_radius(&d1, &d2, &c.N, cap), c.want * s, 1e-9 * std::fabs(c.want * s));
        }
    /* no size given: a part of size 1 */
    ma_flow_job job{};
    EXPECT_EQ(ma_flow_radius_cap(&job), 1000.0);
}

TEST_F(FlowDesign, AcrossRadiusOfTheFixtures)
{
    /* the cylinder around from outside +R, from inside -R; the sphere +R;
    ** the plane and along the cylinder's axis straight: the cap, 1000 part
    ** sizes */
    for (FIX_KIND k : {FIX_PLANE, FIX_CYL_OUT, FIX_CYL_IN, FIX_SPHERE})
        for (double s : SIZES)
            for (bool along_v : {true, false}) {
                fix_ptr f = make_nurbs(k, s);
                SCOPED_TRACE(f->name + (along_v ? " across u " : " across v ") + std::to_string(s));
                ma_flow_job job;
                job_setup(&job, *f, along_v, 0.1 * s, false, 0);
                job.u = 0.37 * f->range[2];
                job.v = 0.41 * f->range[3];
                vec3 fr[6];
                vec2 uv{job.u, job.v};
                ASSERT_EQ(ma_flow_eval(&f->obj, &uv, fr), 0);
                double want = along_v ? f->rho_u : f->rho_v;
                double got = ma_flow_b_radius(&f->obj, fr, &job);
                EXPECT_NEAR(got, want, 1e-9 * std::fabs(want));
                /* the sampling of the pass line finds the same */
                ASSERT_EQ(ma_flow_metric_init(&f->obj, &job), 0);
                EXPECT_NEAR(job.rho, want, 1e-9 * std::fabs(want));
            }
}

TEST(FlowStep, CurvatureUpdateRules)
{
    /* radii at size 1; 1000 is straight there (the cap) */
    struct {
        int n;
        double rho, r, want;
    } cases[] = {
        {1, MA_FLOW_RHO_UNSET, -5, -5},   /* none yet: any */
        {2, -5, 3, 3},        /* convex replaces concave */
        {3, 3, -1, 3},        /* concave never replaces convex */
        {4, 3, 2, 2},         /* tighter convex */
        {5, 3, 4, 3},         /* looser convex */
        {6, -5, -2, -2},      /* tighter concave */
        {7, -2, -5, -2},      /* looser concave */
        {8, 1000, 500, 500},
        {9, 500, 1000, 500},  /* flat never replaces a curvature */
        {10, MA_FLOW_RHO_UNSET, 1000, 1000},   /* flat: the cap, in proportion to the part */
        {11, -2, 1000, 1000},                  /* flat is convex */
        {12, MA_FLOW_RHO_UNSET, 5000, 1000},   /* flatter than the cap */
    };
    for (const auto &c : cases)
        for (double s : SIZES) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(s);
            ma_flow_job job{};
            job.flags = MA_FLOW_ON | MA_FLOW_ALONG_V;
            job.part_size = s;
            job.rho = c.rho >= MA_FLOW_RHO_UNSET ? c.rho : c.rho * s;
            vec3 fr[6] = {};
            fr[MA_FRAME_N] = {0, 0, 1};
            fr[MA_FRAME_SU] = {s, 0, 0};
            fr[MA_FRAME_SUU] = c.r == 1000 ? vec3{0, 0, 0} : vec3{0, 0, -s / c.r};
            fr[MA_FRAME_SV] = {0, 7 * s, 0};   /* the along partial: not read */
            ma_flow_curv_update(nullptr, &job, fr);
            EXPECT_NEAR(job.rho, c.want * s, 1e-12 * std::fabs(c.want * s));
            if (c.want == c.r && c.rho != c.r) {
                EXPECT_EQ(job.rho_du.x, s);
            }
            ma_flow_metric_update(&job, fr);
            EXPECT_EQ(job.metric, s);
        }
}

TEST(FlowStep, StepoverTable)
{
    struct {
        int n;
        bool scallop;
        double R, h, rho, want;
    } cases[] = {
        {1, true, 0.25, 0.001, MA_FLOW_RHO_UNSET, 0.044676615807377355},   /* flat: 2 sqrt((2R - h) h) */
        {2, true, 0.25, 0.001, -MA_FLOW_RHO_UNSET, 0.044676615807377355},  /* flat either sign */
        {3, true, 0.1, 0.3, MA_FLOW_RHO_UNSET, 0.15},                      /* h > 2R: 1.5 R */
        {4, true, 0, 0.01, MA_FLOW_RHO_UNSET, 0.01},                       /* flat end mill: h */
        {5, false, 0.25, 0.2, -1, 0.2},                        /* step-over given */
        {6, true, 0.25, 0.25, -0.25, 0.25},                    /* concave, D = 0: a */
        {7, true, 0.1, 0.25, -1, 1},                           /* concave, h > 2R: a */
        {8, true, 0.1, 0.001, -1, 0.02975037572283511},        /* concave */
        {9, true, 0.1, 0.001, 1, 0.026884434552351958},        /* convex */
        {10, true, 0.1, 0.5, 1, 0.5},                          /* convex, E < 0: h */
        {11, true, 0.25, 0.001, 1000, 0.044671009927869421},   /* the flat cap as a radius */
    };
    for (const auto &c : cases)
        for (double s : SIZES) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(s);
            ma_flow_job job{};
            job.flags = MA_FLOW_ON | (c.scallop ? MA_FLOW_SCALLOP : 0u);
            /* the flat markers are not lengths: they stay; the cap is one */
            bool marker = std::fabs(c.rho) >= MA_FLOW_RHO_FLAT;
            job.corner_radius = c.R * s;
            job.step_value = c.h * s;
            job.rho = marker ? c.rho : c.rho * s;
            EXPECT_NEAR(ma_flow_stepover(&job), c.want * s, 1e-12 * c.want * s);
        }
    for (double s : SIZES) {
        /* crown and height negligible beside the corner: h */
        ma_flow_job job{};
        job.rho = 0;
        job.corner_radius = 0.1 * s;
        job.step_value = 1e-12 * s;
        EXPECT_EQ(ma_flow_scallop_step(&job), 1e-12 * s);
    }
    EXPECT_EQ(ma_flow_dparam(4, 2), 0.5);
    EXPECT_EQ(ma_flow_dlen(4, 0.5), 2);
    EXPECT_EQ(ma_flow_in_range(0, 0.5, 1), 1);
    EXPECT_EQ(ma_flow_in_range(1, 0.5, 0), 1);
    EXPECT_EQ(ma_flow_in_range(0, 1, 1), 0);
    EXPECT_EQ(ma_flow_in_range(0, -0.1, 1), 0);
}

/* The scallop two ball positions a surface length L apart leave on the
** cross-section across the passes: a circle of signed radius rho (0 a
** line), the ball of radius R rolling on it. */
static double exact_scallop(double L, double rho, double R)
{
    if (rho == 0)
        return R - std::sqrt(R * R - L * L / 4);
    if (rho > 0) {
        double c = rho + R, f = L / rho / 2;
        return c * std::cos(f) - std::sqrt(R * R - c * c * std::sin(f) * std::sin(f)) - rho;
    }
    double a = -rho, c = a - R, f = L / a / 2;
    return a - (c * std::cos(f) + std::sqrt(R * R - c * c * std::sin(f) * std::sin(f)));
}

/* The step-over formula near its guards: a hollow just wider than the
** corner and a sharp crown. Each guard once took a fixed length, so at
** size 1e-3 the hollow's step came out as its radius (a scallop 1.34
** times the height asked) and the crown's as the height; the step scales
** with the sizes and leaves no more than the scallop asked on the exact
** cross-section. */
TEST(FlowStep, ScallopStepScalesNearItsGuards)
{
    struct {
        int n;
        double R, h, rho;   /* at size 1 */
    } cases[] = {
        {1, 0.1, 0.001, -0.11},    /* hollow 1.1 R */
        {2, 0.1, 0.001, -0.102},   /* hollow 1.02 R */
        {3, 0.1, 0.001, 0.01},     /* crown of R / 10 */
        {4, 0.1, 0.0001, 0.002},   /* crown of R / 50 */
        {5, 0.05, 0.0005, -0.5},   /* away from both */
    };
    for (const auto &c : cases) {
        double at1 = 0;
        for (double s : {1.0, 1e-3, 1e3}) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(s);
            ma_flow_job job{};
            job.flags = MA_FLOW_ON | MA_FLOW_SCALLOP;
            job.corner_radius = c.R * s;
            job.step_value = c.h * s;
            job.rho = c.rho * s;
            double L = ma_flow_stepover(&job);
            if (s == 1.0)
                at1 = L;
            EXPECT_NEAR(L / s, at1, 1e-9 * at1);
            /* near the guards the formula is cautious (down to 0.6 % of
            ** the height on the sharpest crown), never over */
            EXPECT_GT(L, 0.0);
            EXPECT_LE(exact_scallop(L, c.rho * s, c.R * s) / (c.h * s), 1 + 1e-6);
        }
    }
}

TEST_F(FlowDesign, ScallopOfTheComputedStep)
{
    struct {
        int n;
        FIX_KIND kind;
        bool along_v;
        double R, h;      /* at size 1 */
    } cases[] = {
        {1, FIX_PLANE, true, 0.1, 0.001},    {2, FIX_CYL_OUT, true, 0.1, 0.001}, {3, FIX_CYL_IN, true, 0.1, 0.001},
        {4, FIX_SPHERE, false, 0.1, 0.001},  {5, FIX_CYL_OUT, true, 0.3, 0.002}, {6, FIX_CYL_IN, true, 0.3, 0.002},
        {7, FIX_SPHERE, false, 0.25, 0.0005},
    };
    for (const auto &c : cases)
        for (double s : SIZES) {
            fix_ptr f = make_nurbs(c.kind, s);
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(f->name + " " + std::to_string(s));
            ma_flow_job job;
            job_setup(&job, *f, c.along_v, c.h * s, true, c.R * s);
            job.u = 0.5 * f->range[2];
            job.v = 0.5 * f->range[3];
            double L = 0;
            ASSERT_EQ(ma_flow_first_step(&f->obj, &job, &L), 0);
            double rho = c.along_v ? f->rho_u : f->rho_v;
            double sc = exact_scallop(L, c.kind == FIX_PLANE ? 0 : rho, c.R * s);
            double ratio = sc / (c.h * s);
            std::printf("scallop case %d %s size %g: step %.6g, scallop/h %.6f\n", c.n, f->name.c_str(), s, L, ratio);
            EXPECT_LE(ratio, 1 + 1e-9);
            EXPECT_GE(ratio, 0.9);
        }
}

TEST_F(FlowDesign, AcrossStepsToTheEnd)
{
    /* plane across u (length 2s per unit) and the cylinder around (u over
    ** four spans, speed varying): full steps of length L, the last on the
    ** across end with its length scaled, then 8 */
    struct {
        int n;
        FIX_KIND kind;
        double L;        /* at size 1 */
        double sign;
    } cases[] = {
        {1, FIX_PLANE, 0.3, 1}, {2, FIX_PLANE, 0.3, -1}, {3, FIX_CYL_OUT, 0.7, 1},
        {4, FIX_CYL_IN, 0.7, -1}, {5, FIX_SPHERE, 0.4, 1},
    };
    for (const auto &c : cases)
        for (double s : SIZES) {
            fix_ptr f = make_nurbs(c.kind, s);
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(f->name + " " + std::to_string(s));
            ma_flow_job job;
            job_setup(&job, *f, true, c.L * s, false, 0);
            job.v = 0.5 * f->range[3];
            if (c.sign < 0) {
                std::swap(job.across_start, job.across_end);
                job.across_sign = -1;
                job.u = job.across_start;
            }
            double prev = job.u, len = 0, worst = 1;
            int passes = 0, rc = 0;
            while ((rc = ma_flow_step_across(&f->obj, &job, &len)) == 0) {
                ASSERT_LT(++passes, 100);
                double now = job.u;
                ASSERT_GT((now - prev) * c.sign, 0.0);
                /* the surface length between the passes */
                double arc = 0;
                for (int k = 0; k < 400; k++)
                    arc += vdist(point_at(*f, prev + (now - prev) * k / 400, job.v),
                                 point_at(*f, prev + (now - prev) * (k + 1) / 400, job.v));
                if (c.kind == FIX_PLANE) {
                    EXPECT_NEAR(arc, len, 1e-9 * len);
                } else {
                    /* the speed of a rational arc varies by 17 % between
                    ** its ends and its middle: the step asked still bounds
                    ** the surface between the passes everywhere along them */
                    double widest = 0;
                    for (int a = 0; a <= 8; a++) {
                        double at = f->range[1] + (f->range[3] - f->range[1]) * a / 8, w = 0;
                        for (int k = 0; k < 400; k++)
                            w += vdist(point_at(*f, prev + (now - prev) * k / 400, at),
                                       point_at(*f, prev + (now - prev) * (k + 1) / 400, at));
                        widest = std::max(widest, w);
                    }
                    EXPECT_LE(widest, c.L * s * (1 + 1e-6));
                    EXPECT_GE(arc, len / 1.18);
                    worst = std::max(worst, widest / (c.L * s));
                }
                if (now != job.across_end)
                    EXPECT_NEAR(len, c.L * s, 1e-9 * c.L * s);
                else
                    EXPECT_LE(len, c.L * s * (1 + 1e-9));   /* the last, scaled to what was stepped */
                /* the walk of the pass keeps the metric and curvature */
                for (int k = 0; k <= 8; k++) {
                    vec3 fr[6];
                    vec2 uv{job.u, f->range[1] + (f->range[3] - f->range[1]) * k / 8};
                    ma_flow_eval(&f->obj, &uv, fr);
                    ma_flow_metric_update(&job, fr);
                    ma_flow_curv_update(&f->obj, &job, fr);
                }
                prev = now;
            }
            if (c.kind != FIX_PLANE)
                std::printf("across case %d %s size %g: %d passes, largest spacing / step %.4f\n", c.n,
                            f->name.c_str(), s, passes, worst);
            EXPECT_EQ(rc, MA_FLOW_STEP_END);
            EXPECT_EQ(job.u, job.across_end);
            EXPECT_EQ(len, 0.0);
            EXPECT_GE(passes, 2);
        }
}

TEST_F(FlowDesign, AcrossEndBeyondTheSurfaceEnds)
{
    /* an across end outside the parameter range: the steps stop at the
    ** surface's edge and the range is reported used up, never a pass
    ** repeated at the edge */
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        fix_ptr f = make_nurbs(FIX_PLANE, s);
        ma_flow_job job;
        job_setup(&job, *f, true, 0.3 * s, false, 0);
        job.across_end = 1.5;
        double len = 0, last = -1;
        int passes = 0, rc;
        while ((rc = ma_flow_step_across(&f->obj, &job, &len)) == 0) {
            ASSERT_LT(++passes, 50);
            EXPECT_GT(job.u, last);
            EXPECT_GT(len, 0.0);
            last = job.u;
        }
        EXPECT_EQ(rc, MA_FLOW_STEP_END);
        EXPECT_NEAR(last, 1.0, 1e-7);
    }
}

TEST_F(FlowDesign, ZeroStepIsRefused)
{
    /* step value 0, scallop height 0, NaN: never "moved" with the across
    ** value standing still */
    struct {
        int n;
        bool scallop;
        double h;
    } cases[] = {{1, false, 0}, {2, true, 0}, {3, false, -0.1}, {4, false, NAN}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        call_log.clear();
        fix_ptr f = make_nurbs(FIX_PLANE, 1);
        ma_flow_job job;
        job_setup(&job, *f, true, c.h, c.scallop, 0.1);
        double len = 1;
        EXPECT_EQ(ma_flow_step_across(&f->obj, &job, &len), -1);
        EXPECT_EQ(job.u, 0.0);
        EXPECT_EQ(len, 0.0);
        EXPECT_EQ(log_count("error 3060"), 1);
    }
}

TEST_F(FlowDesign, SamplingLeavesTheJobAsItWas)
{
    for (FIX_KIND k : {FIX_CYL_OUT, FIX_SADDLE})
        for (bool along_v : {true, false}) {
            fix_ptr f = make_nurbs(k, 1);
            SCOPED_TRACE(f->name);
            ma_flow_job job;
            job_setup(&job, *f, along_v, 0.01, true, 0.1);
            job.u = 0.3 * f->range[2] + 0.1;
            job.v = 0.7 * f->range[3];
            ma_flow_job before;
            std::memcpy(&before, &job, sizeof job);
            double st = 0;
            ASSERT_EQ(ma_flow_first_step(&f->obj, &job, &st), 0);
            EXPECT_EQ(std::memcmp(&before, &job, sizeof job), 0);
            EXPECT_GT(st, 0.0);
            /* the sampling itself: (u, v) bit for bit, the state filled */
            ASSERT_EQ(ma_flow_metric_init(&f->obj, &job), 0);
            EXPECT_EQ(std::memcmp(&before.u, &job.u, 2 * sizeof(double)), 0);
            EXPECT_LT(job.rho, MA_FLOW_RHO_UNSET);
            EXPECT_GT(job.metric, MA_FLOW_METRIC_UNSET);
            EXPECT_EQ(ma_flow_stepover(&job), st);
        }
}

TEST_F(FlowDesign, HollowTighterThanTheToolStaysInTheJob)
{
    /* inside a cylinder whose radius is below the tool's corner radius the
    ** plain offset gouges: the across radius the step-over took stays in
    ** the job, so the cut can warn where -rho < R */
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        fix_ptr f = make_nurbs(FIX_CYL_IN, s);
        ma_flow_job job;
        job_setup(&job, *f, true, 0.001 * s, true, 1.2 * s);
        job.u = 1.3;
        double st = 0;
        ASSERT_EQ(ma_flow_first_step(&f->obj, &job, &st), 0);
        ASSERT_EQ(ma_flow_metric_init(&f->obj, &job), 0);
        EXPECT_NEAR(job.rho, -0.8 * s, 1e-9 * s);
        EXPECT_LT(-job.rho, job.corner_radius);
        EXPECT_NEAR(job.rho_n.x * job.rho_n.x + job.rho_n.y * job.rho_n.y, 1, 1e-12);
        EXPECT_GT(vlen(job.rho_du), 0);
    }
}
