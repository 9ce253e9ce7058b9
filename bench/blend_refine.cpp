/*
** blend_refine.cpp -- the tangency refinement of a blend at 0.5 degrees
** along a 20-span wavy neighbour edge, one edge and two, against a baseline
** in the same run: knots at every 0.02 station, the spacing halved until
** the same dense check (the normals' angle at 1,000 stations per edge)
** passes. Before timing, each way's knot count and dense angle are printed
** once; the goal is no more knots and no more time than the baseline.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

#include "bench_ratio.h"
#include "curves/n_edge.h"
#include "curves/n_pair.h"
#include "curves/n_surfdir.h"
#include "curves/n_util.h"
#include "framework/mem.h"
#include "surfaces/scblend.h"

namespace {

constexpr int    NPTS  = 23;   /* 20 cubic spans */
constexpr double ANGLE = 0.5 * std::numbers::pi / 180.0;

vec3 wavy(int i, int j, double y0)
{
    double z = 0.5 * std::sin(1.7 * i + 0.9 * j) + 0.3 * j * std::cos(0.8 * i);
    return vec3{0.25 * i, y0 + j, z};
}

void net(nurbs_surf *s, uint32_t nu, uint32_t nv, const std::function<vec3(int, int)> &p)
{
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, nu, nv, 4, 4);
    s->order_u = s->order_v = 4;
    s->n_u = nu;
    s->n_v = nv;
    for (uint32_t dir = 0; dir < 2; dir++) {
        uint32_t n = dir ? nv : nu;
        double  *k = dir ? s->knots_v : s->knots_u;
        for (uint32_t i = 0; i < n + 4; i++)
            k[i] = i < 4 ? 0.0 : i >= n ? 1.0 : (double)(i - 3) / (double)(n - 3);
    }
    s->u_range[1] = s->v_range[1] = 1;
    for (uint32_t j = 0; j < nv; j++)
        for (uint32_t i = 0; i < nu; i++) {
            vec3 q                        = p((int)i, (int)j);
            s->net[(size_t)j * nu + i] = nurbs_cp{q.x, q.y, q.z, 1};
        }
}

vec3 pt(const nurbs_cp &c) { return vec3{c.x, c.y, c.z}; }

/* The neighbours (one or two) and the blend between them, its second rows
** tilted away from tangency except at the corners. */
struct scene {
    nurbs_surf N[2], B;
    int        count;
    explicit scene(int c) : count(c)
    {
        net(&N[0], NPTS, 4, [](int i, int j) { return wavy(i, j, 0); });
        net(&N[1], NPTS, 4, [](int i, int j) { return wavy(i, j, 6); });
        net(&B, NPTS, 5, [&](int i, int j) {
            vec3 e0 = pt(N[0].net[3 * NPTS + i]), r0 = pt(N[0].net[2 * NPTS + i]);
            vec3 e1 = pt(N[1].net[i]), r1 = pt(N[1].net[NPTS + i]);
            bool end = i == 0 || i == NPTS - 1;
            switch (j) {
            case 0: return e0;
            case 4: return e1;
            case 1:
                return end ? vec3{2 * e0.x - r0.x, e0.y + 0.5 * (e0.y - r0.y), e0.z + 0.5 * (e0.z - r0.z)}
                           : vec3{e0.x, e0.y + 0.5 + 0.2 * std::sin(i), e0.z + 0.3 * std::cos(i)};
            case 3:
                return end ? vec3{2 * e1.x - r1.x, e1.y + 0.5 * (e1.y - r1.y), e1.z + 0.5 * (e1.z - r1.z)}
                           : vec3{e1.x, e1.y - 0.5 - 0.2 * std::cos(i), e1.z - 0.3 * std::sin(i)};
            default: return vec3{e0.x, 0.5 * (e0.y + e1.y), 0.5 * (e0.z + e1.z)};
            }
        });
        /* the corner rows leave along the neighbours' cross directions */
        for (int i : {0, NPTS - 1}) {
            const nurbs_cp &e0 = N[0].net[3 * NPTS + i], &r0 = N[0].net[2 * NPTS + i];
            const nurbs_cp &e1 = N[1].net[i], &r1 = N[1].net[NPTS + i];
            B.net[NPTS + i]     = nurbs_cp{e0.x + 0.5 * (e0.x - r0.x), e0.y + 0.5 * (e0.y - r0.y), e0.z + 0.5 * (e0.z - r0.z), 1};
            B.net[3 * NPTS + i] = nurbs_cp{e1.x + 0.5 * (e1.x - r1.x), e1.y + 0.5 * (e1.y - r1.y), e1.z + 0.5 * (e1.z - r1.z), 1};
        }
    }
    ~scene()
    {
        nurbs_surf_free(&N[0]);
        nurbs_surf_free(&N[1]);
        nurbs_surf_free(&B);
    }
    void strips(nurbs_curve_pair *s) const
    {
        (void)nurbs_surf_edge_pair(NURBS_EDGE_V1, &s[0], &N[0]);
        (void)nurbs_surf_edge_pair(NURBS_EDGE_V0, &s[1], &N[1]);
    }
};

