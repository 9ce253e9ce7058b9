/*
** surf_knot_rem.cpp -- knot removal on a NURBS surface, as surface
** construction leaves it: a bicubic net of 30 x 30 points about one unit
** apart on 27 spans each way, 9 new knots put in twice and 9 existing ones
** once more in each direction, every fourth point then lifted by up to
** 0.3 of the bound so that some knots must stay. The system's
** nurbs_surf_remove_knots and, when OpenCASCADE is installed, its
** Geom_BSplineSurface::RemoveUKnot / RemoveVKnot at the same bound (each
** multiple knot brought as low as it will go) run on the same surface in
** the same program, both timed in thread CPU seconds around the removal
** alone (the copy of the input made outside it). Before timing, each
** result is checked once and printed, failing its row when the largest
** shape change over a grid of 10 points a span each way passes the bound;
** the knots removed of those put in are printed beside it.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "curves/knot_rem.h"
#include "curves/n_surf_rem.h"
#include "curves/n_surfdir.h"
#include "curves/n_util.h"
#include "framework/mem.h"

#ifdef QX_HAVE_OCCT
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#endif

namespace {

const int    NP    = 30;          /* points each way before the insertions */
const int    NS    = NP - 3;      /* spans */
const double BOUND = KNOT_REM_TOL;  /* the net is far above unit size */
const int    INSERTED = 2 * (2 * 9 + 9);
const char *const same_work = "the same surface's multiple knots as low as they go at the bound 5e-5, each result "
                              "within it of the input on a 271 x 271 grid";

void note_check(benchmark::State &st, const char *name, double dev)
{
    bench_ratio_within(st, name, dev, BOUND, "failed", "largest shape change");
}

/* The surface with its knots put in, every fourth point lifted. */
void qx_make(nurbs_surf *s)
{
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, NP, NP, 4, 4);
    s->order_u = s->order_v = 4;
    s->n_u = s->n_v = NP;
    for (int i = 0; i < NP + 4; i++) {
        double k = i < 4 ? 0 : i >= NP ? NS : i - 3;
        s->knots_u[i] = s->knots_v[i] = k;
    }
    for (int j = 0; j < NP; j++)
        for (int i = 0; i < NP; i++)
            s->net[j * NP + i] = {(double)i, (double)j, 0.5 * std::sin(0.3 * i) * std::cos(0.2 * j), 1};
    s->u_range[0] = s->v_range[0] = 0;
    s->u_range[1] = s->v_range[1] = NS;
    std::vector<double> xs;
    for (int k = 0; k < 9; k++) {
        xs.push_back(3 * k + 2);            /* an existing knot once more */
        xs.push_back(3 * k + 0.5);          /* a new one twice */
        xs.push_back(3 * k + 0.5);
    }
    std::sort(xs.begin(), xs.end());
    for (int dir = 0; dir < 2; dir++)
        if (nurbs_surf_refine_dir(xs.data(), (int)xs.size(), s, dir) != 0)
            std::abort();
    for (uint32_t i = 0; i < s->n_u * s->n_v; i += 4)
        s->net[i].z += 0.3 * BOUND * std::sin(1.7 * i);
}

const nurbs_surf &qx_input()
{
    static nurbs_surf s;
    static bool       made = false;
    if (!made) {
        mem_init();
        qx_make(&s);
        made = true;
    }
    return s;
}

double grid_dev(double (*dist)(double u, double v, const void *), const void *arg)
{
    double dev = 0;
    for (int i = 0; i <= 10 * NS; i++)
        for (int j = 0; j <= 10 * NS; j++)
            dev = std::max(dev, dist(i * 0.1, j * 0.1, arg));
    return dev;
}

