/*
** interp.cpp -- interpolation through 10,000 points and through a
** 200 x 200 grid, against OpenCASCADE's GeomAPI_Interpolate and
** GeomAPI_PointsToBSplineSurface::Interpolate (centripetal) on the same
** data in the same run when it is installed, and the chord-length spline
** tangents of 10,000 nodes. Before timing, each result is checked once and
** printed: the largest distance from the data (ours at our parameters,
** the peer's curve at the same parameters, the peer's surface by
** projection of a sample of the data), and how far the peer's curve lies
** from ours given our parameters and the end tangents our handles give
** (3(H0 - D0)/h0, unscaled), without them, and the peer's surface from
** ours at proportional parameters. Both curves and both surfaces must
** pass every one of their points within FIT_TOL (ours at its parameters,
** the peer's curve at the same ones, the peer's surface by Newton steps to
** every point's foot), failing the row otherwise; both sides are timed in thread
** CPU seconds, the peer's input arrays and parameters made inside its
** clock as ours makes its own. The grid surface fit of 200 x 200
** nodes (tangents and fitted twists, without its options form) runs on a
** grid record of the headless program's design store.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_env.h"
#include "bench_ratio.h"
#include "curves/grid_fit.h"
#include "curves/n_interp.h"
#include "curves/spl1d.h"
#include "curves/spl_thru.h"
#include "framework/mem.h"

#ifdef QX_HAVE_OCCT
#include <GeomAPI_Interpolate.hxx>
#include <GeomAPI_PointsToBSplineSurface.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_HArray1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TColgp_HArray1OfPnt.hxx>
#endif

namespace {

const int NROW = 10000;
const int NG = 200;
/* what every fit must pass at every point: the data span about 100 units */
const double FIT_TOL = 1e-9;
const char *const curve_work = "the same 10000 points at the same parameters and end tangents, every point "
                               "within 1e-9";
const char *const surf_work = "the same 200 x 200 points, each side its own parameters, every point within 1e-9";

struct fit_devs {
    double curve = -1, surf = -1;   /* -1 refused */
};

void note_check(benchmark::State &st, const char *name, double dev)
{
    bench_ratio_within(st, name, dev, FIT_TOL, "refused", "largest distance from the data");
}

/* A wandering space curve whose steps vary by a factor of 100. */
const std::vector<vec3> &the_row()
{
    static std::vector<vec3> p;
    if (p.empty()) {
        double s = 0;
        for (int i = 0; i < NROW; i++) {
            p.push_back({10 * std::cos(0.7 * s) + s, 10 * std::sin(0.5 * s), 3 * std::sin(1.3 * s)});
            s += 0.01 * (1.0 + 0.99 * std::sin(0.37 * i));
        }
    }
    return p;
}

/* A 200 x 200 grid, rows and columns spaced unevenly, as a padded grid. */
const std::vector<vec3> &the_grid()
{
    static std::vector<vec3> g;
    if (g.empty()) {
        int m = NG + 2;
        g.assign((size_t)m * m, vec3{0, 0, 0});
        auto slot = [](int k) { return k == 0 ? 0 : (k == NG - 1 ? NG + 1 : k + 1); };
        for (int r = 0; r < NG; r++)
            for (int q = 0; q < NG; q++) {
                double x = q + 0.3 * std::sin(0.1 * q * (1 + 0.01 * r));
                double y = r + 0.3 * std::sin(0.13 * r * (1 + 0.01 * q));
                g[(size_t)slot(r) * m + slot(q)] = {x, y, 5 * std::sin(0.05 * x) * std::cos(0.07 * y)};
            }
    }
    return g;
}

std::vector<double> row_params()
{
    const std::vector<vec3> &p = the_row();
    std::vector<double>      t(p.size(), 0.0);
    for (size_t k = 1; k < p.size(); k++)
        t[k] = t[k - 1] + std::sqrt(v3_dist(&p[k - 1], &p[k]));
    return t;
}

vec3 curve_at(const nurbs_curve &c, double t)
{
    vec3 o[1];
    nurbs_curve_eval(&c, t, 0, o);
    return o[0];
}

/* The v-fastest net read by the kernel through its transpose, at (u, v). */
vec3 surf_at(const nurbs_surf &s, double u, double v)
{
    nurbs_surf t = s;
    t.n_u = s.n_v, t.n_v = s.n_u, t.order_u = s.order_v, t.order_v = s.order_u;
    t.knots_u = s.knots_v, t.knots_v = s.knots_u;
    vec3 o[1];
    nurbs_surf_eval_derivs(&t, v, u, 0, o);
    return o[0];
}

