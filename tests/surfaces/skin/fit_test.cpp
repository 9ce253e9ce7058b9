/*
** Cubic fitting with tangent breaks: random runs go through every point at
** its parameter, a cubic comes back from its own points and handles,
** breaks along a line give a straight span, the handle estimate is the arc
** of the circle over three, a continued handle keeps the first derivative,
** a free break keeps its corner, and bad runs are refused untouched.
*/
#include <gtest/gtest.h>

#include <algorithm>

#include "curves/pool_env.h"
#include "surfaces/fit_breaks.h"
#include "surfaces/skin/fix.h"

namespace {

// One row of the random-run test: how many points, whether the caller passes the parameters or
// leaves them to the fit, whether the weights vary, and how many breaks to scatter over the
// points.
struct run_case {
    int n, given, rational, nbreaks;
};

/* The distinct values of the curve's knots over its range. */
std::vector<double> distinct_knots(const nurbs_curve *c)
{
    // On a cubic the range runs from knots[3] to knots[n], so the scan skips the extra end knots.
    // Knots 0 0 0 0 1 1 1 2 2 2 2 with n = 7 give 0, 1, 2: a break's repeated knots count once.
    // The comparison is exact, so repeats have to be equal to the last bit.
    std::vector<double> d;
    for (uint32_t i = 3; i <= c->n; i++)
        if (d.empty() || c->knots[i] > d.back())
            d.push_back(c->knots[i]);
    return d;
}

}  // namespace

