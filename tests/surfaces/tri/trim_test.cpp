/*
** trim_test.cpp -- trimmed surfaces into triangles. On a flat surface
** whose (u, v) is its (x, y) the shaded triangles are the domain's own:
** none outside an outer loop or inside a hole, areas summing to the
** trimmed area, every edge shared or on a loop. A wavy field with a hole
** keeps the tolerance; on a sphere the test's own callbacks read the
** parameter triangles. The mesh's region has the domain's area too.
*/
#include <cmath>
#include <numbers>
#include <random>
#include <set>

#include "display/shade.h"
#include "framework/mem.h"
#include "kernel/region.h"
#include "kernel/tri.h"
#include "height_patch.h"
#include "mesh_check.h"
#include "surfaces/surf.h"
#include "surfaces/surf_attr.h"
#include "surfaces/surf_tri.h"

#include "trim_fix.h"

void fresh_design();

namespace {

constexpr double PI = std::numbers::pi;

ring polygon(double cx, double cy, double rx, double ry, int n, bool cw, double phase = 0)
{
    ring r;
    for (int i = 0; i < n; i++) {
        double a = (cw ? -1 : 1) * (2 * PI * i / n + phase);
        r.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return r;
}

double seg_dist(vec2 p, vec2 a, vec2 b)
{
    double dx = b.x - a.x, dy = b.y - a.y, t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

double loops_dist(const std::vector<ring> &loops, vec2 p)
{
    double best = 1e300;
    for (const ring &L : loops)
        for (size_t i = 0; i < L.size(); i++)
            best = std::min(best, seg_dist(p, L[i], L[(i + 1) % L.size()]));
    return best;
}

/* The domain's rings as the oracle reads them: the range box first when
** the loops hold no outer loop. */
std::vector<ring> domain_of(const std::vector<ring> &loops, double S)
{
    std::vector<ring> d;
    bool outer = false;
    for (const ring &L : loops)
        outer = outer || ring_area(L) > 0;
    if (!outer)
        d.push_back({{0, 0}, {S, 0}, {S, S}, {0, S}});
    d.insert(d.end(), loops.begin(), loops.end());
    return d;
}

double area_of(const std::vector<ring> &rings)
{
    double a = 0;
    for (const ring &r : rings)
        a += ring_area(r);
    return a;
}

/* Triangles in (u, v), checked against the domain. */
void check_uv_triangles(const std::vector<std::array<vec2, 3>> &T, const std::vector<ring> &dom, double S)
{
    double sum = 0;
    for (const auto &t : T) {
        double a = ((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x)) / 2;
        ASSERT_GT(a, 0) << "a triangle clockwise in (u, v)";
        sum += a;
        for (double wa : {1.0 / 3, 0.6, 0.2})
            for (double wb : {1.0 / 3, 0.2, 0.6}) {
                if (wa + wb >= 1)
                    continue;
                vec2 p = {wa * t[0].x + wb * t[1].x + (1 - wa - wb) * t[2].x,
                          wa * t[0].y + wb * t[1].y + (1 - wa - wb) * t[2].y};
                ASSERT_TRUE(ray_inside(dom, p) || loops_dist(dom, p) < 1e-9 * S)
                    << "a triangle outside the trim at " << p.x << " " << p.y;
            }
    }
    double want = area_of(dom);
    EXPECT_NEAR(sum, want, 1e-9 * want) << "areas";
}

struct trim_case {
    const char *name;
    std::vector<ring> loops;   /* at size 1 */
};

std::vector<trim_case> cases()
{
    return {
        {"one hole", {polygon(0.5, 0.45, 0.2, 0.25, 24, true)}},
        {"outer loop along the range edge", {{{0.1, 0}, {0.9, 0}, {0.9, 0.7}, {0.5, 0.95}, {0.1, 0.7}}}},
        {"two holes between the same parameter lines",
         {polygon(0.3, 0.5, 0.1, 0.12, 8, true, 0.2), polygon(0.7, 0.5, 0.12, 0.1, 7, true, 0.1)}},
        {"outer loop with an island", {polygon(0.5, 0.5, 0.45, 0.4, 30, false), polygon(0.45, 0.5, 0.1, 0.2, 5, true)}},
    };
}

std::vector<ring> scaled(std::vector<ring> L, double S)
{
    for (ring &r : L)
        for (vec2 &p : r)
            p = {p.x * S, p.y * S};
    return L;
}

class Trim : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_design();
        ASSERT_EQ(shade_init(0), 0);
    }
    void TearDown() override
    {
        shade_free(1);
        bnd_free();
    }
};

}  // namespace

