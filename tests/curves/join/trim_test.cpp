/*
** Two curve pairs trimmed at their shared ends: each edge loses the chord
** at the shared end, its row is cut at the same parameter, and a pair that
** cannot be trimmed is left as it was.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "curves/join/fixtures.h"
#include "curves/n_join.h"
#include "curves/pool_env.h"

/* The parameter of c at chord d from its start (end 0) or end (end 1), by
** bisection from the first sample beyond d: an oracle apart from Newton. */
static double chord_bisect(const nurbs_curve *c, int end, double d)
{
    vec3   E  = curve_pt(c, end ? c->t1 : c->t0);
    double lo = end ? c->t1 : c->t0, hi = lo;
    for (int i = 1; i <= 4000; i++) {
        hi = end ? c->t1 - (c->t1 - c->t0) * i / 4000 : c->t0 + (c->t1 - c->t0) * i / 4000;
        if (vnorm(vsub(curve_pt(c, hi), E)) > d)
            break;
        lo = hi;
    }
    for (int i = 0; i < 200; i++) {
        double m = 0.5 * (lo + hi);
        (vnorm(vsub(curve_pt(c, m), E)) < d ? lo : hi) = m;
    }
    return 0.5 * (lo + hi);
}

static void make_pair(nurbs_curve_pair *p, const nurbs_curve *e, const nurbs_curve *r)
{
    nurbs_curve_pair_set(p, e, r, 0);
}

TEST(PairsTrimEnds, EdgesLoseTheChordRowsFollow)
{
    std::mt19937 rng(31);
    for (double size : SIZES)
        for (range_case rg : RANGES)
            for (int flags = 1; flags <= 3; flags++) {
                int         start = flags & 1, end = (flags >> 1) & 1;
                int         rational = flags == 3;
                nurbs_curve E[2], R[2];
                nurbs_curve_pair pairs[2];
                for (int k = 0; k < 2; k++) {
                    sized_curve(rng, 3 + k, 6, rational, rg, size, &E[k]);
                    nurbs_curve_copy(&R[k], &E[k]);
                    for (uint32_t i = 0; i < R[k].n; i++)
                        R[k].cps[i].z += size * (0.3 + 0.1 * i);
                }
                /* the pairs share both ends; only the flagged ones are cut */
                E[1].cps[0]             = E[0].cps[0];
                E[1].cps[E[1].n - 1]    = E[0].cps[E[0].n - 1];
                for (int k = 0; k < 2; k++) {
                    make_pair(&pairs[k], &E[k], &R[k]);
                    ASSERT_EQ(nurbs_reparam(&E[k], 0.0, 1.0), 0);
                    ASSERT_EQ(nurbs_reparam(&R[k], 0.0, 1.0), 0);
                }
                ASSERT_EQ(nurbs_pairs_trim_ends(pairs, start, end), 0);
                for (int k = 0; k < 2; k++) {
                    double a = start ? chord_bisect(&E[k], 0, NURBS_PAIR_END_CHORD) : 0.0;
                    double b = end ? chord_bisect(&E[k], 1, NURBS_PAIR_END_CHORD) : 1.0;
                    nurbs_curve e, r;
                    nurbs_curve_init(&e);
                    nurbs_curve_init(&r);
                    nurbs_curve_alloc(&e, pairs[k].n, pairs[k].order);
                    nurbs_curve_alloc(&r, pairs[k].n, pairs[k].order);
                    nurbs_curve_pair_split(&pairs[k], &e, &r);
                    EXPECT_EQ(e.t0, 0.0);
                    EXPECT_EQ(e.t1, 1.0);
                    /* the bisection finds a to its own rounding only */
                    double tol = 1e-9 * size + param_tol(&E[k], 1.0);
                    EXPECT_LE(curve_dev(&e, &E[k], 0.0, 1.0, 100, a, b - a, 1), tol)
                        << "size " << size << " flags " << flags;
                    EXPECT_LE(curve_dev(&r, &R[k], 0.0, 1.0, 100, a, b - a, 1), tol)
                        << "size " << size << " flags " << flags;
                    vec3 s0 = curve_pt(&E[k], 0.0), s1 = curve_pt(&E[k], 1.0);
                    EXPECT_NEAR(vnorm(vsub(curve_pt(&e, 0.0), s0)),
                                start ? NURBS_PAIR_END_CHORD : 0.0, 1e-6 * NURBS_PAIR_END_CHORD);
                    EXPECT_NEAR(vnorm(vsub(curve_pt(&e, 1.0), s1)),
                                end ? NURBS_PAIR_END_CHORD : 0.0, 1e-6 * NURBS_PAIR_END_CHORD);
                    nurbs_curve_free(&e);
                    nurbs_curve_free(&r);
                    nurbs_curve_free(&E[k]);
                    nurbs_curve_free(&R[k]);
                    nurbs_curve_pair_free(&pairs[k]);
                }
            }
}

/* An edge shorter than the chord cannot be trimmed: -1, both pairs as
** they were, the first one included. */
TEST(PairsTrimEnds, TooShortLeavesBothPairs)
{
    std::mt19937 rng(32);
    nurbs_curve  E[2], R[2];
    nurbs_curve_pair pairs[2], old[2];
    for (int k = 0; k < 2; k++) {
        /* the second edge is the short one, so the first is cut before */
        sized_curve(rng, 4, 6, 0, RANGES[1], k ? 1e-6 : 1.0, &E[k]);
        nurbs_curve_copy(&R[k], &E[k]);
        make_pair(&pairs[k], &E[k], &R[k]);
        nurbs_curve_pair_copy(&old[k], &pairs[k]);
    }
    long before = pool_live_blocks();
    EXPECT_EQ(nurbs_pairs_trim_ends(pairs, 1, 1), -1);
    EXPECT_EQ(pool_live_blocks(), before);
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(pairs[k].n, old[k].n);
        EXPECT_EQ(pairs[k].t1, old[k].t1);
        for (uint32_t i = 0; i < pairs[k].n; i++) {
            EXPECT_EQ(pairs[k].cps[i].x, old[k].cps[i].x);
            EXPECT_EQ(pairs[k].cps2[i].z, old[k].cps2[i].z);
        }
        for (uint32_t i = 0; i < pairs[k].n + pairs[k].order; i++)
            EXPECT_EQ(pairs[k].knots[i], old[k].knots[i]);
    }
    EXPECT_EQ(nurbs_pairs_trim_ends(pairs, 0, 0), 0);
}
