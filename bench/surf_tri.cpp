/*
** surf_tri.cpp -- one surface into triangles. (a) A smooth wavy bicubic
** height field of 100 x 100 spans at two tolerances, against OpenCASCADE's
** incremental mesher on a face of the same surface at the same linear
** deflection (absolute, one thread, angular deflection loose); both meshes
** measured by one deviation check (the height of triangle centroids and
** side midpoints above the field). Counters: triangles and the largest
** deviation over the tolerance. (b) A trimmed surface with a hole cut
** along 200 x 200 parameter lines: triangles per second.
**
** Goals: (a) at least as fast with no more triangles; (b) reported.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_ratio.h"
#include "bench_env.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "display/shade.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "platform/plat.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/surf_attr.h"
#include "surfaces/surf_tri.h"

#ifdef QX_HAVE_OCCT
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Poly_Triangulation.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#endif

namespace {

const int NSPAN = 100, NCP = NSPAN + 3;

/* Knots 0..NSPAN with end multiplicity 4; control points at the knot
** averages, so that x = u and y = v. */
std::vector<double> knots()
{
    std::vector<double> k(4, 0.0);
    for (int i = 1; i < NSPAN; i++)
        k.push_back(i);
    for (int i = 0; i < 4; i++)
        k.push_back(NSPAN);
    return k;
}

double height(double x, double y) { return 1.5 * std::sin(0.2 * x) * std::cos(0.17 * y); }

struct field {
    std::vector<double> k = knots();
    uint32_t entity = 0, trimmed = 0;
    surf_obj obj{};

    field()
    {
        bench_headless_up();
        cfg_settings()->data_kb = 16384;
        if (db_open() != 0 || shade_init(0) != 0)
            std::abort();
        entity = store(NCP, k);
        std::vector<double> k10 = {0, 0, 0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100, 100, 100};
        trimmed = store(13, k10);
        hole(trimmed);
        if (surf_load_at(&obj, entity) != 0 || surf_open(&obj) != 0)
            std::abort();
    }

    uint32_t store(int n, const std::vector<double> &K)
    {
        nurbs_surf s;
        nurbs_surf_init(&s);
        nurbs_surf_alloc(&s, (uint32_t)n, (uint32_t)n, 4, 4);
        s.order_u = s.order_v = 4;
        s.n_u = s.n_v = (uint32_t)n;
        std::memcpy(s.knots_u, K.data(), K.size() * sizeof(double));
        std::memcpy(s.knots_v, K.data(), K.size() * sizeof(double));
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                double x = (K[i + 1] + K[i + 2] + K[i + 3]) / 3, y = (K[j + 1] + K[j + 2] + K[j + 3]) / 3;
                s.net[j * n + i] = {x, y, height(x, y), 1};
            }
        s.u_range[0] = s.v_range[0] = 0;
        s.u_range[1] = s.v_range[1] = NSPAN;
        uint32_t e = 0;
        if (nurbs_surf_store(&s, 0, &e, nullptr) != 0)
            std::abort();
        nurbs_surf_free(&s);
        return e;
    }

    /* A round hole as one closed stored curve with its table of (u, v). */
    void hole(uint32_t surf)
    {
        double kn[4] = {0, 0, 1, 1};
        nurbs_cp cps[2] = {{0, 0, 0, 1}, {1, 0, 0, 1}};
        nurbs_curve c{};
        c.order = c.n = 2;
        c.t1 = 1;
        c.knots = kn;
        c.cps = cps;
        ent_header attr{12, 1, 0, 1, 0};
        uint32_t off = 0;
        if (nurbs_curve_store_attr(&c, &attr, 0, &off, nullptr) != 0)
            std::abort();
        const int N = 64;
        curve_link_head h{};
        h.n = N + 1;
        h.owner[0] = surf;
        h.code = 16 | 2;   /* closed, the chain's end */
        h.s0 = 0;
        h.f0 = 0;
        h.s1 = N - 1;
        h.f1 = 1;
        uint32_t end = db_end();
        ent_put(end, &h, sizeof h);
        uint32_t at = end + sizeof h;
        for (int i = 0; i <= N; i++) {
            double a = -2 * M_PI * i / N;
            float e[4] = {(float)(50 + 30 * std::cos(a)), (float)(50 + 25 * std::sin(a)), 0, 0};
            ent_put(at, e, 16);
            at += 16;
        }
        db_set_end(at);
        ent_header hh;
        ent_header_get(&hh, off);
        hh.flags |= ENT_HAS_LINK;
        ent_header_put(off, &hh);
        surf_attr_set(surf, off);
    }
};

field &fld()
{
    static field f;
    return f;
}