TEST_F(Trim, FlatDomainsExactly)
{
    for (const trim_case &c : cases())
        for (double S : SCALES) {
            SCOPED_TRACE(::testing::Message() << c.name << " size " << S);
            fresh_design();
            shade_reset();
            uint32_t surf = square_surface(S);
            std::vector<ring> loops = trim_loops(surf, scaled(c.loops, S));
            std::vector<ring> dom = domain_of(loops, S);
            surf_obj obj{};
            ASSERT_EQ(surf_load_at(&obj, surf), 0);
            ASSERT_EQ(surf_open(&obj), 0);
            ASSERT_EQ(surf_triangulate(&obj, 3, 1e-3 * S, nullptr), 0);
            shade_mesh m = shade_read();
            ASSERT_GT(m.T.size(), 0u);
            std::vector<std::array<vec2, 3>> T;
            for (const auto &t : m.T)
                T.push_back({vec2{m.P[t[0]].x, m.P[t[0]].y}, vec2{m.P[t[1]].x, m.P[t[1]].y},
                             vec2{m.P[t[2]].x, m.P[t[2]].y}});
            check_uv_triangles(T, dom, S);
            edge_use e = shade_edges(m, 1e-9 * S, true);
            EXPECT_EQ(e.bad, 0u) << "overlaps or cracks";
            EXPECT_EQ(e.t_junctions, 0u);
            for (const auto &b : e.boundary_edges) {
                vec2 a = {b[0].x, b[0].y}, z = {b[1].x, b[1].y}, mid = {(a.x + z.x) / 2, (a.y + z.y) / 2};
                ASSERT_LT(loops_dist(dom, mid), 1e-9 * S) << "a border edge off the trim";
            }
            std::set<std::pair<double, double>> pos;   /* each vertex appended once */
            for (const vec3 &p : m.P)
                pos.insert({p.x, p.y});
            EXPECT_EQ(pos.size(), m.P.size());
            /* the mesh's faces as a region have the domain's area */
            psolid_mesh *pm;
            ASSERT_EQ(surf_tri_mesh_from_trim(&pm, &obj, 1), 0);
            double u[3] = {0, 0.5 * S, S}, v[3] = {0, 0.5 * S, S};
            ASSERT_EQ(surf_tri_mesh_cut_iso(pm, &obj, 3, 3, u, v), 0);
            ASSERT_EQ(psolid_split_loops(pm, 3, 4), 0);
            EXPECT_NEAR(check_store(pm), area_of(dom), 1e-9 * area_of(dom));
            region *r;
            ASSERT_EQ(surf_tri_mesh_region(pm, &obj, &r), 0);
            double ra = 0;
            for (uint32_t i = 0; i < r->loop_count; i++) {
                ring L;
                for (uint32_t k = 0; k < r->loops[i].count; k++)
                    L.push_back(*(vec2 *)parr_elem(&r->pts, r->loops[i].first + k));
                ra += ring_area(L);
            }
            EXPECT_EQ(r->loop_count, psolid_face_count(pm));
            EXPECT_NEAR(ra, area_of(dom), 1e-9 * area_of(dom));
            region_free(r);
            psolid_free(pm);
            /* a shading array that takes no vertex: -1 and no triangle */
            shade_free(1);
            EXPECT_EQ(surf_triangulate(&obj, 3, 1e-3 * S, nullptr), -1);
            EXPECT_EQ(shade_tri_count(), 0u);
            ASSERT_EQ(shade_init(0), 0);
            surf_close(&obj);
        }
}

