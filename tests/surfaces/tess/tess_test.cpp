/*
** tess_test.cpp -- trimmed surfaces into meshes of tool reference points:
** points on the closed-form offset surfaces, facets within the tolerance,
** no hole where a tool touches a trimmed plate, edge-chain arcs, and the
** limits and patch counts as tables.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "display/view.h"
#include "kernel/box.h"
#include "machining/tess_query.h"
#include "kernel/pnorm.h"
#include "framework/mem.h"
#include "curves/n_util.h"
#include "surfaces/prim_surf.h"
#include "surfaces/surf.h"
#include "surfaces/surf_tri.h"
#include "surfaces/tess.h"
#include "surfaces/tess_mesh.h"
#include "toolpath/nc_project.h"
#include "toolpath/tool_axis.h"
#include "toolpath/toolinfo.h"

#include "../tri/trim_fix.h"

void fresh_design();
extern std::vector<std::string> call_log;
nurbs_surf make_sphere(double R, const vec3 &c);
nurbs_surf make_cylinder(double R, double h);
nurbs_surf make_torus(double R, double r);
uint32_t store_surf(const nurbs_surf *s);

namespace {

constexpr double PI = std::numbers::pi;
constexpr double DEG = PI / 180;

vec3 sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 add(const vec3 &a, const vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 mul(const vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double len(const vec3 &a) { return std::sqrt(dot(a, a)); }

/* A mill: corner radius r, radius R, allowance a. */
tool_rec mill(double r, double R, double a)
{
    tool_rec t{};
    t.corner_radius = r;
    t.radius = R;
    t.flat_radius = R - r;
    t.dim4 = a + r;
    return t;
}

view_rec top_view()
{
    view_rec v{};
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(v.rot, id, sizeof id);
    return v;
}

struct facet {
    vec3 p[3];
    vec3 n[3];
    uint32_t data;
};

std::vector<facet> facets_of(tess_mesh *m)
{
    std::vector<facet> out;
    for (uint32_t i = 0; i < m->nfacets; i++) {
        tess_facet *f = tess_mesh_facet(m, i);
        facet g;
        tess_point *c[3] = {f->a, f->b, f->c};
        for (int k = 0; k < 3; k++) {
            g.p[k] = {c[k]->x, c[k]->y, c[k]->z};
            v3_unpack_unit(c[k]->normal, &g.n[k]);
        }
        g.data = f->data;
        out.push_back(g);
    }
    return out;
}

class Tess : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_design();
        vec3 z{0, 0, 1};
        tool_axis_set(&z, nullptr);
    }
    void TearDown() override { bnd_free(); }
};

/* Every triangle vertex of a sphere is the closed-form reference point of
** its side and every facet lies within the tolerance of that offset sphere;
** the facets of a side share the points of their nodes. */
TEST_F(Tess, SphereForABallKeepsToTheOffsetSphere)
{
    /* the finer tolerance cuts the surface into patches (a zero tool there:
    ** a ball's arcs along every patch border would fill the store) */
    for (double rel : {1e-3, 2e-5})
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S << " tol " << rel);
        fresh_design();
        const vec3 c{0.3 * S, -0.2 * S, 0.1 * S};
        const double Rs = S, tol = rel * S;
        nurbs_surf ns = make_sphere(Rs, c);
        uint32_t e = store_surf(&ns);
        surf_obj obj{};
        ASSERT_EQ(surf_load_at(&obj, e), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        {
            uint32_t nu, nv;
            double *us, *vs;
            ASSERT_EQ(surf_tri_params(&obj, 3, tol, 1, &nu, &nv, &us, &vs), 0);
            efree_any(us);
            efree_any(vs);
            EXPECT_EQ(tess_patch_count(nu, nv) > 1, rel < 1e-4) << nu << " x " << nv;
        }
        tool_rec t = rel < 1e-4 ? tool_rec{} : mill(0.25 * S, 0.25 * S, 0.05 * S);
        const double d = t.dim4;
        view_rec top = top_view();
        vec3 z{0, 0, 1};
        tess_mesh *m = tess_mesh_new(2000000, 0, 0);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(tess_surface(m, &obj, &t, &top, &z, tol, 0, 0), 0);
        std::vector<facet> F = facets_of(m);
        int tri = 0, front = 0, back = 0, far_out = 0;
        double worst = 0;
        for (const facet &f : F) {
            if (f.data != 0)
                continue;
            tri++;
            double r0 = len(sub(f.p[0], c));
            double side = std::fabs(r0 - (Rs + d)) < 1e-9 * S ? 1 : std::fabs(r0 - (Rs - d)) < 1e-9 * S ? -1 : 0;
            if (d == 0 && side != 0)
                side = dot(f.n[0], sub(f.p[0], c)) > 0 ? 1 : -1;
            ASSERT_NE(side, 0) << r0 / S;
            (side > 0 ? front : back)++;
            const double want = side > 0 ? Rs + d : Rs - d;
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(len(sub(f.p[k], c)), want, 1e-9 * S);
                EXPECT_GT(side * dot(f.n[k], mul(sub(f.p[k], c), 1 / len(sub(f.p[k], c)))), 0.99);
            }
            vec3 cen = mul(add(add(f.p[0], f.p[1]), f.p[2]), 1.0 / 3);
            double dev = std::fabs(len(sub(cen, c)) - want);
            for (int k = 0; k < 3; k++)
                dev = std::max(dev, std::fabs(len(sub(mul(add(f.p[k], f.p[(k + 1) % 3]), 0.5), c)) - want));
            far_out += dev > tol;
            worst = std::max(worst, dev / tol);
        }
        EXPECT_GT(tri, 100);
        EXPECT_GT(front, 0);
        EXPECT_GT(back, 0);
        EXPECT_EQ(far_out, 0) << "of " << tri << ", worst " << worst << " tol";
        /* shared points: far fewer points than corners */
        EXPECT_LT(m->npoints, 3u * m->nfacets / 2);
        tess_mesh_free(m);
        surf_close(&obj);
    }
}

