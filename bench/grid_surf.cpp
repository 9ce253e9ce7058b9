/*
** grid_surf.cpp -- evaluation rate of a stored grid surface of 50 x 50 nodes
** against a stored bicubic NURBS surface of as many patches (49 x 49 spans,
** 52 x 52 control points) over the same smooth shape, both through the
** surface object: point, Su, Sv and the unit normal, each at a fresh
** (u, v) per call (so every call prepares the evaluator: the grid copies
** its patch's four nodes), parameters at random over the whole range.
** The grid's rate over the NURBS surface's is printed at the end; the goal
** is at least 1. Two more runs split the grid's point query: the patch
** located and its four nodes copied (the preparation), and the point
** evaluated on a prepared position.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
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
#include "platform/plat.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"

namespace {

const int NODES = 50;           /* grid nodes per direction */
const int NP = 4096;            /* parameters per pass */

struct stored {
    uint32_t grid = 0, nurbs = 0;
    std::vector<vec2> g_uv, n_uv;

    stored()
    {
        bench_headless_up(8192, 0);
        /* the grid: node (i, j) at x = j, y = i, unit scales */
        grid = wavy_grid_store(NODES);
        /* the NURBS surface: 49 uniform spans, control points on the shape */
        const int spans = NODES - 1, n = spans + 3;
        nurbs_surf s;
        nurbs_surf_init(&s);
        nurbs_surf_alloc(&s, n, n, 4, 4);
        s.order_u = s.order_v = 4;
        s.n_u = s.n_v = n;
        s.u_lines = s.v_lines = 5;
        for (int k = 0; k < n + 4; k++)
            s.knots_u[k] = s.knots_v[k] = std::clamp(k - 3, 0, spans);
        s.u_range[0] = s.v_range[0] = 0;
        s.u_range[1] = s.v_range[1] = spans;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                vec3 p = shape(spans * i / (n - 1.0), spans * j / (n - 1.0));
                s.net[j * n + i] = {p.x, p.y, p.z, 1};
            }
        if (nurbs_surf_store(&s, 0, &nurbs, nullptr) != 0)
            std::abort();
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> t(0, spans);
        for (int k = 0; k < NP; k++)
            g_uv.push_back({t(rng), t(rng)});
        n_uv = g_uv;
    }
};

stored &shapes()
{
    static stored s;
    return s;
}

/* How far the first 256 points of the run lie from the shape both surfaces
** take: the grid through its nodes' exact partials, the NURBS surface
** through control points on it. */
double off_shape(surf_obj *o, const std::vector<vec2> &uv)
{
    double worst = 0;
    for (size_t k = 0; k < 256 && k < uv.size(); k++) {
        vec3 p;
        surf_eval(o, SURF_Q_POINT, &uv[k], &p);
        worst = std::max(worst, std::fabs(p.z - shape(p.x, p.y).z));
    }
    return worst;
}

void run(benchmark::State &st, bool grid, int q, const char *name)
{
    stored &s = shapes();
    surf_obj o{};
    if (surf_load_at(&o, grid ? s.grid : s.nurbs) != 0 || surf_open(&o) != 0)
        std::abort();
    const std::vector<vec2> &uv = grid ? s.g_uv : s.n_uv;
    bench_ratio_within(st, name, off_shape(&o, uv), grid ? 1e-4 : 2e-2, "no surface", "off the shape by");
    vec3 out;
    bench_ratio_clock clock;
    for (auto _ : st)
        for (const vec2 &p : uv) {
            surf_eval(&o, q, &p, &out);
            benchmark::DoNotOptimize(out);
        }
    st.SetItemsProcessed((int64_t)st.iterations() * (int64_t)uv.size());
    clock.note(st, name, (double)st.iterations() * (double)uv.size());
    surf_close(&o);
}

/* The preparation alone, and the evaluation alone, without the object. */
void grid_parts(benchmark::State &st, bool prepare)
{
    stored &s = shapes();
    grid_hdr h{};
    grid_surf_header(&h, s.grid);
    std::vector<grid_eval_pos> pos(s.g_uv.size());
    for (size_t k = 0; k < pos.size(); k++) {
        pos[k].u = s.g_uv[k].x;
        pos[k].v = s.g_uv[k].y;
        grid_surf_locate(&pos[k], &h);
    }
    vec3 out;
    /* the point on a prepared position is the object's */
    surf_obj o{};
    bool same = surf_load_at(&o, s.grid) == 0 && surf_open(&o) == 0;
    for (size_t k = 0; same && k < 256; k++) {
        vec3 a, b;
        surf_eval(&o, SURF_Q_POINT, &s.g_uv[k], &a);
        grid_surf_point(&b, &h, &pos[k]);
        same = v3_dist(&a, &b) <= 1e-12 * (1 + v3_len(&a));
    }
    surf_close(&o);
    bench_ratio_checked(st, prepare ? "locate" : "point", same, "the prepared point is not the object's");
    for (auto _ : st)
        for (grid_eval_pos &p : pos) {
            if (prepare) {
                grid_surf_locate(&p, &h);
                benchmark::DoNotOptimize(p);
            } else {
                grid_surf_point(&out, &h, &p);
                benchmark::DoNotOptimize(out);
            }
        }
    st.SetItemsProcessed((int64_t)st.iterations() * (int64_t)pos.size());
}

}  // namespace

BENCHMARK_CAPTURE(grid_parts, locate_and_copy, true);
BENCHMARK_CAPTURE(grid_parts, point_on_copies, false);

#define PAIR(q, tag)                                                                     \
    BENCHMARK_CAPTURE(run, grid_##tag, true, q, "grid_" #tag)->Repetitions(bench_repetitions(3));           \
    BENCHMARK_CAPTURE(run, nurbs_##tag, false, q, "nurbs_" #tag)->Repetitions(bench_repetitions(3));        \
    static int pair_##tag = bench_ratio_pair("grid_" #tag, "nurbs_" #tag);

PAIR(SURF_Q_POINT, point)
PAIR(SURF_Q_DU, du)
PAIR(SURF_Q_DV, dv)
PAIR(SURF_Q_NORMAL, normal)
