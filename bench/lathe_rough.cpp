/*
** lathe_rough.cpp -- roughing a stepped shaft at the smallest rough step
** (what a typed 0 becomes), with the shaft tall enough for 1,000 and for
** 100,000 pass lines: the pass lines, the pass tree and the motion file
** written to a memory-backed directory.
**
** Goal: the time per pass at most 3 times higher for the larger shaft, with
** the same passes on every line (the counter passes_per_line). The same
** holds for a profile of many small elements (its top toothed finely),
** whose grid cells are small beside the pass lines.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_env.h"
#include "bench_tmp.h"
#include "../tests/toolpath/core/mread.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "kernel/chain.h"
#include "platform/plat.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lathe.h"
#include "toolpath/mfile.h"
#include "toolpath/toolinfo.h"

namespace {

std::string bench_dir;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "lathe_rough: %s\n", what);
    std::abort();
}

void bench_open()
{
    static bool open;
    if (open)
        return;
    int area[4];
    bench_design_up(640, 480, 4 * 1024, 2 * 1024, nullptr, area);
    if (msg_init() != 0)
        fail("no message file");
    chain_init();
    bench_dir = bench_tmp_dir();
    open = true;
}

/* A shaft of two diameters, H and H/2, over x 0..20 with the part below,
** its free end at the right: turned toward the chuck (-X) by an 80-degree
** insert, every pass line above H/2 cuts from the right end to the
** shoulder at x 10; below it the part fills the line. */
std::vector<vec3> shaft(double H, int teeth, int grooves)
{
    /* with grooves the shaft is H long for every unit of height, so that
    ** both sizes are the same shape: its grooves as deep against their
    ** width and the insert's flank */
    const double k = grooves ? H / 10 : 1;
    std::vector<vec3> v = {{20 * k, 0, 0}, {20 * k, H / 2, 0}};
    /* grooves H/16 deep in the lower step, side by side: every line through
    ** them cuts one pass in each, the passes of the grooves taking turns in
    ** the tree */
    for (int g = 0; g < grooves; g++) {
        double w = 10 * k / (2 * grooves + 1), x = 20 * k - w * (2 * g + 1);
        v.push_back({x, H / 2, 0});
        v.push_back({x, H / 2 - H / 16, 0});
        v.push_back({x - w, H / 2 - H / 16, 0});
        v.push_back({x - w, H / 2, 0});
    }
    v.push_back({10 * k, H / 2, 0});
    v.push_back({10 * k, H, 0});
    /* the top as teeth 1e-4 deep, too deep for the streams to merge */
    for (int i = 1; i < teeth; i++)
        v.push_back({10.0 * k - 10.0 * k * i / teeth, i % 2 ? H - 1e-4 : H, 0});
    v.push_back({0, H, 0});
    v.push_back({0, 0, 0});
    return v;
}

void chain_shaft(double H, int teeth, int grooves)
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    std::vector<vec3> p = shaft(H, teeth, grooves);
    std::vector<int32_t> h;
    for (size_t i = 0; i + 1 < p.size(); i++)
        h.push_back(ent_new_line(&p[i], &p[i + 1]));
    chain_params cp{0, 2, 0, 0, 0.0, nullptr};
    if (chain_begin(16, 0, 1, &cp) != 0)
        fail("the chaining does not start");
    chain_new_record(0);
    for (int32_t e : h) {
        vec3f at;
        if (e < 0 || chain_add_entity(&at, (uint32_t)e, 0) != 0)
            fail("the shaft cannot be chained");
    }
}

/* The passes written: end-of-pass records of the motion file. */
long count_passes(const std::string &name) { return mr_count(mr_read(name), MREC_PASS_END); }

void BM_LatheRough(benchmark::State &st)
{
    bench_open();
    const int lines = (int)st.range(0), teeth = (int)st.range(1), grooves = (int)st.range(2);
    const double step = 1e-4;
    /* the box is the profile's grown by 1e-4 on each side */
    double H = (lines - 1) * step - 2e-4;
    chain_shaft(H, teeth, grooves);
    std::string name = bench_dir + "/rough.nc";
    tool_cur = tool_rec{};
    tool_cur.kind = TLIB_LATHE;
    tool_cur.corner_radius = 0;
    tool_cur.dim3 = 85;             /* edges of the library's turning insert */
    tool_cur.dim4 = 5;
    if (grooves) {                  /* a 35-degree insert reaches into them */
        tool_cur.dim3 = 87;
        tool_cur.dim4 = 52;
    }
    std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, ".001");
    std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "1");
    cut_params.lathe_toggle = (int8_t)st.range(3);     /* following the profile between passes */
    int got_lines = 0;
    long passes = 0;
    for (auto _ : st) {
        lathe_op op{};
        op.mode = LATHE_ROUGH_A;
        op.flags = (uint32_t)LATHE_ROUGH_A | (uint32_t)LATHE_ROUGH;
        op.side = 1;                /* the tool above the profile run toward -X */
        op.rough_step = step;
        op.finish_step = step;
        op.pass_dir = {-1, 0, 0};
        op.tool_dir = {0, 1, 0};
        op.start_pt = shaft(H, teeth, grooves).front();
        op.end_pt = {0, 0, 0};
        op.home = {30, 2 * H + 1, 0};
        op.corner_a = lathe_corner_limit(180);
        if (mfile_create(name.c_str(), "wb") == 0)
            fail("no motion file");
        if (lathe_passes(&op, 0) != 0)
            fail("the roughing failed");
        mfile_close();
        st.PauseTiming();
        /* the pass lines the box gave */
        lathe_op again = op;
        double box[4] = {op.box_min.x, op.box_max.x, op.box_min.y, op.box_max.y};
        got_lines = lathe_rough_setup(&again, box);
        passes = count_passes(name);
        st.ResumeTiming();
    }
    st.counters["pass_lines"] = got_lines;
    st.counters["passes_per_line"] = (double)passes / got_lines;
    /* the pass lines and the passes as recorded */
    const std::string row = "rough " + std::to_string(st.range(0)) + " " + std::to_string(st.range(1)) + " " +
                            std::to_string(st.range(2)) + " " + std::to_string(st.range(3));
    static const std::map<std::string, std::pair<double, double>> recorded = {
        {"rough 1000 1 0 0", {999, 499}},       {"rough 100000 1 0 0", {99999, 49999}},
        {"rough 1000 1 3 1", {999, 686}},       {"rough 100000 1 3 1", {99999, 68750}},
        {"rough 1000 100 0 0", {999, 499}},     {"rough 1000 1000 0 0", {999, 501}}};
    bench_ratio_recorded(st, row, "the pass lines", got_lines, recorded.at(row).first);
    bench_ratio_recorded(st, row, "the passes", (double)passes, recorded.at(row).second);
    /* seconds per pass, shown in microseconds */
    st.counters["us_per_pass"] = benchmark::Counter((double)st.iterations() * (double)passes * 1e-6,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    chain_end();
}

} // namespace

/* {pass lines, teeth along the top, grooves, follow}: the goal's two
** shafts; the same with three grooves, with the follow option; profiles
** of many small elements (small cells) under the same pass lines. */
BENCHMARK(BM_LatheRough)
    ->Args({1000, 1, 0, 0})
    ->Args({100000, 1, 0, 0})
    ->Args({1000, 1, 3, 1})
    ->Args({100000, 1, 3, 1})
    ->Args({1000, 100, 0, 0})
    ->Args({1000, 1000, 0, 0})
    ->Unit(benchmark::kMillisecond);
