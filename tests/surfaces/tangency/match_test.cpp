/*
** match_test.cpp -- tangent continuity of two curves and of two surfaces:
** the common points equal, the legs or rows collinear through them, their
** lengths as the options say, the far side unmoved, refusals changing
** nothing.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "curves/n_edge.h"
#include "surfaces/tangency/fix.h"
#include "surfaces/tmatch.h"

namespace {

constexpr double DEG = std::numbers::pi / 180.0;

/* An order-4 curve through the given points (as control points), scaled. */
void curve_of(nurbs_curve *c, const std::vector<vec3> &pts, double size, uint32_t order = 4)
{
    nurbs_curve_init(c);
    nurbs_curve_alloc(c, (uint32_t)pts.size(), order);
    c->order = order;
    c->n     = (uint32_t)pts.size();
    fix_knots(c->knots, c->n, order);
    c->t0 = 0.0;
    c->t1 = 1.0;
    for (size_t i = 0; i < pts.size(); i++)
        c->cps[i] = nurbs_cp{pts[i].x * size, pts[i].y * size, pts[i].z * size, 1.0};
}

vec3 cp(const nurbs_curve *c, uint32_t i) { return vec3{c->cps[i].x, c->cps[i].y, c->cps[i].z}; }

vec3 sub(const vec3 &a, const vec3 &b) { return vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

vec3 unit(vec3 v)
{
    v3_scale(&v, 1.0 / v3_len(&v));
    return v;
}

/* |unit(a) x unit(b)|: 0 for collinear legs. */
double cross_sin(const vec3 &a, const vec3 &b)
{
    vec3 ua = unit(a), ub = unit(b), x;
    v3_cross(&x, &ua, &ub);
    return v3_len(&x);
}

/* Outward end leg of a curve: end point minus its neighbour. */
vec3 leg(const nurbs_curve *c, uint32_t end)
{
    return end ? sub(cp(c, c->n - 1), cp(c, c->n - 2)) : sub(cp(c, 0), cp(c, 1));
}

bool same_points(const nurbs_curve *a, const nurbs_curve *b, uint32_t skip0, uint32_t skip1)
{
    for (uint32_t i = 0; i < a->n; i++)
        if (i != skip0 && i != skip1 && memcmp(&a->cps[i], &b->cps[i], sizeof(nurbs_cp)) != 0)
            return false;
    return true;
}

struct curve_case {
    int               n;
    std::vector<vec3> a, b;
    uint32_t          end_a, end_b, both;
    uint32_t          order_a;
};

TEST(MatchCurves, EndLegsCollinear)
{
    const double w = std::sqrt(0.5);
    const curve_case cases[] = {
        /* two lines meeting at an angle (as cubic polygons), B's start picked */
        {1, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{3.2, 0.5, 0}, {4, 1, 0}, {5, 1.5, 0}, {6, 2, 0}}, 1, 0, 0, 4},
        {2, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{3.2, 0.5, 0}, {4, 1, 0}, {5, 1.5, 0}, {6, 2, 0}}, 1, 0, 1, 4},
        /* a quarter arc (rational quadratic, weights set below) and a spatial cubic */
        {3, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{-3, 2, 1}, {-2, 1, 0.5}, {-1, 3, 0.2}, {0.2, 1.4, 0.3}, {0.5, 2, 1}}, 0, 1, 0, 3},
        {4, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{-3, 2, 1}, {-2, 1, 0.5}, {-1, 3, 0.2}, {0.2, 1.4, 0.3}, {0.5, 2, 1}}, 0, 1, 1, 3},
        /* ends against ends */
        {5, {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 0, 0}, {4, 1, 2}}, {{5, 3, 1}, {4, 2, 2}, {3, 3, 0}, {4.5, 1.2, 2.4}}, 1, 1, 1, 4},
    };
    for (const auto &c : cases)
        for (double size : SIZES) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(size);
            fix_reset();
            nurbs_curve a, b, a0, b0;
            curve_of(&a, c.a, size, c.order_a);
            curve_of(&b, c.b, size);
            if (c.order_a == 3) {
                a.cps[1].w = w;
                a.flags |= NURBS_RATIONAL;
            }
            nurbs_curve_copy(&a0, &a);
            nurbs_curve_copy(&b0, &b);
            ASSERT_EQ(nurbs_curve_make_tangent(c.end_a, c.end_b, &a, &b, c.both, 0), 0);
            uint32_t ia = c.end_a ? a.n - 1 : 0, ja = c.end_a ? a.n - 2 : 1;
            uint32_t ib = c.end_b ? b.n - 1 : 0, jb = c.end_b ? b.n - 2 : 1;
            vec3     PA = cp(&a0, ia), pb = cp(&b, ib);
            EXPECT_EQ(v3_dist(&PA, &pb), 0.0);   /* joint points equal */
            vec3 dA = leg(&a, c.end_a), dB = leg(&b, c.end_b);
            EXPECT_LE(cross_sin(dA, dB), 1e-12);
            EXPECT_LT(v3_dot(&dA, &dB), 0.0);   /* the legs leave on either side */
            vec3 dA0 = leg(&a0, c.end_a), dB0 = leg(&b0, c.end_b);
            EXPECT_NEAR(v3_len(&dB), v3_len(&dB0), 1e-12 * size);
            EXPECT_NEAR(v3_len(&dA), v3_len(&dA0), 1e-12 * size);
            if (!c.both) {
                EXPECT_TRUE(same_points(&a, &a0, a.n, a.n));   /* A untouched */
                EXPECT_LE(cross_sin(dA, dA0), 1e-12);
            } else {
                /* on the bisector of A's outward and B's inward direction */
                vec3 V = sub(unit(dA0), unit(dB0)), uA = unit(dA);
                V      = unit(V);
                EXPECT_NEAR(v3_dot(&uA, &V), 1.0, 1e-12);
                EXPECT_TRUE(same_points(&a, &a0, ja, ja));
            }
            /* the far sides do not move; weights never change */
            EXPECT_TRUE(same_points(&b, &b0, ib, jb));
            for (uint32_t i = 0; i < b.n; i++)
                EXPECT_EQ(b.cps[i].w, b0.cps[i].w);
            EXPECT_TRUE(msg_log.empty());
            for (nurbs_curve *x : {&a, &b, &a0, &b0})
                nurbs_curve_free(x);
        }
}

