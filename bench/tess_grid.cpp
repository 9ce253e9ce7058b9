/*
** tess_grid.cpp -- the tool reference mesh of a wavy bicubic of 100 x 100
** spans (zero tool, tolerance 1e-3 and 1e-4 of its size) against a uniform
** parameter grid, the coarsest that passes the same deviation check, and,
** where its development files are installed, against OpenCASCADE's
** BRepMesh_IncrementalMesh on a face of the same surface (the same linear
** deflection, angular 7.5 degrees, one thread). Each mesh is checked the
** same way: at every facet's centroid and edge midpoints the facet's height
** is compared with the surface's height above that point (times the
** normal's vertical part: the distance from the surface).
** Goals: no more facets than the uniform grid, no more time per facet
** than BRepMesh.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_ratio.h"
#include "bench_env.h"
#include "curves/n_util.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/tess.h"
#include "surfaces/tess_mesh.h"
#include "toolpath/tool_axis.h"
#include "toolpath/toolinfo.h"

#ifdef QX_HAVE_OCCT
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Poly_Triangulation.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopoDS_Face.hxx>
#endif

namespace {

constexpr int SPANS = 100;

double wave(double x, double y) { return 0.05 * std::sin(6.3 * x) * std::cos(4.1 * y); }

/* The surface over the unit square, kept for the check and the peer. */
struct wavy {
    nurbs_surf s;
    uint32_t entity = 0;
    std::vector<double> x_of_u;   /* x at u = k / TABLE x SPANS: also y of v */
};
constexpr int TABLE = 200000;

wavy &surface()
{
    static wavy w;
    static bool made = false;
    if (made)
        return w;
    int area[4];
    bench_design_up(640, 480, 65536, 4096, nullptr, area);
    nurbs_surf_init(&w.s);
    uint32_t c = SPANS + 3;
    nurbs_surf_alloc(&w.s, c, c, 4, 4);
    w.s.order_u = w.s.order_v = 4;
    w.s.n_u = w.s.n_v = c;
    for (uint32_t i = 0; i < c + 4; i++)
        w.s.knots_u[i] = w.s.knots_v[i] = std::clamp((double)i - 3, 0.0, (double)SPANS);
    for (uint32_t j = 0; j < c; j++)
        for (uint32_t i = 0; i < c; i++) {
            double x = (double)i / (c - 1), y = (double)j / (c - 1);
            w.s.net[j * c + i] = nurbs_cp{x, y, wave(x, y), 1};
        }
    w.s.u_range[0] = w.s.v_range[0] = 0;
    w.s.u_range[1] = w.s.v_range[1] = SPANS;
    nurbs_surf copy;
    nurbs_surf_init(&copy);
    nurbs_surf_alloc(&copy, c, c, 4, 4);
    copy.order_u = copy.order_v = 4;
    copy.n_u = copy.n_v = c;
    std::memcpy(copy.knots_u, w.s.knots_u, sizeof(double) * (c + 4));
    std::memcpy(copy.knots_v, w.s.knots_v, sizeof(double) * (c + 4));
    std::memcpy(copy.net, w.s.net, sizeof(nurbs_cp) * c * c);
    copy.u_range[1] = copy.v_range[1] = SPANS;
    if (nurbs_surf_store(&copy, 0, &w.entity, nullptr) != 0)
        std::abort();
    nurbs_surf_free(&copy);
    /* x depends on u alone (and y on v alone, the same way) */
    w.x_of_u.resize(TABLE + 1);
    for (int k = 0; k <= TABLE; k++) {
        vec3 p[1];
        nurbs_surf_eval_derivs(&w.s, (double)k * SPANS / TABLE, 0, 0, p);
        w.x_of_u[(size_t)k] = p[0].x;
    }
    made = true;
    return w;
}

/* The parameter of a coordinate: the table inverted, one secant step. */
double param_of(const wavy &w, double x)
{
    const std::vector<double> &t = w.x_of_u;
    size_t k = (size_t)(std::upper_bound(t.begin(), t.end(), x) - t.begin());
    k = std::clamp<size_t>(k, 1, t.size() - 1);
    double f = (x - t[k - 1]) / (t[k] - t[k - 1]);
    return ((double)(k - 1) + f) * SPANS / TABLE;
}

/* The surface's height above (x, y) and the vertical part of its unit
** normal there: a height difference d is a distance d |nz| from the
** surface, to first order. */
double surface_z(const wavy &w, double x, double y, double *nz)
{
    vec3 p[4];
    nurbs_surf_eval_derivs(&w.s, param_of(w, x), param_of(w, y), 1, p);
    const vec3 &sv = p[1], &su = p[2];
    vec3 n{su.y * sv.z - su.z * sv.y, su.z * sv.x - su.x * sv.z, su.x * sv.y - su.y * sv.x};
    *nz = std::fabs(n.z) / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return p[0].z;
}