vec3 normal(const nurbs_surf *s, double u, double v)
{
    vec3 d[4], n;
    (void)nurbs_surf_eval_derivs(s, u, v, 1, d);
    v3_cross(&n, &d[2], &d[1]);
    v3_scale(&n, 1.0 / v3_len(&n));
    return n;
}

/* The dense check: the largest normal angle at 1,000 stations per edge. */
double dense_angle(const scene &sc, const nurbs_surf *B)
{
    double worst = 0;
    for (int e = 0; e < sc.count; e++)
        for (int k = 0; k < 1000; k++) {
            double u = k / 999.0;
            vec3   a = normal(B, u, e ? 1.0 : 0.0), b = normal(&sc.N[e], u, e ? 0.0 : 1.0);
            worst    = std::max(worst, v3_line_angle(&a, &b));
        }
    return worst;
}

/* The baseline: knots of multiplicity 2 at every multiple of h in the blend
** and in both strips of each edge, the row rule on the refined strips, the
** rows written back. */
int baseline(const scene &sc, nurbs_surf *B, double h)
{
    std::vector<double> twice;
    for (double t = h; t < 1 - 0.5 * h; t += h) {
        twice.push_back(t);
        twice.push_back(t);
    }
    nurbs_curve_pair strips[2], own[2];
    sc.strips(strips);
    blend_edge ed[2]{};
    int        rc = 0;
    for (int e = 0; e < sc.count && rc == 0; e++) {
        rc = nurbs_surf_edge_pair(e ? NURBS_EDGE_V1 : NURBS_EDGE_V0, &own[e], B);
        (void)nurbs_alloc_from_pair(&ed[e].E, &strips[e], 0);
        (void)nurbs_alloc_from_pair(&ed[e].R, &strips[e], 1);
        (void)nurbs_alloc_from_pair(&ed[e].F, &own[e], 0);
        (void)nurbs_alloc_from_pair(&ed[e].S, &own[e], 1);
        for (nurbs_curve *c : {&ed[e].E, &ed[e].R, &ed[e].F, &ed[e].S})
            rc |= nurbs_curve_refine(c, twice.data(), (int)twice.size(), 0);
        blend_reflect_curve_rows(&ed[e]);
    }
    if (rc == 0)
        rc = nurbs_surf_refine_dir(twice.data(), (int)twice.size(), B, 0);
    if (rc == 0)
        rc = sc.count == 2 ? blend_put_rows(B, &ed[0].S, &ed[1].S, 0) : blend_put_row(B, &ed[0].S, NURBS_EDGE_V0);
    for (int e = 0; e < sc.count; e++) {
        for (nurbs_curve *c : {&ed[e].E, &ed[e].R, &ed[e].F, &ed[e].S})
            nurbs_curve_free(c);
        nurbs_curve_pair_free(&own[e]);
    }
    for (auto &st : strips)
        nurbs_curve_pair_free(&st);
    return rc;
}

