/*
** ssi.cpp -- intersections of two bicubic surfaces of 20 x 20 spans that
** cross in several branches, some closed: the system's run (search and
** march) per second. When OpenCASCADE is installed its surface/surface
** intersection runs on the same surfaces at the same tolerance in the same
** run. Both sides pass the same checks: every output point (ours: the
** records; the peer's: its curves sampled) projected onto both surfaces,
** the largest distance reported, and the branch count against the count
** the zero set of the height difference has on a dense grid. Each side
** is run and checked once before its clock, failing its row unless it
** gives as many branches as the grid and every point lies within the
** intersection tolerance of both surfaces; both are timed in thread CPU
** seconds, each handing out its branches' points.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_env.h"
#include "../tests/zero_set.h"
#include "bench_ratio.h"
#include "curves/n_util.h"
#include "display/math_consts.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "platform/plat.h"
#include "surfaces/ssi.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"

#ifdef QX_HAVE_OCCT
#include <GeomAPI_IntSS.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Curve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#endif

namespace {

const int N = 23;   /* control points a direction: 20 cubic spans */

double height_a(double x, double y)
{
    return 0.08 * std::sin(2 * M_PI * 1.5 * x) * std::cos(2 * M_PI * 1.25 * y);
}
double height_b(double x, double y) { return 0.03 + 0.02 * x + 0.01 * std::sin(2 * M_PI * y); }

struct pair_setup {
    std::vector<double>   k;
    std::vector<nurbs_cp> net[2];
    nurbs_surf            ns[2];
    surf_obj              obj[2];
    int                   want = 0;   /* branches of the grid's zero set */

    pair_setup()
    {
        bench_headless_up();
        math_consts_init();
        for (int i = 0; i < N + 4; i++)
            k.push_back(std::fmin(std::fmax(i - 3, 0), 20) / 20.0);
        for (int s = 0; s < 2; s++) {
            for (int j = 0; j < N; j++)
                for (int i = 0; i < N; i++) {
                    double x = i / (N - 1.0), y = j / (N - 1.0);
                    net[s].push_back({x, y, s ? height_b(x, y) : height_a(x, y), 1.0});
                }
            nurbs_surf &n = ns[s];
            std::memset(&n, 0, sizeof n);
            n.order_u = n.order_v = 4;
            n.n_u = n.n_v = N;
            n.knots_u = n.knots_v = k.data();
            n.net = net[s].data();
            n.u_range[1] = n.v_range[1] = 1.0;
            n.u_lines = n.v_lines = 10;
            std::memset(&obj[s], 0, sizeof obj[s]);
            if (surf_init_from_record(&obj[s], SURF_MEM, &n) != 0 || surf_open(&obj[s]) != 0)
                std::abort();
        }
        want = grid_components(400);
    }

    /* Components of the sign change of the height difference (both
    ** surfaces share x, y at equal parameters: the nets are graphs over
    ** the same grid), by flood fill of the cells it crosses. */
    int grid_components(int m)
    {
        std::vector<double> g((size_t)(m + 1) * (m + 1));
        for (int j = 0; j <= m; j++)
            for (int i = 0; i <= m; i++) {
                vec2 uv{(double)i / m, (double)j / m};
                vec3 pa, pb;
                surf_eval(&obj[0], SURF_Q_POINT, &uv, &pa);
                surf_eval(&obj[1], SURF_Q_POINT, &uv, &pb);
                g[(size_t)j * (m + 1) + i] = pa.z - pb.z;
            }
        return ::zero_set_components(g, m);
    }

    /* Largest distance of p from either surface, by projection. */
    double off(const vec3 &p)
    {
        double w = 0.0;
        for (int s = 0; s < 2; s++) {
            vec2 uv{0, 0};
            vec3 q;
            /* a point on an edge may end the tight search there: the
            ** configured tolerance from where it stopped */
            if (surf_project_point(&obj[s], &p, nullptr, 0, &uv, &q, 1e-9, nullptr) != 0 &&
                surf_project_point_tol(&obj[s], &p, nullptr, 0, &uv, &q) != 0)
                return 1e30;
            w = std::fmax(w, v3_dist(&p, &q));
        }
        return w;
    }
};

pair_setup &ps()
{
    static pair_setup p;
    return p;
}

std::vector<std::vector<vec3>> got;

int keep_branch(surf_obj *, surf_obj *)
{
    std::vector<vec3> b;
    for (uint32_t i = 0; i < ssi_rec_count(); i++)
        b.push_back(ssi_rec_at(i)->point);
    got.push_back(b);
    return 1;
}

const char *const same_work = "the same two surfaces at the same tolerance; as many branches as the dense grid's "
                              "zero set, every point within the tolerance of both surfaces";

