/*
** meshq_test.cpp -- sections and drops over hand-built meshes and over
** random meshes of 10^4 facets against brute force over every facet; drops
** on a tessellated hemisphere against its analytic offset; the selection's
** box and the tessellation of a selection with its prompt, flags and Esc.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "../../surfaces/object/env.h"
#include "database/ent.h"
#include "fix.h"
#include "kernel/grid.h"
#include "kernel/pnorm.h"
#include "machining/tess_query.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/tess.h"
#include "surfaces/tess_mesh.h"
#include "toolpath/tool_axis.h"
#include "toolpath/toolinfo.h"

nurbs_surf make_hemisphere(double R, const vec3 &c);

namespace {

struct tri {
    vec3 p[3];
    vec3 n[3];
    uint32_t data;
};

/* A mesh of the triangles, indexed over their box (grown a little). */
tess_mesh *mesh_of(const std::vector<tri> &T, uint32_t cells = 4000)
{
    /* the index takes its blocks of 15 ids from the facet capacity */
    tess_mesh *m = tess_mesh_new(30 * (uint32_t)T.size() + 200000, 0, 0);
    double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
    for (const tri &t : T) {
        tess_point *abc[3];
        for (int k = 0; k < 3; k++) {
            abc[k] = tess_mesh_add_point(m, &t.p[k], &t.n[k]);
            x0 = std::min(x0, t.p[k].x), x1 = std::max(x1, t.p[k].x);
            y0 = std::min(y0, t.p[k].y), y1 = std::max(y1, t.p[k].y);
        }
        tess_mesh_add_facet(m, abc, t.data);
    }
    double g = 1e-3 * std::max(x1 - x0, y1 - y0);
    EXPECT_EQ(tess_mesh_index(m, cells, 0, x0 - g, y0 - g, x1 + g, y1 + g), 0);
    return m;
}

double cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

/* Brute force: the facet's plane height over (x, y), when (x, y) lies in
** its plan (edges included within rel). */
bool height_over(const tri &t, double x, double y, double rel, double *z)
{
    const vec3 &a = t.p[0], &b = t.p[1], &c = t.p[2];
    double d = cross2(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
    if (std::fabs(d) < 1e-14 * (std::hypot(b.x - a.x, b.y - a.y) * std::hypot(c.x - a.x, c.y - a.y) + 1e-300))
        return false;
    double u = cross2(x - a.x, y - a.y, c.x - a.x, c.y - a.y) / d;
    double v = cross2(b.x - a.x, b.y - a.y, x - a.x, y - a.y) / d;
    if (u < -rel || v < -rel || u + v > 1 + rel)
        return false;
    *z = a.z + u * (b.z - a.z) + v * (c.z - a.z);
    return true;
}

/* Brute force: the piece of segment a-b over the facet's plan, as segment
** parameters, by clipping with its three edge half-planes. */
bool piece_over(const tri &t, const vec3 &a, const vec3 &b, double *lo, double *hi)
{
    *lo = 0;
    *hi = 1;
    double orient = cross2(t.p[1].x - t.p[0].x, t.p[1].y - t.p[0].y, t.p[2].x - t.p[0].x, t.p[2].y - t.p[0].y) > 0 ? 1 : -1;
    for (int e = 0; e < 3; e++) {
        const vec3 &p = t.p[e], &q = t.p[(e + 1) % 3];
        auto side = [&](const vec3 &r) { return orient * cross2(q.x - p.x, q.y - p.y, r.x - p.x, r.y - p.y); };
        double sa = side(a), sb = side(b);
        if (sa < 0 && sb < 0)
            return false;
        if (sa < 0)
            *lo = std::max(*lo, sa / (sa - sb));
        else if (sb < 0)
            *hi = std::min(*hi, sa / (sa - sb));
    }
    return *hi > *lo;
}

struct piece {
    uint32_t data;
    vec3 p, q;
};

void collect(uint32_t data, const vec3 *p, const vec3 *q, void *ctx)
{
    static_cast<std::vector<piece> *>(ctx)->push_back({data, *p, *q});
}

std::vector<tri> random_mesh(std::mt19937 &rng, double S, int n)
{
    std::uniform_real_distribution<double> U(0, 1);
    std::vector<tri> T;
    for (int i = 0; i < n; i++) {
        tri t;
        double cx = U(rng) * S, cy = U(rng) * S, cz = U(rng) * S, r = S * (0.005 + 0.03 * U(rng));
        for (int k = 0; k < 3; k++) {
            double ang = 2 * M_PI * (k + U(rng) * 0.8) / 3;
            t.p[k] = {cx + r * std::cos(ang), cy + r * std::sin(ang), cz + (U(rng) - 0.5) * r};
            t.n[k] = {0, 0, 1};
        }
        t.data = (uint32_t)(i & 1);
        T.push_back(t);
    }
    return T;
}

}  // namespace

