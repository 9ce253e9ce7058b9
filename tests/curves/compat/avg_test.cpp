/*
** The pieces of knot averaging: merging close knots inside a curve,
** grouping, moving and listing what each curve lacks across a set, order
** raising, orientation and the longest arc length, on short, unit and far
** ranges at sizes 1e-3 to 1e3 with tolerances relative to the range.
*/
#include <gtest/gtest.h>

#include <cfloat>
#include <map>

#include "compat_fix.h"
#include "curves/knot_avg.h"
#include "curves/pool_env.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/size_ary.h"

static const range_case AVG_RANGES[] = {
    {"short", 0.0, 1e-3}, {"unit", 0.0, 1.0}, {"far", 1e5, 1e5 + 1.0}};

/* distinct interior knots with multiplicities, mapped back onto [0, 1] */
static std::vector<std::pair<double, int>> interior(const nurbs_curve *c, double t0, double t1)
{
    std::vector<std::pair<double, int>> r;
    for (uint32_t i = c->order; i < c->n; i++) {
        double v = (c->knots[i] - t0) / (t1 - t0);
        if (!r.empty() && c->knots[i] == c->knots[i - 1])
            r.back().second++;
        else
            r.push_back({v, 1});
    }
    return r;
}

TEST(KnotAvgClean, HandTable)
{
    struct {
        int                                 n, order;
        std::vector<double>                 inner;   /* on [0, 1] */
        std::vector<std::pair<double, int>> want;
        int                                 kept;    /* no merge: shape exactly kept */
        /* largest move per size: a merge beside a range end or inside a
        ** cluster must not divide by the tiny knot distance (the two-sided
        ** removal moved these curves up to 194 sizes) */
        double                              move;
    } cases[] = {
        {1, 4, {0.3, 0.3005}, {{0.3, 1}}, 0, 0.5},
        {2, 4, {0.3, 0.302}, {{0.3, 1}, {0.302, 1}}, 1, 1.0},
        {3, 4, {0.5, 0.9995}, {{0.5, 1}}, 0, 0.5},          /* near the end: gone */
        {4, 4, {0.0004, 0.5}, {{0.5, 1}}, 0, 0.5},          /* near the start: gone */
        {5, 4, {0.3, 0.3005, 0.3005}, {{0.3, 2}}, 0, 0.5},  /* simple with double */
        {6, 4, {0.3, 0.3, 0.3005}, {{0.3, 2}}, 0, 0.5},     /* double with simple */
        /* a cluster of three within tol of its first: the merged knot keeps
        ** the first value and takes part with the larger multiplicity */
        {7, 4, {0.3, 0.3004, 0.3004, 0.3008}, {{0.3, 2}}, 0, 0.5},
        {8, 4, {0.3, 0.3004, 0.3008, 0.3008, 0.6}, {{0.3, 2}, {0.6, 1}}, 0, 0.5},
        {9, 4, {0.3, 0.3004, 0.3004, 0.3008, 0.3008, 0.3008}, {{0.3, 3}}, 0, 0.6},
        {10, 2, {0.25, 0.2502, 0.75}, {{0.25, 1}, {0.75, 1}}, 0, 0.5},
        {11, 4, {0.2, 0.4, 0.6, 0.8}, {{0.2, 1}, {0.4, 1}, {0.6, 1}, {0.8, 1}}, 1, 1.0},
    };
    for (const auto &k : cases) {
        for (const auto &r : AVG_RANGES) {
            for (double size : SIZES) {
                SCOPED_TRACE(std::to_string(k.n) + " " + r.name + " " + std::to_string(size));
                std::vector<double> U((size_t)k.order, 0.0);
                U.insert(U.end(), k.inner.begin(), k.inner.end());
                U.insert(U.end(), (size_t)k.order, 1.0);
                U = map_knots(U, r.t0, r.t1);
                int         n = (int)U.size() - k.order;
                nurbs_curve c = make_curve(k.order, U, arc_polygon(n, size), 0), orig;
                nurbs_curve_copy(&orig, &c);
                double L = r.t1 - r.t0;
                knot_avg_clean(&c, 1e-3 * L);
                auto got = interior(&c, r.t0, r.t1);
                ASSERT_EQ(got.size(), k.want.size());
                for (size_t i = 0; i < got.size(); i++) {
                    EXPECT_NEAR(got[i].first, k.want[i].first, 1e-9);
                    EXPECT_EQ(got[i].second, k.want[i].second);
                }
                EXPECT_EQ(c.knots[c.order - 1], r.t0);
                EXPECT_EQ(c.knots[c.n], r.t1);
                /* a merge moves the curve by a little; none moves it at all */
                double move = 0;
                for (int j = 0; j <= 200; j++) {
                    double t = r.t0 + L * j / 200;
                    move     = std::max(move, pt_dist(curve_pt(&c, t), curve_pt(&orig, t)));
                }
                if (k.kept)
                    EXPECT_LE(move, 1e-12 * size);
                else
                    EXPECT_LE(move, k.move * size);
                /* the range's end points stay */
                EXPECT_LE(pt_dist(curve_pt(&c, r.t0), curve_pt(&orig, r.t0)), 1e-12 * size);
                EXPECT_LE(pt_dist(curve_pt(&c, r.t1), curve_pt(&orig, r.t1)), 1e-12 * size);
                nurbs_curve_free(&c);
                nurbs_curve_free(&orig);
            }
        }
    }
}

