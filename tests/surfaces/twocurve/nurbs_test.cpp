/*
** The column fit with handle slots, the end trims of a pair and a curve,
** and a curve copied into a pair: two data points keep their columns,
** longer columns pass through their data at the mean parameters with the
** handles as second and second-last control points, trims cut a chord of
** the tolerance and keep the pair on one knot vector.
*/
#include <random>

#include "curves/n_join.h"
#include "surfaces/twocurve/fix.h"
#include "surfaces/twocurve_nurbs.h"

namespace {

// The braced list draws x, y and z in that order, so one seed gives the same points on each run.
// The weight is 1, so plain distances between control points can be compared.
nurbs_cp rnd_cp(std::mt19937 &rng, double size)
{
    std::uniform_real_distribution<double> pos(-size, size);
    return nurbs_cp{pos(rng), pos(rng), pos(rng), 1.0};
}

/* Column i of a fitted net (v fastest) as a curve on its v knots. */
nurbs_curve column_curve(const nurbs_surf *s, uint32_t i)
{
    // The net is read v fastest here: column i starts at i * n_v and its n_v points lie next to
    // each other. row_curve in fix.h reads the other layout. The caller frees the returned curve.
    std::vector<double>   k(s->knots_v, s->knots_v + s->order_v + s->n_v);
    std::vector<nurbs_cp> p(s->net + (size_t)i * s->n_v, s->net + (size_t)(i + 1) * s->n_v);
    return mk_curve((int)s->order_v, k, p);
}

}  // namespace

// With four slots per column only slots 0 and 3 are data; slots 1 and 2 come from the start and
// end handles. Nothing is left to solve, so the control points can be checked for exact equality.
TEST(RowsFit, TwoDataPointsKeepTheirColumns)
{
    std::mt19937 rng(7);
    for (double size : SCALES)
        for (int deg = 1; deg <= 4; deg++) {
            SCOPED_TRACE(testing::Message() << "size " << size << " degree " << deg);
            // n - deg is 3 for each degree, so the knot vector has the two interior knots 1/3 and
            // 2/3. For degree 2 that makes n = 5 and 3 + 2 + 3 = 8 knots, which is n plus the
            // order.
            uint32_t              n = (uint32_t)deg + 3;
            std::vector<nurbs_cp> pts(n * 4), start(n), end(n);
            std::vector<double>   U;
            for (int k = 0; k <= deg; k++)
                U.push_back(0);
            for (uint32_t k = 1; k + deg < n; k++)
                U.push_back((double)k / (n - deg));
            for (int k = 0; k <= deg; k++)
                U.push_back(1);
            // G gathers the mean distance between the first and last data point over the n
            // columns. It is the length the fit is expected to give the v range.
            double G = 0;
            for (uint32_t i = 0; i < n; i++) {
                // Slots 1 and 2 of pts are not filled, because the fit has to take these two from
                // start and end.
                pts[i * 4]     = rnd_cp(rng, size);
                pts[i * 4 + 3] = rnd_cp(rng, size);
                start[i]       = rnd_cp(rng, size);
                end[i]         = rnd_cp(rng, size);
                G += dist(xyz(pts[i * 4]), xyz(pts[i * 4 + 3])) / n;
            }
            nurbs_surf s;
            nurbs_surf_init(&s);
            ASSERT_EQ(surf_rows_fit(pts.data(), n, 4, (uint32_t)deg, &s, U.data(), start.data(),
                                    end.data()),
                      0);
            EXPECT_EQ(s.n_u, n);
            EXPECT_EQ(s.n_v, 4u);
            EXPECT_EQ(s.order_u, (uint32_t)deg + 1);
            // Four control points of order 4 leave no interior knot: the v knots are four zeros
            // followed by four times G.
            for (int k = 0; k < 4; k++) {
                EXPECT_EQ(s.knots_v[k], 0.0);
                EXPECT_NEAR(s.knots_v[4 + k], G, 1e-14 * G);
            }
            EXPECT_EQ(s.v_range[0], 0.0);
            EXPECT_NEAR(s.v_range[1], G, 1e-14 * G);
            for (uint32_t i = 0; i < n; i++) {
                // Distance 0.0 rather than a tolerance: the two data points and two handles must
                // arrive as they were given, not as rounded results of a solve.
                const nurbs_cp *c = s.net + (size_t)i * 4;
                EXPECT_EQ(dist(xyz(c[0]), xyz(pts[i * 4])), 0.0);
                EXPECT_EQ(dist(xyz(c[1]), xyz(start[i])), 0.0);
                EXPECT_EQ(dist(xyz(c[2]), xyz(end[i])), 0.0);
                EXPECT_EQ(dist(xyz(c[3]), xyz(pts[i * 4 + 3])), 0.0);
            }
            nurbs_surf_free(&s);
        }
}