/* Both ends of one curve, change-both on: the curve closes with one tangent. */
TEST(MatchCurves, OneCurveClosesOnItself)
{
    const std::vector<vec3> pts = {{0, 0, 0}, {1, -1, 0}, {3, -1, 0.5}, {4, 1, 0}, {3, 3, 0}, {0.5, 2.5, 0.2}};
    for (uint32_t first_end : {0u, 1u})
        for (double size : SIZES) {
            SCOPED_TRACE(first_end);
            SCOPED_TRACE(size);
            fix_reset();
            nurbs_curve a, b, a0;
            curve_of(&a, pts, size);
            nurbs_curve_copy(&b, &a);
            nurbs_curve_copy(&a0, &a);
            ASSERT_EQ(nurbs_curve_make_tangent(first_end, 1 - first_end, &a, &b, 1, 1), 0);
            vec3 s = cp(&a, 0), e = cp(&a, a.n - 1);
            EXPECT_EQ(v3_dist(&s, &e), 0.0);
            vec3 d0 = leg(&a, 0), d1 = leg(&a, 1);
            EXPECT_LE(cross_sin(d0, d1), 1e-12);
            EXPECT_LT(v3_dot(&d0, &d1), 0.0);
            for (uint32_t i = 2; i + 2 < a.n; i++)
                EXPECT_EQ(memcmp(&a.cps[i], &a0.cps[i], sizeof(nurbs_cp)), 0);
            for (nurbs_curve *x : {&a, &b, &a0})
                nurbs_curve_free(x);
        }
}

TEST(MatchCurves, RefusalsChangeNothing)
{
    const struct {
        int               n;
        std::vector<vec3> a, b;
        uint32_t          both;
        int               msg;
    } cases[] = {
        /* A's end leg has no length */
        {1, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}}, {{3, 1, 0}, {4, 1, 0}, {5, 2, 0}, {6, 2, 0}}, 0, 3362},
        /* B's end leg has no length */
        {2, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{3, 1, 0}, {3, 1, 0}, {5, 2, 0}, {6, 2, 0}}, 1, 3362},
        /* B leaves the joint the way A does: no bisector */
        {3, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{4, 0, 0}, {3, 0, 0}, {2, 1, 0}, {1, 1, 0}}, 1, 3363},
    };
    for (const auto &c : cases)
        for (double size : SIZES) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(size);
            fix_reset();
            nurbs_curve a, b, a0, b0;
            curve_of(&a, c.a, size);
            curve_of(&b, c.b, size);
            nurbs_curve_copy(&a0, &a);
            nurbs_curve_copy(&b0, &b);
            EXPECT_EQ(nurbs_curve_make_tangent(1, 0, &a, &b, c.both, 0), -1);
            EXPECT_EQ(msg_log, std::vector<int>{c.msg});
            EXPECT_TRUE(same_points(&a, &a0, a.n, a.n));
            EXPECT_TRUE(same_points(&b, &b0, b.n, b.n));
            for (nurbs_curve *x : {&a, &b, &a0, &b0})
                nurbs_curve_free(x);
        }
}

