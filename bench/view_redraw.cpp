/*
** view_redraw.cpp -- redraw throughput: a full redraw of a million lines
** of about 20 pixels through the walker, the projection, the clipping, the
** driver queue, the driver and the headless framebuffer, against a plain
** loop in the same run that rasterises the same lines, already in screen
** pixels, straight into the framebuffer. Also chords per second of arcs
** and of curve spans, with the sub-chord counts cached and not.
**
** Goal: the redraw at least half as many lines per second as the plain loop.
*/
#include <benchmark/benchmark.h>

#include "bench_check.h"
#include "bench_env.h"
#include "bench_ratio.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/math_consts.h"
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
constexpr uint32_t N = 1000000;

struct seg_px { int32_t x0, y0, x1, y1; };
std::vector<seg_px> lines_px;

void bench_up()
{
    static bool up;
    if (up)
        return;
    int r[4];
    view_rec *v = bench_design_up(W, H, 96 * 1024, 48 * 1024, [](cfg_rec *c) { c->rotation_wait_ms = 54; }, r);
    std::mt19937 g(1);
    std::uniform_real_distribution<double> ux(r[0] + 20.0, r[2] - 20.0), uy(20.0, r[3] - r[1] - 20.0),
        ua(0.0, 6.283185307);
    lines_px.reserve(N);
    float m[16];
    std::memcpy(m, v->proj, sizeof m);
    for (uint32_t i = 0; i < N; i++) {
        double x = ux(g) - r[0], y = uy(g), a = ua(g);
        vec3 p0 = {x, y, 0}, p1 = {x + 20 * std::cos(a), y + 20 * std::sin(a), 0};
        if (ent_new_line(&p0, &p1) < 0)
            std::abort();
        float s0[3], s1[3];
        view_project(&p0, s0, m);
        view_project(&p1, s1, m);
        lines_px.push_back({(int32_t)s0[0], (int32_t)s0[1], (int32_t)s1[0], (int32_t)s1[1]});
    }
    up = true;
}

/* The whole redraw as a repaint does it: clear, triad, both passes. */
void BM_RedrawMillionLines(benchmark::State &state)
{
    bench_up();
    bench_ratio_clock clock;
    for (auto _ : state) {
        view_mark_stale();
        view_redraw_mode(view_current(), 0, 3);
        dd_flush();
    }
    clock.note(state, "redraw", (double)state.iterations() * N);
    state.SetItemsProcessed(state.iterations() * N);
    /* the screen hashed: a faster redraw must paint the same */
    const uint32_t h = bench_screen_hash();
    state.counters["screen hash"] = (double)(h % 1000000u);
    bench_ratio_recorded_hash(state, "redraw", "the screen's pixels", h, 0xeb657846u);
}
BENCHMARK(BM_RedrawMillionLines)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(2.0));

/* The same lines, already in pixels, rasterised by a plain loop. */
void BM_PlainRasteriser(benchmark::State &state)
{
    bench_up();
    plat_surface s;
    if (plat_framebuffer(&s) != 0)
        std::abort();
    uint32_t ink = 0xFFFFFF;
    bench_ratio_clock clock;
    for (auto _ : state) {
        for (const seg_px &l : lines_px) {
            int x = l.x0, y = l.y0, dx = std::abs(l.x1 - l.x0), dy = -std::abs(l.y1 - l.y0);
            int sx = l.x0 < l.x1 ? 1 : -1, sy = l.y0 < l.y1 ? 1 : -1, e = dx + dy;
            for (;;) {
                if ((unsigned)x < (unsigned)s.width && (unsigned)y < (unsigned)s.height)
                    s.pixels[(size_t)y * (size_t)s.stride + (size_t)x] = ink;
                if (x == l.x1 && y == l.y1)
                    break;
                int e2 = 2 * e;
                if (e2 >= dy) {
                    e += dy;
                    x += sx;
                }
                if (e2 <= dx) {
                    e += dx;
                    y += sy;
                }
            }
        }
        ink ^= 0x010101;
        benchmark::ClobberMemory();
    }
    clock.note(state, "plain rasteriser", (double)state.iterations() * N);
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_PlainRasteriser)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(2.0));

/* lines per second: the redraw's over the plain loop's */
const int ratio_pairs = bench_ratio_pair("redraw", "plain rasteriser");

uint64_t chords;
int count_cb(draw_seg *)
{
    chords++;
    return 1;
}

/* Chords of full circles of 100 pixels radius. */
void BM_ArcChords(benchmark::State &state)
{
    bench_up();
    disp_rec h, sec;
    vec3 c = {300, 300, 0}, s = {1, 0, 0}, n = {0, 0, 1};
    dl_arc_recs(&c, &s, &n, m_2pi, 100.0, 15, &h, &sec);
    chords = 0;
    for (auto _ : state)
        draw_rec_arc(view_current(), &h, &sec, 0, count_cb);
    state.counters["chords/s"] = benchmark::Counter((double)chords, benchmark::Counter::kIsRate);
    state.counters["chords/arc"] = (double)chords / (double)state.iterations();
}
BENCHMARK(BM_ArcChords);

/* Chords of curve spans: a quarter circle of 200 pixels radius per span,
** with the sub-chord count computed every time (arg 0) or cached (arg 1). */
void BM_CurveSpanChords(benchmark::State &state)
{
    bench_up();
    auto rec = [](disp_rec *r, vec3 p, vec3 d) {
        std::memset(r, 0, sizeof *r);
        r->type = ENT_SPLINE;
        r->colour = 15;
        r->a[0] = (float)p.x;
        r->a[1] = (float)p.y;
        f24_pack3(reinterpret_cast<uint8_t *>(r) + 20, &d);
        f24_pack(reinterpret_cast<uint8_t *>(r) + 29, 1.0);
    };
    double q = 200 * 4.0 * (std::sqrt(2.0) - 1.0);
    disp_rec r[2];
    rec(&r[0], {500, 300, 0}, {0, q, 0});
    rec(&r[1], {300, 500, 0}, {-q, 0, 0});
    int cached = (int)state.range(0);
    view_draw_state_zero();
    if (cached)
        view_draw_state_set(VIEW_COUNTS_VALID);
    draw_seg seg = {0, 0, 0, 0, 7, &r[0], 0};
    chords = 0;
    for (auto _ : state) {
        if (!cached)
            r[0].flags = 0;
        draw_reset_pen();
        draw_rec_curve(view_current(), &r[0], &r[1], &seg, count_cb);
    }
    view_draw_state_zero();
    state.counters["chords/s"] = benchmark::Counter((double)chords, benchmark::Counter::kIsRate);
    state.counters["chords/span"] = (double)chords / (double)state.iterations();
}
BENCHMARK(BM_CurveSpanChords)->Arg(0)->Arg(1);

}  // namespace
