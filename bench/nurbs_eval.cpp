/*
** nurbs_eval.cpp -- evaluation rate of in-memory NURBS curves and surfaces:
** a cubic curve of 200 control points (polynomial and rational) and a
** bicubic surface of 30 x 30 control points, point only and point with
** derivatives, parameters taken in order (drawing, stepping) and at random
** (projection, intersection). The same shapes stored as entities are
** evaluated in place in the entity store, with the span searched per call
** and with the span given (as the span tables of curve and surface objects
** give it). When OpenCASCADE is installed the same
** shapes are evaluated by its B-spline classes in the same run, directly
** (Geom_*) and through its span-caching adaptors (GeomAdaptor_*).
** The rates compared run in one benchmark, a pass of each in turn, so that
** the load of a shared machine falls on all of them alike.
*/
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <random>
#include <vector>

#include "bench_env.h"
#include "bench_ratio.h"
#include "curves/n_util.h"
#include "curves/nurbs_rec.h"
#include "database/db_v.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "platform/plat.h"
#include "surfaces/nurbs_ent.h"

#ifdef QX_HAVE_OCCT
#include <GeomAdaptor_Curve.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#endif

namespace {

const int NC = 200;   /* curve control points */
const int NS = 30;    /* surface control points per direction */
const int NP = 4096;  /* parameters per pass */

struct bench_shapes {
    std::vector<double>   ck, sk;        /* clamped uniform knot vectors */
    std::vector<nurbs_cp> ccp, scp;
    nurbs_curve           curve, rcurve;
    nurbs_surf            surf;
    std::vector<double>   t_seq, t_rnd, u_seq, v_seq, u_rnd, v_rnd;

    bench_shapes()
    {
        std::mt19937                           rng(7);
        std::uniform_real_distribution<double> pos(-10, 10), wt(0.5, 2.0), uni(0, 1);
        auto knots = [](int n) {
            std::vector<double> k;
            for (int i = 0; i < 4; i++)
                k.push_back(0.0);
            for (int i = 1; i < n - 3; i++)
                k.push_back((double)i);
            for (int i = 0; i < 4; i++)
                k.push_back((double)(n - 3));
            return k;
        };
        ck = knots(NC);
        sk = knots(NS);
        for (int i = 0; i < NC; i++)
            ccp.push_back(nurbs_cp{pos(rng), pos(rng), pos(rng), wt(rng)});
        for (int i = 0; i < NS * NS; i++)
            scp.push_back(nurbs_cp{(double)(i % NS), (double)(i / NS), pos(rng), 1.0});

        nurbs_curve_init(&curve);
        curve.order = 4;
        curve.n     = NC;
        curve.knots = ck.data();
        curve.cps   = ccp.data();
        curve.t0    = 0;
        curve.t1    = NC - 3;
        rcurve       = curve;
        rcurve.flags = NURBS_RATIONAL;

        nurbs_surf_init(&surf);
        surf.order_u = surf.order_v = 4;
        surf.n_u = surf.n_v = NS;
        surf.knots_u = surf.knots_v = sk.data();
        surf.net                    = scp.data();
        surf.u_range[1] = surf.v_range[1] = NS - 3;

        for (int i = 0; i < NP; i++) {
            t_seq.push_back((NC - 3) * (double)i / NP);
            t_rnd.push_back((NC - 3) * uni(rng));
            /* a surface swept row by row, as drawing its lines does */
            u_seq.push_back((NS - 3) * (double)(i % 64) / 64);
            v_seq.push_back((NS - 3) * (double)(i / 64) / 64);
            u_rnd.push_back((NS - 3) * uni(rng));
            v_rnd.push_back((NS - 3) * uni(rng));
        }
    }
};

const bench_shapes &shapes()
{
    static bench_shapes s;
    return s;
}

/* One pass of an evaluator over the parameters: its sum of one coordinate
** keeps the work from being optimized away. */
double curve_pass(const nurbs_curve *c, const std::vector<double> &ts, int d)
{
    vec3   out[3];
    double acc = 0;
    for (double t : ts) {
        nurbs_curve_eval(c, t, d, out);
        acc += out[d].x;
    }
    return acc;
}

double surf_pass(const nurbs_surf *s, const std::vector<double> &us, const std::vector<double> &vs, int d)
{
    vec3   out[4];
    double acc = 0;
    for (size_t i = 0; i < us.size(); i++) {
        nurbs_surf_eval_derivs(s, us[i], vs[i], d, out);
        acc += out[d].x;
    }
    return acc;
}

/* ---- the same shapes stored as entities, evaluated in place ---- */

struct stored_shapes {
    uint32_t         curve = 0, rcurve = 0, surf = 0;
    std::vector<int> t_seq_span, t_rnd_span, u_seq_span, v_seq_span, u_rnd_span, v_rnd_span;

