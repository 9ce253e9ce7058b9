/*
** lathe_rough.cpp -- roughing a stepped shaft at the smallest rough step
** (what a typed 0 becomes), with the shaft tall enough for 1,000 and for
** 100,000 pass lines: the pass lines, the pass tree and the motion file
** written to a memory-backed directory.
**
** Goal: the time per pass line at most 3 times higher for the larger shaft,
** with the same passes on every line (the counter passes_per_line).
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_env.h"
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
    char t[] = "/dev/shm/qx_bench_XXXXXX";
    char *r = mkdtemp(t);
    bench_dir = r ? r : "/tmp";
    open = true;
}

/* A shaft of two diameters, H and H/2, over x 0..20 with the part below:
** every pass line above H/2 cuts from the right end to the shoulder at
** x 10; below it the part fills the line. */
std::vector<vec3> shaft(double H)
{
    return {{20, 0, 0}, {20, H / 2, 0}, {10, H / 2, 0}, {10, H, 0}, {0, H, 0}, {0, 0, 0}};
}

void chain_shaft(double H)
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    std::vector<vec3> p = shaft(H);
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

void BM_LatheRough(benchmark::State &st)
{
    bench_open();
    const int lines = (int)st.range(0);
    const double step = 1e-4;
    /* the box is the profile's grown by 1e-4 on each side */
    double H = (lines - 1) * step - 2e-4;
    chain_shaft(H);
    std::string name = bench_dir + "/rough.nc";
    tool_cur = tool_rec{};
    tool_cur.corner_radius = 0;
    std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, ".001");
    std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "1");
    int got_lines = 0;
    long passes = 0;
    for (auto _ : st) {
        lathe_op op{};
        op.mode = LATHE_ROUGH_A;
        op.flags = (uint32_t)LATHE_ROUGH_A | (uint32_t)LATHE_ROUGH;
        op.side = 0;
        op.rough_step = step;
        op.finish_step = step;
        op.pass_dir = {-1, 0, 0};
        op.tool_dir = {0, 1, 0};
        op.start_pt = {20, 0, 0};
        op.end_pt = {0, 0, 0};
        op.home = {30, 2 * H + 1, 0};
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
        passes = 0;
        if (FILE *f = std::fopen(name.c_str(), "rb")) {
            std::fseek(f, 0, SEEK_END);
            passes = std::ftell(f);
            std::fclose(f);
        }
        st.ResumeTiming();
    }
    st.counters["pass_lines"] = got_lines;
    st.counters["file_bytes_per_line"] = (double)passes / got_lines;
    st.counters["us_per_line"] = benchmark::Counter((double)st.iterations() * got_lines * 1e-6,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    chain_end();
}

} // namespace

BENCHMARK(BM_LatheRough)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
