/*
** cubic_test.cpp -- cubic curves through four-double rows: parameters, end
** conditions, the four-double solve, and the curve reproducing cubics and
** parabolas and passing through its points, at three sizes.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "curves/n_cubic.h"
#include "curves/n_interp.h"
#include "curves/n_util.h"

// Tolerances on lengths below are multiplied by the size, so each size is held to the same
// relative accuracy.
static const double sizes[] = {1e-3, 1.0, 1e3};

static nurbs_cp cp_at(const nurbs_curve *c, double t)
{
    /* the linear combination of the four plain coordinates */
    nurbs_cp out[1];
    nurbs_curve_derivs4(c, t, 0, out, 0);
    return out[0];
}

static double cp_dist4(const nurbs_cp &a, const nurbs_cp &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z) + (a.w - b.w) * (a.w - b.w));
}

/* Slot of data point k of m intervals. */
static int slot(int m, int k) { return k == 0 ? 0 : k == m ? m + 2 : k + 1; }

TEST(Cubic, Tables)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        double tol = 1e-13 * s;
        /* 1: centripetal parameters of points 0, 4 and 13 apart along a line */
        {
            // A row for m intervals has m + 3 slots: the data points sit at 0, 2 to m and m + 2,
            // and slots 1 and m + 1 belong to the end conditions. Here the gaps are 4s and 9s,
            // whose square roots add up to 5 times the root of s, while plain chord lengths add up
            // to 13s.
            nurbs_cp row[5] = {{0, 0, 0, 1}, {}, {4 * s, 0, 0, 1}, {}, {13 * s, 0, 0, 1}};
            double   u[3];
            ASSERT_EQ(interp_params(row, 2, u, 0), 0);
            EXPECT_NEAR(u[1], 2 * std::sqrt(s), 1e-13 * std::sqrt(s));
            EXPECT_NEAR(u[2], 5 * std::sqrt(s), 1e-13 * std::sqrt(s));
            ASSERT_EQ(interp_chord_params(row, 2, u), 0);
            EXPECT_NEAR(u[2], 13 * s, tol);
        }
        /* 2: three collinear equally spaced points, both ends: 1/6 and 5/6 */
        {
            // The line runs at speed s per unit of parameter, and an end slot lies a third of an
            // interval from its end: s / 3, which is 1/6 of the whole 2s, and 2s - s / 3, which is
            // 5/6 of it.
            nurbs_cp row[5] = {{0, 0, 0, 1}, {}, {s, 0, 0, 1}, {}, {2 * s, 0, 0, 1}};
            double   u[3] = {0, 1, 2};
            interp_end_conditions(row, u, 2, 3);
            EXPECT_NEAR(row[1].x, 2 * s / 6, tol);
            EXPECT_NEAR(row[3].x, 10 * s / 6, tol);
            EXPECT_NEAR(row[1].w, 1.0, 1e-14);
            EXPECT_NEAR(row[1].y, 0.0, tol);
        }
        /* 3: one interval, both ends: the chord's thirds; codes 1 and 2 one end */
        for (int code : {1, 2, 3}) {
            SCOPED_TRACE(code);
            // The -7 fill shows whether a slot was written. Bit 1 of the code asks for the start
            // slot and bit 2 for the end slot; the other must keep its -7. The weight is
            // interpolated like a coordinate, from 1 through 4/3 and 5/3 to 2.
            nurbs_cp row[4] = {{0, 0, 0, 1}, {-7, -7, -7, -7}, {-7, -7, -7, -7}, {3 * s, 6 * s, 0, 2}};
            double   u[2] = {0, 1};
            interp_end_conditions(row, u, 1, code);
            if (code & 1) {
                EXPECT_NEAR(row[1].x, s, tol);
                EXPECT_NEAR(row[1].y, 2 * s, tol);
                EXPECT_NEAR(row[1].w, 4.0 / 3, 1e-14);
            } else {
                EXPECT_EQ(row[1].x, -7);
            }
            if (code & 2) {
                EXPECT_NEAR(row[2].x, 2 * s, tol);
                EXPECT_NEAR(row[2].w, 5.0 / 3, 1e-14);
            } else {
                EXPECT_EQ(row[2].x, -7);
            }
        }
        /* 4: two points, n = 4: one Bezier segment on 0,0,0,0,L,L,L,L */
        {
            // The points differ by (3s, 4s, 0), so the chord and the upper knots are 5s. Code 3
            // fills the two empty slots with the thirds: x = s + 3s / 3 = 2s in the first, y = s +
            // 2 * 4s / 3 = 11s / 3 in the second.
            nurbs_cp pts[4] = {{s, s, s, 1}, {}, {}, {4 * s, 5 * s, s, 1}};
            nurbs_curve c;
            nurbs_curve_init(&c);
            nurbs_curve_alloc(&c, 4, 4);
            ASSERT_EQ(nurbs_interp_cubic(pts, 4, 3, &c), 0);
            double want[8] = {0, 0, 0, 0, 5 * s, 5 * s, 5 * s, 5 * s};
            for (int i = 0; i < 8; i++)
                EXPECT_NEAR(c.knots[i], want[i], tol);
            EXPECT_EQ(c.order, 4u);
            // The curve is flagged rational even though each weight is 1.
            EXPECT_EQ(c.flags, NURBS_RATIONAL);
            EXPECT_NEAR(c.cps[1].x, 2 * s, tol);
            EXPECT_NEAR(c.cps[2].y, 11 * s / 3, 4 * tol);
            nurbs_curve_free(&c);
        }
    }
    /* 5: an all-identity system copies the right-hand row */
    double   U[4] = {1, 1, 1, 1}, L[4] = {}, C[4] = {};
    nurbs_cp rhs[6], out[6];
    for (int i = 0; i < 6; i++)
        rhs[i] = {1.0 * i, 2.0 * i, -1.0 * i, 0.5 + i};
    interp_tridiag_solve4(U, L, C, 3, rhs, out);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(cp_dist4(out[i], rhs[i]), 0.0) << i;
}