TEST(FitBreaks, RandomRunsThroughEveryPoint)
{
    // Two points is the shortest run the fit accepts. The rows mix given and chosen parameters,
    // plain and rational points, and no breaks up to nine.
    const run_case cases[] = {
        {2, 0, 0, 0},  {2, 1, 1, 0},  {3, 0, 0, 1},  {3, 1, 0, 2},   {4, 0, 1, 0},
        {7, 1, 0, 3},  {7, 0, 1, 2},  {25, 1, 1, 4}, {25, 0, 0, 5},  {120, 1, 0, 6},
        {200, 0, 0, 0}, {200, 1, 1, 9}, {200, 0, 1, 3},
    };
    // The seed is fixed, so a failure repeats. One generator serves all rows and sizes, so adding
    // or reordering rows changes the data of those after them.
    std::mt19937 rng(62);
    double       worst = 0;
    for (double size : SIZES) {
        for (const run_case &rc : cases) {
            SCOPED_TRACE(testing::Message() << "size " << size << " n " << rc.n << " params "
                                            << rc.given << " rational " << rc.rational);
            std::uniform_real_distribution<double> pos(-size, size), wt(0.7, 1.4), step(0.2, 1.0);
            std::vector<nurbs_cp> pts;
            std::vector<double>   par;
            double                t = 0;
            /* a wandering walk; weights vary smoothly (a weight function
            ** through scattered values would cross zero) */
            vec3   p = {pos(rng), pos(rng), pos(rng)}, dir = {1, 0, 0};
            double phase = wt(rng);
            for (int i = 0; i < rc.n; i++) {
                // The weight stays within 0.6 to 1.4 and so never nears zero. The phase shifts the
                // wave from run to run.
                double w = rc.rational ? 1.0 + 0.4 * std::sin(0.3 * i + 3 * phase) : 1.0;
                pts.push_back(nurbs_cp{p.x, p.y, p.z, w});
                // Stored before t advances, so the first parameter is 0 and each later one is
                // larger by 0.2 to 1.0.
                par.push_back(t);
                t += step(rng);
                vec3 turn = {pos(rng), pos(rng), pos(rng)};
                // The turn is divided by size, so its components lie within 1.5 at every scale and
                // the walk bends alike for small and large designs.
                v3_add_scaled(&dir, &dir, &turn, 1.5 / size);
                (void)v3_unit(&dir);
                // Each step is at least 0.2 of the size, which keeps neighbouring points apart;
                // the fit refuses a run whose neighbours coincide.
                v3_add_scaled(&p, &p, &dir, size * step(rng));
            }
            /* breaks at distinct random indices, each kind in turn */
            std::vector<uint32_t> idx;
            for (int i = 0; i < rc.n; i++)
                idx.push_back((uint32_t)i);
            // Shuffling all indices and keeping the first few gives distinct ones. They are then
            // sorted because the fit refuses breaks that repeat an index or run backwards.
            std::shuffle(idx.begin(), idx.end(), rng);
            idx.resize((size_t)std::min(rc.nbreaks, rc.n));
            std::sort(idx.begin(), idx.end());
            std::vector<tangent_break> br;
            const uint32_t kinds[3] = {TANGENT_BREAK_DIR, TANGENT_BREAK_FREE, 0};
            // The kinds cycle by position: direction, free, then 0, where the vector is the
            // handle's own position. Random vectors serve for each, since passing through the
            // points must not depend on them.
            for (size_t i = 0; i < idx.size(); i++)
                br.push_back(tangent_break{vec3{pos(rng), pos(rng), pos(rng)}, idx[i], kinds[i % 3]});
            nurbs_curve c;
            uint32_t    flags = FIT_ALLOC | (rc.rational ? FIT_RATIONAL : 0);
            ASSERT_EQ(fit_curve_breaks(pts.data(), (uint32_t)rc.n, br.data(), (uint32_t)br.size(),
                                       rc.given ? par.data() : nullptr, &c, flags),
                      0);
            EXPECT_EQ(c.order, 4u);
            EXPECT_EQ((c.flags & NURBS_RATIONAL) != 0, rc.rational != 0);
            // Without given parameters the fit picks its own, and they are read back from the
            // knots. This relies on one distinct knot per point, which the size check below
            // confirms before at is indexed.
            std::vector<double> at = rc.given ? par : distinct_knots(&c);
            ASSERT_EQ(at.size(), (size_t)rc.n);
            for (int i = 0; i < rc.n; i++) {
                double d = pt_dist(curve_pt(&c, at[(size_t)i]), cp_pt(pts[(size_t)i]));
                EXPECT_LE(d, 1e-10 * size) << "point " << i;
                worst = std::max(worst, d / size);
            }
            if (rc.given) {
                // Exact equality is meant: the ends of the range are the caller's parameters
                // themselves, not values recomputed from them.
                EXPECT_EQ(c.t0, par.front());
                EXPECT_EQ(c.t1, par.back());
            }
            // With FIT_ALLOC the curve's arrays are allocated by the fit, and the test has to
            // release them on each pass.
            nurbs_curve_free(&c);
        }
    }
    printf("random runs: largest miss %.3g of the size\n", worst);
}

