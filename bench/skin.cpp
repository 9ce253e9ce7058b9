/*
** skin.cpp -- skinning 40 sections of 200 cubic spans each, fitting one
** cubic through 100,000 points, and reducing 1,000 rational circles.
** When OpenCASCADE is installed the same sections, at the same parameters
** across them, go through the surface construction of its skinning
** (GeomFill_SectionGenerator and GeomFill_AppSurf, as its through-sections
** builder uses them, without the faces and edges that builder adds) and
** the same points (at the same parameters) through GeomAPI_Interpolate in
** the same run, timed in thread CPU seconds like ours. Both skins pass the
** same check, failing the row otherwise: every section at 2001 points
** within SKIN_TOL of its line across the surface. The reduction runs against
** a baseline that cuts each circle into uniformly halved cubic Hermite
** pieces until they pass the same check (every sample within TOLERANCE of
** the circle), and the control points of both are printed. Before timing,
** each result is checked once: the largest distance from the input.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "curves/curve.h"
#include "curves/n_derat.h"
#include "curves/n_join_list.h"
#include "display/math_consts.h"
#include "framework/mem.h"
#include "surfaces/skin.h"

#ifdef QX_HAVE_OCCT
#include <GeomAPI_Interpolate.hxx>
#include <GeomFill_AppSurf.hxx>
#include <GeomFill_Line.hxx>
#include <GeomFill_SectionGenerator.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Precision.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_HArray1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_HArray1OfPnt.hxx>
#endif

namespace {

const int NSEC   = 40;
const int NSPAN  = 200;
const int NCP    = NSPAN + 3;
const int NFIT   = 100000;
const int NCIRC  = 1000;
/* what both skins must pass: the peer's approximation is asked for it */
const double SKIN_TOL = 1e-6;

/* Section k: a wavy closed-looking band at height k, its waves shifting. */
nurbs_curve section(int k)
{
    nurbs_curve c;
    nurbs_curve_init(&c);
    nurbs_curve_alloc(&c, NCP, 4);
    c.order = 4;
    c.n     = NCP;
    for (int i = 0; i < 4; i++) {
        c.knots[i]       = 0.0;
        c.knots[NCP + i] = 1.0;
    }
    for (int i = 1; i < NSPAN; i++)
        c.knots[3 + i] = (double)i / NSPAN;
    double r = 10 + 2 * std::sin(0.3 * k);
    for (int i = 0; i < NCP; i++) {
        double a = 5.5 * i / NCP;
        double w = 1 + 0.05 * std::sin(0.4 * i + 0.2 * k);
        c.cps[i] = {r * w * std::cos(a), r * w * std::sin(a), 2.0 * k + 0.3 * std::sin(0.1 * i), 1};
    }
    c.t0 = 0.0;
    c.t1 = 1.0;
    return c;
}

std::vector<nurbs_curve> sections()
{
    std::vector<nurbs_curve> f;
    for (int k = 0; k < NSEC; k++)
        f.push_back(section(k));
    return f;
}

/* A wandering run whose steps vary by a factor of 100, chord parameters. */
const std::vector<nurbs_cp> &the_run()
{
    static std::vector<nurbs_cp> p;
    if (p.empty()) {
        double s = 0;
        for (int i = 0; i < NFIT; i++) {
            p.push_back({10 * std::cos(0.7 * s) + s, 10 * std::sin(0.5 * s), 3 * std::sin(1.3 * s), 1});
            s += 0.001 * (1.0 + 0.99 * std::sin(0.37 * i));
        }
    }
    return p;
}

const std::vector<double> &run_params()
{
    static std::vector<double> t;
    if (t.empty()) {
        const std::vector<nurbs_cp> &p = the_run();
        t.assign(p.size(), 0.0);
        for (size_t k = 1; k < p.size(); k++)
            t[k] = t[k - 1] + nurbs_pt_dist(&p[k - 1], &p[k]);
    }
    return t;
}

vec3 curve_at(const nurbs_curve &c, double t)
{
    vec3 o[1];
    nurbs_curve_eval(&c, t, 0, o);
    return o[0];
}

/* ---- skinning ---- */

