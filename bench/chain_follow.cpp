/*
** chain_follow.cpp -- following a closed profile of n lines stored in a
** shuffled order: marking the candidates and chaining the whole loop.
**
** Goal: the time per element at 100,000 lines at most 3 times that at
** 1,000 (finding the next entity must not scan the design).
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "bench_env.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "kernel/chain.h"
#include "platform/plat.h"

static void bench_open()
{
    static bool open;
    if (open)
        return;
    bench_headless_up(16 * 1024, 8 * 1024, true);
    chain_init();
    open = true;
}

/* n lines as closed 1000-gons side by side, created in one shuffled order,
** some reversed; the first side of each profile and its reversed flag. */
struct start {
    int32_t handle;
    int     rev;
};
static std::vector<start> bench_profiles(uint32_t n)
{
    bench_new_design();
    const uint32_t side = 1000, loops = n / side;
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; i++)
        order[i] = i;
    std::mt19937 rng(n);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<start> starts(loops);
    const double R = 10.0;
    for (uint32_t id : order) {
        uint32_t loop = id / side, i = id % side;
        double cx = 25.0 * (loop % 20), cy = 25.0 * (loop / 20);
        double a0 = 2 * M_PI * i / side, a1 = 2 * M_PI * ((i + 1) % side) / side;
        vec3 p{cx + R * std::cos(a0), cy + R * std::sin(a0), 0}, q{cx + R * std::cos(a1), cy + R * std::sin(a1), 0};
        int rev = rng() & 1;
        int32_t h = rev ? ent_new_line(&q, &p) : ent_new_line(&p, &q);
        if (h < 0)
            std::abort();
        if (i == 0)
            starts[loop] = start{h, rev};
    }
    return starts;
}

/* A chain table holds at most 65535 elements: the profiles are followed in
** tables of 60 loops each, every table marking the whole design again. */
static void BM_follow_closed_lines(benchmark::State &state)
{
    bench_open();
    uint32_t n = (uint32_t)state.range(0);
    std::vector<start> starts = bench_profiles(n);
    chain_params p{0, 2, 0, 0, 0.0, nullptr};
    bool whole = true;
    for (auto _ : state) {
        for (size_t b = 0; b < starts.size(); b += 60) {
            if (chain_begin(1, 1, 2, &p) != 0)
                std::abort();
            chain_mark_candidates(0xFFFFFFFFu);
            for (size_t k = b; k < starts.size() && k < b + 60; k++) {
                int ab = 0;
                chain_from_entity((uint32_t)starts[k].handle, starts[k].rev, nullptr, 0, &ab);
                whole = whole && chain_rec_at(chain_count())->count == 1000;
                chain_new_record(1);
            }
            chain_end();
        }
    }
    bench_ratio_checked(state, "follow " + std::to_string(n), whole, "a loop was not chained whole (1000 lines)");
    state.SetItemsProcessed((int64_t)state.iterations() * n);
    state.counters["ns_per_element"] = benchmark::Counter(
        (double)state.iterations() * n * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_follow_closed_lines)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
