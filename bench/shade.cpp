/*
** shade.cpp -- shading throughput: a mesh of a million triangles (a wavy
** grid of 1000 x 500 cells over the graphics area) through shade_show into
** the bitmap with the depth buffer, against a plain z-buffer rasteriser of
** the same screen triangles in the same run; the same mesh through the
** driver's flat fills. Then the back-to-front order of soups of constant
** depth complexity from 10 thousand triangles up, as time per n log n.
**
** The order is timed with the grid of screen boxes and, up to 100 thousand,
** with the plain walk along the list it replaces.
**
** Goals: the bitmap at least half the plain rasteriser's triangles per
** second; the order's time per n log n at the largest soup at most twice
** that at the smallest.
*/
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_check.h"
#include "bench_env.h"
#include "bench_ratio.h"
#include "display/shade.h"
#include "display/shade_int.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/dd_pal.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "platform/plat.h"

namespace {

constexpr int W = 1280, H = 1024;
constexpr int GX = 1000, GY = 500;

struct scr_tri {
    float x[3], y[3], z[3];
    uint32_t colour;
};
std::vector<scr_tri> screen_tris;
int area[4];

void bench_up()
{
    static bool up;
    if (up)
        return;
    setenv("quirmex", QX_BIN_DIR, 1);
    plat_options o = {};
    o.backend = PLAT_HEADLESS;
    o.width = W;
    o.height = H;
    cfg_defaults();
    if (plat_init(&o) != 0)
        std::abort();
    timer_init();
    hook_init();
    mem_init();
    wnd_register_class();
    if (wnd_create_main() != 1 || dd_open() != 0 || col_load() != 0 || msg_init() != 0 ||
        view_init_graphics() != 0 || plat_window_show_maximized() != 0)
        std::abort();
    evt_drain();
    /* one world unit is one pixel, the world origin at the area's corner */
    view_get_rect(area);
    view_rec *v = view_current();
    view_set_standard(v, 1);
    v->zoom = (float)(1.0 / dd_aspect_x());
    v->off_x = (float)area[0];
    v->off_y = (float)area[3];
    view_update(v);
    up = true;
}

double wave(double x, double y) { return 20 * std::sin(x / 40) * std::cos(y / 30); }

void grid_mesh()
{
    bench_up();
    if (shade_init(0) != 0)
        std::abort();
    double w = area[2] - area[0] - 2, h = area[3] - area[1] - 2;
    for (int j = 0; j <= GY; j++)
        for (int i = 0; i <= GX; i++) {
            double x = 1 + w * i / GX, y = 1 + h * j / GY;
            double dx = 20.0 / 40 * std::cos(x / 40) * std::cos(y / 30), dy = -20.0 / 30 * std::sin(x / 40) * std::sin(y / 30);
            vec3 p = {x, y, wave(x, y)}, n = {-dx, -dy, 1};
            v3_unit(&n);
            shade_vert_add(&p, &n);
        }
    for (int j = 0; j < GY; j++)
        for (int i = 0; i < GX; i++) {
            uint32_t a = (uint32_t)(j * (GX + 1) + i), b = a + GX + 1;
            shade_tri_add(4, 0, a, a + 1, b + 1);
            shade_tri_add(4, 0, a, b + 1, b);
        }
    float m[16];
    std::memcpy(m, view_current()->proj, sizeof m);
    screen_tris.clear();
    for (uint32_t t = 0; t < shade_tri_count(); t++) {
        const mesh_tri *tr = shade_tri_at(t);
        scr_tri s;
        for (int k = 0; k < 3; k++) {
            const double *p = shade_vert_at(tr->vtx[k])->pt;
            vec3 q = {p[0], p[1], p[2]};
            float o[3];
            view_project(&q, o, m);
            s.x[k] = o[0];
            s.y[k] = o[1];
            s.z[k] = o[2];
        }
        s.colour = 0x808080u + (t & 0x3F);
        screen_tris.push_back(s);
    }
}

void options(int depth, int target)
{
    shade_opts *o = shade_opts_get();
    o->depth = (int8_t)depth;
    o->target = (int8_t)target;
    o->colouring = 1;
    shade_setup();
}

int colours[] = {4};

/* A hash of the screen, pixel by pixel, so that a faster fill can be seen
** to paint the same: checked against the one recorded (the redraw draws
** the same frame), its high and low halves as two counters, each printed
** exactly. */
void frame_hash(benchmark::State &state)
{
    const uint32_t h = bench_screen_hash();
    state.counters["frame hash hi"] = (double)(h >> 16);
    state.counters["frame hash lo"] = (double)(h & 0xFFFFu);
    bench_ratio_recorded_hash(state, "frame", "the frame's pixels", h, 0x5d7afd91u);
}

void BM_ShadeBitmapDepthBuffer(benchmark::State &state)
{
    grid_mesh();
    options(1, 1);
    bench_ratio_clock clock;
    for (auto _ : state) {
        shade_force_redo();
        shade_show(1, colours, 0);
    }
    clock.note(state, "shading", (double)state.iterations() * shade_tri_count());
    state.SetItemsProcessed(state.iterations() * (int64_t)shade_tri_count());
    frame_hash(state);
    shade_free(0);
}
BENCHMARK(BM_ShadeBitmapDepthBuffer)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(3.0));

/* The same, redrawn in the view it was transformed for: the fills alone. */
void BM_ShadeBitmapDepthBufferRedraw(benchmark::State &state)
{
    grid_mesh();
    options(1, 1);
    shade_show(1, colours, 0);
    bench_ratio_clock clock;
    for (auto _ : state)
        shade_show(1, colours, 0);
    clock.note(state, "shading, fills alone", (double)state.iterations() * shade_tri_count());
    state.SetItemsProcessed(state.iterations() * (int64_t)shade_tri_count());
    frame_hash(state);
    shade_free(0);
}
BENCHMARK(BM_ShadeBitmapDepthBufferRedraw)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(3.0));