/* ---- surfaces ---- */

vec3 net_pt(const nurbs_surf *s, size_t k) { return vec3{s->net[k].x, s->net[k].y, s->net[k].z}; }

/* Net indices of edge point i and its neighbour for edges 12 and 13. */
size_t at_edge(const nurbs_surf *s, uint32_t code, uint32_t i, int row)
{
    return code == NURBS_EDGE_V0 ? (size_t)row * s->n_u + i : (size_t)(s->n_v - 1 - row) * s->n_u + i;
}

/* S1: a wavy patch whose edge 13 is shared; S2 rises from it at an angle,
** its edge 12 on S1's (reversed along u when rev). */
void surf_pair(nurbs_surf *s, double size, uint32_t nu2, int rev)
{
    fix_net(&s[0], 6, 4, [&](int i, int j) { return fix_wavy(i, j, size); });
    fix_net(&s[1], nu2, 4, [&](int i, int j) {
        double u  = (double)i / (nu2 - 1) * 5.0;
        double uu = rev ? 5.0 - u : u;
        vec3   e  = {uu * size, 3 * size, size * (0.5 * std::sin(1.7 * uu + 2.7) + 0.9 * std::cos(0.8 * uu))};
        return vec3{e.x + 0.1 * size * j * std::sin(uu), e.y + size * 0.7 * j, e.z + size * (0.6 + 0.1 * uu) * j};
    });
}

/* The pair and a copy of it as it was. */
void surf_pair_kept(nurbs_surf *s, nurbs_surf *s0, double size, uint32_t nu2, int rev)
{
    surf_pair(s, size, nu2, rev);
    for (int k = 0; k < 2; k++)
        nurbs_surf_copy(&s0[k], &s[k]);
}

void surfs_free(nurbs_surf *s, nurbs_surf *s0)
{
    for (int k = 0; k < 2; k++) {
        nurbs_surf_free(&s[k]);
        nurbs_surf_free(&s0[k]);
    }
}

/* At every edge control point: the edge points equal, the rows collinear
** through them on either side. */
void expect_rows_collinear(const nurbs_surf *s)
{
    uint32_t n = s[0].n_u;
    ASSERT_EQ(s[1].n_u, n);
    /* the edge match may turn the second surface to run like the first */
    vec3 a0 = net_pt(&s[0], at_edge(&s[0], NURBS_EDGE_V1, 0, 0));
    vec3 b0 = net_pt(&s[1], at_edge(&s[1], NURBS_EDGE_V0, 0, 0));
    int  rev = v3_dist(&a0, &b0) != 0.0;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t j = rev ? n - 1 - i : i;
        vec3     A = net_pt(&s[0], at_edge(&s[0], NURBS_EDGE_V1, i, 0));
        vec3     QA = net_pt(&s[0], at_edge(&s[0], NURBS_EDGE_V1, i, 1));
        vec3     B = net_pt(&s[1], at_edge(&s[1], NURBS_EDGE_V0, j, 0));
        vec3     QB = net_pt(&s[1], at_edge(&s[1], NURBS_EDGE_V0, j, 1));
        EXPECT_EQ(v3_dist(&A, &B), 0.0) << i;
        vec3 dA = sub(A, QA), dB = sub(B, QB);
        EXPECT_LE(cross_sin(dA, dB), 1e-12) << i;
        EXPECT_LT(v3_dot(&dA, &dB), 0.0) << i;
    }
}

double row_gap(const nurbs_surf *a, const nurbs_surf *b, double v)
{
    double worst = 0.0;
    for (int k = 0; k <= 100; k++) {
        /* the edge match may have turned a to run against b */
        vec3 p = fix_point(a, k / 100.0, v), q = fix_point(b, k / 100.0, v),
             q2 = fix_point(b, 1.0 - k / 100.0, v);
        worst  = std::max(worst, std::min(v3_dist(&p, &q), v3_dist(&p, &q2)));
    }
    return worst;
}

