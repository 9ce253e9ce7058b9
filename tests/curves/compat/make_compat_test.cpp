/*
** Knot averaging of whole sets: one order and one knot vector bit for bit,
** shapes kept where only insertion happened and near where knots moved,
** the caller's curves untouched by any failure, Esc at every poll.
*/
#include <gtest/gtest.h>

#include <cfloat>

#include "compat_fix.h"
#include "curves/knot_avg.h"
#include "curves/pool_env.h"
#include "framework/evt.h"

/* A clamped curve of the order with interior knots given on [0, 1], mapped
** onto [t0, t1]. */
static nurbs_curve curve_on(int order, const std::vector<double> &inner, double t0, double t1,
                            double size)
{
    std::vector<double> U((size_t)order, 0.0);
    U.insert(U.end(), inner.begin(), inner.end());
    U.insert(U.end(), (size_t)order, 1.0);
    U = map_knots(U, t0, t1);
    return make_curve(order, U, arc_polygon((int)U.size() - order, size), 0);
}

static std::vector<double> knots_of(const nurbs_curve *c)
{
    return std::vector<double>(c->knots, c->knots + c->order + c->n);
}

/* distinct interior knots over L with multiplicities */
static std::vector<std::pair<double, int>> inner_of(const nurbs_curve *c, double L)
{
    std::vector<std::pair<double, int>> r;
    for (uint32_t i = c->order; i < c->n; i++) {
        if (!r.empty() && c->knots[i] == c->knots[i - 1])
            r.back().second++;
        else
            r.push_back({c->knots[i] / L, 1});
    }
    return r;
}

/* Largest distance of the result on [0, L] from the original on [t0, t1]
** at mapped parameters, run forward or backward. */
static double mapped_dev(const nurbs_curve *orig, const nurbs_curve *res, double L, int back)
{
    double t0 = orig->knots[orig->order - 1], t1 = orig->knots[orig->n], dev = 0;
    for (int j = 0; j <= 300; j++) {
        double f = (double)j / 300, t = j == 300 ? t1 : t0 + f * (t1 - t0);
        double u = (back ? 1 - f : f) * L;
        dev      = std::max(dev, pt_dist(curve_pt(orig, t), curve_pt(res, u)));
    }
    return dev;
}

static bool same_curve(const nurbs_curve *a, const nurbs_curve *b)
{
    return a->order == b->order && a->n == b->n &&
           memcmp(a->knots, b->knots, (a->order + a->n) * sizeof(double)) == 0 &&
           memcmp(a->cps, b->cps, a->n * sizeof(nurbs_cp)) == 0;
}

