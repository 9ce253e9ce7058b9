/*
** nurbs_eval.cpp -- evaluation rate of in-memory NURBS curves and surfaces:
** a cubic curve of 200 control points (polynomial and rational) and a
** bicubic surface of 30 x 30 control points, point only and point with
** derivatives, parameters taken in order (drawing, stepping) and at random
** (projection, intersection). When OpenCASCADE is installed the same
** shapes are evaluated by its B-spline classes in the same run, directly
** (Geom_*) and through its span-caching adaptors (GeomAdaptor_*).
*/
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "curves/n_util.h"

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

void curve_run(benchmark::State &st, const nurbs_curve *c, const std::vector<double> &ts, int d)
{
    vec3   out[3];
    double acc = 0;
    for (auto _ : st) {
        for (double t : ts) {
            nurbs_curve_eval(c, t, d, out);
            acc += out[d].x;
        }
    }
    benchmark::DoNotOptimize(acc);
    st.SetItemsProcessed(st.iterations() * (int64_t)ts.size());
}

void surf_run(benchmark::State &st, const nurbs_surf *s, const std::vector<double> &us,
              const std::vector<double> &vs, int d)
{
    vec3   out[4];
    double acc = 0;
    for (auto _ : st) {
        for (size_t i = 0; i < us.size(); i++) {
            nurbs_surf_eval_derivs(s, us[i], vs[i], d, out);
            acc += out[d].x;
        }
    }
    benchmark::DoNotOptimize(acc);
    st.SetItemsProcessed(st.iterations() * (int64_t)us.size());
}

/* Our evaluation: d 0 is the point, d 1 adds the first derivative(s), d 2
** the second (curves). */
void BM_curve_point(benchmark::State &st) { curve_run(st, &shapes().curve, shapes().t_seq, 0); }
void BM_curve_point_rnd(benchmark::State &st) { curve_run(st, &shapes().curve, shapes().t_rnd, 0); }
void BM_curve_d2(benchmark::State &st) { curve_run(st, &shapes().curve, shapes().t_seq, 2); }
void BM_curve_d2_rnd(benchmark::State &st) { curve_run(st, &shapes().curve, shapes().t_rnd, 2); }
void BM_rcurve_point(benchmark::State &st) { curve_run(st, &shapes().rcurve, shapes().t_seq, 0); }
void BM_rcurve_point_rnd(benchmark::State &st) { curve_run(st, &shapes().rcurve, shapes().t_rnd, 0); }
void BM_rcurve_d2(benchmark::State &st) { curve_run(st, &shapes().rcurve, shapes().t_seq, 2); }
void BM_rcurve_d2_rnd(benchmark::State &st) { curve_run(st, &shapes().rcurve, shapes().t_rnd, 2); }
void BM_surf_point(benchmark::State &st) { surf_run(st, &shapes().surf, shapes().u_seq, shapes().v_seq, 0); }
void BM_surf_point_rnd(benchmark::State &st) { surf_run(st, &shapes().surf, shapes().u_rnd, shapes().v_rnd, 0); }
void BM_surf_d1(benchmark::State &st) { surf_run(st, &shapes().surf, shapes().u_seq, shapes().v_seq, 1); }
void BM_surf_d1_rnd(benchmark::State &st) { surf_run(st, &shapes().surf, shapes().u_rnd, shapes().v_rnd, 1); }

BENCHMARK(BM_curve_point);
BENCHMARK(BM_curve_point_rnd);
BENCHMARK(BM_curve_d2);
BENCHMARK(BM_curve_d2_rnd);
BENCHMARK(BM_rcurve_point);
BENCHMARK(BM_rcurve_point_rnd);
BENCHMARK(BM_rcurve_d2);
BENCHMARK(BM_rcurve_d2_rnd);
BENCHMARK(BM_surf_point);
BENCHMARK(BM_surf_point_rnd);
BENCHMARK(BM_surf_d1);
BENCHMARK(BM_surf_d1_rnd);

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

