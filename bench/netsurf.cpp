/*
** netsurf.cpp -- network surfaces through 8 x 8 and 16 x 16 iso-curves of
** a bicubic height field (3 x 3 spans, 10 units wide), timed whole and in
** its three parts: the crossing grid (curve objects opened, one
** intersection per pair), the skins (both families and the grid
** interpolant) and the final knot removal (on the source refined at the
** crossings to the multiplicity the sum leaves). The crossing grid runs
** against a baseline in the same run that finds each crossing by dense
** sampling of both curves, zooming in until its samples lie as close as
** the intersections' largest error; both errors from the true crossings
** (surface points) are printed before timing.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "curves/cci.h"
#include "curves/curve.h"
#include "curves/n_derat.h"
#include "curves/n_knots.h"
#include "curves/n_surfdir.h"
#include "display/math_consts.h"
#include "framework/mem.h"
#include "surfaces/interp.h"
#include "surfaces/skin.h"

namespace {

const double SIZE = 10.0;
const double TOL  = 5e-4;

/* The source surface and its iso-curves, kept as templates. */
struct network_set {
    nurbs_surf               src;
    std::vector<double>      at;     /* iso parameters, both directions */
    std::vector<nurbs_curve> f1, f2;
    int                      n;

    explicit network_set(int count) : n(count)
    {
        mem_init();
        tol_world = 5e-5;
        std::mt19937                           rng(11);
        std::uniform_real_distribution<double> h(-0.1, 0.1);
        nurbs_surf_init(&src);
        nurbs_surf_alloc(&src, 6, 6, 4, 4);
        src.order_u = src.order_v = 4;
        src.n_u = src.n_v = 6;
        const double K[10] = {0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1};
        std::memcpy(src.knots_u, K, sizeof K);
        std::memcpy(src.knots_v, K, sizeof K);
        for (int j = 0; j < 6; j++)
            for (int i = 0; i < 6; i++)
                src.net[j * 6 + i] = {SIZE * i / 5, SIZE * j / 5, SIZE * h(rng), 1};
        src.u_range[1] = src.v_range[1] = 1;
        for (int k = 0; k < n; k++)
            at.push_back((double)k / (n - 1));
        for (double a : at) {
            f1.push_back(iso(0, a));
            f2.push_back(iso(1, a));
        }
    }
    nurbs_curve iso(int dir, double a) const
    {
        nurbs_curve c;
        double      hi = 1.0;
        if (a <= 0 || a >= hi) {
            nurbs_surf_dir_curve(&src, a <= 0 ? 0 : 5, dir, &c, 3);
            return c;
        }
        nurbs_surf first, second;
        nurbs_surf_init(&first);
        nurbs_surf_init(&second);
        if (nurbs_surf_split(a, dir == 0 ? 1 : 0, &src, &first, &second, 0.0) != 0)
            std::abort();
        nurbs_surf_dir_curve(&second, 0, dir, &c, 3);
        nurbs_surf_free(&first);
        nurbs_surf_free(&second);
        return c;
    }
    std::vector<nurbs_curve> copies(const std::vector<nurbs_curve> &f) const
    {
        std::vector<nurbs_curve> out(f.size());
        for (size_t k = 0; k < f.size(); k++)
            nurbs_curve_copy(&out[k], &f[k]);
        return out;
    }
    vec3 truth(int i, int j) const
    {
        vec3 p[1];
        nurbs_surf_eval_derivs(&src, at[(size_t)j], at[(size_t)i], 0, p);
        return p[0];
    }
};

network_set &set_of(int n)
{
    static network_set s8(8), s16(16);
    return n == 8 ? s8 : s16;
}

