/*
** plst.cpp -- a paged list against std::list of byte vectors: 200,000
** records of 16 to 200 bytes inserted one after the other, then stepped
** through forwards and backwards, summing a byte of each record so that the
** walk cannot be left out.
*/
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <list>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/plst.h"

namespace {

// Compares the paged list with std::list on identical records, first for building, walking and
// destroying together, then for the walking alone. Input makes the records once from a fixed seed
// and starts the memory system, so each benchmark calls input() before it touches a list. Each
// walk adds up one byte per record going forwards and one going back, and the sum of the last
// iteration goes to check_sum beside the value worked out from the sizes.
constexpr uint32_t N = 200000;

struct Input {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> sizes;
    uint64_t total = 0;
    Input()
    {
        std::mt19937 rng(7);
        bytes.resize(200);
        for (uint8_t &b : bytes)
            b = (uint8_t)rng();
        sizes.resize(N);
        for (uint32_t &s : sizes) {
            // The remainder runs from 0 to 184, so sizes run from 16 to 200 and never pass the end
            // of bytes. A record is the first s bytes of that one buffer.
            s = 16 + rng() % 185;
            total += s;
        }
        hook_init();
        if (mem_init() != 0)
            abort();
    }
};

// Built on the first call; the constructor's framework setup therefore runs once, however often
// the library calls the benchmarks.
const Input &input()
{
    static Input in;
    return in;
}

/* What a walk forwards then back sums: every record's last byte, then the
** first byte N times (all records start alike). */
uint64_t expected_sum()
{
    const Input &in = input();
    uint64_t s = (uint64_t)N * in.bytes[0];
    for (uint32_t n : in.sizes)
        s += in.bytes[n - 1];
    return s;
}

void check_sum(benchmark::State &state, const char *name, uint64_t sum)
{
    // The sum is at most 2 * 200,000 * 255 = 102,000,000, which a double holds exactly.
    bench_ratio_recorded(state, name, "the walk's sum", (double)sum, (double)expected_sum());
}

void BM_PagedList(benchmark::State &state)
{
    const Input &in = input();
    uint64_t last = 0;
    for (auto _ : state) {
        plst l;
        if (plst_create(&l, N, (uint32_t)in.total) != 0)
            abort();
        for (uint32_t i = 0; i < N; i++)
            (void)plst_insert(&l, in.bytes.data(), in.sizes[i]);
        uint64_t sum = 0;
        void *d;
        uint32_t n;
        plst_first(&l, &d, &n);
        for (uint32_t i = 0; i < N; i++) {
            // The last byte depends on the record's size, so a wrong size or a skipped record is
            // likely to change the sum.
            sum += static_cast<uint8_t *>(d)[n - 1];
            plst_next(&l, &d, &n);
        }
        for (uint32_t i = 0; i < N; i++) {
            sum += static_cast<uint8_t *>(d)[0];
            plst_prev(&l, &d, &n);
        }
        benchmark::DoNotOptimize(sum);
        last = sum;
        // Destroying the list is timed, as is the std::list's destructor at the end of its loop
        // body.
        plst_destroy(&l);
    }
    check_sum(state, "paged list", last);
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_StdList(benchmark::State &state)
{
    const Input &in = input();
    uint64_t last = 0;
    for (auto _ : state) {
        std::list<std::vector<uint8_t>> l;
        auto cur = l.end();
        // Inserts right behind the element added before, which here is the end of the list. The
        // empty case is split off because cur is then end(), which must not be advanced.
        for (uint32_t i = 0; i < N; i++)
            cur = l.emplace(l.empty() ? l.end() : std::next(cur), in.bytes.data(), in.bytes.data() + in.sizes[i]);
        uint64_t sum = 0;
        auto it = l.begin();
        for (uint32_t i = 0; i < N; i++) {
            sum += it->back();
            // Wrapping at the end brings the iterator back to the first record after N steps.
            if (++it == l.end())
                it = l.begin();
        }
        for (uint32_t i = 0; i < N; i++) {
            sum += it->front();
            // The walk back starts on the first record and wraps to the last: with three records
            // A, B, C it reads A, C, B and ends on A again.
            it = it == l.begin() ? std::prev(l.end()) : std::prev(it);
        }
        benchmark::DoNotOptimize(sum);
        last = sum;
    }
    check_sum(state, "std list", last);
    state.SetItemsProcessed(state.iterations() * N);
}

/* The stepping alone, over lists built once before timing. */
void BM_PagedListSteps(benchmark::State &state)
{
    const Input &in = input();
    plst l;
    if (plst_create(&l, N, (uint32_t)in.total) != 0)
        abort();
    for (uint32_t i = 0; i < N; i++)
        (void)plst_insert(&l, in.bytes.data(), in.sizes[i]);
    void *d;
    uint32_t n;
    // The position is set once, before timing, and carries over from one iteration to the next.
    plst_first(&l, &d, &n);
    uint64_t last = 0;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < N; i++) {
            sum += static_cast<uint8_t *>(d)[n - 1];
            plst_next(&l, &d, &n);
        }
        for (uint32_t i = 0; i < N; i++) {
            sum += static_cast<uint8_t *>(d)[0];
            plst_prev(&l, &d, &n);
        }
        benchmark::DoNotOptimize(sum);
        last = sum;
    }
    plst_destroy(&l);
    check_sum(state, "paged steps", last);
    // An iteration takes N steps each way, 400,000 in all, so the item rate is steps per second;
    // the benchmarks that also build the list count N records instead.
    state.SetItemsProcessed(state.iterations() * 2 * N);
}

void BM_StdListSteps(benchmark::State &state)
{
    const Input &in = input();
    std::list<std::vector<uint8_t>> l;
    for (uint32_t i = 0; i < N; i++)
        l.emplace_back(in.bytes.data(), in.bytes.data() + in.sizes[i]);
    // Set once for all iterations. This works because both walks wrap and each ends on the first
    // record, so the next iteration starts where this one did.
    auto it = l.begin();
    uint64_t last = 0;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < N; i++) {
            sum += it->back();
            if (++it == l.end())
                it = l.begin();
        }
        for (uint32_t i = 0; i < N; i++) {
            sum += it->front();
            it = it == l.begin() ? std::prev(l.end()) : std::prev(it);
        }
        benchmark::DoNotOptimize(sum);
        last = sum;
    }
    check_sum(state, "std steps", last);
    state.SetItemsProcessed(state.iterations() * 2 * N);
}

BENCHMARK(BM_PagedList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagedListSteps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdListSteps)->Unit(benchmark::kMillisecond);

}  // namespace
