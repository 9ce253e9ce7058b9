/*
** refine_test.cpp -- the tangency refinement of a blend against its
** neighbours: normals along the common edge within the angle at dense
** stations afterwards, the edge and the far side unmoved, no knot where the
** strip agrees already, Esc keeping the knots and the shape, the cap.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "curves/n_edge.h"
#include "display/math_consts.h"
#include "surfaces/scblend.h"
#include "surfaces/tangency/fix.h"

namespace {

constexpr double DEG = std::numbers::pi / 180.0;

/* OFFSET: tilted, its edge off the neighbour's, so that no row can agree */
enum blend_kind { TILTED, TANGENT, OFFSET };

/* The blend B leaving N's edge 13 (its own edge 12) along +y. */
void blend_at(const nurbs_surf *N, nurbs_surf *B, double size, blend_kind kind)
{
    uint32_t nu = N->n_u, nv = N->n_v;
    auto     E  = [&](int i) { const nurbs_cp &c = N->net[(size_t)(nv - 1) * nu + i]; return vec3{c.x, c.y, c.z}; };
    auto     R  = [&](int i) { const nurbs_cp &c = N->net[(size_t)(nv - 2) * nu + i]; return vec3{c.x, c.y, c.z}; };
    fix_net(B, nu, 4, [&](int i, int j) {
        vec3 e = E(i), r = R(i), c = {e.x - r.x, e.y - r.y, e.z - r.z};
        switch (j) {
        case 0: return kind == OFFSET ? vec3{e.x, e.y, e.z + 0.3 * size} : e;
        case 1:
            if (kind == TANGENT || i == 0 || i == (int)nu - 1)
                return vec3{e.x + 0.5 * c.x, e.y + 0.5 * c.y, e.z + 0.5 * c.z};
            return vec3{e.x, e.y + size * (0.4 + 0.2 * std::sin(i)), e.z + size * 0.25 * std::cos(1.3 * i)};
        case 2: return vec3{e.x, e.y + 1.2 * size, e.z + 0.1 * size};
        default: return vec3{e.x, e.y + 2.0 * size, e.z};
        }
    });
}

/* Largest distance between two surfaces' points at v = v (both [0, 1] in u). */
double row_dist(const nurbs_surf *a, const nurbs_surf *b, double v)
{
    double worst = 0.0;
    for (int k = 0; k <= 200; k++) {
        vec3 p = fix_point(a, k / 200.0, v), q = fix_point(b, k / 200.0, v);
        worst  = std::max(worst, v3_dist(&p, &q));
    }
    return worst;
}

double shape_dist(const nurbs_surf *a, const nurbs_surf *b)
{
    double worst = 0.0;
    for (int j = 0; j <= 10; j++)
        worst = std::max(worst, row_dist(a, b, j / 10.0));
    return worst;
}

/* The wavy neighbour N (nu points a row), the blend B at its edge 13, a
** copy B0 of the blend as it was and N's strip there; freed on leaving. */
struct wavy_set {
    nurbs_surf       N, B, B0;
    nurbs_curve_pair strip;
    int              ok;
    wavy_set(int nu, double size, blend_kind kind)
    {
        fix_net(&N, (uint32_t)nu, 4, [&](int i, int j) { return fix_wavy(i, j, size); });
        blend_at(&N, &B, size, kind);
        nurbs_surf_copy(&B0, &B);
        ok = nurbs_surf_edge_pair(NURBS_EDGE_V1, &strip, &N) == 0;
    }
    ~wavy_set()
    {
        nurbs_curve_pair_free(&strip);
        nurbs_surf_free(&N);
        nurbs_surf_free(&B);
        nurbs_surf_free(&B0);
    }
};

struct refine_case {
    int        n;
    int        nu;        /* neighbour points per row */
    double     angle;     /* degrees */
    blend_kind kind;
};

TEST(BlendRefine, WavyNeighbourOneEdge)
{
    const refine_case cases[] = {
        {1, 8, 0.0, TILTED},   {2, 8, 0.5, TILTED},  {3, 8, 5.0, TILTED},
        {4, 12, 0.5, TILTED},  {5, 8, 0.0, TANGENT}, {6, 8, 5.0, TANGENT},
    };
    for (const auto &c : cases)
        for (double size : SIZES) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(size);
            fix_reset();
            wavy_set w(c.nu, size, c.kind);
            ASSERT_TRUE(w.ok);
            nurbs_surf &N = w.N, &B = w.B, &B0 = w.B0;
            double tol = std::max(c.angle * DEG, std::asin(tol_world));
            ASSERT_EQ(blend_refine_tangency(&B, &w.strip, 0, c.angle * DEG, 1, NURBS_EDGE_V0), 0);
            EXPECT_TRUE(msg_log.empty());
            double worst = edge_angle(&N, 1, &B, 0, 1000);
            EXPECT_LE(worst, tol * (1.0 + 1e-9)) << "knots " << B.n_u - B0.n_u;
            /* the common edge and the far side do not move */
            EXPECT_LE(row_dist(&B, &B0, 0.0), 1e-12 * size);
            EXPECT_LE(row_dist(&B, &B0, 1.0), 1e-12 * size);
            EXPECT_EQ(B.n_v, B0.n_v);
            if (c.kind == TANGENT) {
                EXPECT_EQ(B.n_u, B0.n_u);   /* within already: no knot */
                EXPECT_LE(shape_dist(&B, &B0), 1e-12 * size);
            } else {
                EXPECT_GT(B.n_u, B0.n_u);
            }
        }
}

