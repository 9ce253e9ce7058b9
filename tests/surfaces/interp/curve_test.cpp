/*
** curve_test.cpp -- cubic curves through rows of points: through the data
** at the centripetal parameters with every end code, the computed handle
** against the parabola, polynomial reproduction by the tridiagonal blocks,
** the hand examples, coincident points, and convergence on a circle.
*/
#include "env.h"

#include <cmath>
#include <cstdio>

#include "curves/n_interp.h"

namespace {

vec3 eval(const nurbs_curve &c, double t, int d = 0)
{
    vec3 out[4];
    nurbs_curve_eval(&c, t, d, out);
    return out[d];
}

vec3 cp(const nurbs_curve &c, int k)
{
    return {c.cps[k].x, c.cps[k].y, c.cps[k].z};
}

/* The derivative at t0 of the parabola through (t0, a), (t1, b), (t2, c). */
vec3 parabola_slope(double t0, double t1, double t2, const vec3 &a, const vec3 &b, const vec3 &c)
{
    // These are the derivatives at t0 of the three Lagrange basis polynomials. At 0, 1, 2 they are
    // -1.5, 2 and -0.5, which sum to zero, so a constant row has no slope. The three parameters
    // must differ but may descend, which the end handle check uses.
    double la = (2 * t0 - t1 - t2) / ((t0 - t1) * (t0 - t2));
    double lb = (t0 - t2) / ((t1 - t0) * (t1 - t2));
    double lc = (t0 - t1) / ((t2 - t0) * (t2 - t1));
    return {la * a.x + lb * b.x + lc * c.x, la * a.y + lb * b.y + lc * c.y,
            la * a.z + lb * b.z + lc * c.z};
}

vec3 axpy(const vec3 &p, double s, const vec3 &d)
{
    return {p.x + s * d.x, p.y + s * d.y, p.z + s * d.z};
}

}  // namespace