int ours_surface(nurbs_surf *s)
{
    /* without handles the grid is only read */
    std::vector<vec3> &g = const_cast<std::vector<vec3> &>(the_grid());
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, NG + 2, NG + 2, 4, 4);
    return interp_surface_grid(g.data(), NG + 2, NG + 2, s, nullptr, nullptr, nullptr, nullptr);
}

fit_devs ours_check_once()
{
    static bool     done = false;
    static fit_devs res;
    if (done)
        return res;
    done = true;
    const std::vector<vec3> &p = the_row();
    std::vector<double>      t = row_params();
    nurbs_curve              c;
    nurbs_curve_init(&c);
    if (interp_curve_points(p.data(), NROW, nullptr, nullptr, &c) != 0) {
        std::printf("curve: refused\n");
        return res;
    }
    double dev = 0;
    for (int k = 0; k < NROW; k++) {
        vec3 q = curve_at(c, t[k]);
        dev = std::max(dev, v3_dist(&q, &p[k]));
    }
    std::printf("ours: curve through %d points, largest distance from the data %.3g\n", NROW, dev);
    res.curve = dev;
    nurbs_curve_free(&c);
    nurbs_surf s;
    if (ours_surface(&s) != 0) {
        std::printf("surface: refused\n");
        return res;
    }
    /* data points at the averaged parameters: the interior knots */
    const std::vector<vec3> &g = the_grid();
    auto slot = [](int k) { return k == 0 ? 0 : (k == NG - 1 ? NG + 1 : k + 1); };
    dev = 0;
    for (int r = 0; r < NG; r++)
        for (int q = 0; q < NG; q++) {
            vec3 x = surf_at(s, s.knots_u[r + 3], s.knots_v[q + 3]);
            dev = std::max(dev, v3_dist(&x, &g[(size_t)slot(r) * (NG + 2) + slot(q)]));
        }
    std::printf("ours: surface through %d x %d points, largest distance from the data %.3g\n", NG,
                NG, dev);
    res.surf = dev;
    nurbs_surf_free(&s);
    return res;
}

void BM_interp_curve(benchmark::State &st)
{
    mem_init();
    note_check(st, "interp_curve", ours_check_once().curve);
    const std::vector<vec3> &p = the_row();
    bench_ratio_clock        clock;
    for (auto _ : st) {
        nurbs_curve c;
        nurbs_curve_init(&c);
        if (interp_curve_points(p.data(), NROW, nullptr, nullptr, &c) != 0)
            st.SkipWithError("refused");
        benchmark::DoNotOptimize(c.cps);
        nurbs_curve_free(&c);
    }
    clock.note(st, "interp_curve", (double)st.iterations());
    st.SetItemsProcessed(st.iterations() * NROW);
}
BENCHMARK(BM_interp_curve)->Unit(benchmark::kMillisecond);

void BM_interp_surface(benchmark::State &st)
{
    mem_init();
    note_check(st, "interp_surface", ours_check_once().surf);
    bench_ratio_clock clock;
    for (auto _ : st) {
        nurbs_surf s;
        if (ours_surface(&s) != 0)
            st.SkipWithError("refused");
        benchmark::DoNotOptimize(s.net);
        nurbs_surf_free(&s);
    }
    clock.note(st, "interp_surface", (double)st.iterations());
    st.SetItemsProcessed(st.iterations() * NG * NG);
}
BENCHMARK(BM_interp_surface)->Unit(benchmark::kMillisecond);

void BM_spl_tangents_chord(benchmark::State &st)
{
    mem_init();
    const std::vector<vec3>  &p = the_row();
    std::vector<spl_node_rec> nodes((size_t)NROW);
    for (auto _ : st) {
        for (int i = 0; i < NROW; i++)
            nodes[i] = {{p[i].x, p[i].y, p[i].z}, {0, 0, 0}, 0};
        spl_tangents_chord_mem(NROW, nodes.data());
        benchmark::DoNotOptimize(nodes.data());
    }
    st.SetItemsProcessed(st.iterations() * NROW);
}
BENCHMARK(BM_spl_tangents_chord)->Unit(benchmark::kMillisecond);

/* The grid's points as a stored grid surface of kind 0, chord lengths. */
uint32_t grid_record(grid_hdr *h)
{
    static uint32_t off = 0;
    if (!off) {
        int area[4];
        bench_design_up(800, 600, 64 * 1024, 16 * 1024, nullptr, area);
        const std::vector<vec3> &g = the_grid();
        int m = NG + 2;
        auto slot = [](int k) { return k == 0 ? 0 : (k == NG - 1 ? NG + 1 : k + 1); };
        off = ent_new(ENT_GRID_SURF, 3, 0, 0, 0);
        grid_hdr gh{};
        gh.rows = gh.cols = NG;
        ent_put(off + ENT_HDR, &gh, sizeof gh);
        for (int r = 0; r < NG; r++)
            for (int q = 0; q < NG; q++) {
                grid_node n{};
                n.P = g[(size_t)slot(r) * m + slot(q)];
                ent_put(off + sizeof(grid_surf_rec) + (uint32_t)((r * NG + q) * sizeof n), &n, sizeof n);
            }
        db_set_end(off + sizeof(grid_surf_rec) + (uint32_t)(NG * NG * sizeof(grid_node)));
    }
    if (!grid_surf_header(h, off))
        std::abort();
    return off;
}