/* More knots for a tighter angle, at every size alike. */
TEST(BlendRefine, TighterAngleMoreKnots)
{
    uint32_t counts[3][2];
    for (int s = 0; s < 3; s++)
        for (int a = 0; a < 2; a++) {
            fix_reset();
            wavy_set w(8, SIZES[s], TILTED);
            ASSERT_TRUE(w.ok);
            ASSERT_EQ(blend_refine_tangency(&w.B, &w.strip, 0, (a ? 5.0 : 0.5) * DEG, 1, NURBS_EDGE_V0), 0);
            counts[s][a] = w.B.n_u;
        }
    for (int s = 0; s < 3; s++) {
        SCOPED_TRACE(s);
        EXPECT_GT(counts[s][0], counts[s][1]);
        EXPECT_EQ(counts[s][0], counts[1][0]);   /* results scale */
        EXPECT_EQ(counts[s][1], counts[1][1]);
    }
}

/* A quarter cylinder (rational quadratic around z) and a rational blend
** rising from its top circle, its middle handle leaning outward. */
void cylinder_pair(nurbs_surf *N, nurbs_surf *B, double size, int lean)
{
    const double w = std::sqrt(0.5);
    const vec3   circ[3] = {{size, 0, 0}, {size, size, 0}, {0, size, 0}};
    fix_net(N, 3, 2, [&](int i, int j) { vec3 p = circ[i]; p.z = j * size; return p; }, 3, 2);
    fix_net(B, 3, 4, [&](int i, int j) {
        vec3 p = circ[i];
        p.z    = size * (1.0 + 0.3 * j);
        if (j == 1 && i == 1 && lean) {
            p.x *= 1.2;
            p.y *= 1.2;
        }
        return p;
    }, 3, 4);
    for (uint32_t j = 0; j < 2; j++)
        N->net[j * 3 + 1].w = w;
    for (uint32_t j = 0; j < 4; j++)
        B->net[j * 3 + 1].w = w;
    N->flags |= NURBS_RATIONAL;
    B->flags |= NURBS_RATIONAL;
}

TEST(BlendRefine, CylinderNeighbour)
{
    const struct {
        int    n;
        int    lean;
        double angle;
    } cases[] = {{1, 1, 0.0}, {2, 1, 0.5}, {3, 1, 5.0}, {4, 0, 0.5}};
    for (const auto &c : cases)
        for (double size : SIZES) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(size);
            fix_reset();
            nurbs_surf N, B, B0;
            cylinder_pair(&N, &B, size, c.lean);
            nurbs_surf_copy(&B0, &B);
            nurbs_curve_pair strip;
            ASSERT_EQ(nurbs_surf_edge_pair(NURBS_EDGE_V1, &strip, &N), 0);
            ASSERT_EQ(blend_refine_tangency(&B, &strip, 0, c.angle * DEG, 1, NURBS_EDGE_V0), 0);
            double tol = std::max(c.angle * DEG, std::asin(tol_world));
            EXPECT_LE(edge_angle(&N, 1, &B, 0, 1000), tol * (1.0 + 1e-9));
            EXPECT_LE(row_dist(&B, &B0, 0.0), 1e-12 * size);
            EXPECT_LE(row_dist(&B, &B0, 1.0), 1e-12 * size);
            if (!c.lean) {
                EXPECT_EQ(B.n_u, B0.n_u);
            }
            nurbs_curve_pair_free(&strip);
            nurbs_surf_free(&N);
            nurbs_surf_free(&B);
            nurbs_surf_free(&B0);
        }
}

