/*
** ma_flow_check.cpp -- the 3-axis flowline cut with check surfaces: the
** bicubic 4 x 4 patch as the drive beside five check surfaces (four walls
** round it and a bump on it), a ball of radius 0.125, step-over 0.02, cut
** tolerance 0.001, written to a motion file in memory (/dev/shm); against a
** baseline in the same run that drops the same cut's positions (the walk
** of the same iso lines) onto the same mesh by trying every facet. The
** ratio printed is the cut's rate over the baseline's: the goal is at least
** 10 (the cut ten times faster than dropping by brute force).
*/
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_env.h"
#include "bench_ratio.h"
#include "curves/cstep.h"
#include "curves/curve.h"
#include "curves/n_util.h"
#include "machining/ma_check.h"
#include "machining/ma_flow.h"
#include "machining/ma_flow_cut.h"
#include "machining/tess_query.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/tess_mesh.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/toolinfo.h"

namespace {

const double NET_Z[4][4] = {{0, 0.3, 0.5, 0.2}, {0.4, 1.0, 1.2, 0.6}, {0.3, 1.1, 0.9, 0.5}, {0, 0.4, 0.6, 0.1}};

uint32_t store(int ou, int ov, std::vector<double> ku, std::vector<double> kv, std::vector<nurbs_cp> net)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    s.order_u = (uint32_t)ou;
    s.order_v = (uint32_t)ov;
    s.n_u = (uint32_t)(ku.size() - (size_t)ou);
    s.n_v = (uint32_t)(kv.size() - (size_t)ov);
    s.knots_u = ku.data();
    s.knots_v = kv.data();
    s.net = net.data();
    s.u_range[0] = ku[(size_t)ou - 1];
    s.u_range[1] = ku[s.n_u];
    s.v_range[0] = kv[(size_t)ov - 1];
    s.v_range[1] = kv[s.n_v];
    s.u_lines = s.v_lines = 5;
    uint32_t off = 0;
    if (nurbs_surf_store(&s, 1, &off, nullptr) != 0)
        std::abort();
    return off;
}

/* A wall standing on the segment a-b from z0 to z1. */
uint32_t wall(double ax, double ay, double bx, double by, double z0, double z1)
{
    return store(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1},
                 {{ax, ay, z0, 1}, {bx, by, z0, 1}, {ax, ay, z1, 1}, {bx, by, z1, 1}});
}

struct scene {
    uint32_t drive = 0;
    std::vector<uint32_t> checks;
    surf_obj obj{};
    scene()
    {
        bench_headless_up(65536, 16384);
        std::vector<nurbs_cp> net;
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++)
                net.push_back({2.0 * i, 4.0 * j / 3, NET_Z[i][j], 1});
        drive = store(4, 4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, net);
        /* walls just inside the patch's sides, and a bump in its middle */
        checks = {wall(0.1, -0.5, 0.1, 4.5, -1, 2), wall(5.9, -0.5, 5.9, 4.5, -1, 2),
                  wall(-0.5, 0.1, 6.5, 0.1, -1, 2), wall(-0.5, 3.9, 6.5, 3.9, -1, 2)};
        std::vector<nurbs_cp> bump;
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++) {
                bool inner = i > 0 && i < 3 && j > 0 && j < 3;
                bump.push_back({2.4 + 0.4 * i, 1.4 + 0.4 * j, inner ? 1.8 : 0.6, 1});
            }
        checks.push_back(store(4, 4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, bump));
        surf_clear(&obj);
        if (surf_load_at(&obj, drive) != 0 || surf_open(&obj) != 0)
            std::abort();
        tool_set_geometry(0.125, 0.125, 0.0, 1);
        tool_cur.kind = TLIB_MILL;
        std::snprintf(cut_params.stepover, sizeof cut_params.stepover, ".02");
        std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, ".001");
        std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "3");
        cut_params.stepover_mode = 1;
        cut_params.c81 = cut_params.c87 = 0;
        cut_params.c963 = 2;
        tool_dsp_set_noshow(1);
        nc_axis_mode_set(0, 0);
    }
};

scene &fixture()
{
    static scene sc;
    return sc;
}

