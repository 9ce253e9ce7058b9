/*
** Curve pairs: copies of one polygon, reversal, mirroring and the split at
** a parameter against the pair's own curves; the orientation rules against
** a brute-force oracle and the rows of the tie; compatibility of two pairs
** (four polygons, one order, one knot vector bit for bit) and the cleaning
** of a pair, each leaving its pairs as they were on a failure or Esc.
*/
#include <gtest/gtest.h>

#include "curves/knot_avg.h"
#include "curves/n_edge.h"
#include "curves/n_pair.h"
#include "curves/pool_env.h"
#include "display/math_consts.h"
#include "surf_fix.h"

/* An edge pair of a random surface of the orders on the range. */
static nurbs_curve_pair random_pair(std::mt19937 &rng, int order, int n, int rational,
                                    const range_case &r, double size)
{
    nurbs_surf s;
    gen_surf_sized(rng, order, n, 3, 4, rational, r, RANGES[1], size, &s);
    nurbs_curve_pair p;
    EXPECT_EQ(nurbs_surf_edge_pair(12, &p, &s), 0);
    nurbs_surf_free(&s);
    return p;
}

static nurbs_curve polygon_of(const nurbs_curve_pair *p, uint32_t which)
{
    nurbs_curve c;
    EXPECT_EQ(nurbs_alloc_from_pair(&c, p, which), 0);
    return c;
}

static bool same_pair(const nurbs_curve_pair *a, const nurbs_curve_pair *b)
{
    return a->order == b->order && a->n == b->n && a->t0 == b->t0 && a->t1 == b->t1 &&
           memcmp(a->knots, b->knots, (a->order + a->n) * sizeof(double)) == 0 &&
           memcmp(a->cps, b->cps, a->n * sizeof(nurbs_cp)) == 0 &&
           memcmp(a->cps2, b->cps2, a->n * sizeof(nurbs_cp)) == 0;
}

TEST(Pair, CopyReverseMirrorSplit)
{
    std::mt19937 rng(133);
    for (int order = 2; order <= 8; order += 3) {
        for (const range_case &r : RANGES) {
            for (double size : SIZES) {
                SCOPED_TRACE(std::to_string(order) + " " + r.name + " " + std::to_string(size));
                nurbs_curve_pair p = random_pair(rng, order, order + 3, order % 2, r, size), o;
                nurbs_curve_pair_copy(&o, &p);
                nurbs_curve c0 = polygon_of(&p, 0), c1 = polygon_of(&p, 1);
                EXPECT_EQ(0, memcmp(c1.cps, p.cps2, p.n * sizeof(nurbs_cp)));
                EXPECT_EQ(0, memcmp(c0.cps, p.cps, p.n * sizeof(nurbs_cp)));
                EXPECT_EQ(c0.flags, p.flags);
                double bound = map_bound(r) * size;

                ASSERT_EQ(nurbs_curve_pair_reverse(&p), 0);
                for (int w = 0; w < 2; w++) {
                    nurbs_curve rv = polygon_of(&p, (uint32_t)w);
                    EXPECT_LE(curve_dev(w ? &c1 : &c0, &rv, r.t0, r.t1, 80, r.t1, -1, 1), bound);
                    nurbs_curve_free(&rv);
                }
                ASSERT_EQ(nurbs_curve_pair_reverse(&p), 0);
                nurbs_curve back = polygon_of(&p, 1);
                EXPECT_LE(curve_dev(&c1, &back, r.t0, r.t1, 80), bound);
                nurbs_curve_free(&back);

                nurbs_curve_pair_free(&p);
                nurbs_curve_pair_copy(&p, &o);
                ASSERT_EQ(nurbs_curve_pair_mirror_row(&p), 0);
                EXPECT_NEAR(p.cps2[1].x, 2 * p.cps[1].x - o.cps2[1].x, 1e-15 * size);
                EXPECT_EQ(p.cps2[1].w, o.cps2[1].w);
                ASSERT_EQ(nurbs_curve_pair_mirror_row(&p), 0);
                for (uint32_t i = 0; i < p.n; i++)
                    EXPECT_NEAR(p.cps2[i].y, o.cps2[i].y, 1e-15 * size);

                /* split at a parameter: both parts on their ranges reproduce
                ** both polygons */
                double           t = r.t0 + 0.37 * (r.t1 - r.t0);
                nurbs_curve_pair before, after;
                ASSERT_EQ(nurbs_curve_pair_split_at(&o, t, &before, &after), 0);
                for (int w = 0; w < 2; w++) {
                    nurbs_curve b = polygon_of(&before, (uint32_t)w), a = polygon_of(&after, (uint32_t)w);
                    const nurbs_curve *src = w ? &c1 : &c0;
                    EXPECT_LE(curve_dev(src, &b, r.t0, t, 40), bound);
                    EXPECT_LE(curve_dev(src, &a, t, r.t1, 40), bound);
                    nurbs_curve_free(&b);
                    nurbs_curve_free(&a);
                }
                nurbs_curve_pair_free(&before);
                nurbs_curve_pair_free(&after);
                ASSERT_EQ(nurbs_curve_pair_split_at(&o, t, nullptr, &after), 0);
                nurbs_curve_pair_free(&after);
                long live = pool_live_blocks();
                EXPECT_EQ(nurbs_curve_pair_split_at(&o, r.t1 + 1, &before, nullptr), -1);
                EXPECT_EQ(pool_live_blocks(), live);

                nurbs_curve_free(&c0);
                nurbs_curve_free(&c1);
                nurbs_curve_pair_free(&p);
                nurbs_curve_pair_free(&o);
            }
        }
    }
}