void BM_ShadeDriverFlatFills(benchmark::State &state)
{
    grid_mesh();
    options(0, 0);
    for (auto _ : state) {
        shade_force_redo();
        shade_show(1, colours, 0);
        dd_flush();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)shade_tri_count());
    shade_free(0);
}
BENCHMARK(BM_ShadeDriverFlatFills)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(3.0));

/* The same screen triangles, one colour each, into a plain z-buffer. */
void BM_PlainZBuffer(benchmark::State &state)
{
    grid_mesh();
    shade_free(0);
    plat_surface s;
    if (plat_framebuffer(&s) != 0)
        std::abort();
    std::vector<float> zb((size_t)s.width * (size_t)s.height);
    bench_ratio_clock clock;
    for (auto _ : state) {
        std::fill(zb.begin(), zb.end(), -3.4e38f);
        for (const scr_tri &t : screen_tris) {
            int x0 = (int)std::floor(std::min({t.x[0], t.x[1], t.x[2]})), x1 = (int)std::ceil(std::max({t.x[0], t.x[1], t.x[2]}));
            int y0 = (int)std::floor(std::min({t.y[0], t.y[1], t.y[2]})), y1 = (int)std::ceil(std::max({t.y[0], t.y[1], t.y[2]}));
            x0 = std::max(x0, 0);
            y0 = std::max(y0, 0);
            x1 = std::min(x1, s.width - 1);
            y1 = std::min(y1, s.height - 1);
            float d = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.x[2] - t.x[0]) * (t.y[1] - t.y[0]);
            if (d == 0)
                continue;
            for (int y = y0; y <= y1; y++)
                for (int x = x0; x <= x1; x++) {
                    float px = x + 0.5f, py = y + 0.5f;
                    float u = ((px - t.x[0]) * (t.y[2] - t.y[0]) - (t.x[2] - t.x[0]) * (py - t.y[0])) / d;
                    float v = ((t.x[1] - t.x[0]) * (py - t.y[0]) - (px - t.x[0]) * (t.y[1] - t.y[0])) / d;
                    if (u < 0 || v < 0 || u + v > 1)
                        continue;
                    float z = t.z[0] + u * (t.z[1] - t.z[0]) + v * (t.z[2] - t.z[0]);
                    size_t k = (size_t)y * (size_t)s.width + (size_t)x;
                    if (z >= zb[k]) {
                        zb[k] = z;
                        s.pixels[(size_t)y * (size_t)s.stride + (size_t)x] = t.colour;
                    }
                }
        }
        benchmark::ClobberMemory();
    }
    clock.note(state, "plain z-buffer", (double)state.iterations() * (double)screen_tris.size());
    state.SetItemsProcessed(state.iterations() * (int64_t)screen_tris.size());
}
BENCHMARK(BM_PlainZBuffer)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(3.0));

/* triangles per second: the bitmap's over the plain z-buffer's */
const int ratio_pairs = (bench_ratio_pair("shading", "plain z-buffer"),
                         bench_ratio_pair("shading, fills alone", "plain z-buffer"));

/* Soups of constant depth complexity: triangles of a fixed size spread over
** an area that grows with n, depths in a fixed range. */
void depth_soup(benchmark::State &state, int plain)
{
    bench_up();
    uint32_t n = (uint32_t)state.range(0);
    double side = std::sqrt((double)n) * 6.0;
    std::mt19937 g(5);
    std::uniform_real_distribution<double> pos(0, side), zr(0, 100), tilt(-0.3, 0.3), ang(0, 6.283185307);
    options(1, 0);
    double ns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (shade_init(0) != 0)
            std::abort();
        for (uint32_t i = 0; i < n; i++) {
            double cx = pos(g), cy = pos(g), z = zr(g), a = tilt(g), b = tilt(g), t0 = ang(g);
            uint32_t v[3];
            for (int k = 0; k < 3; k++) {
                double t = t0 + 2.0943951 * k, x = cx + 5 * std::cos(t), y = cy + 5 * std::sin(t);
                vec3 p = {x, y, z + a * (x - cx) + b * (y - cy)}, nn = {0, 0, 1};
                v[k] = shade_vert_add(&p, &nn);
            }
            shade_tri_add(4, 0, v[0], v[1], v[2]);
        }
        shade_view_prepare();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        shade_order o = {-1};
        depth_plain_scan = plain;
        depth_order(&o);
        depth_plain_scan = 0;
        ns += (double)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    }
    double nlogn = (double)n * std::log2((double)n);
    state.counters["ns per n log n"] = ns / (double)state.iterations() / nlogn;
    state.counters["pieces"] = (double)(shade_tri_count() - n);
    /* both walks part the soup alike: the pieces as recorded */
    static const std::map<uint32_t, double> recorded = {{10000, 699}, {30000, 2106}, {100000, 6984}, {300000, 20997}};
    bench_ratio_recorded(state, "depth order " + std::to_string(n), "the pieces",
                         (double)(shade_tri_count() - n), recorded.at(n));
    shade_free(0);
}
void BM_DepthOrder(benchmark::State &state) { depth_soup(state, 0); }
BENCHMARK(BM_DepthOrder)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)
    ->Iterations(bench_iterations(1));

/* The walk along the list that the grid replaces, for comparison. */
void BM_DepthOrderListWalk(benchmark::State &state) { depth_soup(state, 1); }
BENCHMARK(BM_DepthOrderListWalk)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)
    ->Iterations(bench_iterations(1));

}  // namespace
