/*
** Edge matching and fitting to a surface direction: the matched edges
** share one order and knot structure (values within the tolerance), the
** surfaces keep their shapes where only insertion, raising, reversal and
** mapping ran, B is turned to run like A, and an Esc or failure leaves
** both surfaces (or the curve, pair and surface) as they were.
*/
#include <gtest/gtest.h>

#include "curves/n_edge.h"
#include "curves/n_join.h"
#include "curves/n_surfdir.h"
#include "curves/pool_env.h"
#include "framework/mem.h"
#include "surf_fix.h"

/* Largest distance between the ends of two surfaces' edge curves, start
** with start and end with end. */
static double edge_gap(const nurbs_surf *a, uint32_t ea, const nurbs_surf *b, uint32_t eb)
{
    nurbs_curve ca, cb;
    EXPECT_EQ(nurbs_surf_edge_curve(ea, &ca, a), 0);
    EXPECT_EQ(nurbs_surf_edge_curve(eb, &cb, b), 0);
    double d = std::max(pt_dist(curve_pt(&ca, ca.t0), curve_pt(&cb, cb.t0)),
                        pt_dist(curve_pt(&ca, ca.t1), curve_pt(&cb, cb.t1)));
    nurbs_curve_free(&ca);
    nurbs_curve_free(&cb);
    return d;
}

static void expect_structure(const std::vector<double> &a, const std::vector<double> &b,
                             double tol)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++)
        EXPECT_NEAR(a[i], b[i], tol) << i;
}

/* B shares A's last row (edge 13) as its first row (12), run forwards or
** backwards; orders 3 and 4 and knots apart or within the tolerance, at
** every range and size. */
TEST(MatchEdges, SharedRow)
{
    struct {
        int                 n;
        int                 oa, ob;
        std::vector<double> ka, kb;
        int                 back;
    } cases[] = {
        {1, 4, 4, {0.5}, {0.5}, 0},       /* one vector already: only the ranges change */
        {2, 3, 4, {0.3}, {0.6}, 0},       /* every line of A raised to 4 */
        {3, 4, 4, {0.5}, {0.5004}, 1},    /* within the tolerance, B against A */
        {4, 4, 3, {0.2, 0.7}, {0.45}, 1},
    };
    for (const auto &k : cases) {
        for (const range_case &r : RANGES) {
            for (double size : SIZES) {
                SCOPED_TRACE(std::to_string(k.n) + " " + r.name + " " + std::to_string(size));
                nurbs_surf A = sheet(k.oa, k.ka, 3, {0.5}, r, RANGES[1], size);
                const range_case &rb = RANGES[(k.n + 1) % 4];
                nurbs_surf        B  = sheet(k.ob, k.kb, 2, {}, rb, r, size);
                /* B's first row on A's last edge: the sheet's row at y = size,
                ** run the other way when back */
                for (uint32_t i = 0; i < B.n_u; i++) {
                    double x = (double)i / (B.n_u - 1);
                    if (k.back)
                        x = 1 - x;
                    for (uint32_t j = 0; j < B.n_v; j++)
                        B.net[j * B.n_u + i] = {size * x, size * (1 + 0.5 * j), 0.1 * size * j, 1};
                }
                /* A's last row straight as B's, so the edges are one line */
                for (uint32_t i = 0; i < A.n_u; i++)
                    A.net[(A.n_v - 1) * A.n_u + i] = {size * i / (A.n_u - 1), size, 0, 1};
                nurbs_surf oA, oB;
                nurbs_surf_copy(&oA, &A);
                nurbs_surf_copy(&oB, &B);
                uint32_t edges[2] = {13, 12};
                long     live     = pool_live_blocks();
                ASSERT_EQ(nurbs_surf_match_edges(&A, 0, &B, 0, edges), 0);
                EXPECT_EQ(pool_live_blocks(), live);
                EXPECT_EQ(A.order_u, (uint32_t)std::max(k.oa, k.ob));
                EXPECT_EQ(B.order_u, A.order_u);
                EXPECT_EQ(A.u_range[0], 0.0);
                EXPECT_EQ(A.u_range[1], 1.0);
                EXPECT_EQ(B.u_range[1], 1.0);
                expect_structure(dir_knots(&A, 0), dir_knots(&B, 0), 1e-3);
                if (k.n == 1) {
                    EXPECT_EQ(dir_knots(&A, 0), dir_knots(&B, 0));
                }
                /* B now runs from A's edge start to its end */
                EXPECT_LE(edge_gap(&A, 13, &B, 12), 1e-12 * size);
                EXPECT_LE(surf_dev(&oA, &A), 10 * map_bound(r) * size);
                EXPECT_LE(surf_dev(&oB, &B, k.back, 0), 10 * map_bound(rb) * size);
                /* the other directions stay */
                EXPECT_EQ(dir_knots(&A, 1), dir_knots(&oA, 1));
                nurbs_surf_free(&A);
                nurbs_surf_free(&B);
                nurbs_surf_free(&oA);
                nurbs_surf_free(&oB);
            }
        }
    }
}