/* Given parameters and a cubic's end slots, the cubic comes back. */
TEST(Cubic, ReproducesCubics)
{
    std::mt19937 rng(47);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    for (double s : sizes)
        for (int m = 1; m <= 7; m++) {
            SCOPED_TRACE(testing::Message() << "size " << s << " m " << m);
            int                 n = m + 3;
            std::vector<double> u((size_t)m + 1);
            u[0] = 0;
            // Steps between 0.2 and 1.2 sizes keep the parameters strictly increasing, which the
            // solve requires.
            for (int k = 1; k <= m; k++)
                u[k] = u[k - 1] + s * (0.2 + uni(rng));
            nurbs_curve ref;
            nurbs_curve_init(&ref);
            nurbs_curve_alloc(&ref, (uint32_t)n, 4);
            // The reference is put together by hand: its fields are set here, its knots come from
            // the same parameters the interpolation will get, and its domain runs from knot 3 to
            // knot n.
            ref.order = 4, ref.n = (uint32_t)n, ref.flags = 0, ref.state = 0;
            knot_from_params(u.data(), ref.knots, 3, n);
            ref.t0 = ref.knots[3], ref.t1 = ref.knots[n];
            for (int i = 0; i < n; i++)
                ref.cps[i] = {s * (uni(rng) - 0.5), s * (uni(rng) - 0.5), s * (uni(rng) - 0.5),
                              0.5 + uni(rng)};
            std::vector<nurbs_cp> row((size_t)n);
            // Data slots get points sampled from the reference, end slots its own second and
            // second-last control points. That makes m + 3 conditions for m + 3 control points, so
            // the reference is the one solution.
            for (int k = 0; k <= m; k++)
                row[(size_t)slot(m, k)] = cp_at(&ref, u[k]);
            row[1] = ref.cps[1];
            row[(size_t)m + 1] = ref.cps[m + 1];
            nurbs_curve c;
            nurbs_curve_init(&c);
            nurbs_curve_alloc(&c, (uint32_t)n, 4);
            // Code 0 leaves both end slots as given; computed ones would replace the reference's
            // control points.
            ASSERT_EQ(nurbs_interp_cubic_params(row.data(), n, 0, u.data(), &c), 0);
            for (int i = 0; i < n; i++) {
                EXPECT_LT(std::fabs(c.cps[i].x - ref.cps[i].x) + std::fabs(c.cps[i].y - ref.cps[i].y) +
                              std::fabs(c.cps[i].z - ref.cps[i].z),
                          1e-12 * s)
                    << i;
                EXPECT_NEAR(c.cps[i].w, ref.cps[i].w, 1e-12) << i;
            }
            // Equal to the last bit, since both knot rows are made from the same parameters.
            for (int i = 0; i < n + 4; i++)
                EXPECT_EQ(c.knots[i], ref.knots[i]);
            nurbs_curve_free(&c);
            nurbs_curve_free(&ref);
        }
}