TEST(RowsFit, ColumnsPassThroughTheirDataAtTheMeanParameters)
{
    std::mt19937 rng(11);
    for (double size : SCALES)
        for (int code = 0; code < 4; code++)
            for (uint32_t m : {5u, 7u, 9u}) {
                SCOPED_TRACE(testing::Message() << "size " << size << " code " << code << " m " << m);
                uint32_t              n = 5;
                std::vector<nurbs_cp> pts(n * m), start(n), end(n);
                // Nine knots serve five columns of degree 3 in u.
                std::vector<double>   U = {0, 0, 0, 0, 0.4, 1, 1, 1, 1};
                for (uint32_t i = 0; i < n; i++) {
                    /* data marching away from the first point, so no step is 0 */
                    nurbs_cp base = rnd_cp(rng, size);
                    for (uint32_t j = 0; j < m; j++) {
                        nurbs_cp q = rnd_cp(rng, 0.3 * size);
                        // Only x and y take the jitter. z rises by size from one slot to the next,
                        // so the chord between neighbouring slots is about size or longer.
                        pts[i * m + j] = nurbs_cp{base.x + q.x, base.y + q.y, base.z + j * size, 1};
                    }
                    // The handles are the points already in slots 1 and m - 2. The checks below
                    // never count these two slots as data, whichever handles are passed.
                    start[i] = pts[i * m + 1];
                    end[i]   = pts[i * m + m - 2];
                }
                // The expected values are computed from this copy, so they do not depend on what
                // the fit does with pts.
                std::vector<nurbs_cp> data = pts;
                nurbs_surf            s;
                nurbs_surf_init(&s);
                // Code 0 passes both handles, 1 only the end, 2 only the start, and 3 neither.
                const nurbs_cp *sr = (code == 0 || code == 2) ? start.data() : nullptr;
                const nurbs_cp *er = (code == 0 || code == 1) ? end.data() : nullptr;
                ASSERT_EQ(surf_rows_fit(pts.data(), n, m, 3, &s, U.data(), sr, er), 0);
                /* the mean chord parameters of the data slots: the v knots */
                std::vector<double> mean(m - 2, 0.0);
                // Each column adds its running chord length divided by n, so mean[k] ends as the
                // average length up to data point k. mean[0] stays 0.
                for (uint32_t i = 0; i < n; i++) {
                    double acc = 0;
                    for (uint32_t k = 1; k < m - 2; k++) {
                        // Steps jump over the two handle slots. For m = 7 the data slots are 0, 2,
                        // 3, 4 and 6, so k = 1 measures 0 to 2, k = 2 measures 2 to 3, and k = 4
                        // measures 4 to 6.
                        uint32_t a = k == 1 ? 0 : k, b = k + 1 == m - 2 ? m - 1 : k + 1;
                        acc += dist(xyz(data[i * m + a]), xyz(data[i * m + b]));
                        mean[k] += acc / n;
                    }
                }
                // A cubic with m control points runs from knot 3 to knot m, so these two knots
                // hold the ends of the v range: 0 and the full mean length.
                EXPECT_EQ(s.knots_v[3], 0.0);
                EXPECT_NEAR(s.knots_v[m], mean[m - 3], 1e-13 * mean[m - 3]);
                for (uint32_t i = 0; i < n; i++) {
                    nurbs_curve col = column_curve(&s, i);
                    for (uint32_t k = 0; k < m - 2; k++) {
                        // The same mapping for a single data index: the first goes to slot 0, the
                        // last to slot m - 1, and the others to k + 1.
                        uint32_t slot = k == 0 ? 0 : (k == m - 3 ? m - 1 : k + 1);
                        EXPECT_LE(dist(cpt(&col, mean[k]), xyz(data[i * m + slot])), 1e-12 * size);
                    }
                    // A handle that was passed must be the second or second-last control point
                    // exactly. Without one, only the passage through the data is checked.
                    if (sr) {
                        EXPECT_EQ(dist(xyz(col.cps[1]), xyz(start[i])), 0.0);
                    }
                    if (er) {
                        EXPECT_EQ(dist(xyz(col.cps[m - 2]), xyz(end[i])), 0.0);
                    }
                    nurbs_curve_free(&col);
                }
                nurbs_surf_free(&s);
            }
}