/* A wavy bicubic height field of 20 x 20 spans (a saddle at every crest's
** side) at 1e-4 of its size, zero tool: every facet's centroid and edge
** midpoints lie within the tolerance of the surface (its nearest point),
** at three sizes, with the facet count the same at every size. */
TEST_F(Tess, WavyFieldFacetsKeepTheirCentroidsWithinTheTolerance)
{
    constexpr int SPANS = 20;
    uint32_t first_count = 0;
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        fresh_design();
        nurbs_surf w;
        nurbs_surf_init(&w);
        const uint32_t c = SPANS + 3;
        nurbs_surf_alloc(&w, c, c, 4, 4);
        w.order_u = w.order_v = 4;
        w.n_u = w.n_v = c;
        for (uint32_t i = 0; i < c + 4; i++)
            w.knots_u[i] = w.knots_v[i] = std::clamp((double)i - 3, 0.0, (double)SPANS);
        for (uint32_t j = 0; j < c; j++)
            for (uint32_t i = 0; i < c; i++) {
                double x = (double)i / (c - 1), y = (double)j / (c - 1);
                w.net[j * c + i] = {x * S, y * S, 0.05 * S * std::sin(6.3 * x) * std::cos(4.1 * y), 1};
            }
        w.u_range[1] = w.v_range[1] = SPANS;
        uint32_t e = store_surf(&w);
        surf_obj obj{};
        ASSERT_EQ(surf_load_at(&obj, e), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        const double tol = 1e-4 * S;
        tool_rec t{};
        view_rec top = top_view();
        vec3 z{0, 0, 1};
        tess_mesh *m = tess_mesh_new(2000000, 0, 0);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(tess_surface(m, &obj, &t, &top, &z, tol, 0, 0), 0);
        uint32_t drive = 0, over = 0;
        double worst = 0;
        for (const facet &f : facets_of(m)) {
            if (f.data != 0)
                continue;   /* the edge chains' */
            drive++;
            vec3 at[4] = {mul(add(add(f.p[0], f.p[1]), f.p[2]), 1.0 / 3)};
            for (int k = 0; k < 3; k++)
                at[k + 1] = mul(add(f.p[k], f.p[(k + 1) % 3]), 0.5);
            for (const vec3 &q : at) {
                /* the surface's height over q (x rises with u alone, y with
                ** v alone), as a distance through the normal's vertical part */
                auto param = [&](double want, int axis) {
                    double lo = 0, hi = SPANS;
                    for (int it = 0; it < 60; it++) {
                        double mid = 0.5 * (lo + hi);
                        vec3 p[4];
                        nurbs_surf_eval_derivs(&w, axis ? 0 : mid, axis ? mid : 0, 0, p);
                        ((axis ? p[0].y : p[0].x) < want ? lo : hi) = mid;
                    }
                    return 0.5 * (lo + hi);
                };
                vec3 p[4];
                nurbs_surf_eval_derivs(&w, param(q.x, 0), param(q.y, 1), 1, p);
                const vec3 nrm{p[2].y * p[1].z - p[2].z * p[1].y, p[2].z * p[1].x - p[2].x * p[1].z,
                               p[2].x * p[1].y - p[2].y * p[1].x};
                double d = std::fabs(q.z - p[0].z) * std::fabs(nrm.z) / len(nrm);
                over += d > tol;
                worst = std::max(worst, d / tol);
            }
        }
        std::printf("    size %g: %u drive facets, worst %.4f tol\n", S, drive, worst);
        EXPECT_GT(drive, 1000u);
        EXPECT_EQ(over, 0u) << "worst " << worst << " tol";
        if (!first_count)
            first_count = drive;
        EXPECT_EQ(drive, first_count);
        tess_mesh_free(m);
        surf_close(&obj);
        nurbs_surf_free(&w);
    }
}

