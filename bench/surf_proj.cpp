/*
** surf_proj.cpp -- point projections per second onto surfaces: a wavy
** bicubic of 20 x 20 spans, a rational sphere and a rational cylinder,
** 10 000 points around each. Cold: every point from the sampled start (the
** object's grid built once, as repeated projections share it); warm: every
** point from the previous foot, the points taken in order along the
** surface, afresh from the grid only where that fails. When OpenCASCADE is
** installed the same surfaces and points are projected by its
** point-on-surface projection in the same run, in the same two ways: cold,
** its projection initialised once per surface (its sampling built once)
** and performed per point; warm, its local extremum search from the
** previous foot, its initialised projection where that fails or finds an
** extremum its own test says is no least distance. A third
** peer row builds the projection per point, its rate alone. Both sides are
** timed in thread CPU seconds and pass the same check, failing the row
** otherwise: each distance against the known one (the points lie at a
** known height along the normal of a known foot).
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_env.h"
#include "bench_ratio.h"
#include "curves/n_util.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "platform/plat.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"

#ifdef QX_HAVE_OCCT
#include <Extrema_GenLocateExtPS.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#endif

namespace {

const int    NQ = 10000;
const double TOL = 1e-9;    /* both sides converge far below the check */

enum { WAVY, SPHERE, CYL, NSURF };

struct shape {
    std::vector<double>   ku, kv;
    std::vector<nurbs_cp> net;
    int                   nu, nv, pu, pv;     /* counts, degrees */
    nurbs_surf            ns;
    std::vector<vec3>     q;                  /* queries, in order along the surface */
    std::vector<double>   want;               /* their distances */
};

struct shapes {
    shape s[NSURF];

    static void circle(std::vector<double> &k, double cx[9], double cy[9], double cw[9])
    {
        const double h = std::sqrt(0.5);
        const double x[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, y[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
        for (int i = 0; i < 9; i++) {
            cx[i] = x[i];
            cy[i] = y[i];
            cw[i] = i % 2 ? h : 1.0;
        }
        k = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    }

    shapes()
    {
        bench_headless_up();
        std::mt19937                           rng(5);
        std::uniform_real_distribution<double> uni(0, 1);
        double cx[9], cy[9], cw[9];
        /* the wavy bicubic */
        shape &w = s[WAVY];
        w.nu = w.nv = 23;
        w.pu = w.pv = 3;
        for (int k = 0; k < 27; k++)
            w.ku.push_back(std::fmin(std::fmax(k - 3, 0), 20) / 20.0);
        w.kv = w.ku;
        for (int j = 0; j < 23; j++)
            for (int i = 0; i < 23; i++) {
                double x = i / 22.0, y = j / 22.0;
                w.net.push_back({x, y, 0.08 * std::sin(6 * M_PI * x) * std::cos(5 * M_PI * y) + 0.05 * x * y, 1});
            }
        /* the sphere of radius 1 */
        shape &sp = s[SPHERE];
        circle(sp.ku, cx, cy, cw);
        sp.kv = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
        sp.nu = 9;
        sp.nv = 5;
        sp.pu = sp.pv = 2;
        const double sr[5] = {0, 1, 1, 1, 0}, sz[5] = {-1, -1, 0, 1, 1}, sw[5] = {1, std::sqrt(0.5), 1, std::sqrt(0.5), 1};
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 9; i++)
                sp.net.push_back({cx[i] * sr[j], cy[i] * sr[j], sz[j], cw[i] * sw[j]});
        /* the cylinder of radius 1, height 2 */
        shape &cy_ = s[CYL];
        circle(cy_.ku, cx, cy, cw);
        cy_.kv = {0, 0, 1, 1};
        cy_.nu = 9;
        cy_.nv = 2;
        cy_.pu = 2;
        cy_.pv = 1;
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 9; i++)
                cy_.net.push_back({cx[i], cy[i], 2.0 * j, cw[i]});
        for (int k = 0; k < NSURF; k++) {
            shape &h = s[k];
            nurbs_surf_init(&h.ns);
            h.ns.order_u = (uint32_t)h.pu + 1;
            h.ns.order_v = (uint32_t)h.pv + 1;
            h.ns.n_u = (uint32_t)h.nu;
            h.ns.n_v = (uint32_t)h.nv;
            h.ns.knots_u = h.ku.data();
            h.ns.knots_v = h.kv.data();
            h.ns.net = h.net.data();
            h.ns.u_range[0] = h.ns.v_range[0] = 0.0;
            h.ns.u_range[1] = h.ns.v_range[1] = 1.0;
            h.ns.flags = k == WAVY ? 0 : NURBS_RATIONAL;
            h.ns.u_lines = h.ns.v_lines = 10;
        }
        /* queries: rows of points at a known height over known feet */
        const int rows = 100, per = NQ / rows;
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < per; c++) {
                double u = (c + 0.5) / per, v = (r + 0.5) / rows;
                if (r % 2)
                    u = 1.0 - u;
                double hgt = 2.0 * uni(rng) - 1.0;
                /* wavy: within the normal tube; sphere, cylinder: anywhere off the axis */
                double th = 2 * M_PI * u;
                vec3 p, wq;
                vec3 d[9];
                nurbs_surf_eval_derivs(&s[WAVY].ns, u, v, 1, d);
                vec3 su = d[2], sv = d[1], n;
                v3_cross(&n, &su, &sv);
                v3_unit(&n);
                double hw = 0.01 * hgt;
                p = vec3{d[0].x + hw * n.x, d[0].y + hw * n.y, d[0].z + hw * n.z};
                s[WAVY].q.push_back(p);
                s[WAVY].want.push_back(std::fabs(hw));
                double phi = M_PI * (0.05 + 0.9 * v) - M_PI / 2, rho = 1.0 + 0.5 * hgt;
                wq = vec3{rho * std::cos(phi) * std::cos(th), rho * std::cos(phi) * std::sin(th), rho * std::sin(phi)};
                s[SPHERE].q.push_back(wq);
                s[SPHERE].want.push_back(std::fabs(rho - 1.0));
                wq = vec3{rho * std::cos(th), rho * std::sin(th), 2.0 * v};
                s[CYL].q.push_back(wq);
                s[CYL].want.push_back(std::fabs(rho - 1.0));
            }
    }
};