/* Random meshes of 10^4 facets: every section piece and every drop equal
** the brute-force answer over all facets. */
TEST(MeshQueries, RandomMeshesAgainstBruteForce)
{
    std::mt19937 rng(1008);
    std::uniform_real_distribution<double> U(0, 1);
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        std::vector<tri> T = random_mesh(rng, S, 10000);
        tess_mesh *m = mesh_of(T);
        const vec3 up{0, 0, 1};
        for (int q = 0; q < 200; q++) {
            vec3 p{U(rng) * S, U(rng) * S, 0};
            double best = -DBL_MAX;
            for (const tri &t : T) {
                double z;
                if (height_over(t, p.x, p.y, -1e-9, &z))
                    best = std::max(best, z);
            }
            vec3 hit, n;
            int rc = tess_mesh_drop(m, &p, &up, &hit, &n);
            if (best == -DBL_MAX) {
                /* only facets passing within a hair of p may be found */
                if (rc == 0) {
                    bool near = false;
                    for (const tri &t : T) {
                        double z;
                        near |= height_over(t, p.x, p.y, 1e-8, &z);
                    }
                    EXPECT_TRUE(near);
                }
                continue;
            }
            ASSERT_EQ(rc, 0);
            EXPECT_NEAR(hit.z, best, 1e-9 * S);
            EXPECT_NEAR(std::hypot(n.x, n.y) + n.z, 1.0, 1e-9);
        }
        for (int q = 0; q < 60; q++) {
            vec3 a{U(rng) * S, U(rng) * S, 0}, b{U(rng) * S, U(rng) * S, 0};
            std::vector<piece> got;
            ASSERT_EQ(tess_mesh_section(m, &a, &b, collect, &got), 0);
            std::vector<piece> want;
            for (const tri &t : T) {
                double lo, hi;
                if (!piece_over(t, a, b, &lo, &hi) || (hi - lo) * std::hypot(b.x - a.x, b.y - a.y) <= 1e-9 * S)
                    continue;
                piece w{t.data, {a.x + lo * (b.x - a.x), a.y + lo * (b.y - a.y), 0},
                        {a.x + hi * (b.x - a.x), a.y + hi * (b.y - a.y), 0}};
                ASSERT_TRUE(height_over(t, w.p.x, w.p.y, 1e-6, &w.p.z));
                ASSERT_TRUE(height_over(t, w.q.x, w.q.y, 1e-6, &w.q.z));
                want.push_back(w);
            }
            /* every piece matched by one of the other list */
            std::vector<bool> used(got.size(), false);
            for (const piece &w : want) {
                bool found = false;
                for (size_t i = 0; i < got.size() && !found; i++) {
                    if (used[i] || got[i].data != w.data)
                        continue;
                    bool same = (v3_dist(&got[i].p, &w.p) <= 1e-9 * S && v3_dist(&got[i].q, &w.q) <= 1e-9 * S) ||
                                (v3_dist(&got[i].p, &w.q) <= 1e-9 * S && v3_dist(&got[i].q, &w.p) <= 1e-9 * S);
                    if (same)
                        used[i] = found = true;
                }
                EXPECT_TRUE(found) << "segment " << q << " piece " << w.p.x / S << " " << w.p.y / S << " .. "
                                   << w.q.x / S << " " << w.q.y / S;
            }
            EXPECT_EQ(got.size(), want.size()) << "segment " << q;
        }
        tess_mesh_free(m);
    }
}