    stored_shapes()
    {
        bench_headless_up(4096, 0);
        const bench_shapes &s = shapes();
        if (nurbs_curve_store(&s.curve, 0, &curve, nullptr) ||
            nurbs_curve_store(&s.rcurve, 0, &rcurve, nullptr) ||
            nurbs_surf_store(&s.surf, 0, &surf, nullptr))
            std::abort();
        auto spans = [](const std::vector<double> &ts, int n) {
            const double *knots = n == NC ? shapes().ck.data() : shapes().sk.data();
            std::vector<int> out;
            for (double t : ts)
                out.push_back(nurbs_find_span(n - 1, 3, t, knots));
            return out;
        };
        t_seq_span = spans(s.t_seq, NC);
        t_rnd_span = spans(s.t_rnd, NC);
        u_seq_span = spans(s.u_seq, NS);
        v_seq_span = spans(s.v_seq, NS);
        u_rnd_span = spans(s.u_rnd, NS);
        v_rnd_span = spans(s.v_rnd, NS);
    }
};

const stored_shapes &stored()
{
    static stored_shapes s;
    return s;
}

/* search: the span is looked up per call; otherwise it comes from a table. */
double stored_curve_pass(uint32_t entity, const std::vector<double> &ts, const std::vector<int> &spans, int d,
                         bool search)
{
    parr    *store = db_store();
    uint32_t knots = entity + 8 + NREC_CURVE_HDR;
    nurbs_cp out[NURBS_MAX_ORDER];
    double   acc = 0;
    /* two loops, so that the searched one carries no table of spans the
    ** in-memory pass it is set against does not read either */
    if (search) {
        for (double t : ts) {
            int span;
            nurbs_rec_find_span(store, knots, NC + 4, 4, t, &span);
            nurbs_rec_curve_eval(store, entity, t, span, d, out);
            acc += out[d].x;
        }
        return acc;
    }
    for (size_t i = 0; i < ts.size(); i++) {
        nurbs_rec_curve_eval(store, entity, ts[i], spans[i], d, out);
        acc += out[d].x;
    }
    return acc;
}

/* d 0 the point; d 1 the point with Su and Sv (one call per direction). */
double stored_surf_pass(const std::vector<double> &us, const std::vector<double> &vs, const std::vector<int> &su,
                        const std::vector<int> &sv, int d, bool search)
{
    parr    *store = db_store();
    uint32_t e = stored().surf;
    uint32_t ku = e + 8 + NREC_SURF_HDR, kv = ku + 8 * (NS + 4);
    nurbs_cp scratch[NURBS_MAX_ORDER], out[NURBS_MAX_ORDER];
    double   acc = 0;
    for (size_t i = 0; i < us.size(); i++) {
        int a, b;
        if (search) {
            nurbs_rec_find_span(store, ku, NS + 4, 4, us[i], &a);
            nurbs_rec_find_span(store, kv, NS + 4, 4, vs[i], &b);
        } else {
            a = su[i];
            b = sv[i];
        }
        nurbs_rec_surf_eval_dv(store, e, us[i], a, vs[i], b, d, scratch, out);
        acc += out[d].x;
        if (d) {
            nurbs_rec_surf_eval_du(store, e, us[i], a, vs[i], b, d, scratch, out);
            acc += out[d].x;
        }
    }
    return acc;
}

/* An evaluator in a round: the name its rate is noted under and one pass. */
struct party {
    std::string             name;
    std::function<double()> pass;
};

/* Passes of the parties in turn, the first of each round moving on by one,
** each timed on its own: a rate noted per party as bench_ratio_clock notes
** it, and shown as a counter. */
void round_run(benchmark::State &st, const std::vector<party> &ps, size_t items)
{
    std::vector<double> secs(ps.size(), 0.0);
    double              acc   = 0;
    size_t              first = 0;
    for (auto _ : st) {
        for (size_t j = 0; j < ps.size(); j++) {
            size_t i  = (first + j) % ps.size();
            double t0 = bench_cpu_seconds();
            acc += ps[i].pass();
            secs[i] += bench_cpu_seconds() - t0;
        }
        first = (first + 1) % ps.size();
    }
    benchmark::DoNotOptimize(acc);
    double done = (double)st.iterations() * (double)items;
    for (size_t i = 0; i < ps.size(); i++) {
        if (secs[i] <= 0)
            continue;
        bench_ratio_book::runs &r = bench_ratios().by_name[ps[i].name];
        if ((int64_t)st.iterations() > r.iterations) {
            r.iterations = (int64_t)st.iterations();
            r.rates.clear();
        }
        if ((int64_t)st.iterations() == r.iterations)
            r.rates.push_back(done / secs[i]);
        st.counters[ps[i].name] = done / secs[i];
    }
    st.SetItemsProcessed(st.iterations() * (int64_t)(items * ps.size()));
}

#ifdef QX_HAVE_OCCT

struct occt_shapes {
    Handle(Geom_BSplineCurve)   curve, rcurve;
    Handle(Geom_BSplineSurface) surf;

