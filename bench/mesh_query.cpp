/*
** mesh_query.cpp -- drops and sections over a mould-like mesh of tool
** reference points (a 6 x 4 inch wavy field in two triangles per grid
** square) of 10^4 to 10^7 facets, through the XY index of 4000 cells and
** by brute force over every facet, in the same run; then through an index
** whose cell count grows with the facets (an eighth of the facet count,
** halved while the index store cannot take it, as a selection's index does),
** after checking that it gives the same pieces in the same order; both
** indexes against brute force. A machining mesh starts with the 4000 cells
** (its facets are not known yet) and has the cells grown with its facets
** once they are in: the queries of an operation go through the grown
** index. Goal: a query through it at least 100 times faster than brute
** force at 10^6 facets.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "bench_check.h"
#include "surfcut_env.h"
#include "bench_ratio.h"
#include "machining/tess_query.h"
#include "surfaces/tess_mesh.h"

namespace {

double field(double x, double y) { return 0.4 * std::sin(1.3 * x) * std::cos(1.7 * y) + 0.08 * std::sin(3 * x + 2 * y); }

struct mould {
    tess_mesh *m = nullptr;
    uint32_t cells = 0;     /* asked for */
    uint32_t made = 0;      /* in the index */
};

/* n facets over [0, 6] x [0, 4] (rounded to whole grid squares). */
mould &mould_of(uint32_t n, uint32_t cells)
{
    static std::map<uint32_t, mould> made;
    surfcut_design_up();
    mould &md = made[n];
    if (!md.m) {
        uint32_t nx = (uint32_t)std::lround(std::sqrt(n / 2.0 * 1.5)), ny = (uint32_t)std::lround(n / 2.0 / nx);
        /* the index takes its blocks of 15 ids from the facet capacity: the
        ** selection's 10^7, or room for facets over two or three cells */
        md.m = tess_mesh_new(std::max(10000000u, 3 * 2 * nx * ny), 0, 0);
        if (!md.m)
            std::abort();
        std::vector<tess_point *> pts((size_t)(nx + 1) * (ny + 1));
        for (uint32_t j = 0; j <= ny; j++)
            for (uint32_t i = 0; i <= nx; i++) {
                double x = 6.0 * i / nx, y = 4.0 * j / ny, h = 1e-6;
                vec3 p{x, y, field(x, y)};
                vec3 nn{-(field(x + h, y) - field(x - h, y)) / (2 * h), -(field(x, y + h) - field(x, y - h)) / (2 * h), 1};
                v3_unit(&nn);
                pts[(size_t)j * (nx + 1) + i] = tess_mesh_add_point(md.m, &p, &nn);
            }
        for (uint32_t j = 0; j < ny; j++)
            for (uint32_t i = 0; i < nx; i++) {
                tess_point *a = pts[(size_t)j * (nx + 1) + i], *b = pts[(size_t)j * (nx + 1) + i + 1],
                           *c = pts[(size_t)(j + 1) * (nx + 1) + i + 1], *d = pts[(size_t)(j + 1) * (nx + 1) + i];
                tess_point *t1[3] = {a, b, c}, *t2[3] = {a, c, d};
                tess_mesh_add_facet(md.m, t1, 0);
                tess_mesh_add_facet(md.m, t2, 0);
            }
    }
    if (md.cells != cells) {
        md.cells = 0;
        for (uint32_t c = cells; !md.cells && c >= 4000; c /= 2)
            if (tess_mesh_index(md.m, c, 0, -0.01, -0.01, 6.01, 4.01) == 0) {
                md.cells = cells;
                md.made = c;
            }
    }
    return md;
}

struct piece {
    uint32_t data;
    vec3 p, q;
};
void collect(uint32_t data, const vec3 *p, const vec3 *q, void *ctx)
{
    static_cast<std::vector<piece> *>(ctx)->push_back({data, *p, *q});
}
void count_piece(uint32_t, const vec3 *, const vec3 *, void *ctx) { ++*static_cast<long *>(ctx); }