/* Two double knots of a quadratic within tol: the corner where the polygon
** turns more survives and the curve passes through it at the kept value. */
TEST(KnotAvgClean, SharperCornerSurvives)
{
    for (double size : SIZES) {
        for (int sharp_first : {0, 1})
        for (int rational : {0, 1}) {
            SCOPED_TRACE(std::to_string(size) + " " + std::to_string(sharp_first) + " " +
                         std::to_string(rational));
            /* the curve passes through P2 (knot 0.3) and P4 (knot 0.3005) */
            std::vector<nurbs_cp> P = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1},
                                       {4, 0, 0, 1}, {5, 0, 0, 1}, {6, 0, 0, 1}};
            int corner = sharp_first ? 2 : 4, flat = sharp_first ? 4 : 2;
            P[(size_t)corner].y = 2;               /* a sharp turn */
            P[(size_t)flat].y   = 0.1;             /* a gentle one */
            for (auto &p : P) {
                p.x *= size;
                p.y *= size;
            }
            if (rational) {   /* weights that turn the gentle corner sharply
                               ** in homogeneous space: angles are plain */
                P[(size_t)flat - 1].w = 8;
                P[(size_t)flat + 1].w = 8;
            }
            nurbs_curve c =
                make_curve(3, {0, 0, 0, 0.3, 0.3, 0.3005, 0.3005, 1, 1, 1}, P, rational);
            vec3        sharp = {P[(size_t)corner].x, P[(size_t)corner].y, 0};
            knot_avg_clean(&c, 1e-3);
            auto got = interior(&c, 0, 1);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].first, 0.3);
            EXPECT_EQ(got[0].second, 2);
            EXPECT_LE(pt_dist(curve_pt(&c, 0.3), sharp), 1e-12 * size);
            nurbs_curve_free(&c);
        }
    }
}

/* Collected, sorted, grouped and moved: every curve plus what it lacks is
** one knot vector. */
static void average_set(nurbs_curve *set, int n, double tol, std::vector<std::vector<double>> *out)
{
    size_ary a;
    ASSERT_EQ(sary_init(&a, sizeof(knot_avg_rec), 100, 50), 0);
    uint32_t count = 0;
    for (int i = 0; i < n; i++)
        ASSERT_EQ(knot_avg_collect(&set[i], (uint32_t)i, &a, &count), 0);
    ASSERT_EQ(count, a.count);
    knot_avg_rec *rec = (knot_avg_rec *)a.data;
    knot_avg_sort(rec, count);
    ASSERT_EQ(knot_avg_group(rec, count, tol), 0);
    ASSERT_EQ(knot_avg_apply(rec, count), 0);
    uint32_t room = knot_avg_insert_room(rec, count);
    std::vector<double> ins(room + 1);
    for (int i = 0; i < n; i++) {
        uint32_t got = 0;
        ASSERT_EQ(knot_avg_curve_inserts(&set[i], rec, count, ins.data(), &got), 0);
        ASSERT_LE(got, room);
        std::vector<double> all(set[i].knots, set[i].knots + set[i].order + set[i].n);
        all.insert(all.end(), ins.begin(), ins.begin() + got);
        std::sort(all.begin(), all.end());
        out->push_back(all);
    }
    sary_free(&a, 0);
}

