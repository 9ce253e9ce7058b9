/*
** bezier_test.cpp -- piecewise Bezier rebuilds: knot vectors, polynomial
** reproduction per segment, the rational circle, the Lagrange remainder
** bound on a helix, patches; and joint smoothing of their rows.
*/
#include "env.h"

#include <cmath>

#include "curves/n_bezier.h"
#include "curves/n_edge.h"
#include "curves/n_joint.h"

namespace {

// Derivative order 0 makes the evaluator write the point alone, so one element of room is enough.
vec3 at(const nurbs_curve &c, double t)
{
    vec3 out[1];
    nurbs_curve_eval(&c, t, 0, out);
    return out[0];
}

// Drops the weight without dividing by it, so it gives the true point only where w is 1 or the
// coordinates are already projected.
vec3 xyz(const nurbs_cp &p)
{
    return {p.x, p.y, p.z};
}

double factorial(int k)
{
    return k <= 1 ? 1.0 : k * factorial(k - 1);
}

}  // namespace

TEST(BezierInterp, KnotVectors)
{
    const double b[3] = {0, 1, 2};
    double       k[11];
    // Three boundaries make two cubic segments with 7 control points, hence 7 + 3 + 1 = 11 knots:
    // each end boundary four times, the inner one three times.
    knot_vector_bezier(b, 3, k, 3, 7);
    const double want[11] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(k[i], want[i]) << i;
    // Only the first two boundaries of b are used here: 4 control points and 8 knots, with no
    // inner knot.
    double k2[8];
    knot_vector_bezier(b, 2, k2, 3, 4);    /* one segment: the Bezier vector */
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(k2[i], i < 4 ? 0.0 : 1.0);
}

/* Segments of order k through samples of a polynomial of degree k - 1
** reproduce it; order 2 is the polyline itself. */
TEST(BezierInterp, PolynomialsReproduced)
{
    for (double size : SIZES)
        for (int k = 2; k <= 7; k++) {
            SCOPED_TRACE(testing::Message() << "size " << size << " order " << k);
            const int    m = 3;    /* two segments */
            const double bounds[m] = {0.0, 0.7, 2.0};
            // Neighbouring segments share their joint sample: order 4 with three boundaries gives
            // 3 * 2 + 1 = 7 points, not 8.
            int          n = (k - 1) * (m - 1) + 1;
            // Each coordinate mixes all powers of x up to k - 1 with different factors. The top
            // power gets 2.0 in z, so the degree really is k - 1 and a rebuild of lower degree
            // could not pass.
            auto         P = [&](double x) {
                double v = 1.0, a = 0, b = 0, c = 0;
                for (int d = 0; d < k; d++, v *= x)
                    a += v / (d + 1), b += (d & 1 ? -v : v) * 0.5, c += v * (d == k - 1 ? 2.0 : 0.1);
                return vec3{size * a, size * b, size * c};
            };
            std::vector<nurbs_cp> pts((size_t)n);
            // The joint sample is written twice, at index k - 1: last by the second segment with i
            // = 0, where x is exactly 0.7 and free of rounding.
            for (int s = 0; s < m - 1; s++)
                for (int i = 0; i < k; i++) {
                    double x = bounds[s] + (bounds[s + 1] - bounds[s]) * i / (k - 1);
                    vec3   q = P(x);
                    pts[(size_t)s * (k - 1) + i] = {q.x, q.y, q.z, 1.0};
                }
            nurbs_curve c;
            ASSERT_EQ(nurbs_bezier_interp(pts.data(), m, k, bounds, nullptr, &c, 0), 0);
            ASSERT_EQ(c.n, (uint32_t)n);
            EXPECT_EQ(c.t0, 0.0);
            EXPECT_EQ(c.t1, 2.0);
            /* the joint control point is the shared data point */
            EXPECT_LT(dist(xyz(c.cps[k - 1]), P(0.7)), 1e-13 * size * 8);
            // The allowed error is relative to the distance of the far end from the origin, since
            // the higher powers grow quickly towards x = 2.
            double scale = dist(P(2.0), vec3{0, 0, 0});
            for (int s = 0; s <= 100; s++) {
                // Steps of 0.02 cover both ends and, at s = 35, the joint at 0.7.
                double x = 2.0 * s / 100;
                ASSERT_LT(dist(at(c, x), P(x)), 1e-12 * scale) << x;
            }
            if (k == 2) {
                for (int i = 0; i < n; i++)
                    EXPECT_EQ(xyz(c.cps[i]).x, pts[i].x);
            }
            nurbs_curve_free(&c);
        }
}

