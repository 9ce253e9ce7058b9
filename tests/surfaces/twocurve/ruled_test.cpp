/*
** The ruled surface between two curves: between two lines the bilinear
** patch, between two concentric circles the cone frustum (annulus when
** level), each curve reproduced by its edge after the compatibility, ends
** the curves share cut back without collapsing a column also where the
** two cuts fall at different parameters, and the store: one displayed
** entity, or a message and nothing when the curves coincide.
*/
#include <random>

#include "curves/n_join.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/ruled.h"
#include "surfaces/surf_disp.h"
#include "surfaces/twocurve/fix.h"

namespace {

// Six tests make pairs of curves, hand them to ruled_build or ruled_store, and hold the resulting
// surface against geometry worked out on its own: closed formulas for lines and circles, copies of
// the input for free curves. Along u the surface follows the curves, and v runs across from the
// first to the second. Each test repeats over SCALES, so the tolerances on lengths mostly carry
// the factor size. After ruled_build the test still frees both curves; ruled_store leaves them
// emptied.
constexpr double W2 = 0.70710678118654752440;

/* A full circle of radius r about the z axis at height h, rational
** quadratic in quarters, on [0, 4]. */
nurbs_curve circle(double r, double h)
{
    // Each row is x, y and weight. The position is not multiplied by the weight: a corner stays at
    // (1, 1) with weight W2, so r scales x and y alone. The ninth row repeats the first to close
    // the circle.
    const double q[9][3] = {{1, 0, 1},   {1, 1, W2},   {0, 1, 1},  {-1, 1, W2}, {-1, 0, 1},
                            {-1, -1, W2}, {0, -1, 1}, {1, -1, W2}, {1, 0, 1}};
    std::vector<nurbs_cp> p;
    for (const auto &k : q)
        p.push_back(nurbs_cp{r * k[0], r * k[1], h, k[2]});
    // Order 3 with 9 points needs 12 knots; the doubled inner knots 1, 2 and 3 mark where one
    // quarter ends and the next begins.
    return mk_curve(3, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, p);
}

}  // namespace

class Ruled : public Design {};

TEST_F(Ruled, TwoLinesGiveTheBilinearPatch)
{
    struct line_case {
        int  n;
        vec3 a, b, c, d;    /* first line a..b, second c..d (direction as given) */
        // Ends other than 1 give the two lines different parameter ranges, which the build has to
        // bring together.
        double t1;          /* the second line's range end */
    } cases[] = {
        {1, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 1},
        {2, {0, 0, 0}, {2, 0, 0.5}, {0.3, 1, 1}, {1.5, 2, -1}, 7},     /* twisted */
        {3, {0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 1}, 3},            /* second runs back */
    };
    for (double size : SCALES)
        for (const line_case &k : cases) {
            SCOPED_TRACE(testing::Message() << "size " << size << " case " << k.n);
            auto sc = [&](vec3 v) { return nurbs_cp{v.x * size, v.y * size, v.z * size, 1}; };
            nurbs_curve c[2] = {mk_curve(2, {0, 0, 1, 1}, {sc(k.a), sc(k.b)}),
                                mk_curve(2, {0, 0, k.t1, k.t1}, {sc(k.c), sc(k.d)})};
            nurbs_surf s;
            nurbs_surf_init(&s);
            ASSERT_EQ(ruled_build(c, &s), 0);
            /* the second line turned to run like the first */
            vec3 A = xyz(sc(k.a)), B = xyz(sc(k.b)), C = xyz(sc(k.c)), D = xyz(sc(k.d));
            // Case 3 gives its second line from x = 1 back to x = 0. The build is expected to turn
            // it, so the reference corners are swapped to put C opposite A; otherwise the expected
            // patch would cross itself.
            if (k.n == 3)
                std::swap(C, D);
            // The v range ends at the mean of the two end distances. In case 3 at size 1 both are
            // sqrt(2) after the swap, so it ends at about 1.414.
            EXPECT_NEAR(s.v_range[1], 0.5 * (dist(A, C) + dist(B, D)), 1e-14 * size);
            double worst = 0;
            for (int i = 0; i <= 10; i++)
                for (int j = 0; j <= 10; j++) {
                    // Fractions of the surface's ranges, not raw parameters: 1 means the far edge
                    // even where the v range ends elsewhere.
                    double su = i / 10.0, sv = j / 10.0;
                    vec3   want = lerp(lerp(A, B, su), lerp(C, D, su), sv);
                    worst       = std::max(worst, dist(spt(&s, su, sv), want));
                }
            EXPECT_LE(worst, 1e-13 * size);
            nurbs_surf_free(&s);
            nurbs_curve_free(&c[0]);
            nurbs_curve_free(&c[1]);
        }
}