/* Random surfaces of orders 2 to 8 matched along columns (edges 10 and
** 11): one structure, shapes kept. Esc at each poll in turn: -1 and both
** surfaces as they were, never one matched without the other. */
TEST(MatchEdges, RandomAndEsc)
{
    std::mt19937 rng(134);
    for (int trial = 0; trial < 12; trial++) {
        const range_case &r    = RANGES[trial % 4];
        double            size = SIZES[trial % 3];
        SCOPED_TRACE(std::to_string(trial) + " " + r.name + " " + std::to_string(size));
        int        oa = 2 + trial % 7, ob = 2 + (trial * 3 + 1) % 7;
        nurbs_surf A, B, oA, oB;
        gen_surf_sized(rng, 3, 4, oa, oa + 3, trial % 2, RANGES[1], r, size, &A);
        gen_surf_sized(rng, 2, 3, ob, ob + 2, (trial / 2) % 2, RANGES[2], RANGES[(trial + 1) % 4],
                       size, &B);
        nurbs_surf_copy(&oA, &A);
        nurbs_surf_copy(&oB, &B);
        uint32_t edges[2] = {10, 11};
        int      stops    = 0;
        for (int k = 0;; k++) {
            ASSERT_LT(k, 100);
            esc_after(k);
            long live = pool_live_blocks();
            int  rc   = nurbs_surf_match_edges(&A, 1, &B, 1, edges);
            qreset();
            EXPECT_EQ(pool_live_blocks(), live);
            if (rc == 0)
                break;
            stops++;
            EXPECT_TRUE(same_surf(&A, &oA));
            EXPECT_TRUE(same_surf(&B, &oB));
        }
        EXPECT_GE(stops, (int)(A.n_u + B.n_u));   /* cleanings and both rebuilds */
        EXPECT_EQ(A.order_v, B.order_v);
        EXPECT_EQ(A.n_v, B.n_v);
        expect_structure(dir_knots(&A, 1), dir_knots(&B, 1), 1e-3);
        EXPECT_LE(surf_dev(&oA, &A), map_bound(r) * size * 10);
        double same = surf_dev(&oB, &B), back = surf_dev(&oB, &B, 0, 1);
        EXPECT_LE(std::min(same, back), map_bound(RANGES[(trial + 1) % 4]) * size * 10);
        nurbs_surf_free(&A);
        nurbs_surf_free(&B);
        nurbs_surf_free(&oA);
        nurbs_surf_free(&oB);
    }
}

/* Both ends: u then v; a failure in v leaves both surfaces as they were. */
TEST(MatchEdges, BothEnds)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_surf A = sheet(3, {0.4}, 4, {0.5}, RANGES[0], RANGES[2], size);
        nurbs_surf B = sheet(4, {0.6}, 2, {0.25, 0.75}, RANGES[3], RANGES[1], size);
        nurbs_surf oA, oB;
        nurbs_surf_copy(&oA, &A);
        nurbs_surf_copy(&oB, &B);
        ASSERT_EQ(nurbs_surf_match_both_ends(&A, &B), 0);
        EXPECT_EQ(A.order_u, 4u);
        EXPECT_EQ(B.order_v, 4u);
        EXPECT_EQ(dir_knots(&A, 0), dir_knots(&B, 0));
        EXPECT_EQ(dir_knots(&A, 1), dir_knots(&B, 1));
        EXPECT_LE(surf_dev(&oA, &A), 1e-12 * size);
        EXPECT_LE(surf_dev(&oB, &B), map_bound(RANGES[3]) * size);
        nurbs_surf_free(&A);
        nurbs_surf_free(&B);
        /* a v range too short to map fails the second pass */
        A = sheet(3, {0.4}, 4, {0.5}, RANGES[0], RANGES[2], size);
        B = sheet(4, {0.6}, 2, {}, RANGES[3], {"tiny", 0, 1e-9}, size);
        nurbs_surf_free(&oA);
        nurbs_surf_free(&oB);
        nurbs_surf_copy(&oA, &A);
        nurbs_surf_copy(&oB, &B);
        EXPECT_EQ(nurbs_surf_match_both_ends(&A, &B), -1);
        EXPECT_TRUE(same_surf(&A, &oA));
        EXPECT_TRUE(same_surf(&B, &oB));
        nurbs_surf_free(&A);
        nurbs_surf_free(&B);
        nurbs_surf_free(&oA);
        nurbs_surf_free(&oB);
    }
}