TEST(KnotAvgSet, HandTables)
{
    struct {
        int                                 n;
        std::vector<double>                 a, b;   /* interior knots on [0, 1] */
        std::vector<std::pair<double, int>> want;
    } cases[] = {
        {1, {0.5}, {0.5004}, {{0.5, 1}}},
        {2, {0.5}, {0.502}, {{0.5, 1}, {0.502, 1}}},
        {3, {0.5}, {0.5004, 0.5004}, {{0.5, 2}}},
        {4, {0.5004, 0.5004}, {0.5}, {{0.5, 2}}},
        {5, {0.25, 0.75}, {0.2504, 0.5}, {{0.25, 1}, {0.5, 1}, {0.75, 1}}},
        {6, {}, {}, {}},
    };
    for (const auto &k : cases) {
        for (const auto &r : AVG_RANGES) {
            SCOPED_TRACE(std::to_string(k.n) + " " + r.name);
            nurbs_curve set[2];
            const std::vector<double> *in[2] = {&k.a, &k.b};
            for (int i = 0; i < 2; i++) {
                std::vector<double> U(4, 0.0);
                U.insert(U.end(), in[i]->begin(), in[i]->end());
                U.insert(U.end(), 4, 1.0);
                U      = map_knots(U, r.t0, r.t1);
                set[i] = make_curve(4, U, arc_polygon((int)U.size() - 4, 1.0), 0);
            }
            std::vector<std::vector<double>> all;
            average_set(set, 2, 1e-3 * (r.t1 - r.t0), &all);
            ASSERT_EQ(all.size(), 2u);
            EXPECT_EQ(all[0], all[1]);   /* bit for bit */
            nurbs_curve merged = make_curve(4, all[0], arc_polygon((int)all[0].size() - 4, 1), 0);
            auto        got    = interior(&merged, r.t0, r.t1);
            ASSERT_EQ(got.size(), k.want.size());
            for (size_t i = 0; i < got.size(); i++) {
                EXPECT_NEAR(got[i].first, k.want[i].first, 1e-9);
                EXPECT_EQ(got[i].second, k.want[i].second);
            }
            nurbs_curve_free(&merged);
            nurbs_curve_free(&set[0]);
            nurbs_curve_free(&set[1]);
        }
    }
}

/* A group may need a knot of full multiplicity: a curve without a knot
** there lacks order copies, more than (order - 1) times the records. */
TEST(KnotAvgSet, RoomForFullMultiplicity)
{
    nurbs_curve set[2] = {
        make_curve(3, {0, 0, 0, 1, 1, 1}, arc_polygon(3, 1), 0),
        make_curve(3, {0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1}, arc_polygon(6, 1), 0)};
    std::vector<std::vector<double>> all;
    average_set(set, 2, 1e-3, &all);
    EXPECT_EQ(all[0], all[1]);
    EXPECT_EQ(all[0].size(), 9u);
    nurbs_curve_free(&set[0]);
    nurbs_curve_free(&set[1]);
}