/* The set's own examples on [0, 1] with tolerance 0.001, from every input
** range and at every size: the same knots from each, shapes kept where
** nothing moved. */
TEST(KnotAvgWhole, HandTables)
{
    struct {
        int                                 n;
        int                                 oa, ob;
        std::vector<double>                 a, b;
        std::vector<std::pair<double, int>> want;
        int                                 order;
        /* largest move per size: 0 where only insertion and raising ran;
        ** a knot moved by 4e-4 of the range moves the arc little, a forced
        ** removal by up to half its size (as the cleaning's own table) */
        double                              move;
    } cases[] = {
        {1, 4, 4, {0.5}, {0.5004}, {{0.5, 1}}, 4, 2e-2},
        {2, 4, 4, {0.5}, {0.502}, {{0.5, 1}, {0.502, 1}}, 4, 0},
        {3, 4, 4, {0.5}, {0.5004, 0.5004}, {{0.5, 2}}, 4, 2e-2},   /* simple with double */
        /* orders 3 and 4: raising doubles the order-3 curve's knot */
        {4, 3, 4, {0.25}, {0.75}, {{0.25, 2}, {0.75, 1}}, 4, 0},
        {5, 4, 4, {}, {}, {}, 4, 0},                               /* no interior knot */
        {6, 3, 3, {}, {0.5, 0.5, 0.5}, {{0.5, 3}}, 3, 0},          /* full multiplicity */
        {7, 4, 4, {0.3, 0.3005}, {0.7}, {{0.3, 1}, {0.7, 1}}, 4, 0.5},
        {8, 4, 4, {0.5, 0.9995}, {0.2}, {{0.2, 1}, {0.5, 1}}, 4, 0.5},
    };
    for (const auto &k : cases) {
        std::vector<double> first;   /* the knots from the first range */
        for (const auto &r : RANGES) {
            for (double size : SIZES) {
                SCOPED_TRACE(std::to_string(k.n) + " " + r.name + " " + std::to_string(size));
                nurbs_curve set[2] = {curve_on(k.oa, k.a, r.t0, r.t1, size),
                                      curve_on(k.ob, k.b, r.t0, r.t1, size)};
                nurbs_curve orig[2];
                for (int i = 0; i < 2; i++)
                    nurbs_curve_copy(&orig[i], &set[i]);
                long live = pool_live_blocks();
                ASSERT_EQ(knot_avg(set, 2, 1e-3, 0, 1.0), 0);
                EXPECT_EQ(pool_live_blocks(), live);
                EXPECT_EQ(set[0].order, (uint32_t)k.order);
                EXPECT_EQ(knots_of(&set[0]), knots_of(&set[1]));   /* bit for bit */
                EXPECT_EQ(set[0].knots[set[0].order - 1], 0.0);
                EXPECT_EQ(set[0].knots[set[0].n], 1.0);
                auto got = inner_of(&set[0], 1.0);
                ASSERT_EQ(got.size(), k.want.size());
                for (size_t i = 0; i < got.size(); i++) {
                    EXPECT_NEAR(got[i].first, k.want[i].first, 1e-12 * (1 + r.t0 / (r.t1 - r.t0)));
                    EXPECT_EQ(got[i].second, k.want[i].second);
                }
                /* a far range holds its knots only to its own rounding */
                double ulp = 4 * DBL_EPSILON * std::max(1.0, r.t1 / (r.t1 - r.t0));
                if (first.empty())
                    first = knots_of(&set[0]);
                for (size_t i = 0; i < first.size() && i < set[0].order + set[0].n; i++)
                    EXPECT_NEAR(set[0].knots[i], first[i], ulp);
                for (int i = 0; i < 2; i++) {
                    double dev = mapped_dev(&orig[i], &set[i], 1.0, 0);
                    /* a moved or merged knot moves an arc of the size by
                    ** little; insertion and raising move nothing */
                    EXPECT_LE(dev, (k.move > 0 ? k.move : std::max(1e-12, 64 * ulp)) * size);
                    nurbs_curve_free(&set[i]);
                    nurbs_curve_free(&orig[i]);
                }
            }
        }
    }
}

/* One curve is only put onto [0, L] and cleaned. */
TEST(KnotAvgWhole, SingleCurve)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_curve c = curve_on(3, {0.25, 0.2504, 0.6}, 2.0, 6.0, size), o;
        nurbs_curve_copy(&o, &c);
        ASSERT_EQ(knot_avg(&c, 1, 1e-3, 0, 1.0), 0);
        EXPECT_EQ(c.order, 3u);
        auto got = inner_of(&c, 1.0);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_DOUBLE_EQ(got[0].first, 0.25);
        EXPECT_DOUBLE_EQ(got[1].first, 0.6);
        EXPECT_LE(mapped_dev(&o, &c, 1.0, 0), 0.5 * size);
        nurbs_curve_free(&c);
        nurbs_curve_free(&o);
    }
}

