/*
** drill_order.cpp -- the visiting order of 100,000 random holes: the
** bucketed ordering against the plain quadratic loop in the same run.
**
** Goal: the same order, at least 20 times faster. The plain loop is built
** from the unit's own scan and insertion steps; it runs once (minutes in a
** debug build, tens of seconds optimised).
*/
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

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
    for (auto _ : st) {
        st.PauseTiming();
        lst *l = hole_list(pts);
        vec3 start{0, 0, 0};
        nn_take_nearest(l, &start, hole_pt);
        st.ResumeTiming();
        plain_order(l);
        st.PauseTiming();
        plain_ids = hole_ids(l);
        lst_destroy(l);
        st.ResumeTiming();
    }
}

void BM_DrillOrderBucketed(benchmark::State &st)
{
    std::vector<vec3> pts = holes((int)st.range(0));
    std::vector<int> got;
    for (auto _ : st) {
        st.PauseTiming();
        lst *l = hole_list(pts);
        vec3 start{0, 0, 0};
        nn_take_nearest(l, &start, hole_pt);
        st.ResumeTiming();
        nn_order_dedup(l, hole_pt);
        st.PauseTiming();
        got = hole_ids(l);
        lst_destroy(l);
        st.ResumeTiming();
    }
    if (!plain_ids.empty() && plain_ids.size() == pts.size()) {
        bool same = got == plain_ids;
        st.counters["same_order"] = same ? 1 : 0;
        if (!same) {
            fprintf(stderr, "the bucketed order differs from the plain loop's\n");
            exit(1);
        }
    }
}

} // namespace

BENCHMARK(BM_DrillOrderPlain)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DrillOrderBucketed)->Arg(100000)->Unit(benchmark::kMillisecond);
