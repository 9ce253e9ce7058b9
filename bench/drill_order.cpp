/*
** drill_order.cpp -- the visiting order of 20,000 random holes: the
** bucketed ordering against the plain quadratic loop in the same run, and
** the bucketed ordering alone of 100,000 (the plain loop would take most
** of a quarter of an hour there).
**
** Goal: the same order, at least 20 times faster. The plain loop is built
** from the unit's own scan and insertion steps; it runs once (minutes in a
** debug build, tens of seconds optimised). The ratio line at the end is
** the bucketed ordering's holes per CPU second over the plain loop's.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_ratio.h"
#include "framework/mem.h"
#include "framework/stack.h"
#include "kernel/nn.h"
#include "platform/plat.h"

namespace {

struct hole {
    double slot;
    vec3 p;
    int id;
};

void hole_pt(const void *payload, vec3 *out) { *out = ((const hole *)payload)->p; }

void bench_open()
{
    static bool open;
    if (open)
        return;
    mem_init();
    plat_options o = {};
    o.backend = PLAT_HEADLESS;
    o.width = 640;
    o.height = 480;
    if (plat_init(&o) != 0)
        std::abort();
    open = true;
}

std::vector<vec3> holes(int n)
{
    bench_open();
    std::mt19937 g(144);
    std::uniform_real_distribution<double> u(0, 1000);
    std::vector<vec3> v;
    for (int i = 0; i < n; i++)
        v.push_back({u(g), u(g), 0});
    return v;
}

lst *hole_list(const std::vector<vec3> &pts)
{
    lst *l = lst_create();
    int id = 0;
    for (const vec3 &p : pts) {
        hole h{0, p, id++};
        lst_append(l, &h, sizeof h);
    }
    return l;
}

std::vector<int> hole_ids(lst *l)
{
    std::vector<int> v;
    for (void *n = lst_first(l, nullptr); n; n = lst_next(n, nullptr))
        v.push_back(((hole *)n)->id);
    return v;
}

void plain_order(lst *l)
{
    pt_sort(l, 4, 30, hole_pt);
    void *first = lst_first(l, nullptr);
    void *end = first, *cur = first;
    nn_init_dist(first, hole_pt);
    while (lst_next(end, nullptr)) {
        void *n = nn_find_next(l, cur, lst_next(end, nullptr), hole_pt, 1);
        if (!n)
            continue;
        void *pos = nn_place(n, first, end, hole_pt);
        lst_move(l, n, l, pos);
        if (pos == end)
            end = n;
        cur = n;
    }
}

std::vector<int> plain_ids;

void BM_DrillOrderPlain(benchmark::State &st)
{
    std::vector<vec3> pts = holes((int)st.range(0));
    double cpu = 0;
    for (auto _ : st) {
        st.PauseTiming();
        lst *l = hole_list(pts);
        vec3 start{0, 0, 0};
        nn_take_nearest(l, &start, hole_pt);
        st.ResumeTiming();
        const double t0 = bench_cpu_seconds();
        plain_order(l);
        cpu += bench_cpu_seconds() - t0;
        st.PauseTiming();
        plain_ids = hole_ids(l);
        lst_destroy(l);
        st.ResumeTiming();
    }
    bench_ratio_note(st, "plain " + std::to_string(pts.size()), (double)st.iterations() * (double)pts.size(), cpu);
}

void BM_DrillOrderBucketed(benchmark::State &st)
{
    std::vector<vec3> pts = holes((int)st.range(0));
    std::vector<int> got;
    double cpu = 0;
    for (auto _ : st) {
        st.PauseTiming();
        lst *l = hole_list(pts);
        vec3 start{0, 0, 0};
        nn_take_nearest(l, &start, hole_pt);
        st.ResumeTiming();
        const double t0 = bench_cpu_seconds();
        nn_order_dedup(l, hole_pt);
        cpu += bench_cpu_seconds() - t0;
        st.PauseTiming();
        got = hole_ids(l);
        lst_destroy(l);
        st.ResumeTiming();
    }
    bench_ratio_note(st, "bucketed " + std::to_string(pts.size()), (double)st.iterations() * (double)pts.size(), cpu);
    std::vector<int> ids = got;
    std::sort(ids.begin(), ids.end());
    for (size_t i = 0; i < pts.size(); i++)
        if (ids.size() != pts.size() || ids[i] != (int)i) {
            fprintf(stderr, "the bucketed order does not visit every hole once\n");
            exit(1);
        }
    if (!plain_ids.empty() && plain_ids.size() == pts.size()) {
        bool same = got == plain_ids;
        st.counters["same_order"] = same ? 1 : 0;
        if (!same) {
            fprintf(stderr, "the bucketed order differs from the plain loop's\n");
            exit(1);
        }
        st.SetLabel("same holes, same order as the plain loop");
    } else {
        st.SetLabel("every hole once; no plain loop at this size");
    }
}

} // namespace

BENCHMARK(BM_DrillOrderPlain)->Arg(20000)->Iterations(bench_iterations(1))->Unit(benchmark::kSecond);
BENCHMARK(BM_DrillOrderBucketed)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
static const int drill_pair = bench_ratio_pair("bucketed 20000", "plain 20000");