TEST(RowsFit, RepeatingColumnsFollowTheMeanAndAllRepeatingIsRefused)
{
    for (double size : SCALES) {
        SCOPED_TRACE(size);
        uint32_t              n = 3, m = 6;
        std::vector<double>   U = {0, 0, 1, 2, 2};
        std::vector<nurbs_cp> pts(n * m);
        // Column 1 is one point repeated m times and has no chord length of its own. Columns 0 and
        // 2 advance by size per slot, so the mean parameters still increase.
        for (uint32_t i = 0; i < n; i++)
            for (uint32_t j = 0; j < m; j++)
                pts[i * m + j] = nurbs_cp{i * size, i == 1 ? 0.0 : j * size, 0, 1};
        nurbs_surf s;
        nurbs_surf_init(&s);
        std::vector<nurbs_cp> keep = pts;
        ASSERT_EQ(surf_rows_fit(pts.data(), n, m, 1, &s, U.data(), nullptr, nullptr), 0);
        for (uint32_t j = 0; j < m; j++)   /* the collapsed column stays on its point */
            EXPECT_LE(dist(xyz(s.net[m + j]), vec3{size, 0, 0}), 1e-12 * size);
        nurbs_surf_free(&s);
        // Now all points coincide, so the mean length is 0 too and no parameters can be formed.
        // The fit must return -1 and leave no net behind.
        for (uint32_t i = 0; i < n * m; i++)
            keep[i] = nurbs_cp{size, size, size, 1};
        nurbs_surf_init(&s);
        EXPECT_EQ(surf_rows_fit(keep.data(), n, m, 1, &s, U.data(), nullptr, nullptr), -1);
        EXPECT_EQ(s.net, nullptr);
        EXPECT_EQ(surf_rows_fit(keep.data(), n, 3, 1, &s, U.data(), nullptr, nullptr), -1);
    }
}

namespace {

/* The parameter of c (on [0, 1]) at chord d from its start or end, by
** bisection from the first sample beyond d. */
double chord_bisect(const nurbs_curve *c, int end, double d)
{
    // On the end side the search runs downwards from 1, so lo is the larger number. The bisection
    // needs only that lo lies within d and hi beyond it, not that lo < hi.
    vec3   E  = cpt_at(c, end ? 1.0 : 0.0);
    double lo = end ? 1.0 : 0.0, hi = lo;
    // Stepping outwards finds the crossing nearest the chosen end, even if the curve comes back
    // within d later. If no sample lies beyond d, lo and hi both finish at the far end and that
    // parameter is returned.
    for (int i = 1; i <= 4000; i++) {
        hi = end ? 1.0 - i / 4000.0 : i / 4000.0;
        if (dist(cpt_at(c, hi), E) > d)
            break;
        lo = hi;
    }
    // 200 halvings shrink the bracket far below double precision, so the result is limited by
    // rounding alone.
    for (int i = 0; i < 200; i++) {
        double m = 0.5 * (lo + hi);
        (dist(cpt_at(c, m), E) < d ? lo : hi) = m;
    }
    return 0.5 * (lo + hi);
}

}  // namespace

