/*
** analyze_dev.cpp -- surface-to-surface deviation at 200 x 200 samples: a
** wavy bicubic of 20 x 20 spans against a copy of it moved 0.1 along z.
** The command continues each projection from the previous foot along a
** row; the peer is the same sampling with every sample projected afresh
** from the sample grid. Both must find the same largest and smallest
** distance (at most 0.1, less on the slopes): a run whose extremes differ
** by more than 1e-9 is counted wrong.
*/
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_env.h"
#include "bench_ratio.h"
#include "construct/analyze_geo.h"
#include "curves/n_util.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"

namespace {

const int    N = 200;
const double DZ = 0.1;
/* Waves whose bend radius (1 / (A (6 pi)^2) = 0.14) stays above the 0.1
** apart: every sample has one nearest point, so the two ways must agree. */
const double A = 0.02;

struct pair_of_surfaces {
    std::vector<double>   k;
    std::vector<nurbs_cp> net[2];
    nurbs_surf            ns[2];

    pair_of_surfaces()
    {
        bench_headless_up();
        math_consts_init();
        /* both ways converge far below the 1e-9 the extremes are compared at */
        tol_world = 1e-7;
        for (int i = 0; i < 27; i++)
            k.push_back(std::fmin(std::fmax(i - 3, 0), 20) / 20.0);
        for (int s = 0; s < 2; s++) {
            for (int j = 0; j < 23; j++)
                for (int i = 0; i < 23; i++) {
                    double x = i / 22.0, y = j / 22.0;
                    net[s].push_back({x, y, A * std::sin(6 * M_PI * x) * std::cos(5 * M_PI * y) + s * DZ, 1});
                }
            nurbs_surf &n = ns[s];
            nurbs_surf_init(&n);
            n.order_u = n.order_v = 4;
            n.n_u = n.n_v = 23;
            n.knots_u = n.knots_v = k.data();
            n.net = net[s].data();
            n.u_range[0] = n.v_range[0] = 0;
            n.u_range[1] = n.v_range[1] = 1;
            n.u_lines = n.v_lines = 10;
        }
    }
};

pair_of_surfaces &ps()
{
    static pair_of_surfaces p;
    return p;
}

struct opened {
    surf_obj o[2] = {};
    opened()
    {
        for (int s = 0; s < 2; s++)
            if (surf_init_from_record(&o[s], SURF_MEM, &ps().ns[s]) != 0 || surf_open(&o[s]) != 0)
                std::abort();
    }
    ~opened()
    {
        surf_close(&o[1]);
        surf_close(&o[0]);
    }
};

/* The peer: the same samples, each projected afresh from the sample grid. */
void afresh(surf_obj *s0, surf_obj *s1, double *dmax, double *dmin)
{
    double r[4];
    surf_param_range(s0, r);
    double du = (r[2] - r[0]) / (N - 1), dv = (r[3] - r[1]) / (N - 1);
    *dmax = DBL_MIN;
    *dmin = DBL_MAX;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            if (check_abort())
                return;
            vec2 uv{i + 1 == N ? r[2] : r[0] + i * du, j + 1 == N ? r[3] : r[1] + j * dv}, uv1{};
            vec3 P{}, Q{};
            surf_eval(s0, SURF_Q_POINT, &uv, &P);
            surf_project_point(s1, &P, nullptr, SURF_Q_POINT, &uv1, &Q, tol_world, nullptr);
            double d = v3_dist(&P, &Q);
            *dmax = std::fmax(*dmax, d);
            *dmin = std::fmin(*dmin, d);
        }
}

/* Extremes of both in this run, against each other: a row whose sides
** differ fails. */
struct agree {
    double ours[2] = {0, 0}, peer[2] = {0, 0};
    bool   done = false;
    void   check(benchmark::State &st, const char *name)
    {
        if (!done) {
            opened             b;
            const uint8_t      c[2] = {1, 2};
            surf_obj          *s[2] = {&b.o[0], &b.o[1]};
            analyze_dev_result r;
            if (analyze_surf_deviation(s, 0, N, N, c, 0, &r) != 0)
                std::abort();
            ours[0] = r.dmax;
            ours[1] = r.dmin;
            afresh(&b.o[0], &b.o[1], &peer[0], &peer[1]);
            done = true;
        }
        double worst = 0;
        for (int i = 0; i < 2; i++)
            worst = std::fmax(worst, std::fabs(ours[i] - peer[i]));
        st.counters["largest"] = ours[0];
        st.counters["smallest"] = ours[1];
        st.counters["peer largest"] = peer[0];
        st.counters["peer smallest"] = peer[1];
        st.counters["worst diff"] = worst;
        const bool wrong = worst > 1e-9 || !(ours[0] <= DZ + 1e-9) || !(ours[1] > 0);
        st.counters["wrong"] = wrong;
        char why[200];
        std::snprintf(why, sizeof why, "extremes %.12g, %.12g continued and %.12g, %.12g afresh", ours[0], ours[1],
                      peer[0], peer[1]);
        bench_ratio_checked(st, name, !wrong, why);
    }
};

agree &results()
{
    static agree a;
    return a;
}

void BM_deviation_continued(benchmark::State &st)
{
    opened            b;
    const uint8_t     c[2] = {1, 2};
    surf_obj         *s[2] = {&b.o[0], &b.o[1]};
    bench_ratio_clock clock;
    for (auto _ : st) {
        analyze_dev_result r;
        analyze_surf_deviation(s, 0, N, N, c, 0, &r);
        benchmark::DoNotOptimize(r.dmax);
    }
    clock.note(st, "deviation continued", (double)st.iterations() * N * N);
    results().check(st, "deviation continued");
    st.SetItemsProcessed(st.iterations() * N * N);
}

void BM_deviation_afresh(benchmark::State &st)
{
    opened            b;
    bench_ratio_clock clock;
    for (auto _ : st) {
        double dmax, dmin;
        afresh(&b.o[0], &b.o[1], &dmax, &dmin);
        benchmark::DoNotOptimize(dmax);
    }
    clock.note(st, "deviation afresh", (double)st.iterations() * N * N);
    results().check(st, "deviation afresh");
    st.SetItemsProcessed(st.iterations() * N * N);
}

[[maybe_unused]] int pair = bench_ratio_pair("deviation continued", "deviation afresh",
                                             "the same samples; the same extremes within 1e-9");

}  // namespace

BENCHMARK(BM_deviation_continued)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_deviation_afresh)->Unit(benchmark::kMillisecond);