/* A wavy field over [0, S]^2 (x = u, y = v) with a hole: the triangles
** are the domain's and keep within the tolerance of the field. */
TEST_F(Trim, WavyFieldWithAHole)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        fresh_design();
        shade_reset();
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> h(-0.4 * S, 0.4 * S);
        nurbs_surf s = height_patch(S, [&](int, int) { return h(rng); });
        uint32_t surf = 0;
        ASSERT_EQ(nurbs_surf_store(&s, 0, &surf, nullptr), 0);
        nurbs_surf_free(&s);
        std::vector<ring> loops = trim_loops(surf, scaled({polygon(0.5, 0.45, 0.2, 0.25, 24, true)}, S));
        std::vector<ring> dom = domain_of(loops, S);
        surf_obj obj{};
        ASSERT_EQ(surf_load_at(&obj, surf), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        double tol = 1e-3 * S;
        ASSERT_EQ(surf_triangulate(&obj, 3, tol, nullptr), 0);
        shade_mesh m = shade_read();
        std::vector<std::array<vec2, 3>> T;
        for (const auto &t : m.T)
            T.push_back({vec2{m.P[t[0]].x, m.P[t[0]].y}, vec2{m.P[t[1]].x, m.P[t[1]].y},
                         vec2{m.P[t[2]].x, m.P[t[2]].y}});
        check_uv_triangles(T, dom, S);
        /* the height above the field bounds the distance from it */
        double dev = shade_max_dev(m, [&](const vec3 &p) {
            vec2 uv = {std::clamp(p.x, 0.0, S), std::clamp(p.y, 0.0, S)};
            vec3 q;
            surf_eval(&obj, SURF_Q_POINT, &uv, &q);
            return std::fabs(q.z - p.z);
        });
        EXPECT_LE(dev, tol);
        std::printf("largest deviation / tolerance, trimmed field: %.3f\n", dev / tol);
        edge_use e = shade_edges(m, 1e-9 * S, false);
        EXPECT_EQ(e.bad, 0u);
        surf_close(&obj);
    }
}

/* On a sphere with a hole in its parameters the triangulation's own
** callbacks give the parameter triangles: the domain's, and each vertex
** passed once before any triangle. */
struct uv_collect {
    std::vector<std::array<vec2, 3>> T;
    uint32_t vertices = 0;
    bool late_vertex = false;
};
static void uv_vertex(void *, void *ctx)
{
    auto *c = (uv_collect *)ctx;
    c->vertices++;
    c->late_vertex = c->late_vertex || !c->T.empty();
}
static void uv_tri(void *a, void *b, void *c, void *ctx)
{
    auto *p = (psolid_vertex *)a, *q = (psolid_vertex *)b, *r = (psolid_vertex *)c;
    ((uv_collect *)ctx)->T.push_back({vec2{p->x, p->y}, vec2{q->x, q->y}, vec2{r->x, r->y}});
}

TEST_F(Trim, SphereParameterTrianglesByCallback)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        fresh_design();
        nurbs_surf s = sphere_net(S, {0, 0, 0});
        uint32_t surf = 0;
        ASSERT_EQ(nurbs_surf_store(&s, 0, &surf, nullptr), 0);
        nurbs_surf_free(&s);
        /* parameters are angles whatever the size: the hole stays put */
        std::vector<ring> loops = trim_loops(surf, {polygon(2.1, 1.0, 0.7, 0.4, 16, true)});
        ring box = {{0, 0}, {4, 0}, {4, 2}, {0, 2}};
        std::vector<ring> dom = {box, loops[0]};
        surf_obj obj{};
        ASSERT_EQ(surf_load_at(&obj, surf), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        uint32_t nu, nv;
        double *ul, *vl;
        double tol = 1e-2 * S;
        ASSERT_EQ(surf_tri_params(&obj, 3, tol, 2, &nu, &nv, &ul, &vl), 0);
        ASSERT_EQ(surf_tri_refine(&obj, tol, &nu, &nv, &ul, &vl, nullptr), 0);
        psolid_mesh *pm;
        ASSERT_EQ(surf_tri_mesh_from_trim(&pm, &obj, 1), 0);
        ASSERT_EQ(surf_tri_mesh_cut_iso(pm, &obj, nu, nv, ul, vl), 0);
        ASSERT_EQ(psolid_split_loops(pm, 3, 4), 0);
        uv_collect got;
        ASSERT_EQ(tri_mesh_faces(pm, 0, uv_vertex, &got, uv_tri, &got, nullptr), 0);
        EXPECT_EQ(got.vertices, pm->nverts);
        EXPECT_FALSE(got.late_vertex);
        check_uv_triangles(got.T, dom, 4.0);
        psolid_free(pm);
        /* and shaded: every vertex on the sphere, every triangle near it */
        shade_reset();
        ASSERT_EQ(surf_triangulate(&obj, 3, tol, nullptr), 0);
        shade_mesh m = shade_read();
        ASSERT_GT(m.T.size(), 0u);
        for (const vec3 &p : m.P)
            ASSERT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), S, 1e-12 * S * 10);
        double dev = shade_max_dev(m, [&](const vec3 &p) {
            return std::fabs(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) - S);
        });
        EXPECT_LE(dev, tol);
        efree_any(ul);
        efree_any(vl);
        surf_close(&obj);
    }
}