TEST(FitBreaks, CubicGivesItselfBack)
{
    std::mt19937 rng(7);
    for (double size : SIZES) {
        for (int n : {2, 3, 6, 15}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " points " << n);
            std::uniform_real_distribution<double> pos(-size, size), uni(0.05, 0.95);
            std::vector<nurbs_cp> B;
            for (int i = 0; i < 4; i++)
                B.push_back(nurbs_cp{pos(rng), pos(rng), pos(rng), 1.0});
            nurbs_curve bez = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1}, B, 0);
            // The two ends go in first and the n - 2 inner parameters, between 0.05 and 0.95,
            // follow. Sorting then puts 0 first and 1 last, so par[1] and par[n - 2] bound the
            // first and last spans.
            std::vector<double> par = {0.0, 1.0};
            for (int i = 2; i < n; i++)
                par.push_back(uni(rng));
            std::sort(par.begin(), par.end());
            std::vector<nurbs_cp> pts;
            for (double t : par) {
                vec3 p = curve_pt(&bez, t);
                pts.push_back(nurbs_cp{p.x, p.y, p.z, 1.0});
            }
            /* the handles of the cubic on the fit's first and last knot spans */
            vec3 d0 = curve_d1(&bez, 0.0), d1 = curve_d1(&bez, 1.0), h0, h1;
            vec3 b0 = cp_pt(B[0]), b3 = cp_pt(B[3]);
            // A cubic span of length h leaves its start with derivative 3 (b1 - b0) / h, so the
            // handle is b0 + d0 h / 3. With n = 2, h is 1 and this is B[1] itself; with a first
            // span of 0.3 it is b0 + 0.1 d0. The far end is the same with the sign turned.
            v3_add_scaled(&h0, &b0, &d0, (par[1] - par[0]) / 3);
            v3_add_scaled(&h1, &b3, &d1, -(par[(size_t)n - 1] - par[(size_t)n - 2]) / 3);
            tangent_break br[2] = {{h0, 0, 0}, {h1, (uint32_t)n - 1, 0}};
            nurbs_curve   c;
            ASSERT_EQ(fit_curve_breaks(pts.data(), (uint32_t)n, br, 2, par.data(), &c, FIT_ALLOC), 0);
            // With two points the fit is a single span over the whole cubic, so its inner control
            // points must be the original ones. With more points the knots differ and only the
            // shapes can be compared.
            if (n == 2) {
                EXPECT_LE(pt_dist(cp_pt(c.cps[1]), cp_pt(B[1])), 1e-13 * size);
                EXPECT_LE(pt_dist(cp_pt(c.cps[2]), cp_pt(B[2])), 1e-13 * size);
            }
            EXPECT_LE(curve_dev(&c, &bez, 0.0, 1.0, 400), 1e-11 * size);
            nurbs_curve_free(&c);
            nurbs_curve_free(&bez);
        }
    }
}

TEST(FitBreaks, DirectionBreaksAlongALineGiveAStraightSpan)
{
    /* a wavy run with one stretch along d: breaks at its two ends */
    struct {
        // The straight stretch runs from point k to point k + 1. The rows put it at the start, in
        // the middle, at the end, and as the whole curve.
        int n, k;
    } cases[] = {{6, 0}, {9, 4}, {9, 7}, {2, 0}};
    for (double size : SIZES) {
        for (auto cs : cases) {
            SCOPED_TRACE(testing::Message() << "size " << size << " n " << cs.n << " k " << cs.k);
            vec3                  d = {0.6 * size, 0.3 * size, -0.2 * size};
            std::vector<nurbs_cp> pts;
            vec3                  p = {0.1 * size, -0.4 * size, 0.2 * size};
            for (int i = 0; i < cs.n; i++) {
                pts.push_back(nurbs_cp{p.x, p.y, p.z, 1});
                // Point k is already stored here, so the step by d leads to point k + 1.
                if (i == cs.k)
                    p = vec3{p.x + d.x, p.y + d.y, p.z + d.z};
                else
                    p = vec3{p.x + 0.5 * size, p.y + 0.4 * size * std::sin(i), p.z + 0.3 * size * std::cos(i)};
            }
            for (int given : {0, 1}) {
                std::vector<double> par;
                // Uneven but increasing parameters: 0, 0.51, 1.04, 1.59 and so on.
                for (int i = 0; i < cs.n; i++)
                    par.push_back(0.5 * i + 0.01 * i * i);
                // Both ends of the stretch get the same direction d, which is also the chord
                // between them. The handles then lie on the chord, and a cubic whose four control
                // points are on one line is straight.
                tangent_break br[2] = {{d, (uint32_t)cs.k, TANGENT_BREAK_DIR},
                                       {d, (uint32_t)cs.k + 1, TANGENT_BREAK_DIR}};
                nurbs_curve   c;
                ASSERT_EQ(fit_curve_breaks(pts.data(), (uint32_t)cs.n, br, 2,
                                           given ? par.data() : nullptr, &c, FIT_ALLOC),
                          0);
                std::vector<double> at = given ? par : distinct_knots(&c);
                vec3 a = cp_pt(pts[(size_t)cs.k]), b = cp_pt(pts[(size_t)cs.k + 1]);
                double dev = 0;
                for (int i = 0; i <= 100; i++) {
                    double t = at[(size_t)cs.k] + (at[(size_t)cs.k + 1] - at[(size_t)cs.k]) * i / 100;
                    dev      = std::max(dev, seg_dist(curve_pt(&c, t), a, b));
                }
                EXPECT_LE(dev, 1e-12 * size) << "given " << given;
                nurbs_curve_free(&c);
            }
        }
    }
}

