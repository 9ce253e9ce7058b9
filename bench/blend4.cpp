/*
** blend4.cpp -- a blend over four surface edges refined at 0.5 degrees
** beside the same blend unrefined. The neighbours are the patches around
** the middle ninth of a wavy bicubic: the strips are that patch's blossoms,
** so the neighbours meet the hole with one tangent plane at every corner.
** Before timing, each way's net and its largest normal angle against the
** patch (200 stations an edge) are printed once. With OpenCASCADE installed
** the Coons blend of four curves is set beside its Coons-style filling of
** the same curves and the largest distance between them printed.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "bench_ratio.h"
#include "curves/n_edge.h"
#include "curves/n_pair.h"
#include "curves/n_util.h"
#include "framework/mem.h"
#include "surfaces/scblend.h"
#include "../tests/surfaces/blend4/patch.h"

#ifdef QX_HAVE_OCCT
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <GeomFill_BSplineCurves.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#endif

namespace {

constexpr double ANGLE = 0.5 * std::numbers::pi / 180.0;

patch P;

void patch_up()
{
    const double z[4][4] = {{0, .3, .1, 0}, {.2, 1.1, .6, .3}, {.1, .4, 1.3, .2}, {0, .2, .3, .1}};
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            P.net[j][i] = nurbs_cp{i / 3.0, j / 3.0, z[j][i], 1};
}

void side_strip(int k, nurbs_curve_pair *p)
{
    nurbs_curve_pair_alloc(p, 4, 4);
    p->order = 4;
    p->n     = 4;
    p->t0    = 0;
    p->t1    = 1;
    for (int i = 0; i < 8; i++)
        p->knots[i] = i < 4 ? 0 : 1;
    side_rows(P, k, p->cps, p->cps2);
}

vec3 unit_normal(const nurbs_surf *S, double su, double sv)
{
    vec3   D[4];
    double u = S->u_range[0] + su * (S->u_range[1] - S->u_range[0]);
    double v = S->v_range[0] + sv * (S->v_range[1] - S->v_range[0]);
    nurbs_surf_eval_derivs(S, u, v, 1, D);
    vec3   n = {D[2].y * D[1].z - D[2].z * D[1].y, D[2].z * D[1].x - D[2].x * D[1].z,
                D[2].x * D[1].y - D[2].y * D[1].x};
    double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return vec3{n.x / l, n.y / l, n.z / l};
}

/* Largest angle (degrees) between the blend's normals and the patch's at
** 200 stations along each side. */
double normal_angle(const nurbs_surf *S)
{
    nurbs_surf whole;
    nurbs_surf_init(&whole);
    nurbs_surf_alloc(&whole, 4, 4, 4, 4);
    whole.order_u = whole.order_v = 4;
    whole.n_u = whole.n_v = 4;
    for (int i = 0; i < 8; i++)
        whole.knots_u[i] = whole.knots_v[i] = i < 4 ? 0 : 1;
    whole.u_range[1] = whole.v_range[1] = 1;
    std::memcpy(whole.net, P.net, sizeof P.net);
    double worst = 0;
    for (int k = 0; k < 4; k++)
        for (int m = 0; m < 200; m++) {
            double t = (m + 0.5) / 200, su = k == 1 ? 0 : k == 3 ? 1 : t, sv = k == 0 ? 0 : k == 2 ? 1 : t;
            vec3   a = unit_normal(S, su, sv), b = unit_normal(&whole, A3 + su / 3, A3 + sv / 3);
            double c = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z);
            worst    = std::max(worst, std::acos(std::min(1.0, c)) * 180 / std::numbers::pi);
        }
    nurbs_surf_free(&whole);
    return worst;
}

/* The blend unrefined (angle < 0) or refined at the angle; its net in out. */
int blend(double angle, nurbs_surf *out)
{
    nurbs_curve_pair s[4], cp[4];
    std::memset(cp, 0, sizeof cp);
    for (int k = 0; k < 4; k++)
        side_strip(k, &s[k]);
    int rc = blend_orient_pair_loop(s) == 0 && blend4_pairs_net(s, out) == 0 &&
                     blend_pairs_prepare(out, s, cp) == 0
                 ? 0
                 : -1;
    if (rc == 0 && angle >= 0)
        blend_pairs_refine(out, cp, angle);
    for (int k = 0; k < 4; k++) {
        nurbs_curve_pair_free(&s[k]);
        nurbs_curve_pair_free(&cp[k]);
    }
    return rc;
}