/* The hand-built cases: a segment through a vertex, both ends in one
** facet, an edge parallel to the segment, a point on a shared edge,
** overlapping sheets, a facet of no area, a normal that cancels. */
TEST(MeshQueries, HandBuiltCases)
{
    const vec3 up{0, 0, 1}, nz{0, 0, 1};
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        auto P = [&](double x, double y, double z) { return vec3{x * S, y * S, z * S}; };
        /* a fan of four facets about the centre c, heights 0 at the rim, 1 at c */
        const vec3 c = P(0.5, 0.5, 1);
        std::vector<tri> fan = {
            {{P(0, 0, 0), P(1, 0, 0), c}, {nz, nz, nz}, 0}, {{P(1, 0, 0), P(1, 1, 0), c}, {nz, nz, nz}, 1},
            {{P(1, 1, 0), P(0, 1, 0), c}, {nz, nz, nz}, 2}, {{P(0, 1, 0), P(0, 0, 0), c}, {nz, nz, nz}, 3}};
        tess_mesh *m = mesh_of(fan);
        {
            std::vector<piece> got;
            vec3 a = P(0, 0.5, 0), b = P(1, 0.5, 0);
            ASSERT_EQ(tess_mesh_section(m, &a, &b, collect, &got), 0);
            ASSERT_EQ(got.size(), 2u) << "through the centre: one piece each side";
            for (const piece &p : got) {
                EXPECT_TRUE(p.data == 1 || p.data == 3);
                EXPECT_NEAR(v3_dist(&p.p, &p.q), std::sqrt(0.25 + 1) * S, 1e-9 * S);
            }
        }
        {
            /* both ends inside one facet */
            std::vector<piece> got;
            vec3 a = P(0.3, 0.1, 5), b = P(0.7, 0.1, 5);
            ASSERT_EQ(tess_mesh_section(m, &a, &b, collect, &got), 0);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].data, 0u);
            EXPECT_NEAR(got[0].p.z, 0.2 * S, 1e-9 * S);
            EXPECT_NEAR(got[0].q.z, 0.2 * S, 1e-9 * S);
            EXPECT_NEAR(std::fabs(got[0].q.x - got[0].p.x), 0.4 * S, 1e-9 * S);
        }
        {
            /* a drop on the shared edge from the corner to the centre finds a facet */
            vec3 p = P(0.25, 0.25, 0), hit;
            ASSERT_EQ(tess_mesh_drop(m, &p, &up, &hit, nullptr), 0);
            EXPECT_NEAR(hit.z, 0.5 * S, 1e-9 * S);
            vec3 out = P(1.5, 0.5, 0);
            EXPECT_EQ(tess_mesh_drop(m, &out, &up, &hit, nullptr), -1);
        }
        tess_mesh_free(m);
        /* an edge parallel to the segment: only the lifted ends count */
        {
            std::vector<tri> one = {{{P(0, 0.25, 0), P(1, 0.25, 0), P(0, 1, 1)}, {nz, nz, nz}, 7}};
            tess_mesh *m1 = mesh_of(one);
            std::vector<piece> got;
            vec3 a = P(0.2, 0.4, 0), b = P(0.6, 0.4, 0);
            ASSERT_EQ(tess_mesh_section(m1, &a, &b, collect, &got), 0);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_NEAR(got[0].p.z, 0.2 * S, 1e-9 * S);
            EXPECT_NEAR(got[0].q.z, 0.2 * S, 1e-9 * S);
            /* along the edge itself: nothing of positive length beyond it */
            got.clear();
            vec3 e0 = P(-0.5, 0.25, 0), e1 = P(0.5, 0.25, 0);
            ASSERT_EQ(tess_mesh_section(m1, &e0, &e1, collect, &got), 0);
            for (const piece &p : got)
                EXPECT_LE(std::fabs(p.p.y - 0.25 * S) + std::fabs(p.q.y - 0.25 * S), 1e-9 * S);
            tess_mesh_free(m1);
        }
        /* overlapping sheets: the highest wins; its normal is interpolated */
        {
            vec3 tilt{0, 0.6, 0.8};
            std::vector<tri> two = {{{P(0, 0, 0.1), P(1, 0, 0.1), P(0, 1, 0.1)}, {nz, nz, nz}, 0},
                                    {{P(0, 0, 0.3), P(1, 0, 0.3), P(0, 1, 0.3)}, {tilt, tilt, tilt}, 1},
                                    {{P(0, 0, 0.2), P(1, 0, 0.2), P(0, 1, 0.2)}, {nz, nz, nz}, 0}};
            tess_mesh *m2 = mesh_of(two);
            vec3 p = P(0.2, 0.2, 0), hit, n;
            ASSERT_EQ(tess_mesh_drop(m2, &p, &up, &hit, &n), 0);
            EXPECT_NEAR(hit.z, 0.3 * S, 1e-9 * S);
            EXPECT_NEAR(n.y, 0.6, 1e-3);   /* packed normals: 10/11/11 bits */
            EXPECT_NEAR(n.z, 0.8, 1e-3);
            /* the move test: a segment above every piece needs no walk */
            vec3 a = P(0.1, 0.1, 0.5), b = P(0.4, 0.3, 0.5);
            EXPECT_EQ(mesh_segment_test(m2, &a, &b), 1);
            vec3 c2 = P(0.1, 0.1, 0.25), d2 = P(0.4, 0.3, 0.25);
            EXPECT_EQ(mesh_segment_test(m2, &c2, &d2), 0);
            vec3 e2 = P(0.1, 0.1, 0.5), f2 = P(0.4, 0.3, 0.1);
            EXPECT_EQ(mesh_segment_test(m2, &e2, &f2), 0) << "descends through the top sheet";
            tess_mesh_free(m2);
        }
        /* a facet of no area weighs its corners alike */
        {
            tess_point pa{0, 0, 0, 0, 0}, pb{S, S, S, 0, 0}, pc{2 * S, 2 * S, 2 * S, 0, 0};
            tess_facet f{&pa, &pb, &pc, 0, 0};
            vec3 q = P(0.5, 0.5, 0.5);
            double w[3];
            EXPECT_EQ(tess_facet_weights(&f, &q, w), -1);
            for (double x : w)
                EXPECT_DOUBLE_EQ(x, 1.0 / 3);
        }
        /* interpolated vertex normals that cancel: the facet's own normal */
        {
            vec3 na{0, 0.6, 0.8}, nb{0, -0.6, -0.8};
            std::vector<tri> cancel = {{{P(0, 0, 0.1), P(1, 0, 0.1), P(0, 1, 0.1)}, {na, nb, nz}, 0}};
            tess_mesh *m3 = mesh_of(cancel);
            vec3 p = P(0.5, 0, 0), hit, n;
            ASSERT_EQ(tess_mesh_drop(m3, &p, &up, &hit, &n), 0);
            EXPECT_NEAR(n.x, 0, 1e-12);
            EXPECT_NEAR(n.y, 0, 1e-12);
            EXPECT_NEAR(n.z, 1, 1e-12);
            tess_mesh_free(m3);
        }
    }
}

