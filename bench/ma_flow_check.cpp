/*
** ma_flow_check.cpp -- the 3-axis flowline cut with check surfaces: the
** bicubic 4 x 4 patch as the drive beside five check surfaces (four walls
** round it and a bump on it), a ball of radius 0.125, step-over 0.02, cut
** tolerance 0.001, written to a motion file in memory (/dev/shm); against a
** baseline in the same run that drops the same cut's positions (the walk
** of the same iso lines) onto the same mesh by trying every facet. The
** ratio printed is the cut's rate over the baseline's: the goal is at least
** 10 (the cut ten times faster than dropping by brute force). After the
** baseline's clock stops, no cutting position of the cut's file may lie
** under the mesh the baseline drops onto by more than the cut's tolerance
** (its distance to the nearest facet), or the run fails.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_env.h"
#include "bench_ratio.h"
#include "bench_tmp.h"
#include "../tests/toolpath/core/mread.h"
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

/* The cut into its motion file, kept for the baseline's comparison. */
const std::string &cut_file() { static const std::string path = bench_tmp_file("flowcheck.inc"); return path; }

void cut_once(scene &sc)
{
    if (mfile_create(cut_file().c_str(), "wb") != 1 || ma_flow_open_stream() != 0)
        std::abort();
    ma_flow_job job;
    if (job_begin(sc, &job) != 0)
        std::abort();
    tool_rec t = tool_cur;
    ma_flow_cut_job(&sc.obj, &job, &t, nullptr);
    ma_flow_free(&sc.obj, &job);
    ma_flow_end();
}

void cut(benchmark::State &st)
{
    scene &sc = fixture();
    bench_ratio_clock clock;
    double runs = 0;
    for (auto _ : st) {
        cut_once(sc);
        runs += 1;
    }
    clock.note(st, "flowline_check_cut", runs);
}

/* The baseline's answer at a position of the mesh's plane: the highest
** facet over it, -1e300 where there is none. */
double brute_top(tess_mesh *mesh, const vec3 &p)
{
    double top = -1e300;
    for (uint32_t f = 0; f < mesh->nfacets; f++) {
        const tess_facet *fc = tess_mesh_facet(mesh, f);
        if (!tess_facet_contains_xy(&p, fc))
            continue;
        double w[3];
        tess_facet_weights(fc, &p, w);
        double z = w[0] * fc->a->z + w[1] * fc->b->z + w[2] * fc->c->z;
        top = z > top ? z : top;
    }
    return top;
}

vec3 sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

/* The distance from p to the triangle a b c (its nearest point found by
** the region of the triangle p projects into). */
double tri_dist(const vec3 &p, const vec3 &a, const vec3 &b, const vec3 &c)
{
    const vec3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    auto at = [&](double v, double w) {
        vec3 q{a.x + v * ab.x + w * ac.x, a.y + v * ab.y + w * ac.y, a.z + v * ab.z + w * ac.z};
        return std::sqrt(dot(sub(p, q), sub(p, q)));
    };
    if (d1 <= 0 && d2 <= 0)
        return at(0, 0);
    const vec3 bp = sub(p, b);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return at(1, 0);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return at(d1 / (d1 - d3), 0);
    const vec3 cp = sub(p, c);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return at(0, 1);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return at(0, d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return at(1 - w, w);
    }
    const double den = 1 / (va + vb + vc);
    return at(vb * den, vc * den);
}

/* How deep p lies in the solid under the mesh: 0 when no facet is over it,
** else its distance to the nearest facet (a position against a steep
** side is under the facets there but touches them). */
double brute_depth(tess_mesh *mesh, const vec3 &p, double tol)
{
    if (brute_top(mesh, p) <= p.z + tol)
        return 0;
    double d = 1e300;
    for (uint32_t f = 0; f < mesh->nfacets; f++) {
        const tess_facet *fc = tess_mesh_facet(mesh, f);
        const vec3 a{fc->a->x, fc->a->y, fc->a->z}, b{fc->b->x, fc->b->y, fc->b->z}, c{fc->c->x, fc->c->y, fc->c->z};
        d = std::min(d, tri_dist(p, a, b, c));
    }
    return d;
}

/* The cutting positions of a motion file: the ends of its feed moves. */
std::vector<vec3> feed_ends(const std::string &path)
{
    std::vector<vec3> out;
    for (const mr_rec &r : mr_read(path).recs)
        if (r.code == MREC_FEED && r.words >= 6)
            out.push_back({mr_f32(r.data, 0), mr_f32(r.data, 4), mr_f32(r.data, 8)});
    return out;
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
                const double top = brute_top(job.mesh, p);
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

    /* Ours against the baseline, after the clock: no cutting position of
    ** the cut's file lies under the mesh the baseline drops onto by more
    ** than the cut's tolerance. */
    static std::vector<vec3> ends;      /* compared once, for every repetition */
    static double tol = 0, deepest = -1;
    if (deepest < 0) {
        if (!std::ifstream(cut_file()).good())
            cut_once(sc);
        ma_flow_job job;
        if (job_begin(sc, &job) != 0)
            std::abort();
        ends = feed_ends(cut_file());
        tol = job.cut_tol;
        deepest = 0;
        for (const vec3 &w : ends) {
            vec3 p;
            view_world_to_local(&w, &p, &job.tool_plane);
            deepest = std::max(deepest, brute_depth(job.mesh, p, tol));
        }
        ma_flow_free(&sc.obj, &job);
    }
    st.counters["cut_positions"] = (double)ends.size();
    st.counters["cut_under_by"] = deepest;
    if (ends.empty() || !(deepest <= tol)) {
        std::fprintf(stderr, "ma_flow_check: %zu cutting positions, one %g under the mesh the baseline drops onto (tolerance %g)\n",
                     ends.size(), deepest, tol);
        st.SkipWithError("the cut and the brute-force drops disagree");
        return;
    }
    char label[96];
    std::snprintf(label, sizeof label, "cut's %zu positions not under the baseline's mesh (tol %g)", ends.size(), tol);
    st.SetLabel(label);
}

}  // namespace

BENCHMARK(cut)->Unit(benchmark::kMillisecond)->Repetitions(bench_repetitions(3));
BENCHMARK(baseline)->Unit(benchmark::kMillisecond)->Repetitions(bench_repetitions(3));
static int pair_check = bench_ratio_pair("flowline_check_cut", "brute_force_drops");
