/*
** sweep.cpp -- a circle of radius 2 swept along a 3-D cubic spline of six
** points (about 60 long, turning through every direction). Before timing,
** the sweep's largest miss of the tube (the distance of 61 x 61 surface
** points from the spine, less the radius) is printed once. With OpenCASCADE
** installed the same circle is piped along the same spline by its pipe
** builder (which also wraps its surface in a face), timed beside the sweep
** in thread CPU seconds and checked the same way; a side whose miss passes
** the system tolerance fails its row.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_ratio.h"
#include "curves/n_util.h"
#include "display/math_consts.h"
#include "framework/mem.h"
#include "surfaces/sweep.h"

#ifdef QX_HAVE_OCCT
#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepOffsetAPI_MakePipe.hxx>
#include <BRepTools.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#endif

namespace {

constexpr double SW_R = 2.0;
/* the largest miss of the tube of each side, -1 not made */
double sw_miss = -1;
#ifdef QX_HAVE_OCCT
double sw_peer_miss = -1;
#endif
const char *const same_work = "the same circle along the same spine, 61 x 61 points a surface within the system "
                              "tolerance of the tube";

void sw_note_check(benchmark::State &st, const char *name, double miss)
{
    bench_ratio_within(st, name, miss, tol_world, "not made", "largest miss of the tube");
}

/* The spine and the circle, kept outside the per-command pool that every
** run renews; curves made from them for each run. */
struct sw_def {
    uint32_t              order;
    std::vector<double>   knots;
    std::vector<nurbs_cp> cps;
    int                   rational;
};
sw_def      sw_spine_def, sw_circle_def;
nurbs_curve sw_spine;   /* for the checks, made before the timing */
vec3        sw_p0, sw_d0;
std::vector<vec3>   sw_samples;   /* the spine densely, for the nearest point */
std::vector<double> sw_params;

nurbs_curve sw_curve(const sw_def &d)
{
    nurbs_curve c;
    nurbs_curve_init(&c);
    nurbs_curve_alloc(&c, (uint32_t)d.cps.size(), d.order);
    c.order = d.order;
    c.n     = (uint32_t)d.cps.size();
    std::copy(d.knots.begin(), d.knots.end(), c.knots);
    std::copy(d.cps.begin(), d.cps.end(), c.cps);
    c.flags = d.rational ? NURBS_RATIONAL : 0;
    c.t0    = d.knots[d.order - 1];
    c.t1    = d.knots[d.cps.size()];
    return c;
}

void sw_make()
{
    const vec3 pts[6] = {{0, 0, 0}, {15, 5, 10}, {25, 20, -5}, {35, 5, 15}, {50, 15, 5}, {60, 0, 20}};
    sw_spine_def.order = 4;
    sw_spine_def.knots = {0, 0, 0, 0, 20, 40, 60, 60, 60, 60};
    for (const vec3 &p : pts)
        sw_spine_def.cps.push_back(nurbs_cp{p.x, p.y, p.z, 1});
    sw_spine = sw_curve(sw_spine_def);
    vec3 pd[2];
    nurbs_curve_eval(&sw_spine, 0, 1, pd);
    sw_p0 = pd[0];
    sw_d0 = pd[1];
    v3_unit(&sw_d0);
    /* the circle in the spine's normal plane at its start */
    vec3 U, V;
    v3_arbitrary_axis(&U, &sw_d0);
    v3_cross(&V, &sw_d0, &U);
    v3_unit(&U);
    v3_unit(&V);
    const double h        = std::sqrt(0.5);
    const double xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    sw_circle_def.order    = 3;
    sw_circle_def.knots    = {0, 0, 0, .25, .25, .5, .5, .75, .75, 1, 1, 1};
    sw_circle_def.rational = 1;
    for (int i = 0; i < 9; i++) {
        double x = SW_R * xy[i][0], y = SW_R * xy[i][1];
        sw_circle_def.cps.push_back(nurbs_cp{sw_p0.x + x * U.x + y * V.x, sw_p0.y + x * U.y + y * V.y,
                                             sw_p0.z + x * U.z + y * V.z, (i & 1) ? h : 1.0});
    }
    for (int i = 0; i <= 6000; i++) {
        double t = 60.0 * i / 6000;
        vec3   p;
        nurbs_curve_eval(&sw_spine, t, 0, &p);
        sw_samples.push_back(p);
        sw_params.push_back(t);
    }
}

/* Distance of p from the spine: the nearest sample, then Newton on the
** foot point. */
double sw_dist(const vec3 &p)
{
    size_t best = 0;
    double bd   = 1e300;
    for (size_t i = 0; i < sw_samples.size(); i++) {
        double d = v3_dist(&p, &sw_samples[i]);
        if (d < bd)
            bd = d, best = i;
    }
    double t = sw_params[best];
    for (int it = 0; it < 20; it++) {
        vec3 c[3];
        nurbs_curve_eval(&sw_spine, t, 2, c);
        vec3   r    = {c[0].x - p.x, c[0].y - p.y, c[0].z - p.z};
        double f    = v3_dot(&r, &c[1]);
        double fp   = v3_dot(&c[1], &c[1]) + v3_dot(&r, &c[2]);
        double step = fp != 0 ? f / fp : 0;
        t           = std::clamp(t - step, 0.0, 60.0);
        if (std::fabs(step) < 1e-14)
            break;
    }
    vec3 q;
    nurbs_curve_eval(&sw_spine, t, 0, &q);
    return v3_dist(&p, &q);
}

