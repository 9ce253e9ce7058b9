/*
** cci.cpp -- intersections of random cubic NURBS pairs of 20 spans that
** cross several times: planar pairs seen along Z, and space pairs built to
** meet (true intersections only), pairs per second, each pair's curve
** objects opened cold, and one curve against a thousand partners with its
** sample table kept. When OpenCASCADE is installed the same pairs go
** through its planar curve intersection and its curve/curve extrema in the
** same run, at the same tolerance, each pair's curves made inside the
** clock on both sides. Before timing, every pair each run takes is
** intersected once by both sides and checked alike, failing the row
** otherwise: every crossing found lies on both curves within 1e-6 (each
** curve evaluated at the parameter reported), and the distinct crossings
** a pair gives are as many as its two curves' polylines of 100 points a
** span cross.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "curves/cci.h"
#include "curves/curve.h"
#include "curves/n_util.h"
#include "framework/mem.h"

#ifdef QX_HAVE_OCCT
#include <Geom2dAPI_InterCurveCurve.hxx>
#include <Geom2dInt_GInter.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <IntRes2d_IntersectionPoint.hxx>
#include <GeomAPI_ExtremaCurveCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#endif

namespace {

const int NSPAN = 20;
const int NCP = NSPAN + 3;
const int NPAIR = 64;
const double TOL = 1e-6;

struct pair_set {
    std::vector<double> knots;
    std::vector<std::vector<nurbs_cp>> cps[2][2];     /* [planar, space][curve] */

    pair_set()
    {
        mem_init();
        std::mt19937 rng(31);
        std::uniform_real_distribution<double> u(0, 1);
        for (int i = 0; i < 4; i++)
            knots.push_back(0.0);
        for (int i = 1; i < NSPAN; i++)
            knots.push_back((double)i);
        for (int i = 0; i < 4; i++)
            knots.push_back((double)NSPAN);
        for (int k = 0; k < NPAIR; k++)
            for (int space = 0; space < 2; space++) {
                /* two waves across the same strip: they cross where they swap */
                double ph = 6 * u(rng);
                std::vector<nurbs_cp> a, b;
                for (int i = 0; i < NCP; i++) {
                    a.push_back({(double)i, std::sin(0.7 * i) + 0.2 * u(rng), 0, 1});
                    b.push_back({(double)i + 0.3 * u(rng), std::sin(0.5 * i + ph), space ? 0.5 : 3.0, 1});
                }
                if (space) {
                    /* b moved to pass through a's point at 7.5 */
                    nurbs_curve c{};
                    c.order = 4;
                    c.n = NCP;
                    c.t0 = 0;
                    c.t1 = NSPAN;
                    c.knots = knots.data();
                    c.cps = a.data();
                    vec3 pa, pb;
                    nurbs_curve_eval(&c, 7.5, 0, &pa);
                    c.cps = b.data();
                    nurbs_curve_eval(&c, 11.5, 0, &pb);
                    for (nurbs_cp &p : b) {
                        p.x += pa.x - pb.x;
                        p.y += pa.y - pb.y;
                        p.z += pa.z - pb.z;
                    }
                }
                cps[space][0].push_back(a);
                cps[space][1].push_back(b);
            }
    }
};

pair_set &pairs()
{
    static pair_set p;
    return p;
}

const char *const same_work = "the same 64 pairs at tolerance 1e-6; every crossing on both curves within 1e-6, "
                              "as many as their polylines cross";

/* A curve of the set, its arrays the set's. */
nurbs_curve set_curve(int space, int j, int k)
{
    nurbs_curve c{};
    c.order = 4;
    c.n     = NCP;
    c.t0    = 0;
    c.t1    = NSPAN;
    c.knots = pairs().knots.data();
    c.cps   = pairs().cps[space][j][k].data();
    return c;
}

vec3 set_at(const nurbs_curve &c, double t)
{
    vec3 p;
    nurbs_curve_eval(&c, t, 0, &p);
    return p;
}

