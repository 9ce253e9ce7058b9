/*
** ma_flow_cut.cpp -- the flowline cut as a whole (scenario 3 of the notes):
** 5-axis, tool-axis mode 2 tilted 15 degrees, over the bicubic 4 x 4 patch,
** scallop height 0.0005 with a ball of radius 0.125, written to a motion
** file in memory (/dev/shm), no tool display; against a baseline in the
** same run that walks the same iso lines (the same step across, the same
** curve stepper) through ma_flow_eval and ma_flow_tool_pos into an array.
** The ratio printed at the end is the cut's rate over the baseline's: the
** goal is at least 0.5 (the cut takes at most twice the baseline's time).
*/
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_env.h"
#include "bench_ratio.h"
#include "bench_tmp.h"
#include "curves/cstep.h"
#include "curves/curve.h"
#include "curves/n_util.h"
#include "machining/ma_flow.h"
#include "machining/ma_flow_cut.h"
#include "surfaces/surf.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/toolinfo.h"

namespace {

const double NET_Z[4][4] = {{0, 0.3, 0.5, 0.2}, {0.4, 1.0, 1.2, 0.6}, {0.3, 1.1, 0.9, 0.5}, {0, 0.4, 0.6, 0.1}};

struct patch {
    nurbs_surf s{};
    double knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    nurbs_cp net[16];
    surf_obj obj{};
    patch()
    {
        bench_headless_up(8192, 0);
        nurbs_surf_init(&s);
        s.order_u = s.order_v = 4;
        s.n_u = s.n_v = 4;
        s.knots_u = s.knots_v = knots;
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++)
                net[j * 4 + i] = {2.0 * i, 4.0 * j / 3, NET_Z[i][j], 1};
        s.net = net;
        s.u_range[1] = s.v_range[1] = 1;
        s.u_lines = s.v_lines = 5;
        if (surf_init_from_record(&obj, SURF_MEM, &s) != 0 || surf_open(&obj) != 0)
            std::abort();
        tool_set_geometry(0.125, 0.125, 0.0, 1);
        tool_cur.kind = TLIB_MILL;
        std::snprintf(cut_params.stepover, sizeof cut_params.stepover, ".0005");
        std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, ".001");
        std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "2");
        cut_params.stepover_mode = 0;
        cut_params.c81 = cut_params.c87 = cut_params.c963 = 0;
        tool_dsp_set_noshow(1);
    }
};

patch &fixture()
{
    static patch p;
    return p;
}

void modes()
{
    nc_axis_mode_set(2, 0);
    nc_tilt_set(15);
}

void cut(benchmark::State &st)
{
    patch &p = fixture();
    const std::string path = bench_tmp_file("flow.inc");
    bench_ratio_clock clock;
    double positions = 0;
    for (auto _ : st) {
        modes();
        if (mfile_create(path.c_str(), "wb") != 1 || ma_flow_open_stream() != 0)
            std::abort();
        tool_rec t = tool_cur;
        ma_flow_cut(&p.obj, &t, nullptr);
        ma_flow_end();
        positions += 1;
    }
    bench_ratio_recorded_hash(st, "flowline_cut", "the motion file's records", bench_file_hash(path, MFILE_HEADER),
                              0x18af48973f6d67d2ull);
    std::remove(path.c_str());
    clock.note(st, "flowline_cut", positions);
    nc_axis_mode_set(0, 0);
}

/* The same passes and steps, each position into an array. */
void baseline(benchmark::State &st)
{
    patch &p = fixture();
    bench_ratio_clock clock;
    std::vector<vec3> out;
    double runs = 0;
    for (auto _ : st) {
        modes();
        ma_flow_orient_reset();
        ma_flow_job job;
        std::memset(&job, 0, sizeof job);
        ma_flow_setup(&p.obj, &job);
        tool_rec t = tool_cur;
        t.flat_radius = t.radius - t.corner_radius;
        curve_obj iso;
        std::memset(&iso, 0, sizeof iso);
        curve_init_iso(&iso, &p.obj);
        curve_open(&iso);
        out.clear();
        for (int pass = 0;; pass++) {
            double fixed = *job.across;
            curve_set_iso(&iso, &fixed, (job.flags & MA_FLOW_ALONG_V) ? 2u : 1u);
            double range[2] = {0, 1};
            cstep_walk walk;
            cstep_begin(&iso, job.step_tol, pass & 1, 0, range, &walk);
            vec3 q;
            double tt;
            while (cstep_next(&iso, &walk, &q, &tt) == 0) {
                *job.along = tt;
                vec2 uv = {job.u, job.v};
                vec3 fr[6], pos[6];
                ma_flow_eval(&p.obj, &uv, fr);
                ma_flow_tool_pos(&p.obj, &t, &job, fr, pos, nullptr);
                ma_flow_curv_update(&p.obj, &job, fr);
                ma_flow_metric_update(&job, fr);
                out.push_back(pos[MA_FRAME_P]);
            }
            cstep_end(&iso, &walk);
            double len = 0;
            if (ma_flow_step_across(&p.obj, &job, &len) != MA_FLOW_STEP_MOVED)
                break;
        }
        curve_close(&iso);
        benchmark::DoNotOptimize(out.data());
        runs += 1;
    }
    st.counters["positions"] = (double)out.size();
    bench_ratio_recorded_hash(st, "iso_walk_into_array", "the positions",
                              bench_hash(out.data(), out.size() * sizeof(vec3)), 0x06773c7374be856cull);
    clock.note(st, "iso_walk_into_array", runs);
    nc_axis_mode_set(0, 0);
}

}  // namespace

BENCHMARK(cut)->Unit(benchmark::kMillisecond)->Repetitions(bench_repetitions(3));
BENCHMARK(baseline)->Unit(benchmark::kMillisecond)->Repetitions(bench_repetitions(3));
static int pair_cut = bench_ratio_pair("flowline_cut", "iso_walk_into_array");