std::vector<vec3> drop_points(int k)
{
    std::mt19937 rng(55);
    std::uniform_real_distribution<double> X(0.01, 5.99), Y(0.01, 3.99);
    std::vector<vec3> v;
    for (int i = 0; i < k; i++)
        v.push_back({X(rng), Y(rng), 0});
    return v;
}

/* Cut lines across the mould in x, as the 3-axis operation makes them. */
std::vector<std::pair<vec3, vec3>> section_lines(int k)
{
    std::vector<std::pair<vec3, vec3>> v;
    for (int i = 0; i < k; i++) {
        double y = 0.05 + 3.9 * (i + 0.5) / k;
        v.push_back({{0.0, y, 0}, {6.0, y + 0.3, 0}});
    }
    return v;
}

double cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

/* Brute force over every facet. */
double brute_drop(tess_mesh *m, const vec3 &p)
{
    double best = -DBL_MAX;
    for (uint32_t i = 0; i < m->nfacets; i++) {
        const tess_facet *f = tess_mesh_facet(m, i);
        const tess_point &a = *f->a, &b = *f->b, &c = *f->c;
        double d = cross2(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
        if (d == 0)
            continue;
        double u = cross2(p.x - a.x, p.y - a.y, c.x - a.x, c.y - a.y) / d;
        double v = cross2(b.x - a.x, b.y - a.y, p.x - a.x, p.y - a.y) / d;
        if (u < 0 || v < 0 || u + v > 1)
            continue;
        best = std::max(best, a.z + u * (b.z - a.z) + v * (c.z - a.z));
    }
    return best;
}

long brute_section(tess_mesh *m, const vec3 &a, const vec3 &b)
{
    long n = 0;
    for (uint32_t i = 0; i < m->nfacets; i++) {
        const tess_facet *f = tess_mesh_facet(m, i);
        const tess_point *t[3] = {f->a, f->b, f->c};
        double lo = 0, hi = 1;
        double orient = cross2(t[1]->x - t[0]->x, t[1]->y - t[0]->y, t[2]->x - t[0]->x, t[2]->y - t[0]->y) > 0 ? 1 : -1;
        bool empty = false;
        for (int e = 0; e < 3 && !empty; e++) {
            const tess_point &p = *t[e], &q = *t[(e + 1) % 3];
            double sa = orient * cross2(q.x - p.x, q.y - p.y, a.x - p.x, a.y - p.y);
            double sb = orient * cross2(q.x - p.x, q.y - p.y, b.x - p.x, b.y - p.y);
            if (sa < 0 && sb < 0)
                empty = true;
            else if (sa < 0)
                lo = std::max(lo, sa / (sa - sb));
            else if (sb < 0)
                hi = std::min(hi, sa / (sa - sb));
        }
        n += !empty && hi > lo;
    }
    return n;
}

uint32_t scaled_cells(uint32_t n) { return std::max(4000u, n / 8); }

void BM_drop(benchmark::State &st, uint32_t n, int mode)
{
    /* mode 0: 4000 cells, 1: brute force, 2: cells scaled with n */
    mould &md = mould_of(n, mode == 2 ? scaled_cells(n) : 4000);
    if (!md.cells) {
        st.SkipWithError("the index could not be made (its store is full)");
        return;
    }
    auto pts = drop_points(256);
    const vec3 up{0, 0, 1};
    size_t k = 0;
    bench_ratio_clock clock;
    for (auto _ : st) {
        const vec3 &p = pts[k++ % pts.size()];
        if (mode == 1) {
            benchmark::DoNotOptimize(brute_drop(md.m, p));
        } else {
            vec3 hit;
            benchmark::DoNotOptimize(tess_mesh_drop(md.m, &p, &up, &hit, nullptr));
        }
    }
    st.SetItemsProcessed((int64_t)st.iterations());
    clock.note(st, std::string(mode == 0 ? "drop 4000 " : mode == 1 ? "drop brute " : "drop scaled ") + std::to_string(n),
               (double)st.iterations());
}

void BM_section(benchmark::State &st, uint32_t n, int mode)
{
    auto lines = section_lines(64);
    if (mode == 2) {
        /* the scaled index must give what the fixed one gives, in order */
        std::vector<std::vector<piece>> fixed(lines.size());
        mould &m4 = mould_of(n, 4000);
        for (size_t i = 0; m4.cells && i < lines.size(); i++)
            tess_mesh_section(m4.m, &lines[i].first, &lines[i].second, collect, &fixed[i]);
        mould &ms = mould_of(n, scaled_cells(n));
        if (!ms.cells) {
            st.SkipWithError("the index could not be made (its store is full)");
            return;
        }
        for (size_t i = 0; i < lines.size(); i++) {
            std::vector<piece> b;
            tess_mesh_section(ms.m, &lines[i].first, &lines[i].second, collect, &b);
            bool same = fixed[i].size() == b.size();
            for (size_t j = 0; same && j < b.size(); j++)
                same = fixed[i][j].data == b[j].data && v3_dist(&fixed[i][j].p, &b[j].p) == 0 &&
                       v3_dist(&fixed[i][j].q, &b[j].q) == 0;
            if (!same) {
                st.SkipWithError("the scaled index gives other pieces");
                return;
            }
        }
    }
    mould &md = mould_of(n, mode == 2 ? scaled_cells(n) : 4000);
    if (!md.cells) {
        st.SkipWithError("the index could not be made (its store is full)");
        return;
    }
    size_t k = 0;
    long pieces = 0;
    bench_ratio_clock clock;
    for (auto _ : st) {
        auto &l = lines[k++ % lines.size()];
        if (mode == 1)
            pieces += brute_section(md.m, l.first, l.second);
        else
            tess_mesh_section(md.m, &l.first, &l.second, count_piece, &pieces);
    }
    benchmark::DoNotOptimize(pieces);
    st.SetItemsProcessed((int64_t)st.iterations());
    st.counters["pieces"] = (double)pieces / (double)st.iterations();
    st.counters["cells"] = md.made;
    clock.note(st, std::string(mode == 0 ? "section 4000 " : mode == 1 ? "section brute " : "section scaled ") + std::to_string(n),
               (double)st.iterations());
}

const int registered = [] {
    for (uint32_t n : {10000u, 100000u, 1000000u, 10000000u}) {
        for (int mode : {0, 1, 2}) {
            const char *tag = mode == 0 ? "cells4000" : mode == 1 ? "brute" : "cells_scaled";
            benchmark::RegisterBenchmark((std::string("drop/") + tag + "/" + std::to_string(n)).c_str(),
                                         [n, mode](benchmark::State &st) { BM_drop(st, n, mode); })
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(bench_min_time(n >= 1000000 && mode == 1 ? 0.5 : 0.2));
            benchmark::RegisterBenchmark((std::string("section/") + tag + "/" + std::to_string(n)).c_str(),
                                         [n, mode](benchmark::State &st) { BM_section(st, n, mode); })
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(bench_min_time(n >= 1000000 && mode == 1 ? 0.5 : 0.2));
        }
        bench_ratio_pair(("drop 4000 " + std::to_string(n)).c_str(), ("drop brute " + std::to_string(n)).c_str());
        bench_ratio_pair(("section 4000 " + std::to_string(n)).c_str(), ("section brute " + std::to_string(n)).c_str());
        bench_ratio_pair(("drop scaled " + std::to_string(n)).c_str(), ("drop 4000 " + std::to_string(n)).c_str());
        bench_ratio_pair(("section scaled " + std::to_string(n)).c_str(), ("section 4000 " + std::to_string(n)).c_str());
        bench_ratio_pair(("drop scaled " + std::to_string(n)).c_str(), ("drop brute " + std::to_string(n)).c_str());
        bench_ratio_pair(("section scaled " + std::to_string(n)).c_str(), ("section brute " + std::to_string(n)).c_str());
    }
    return 0;
}();

}  // namespace