/* Homogeneous samples of a rational quarter circle: the exact circle. */
TEST(BezierInterp, RationalCircleExact)
{
    for (double r : SIZES) {
        SCOPED_TRACE(r);
        // The middle weight of a quadratic quarter circle is the cosine of half its angle, cos 45
        // degrees.
        const double w = std::sqrt(0.5);
        /* the quadratic arcs' homogeneous curves at 0, 1/2, 1 */
        auto hom = [&](int quarter, double t) {
            double a0 = quarter * M_PI / 2;
            vec3   p0{r * std::cos(a0), r * std::sin(a0), 0};
            vec3   p2{r * std::cos(a0 + M_PI / 2), r * std::sin(a0 + M_PI / 2), 0};
            // The end radii are perpendicular, so their sum is the corner where the end tangents
            // meet: (r, 0) and (0, r) give (r, r).
            vec3   p1{p0.x + p2.x, p0.y + p2.y, 0};
            double b0 = (1 - t) * (1 - t), b1 = 2 * t * (1 - t) * w, b2 = t * t;
            // The coordinates stay multiplied by the weight. For r = 1 in the first quarter at t =
            // 1/2, x is 0.25 + 0.3536 = 0.6036 and the weight 0.8536; their quotient is 0.7071, on
            // the circle.
            return nurbs_cp{b0 * p0.x + b1 * p1.x + b2 * p2.x, b0 * p0.y + b1 * p1.y + b2 * p2.y, 0,
                            b0 + b1 + b2};
        };
        std::vector<nurbs_cp> pts;
        // Later quarters skip their first sample, which is the last of the quarter before: 3 + 3 *
        // 2 = 9 points for four segments of order 3.
        for (int q = 0; q < 4; q++)
            for (int i = (q ? 1 : 0); i < 3; i++)
                pts.push_back(hom(q, i / 2.0));
        const double bounds[5] = {0, 1, 2, 3, 4};
        nurbs_curve  c;
        ASSERT_EQ(nurbs_bezier_interp(pts.data(), 5, 3, bounds, nullptr, &c, BEZIER_RATIONAL), 0);
        EXPECT_TRUE(c.flags & NURBS_RATIONAL);
        // The samples went in homogeneous but the control points come back projected. That is why
        // the x of point 1 is compared with r below, and not with r * w.
        EXPECT_EQ(c.state & NURBS_HOMOGENEOUS, 0);
        EXPECT_NEAR(c.cps[1].w, w, 1e-15);
        EXPECT_NEAR(c.cps[1].x, r, 1e-14 * r);
        // Only the distance from the axis is checked, joints included, as a rational arc does not
        // run at constant angular speed.
        for (int s = 0; s <= 400; s++) {
            vec3 p = at(c, 4.0 * s / 400);
            ASSERT_NEAR(std::hypot(p.x, p.y), r, 1e-14 * r) << s;
        }
        nurbs_curve_free(&c);
    }
}

/* Segments of a helix stay within the Lagrange remainder bound. */
TEST(BezierInterp, HelixWithinLagrangeBound)
{
    for (double r : SIZES)
        for (int k : {3, 4, 6}) {
            SCOPED_TRACE(testing::Message() << "size " << r << " order " << k);
            const int    m = 9;
            // Each segment turns by dth radians and the helix climbs lead per radian, so the
            // height is linear in the angle.
            const double dth = 0.4, lead = 0.2 * r;
            int          n = (k - 1) * (m - 1) + 1;
            std::vector<double>   bounds((size_t)m);
            std::vector<nurbs_cp> pts((size_t)n);
            for (int s = 0; s < m; s++)
                bounds[s] = s;
            // Samples are evenly spaced in angle, k - 1 steps to a segment. Sample s * (k - 1)
            // falls on boundary s, which matches the integer bounds.
            for (int i = 0; i < n; i++) {
                double th = dth * i / (k - 1);
                pts[i] = {r * std::cos(th), r * std::sin(th), lead * th, 1.0};
            }
            nurbs_curve c;
            ASSERT_EQ(nurbs_bezier_interp(pts.data(), m, k, bounds.data(), nullptr, &c, 0), 0);
            for (int s = 0; s < m - 1; s++)
                for (int q = 0; q <= 50; q++) {
                    double x = q / 50.0, th = dth * (s + x);
                    // Product of the distances to the segment's samples, zero at each of them,
                    // where only the rounding allowance remains. Height is linear and adds no
                    // remainder, so x and y alone err, hence the sqrt(2). For k = 3 at x = 0.25
                    // the product is 0.25 * -0.25 * -0.75 = 0.0469 and the bound about 0.0007 r.
                    double w = 1.0;
                    for (int i = 0; i < k; i++)
                        w *= x - (double)i / (k - 1);
                    /* |d^k/dx^k| of each coordinate is at most r dth^k */
                    double bound = std::sqrt(2.0) * r * std::pow(dth, k) / factorial(k) * std::fabs(w);
                    vec3   h{r * std::cos(th), r * std::sin(th), lead * th};
                    ASSERT_LE(dist(at(c, s + x), h), bound + 1e-13 * r) << s << " " << x;
                }
            nurbs_curve_free(&c);
        }
}