/* Random sets, orders 2 to 8, rational or not, every range and size,
** through the entry the surface constructions use: the longest arc length
** becomes the range, one order and one knot vector bit for bit; a curve
** whose knots were all farther than the tolerance from every other curve's
** keeps its shape to 1e-12, the rest stay near. */
TEST(KnotAvgWhole, RandomSets)
{
    std::mt19937 rng(130);
    int          exact = 0;
    for (int trial = 0; trial < 48; trial++) {
        const range_case &r    = RANGES[trial % 4];
        double            size = SIZES[(trial / 4) % 3];
        SCOPED_TRACE(std::to_string(trial) + " " + r.name + " " + std::to_string(size));
        int         n = 2 + trial % 3;
        nurbs_curve set[4], orig[4];
        int         any_rational = 0;
        for (int i = 0; i < n; i++) {
            int rat = (trial / 2 + i) % 3 == 0;
            any_rational |= rat;
            gen_sized(rng, 2 + (trial + 3 * i) % 7, 8 + i, rat, r.t0, r.t1, size, &set[i]);
            nurbs_curve_copy(&orig[i], &set[i]);
        }
        double L = 0;
        ASSERT_EQ(nurbs_max_arclen(set, n, &L), 0);
        uint8_t flags = 0x10;
        long    live  = pool_live_blocks();
        ASSERT_EQ(nurbs_make_compatible(set, n, &flags), 0);
        EXPECT_EQ(pool_live_blocks(), live);
        EXPECT_EQ(flags, any_rational ? 0x14 : 0x10);
        double tol = nurbs_knot_tol(0, L, 1e-3);
        /* knots of different curves within reach of each other move */
        bool moved = false;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < i; j++)
                for (uint32_t a = orig[i].order; a < orig[i].n; a++)
                    for (uint32_t b = orig[j].order; b < orig[j].n; b++)
                        if (std::fabs(orig[i].knots[a] - orig[j].knots[b]) / (r.t1 - r.t0) * L <=
                            2 * tol)
                            moved = true;
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(set[i].order, set[0].order);
            EXPECT_EQ(knots_of(&set[i]), knots_of(&set[0]));
            EXPECT_EQ(set[i].knots[set[i].n], L);
            double ulp = 4 * DBL_EPSILON * std::max(1.0, r.t1 / (r.t1 - r.t0));
            /* the orientation pass may have turned the curve */
            double dev = std::min(mapped_dev(&orig[i], &set[i], L, 0),
                                  mapped_dev(&orig[i], &set[i], L, 1));
            EXPECT_LE(dev, (moved ? 0.5 : std::max(1e-12, 1e3 * ulp)) * size);
        }
        for (int i = 0; i < n; i++) {
            nurbs_curve_free(&set[i]);
            nurbs_curve_free(&orig[i]);
        }
        exact += !moved;
    }
    EXPECT_GT(exact, 10);   /* the exact bound was really tried */
}

/* Two curves through the two-curve entry: both records take the new arrays;
** orientation only when asked. */
TEST(KnotAvgWhole, TwoCurves)
{
    for (double size : SIZES) {
        for (int orient = 0; orient < 2; orient++) {
            SCOPED_TRACE(std::to_string(size) + " " + std::to_string(orient));
            nurbs_curve a = curve_on(4, {0.5}, 0, 1, size), b = curve_on(3, {0.3}, 0, 1, size);
            for (uint32_t j = 0; j < b.n; j++)
                b.cps[j].z += 0.05 * size;
            ASSERT_EQ(nurbs_curve_reverse(&b), 0);
            nurbs_curve ob;
            nurbs_curve_copy(&ob, &b);
            ASSERT_EQ(nurbs_make_compatible2(&a, &b, orient), 0);
            EXPECT_EQ(knots_of(&a), knots_of(&b));
            EXPECT_EQ(b.order, 4u);
            double L = a.knots[a.n];
            EXPECT_LE(mapped_dev(&ob, &b, L, orient), 1e-12 * size);
            double same, opp;
            brute_orient(&a, &b, &same, &opp);
            EXPECT_EQ(same < opp, orient == 1);
            nurbs_curve_free(&a);
            nurbs_curve_free(&b);
            nurbs_curve_free(&ob);
        }
    }
}

