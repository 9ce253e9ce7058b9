/*
** pass2d.cpp -- the pass builder on sections of 10^2 to 10^5 segments
** (pieces of a wavy section three deep, as the facets of overlapping
** offset sheets give them) against the brute-force maximum of every
** segment at 1000 strips, in the same run. The builder's time is the
** sweep with the emptying of the segment grid that each build does;
** filling the grid (the caller's section, done as the mesh is sectioned)
** is timed apart (fill_us), and so is emptying a grid filled alike
** (empty_us), the part of the build that is not the sweep. Goal: faster
** from 10^3 segments on.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <cstring>
#include <random>
#include <vector>

#include "surfcut_env.h"
#include "bench_ratio.h"
#include "kernel/bucket.h"
#include "machining/2dz.h"

namespace {

struct seg {
    double x0, y0, x1, y1;
};

constexpr double LEN = 6.0;

std::vector<seg> section(int n)
{
    std::mt19937 rng((unsigned)n);
    std::uniform_real_distribution<double> U(0, 1);
    std::vector<seg> s;
    /* three sheets, each a chain of n / 3 pieces along the section */
    for (int sheet = 0; sheet < 3; sheet++) {
        int m = n / 3 + (sheet < n % 3);
        double lift = 0.05 * sheet;
        for (int i = 0; i < m; i++) {
            double a = LEN * i / m, b = LEN * (i + 1) / m;
            auto h = [&](double x) { return 0.4 * std::sin(1.3 * x + sheet) + lift + 0.01 * U(rng); };
            s.push_back({a, h(a), b, h(b)});
        }
    }
    return s;
}

view_rec frame_of(int side)
{
    view_rec v{};
    const double top[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, up_y[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    std::memcpy(v.rot, side ? up_y : top, sizeof v.rot);
    return v;
}

void BM_builder(benchmark::State &st)
{
    surfcut_design_up();
    const int n = (int)st.range(0);
    auto segs = section(n);
    view_rec side = frame_of(1), top = frame_of(0);
    bucket_ctx *in = bucket_create(1e-9);
    pass2d_ctx *ctx = pass2d_open(in, &side, 1e-6, 6e-4, 2e-5, 0.01, 0, 90);
    long nodes = 0;
    uint64_t made = bench_hash(nullptr, 0);
    double fill = 0, sweep = 0, empty = 0;
    auto fill_in = [&] {
        bucket_set_cell(in, LEN / 1000, BUCKET_ONE_CELL);
        for (const seg &g : segs) {
            bucket_begin_loop(in, 0, 0, 0, 0, nullptr, nullptr, nullptr);
            vec3 p{g.x0, g.y0, 0}, q{g.x1, g.y1, 0};
            bucket_add_point(in, &p, 0);
            bucket_add_point(in, &q, 0);
        }
    };
    for (auto _ : st) {
        st.PauseTiming();
        fill_in();
        double t00 = bench_cpu_seconds();
        bucket_reset(in);
        empty += bench_cpu_seconds() - t00;
        double t0 = bench_cpu_seconds();
        fill_in();
        fill += bench_cpu_seconds() - t0;
        st.ResumeTiming();
        double t1 = bench_cpu_seconds();
        pass2d_build(ctx, &top, 0);
        sweep += bench_cpu_seconds() - t1;
        st.PauseTiming();
        made = bench_hash(nullptr, 0);
        for (bucket_loop *L = pass2d_next(ctx, nullptr); L; L = pass2d_next(ctx, L))
            for (bucket_node *k = L->first; k; k = k->next) {
                nodes++;
                made = bench_hash(&k->p, sizeof k->p, made);
            }
        pass2d_reset(ctx);
        st.ResumeTiming();
    }
    st.counters["fill_us"] = 1e6 * fill / (double)st.iterations();
    st.counters["empty_us"] = 1e6 * empty / (double)st.iterations();
    st.counters["nodes"] = (double)nodes / (double)st.iterations();
    static const std::map<int, uint64_t> recorded = {{100, 0x58edeaaf26cb3783ull},
                                                              {1000, 0x70a217bc518808e7ull},
                                                              {10000, 0xa67f5d04b3f5588cull},
                                                              {100000, 0x68bbecf37adabc70ull}};
    bench_ratio_recorded_hash(st, "builder " + std::to_string(n), "the passes' points", made, recorded.at(n));
    st.SetItemsProcessed((int64_t)st.iterations() * n);
    /* noted by hand: the ratio clock would count the paused filling too */
    bench_ratio_book::runs &r = bench_ratios().by_name["builder " + std::to_string(n)];
    const int64_t it = (int64_t)st.iterations();
    if (it > r.iterations) {
        r.iterations = it;
        r.rates.clear();
    }
    if (it == r.iterations && sweep > 0)
        r.rates.push_back((double)it / sweep);
    pass2d_close(ctx);
    bucket_free(in);
}

void BM_brute(benchmark::State &st)
{
    surfcut_design_up();
    const int n = (int)st.range(0);
    auto segs = section(n);
    std::vector<double> top(1000);
    bench_ratio_clock clock;
    for (auto _ : st) {
        for (int k = 0; k < 1000; k++) {
            double x = LEN * (k + 0.5) / 1000, h = -DBL_MAX;
            for (const seg &g : segs)
                if (x >= g.x0 && x <= g.x1)
                    h = std::max(h, g.y0 + (x - g.x0) * (g.y1 - g.y0) / (g.x1 - g.x0));
            top[(size_t)k] = h;
        }
        benchmark::DoNotOptimize(top.data());
    }
    st.SetItemsProcessed((int64_t)st.iterations() * n);
    clock.note(st, "brute " + std::to_string(n), (double)st.iterations());
}

BENCHMARK(BM_builder)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_brute)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

const int pairs = (bench_ratio_pair("builder 100", "brute 100"), bench_ratio_pair("builder 1000", "brute 1000"),
                   bench_ratio_pair("builder 10000", "brute 10000"), bench_ratio_pair("builder 100000", "brute 100000"));

}  // namespace