namespace {
tool_rec ball(double r, double a)
{
    tool_rec t{};
    t.corner_radius = r;
    t.radius = r;
    t.flat_radius = 0;
    t.dim4 = a + r;
    return t;
}

uint32_t store_shown(const nurbs_surf *s)
{
    uint32_t off = 0;
    int32_t h = -1;
    EXPECT_EQ(nurbs_surf_store(s, 1, &off, &h), 0);
    return off;
}
}  // namespace

/* Drops on the tessellated hemisphere on a plate lie on the analytic
** offset sphere within the tolerance (where the sphere is the contact). */
TEST(MeshQueries, HemisphereDropsOnTheOffset)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> U(-1, 1);
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        vec3 z{0, 0, 1};
        tool_axis_set(&z, nullptr);
        const vec3 c{0.1 * S, -0.2 * S, 0.05 * S};
        const double Rs = S, r = 0.2 * S, a = 0.02 * S, tol = 1e-3 * S;
        nurbs_surf hs = make_hemisphere(Rs, c);
        nurbs_surf pl = make_plane({c.x - 2 * S, c.y - 2 * S, c.z}, {4 * S, 0, 0}, {0, 4 * S, 0});
        uint32_t list[2] = {store_shown(&hs), store_shown(&pl)};
        tool_rec t = ball(r, a);
        view_rec top = top_view();
        tess_mesh *m = nullptr;
        box3 box;
        ASSERT_EQ(tess_selection_mesh(&t, &top, tol, 0, list, 2, &box, &m), 0);
        ASSERT_NE(m, nullptr);
        EXPECT_GT(m->nfacets, 500u);
        const double R = Rs + r + a;
        for (int q = 0; q < 400; q++) {
            vec3 p{c.x + U(rng) * 1.3 * R, c.y + U(rng) * 1.3 * R, 0}, hit, n;
            double d = std::hypot(p.x - c.x, p.y - c.y);
            ASSERT_EQ(tess_mesh_drop(m, &p, &z, &hit, &n), 0) << d / S;
            /* the offset of the whole part: the sphere's and the plate's */
            double want = c.z + r + a;
            if (d < R)
                want = std::max(want, c.z + std::sqrt(R * R - d * d));
            if (d < 0.8 * R) {
                EXPECT_NEAR(hit.z, want, 2 * tol) << d / R;
                vec3 radial{(hit.x - c.x) / R, (hit.y - c.y) / R, (hit.z - c.z) / R};
                EXPECT_GT(v3_dot(&n, &radial), 0.99);
            } else {
                /* no gouge: the tool stays its offset from sphere and plate */
                double clear = std::max(v3_dist(&hit, &c) - Rs, hit.z - c.z);
                EXPECT_GE(clear, r + a - tol) << "at " << d / R;
            }
        }
        tess_mesh_free(m);
    }
}

