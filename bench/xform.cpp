/*
** xform.cpp -- the Transform group's throughput: a million lines and arcs
** rotated as one selection in move mode and in copy mode, headless, against
** creating and drawing the same entities with the store's creators.
**
** Goal: move and copy each at least half the rate of creating and drawing.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "bench_env.h"
#include "construct/xform.h"
#include "database/ent_index.h"
#include "framework/bset.h"
#include "kernel/arcline.h"

namespace {

constexpr int W = 1280, H = 1024;
constexpr uint32_t N = 1000000;     /* half lines, half arcs */

void bench_up()
{
    static bool up;
    if (up)
        return;
    int r[4];
    bench_design_up(W, H, 320 * 1024, 160 * 1024, nullptr, r);
    up = true;
}

void new_design()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
}

void make(uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        double x = (double)(i % 1000), y = (double)(i / 1000);
        if (i & 1) {
            arc_rec a{{x, y, 0}, {0, 0, 1}, {1, 0, 0}, 1.5, 0.4};
            if (ent_new_arc(&a) < 0)
                std::abort();
        } else {
            vec3 p0{x, y, 0}, p1{x + 0.5, y + 0.3, 0};
            if (ent_new_line(&p0, &p1) < 0)
                std::abort();
        }
    }
}

void select_all()
{
    bset_clear(&sel_set);
    for (uint32_t i = 0; i < dl_count() && i < sel_set.limit; i++)
        sel_set.bits[i >> 5] |= 1u << (i & 31);
}

xform_mat quarter()
{
    xform_mat x;
    xmat_identity(&x);
    x.m[0][0] = 0, x.m[0][1] = 1, x.m[1][0] = -1, x.m[1][1] = 0;
    return x;
}

void BM_CreateAndDraw(benchmark::State &state)
{
    bench_up();
    for (auto _ : state) {
        state.PauseTiming();
        new_design();
        state.ResumeTiming();
        make(N);
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_CreateAndDraw)->Unit(benchmark::kMillisecond)->Iterations(2);

void rotate(benchmark::State &state, uint16_t mode)
{
    bench_up();
    xform_mat x = quarter();
    for (auto _ : state) {
        state.PauseTiming();
        new_design();
        make(N);
        select_all();
        xform_mode = mode;
        state.ResumeTiming();
        xform_apply_selection(&x);
    }
    xform_mode = 0;
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_RotateMove(benchmark::State &state) { rotate(state, 1); }
void BM_RotateCopy(benchmark::State &state) { rotate(state, 0); }
BENCHMARK(BM_RotateMove)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RotateCopy)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
