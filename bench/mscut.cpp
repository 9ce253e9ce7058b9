/*
** mscut.cpp -- sections of a mould: 200 parallel upright planes across 30
** bicubic patches (6 x 5, edges shared), the curves stored as entities.
** When OpenCASCADE is installed, its surface/surface intersection cuts
** every patch with every plane at the same tolerance in the same run.
** Both results pass the same checks: every point's distance from its
** plane and from the mould (the patches are graphs over x, y), and the
** pieces against the patches the planes cross. Each side is run and
** checked once before its clock, failing its row unless it gives a piece
** for every patch a plane crosses and every point lies within the
** tolerance of its plane and of the mould; both are timed in thread CPU
** seconds. Ours also stores its curves as entities, which the peer does not.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_check.h"
#include "bench_env.h"
#include "bench_ratio.h"
#include "curves/isect_curve.h"
#include "curves/n_util.h"
#include "display/math_consts.h"
#include "machining/mscut.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/ssi.h"
#include "surfaces/surf.h"

#ifdef QX_HAVE_OCCT
#include <GeomAPI_IntSS.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Plane.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#endif

namespace {

const int PX = 6, PY = 5, C = 7;   /* patches across, control points a patch side (4 spans) */
const int PLANES = 200;
const double TOL = 0.001;
const double GREV[C] = {0, 1.0 / 12, 0.25, 0.5, 0.75, 11.0 / 12, 1};   /* x(u) = u */
const double KN[C + 4] = {0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1};

double height(double x, double y)
{
    return 0.6 * std::sin(0.9 * x + 0.3) * std::cos(0.7 * y) + 0.25 * std::cos(1.7 * y + 0.4 * x) -
           0.05 * (x - 3) * (x - 3);
}

struct mould {
    std::vector<std::vector<nurbs_cp>> net;
    std::vector<nurbs_surf> ns;
    std::vector<surf_obj>   obj;
    std::vector<uint32_t>   ents;
    std::vector<double>     k;
    vec3 d, n, start, step;

    mould()
    {
        bench_headless_up(262144, 4096, true);
        math_consts_init();
        k.assign(KN, KN + C + 4);
        net.resize(PX * PY);
        ns.resize(PX * PY);
        obj.resize(PX * PY);
        for (int b = 0; b < PY; b++)
            for (int a = 0; a < PX; a++) {
                size_t p = (size_t)(b * PX + a);
                for (int j = 0; j < C; j++)
                    for (int i = 0; i < C; i++) {
                        double x = a + GREV[i], y = b + GREV[j];
                        net[p].push_back({x, y, height(x, y), 1.0});
                    }
                nurbs_surf &s = ns[p];
                std::memset(&s, 0, sizeof s);
                s.order_u = s.order_v = 4;
                s.n_u = s.n_v = C;
                s.knots_u = s.knots_v = k.data();
                s.net = net[p].data();
                s.u_range[1] = s.v_range[1] = 1.0;
                s.u_lines = s.v_lines = 5;
                uint32_t off = 0;
                if (nurbs_surf_store(&s, 0, &off, nullptr) != 0)
                    std::abort();
                ents.push_back(off);
                std::memset(&obj[p], 0, sizeof obj[p]);
                if (surf_init_from_record(&obj[p], SURF_MEM, &s) != 0 || surf_open(&obj[p]) != 0)
                    std::abort();
            }
        /* planes upright along d, stepped along n over the whole mould */
        const double th = 0.35;
        d = {std::cos(th), std::sin(th), 0};
        n = {std::sin(th), -std::cos(th), 0};
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (double x : {0.0, (double)PX})
            for (double y : {0.0, (double)PY}) {
                lo = std::fmin(lo, n.x * x + n.y * y);
                hi = std::fmax(hi, n.x * x + n.y * y);
            }
        double h = (hi - lo) / (PLANES + 1);
        start = {n.x * (lo + h), n.y * (lo + h), 0};
        step = {n.x * h, n.y * h, 0};
    }

    /* Patches whose square plane k crosses. */
    int crossed(int k) const
    {
        double c = n.x * (start.x + k * step.x) + n.y * (start.y + k * step.y);
        int m = 0;
        for (int b = 0; b < PY; b++)
            for (int a = 0; a < PX; a++) {
                double lo = HUGE_VAL, hi = -HUGE_VAL;
                for (int q = 0; q < 4; q++) {
                    double v = n.x * (a + (q & 1)) + n.y * (b + (q >> 1));
                    lo = std::fmin(lo, v);
                    hi = std::fmax(hi, v);
                }
                m += lo < c && c < hi;
            }
        return m;
    }

    /* Offsets of p from the nearest plane of the family and from the mould. */
    void off(const vec3 &p, double *plane, double *surf)
    {
        double c = n.x * p.x + n.y * p.y - (n.x * start.x + n.y * start.y);
        double kk = std::round(c / (n.x * step.x + n.y * step.y));
        *plane = std::fabs(c - kk * (n.x * step.x + n.y * step.y));
        int a = (int)std::fmin(std::fmax(std::floor(p.x), 0), PX - 1);
        int b = (int)std::fmin(std::fmax(std::floor(p.y), 0), PY - 1);
        vec2 uv{std::fmin(std::fmax(p.x - a, 0), 1), std::fmin(std::fmax(p.y - b, 0), 1)};
        vec3 q;
        surf_eval(&obj[(size_t)(b * PX + a)], SURF_Q_POINT, &uv, &q);
        *surf = std::fabs(q.z - p.z);
    }
};

mould &M()
{
    static mould m;
    return m;
}

