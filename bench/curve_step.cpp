/*
** curve_step.cpp -- walking and nearest points on a stored cubic NURBS
** curve of 1000 spans (polynomial and rational) through the curve object:
** walks per second at the chord tolerances 1e-3 and 5e-5, and nearest-point
** queries per second for 10 000 points around the curve, cold (each search
** starts from a walk of the whole curve) and with the walk's sample table
** built first. When OpenCASCADE is installed the same curves are stepped
** at the same deflection and the same points projected by it in the same
** run. Both sides are checked alike: the chords of a walk within the
** tolerance (sampled), and the distances of the nearest points against
** each other. The cold searches take the first 20 points; the peer
** projects those same 20 for their ratio, and its mean distance must be
** ours within ours' tolerance, on the 20 and on all 10 000.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_env.h"
#include "bench_ratio.h"
#include "curves/cstep.h"
#include "curves/curve.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "platform/plat.h"
#include "surfaces/nurbs_ent.h"

#ifdef QX_HAVE_OCCT
#include <GCPnts_QuasiUniformDeflection.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#endif

namespace {

const int NSPAN = 1000;
const int NCP = NSPAN + 3;
const int NQ = 10000;
const int NQ_COLD = 20;     /* a cold search walks the whole curve first: the first 20 points */

/* Each nearest-point run's mean distance, by the points it was given: the
** peer's must agree with ours on the same points. */
std::map<std::string, double> &near_means()
{
    static std::map<std::string, double> m;
    return m;
}

struct shapes {
    std::vector<double>   knots;
    std::vector<nurbs_cp> cps;
    uint32_t              entity[2] = {0, 0};   /* polynomial, rational */
    std::vector<vec3>     queries;

    shapes()
    {
        std::mt19937                           rng(17);
        std::uniform_real_distribution<double> jit(-1, 1), wt(0.5, 2.0);
        for (int i = 0; i < 4; i++)
            knots.push_back(0.0);
        for (int i = 1; i < NSPAN; i++)
            knots.push_back((double)i);
        for (int i = 0; i < 4; i++)
            knots.push_back((double)NSPAN);
        /* a wavy helix-like curve: a unit of length per span */
        for (int i = 0; i < NCP; i++)
            cps.push_back(nurbs_cp{(double)i + 0.3 * jit(rng), 2 * std::sin(0.3 * i) + 0.2 * jit(rng),
                                   2 * std::cos(0.21 * i), wt(rng)});
        bench_headless_up(4096, 0);
        for (int r = 0; r < 2; r++) {
            nurbs_curve c;
            nurbs_curve_init(&c);
            c.order = 4;
            c.n = NCP;
            c.knots = knots.data();
            c.cps = cps.data();
            c.t0 = 0;
            c.t1 = NSPAN;
            c.flags = r ? NURBS_RATIONAL : 0;
            if (nurbs_curve_store(&c, 0, &entity[r], nullptr))
                std::abort();
        }
        curve_obj o{};
        curve_load_at(&o, entity[0]);
        curve_open(&o);
        for (int i = 0; i < NQ; i++) {
            double t = NSPAN * (i + 0.5) / NQ;
            vec3 p;
            curve_eval(&o, CURVE_Q_POINT, &t, &p);
            queries.push_back(vec3{p.x + 0.5 * jit(rng), p.y + 0.5 * jit(rng), p.z + 0.5 * jit(rng)});
        }
        curve_close(&o);
    }
};

shapes &sh()
{
    static shapes s;
    return s;
}

/* Largest deviation of a chord at its midpoint and quarter points: the check
** both sides pass. */
double chord_check(curve_obj *o, double ta, double tb)
{
    vec3 A, B;
    curve_eval(o, CURVE_Q_POINT, &ta, &A);
    curve_eval(o, CURVE_Q_POINT, &tb, &B);
    double worst = 0;
    for (double f : {0.25, 0.5, 0.75}) {
        double t = ta + f * (tb - ta);
        vec3 C;
        curve_eval(o, CURVE_Q_POINT, &t, &C);
        vec3 e{B.x - A.x, B.y - A.y, B.z - A.z}, v{C.x - A.x, C.y - A.y, C.z - A.z};
        double e2 = e.x * e.x + e.y * e.y + e.z * e.z;
        double u = e2 > 0 ? (v.x * e.x + v.y * e.y + v.z * e.z) / e2 : 0;
        u = u < 0 ? 0 : u > 1 ? 1 : u;
        vec3 r{v.x - u * e.x, v.y - u * e.y, v.z - u * e.z};
        worst = std::fmax(worst, std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z));
    }
    return worst;
}

