/*
** Knot removal: an inserted knot comes out again restoring the control
** points, a corner stays, counting mode changes nothing, the bound of
** rational curves.
*/
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "curves/knot_rem.h"
#include "curves/n_util.h"
#include "curves/nurbs_gen.h"

static std::vector<double> knots_of(const nurbs_curve &c)
{
    return std::vector<double>(c.knots, c.knots + c.order + c.n);
}

/* Index of the last occurrence of u and its multiplicity. */
static void last_index(const nurbs_curve &c, double u, int *r, int *s)
{
    *r = -1;
    *s = 0;
    for (int i = 0; i < (int)(c.order + c.n); i++) {
        if (c.knots[i] == u) {
            *r = i;
            (*s)++;
        }
    }
}

/* Random curves: insert a value once, twice or up to the degree, remove it
** as often again: knots and control points come back. */
TEST(KnotRemove, InsertThenRemoveRestores)
{
    std::mt19937 rng(61);
    std::uniform_real_distribution<double> uni(0, 1);
    for (int order = 2; order <= 8; order++) {
        for (int rational = 0; rational <= 1; rational++) {
            nurbs_curve c, ref;
            gen_curve(rng, {order, order + 4, rational, 1, 0.0, 1.0}, &c);
            nurbs_curve_copy(&ref, &c);
            double u = 0.03 + 0.94 * uni(rng);
            int    times = 1 + (order + rational) % (order - 1 > 0 ? order - 1 : 1);
            std::vector<double> us((size_t)times, u);
            int ins;
            ASSERT_EQ(nurbs_insert_knot(us.data(), times, &ins, &c), 0);
            ASSERT_EQ(ins, times);
            if (rational)
                nurbs_homogenise(&c);
            int r, s;
            last_index(c, u, &r, &s);
            uint32_t removed = 0;
            ASSERT_EQ(nurbs_remove_knot_tol(u, 0, &c, 1e-9, 1, nullptr, &removed, r, s), 0);
            EXPECT_EQ(removed, (uint32_t)times) << order << " " << rational;
            if (rational)
                nurbs_dehomogenise(&c);
            ASSERT_EQ(c.n, ref.n);
            EXPECT_EQ(knots_of(c), knots_of(ref));
            double sc = curve_scale(&ref);
            for (uint32_t i = 0; i < c.n; i++) {
                EXPECT_NEAR(c.cps[i].x, ref.cps[i].x, 1e-11 * sc) << order << " " << i;
                EXPECT_NEAR(c.cps[i].y, ref.cps[i].y, 1e-11 * sc);
                EXPECT_NEAR(c.cps[i].w, ref.cps[i].w, 1e-11);
            }
            nurbs_curve_free(&c);
            nurbs_curve_free(&ref);
        }
    }
}

/* Counting mode over random curves and knots: curve untouched, the count
** equals what applying mode then removes. */
TEST(KnotRemove, CountingModeChangesNothing)
{
    std::mt19937 rng(62);
    for (int order = 2; order <= 8; order++) {
        for (int rational = 0; rational <= 1; rational++) {
            nurbs_curve c;
            gen_curve(rng, {order, order + 5, rational, order - 1, 0.0, 1.0}, &c);
            double u = c.knots[order];
            int    r, s;
            last_index(c, u, &r, &s);
            nurbs_curve before;
            nurbs_curve_copy(&before, &c);
            std::vector<nurbs_cp> buf(c.n);
            uint32_t counted = 99, applied = 99;
            for (double tol : {5e-5, 1.0, DBL_MAX}) {
                EXPECT_EQ(nurbs_remove_knot_tol(u, 0, &c, tol, 0, buf.data(), &counted, r, s), 0);
                EXPECT_EQ(c.n, before.n);
                EXPECT_EQ(knots_of(c), knots_of(before));
                for (uint32_t i = 0; i < c.n; i++)
                    EXPECT_EQ(c.cps[i].x, before.cps[i].x);
                EXPECT_LE(curve_dev(&c, &before, 0, 1, 50), 0.0);
            }
            EXPECT_EQ(counted, (uint32_t)s);   /* the largest bound lets every copy go */
            EXPECT_EQ(nurbs_remove_knot_tol(u, 0, &c, DBL_MAX, 1, nullptr, &applied, r, s), 0);
            EXPECT_EQ(applied, counted);
            EXPECT_EQ(c.n, before.n - (uint32_t)s);
            /* the buffer holds the points the removals computed: every point
            ** of the shortened curve is one of them */
            for (uint32_t i = 0; i < c.n; i++) {
                bool found = false;
                for (const nurbs_cp &b : buf)
                    found = found || (b.x == c.cps[i].x && b.y == c.cps[i].y && b.w == c.cps[i].w);
                EXPECT_TRUE(found) << order << " " << i;
            }
            nurbs_curve_free(&c);
            nurbs_curve_free(&before);
        }
    }
}

