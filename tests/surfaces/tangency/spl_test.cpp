/*
** spl_test.cpp -- a NURBS curve turned back into a Hermite spline: node per
** distinct knot, segments that start and end with the curve's points and
** one-sided derivatives, the scales of a smooth curve.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curves/n_util.h"
#include "curves/spl.h"
#include "framework/mem.h"
#include "surfaces/tangency/fix.h"

namespace {

void curve_with(nurbs_curve *c, const std::vector<vec3> &pts, const std::vector<double> &knots,
                double size)
{
    nurbs_curve_init(c);
    nurbs_curve_alloc(c, (uint32_t)pts.size(), 4);
    c->order = 4;
    c->n     = (uint32_t)pts.size();
    for (size_t i = 0; i < knots.size(); i++)
        c->knots[i] = knots[i];
    c->t0 = knots[3];
    c->t1 = knots[c->n];
    for (size_t i = 0; i < pts.size(); i++)
        c->cps[i] = nurbs_cp{pts[i].x * size, pts[i].y * size, pts[i].z * size, 1.0};
}

/* Segment i of the spline at local s (the Hermite form written out). */
vec3 herm(const spl_node_rec *nd, int i, double s)
{
    double h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s;
    double h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
    const spl_node_rec &a = nd[i], &b = nd[i + 1];
    double h = a.h;
    return vec3{h00 * a.p[0] + h10 * a.t[0] * h + h01 * b.p[0] + h11 * b.t[0] * h,
                h00 * a.p[1] + h10 * a.t[1] * h + h01 * b.p[1] + h11 * b.t[1] * h,
                h00 * a.p[2] + h10 * a.t[2] * h + h01 * b.p[2] + h11 * b.t[2] * h};
}

vec3 at(const nurbs_curve *c, double t, int d)
{
    vec3 r[2];
    (void)nurbs_curve_eval(c, t, d, r);
    return r[d];
}

TEST(SplFromNurbs, OneSpanIsTheCurve)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_curve c;
        curve_with(&c, {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 0}}, {2, 2, 2, 2, 5, 5, 5, 5}, size);
        spl_header    hd;
        spl_node_rec *nd = nullptr;
        ASSERT_EQ(spl_from_nurbs(&c, &hd, &nd), 0);
        EXPECT_EQ(hd.n, 2);
        double t0 = hd.t0, t1 = hd.t1;   /* packed: read by value */
        EXPECT_EQ(t0, 0.0);
        EXPECT_EQ(t1, 1.0);
        EXPECT_EQ(hd.flags, 0);
        /* a cubic: the Hermite segment is the curve itself */
        for (int k = 0; k <= 20; k++) {
            vec3 p = herm(nd, 0, k / 20.0), q = at(&c, 2 + 3 * k / 20.0, 0);
            EXPECT_LE(v3_dist(&p, &q), 1e-12 * size) << k;
        }
        efree_any(nd);
        nurbs_curve_free(&c);
    }
}

/* A triple knot at 1: a corner. Node 1 keeps the left direction for both
** segments; the second segment starts with the right derivative's length. */
TEST(SplFromNurbs, CornerKeepsTheLeftDirection)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_curve c;
        curve_with(&c, {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}, {3, -2, 0}, {4, -3, 1}, {5, -3, 0}},
                   {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}, size);
        spl_header    hd;
        spl_node_rec *nd = nullptr;
        ASSERT_EQ(spl_from_nurbs(&c, &hd, &nd), 0);
        ASSERT_EQ(hd.n, 3);
        double t1 = hd.t1;
        EXPECT_EQ(t1, 2.0);
        vec3 left = at(&c, 1.0 - 1e-9, 1), right = at(&c, 1.0 + 1e-9, 1);
        vec3 T = {nd[1].t[0], nd[1].t[1], nd[1].t[2]};
        EXPECT_LE(v3_sin_angle(&T, &left), 1e-6);
        EXPECT_GT(v3_dot(&T, &left), 0.0);
        /* segment 0 ends with the left derivative, segment 1 starts with
        ** the right derivative's length along the left direction */
        EXPECT_NEAR(v3_len(&T) * nd[0].h, v3_len(&left), 1e-6 * size);
        EXPECT_NEAR(v3_len(&T) * nd[1].h, v3_len(&right), 1e-6 * size);
        vec3 p = herm(nd, 1, 0.0), q = at(&c, 1.0, 0), e = herm(nd, 1, 1.0), f = at(&c, 2.0, 0);
        EXPECT_LE(v3_dist(&p, &q), 1e-12 * size);
        EXPECT_LE(v3_dist(&e, &f), 1e-12 * size);
        efree_any(nd);
        nurbs_curve_free(&c);
    }
}

/* A C1 curve with distinct knots 0, 1, 2, 3: every scale is 1 and the
** spline reproduces it (cubic pieces). */
TEST(SplFromNurbs, SmoothCurveUnitScales)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_curve c;
        curve_with(&c, {{0, 0, 0}, {1, 1, 0}, {2, -1, 1}, {3, 1, 0}, {4, 0, 2}, {5, 1, 1}},
                   {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, size);
        spl_header    hd;
        spl_node_rec *nd = nullptr;
        ASSERT_EQ(spl_from_nurbs(&c, &hd, &nd), 0);
        ASSERT_EQ(hd.n, 4);
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(nd[i].h, 1.0, 1e-6) << i;
        for (int i = 0; i < 3; i++)
            for (int k = 0; k <= 10; k++) {
                vec3 p = herm(nd, i, k / 10.0), q = at(&c, i + k / 10.0, 0);
                EXPECT_LE(v3_dist(&p, &q), 1e-6 * size) << i << " " << k;
            }
        efree_any(nd);
        nurbs_curve_free(&c);
    }
}

}  // namespace