double qx_dist(double u, double v, const void *arg)
{
    const nurbs_surf *r = (const nurbs_surf *)arg;
    vec3 a, b;
    nurbs_surf_eval_derivs(&qx_input(), u, v, 0, &a);
    nurbs_surf_eval_derivs(r, u, v, 0, &b);
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

/* The check once a program: -1 failed, else the largest shape change. */
double qx_check_once()
{
    static double res = -2;
    if (res > -2)
        return res;
    const nurbs_surf &in = qx_input();
    nurbs_surf        s;
    nurbs_surf_copy(&s, &in);
    bool failed = nurbs_surf_remove_knots(&s) != 0;
    if (failed)
        std::printf("system: nurbs_surf_remove_knots failed\n");
    int removed = (int)(in.n_u + in.n_v - s.n_u - s.n_v);
    double dev  = grid_dev(qx_dist, &s);
    std::printf("system: %d of %d inserted knots removed (%u x %u points left of %u x %u), "
                "largest shape change %.3g (bound %.3g)\n",
                removed, INSERTED, s.n_u, s.n_v, in.n_u, in.n_v, dev, BOUND);
    nurbs_surf_free(&s);
    return res = failed ? -1 : dev;
}

void BM_surf_remove_knots(benchmark::State &st)
{
    note_check(st, "surf_remove_knots", qx_check_once());
    double cpu = 0;
    for (auto _ : st) {
        st.PauseTiming();
        nurbs_surf s;
        nurbs_surf_copy(&s, &qx_input());
        st.ResumeTiming();
        double t0 = bench_cpu_seconds();
        if (nurbs_surf_remove_knots(&s) != 0)
            st.SkipWithError("nurbs_surf_remove_knots failed");
        cpu += bench_cpu_seconds() - t0;
        st.PauseTiming();
        nurbs_surf_free(&s);
        st.ResumeTiming();
    }
    bench_ratio_note(st, "surf_remove_knots", (double)st.iterations(), cpu);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_surf_remove_knots)->Unit(benchmark::kMillisecond);

#ifdef QX_HAVE_OCCT
/* Distinct values and multiplicities of a clamped knot vector. */
void occt_knots(const double *U, int count, std::vector<double> &k, std::vector<int> &m)
{
    for (int i = 0; i < count; i++) {
        if (!k.empty() && U[i] == k.back())
            m.back()++;
        else {
            k.push_back(U[i]);
            m.push_back(1);
        }
    }
}

Handle(Geom_BSplineSurface) occt_input()
{
    const nurbs_surf   &s = qx_input();
    TColgp_Array2OfPnt  P(1, (int)s.n_u, 1, (int)s.n_v);
    for (uint32_t j = 0; j < s.n_v; j++)
        for (uint32_t i = 0; i < s.n_u; i++) {
            const nurbs_cp &q = s.net[j * s.n_u + i];
            P((int)i + 1, (int)j + 1) = gp_Pnt(q.x, q.y, q.z);
        }
    std::vector<double> ku, kv;
    std::vector<int>    mu, mv;
    occt_knots(s.knots_u, (int)(s.n_u + 4), ku, mu);
    occt_knots(s.knots_v, (int)(s.n_v + 4), kv, mv);
    TColStd_Array1OfReal    KU(1, (int)ku.size()), KV(1, (int)kv.size());
    TColStd_Array1OfInteger MU(1, (int)mu.size()), MV(1, (int)mv.size());
    for (size_t i = 0; i < ku.size(); i++) {
        KU((int)i + 1) = ku[i];
        MU((int)i + 1) = mu[i];
    }
    for (size_t i = 0; i < kv.size(); i++) {
        KV((int)i + 1) = kv[i];
        MV((int)i + 1) = mv[i];
    }
    return new Geom_BSplineSurface(P, KU, KV, MU, MV, 3, 3);
}

/* Every multiple interior knot as low as it goes, last first so that the
** indices before stay. */
void occt_remove(const Handle(Geom_BSplineSurface) &s)
{
    for (int i = s->NbUKnots() - 1; i >= 2; i--) {
        int m = s->UMultiplicity(i);
        if (m < 2)
            continue;
        for (int M = 0; M < m; M++)
            if (s->RemoveUKnot(i, M, BOUND))
                break;
    }
    for (int i = s->NbVKnots() - 1; i >= 2; i--) {
        int m = s->VMultiplicity(i);
        if (m < 2)
            continue;
        for (int M = 0; M < m; M++)
            if (s->RemoveVKnot(i, M, BOUND))
                break;
    }
}

double occt_dist(double u, double v, const void *arg)
{
    const auto &r = *(const Handle(Geom_BSplineSurface) *)arg;
    vec3        a;
    nurbs_surf_eval_derivs(&qx_input(), u, v, 0, &a);
    return gp_Pnt(a.x, a.y, a.z).Distance(r->Value(u, v));
}

double occt_check_once()
{
    static double res = -2;
    if (res > -2)
        return res;
    Handle(Geom_BSplineSurface) s = occt_input();
    int n0 = s->NbUPoles() + s->NbVPoles();
    occt_remove(s);
    res = grid_dev(occt_dist, &s);
    std::printf("OpenCASCADE: %d of %d inserted knots removed (%d x %d poles left), largest "
                "shape change %.3g\n",
                n0 - s->NbUPoles() - s->NbVPoles(), INSERTED, s->NbUPoles(), s->NbVPoles(), res);
    return res;
}

void BM_occt_remove_knots(benchmark::State &st)
{
    note_check(st, "occt_remove_knots", occt_check_once());
    Handle(Geom_BSplineSurface) in = occt_input();
    double cpu = 0;
    for (auto _ : st) {
        st.PauseTiming();
        Handle(Geom_BSplineSurface) s = Handle(Geom_BSplineSurface)::DownCast(in->Copy());
        st.ResumeTiming();
        double t0 = bench_cpu_seconds();
        occt_remove(s);
        cpu += bench_cpu_seconds() - t0;
        benchmark::DoNotOptimize(s->NbUPoles());
        st.PauseTiming();
        s.Nullify();
        st.ResumeTiming();
    }
    bench_ratio_note(st, "occt_remove_knots", (double)st.iterations(), cpu);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_occt_remove_knots)->Unit(benchmark::kMillisecond);

const int occt_ratio_pairs = (bench_ratio_pair("surf_remove_knots", "occt_remove_knots", same_work), 0);
#endif

}   // namespace