/* A triple knot of a cubic at a real corner stays at the bound 5e-5. */
TEST(KnotRemove, CornerStays)
{
    nurbs_curve c = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2},
                               {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}, {3, 0, 0, 1}, {4, 3, 0, 1},
                                {5, 3, 0, 1}, {6, 0, 0, 1}},
                               0);
    uint32_t removed = 9;
    EXPECT_EQ(nurbs_remove_knot_core(6, 3, c.knots, c.cps, 1.0, 6, 3, 3, &removed, 5e-5, 1, nullptr), -1);
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(nurbs_remove_knot(1.0, 0, &c, 1, nullptr, &removed, 6, 3), 0);
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(c.n, 7u);
    /* with the largest bound every requested removal happens */
    EXPECT_EQ(nurbs_remove_knot_tol(1.0, 2, &c, DBL_MAX, 1, nullptr, &removed, 6, 3), 0);
    EXPECT_EQ(removed, 2u);
    EXPECT_EQ(c.n, 5u);
    EXPECT_EQ(knots_of(c), (std::vector<double>{0, 0, 0, 0, 1, 2, 2, 2, 2}));
    nurbs_curve_free(&c);
}

TEST(KnotRemove, Refusals)
{
    nurbs_curve c = make_curve(3, {0, 0, 0, .5, .5, 1, 1, 1},
                               std::vector<nurbs_cp>(5, nurbs_cp{1, 1, 1, 1}), 0);
    struct {
        int    n;
        double u;
        int    count, r, s, want;
    } cases[] = {
        {1, 0.0, 1, 2, 3, -1},   /* t0 */
        {2, 1.0, 1, 7, 3, -1},   /* t1 */
        {3, 0.5, 3, 4, 2, -1},   /* more than the multiplicity */
        {4, 0.7, 0, 4, 0, 0},    /* not a knot: nothing to do */
        {5, 0.5, 0, 4, 2, 0},    /* count 0: as often as possible */
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        uint32_t removed = 9;
        EXPECT_EQ(nurbs_remove_knot(k.u, k.count, &c, 1, nullptr, &removed, k.r, k.s), k.want);
        EXPECT_EQ(removed, k.n == 5 ? 2u : 0u);
    }
    EXPECT_EQ(c.n, 3u);   /* a constant curve loses both copies */
    nurbs_curve_free(&c);
}

