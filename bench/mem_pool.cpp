/*
** Allocation throughput of the pooled memory manager against the C
** library's malloc/free in the same run: small blocks, mixed sizes, and a
** command's worth of blocks given back at once by destroying the pool.
*/
#include "framework/pool.h"
#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int BATCH = 1000;

std::vector<uint32_t> sizes_of(uint32_t lo, uint32_t hi, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint32_t> v((size_t)n);
    for (auto &s : v)
        s = lo + rng() % (hi - lo + 1);
    return v;
}

/* Mixed: mostly small, some variable, a few large, as a command takes them. */
std::vector<uint32_t> mixed_sizes(int n)
{
    std::mt19937 rng(7);
    std::vector<uint32_t> v((size_t)n);
    for (auto &s : v) {
        uint32_t r = rng() % 100;
        s = r < 70 ? 8 + rng() % 240 : r < 97 ? 255 + rng() % 3800 : 4097 + rng() % 20000;
    }
    return v;
}

std::vector<int> free_order(int n)
{
    std::vector<int> o((size_t)n);
    for (int i = 0; i < n; i++)
        o[(size_t)i] = i;
    std::shuffle(o.begin(), o.end(), std::mt19937(11));
    return o;
}

void touch(void *p) { *(volatile char *)p = 1; }

/* Whether blocks of the sizes, taken by alloc, each filled whole with its
** own byte, all still hold it: no block overlaps another or falls short. */
template <class Alloc> bool blocks_hold(const std::vector<uint32_t> &sizes, Alloc alloc)
{
    std::vector<unsigned char *> v;
    for (size_t i = 0; i < sizes.size(); i++) {
        v.push_back(static_cast<unsigned char *>(alloc(sizes[i])));
        if (!v.back())
            return false;
        std::memset(v.back(), (int)(i * 7 + 1) & 255, sizes[i]);
    }
    for (size_t i = 0; i < sizes.size(); i++)
        for (uint32_t k = 0; k < sizes[i]; k++)
            if (v[i][k] != ((i * 7 + 1) & 255))
                return false;
    return true;
}

/* The check of a row: the pool's blocks (given back with their pool), or
** the C library's. */
void check_blocks(benchmark::State &st, const char *name, const std::vector<uint32_t> &sizes, bool pooled)
{
    bool ok;
    if (pooled) {
        mem_pool *p = pool_create(0);
        ok = blocks_hold(sizes, [p](uint32_t n) { return pool_alloc(p, n, 0); });
        pool_destroy(p);
    } else {
        std::vector<void *> taken;
        ok = blocks_hold(sizes, [&taken](uint32_t n) { return taken.emplace_back(malloc(n)); });
        for (void *q : taken)
            free(q);
    }
    bench_ratio_checked(st, name, ok, "a block does not hold what was written to it");
}

/* A batch taken and given back in shuffled order, over and over. */
void batch_pool(benchmark::State &st, const char *name, const std::vector<uint32_t> &sizes)
{
    check_blocks(st, name, sizes, true);
    auto order = free_order(BATCH);
    mem_pool *p = pool_create(0);
    std::vector<void *> v((size_t)BATCH);
    bench_ratio_clock clock;
    for (auto _ : st) {
        for (int i = 0; i < BATCH; i++)
            touch(v[(size_t)i] = pool_alloc(p, sizes[(size_t)i], 0));
        for (int i : order)
            pool_free(v[(size_t)i]);
    }
    clock.note(st, name, (double)st.iterations() * BATCH);
    pool_destroy(p);
    st.SetItemsProcessed(st.iterations() * BATCH);
}

void batch_malloc(benchmark::State &st, const char *name, const std::vector<uint32_t> &sizes)
{
    check_blocks(st, name, sizes, false);
    auto order = free_order(BATCH);
    std::vector<void *> v((size_t)BATCH);
    bench_ratio_clock clock;
    for (auto _ : st) {
        for (int i = 0; i < BATCH; i++)
            touch(v[(size_t)i] = malloc(sizes[(size_t)i]));
        for (int i : order)
            free(v[(size_t)i]);
    }
    clock.note(st, name, (double)st.iterations() * BATCH);
    st.SetItemsProcessed(st.iterations() * BATCH);
}

void BM_SmallPool(benchmark::State &st) { batch_pool(st, "small pool", sizes_of(8, 200, BATCH, 1)); }
void BM_SmallMalloc(benchmark::State &st) { batch_malloc(st, "small malloc", sizes_of(8, 200, BATCH, 1)); }
void BM_MixedPool(benchmark::State &st) { batch_pool(st, "mixed pool", mixed_sizes(BATCH)); }
void BM_MixedMalloc(benchmark::State &st) { batch_malloc(st, "mixed malloc", mixed_sizes(BATCH)); }

/* One command: its blocks, then the whole pool given back at once. */
void BM_CommandPool(benchmark::State &st)
{
    auto sizes = st.range(0) ? mixed_sizes(BATCH) : sizes_of(8, 200, BATCH, 3);
    check_blocks(st, st.range(0) ? "command pool mixed" : "command pool small", sizes, true);
    bench_ratio_clock clock;
    for (auto _ : st) {
        mem_pool *p = pool_create(0);
        for (int i = 0; i < BATCH; i++)
            touch(pool_alloc(p, sizes[(size_t)i], 0));
        pool_destroy(p);
    }
    clock.note(st, st.range(0) ? "command pool mixed" : "command pool small",
               (double)st.iterations() * BATCH);
    st.SetItemsProcessed(st.iterations() * BATCH);
}

void BM_CommandMalloc(benchmark::State &st)
{
    auto sizes = st.range(0) ? mixed_sizes(BATCH) : sizes_of(8, 200, BATCH, 3);
    check_blocks(st, st.range(0) ? "command malloc mixed" : "command malloc small", sizes, false);
    std::vector<void *> v((size_t)BATCH);
    bench_ratio_clock clock;
    for (auto _ : st) {
        for (int i = 0; i < BATCH; i++)
            touch(v[(size_t)i] = malloc(sizes[(size_t)i]));
        for (int i = 0; i < BATCH; i++)
            free(v[(size_t)i]);
    }
    clock.note(st, st.range(0) ? "command malloc mixed" : "command malloc small",
               (double)st.iterations() * BATCH);
    st.SetItemsProcessed(st.iterations() * BATCH);
}

}

BENCHMARK(BM_SmallPool);
BENCHMARK(BM_SmallMalloc);
BENCHMARK(BM_MixedPool);
BENCHMARK(BM_MixedMalloc);
BENCHMARK(BM_CommandPool)->Arg(0)->Arg(1);
BENCHMARK(BM_CommandMalloc)->Arg(0)->Arg(1);

/* blocks per second: the pool's over the C library's */
static const int ratio_pairs = (bench_ratio_pair("small pool", "small malloc"),
                                bench_ratio_pair("mixed pool", "mixed malloc"),
                                bench_ratio_pair("command pool small", "command malloc small"),
                                bench_ratio_pair("command pool mixed", "command malloc mixed"));