/* Patches: du = dv = 1 is the bilinear grid; bicubic samples of a bicubic
** polynomial reproduce it; boundaries derived when none are given. */
TEST(BezierInterp, Patches)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        // No power of u or v goes above 3, so a bicubic patch can hold this exactly; the mixed
        // terms make the two directions depend on each other.
        auto F = [&](double u, double v) {
            return nurbs_cp{size * (u + 0.1 * u * u * v), size * (v - 0.2 * v * v * v * u),
                            size * (u * u * u - v * v + u * v), 1.0};
        };
        const int     mu = 3, mv = 2, du = 3, dv = 3;
        const int     nu = (mu - 1) * du + 1, nv = (mv - 1) * dv + 1;
        const double  bu[mu] = {0, 1, 2.5}, bv[mv] = {0, 2};
        std::vector<nurbs_cp> g((size_t)nu * nv);
        // Turns a grid index into its parameter: for u index 4, s = 1 and o = 1 give 1 + 1.5 / 3 =
        // 1.5. Indices on a boundary return early, which also keeps the last one from reading b
        // past its end.
        auto par = [](const double *b, int d, int i) {
            int s = i / d, o = i % d;
            if (o == 0)
                return b[s];
            return b[s] + (b[s + 1] - b[s]) * o / d;
        };
        // The net is stored with u running fastest, so v row j starts at j * nu.
        for (int j = 0; j < nv; j++)
            for (int i = 0; i < nu; i++)
                g[(size_t)j * nu + i] = F(par(bu, du, i), par(bv, dv, j));
        nurbs_surf s;
        ASSERT_EQ(nurbs_surf_bezier_interp(g.data(), mu, mv, du, dv, bu, bv, &s), 0);
        EXPECT_EQ(s.u_range[1], 2.5);
        EXPECT_EQ(s.v_range[1], 2.0);
        for (double u : {0.0, 0.3, 1.0, 1.7, 2.5})
            for (double v : {0.0, 0.5, 1.9, 2.0}) {
                vec3     got[1];
                nurbs_cp want = F(u, v);
                nurbs_surf_eval_derivs(&s, u, v, 0, got);
                EXPECT_LT(dist(got[0], xyz(want)), 1e-12 * size * 20) << u << " " << v;
            }
        nurbs_surf_free(&s);
        /* bilinear, boundaries from the grid's mean chords */
        std::vector<nurbs_cp> q = {{0, 0, 0, 1}, {size, 0, 0, 1}, {3 * size, 0, size, 1},
                                   {0, size, 0, 1}, {size, size, size, 1}, {3 * size, size, 0, 1}};
        ASSERT_EQ(nurbs_surf_bezier_interp(q.data(), 3, 2, 1, 1, nullptr, nullptr, &s), 0);
        // With one step per span the data points are themselves the control points.
        for (int i = 0; i < 6; i++)
            EXPECT_LT(nurbs_pt_dist(&s.net[i], &q[i]), 1e-15 * size);
        /* mean chords: (1 + sqrt 2)/2 and sqrt 5 along u, (1 + 2 sqrt 2)/3 along v */
        double first = (1 + std::sqrt(2.0)) / 2 * size;
        // Order 2 knots begin with two zeros, so index 2 is the inner boundary. The two rows have
        // first chords of size and sqrt(2) * size, which average to about 1.207 * size.
        EXPECT_NEAR(s.knots_u[2], first, 1e-15 * size);
        EXPECT_NEAR(s.u_range[1], first + std::sqrt(5.0) * size, 1e-14 * size);
        EXPECT_NEAR(s.v_range[1], (1 + 2 * std::sqrt(2.0)) / 3 * size, 1e-15 * size);
        nurbs_surf_free(&s);
    }
}

/* ---- joint smoothing ---- */