shapes &sh()
{
    static shapes s;
    return s;
}

struct check {
    double worst = 0;
    long   fails = 0, wrong = 0;
    void   add(const vec3 &p, const vec3 &foot, double want, int rc)
    {
        double d = std::sqrt((p.x - foot.x) * (p.x - foot.x) + (p.y - foot.y) * (p.y - foot.y) +
                             (p.z - foot.z) * (p.z - foot.z));
        double e = std::fabs(d - want);
        worst = std::fmax(worst, e);
        fails += rc != 0;
        wrong += e > 1e-8;
    }
    void report(benchmark::State &st, const char *name, int n = NQ) const
    {
        st.counters["worst err"] = worst;
        st.counters["fails"] = (double)fails;
        st.counters["wrong"] = (double)wrong;
        char why[160];
        std::snprintf(why, sizeof why, "%ld of %d points not projected, %ld off the known distance (worst %.3g)",
                      fails, n, wrong, worst);
        bench_ratio_checked(st, name, fails == 0 && wrong == 0, why);
    }
};

void ours_run(benchmark::State &st, const char *name, int k, int warm)
{
    shape   &h = sh().s[k];
    surf_obj o;
    std::memset(&o, 0, sizeof o);
    if (surf_init_from_record(&o, SURF_MEM, &h.ns) != 0 || surf_open(&o) != 0)
        std::abort();
    uint32_t nu, nv;
    surf_grid_acquire(&o, 5, 0, 3, 1.0, &nu, &nv);
    check             chk;
    bench_ratio_clock clock;
    for (auto _ : st) {
        chk = check{};
        vec2 uv{0, 0};
        for (int i = 0; i < NQ; i++) {
            vec3 foot;
            /* warm: from the previous foot, at the same tolerance as cold,
            ** afresh from the grid only when that fails */
            int rc = -1;
            if (warm && i)
                rc = surf_project_iterate(&o, &h.q[(size_t)i], nullptr, 0, &uv, &foot, TOL);
            if (rc != 0)
                rc = surf_project_point(&o, &h.q[(size_t)i], nullptr, 0, &uv, &foot, TOL, nullptr);
            chk.add(h.q[(size_t)i], foot, h.want[(size_t)i], rc);
        }
    }
    clock.note(st, name, (double)st.iterations() * NQ);
    surf_grid_release(&o);
    surf_close(&o);
    chk.report(st, name);
    st.SetItemsProcessed(st.iterations() * NQ);
}