/* How many times the polylines of 100 points a span of curve 0 of pair ka
** and curve 1 of pair kb cross, seen along Z (the space pairs lie in one
** plane too). */
int polyline_crossings(int space, int ka, int kb)
{
    static std::map<std::array<int, 3>, int> memo;
    auto m = memo.find({space, ka, kb});
    if (m != memo.end())
        return m->second;
    const int   N = 100 * NSPAN;
    nurbs_curve a = set_curve(space, 0, ka), b = set_curve(space, 1, kb);
    std::vector<vec3> A, B;
    for (int i = 0; i <= N; i++) {
        A.push_back(set_at(a, (double)NSPAN * i / N));
        B.push_back(set_at(b, (double)NSPAN * i / N));
    }
    int n = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            const vec3 &p = A[(size_t)i], &q = A[(size_t)i + 1], &r = B[(size_t)j], &s2 = B[(size_t)j + 1];
            if (std::max(p.x, q.x) < std::min(r.x, s2.x) || std::max(r.x, s2.x) < std::min(p.x, q.x) ||
                std::max(p.y, q.y) < std::min(r.y, s2.y) || std::max(r.y, s2.y) < std::min(p.y, q.y))
                continue;
            auto side = [](const vec3 &o, const vec3 &u, const vec3 &v) {
                return (u.x - o.x) * (v.y - o.y) - (u.y - o.y) * (v.x - o.x);
            };
            double d1 = side(p, q, r), d2 = side(p, q, s2), d3 = side(r, s2, p), d4 = side(r, s2, q);
            /* half-open at each segment's end, so a crossing at a shared vertex counts once */
            n += ((d1 < 0) != (d2 < 0)) && ((d3 < 0) != (d4 < 0));
        }
    return memo[{space, ka, kb}] = n;
}

/* The crossings one side reported for curve 0 of pair ka and curve 1 of
** pair kb, as parameter pairs, checked: "" or what is wrong. */
std::string check_crossings(int space, int ka, int kb, std::vector<std::pair<double, double>> ts)
{
    nurbs_curve a = set_curve(space, 0, ka), b = set_curve(space, 1, kb);
    std::vector<vec3> pts;
    char why[160];
    for (auto [t1, t2] : ts) {
        vec3 p = set_at(a, t1), q = set_at(b, t2);
        double d = space ? std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z))
                         : std::hypot(p.x - q.x, p.y - q.y);
        if (!(d <= TOL)) {
            std::snprintf(why, sizeof why, "pair %d/%d: a crossing %.3g apart on the two curves", ka, kb, d);
            return why;
        }
        bool seen = false;
        for (const vec3 &o : pts)
            seen = seen || std::hypot(o.x - p.x, o.y - p.y) < 1e-4;
        if (!seen)
            pts.push_back(p);
    }
    int want = polyline_crossings(space, ka, kb);
    if ((int)pts.size() != want) {
        std::snprintf(why, sizeof why, "pair %d/%d: %zu distinct crossings, the polylines cross %d times", ka, kb,
                      pts.size(), want);
        return why;
    }
    return "";
}

/* The pairs a run takes: the set's pairs, or curve 0 of pair 0 against
** every second curve. */
void check_side(benchmark::State &st, const char *name, int space, bool one_of_many,
                std::vector<std::pair<double, double>> (*find)(int space, int ka, int kb))
{
    static std::vector<std::string> done;
    static std::vector<std::string> result;
    std::string key = name;
    auto it = std::find(done.begin(), done.end(), key);
    std::string why;
    if (it != done.end())
        why = result[(size_t)(it - done.begin())];
    else {
        long total = 0;
        for (int k = 0; k < NPAIR && why.empty(); k++) {
            int ka = one_of_many ? 0 : k;
            std::vector<std::pair<double, double>> ts = find(space, ka, k);
            total += (long)ts.size();
            why = check_crossings(space, ka, k, ts);
        }
        std::printf("%s: %ld crossings over the %d pairs%s%s\n", name, total, NPAIR, why.empty() ? ", checked" : ": ",
                    why.c_str());
        done.push_back(key);
        result.push_back(why);
    }
    bench_ratio_checked(st, name, why.empty(), why.c_str());
}

