/*
** knot_compat.cpp -- bringing a set of curves onto one order and one knot
** vector, as lofting through sections does: 100 cubic curves of 1,000
** spans each on [0, 1000], neighbouring curves' knots within the merge
** distance of each other (jittered by up to 2e-4), polygons about 1 unit
** per span so that arc length and parameter run alike. The system's
** nurbs_make_compatible (tolerance 0.001) and, when OpenCASCADE is
** installed, its GeomFill_Profiler::Perform with the same tolerance run on
** the same curves in the same program, both timed in thread CPU seconds
** around the call alone (the copies of the input made outside it). Before
** timing, each result is checked once and printed, failing its row
** otherwise: every curve on the one common knot vector, and every curve
** within TOL of its original at 20 points a span (the knot count is
** printed beside it).
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "curves/knot_avg.h"
#include "curves/n_util.h"
#include "framework/mem.h"

#ifdef QX_HAVE_OCCT
#include <GeomFill_Profiler.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#endif

namespace {

const int    NCURVES = 100;
const int    NSPANS  = 1000;
const int    NPTS    = NSPANS + 3;
const double TOL     = 0.001;
const char *const same_work = "the same 100 curves at tolerance 1e-3, one knot vector, each within 1e-3 of its "
                              "original at 20001 points";

struct compat_set {
    std::vector<std::vector<double>>   knots;   /* clamped, order 4 */
    std::vector<std::vector<nurbs_cp>> cps;

    compat_set()
    {
        std::mt19937                           rng(146);
        std::uniform_real_distribution<double> jit(-2e-4, 2e-4), wob(-0.2, 0.2);
        for (int c = 0; c < NCURVES; c++) {
            std::vector<double> k(4, 0.0);
            for (int i = 1; i < NSPANS; i++)
                k.push_back(i + jit(rng));
            k.insert(k.end(), 4, (double)NSPANS);
            knots.push_back(k);
            std::vector<nurbs_cp> P;
            for (int i = 0; i < NPTS; i++)
                P.push_back({(double)i, 10.0 * c + wob(rng), 0.5 * std::sin(0.01 * i * (c + 1)), 1});
            cps.push_back(P);
        }
    }
};

const compat_set &the_set()
{
    static compat_set s;
    return s;
}

void qx_set_make(std::vector<nurbs_curve> &set)
{
    const compat_set &s = the_set();
    set.assign(NCURVES, nurbs_curve{});
    for (int c = 0; c < NCURVES; c++) {
        nurbs_curve &w = set[(size_t)c];
        nurbs_curve_init(&w);
        nurbs_curve_alloc(&w, NPTS, 4);
        w.order = 4;
        w.n     = NPTS;
        memcpy(w.knots, s.knots[(size_t)c].data(), (NPTS + 4) * sizeof(double));
        memcpy(w.cps, s.cps[(size_t)c].data(), NPTS * sizeof(nurbs_cp));
        w.t0 = 0;
        w.t1 = NSPANS;
    }
}

void qx_set_free(std::vector<nurbs_curve> &set)
{
    for (nurbs_curve &c : set)
        nurbs_curve_free(&c);
}

/* The original curve c at t against the result at t mapped onto [0, L]. */
double qx_shape_change(const nurbs_curve *res, int c)
{
    const compat_set &s = the_set();
    nurbs_curve       o;
    nurbs_curve_init(&o);
    o.order     = 4;
    o.n         = NPTS;
    o.knots     = const_cast<double *>(s.knots[(size_t)c].data());
    o.cps       = const_cast<nurbs_cp *>(s.cps[(size_t)c].data());
    double L    = res->knots[res->n], dev = 0;
    for (int i = 0; i <= 20 * NSPANS; i++) {
        double t = (double)i / 20;
        vec3   a, b;
        nurbs_curve_eval(&o, t, 0, &a);
        nurbs_curve_eval(res, t * L / NSPANS, 0, &b);
        dev = std::max(dev, std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                                      (a.z - b.z) * (a.z - b.z)));
    }
    return dev;
}

/* The check once a program: -1 refused or not on one knot vector, else
** the largest shape change. */
double qx_check_once()
{
    static double res = -2;
    if (res > -2)
        return res;
    std::vector<nurbs_curve> set;
    qx_set_make(set);
    uint8_t flags = 0;
    if (nurbs_make_compatible(set.data(), NCURVES, &flags) != 0) {
        std::printf("system: nurbs_make_compatible failed\n");
        qx_set_free(set);
        return res = -1;
    }
    int    one = 1;
    double dev = 0;
    for (int c = 0; c < NCURVES; c++) {
        one = one && set[(size_t)c].n == set[0].n &&
              memcmp(set[(size_t)c].knots, set[0].knots, (set[0].n + 4) * sizeof(double)) == 0;
        dev = std::max(dev, qx_shape_change(&set[(size_t)c], c));
    }
    int distinct = 0;
    for (uint32_t i = 0; i + 1 < set[0].n + 4; i++)
        distinct += set[0].knots[i] != set[0].knots[i + 1];
    std::printf("system: order %u, %u poles, %u knots (%d distinct), one knot vector bit for "
                "bit: %s, largest shape change %.3g\n",
                set[0].order, set[0].n, set[0].n + set[0].order, distinct + 1, one ? "yes" : "no",
                dev);
    qx_set_free(set);
    return res = one ? dev : -1;
}