void BM_wavy_cold(benchmark::State &st) { ours_run(st, "wavy cold", WAVY, 0); }
void BM_wavy_warm(benchmark::State &st) { ours_run(st, "wavy warm", WAVY, 1); }
void BM_sphere_cold(benchmark::State &st) { ours_run(st, "sphere cold", SPHERE, 0); }
void BM_sphere_warm(benchmark::State &st) { ours_run(st, "sphere warm", SPHERE, 1); }
void BM_cylinder_cold(benchmark::State &st) { ours_run(st, "cylinder cold", CYL, 0); }
void BM_cylinder_warm(benchmark::State &st) { ours_run(st, "cylinder warm", CYL, 1); }
BENCHMARK(BM_wavy_cold);
BENCHMARK(BM_wavy_warm);
BENCHMARK(BM_sphere_cold);
BENCHMARK(BM_sphere_warm);
BENCHMARK(BM_cylinder_cold);
BENCHMARK(BM_cylinder_warm);

#ifdef QX_HAVE_OCCT

Handle(Geom_BSplineSurface) occt_surf(int k)
{
    const shape &h = sh().s[k];
    TColgp_Array2OfPnt   poles(1, h.nu, 1, h.nv);
    TColStd_Array2OfReal weights(1, h.nu, 1, h.nv);
    for (int j = 0; j < h.nv; j++)
        for (int i = 0; i < h.nu; i++) {
            const nurbs_cp &c = h.net[(size_t)j * h.nu + i];
            poles(i + 1, j + 1) = gp_Pnt(c.x, c.y, c.z);
            weights(i + 1, j + 1) = c.w;
        }
    /* distinct knots and multiplicities */
    auto split = [](const std::vector<double> &k, std::vector<double> &v, std::vector<int> &m) {
        for (double t : k) {
            if (!v.empty() && v.back() == t)
                m.back()++;
            else {
                v.push_back(t);
                m.push_back(1);
            }
        }
    };
    std::vector<double> uk, vk;
    std::vector<int>    um, vm;
    split(h.ku, uk, um);
    split(h.kv, vk, vm);
    TColStd_Array1OfReal    U(1, (int)uk.size()), V(1, (int)vk.size());
    TColStd_Array1OfInteger UM(1, (int)um.size()), VM(1, (int)vm.size());
    for (size_t i = 0; i < uk.size(); i++) {
        U((int)i + 1) = uk[i];
        UM((int)i + 1) = um[i];
    }
    for (size_t i = 0; i < vk.size(); i++) {
        V((int)i + 1) = vk[i];
        VM((int)i + 1) = vm[i];
    }
    if (k == WAVY)
        return new Geom_BSplineSurface(poles, U, V, UM, VM, h.pu, h.pv);
    return new Geom_BSplineSurface(poles, weights, U, V, UM, VM, h.pu, h.pv);
}

enum { BUILT, COLD, WARM };