void BM_grid_surf_fit(benchmark::State &st)
{
    grid_hdr h;
    grid_record(&h);
    for (auto _ : st) {
        spl1d_alloc(NG);
        if (grid_surf_fit_tangents(&h, 0) != 0)
            std::abort();
        spl1d_free();
    }
    st.SetItemsProcessed(st.iterations() * NG * NG);
}
BENCHMARK(BM_grid_surf_fit)->Unit(benchmark::kMillisecond);

#ifdef QX_HAVE_OCCT
Handle(Geom_BSplineCurve) occt_curve(bool tangents)
{
    const std::vector<vec3> &p = the_row();
    std::vector<double>      t = row_params();
    Handle(TColgp_HArray1OfPnt) P = new TColgp_HArray1OfPnt(1, NROW);
    Handle(TColStd_HArray1OfReal) T = new TColStd_HArray1OfReal(1, NROW);
    for (int i = 0; i < NROW; i++) {
        P->SetValue(i + 1, gp_Pnt(p[i].x, p[i].y, p[i].z));
        T->SetValue(i + 1, t[i]);
    }
    GeomAPI_Interpolate in(P, T, Standard_False, 1e-9);
    if (tangents) {
        /* the end derivatives of our curve: 3 (H0 - D0) / h0 */
        static gp_Vec d0, d1;
        static bool   have = false;
        if (!have) {
            nurbs_curve c;
            nurbs_curve_init(&c);
            (void)interp_curve_points(p.data(), NROW, nullptr, nullptr, &c);
            int n = (int)c.n;
            double h0 = t[1] - t[0], h1 = t[NROW - 1] - t[NROW - 2];
            d0 = gp_Vec(3 * (c.cps[1].x - c.cps[0].x) / h0, 3 * (c.cps[1].y - c.cps[0].y) / h0,
                        3 * (c.cps[1].z - c.cps[0].z) / h0);
            d1 = gp_Vec(3 * (c.cps[n - 1].x - c.cps[n - 2].x) / h1,
                        3 * (c.cps[n - 1].y - c.cps[n - 2].y) / h1,
                        3 * (c.cps[n - 1].z - c.cps[n - 2].z) / h1);
            nurbs_curve_free(&c);
            have = true;
        }
        in.Load(d0, d1, Standard_False);
    }
    in.Perform();
    return in.IsDone() ? in.Curve() : Handle(Geom_BSplineCurve)();
}

Handle(Geom_BSplineSurface) occt_surface()
{
    const std::vector<vec3> &g = the_grid();
    auto slot = [](int k) { return k == 0 ? 0 : (k == NG - 1 ? NG + 1 : k + 1); };
    TColgp_Array2OfPnt P(1, NG, 1, NG);
    for (int r = 0; r < NG; r++)
        for (int q = 0; q < NG; q++) {
            const vec3 &x = g[(size_t)slot(r) * (NG + 2) + slot(q)];
            P.SetValue(r + 1, q + 1, gp_Pnt(x.x, x.y, x.z));
        }
    GeomAPI_PointsToBSplineSurface in;
    in.Interpolate(P, Approx_Centripetal);
    return in.IsDone() ? in.Surface() : Handle(Geom_BSplineSurface)();
}