/* The largest height deviation at the facets' centroids and edge midpoints;
** facets standing on edge in the view from above are passed over. */
double deviation(const wavy &w, const std::vector<vec3> &tri)
{
    double worst = 0;
    for (size_t i = 0; i + 2 < tri.size(); i += 3) {
        const vec3 &a = tri[i], &b = tri[i + 1], &c = tri[i + 2];
        double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        if (std::fabs(det) < 1e-14)
            continue;
        const double bary[4][3] = {{1 / 3.0, 1 / 3.0, 1 / 3.0}, {0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}};
        for (const auto &k : bary) {
            double x = k[0] * a.x + k[1] * b.x + k[2] * c.x, y = k[0] * a.y + k[1] * b.y + k[2] * c.y;
            double z = k[0] * a.z + k[1] * b.z + k[2] * c.z;
            if (x < 0 || x > 1 || y < 0 || y > 1)
                continue;
            double nz;
            double zs = surface_z(w, x, y, &nz);
            worst = std::max(worst, std::fabs(z - zs) * nz);
        }
    }
    return worst;
}

std::vector<vec3> corners(tess_mesh *m)
{
    std::vector<vec3> out;
    out.reserve((size_t)m->nfacets * 3);
    for (uint32_t i = 0; i < m->nfacets; i++) {
        tess_facet *f = tess_mesh_facet(m, i);
        for (const tess_point *p : {f->a, f->b, f->c})
            out.push_back({p->x, p->y, p->z});
    }
    return out;
}

double tol_of(const benchmark::State &st) { return st.range(0) == 3 ? 1e-3 : 1e-4; }

struct made {
    tess_mesh *mesh;
    double seconds;
};

made ours(double tol)
{
    wavy &w = surface();
    vec3 z{0, 0, 1};
    tool_axis_set(&z, nullptr);
    view_rec top{};
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(top.rot, id, sizeof id);
    tool_rec zero{};
    tess_mesh *m = tess_mesh_new(10000000, 0, 0);
    surf_obj obj{};
    if (surf_load_at(&obj, w.entity) != 0 || surf_open(&obj) != 0)
        std::abort();
    auto t0 = std::chrono::steady_clock::now();
    if (tess_surface(m, &obj, &zero, &top, &z, tol, 0, 0) != 0)
        std::abort();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    surf_close(&obj);
    return {m, s};
}

/* An n x n parameter grid of the surface object, points and normals
** evaluated, two facets a cell. */
made grid(int n)
{
    wavy &w = surface();
    tess_mesh *m = tess_mesh_new(2u * (uint32_t)(n + 1) * (uint32_t)(n + 1) + 16, 0, 0);
    surf_obj obj{};
    if (surf_load_at(&obj, w.entity) != 0 || surf_open(&obj) != 0)
        std::abort();
    auto t0 = std::chrono::steady_clock::now();
    std::vector<tess_point *> row((size_t)(n + 1) * (n + 1));
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++) {
            vec2 uv{(double)SPANS * i / n, (double)SPANS * j / n};
            vec3 p, nn;
            surf_eval(&obj, SURF_Q_POINT, &uv, &p);
            surf_eval(&obj, SURF_Q_NORMAL, &uv, &nn);
            row[(size_t)j * (n + 1) + i] = tess_mesh_add_point(m, &p, &nn);
        }
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            tess_point *a = row[(size_t)j * (n + 1) + i], *b = row[(size_t)j * (n + 1) + i + 1];
            tess_point *c = row[(size_t)(j + 1) * (n + 1) + i + 1], *d = row[(size_t)(j + 1) * (n + 1) + i];
            tess_point *f1[3] = {a, b, c}, *f2[3] = {a, c, d};
            tess_mesh_add_facet(m, f1, 0);
            tess_mesh_add_facet(m, f2, 0);
        }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    surf_close(&obj);
    return {m, s};
}

/* The coarsest grid that passes the check: doubled until it passes, then
** halved back by bisection. */
int coarsest_grid(double tol)
{
    wavy &w = surface();
    auto passes = [&](int n) {
        made g = grid(n);
        double d = deviation(w, corners(g.mesh));
        tess_mesh_free(g.mesh);
        return d <= tol;
    };
    int hi = 8;
    while (!passes(hi))
        hi *= 2;
    int lo = hi / 2;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        (passes(mid) ? hi : lo) = mid;
    }
    return hi;
}