std::vector<std::pair<double, double>> qx_find(int space, int ka, int kb)
{
    nurbs_curve c[2] = {set_curve(space, 0, ka), set_curve(space, 1, kb)};
    curve_obj   o[2] = {};
    for (int j = 0; j < 2; j++) {
        nurbs_curve *p = &c[j];
        curve_init_from_data(&o[j], CURVE_MEM_NURBS, &p);
        curve_open(&o[j]);
    }
    const vec3 Z{0, 0, 1};
    cci_rec   *list = nullptr;
    int32_t    n    = 0;
    std::vector<std::pair<double, double>> ts;
    if (cci_intersect_dir(&o[0], &o[1], space ? nullptr : &Z, &n, &list, space ? 4 : 0, TOL) == 0)
        for (int32_t i = 0; i < n; i++)
            ts.push_back({list[i].t1, list[i].t2});
    cci_free(list);
    for (curve_obj &x : o) {
        x.mem  = nullptr;
        x.kind = CURVE_NURBS_REC;
        curve_close(&x);
    }
    return ts;
}

void qx_run(benchmark::State &st, int space, const char *name)
{
    pair_set &ps = pairs();
    const vec3 Z{0, 0, 1};
    check_side(st, name, space, false, qx_find);
    bench_ratio_clock clk;
    int64_t done = 0, found = 0;
    for (auto _ : st) {
        int k = (int)(done % NPAIR);
        nurbs_curve c[2];
        curve_obj o[2] = {};
        for (int j = 0; j < 2; j++) {
            c[j] = nurbs_curve{};
            c[j].order = 4;
            c[j].n = NCP;
            c[j].t0 = 0;
            c[j].t1 = NSPAN;
            c[j].knots = ps.knots.data();
            c[j].cps = ps.cps[space][j][k].data();
            nurbs_curve *p = &c[j];
            curve_init_from_data(&o[j], CURVE_MEM_NURBS, &p);
            curve_open(&o[j]);
        }
        cci_rec *list = nullptr;
        int32_t n = 0;
        cci_intersect_dir(&o[0], &o[1], space ? nullptr : &Z, &n, &list, space ? 4 : 0, TOL);
        found += n;
        cci_free(list);
        for (curve_obj &x : o) {
            x.mem = nullptr;     /* the arrays are the set's */
            x.kind = CURVE_NURBS_REC;
            curve_close(&x);
        }
        done++;
    }
    st.counters["pairs/s"] = benchmark::Counter((double)done, benchmark::Counter::kIsRate);
    st.counters["crossings/pair"] = (double)found / (double)(done ? done : 1);
    clk.note(st, name, (double)done);
}

/* One curve against a thousand partners (the set's second curves in turn):
** the one curve stays open with its sample table held, so every search
** after the first reads it; each partner is opened cold. */
void BM_planar_one_of_many(benchmark::State &st)
{
    pair_set &ps = pairs();
    const vec3 Z{0, 0, 1};
    check_side(st, "one of many", 0, true, qx_find);
    bench_ratio_clock clk;
    int64_t done = 0, found = 0;
    auto set = [&ps](nurbs_curve *c, curve_obj *o, const std::vector<nurbs_cp> &cp) {
        *c = nurbs_curve{};
        c->order = 4;
        c->n = NCP;
        c->t0 = 0;
        c->t1 = NSPAN;
        c->knots = ps.knots.data();
        c->cps = const_cast<nurbs_cp *>(cp.data());
        nurbs_curve *p = c;
        *o = curve_obj{};
        curve_init_from_data(o, CURVE_MEM_NURBS, &p);
        curve_open(o);
    };
    auto shut = [](curve_obj *o) {
        o->mem = nullptr;       /* the arrays are the set's */
        o->kind = CURVE_NURBS_REC;
        curve_close(o);
    };
    nurbs_curve ca;
    curve_obj one;
    set(&ca, &one, ps.cps[0][0][0]);
    uint32_t n0 = 0;
    curve_table_acquire(&one, 2, 0, 0, 3.0, &n0);
    for (auto _ : st) {
        for (int m = 0; m < 1000; m++) {
            nurbs_curve cb;
            curve_obj other;
            set(&cb, &other, ps.cps[0][1][m % NPAIR]);
            cci_rec *list = nullptr;
            int32_t n = 0;
            cci_intersect_dir(&one, &other, &Z, &n, &list, 0, TOL);
            found += n;
            cci_free(list);
            shut(&other);
        }
        done += 1000;
    }
    curve_table_release(&one);
    shut(&one);
    st.counters["pairs/s"] = benchmark::Counter((double)done, benchmark::Counter::kIsRate);
    st.counters["crossings/pair"] = (double)found / (double)(done ? done : 1);
    clk.note(st, "one of many", (double)done);
}

