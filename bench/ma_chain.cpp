/*
** ma_chain.cpp -- the chained-curve cut's surface point per step: over a
** half circle lying on a cylinder with a table of 10,000 entries (20 bytes,
** the curve parameter carried), the table cursor and one refinement
** (ma_chain_uv_at) at every step of the walk, against projecting every step
** point onto the surface afresh (surf_project_point), in the same run. The
** ratio is printed at the end: the goal is at least 2.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_check.h"
#include "bench_env.h"
#include "bench_ratio.h"
#include "../tests/machining/cyl_arcs.h"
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

// Each walk takes STEPS + 1 = 4001 points, since both ends of the curve's range are visited.
const int ENTRIES = 10000, STEPS = 4000;
struct scene {
    uint32_t surface = 0, curve = 0;
    std::vector<double> ts;

    // The order matters: the environment and an empty database come first, then the surface, whose
    // id the curve's store call takes. A surface id of 0 leaves curve at 0 too, so the one test
    // below catches either failure.
    scene()
    {
        bench_headless_up(4096, 64, true);
        math_consts_init();
        db_header_new();
        db_reset_end(DSN_HEADER_SIZE);
        const double Rc = 2.0, H = 3.0, z = 1.2;
        // Coordinates pass through unchanged, so the cylinder's axis is the z axis; cursor_apart
        // relies on this when it takes hypot(x, y) as the distance from the axis.
        auto place = [](double c, double sn, double h) { return vec3{c, sn, h}; };
        surface = cyl_store(Rc, H, place, 0);
        curve = surface ? cyl_half_store(Rc, z, z / H, place, surface, ENTRIES, true, false, 0) : 0;
        if (!curve)
            std::abort();
        // Ascending parameters 0.0005 apart: k = 1 gives 0.0005 and k = 4000 gives 2.
        for (int k = 0; k <= STEPS; k++)
            ts.push_back(2.0 * k / STEPS);
    }
};

scene &fixture()
{
    // Built on the first call and then shared, so both benchmarks walk the same stored surface and
    // curve.
    static scene s;
    return s;
}

// Holds one run's own open surface and curve, closed in reverse order on leaving the scope. A
// failed load or open aborts, so the destructor never meets a half-opened pair.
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

/* The cursor's points on the cylinder (radius 2) and where a fresh
** projection of the curve's points lands: the farthest off either. */
double cursor_apart()
{
    // Worked out once a program: both benchmarks and their repetitions reuse the value.
    static const double worst = [] {
        scene &sc = fixture();
        opened o;
        curve_link_head l;
        if (bnd_link_load(&l, sc.curve, 1) != (uint32_t)ENTRIES)
            return 1e300;
        ma_chain_table tb = {&l, 0, ENTRIES, 1};
        ma_chain_uv_reset(&o.curve);
        double w = 0;
        for (double t : sc.ts) {
            vec2 uv, uv2;
            vec3 p, c, q;
            ma_chain_uv_at(&o.surf, &o.curve, t, &tb, &uv, &p);
            double tt = t;
            curve_eval(&o.curve, CURVE_Q_POINT, &tt, &c);
            surf_project_point(&o.surf, &c, nullptr, SURF_Q_POINT, &uv2, &q, tol_world, nullptr);
            // Two measures, because the radius alone misses a point that slid along the cylinder:
            // (2, 0, 1.2) against a projection at (0, 2, 1.2) is 0 off the radius but 2.83 away.
            w = std::max({w, std::fabs(std::hypot(p.x, p.y) - 2.0), v3_dist(&p, &q)});
        }
        return w;
    }();
    return worst;
}

void check_apart(benchmark::State &st, const char *name)
{
    bench_ratio_within(st, name, cursor_apart(), 2 * tol_world, "no table",
                       "the cursor's points lie off the cylinder or the projections by");
}

void cursor(benchmark::State &st)
{
    // Runs before the clock exists, so building the scene and the checking walk stay out of the
    // timed figures.
    check_apart(st, "table_cursor");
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
        // The previous pass left the cursor at t = 2; every pass starts again from t = 0, so the
        // reset is part of the timed work, once per 4001 points.
        ma_chain_uv_reset(&o.curve);
        for (double t : sc.ts) {
            ma_chain_uv_at(&o.surf, &o.curve, t, &tb, &uv, &p);
            benchmark::DoNotOptimize(p);
        }
    }
    // Counted in step points, not passes: 10 iterations make 40010 items.
    double items = (double)st.iterations() * (double)sc.ts.size();
    st.SetItemsProcessed((int64_t)items);
    clock.note(st, "table_cursor", items);
}

void project(benchmark::State &st)
{
    check_apart(st, "project_afresh");
    scene &sc = fixture();
    opened o;
    vec2 uv;
    vec3 c, p;
    bench_ratio_clock clock;
    for (auto _ : st)
        for (double t : sc.ts) {
            double tt = t;
            // Evaluating the curve is timed too, since the projection needs a point in space to
            // start from.
            curve_eval(&o.curve, CURVE_Q_POINT, &tt, &c);
            surf_project_point(&o.surf, &c, nullptr, SURF_Q_POINT, &uv, &p, tol_world, nullptr);
            benchmark::DoNotOptimize(p);
        }
    double items = (double)st.iterations() * (double)sc.ts.size();
    st.SetItemsProcessed((int64_t)items);
    clock.note(st, "project_afresh", items);
}

}  // namespace

BENCHMARK(cursor)->Unit(benchmark::kMillisecond)->Repetitions(bench_repetitions(3));
BENCHMARK(project)->Unit(benchmark::kMillisecond)->Repetitions(bench_repetitions(3));
// The two names must match those given to clock.note above. The variable exists only so that the
// pair is registered during static initialization, before main runs.
static int pair_cursor =
    bench_ratio_pair("table_cursor", "project_afresh",
                     "the same step points; on the cylinder and at the projections' within 2 tol");