fit_devs occt_check_once()
{
    static bool     done = false;
    static fit_devs res;
    if (done)
        return res;
    done = true;
    mem_init();
    const std::vector<vec3> &p = the_row();
    std::vector<double>      t = row_params();
    nurbs_curve              c;
    nurbs_curve_init(&c);
    (void)interp_curve_points(p.data(), NROW, nullptr, nullptr, &c);
    for (bool tangents : {true, false}) {
        Handle(Geom_BSplineCurve) oc = occt_curve(tangents);
        if (oc.IsNull()) {
            std::printf("OpenCASCADE curve: not done\n");
            continue;
        }
        double data = 0, diff = 0;
        for (int k = 0; k < NROW; k++) {
            gp_Pnt q = oc->Value(t[k]);
            data = std::max(data, q.Distance(gp_Pnt(p[k].x, p[k].y, p[k].z)));
        }
        for (int i = 0; i <= 20 * NROW; i++) {
            double x = t.back() * i / (20.0 * NROW);
            gp_Pnt q = oc->Value(x);
            vec3   o = curve_at(c, x);
            diff = std::max(diff, q.Distance(gp_Pnt(o.x, o.y, o.z)));
        }
        std::printf("OpenCASCADE curve (%s end tangents): largest distance from the data %.3g, "
                    "from our curve %.3g\n",
                    tangents ? "our" : "no", data, diff);
        std::fflush(stdout);
        if (tangents)
            res.curve = data;
    }
    nurbs_curve_free(&c);
    double t0 = bench_cpu_seconds();
    Handle(Geom_BSplineSurface) os = occt_surface();
    std::printf("OpenCASCADE surface built in %.3g s\n", bench_cpu_seconds() - t0);
    std::fflush(stdout);
    nurbs_surf s;
    if (os.IsNull() || ours_surface(&s) != 0) {
        std::printf("OpenCASCADE surface: not done\n");
        return res;
    }
    const std::vector<vec3> &g = the_grid();
    auto slot = [](int k) { return k == 0 ? 0 : (k == NG - 1 ? NG + 1 : k + 1); };
    double data = 0, diff = 0, u0, u1, v0, v1;
    os->Bounds(u0, u1, v0, v1);
    double tp = bench_cpu_seconds();
    /* each point's foot on the peer's surface by Newton steps from ours'
    ** parameter of the point taken proportionally (about 0.04 off): the
    ** distance to a point of the surface bounds the distance from above */
    for (int r = 0; r < NG; r++)
        for (int q = 0; q < NG; q++) {
            const vec3 &x = g[(size_t)slot(r) * (NG + 2) + slot(q)];
            gp_Pnt      X(x.x, x.y, x.z), S;
            gp_Vec      Su, Sv;
            double      u = u0 + (u1 - u0) * s.knots_u[r + 3] / s.u_range[1];
            double      v = v0 + (v1 - v0) * s.knots_v[q + 3] / s.v_range[1];
            for (int it = 0; it < 20; it++) {
                os->D1(u, v, S, Su, Sv);
                gp_Vec d(X, S);
                double a = Su.Dot(Su), b = Su.Dot(Sv), c = Sv.Dot(Sv), e = -d.Dot(Su), f = -d.Dot(Sv);
                double det = a * c - b * b;
                if (det == 0)
                    break;
                u = std::clamp(u + (e * c - b * f) / det, u0, u1);
                v = std::clamp(v + (a * f - b * e) / det, v0, v1);
            }
            data = std::max(data, os->Value(u, v).Distance(X));
        }
    for (int i = 0; i <= 100; i++)
        for (int j = 0; j <= 100; j++) {
            double a = i / 100.0, b = j / 100.0;
            vec3   o = surf_at(s, s.u_range[1] * a, s.v_range[1] * b);
            gp_Pnt q = os->Value(u0 + (u1 - u0) * a, v0 + (v1 - v0) * b);
            diff = std::max(diff, q.Distance(gp_Pnt(o.x, o.y, o.z)));
        }
    std::printf("OpenCASCADE surface (centripetal): largest distance from the data "
                "%.3g (%.3g s), from ours at proportional parameters %.3g\n",
                data, bench_cpu_seconds() - tp, diff);
    res.surf = data;
    nurbs_surf_free(&s);
    return res;
}

void BM_occt_interpolate(benchmark::State &st)
{
    note_check(st, "occt_interpolate", occt_check_once().curve);
    (void)occt_curve(true);    /* our end tangents computed once, outside the timing */
    bench_ratio_clock clock;
    for (auto _ : st) {
        Handle(Geom_BSplineCurve) c = occt_curve(true);
        benchmark::DoNotOptimize(c.get());
    }
    clock.note(st, "occt_interpolate", (double)st.iterations());
    st.SetItemsProcessed(st.iterations() * NROW);
}
BENCHMARK(BM_occt_interpolate)->Unit(benchmark::kMillisecond);

void BM_occt_surface(benchmark::State &st)
{
    note_check(st, "occt_surface_interp", occt_check_once().surf);
    bench_ratio_clock clock;
    for (auto _ : st) {
        Handle(Geom_BSplineSurface) s = occt_surface();
        benchmark::DoNotOptimize(s.get());
    }
    clock.note(st, "occt_surface_interp", (double)st.iterations());
    st.SetItemsProcessed(st.iterations() * NG * NG);
}
BENCHMARK(BM_occt_surface)->Unit(benchmark::kMillisecond);

const int occt_ratio_pairs = (bench_ratio_pair("interp_curve", "occt_interpolate", curve_work),
                              bench_ratio_pair("interp_surface", "occt_surface_interp", surf_work), 0);
#endif

}  // namespace
