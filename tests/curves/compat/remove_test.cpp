/*
** Multiple-knot removal of whole curves and the compatibility of two
** curves: the examples' removals, the bound kept on random curves at every
** range and size (the bound follows a polygon smaller than unit size), two
** records taking new arrays only on success.
*/
#include <gtest/gtest.h>

#include "curves/knot_avg.h"
#include "curves/knot_rem.h"
#include "curves/pool_env.h"
#include "surf_fix.h"

/* A cubic Bezier curve of the size split at 0.5 into two spans. */
static nurbs_curve bezier_split(double size, const range_case &r, int rational)
{
    std::vector<nurbs_cp> P = {{0, 0, 0, 1}, {size, 2 * size, 0, rational ? 0.5 : 1},
                               {3 * size, 2 * size, size, 1}, {4 * size, 0, 0, 1}};
    nurbs_curve c = make_curve(4, map_knots({0, 0, 0, 0, 1, 1, 1, 1}, r.t0, r.t1), P, rational);
    double u = r.t0 + 0.5 * (r.t1 - r.t0);
    std::vector<double> us(3, u);
    EXPECT_EQ(nurbs_curve_refine(&c, us.data(), 3, 0), 0);
    return c;
}

TEST(RemoveKnots, Examples)
{
    struct {
        int         n;
        const char *what;
        int         count;
        uint32_t    want_n;
    } cases[] = {
        {1, "bezier", 0, 4}, {2, "c2", 0, 5},      {3, "corner", 0, 7},
        {4, "bezier", 2, 5}, {5, "ratequal", 0, 4}, {6, "simple", 0, 6},
    };
    for (const auto &k : cases) {
        for (const range_case &r : RANGES) {
            for (double size : SIZES) {
                SCOPED_TRACE(std::to_string(k.n) + " " + r.name + " " + std::to_string(size));
                nurbs_curve c;
                std::string what = k.what;
                if (what == "bezier" || what == "ratequal") {
                    c = bezier_split(size, r, 0);
                    if (what == "ratequal") {
                        c.flags |= NURBS_RATIONAL;
                        for (uint32_t i = 0; i < c.n; i++)
                            c.cps[i].w = 0.7;
                    }
                } else if (what == "c2") {
                    /* two cubic spans meeting with a continuous second
                    ** derivative: a simple knot raised to three */
                    c = make_curve(4, map_knots({0, 0, 0, 0, 0.5, 1, 1, 1, 1}, r.t0, r.t1),
                                   arc_polygon(5, size), 0);
                    double u = r.t0 + 0.5 * (r.t1 - r.t0), us[2] = {u, u};
                    EXPECT_EQ(nurbs_curve_refine(&c, us, 2, 0), 0);
                } else if (what == "corner") {
                    c = make_curve(4, map_knots({0, 0, 0, 0, .5, .5, .5, 1, 1, 1, 1}, r.t0, r.t1),
                                   {{0, 0, 0, 1}, {size, size, 0, 1}, {2 * size, size, 0, 1},
                                    {3 * size, 0, 0, 1}, {4 * size, 3 * size, 0, 1},
                                    {5 * size, 3 * size, 0, 1}, {6 * size, 0, 0, 1}},
                                   0);
                } else {
                    c = make_curve(3, map_knots({0, 0, 0, .3, .6, .8, 1, 1, 1}, r.t0, r.t1),
                                   arc_polygon(6, size), 0);
                }
                nurbs_curve o;
                nurbs_curve_copy(&o, &c);
                double bound = nurbs_removal_bound(&c);
                /* the polygons span a few sizes */
                EXPECT_LE(bound, KNOT_REM_TOL * std::min(1.0, 8 * size));
                long live = pool_live_blocks();
                ASSERT_EQ(nurbs_remove_knots(&c, k.count), 0);
                EXPECT_EQ(pool_live_blocks(), live);
                EXPECT_EQ(c.n, k.want_n);
                EXPECT_EQ(c.state, 0);   /* plain form, as it came */
                EXPECT_LE(curve_dev(&o, &c, r.t0, r.t1, 300), bound + map_bound(r) * size);
                nurbs_curve_free(&c);
                nurbs_curve_free(&o);
            }
        }
    }
}

