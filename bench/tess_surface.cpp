/*
** tess_surface.cpp -- facets and time per facet of the tool reference
** mesh: (a) a wavy bicubic of 100 x 100 spans, zero tool, tolerance 1e-3
** and 1e-4 of its size; (b) a 6 x 4 inch mould of 10, 50 and 200 bicubic
** tiles for a ball of radius 0.125 at tolerances 1e-3, 5e-4 and 1e-4.
** Goals: time per facet about even across tile counts, facets about
** doubling per halving of the tolerance.
** Counters: the facets, those of the edge chains (the tool rolling over
** the tiles' free edges, cheap and most of the facets of many small
** tiles), the points, the time per facet on the clock and in the
** thread's CPU time; the label pins the facets bit for bit.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <ctime>
#include <vector>

#include "bench_check.h"
#include "bench_ratio.h"
#include "bench_env.h"
#include "curves/n_util.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/tess.h"
#include "surfaces/tess_mesh.h"
#include "toolpath/tool_axis.h"
#include "toolpath/toolinfo.h"

namespace {

void design_up()
{
    static bool up = false;
    if (up)
        return;
    int area[4];
    bench_design_up(640, 480, 65536, 4096, nullptr, area);
    up = true;
}

/* A clamped uniform bicubic over [x0, x0 + w] x [y0, y0 + h] with n x m
** spans, heights from f. */
uint32_t store_bicubic(int n, int m, double x0, double y0, double w, double h, double (*f)(double, double))
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    uint32_t cu = (uint32_t)n + 3, cv = (uint32_t)m + 3;
    nurbs_surf_alloc(&s, cu, cv, 4, 4);
    s.order_u = s.order_v = 4;
    s.n_u = cu;
    s.n_v = cv;
    for (uint32_t i = 0; i < cu + 4; i++)
        s.knots_u[i] = std::clamp((double)i - 3, 0.0, (double)n);
    for (uint32_t j = 0; j < cv + 4; j++)
        s.knots_v[j] = std::clamp((double)j - 3, 0.0, (double)m);
    for (uint32_t j = 0; j < cv; j++)
        for (uint32_t i = 0; i < cu; i++) {
            double x = x0 + w * i / (cu - 1), y = y0 + h * j / (cv - 1);
            s.net[j * cu + i] = nurbs_cp{x, y, f(x, y), 1};
        }
    s.u_range[0] = s.v_range[0] = 0;
    s.u_range[1] = n;
    s.v_range[1] = m;
    uint32_t e = 0;
    if (nurbs_surf_store(&s, 0, &e, nullptr) != 0)
        std::abort();
    nurbs_surf_free(&s);
    return e;
}

double wave(double x, double y) { return 0.05 * std::sin(6.3 * x) * std::cos(4.1 * y); }
double mould(double x, double y) { return 0.4 * std::sin(0.9 * x) * std::cos(1.3 * y) + 0.05 * std::sin(5 * x + 3 * y); }

struct run_out {
    uint32_t facets;
    uint32_t edge_facets;   /* the edge chains' (data 1) */
    uint32_t points;
    uint64_t hash;          /* every facet's corners and data, bit for bit */
    double   seconds;
    double   cpu_seconds;   /* the thread's own: steadier on a shared machine */
};

double thread_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

/* A change made for speed must leave the facets as they were: their
** corners, normals and data hashed in order. */
void mesh_pin(tess_mesh *m, run_out *r)
{
    uint64_t h = bench_hash(nullptr, 0);
    r->edge_facets = 0;
    for (uint32_t i = 0; i < m->nfacets; i++) {
        const tess_facet *f = tess_mesh_facet(m, i);
        for (const tess_point *p : {f->a, f->b, f->c}) {
            h = bench_hash(&p->x, 3 * sizeof(double), h);
            h = bench_hash(&p->normal, sizeof p->normal, h);
        }
        h = bench_hash(&f->data, sizeof f->data, h);
        r->edge_facets += f->data == 1;
    }
    r->facets = m->nfacets;
    r->points = m->npoints;
    r->hash = h;
}