/* Esc at each poll in turn: -1, every record on its own arrays with its own
** values, nothing left behind; past the last poll the set is averaged. */
TEST(KnotAvgWhole, EscAtEachPoll)
{
    for (int two = 0; two < 2; two++) {
        int stops = 0;
        for (int k = 0;; k++) {
            SCOPED_TRACE(std::to_string(two) + " " + std::to_string(k));
            ASSERT_LT(k, EVT_QUEUE_SIZE - 1);
            nurbs_curve set[3] = {curve_on(4, {0.3, 0.6}, 0, 1, 1),
                                  curve_on(3, {0.3004, 0.8}, 0, 1, 1),
                                  curve_on(2, {0.5, 0.5005}, 0, 1, 1)};
            nurbs_curve orig[3];
            double     *kp[3];
            nurbs_cp   *cp[3];
            for (int i = 0; i < 3; i++) {
                nurbs_curve_copy(&orig[i], &set[i]);
                kp[i] = set[i].knots;
                cp[i] = set[i].cps;
            }
            esc_after(k);
            long live = pool_live_blocks();
            int  rc   = two ? nurbs_make_compatible2(&set[0], &set[1], 1)
                            : knot_avg_compat(set, 3, 1e-3, 1);
            qreset();
            EXPECT_EQ(pool_live_blocks(), live);
            int m = two ? 2 : 3;
            if (rc == 0) {
                EXPECT_EQ(knots_of(&set[0]), knots_of(&set[1]));
                for (int i = 0; i < 3; i++) {
                    nurbs_curve_free(&set[i]);
                    nurbs_curve_free(&orig[i]);
                }
                break;
            }
            EXPECT_EQ(rc, -1);
            stops++;
            for (int i = 0; i < m; i++) {
                EXPECT_EQ(set[i].knots, kp[i]);
                EXPECT_EQ(set[i].cps, cp[i]);
                EXPECT_TRUE(same_curve(&set[i], &orig[i]));
            }
            for (int i = 0; i < 3; i++) {
                nurbs_curve_free(&set[i]);
                nurbs_curve_free(&orig[i]);
            }
        }
        EXPECT_GE(stops, 8);   /* collection, grouping, write-back, insertion */
    }
}

/* The merge distance 0.001 is taken as the knot insertion takes the system's
** parameter tolerance: relative to a range shorter than one, absolute
** beyond. A set in inches (lengths 25.4 times shorter) therefore merges
** knots its millimetre twin keeps apart. */
TEST(KnotAvgWhole, MergeDistanceByLength)
{
    struct {
        double size, gap;   /* gap between the two curves' knots, over the range */
        int    merged;
    } cases[] = {
        {100.0, 5e-5, 0},          /* millimetres: 5e-3 apart on a range near 120 */
        {100.0 / 25.4, 5e-5, 1},   /* the same set in inches */
        {1e-3, 5e-4, 1},           /* short range: 0.001 of it */
        {1e-3, 2e-3, 0},
        {1e3, 5e-4, 0},            /* long range: 0.001 absolute */
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::to_string(k.size) + " " + std::to_string(k.gap));
        nurbs_curve a = curve_on(4, {0.5}, 0, 1, k.size);
        nurbs_curve b = curve_on(4, {0.5 + k.gap}, 0, 1, k.size);
        for (uint32_t j = 0; j < b.n; j++)
            b.cps[j].z += 0.05 * k.size;
        ASSERT_EQ(nurbs_make_compatible2(&a, &b, 0), 0);
        EXPECT_EQ(knots_of(&a), knots_of(&b));
        EXPECT_EQ(inner_of(&a, a.knots[a.n]).size(), k.merged ? 1u : 2u);
        nurbs_curve_free(&a);
        nurbs_curve_free(&b);
    }
}