/* The parameters across the sections both skins are given. */
const std::vector<double> &across()
{
    static std::vector<double> v;
    if (v.empty()) {
        std::vector<nurbs_curve> f = sections();
        double *p = nullptr;
        if (skin_params(f.data(), NSEC, &p) == 0)
            v.assign(p, p + NSEC);
        efree_any(p);
        nurbs_curves_free(NSEC, f.data());
    }
    return v;
}

int ours_skin(nurbs_surf *s)
{
    std::vector<nurbs_curve> f = sections();
    int rc = skin_curves(f.data(), NSEC, nullptr, 0, s, across().data(), 0, 0);
    nurbs_curves_free(NSEC, f.data());
    return rc;
}

/* The largest distance of every section, at 2001 points, from the
** surface's line at its parameter across: at(u, v) evaluates the surface. */
template <class F> double skin_deviation(F at)
{
    std::vector<nurbs_curve> f = sections();
    double                   dev = 0;
    for (int k = 0; k < NSEC; k++)
        for (int i = 0; i <= 2000; i++) {
            double u = (double)i / 2000;
            vec3   p = at(u, across()[(size_t)k]), q = curve_at(f[(size_t)k], u);
            dev = std::max(dev, v3_dist(&p, &q));
        }
    nurbs_curves_free(NSEC, f.data());
    return dev;
}

/* The check once a program: -1 refused, else the deviation. */
double skin_check_once()
{
    static double dev = -2;
    if (dev > -2)
        return dev;
    mem_init();
    nurbs_surf s;
    if (ours_skin(&s) != 0) {
        std::printf("skin: refused\n");
        return dev = -1;
    }
    dev = skin_deviation([&](double u, double v) {
        vec3 p;
        nurbs_surf_eval_derivs(&s, s.u_range[0] + u * (s.u_range[1] - s.u_range[0]), v, 0, &p);
        return p;
    });
    std::printf("ours: skin of %d sections of %d spans, %u x %u points, largest distance from "
                "the sections %.3g\n",
                NSEC, NSPAN, s.n_u, s.n_v, dev);
    nurbs_surf_free(&s);
    return dev;
}

const char *const skin_work = "40 sections at the same parameters across, every section within 1e-6 at 2001 points";

void BM_skin_sections(benchmark::State &st)
{
    bench_ratio_within(st, "skin_sections", skin_check_once(), SKIN_TOL, "not made", "largest distance from the sections");
    bench_ratio_clock clock;
    for (auto _ : st) {
        nurbs_surf s;
        if (ours_skin(&s) != 0)
            st.SkipWithError("refused");
        benchmark::DoNotOptimize(s.net);
        nurbs_surf_free(&s);
    }
    clock.note(st, "skin_sections", (double)st.iterations());
    st.SetItemsProcessed(st.iterations() * NSEC);
}
BENCHMARK(BM_skin_sections)->Unit(benchmark::kMillisecond);

/* ---- fitting ---- */

int ours_fit(nurbs_curve *c)
{
    const std::vector<nurbs_cp> &p = the_run();
    return fit_curve_breaks(p.data(), NFIT, nullptr, 0, run_params().data(), c, FIT_ALLOC);
}

/* what both fits must pass at every point */
const double FIT_TOL = 1e-9;
const char *const fit_work = "100000 points at the same parameters, every point within 1e-9";

/* The check once a program: -1 refused, else the deviation. */
double fit_check_once()
{
    static double dev = -2;
    if (dev > -2)
        return dev;
    mem_init();
    nurbs_curve c;
    if (ours_fit(&c) != 0) {
        std::printf("fit: refused\n");
        return dev = -1;
    }
    const std::vector<nurbs_cp> &p = the_run();
    const std::vector<double>   &t = run_params();
    dev = 0;
    for (int k = 0; k < NFIT; k++) {
        vec3 q = curve_at(c, t[(size_t)k]), d = {p[(size_t)k].x, p[(size_t)k].y, p[(size_t)k].z};
        dev = std::max(dev, v3_dist(&q, &d));
    }
    std::printf("ours: cubic through %d points, largest distance from the data %.3g\n", NFIT, dev);
    nurbs_curve_free(&c);
    return dev;
}

