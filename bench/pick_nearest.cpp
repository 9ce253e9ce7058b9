/*
** pick_nearest.cpp -- the nearest pick among 10 thousand, 100 thousand and
** a million short lines, all visible, against a plain loop in the same run
** over the same segments already projected into an array. Both must name
** the same nearest line. The first pick after lines were added and the
** first after a record was written in place are timed apart.
**
** Goal: a nearest pick under 5 ms on one core at a million lines.
*/
#include <benchmark/benchmark.h>

#include "bench_env.h"
#include "bench_ratio.h"

#include <cfloat>
#include <string>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/dd_pal.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "platform/plat.h"

namespace {

constexpr int W = 1280, H = 1024;

struct seg_px { float x0, y0, x1, y1; int32_t head; };
std::vector<seg_px> segs;
std::mt19937 rng(16);
int area[4];

void bench_up()
{
    static bool up;
    if (up)
        return;
    bench_design_up(W, H, 96 * 1024, 48 * 1024, [](cfg_rec *c) { c->flash_ms = 0; }, area);
    up = true;
}

/* Lines of about 4 pixels up to n in all, each projected as the pick sees it. */
void grow_to(uint32_t n)
{
    bench_up();
    std::uniform_real_distribution<double> ux(20.0, area[2] - area[0] - 20.0), uy(20.0, area[3] - area[1] - 20.0),
        ua(0.0, 6.283185307);
    float m[16];
    std::memcpy(m, view_current()->proj, sizeof m);
    while (segs.size() < n) {
        double x = ux(rng), y = uy(rng), a = ua(rng);
        vec3 p0 = {x, y, 0}, p1 = {x + 4 * std::cos(a), y + 4 * std::sin(a), 0};
        int32_t h = ent_new_line(&p0, &p1);
        if (h < 0)
            std::abort();
        float s0[3], s1[3];
        view_project(&p0, s0, m);
        view_project(&p1, s1, m);
        segs.push_back({s0[0], s0[1], s1[0], s1[1], h});
    }
}

int32_t plain_nearest(float cx, float cy)
{
    float best = FLT_MAX;
    int32_t at = -1;
    for (const seg_px &s : segs) {
        float dx = s.x1 - s.x0, dy = s.y1 - s.y0, len2 = dx * dx + dy * dy, ex, ey;
        if (len2 < 1e-4f) {
            ex = cx - s.x0;
            ey = cy - s.y0;
        } else {
            float t = ((cx - s.x0) * dx + (cy - s.y0) * dy) / len2;
            t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
            ex = cx - (s.x0 + t * dx);
            ey = cy - (s.y0 + t * dy);
        }
        float d = ex * ex + ey * ey;
        if (d < best) {
            best = d;
            at = s.head;
        }
    }
    return at;
}

/* Cursor positions next to random lines, so that every pick finds one. */
std::vector<std::pair<int, int>> cursors(int k)
{
    std::vector<std::pair<int, int>> c;
    std::uniform_int_distribution<size_t> pick(0, segs.size() - 1);
    for (int i = 0; i < k; i++) {
        const seg_px &s = segs[pick(rng)];
        c.push_back({(int)std::lround((s.x0 + s.x1) / 2), (int)std::lround((s.y0 + s.y1) / 2)});
    }
    return c;
}

void BM_PickNearest(benchmark::State &state)
{
    grow_to((uint32_t)state.range(0));
    auto c = cursors(64);
    size_t i = 0, differ = 0;
    /* timed apart, once per size (the library runs this function more than
    ** once): the first pick after the lines were added, which the index
    ** took in as they were made once it stood (from the first size over its
    ** threshold on); and the first pick after a record was written in
    ** place, which makes the index again from every record */
    static size_t timed_at;
    static double first_ms, remade_ms;
    if (timed_at != segs.size()) {
        auto ms_of = [](int x, int y) {
            auto t0 = std::chrono::steady_clock::now();
            pick_nearest(x, y);
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        };
        first_ms = ms_of(c[0].first, c[0].second);
        if (!dl_rec_put(0))
            std::abort();
        remade_ms = ms_of(c[1].first, c[1].second);
        timed_at = segs.size();
    }
    state.counters["first_ms"] = first_ms;
    state.counters["remade_ms"] = remade_ms;
    /* every cursor's pick is the plain loop's nearest line: each once here
    ** (a run of one iteration picks at one cursor), and every pick timed */
    bool same = true;
    for (auto [x, y] : c) {
        pick_nearest(x, y);
        same = same && pick_head_index() == plain_nearest((float)x, (float)y);
    }
    for (auto _ : state) {
        auto [x, y] = c[i++ % c.size()];
        pick_nearest(x, y);
        state.PauseTiming();
        if (pick_head_index() != plain_nearest((float)x, (float)y))
            differ++;
        state.ResumeTiming();
    }
    state.counters["lines"] = (double)segs.size();
    state.counters["differ"] = (double)differ;
    bench_ratio_checked(state, "pick " + std::to_string(state.range(0)), same && differ == 0,
                        "the pick names another line than the plain loop");
}

void BM_PlainLoop(benchmark::State &state)
{
    grow_to((uint32_t)state.range(0));
    auto c = cursors(64);
    size_t i = 0;
    for (auto _ : state) {
        auto [x, y] = c[i++ % c.size()];
        benchmark::DoNotOptimize(plain_nearest((float)x, (float)y));
    }
    state.counters["lines"] = (double)segs.size();
}
/* size by size, since the scene only grows */
BENCHMARK(BM_PickNearest)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickNearest)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickNearest)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