/* The same deviation sampled densely: 100 points a chord, then the largest
** refined by golden-section search between its neighbours. */
double chord_dense(curve_obj *o, double ta, double tb)
{
    vec3 A, B;
    curve_eval(o, CURVE_Q_POINT, &ta, &A);
    curve_eval(o, CURVE_Q_POINT, &tb, &B);
    vec3 e{B.x - A.x, B.y - A.y, B.z - A.z};
    double e2 = e.x * e.x + e.y * e.y + e.z * e.z;
    auto dist = [&](double f) {
        double t = ta + f * (tb - ta);
        vec3 C;
        curve_eval(o, CURVE_Q_POINT, &t, &C);
        vec3 v{C.x - A.x, C.y - A.y, C.z - A.z};
        double u = e2 > 0 ? (v.x * e.x + v.y * e.y + v.z * e.z) / e2 : 0;
        u = u < 0 ? 0 : u > 1 ? 1 : u;
        vec3 r{v.x - u * e.x, v.y - u * e.y, v.z - u * e.z};
        return std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    };
    const int n = 100;
    int top = 1;
    double best = 0;
    for (int i = 1; i < n; i++) {
        double d = dist((double)i / n);
        if (d > best)
            best = d, top = i;
    }
    double lo = (top - 1.0) / n, hi = (top + 1.0) / n;
    const double g = 0.6180339887498949;
    for (int it = 0; it < 40; it++) {
        double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        double da = dist(a), db = dist(b);
        best = std::fmax(best, std::fmax(da, db));
        if (da > db)
            hi = b;
        else
            lo = a;
    }
    return best;
}

void walk_run(benchmark::State &st, const char *name, int rational, double tol)
{
    curve_obj o{};
    curve_load_at(&o, sh().entity[rational]);
    curve_open(&o);
    long points = 0;
    std::vector<double> ts;
    bench_ratio_clock clock;
    for (auto _ : st) {
        cstep_walk w;
        cstep_begin(&o, tol, 0, CSTEP_PASS_G1, nullptr, &w);
        double t;
        ts.clear();
        while (cstep_next(&o, &w, nullptr, &t) == 0)
            ts.push_back(t);
        points = (long)ts.size();
    }
    clock.note(st, name, (double)st.iterations());
    double worst = 0, dense = 0;
    for (size_t i = 1; i < ts.size(); i++) {
        worst = std::fmax(worst, chord_check(&o, ts[i - 1], ts[i]));
        dense = std::fmax(dense, chord_dense(&o, ts[i - 1], ts[i]));
    }
    /* the parameters walked, hashed: a faster walk must take the same ones */
    uint64_t h = 1469598103934665603ull;
    for (double t : ts) {
        uint64_t b;
        std::memcpy(&b, &t, sizeof b);
        h = (h ^ b) * 1099511628211ull;
    }
    curve_close(&o);
    st.counters["points"] = (double)points;
    st.counters["worst/tol"] = worst / tol;
    st.counters["dense/tol"] = dense / tol;
    st.counters["param hash"] = (double)(h % 1000000u);
    st.SetItemsProcessed(st.iterations());
}

void near_run(benchmark::State &st, const char *name, int rational, int warm)
{
    curve_obj o{};
    curve_load_at(&o, sh().entity[rational]);
    curve_open(&o);
    if (warm)
        curve_sample_params_step(&o);
    double table = warm ? (double)o.smp_count : 0.0;
    const std::vector<vec3> &q = sh().queries;
    int n = warm ? NQ : NQ_COLD;
    double sum = 0;
    long fails = 0;
    bench_ratio_clock clock;
    for (auto _ : st) {
        sum = 0;
        fails = 0;
        for (int i = 0; i < n; i++) {
            double t = 0;
            vec3 p;
            if (curve_nearest_point(&o, &q[(size_t)i], nullptr, 0, &t, &p, nullptr, 5e-5) != 0)
                fails++;
            sum += std::sqrt((p.x - q[(size_t)i].x) * (p.x - q[(size_t)i].x) +
                             (p.y - q[(size_t)i].y) * (p.y - q[(size_t)i].y) +
                             (p.z - q[(size_t)i].z) * (p.z - q[(size_t)i].z));
        }
    }
    clock.note(st, name, (double)st.iterations() * n);
    curve_close(&o);
    st.counters["mean_dist"] = sum / n;
    st.counters["fails"] = (double)fails;
    near_means()[std::string(rational ? "rational " : "") + std::to_string(n)] = sum / n;
    if (warm)
        st.counters["table points"] = table;
    st.SetItemsProcessed(st.iterations() * n);
}