/* A ball's reference points keep exactly the normal offset from the
** surface, on whichever side they are emitted; facets keep within the
** tolerance of that offset. Shapes with their distance functions. */
TEST_F(Tess, BallOffsetsOfCylinderAndTorus)
{
    struct shape {
        const char *name;
        nurbs_surf (*make)(double S);
        double (*dist)(const vec3 &p, double S);
    } shapes[] = {
        {"cylinder", [](double S) { return make_cylinder(S, 2 * S); },
         [](const vec3 &p, double S) { return std::fabs(std::hypot(p.x, p.y) - S); }},
        {"torus", [](double S) { return make_torus(S, 0.4 * S); },
         [](const vec3 &p, double S) { return std::fabs(std::hypot(std::hypot(p.x, p.y) - S, p.z) - 0.4 * S); }},
    };
    for (const shape &sh : shapes)
        for (double S : SCALES) {
            SCOPED_TRACE(::testing::Message() << sh.name << ", size " << S);
            fresh_design();
            nurbs_surf ns = sh.make(S);
            uint32_t e = store_surf(&ns);
            surf_obj obj{};
            ASSERT_EQ(surf_load_at(&obj, e), 0);
            ASSERT_EQ(surf_open(&obj), 0);
            tool_rec t = mill(0.1 * S, 0.1 * S, 0.02 * S);
            const double d = t.dim4, tol = 1e-3 * S;
            view_rec top = top_view();
            vec3 z{0, 0, 1};
            tess_mesh *m = tess_mesh_new(2000000, 0, 0);
            ASSERT_EQ(tess_surface(m, &obj, &t, &top, &z, tol, 0, 0), 0);
            int tri = 0, far_out = 0;
            for (const facet &f : facets_of(m)) {
                if (f.data != 0)
                    continue;
                tri++;
                for (const vec3 &p : f.p)
                    ASSERT_NEAR(sh.dist(p, S), d, 1e-9 * S);
                double dev = std::fabs(sh.dist(mul(add(add(f.p[0], f.p[1]), f.p[2]), 1.0 / 3), S) - d);
                for (int k = 0; k < 3; k++)
                    dev = std::max(dev, std::fabs(sh.dist(mul(add(f.p[k], f.p[(k + 1) % 3]), 0.5), S) - d));
                far_out += dev > tol;
            }
            EXPECT_GT(tri, 100);
            EXPECT_EQ(far_out, 0) << "of " << tri;
            tess_mesh_free(m);
            surf_close(&obj);
        }
}