void note_check(benchmark::State &st, const char *name, double dev)
{
    bench_ratio_within(st, name, dev, TOL, "not on one knot vector", "largest shape change");
}

void BM_make_compatible(benchmark::State &st)
{
    mem_init();
    note_check(st, "make_compatible", qx_check_once());
    double cpu = 0;
    for (auto _ : st) {
        st.PauseTiming();
        std::vector<nurbs_curve> set;
        qx_set_make(set);
        st.ResumeTiming();
        double  t0    = bench_cpu_seconds();
        uint8_t flags = 0;
        if (nurbs_make_compatible(set.data(), NCURVES, &flags) != 0)
            st.SkipWithError("nurbs_make_compatible failed");
        cpu += bench_cpu_seconds() - t0;
        st.PauseTiming();
        qx_set_free(set);
        st.ResumeTiming();
    }
    bench_ratio_note(st, "make_compatible", (double)st.iterations(), cpu);
    st.SetItemsProcessed(st.iterations() * NCURVES);
}
BENCHMARK(BM_make_compatible)->Unit(benchmark::kMillisecond);

#ifdef QX_HAVE_OCCT
Handle(Geom_BSplineCurve) occt_curve(int c)
{
    const compat_set       &s = the_set();
    TColgp_Array1OfPnt      poles(1, NPTS);
    TColStd_Array1OfReal    knots(1, NSPANS + 1);
    TColStd_Array1OfInteger mults(1, NSPANS + 1);
    for (int i = 0; i < NPTS; i++) {
        const nurbs_cp &p = s.cps[(size_t)c][(size_t)i];
        poles(i + 1)      = gp_Pnt(p.x, p.y, p.z);
    }
    for (int i = 0; i <= NSPANS; i++) {
        knots(i + 1) = s.knots[(size_t)c][(size_t)i + 3];
        mults(i + 1) = (i == 0 || i == NSPANS) ? 4 : 1;
    }
    return new Geom_BSplineCurve(poles, knots, mults, 3);
}

/* The check once a program: -1 not done, else the largest shape change
** of the curves on the common knots. */
double occt_check_once()
{
    static double res = -2;
    if (res > -2)
        return res;
    GeomFill_Profiler prof;
    std::vector<Handle(Geom_BSplineCurve)> orig;
    for (int c = 0; c < NCURVES; c++) {
        orig.push_back(occt_curve(c));
        prof.AddCurve(occt_curve(c));
    }
    prof.Perform(TOL);
    int                     np = prof.NbPoles(), nk = prof.NbKnots(), deg = prof.Degree();
    TColStd_Array1OfReal    K(1, nk);
    TColStd_Array1OfInteger M(1, nk);
    prof.KnotsAndMults(K, M);
    int total = 0;
    for (int i = 1; i <= nk; i++)
        total += M(i);
    /* each curve as the profile hands it on: its poles on the common knots */
    double dev = 0, kdev = 0;
    for (int c = 0; c < NCURVES; c++) {
        TColgp_Array1OfPnt P(1, np);
        prof.Poles(c + 1, P);
        Handle(Geom_BSplineCurve) r = new Geom_BSplineCurve(P, K, M, deg);
        Handle(Geom_BSplineCurve) own = Handle(Geom_BSplineCurve)::DownCast(prof.Curve(c + 1));
        if (!own.IsNull() && own->NbKnots() == nk)
            for (int i = 1; i <= nk; i++)
                kdev = std::max(kdev, std::fabs(own->Knot(i) - K(i)));
        for (int i = 0; i <= 20 * NSPANS; i++) {
            double t = (double)i / 20;
            dev      = std::max(dev, orig[(size_t)c]->Value(t).Distance(r->Value(t)));
        }
    }
    std::printf("OpenCASCADE: degree %d, %d poles, %d knots (%d distinct), largest distance of "
                "a curve's own knots from the common ones %.3g, largest shape change on the "
                "common knots %.3g\n",
                deg, np, total, nk, kdev, dev);
    return res = dev;
}

void BM_occt_profiler(benchmark::State &st)
{
    note_check(st, "occt_profiler", occt_check_once());
    double cpu = 0;
    for (auto _ : st) {
        st.PauseTiming();
        std::vector<Handle(Geom_BSplineCurve)> in;
        for (int c = 0; c < NCURVES; c++)
            in.push_back(occt_curve(c));
        st.ResumeTiming();
        GeomFill_Profiler prof;
        double            t0 = bench_cpu_seconds();
        for (const auto &c : in)
            prof.AddCurve(c);
        prof.Perform(TOL);
        cpu += bench_cpu_seconds() - t0;
        benchmark::DoNotOptimize(prof.NbPoles());
    }
    bench_ratio_note(st, "occt_profiler", (double)st.iterations(), cpu);
    st.SetItemsProcessed(st.iterations() * NCURVES);
}
BENCHMARK(BM_occt_profiler)->Unit(benchmark::kMillisecond);

const int occt_ratio_pairs = (bench_ratio_pair("make_compatible", "occt_profiler", same_work), 0);
#endif

}   // namespace