/* A job set up as the cut sets it, with the scene's check surfaces. */
int job_begin(scene &sc, ma_flow_job *job)
{
    std::memset(job, 0, sizeof *job);
    job->check_allow = 0.01;
    if (ma_flow_setup(&sc.obj, job) != 0 || ma_flow_boundary(&sc.obj, job) != 0)
        return -1;
    job->check_allow = 0.01;
    if (ma_flow_check_begin(&sc.obj, job, sc.checks.data(), (uint32_t)sc.checks.size()) != 0)
        return -1;
    return ma_flow_passes(&sc.obj, job);
}

void cut(benchmark::State &st)
{
    scene &sc = fixture();
    const std::string path = "/dev/shm/qx_bench_flowcheck_" + std::to_string(getpid()) + ".inc";
    bench_ratio_clock clock;
    double runs = 0;
    for (auto _ : st) {
        if (mfile_create(path.c_str(), "wb") != 1 || ma_flow_open_stream() != 0)
            std::abort();
        ma_flow_job job;
        if (job_begin(sc, &job) != 0)
            std::abort();
        tool_rec t = tool_cur;
        ma_flow_cut_job(&sc.obj, &job, &t, nullptr);
        ma_flow_free(&sc.obj, &job);
        ma_flow_end();
        runs += 1;
    }
    std::remove(path.c_str());
    clock.note(st, "flowline_check_cut", runs);
}

/* The same iso lines walked, every position dropped onto the same mesh by
** trying each facet. */
void baseline(benchmark::State &st)
{
    scene &sc = fixture();
    bench_ratio_clock clock;
    double runs = 0, positions = 0, hits = 0;
    for (auto _ : st) {
        ma_flow_job job;
        if (job_begin(sc, &job) != 0)
            std::abort();
        tool_rec t = tool_cur;
        t.flat_radius = t.radius - t.corner_radius;
        curve_obj iso;
        std::memset(&iso, 0, sizeof iso);
        curve_init_iso(&iso, &sc.obj);
        curve_open(&iso);
        const uint32_t nf = job.mesh->nfacets;
        positions = hits = 0;
        for (;;) {
            double fixed = *job.across;
            curve_set_iso(&iso, &fixed, (job.flags & MA_FLOW_ALONG_V) ? 2u : 1u);
            double range[2] = {0, 1};
            cstep_walk walk;
            cstep_begin(&iso, job.step_tol, 0, 0, range, &walk);
            vec3 q;
            double tt;
            while (cstep_next(&iso, &walk, &q, &tt) == 0) {
                *job.along = tt;
                vec2 uv = {job.u, job.v};
                vec3 fr[6], pos[6];
                ma_flow_eval(&sc.obj, &uv, fr);
                ma_flow_tool_pos(&sc.obj, &t, &job, fr, pos, nullptr);
                vec3 p;
                view_world_to_local(&pos[MA_FRAME_P], &p, &job.tool_plane);
                double top = -1e300;
                for (uint32_t f = 0; f < nf; f++) {
                    const tess_facet *fc = tess_mesh_facet(job.mesh, f);
                    if (!tess_facet_contains_xy(&p, fc))
                        continue;
                    double w[3];
                    tess_facet_weights(fc, &p, w);
                    double z = w[0] * fc->a->z + w[1] * fc->b->z + w[2] * fc->c->z;
                    top = z > top ? z : top;
                }
                positions += 1;
                hits += top > p.z;
                benchmark::DoNotOptimize(top);
            }
            cstep_end(&iso, &walk);
            double len = 0;
            if (ma_flow_step_across(&sc.obj, &job, &len) != MA_FLOW_STEP_MOVED)
                break;
        }
        curve_close(&iso);
        st.counters["facets"] = (double)nf;
        ma_flow_free(&sc.obj, &job);
        runs += 1;
    }
    st.counters["positions"] = positions;
    st.counters["under"] = hits;
    clock.note(st, "brute_force_drops", runs);
}

}  // namespace

BENCHMARK(cut)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(baseline)->Unit(benchmark::kMillisecond)->Repetitions(3);
static int pair_check = bench_ratio_pair("flowline_check_cut", "brute_force_drops");