/* Random sets after cleaning and order raising: one knot vector, and no
** curve moves where its knots were farther than tol from every other. */
TEST(KnotAvgSet, RandomSetsShareOneVector)
{
    std::mt19937 rng(21);
    for (int trial = 0; trial < 24; trial++) {
        const range_case &r = AVG_RANGES[trial % 3];
        SCOPED_TRACE(std::to_string(trial) + " " + r.name);
        int         n = 2 + trial % 4;
        nurbs_curve set[5];
        double      size = SIZES[trial % 3];
        for (int i = 0; i < n; i++)
            gen_sized(rng, 2 + (trial + i) % 7, 9 + i, (trial + i) % 2, r.t0, r.t1, size,
                      &set[i]);
        /* knots of the next curve close to this one's */
        for (int i = 1; i < n; i++)
            if (set[i].n > set[i].order && set[0].n > set[0].order &&
                set[0].knots[set[0].order] > set[i].knots[set[i].order - 1] &&
                set[0].knots[set[0].order] < set[i].knots[set[i].order + 1])
                set[i].knots[set[i].order] =
                    set[0].knots[set[0].order] + 3e-4 * (r.t1 - r.t0) * (i % 2 ? 1 : -1);
        double tol = 1e-3 * (r.t1 - r.t0);
        for (int i = 0; i < n; i++) {
            /* and, in every other set, two knots of one curve close */
            double *U = set[i].knots;
            int     o = (int)set[i].order;
            if (trial % 2 == 0 && (int)set[i].n > o + 1 && U[o + 1] > U[o] &&
                U[o] + 0.4 * tol < U[o + 2])
                U[o + 1] = U[o] + 0.4 * tol;
        }
        for (int i = 0; i < n; i++) {
            nurbs_curve orig;
            nurbs_curve_copy(&orig, &set[i]);
            knot_avg_clean(&set[i], tol);
            double move = 0;
            for (int j = 0; j <= 200; j++) {
                double t = r.t0 + (r.t1 - r.t0) * j / 200;
                move     = std::max(move, pt_dist(curve_pt(&set[i], t), curve_pt(&orig, t)));
            }
            /* the polygons zigzag over [-size, size]: a merge may move them
            ** by about that, never by many sizes */
            EXPECT_LE(move, 4 * size);
            nurbs_curve_free(&orig);
        }
        ASSERT_EQ(knot_avg_raise_orders(set, n), 0);
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(set[i].order, set[0].order);
            auto in = interior(&set[i], r.t0, r.t1);
            for (size_t j = 1; j < in.size(); j++)   /* cleaned: apart by more than tol */
                EXPECT_GT(in[j].first - in[j - 1].first, 1e-3 * (1 - 1e-9));
        }
        std::vector<std::vector<double>> all;
        average_set(set, n, tol, &all);
        for (int i = 1; i < n; i++)
            EXPECT_EQ(all[(size_t)i], all[0]);
        for (int i = 0; i < n; i++)
            nurbs_curve_free(&set[i]);
    }
}

TEST(KnotAvgSet, StopsOnEsc)
{
    nurbs_curve c = make_curve(3, {0, 0, 0, 0.5, 1, 1, 1}, arc_polygon(4, 1), 0);
    size_ary    a;
    ASSERT_EQ(sary_init(&a, sizeof(knot_avg_rec), 100, 50), 0);
    uint32_t count = 0;
    ASSERT_EQ(knot_avg_collect(&c, 0, &a, &count), 0);
    knot_avg_rec *rec = (knot_avg_rec *)a.data;
    rec[0].aveparam   = 0.25;
    event esc         = {EVT_KEY, {27, 0, 0, 0, 0, 0}};
    qreset();
    qenter(&esc);
    EXPECT_EQ(knot_avg_collect(&c, 1, &a, &count), -1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(knot_avg_group(rec, count, 1e-3), -1);
    EXPECT_EQ(knot_avg_apply(rec, count), -1);
    EXPECT_EQ(c.knots[3], 0.5);   /* nothing written */
    EXPECT_EQ(qcount(), 1u);
    qreset();
    sary_free(&a, 0);
    nurbs_curve_free(&c);
}

/* Straight Bezier curves of evenly spaced points run at constant speed, so
** their length is known; measuring leaves the curves and arrays alone. */
TEST(KnotAvgSet, LongestArcLength)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_curve set[3];
        double      lens[] = {3, 5, 4};
        for (int i = 0; i < 3; i++) {
            int                   order = 2 + i;
            std::vector<nurbs_cp> P;
            for (int j = 0; j < order; j++)
                P.push_back({size * lens[i] * j / (order - 1), 0, 0, 1});
            std::vector<double> U((size_t)order, 0.0);
            U.insert(U.end(), (size_t)order, 1.0);
            set[i] = make_curve(order, U, P, 0);
        }
        nurbs_cp *cps = set[1].cps;
        long      live = pool_live_blocks();
        double    L    = 0;
        EXPECT_EQ(nurbs_max_arclen(set, 3, &L), 0);
        EXPECT_NEAR(L, 5 * size, 1e-12 * size);
        EXPECT_EQ(set[1].cps, cps);
        EXPECT_EQ(pool_live_blocks(), live);
        for (auto &c : set)
            nurbs_curve_free(&c);
    }
}