TEST(FitBreaks, HandleEstimateIsTheArcOverThree)
{
    // Angle 0 makes the two points coincide, where the length must come out 0 and not a division
    // by zero. At 1.5 the arc spans 3 radians, nearly a half circle.
    const double angles[] = {0.0, 1e-9, 0.05, 0.5, 1.0, 1.5};   /* a: half the arc's angle */
    for (double size : SIZES) {
        for (double a : angles) {
            for (int homog : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "size " << size << " a " << a << " homogeneous " << homog);
                double   R = 2 * size, w = homog ? 3.0 : 1.0;
                // In the homogeneous pass the coordinates are multiplied by the weight 3, while
                // the handle is still expected as a plain point.
                nurbs_cp end = {R * w, 0, 0, w};
                nurbs_cp nb  = {R * std::cos(2 * a) * w, R * std::sin(2 * a) * w, 0, w};
                // The tangent of the circle at (R, 0) is +y. Its length of 5 must have no effect
                // on the result.
                vec3     dir = {0, 5, 0}, h;
                double   len = 0;
                fit_end_handle(&end, &nb, &dir, &len, &h, 3, homog ? FIT_HOMOGENEOUS : 0);
                double chord = 2 * R * std::sin(a);
                // The neighbour stands at angle 2a, so the arc is 2aR and the chord 2R sin a. For
                // size 1 and a = 0.5, R is 2, the arc 2 and the handle 0.6667, where a third of
                // the chord would be 0.639. Below 1e-8 the two agree and the chord is used.
                double want  = a >= 1e-8 ? R * 2 * a / 3 : chord / 3;
                EXPECT_NEAR(len, want, 1e-13 * size);
                EXPECT_LE(pt_dist(h, vec3{R, want, 0}), 1e-13 * size);
            }
        }
    }
}