/* Every data point met at its centripetal parameter, with each end code;
** computed handles lie on the parabola's tangent at a third of the step. */
TEST(InterpCurve, ThroughRandomRows)
{
    std::mt19937 rng(45);
    const int    counts[] = {2, 3, 4, 5, 17, 200, 1000};
    int          n_case = 0;
    for (double size : SIZES)
        for (int n : counts)
            for (int code = 0; code < 4; code++) {
                SCOPED_TRACE(testing::Message() << "size " << size << " n " << n << " code " << code);
                n_case++;
                std::vector<vec3>   p = random_row(rng, n, size);
                std::vector<double> t = centripetal(p);
                double              tol = 1e-12 * extent(p);
                // Handles are control points in absolute position, not offsets or tangents, so
                // they are built from the end points.
                vec3 hs = axpy(p[0], 0.3, {size, -size, 0}), he = axpy(p[n - 1], 0.2, {0, size, size});
                // Code 0 gives both handles, 1 only the end, 2 only the start and 3 neither; a
                // null pointer asks for that handle to be computed.
                const vec3 *sh = (code == 0 || code == 2) ? &hs : nullptr;
                const vec3 *eh = (code == 0 || code == 1) ? &he : nullptr;
                nurbs_curve c;
                nurbs_curve_init(&c);
                ASSERT_EQ(interp_curve_points(p.data(), n, sh, eh, &c), 0);
                ASSERT_EQ(c.order, 4u);
                // n data points plus two handles make n + 2 control points, so the handles sit at
                // indices 1 and n.
                ASSERT_EQ(c.n, (uint32_t)n + 2);
                // The parameters are not scaled to 0..1: the domain ends at the sum of the square
                // roots of the chord lengths.
                EXPECT_DOUBLE_EQ(c.t1, t[n - 1]);
                for (int k = 0; k < n; k++)
                    ASSERT_LT(dist(eval(c, t[k]), p[k]), tol) << "point " << k;
                // With two points there is no third one for a parabola. Codes 1 and 2 come here as
                // well, so a single given handle is expected to give way to the chord thirds.
                if (n == 2 && code != 0) {
                    /* two points and a handle to compute: the straight segment */
                    vec3 chord{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
                    EXPECT_LT(dist(cp(c, 1), axpy(p[0], 1.0 / 3, chord)), tol);
                    EXPECT_LT(dist(cp(c, 2), axpy(p[0], 2.0 / 3, chord)), tol);
                } else if (n == 2) {
                    EXPECT_LT(dist(cp(c, 1), hs), tol);
                    EXPECT_LT(dist(cp(c, 2), he), tol);
                } else {
                    // A cubic Bezier end has slope 3 (handle - end) / step, so the handle is the
                    // end point plus the slope times a third of the step.
                    vec3 want_s = sh ? hs
                                     : axpy(p[0], (t[1] - t[0]) / 3,
                                            parabola_slope(t[0], t[1], t[2], p[0], p[1], p[2]));
                    // The last three points go in from the end backwards. The slope still refers
                    // to increasing t, so the minus sign brings the handle back inside the last
                    // step.
                    vec3 want_e = eh ? he
                                     : axpy(p[n - 1], -(t[n - 1] - t[n - 2]) / 3,
                                            parabola_slope(t[n - 1], t[n - 2], t[n - 3], p[n - 1],
                                                           p[n - 2], p[n - 3]));
                    EXPECT_LT(dist(cp(c, 1), want_s), tol);
                    EXPECT_LT(dist(cp(c, n), want_e), tol);
                }
                nurbs_curve_free(&c);
            }
    EXPECT_EQ(n_case, 84);
}

/* The blocks on given parameters reproduce a cubic from its true handles
** and a quadratic from the computed ones. */
TEST(InterpCurve, PolynomialReproduction)
{
    std::mt19937                           rng(7);
    std::uniform_real_distribution<double> e(-2.0, 2.0);
    for (double size : SIZES)
        for (int degree : {2, 3}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " degree " << degree);
            const int           n = 12;    /* steps */
            std::vector<double> t((size_t)n + 1, 0.0);
            // Steps run from 0.01 to 100, so neighbouring ones can differ by up to 1e4 and the
            // blocks meet very uneven spacing.
            for (int i = 1; i <= n; i++)
                t[i] = t[i - 1] + std::pow(10.0, e(rng));
            // s is divided by the last parameter, so x stays in 0..1 and the values keep to the
            // order of size however long the random parameter range is.
            auto P = [&](double s) -> vec3 {
                double x = s / t[n];
                double cub = degree == 3 ? x * x * x : 0.0;
                return {size * (1 + 2 * x - 3 * x * x + 4 * cub), size * (x * x - cub),
                        size * (0.5 - x + 2 * cub)};
            };
            auto dP = [&](double s) -> vec3 {
                double x = s / t[n], k = 1.0 / t[n];
                double cub = degree == 3 ? 3 * x * x : 0.0;
                return {size * k * (2 - 6 * x + 4 * cub), size * k * (2 * x - cub),
                        size * k * (-1 + 2 * cub)};
            };
            // Right-hand side layout: the end points at 0 and n + 2, the handles at 1 and n + 1,
            // and inner point k at k + 1. For n = 12 that is 15 entries.
            std::vector<vec3> row((size_t)n + 3), out((size_t)n + 3);
            row[0] = P(t[0]);
            row[n + 2] = P(t[n]);
            for (int k = 1; k < n; k++)
                row[k + 1] = P(t[k]);
            std::vector<double> A(n + 1), B(n + 1), C(n + 1), U(n + 1), L(n + 1);
            EXPECT_EQ(interp_tridiag_build(t.data(), n, A.data(), B.data(), C.data()), 0);
            for (int i = 1; i < n; i++)
                EXPECT_NEAR(A[i] + B[i] + C[i], 1.0, 1e-14);
            interp_tridiag_factor(A.data(), B.data(), C.data(), n, U.data(), L.data());
            if (degree == 3) {
                // A cubic is not matched by an end parabola, so its handles come from the true
                // derivative; the quadratic is its own parabola and can use the computed ones
                // below.
                row[1] = axpy(P(t[0]), (t[1] - t[0]) / 3, dP(t[0]));
                row[n + 1] = axpy(P(t[n]), -(t[n] - t[n - 1]) / 3, dP(t[n]));
            } else {
                interp_end_conditions3(row.data(), t.data(), n, 3);
            }
            interp_tridiag_solve3(U.data(), L.data(), C.data(), n, row.data(), out.data());
            nurbs_curve c;
            nurbs_curve_init(&c);
            nurbs_curve_alloc(&c, (uint32_t)n + 3, 4);
            knot_from_params(t.data(), c.knots, 3, n + 3);
            c.order = 4, c.n = (uint32_t)n + 3, c.t0 = t[0], c.t1 = t[n];
            for (int k = 0; k < n + 3; k++)
                c.cps[k] = {out[k].x, out[k].y, out[k].z, 1.0};
            for (int s = 0; s <= 200; s++) {
                double x = t[n] * s / 200.0;
                ASSERT_LT(dist(eval(c, x), P(x)), 1e-12 * size * 16) << "at " << x;
            }
            nurbs_curve_free(&c);
        }
}