TEST(MatchSurfaces, RowsCollinearAcrossTheEdge)
{
    const struct {
        int      n;
        uint32_t nu2;
        int      rev;
        uint32_t both, method;
        double   angle;
    } cases[] = {
        {1, 6, 0, 0, 0, 0.0}, {2, 6, 0, 0, 1, 0.5}, {3, 6, 0, 1, 0, 0.0},
        {4, 6, 0, 1, 1, 5.0}, {5, 6, 1, 0, 0, 0.0}, {6, 9, 0, 0, 1, 0.5},
        {7, 9, 1, 1, 0, 0.0},
    };
    const uint32_t codes[2]   = {NURBS_EDGE_V1, NURBS_EDGE_V0};
    const int32_t  handles[2] = {1, 2};
    for (const auto &c : cases)
        for (double size : SIZES) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(size);
            fix_reset();
            nurbs_surf s[2], s0[2];
            surf_pair_kept(s, s0, size, c.nu2, c.rev);
            ASSERT_EQ(nurbs_surf_make_tangent(0, s, codes, c.both, c.method, c.angle * DEG, handles), 0);
            if (c.method == 0)
                expect_rows_collinear(s);
            /* the common edge: the second surface's lies on the first's */
            for (int k = 0; k <= 100; k++) {
                vec3 p = fix_point(&s[1], k / 100.0, 0.0), q = fix_point(&s[0], k / 100.0, 1.0),
                     q2 = fix_point(&s[0], 1.0 - k / 100.0, 1.0);
                EXPECT_LE(std::min(v3_dist(&p, &q), v3_dist(&p, &q2)), 1e-12 * size) << k;
            }
            /* the far sides do not move; the first surface stays without both */
            EXPECT_LE(row_gap(&s[1], &s0[1], 1.0), 1e-12 * size);
            EXPECT_LE(row_gap(&s[0], &s0[0], 0.0), 1e-12 * size);
            EXPECT_LE(row_gap(&s[0], &s0[0], 1.0), 1e-12 * size);   /* the common edge */
            if (!c.both) {
                for (int j = 0; j <= 10; j++)
                    EXPECT_LE(row_gap(&s[0], &s0[0], j / 10.0), 1e-12 * size);
            }
            if (c.method == 1 && !c.rev) {
                double tol = std::max(c.angle * DEG, std::asin(5e-5));
                EXPECT_LE(edge_angle(&s[0], 1, &s[1], 0, 1000), tol * (1.0 + 1e-9));
            }
            EXPECT_TRUE(msg_log.empty());
            surfs_free(s, s0);
        }
}

/* Spacings on compatible edges: own spacing keeps the second's row
** distances, mean spacing makes them mB times the first's relative ones. */
TEST(MatchSurfaces, SpacingByMethod)
{
    const uint32_t codes[2]   = {NURBS_EDGE_V1, NURBS_EDGE_V0};
    const int32_t  handles[2] = {1, 2};
    for (uint32_t method : {0u, 1u})
        for (double size : SIZES) {
            SCOPED_TRACE(method);
            SCOPED_TRACE(size);
            fix_reset();
            nurbs_surf s[2], s0[2];
            surf_pair_kept(s, s0, size, 6, 0);
            ASSERT_EQ(nurbs_surf_make_tangent(0, s, codes, 0, method, 5.0 * DEG, handles), 0);
            double mA = 0, mB = 0;
            for (uint32_t i = 0; i < 6; i++) {
                vec3 a = net_pt(&s0[0], at_edge(&s0[0], codes[0], i, 0)), qa = net_pt(&s0[0], at_edge(&s0[0], codes[0], i, 1));
                vec3 b = net_pt(&s0[1], at_edge(&s0[1], codes[1], i, 0)), qb = net_pt(&s0[1], at_edge(&s0[1], codes[1], i, 1));
                mA += v3_dist(&a, &qa) / 6;
                mB += v3_dist(&b, &qb) / 6;
            }
            if (method == 0) {
                for (uint32_t i = 0; i < 6; i++) {
                    vec3 a = net_pt(&s0[0], at_edge(&s0[0], codes[0], i, 0)), qa = net_pt(&s0[0], at_edge(&s0[0], codes[0], i, 1));
                    vec3 b = net_pt(&s[1], at_edge(&s[1], codes[1], i, 0)), qb = net_pt(&s[1], at_edge(&s[1], codes[1], i, 1));
                    EXPECT_NEAR(v3_dist(&b, &qb), mB * v3_dist(&a, &qa) / mA, 1e-12 * size) << i;
                }
            } else {
                /* own spacing: the refinement then keeps each handle length */
                for (uint32_t i : {0u, s[1].n_u - 1}) {
                    uint32_t i0 = i ? 5 : 0;
                    vec3 b = net_pt(&s[1], at_edge(&s[1], codes[1], i, 0)), qb = net_pt(&s[1], at_edge(&s[1], codes[1], i, 1));
                    vec3 b0 = net_pt(&s0[1], at_edge(&s0[1], codes[1], i0, 0)), qb0 = net_pt(&s0[1], at_edge(&s0[1], codes[1], i0, 1));
                    EXPECT_NEAR(v3_dist(&b, &qb), v3_dist(&b0, &qb0), 1e-12 * size) << i;
                }
            }
            surfs_free(s, s0);
        }
}