TEST(KnotRemove, RationalBound)
{
    struct {
        int                   n;
        std::vector<nurbs_cp> pts;
        double                want;
        int                   varies;
    } cases[] = {
        {1, {{1, 0, 0, 1}, {3, 4, 0, 1}, {0, 0, 0, 1}}, 5e-5 / 6 * 1, 0},
        {2, {{1, 0, 0, 1}, {0, 9, 0, 0.5}, {0, 0, 1, 1}}, 5e-5 / 10 * 0.5, 1},
        {3, {}, 5e-5, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        double tol;
        int    varies;
        nurbs_removal_tol((int)k.pts.size(), k.pts.data(), &tol, &varies);
        EXPECT_DOUBLE_EQ(tol, k.want);
        EXPECT_EQ(varies, k.varies);
    }
}

/* A knot made removable and then disturbed: a disturbance well inside the
** bound lets it go with the curve moving by no more than the bound; one far
** beyond keeps the knot and the curve. */
TEST(KnotRemove, BoundHoldsOnTheCurve)
{
    std::mt19937 rng(63);
    std::uniform_real_distribution<double> uni(0, 1);
    for (int order = 2; order <= 8; order++) {
        for (double shift : {1e-5, 1e-2}) {
            nurbs_curve c;
            gen_curve(rng, {order, order + 3, 0, 1, 0.0, 1.0}, &c);
            double u = 0.03 + 0.94 * uni(rng);
            int    ins;
            ASSERT_EQ(nurbs_insert_knot(&u, 1, &ins, &c), 0);
            int r, s;
            last_index(c, u, &r, &s);
            c.cps[r - order / 2].y += shift;   /* a point of the knot's stretch */
            nurbs_curve before;
            nurbs_curve_copy(&before, &c);
            uint32_t removed = 9;
            ASSERT_EQ(nurbs_remove_knot(u, 1, &c, 1, nullptr, &removed, r, s), 0);
            double dev = curve_dev(&c, &before, 0, 1, 400);
            if (shift < KNOT_REM_TOL) {
                EXPECT_EQ(removed, 1u) << order;
                EXPECT_EQ(c.n, before.n - 1);
                EXPECT_LE(dev, KNOT_REM_TOL) << order;
            } else {
                EXPECT_EQ(removed, 0u) << order;
                EXPECT_EQ(c.n, before.n);
                EXPECT_EQ(dev, 0.0);
            }
            nurbs_curve_free(&c);
            nurbs_curve_free(&before);
        }
    }
}

/* Cubics of Bezier pieces, as arcs and splines are converted: joints smooth
** to the first derivative exactly, nearly or not at all, some nearly to the
** second, at sizes 1e-3, 1 and 1e3, near the origin and far from it. Offered
** all copies at once (count 0) they come out exactly as when offered each
** group's copies by number (the general removals), bit for bit. */
TEST(KnotRemove, BezierJointsAsTheGeneralRemovals)
{
    std::mt19937                           rng(17);
    std::uniform_real_distribution<double> uni(-1, 1);
    const double off[] = {0, 1e-15, 1e-12, 1e-9, 1e-6, 1e-5, 1e-4, 1e-3, 0.1};
    int          fewer = 0;
    for (double size : {1e-3, 1.0, 1e3})
        for (int it = 0; it < 600; it++) {
            int      pieces = 2 + it % 5;
            uint32_t n = 3u * (uint32_t)pieces + 1;
            double   far = it % 4 ? 0.0 : 1e3 * size * (1 + uni(rng));
            std::vector<double>   K(n + 4), d((size_t)pieces);
            std::vector<nurbs_cp> P(n);
            double t = 0;
            for (int i = 0; i < pieces; i++) {
                d[(size_t)i] = size * (1.0 + 0.5 * uni(rng));
                t += d[(size_t)i];
                K[3 * i + 4] = K[3 * i + 5] = K[3 * i + 6] = t;
            }
            K[n + 3] = t;
            for (auto &p : P)
                p = {far + size * uni(rng), size * uni(rng), size * uni(rng), it % 5 == 4 ? 0.7 : 1.0};
            for (int j = 1; j < pieces; j++) {
                int    J = 3 * j;
                double a = d[(size_t)j - 1] / (d[(size_t)j - 1] + d[(size_t)j]);
                if (it % 11 == 3)
                    P[J + 2] = P[J + 1];
                P[J] = {a * P[J + 1].x + (1 - a) * P[J - 1].x + off[it % 9] * size * uni(rng),
                        a * P[J + 1].y + (1 - a) * P[J - 1].y, a * P[J + 1].z + (1 - a) * P[J - 1].z, P[J].w};
            }
            std::vector<double>   K0 = K, K1 = K;
            std::vector<nurbs_cp> P0 = P, P1 = P;
            nurbs_curve           a{}, b{};
            a.order = b.order = 4;
            a.n = b.n = n;
            a.t1 = b.t1 = t;
            a.knots = K0.data();
            a.cps = P0.data();
            b.knots = K1.data();
            b.cps = P1.data();
            ASSERT_EQ(nurbs_remove_knots(&a, 0), 0);
            ASSERT_EQ(nurbs_remove_knots(&b, 3), 0);
            ASSERT_EQ(a.n, b.n) << size << " " << it;
            fewer += a.n < n;
            EXPECT_EQ(0, std::memcmp(a.knots, b.knots, (a.n + 4) * sizeof(double))) << size << " " << it;
            EXPECT_EQ(0, std::memcmp(a.cps, b.cps, a.n * sizeof(nurbs_cp))) << size << " " << it;
        }
    /* most joints go: the case is not vacuous */
    EXPECT_GT(fewer, 900);
}
