/*
** ma_flow.cpp -- the flowline cut's cost per tool position against the bare
** surface evaluation it stands on: at each (u, v) the frame
** (ma_flow_eval), the across curvature (ma_flow_curv_update) and the tool
** position and axis (ma_flow_tool_pos, tool-axis mode 2 tilted 15 degrees,
** a ball tool), against six surf_eval calls at the same (u, v), in the same
** run, on the bicubic 4 x 4 of the flowline scenario and on a grid surface
** of 20 x 20 nodes. The rate of the positions over the bare calls is
** printed at the end: the goal is at least 1 / 1.3 = 0.77 (the positions
** take at most 1.3 times the bare calls' time). One more run times
** ma_flow_step_across per pass with the metric sampled afresh on each.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_check.h"
#include "bench_env.h"
#include "bench_ratio.h"
#include "wavy_grid.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "machining/ma_flow.h"
#include "platform/plat.h"
#include "surfaces/grid_surf.h"
#include "surfaces/surf.h"
#include "toolpath/nc_axis.h"
#include "toolpath/toolinfo.h"

namespace {

const int NP = 4096;            /* parameter points per pass of a run */
const int NODES = 20;

/* A 6 x 4 patch of 4 x 4 control points (x along u, y along v). */
const double NET_Z[4][4] = {{0, 0.3, 0.5, 0.2}, {0.4, 1.0, 1.2, 0.6}, {0.3, 1.1, 0.9, 0.5}, {0, 0.4, 0.6, 0.1}};

struct surfaces {
    nurbs_surf bicubic{};
    double knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    nurbs_cp net[16];
    uint32_t grid = 0;
    std::vector<vec2> uv_bicubic, uv_grid;

    surfaces()
    {
        bench_headless_up(4096, 0);
        nurbs_surf_init(&bicubic);
        bicubic.order_u = bicubic.order_v = 4;
        bicubic.n_u = bicubic.n_v = 4;
        bicubic.knots_u = bicubic.knots_v = knots;
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++)
                net[j * 4 + i] = {2.0 * i, 4.0 * j / 3, NET_Z[i][j], 1};
        bicubic.net = net;
        bicubic.u_range[1] = bicubic.v_range[1] = 1;
        bicubic.u_lines = bicubic.v_lines = 5;
        grid = wavy_grid_store(NODES);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> t(0, 1);
        for (int k = 0; k < NP; k++) {
            uv_bicubic.push_back({t(rng), t(rng)});
            uv_grid.push_back({(NODES - 1) * t(rng), (NODES - 1) * t(rng)});
        }
    }

    void open(bool on_grid, surf_obj *o)
    {
        *o = surf_obj{};
        if (on_grid ? surf_load_at(o, grid) != 0 : surf_init_from_record(o, SURF_MEM, &bicubic) != 0)
            std::abort();
        if (surf_open(o) != 0)
            std::abort();
    }
};

surfaces &fixtures()
{
    static surfaces s;
    return s;
}

void job_setup(ma_flow_job *job, double across_end)
{
    std::memset(job, 0, sizeof *job);
    job->flags = MA_FLOW_ON | MA_FLOW_ALONG_V | MA_FLOW_SCALLOP;
    job->along = &job->v;
    job->across = &job->u;
    job->along_sign = job->across_sign = 1;
    job->across_end = across_end;
    job->corner_radius = job->tool_radius = 0.125;
    job->step_value = 0.0005;
    ma_flow_metric_reset(job);
}

