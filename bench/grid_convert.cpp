/*
** grid_convert.cpp -- conversion of 50 stored NURBS surfaces of 20 x 20
** spans into grid surfaces (25 non-rational bicubic ones, one patch a span,
** and 25 rational biquadratic ones, 3 x 3 patches a span), against a
** baseline in the same run that only loads each surface and evaluates 16
** points on every patch the conversion makes. The conversion samples 12
** new points a patch and also builds and writes the nodes; the goal is at
** most the baseline's time: a ratio of at least 1 at the end.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "bench_check.h"
#include "bench_env.h"
#include "bench_ratio.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "surfaces/grid_convert.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"

namespace {

const int GCB_SPANS = 20;
const int GCB_COUNT = 50;

struct gcb_stored {
    std::vector<uint32_t> surfs;
    uint32_t mark = 0;      /* the store's end behind the sources */

    gcb_stored()
    {
        bench_headless_up(16384, 0);
        for (int k = 0; k < GCB_COUNT; k++) {
            const bool rational = k % 2 == 1;
            const int order = rational ? 3 : 4, n = GCB_SPANS + order - 1;
            nurbs_surf s;
            nurbs_surf_init(&s);
            nurbs_surf_alloc(&s, n, n, order, order);
            s.order_u = s.order_v = order;
            s.n_u = s.n_v = n;
            s.u_lines = s.v_lines = 5;
            for (int i = 0; i < n + order; i++)
                s.knots_u[i] = s.knots_v[i] = std::fmin(std::fmax(i - (order - 1), 0), GCB_SPANS);
            s.u_range[0] = s.v_range[0] = 0;
            s.u_range[1] = s.v_range[1] = GCB_SPANS;
            for (int j = 0; j < n; j++)
                for (int i = 0; i < n; i++) {
                    double w = rational ? 1 + 0.3 * std::sin(0.7 * i + 1.1 * j + k) : 1;
                    s.net[j * n + i] = {10.0 * i, 10.0 * j, 4 * std::sin(0.4 * i + 0.1 * k) * std::cos(0.3 * j), w};
                }
            if (rational)
                s.flags |= NURBS_RATIONAL;
            uint32_t off = 0;
            if (nurbs_surf_store(&s, 0, &off, nullptr) != 0)
                std::abort();
            nurbs_surf_free(&s);
            surfs.push_back(off);
        }
        mark = db_end();
    }
};

gcb_stored &gcb_shapes()
{
    static gcb_stored s;
    return s;
}

/* The baseline: the cells of the conversion's patches, 16 points each. */
void gcb_sample16(surf_obj *o)
{
    uint32_t cols = 0, rows = 0, pu = 1, pv = 1;
    grid_surf_convert_counts(o, &cols, &rows, &pu, &pv);
    double r[4];
    surf_param_range(o, r);
    const double du = (r[2] - r[0]) / (cols - 1), dv = (r[3] - r[1]) / (rows - 1);
    vec3 p;
    for (uint32_t i = 0; i + 1 < rows; i++)
        for (uint32_t j = 0; j + 1 < cols; j++)
            for (int l = 0; l < 4; l++)
                for (int k = 0; k < 4; k++) {
                    vec2 uv{r[0] + (j + k / 3.0) * du, r[1] + (i + l / 3.0) * dv};
                    surf_eval(o, SURF_Q_POINT, &uv, &p);
                    benchmark::DoNotOptimize(p);
                }
}

/* The records every conversion writes, hashed, found once: what a change
** for speed must leave as it was. */
uint64_t gcb_converted()
{
    static const uint64_t h = [] {
        gcb_stored &s = gcb_shapes();
        uint64_t hash = bench_hash(nullptr, 0);
        for (uint32_t off : s.surfs) {
            surf_obj o{};
            if (surf_load_at(&o, off) != 0 || surf_open(&o) != 0 || !grid_surf_convert_obj(&o, 3, 0))
                return uint64_t{0};
            std::vector<uint8_t> made(db_end() - s.mark);
            ent_get(made.data(), s.mark, (uint32_t)made.size());
            hash = bench_hash(made.data(), made.size(), hash);
            db_reset_end(s.mark);
            surf_close(&o);
        }
        return hash;
    }();
    return h;
}

void gcb_run(benchmark::State &st, bool convert, const char *name)
{
    gcb_stored &s = gcb_shapes();
    if (convert)
        bench_ratio_recorded_hash(st, name, "the grid records made", gcb_converted(), 0x93c2f0776ce79648ull);
    bench_ratio_clock clock;
    for (auto _ : st)
        for (uint32_t off : s.surfs) {
            surf_obj o{};
            if (surf_load_at(&o, off) != 0 || surf_open(&o) != 0)
                std::abort();
            if (convert) {
                if (!grid_surf_convert_obj(&o, 3, 0))
                    std::abort();
                db_reset_end(s.mark);
            } else {
                gcb_sample16(&o);
            }
            surf_close(&o);
        }
    st.SetItemsProcessed((int64_t)st.iterations() * GCB_COUNT);
    clock.note(st, name, (double)st.iterations() * GCB_COUNT);
}

}  // namespace

BENCHMARK_CAPTURE(gcb_run, convert, true, "convert")->Repetitions(bench_repetitions(3))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gcb_run, sample16, false, "sample16")->Repetitions(bench_repetitions(3))
    ->Unit(benchmark::kMillisecond);
static int gcb_pair = bench_ratio_pair("convert", "sample16");