/* The offered torus (R 2, tube 0.5, its parameters in lengths) meshed for a
** bull-nose and a flat end at every size, the tolerance scaled alike: a
** drop anywhere over its top circle meets the mesh no deeper than the
** tolerance below the exact offset (the flat over the circle, the corner's
** tube beside it), and the meshes hold as many facets at every size. At
** 1e-3 the nodes on the top circle, where two quarters meet, leaned off the
** axis by their rounding, and the facets across it were left whole, 1.5
** tol low; and the quarters' parameter gaps, one length at every size,
** counted as many tube lengths, the refinement spending its depth in them
** (45 per cent more facets). */
TEST_F(Tess, OfferedTorusForFlatBottomedToolsGoesWithItsSize)
{
    const double tools[2][2] = {{0.1, 0.25}, {0, 0.25}};   /* corner, radius */
    for (const auto &tl : tools) {
        uint32_t counts[3] = {};
        for (int i = 0; i < 3; i++) {
            const double S = SCALES[i];
            SCOPED_TRACE(::testing::Message() << "corner " << tl[0] << ", size " << S);
            fresh_design();
            vec3 z{0, 0, 1};
            tool_axis_set(&z, nullptr);
            const double R = 2 * S, r = 0.5 * S, tol = 0.8e-3 * S;
            nurbs_surf ns;
            nurbs_surf_init(&ns);
            const vec3 P{0, 0, 0}, U{1, 0, 0}, V{0, 0, 1};
            ASSERT_EQ(prim_torus(&P, &U, &V, R, r, 0, 2 * PI, 0, 2 * PI, &ns), 0);
            uint32_t e = store_surf(&ns);
            nurbs_surf_free(&ns);
            surf_obj obj{};
            ASSERT_EQ(surf_load_at(&obj, e), 0);
            ASSERT_EQ(surf_open(&obj), 0);
            tool_rec t = mill(tl[0] * S, tl[1] * S, 0);
            view_rec top = top_view();
            box3 box{-3 * S, -3 * S, -2 * S, 3 * S, 3 * S, 2 * S};
            tess_mesh *m = nullptr;
            ASSERT_EQ(tess_mesh_new_indexed(&box, &m), 0);
            ASSERT_EQ(tess_surface(m, &obj, &t, &top, &z, tol, 0, 0), 0);
            counts[i] = m->nfacets;
            const double Rm = t.flat_radius, rho = t.dim4;
            double worst = -DBL_MAX;
            int missed = 0;
            for (int a = 0; a < 48; a++)
                for (int j = 0; j <= 60; j++) {
                    const double f = 2 * PI * (a + 0.37) / 48, d = R - Rm - 0.3 * r + (2 * Rm + 0.6 * r) * j / 60;
                    const vec3 p{d * std::cos(f), d * std::sin(f), 0};
                    vec3 hit, n;
                    if (tess_mesh_drop(m, &p, &z, &hit, &n) != 0) {
                        missed++;
                        continue;
                    }
                    const double g = std::max(0.0, std::fabs(d - R) - Rm);
                    worst = std::max(worst, std::sqrt((r + rho) * (r + rho) - g * g) - hit.z);
                }
            EXPECT_EQ(missed, 0);
            EXPECT_LE(worst, tol);
            std::printf("[ torus corner %g size %g ] %u facets, deepest %.3g tol\n", tl[0], S, counts[i],
                        worst / tol);
            tess_mesh_free(m);
            surf_close(&obj);
        }
        for (int i = 1; i < 3; i++)
            EXPECT_NEAR((double)counts[i] / counts[0], 1.0, 0.1) << "size " << SCALES[i] << " against 1e-3";
    }
}