TEST_F(Ruled, ConcentricCirclesGiveTheConeAtTheRightRadius)
{
    // A widening and a narrowing annulus, a cone frustum and a cylinder, in that order.
    struct ring {
        double r1, r2, h;
    } rings[] = {{1, 2, 0}, {2, 0.5, 0}, {1, 1.5, 1}, {1, 1, 2}};
    for (double size : SCALES)
        for (const ring &g : rings) {
            SCOPED_TRACE(testing::Message() << "size " << size << " r " << g.r1 << " " << g.r2);
            nurbs_curve c[2] = {circle(g.r1 * size, 0), circle(g.r2 * size, g.h * size)};
            nurbs_surf  s;
            nurbs_surf_init(&s);
            ASSERT_EQ(ruled_build(c, &s), 0);
            EXPECT_TRUE(s.flags & NURBS_RATIONAL);
            double worst = 0, turn = 0;
            for (int i = 0; i <= 40; i++)
                for (int j = 0; j <= 8; j++) {
                    double sv = j / 8.0;
                    vec3   p  = spt(&s, i / 40.0, sv);
                    // For the ring 1, 1.5, 1 at size 1, halfway across means radius 1.25 and
                    // height 0.5.
                    double rho = std::hypot(p.x, p.y);
                    /* on the frustum: radius and height linear across together */
                    worst = std::max({worst, std::fabs(rho - size * (g.r1 + sv * (g.r2 - g.r1))),
                                      std::fabs(p.z - sv * g.h * size)});
                    /* every line across runs at one angle about the axis */
                    vec3 e = spt(&s, i / 40.0, 0.0);
                    // The cross product over both radii is the sine of the angle between this
                    // point and the one on the first circle. At j = 0 the two are the same point,
                    // so that row is left out.
                    if (rho > 0 && j > 0)
                        turn = std::max(turn, std::fabs((e.x * p.y - e.y * p.x) / (std::hypot(e.x, e.y) * rho)));
                }
            EXPECT_LE(worst, 1e-13 * size);
            EXPECT_LE(turn, 1e-13);
            nurbs_surf_free(&s);
            nurbs_curve_free(&c[0]);
            nurbs_curve_free(&c[1]);
        }
}