namespace {

/* A surface of order 4 along u with two spans meeting at a corner, rows
** n_v = 2; its net u fastest. */
nurbs_surf corner_surf(double size, int order)
{
    // Order 4 gives d = 3 and n = 7 columns, with the corner at column 3.
    int                   d = order - 1, n = 2 * d + 1;
    std::vector<nurbs_cp> g((size_t)n * 2);
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < n; i++) {
            double x = i <= d ? (double)i / d : 1.0 + 0.5 * (i - d) / d;
            double y = i <= d ? 0.0 : 0.8 * (i - d) / d;
            // Stops short of i = d, so the corner point itself is not displaced.
            if (i < d)
                y = 0.05 * std::sin(3.0 * i);    /* an uneven first span */
            g[(size_t)j * n + i] = {size * x, size * (y + 0.1 * i * i / (n * n)), size * j, 1.0};
        }
    // The spans along u are 1 and 2 wide on purpose of the checks: parallel and equal derivatives
    // then need different legs at the joint.
    const double bu[3] = {0, 1, 3}, bv[2] = {0, 1};
    nurbs_surf   s;
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function returning
    // void. The caller frees the surface.
    EXPECT_EQ(nurbs_surf_bezier_interp(g.data(), 3, 2, d, 1, bu, bv, &s), 0);
    return s;
}

}  // namespace

/* At the joint: the point stays, left and right derivatives are parallel
** (mode 0, handle lengths kept) or equal (mode 1). */
TEST(JointSmooth, TangentAtJoints)
{
    for (double size : SIZES)
        for (int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " mode " << mode);
            nurbs_surf s = corner_surf(size, 4), before;
            nurbs_surf_copy(&before, &s);
            // No joint list is passed, so the joint has to come from the surface's own knots: here
            // the one at u = 1, control point 3 of each row.
            ASSERT_EQ(nurbs_surf_smooth_joints(&s, 0, nullptr, mode), 0);
            for (uint32_t j = 0; j < s.n_v; j++) {
                const nurbs_cp *r = s.net + j * s.n_u, *r0 = before.net + j * s.n_u;
                EXPECT_EQ(nurbs_pt_dist(&r[3], &r0[3]), 0.0);
                // End derivative of a cubic Bezier segment: three times the leg, divided by the
                // span's width, which is 1 on the left and 2 on the right.
                vec3 left{3 * (r[3].x - r[2].x) / 1.0, 3 * (r[3].y - r[2].y), 3 * (r[3].z - r[2].z)};
                vec3 right{3 * (r[4].x - r[3].x) / 2.0, 3 * (r[4].y - r[3].y) / 2.0, 3 * (r[4].z - r[3].z) / 2.0};
                vec3 x;
                v3_cross(&x, &left, &right);
                // Relative to both lengths this is the sine of the angle between them. It is also
                // zero for opposite vectors, so the dot product below rules out a row that folds
                // back; z plays no part there, being constant along a row.
                EXPECT_LT(v3_len(&x), 1e-13 * v3_len(&left) * v3_len(&right));
                EXPECT_GT(left.x * right.x + left.y * right.y, 0.0);
                if (mode == 0) {
                    EXPECT_NEAR(nurbs_pt_dist(&r[2], &r[3]), nurbs_pt_dist(&r0[2], &r0[3]), 1e-14 * size);
                    EXPECT_NEAR(nurbs_pt_dist(&r[4], &r[3]), nurbs_pt_dist(&r0[4], &r0[3]), 1e-14 * size);
                } else {
                    // Equal derivatives over widths 1 and 2 mean that the right leg ends up twice
                    // as long as the left.
                    EXPECT_LT(dist(left, right), 1e-13 * v3_len(&left));
                }
                // Only the two neighbours of the joint, columns 2 and 4, may move.
                for (int i : {0, 1, 5, 6})
                    EXPECT_EQ(nurbs_pt_dist(&r[i], &r0[i]), 0.0) << i;
            }
            nurbs_surf_free(&s);
            nurbs_surf_free(&before);
        }
}