void fit_note_check(benchmark::State &st, const char *name, double dev)
{
    bench_ratio_within(st, name, dev, FIT_TOL, "not made", "largest distance from the data");
}

void BM_fit_points(benchmark::State &st)
{
    fit_note_check(st, "fit_points", fit_check_once());
    bench_ratio_clock clock;
    for (auto _ : st) {
        nurbs_curve c;
        if (ours_fit(&c) != 0)
            st.SkipWithError("refused");
        benchmark::DoNotOptimize(c.cps);
        nurbs_curve_free(&c);
    }
    clock.note(st, "fit_points", (double)st.iterations());
    st.SetItemsProcessed(st.iterations() * NFIT);
}
BENCHMARK(BM_fit_points)->Unit(benchmark::kMillisecond);

/* ---- reduction ---- */

/* Circle k: nine rational quadratic points, radius and centre varying. */
nurbs_curve circle(int k)
{
    const double h = std::sqrt(0.5);
    const double xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    const double knots[12] = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    double       r = 0.5 + 0.001 * k, cx = 0.01 * k, cy = -0.02 * k;
    nurbs_curve  c;
    nurbs_curve_init(&c);
    nurbs_curve_alloc(&c, 9, 3);
    c.order = 3;
    c.n     = 9;
    c.flags = NURBS_RATIONAL;
    memcpy(c.knots, knots, sizeof knots);
    for (int i = 0; i < 9; i++)
        c.cps[i] = {cx + r * xy[i][0], cy + r * xy[i][1], 0, (i & 1) ? h : 1.0};
    c.t0 = 0;
    c.t1 = 1;
    return c;
}

/* Radius, centre of circle k. */
void circle_geom(int k, double *r, double *cx, double *cy)
{
    *r  = 0.5 + 0.001 * k;
    *cx = 0.01 * k;
    *cy = -0.02 * k;
}

/* The baseline: cubic Hermite pieces on uniform steps of the rational
** curve's parameter, with its derivatives, the count doubled until the
** chain passes the reduction's own check against the curve. Control
** points of the chain returned. */
int baseline_reduce(int k, double tol)
{
    nurbs_curve c = circle(k), keep;
    nurbs_curve_copy(&keep, &c);
    nurbs_curve *mem = &c;
    curve_obj    obj{};
    int          points = 0;
    if (curve_init_from_data(&obj, CURVE_MEM_NURBS, &mem) != 0 || curve_open(&obj) != 0)
        return 0;
    std::vector<vec3>   P, T;
    std::vector<double> t;
    for (int pieces = 1; pieces <= (1 << 16) && !points; pieces *= 2) {
        P.resize((size_t)pieces + 1);
        T.resize((size_t)pieces + 1);
        t.resize((size_t)pieces + 1);
        for (int i = 0; i <= pieces; i++) {
            vec3 D[2];
            t[(size_t)i] = (double)i / pieces;
            nurbs_curve_eval(&keep, t[(size_t)i], 1, D);
            P[(size_t)i] = D[0];
            T[(size_t)i] = D[1];
        }
        nurbs_curve chain;
        if (hermite_curve_build(P.data(), T.data(), nullptr, t.data(), pieces + 1, &chain,
                                NURBS_JOIN_SCALE) != 0)
            break;
        if (nurbs_reparam(&chain, 0.0, 1.0) == 0 && approx_within_tol(&obj, &chain, tol))
            points = (int)chain.n;
        nurbs_curve_free(&chain);
    }
    curve_close(&obj);
    nurbs_curve_free(&keep);
    return points;
}

void reduce_check_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    mem_init();
    long   ours = 0, base = 0;
    double dev = 0;
    for (int k = 0; k < NCIRC; k++) {
        nurbs_curve c = circle(k);
        if (nurbs_curve_derationalise(&c) != 0) {
            std::printf("reduction: refused\n");
            return;
        }
        double r, cx, cy;
        circle_geom(k, &r, &cx, &cy);
        for (int i = 0; i <= 400; i++) {
            vec3 p = curve_at(c, c.t0 + (c.t1 - c.t0) * i / 400);
            dev    = std::max(dev, std::fabs(std::hypot(p.x - cx, p.y - cy) - r));
        }
        ours += c.n;
        base += baseline_reduce(k, tol_world);
        nurbs_curve_free(&c);
    }
    std::printf("reduction of %d circles: %ld control points (baseline halving %ld), largest "
                "distance from the circle %.3g (tolerance %.3g)\n",
                NCIRC, ours, base, dev, tol_world);
}