TEST_F(Ruled, EachCurveIsReproducedByItsEdge)
{
    // The fixed seed makes a failing case repeatable, while one generator shared by the loops
    // gives each case new points.
    std::mt19937 rng(5);
    struct pair_case {
        // Order and point count of each curve: equal orders with different counts, then orders to
        // be raised on either side, the last pair without inner knots.
        int o1, n1, o2, n2;
    } cases[] = {{4, 6, 4, 5}, {2, 4, 4, 7}, {3, 5, 5, 8}, {4, 4, 2, 2}};
    for (double size : SCALES)
        for (const pair_case &k : cases) {
            SCOPED_TRACE(testing::Message() << "size " << size << " orders " << k.o1 << " " << k.o2);
            std::uniform_real_distribution<double> pos(-size, size);
            auto make = [&](int order, int n, double r0, double r1, double dz) {
                std::vector<double> K((size_t)order, r0);
                // The n - order inner knots are evenly spaced, with the odd ones moved by 3% of
                // the range. Order 4 with 6 points on 0 to 1 gives 0.363 and 0.667.
                for (int i = 1; i <= n - order; i++)
                    K.push_back(r0 + (r1 - r0) * i / (n - order + 1) + (r1 - r0) * 0.03 * (i % 2));
                K.insert(K.end(), (size_t)order, r1);
                std::vector<nurbs_cp> p;
                // Heights stray by at most half a size around 0 and 3 sizes, so the curves stay at
                // least 2 sizes apart and no shared end is cut.
                for (int i = 0; i < n; i++)   /* both run along x, apart in z */
                    p.push_back(nurbs_cp{4 * size * i / (n - 1), pos(rng), dz + pos(rng) * 0.5, 1});
                return mk_curve(order, K, p);
            };
            nurbs_curve c[2] = {make(k.o1, k.n1, 0, 1, 0), make(k.o2, k.n2, -2, 5, 3 * size)};
            nurbs_curve o[2];
            // Copies made before the build keep the curves as given, whatever the build does to c.
            nurbs_curve_copy(&o[0], &c[0]);
            nurbs_curve_copy(&o[1], &c[1]);
            nurbs_surf s;
            nurbs_surf_init(&s);
            ASSERT_EQ(ruled_build(c, &s), 0);
            double edge = 0, mid = 0;
            for (int i = 0; i <= 50; i++) {
                double su = i / 50.0;
                edge      = std::max({edge, dist(spt(&s, su, 0), cpt_at(&o[0], su)),
                                      dist(spt(&s, su, 1), cpt_at(&o[1], su))});
                /* linear across: the middle is the mean of the edges */
                mid = std::max(mid, dist(spt(&s, su, 0.5), lerp(cpt_at(&o[0], su), cpt_at(&o[1], su), 0.5)));
            }
            EXPECT_LE(edge, 1e-12 * size);
            EXPECT_LE(mid, 1e-12 * size);
            for (nurbs_curve *p : {&c[0], &c[1], &o[0], &o[1]})
                nurbs_curve_free(p);
            nurbs_surf_free(&s);
        }
}

TEST_F(Ruled, SharedEndsAreCutBackAtEachCurvesOwnParameter)
{
    /* a fast and a slow start from one point: the chord falls at different
    ** parameters, so the cut curves differ in knots until made alike again */
    for (double size : SCALES)
        for (int flags = 1; flags <= 3; flags++) {
            SCOPED_TRACE(testing::Message() << "size " << size << " flags " << flags);
            // Bit 0 shares the start and bit 1 the end: flags 1 is start only, 2 end only, 3 both.
            int      start = flags & 1, end = flags >> 1;
            nurbs_cp P0{0, 0, 0, 1}, P1{4 * size, 0, 0, 1};
            nurbs_cp Q0 = start ? P0 : nurbs_cp{0, 2 * size, 0, 1}, Q1 = end ? P1 : nurbs_cp{4 * size, 2 * size, 0, 1};
            std::vector<double> K = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
            // On equal knots the first legs are about 3.16 and 2.24 sizes long where the start is
            // shared, and the last about 0.51 and 3.74 where the end is, so the same distance from
            // the shared point is reached at different parameters.
            nurbs_curve c[2] = {
                mk_curve(4, K, {P0, {3 * size, size, 0, 1}, {3.5 * size, size, 0, 1}, {3.9 * size, 0.5 * size, 0, 1}, P1}),
                mk_curve(4, K, {Q0, {0.1 * size, 2 * size, size, 1}, {0.5 * size, 2 * size, size, 1},
                                {size, 2 * size, size, 1}, Q1})};
            nurbs_curve o[2];
            nurbs_curve_copy(&o[0], &c[0]);
            nurbs_curve_copy(&o[1], &c[1]);
            nurbs_surf s;
            nurbs_surf_init(&s);
            ASSERT_EQ(ruled_build(c, &s), 0);
            for (int e = 0; e < 2; e++) {
                if (!(e ? end : start))
                    continue;
                double su = e ? 1.0 : 0.0;
                vec3 a = spt(&s, su, 0), b = spt(&s, su, 1), shared = e ? xyz(P1) : xyz(P0);
                // The cut is a straight distance from the shared point and does not grow with
                // size; the second tolerance term allows for rounding in large coordinates.
                EXPECT_NEAR(dist(a, shared), NURBS_PAIR_END_CHORD, 1e-9 * NURBS_PAIR_END_CHORD + 1e-14 * size);
                EXPECT_NEAR(dist(b, shared), NURBS_PAIR_END_CHORD, 1e-9 * NURBS_PAIR_END_CHORD + 1e-14 * size);
                // The curves leave a shared point in different directions, so equal cuts still
                // leave a gap: about 1.16 chords at the start when the chord is short beside the
                // curve.
                EXPECT_GT(dist(a, b), 0.1 * NURBS_PAIR_END_CHORD);   /* no collapsed column */
            }
            // Once an end is cut, a fraction along the edge no longer matches the same fraction of
            // the original, so the points are gathered and measured against the whole curve.
            std::vector<vec3> e0, e1;
            for (int i = 0; i <= 40; i++) {
                e0.push_back(spt(&s, i / 40.0, 0));
                e1.push_back(spt(&s, i / 40.0, 1));
            }
            EXPECT_LE(curve_dev(e0, &o[0]), 1e-9 * size);
            EXPECT_LE(curve_dev(e1, &o[1]), 1e-9 * size);
            for (nurbs_curve *p : {&c[0], &c[1], &o[0], &o[1]})
                nurbs_curve_free(p);
            nurbs_surf_free(&s);
        }
}