void positions(benchmark::State &st, bool on_grid, const char *name)
{
    surfaces &s = fixtures();
    surf_obj o;
    s.open(on_grid, &o);
    const std::vector<vec2> &uv = on_grid ? s.uv_grid : s.uv_bicubic;
    ma_flow_job job;
    job_setup(&job, 1);
    tool_rec t{};
    t.corner_radius = t.radius = t.dim4 = 0.125;
    nc_axis_mode_set(2, 0);
    nc_tilt_set(15);
    vec3 fr[6], pos[6];
    /* the positions of a first pass, as recorded */
    uint64_t h = bench_hash(nullptr, 0);
    for (const vec2 &p : uv) {
        ma_flow_eval(&o, &p, fr);
        ma_flow_curv_update(&o, &job, fr);
        ma_flow_tool_pos(&o, &t, &job, fr, pos, nullptr);
        h = bench_hash(pos, sizeof pos, h);
    }
    bench_ratio_recorded_hash(st, name, "the tool positions", h,
                              on_grid ? 0xf8265c1006732914ull : 0x7510b1e837395113ull);
    job_setup(&job, 1);
    bench_ratio_clock clock;
    for (auto _ : st)
        for (const vec2 &p : uv) {
            ma_flow_eval(&o, &p, fr);
            ma_flow_curv_update(&o, &job, fr);
            ma_flow_tool_pos(&o, &t, &job, fr, pos, nullptr);
            benchmark::DoNotOptimize(pos);
        }
    st.SetItemsProcessed((int64_t)st.iterations() * (int64_t)uv.size());
    clock.note(st, name, (double)st.iterations() * (double)uv.size());
    nc_axis_mode_set(0, 0);
    surf_close(&o);
}

void bare(benchmark::State &st, bool on_grid, const char *name)
{
    surfaces &s = fixtures();
    surf_obj o;
    s.open(on_grid, &o);
    const std::vector<vec2> &uv = on_grid ? s.uv_grid : s.uv_bicubic;
    static const int Q[6] = {SURF_Q_POINT, SURF_Q_DU, SURF_Q_DV, SURF_Q_NORMAL, SURF_Q_DUU, SURF_Q_DVV};
    vec3 out[6];
    uint64_t h = bench_hash(nullptr, 0);
    for (const vec2 &p : uv)
        for (int q = 0; q < 6; q++) {
            surf_eval(&o, Q[q], &p, &out[q]);
            h = bench_hash(&out[q], sizeof out[q], h);
        }
    bench_ratio_recorded_hash(st, name, "the evaluations", h, on_grid ? 0x96aa21cf440fe771ull : 0xc1c9a7e138d12bcfull);
    bench_ratio_clock clock;
    for (auto _ : st)
        for (const vec2 &p : uv) {
            for (int q = 0; q < 6; q++)
                surf_eval(&o, Q[q], &p, &out[q]);
            benchmark::DoNotOptimize(out);
        }
    st.SetItemsProcessed((int64_t)st.iterations() * (int64_t)uv.size());
    clock.note(st, name, (double)st.iterations() * (double)uv.size());
    surf_close(&o);
}

/* Passes across the whole patch, the metric sampled afresh before each. */
void step_across(benchmark::State &st, bool on_grid)
{
    surfaces &s = fixtures();
    surf_obj o;
    s.open(on_grid, &o);
    ma_flow_job job;
    job_setup(&job, on_grid ? NODES - 1 : 1);
    int64_t passes = 0;
    double len = 0;
    for (auto _ : st) {
        ma_flow_metric_reset(&job);
        if (ma_flow_step_across(&o, &job, &len) != 0)
            job.u = 0;
        benchmark::DoNotOptimize(len);
        passes++;
    }
    st.SetItemsProcessed(passes);
    surf_close(&o);
}

}  // namespace

BENCHMARK_CAPTURE(positions, bicubic, false, "positions_bicubic")->Repetitions(bench_repetitions(3));
BENCHMARK_CAPTURE(bare, bicubic, false, "six_surf_eval_bicubic")->Repetitions(bench_repetitions(3));
BENCHMARK_CAPTURE(positions, grid, true, "positions_grid")->Repetitions(bench_repetitions(3));
BENCHMARK_CAPTURE(bare, grid, true, "six_surf_eval_grid")->Repetitions(bench_repetitions(3));
BENCHMARK_CAPTURE(step_across, bicubic, false);
BENCHMARK_CAPTURE(step_across, grid, true);
static int pair_bicubic = bench_ratio_pair("positions_bicubic", "six_surf_eval_bicubic");
static int pair_grid = bench_ratio_pair("positions_grid", "six_surf_eval_grid");