/* The largest height of centroids and side midpoints above the field. */
double dev_of(const std::vector<vec3> &tris)
{
    double worst = 0;
    auto at = [&](const vec3 &p) {
        vec2 uv = {std::fmin(std::fmax(p.x, 0.0), NSPAN), std::fmin(std::fmax(p.y, 0.0), NSPAN)};
        vec3 q;
        surf_eval(&fld().obj, SURF_Q_POINT, &uv, &q);
        worst = std::fmax(worst, std::fabs(q.z - p.z));
    };
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        const vec3 &a = tris[t], &b = tris[t + 1], &c = tris[t + 2];
        at({(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3});
        at({(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2});
        at({(b.x + c.x) / 2, (b.y + c.y) / 2, (b.z + c.z) / 2});
        at({(c.x + a.x) / 2, (c.y + a.y) / 2, (c.z + a.z) / 2});
    }
    return worst;
}

std::vector<vec3> *shade_corners;

std::vector<vec3> ours_triangles()
{
    std::vector<vec3> out;
    shade_corners = &out;
    shade_each_tri([](uint32_t, uint32_t, uint32_t, const mesh_vertex *a, const mesh_vertex *b,
                      const mesh_vertex *c, int) {
        for (const mesh_vertex *v : {a, b, c})
            shade_corners->push_back({v->pt[0], v->pt[1], v->pt[2]});
        return 0;
    });
    return out;
}

void BM_ours(benchmark::State &st, double tol)
{
    field &f = fld();
    for (auto _ : st) {
        shade_reset();
        if (surf_triangulate(&f.obj, 3, tol, nullptr) != 0)
            st.SkipWithError("triangulation failed");
    }
    st.counters["tris"] = shade_tri_count();
    st.counters["dev/tol"] = dev_of(ours_triangles()) / tol;
    bench_ratio_within(st, "ours " + std::to_string(tol), st.counters["dev/tol"], 1, "no mesh",
                       "the triangles part from the surface by (over the tolerance)");
}

#ifdef QX_HAVE_OCCT
/* The peer at deflection tol / slack: its meshes stray past the deflection
** it is given, so the fair pair is the peer at the deflection that passes
** the same check as ours. */
void BM_peer(benchmark::State &st, double tol, double slack)
{
    field &f = fld();
    TColgp_Array2OfPnt poles(1, NCP, 1, NCP);
    for (int j = 0; j < NCP; j++)
        for (int i = 0; i < NCP; i++) {
            double x = (f.k[i + 1] + f.k[i + 2] + f.k[i + 3]) / 3, y = (f.k[j + 1] + f.k[j + 2] + f.k[j + 3]) / 3;
            poles(i + 1, j + 1) = gp_Pnt(x, y, height(x, y));
        }
    TColStd_Array1OfReal kv(1, NSPAN + 1);
    TColStd_Array1OfInteger mv(1, NSPAN + 1);
    for (int i = 0; i <= NSPAN; i++) {
        kv(i + 1) = i;
        mv(i + 1) = i == 0 || i == NSPAN ? 4 : 1;
    }
    Handle(Geom_BSplineSurface) s = new Geom_BSplineSurface(poles, kv, kv, mv, mv, 3, 3);
    size_t tris = 0;
    std::vector<vec3> corners;
    for (auto _ : st) {
        TopoDS_Face face = BRepBuilderAPI_MakeFace(s, 1e-7);
        BRepMesh_IncrementalMesh mesh(face, tol / slack, Standard_False, 1.0, Standard_False);
        TopLoc_Location loc;
        Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(face, loc);
        tris = t.IsNull() ? 0 : (size_t)t->NbTriangles();
        if (st.iterations() == 0 || corners.empty()) {
            corners.clear();
            for (int k = 1; !t.IsNull() && k <= t->NbTriangles(); k++) {
                int a, b, c;
                t->Triangle(k).Get(a, b, c);
                for (int n : {a, b, c}) {
                    gp_Pnt p = t->Node(n);
                    corners.push_back({p.X(), p.Y(), p.Z()});
                }
            }
        }
    }
    st.counters["tris"] = (double)tris;
    st.counters["dev/tol"] = dev_of(corners) / tol;
}
#endif

/* (b): the trimmed surface along 200 x 200 parameter lines. */
void BM_trimmed_200(benchmark::State &st)
{
    field &f = fld();
    surf_obj o{};
    if (surf_load_at(&o, f.trimmed) != 0 || surf_open(&o) != 0)
        std::abort();
    std::vector<double> u(200);
    for (int i = 0; i < 200; i++)
        u[i] = NSPAN * i / 199.0;
    size_t tris = 0;
    for (auto _ : st) {
        shade_reset();
        if (surf_triangulate_trimmed(&o, 200, 200, u.data(), u.data(), nullptr) != 0)
            st.SkipWithError("triangulation failed");
        tris += shade_tri_count();
    }
    st.counters["tris"] = shade_tri_count();
    bench_ratio_recorded(st, "trimmed", "the triangles", shade_tri_count(), 61068);
    st.SetItemsProcessed((int64_t)tris);
    surf_close(&o);
}

}  // namespace

BENCHMARK_CAPTURE(BM_ours, tol_1e_2, 1e-2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ours, tol_1e_3, 1e-3)->Unit(benchmark::kMillisecond);
#ifdef QX_HAVE_OCCT
BENCHMARK_CAPTURE(BM_peer, tol_1e_2, 1e-2, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_peer, tol_1e_3, 1e-3, 1.0)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(1));
BENCHMARK_CAPTURE(BM_peer, tol_1e_2_passing, 1e-2, 1.1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_trimmed_200)->Unit(benchmark::kMillisecond);