/* A curve and a disturbed copy, run forwards or backwards, open or closed,
** some sharing both ends: wherever the brute force is clear (one mean
** distance under half the other) both rules agree with it. */
TEST(PairOrient, AgreesWithBruteForce)
{
    std::mt19937                           rng(1330);
    std::uniform_real_distribution<double> uni(-1, 1);
    int                                    clear = 0, disagree = 0;
    /* a disturbance of 5 % of the size; at 30 % three of some seventy clear
    ** cases went against the oracle (the end points or the start tangents
    ** of a wild copy tell otherwise than its mean distance) */
    for (int trial = 0; trial < 96; trial++) {
        double size = SIZES[trial % 3];
        int    order = 2 + trial % 7, closed = (trial / 3) % 2, shared = (trial / 6) % 2;
        int    back = (trial / 12) % 2;
        SCOPED_TRACE(std::to_string(trial));
        nurbs_curve a, b;
        gen_sized(rng, order, order + 3, trial % 5 == 0, 0, 1, size, &a);
        if (closed)
            a.cps[a.n - 1] = a.cps[0];
        nurbs_curve_copy(&b, &a);
        for (uint32_t i = 0; i < b.n; i++) {
            int end = i == 0 || i + 1 == b.n;
            if (end && shared)
                continue;
            b.cps[i].x += 0.05 * size * uni(rng);
            b.cps[i].y += 0.05 * size * uni(rng);
        }
        if (closed)
            b.cps[b.n - 1] = b.cps[0];
        if (back)
            nurbs_curve_reverse(&b);
        double same, opp;
        brute_orient(&a, &b, &same, &opp);
        if (std::min(same, opp) * 2 < std::max(same, opp)) {
            clear++;
            int want = opp < same;
            nurbs_curve bf;
            nurbs_curve_copy(&bf, &b);
            int got = nurbs_orient_flag(&a, &bf);
            if (got != want) {
                disagree++;
                ADD_FAILURE() << "orient_flag disagrees: closed " << closed << " shared "
                              << shared << " same " << same << " opp " << opp;
            }
            /* the pair rule on the same two as first polygons */
            nurbs_curve_pair A, B;
            nurbs_curve_pair_set(&A, &a, &a, 0);
            nurbs_curve_pair_set(&B, &b, &b, 0);
            uint32_t rev = 0;
            ASSERT_EQ(nurbs_curve_pair_orient_compat2(&A, &B, 0, 1, &rev), 0);
            EXPECT_EQ((int)rev, want) << "pair rule, closed " << closed << " shared " << shared;
            nurbs_curve_pair_free(&A);
            nurbs_curve_pair_free(&B);
            nurbs_curve_free(&bf);
        }
        nurbs_curve_free(&a);
        nurbs_curve_free(&b);
    }
    EXPECT_GT(clear, 60);
    EXPECT_EQ(disagree, 0);
}