void BM_planar(benchmark::State &st) { qx_run(st, 0, "planar"); }
void BM_space(benchmark::State &st) { qx_run(st, 1, "space"); }
BENCHMARK(BM_planar);
BENCHMARK(BM_space);
BENCHMARK(BM_planar_one_of_many)->Unit(benchmark::kMillisecond);

#ifdef QX_HAVE_OCCT

/* The clamped uniform knots of the set as distinct values and multiplicities. */
void peer_knots(TColStd_Array1OfReal &kn, TColStd_Array1OfInteger &mu)
{
    for (int i = 0; i <= NSPAN; i++) {
        kn(i + 1) = i;
        mu(i + 1) = (i == 0 || i == NSPAN) ? 4 : 1;
    }
}

Handle(Geom2d_BSplineCurve) peer_curve2d(int j, int k)
{
    TColStd_Array1OfReal    kn(1, NSPAN + 1);
    TColStd_Array1OfInteger mu(1, NSPAN + 1);
    peer_knots(kn, mu);
    TColgp_Array1OfPnt2d p(1, NCP);
    for (int i = 0; i < NCP; i++)
        p(i + 1) = gp_Pnt2d(pairs().cps[0][j][k][i].x, pairs().cps[0][j][k][i].y);
    return new Geom2d_BSplineCurve(p, kn, mu, 3);
}

std::vector<std::pair<double, double>> peer_find(int space, int ka, int kb)
{
    std::vector<std::pair<double, double>> ts;
    if (!space) {
        Geom2dAPI_InterCurveCurve x(peer_curve2d(0, ka), peer_curve2d(1, kb), TOL);
        for (int i = 1; i <= x.NbPoints(); i++)
            ts.push_back({x.Intersector().Point(i).ParamOnFirst(), x.Intersector().Point(i).ParamOnSecond()});
        return ts;
    }
    TColStd_Array1OfReal    kn(1, NSPAN + 1);
    TColStd_Array1OfInteger mu(1, NSPAN + 1);
    peer_knots(kn, mu);
    Handle(Geom_BSplineCurve) g[2];
    for (int j = 0; j < 2; j++) {
        TColgp_Array1OfPnt p(1, NCP);
        for (int i = 0; i < NCP; i++) {
            const nurbs_cp &q = pairs().cps[1][j][j ? kb : ka][i];
            p(i + 1) = gp_Pnt(q.x, q.y, q.z);
        }
        g[j] = new Geom_BSplineCurve(p, kn, mu, 3);
    }
    GeomAPI_ExtremaCurveCurve x(g[0], g[1]);
    for (int i = 1; i <= x.NbExtrema(); i++)
        if (x.Distance(i) < TOL) {
            double u1, u2;
            x.Parameters(i, u1, u2);
            ts.push_back({u1, u2});
        }
    return ts;
}

void occt_planar(benchmark::State &st)
{
    pair_set &ps = pairs();
    TColStd_Array1OfReal kn(1, NSPAN + 1);
    TColStd_Array1OfInteger mu(1, NSPAN + 1);
    peer_knots(kn, mu);
    check_side(st, "peer planar", 0, false, peer_find);
    bench_ratio_clock clk;
    int64_t done = 0, found = 0;
    for (auto _ : st) {
        int k = (int)(done % NPAIR);
        Handle(Geom2d_BSplineCurve) g[2];
        for (int j = 0; j < 2; j++) {
            TColgp_Array1OfPnt2d p(1, NCP);
            for (int i = 0; i < NCP; i++)
                p(i + 1) = gp_Pnt2d(ps.cps[0][j][k][i].x, ps.cps[0][j][k][i].y);
            g[j] = new Geom2d_BSplineCurve(p, kn, mu, 3);
        }
        Geom2dAPI_InterCurveCurve x(g[0], g[1], TOL);
        found += x.NbPoints();
        done++;
    }
    st.counters["pairs/s"] = benchmark::Counter((double)done, benchmark::Counter::kIsRate);
    st.counters["crossings/pair"] = (double)found / (double)(done ? done : 1);
    clk.note(st, "peer planar", (double)done);
}