/* The baseline's spacing: 0.02 halved until the dense check passes. */
double baseline_step(const scene &sc)
{
    for (double h = 0.02; h > 1e-4; h *= 0.5) {
        nurbs_surf B;
        nurbs_surf_copy(&B, &sc.B);
        bool ok = baseline(sc, &B, h) == 0 && dense_angle(sc, &B) <= ANGLE;
        nurbs_surf_free(&B);
        if (ok)
            return h;
    }
    return 0;
}

int refine(const scene &sc, nurbs_surf *B)
{
    nurbs_curve_pair strips[2];
    sc.strips(strips);
    int rc = blend_refine_tangency(B, strips, 0, ANGLE, sc.count, NURBS_EDGE_V0);
    for (auto &st : strips)
        nurbs_curve_pair_free(&st);
    return rc;
}

/* Each way's result, knots added and dense angle, by edge count and way
** (0 the refinement, 1 the baseline), found once before timing. */
struct made {
    int rc;
    double knots, angle;
};
made made_by[3][2];

void report(int count)
{
    scene      sc(count);
    nurbs_surf B;
    nurbs_surf_copy(&B, &sc.B);
    int rc = refine(sc, &B);
    made_by[count][0] = {rc, (double)(B.n_u - NPTS), dense_angle(sc, &B)};
    std::printf("refinement, %d edge(s): result %d, %u knots added, dense angle %.3g deg\n", count, rc,
                B.n_u - NPTS, made_by[count][0].angle * 180 / std::numbers::pi);
    nurbs_surf_free(&B);
    double h = baseline_step(sc);
    nurbs_surf_copy(&B, &sc.B);
    rc = h > 0 ? baseline(sc, &B, h) : -1;
    made_by[count][1] = {rc, (double)(B.n_u - NPTS), dense_angle(sc, &B)};
    std::printf("baseline,   %d edge(s): spacing %g, %u knots added, dense angle %.3g deg\n", count, h,
                B.n_u - NPTS, made_by[count][1].angle * 180 / std::numbers::pi);
    nurbs_surf_free(&B);
}

/* Both ways pass the dense check; their knots as recorded. */
void check_made(benchmark::State &state, int way)
{
    const int count = (int)state.range(0);
    const made &m = made_by[count][way];
    const std::string name = std::string(way ? "baseline " : "refinement ") + std::to_string(count);
    bench_ratio_checked(state, name, m.rc == 0 && m.angle <= ANGLE, "the dense check fails");
    static const double recorded[3][2] = {{0, 0}, {33, 98}, {42, 98}};
    bench_ratio_recorded(state, name, "the knots added", m.knots, recorded[count][way]);
}

/* The pools, and the figures printed once before timing. */
void bench_up()
{
    static bool once = [] {
        mem_init();
        report(1);
        report(2);
        return true;
    }();
    (void)once;
}

void BM_refine(benchmark::State &state)
{
    bench_up();
    scene sc((int)state.range(0));
    for (auto _ : state) {
        nurbs_surf B;
        nurbs_surf_copy(&B, &sc.B);
        benchmark::DoNotOptimize(refine(sc, &B));
        state.counters["knots"] = B.n_u - NPTS;
        nurbs_surf_free(&B);
    }
    check_made(state, 0);
}

void BM_baseline(benchmark::State &state)
{
    bench_up();
    scene sc((int)state.range(0));
    for (auto _ : state) {
        /* the search with its dense checks is the baseline's work */
        double     h = baseline_step(sc);
        nurbs_surf B;
        nurbs_surf_copy(&B, &sc.B);
        benchmark::DoNotOptimize(baseline(sc, &B, h));
        state.counters["knots"] = B.n_u - NPTS;
        nurbs_surf_free(&B);
    }
    check_made(state, 1);
}

}  // namespace

BENCHMARK(BM_refine)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baseline)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