/* The rows of the rules. A tiny curve and its exact reverse: the reversed
** sum is shorter by exactly TOLERANCE, which decides nothing for the curve
** rule and is no tie for the pair rule. An S against the mirrored S from
** the same P to the same Q: their start tangents point apart, yet sharing
** both ends they run alike and neither rule turns b. */
TEST(PairOrient, Rows)
{
    double      h = tol_world / 2;
    nurbs_curve a = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {h, 0, 0, 1}}, 0);
    nurbs_curve b = make_curve(2, {0, 0, 1, 1}, {{h, 0, 0, 1}, {0, 0, 0, 1}}, 0);
    ASSERT_EQ(nurbs_pt_dist(&a.cps[0], &a.cps[1]) + nurbs_pt_dist(&b.cps[0], &b.cps[1]),
              tol_world);
    nurbs_curve w;
    nurbs_curve_copy(&w, &b);
    EXPECT_EQ(nurbs_orient_flag(&a, &w), 0);
    uint32_t rev = 0;
    nurbs_curve_free(&w);
    nurbs_curve_copy(&w, &b);
    ASSERT_EQ(nurbs_orient_like(&a, &w, 1, &rev), 0);
    EXPECT_EQ(rev, 0u);
    nurbs_curve_pair A, B;
    nurbs_curve_pair_set(&A, &a, &a, 0);
    nurbs_curve_pair_set(&B, &b, &b, 0);
    ASSERT_EQ(nurbs_curve_pair_orient_compat2(&A, &B, 0, 1, &rev), 0);
    EXPECT_EQ(rev, 1u);
    nurbs_curve_pair_free(&A);
    nurbs_curve_pair_free(&B);
    nurbs_curve_free(&w);
    nurbs_curve_free(&a);
    nurbs_curve_free(&b);

    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_curve s = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1},
                                   {{0, 0, 0, 1}, {0, size, 0, 1}, {size, -size, 0, 1},
                                    {size, 0, 0, 1}},
                                   0);
        nurbs_curve m = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1},
                                   {{0, 0, 0, 1}, {0, -size, 0, 1}, {size, size, 0, 1},
                                    {size, 0, 0, 1}},
                                   0);
        double same, opp;
        brute_orient(&s, &m, &same, &opp);
        EXPECT_LT(same, opp);
        nurbs_curve mm;
        nurbs_curve_copy(&mm, &m);
        EXPECT_EQ(nurbs_orient_flag(&s, &mm), 0);
        nurbs_curve_pair_set(&A, &s, &s, 0);
        nurbs_curve_pair_set(&B, &m, &m, 0);
        rev = 0;
        ASSERT_EQ(nurbs_curve_pair_orient_compat2(&A, &B, 0, 1, &rev), 0);
        EXPECT_EQ(rev, 0u);
        nurbs_curve_pair_free(&A);
        nurbs_curve_pair_free(&B);
        nurbs_curve_free(&mm);
        nurbs_curve_free(&s);
        nurbs_curve_free(&m);
    }
}