/* Random curves of orders 2 to 8, rational or not: knots raised towards
** full multiplicity and the polygon disturbed by a fraction of the bound
** come back to their first count, the curve within the bound. */
TEST(RemoveKnots, BoundKeptOnRandomCurves)
{
    std::mt19937                           rng(121);
    std::uniform_real_distribution<double> uni(-1, 1);
    for (int order = 2; order <= 8; order++) {
        for (const range_case &r : RANGES) {
            for (double size : SIZES) {
                SCOPED_TRACE(std::to_string(order) + " " + r.name + " " + std::to_string(size));
                nurbs_curve c;
                gen_sized(rng, order, order + 3, order % 2, r.t0, r.t1, size, &c);
                uint32_t n0 = c.n;
                /* every interior knot raised to order - 1 */
                std::vector<double> ins;
                for (uint32_t i = c.order; i < c.n; i++)
                    for (uint32_t m = 1; m + 1 < c.order; m++)
                        ins.push_back(c.knots[i]);
                std::sort(ins.begin(), ins.end());
                ASSERT_EQ(nurbs_curve_refine(&c, ins.data(), (int)ins.size(), 0), 0);
                nurbs_curve o;
                nurbs_curve_copy(&o, &c);
                double bound = nurbs_removal_bound(&c);
                nurbs_curve big;
                nurbs_curve_copy(&big, &c);
                for (uint32_t i = 1; i + 1 < c.n; i++) {
                    double e = uni(rng);
                    /* well inside the point bound of a rational curve too */
                    c.cps[i].z += 1e-4 * bound / (1 + 20 * size) * e;
                    big.cps[i].z += 0.5 * bound * e;
                }
                ASSERT_EQ(nurbs_remove_knots(&c, 0), 0);
                EXPECT_EQ(c.n, n0);
                EXPECT_LE(curve_dev(&o, &c, r.t0, r.t1, 400), bound + map_bound(r) * size);
                /* a disturbance near the bound: whatever goes, the curve
                ** stays within the bound of the disturbed one */
                nurbs_curve ob;
                nurbs_curve_copy(&ob, &big);
                ASSERT_EQ(nurbs_remove_knots(&big, 0), 0);
                EXPECT_LE(curve_dev(&ob, &big, r.t0, r.t1, 400), bound + map_bound(r) * size);
                nurbs_curve_free(&big);
                nurbs_curve_free(&ob);
                nurbs_curve_free(&c);
                nurbs_curve_free(&o);
            }
        }
    }
}

/* Orders 3 and 4 end with order 4 and one knot vector; a failure (Esc at
** any poll) leaves both records on their own arrays as they were. */
TEST(Compat2, OrdersAndFailure)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_curve a = make_curve(3, {0, 0, 0, 0.4, 1, 1, 1}, arc_polygon(4, size), 0);
        nurbs_curve b = make_curve(4, {2, 2, 2, 2, 3, 4, 4, 4, 4}, arc_polygon(5, size), 1);
        for (uint32_t i = 0; i < b.n; i++)
            b.cps[i].y += 0.2 * size;
        nurbs_curve oa, ob;
        nurbs_curve_copy(&oa, &a);
        nurbs_curve_copy(&ob, &b);
        int stops = 0;
        for (int k = 0;; k++) {
            ASSERT_LT(k, 40);
            esc_after(k);
            double *ka = a.knots, *kb = b.knots;
            int     rc = nurbs_compat2_default(&a, &b);
            qreset();
            if (rc == 0)
                break;
            stops++;
            EXPECT_EQ(a.knots, ka);
            EXPECT_EQ(b.knots, kb);
            EXPECT_EQ(0, memcmp(a.cps, oa.cps, a.n * sizeof(nurbs_cp)));
            EXPECT_EQ(0, memcmp(b.knots, ob.knots, (b.n + b.order) * sizeof(double)));
        }
        EXPECT_GE(stops, 4);
        EXPECT_EQ(a.order, 4u);
        EXPECT_EQ(b.order, 4u);
        ASSERT_EQ(a.n, b.n);
        EXPECT_EQ(0, memcmp(a.knots, b.knots, (a.n + a.order) * sizeof(double)));
        EXPECT_EQ(b.flags & NURBS_RATIONAL, NURBS_RATIONAL);
        nurbs_curve_free(&a);
        nurbs_curve_free(&b);
        nurbs_curve_free(&oa);
        nurbs_curve_free(&ob);
    }
}