int sw_ours(nurbs_surf *S)
{
    nurbs_curve spine = sw_curve(sw_spine_def);
    section_rec sec{};
    sec.curve = sw_curve(sw_circle_def);
    sec.pos      = sw_p0;
    uint32_t   n = 1;
    sweep_opts o{0, SWEEP_RAIL_NEAREST, 0};
    int        rc = sweep_surface(&spine, nullptr, &sec, &n, &o, S);
    nurbs_curve_free(&sec.curve);
    nurbs_curve_free(&spine);
    return rc;
}

#ifdef QX_HAVE_OCCT
Handle(Geom_BSplineCurve) sw_occt_spine()
{
    TColgp_Array1OfPnt poles(1, 6);
    for (int i = 0; i < 6; i++)
        poles.SetValue(i + 1, gp_Pnt(sw_spine_def.cps[i].x, sw_spine_def.cps[i].y, sw_spine_def.cps[i].z));
    TColStd_Array1OfReal    kk(1, 4);
    TColStd_Array1OfInteger mm(1, 4);
    const double            k[4] = {0, 20, 40, 60};
    const int               m[4] = {4, 1, 1, 4};
    for (int i = 0; i < 4; i++)
        kk.SetValue(i + 1, k[i]), mm.SetValue(i + 1, m[i]);
    return new Geom_BSplineCurve(poles, kk, mm, 3);
}

TopoDS_Shape sw_peer()
{
    TopoDS_Wire spine   = BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(sw_occt_spine()));
    gp_Circ     c(gp_Ax2(gp_Pnt(sw_p0.x, sw_p0.y, sw_p0.z), gp_Dir(sw_d0.x, sw_d0.y, sw_d0.z)), SW_R);
    TopoDS_Wire profile = BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(c));
    BRepOffsetAPI_MakePipe pipe(spine, profile);
    pipe.Build();
    return pipe.IsDone() ? pipe.Shape() : TopoDS_Shape();
}
#endif

void sw_up()
{
    static bool once = [] {
        mem_init();
        sw_make();
        nurbs_surf S;
        nurbs_surf_init(&S);
        int    rc    = sw_ours(&S);
        double worst = 0;
        for (int i = 0; rc == 0 && i <= 60; i++)
            for (int j = 0; j <= 60; j++) {
                vec3 p;
                nurbs_surf_eval_derivs(&S, S.u_range[0] + (S.u_range[1] - S.u_range[0]) * i / 60,
                                       S.v_range[0] + (S.v_range[1] - S.v_range[0]) * j / 60, 0, &p);
                worst = std::max(worst, std::fabs(sw_dist(p) - SW_R));
            }
        /* at the spine parameters where the sweep was sampled (its v
        ** knots) against in between */
        double at_knots = 0;
        for (uint32_t k = S.order_v - 1; rc == 0 && k <= S.n_v; k++)
            for (int i = 0; i <= 60; i++) {
                vec3 p;
                nurbs_surf_eval_derivs(&S, S.u_range[0] + (S.u_range[1] - S.u_range[0]) * i / 60,
                                       S.knots_v[k], 0, &p);
                at_knots = std::max(at_knots, std::fabs(sw_dist(p) - SW_R));
            }
        std::printf("sweep: result %d, net %u x %u, largest miss of the tube %.3g (radius %.0f), "
                    "%.3g at its v knots\n",
                    rc, S.n_u, S.n_v, worst, SW_R, at_knots);
        sw_miss = rc == 0 ? worst : -1;
        nurbs_surf_free(&S);
#ifdef QX_HAVE_OCCT
        TopoDS_Shape pipe  = sw_peer();
        double       pworst = 0;
        int          faces  = 0;
        for (TopExp_Explorer ex(pipe, TopAbs_FACE); ex.More(); ex.Next()) {
            TopoDS_Face         f = TopoDS::Face(ex.Current());
            BRepAdaptor_Surface a(f);
            double              u0, u1, v0, v1;
            BRepTools::UVBounds(f, u0, u1, v0, v1);
            faces++;
            for (int i = 0; i <= 60; i++)
                for (int j = 0; j <= 60; j++) {
                    gp_Pnt q = a.Value(u0 + (u1 - u0) * i / 60, v0 + (v1 - v0) * j / 60);
                    pworst   = std::max(pworst, std::fabs(sw_dist({q.X(), q.Y(), q.Z()}) - SW_R));
                }
        }
        std::printf("peer pipe: %d face(s), largest miss of the tube %.3g\n", faces, pworst);
        sw_peer_miss = faces ? pworst : -1;
#endif
        mem_renew_main_pool();   /* the runs make their own curves */
        return true;
    }();
    (void)once;
}

void BM_sweep(benchmark::State &st)
{
    sw_up();
    sw_note_check(st, "sweep", sw_miss);
    bench_ratio_clock clock;
    for (auto _ : st) {
        nurbs_surf S;
        nurbs_surf_init(&S);
        benchmark::DoNotOptimize(sw_ours(&S));
        nurbs_surf_free(&S);
        mem_renew_main_pool();
    }
    clock.note(st, "sweep", (double)st.iterations());
}
BENCHMARK(BM_sweep)->Unit(benchmark::kMillisecond);

#ifdef QX_HAVE_OCCT
void BM_peer_pipe(benchmark::State &st)
{
    sw_up();
    sw_note_check(st, "peer pipe", sw_peer_miss);
    bench_ratio_clock clock;
    for (auto _ : st) {
        TopoDS_Shape s = sw_peer();
        benchmark::DoNotOptimize(s);
    }
    clock.note(st, "peer pipe", (double)st.iterations());
}
BENCHMARK(BM_peer_pipe)->Unit(benchmark::kMillisecond);
const int sw_paired = bench_ratio_pair("sweep", "peer pipe", same_work);
#endif

} // namespace
