/*
** chord_test.cpp -- the refinement's measures read from hand-made nodes: the
** chord estimate of an edge around a cylinder against its closed forms
** (the curvature estimate, the exact sagitta, the arc-length cap, a chord
** longer than the diameter), a tolerance no split can reach stopping at
** depth 9, and the angle across the tool axis between
** two normals (vanishing, one vertical, both vertical, no normal).
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "curves/n_util.h"
#include "surfaces/psolid.h"
#include "surfaces/surf.h"
#include "surfaces/tess.h"

void fresh_design();
psolid_mesh *tess_triangle_domain(uint32_t cap, const vec2 uv[3]);
void tess_triangle_measure(psolid_mesh *dom, tess_ctx *ctx);
nurbs_surf make_sphere(double R, const vec3 &c);
uint32_t store_surf(const nurbs_surf *s);

namespace {

constexpr double PI = std::numbers::pi;
constexpr double DEG = PI / 180;

/* The chord estimate the pass gives the edge from (0, 0) to (theta, 0) of
** a triangle on a cylinder of radius R about z, u the angle, v the height
** (the third node at (0, h)): no split, every edge measured. */
double cylinder_edge(double R, double theta, double h)
{
    const vec2 uv[3] = {{0, 0}, {theta, 0}, {0, h}};
    psolid_mesh *dom = tess_triangle_domain(64, uv);
    if (!dom)
        return 0;
    for (uint32_t k = 0; k < 3; k++) {
        psolid_vertex *v = psolid_vertex_at(dom, k);
        tess_node *n = tess_node_of(v);
        double a = v->x;
        n->point = {R * std::cos(a), R * std::sin(a), v->y};
        n->normal = {std::cos(a), std::sin(a), 0};
        n->flags = 0;
        n->su = (float)R, n->sv = 1;
        n->ku = (float)(1 / R), n->kv = 0;
    }
    /* fresh edges are unmeasured */
    for (uint32_t i = 0; i < psolid_edge_last(dom); i++)
        if (psolid_edge *e = psolid_edge_at(dom, i))
            *tess_edge_of(e) = {-FLT_MAX, 0, 0};
    tess_ctx ctx{};
    vec3 z{0, 0, 1};
    ctx.axis = &z;
    ctx.cap = 1e300;
    tess_list list{};
    EXPECT_EQ(tess_refine_chord(dom, &ctx, 1e30 * R, &list), 0);
    EXPECT_EQ(psolid_face_count(dom), 1u);
    double got = -1;
    for (uint32_t i = 0; i < psolid_edge_last(dom); i++) {
        psolid_edge *e = psolid_edge_at(dom, i);
        if (e && e->a && e->b && e->a->y == 0 && e->b->y == 0)
            got = tess_edge_of(e)->a;
    }
    psolid_free(dom);
    return got;
}

}  // namespace

TEST(TessChord, EdgeAroundACylinder)
{
    struct {
        double theta;
        const char *what;
    } cases[] = {
        {5 * DEG, "short: the curvature estimate, above the sagitta"},
        {30 * DEG, "the curvature estimate"},
        {90 * DEG, "a quarter"},
        {120 * DEG, "the arc longer than the diameter: just above R"},
        {180 * DEG, "a half: the sagitta is R, the estimate just above"},
    };
    for (double R : {1e-3, 1.0, 1e3})
        for (const auto &c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", R " << R);
            fresh_design();
            double L = R * c.theta, half = L / 2, D = R * R - half * half;
            double curvature = D > 0 ? R - std::sqrt(D) : R + (half - R) * 1e-4;
            double sagitta = R * (1 - std::cos(c.theta / 2));
            EXPECT_LE(sagitta, curvature);
            double want = std::min(std::max(curvature, sagitta), L);
            EXPECT_NEAR(cylinder_edge(R, c.theta, 0.5 * R), want, 1e-5 * want);
            if (D <= 0) {
                EXPECT_GT(want, R);
            }
        }
}

/* A tolerance far below what the sphere's facets can reach: the chord pass
** splits until the faces come up at depth 9, and stops there. A face split
** because its neighbour splits their shared edge goes deeper with it, only
** while that neighbour is not yet at depth 9 itself. */
TEST(TessChord, SplitsStopAtDepthNine)
{
    for (double R : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(::testing::Message() << "R " << R);
        fresh_design();
        nurbs_surf ns = make_sphere(R, {0, 0, 0});
        uint32_t e = store_surf(&ns);
        surf_obj obj{};
        ASSERT_EQ(surf_load_at(&obj, e), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        const double tol = 1e-12 * R;
        vec3 z{0, 0, 1};
        tess_ctx ctx{};
        ctx.surface = &obj;
        ctx.axis = &z;
        ctx.cap = 2 / tol;
        const vec2 uv[3] = {{0.5, 0.5}, {1.5, 0.5}, {0.5, 1.5}};
        psolid_mesh *dom = tess_triangle_domain(100000, uv);
        ASSERT_NE(dom, nullptr);
        tess_triangle_measure(dom, &ctx);
        tess_list list{};
        ASSERT_EQ(tess_refine_chord(dom, &ctx, tol, &list), 0);
        uint32_t n = psolid_face_count(dom), deepest = 0;
        for (uint32_t i = 0; i < n; i++) {
            tess_face_m *f = tess_face_of(psolid_face_at(dom, i));
            deepest = std::max(deepest, f->depth);
            EXPECT_EQ(f->prev, 0xFFFFFFFFu) << "face " << i << " not done";
        }
        EXPECT_GE(deepest, 9u);
        EXPECT_LE(deepest, 12u);
        EXPECT_GT(n, 9u);
        EXPECT_LE(n, 1u << 10);
        psolid_free(dom);
        surf_close(&obj);
    }
}

/* The angle between two normals' parts across the tool axis. */
TEST(TessChord, AngleAcrossTheAxis)
{
    const vec3 axis{0, 0, 1};
    const double s = std::sin(30 * DEG), c = std::cos(30 * DEG);
    struct {
        const char *what;
        vec3 a, b;
        uint32_t fa, fb;
        double want;
    } cases[] = {
        {"both along the axis", {0, 0, 1}, {0, 0, -1}, 0, 0, 0},
        {"one along the axis", {0, 0, 1}, {s, 0, c}, 0, 0, FLT_MAX},
        {"the other along it", {0, s, c}, {0, 0, 1}, 0, 0, FLT_MAX},
        {"one without a normal", {0, 0, 1}, {s, 0, c}, TESS_NO_NORMAL, 0, 0},
        {"quarter turn about the axis", {s, 0, c}, {0, s, c}, 0, 0, 90 * DEG},
        {"opposite across the axis", {s, 0, c}, {-s, 0, c}, 0, 0, 180 * DEG},
        {"same direction, other tilt", {s, 0, c}, {c, 0, -s}, 0, 0, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        tess_node a{}, b{};
        a.normal = k.a, b.normal = k.b;
        a.flags = k.fa, b.flags = k.fb;
        double got = tess_normal_angle_across(&a, &b, &axis);
        if (k.want == FLT_MAX)
            EXPECT_EQ(got, FLT_MAX);
        else
            EXPECT_NEAR(got, k.want, 1e-12);
    }
}