/* The pins as recorded, by row: wavy by tolerance (3: 1e-3, 4: 1e-4), the
** mould by tiles and tolerance in 1e-5. */
const std::map<std::string, uint64_t> recorded = {
    {"wavy 3", 0x5694cd9bdaeca77cull},        {"wavy 4", 0xacd957534f467c29ull},
    {"mould 10 100", 0x33727f0526e6ecbdull},  {"mould 50 100", 0x027d84b76f272ed1ull},
    {"mould 200 100", 0xf3a92cee0085d27eull}, {"mould 10 50", 0xcb1357ba8eec0a10ull},
    {"mould 50 50", 0xb65cb4ce53488cccull},   {"mould 200 50", 0x3c0bc2ada72941a6ull},
    {"mould 10 10", 0x228865aa8f233ce6ull},   {"mould 50 10", 0x14fe4fdc07915dcaull},
    {"mould 200 10", 0x63c0807b3c25c789ull},
};

void pin_counters(benchmark::State &st, const run_out &r, const std::string &row)
{
    bench_ratio_recorded_hash(st, row, "the facets", r.hash, recorded.at(row));
    st.counters["facets"] = r.facets;
    st.counters["edge_facets"] = r.edge_facets;
    st.counters["points"] = r.points;
    st.counters["ns_per_facet"] = 1e9 * r.seconds / r.facets;
    st.counters["cpu_ns_per_facet"] = 1e9 * r.cpu_seconds / r.facets;
    char label[32];
    std::snprintf(label, sizeof label, "pin %016llx", (unsigned long long)r.hash);
    st.SetLabel(label);
}

run_out tessellate(const std::vector<uint32_t> &surfs, const tool_rec &t, double tol)
{
    vec3 z{0, 0, 1};
    tool_axis_set(&z, nullptr);
    view_rec top{};
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(top.rot, id, sizeof id);
    tess_mesh *m = tess_mesh_new(10000000, 0, 0);
    auto t0 = std::chrono::steady_clock::now();
    double c0 = thread_cpu_seconds();
    for (uint32_t e : surfs) {
        surf_obj obj{};
        if (surf_load_at(&obj, e) != 0 || surf_open(&obj) != 0)
            std::abort();
        if (tess_surface(m, &obj, &t, &top, &z, tol, 0, 0) != 0)
            std::abort();
        surf_close(&obj);
    }
    run_out r{};
    r.cpu_seconds = thread_cpu_seconds() - c0;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    mesh_pin(m, &r);
    tess_mesh_free(m);
    return r;
}

void wavy(benchmark::State &st)
{
    design_up();
    static uint32_t e = store_bicubic(100, 100, 0, 0, 1, 1, wave);
    tool_rec zero{};
    const double tol = st.range(0) == 3 ? 1e-3 : 1e-4;
    run_out r{};
    for (auto _ : st)
        r = tessellate({e}, zero, tol);
    pin_counters(st, r, "wavy " + std::to_string(st.range(0)));
}

void mould_tiles(benchmark::State &st)
{
    design_up();
    const int tiles = (int)st.range(0);
    const double tol = st.range(1) * 1e-5;
    /* tiles in a row-major grid over 6 x 4 inches, each 4 x 4 spans */
    int cols = tiles == 10 ? 5 : tiles == 50 ? 10 : 20, rows = tiles / cols;
    std::vector<uint32_t> surfs;
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++)
            surfs.push_back(store_bicubic(4, 4, 6.0 * i / cols, 4.0 * j / rows, 6.0 / cols, 4.0 / rows, mould));
    tool_rec ball{};
    ball.corner_radius = ball.radius = ball.dim4 = 0.125;
    run_out r{};
    for (auto _ : st)
        r = tessellate(surfs, ball, tol);
    pin_counters(st, r, "mould " + std::to_string(tiles) + " " + std::to_string(st.range(1)));
}

}  // namespace

BENCHMARK(wavy)->Arg(3)->Arg(4)->Iterations(bench_iterations(1))->Unit(benchmark::kMillisecond);
BENCHMARK(mould_tiles)
    ->ArgsProduct({{10, 50, 200}, {100, 50, 10}})
    ->Iterations(bench_iterations(1))
    ->Unit(benchmark::kMillisecond);