/* A twisted bilinear patch, the ruled surface between (0,0,0)-(0,2,1) and
** (3,0,1)-(3,2,0): its iso-lines are straight, so their curvature says
** nothing of the twist between them. A ball's facets keep within the
** tolerance of its offset at their interiors: the centroid, the edge
** midpoints and the points halfway from the centroid to the corners, each
** measured by its distance to the patch (the nearest point found by
** Newton's method from the best of a grid). */
TEST_F(Tess, TwistedBilinearPatchKeepsItsOffsetInsideTheFacets)
{
    for (const double rho : {0.25, 0.05})
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S << ", ball " << rho);
        fresh_design();
        const vec3 P[4] = {{0, 0, 0}, {3 * S, 0, S}, {0, 2 * S, S}, {3 * S, 2 * S, 0}};
        nurbs_surf w;
        nurbs_surf_init(&w);
        nurbs_surf_alloc(&w, 2, 2, 2, 2);
        w.order_u = w.order_v = 2;
        w.n_u = w.n_v = 2;
        for (int i = 0; i < 4; i++) {
            w.knots_u[i] = w.knots_v[i] = i < 2 ? 0 : 1;
            w.net[i] = {P[i].x, P[i].y, P[i].z, 1};
        }
        w.u_range[1] = w.v_range[1] = 1;
        uint32_t e = store_surf(&w);
        surf_obj obj{};
        ASSERT_EQ(surf_load_at(&obj, e), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        auto at = [&](double u, double v) {
            return add(add(mul(P[0], (1 - u) * (1 - v)), mul(P[1], u * (1 - v))), add(mul(P[2], (1 - u) * v), mul(P[3], u * v)));
        };
        auto dist = [&](const vec3 &q) {
            double bu = 0, bv = 0, best = INFINITY;
            for (int i = 0; i <= 20; i++)
                for (int j = 0; j <= 20; j++) {
                    double l = len(sub(at(i / 20.0, j / 20.0), q));
                    if (l < best)
                        best = l, bu = i / 20.0, bv = j / 20.0;
                }
            const vec3 Suv = add(sub(P[3], P[1]), sub(P[0], P[2]));
            for (int it = 0; it < 40; it++) {
                vec3 Su = add(mul(sub(P[1], P[0]), 1 - bv), mul(sub(P[3], P[2]), bv));
                vec3 Sv = add(mul(sub(P[2], P[0]), 1 - bu), mul(sub(P[3], P[1]), bu));
                vec3 r = sub(at(bu, bv), q);
                double gu = dot(r, Su), gv = dot(r, Sv);
                double a = dot(Su, Su), b = dot(Su, Sv) + dot(r, Suv), c = dot(Sv, Sv), det = a * c - b * b;
                if (!(det > 0))
                    break;
                bu = std::clamp(bu - (c * gu - b * gv) / det, 0.0, 1.0);
                bv = std::clamp(bv - (a * gv - b * gu) / det, 0.0, 1.0);
            }
            return len(sub(at(bu, bv), q));
        };
        tool_rec t = mill(rho * S, rho * S, 0);
        const double d = t.dim4, tol = 1e-3 * S;
        view_rec top = top_view();
        vec3 z{0, 0, 1};
        tess_mesh *m = tess_mesh_new(2000000, 0, 0);
        ASSERT_EQ(tess_surface(m, &obj, &t, &top, &z, tol, 0, 0), 0);
        int tri = 0, far_out = 0;
        double worst = 0;
        for (const facet &f : facets_of(m)) {
            if (f.data != 0)
                continue;
            tri++;
            const vec3 c = mul(add(add(f.p[0], f.p[1]), f.p[2]), 1.0 / 3);
            double dev = std::fabs(dist(c) - d);
            for (int k = 0; k < 3; k++) {
                dev = std::max(dev, std::fabs(dist(mul(add(f.p[k], f.p[(k + 1) % 3]), 0.5)) - d));
                dev = std::max(dev, std::fabs(dist(mul(add(f.p[k], c), 0.5)) - d));
            }
            far_out += dev > tol;
            worst = std::max(worst, dev / tol);
        }
        std::printf("    ball %g size %g: %d facets, worst %.3f tol\n", rho, S, tri, worst);
        EXPECT_GT(tri, 20);
        EXPECT_EQ(far_out, 0) << "of " << tri << ", worst " << worst << " tol";
        tess_mesh_free(m);
        surf_close(&obj);
        nurbs_surf_free(&w);
    }
}