/* The box of a selection in a tilted view holds every surface point,
** mapped into the view and grown by the tool's offsets in x and y. */
TEST(MeshQueries, SelectionBoxHoldsTheSurfaces)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        const vec3 c{0.3 * S, 0.1 * S, -0.2 * S};
        nurbs_surf hs = make_hemisphere(S, c);
        nurbs_surf ts = make_torus(0.5 * S, 0.1 * S);
        uint32_t list[2] = {store_shown(&hs), store_shown(&ts)};
        view_rec v = top_view();
        vec3 axes[3] = {{0.8, 0.6, 0}, {-0.36, 0.48, 0.8}, {0.48, -0.64, 0.6}};
        view_set_axes(&v, axes);
        tool_rec t{};
        t.corner_radius = 0.05 * S;
        t.radius = 0.15 * S;
        t.flat_radius = 0.1 * S;
        t.dim4 = 0.07 * S;
        box3 b;
        ASSERT_EQ(ax3_selection_box(&v, &t, &b, list, 2), 0);
        const double g = t.flat_radius + t.dim4;
        for (uint32_t e : list) {
            surf_obj o{};
            open_at(&o, e);
            double rg[4];
            surf_param_range(&o, rg);
            for (int i = 0; i <= 60; i++)
                for (int j = 0; j <= 60; j++) {
                    vec3 p = ev(&o, 0, rg[0] + (rg[2] - rg[0]) * i / 60, rg[1] + (rg[3] - rg[1]) * j / 60), q;
                    view_world_to_local(&p, &q, &v);
                    const double eps = 1e-9 * S;
                    EXPECT_GE(q.x, b.xmin + g - eps);
                    EXPECT_LE(q.x, b.xmax - g + eps);
                    EXPECT_GE(q.y, b.ymin + g - eps);
                    EXPECT_LE(q.y, b.ymax - g + eps);
                    EXPECT_GE(q.z, b.zmin - eps);
                    EXPECT_LE(q.z, b.zmax + eps);
                }
            surf_close(&o);
        }
        /* and stays near them: within a fifth of the size beyond */
        EXPECT_LT(b.xmax - b.xmin, 2 * g + 3.2 * S);
    }
}