void occt_curve_run(benchmark::State &st, const Handle(Geom_BSplineCurve) & c,
                    const std::vector<double> &ts, int d, bool adaptor)
{
    GeomAdaptor_Curve ad(c);
    gp_Pnt            p;
    gp_Vec            v1, v2;
    double            acc = 0;
    for (auto _ : st) {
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
    }
    benchmark::DoNotOptimize(acc);
    st.SetItemsProcessed(st.iterations() * (int64_t)ts.size());
}

void occt_surf_run(benchmark::State &st, const std::vector<double> &us,
                   const std::vector<double> &vs, int d, bool adaptor)
{
    const Handle(Geom_BSplineSurface) &s = occt().surf;
    GeomAdaptor_Surface                ad(s);
    gp_Pnt                             p;
    gp_Vec                             du, dv;
    double                             acc = 0;
    for (auto _ : st) {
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
    }
    benchmark::DoNotOptimize(acc);
    st.SetItemsProcessed(st.iterations() * (int64_t)us.size());
}

#define OCCT_CURVE(name, which, ts, d, ad)                                                   \
    void name(benchmark::State &st) { occt_curve_run(st, occt().which, shapes().ts, d, ad); } \
    BENCHMARK(name)
#define OCCT_SURF(name, us, vs, d, ad)                                                          \
    void name(benchmark::State &st) { occt_surf_run(st, shapes().us, shapes().vs, d, ad); } \
    BENCHMARK(name)

OCCT_CURVE(BM_occt_curve_point, curve, t_seq, 0, false);
OCCT_CURVE(BM_occt_curve_point_rnd, curve, t_rnd, 0, false);
OCCT_CURVE(BM_occt_curve_d2, curve, t_seq, 2, false);
OCCT_CURVE(BM_occt_curve_d2_rnd, curve, t_rnd, 2, false);
OCCT_CURVE(BM_occt_rcurve_point, rcurve, t_seq, 0, false);
OCCT_CURVE(BM_occt_rcurve_point_rnd, rcurve, t_rnd, 0, false);
OCCT_CURVE(BM_occt_rcurve_d2, rcurve, t_seq, 2, false);
OCCT_CURVE(BM_occt_rcurve_d2_rnd, rcurve, t_rnd, 2, false);
OCCT_SURF(BM_occt_surf_point, u_seq, v_seq, 0, false);
OCCT_SURF(BM_occt_surf_point_rnd, u_rnd, v_rnd, 0, false);
OCCT_SURF(BM_occt_surf_d1, u_seq, v_seq, 1, false);
OCCT_SURF(BM_occt_surf_d1_rnd, u_rnd, v_rnd, 1, false);

OCCT_CURVE(BM_occt_adaptor_curve_point, curve, t_seq, 0, true);
OCCT_CURVE(BM_occt_adaptor_curve_point_rnd, curve, t_rnd, 0, true);
OCCT_CURVE(BM_occt_adaptor_curve_d2, curve, t_seq, 2, true);
OCCT_CURVE(BM_occt_adaptor_curve_d2_rnd, curve, t_rnd, 2, true);
OCCT_CURVE(BM_occt_adaptor_rcurve_point, rcurve, t_seq, 0, true);
OCCT_CURVE(BM_occt_adaptor_rcurve_point_rnd, rcurve, t_rnd, 0, true);
OCCT_CURVE(BM_occt_adaptor_rcurve_d2, rcurve, t_seq, 2, true);
OCCT_CURVE(BM_occt_adaptor_rcurve_d2_rnd, rcurve, t_rnd, 2, true);
OCCT_SURF(BM_occt_adaptor_surf_point, u_seq, v_seq, 0, true);
OCCT_SURF(BM_occt_adaptor_surf_point_rnd, u_rnd, v_rnd, 0, true);
OCCT_SURF(BM_occt_adaptor_surf_d1, u_seq, v_seq, 1, true);
OCCT_SURF(BM_occt_adaptor_surf_d1_rnd, u_rnd, v_rnd, 1, true);

#endif

}   // namespace
