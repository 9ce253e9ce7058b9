/*
** trim_boundary.cpp -- a spline cut back to boundary curves, one pick at a
** time: a thousand lines across a wavy spline of twenty nodes, the piece
** between the crossings nearest the pick kept (and the cut taken back for
** the next pick), picks per second; against the intersections of the same
** pairs alone, the spline and the lines widened alike, in the same run.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench_env.h"
#include "bench_ratio.h"
#include "construct/cons.h"
#include "construct/corner.h"
#include "construct/trim_cmd.h"
#include "curves/cci.h"
#include "curves/curve.h"
#include "curves/spl.h"
#include "surfaces/cand.h"
#include "surfaces/nurbs_ent.h"

namespace {

const int TB_BOUNDS = 1000;
const int TB_NODES = 20;
const double TB_LEN = 1000.0;

struct tb_design {
    int32_t              spline = -1;
    std::vector<int32_t> bounds;
    int32_t              pick[2] = {0, 0};

    tb_design()
    {
        int area[4];
        bench_design_up(1024, 768, 65536, 32768, nullptr, area);
        std::vector<spl_node_rec> nodes;
        for (int i = 0; i < TB_NODES; i++) {
            double x = TB_LEN * i / (TB_NODES - 1), y = 20 * std::sin(0.7 * i);
            double dy = 20 * 0.7 * std::cos(0.7 * i) * (TB_NODES - 1) / TB_LEN, n = std::hypot(1.0, dy);
            nodes.push_back({{x, y, 0}, {1 / n, dy / n, 0}, TB_LEN / (TB_NODES - 1)});
        }
        spl_header h;
        spl_header_init(&h, (uint32_t)nodes.size(), 0);
        h.t0 = 0;
        h.t1 = TB_NODES - 1;
        uint32_t off = 0;
        if (spl_store(&h, nodes.data(), 1, &off, &spline) != 0)
            std::abort();
        for (int i = 0; i < TB_BOUNDS; i++) {
            double x = 0.3 + (TB_LEN - 0.6) * i / (TB_BOUNDS - 1);
            vec3 a = {x, -60, 0}, b = {x + 3, 60, 0};
            bounds.push_back(ent_new_line(&a, &b));
        }
        zoom_fit_cmd();
        for (int32_t b : bounds)
            trim_boundary_add(b);
        /* the pick on the spline half way along */
        curve_obj c{};
        if (curve_load_by_index(&c, spline) != 0 || curve_open(&c) != 0)
            std::abort();
        double t = 0.5 * (TB_NODES - 1) + 0.013;
        vec3 p;
        curve_eval(&c, CURVE_Q_POINT, &t, &p);
        curve_close(&c);
        float m[16], s[2];
        std::memcpy(m, view_current()->proj, sizeof m);
        view_project_2d(&p, s, m);
        pick[0] = (int32_t)std::lround(s[0]);
        pick[1] = (int32_t)std::lround(s[1]);
    }
};

tb_design &tb_the()
{
    static tb_design d;
    return d;
}

void BM_trim_boundary_pick(benchmark::State &st)
{
    tb_design &d = tb_the();
    bench_ratio_clock clock;
    for (auto _ : st) {
        int rr = trim_boundary_pick(d.spline, d.pick, 3);
        if (rr != 0)
            st.SkipWithError("refused");
        cand_clear(1);
        /* the spline is shown again at a handle of its own */
        d.spline = (int32_t)trim_tab[0].handle;
    }
    clock.note(st, "trim_boundary_pick", (double)st.iterations());
    st.SetItemsProcessed(st.iterations() * TB_BOUNDS);
}
BENCHMARK(BM_trim_boundary_pick)->Unit(benchmark::kMillisecond);

/* The same pairs through the intersection alone: the spline widened along
** its end tangents, the lines lengthened, every pair intersected. */
void BM_cci_same_pairs(benchmark::State &st)
{
    tb_design &d = tb_the();
    const double L = 2 * std::hypot(TB_LEN, 120.0) + TB_LEN;
    curve_obj s{};
    if (curve_load_by_index(&s, d.spline) != 0 || curve_open(&s) != 0)
        std::abort();
    double nat[2];
    curve_natural_range(&s, nat);
    if (curve_extend_by_length(&s, L, L, 1) == 0 && s.ext) {
        double w[2] = {s.ext->e0, s.ext->e1};
        curve_set_param_range(&s, w);
    }
    std::vector<curve_obj> b(d.bounds.size());
    for (size_t i = 0; i < b.size(); i++) {
        b[i] = curve_obj{};
        if (curve_load_by_index(&b[i], d.bounds[i]) != 0 || curve_open(&b[i]) != 0)
            std::abort();
        double w[2];
        curve_extend_range(&b[i], 0, L, w);
    }
    double r[2];
    curve_param_range(&s, r);
    double tol = 5e-5 * TB_LEN;
    bench_ratio_clock clock;
    int32_t total = 0;
    for (auto _ : st) {
        total = 0;
        for (curve_obj &c : b) {
            cci_rec *list = nullptr;
            int32_t n = 0;
            cci_intersect(&s, &c, view_current(), &list, &n, 0, tol);
            total += n;
            cci_free(list);
        }
        benchmark::DoNotOptimize(total);
    }
    clock.note(st, "cci_same_pairs", (double)st.iterations());
    bench_ratio_recorded(st, "cci_same_pairs", "the crossings", total, 1000);
    st.SetItemsProcessed(st.iterations() * TB_BOUNDS);
    for (curve_obj &c : b)
        curve_close(&c);
    curve_close(&s);
}
BENCHMARK(BM_cci_same_pairs)->Unit(benchmark::kMillisecond);

const int tb_pairs = (bench_ratio_pair("trim_boundary_pick", "cci_same_pairs"), 0);

}  // namespace