/* The worked examples. */
TEST(InterpCurve, HandExamples)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        double tol = 1e-14 * size;
        vec3   p[2] = {{size, 0, 0}, {size, 4 * size, 3 * size}};
        double s = std::sqrt(5 * size);
        /* 1: two points, no handles: chord thirds and the Bezier knots */
        nurbs_curve c;
        nurbs_curve_init(&c);
        ASSERT_EQ(interp_curve_points(p, 2, nullptr, nullptr, &c), 0);
        vec3 want[4] = {p[0], axpy(p[0], 1.0 / 3, {0, 4 * size, 3 * size}),
                        axpy(p[0], 2.0 / 3, {0, 4 * size, 3 * size}), p[1]};
        for (int k = 0; k < 4; k++)
            EXPECT_LT(dist(cp(c, k), want[k]), tol) << k;
        double knots[8] = {0, 0, 0, 0, s, s, s, s};
        for (int k = 0; k < 8; k++)
            EXPECT_NEAR(c.knots[k], knots[k], 1e-15 * s) << k;
        nurbs_curve_free(&c);
        /* 2: both handles given: the Bezier curve as it stands */
        vec3 h0{0, size, 0}, h1{2 * size, 2 * size, -size};
        ASSERT_EQ(interp_curve_points(p, 2, &h0, &h1, &c), 0);
        vec3 bez[4] = {p[0], h0, h1, p[1]};
        for (int k = 0; k < 4; k++)
            EXPECT_LT(dist(cp(c, k), bez[k]), tol) << k;
        nurbs_curve_free(&c);
        /* 3: points 0, 4 and 13 apart have parameters 0, 2 and 5 (at unit size) */
        vec3   r[3] = {{0, 0, 0}, {4 * size, 0, 0}, {4 * size, 9 * size, 0}};
        // Same layout as a right-hand side with n = 2: slots 1 and 3 belong to the handles and
        // stay zero, and the parameters must come from slots 0, 2 and 4 only.
        vec3   row[5] = {r[0], {}, r[1], {}, r[2]};
        double t[3];
        interp_params_centripetal(row, 2, t);
        EXPECT_NEAR(t[1], 2 * std::sqrt(size), 1e-15 * t[2]);
        EXPECT_NEAR(t[2], 5 * std::sqrt(size), 1e-15 * t[2]);
        /* 4: equally spaced collinear points: rows (1/6, 4/6, 1/6), control
        ** points on the line */
        vec3 line[6];
        for (int k = 0; k < 6; k++)
            line[k] = {k * size, 2 * k * size, 0};
        ASSERT_EQ(interp_curve_points(line, 6, nullptr, nullptr, &c), 0);
        // The data lie on y = 2x, and the control points have to keep that relation, so 2x - y
        // must vanish at each of them, handles included.
        for (uint32_t k = 0; k < c.n; k++)
            EXPECT_NEAR(2 * c.cps[k].x - c.cps[k].y, 0.0, 1e-13 * size) << k;
        nurbs_curve_free(&c);
    }
    double t5[6] = {0, 1, 2, 3, 4, 5}, A[6], B[6], C[6];
    EXPECT_EQ(interp_tridiag_build(t5, 5, A, B, C), 0);
    EXPECT_NEAR(A[2], 1.0 / 6, 1e-15);
    EXPECT_NEAR(B[2], 4.0 / 6, 1e-15);
    EXPECT_NEAR(C[2], 1.0 / 6, 1e-15);
    // With two steps there is a single inner row and the call answers -1, yet that row is still
    // expected to be filled: 1/4, 1/2, 1/4 at the middle knot.
    EXPECT_EQ(interp_tridiag_build(t5, 2, A, B, C), -1);
    EXPECT_NEAR(A[1], 0.25, 1e-15);
    EXPECT_NEAR(B[1], 0.5, 1e-15);
    EXPECT_NEAR(C[1], 0.25, 1e-15);
    // rows holds two rows of three values, and the arguments 1 and 2 are the last indices.
    // Averaging by column gives (1 + 3) / 2 = 2 and (4 + 6) / 2 = 5.
    double avg[3], rows[6] = {0, 1, 4, 0, 3, 6};
    interp_param_average(rows, 1, 2, avg);
    EXPECT_DOUBLE_EQ(avg[1], 2.0);
    EXPECT_DOUBLE_EQ(avg[2], 5.0);
}