#ifdef QX_HAVE_OCCT
Handle(Geom_BSplineCurve) occt_curve(const nurbs_curve &c)
{
    TColgp_Array1OfPnt poles(1, (int)c.n);
    for (uint32_t i = 0; i < c.n; i++)
        poles.SetValue((int)i + 1, gp_Pnt(c.cps[i].x, c.cps[i].y, c.cps[i].z));
    std::vector<double> k;
    std::vector<int>    m;
    for (uint32_t i = 0; i < c.n + c.order; i++)
        if (!k.empty() && c.knots[i] == k.back())
            m.back()++;
        else
            k.push_back(c.knots[i]), m.push_back(1);
    TColStd_Array1OfReal    kk(1, (int)k.size());
    TColStd_Array1OfInteger mm(1, (int)m.size());
    for (size_t i = 0; i < k.size(); i++)
        kk.SetValue((int)i + 1, k[i]), mm.SetValue((int)i + 1, m[i]);
    return new Geom_BSplineCurve(poles, kk, mm, (int)c.order - 1);
}

/* The Coons blend of the patch's hole sides (as curves) against the
** Coons-style filling of the same four curves: the largest distance of
** 41 x 41 blend points from the filling. */
void occt_compare()
{
    nurbs_curve c[4];
    for (int k = 0; k < 4; k++) {
        nurbs_curve_pair p;
        side_strip(k, &p);
        nurbs_curve_init(&c[k]);
        (void)nurbs_alloc_from_pair(&c[k], &p, 0);
        nurbs_curve_pair_free(&p);
    }
    nurbs_surf S;
    nurbs_surf_init(&S);
    if (blend_orient_loop(c) != 0 || blend_coons(c, &S) != 0) {
        std::printf("Coons blend failed\n");
        return;
    }
    /* the filling's order: first, second, third, fourth side around */
    nurbs_curve r2, r1;
    nurbs_curve_copy(&r2, &c[2]);
    nurbs_curve_copy(&r1, &c[1]);
    nurbs_curve_reverse(&r2);
    nurbs_curve_reverse(&r1);
    GeomFill_BSplineCurves fill(occt_curve(c[0]), occt_curve(c[3]), occt_curve(r2), occt_curve(r1),
                                GeomFill_CoonsStyle);
    Handle(Geom_BSplineSurface) F = fill.Surface();
    double worst = 0;
    for (int i = 0; i <= 40; i++)
        for (int j = 0; j <= 40; j++) {
            vec3 q[1];
            nurbs_surf_eval_derivs(&S, S.u_range[0] + (S.u_range[1] - S.u_range[0]) * i / 40,
                                   S.v_range[0] + (S.v_range[1] - S.v_range[0]) * j / 40, 0, q);
            GeomAPI_ProjectPointOnSurf pr(gp_Pnt(q[0].x, q[0].y, q[0].z), F);
            if (pr.NbPoints() > 0)
                worst = std::max(worst, pr.LowerDistance());
        }
    std::printf("Coons blend beside the Coons-style filling of the same curves: largest distance %.3g "
                "(patch side 1/3)\n",
                worst);
    nurbs_surf_free(&S);
    for (auto &x : c)
        nurbs_curve_free(&x);
    nurbs_curve_free(&r1);
    nurbs_curve_free(&r2);
}
#endif

/* What each way made, found once before timing: its result, its net's
** points and its largest normal angle against the patch, in degrees. */
struct made {
    int rc;
    double points, angle;
};
made made_by[2];

void bench_up()
{
    static bool once = [] {
        mem_init();
        patch_up();
        for (int k = 0; k < 2; k++) {
            const double a = k ? ANGLE : -1.0;
            nurbs_surf S;
            nurbs_surf_init(&S);
            int rc = blend(a, &S);
            made_by[k] = {rc, (double)S.n_u * S.n_v, normal_angle(&S)};
            std::printf("%s: result %d, net %u x %u, largest normal angle %.4f deg\n",
                        a < 0 ? "unrefined" : "refined at 0.5 deg", rc, S.n_u, S.n_v, made_by[k].angle);
            nurbs_surf_free(&S);
        }
#ifdef QX_HAVE_OCCT
        occt_compare();
#endif
        return true;
    }();
    (void)once;
}

void BM_blend4(benchmark::State &state)
{
    bench_up();
    double angle = state.range(0) ? ANGLE : -1.0;
    for (auto _ : state) {
        nurbs_surf S;
        nurbs_surf_init(&S);
        benchmark::DoNotOptimize(blend(angle, &S));
        state.counters["points"] = (double)S.n_u * S.n_v;
        nurbs_surf_free(&S);
    }
    /* made, the refined blend within its angle, the nets as recorded */
    const made &m = made_by[state.range(0)];
    const std::string name = state.range(0) ? "refined" : "unrefined";
    bench_ratio_checked(state, name, m.rc == 0, "the blend failed");
    if (state.range(0))
        bench_ratio_checked(state, name, m.angle <= 0.5 + 1e-9,
                            "the refined blend's normals part by more than 0.5 deg");
    bench_ratio_recorded(state, name, "the net's points", m.points, state.range(0) ? 32 : 16);
}

}  // namespace

/* 0: unrefined, 1: refined at 0.5 degrees */
BENCHMARK(BM_blend4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