/* Mode 4: a straight leg before the joint stays straight; columns (dir 1)
** smoothed through the transpose. */
TEST(JointSmooth, KeepStraightAndColumns)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_cp row[7] = {{0, 0, 0, 1}, {size, 0, 0, 1}, {2 * size, 0, 0, 1}, {3 * size, 0, 0, 1},
                           {3 * size, 1 * size, 0, 1}, {4 * size, 2 * size, 0, 1}, {4 * size, 3 * size, 0, 1}};
        nurbs_cp keep[7];
        std::copy(row, row + 7, keep);
        // The points are two before the joint, the joint itself and two after it, followed by the
        // two span widths and an angle of 2 degrees in radians. The leg into the joint runs along
        // x; the one leaving it goes straight up with length size, so turned onto x it ends at 4 *
        // size.
        joint_smooth(&row[1], &row[2], &row[3], &row[4], &row[5], 1.0, 1.0, JOINT_KEEP_STRAIGHT,
                     2.0 * M_PI / 180);
        EXPECT_LT(nurbs_pt_dist(&row[2], &keep[2]), 1e-15 * size);    /* incoming leg kept */
        EXPECT_NEAR(row[4].y, 0.0, 1e-15 * size);                      /* outgoing turned onto it */
        EXPECT_NEAR(row[4].x, 4 * size, 1e-14 * size);
        /* the same rows as columns */
        nurbs_surf s = corner_surf(size, 4), t;
        nurbs_surf_copy(&t, &s);
        // Transposing puts the joint along v, so t takes the direction 1 path; transposing back
        // lines its net up with s for a comparison that allows no rounding difference.
        ASSERT_EQ(nurbs_surf_transpose(&t), 0);
        ASSERT_EQ(nurbs_surf_smooth_joints(&s, 0, nullptr, 1), 0);
        ASSERT_EQ(nurbs_surf_smooth_joints(&t, 1, nullptr, 1), 0);
        ASSERT_EQ(nurbs_surf_transpose(&t), 0);
        for (uint32_t i = 0; i < s.n_u * s.n_v; i++)
            EXPECT_EQ(nurbs_pt_dist(&s.net[i], &t.net[i]), 0.0) << i;
        nurbs_surf_free(&s);
        nurbs_surf_free(&t);
    }
}

/* One span, rows of order 2 and 3, and listed joints beyond the row leave
** the net as it was; joint lists from knot multiplicities. */
TEST(JointSmooth, UntouchedRowsAndJointLists)
{
    for (int order : {2, 3}) {
        SCOPED_TRACE(order);
        // These orders give rows of 3 and 5 control points, with the corner at column 1 or 2.
        nurbs_surf s = corner_surf(1.0, order), before;
        nurbs_surf_copy(&before, &s);
        ASSERT_EQ(nurbs_surf_smooth_joints(&s, 0, nullptr, 1), 0);
        for (uint32_t i = 0; i < s.n_u * s.n_v; i++)
            EXPECT_EQ(nurbs_pt_dist(&s.net[i], &before.net[i]), 0.0) << i;
        nurbs_surf_free(&s);
        nurbs_surf_free(&before);
    }
    nurbs_surf s = corner_surf(1.0, 4), before;
    nurbs_surf_copy(&before, &s);
    // Joint indices number the distinct knot values from 0, as the checks at the end show. This
    // row has just three, 0 to 2, so joints 3 and 5 both lie past it.
    joint_rec  far[2] = {{5, 9.0, 8.0, 10.0}, {3, 4.0, 3.0, 5.0}};
    joint_list list{far, 2};
    ASSERT_EQ(nurbs_surf_smooth_joints(&s, 0, &list, 1), 0);
    for (uint32_t i = 0; i < s.n_u * s.n_v; i++)
        EXPECT_EQ(nurbs_pt_dist(&s.net[i], &before.net[i]), 0.0) << i;
    /* the one-span direction v is returned unchanged */
    ASSERT_EQ(nurbs_surf_smooth_joints(&s, 1, nullptr, 1), 0);
    for (uint32_t i = 0; i < s.n_u * s.n_v; i++)
        EXPECT_EQ(nurbs_pt_dist(&s.net[i], &before.net[i]), 0.0) << i;
    nurbs_surf_free(&s);
    nurbs_surf_free(&before);
    const double k4[] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3};
    joint_list   l;
    // Both inner knots appear three times, the full multiplicity for order 4, and neither is
    // listed.
    ASSERT_EQ(joint_list_build(k4, 14, 4, 2, &l, 0.0), 0);
    EXPECT_EQ(l.count, 0u);
    // Inner knots 1 (once) and 2.5 (twice) are listed, while 2 (three times) is left out.
    const double k5[] = {0, 0, 0, 0, 1, 2, 2, 2, 2.5, 2.5, 3, 3, 3, 3};
    ASSERT_EQ(joint_list_build(k5, 14, 4, 2, &l, 0.0), 0);
    ASSERT_EQ(l.count, 2u);
    // The unary plus passes a copy of the value, as EXPECT_EQ takes its arguments by reference.
    EXPECT_EQ(+l.recs[0].index, 1u);
    EXPECT_EQ(+l.recs[0].t_prev, 0.0);
    // The neighbour is the next distinct knot value, even though 2 has no record of its own.
    EXPECT_EQ(+l.recs[0].t_next, 2.0);
    // Knot 2 still uses up number 2, so 2.5 gets index 3.
    EXPECT_EQ(+l.recs[1].index, 3u);
    EXPECT_EQ(+l.recs[1].t, 2.5);
}
