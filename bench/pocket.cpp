/*
** pocket.cpp -- a pocket of a 10,000-segment wavy boundary around 100 round
** and polygonal islands, side step 0.8 of the radius, no tool display:
** the time to the closed motion file (side passes, the pass tree with its
** links, the motion file), against the offset core making the same loops
** alone, and against writing those loops as they come with no tree and no
** link search (the difference is the link search's share).
*/
#include <benchmark/benchmark.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/evt.h"
#include "framework/mem.h"
#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/tp.h"

namespace {

constexpr double R = 1.0, STOCK = 0.05;

std::string bench_file()
{
    static std::string d;
    if (d.empty()) {
        char t[] = "/dev/shm/qx_bench_XXXXXX";
        char *r = mkdtemp(t);
        d = r ? r : "/tmp";
        mem_init();
        hook_init();
        std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, ".001");
        std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "1");
    }
    return d + "/pocket";
}

cont_elem seg(double ax, double ay, double bx, double by)
{
    cont_elem e{};
    e.p = {ax, ay, 0};
    e.q = {bx, by, 0};
    return e;
}

/* A wavy ring of 10,000 segments, radius 60, and a 10 x 10 grid of islands:
** circles and hexagons of radius 1.2 to 2. */
std::vector<cont_pass_loop> walls()
{
    std::vector<cont_pass_loop> w;
    cont_pass_loop b{};
    b.closed = 1;
    b.pass = -1;
    const int n = 10000;
    auto at = [](int i) {
        double a = 2 * M_PI * i / n, r = 60 + 0.8 * std::sin(37 * a);
        return std::pair<double, double>{r * std::cos(a), r * std::sin(a)};
    };
    for (int i = 0; i < n; i++) {
        auto [ax, ay] = at(i);
        auto [bx, by] = at((i + 1) % n);
        b.e.push_back(seg(ax, ay, bx, by));
    }
    w.push_back(b);
    for (int i = 0; i < 10; i++)
        for (int j = 0; j < 10; j++) {
            double cx = -36 + 8 * i, cy = -36 + 8 * j, r = 1.2 + 0.08 * ((i * 7 + j * 3) % 10);
            cont_pass_loop L{};
            L.closed = 1;
            L.island = 1;
            L.pass = -1;
            if ((i + j) % 2) {
                for (int h = 0; h < 2; h++) {
                    cont_elem e{};
                    e.arc = 1;
                    e.a.c = {cx, cy, 0};
                    e.a.n = {0, 0, 1};
                    e.a.s = {h ? -1.0 : 1.0, 0, 0};
                    e.a.sweep = M_PI;
                    e.a.r = r;
                    e.p = {cx + (h ? -r : r), cy, 0};
                    e.q = {cx + (h ? r : -r), cy, 0};
                    L.e.push_back(e);
                }
            } else {
                for (int k = 0; k < 6; k++) {
                    double a0 = M_PI * k / 3, a1 = M_PI * (k + 1) / 3;
                    L.e.push_back(seg(cx + r * std::cos(a0), cy + r * std::sin(a0), cx + r * std::cos(a1),
                                      cy + r * std::sin(a1)));
                }
            }
            w.push_back(L);
        }
    return w;
}

cont_step_block side_block() { return {0, 10001, R + STOCK, 0, 0, 0.8 * R, DBL_MAX}; }

/* One depth level to a closed motion file. */
tp_stream *open_file(const std::string &name)
{
    mfile_create(name.c_str(), "wb");
    tp_stream *s = tp_open_default(2, nullptr);
    tp_set_move_kinds(s, 0, 1, 1, 1);
    tp_set_link_distance(s, DBL_MAX);
    return s;
}

/* The loops written as they come, each through the clearance. */
void write_plain(tp_stream *s, const std::vector<cont_pass_loop> &loops, double z)
{
    for (const cont_pass_loop &p : loops) {
        if (p.e.empty())
            continue;
        tp_set_final_leave(s);
        vec3 a = p.e.front().p;
        a.z = z;
        tp_move_to(s, &a);
        cont_put_elems(s, p.e, z);
        tp_end_pass(s);
    }
}

void BM_PocketToClosedFile(benchmark::State &state)
{
    std::string name = bench_file();
    const std::vector<cont_pass_loop> w = walls();
    const cont_step_block side = side_block();
    cont_step_block depth{0, 1, 0, 0, 0, 0, DBL_MAX};
    cont_ctx ctx{};
    ctx.first_depth = -0.5;
    ctx.tool.radius = R;
    double t_offset = 0, t_output = 0, t_plain = 0;
    size_t loops = 0, elems = 0;
    for (auto _ : state) {
        using clk = std::chrono::steady_clock;
        auto t0 = clk::now();
        std::vector<cont_pass_loop> wall = w, out;
        cont_offset_level(&wall, &side, 1, &out);
        auto t1 = clk::now();
        tp_stream *s = open_file(name);
        cont_output_passes(s, out, &ctx, &side, &depth, 0, 1);
        tp_close(s);
        mfile_close();
        auto t2 = clk::now();
        s = open_file(name);
        write_plain(s, out, -0.5);
        tp_close(s);
        mfile_close();
        auto t3 = clk::now();
        t_offset += std::chrono::duration<double>(t1 - t0).count();
        t_output += std::chrono::duration<double>(t2 - t1).count();
        t_plain += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
        loops = out.size();
        elems = 0;
        for (const cont_pass_loop &p : out)
            elems += p.e.size();
    }
    double it = (double)state.iterations();
    state.counters["offset_core_s"] = t_offset / it;
    state.counters["to_closed_file_s"] = (t_offset + t_output) / it;
    state.counters["ratio"] = (t_offset + t_output) / t_offset;
    state.counters["link_search_share"] = (t_output - t_plain) / (t_offset + t_output);
    state.counters["loops"] = (double)loops;
    state.counters["elements"] = (double)elems;
    std::remove((name + ".inc").c_str());
}
BENCHMARK(BM_PocketToClosedFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