/* Count 2: a blend between two wavy neighbours, edges 12 and 13 walked. */
TEST(BlendRefine, TwoEdges)
{
    for (double angle : {0.0, 0.5, 5.0})
        for (double size : SIZES) {
            SCOPED_TRACE(angle);
            SCOPED_TRACE(size);
            fix_reset();
            nurbs_surf N1, N2, B, B0;
            fix_net(&N1, 8, 4, [&](int i, int j) { return fix_wavy(i, j, size); });
            /* N2 starts 3 units further along y, its first row the blend's last */
            fix_net(&N2, 8, 4, [&](int i, int j) {
                vec3 p = fix_wavy(i, j + 6, size);
                return p;
            });
            fix_net(&B, 8, 5, [&](int i, int j) {
                const nurbs_cp &e0 = N1.net[3 * 8 + i], &r0 = N1.net[2 * 8 + i];
                const nurbs_cp &e1 = N2.net[i], &r1 = N2.net[8 + i];
                bool end = i == 0 || i == 7;
                switch (j) {
                case 0: return vec3{e0.x, e0.y, e0.z};
                case 4: return vec3{e1.x, e1.y, e1.z};
                case 1:
                    if (end)
                        return vec3{e0.x + 0.5 * (e0.x - r0.x), e0.y + 0.5 * (e0.y - r0.y), e0.z + 0.5 * (e0.z - r0.z)};
                    return vec3{e0.x, e0.y + size * (0.5 + 0.2 * std::sin(i)), e0.z + size * 0.3 * std::cos(i)};
                case 3:
                    if (end)
                        return vec3{e1.x + 0.5 * (e1.x - r1.x), e1.y + 0.5 * (e1.y - r1.y), e1.z + 0.5 * (e1.z - r1.z)};
                    return vec3{e1.x, e1.y - size * (0.5 + 0.2 * std::cos(i)), e1.z - size * 0.3 * std::sin(i)};
                default: return vec3{e0.x, 0.5 * (e0.y + e1.y), 0.5 * (e0.z + e1.z)};
                }
            });
            nurbs_surf_copy(&B0, &B);
            nurbs_curve_pair strips[2];
            ASSERT_EQ(nurbs_surf_edge_pair(NURBS_EDGE_V1, &strips[0], &N1), 0);
            ASSERT_EQ(nurbs_surf_edge_pair(NURBS_EDGE_V0, &strips[1], &N2), 0);
            ASSERT_EQ(blend_refine_tangency(&B, strips, 0, angle * DEG, 2, 0), 0);
            double tol = std::max(angle * DEG, std::asin(tol_world));
            EXPECT_LE(edge_angle(&N1, 1, &B, 0, 1000), tol * (1.0 + 1e-9));
            EXPECT_LE(edge_angle(&N2, 0, &B, 1, 1000), tol * (1.0 + 1e-9));
            EXPECT_LE(row_dist(&B, &B0, 0.0), 1e-12 * size);
            EXPECT_LE(row_dist(&B, &B0, 1.0), 1e-12 * size);
            /* the strips come back refined like the blend */
            EXPECT_EQ(strips[0].n, B.n_u);
            EXPECT_EQ(strips[1].n, B.n_u);
            for (auto &s : strips)
                nurbs_curve_pair_free(&s);
            for (nurbs_surf *s : {&N1, &N2, &B, &B0})
                nurbs_surf_free(s);
        }
}

/* Esc: -1, the knots inserted so far stay, the shape is as before. */
TEST(BlendRefine, EscKeepsKnotsNotRows)
{
    for (int at : {1, 300})
        for (double size : SIZES) {
            SCOPED_TRACE(at);
            SCOPED_TRACE(size);
            fix_reset();
            wavy_set w(8, size, TILTED);
            ASSERT_TRUE(w.ok);
            esc_at = at;
            EXPECT_EQ(blend_refine_tangency(&w.B, &w.strip, 0, 0.5 * DEG, 1, NURBS_EDGE_V0), -1);
            EXPECT_LE(shape_dist(&w.B, &w.B0), 1e-12 * size);
            if (at == 1) {
                EXPECT_EQ(w.B.n_u, w.B0.n_u);
            } else {
                EXPECT_GT(w.B.n_u, w.B0.n_u);
            }
        }
}

/* A blend whose edge lies off the neighbour's never agrees: the walk ends
** at the cap with message 3360 and -1, the rows written. */
TEST(BlendRefine, CapEndsTheWalk)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        fix_reset();
        wavy_set w(8, size, OFFSET);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(blend_refine_tangency(&w.B, &w.strip, 0, 0.5 * DEG, 1, NURBS_EDGE_V0), -1);
        EXPECT_EQ(msg_log, std::vector<int>{3360});
        EXPECT_LE(w.B.n_u, 8u + BLEND_REFINE_CAP + 8u);
    }
}

TEST(BlendRefine, BadArgumentsChangeNothing)
{
    wavy_set w(8, 1.0, TILTED);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(blend_refine_tangency(&w.B, &w.strip, 2, 0.0, 1, NURBS_EDGE_V0), -1);
    EXPECT_EQ(blend_refine_tangency(&w.B, &w.strip, 0, 0.0, 3, NURBS_EDGE_V0), -1);
    EXPECT_EQ(blend_refine_tangency(&w.B, &w.strip, 0, 0.0, 1, 7), -1);
    EXPECT_EQ(w.B.n_u, w.B0.n_u);
    EXPECT_LE(shape_dist(&w.B, &w.B0), 0.0);
}

}  // namespace