    occt_shapes()
    {
        const bench_shapes     &s = shapes();
        int                     nk = NC - 2;   /* distinct knots */
        TColgp_Array1OfPnt      poles(1, NC);
        TColStd_Array1OfReal    weights(1, NC), knots(1, nk);
        TColStd_Array1OfInteger mults(1, nk);
        for (int i = 0; i < NC; i++) {
            poles(i + 1)   = gp_Pnt(s.ccp[i].x, s.ccp[i].y, s.ccp[i].z);
            weights(i + 1) = s.ccp[i].w;
        }
        for (int i = 0; i < nk; i++) {
            knots(i + 1) = i;
            mults(i + 1) = (i == 0 || i == nk - 1) ? 4 : 1;
        }
        curve  = new Geom_BSplineCurve(poles, knots, mults, 3);
        rcurve = new Geom_BSplineCurve(poles, weights, knots, mults, 3);

        int                     sn = NS - 2;
        TColgp_Array2OfPnt      sp(1, NS, 1, NS);
        TColStd_Array1OfReal    sknots(1, sn);
        TColStd_Array1OfInteger smults(1, sn);
        for (int j = 0; j < NS; j++)
            for (int i = 0; i < NS; i++) {
                const nurbs_cp &p = s.scp[(size_t)j * NS + i];
                sp(i + 1, j + 1)  = gp_Pnt(p.x, p.y, p.z);   /* row index = u */
            }
        for (int i = 0; i < sn; i++) {
            sknots(i + 1) = i;
            smults(i + 1) = (i == 0 || i == sn - 1) ? 4 : 1;
        }
        surf = new Geom_BSplineSurface(sp, sknots, sknots, smults, smults, 3, 3);
    }
};

const occt_shapes &occt()
{
    static occt_shapes o;
    return o;
}

double occt_curve_pass(const Handle(Geom_BSplineCurve) & c, GeomAdaptor_Curve &ad, const std::vector<double> &ts,
                       int d, bool adaptor)
{
    gp_Pnt p;
    gp_Vec v1, v2;
    double acc = 0;
    for (double t : ts) {
        if (adaptor) {
            if (d == 0)
                ad.D0(t, p);
            else
                ad.D2(t, p, v1, v2);
        } else {
            if (d == 0)
                c->D0(t, p);
            else
                c->D2(t, p, v1, v2);
        }
        acc += d ? v2.X() : p.X();
    }
    return acc;
}

double occt_surf_pass(GeomAdaptor_Surface &ad, const std::vector<double> &us, const std::vector<double> &vs, int d,
                      bool adaptor)
{
    const Handle(Geom_BSplineSurface) &s = occt().surf;
    gp_Pnt                             p;
    gp_Vec                             du, dv;
    double                             acc = 0;
    for (size_t i = 0; i < us.size(); i++) {
        if (adaptor) {
            if (d == 0)
                ad.D0(us[i], vs[i], p);
            else
                ad.D1(us[i], vs[i], p, du, dv);
        } else {
            if (d == 0)
                s->D0(us[i], vs[i], p);
            else
                s->D1(us[i], vs[i], p, du, dv);
        }
        acc += d ? du.X() : p.X();
    }
    return acc;
}

/* The peer's evaluators not compared: their rates alone. */
#define OCCT_CURVE(name, which, ts, d)                                                          \
    void name(benchmark::State &st)                                                             \
    {                                                                                           \
        GeomAdaptor_Curve ad(occt().which);                                                     \
        round_run(st, {{#name, [&] { return occt_curve_pass(occt().which, ad, shapes().ts, d, false); }}}, \
                  shapes().ts.size());                                                          \
    }                                                                                           \
    BENCHMARK(name)
#define OCCT_SURF(name, us, vs, d)                                                              \
    void name(benchmark::State &st)                                                             \
    {                                                                                           \
        GeomAdaptor_Surface ad(occt().surf);                                                    \
        round_run(st, {{#name, [&] { return occt_surf_pass(ad, shapes().us, shapes().vs, d, true); }}}, \
                  shapes().us.size());                                                          \
    }                                                                                           \
    BENCHMARK(name)

OCCT_CURVE(BM_occt_curve_point, curve, t_seq, 0);
OCCT_CURVE(BM_occt_curve_point_rnd, curve, t_rnd, 0);
OCCT_CURVE(BM_occt_curve_d2, curve, t_seq, 2);
OCCT_CURVE(BM_occt_curve_d2_rnd, curve, t_rnd, 2);
OCCT_CURVE(BM_occt_rcurve_point, rcurve, t_seq, 0);
OCCT_CURVE(BM_occt_rcurve_point_rnd, rcurve, t_rnd, 0);
OCCT_CURVE(BM_occt_rcurve_d2, rcurve, t_seq, 2);
OCCT_CURVE(BM_occt_rcurve_d2_rnd, rcurve, t_rnd, 2);
OCCT_SURF(BM_occt_adaptor_surf_point, u_seq, v_seq, 0);
OCCT_SURF(BM_occt_adaptor_surf_point_rnd, u_rnd, v_rnd, 0);
OCCT_SURF(BM_occt_adaptor_surf_d1, u_seq, v_seq, 1);
OCCT_SURF(BM_occt_adaptor_surf_d1_rnd, u_rnd, v_rnd, 1);

#endif

/* Rounds of one shape and access: in memory, stored with the span searched
** and given, and the peer's curves through its span-caching adaptor, its
** surfaces by its surface class. */
#ifdef QX_HAVE_OCCT
#define PEER_CURVE(name, which, ts, d)                                                          \
    GeomAdaptor_Curve ad(occt().which);                                                         \
    ps.push_back({"BM_occt_adaptor_" #name, [&] { return occt_curve_pass(occt().which, ad, shapes().ts, d, true); }});
#define PEER_SURF(name, us, vs, d)                                                              \
    GeomAdaptor_Surface ad(occt().surf);                                                        \
    ps.push_back({"BM_occt_" #name, [&] { return occt_surf_pass(ad, shapes().us, shapes().vs, d, false); }});
#else
#define PEER_CURVE(name, which, ts, d)
#define PEER_SURF(name, us, vs, d)
#endif

#define ROUND_CURVE(name, which, ts, d)                                                         \
    void BM_##name(benchmark::State &st)                                                        \
    {                                                                                           \
        const bench_shapes  &s = shapes();                                                      \
        const stored_shapes &r = stored();                                                      \
        std::vector<party>   ps = {                                                             \
            {#name, [&] { return curve_pass(&s.which, s.ts, d); }},                             \
            {"stored_" #name, [&] { return stored_curve_pass(r.which, s.ts, r.ts##_span, d, true); }}, \
            {"stored_" #name "_span", [&] { return stored_curve_pass(r.which, s.ts, r.ts##_span, d, false); }}}; \
        PEER_CURVE(name, which, ts, d)                                                          \
        round_run(st, ps, s.ts.size());                                                         \
    }                                                                                           \
    BENCHMARK(BM_##name);

#define ROUND_SURF(name, us, vs, d)                                                             \
    void BM_##name(benchmark::State &st)                                                        \
    {                                                                                           \
        const bench_shapes  &s = shapes();                                                      \
        const stored_shapes &r = stored();                                                      \
        std::vector<party>   ps = {                                                             \
            {#name, [&] { return surf_pass(&s.surf, s.us, s.vs, d); }},                         \
            {"stored_" #name, [&] { return stored_surf_pass(s.us, s.vs, r.us##_span, r.vs##_span, d, true); }}, \
            {"stored_" #name "_span", [&] { return stored_surf_pass(s.us, s.vs, r.us##_span, r.vs##_span, d, false); }}}; \
        PEER_SURF(name, us, vs, d)                                                              \
        round_run(st, ps, s.us.size());                                                         \
    }                                                                                           \
    BENCHMARK(BM_##name);

ROUND_CURVE(curve_point, curve, t_seq, 0)
ROUND_CURVE(curve_point_rnd, curve, t_rnd, 0)
ROUND_CURVE(curve_d2, curve, t_seq, 2)
ROUND_CURVE(curve_d2_rnd, curve, t_rnd, 2)
ROUND_CURVE(rcurve_point, rcurve, t_seq, 0)
ROUND_CURVE(rcurve_point_rnd, rcurve, t_rnd, 0)
ROUND_CURVE(rcurve_d2, rcurve, t_seq, 2)
ROUND_CURVE(rcurve_d2_rnd, rcurve, t_rnd, 2)
ROUND_SURF(surf_point, u_seq, v_seq, 0)
ROUND_SURF(surf_point_rnd, u_rnd, v_rnd, 0)
ROUND_SURF(surf_d1, u_seq, v_seq, 1)
ROUND_SURF(surf_d1_rnd, u_rnd, v_rnd, 1)

/* evaluations per second: stored in place over in memory */
const int stored_ratio_pairs = (
    bench_ratio_pair("stored_curve_point", "curve_point"),
    bench_ratio_pair("stored_curve_point_span", "curve_point"),
    bench_ratio_pair("stored_curve_point_rnd", "curve_point_rnd"),
    bench_ratio_pair("stored_curve_point_rnd_span", "curve_point_rnd"),
    bench_ratio_pair("stored_curve_d2", "curve_d2"),
    bench_ratio_pair("stored_curve_d2_span", "curve_d2"),
    bench_ratio_pair("stored_curve_d2_rnd", "curve_d2_rnd"),
    bench_ratio_pair("stored_curve_d2_rnd_span", "curve_d2_rnd"),
    bench_ratio_pair("stored_rcurve_point", "rcurve_point"),
    bench_ratio_pair("stored_rcurve_point_span", "rcurve_point"),
    bench_ratio_pair("stored_rcurve_point_rnd", "rcurve_point_rnd"),
    bench_ratio_pair("stored_rcurve_point_rnd_span", "rcurve_point_rnd"),
    bench_ratio_pair("stored_rcurve_d2", "rcurve_d2"),
    bench_ratio_pair("stored_rcurve_d2_span", "rcurve_d2"),
    bench_ratio_pair("stored_rcurve_d2_rnd", "rcurve_d2_rnd"),
    bench_ratio_pair("stored_rcurve_d2_rnd_span", "rcurve_d2_rnd"),
    bench_ratio_pair("stored_surf_point", "surf_point"),
    bench_ratio_pair("stored_surf_point_span", "surf_point"),
    bench_ratio_pair("stored_surf_point_rnd", "surf_point_rnd"),
    bench_ratio_pair("stored_surf_point_rnd_span", "surf_point_rnd"),
    bench_ratio_pair("stored_surf_d1", "surf_d1"),
    bench_ratio_pair("stored_surf_d1_span", "surf_d1"),
    bench_ratio_pair("stored_surf_d1_rnd", "surf_d1_rnd"),
    bench_ratio_pair("stored_surf_d1_rnd_span", "surf_d1_rnd"));

#ifdef QX_HAVE_OCCT
/* evaluations per second: curves over the peer's span-caching adaptor, surfaces over its surface class */
const int occt_ratio_pairs = (
    bench_ratio_pair("curve_point", "BM_occt_adaptor_curve_point"),
    bench_ratio_pair("curve_point_rnd", "BM_occt_adaptor_curve_point_rnd"),
    bench_ratio_pair("curve_d2", "BM_occt_adaptor_curve_d2"),
    bench_ratio_pair("curve_d2_rnd", "BM_occt_adaptor_curve_d2_rnd"),
    bench_ratio_pair("rcurve_point", "BM_occt_adaptor_rcurve_point"),
    bench_ratio_pair("rcurve_point_rnd", "BM_occt_adaptor_rcurve_point_rnd"),
    bench_ratio_pair("rcurve_d2", "BM_occt_adaptor_rcurve_d2"),
    bench_ratio_pair("rcurve_d2_rnd", "BM_occt_adaptor_rcurve_d2_rnd"),
    bench_ratio_pair("surf_point", "BM_occt_surf_point"),
    bench_ratio_pair("surf_point_rnd", "BM_occt_surf_point_rnd"),
    bench_ratio_pair("surf_d1", "BM_occt_surf_d1"),
    bench_ratio_pair("surf_d1_rnd", "BM_occt_surf_d1_rnd"));

#endif

}   // namespace
