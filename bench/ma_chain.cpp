/*
** ma_chain.cpp -- the chained-curve cut's surface point per step: over a
** half circle lying on a cylinder with a table of 10,000 entries (20 bytes,
** the curve parameter carried), the table cursor and one refinement
** (ma_chain_uv_at) at every step of the walk, against projecting every step
** point onto the surface afresh (surf_project_point), in the same run. The
** ratio is printed at the end: the goal is at least 2.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "curves/curve.h"
#include "curves/isect_curve.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/math_consts.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "machining/ma_curve.h"
#include "platform/plat.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "toolpath/gen_bnd.h"

namespace {

const int ENTRIES = 10000, STEPS = 4000;
const double W2 = 0.70710678118654752440;
const double CIRCLE[9][3] = {{1, 0, 1},    {1, 1, W2},  {0, 1, 1},  {-1, 1, W2}, {-1, 0, 1},
                             {-1, -1, W2}, {0, -1, 1}, {1, -1, W2}, {1, 0, 1}};

struct scene {
    uint32_t surface = 0, curve = 0;
    std::vector<double> ts;

    scene()
    {
        plat_options opt = {};
        opt.backend = PLAT_HEADLESS;
        if (plat_init(&opt) != 0 || plat_window_create("QUIRMEX", 0, 0, 640, 480) != 0)
            std::abort();
        mem_init();
        hook_init();
        cfg_defaults();
        cfg_settings()->data_kb = 4096;
        cfg_settings()->disp_kb = 64;
        if (db_open() != 0 || ent_hooks_init() != 0)
            std::abort();
        math_consts_init();
        db_header_new();
        db_reset_end(DSN_HEADER_SIZE);
        const double Rc = 2.0, H = 3.0, z = 1.2;
        nurbs_surf ns;
        nurbs_surf_init(&ns);
        nurbs_cp *net = nurbs_surf_alloc(&ns, 9, 2, 3, 2);
        ns.n_u = 9;
        ns.n_v = 2;
        ns.order_u = 3;
        ns.order_v = 2;
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 9; i++)
                net[j * 9 + i] = {Rc * CIRCLE[i][0], Rc * CIRCLE[i][1], j * H, CIRCLE[i][2]};
        const double ku[12] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, kv[4] = {0, 0, 1, 1};
        std::memcpy(ns.knots_u, ku, sizeof ku);
        std::memcpy(ns.knots_v, kv, sizeof kv);
        ns.u_range[1] = 4;
        ns.v_range[1] = 1;
        ns.flags = NURBS_RATIONAL;
        int32_t h = -1;
        if (nurbs_surf_store(&ns, 0, &surface, &h) != 0)
            std::abort();
        nurbs_surf_free(&ns);
        nurbs_curve nc{};
        nurbs_curve_alloc(&nc, 5, 3);
        nc.order = 3;
        nc.n = 5;
        const double kc[8] = {0, 0, 0, 1, 1, 2, 2, 2};
        std::memcpy(nc.knots, kc, sizeof kc);
        for (int i = 0; i < 5; i++)
            nc.cps[i] = {Rc * CIRCLE[i][0], Rc * CIRCLE[i][1], z, CIRCLE[i][2]};
        nc.t1 = 2;
        nc.flags = NURBS_RATIONAL;
        if (nurbs_curve_store(&nc, 0, &curve, &h) != 0)
            std::abort();
        nurbs_curve_free(&nc);
        curve_link_head hd{};
        hd.n = ENTRIES;
        hd.owner[0] = surface;
        hd.s1 = ENTRIES - 2;
        hd.f1 = 1.0f;
        hd.code = CURVE_LINK_WIDE;
        std::vector<uint8_t> b((uint8_t *)&hd, (uint8_t *)&hd + sizeof hd);
        for (int k = 0; k < ENTRIES; k++) {
            float u = (float)(2.0 * k / (ENTRIES - 1));
            float e[5] = {u, (float)(z / H), 0, 0, u};
            b.insert(b.end(), (uint8_t *)e, (uint8_t *)e + 20);
        }
        uint32_t t = db_end();
        ent_put(t, b.data(), (uint32_t)b.size());
        db_set_end(t + (uint32_t)b.size());
        ent_header eh;
        ent_header_get(&eh, curve);
        eh.flags |= ENT_HAS_LINK;
        ent_header_put(curve, &eh);
        for (int k = 0; k <= STEPS; k++)
            ts.push_back(2.0 * k / STEPS);
    }
};

scene &fixture()
{
    static scene s;
    return s;
}

struct opened {
    surf_obj surf{};
    curve_obj curve{};
    opened()
    {
        scene &sc = fixture();
        std::memset(&surf, 0, sizeof surf);
        std::memset(&curve, 0, sizeof curve);
        if (surf_load_at(&surf, sc.surface) != 0 || surf_open(&surf) != 0 || curve_load_at(&curve, sc.curve) != 0 ||
            curve_open(&curve) != 0)
            std::abort();
    }
    ~opened()
    {
        curve_close(&curve);
        surf_close(&surf);
    }
};

void cursor(benchmark::State &st)
{
    scene &sc = fixture();
    opened o;
    curve_link_head l;
    if (bnd_link_load(&l, sc.curve, 1) != (uint32_t)ENTRIES)
        std::abort();
    ma_chain_table tb = {&l, 0, ENTRIES, 1};
    vec2 uv;
    vec3 p;
    bench_ratio_clock clock;
    for (auto _ : st) {
        ma_chain_uv_reset(&o.curve);
        for (double t : sc.ts) {
            ma_chain_uv_at(&o.surf, &o.curve, t, &tb, &uv, &p);
            benchmark::DoNotOptimize(p);
        }
    }
    double items = (double)st.iterations() * (double)sc.ts.size();
    st.SetItemsProcessed((int64_t)items);
    clock.note(st, "table_cursor", items);
}

void project(benchmark::State &st)
{
    scene &sc = fixture();
    opened o;
    vec2 uv;
    vec3 c, p;
    bench_ratio_clock clock;
    for (auto _ : st)
        for (double t : sc.ts) {
            double tt = t;
            curve_eval(&o.curve, CURVE_Q_POINT, &tt, &c);
            surf_project_point(&o.surf, &c, nullptr, SURF_Q_POINT, &uv, &p, tol_world, nullptr);
            benchmark::DoNotOptimize(p);
        }
    double items = (double)st.iterations() * (double)sc.ts.size();
    st.SetItemsProcessed((int64_t)items);
    clock.note(st, "project_afresh", items);
}

}  // namespace

BENCHMARK(cursor)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(project)->Unit(benchmark::kMillisecond)->Repetitions(3);
static int pair_cursor = bench_ratio_pair("table_cursor", "project_afresh");