/* Both end conditions computed: any quadratic in the parameter comes back,
** and every curve passes through its points at their chord parameters. */
TEST(Cubic, ParabolasAndThroughPoints)
{
    std::mt19937 rng(4747);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    for (double s : sizes)
        for (int m = 2; m <= 6; m++) {
            SCOPED_TRACE(testing::Message() << "size " << s << " m " << m);
            int                 n = m + 3;
            std::vector<double> u((size_t)m + 1);
            u[0] = 0;
            for (int k = 1; k <= m; k++)
                u[k] = u[k - 1] + s * (0.1 + uni(rng));
            // Parameters grow with s, so the quadratic factor is divided by s to keep each term of
            // the order of s.
            vec3 a{uni(rng) * s, uni(rng) * s, uni(rng) * s}, b{uni(rng), uni(rng), -uni(rng)},
                cq{uni(rng) / s, -uni(rng) / s, uni(rng) / s};
            auto q = [&](double t) {
                return nurbs_cp{a.x + b.x * t + cq.x * t * t, a.y + b.y * t + cq.y * t * t,
                                a.z + b.z * t + cq.z * t * t, 1.0};
            };
            // The end slots stay zero here, as code 3 computes both of them.
            std::vector<nurbs_cp> row((size_t)n);
            for (int k = 0; k <= m; k++)
                row[(size_t)slot(m, k)] = q(u[k]);
            nurbs_curve c;
            nurbs_curve_init(&c);
            nurbs_curve_alloc(&c, (uint32_t)n, 4);
            ASSERT_EQ(nurbs_interp_cubic_params(row.data(), n, 3, u.data(), &c), 0);
            // Checks 41 parameters from end to end and not just the data points, so a wrong shape
            // between the points shows up too.
            for (int i = 0; i <= 40; i++) {
                double   t = u[m] * i / 40;
                nurbs_cp p = cp_at(&c, t), w = q(t);
                EXPECT_LT(cp_dist4(p, w), 1e-12 * s) << t;
            }
            nurbs_curve_free(&c);

            /* random points, chord parameters */
            std::vector<nurbs_cp> pts((size_t)n);
            for (int k = 0; k <= m; k++)
                pts[(size_t)slot(m, k)] = {s * uni(rng), s * uni(rng), s * uni(rng), 1.0};
            // The row can be changed by the interpolation, which fills in end slots, so each code
            // starts again from this copy.
            std::vector<nurbs_cp> keep = pts;
            for (int code : {0, 1, 2, 3}) {
                SCOPED_TRACE(code);
                pts = keep;
                // Codes that leave an end slot alone use what is already in it. Repeating the end
                // point there gives those runs a defined control point with weight 1.
                pts[1] = pts[0];
                pts[(size_t)m + 1] = pts[(size_t)m + 2];
                nurbs_curve_init(&c);
                nurbs_curve_alloc(&c, (uint32_t)n, 4);
                ASSERT_EQ(nurbs_interp_cubic(pts.data(), n, code, &c), 0);
                std::vector<double> uc((size_t)m + 1);
                // The parameters depend on the data slots alone, so the untouched copy serves
                // although its end slots are zero.
                ASSERT_EQ(interp_chord_params(keep.data(), m, uc.data()), 0);
                for (int k = 0; k <= m; k++) {
                    vec3 p;
                    ASSERT_EQ(nurbs_curve_eval(&c, uc[k], 0, &p), 0);
                    const nurbs_cp &d = keep[(size_t)slot(m, k)];
                    EXPECT_LT(std::fabs(p.x - d.x) + std::fabs(p.y - d.y) + std::fabs(p.z - d.z),
                              1e-12 * s)
                        << k;
                }
                nurbs_curve_free(&c);
            }
        }
}

/* Rows with a repeated point and parameters that do not increase are
** refused, the curve left as it was. */
TEST(Cubic, RefusesSingularRows)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        // The first two cases fail by their points and so are refused by both calls, even with
        // good parameters. The last two have distinct points and fail only by the parameters
        // passed in. The 1e-9 gap isn't scaled by s: it must be refused at each size.
        struct {
            int      n;
            nurbs_cp p[3];   /* data points of two intervals */
            double   u[3];
        } cases[] = {
            {1, {{0, 0, 0, 1}, {0, 0, 0, 1}, {s, 0, 0, 1}}, {0, 1, 2}},
            {2, {{0, 0, 0, 1}, {s, 0, 0, 1}, {s, 1e-9, 0, 1}}, {0, 1, 2}},   /* repeated within 1e-8 */
            {3, {{0, 0, 0, 1}, {s, 0, 0, 1}, {2 * s, 0, 0, 1}}, {0, 1, 1}},
            {4, {{0, 0, 0, 1}, {s, 0, 0, 1}, {2 * s, 0, 0, 1}}, {0, 2, 1}},
        };
        for (auto &c : cases) {
            SCOPED_TRACE(c.n);
            // Slots 1 and 3 repeat the end points; they are not data, so this repetition is not
            // what gets the row refused.
            nurbs_cp row[5] = {c.p[0], c.p[0], c.p[1], c.p[2], c.p[2]};
            nurbs_curve cv;
            nurbs_curve_init(&cv);
            nurbs_curve_alloc(&cv, 5, 4);
            // A count that no solve of this row would produce, so a write to the curve before the
            // refusal would show.
            cv.n = 77;
            double u[3] = {-1, -1, -1};
            // Chord parameters come from the points, so only the cases with a repeated point can
            // fail here.
            if (c.n <= 2) {
                EXPECT_EQ(interp_chord_params(row, 2, u), -1);
                EXPECT_EQ(nurbs_interp_cubic(row, 5, 3, &cv), -1);
            }
            EXPECT_EQ(nurbs_interp_cubic_params(row, 5, 3, c.u, &cv), -1);
            EXPECT_EQ(cv.n, 77u);
            nurbs_curve_free(&cv);
        }
    }
}