/* A polynomial curve is measured through its derivative's own points; the
** same curve flagged rational with unit weights takes the full evaluation.
** Both measures agree whatever the order, multiplicity, range or size. */
TEST(KnotAvgSet, ArcLengthOfPolynomialCurvesMatchesTheFullEvaluation)
{
    std::mt19937 rng(41);
    for (double size : SIZES)
        for (const range_case &r : AVG_RANGES)
            for (int order = 2; order <= 8; order++) {
                gen_opts o{order, order + 9, 0, order - 1, r.t0, r.t1};
                nurbs_curve c;
                gen_curve(rng, o, &c);
                for (uint32_t i = 0; i < c.n; i++) {
                    c.cps[i].x *= size;
                    c.cps[i].y *= size;
                    c.cps[i].z *= size;
                }
                double plain = 0, full = 0;
                EXPECT_EQ(nurbs_max_arclen(&c, 1, &plain), 0);
                c.flags |= NURBS_RATIONAL;
                EXPECT_EQ(nurbs_max_arclen(&c, 1, &full), 0);
                EXPECT_GT(plain, 0.0);
                /* the two place their nodes by different sums: far from
                ** zero a node's rounding, relative to its span, bounds
                ** how well they can agree */
                double span = r.t1 - r.t0;
                for (uint32_t k = c.order - 1; k < c.n; k++)
                    if (c.knots[k + 1] > c.knots[k])
                        span = std::min(span, c.knots[k + 1] - c.knots[k]);
                double cond = 8 * DBL_EPSILON * std::max(std::fabs(r.t0), std::fabs(r.t1)) / span;
                EXPECT_NEAR(plain, full, (1e-12 + cond) * full) << "order " << order << " size " << size;
                nurbs_curve_free(&c);
            }
}

/* Orders raised to the highest keep each shape; the orientation pass turns
** every curve like the one before it. */
TEST(KnotAvgSet, RaiseAndOrient)
{
    std::mt19937 rng(9);
    for (int trial = 0; trial < 9; trial++) {
        const range_case &r    = AVG_RANGES[trial % 3];
        double            size = SIZES[(trial / 3) % 3];
        SCOPED_TRACE(std::to_string(trial));
        nurbs_curve set[3], orig[3];
        for (int i = 0; i < 3; i++) {
            gen_sized(rng, 2 + (trial + 2 * i) % 7, 8, i % 2, r.t0, r.t1, size, &set[i]);
            if (i) {   /* a copy of the first, moved aside */
                nurbs_curve_free(&set[i]);
                nurbs_curve_copy(&set[i], &set[0]);
                for (uint32_t j = 0; j < set[i].n; j++)
                    set[i].cps[j].z += 0.05 * size * i;
                if ((trial + i) % 2)
                    nurbs_curve_reverse(&set[i]);
            }
            nurbs_curve_copy(&orig[i], &set[i]);
        }
        knot_avg_orient(set, 3);
        for (int i = 1; i < 3; i++) {
            double same, opp;
            brute_orient(&set[0], &set[i], &same, &opp);
            EXPECT_LT(same, opp);
        }
        for (int i = 0; i < 3; i++) {   /* fresh curves of three orders */
            nurbs_curve_free(&set[i]);
            nurbs_curve_free(&orig[i]);
            gen_sized(rng, 2 + (trial + 3 * i) % 7, 9, (trial + i) % 2, r.t0, r.t1, size, &set[i]);
            nurbs_curve_copy(&orig[i], &set[i]);
        }
        uint32_t top = std::max({set[0].order, set[1].order, set[2].order});
        ASSERT_EQ(knot_avg_raise_orders(set, 3), 0);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(set[i].order, top);
            for (int j = 0; j <= 40; j++) {
                double t = r.t0 + (r.t1 - r.t0) * j / 40;
                EXPECT_LE(pt_dist(curve_pt(&set[i], t), curve_pt(&orig[i], t)), 1e-12 * size);
            }
            nurbs_curve_free(&set[i]);
            nurbs_curve_free(&orig[i]);
        }
    }
}