std::vector<std::vector<vec3>> got;

int keep_and_store(surf_obj *a, surf_obj *b)
{
    std::vector<vec3> c;
    for (uint32_t i = 0; i < ssi_rec_count(); i++)
        c.push_back(ssi_rec_at(i)->point);
    got.push_back(c);
    return curve_isect_to_entities(a, b, nullptr);
}

const char *const same_work = "the same 30 patches by the same 200 planes at tolerance 1e-3 (ours also stores "
                              "the curves); a piece for every patch a plane crosses, every point within 1e-3 "
                              "of its plane and the mould";

/* The counters of a side's pieces, and "" or what fails its check. */
std::string report(benchmark::State &st, const std::vector<std::vector<vec3>> &pieces, int want)
{
    double wp = 0, ws = 0;
    long pts = 0;
    for (auto &c : pieces)
        for (auto &p : c) {
            double a, b;
            M().off(p, &a, &b);
            wp = std::fmax(wp, a);
            ws = std::fmax(ws, b);
            pts++;
        }
    st.counters["pieces"] = (double)pieces.size();
    st.counters["pieces wanted"] = (double)want;
    st.counters["points"] = (double)pts;
    st.counters["off plane / tol"] = wp / TOL;
    st.counters["off mould / tol"] = ws / TOL;
    char why[128] = "";
    if ((int)pieces.size() != want || !(wp <= TOL) || !(ws <= TOL))
        std::snprintf(why, sizeof why, "%zu pieces (wanted %d), a point %.3g off its plane, %.3g off the mould",
                      pieces.size(), want, wp, ws);
    return why;
}

int wanted()
{
    int w = 0;
    for (int k = 0; k < PLANES; k++)
        w += M().crossed(k);
    return w;
}

void BM_ours(benchmark::State &st)
{
    mould &m = M();
    ssi_conv saved = ssi_conv_fns;
    ssi_conv_fns.curves = keep_and_store;
    view_rec v;
    std::memset(&v, 0, sizeof v);
    vec3 x{1, 0, 0}, y{0, 1, 0};
    view_from_dirs(&v, &x, &y);
    mscut_result r{};
    got.clear();
    if (mscut_planes(m.ents.data(), (uint32_t)m.ents.size(), &m.start, &m.d, &m.step, &v, TOL, &r) != 0)
        got.clear();
    std::string why = report(st, got, wanted());
    bench_ratio_checked(st, "sections", why.empty(), why.c_str());
    bench_ratio_clock clock;
    for (auto _ : st) {
        got.clear();
        if (mscut_planes(m.ents.data(), (uint32_t)m.ents.size(), &m.start, &m.d, &m.step, &v, TOL, &r) != 0)
            st.SkipWithError("no run");
    }
    clock.note(st, "sections", (double)st.iterations());
    ssi_conv_fns = saved;
    st.counters["planes"] = r.planes;
    st.counters["crossings"] = (double)r.crossings;
}
BENCHMARK(BM_ours)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(4));

#ifdef QX_HAVE_OCCT

Handle(Geom_BSplineSurface) peer_surf(size_t p)
{
    mould &m = M();
    TColgp_Array2OfPnt      poles(1, C, 1, C);
    TColStd_Array1OfReal    U(1, 5);
    TColStd_Array1OfInteger K(1, 5);
    for (int j = 0; j < C; j++)
        for (int i = 0; i < C; i++) {
            const nurbs_cp &c = m.net[p][(size_t)(j * C + i)];
            poles(i + 1, j + 1) = gp_Pnt(c.x, c.y, c.z);
        }
    for (int i = 0; i <= 4; i++) {
        U(i + 1) = i / 4.0;
        K(i + 1) = i == 0 || i == 4 ? 4 : 1;
    }
    return new Geom_BSplineSurface(poles, U, U, K, K, 3, 3);
}

void BM_peer(benchmark::State &st)
{
    mould &m = M();
    std::vector<Handle(Geom_BSplineSurface)> s;
    for (size_t p = 0; p < m.ns.size(); p++)
        s.push_back(peer_surf(p));
    std::vector<std::vector<vec3>> br;
    int met = 0;
    auto run = [&] {
        br.clear();
        met = 0;
        for (int k = 0; k < PLANES; k++) {
            gp_Pnt o(m.start.x + k * m.step.x, m.start.y + k * m.step.y, 0);
            Handle(Geom_Plane) pl = new Geom_Plane(o, gp_Dir(m.n.x, m.n.y, m.n.z));
            for (auto &h : s) {
                GeomAPI_IntSS x(pl, h, TOL);
                if (!x.IsDone())
                    continue;
                met += x.NbLines() > 0;
                for (int i = 1; i <= x.NbLines(); i++) {
                    Handle(Geom_Curve) c = x.Line(i);
                    std::vector<vec3> pts;
                    for (int q = 0; q <= 50; q++) {
                        double t = c->FirstParameter() + (c->LastParameter() - c->FirstParameter()) * q / 50;
                        gp_Pnt g = c->Value(t);
                        pts.push_back({g.X(), g.Y(), g.Z()});
                    }
                    br.push_back(pts);
                }
            }
        }
    };
    run();
    std::string why = report(st, br, wanted());
    bench_ratio_checked(st, "peer sections", why.empty(), why.c_str());
    bench_ratio_clock clock;
    for (auto _ : st)
        run();
    clock.note(st, "peer sections", (double)st.iterations());
    st.counters["patch/plane pairs met"] = met;
}
BENCHMARK(BM_peer)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(2));
const int paired = bench_ratio_pair("sections", "peer sections", same_work);

#endif

}   // namespace
