/*
** spl_reduce.cpp -- choosing the nodes a reduced spline keeps, on a
** collinear spline and a sine spline of 10 000 and 65 000 nodes, against
** one pass that evaluates the spline once at every half segment, in the
** same run. Before timing, the kept nodes of the 10 000-node splines are
** checked against the plain walk that tries every candidate afresh.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/construct/curve_cmds/keep_plain.h"
#include "bench_env.h"
#include "bench_ratio.h"
#include "construct/spl_reduce.h"
#include "curves/spl.h"
#include "framework/bset.h"

namespace {

/* An in-memory spline of m nodes: a slanted line at uneven spacing, or
** y = sin(x / 2) at spacing 0.05 (about 250 nodes a period); unit
** tangents, scales the chords. */
spl_header *sr_bench_spline(int m, bool sine)
{
    spl_header *h = nullptr;
    if (spl_alloc(&h, (uint32_t)m) != 0)
        std::abort();
    for (int i = 0; i < m; i++) {
        spl_node_rec *n = spl_node_wr(i, h);
        double x = 0.05 * i;
        if (sine) {
            double t[3] = {1, 0.5 * std::cos(x / 2), 0}, l = std::hypot(t[0], t[1]);
            n->p[0] = x, n->p[1] = std::sin(x / 2), n->p[2] = 0;
            n->t[0] = t[0] / l, n->t[1] = t[1] / l, n->t[2] = 0;
        } else {
            double at = 0.05 * i + 0.02 * ((i * 7) % 5);
            n->p[0] = 0.6 * at, n->p[1] = 0.8 * at, n->p[2] = 1;
            n->t[0] = 0.6, n->t[1] = 0.8, n->t[2] = 0;
        }
    }
    for (int i = 0; i < m; i++) {
        spl_node_rec *a = spl_node_wr(i, h), *b = spl_node_wr(i + 1 < m ? i + 1 : i, h);
        double d = std::hypot(std::hypot(b->p[0] - a->p[0], b->p[1] - a->p[1]), b->p[2] - a->p[2]);
        a->h = i + 1 < m ? d : 1.0;
    }
    return h;
}

const double SR_BENCH_TOL = 1e-4;

struct sr_bench_set {
    spl_header *spline[2][2];   /* [sine][65000] */
    sr_bench_set()
    {
        bench_headless_up();
        for (int s = 0; s < 2; s++)
            for (int big = 0; big < 2; big++)
                spline[s][big] = sr_bench_spline(big ? 65000 : 10000, s != 0);
        /* the kept nodes are the plain walk's */
        for (int s = 0; s < 2; s++) {
            spl_header *h = spline[s][0];
            bset keep;
            if (bset_alloc(&keep, h->n, 0) != 0)
                std::abort();
            spl_keep_nodes(h, &keep, SR_BENCH_TOL);
            std::vector<int> fast;
            for (int i = 0; i < h->n; i++)
                if ((keep.bits[i >> 5] >> (i & 31)) & 1)
                    fast.push_back(i);
            bset_free(&keep);
            std::vector<int> plain = keep_plain(h, SR_BENCH_TOL);
            std::printf("%s 10000 nodes: %zu kept, the plain walk's keep set %s\n", s ? "sine" : "collinear",
                        fast.size(), fast == plain ? "the same" : "DIFFERS");
            if (fast != plain)
                std::abort();
        }
    }
};

sr_bench_set &sr_bench()
{
    static sr_bench_set set;
    return set;
}

std::string sr_bench_name(const char *what, int64_t sine, int64_t big)
{
    return std::string(what) + (sine ? " sine " : " collinear ") + (big ? "65000" : "10000");
}

void BM_KeepNodes(benchmark::State &st)
{
    spl_header *h = sr_bench().spline[st.range(0)][st.range(1)];
    bset keep;
    if (bset_alloc(&keep, h->n, 0) != 0)
        std::abort();
    bench_ratio_clock clock;
    for (auto _ : st) {
        spl_keep_nodes(h, &keep, SR_BENCH_TOL);
        benchmark::DoNotOptimize(keep.bits[0]);
    }
    clock.note(st, sr_bench_name("keep", st.range(0), st.range(1)), (double)st.iterations());
    /* the nodes kept as recorded (the plain walk's, checked at 10 000) */
    int kept = 0;
    for (int i = 0; i < h->n; i++)
        kept += (keep.bits[i >> 5] >> (i & 31)) & 1;
    static const double recorded[2][2] = {{8000, 52000}, {556, 3608}};
    bench_ratio_recorded(st, sr_bench_name("keep", st.range(0), st.range(1)), "the nodes kept", kept,
                         recorded[st.range(0)][st.range(1)]);
    bset_free(&keep);
}

/* One evaluation at each half segment: the least any choice of nodes does. */
void BM_OnePass(benchmark::State &st)
{
    spl_header *h = sr_bench().spline[st.range(0)][st.range(1)];
    bench_ratio_clock clock;
    double last = 0;
    for (auto _ : st) {
        double sum = 0;
        for (int g = 0; g < 2 * (h->n - 1); g++) {
            spl_pos pos{};
            pos.t = 0.5 * g;
            spl_locate(&pos, h);
            vec3 p;
            spl_seg_point(&p, h, &pos);
            sum += p.x + p.y + p.z;
        }
        benchmark::DoNotOptimize(sum);
        last = sum;
    }
    clock.note(st, sr_bench_name("pass", st.range(0), st.range(1)), (double)st.iterations());
    static const double recorded[2][2] = {{7019367.9789999882, 295875902.9789502},
                                          {4998813.2292367779, 211242012.76499835}};
    bench_ratio_recorded(st, sr_bench_name("pass", st.range(0), st.range(1)), "the points' sum", last,
                         recorded[st.range(0)][st.range(1)], 1e-12);
}
}  // namespace

BENCHMARK(BM_KeepNodes)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePass)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

/* Rates of the keep over the pass: 1 / (times the pass). */
[[maybe_unused]] const int sr_pairs = (bench_ratio_pair("keep collinear 10000", "pass collinear 10000"),
                                       bench_ratio_pair("keep sine 10000", "pass sine 10000"),
                                       bench_ratio_pair("keep collinear 65000", "pass collinear 65000"),
                                       bench_ratio_pair("keep sine 65000", "pass sine 65000"), 0);