/* Walls are skipped with bit 0, facets are check facets with bit 1, the
** prompt counts the surfaces, and Esc keeps what was tessellated. */
TEST(MeshQueries, SelectedSurfaces)
{
    const double S = 1;
    fresh_design();
    vec3 z{0, 0, 1};
    tool_axis_set(&z, nullptr);
    nurbs_surf cyl = make_cylinder(0.5, 1);
    nurbs_surf pl = make_plane({-1, -1, 0}, {2, 0, 0}, {0, 2, 0});
    uint32_t list[2] = {store_shown(&cyl), store_shown(&pl)};
    tool_rec t = ball(0.1, 0);
    view_rec top = top_view();
    box3 box;
    box.xmin = box.ymin = -2;
    box.xmax = box.ymax = 2;
    box.zmin = -1;
    box.zmax = 2;
    struct row {
        uint32_t flags;
        bool wall_skipped;
        uint32_t data;
    };
    for (const row &r : {row{0, false, 0}, row{1, true, 0}, row{2, false, 1}, row{3, true, 1}}) {
        SCOPED_TRACE(::testing::Message() << "flags " << r.flags);
        tess_mesh *m = nullptr;
        ASSERT_EQ(tess_mesh_new_indexed(&box, &m), 0);
        call_log.clear();
        ASSERT_EQ(tess_selected_surfaces(&t, &top, 1e-3 * S, r.flags, list, 2, 0, 2, m), 0);
        EXPECT_EQ(log_count("prompt 1008"), 2);
        uint32_t on_wall = 0, other_data = 0;
        for (uint32_t i = 0; i < m->nfacets; i++) {
            tess_facet *f = tess_mesh_facet(m, i);
            double rr = std::hypot(f->a->x, f->a->y);
            on_wall += f->a->z > 0.2 && f->a->z < 0.8 && std::fabs(rr - 0.6) < 0.05;
            if (r.data == 1)
                other_data += f->data != 1;
        }
        EXPECT_EQ(on_wall == 0, r.wall_skipped);
        EXPECT_EQ(other_data, 0u);
        tess_mesh_free(m);
    }
    /* Esc after a surface: -1, and the facets made so far stay */
    tess_mesh *m = nullptr;
    ASSERT_EQ(tess_mesh_new_indexed(&box, &m), 0);
    ASSERT_EQ(tess_selected_surfaces(&t, &top, 1e-3 * S, 0, &list[1], 1, 0, 2, m), 0);
    const uint32_t kept = m->nfacets;
    EXPECT_GT(kept, 0u);
    esc_after(0);
    EXPECT_EQ(tess_selected_surfaces(&t, &top, 1e-3 * S, 0, list, 1, 1, 2, m), -1);
    qreset();
    EXPECT_GE(m->nfacets, kept);
    tess_mesh_free(m);
    /* the whole selection: on Esc no mesh is handed out */
    tess_mesh *sel = reinterpret_cast<tess_mesh *>(&box);
    esc_after(0);
    EXPECT_EQ(tess_selection_mesh(&t, &top, 1e-3 * S, 0, list, 2, nullptr, &sel), -1);
    qreset();
    EXPECT_EQ(sel, nullptr);
}

namespace {
/* Every answer of the mesh's index: the pieces of the segments and the
** drops at the points, in the order given. */
struct answers {
    std::vector<std::vector<piece>> sections;
    std::vector<vec3> drops;
};
answers ask(tess_mesh *m, const std::vector<std::pair<vec3, vec3>> &segs, const std::vector<vec3> &pts)
{
    answers a;
    const vec3 up{0, 0, 1};
    for (const auto &s : segs) {
        a.sections.emplace_back();
        EXPECT_EQ(tess_mesh_section(m, &s.first, &s.second, collect, &a.sections.back()), 0);
    }
    for (const vec3 &p : pts) {
        vec3 hit{}, n{};
        if (tess_mesh_drop(m, &p, &up, &hit, &n) != 0)
            hit = n = {-1, -1, -1};
        a.drops.push_back(hit);
        a.drops.push_back(n);
    }
    return a;
}
/* Bit for bit and in the same order. */
void expect_same(const answers &a, const answers &b)
{
    ASSERT_EQ(a.sections.size(), b.sections.size());
    for (size_t i = 0; i < a.sections.size(); i++) {
        ASSERT_EQ(a.sections[i].size(), b.sections[i].size()) << "segment " << i;
        for (size_t j = 0; j < a.sections[i].size(); j++) {
            const piece &p = a.sections[i][j], &q = b.sections[i][j];
            EXPECT_TRUE(p.data == q.data && std::memcmp(&p.p, &q.p, sizeof p.p) == 0 &&
                        std::memcmp(&p.q, &q.q, sizeof p.q) == 0)
                << "segment " << i << " piece " << j;
        }
    }
    ASSERT_EQ(a.drops.size(), b.drops.size());
    for (size_t i = 0; i < a.drops.size(); i++)
        EXPECT_EQ(std::memcmp(&a.drops[i], &b.drops[i], sizeof(vec3)), 0) << "drop " << i / 2;
}
}  // namespace

/* The index only chooses which facets are read: coarse or fine cells give
** the same pieces in the same order and the same drops, bit for bit. */
TEST(MeshQueries, SameAnswersAtAnyCellCount)
{
    std::mt19937 rng(4000);
    std::uniform_real_distribution<double> U(0, 1);
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        std::vector<tri> T = random_mesh(rng, S, 10000);
        std::vector<std::pair<vec3, vec3>> segs;
        std::vector<vec3> pts;
        for (int q = 0; q < 40; q++) {
            segs.push_back({{U(rng) * S, U(rng) * S, 0}, {U(rng) * S, U(rng) * S, 0}});
            pts.push_back({U(rng) * S, U(rng) * S, 0});
        }
        segs.push_back({{0.2 * S, 0.5 * S, 0}, {0.8 * S, 0.5 * S, 0}});     /* along a cell row */
        tess_mesh *m = mesh_of(T);
        const answers want = ask(m, segs, pts);
        EXPECT_GT(want.sections[0].size() + want.sections[1].size(), 0u);
        for (uint32_t cells : {1u, 1250u, 8000u}) {
            SCOPED_TRACE(::testing::Message() << cells << " cells");
            const grid_idx *g = m->index;
            ASSERT_EQ(tess_mesh_index(m, cells, 0, g->xmin, g->ymin, g->xmax, g->ymax), 0);
            expect_same(ask(m, segs, pts), want);
        }
        tess_mesh_free(m);
    }
}