double dist(const vec3 &a, const vec3 &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

/* The crossing grid as the build finds it; the largest error from the
** true crossings through err. */
void cross_grid(const network_set &s, std::vector<vec3> &grid, double *err)
{
    std::vector<nurbs_curve> a = s.copies(s.f1), b = s.copies(s.f2);
    std::vector<curve_obj>   oa((size_t)s.n), ob((size_t)s.n);
    if (netsurf_open_curves(a.data(), (uint32_t)s.n, oa.data(), 0) != 0 ||
        netsurf_open_curves(b.data(), (uint32_t)s.n, ob.data(), 0) != 0)
        std::abort();
    double worst = 0;
    for (int i = 0; i < s.n; i++)
        for (int j = 0; j < s.n; j++) {
            cci_rec *list = nullptr;
            int32_t  cnt  = 0;
            cci_intersect(&oa[(size_t)i], &ob[(size_t)j], nullptr, &list, &cnt, 4, TOL);
            if (cnt > 0) {
                vec3 m = {0.5 * (list[0].p1.x + list[0].p2.x), 0.5 * (list[0].p1.y + list[0].p2.y),
                          0.5 * (list[0].p1.z + list[0].p2.z)};
                grid[(size_t)i * s.n + j] = m;
                if (err)
                    worst = std::max(worst, dist(m, s.truth(i, j)));
            } else {
                worst = 1e300;
            }
            cci_free(list);
        }
    for (curve_obj &o : oa)
        curve_close(&o);   /* the objects own the copies */
    for (curve_obj &o : ob)
        curve_close(&o);
    if (err)
        *err = worst;
}

/* The baseline: 64 samples of each curve over its range, the closest pair
** taken, both ranges narrowed to two sample steps about it, until a step
** is shorter than eps in space. */
vec3 dense_crossing(const nurbs_curve *c1, const nurbs_curve *c2, double eps)
{
    const int M  = 64;
    double    a0 = c1->t0, a1 = c1->t1, b0 = c2->t0, b1 = c2->t1;
    vec3      pa[M + 1], pb[M + 1], best = {0, 0, 0};
    for (int level = 0; level < 40; level++) {
        for (int k = 0; k <= M; k++) {
            nurbs_curve_eval(c1, a0 + (a1 - a0) * k / M, 0, &pa[k]);
            nurbs_curve_eval(c2, b0 + (b1 - b0) * k / M, 0, &pb[k]);
        }
        int    bi = 0, bj = 0;
        double bd = 1e300;
        for (int i = 0; i <= M; i++)
            for (int j = 0; j <= M; j++) {
                double d = dist(pa[i], pb[j]);
                if (d < bd) {
                    bd = d;
                    bi = i;
                    bj = j;
                }
            }
        best = {0.5 * (pa[bi].x + pb[bj].x), 0.5 * (pa[bi].y + pb[bj].y),
                0.5 * (pa[bi].z + pb[bj].z)};
        double step = std::max(dist(pa[std::min(bi + 1, M)], pa[std::max(bi - 1, 0)]),
                               dist(pb[std::min(bj + 1, M)], pb[std::max(bj - 1, 0)]));
        if (step < eps)
            break;
        double ha = 2 * (a1 - a0) / M, hb = 2 * (b1 - b0) / M;
        double ta = a0 + (a1 - a0) * bi / M, tb = b0 + (b1 - b0) * bj / M;
        a0 = std::max(c1->t0, ta - ha);
        a1 = std::min(c1->t1, ta + ha);
        b0 = std::max(c2->t0, tb - hb);
        b1 = std::min(c2->t1, tb + hb);
    }
    return best;
}

/* The two ways' largest errors from the true crossings, by size. */
double dense_error[2] = {-1, -1};

double cci_error(int n)
{
    static double e[2] = {-1, -1};
    double       &x    = e[n == 8 ? 0 : 1];
    if (x < 0) {
        network_set      &s = set_of(n);
        std::vector<vec3> g((size_t)n * n);
        cross_grid(s, g, &x);
        double worst = 0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                worst = std::max(worst, dist(dense_crossing(&s.f1[(size_t)i], &s.f2[(size_t)j], x),
                                             s.truth(i, j)));
        dense_error[n == 8 ? 0 : 1] = worst;
        std::printf("network %dx%d: crossing error, intersections %.3g, dense sampling %.3g\n", n,
                    n, x, worst);
    }
    return x;
}

void BM_crossings(benchmark::State &st)
{
    int               n = (int)st.range(0);
    network_set      &s = set_of(n);
    std::vector<vec3> g((size_t)n * n);
    bench_ratio_within(st, n == 8 ? "crossings 8" : "crossings 16", cci_error(n), TOL, "a pair not crossing",
                       "the crossings lie off the true ones by");
    bench_ratio_clock clk;
    for (auto _ : st) {
        cross_grid(s, g, nullptr);
        benchmark::DoNotOptimize(g.data());
    }
    st.SetItemsProcessed(st.iterations() * n * n);
    clk.note(st, n == 8 ? "crossings 8" : "crossings 16", (double)st.iterations() * n * n);
}

void BM_crossings_dense(benchmark::State &st)
{
    int               n   = (int)st.range(0);
    network_set      &s   = set_of(n);
    double            eps = cci_error(n);
    std::vector<vec3> g((size_t)n * n);
    bench_ratio_within(st, n == 8 ? "dense 8" : "dense 16", dense_error[n == 8 ? 0 : 1], TOL, "no sampling",
                       "the crossings lie off the true ones by");
    bench_ratio_clock clk;
    for (auto _ : st) {
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                g[(size_t)i * n + j] = dense_crossing(&s.f1[(size_t)i], &s.f2[(size_t)j], eps);
        benchmark::DoNotOptimize(g.data());
    }
    st.SetItemsProcessed(st.iterations() * n * n);
    clk.note(st, n == 8 ? "dense 8" : "dense 16", (double)st.iterations() * n * n);
}

/* Both skins and the grid interpolant over curves already aligned (iso-
** curves of one surface cross at its own parameters). */
void BM_skins(benchmark::State &st)
{
    int                   n = (int)st.range(0);
    network_set          &s = set_of(n);
    std::vector<nurbs_cp> grid((size_t)n * n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            vec3 p                    = s.truth(i, j);
            grid[(size_t)i * n + j] = {p.x, p.y, p.z, 1};
        }
    for (auto _ : st) {
        std::vector<nurbs_curve> a = s.copies(s.f1), b = s.copies(s.f2);
        nurbs_surf               S[3];
        for (nurbs_surf &x : S)
            nurbs_surf_init(&x);
        if (skin_curves(a.data(), (uint32_t)n, nullptr, 0, &S[0], s.at.data(), 0, 0) != 0 ||
            skin_curves(b.data(), (uint32_t)n, nullptr, 0, &S[1], s.at.data(), 0, 0) != 0 ||
            skin_grid(grid.data(), (uint32_t)n, (uint32_t)n, s.at.data(), s.at.data(), nullptr, 0,
                      nullptr, 0, &S[2], 0) != 0)
            std::abort();
        for (nurbs_surf &x : S)
            nurbs_surf_free(&x);
        nurbs_curves_free((uint32_t)n, a.data());
        nurbs_curves_free((uint32_t)n, b.data());
    }
}

/* The removal the build ends with: the source with every crossing a knot
** of multiplicity order - 1 in both directions. */
void BM_knot_removal(benchmark::State &st)
{
    int                 n = (int)st.range(0);
    network_set        &s = set_of(n);
    nurbs_surf          r;
    std::vector<double> ins;
    for (int k = 1; k + 1 < n; k++)
        ins.insert(ins.end(), 3, s.at[(size_t)k]);
    nurbs_surf_copy(&r, &s.src);
    if (nurbs_surf_refine_dir(ins.data(), (int)ins.size(), &r, 0) != 0 ||
        nurbs_surf_refine_dir(ins.data(), (int)ins.size(), &r, 1) != 0)
        std::abort();
    {
        /* the removal keeps the surface, with the knots it leaves as recorded */
        nurbs_surf w;
        nurbs_surf_copy(&w, &r);
        const int rc = netsurf_remove_knots(&w);
        double worst = rc == 0 ? 0 : -1;
        for (int i = 0; rc == 0 && i <= 20; i++)
            for (int j = 0; j <= 20; j++) {
                vec3 p[1], q[1];
                nurbs_surf_eval_derivs(&w, i / 20.0, j / 20.0, 0, p);
                nurbs_surf_eval_derivs(&s.src, i / 20.0, j / 20.0, 0, q);
                worst = std::max(worst, dist(p[0], q[0]));
            }
        const std::string name = "removal " + std::to_string(n);
        bench_ratio_within(st, name, worst, TOL, "the removal failed", "the surface moved by");
        bench_ratio_recorded(st, name, "the control points", (double)w.n_u * w.n_v, 36);
        nurbs_surf_free(&w);
    }
    for (auto _ : st) {
        nurbs_surf w;
        nurbs_surf_copy(&w, &r);
        if (netsurf_remove_knots(&w) != 0)
            std::abort();
        benchmark::DoNotOptimize(w.n_u);
        nurbs_surf_free(&w);
    }
    nurbs_surf_free(&r);
}

void BM_build(benchmark::State &st)
{
    int          n = (int)st.range(0);
    network_set &s = set_of(n);
    {
        std::vector<nurbs_curve> a = s.copies(s.f1), b = s.copies(s.f2);
        nurbs_surf               out;
        nurbs_surf_init(&out);
        /* the surface built, as recorded */
        const int rc = netsurf_build(a.data(), (uint32_t)n, b.data(), (uint32_t)n, &out, TOL);
        uint64_t h = 0;
        if (rc == 0) {
            h = bench_hash(out.net, sizeof(nurbs_cp) * out.n_u * out.n_v);
            h = bench_hash(out.knots_u, sizeof(double) * (out.n_u + out.order_u), h);
            h = bench_hash(out.knots_v, sizeof(double) * (out.n_v + out.order_v), h);
        }
        bench_ratio_recorded_hash(st, "build " + std::to_string(n), "the surface", h,
                                  n == 8 ? 0x02d16c33fee59fc5ull : 0x087e9dba47066f61ull);
        nurbs_surf_free(&out);
    }
    for (auto _ : st) {
        std::vector<nurbs_curve> a = s.copies(s.f1), b = s.copies(s.f2);
        nurbs_surf               out;
        nurbs_surf_init(&out);
        if (netsurf_build(a.data(), (uint32_t)n, b.data(), (uint32_t)n, &out, TOL) != 0)
            std::abort();
        nurbs_surf_free(&out);
    }
}

} // namespace

BENCHMARK(BM_crossings)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_crossings_dense)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_skins)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_knot_removal)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_build)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

const int ratio_pairs = (bench_ratio_pair("crossings 8", "dense 8"),
                         bench_ratio_pair("crossings 16", "dense 16"));
