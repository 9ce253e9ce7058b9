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
#include <vector>

#include "bench_check.h"
#include "bench_ratio.h"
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

/* The handles of the lines made last, by line; the display records they
** made. */
std::vector<int32_t> line_handles;
uint32_t made_records;

void make(uint32_t n)
{
    line_handles.clear();
    line_handles.reserve(n / 2 + 1);
    for (uint32_t i = 0; i < n; i++) {
        double x = (double)(i % 1000), y = (double)(i / 1000);
        if (i & 1) {
            arc_rec a{{x, y, 0}, {0, 0, 1}, {1, 0, 0}, 1.5, 0.4};
            if (ent_new_arc(&a) < 0)
                std::abort();
        } else {
            vec3 p0{x, y, 0}, p1{x + 0.5, y + 0.3, 0};
            line_handles.push_back(ent_new_line(&p0, &p1));
            if (line_handles.back() < 0)
                std::abort();
        }
    }
    made_records = dl_count();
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

/* The lines made, every 997th, their handles moved on by `from` (a copy's
** come after the records made): as made, or turned a quarter about the
** origin. */
bool lines_are(uint32_t from, bool turned)
{
    for (uint32_t i = 0; i < N; i += 2 * 997) {
        double q[6];
        ent_get(q, ent_offset((int32_t)(from + line_handles[i / 2]), ENT_LINE, nullptr) + ENT_HDR, sizeof q);
        const double x = (double)(i % 1000), y = (double)(i / 1000);
        const double p[6] = {x, y, 0, x + 0.5, y + 0.3, 0};
        for (int k = 0; k < 6; k += 3) {
            const double ex = turned ? -p[k + 1] : p[k], ey = turned ? p[k] : p[k + 1];
            if (std::fabs(q[k] - ex) > 1e-9 * (1 + std::fabs(ex)) ||
                std::fabs(q[k + 1] - ey) > 1e-9 * (1 + std::fabs(ey)))
                return false;
        }
    }
    return true;
}

void BM_CreateAndDraw(benchmark::State &state)
{
    bench_up();
    for (auto _ : state) {
        state.PauseTiming();
        bench_new_design();
        state.ResumeTiming();
        make(N);
    }
    bench_ratio_checked(state, "create", lines_are(0, false), "the lines are not as made");
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_CreateAndDraw)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(2));

void rotate(benchmark::State &state, uint16_t mode)
{
    bench_up();
    xform_mat x = quarter();
    for (auto _ : state) {
        state.PauseTiming();
        bench_new_design();
        make(N);
        select_all();
        xform_mode = mode;
        state.ResumeTiming();
        xform_apply_selection(&x);
    }
    /* moved: the lines turned in place; copied: the first left, the copies turned after them */
    const bool ok = mode ? dl_count() == made_records && lines_are(0, true)
                         : dl_count() == 2 * made_records && lines_are(0, false) && lines_are(made_records, true);
    bench_ratio_checked(state, mode ? "move" : "copy", ok, "the lines are not turned a quarter");
    xform_mode = 0;
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_RotateMove(benchmark::State &state) { rotate(state, 1); }
void BM_RotateCopy(benchmark::State &state) { rotate(state, 0); }
BENCHMARK(BM_RotateMove)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(2));
BENCHMARK(BM_RotateCopy)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(2));

} // namespace