void BM_reduce_circles(benchmark::State &st)
{
    reduce_check_once();
    bench_ratio_clock clock;
    for (auto _ : st) {
        for (int k = 0; k < NCIRC; k++) {
            nurbs_curve c = circle(k);
            if (nurbs_curve_derationalise(&c) != 0)
                st.SkipWithError("refused");
            benchmark::DoNotOptimize(c.cps);
            nurbs_curve_free(&c);
        }
    }
    clock.note(st, "reduce_circles", (double)st.iterations());
    st.SetItemsProcessed(st.iterations() * NCIRC);
}
BENCHMARK(BM_reduce_circles)->Unit(benchmark::kMillisecond);

void BM_reduce_circles_halving(benchmark::State &st)
{
    reduce_check_once();
    bench_ratio_clock clock;
    for (auto _ : st)
        for (int k = 0; k < NCIRC; k++)
            benchmark::DoNotOptimize(baseline_reduce(k, tol_world));
    clock.note(st, "reduce_halving", (double)st.iterations());
    st.SetItemsProcessed(st.iterations() * NCIRC);
}
BENCHMARK(BM_reduce_circles_halving)->Unit(benchmark::kMillisecond);

const int halving_pair = bench_ratio_pair("reduce_circles", "reduce_halving");

#ifdef QX_HAVE_OCCT
Handle(Geom_BSplineCurve) occt_bspline(const nurbs_curve &c)
{
    TColgp_Array1OfPnt P(1, (int)c.n);
    for (uint32_t i = 0; i < c.n; i++)
        P.SetValue((int)i + 1, gp_Pnt(c.cps[i].x, c.cps[i].y, c.cps[i].z));
    std::vector<double> k;
    std::vector<int>    m;
    for (uint32_t i = 0; i < c.n + c.order; i++) {
        if (!k.empty() && c.knots[i] == k.back())
            m.back()++;
        else {
            k.push_back(c.knots[i]);
            m.push_back(1);
        }
    }
    TColStd_Array1OfReal    K(1, (int)k.size());
    TColStd_Array1OfInteger M(1, (int)m.size());
    for (size_t i = 0; i < k.size(); i++) {
        K.SetValue((int)i + 1, k[i]);
        M.SetValue((int)i + 1, m[i]);
    }
    return new Geom_BSplineCurve(P, K, M, (int)c.order - 1);
}

/* The peer's skin as its through-sections builder makes it: compatible
** sections, then the approximation across them, here at the parameters
** ours is given, to SKIN_TOL. */
Handle(Geom_BSplineSurface) occt_skin()
{
    std::vector<nurbs_curve>  f = sections();
    GeomFill_SectionGenerator gen;
    for (const nurbs_curve &c : f)
        gen.AddCurve(occt_bspline(c));
    nurbs_curves_free(NSEC, f.data());
    Handle(TColStd_HArray1OfReal) v = new TColStd_HArray1OfReal(1, NSEC);
    for (int k = 0; k < NSEC; k++)
        v->SetValue(k + 1, across()[(size_t)k]);
    gen.SetParam(v);
    gen.Perform(Precision::PConfusion());
    Handle(GeomFill_Line) line = new GeomFill_Line(NSEC);
    GeomFill_AppSurf      app(2, 8, SKIN_TOL, SKIN_TOL, 0, Standard_True);
    app.SetContinuity(GeomAbs_C2);
    app.Perform(line, gen, Standard_True);
    if (!app.IsDone())
        return Handle(Geom_BSplineSurface)();
    return new Geom_BSplineSurface(app.SurfPoles(), app.SurfWeights(), app.SurfUKnots(), app.SurfVKnots(),
                                   app.SurfUMults(), app.SurfVMults(), app.UDegree(), app.VDegree());
}