/* A selection tessellated into many more facets than the first cells
** suit gets finer cells, and its answers are those of the first cells. */
TEST(MeshQueries, FinerCellsForALargeSelection)
{
    const double S = 1;
    fresh_design();
    vec3 z{0, 0, 1};
    tool_axis_set(&z, nullptr);
    nurbs_surf hs = make_hemisphere(S, {0, 0, 0});
    uint32_t list[1] = {store_shown(&hs)};
    tool_rec t = ball(0.2 * S, 0);
    view_rec top = top_view();
    tess_mesh *m = nullptr;
    ASSERT_EQ(tess_selection_mesh(&t, &top, 1e-5 * S, 0, list, 1, nullptr, &m), 0);
    ASSERT_GT(m->nfacets, 32u * 4000u) << m->nfacets << " facets: too few to need finer cells";
    const grid_idx *g = m->index;
    ASSERT_NE(g, nullptr);
    EXPECT_GT(g->nx * g->ny, 4000u * 4);
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> U(-1.3, 1.3);
    std::vector<std::pair<vec3, vec3>> segs;
    std::vector<vec3> pts;
    for (int q = 0; q < 20; q++) {
        segs.push_back({{U(rng) * S, U(rng) * S, 0}, {U(rng) * S, U(rng) * S, 0}});
        pts.push_back({U(rng) * S, U(rng) * S, 0});
    }
    const answers fine = ask(m, segs, pts);
    ASSERT_EQ(tess_mesh_index(m, 4000, 0, g->xmin, g->ymin, g->xmax, g->ymax), 0);
    expect_same(fine, ask(m, segs, pts));
    tess_mesh_free(m);
}

/* A mesh too large for its boxes to stay in the caches keeps each cell's
** boxes in a list made by the first section: a facet added after it must
** still be cut, and a new index must be listed afresh. */
TEST(MeshQueries, SectionsSeeFacetsAddedAfterTheFirst)
{
    std::mt19937 rng(140);
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        tess_mesh *m = mesh_of(random_mesh(rng, S, 140000), 20000);
        const vec3 a{0.1 * S, 0.5 * S, 0}, b{0.9 * S, 0.5 * S, 0};
        std::vector<piece> before;
        ASSERT_EQ(tess_mesh_section(m, &a, &b, collect, &before), 0);
        ASSERT_GT(before.size(), 0u);
        const vec3 n{0, 0, 1}, p[3] = {{0.5 * S, 0.49 * S, 2 * S}, {0.51 * S, 0.51 * S, 2 * S}, {0.49 * S, 0.51 * S, 2 * S}};
        tess_point *abc[3];
        for (int k = 0; k < 3; k++)
            abc[k] = tess_mesh_add_point(m, &p[k], &n);
        ASSERT_NE(tess_mesh_add_facet(m, abc, 7), nullptr);
        for (uint32_t cells : {0u, 5000u}) {
            SCOPED_TRACE(::testing::Message() << cells << " cells (0: the index kept)");
            const grid_idx *g = m->index;
            if (cells) {
                ASSERT_EQ(tess_mesh_index(m, cells, 0, g->xmin, g->ymin, g->xmax, g->ymax), 0);
            }
            std::vector<piece> after;
            ASSERT_EQ(tess_mesh_section(m, &a, &b, collect, &after), 0);
            ASSERT_EQ(after.size(), before.size() + 1);
            size_t added = 0;
            for (const piece &c : after)
                if (c.data == 7) {
                    added++;
                    EXPECT_NEAR(c.p.z, 2 * S, 1e-9 * S);
                    EXPECT_NEAR(std::fabs(c.q.x - c.p.x), 0.01 * S, 1e-9 * S);
                }
            EXPECT_EQ(added, 1u);
        }
        tess_mesh_free(m);
    }
}