/* facets: those of the surface, compared between the meshes; made: every
** facet the time was spent on, its divisor. */
void report(benchmark::State &st, uint32_t facets, uint32_t made, double seconds, double dev, double tol)
{
    st.counters["facets"] = facets;
    st.counters["ns_per_facet"] = 1e9 * seconds / made;
    st.counters["dev_over_tol"] = dev / tol;
}

void tess_ours(benchmark::State &st)
{
    const double tol = tol_of(st);
    made r{};
    for (auto _ : st) {
        if (r.mesh)
            tess_mesh_free(r.mesh);
        r = ours(tol);
    }
    /* the drive surface's facets counted against the grid's; those of the
    ** free edges (data 1) stand on edge for a zero tool, but the time was
    ** spent on them too: it is divided by every facet made */
    uint32_t drive = 0;
    for (uint32_t i = 0; i < r.mesh->nfacets; i++)
        drive += tess_mesh_facet(r.mesh, i)->data == 0;
    st.counters["edge_facets"] = r.mesh->nfacets - drive;
    report(st, drive, r.mesh->nfacets, r.seconds, deviation(surface(), corners(r.mesh)), tol);
    const std::string name = "ours 1e-" + std::to_string(st.range(0));
    bench_ratio_within(st, name, st.counters["dev_over_tol"], 1, "no mesh", "the facets part from the surface by");
    bench_ratio_recorded(st, name, "the facets", drive, st.range(0) == 3 ? 668 : 5210);
    tess_mesh_free(r.mesh);
}

void tess_uniform_grid(benchmark::State &st)
{
    const double tol = tol_of(st);
    int n = coarsest_grid(tol);
    made r{};
    for (auto _ : st) {
        if (r.mesh)
            tess_mesh_free(r.mesh);
        r = grid(n);
    }
    st.counters["grid_n"] = n;
    report(st, r.mesh->nfacets, r.mesh->nfacets, r.seconds, deviation(surface(), corners(r.mesh)), tol);
    bench_ratio_within(st, "grid 1e-" + std::to_string(st.range(0)), st.counters["dev_over_tol"], 1, "no mesh",
                       "the facets part from the surface by");
    tess_mesh_free(r.mesh);
}

#ifdef QX_HAVE_OCCT
void tess_brepmesh(benchmark::State &st)
{
    const double tol = tol_of(st);
    wavy &w = surface();
    const int c = SPANS + 3;
    TColgp_Array2OfPnt poles(1, c, 1, c);
    for (int j = 0; j < c; j++)
        for (int i = 0; i < c; i++) {
            const nurbs_cp &p = w.s.net[j * c + i];
            poles(i + 1, j + 1) = gp_Pnt(p.x, p.y, p.z);
        }
    TColStd_Array1OfReal knots(1, SPANS + 1);
    TColStd_Array1OfInteger mults(1, SPANS + 1);
    for (int k = 0; k <= SPANS; k++) {
        knots(k + 1) = k;
        mults(k + 1) = k == 0 || k == SPANS ? 4 : 1;
    }
    Handle(Geom_BSplineSurface) s = new Geom_BSplineSurface(poles, knots, knots, mults, mults, 3, 3);
    std::vector<vec3> tri;
    double seconds = 0;
    for (auto _ : st) {
        TopoDS_Face face = BRepBuilderAPI_MakeFace(s, 1e-7);
        auto t0 = std::chrono::steady_clock::now();
        BRepMesh_IncrementalMesh mesh(face, tol, Standard_False, 7.5 * M_PI / 180, Standard_False);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        TopLoc_Location where;
        Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(face, where);
        if (t.IsNull())
            std::abort();
        tri.clear();
        for (int i = 1; i <= t->NbTriangles(); i++) {
            int a, b, cc;
            t->Triangle(i).Get(a, b, cc);
            for (int k : {a, b, cc}) {
                gp_Pnt p = t->Node(k);
                tri.push_back({p.X(), p.Y(), p.Z()});
            }
        }
    }
    report(st, (uint32_t)(tri.size() / 3), (uint32_t)(tri.size() / 3), seconds, deviation(w, tri), tol);
}
BENCHMARK(tess_brepmesh)->Arg(3)->Arg(4)->Iterations(bench_iterations(1))->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK(tess_ours)->Arg(3)->Arg(4)->Iterations(bench_iterations(1))->Unit(benchmark::kMillisecond);
BENCHMARK(tess_uniform_grid)->Arg(3)->Arg(4)->Iterations(bench_iterations(1))->Unit(benchmark::kMillisecond);