TEST(FitBreaks, ContinuedHandleKeepsTheFirstDerivative)
{
    /* points on a helix; direction breaks at k and at a later index */
    for (double size : SIZES) {
        for (int k : {3, 10}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " k " << k);
            const int             n = 20;
            std::vector<nurbs_cp> pts;
            std::vector<double>   par;
            auto                  helix = [&](double t) {
                return vec3{size * std::cos(t), size * std::sin(t), 0.3 * size * t};
            };
            for (int i = 0; i < n; i++) {
                // The points sit at their true helix parameters with growing gaps, so the analytic
                // tangent below is exact at each point.
                double t = 0.3 * i + 0.02 * i * i;
                vec3   p = helix(t);
                pts.push_back(nurbs_cp{p.x, p.y, p.z, 1});
                par.push_back(t);
            }
            auto tangent = [&](int i) {
                double t = par[(size_t)i];
                return vec3{-std::sin(t), std::cos(t), 0.3};
            };
            // The breaks cut the run into three pieces: up to k, from k to k + 5, and from there
            // to the end. Only the last has no break at its far end.
            tangent_break br[2] = {{tangent(k), (uint32_t)k, TANGENT_BREAK_DIR},
                                   {tangent(k + 5), (uint32_t)k + 5, TANGENT_BREAK_DIR}};
            nurbs_curve   c;
            ASSERT_EQ(fit_curve_breaks(pts.data(), n, br, 2, par.data(), &c, FIT_ALLOC), 0);
            for (int at : {k, k + 5}) {
                /* the joint: three knots at the break's parameter */
                uint32_t i = 4;
                // The search skips the four start knots and matches exactly. If no knot matched, i
                // would stop at c.n, and the check of knots[i + 2] would then meet the end knot
                // and fail.
                while (i < c.n && c.knots[i] != par[(size_t)at])
                    i++;
                ASSERT_LT(i + 2, c.n + 4u);
                ASSERT_EQ(c.knots[i + 2], par[(size_t)at]);
                // Three equal knots at i, i + 1, i + 2 make the curve pass through control point i
                // - 1. In 0 0 0 0 1 1 1 2 2 2 2 the knot 1 starts at i = 4 and the joint is
                // cps[3].
                uint32_t J = i - 1;
                EXPECT_LE(pt_dist(cp_pt(c.cps[J]), cp_pt(pts[(size_t)at])), 1e-12 * size);
                vec3 L = {c.cps[J].x - c.cps[J - 1].x, c.cps[J].y - c.cps[J - 1].y, c.cps[J].z - c.cps[J - 1].z};
                vec3 R = {c.cps[J + 1].x - c.cps[J].x, c.cps[J + 1].y - c.cps[J].y, c.cps[J + 1].z - c.cps[J].z};
                // Three times the control leg over the length of its knot span is the first
                // derivative at the joint, here from the left and next from the right. Comparing
                // the legs alone would miss the unequal spans.
                v3_scale(&L, 3 / (c.knots[i] - c.knots[i - 1]));
                v3_scale(&R, 3 / (c.knots[i + 3] - c.knots[i + 2]));
                double tol = 1e-10 * v3_len(&L);
                if (at == k) {
                    /* a later piece with an end handle continues the curve */
                    EXPECT_LE(pt_dist(L, R), tol);
                } else {
                    /* the last piece is free at its end: the circle estimate,
                    ** same direction only */
                    vec3 cr;
                    v3_cross(&cr, &L, &R);
                    // The length of the cross product is |L| |R| times the sine of the angle
                    // between them, so this bounds that sine by 1e-10 whatever the two lengths
                    // are.
                    EXPECT_LE(v3_len(&cr), tol * v3_len(&R));
                }
            }
            nurbs_curve_free(&c);
        }
    }
}

TEST(FitBreaks, FreeBreakKeepsItsCorner)
{
    /* two quarter circles meeting at a right-angled corner */
    tol_scope keep(1.0);
    for (double size : SIZES) {
        // The tolerance grows with the size, so the arcs are held to the same relative accuracy at
        // every scale.
        tol_world = 5e-5 * size;
        for (int given : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " params " << given);
            // Each arc has 30 spans and the corner is shared, which makes 61 points with the
            // corner at index m = 30.
            const int             m = 30, n = 2 * m + 1;
            double                R = size;
            std::vector<nurbs_cp> pts;
            std::vector<double>   par;
            /* about (0, 0) from -90 to 0 degrees, arriving at (R, 0) along +y;
            ** then about (R, R) from -90 to 0 degrees, leaving along +x */
            const double q = std::numbers::pi / 2;
            auto arc1 = [&](double f) {
                return vec3{R * std::cos(q * (f - 1)), R * std::sin(q * (f - 1)), 0};
            };
            auto arc2 = [&](double f) {
                return vec3{R + R * std::cos(q * (f - 1)), R + R * std::sin(q * (f - 1)), 0};
            };
            for (int i = 0; i <= m; i++) {
                vec3 p = arc1((double)i / m);
                pts.push_back(nurbs_cp{p.x, p.y, p.z, 1});
                // The parameter is the arc length: pi R / 2 at the corner and pi R at the end.
                par.push_back(R * std::numbers::pi / 2 * i / m);
            }
            // Starts at 1 because arc2(0) is the corner (R, 0) already stored by the first loop; a
            // second copy would be refused as a coincident point.
            for (int i = 1; i <= m; i++) {
                vec3 p = arc2((double)i / m);
                pts.push_back(nurbs_cp{p.x, p.y, p.z, 1});
                par.push_back(R * std::numbers::pi / 2 * (1 + (double)i / m));
            }
            // A free break gets a zero vector here: the tangents on both sides have to come from
            // the neighbouring points.
            tangent_break br = {vec3{0, 0, 0}, (uint32_t)m, TANGENT_BREAK_FREE};
            nurbs_curve   c;
            ASSERT_EQ(fit_curve_breaks(pts.data(), n, &br, 1, given ? par.data() : nullptr, &c, FIT_ALLOC), 0);
            std::vector<double> at = given ? par : distinct_knots(&c);
            ASSERT_EQ(at.size(), (size_t)n);
            double dev = 0;
            for (int i = 0; i + 1 < n; i++)
                for (int j = 1; j < 8; j++) {
                    // Seven places inside each span are measured against the centre of the arc
                    // that span belongs to. The points themselves are left out, as the fit passes
                    // through them anyway.
                    vec3 p = curve_pt(&c, at[(size_t)i] + (at[(size_t)i + 1] - at[(size_t)i]) * j / 8);
                    vec3 ctr = i < m ? vec3{0, 0, 0} : vec3{R, R, 0};
                    dev = std::max(dev, std::fabs(pt_dist(p, ctr) - R));
                }
            EXPECT_LE(dev, tol_world);
            /* the corner: +y coming in, +x going out */
            double t = at[(size_t)m];
            vec3   L, Rt;
            nurbs_curve left, right;
            nurbs_curve_init(&left);
            nurbs_curve_init(&right);
            // At the corner the curve has two tangents. Splitting there gives each side its own
            // end, so both can be evaluated without relying on which side a shared knot belongs
            // to.
            ASSERT_EQ(nurbs_curve_split(t, &c, &left, &right, 0.0), 0);
            L  = curve_d1(&left, left.t1);
            Rt = curve_d1(&right, right.t0);
            vec3 up = {0, 1, 0}, ex = {1, 0, 0};
            EXPECT_LE(v3_angle(&L, &up), 1e-3);
            EXPECT_LE(v3_angle(&Rt, &ex), 1e-3);
            nurbs_curve_free(&left);
            nurbs_curve_free(&right);
            nurbs_curve_free(&c);
        }
    }
}