/* One surface matched to itself at edges 12 and 13 with change-both: the
** first copy closes with a common tangent. */
TEST(MatchSurfaces, OneSurfaceClosesOnItself)
{
    const uint32_t codes[2]   = {NURBS_EDGE_V0, NURBS_EDGE_V1};
    const int32_t  handles[2] = {7, 7};
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        fix_reset();
        nurbs_surf s[2];
        /* an open tube: rows around z from 0 to 300 degrees */
        fix_net(&s[0], 5, 6, [&](int i, int j) {
            double a = j * 60.0 * DEG, r = 1.0 + 0.05 * i;
            return vec3{size * r * std::cos(a), size * r * std::sin(a), size * i};
        });
        nurbs_surf_copy(&s[1], &s[0]);
        ASSERT_EQ(nurbs_surf_make_tangent(0, s, codes, 1, 0, 0.0, handles), 0);
        const nurbs_surf *t = &s[0];
        for (uint32_t i = 0; i < t->n_u; i++) {
            vec3 e0 = net_pt(t, at_edge(t, NURBS_EDGE_V0, i, 0)), q0 = net_pt(t, at_edge(t, NURBS_EDGE_V0, i, 1));
            vec3 e1 = net_pt(t, at_edge(t, NURBS_EDGE_V1, i, 0)), q1 = net_pt(t, at_edge(t, NURBS_EDGE_V1, i, 1));
            EXPECT_EQ(v3_dist(&e0, &e1), 0.0) << i;
            vec3 d0 = sub(e0, q0), d1 = sub(e1, q1);
            EXPECT_LE(cross_sin(d0, d1), 1e-12) << i;
            EXPECT_LT(v3_dot(&d0, &d1), 0.0) << i;
        }
        nurbs_surf_free(&s[0]);
        nurbs_surf_free(&s[1]);
    }
}

TEST(MatchSurfaces, DegenerateEdgeRefused)
{
    const uint32_t codes[2]   = {NURBS_EDGE_V1, NURBS_EDGE_V0};
    const int32_t  handles[2] = {1, 2};
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        fix_reset();
        nurbs_surf s[2], s0[2];
        surf_pair(s, size, 6, 0);
        /* the first surface's last two rows coincide: no cross direction */
        for (uint32_t i = 0; i < 6; i++)
            s[0].net[2 * 6 + i] = s[0].net[3 * 6 + i];
        for (int k = 0; k < 2; k++)
            nurbs_surf_copy(&s0[k], &s[k]);
        EXPECT_EQ(nurbs_surf_make_tangent(0, s, codes, 0, 0, 0.0, handles), -1);
        EXPECT_EQ(msg_log, std::vector<int>{3362});
        for (int k = 0; k < 2; k++) {
            ASSERT_EQ(s[k].n_u, s0[k].n_u);
            EXPECT_EQ(memcmp(s[k].net, s0[k].net, sizeof(nurbs_cp) * s[k].n_u * s[k].n_v), 0);
        }
        surfs_free(s, s0);
    }
}

TEST(MatchSurfaces, EdgeSpacingTest)
{
    const uint32_t codes[2] = {NURBS_EDGE_V1, NURBS_EDGE_V0};
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_surf s[2];
        surf_pair(s, size, 6, 0);
        EXPECT_EQ(surf_edge_spacing_test(s, codes), 0);
        /* one row of the second pulled to a sixth of its spacing at one point */
        nurbs_cp &q = s[1].net[6 + 2], &e = s[1].net[2];
        q.x = e.x + (q.x - e.x) / 8;
        q.y = e.y + (q.y - e.y) / 8;
        q.z = e.z + (q.z - e.z) / 8;
        EXPECT_EQ(surf_edge_spacing_test(s, codes), 1);
        nurbs_surf_free(&s[0]);
        nurbs_surf_free(&s[1]);
    }
}

}  // namespace
