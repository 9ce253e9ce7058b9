/*
** ent_store.cpp -- entity store throughput: creating lines with their
** display records, and looking entities up by handle, by record offset and
** through the record-offset index.
**
** Goal: at least 5 million lines created and displayed per second on one
** core; lookups whose time per call does not grow with the design.
*/
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench_check.h"
#include "bench_env.h"
#include "bench_ratio.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"

static void bench_open()
{
    static bool open;
    if (open)
        return;
    mem_init();
    hook_init();
    cfg_defaults();
    cfg_settings()->data_kb = 96 * 1024;        /* 1 million lines take 56 MB */
    cfg_settings()->disp_kb = 40 * 1024;        /* 1.3 million display records */
    if (db_open() != 0)
        std::abort();
    open = true;
}

/* n lines from an empty design: line i at x = i has handle i. */
static void bench_lines(uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        vec3 a = {(double)i, 0, 0}, b = {(double)i, 1, 1};
        if (ent_new_line(&a, &b) != (int32_t)i)
            std::abort();
    }
}

/* The line a lookup found is the one at its handle or offset. */
static void check_found(benchmark::State &state, const char *name, bool ok)
{
    bench_ratio_checked(state, name, ok, "a lookup found another line");
}

/* Create n lines and build their display records, from an empty design.
** The first run touches the stores' pages for the first time (the kernel
** commits and zeroes them); later designs reuse the committed pages. */
static void create_lines(benchmark::State &state)
{
    bench_open();
    const uint32_t n = (uint32_t)state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        bench_new_design();
        state.ResumeTiming();
        bench_lines(n);
        benchmark::DoNotOptimize(dl_count());
    }
    bench_ratio_checked(state, "create", dl_count() == n && db_end() == DSN_HEADER_SIZE + 56 * n,
                        "not every line is stored and shown");
    state.SetItemsProcessed(state.iterations() * n);
}
static void BM_CreateLinesFirstTouch(benchmark::State &state) { create_lines(state); }
static void BM_CreateLines(benchmark::State &state) { create_lines(state); }
BENCHMARK(BM_CreateLinesFirstTouch)->Arg(1 << 20)->Iterations(bench_iterations(1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateLines)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

/* Random handles of an n-line design: record offset, then the data. */
static void BM_LookupByHandle(benchmark::State &state)
{
    bench_open();
    const uint32_t n = (uint32_t)state.range(0);
    bench_new_design();
    bench_lines(n);
    std::vector<int32_t> handles(4096);
    std::mt19937 rng(7);
    for (int32_t &h : handles)
        h = (int32_t)(rng() % n);
    bool ok = true;
    for (int32_t h : handles) {
        double p[6];
        ent_get(p, ent_offset(h, ENT_LINE, nullptr) + ENT_HDR, sizeof p);
        ok = ok && p[0] == h && p[3] == h;
    }
    check_found(state, "by handle", ok);
    size_t k = 0;
    double sum = 0;
    for (auto _ : state) {
        uint32_t off = ent_offset(handles[k++ & 4095], ENT_LINE, nullptr);
        double p[6];
        ent_get(p, off + ENT_HDR, sizeof p);
        sum += p[3];
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupByHandle)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);

/* Random record offsets of an n-line design: type and data. */
static void BM_LookupByOffset(benchmark::State &state)
{
    bench_open();
    const uint32_t n = (uint32_t)state.range(0);
    bench_new_design();
    bench_lines(n);
    std::vector<uint32_t> offs(4096);
    std::mt19937 rng(11);
    for (uint32_t &o : offs)
        o = DSN_HEADER_SIZE + 56 * (rng() % n);
    bool ok = true;
    for (uint32_t o : offs) {
        double p[6];
        ent_get(p, o + ENT_HDR, sizeof p);
        ok = ok && ent_type_checked(o) == ENT_LINE && p[0] == (o - DSN_HEADER_SIZE) / 56;
    }
    check_found(state, "by offset", ok);
    size_t k = 0;
    double sum = 0;
    for (auto _ : state) {
        uint32_t off = offs[k++ & 4095];
        if (ent_type_checked(off) == ENT_LINE) {
            double p[6];
            ent_get(p, off + ENT_HDR, sizeof p);
            sum += p[0];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupByOffset)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);

/* Offset to current handle through the index of an n-spline design
** (a binary search over the sorted keys). */
static void BM_IndexFind(benchmark::State &state)
{
    bench_open();
    const uint32_t n = (uint32_t)state.range(0);
    bench_new_design();
    uint8_t rec[52] = {ENT_SPLINE};
    for (uint32_t i = 0; i < n; i++) {
        uint32_t off = db_end();
        ent_put(off, rec, sizeof rec);
        db_set_end(off + sizeof rec);
        ent_index_add(off, ENT_SPLINE, ENT_INDEX_MARKED, -1, 1);
    }
    std::vector<uint32_t> keys(4096);
    std::mt19937 rng(13);
    for (uint32_t &o : keys)
        o = DSN_HEADER_SIZE + 52 * (rng() % n);
    size_t k = 0;
    int64_t found = 0;
    for (auto _ : state) {
        int32_t h;
        found += ent_index_find(keys[k++ & 4095], &h) == 0;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IndexFind)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);