/* A curve fitted to a direction: the curve and every line share one order
** and knot structure on [0, 1], shapes kept; the pair variant makes its
** second polygon share the first's knots. */
TEST(CurveSurfCompat, CurveAndPair)
{
    std::mt19937 rng(1340);
    for (int trial = 0; trial < 12; trial++) {
        const range_case &r    = RANGES[trial % 4];
        double            size = SIZES[trial % 3];
        int               dir  = trial % 2;
        SCOPED_TRACE(std::to_string(trial) + " " + r.name + " " + std::to_string(size));
        nurbs_surf  S, oS;
        nurbs_curve c, oc;
        int         os = 2 + trial % 7, oc_ = 2 + (trial * 5 + 2) % 7;
        gen_surf_sized(rng, os, os + 2, os, os + 3, trial % 3 == 0, r, RANGES[(trial + 2) % 4],
                       size, &S);
        gen_sized(rng, oc_, oc_ + 3, trial % 2, RANGES[(trial + 1) % 4].t0,
                  RANGES[(trial + 1) % 4].t1, size, &c);
        nurbs_surf_copy(&oS, &S);
        nurbs_curve_copy(&oc, &c);
        long live = pool_live_blocks();
        ASSERT_EQ(nurbs_curve_surf_compat(&c, &S, dir), 0);
        EXPECT_EQ(pool_live_blocks(), live);
        nurbs_curve row;
        ASSERT_EQ(nurbs_surf_row_curve(&S, 0, dir, &row), 0);
        EXPECT_EQ(c.order, row.order);
        expect_structure(std::vector<double>(c.knots, c.knots + c.order + c.n),
                         std::vector<double>(row.knots, row.knots + row.order + row.n), 1e-3);
        nurbs_curve_free(&row);
        double sb = map_bound(dir ? RANGES[(trial + 2) % 4] : r) * size * 10;
        EXPECT_LE(std::min(surf_dev(&oS, &S), surf_dev(&oS, &S, dir == 0, dir == 1)), sb);
        EXPECT_LE(curve_dev(&oc, &c, oc.t0, oc.t1, 100, 0, 1 / (oc.t1 - oc.t0), 1),
                  map_bound(RANGES[(trial + 1) % 4]) * size * 10);

        /* the pair: an edge pair of another surface */
        nurbs_curve_pair p;
        nurbs_surf       T;
        gen_surf_sized(rng, oc_, oc_ + 2, 3, 4, 0, RANGES[1], RANGES[1], size, &T);
        ASSERT_EQ(nurbs_surf_edge_pair(12, &p, &T), 0);
        ASSERT_EQ(nurbs_curve_pair_compat(&p, &S, dir), 0);
        EXPECT_EQ(p.t0, 0.0);
        EXPECT_EQ(p.t1, 1.0);
        nurbs_surf_free(&T);
        nurbs_curve_pair_free(&p);
        nurbs_surf_free(&S);
        nurbs_surf_free(&oS);
        nurbs_curve_free(&c);
        nurbs_curve_free(&oc);
    }
}

/* Esc inside the fit or the pair's averaging: -1, the pair and the surface
** as they were (the averaging's failure is not taken for success). */
TEST(CurveSurfCompat, PairFailureLeavesAll)
{
    nurbs_surf S = sheet(4, {0.3, 0.6}, 3, {0.5}, RANGES[1], RANGES[1], 1), oS;
    nurbs_surf T = sheet(3, {0.45}, 3, {}, RANGES[2], RANGES[1], 1);
    nurbs_curve_pair p, op;
    ASSERT_EQ(nurbs_surf_edge_pair(12, &p, &T), 0);
    nurbs_surf_copy(&oS, &S);
    nurbs_curve_pair_copy(&op, &p);
    int stops = 0;
    for (int k = 0;; k++) {
        ASSERT_LT(k, 60);
        esc_after(k);
        nurbs_cp *cps = p.cps;
        int       rc  = nurbs_curve_pair_compat(&p, &S, 0);
        qreset();
        if (rc == 0)
            break;
        EXPECT_EQ(rc, -1);
        stops++;
        EXPECT_EQ(p.cps, cps);
        EXPECT_EQ(0, memcmp(p.cps2, op.cps2, p.n * sizeof(nurbs_cp)));
        EXPECT_EQ(0, memcmp(p.knots, op.knots, (p.n + p.order) * sizeof(double)));
        EXPECT_TRUE(same_surf(&S, &oS));
    }
    EXPECT_GE(stops, 5);
    nurbs_curve_pair_free(&p);
    nurbs_curve_pair_free(&op);
    nurbs_surf_free(&S);
    nurbs_surf_free(&oS);
    nurbs_surf_free(&T);
}