TEST(FitBreaks, BadRunsRefused)
{
    nurbs_cp      pts[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 1, 0, 1}, {3, 0, 0, 1}};
    // The rows below cover no points, a single point, a repeated break index, descending breaks,
    // index 4 in a run whose last point is 3, and two coincident neighbours.
    tangent_break twice[2] = {{{1, 0, 0}, 2, TANGENT_BREAK_DIR}, {{1, 0, 0}, 2, TANGENT_BREAK_DIR}};
    tangent_break back[2]  = {{{1, 0, 0}, 2, TANGENT_BREAK_DIR}, {{1, 0, 0}, 1, TANGENT_BREAK_DIR}};
    tangent_break beyond   = {{1, 0, 0}, 4, TANGENT_BREAK_FREE};
    nurbs_cp      same[3]  = {{0, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}};
    struct {
        // Only a label for the failure trace; the number of points passed is count.
        int                  n;
        const nurbs_cp      *pts;
        uint32_t             count;
        const tangent_break *br;
        uint32_t             nbr;
    } cases[] = {
        {1, pts, 0, nullptr, 0}, {2, pts, 1, nullptr, 0}, {3, pts, 4, twice, 2},
        {4, pts, 4, back, 2},    {5, pts, 4, &beyond, 1}, {6, same, 3, nullptr, 0},
    };
    for (auto &cs : cases) {
        SCOPED_TRACE(cs.n);
        nurbs_curve c;
        // Filled with junk so that the null pointers checked below can only have been set by the
        // refused call itself.
        memset(&c, 0x5a, sizeof c);
        long before = pool_live_blocks();
        EXPECT_EQ(fit_curve_breaks(cs.pts, cs.count, cs.br, cs.nbr, nullptr, &c, FIT_ALLOC), -1);
        EXPECT_EQ(c.knots, nullptr);
        EXPECT_EQ(c.cps, nullptr);
        // The same number of live blocks as before means a refused run keeps no allocation, so
        // there is nothing to free.
        EXPECT_EQ(pool_live_blocks(), before);
    }
}