/* The exact height of a ball's centre over a flat trimmed plate at z = 0:
** the distance to the plate in XY decides it; r widened or narrowed by the
** tolerance gives the band the mesh must keep to along the normal. */
double ball_height(vec2 p, const std::vector<ring> &dom, double r)
{
    bool inside = false;
    double dist = 1e300;
    for (const ring &L : dom)
        for (size_t i = 0, j = L.size() - 1; i < L.size(); j = i++) {
            vec2 a = L[j], b = L[i];
            if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
                inside = !inside;
            double dx = b.x - a.x, dy = b.y - a.y;
            double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            dist = std::min(dist, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
        }
    if (inside)
        return r;
    return dist < r ? std::sqrt(r * r - dist * dist) : -DBL_MAX;
}

/* The highest facet over p, -DBL_MAX when none. */
double mesh_height(const std::vector<facet> &F, vec2 p)
{
    double best = -DBL_MAX;
    for (const facet &f : F) {
        const vec3 &a = f.p[0], &b = f.p[1], &c = f.p[2];
        double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        if (std::fabs(det) < 1e-300)
            continue;
        double l1 = ((p.x - a.x) * (c.y - a.y) - (c.x - a.x) * (p.y - a.y)) / det;
        double l2 = ((b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y)) / det;
        const double e = 1e-12;
        if (l1 < -e || l2 < -e || l1 + l2 > 1 + e)
            continue;
        best = std::max(best, a.z + l1 * (b.z - a.z) + l2 * (c.z - a.z));
    }
    return best;
}

/* No hole: a dropped ball meets the mesh where it meets the trimmed plate,
** across the plate, its outer edges and the rim of its hole. */
TEST_F(Tess, PlateWithAHoleHasNoHoleForABall)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        uint32_t e = square_surface(S);
        ring outer = {{0, 0}, {S, 0}, {S, S}, {0, S}};
        ring hole;
        for (int i = 0; i < 48; i++) {
            double a = -2 * PI * i / 48;
            hole.push_back({0.5 * S + 0.2 * S * std::cos(a), 0.5 * S + 0.2 * S * std::sin(a)});
        }
        std::vector<ring> loops = trim_loops(e, {outer, hole});
        surf_obj obj{};
        ASSERT_EQ(surf_load_at(&obj, e), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        const double r = 0.1 * S, tol = 1e-3 * S;
        tool_rec t = mill(r, r, 0);
        view_rec top = top_view();
        vec3 z{0, 0, 1};
        tess_mesh *m = tess_mesh_new(2000000, 0, 0);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(tess_surface(m, &obj, &t, &top, &z, tol, 0, 0), 0);
        std::vector<facet> F = facets_of(m);
        int touched = 0, low = 0, high = 0;
        for (int i = 0; i <= 60; i++)
            for (int j = 0; j <= 60; j++) {
                vec2 p = {-0.15 * S + 1.3 * S * i / 60, -0.15 * S + 1.3 * S * j / 60};
                /* Arcs are circumscribed: around a convex corner the fan's
                ** push and the arc's add up, so the mesh may stand off by two
                ** tolerances there, never lie inside. */
                double hi = ball_height(p, loops, r + 2 * tol), lo = ball_height(p, loops, r - tol);
                double got = mesh_height(F, p);
                if (ball_height(p, loops, r) == -DBL_MAX)
                    continue;
                touched++;
                low += got < lo;
                high += got > hi;
            }
        EXPECT_GT(touched, 2500);
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, 0);
        tess_mesh_free(m);
        surf_close(&obj);
    }
}

/* The program traps division by zero, overflow and invalid operations
** (a trap abandons the command): tessellating raises none of them, over a
** flat square (unbent nodes) and a sphere, for a zero tool and a ball. */
TEST_F(Tess, RaisesNoTrappedFloatingPointFault)
{
    const int traps = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        nurbs_surf ns = make_sphere(0.5 * S, {0, 0, 0});
        for (uint32_t e : {square_surface(S), store_surf(&ns)})
            for (const tool_rec &t : {tool_rec{}, mill(0.1 * S, 0.1 * S, 0)}) {
                surf_obj obj{};
                ASSERT_EQ(surf_load_at(&obj, e), 0);
                ASSERT_EQ(surf_open(&obj), 0);
                view_rec top = top_view();
                vec3 z{0, 0, 1};
                tess_mesh *m = tess_mesh_new(2000000, 0, 0);
                ASSERT_NE(m, nullptr);
                std::feclearexcept(FE_ALL_EXCEPT);
                EXPECT_EQ(tess_surface(m, &obj, &t, &top, &z, 1e-3 * S, 0, 0), 0);
                EXPECT_EQ(std::fetestexcept(traps), 0);
                EXPECT_GT(m->nfacets, 100u);
                tess_mesh_free(m);
                surf_close(&obj);
            }
        nurbs_surf_free(&ns);
    }
}

