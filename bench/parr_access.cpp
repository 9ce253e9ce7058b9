/*
** parr_access.cpp -- element access through a paged array against a plain
** array: a sequential pass and a scattered pass over 24-byte records.
** The pages are all committed before timing, as in a table in steady use.
*/
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "framework/parr.h"

namespace {

struct rec {
    double x, y;
    uint32_t id, flags;
};
static_assert(sizeof(rec) == 24);

constexpr uint32_t N = 1u << 20;

struct Fixture {
    std::vector<rec> plain;
    parr pa{};
    std::vector<uint32_t> order;

    Fixture() : plain(N)
    {
        if (parr_create(&pa, N, 4096, sizeof(rec), PARR_ELEMS, 0) != 0)
            abort();
        std::mt19937 rng(1);
        for (uint32_t i = 0; i < N; i++) {
            rec r{i * 0.5, -1.0 * i, i, i & 7};
            plain[i] = r;
            *(rec *)parr_elem(&pa, i) = r;
        }
        order.resize(N);
        for (uint32_t i = 0; i < N; i++)
            order[i] = rng() % N;
    }
};

Fixture &fx()
{
    static Fixture f;
    return f;
}

/* Both arrays read in the order a row reads them give the same sum: the
** paged array holds every record where the plain one does. */
void check_same(benchmark::State &st, const char *name, bool scattered)
{
    Fixture &f = fx();
    double a = 0, b = 0;
    for (uint32_t i = 0; i < N; i++) {
        const uint32_t k = scattered ? f.order[i] : i;
        a += f.plain[k].x + f.plain[k].id;
        b += ((const rec *)parr_elem(&f.pa, k))->x + ((const rec *)parr_elem(&f.pa, k))->id;
    }
    bench_ratio_checked(st, name, a == b, "the paged array's records are not the plain array's");
}

void BM_PlainSequential(benchmark::State &st)
{
    check_same(st, "plain sequential", false);
    const rec *p = fx().plain.data();
    for (auto _ : st) {
        double s = 0;
        for (uint32_t i = 0; i < N; i++)
            s += p[i].x;
        benchmark::DoNotOptimize(s);
    }
    st.SetItemsProcessed(st.iterations() * N);
}

void BM_ParrSequential(benchmark::State &st)
{
    check_same(st, "paged sequential", false);
    parr *a = &fx().pa;
    for (auto _ : st) {
        double s = 0;
        for (uint32_t i = 0; i < N; i++)
            s += ((const rec *)parr_elem(a, i))->x;
        benchmark::DoNotOptimize(s);
    }
    st.SetItemsProcessed(st.iterations() * N);
}

void BM_PlainScattered(benchmark::State &st)
{
    check_same(st, "plain scattered", true);
    const rec *p = fx().plain.data();
    const uint32_t *o = fx().order.data();
    for (auto _ : st) {
        double s = 0;
        for (uint32_t i = 0; i < N; i++)
            s += p[o[i]].x;
        benchmark::DoNotOptimize(s);
    }
    st.SetItemsProcessed(st.iterations() * N);
}

void BM_ParrScattered(benchmark::State &st)
{
    check_same(st, "paged scattered", true);
    parr *a = &fx().pa;
    const uint32_t *o = fx().order.data();
    for (auto _ : st) {
        double s = 0;
        for (uint32_t i = 0; i < N; i++)
            s += ((const rec *)parr_elem(a, o[i]))->x;
        benchmark::DoNotOptimize(s);
    }
    st.SetItemsProcessed(st.iterations() * N);
}

BENCHMARK(BM_PlainSequential);
BENCHMARK(BM_ParrSequential);
BENCHMARK(BM_PlainScattered);
BENCHMARK(BM_ParrScattered);

}  // namespace