/* The counters of a side's branches, and "" or what fails its check. */
std::string report(benchmark::State &st, const std::vector<std::vector<vec3>> &br)
{
    double worst = 0.0;
    int    closed = 0;
    for (auto &b : br) {
        for (auto &p : b)
            worst = std::fmax(worst, ps().off(p));
        closed += b.size() > 2 && v3_dist(&b.front(), &b.back()) < 4 * ssi_tol;
    }
    st.counters["closed"] = (double)closed;
    st.counters["branches"] = (double)br.size();
    st.counters["grid branches"] = (double)ps().want;
    st.counters["worst off / tol"] = worst / ssi_tol;
    char why[128] = "";
    if ((int)br.size() != ps().want || !(worst <= ssi_tol))
        std::snprintf(why, sizeof why, "%zu branches (the grid %d), a point %.3g off a surface (tolerance %.3g)",
                      br.size(), ps().want, worst, ssi_tol);
    return why;
}

void BM_ours(benchmark::State &st)
{
    pair_setup &p = ps();
    ssi_conv_fns.curves = keep_branch;
    ssi_mode_set(SSI_PLAIN);
    got.clear();
    if (ssi_run(&p.obj[0], &p.obj[1]) != 0)
        got.clear();
    std::string why = report(st, got);
    bench_ratio_checked(st, "ssi", why.empty(), why.c_str());
    bench_ratio_clock clock;
    for (auto _ : st) {
        got.clear();
        if (ssi_run(&p.obj[0], &p.obj[1]) != 0)
            st.SkipWithError("no intersection");
    }
    clock.note(st, "ssi", (double)st.iterations());
}
BENCHMARK(BM_ours)->Unit(benchmark::kMillisecond);

/* The seed search alone: the search / march split. */
void BM_search(benchmark::State &st)
{
    pair_setup &p = ps();
    uint32_t    nu = 0, nv = 0, seeds = 0;
    for (auto _ : st) {
        surf_sample_u_set(&p.obj[0], 5, 0, 3, 1.0, &nu);
        surf_sample_v_set(&p.obj[0], 5, 0, 3, 1.0, &nv);
        ssi_seed_list list;
        vec2          uva{0, 0}, uvb{0, 0};
        if (ssi_seed_list_init(&list, nu, nv) != 0 ||
            ssi_seed_search(&p.obj[0], &p.obj[1], &uva, &uvb, &list) != 0)
            st.SkipWithError("search failed");
        seeds = list.count;
        ssi_seed_list_free(&list);
    }
    st.counters["seeds"] = (double)seeds;
    st.counters["samples"] = (double)nu * nv;
}
BENCHMARK(BM_search)->Unit(benchmark::kMillisecond);

#ifdef QX_HAVE_OCCT

Handle(Geom_BSplineSurface) peer_surf(int s)
{
    pair_setup             &p = ps();
    TColgp_Array2OfPnt      poles(1, N, 1, N);
    TColStd_Array1OfReal    U(1, 21);
    TColStd_Array1OfInteger M(1, 21);
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            const nurbs_cp &c = p.net[s][(size_t)j * N + i];
            poles(i + 1, j + 1) = gp_Pnt(c.x, c.y, c.z);
        }
    for (int i = 0; i <= 20; i++) {
        U(i + 1) = i / 20.0;
        M(i + 1) = i == 0 || i == 20 ? 4 : 1;
    }
    return new Geom_BSplineSurface(poles, U, U, M, M, 3, 3);
}

void BM_peer(benchmark::State &st)
{
    Handle(Geom_BSplineSurface) a = peer_surf(0), b = peer_surf(1);
    std::vector<std::vector<vec3>> br;
    auto run = [&] {
        GeomAPI_IntSS x(a, b, ssi_tol);
        br.clear();
        if (!x.IsDone())
            return false;
        for (int i = 1; i <= x.NbLines(); i++) {
            Handle(Geom_Curve) c = x.Line(i);
            std::vector<vec3> pts;
            for (int k = 0; k <= 50; k++) {
                double t = c->FirstParameter() + (c->LastParameter() - c->FirstParameter()) * k / 50;
                gp_Pnt q = c->Value(t);
                pts.push_back({q.X(), q.Y(), q.Z()});
            }
            br.push_back(pts);
        }
        return true;
    };
    run();
    std::string why = report(st, br);
    bench_ratio_checked(st, "peer ssi", why.empty(), why.c_str());
    bench_ratio_clock clock;
    for (auto _ : st)
        if (!run())
            st.SkipWithError("not done");
    clock.note(st, "peer ssi", (double)st.iterations());
}
BENCHMARK(BM_peer)->Unit(benchmark::kMillisecond);
const int paired = bench_ratio_pair("ssi", "peer ssi", same_work);

#endif

}   // namespace
