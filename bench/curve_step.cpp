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
** ours within ours' tolerance, on the 20 and on all 10 000. Each side's
** result is checked once before its clock, failing its row otherwise: a
** walk's chords, sampled densely, within its tolerance; each nearest point
** no farther than the other side's for the same point by more than ours'
** tolerance 5e-5 (so neither stops at a point that is not the nearest).
** The peer's deflection stepping does not hold its chords within the
** deflection asked (up to about twice it, and its uniform variant just
** over it), so its walks fail their check and have no ratio.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <algorithm>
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
const double NEAR_TOL = 5e-5;
const char *const walk_work = "the same curve at the same chord tolerance, every chord within it (sampled densely)";
const char *const near_work = "the same points, each nearest point within 5e-5 of the other side's distance";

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

/* The largest chord deviation of a walk's parameters, sampled densely. */
double walk_dense(int rational, const std::vector<double> &ts)
{
    curve_obj o{};
    curve_load_at(&o, sh().entity[rational]);
    curve_open(&o);
    double dense = 0;
    for (size_t i = 1; i < ts.size(); i++)
        dense = std::fmax(dense, chord_dense(&o, ts[i - 1], ts[i]));
    curve_close(&o);
    return ts.size() < 2 ? HUGE_VAL : dense;
}

void walk_note_check(benchmark::State &st, const char *name, int rational, double tol,
                     const std::vector<double> &ts)
{
    double dense = walk_dense(rational, ts);
    char   why[96];
    std::snprintf(why, sizeof why, "a chord %.3g off the curve, tolerance %.3g", dense, tol);
    bench_ratio_checked(st, name, dense <= tol * (1 + 1e-9), why);
}

void walk_run(benchmark::State &st, const char *name, int rational, double tol)
{
    curve_obj o{};
    curve_load_at(&o, sh().entity[rational]);
    curve_open(&o);
    long points = 0;
    std::vector<double> ts;
    auto walk = [&] {
        cstep_walk w;
        cstep_begin(&o, tol, 0, CSTEP_PASS_G1, nullptr, &w);
        double t;
        ts.clear();
        while (cstep_next(&o, &w, nullptr, &t) == 0)
            ts.push_back(t);
        points = (long)ts.size();
    };
    walk();
    walk_note_check(st, name, rational, tol, ts);
    bench_ratio_clock clock;
    for (auto _ : st)
        walk();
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

/* Each of the first n points' distance from its nearest point on the
** curve, as ours finds it (through the sample table when warm): a failed
** search gives infinity. */
std::vector<double> ours_near(int rational, int n, int warm)
{
    curve_obj o{};
    curve_load_at(&o, sh().entity[rational]);
    curve_open(&o);
    if (warm)
        curve_sample_params_step(&o);
    std::vector<double> d;
    for (int i = 0; i < n; i++) {
        const vec3 &q = sh().queries[(size_t)i];
        double      t = 0;
        vec3        p;
        d.push_back(curve_nearest_point(&o, &q, nullptr, 0, &t, &p, nullptr, NEAR_TOL) != 0 ? HUGE_VAL
                                                                                          : v3_dist(&p, &q));
    }
    curve_close(&o);
    return d;
}

#ifdef QX_HAVE_OCCT
std::vector<double> peer_near(int rational, int n);
#else
std::vector<double> peer_near(int, int) { return {}; }
#endif

/* Side 0 (ours) or 1 (the peer) checked on the first n points against the
** other side: "" or what is wrong. Without the peer, ours only must find
** every point. */
std::string near_check(int side, int rational, int n)
{
    static std::map<std::string, std::vector<double>> got;
    auto dist = [](int sd, int r, int k) -> const std::vector<double> & {
        std::string key = std::to_string(sd) + "/" + std::to_string(r) + "/" + std::to_string(k);
        auto        it  = got.find(key);
        if (it == got.end())
            it = got.emplace(key, sd ? peer_near(r, k) : ours_near(r, k, k == NQ)).first;
        return it->second;
    };
    const std::vector<double> &mine = dist(side, rational, n);
    char why[128] = "";
    for (int i = 0; i < n && !why[0]; i++)
        if (!std::isfinite(mine[(size_t)i]))
            std::snprintf(why, sizeof why, "no nearest point for point %d", i);
#ifdef QX_HAVE_OCCT
    const std::vector<double> &other = dist(1 - side, rational, n);
    for (int i = 0; i < n && !why[0]; i++)
        if (!(mine[(size_t)i] <= other[(size_t)i] + NEAR_TOL))
            std::snprintf(why, sizeof why, "point %d: nearest at %.9g, the other side's at %.9g", i,
                          mine[(size_t)i], other[(size_t)i]);
#endif
    return why;
}

void near_run(benchmark::State &st, const char *name, int rational, int warm)
{
    {
        std::string why = near_check(0, rational, warm ? NQ : NQ_COLD);
        bench_ratio_checked(st, name, why.empty(), why.c_str());
    }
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
    auto walk = [&] {
        GCPnts_QuasiUniformDeflection d(a, tol);
        points = d.NbPoints();
        ts.resize((size_t)points);
        for (int i = 1; i <= points; i++)
            ts[(size_t)i - 1] = d.Parameter(i);
    };
    walk();
    walk_note_check(st, name, rational, tol, ts);
    bench_ratio_clock clock;
    for (auto _ : st)
        walk();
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

/* Side 1 of near_check. */
std::vector<double> peer_near(int rational, int n)
{
    Handle(Geom_BSplineCurve) c = occt_curve(rational);
    std::vector<double>       d;
    for (int i = 0; i < n; i++) {
        const vec3 &q = sh().queries[(size_t)i];
        GeomAPI_ProjectPointOnCurve p(gp_Pnt(q.x, q.y, q.z), c);
        d.push_back(p.NbPoints() ? p.LowerDistance() : HUGE_VAL);
    }
    return d;
}

/* The first n query points projected, the same that ours were given. */
void occt_near_run(benchmark::State &st, const char *name, int rational, int n)
{
    {
        std::string why = near_check(1, rational, n);
        bench_ratio_checked(st, name, why.empty(), why.c_str());
    }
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

const int walk_note = (std::printf("curve_step: the peer's deflection stepping leaves chords beyond the tolerance "
                                   "asked, so the walks have no ratio\n"),
                       0);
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
const int ratio_pairs = (bench_ratio_pair("walk 1e-3", "peer walk 1e-3", walk_work),
                         bench_ratio_pair("walk 5e-5", "peer walk 5e-5", walk_work),
                         bench_ratio_pair("walk rational 1e-3", "peer walk rational 1e-3", walk_work),
                         bench_ratio_pair("walk rational 5e-5", "peer walk rational 5e-5", walk_work),
                         bench_ratio_pair("nearest cold", "peer nearest first", near_work),
                         bench_ratio_pair("nearest table", "peer nearest", near_work),
                         bench_ratio_pair("nearest rational cold", "peer nearest rational first", near_work),
                         bench_ratio_pair("nearest rational table", "peer nearest rational", near_work));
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