TEST(TessLimits, EdgeChainStepsAndPatchCounts)
{
    const double tol = 1e-3;
    const double s2 = std::min(15.1 * DEG, 4 * std::acos(1 - tol / 2));
    const double s1 = std::min(15.1 * DEG, 4 * std::acos(1 - tol / 1));
    struct {
        double r, R, e1, e2;
    } cases[] = {
        {1, 1, s2, s2},             /* ball */
        {0, 1, 15.1 * DEG, s1},     /* flat: the corner step stays */
        {0.5, 1, std::min(15.1 * DEG, 4 * std::acos(1 - tol / 1.5)), std::min(15.1 * DEG, 4 * std::acos(1 - tol / 1.5))},
        {0, 0, 15.1 * DEG, 15.1 * DEG},   /* zero tool */
        {1e3, 1e3, 4 * std::acos(1 - tol / 2e3), 4 * std::acos(1 - tol / 2e3)},
    };
    for (const auto &c : cases) {
        tool_rec t = mill(c.r, c.R, 0);
        double e1, e2;
        tess_angle_limits(&e1, &e2, &t, tol);
        EXPECT_NEAR(e1, c.e1, 1e-12) << c.r << " " << c.R;
        EXPECT_NEAR(e2, c.e2, 1e-12) << c.r << " " << c.R;
    }
    /* profiles of a ball (step 15.1 degrees) at a node: across a wall's top
    ** edge the arc angle is 0 and still gives three entries, all at the
    ** normal; a floor's edge turns 90 degrees, a wall's foot 180, a roof's
    ** edge (normal away from the tool) 90 from the far side */
    const vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1}, mY{0, -1, 0}, mZ{0, 0, -1};
    struct {
        const char *name;
        vec3 N, dir;
        int entries;
        double last;
        vec3 first_dir;   /* the first entry's contact direction */
    } prof[] = {
        {"wall top, arc angle 0", X, mY, 3, 0, X},
        {"floor edge", Z, X, 7, 90 * DEG, Z},
        {"wall foot", X, Y, 13, 180 * DEG, X},
        {"roof edge", mZ, X, 7, 90 * DEG, mY},
    };
    for (double S : {1e-3, 1.0, 1e3}) {
        tool_rec ball = mill(0.25 * S, 0.25 * S, 0);
        view_rec top = top_view();
        const vec3 P{S, 2 * S, 3 * S};
        for (const auto &c : prof) {
            SCOPED_TRACE(::testing::Message() << c.name << " size " << S);
            tess_mesh *m = tess_mesh_new(1000, 0, 0);
            ASSERT_NE(m, nullptr);
            double ang[16];
            vec3 pts[16];
            int n = edge_profile_entries(m, &ball, &top, &Z, 15.1 * DEG, &P, &c.N, &c.dir, ang, pts, 16);
            EXPECT_EQ(n, c.entries);
            ASSERT_GE(n, 3);
            EXPECT_EQ(ang[0], 0.0);
            EXPECT_NEAR(ang[n - 1], c.last, 1e-12);
            EXPECT_NEAR(len(sub(pts[0], add(P, mul(c.first_dir, 0.25 * S)))), 0, 1e-12 * S);
            if (c.last == 0)
                for (int i = 1; i < n; i++) {
                    EXPECT_EQ(ang[i], 0.0);
                    EXPECT_NEAR(len(sub(pts[i], pts[0])), 0, 1e-12 * S);
                }
            tess_mesh_free(m);
        }
    }
    /* the radius of the circle a bull-nose's or a flat end's reference
    ** point turns on about the axis, (R - r) + (r + a) sin(theta): the same
    ** share of the tool at every size (a small tool once got 0, and its
    ** edge-chain polygon then cut inside the arc) */
    const vec3 n45{std::sqrt(0.5), 0, std::sqrt(0.5)};
    tool_axis_set(&Z, nullptr);
    for (double S : {1e-3, 1.0, 1e3})
        for (const auto &c : {std::pair{0.1, 0.02}, std::pair{0.0, 0.0}}) {
            SCOPED_TRACE(::testing::Message() << "corner " << c.first << " size " << S);
            tool_rec t = mill(c.first * S, 0.25 * S, c.second * S);
            vec3 out;
            const double want = (0.25 - c.first + (c.first + c.second) * std::sqrt(0.5)) * S;
            EXPECT_NEAR(tool_horizontal_radius(&t, &Z, &n45, &out), want, 1e-6 * S);
            EXPECT_NEAR(len(sub(out, X)), 0, 1e-12);
        }
    struct {
        uint32_t nu, nv, n, pu, pv;
    } pc[] = {{4999, 1, 1, 0, 0}, {100, 50, 2, 2, 1}, {1, 5000, 2, 1, 100}, {200, 200, 9, 0, 0}};
    for (const auto &c : pc) {
        EXPECT_EQ(tess_patch_count(c.nu, c.nv), c.n) << c.nu << " x " << c.nv;
        if (c.pu) {
            uint32_t pu, pv;
            tess_patch_lines(c.nu, c.nv, &pu, &pv);
            EXPECT_EQ(pu, c.pu);
            EXPECT_EQ(pv, c.pv);
        }
    }
}

}  // namespace