void occt_space(benchmark::State &st)
{
    pair_set &ps = pairs();
    TColStd_Array1OfReal kn(1, NSPAN + 1);
    TColStd_Array1OfInteger mu(1, NSPAN + 1);
    peer_knots(kn, mu);
    check_side(st, "peer space", 1, false, peer_find);
    bench_ratio_clock clk;
    int64_t done = 0, found = 0;
    for (auto _ : st) {
        int k = (int)(done % NPAIR);
        Handle(Geom_BSplineCurve) g[2];
        for (int j = 0; j < 2; j++) {
            TColgp_Array1OfPnt p(1, NCP);
            for (int i = 0; i < NCP; i++) {
                const nurbs_cp &q = ps.cps[1][j][k][i];
                p(i + 1) = gp_Pnt(q.x, q.y, q.z);
            }
            g[j] = new Geom_BSplineCurve(p, kn, mu, 3);
        }
        GeomAPI_ExtremaCurveCurve x(g[0], g[1]);
        for (int i = 1; i <= x.NbExtrema(); i++)
            found += x.Distance(i) < TOL;
        done++;
    }
    st.counters["pairs/s"] = benchmark::Counter((double)done, benchmark::Counter::kIsRate);
    st.counters["crossings/pair"] = (double)found / (double)(done ? done : 1);
    clk.note(st, "peer space", (double)done);
}

/* The peer's one curve built once against a thousand partners. */
void BM_occt_planar_one_of_many(benchmark::State &st)
{
    pair_set &ps = pairs();
    TColStd_Array1OfReal kn(1, NSPAN + 1);
    TColStd_Array1OfInteger mu(1, NSPAN + 1);
    peer_knots(kn, mu);
    auto make = [&](const std::vector<nurbs_cp> &cp) {
        TColgp_Array1OfPnt2d p(1, NCP);
        for (int i = 0; i < NCP; i++)
            p(i + 1) = gp_Pnt2d(cp[i].x, cp[i].y);
        return Handle(Geom2d_BSplineCurve)(new Geom2d_BSplineCurve(p, kn, mu, 3));
    };
    check_side(st, "peer one of many", 0, true, peer_find);
    Handle(Geom2d_BSplineCurve) one = make(ps.cps[0][0][0]);
    bench_ratio_clock clk;
    int64_t done = 0, found = 0;
    for (auto _ : st) {
        for (int m = 0; m < 1000; m++) {
            Geom2dAPI_InterCurveCurve x(one, make(ps.cps[0][1][m % NPAIR]), TOL);
            found += x.NbPoints();
        }
        done += 1000;
    }
    st.counters["pairs/s"] = benchmark::Counter((double)done, benchmark::Counter::kIsRate);
    st.counters["crossings/pair"] = (double)found / (double)(done ? done : 1);
    clk.note(st, "peer one of many", (double)done);
}

void BM_occt_planar(benchmark::State &st) { occt_planar(st); }
void BM_occt_space(benchmark::State &st) { occt_space(st); }
/* pairs per second: ours over the peer's */
const int ratio_pairs = (bench_ratio_pair("planar", "peer planar", same_work),
                         bench_ratio_pair("space", "peer space", same_work),
                         bench_ratio_pair("one of many", "peer one of many", same_work));
BENCHMARK(BM_occt_planar);
BENCHMARK(BM_occt_space);
BENCHMARK(BM_occt_planar_one_of_many)->Unit(benchmark::kMillisecond);

#endif

}   // namespace