/* Two random pairs: four polygons on one order and one knot vector bit for
** bit on [0, 1]; B turned like A when it ran against it; shapes kept where
** knots stood apart. Esc at each poll in turn: -1, both pairs as they were. */
TEST(PairCompat2, FourPolygonsAndEsc)
{
    std::mt19937 rng(1331);
    for (int trial = 0; trial < 12; trial++) {
        const range_case &r    = RANGES[trial % 4];
        double            size = SIZES[trial % 3];
        SCOPED_TRACE(std::to_string(trial) + " " + r.name + " " + std::to_string(size));
        int              oa = 2 + trial % 7, ob = 2 + (trial * 3) % 7;
        nurbs_curve_pair A  = random_pair(rng, oa, oa + 2, trial % 2, r, size);
        nurbs_curve_pair B  = random_pair(rng, ob, ob + 3, 0, RANGES[(trial + 1) % 4], size);
        int              back = trial % 3 == 0;
        B.cps[0]            = A.cps[0];   /* near A, so the orientation is plain */
        B.cps[B.n - 1]      = A.cps[A.n - 1];
        if (back)
            nurbs_curve_pair_reverse(&B);
        nurbs_curve_pair oA, oB;
        nurbs_curve_pair_copy(&oA, &A);
        nurbs_curve_pair_copy(&oB, &B);
        {
            nurbs_curve_pair a, b;
            nurbs_curve_pair_copy(&a, &A);
            nurbs_curve_pair_copy(&b, &B);
            ASSERT_EQ(nurbs_curve_pair_compat2(&a, &b, 0, 1), 0);
            nurbs_curve_pair_free(&a);
            nurbs_curve_pair_free(&b);
        }
        int stops = 0;
        for (int k = 0;; k++) {
            ASSERT_LT(k, EVT_QUEUE_SIZE - 1);
            esc_after(k);
            long live = pool_live_blocks();
            int  rc   = nurbs_curve_pair_compat2(&A, &B, 0, 1);
            k += k / 8;   /* a sample of the polls once past the first */
            qreset();
            EXPECT_EQ(pool_live_blocks(), live);
            if (rc == 0)
                break;
            EXPECT_EQ(rc, -1);
            stops++;
            EXPECT_TRUE(same_pair(&A, &oA));
            EXPECT_TRUE(same_pair(&B, &oB));
        }
        EXPECT_GE(stops, 4);
        EXPECT_EQ(A.order, B.order);
        ASSERT_EQ(A.n, B.n);
        EXPECT_EQ(0, memcmp(A.knots, B.knots, (A.n + A.order) * sizeof(double)));
        EXPECT_EQ(A.t0, 0.0);
        EXPECT_EQ(B.t1, 1.0);
        /* B runs like A: its first point at A's */
        EXPECT_LE(nurbs_pt_dist(&A.cps[0], &B.cps[0]), 1e-12 * size);
        nurbs_curve_pair_free(&A);
        nurbs_curve_pair_free(&B);
        nurbs_curve_pair_free(&oA);
        nurbs_curve_pair_free(&oB);
    }
}

/* Pairs shorter than TOLERANCE: the merge distance is 0.001 of [0, 1] (not
** 0.001 divided by the length), so 0.5 and 0.5004 merge and 0.5 and 0.502
** stay apart. Shared first points set the start flag and trim both pairs. */
TEST(PairCompat2, TinyPairsAndSharedEnds)
{
    for (double gap : {0.0004, 0.002}) {
        SCOPED_TRACE(gap);
        double      s = 1e-5;
        nurbs_curve e = make_curve(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, arc_polygon(5, s), 0);
        nurbs_curve f = make_curve(4, {0, 0, 0, 0, 0.5 + gap, 1, 1, 1, 1}, arc_polygon(5, s), 0);
        for (uint32_t i = 0; i < 5; i++)
            f.cps[i].z += 3 * s;
        nurbs_curve_pair A, B;
        nurbs_curve_pair_set(&A, &e, &e, 0);
        nurbs_curve_pair_set(&B, &f, &f, 0);
        ASSERT_EQ(nurbs_curve_pair_compat2(&A, &B, 0, 0), 0);
        EXPECT_EQ(A.n, gap < 0.001 ? 5u : 6u);
        nurbs_curve_pair_free(&A);
        nurbs_curve_pair_free(&B);
        nurbs_curve_free(&e);
        nurbs_curve_free(&f);
    }
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_curve e = make_curve(3, {0, 0, 0, 0.5, 1, 1, 1}, arc_polygon(4, size), 0);
        nurbs_curve f;
        nurbs_curve_copy(&f, &e);
        for (uint32_t i = 1; i < f.n; i++)
            f.cps[i].z += 0.5 * size * i;
        nurbs_curve_pair A, B;
        nurbs_curve_pair_set(&A, &e, &e, 0);
        nurbs_curve_pair_set(&B, &f, &f, 0);
        ASSERT_EQ(nurbs_curve_pair_compat2(&A, &B, 1, 0), 0);
        EXPECT_EQ(ends_coincide_start, 1u);
        EXPECT_EQ(ends_coincide_end, 0u);
        /* a chord of TOLERANCE cut off at the shared start */
        EXPECT_NEAR(nurbs_pt_dist(&A.cps[0], &e.cps[0]), tol_world, 1e-3 * tol_world);
        EXPECT_EQ(0, memcmp(A.knots, B.knots, (A.n + A.order) * sizeof(double)));
        nurbs_curve_pair_free(&A);
        nurbs_curve_pair_free(&B);
        nurbs_curve_free(&e);
        nurbs_curve_free(&f);
    }
}

