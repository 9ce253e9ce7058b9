/*
** tool_trace.cpp -- the path drawn while it is generated: moves per second
** traced, stored as display records and drawn (no cutter, no delay), against
** a redraw of that same trace in the same run; and the same moves with the
** default cutter following them, which takes it off and puts it back at
** every move so that no trace pixel is drawn under it.
**
** Goal: tracing at least half as many moves per second as the redraw.
*/
#include <benchmark/benchmark.h>

#include "bench_check.h"
#include "bench_ratio.h"
#include "bench_env.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/dd_pal.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "platform/plat.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/toolinfo.h"

namespace {

constexpr int W = 1280, H = 1024;
constexpr uint32_t N = 200000;
uint32_t first_rec, after_rec;

void bench_up()
{
    static bool up;
    if (up)
        return;
    int r[4];
    bench_design_up(W, H, 16 * 1024, 64 * 1024, nullptr, r);
    up = true;
}

/* A zigzag of feed moves about 20 pixels long over the area, with a rapid
** every 50 moves. */
void stream(uint32_t n)
{
    int r[4];
    view_get_rect(r);
    double w = r[2] - r[0] - 40, h = r[3] - r[1] - 40;
    for (uint32_t i = 0; i < n; i++) {
        double t = i * 20.0;
        double row = std::floor(t / w);
        vec3 p = {20 + std::fmod(t, w), 20 + std::fmod(row * 7.0, h) + (i & 1) * 5.0, 0};
        tool_dsp_move(&p, nullptr, i % 50 == 0 ? 0 : 1);
    }
}

}  // namespace

static void BM_TraceMoves(benchmark::State &state)
{
    bench_up();
    cfg_settings()->cut_display = 0;          // no cutter
    tool_dsp_set_nodelay(1);
    tool_rec t = {};
    t.radius = 0.5;
    for (auto _ : state) {
        dl_set_count(0);
        bset_clear(&dl_visible);
        first_rec = dl_count();
        tool_dsp_begin(&t);
        stream(N);
        tool_dsp_reset();
        after_rec = dl_count();
    }
    state.SetItemsProcessed(state.iterations() * N);
    state.counters["records"] = after_rec - first_rec;
    bench_ratio_recorded(state, "trace", "the trace's display records", after_rec - first_rec, 100000);
}
BENCHMARK(BM_TraceMoves)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(3));

static void BM_TraceRedraw(benchmark::State &state)
{
    bench_up();
    if (after_rec <= first_rec) {
        state.SkipWithError("no trace");
        return;
    }
    for (auto _ : state) {
        view_mark_stale();
        view_redraw(view_current(), 0);
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_TraceRedraw)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(3));

static void BM_TraceMovesCutter(benchmark::State &state)
{
    bench_up();
    constexpr uint32_t n = N / 10;
    tool_dsp_set_nodelay(1);
    tool_rec t = {};            /* a world unit is a pixel: wider than a move */
    t.radius = 15;
    t.corner_radius = 3;
    t.flat_radius = 12;
    for (auto _ : state) {
        cfg_settings()->cut_display = TDSP_CUTTER;
        dl_set_count(0);
        bset_clear(&dl_visible);
        tool_dsp_begin(&t);
        stream(n);
        tool_dsp_reset();
    }
    bench_ratio_recorded(state, "trace with cutter", "the trace's display records", dl_count(), 10000);
    cfg_settings()->cut_display = 0;
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TraceMovesCutter)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(3));