/* Coincident neighbours are dropped; a row of one distinct point is refused. */
TEST(InterpCurve, CoincidentPointsDropped)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        vec3 a{0, 0, 0}, b{size, 0, 0}, c{size, size, 0}, d{2 * size, size, size};
        // The gap is 1e-9 at each size and is not scaled with it, so the three sizes try gaps from
        // 1e-12 to 1e-6 of the size.
        vec3 near_b{size + 1e-9, 0, 0};
        vec3 clean[4] = {a, b, c, d}, twins[7] = {a, a, b, near_b, c, d, d};
        nurbs_curve x, y;
        nurbs_curve_init(&x);
        nurbs_curve_init(&y);
        ASSERT_EQ(interp_curve_points(clean, 4, nullptr, nullptr, &x), 0);
        ASSERT_EQ(interp_curve_points(twins, 7, nullptr, nullptr, &y), 0);
        ASSERT_EQ(y.n, x.n);
        // Either b or near_b may survive, so the control points are asked to agree only to a
        // little more than the 1e-9 gap, not exactly.
        for (uint32_t k = 0; k < x.n; k++)
            EXPECT_LT(nurbs_pt_dist(&x.cps[k], &y.cps[k]), 1e-8) << k;
        for (uint32_t k = 0; k < x.n; k++)
            EXPECT_TRUE(std::isfinite(y.cps[k].x));
        nurbs_curve_free(&x);
        nurbs_curve_free(&y);
        vec3        one[3] = {a, a, {1e-9, 0, 0}};
        nurbs_curve z;
        nurbs_curve_init(&z);
        // Three points within 1e-9 collapse to one, too few for a curve. The refusal has to come
        // without leaving knots allocated, which is why z is not freed.
        EXPECT_EQ(interp_curve_points(one, 3, nullptr, nullptr, &z), -1);
        EXPECT_EQ(z.knots, nullptr);
        EXPECT_EQ(interp_curve_points(one, 1, nullptr, nullptr, &z), -1);
    }
}

/* Samples of a circle and of a helix: the radial error falls as the spacing
** halves, at about the fourth power. */
TEST(InterpCurve, ConvergenceOnCircleAndHelix)
{
    for (double size : SIZES)
        for (double pitch : {0.0, 0.3}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " pitch " << pitch);
            double prev = 0.0;
            // The counts are one more than 8, 16, 32 and 64, so each round halves the angle
            // between samples exactly.
            for (int n : {9, 17, 33, 65}) {
                std::vector<vec3> p((size_t)n);
                for (int k = 0; k < n; k++) {
                    double a = 1.5 * M_PI * k / (n - 1);
                    p[k] = {size * std::cos(a), size * std::sin(a), size * pitch * a};
                }
                nurbs_curve c;
                nurbs_curve_init(&c);
                ASSERT_EQ(interp_curve_points(p.data(), n, nullptr, nullptr, &c), 0);
                double err = 0.0;
                for (int s = 0; s <= 20 * n; s++) {
                    vec3 q = eval(c, c.t1 * s / (20.0 * n));
                    err = std::max(err, std::fabs(std::hypot(q.x, q.y) - size));
                }
                nurbs_curve_free(&c);
                EXPECT_LT(err, 2e-2 * size);
                if (prev > 0) {
                    // An error that falls by 16 when the spacing halves gives order 4, by 8 gives
                    // order 3. The first round has no earlier error, and prev = 0 skips it.
                    double order = std::log2(prev / err);
                    std::printf("  size %g pitch %g n %d: radial error %.3g, order %.2f\n", size,
                                pitch, n, err / size, order);
                    EXPECT_GT(order, 3.0);
                }
                prev = err;
            }
        }
}