/* Cleaning: two Bezier spans with a triple joint in both polygons come back
** as one span; Esc inside the compatibility returns -1 with the pair as it
** was (the averaging's failure is not taken for success). */
TEST(PairClean, ThinsAndFails)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        std::vector<nurbs_cp> P = {{0, 0, 0, 1}, {size, 2 * size, 0, 1}, {3 * size, 2 * size, 0, 1},
                                   {4 * size, 0, 0, 1}};
        nurbs_curve c = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1}, P, 0);
        double      us[4] = {0.25, 0.5, 0.5, 0.5};   /* a simple knot stays */
        ASSERT_EQ(nurbs_curve_refine(&c, us, 4, 0), 0);
        nurbs_curve d;
        nurbs_curve_copy(&d, &c);
        for (uint32_t i = 0; i < d.n; i++)
            d.cps[i].z += size;
        nurbs_curve_pair p, o;
        nurbs_curve_pair_set(&p, &c, &d, 0);
        nurbs_curve_pair_copy(&o, &p);
        int stops = 0;
        for (int k = 0;; k++) {
            ASSERT_LT(k, 40);
            esc_after(k);
            int rc = nurbs_curve_pair_clean(&p);
            qreset();
            if (rc == 0)
                break;
            stops++;
            EXPECT_TRUE(same_pair(&p, &o));
        }
        EXPECT_GE(stops, 2);
        EXPECT_EQ(p.n, 5u);
        nurbs_curve q = polygon_of(&p, 1);
        EXPECT_LE(curve_dev(&d, &q, 0, 1, 100, 0, p.t1, 1), 1e-12 * size);
        nurbs_curve_free(&q);
        nurbs_curve_pair_free(&p);
        nurbs_curve_pair_free(&o);
        nurbs_curve_free(&c);
        nurbs_curve_free(&d);
    }
}

/* A curve against a pair: both polygons turn together and all three end
** on one knot vector. */
TEST(PairOrient, CurveAgainstPair)
{
    std::mt19937 rng(1332);
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_curve_pair p = random_pair(rng, 4, 6, 0, RANGES[1], size);
        nurbs_curve      a = polygon_of(&p, 0);
        a.cps[2].z += 0.1 * size;
        nurbs_curve_pair_reverse(&p);
        uint32_t rev = 0;
        ASSERT_EQ(nurbs_curve_pair_orient_like(&a, &p, 1, &rev), 0);
        EXPECT_EQ(rev, 1u);
        ASSERT_EQ(a.n, p.n);
        EXPECT_EQ(0, memcmp(a.knots, p.knots, (a.n + a.order) * sizeof(double)));
        EXPECT_LE(nurbs_pt_dist(&a.cps[0], &p.cps[0]), 1e-12 * size);
        nurbs_curve_free(&a);
        nurbs_curve_pair_free(&p);
    }
}