TEST_F(Ruled, StoredOnceDisplayedWithTheSettingsCounts)
{
    for (double size : SCALES) {
        SCOPED_TRACE(size);
        fresh_design();
        // Unequal counts, so that u and v exchanged on the way to the record would show.
        surf_disp_lines_set(7, 3);
        nurbs_curve c[2] = {circle(size, 0), circle(2 * size, size)};
        ASSERT_EQ(ruled_store(c), 0);
        // The store empties the curves it is given, which is why this test does not free them.
        EXPECT_EQ(c[0].cps, nullptr);
        EXPECT_EQ(c[1].knots, nullptr);
        std::vector<uint32_t> all = stored_surfaces();
        ASSERT_EQ(all.size(), 1u);
        nurbs_surf s;
        nurbs_surf_init(&s);
        ASSERT_EQ(nurbs_surf_from_rec(all[0], &s), 0);
        EXPECT_EQ(s.u_lines, 7);
        EXPECT_EQ(s.v_lines, 3);
        EXPECT_TRUE(s.flags & NURBS_RATIONAL);
        /* the prepared circles are the circles within their sampling */
        double worst = 0;
        for (int i = 0; i <= 60; i++)
            for (int j = 0; j <= 4; j++) {
                vec3 p = spt(&s, i / 60.0, j / 4.0);
                // A quarter of the way across, the radius is 1.25 sizes and the height 0.25.
                worst  = std::max({worst, std::fabs(std::hypot(p.x, p.y) - size * (1 + j / 4.0)),
                                   std::fabs(p.z - size * j / 4.0)});
            }
        EXPECT_LE(worst, 1e-6 * size);
        nurbs_surf_free(&s);
        // The counts are a setting that outlives the test, so they are set to 5 and 5 for whatever
        // runs next.
        surf_disp_lines_set(5, 5);
    }
}

TEST_F(Ruled, CoincidentCurvesAreRefusedWithNothingStored)
{
    for (double size : SCALES) {
        SCOPED_TRACE(size);
        fresh_design();
        nurbs_curve c[2] = {mk_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {size, size, 0, 1}}),
                            mk_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {size, size, 0, 1}})};
        nurbs_surf  s;
        nurbs_surf_init(&s);
        EXPECT_EQ(ruled_build(c, &s), -1);
        // A refused build leaves the surface without a net, so there is nothing to free.
        EXPECT_EQ(s.net, nullptr);
        // The same curves go in again, so the refused build must have left them usable.
        EXPECT_EQ(ruled_store(c), -1);
        // One message for both refusals together, at each size.
        EXPECT_EQ(log_count("error 3440"), 1);
        EXPECT_TRUE(stored_surfaces().empty());
    }
}