void BM_walk_1e3(benchmark::State &st) { walk_run(st, "walk 1e-3", 0, 1e-3); }
void BM_walk_5e5(benchmark::State &st) { walk_run(st, "walk 5e-5", 0, 5e-5); }
void BM_walk_rational_1e3(benchmark::State &st) { walk_run(st, "walk rational 1e-3", 1, 1e-3); }
void BM_walk_rational_5e5(benchmark::State &st) { walk_run(st, "walk rational 5e-5", 1, 5e-5); }
void BM_nearest_cold(benchmark::State &st) { near_run(st, "nearest cold", 0, 0); }
void BM_nearest_table(benchmark::State &st) { near_run(st, "nearest table", 0, 1); }
void BM_nearest_rational_cold(benchmark::State &st) { near_run(st, "nearest rational cold", 1, 0); }
void BM_nearest_rational_table(benchmark::State &st) { near_run(st, "nearest rational table", 1, 1); }
BENCHMARK(BM_walk_1e3);
BENCHMARK(BM_walk_5e5);
BENCHMARK(BM_walk_rational_1e3);
BENCHMARK(BM_walk_rational_5e5);
BENCHMARK(BM_nearest_cold);
BENCHMARK(BM_nearest_table);
BENCHMARK(BM_nearest_rational_cold);
BENCHMARK(BM_nearest_rational_table);

#ifdef QX_HAVE_OCCT

Handle(Geom_BSplineCurve) occt_curve(int rational)
{
    const shapes &s = sh();
    TColgp_Array1OfPnt      poles(1, NCP);
    TColStd_Array1OfReal    weights(1, NCP), knots(1, NSPAN + 1);
    TColStd_Array1OfInteger mults(1, NSPAN + 1);
    for (int i = 0; i < NCP; i++) {
        poles(i + 1) = gp_Pnt(s.cps[(size_t)i].x, s.cps[(size_t)i].y, s.cps[(size_t)i].z);
        weights(i + 1) = s.cps[(size_t)i].w;
    }
    for (int i = 0; i <= NSPAN; i++) {
        knots(i + 1) = i;
        mults(i + 1) = (i == 0 || i == NSPAN) ? 4 : 1;
    }
    if (rational)
        return new Geom_BSplineCurve(poles, weights, knots, mults, 3);
    return new Geom_BSplineCurve(poles, knots, mults, 3);
}

void occt_walk_run(benchmark::State &st, const char *name, int rational, double tol)
{
    Handle(Geom_BSplineCurve) c = occt_curve(rational);
    GeomAdaptor_Curve a(c);
    long points = 0;
    std::vector<double> ts;
    bench_ratio_clock clock;
    for (auto _ : st) {
        GCPnts_QuasiUniformDeflection d(a, tol);
        points = d.NbPoints();
        ts.resize((size_t)points);
        for (int i = 1; i <= points; i++)
            ts[(size_t)i - 1] = d.Parameter(i);
    }
    clock.note(st, name, (double)st.iterations());
    /* the same chord check, on our evaluation of the same curve */
    curve_obj o{};
    curve_load_at(&o, sh().entity[rational]);
    curve_open(&o);
    double worst = 0, dense = 0;
    for (size_t i = 1; i < ts.size(); i++) {
        worst = std::fmax(worst, chord_check(&o, ts[i - 1], ts[i]));
        dense = std::fmax(dense, chord_dense(&o, ts[i - 1], ts[i]));
    }
    /* the parameters walked, hashed: a faster walk must take the same ones */
    uint64_t h = 1469598103934665603ull;
    for (double t : ts) {
        uint64_t b;
        std::memcpy(&b, &t, sizeof b);
        h = (h ^ b) * 1099511628211ull;
    }
    curve_close(&o);
    st.counters["points"] = (double)points;
    st.counters["worst/tol"] = worst / tol;
    st.counters["dense/tol"] = dense / tol;
    st.counters["param hash"] = (double)(h % 1000000u);
    st.SetItemsProcessed(st.iterations());
}