double occt_skin_check_once()
{
    static double dev = -2;
    if (dev > -2)
        return dev;
    mem_init();
    Handle(Geom_BSplineSurface) sh = occt_skin();
    if (sh.IsNull()) {
        std::printf("OpenCASCADE skin: not done\n");
        return dev = -1;
    }
    dev = skin_deviation([&](double u, double v) {
        gp_Pnt p = sh->Value(u, v);
        return vec3{p.X(), p.Y(), p.Z()};
    });
    std::printf("OpenCASCADE skin: %d x %d poles, largest distance from the sections %.3g\n", sh->NbUPoles(),
                sh->NbVPoles(), dev);
    return dev;
}

void BM_occt_skin_surface(benchmark::State &st)
{
    bench_ratio_within(st, "occt_skin_surface", occt_skin_check_once(), SKIN_TOL, "not made",
                       "largest distance from the sections");
    bench_ratio_clock clock;
    for (auto _ : st) {
        Handle(Geom_BSplineSurface) sh = occt_skin();
        if (sh.IsNull())
            st.SkipWithError("not done");
        benchmark::DoNotOptimize(sh.get());
    }
    clock.note(st, "occt_skin_surface", (double)st.iterations());
    st.SetItemsProcessed(st.iterations() * NSEC);
}
BENCHMARK(BM_occt_skin_surface)->Unit(benchmark::kMillisecond);

Handle(Geom_BSplineCurve) occt_fit()
{
    const std::vector<nurbs_cp> &p = the_run();
    const std::vector<double>   &t = run_params();
    Handle(TColgp_HArray1OfPnt)   P = new TColgp_HArray1OfPnt(1, NFIT);
    Handle(TColStd_HArray1OfReal) T = new TColStd_HArray1OfReal(1, NFIT);
    for (int i = 0; i < NFIT; i++) {
        P->SetValue(i + 1, gp_Pnt(p[(size_t)i].x, p[(size_t)i].y, p[(size_t)i].z));
        T->SetValue(i + 1, t[(size_t)i]);
    }
    GeomAPI_Interpolate in(P, T, Standard_False, 1e-12);
    in.Perform();
    return in.IsDone() ? in.Curve() : Handle(Geom_BSplineCurve)();
}

double occt_fit_check_once()
{
    static double dev = -2;
    if (dev > -2)
        return dev;
    Handle(Geom_BSplineCurve) c = occt_fit();
    if (c.IsNull()) {
        std::printf("OpenCASCADE interpolation: not done\n");
        return dev = -1;
    }
    const std::vector<nurbs_cp> &p = the_run();
    const std::vector<double>   &t = run_params();
    dev = 0;
    for (int k = 0; k < NFIT; k++)
        dev = std::max(dev, c->Value(t[(size_t)k]).Distance(gp_Pnt(p[(size_t)k].x, p[(size_t)k].y, p[(size_t)k].z)));
    std::printf("OpenCASCADE interpolation through %d points: largest distance from the data %.3g\n", NFIT, dev);
    return dev;
}

void BM_occt_interpolate(benchmark::State &st)
{
    fit_note_check(st, "occt_interpolate", occt_fit_check_once());
    bench_ratio_clock clock;
    for (auto _ : st) {
        Handle(Geom_BSplineCurve) c = occt_fit();
        if (c.IsNull())
            st.SkipWithError("not done");
        benchmark::DoNotOptimize(c.get());
    }
    clock.note(st, "occt_interpolate", (double)st.iterations());
    st.SetItemsProcessed(st.iterations() * NFIT);
}
BENCHMARK(BM_occt_interpolate)->Unit(benchmark::kMillisecond);

const int occt_pairs = (bench_ratio_pair("skin_sections", "occt_skin_surface", skin_work),
                        bench_ratio_pair("fit_points", "occt_interpolate", fit_work), 0);
#else
const int no_peer = (std::printf("skin: built without OpenCASCADE (libocct-modeling-algorithms-dev): "
                                 "no skinning or interpolation to compare with\n"),
                     0);
#endif

}  // namespace