void peer_run(benchmark::State &st, const char *name, int k, int how)
{
    shape                      &h = sh().s[k];
    Handle(Geom_BSplineSurface) s = occt_surf(k);
    GeomAdaptor_Surface         ad(s);
    check                       chk;
    GeomAPI_ProjectPointOnSurf  once;
    Extrema_GenLocateExtPS      near(ad, TOL, TOL);
    if (how != BUILT)
        once.Init(s, 0.0, 1.0, 0.0, 1.0, TOL);
    /* built per point, the peer samples the surface for every point: a
    ** twentieth of the points keeps the run short (a rate alone) */
    int               n = how == BUILT ? NQ / 20 : NQ;
    bench_ratio_clock clock;
    for (auto _ : st) {
        chk = check{};
        double u = 0, v = 0;
        for (int i = 0; i < n; i++) {
            const vec3 &q = h.q[(size_t)i * (NQ / n)];
            gp_Pnt      P(q.x, q.y, q.z);
            vec3        foot{1e300, 0, 0};
            int         rc = -1;
            if (how == WARM && i) {
                /* the peer's own test that what its search found is a
                ** least distance, the other extrema taken afresh */
                near.Perform(P, u, v);
                double nu, nv;
                if (near.IsDone() && (near.Point().Parameter(nu, nv), Extrema_GenLocateExtPS::IsMinDist(P, ad, nu, nv))) {
                    u = nu;
                    v = nv;
                    gp_Pnt f = near.Point().Value();
                    foot = vec3{f.X(), f.Y(), f.Z()};
                    rc = 0;
                }
            }
            if (rc != 0 && how != BUILT) {
                once.Perform(P);
                if (once.NbPoints() > 0) {
                    once.LowerDistanceParameters(u, v);
                    gp_Pnt f = once.NearestPoint();
                    foot = vec3{f.X(), f.Y(), f.Z()};
                    rc = 0;
                }
            } else if (rc != 0) {
                GeomAPI_ProjectPointOnSurf p(P, s, TOL);
                if (p.NbPoints() > 0) {
                    gp_Pnt f = p.NearestPoint();
                    foot = vec3{f.X(), f.Y(), f.Z()};
                    rc = 0;
                }
            }
            chk.add(q, foot, h.want[(size_t)i * (NQ / n)], rc);
        }
    }
    clock.note(st, name, (double)st.iterations() * n);
    chk.report(st, name, n);
    st.SetItemsProcessed(st.iterations() * n);
}

void BM_peer_wavy_built(benchmark::State &st) { peer_run(st, "peer wavy built", WAVY, BUILT); }
void BM_peer_wavy_cold(benchmark::State &st) { peer_run(st, "peer wavy cold", WAVY, COLD); }
void BM_peer_wavy_warm(benchmark::State &st) { peer_run(st, "peer wavy warm", WAVY, WARM); }
void BM_peer_sphere_built(benchmark::State &st) { peer_run(st, "peer sphere built", SPHERE, BUILT); }
void BM_peer_sphere_cold(benchmark::State &st) { peer_run(st, "peer sphere cold", SPHERE, COLD); }
void BM_peer_sphere_warm(benchmark::State &st) { peer_run(st, "peer sphere warm", SPHERE, WARM); }
void BM_peer_cylinder_built(benchmark::State &st) { peer_run(st, "peer cylinder built", CYL, BUILT); }
void BM_peer_cylinder_cold(benchmark::State &st) { peer_run(st, "peer cylinder cold", CYL, COLD); }
void BM_peer_cylinder_warm(benchmark::State &st) { peer_run(st, "peer cylinder warm", CYL, WARM); }
/* projections per second, cold against cold and warm against warm */
const char *const same_work = "the same 10000 points, each foot at its known distance within 1e-8";
const int ratio_pairs = (bench_ratio_pair("wavy cold", "peer wavy cold", same_work),
                         bench_ratio_pair("wavy warm", "peer wavy warm", same_work),
                         bench_ratio_pair("sphere cold", "peer sphere cold", same_work),
                         bench_ratio_pair("sphere warm", "peer sphere warm", same_work),
                         bench_ratio_pair("cylinder cold", "peer cylinder cold", same_work),
                         bench_ratio_pair("cylinder warm", "peer cylinder warm", same_work));
BENCHMARK(BM_peer_wavy_built);
BENCHMARK(BM_peer_wavy_cold);
BENCHMARK(BM_peer_wavy_warm);
BENCHMARK(BM_peer_sphere_built);
BENCHMARK(BM_peer_sphere_cold);
BENCHMARK(BM_peer_sphere_warm);
BENCHMARK(BM_peer_cylinder_built);
BENCHMARK(BM_peer_cylinder_cold);
BENCHMARK(BM_peer_cylinder_warm);

#else
const int no_peer = (std::printf("surf_proj: built without OpenCASCADE (libocct-modeling-algorithms-dev): "
                                 "no projection to compare with\n"),
                     0);
#endif

}   // namespace