/* The first n query points projected, the same that ours were given. */
void occt_near_run(benchmark::State &st, const char *name, int rational, int n)
{
    Handle(Geom_BSplineCurve) c = occt_curve(rational);
    const std::vector<vec3> &q = sh().queries;
    double sum = 0;
    long fails = 0;
    bench_ratio_clock clock;
    for (auto _ : st) {
        sum = 0;
        fails = 0;
        for (int i = 0; i < n; i++) {
            GeomAPI_ProjectPointOnCurve p(gp_Pnt(q[(size_t)i].x, q[(size_t)i].y, q[(size_t)i].z), c);
            if (p.NbPoints() == 0) {
                fails++;
                continue;
            }
            sum += p.LowerDistance();
        }
    }
    clock.note(st, name, (double)st.iterations() * n);
    st.counters["mean_dist"] = sum / n;
    st.counters["fails"] = (double)fails;
    st.SetItemsProcessed(st.iterations() * n);
    /* ours ran first on the same points; the means within ours' tolerance */
    auto ours = near_means().find(std::string(rational ? "rational " : "") + std::to_string(n));
    if (ours == near_means().end())
        return;
    const double apart = std::fabs(ours->second - sum / n);
    st.counters["mean_apart"] = apart;
    if (fails || !(apart <= 5e-5)) {
        std::fprintf(stderr, "curve_step: %s: mean distance %g against ours %g\n", name, sum / n, ours->second);
        st.SkipWithError("the peer's nearest points and ours differ");
        return;
    }
    st.SetLabel("same points, same mean distance");
}

void BM_occt_walk_1e3(benchmark::State &st) { occt_walk_run(st, "peer walk 1e-3", 0, 1e-3); }
void BM_occt_walk_5e5(benchmark::State &st) { occt_walk_run(st, "peer walk 5e-5", 0, 5e-5); }
void BM_occt_walk_rational_1e3(benchmark::State &st) { occt_walk_run(st, "peer walk rational 1e-3", 1, 1e-3); }
void BM_occt_walk_rational_5e5(benchmark::State &st) { occt_walk_run(st, "peer walk rational 5e-5", 1, 5e-5); }
void BM_occt_nearest(benchmark::State &st) { occt_near_run(st, "peer nearest", 0, NQ); }
void BM_occt_nearest_rational(benchmark::State &st) { occt_near_run(st, "peer nearest rational", 1, NQ); }
void BM_occt_nearest_first(benchmark::State &st) { occt_near_run(st, "peer nearest first", 0, NQ_COLD); }
void BM_occt_nearest_rational_first(benchmark::State &st)
{
    occt_near_run(st, "peer nearest rational first", 1, NQ_COLD);
}
/* walks per second, nearest points per second: ours over the peer's */
const int ratio_pairs = (bench_ratio_pair("walk 1e-3", "peer walk 1e-3"),
                         bench_ratio_pair("walk 5e-5", "peer walk 5e-5"),
                         bench_ratio_pair("walk rational 1e-3", "peer walk rational 1e-3"),
                         bench_ratio_pair("walk rational 5e-5", "peer walk rational 5e-5"),
                         bench_ratio_pair("nearest cold", "peer nearest first"),
                         bench_ratio_pair("nearest table", "peer nearest"),
                         bench_ratio_pair("nearest rational cold", "peer nearest rational first"),
                         bench_ratio_pair("nearest rational table", "peer nearest rational"));
BENCHMARK(BM_occt_walk_1e3);
BENCHMARK(BM_occt_walk_5e5);
BENCHMARK(BM_occt_walk_rational_1e3);
BENCHMARK(BM_occt_walk_rational_5e5);
BENCHMARK(BM_occt_nearest);
BENCHMARK(BM_occt_nearest_rational);
BENCHMARK(BM_occt_nearest_first);
BENCHMARK(BM_occt_nearest_rational_first);

#endif

}   // namespace