TEST(PairCurveTrim, EdgeRowAndCurveLoseTheChordAtSharedEnds)
{
    for (double size : SCALES)
        for (int flags = 0; flags <= 3; flags++) {
            SCOPED_TRACE(testing::Message() << "size " << size << " flags " << flags);
            // Bit 0 marks a shared start and bit 1 a shared end: flags 2 trims the end only, 3
            // trims both.
            int start = flags & 1, end = flags >> 1;
            // The pair starts on [2, 5] and the curve on [0, 7], so the untrimmed case can be told
            // from a trimmed one, which ends on [0, 1].
            std::vector<double> K = {2, 2, 2, 2, 3, 5, 5, 5, 5};
            nurbs_curve E = mk_curve(4, K, {{0, 0, 0, 1}, {size, 0.3 * size, 0, 1}, {2 * size, 0, 0, 1},
                                            {3 * size, 0.2 * size, 0, 1}, {4 * size, 0, 0, 1}});
            nurbs_curve R = mk_curve(4, K, {{0, -size, 0, 1}, {size, -size, 0, 1}, {2 * size, -size, 0, 1},
                                            {3 * size, -size, 0, 1}, {4 * size, -size, 0, 1}});
            nurbs_curve C = mk_curve(3, {0, 0, 0, 7, 7, 7}, {{0, 0, 0, 1}, {2 * size, 3 * size, 1, 1},
                                                              {4 * size, 0, 0, 1}});
            // The list above gave this z as 1; setting it to size makes the whole curve scale with
            // the test size.
            C.cps[1].z = size;
            nurbs_curve_pair pair;
            nurbs_curve_pair_set(&pair, &E, &R, 0);
            nurbs_curve E1, R1, C1;
            // The trim changes the pair and C in place, so the originals are copied first. They
            // are moved to [0, 1] to give chord_bisect the range it expects.
            nurbs_curve_copy(&E1, &E);
            nurbs_curve_copy(&R1, &R);
            nurbs_curve_copy(&C1, &C);
            ASSERT_EQ(nurbs_reparam(&E1, 0, 1), 0);
            ASSERT_EQ(nurbs_reparam(&R1, 0, 1), 0);
            ASSERT_EQ(nurbs_reparam(&C1, 0, 1), 0);
            ASSERT_EQ(nurbs_pair_curve_trim_ends(&pair, &C, start, end), 0);
            if (!flags) {   /* nothing shared: nothing changes */
                EXPECT_EQ(pair.t0, 2.0);
                EXPECT_EQ(C.t1, 7.0);
                continue;
            }
            // An end that is not shared keeps its parameter 0 or 1. The pair and the curve get
            // cuts of their own, since the same chord falls at different parameters on each.
            double a = start ? chord_bisect(&E1, 0, NURBS_PAIR_END_CHORD) : 0.0;
            double b = end ? chord_bisect(&E1, 1, NURBS_PAIR_END_CHORD) : 1.0;
            double ac = start ? chord_bisect(&C1, 0, NURBS_PAIR_END_CHORD) : 0.0;
            double bc = end ? chord_bisect(&C1, 1, NURBS_PAIR_END_CHORD) : 1.0;
            EXPECT_EQ(pair.t0, 0.0);
            EXPECT_EQ(pair.t1, 1.0);
            EXPECT_EQ(C.t0, 0.0);
            EXPECT_EQ(C.t1, 1.0);
            nurbs_curve E2, R2;
            nurbs_curve_init(&E2);
            nurbs_curve_init(&R2);
            // The sizes are read from the pair after the trim, so the two curves match whatever
            // number of points the cut left.
            nurbs_curve_alloc(&E2, pair.n, pair.order);
            nurbs_curve_alloc(&R2, pair.n, pair.order);
            nurbs_curve_pair_split(&pair, &E2, &R2);
            /* the pieces are the old curves between the cuts, the row cut
            ** at the edge's parameters */
            for (int k = 0; k <= 20; k++) {
                // A linear change of range keeps shares: with a = 0.1 and b = 0.9, the middle s =
                // 0.5 of the piece is the old parameter 0.5, and s = 0 is 0.1.
                double s = k / 20.0;
                EXPECT_LE(dist(cpt_at(&E2, s), cpt_at(&E1, a + s * (b - a))), 1e-9 * size);
                EXPECT_LE(dist(cpt_at(&R2, s), cpt_at(&R1, a + s * (b - a))), 1e-9 * size);
                EXPECT_LE(dist(cpt_at(&C, s), cpt_at(&C1, ac + s * (bc - ac))), 1e-9 * size);
            }
            nurbs_curve_free(&E2);
            nurbs_curve_free(&R2);
            nurbs_curve_free(&E1);
            nurbs_curve_free(&R1);
            nurbs_curve_free(&C1);
        }
}