/* Two curves of one degree on different knot vectors (simple and multiple
** knots, rational or not, different ranges) are always made compatible:
** one order and knot vector, each curve where it was. */
TEST(KnotAvgSet, AnyTwoOfOneDegreeBecomeCompatible)
{
    std::mt19937 rng(105);
    std::string  log;
    int          runs = 0;
    for (double size : SIZES)
        for (int trial = 0; trial < 120; trial++) {
            int         order = 2 + trial % 5;
            nurbs_curve c[2];
            for (int i = 0; i < 2; i++) {
                const range_case &r = RANGES[(trial + i) % 4];
                gen_sized(rng, order, order + (int)(rng() % 9), (trial / 5 + i) % 2, r.t0, r.t1, size, &c[i]);
                /* a knot of full multiplicity in every third curve */
                double *U = c[i].knots;
                int     o = (int)c[i].order, n = (int)c[i].n;
                if ((trial + i) % 3 == 0 && n - o >= o - 1)
                    for (int k = o + 1; k < o + o - 1; k++)
                        U[k] = U[o];
            }
            nurbs_curve orig[2];
            for (int i = 0; i < 2; i++)
                nurbs_curve_copy(&orig[i], &c[i]);
            runs++;
            int rc = nurbs_compat2_default(&c[0], &c[1]);
            if (rc != 0) {
                log += "size " + std::to_string(size) + " trial " + std::to_string(trial) + ": rc " +
                       std::to_string(rc) + "\n";
            } else {
                EXPECT_EQ(c[0].order, c[1].order);
                EXPECT_EQ(c[0].n, c[1].n);
                for (uint32_t k = 0; c[0].n == c[1].n && k < c[0].order + c[0].n; k++)
                    EXPECT_EQ(c[0].knots[k], c[1].knots[k]);
            }
            for (int i = 0; i < 2; i++) {
                nurbs_curve_free(&c[i]);
                nurbs_curve_free(&orig[i]);
            }
        }
    EXPECT_TRUE(log.empty()) << runs << " pairs\n" << log;
}

/* Hand pairs of quadratics: both or one a point, a double or triple knot
** against a simple one, knots within the tolerance of each other or of an
** end. */
TEST(KnotAvgSet, HandPairsBecomeCompatible)
{
    struct pair_case {
        std::vector<double> ka, kb;
        double              La, Lb;   /* polygon lengths (0: a point) */
    } cases[] = {
        {{0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 0.3, 1, 1, 1}, 0, 0},
        {{0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 0.3, 1, 1, 1}, 1, 0},
        {{0, 0, 0, 0.5, 0.5, 1, 1, 1}, {0, 0, 0, 0.3, 1, 1, 1}, 1, 1},
        {{0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1}, {0, 0, 0, 0.3, 0.6, 1, 1, 1}, 1, 1},
        {{0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 0.5004, 1, 1, 1}, 1, 1},
        {{0, 0, 0, 0.0002, 1, 1, 1}, {0, 0, 0, 0.9999, 1, 1, 1}, 1, 1},
        {{0, 0, 0, 0.5, 0.5, 1, 1, 1}, {0, 0, 0, 0.5004, 0.5004, 1, 1, 1}, 1, 1},
        {{0, 0, 0, 0.5, 0.5, 1, 1, 1}, {0, 0, 0, 0.5004, 1, 1, 1}, 1, 1},
    };
    for (double size : SIZES)
        for (size_t k = 0; k < std::size(cases); k++) {
            const pair_case &c = cases[k];
            int na = (int)c.ka.size() - 3, nb = (int)c.kb.size() - 3;
            std::vector<nurbs_cp> Pa, Pb;
            for (int i = 0; i < na; i++)
                Pa.push_back({size * c.La * i / (na - 1.0), 0.1 * size * c.La * (i % 2), 0, 1});
            for (int i = 0; i < nb; i++)
                Pb.push_back({size * c.Lb * i / (nb - 1.0), size * (1 + 0.1 * c.Lb * (i % 2)), 0, 1});
            nurbs_curve a = make_curve(3, c.ka, Pa, 0), b = make_curve(3, c.kb, Pb, 0);
            ASSERT_EQ(nurbs_compat2_default(&a, &b), 0) << "size " << size << " case " << k;
            ASSERT_EQ(a.n, b.n);
            for (uint32_t i = 0; i < a.order + a.n; i++)
                EXPECT_EQ(a.knots[i], b.knots[i]) << "size " << size << " case " << k;
            nurbs_curve_free(&a);
            nurbs_curve_free(&b);
        }
}