TEST(PairCurveTrim, ANullCurveTrimsThePairOnly)
{
    nurbs_curve E = mk_curve(2, {0, 0, 10, 10}, {{0, 0, 0, 1}, {10, 0, 0, 1}});
    nurbs_curve R = mk_curve(2, {0, 0, 10, 10}, {{0, 1, 0, 1}, {10, 1, 0, 1}});
    nurbs_curve_pair pair;
    nurbs_curve_pair_set(&pair, &E, &R, 0);
    ASSERT_EQ(nurbs_pair_curve_trim_ends(&pair, nullptr, 1, 1), 0);
    /* a line of length 10 over [0, 1]: 5e-6 off either end in parameter */
    EXPECT_NEAR(pair.cps[0].x, NURBS_PAIR_END_CHORD, 1e-12);
    EXPECT_NEAR(pair.cps[1].x, 10 - NURBS_PAIR_END_CHORD, 1e-12);
    // The row is parallel to the edge and runs at the same speed, so cutting it at the edge's
    // parameter gives the same x.
    EXPECT_NEAR(pair.cps2[0].x, NURBS_PAIR_END_CHORD, 1e-12);
}

TEST(CurveIntoPair, CopiesTheCurveAndLeavesTheSecondPolygon)
{
    // The weight 0.5 makes mk_curve set NURBS_RATIONAL, so the flag check below has something to
    // find.
    nurbs_curve      c = mk_curve(3, {0, 0, 0, 1, 2, 2, 2}, {{1, 2, 3, 1}, {4, 5, 6, 0.5}, {7, 8, 9, 1}, {1, 1, 1, 1}});
    nurbs_curve_pair p;
    std::memset(&p, 0, sizeof p);
    nurbs_cp second[4];
    // The array is never filled; only its address matters, to show that the copy leaves cps2
    // alone.
    p.cps2 = second;
    c.attr_w[0] = 9;
    nurbs_curve_into_pair(&p, &c);
    EXPECT_EQ(p.cps2, second);
    EXPECT_EQ(p.order, 3u);
    EXPECT_EQ(p.n, 4u);
    EXPECT_EQ(p.t1, 2.0);
    EXPECT_EQ(p.flags, NURBS_RATIONAL);
    EXPECT_EQ(p.attr_w[0], 9);
    // The pair must have knots of its own. A shared pointer would pass the content comparison
    // below but tie the two lifetimes together.
    EXPECT_NE(p.knots, c.knots);
    // Seven knots: four points plus order 3.
    EXPECT_EQ(std::memcmp(p.knots, c.knots, 7 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(p.cps, c.cps, 4 * sizeof(nurbs_cp)), 0);
}
