/*
** knots_test.cpp -- curves and nets on control points: the three knot
** placements against the worked examples, the order lowered to the point
** count, and the surface's knots, range and attributes.
*/
#include "env.h"

#include <cmath>

#include "curves/knot_place.h"

namespace {

/* Settings restored after each test. */
class KnotPlace : public ::testing::Test {
protected:
    void TearDown() override
    {
        spl_order = 4, spl_knot_method = 1, spl_show_polygon = 0;
        srf_order_u = srf_order_v = 4;
        srf_knot_method_u = srf_knot_method_v = 0;
    }
};

std::vector<double> curve_knots(int order, int method, const std::vector<vec3> &p,
                                nurbs_curve *keep = nullptr)
{
    spl_order = order, spl_knot_method = method;
    nurbs_curve c;
    nurbs_curve_init(&c);
    nurbs_curve_alloc(&c, (uint32_t)p.size(), (uint32_t)order);
    nurbs_curve_on_points(&c, (int)p.size(), p.data());
    std::vector<double> k(c.knots, c.knots + c.order + c.n);
    if (keep)
        *keep = c;
    else
        nurbs_curve_free(&c);
    return k;
}

std::vector<vec3> on_x(std::initializer_list<double> xs, double size)
{
    std::vector<vec3> p;
    for (double x : xs)
        p.push_back({x * size, 0, 0});
    return p;
}

}  // namespace

/* The worked knot vectors; lengths scale with the points, counts do not. */
TEST_F(KnotPlace, WorkedVectors)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        struct { int id, order, method; std::vector<vec3> pts; std::vector<double> want; double scale; } cases[] = {
            {1, 4, 0, on_x({0, 1, 2, 3, 4, 5}, size), {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, 1},
            {2, 4, 2, on_x({0, 1, 2, 3}, size), {0, 0, 0, 0, 1, 1, 1, 1}, 1},
            {3, 4, 2, on_x({0, 1, 2, 3, 4, 5}, size), {0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, 1},
            {4, 6, 0, on_x({0, 1, 2}, size), {0, 0, 0, 1, 1, 1}, 1},      /* order lowered to 3 */
            /* order 2 averaged: the cumulative leg lengths */
            {5, 2, 1, on_x({0, 1, 3, 6, 10}, size), {0, 0, 1, 3, 6, 10, 10}, size},
            /* order 4 averaged over legs 1, 2, 3, 4: end weights 2 and 2
            ** (the uniform cubic over 0..4 at x = 0, 1, 2, 3, 4 passes 0, 2, 4) */
            {6, 4, 1, on_x({0, 1, 3, 6, 10}, size), {0, 0, 0, 0, 4, 10, 10, 10, 10}, size},
            /* order 4 averaged, 8 points, legs of 1: end weights 23/12,
            ** 13/12, 13/12 from the uniform cubic over seven points, the
            ** end zone taking them from the last down */
            {7, 4, 1, on_x({0, 1, 2, 3, 4, 5, 6, 7}, size),
             {0, 0, 0, 0, 23.0 / 12, 36.0 / 12, 49.0 / 12, 62.0 / 12, 75.0 / 12, 75.0 / 12, 75.0 / 12, 75.0 / 12}, size},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.id);
            std::vector<double> got = curve_knots(c.order, c.method, c.pts);
            ASSERT_EQ(got.size(), c.want.size());
            for (size_t i = 0; i < got.size(); i++)
                EXPECT_NEAR(got[i], c.want[i] * c.scale, 1e-14 * c.scale * 10) << i;
        }
    }
    double *w = knot_end_weights(4);
    EXPECT_NEAR(w[0], 23.0 / 12, 1e-14);
    EXPECT_NEAR(w[1], 13.0 / 12, 1e-14);
    EXPECT_NEAR(w[2], 13.0 / 12, 1e-14);
}

/* A single span over more points than the order is the Bezier curve of the
** first k points; range and flags follow the settings. */
TEST_F(KnotPlace, SingleSpanIsFirstBezier)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        std::vector<vec3> p = {{0, 0, 0}, {size, 2 * size, 0}, {3 * size, 2 * size, size},
                               {4 * size, 0, 0}, {9 * size, 9 * size, 9 * size}, {-size, 0, 0}};
        spl_show_polygon = 1;
        nurbs_curve c;
        curve_knots(4, 2, p, &c);
        EXPECT_EQ(c.flags, NURBS_SHOW_NET);
        EXPECT_EQ(c.t0, 0.0);
        EXPECT_EQ(c.t1, 1.0);
        for (double t : {0.0, 0.2, 0.5, 0.9}) {
            vec3 got[1];
            nurbs_curve_eval(&c, t, 0, got);
            double b[4] = {(1 - t) * (1 - t) * (1 - t), 3 * t * (1 - t) * (1 - t), 3 * t * t * (1 - t), t * t * t};
            vec3   want{0, 0, 0};
            for (int k = 0; k < 4; k++)
                want = {want.x + b[k] * p[k].x, want.y + b[k] * p[k].y, want.z + b[k] * p[k].z};
            EXPECT_LT(dist(got[0], want), 1e-14 * size) << t;
        }
        nurbs_curve_free(&c);
    }
}

/* A net: uniform in both directions whatever its points, or averaged along
** the direction asked, reading the net v fastest. */
TEST_F(KnotPlace, NetKnotsRangeAndAttributes)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        srf_knot_method_u = 0;
        /* 3 lines along u of 5 points (n_u 5, n_v 3), legs along u 1, 2, 3, 4
        ** on every line, legs along v 1 and 2 */
        const int  nu = 5, nv = 3;
        double     xs[5] = {0, 1, 3, 6, 10}, ys[3] = {0, 1, 3};
        nurbs_surf s;
        nurbs_surf_init(&s);
        nurbs_surf_alloc(&s, nu, nv, 4, 4);
        s.n_u = nu, s.n_v = nv;
        for (int i = 0; i < nu; i++)
            for (int j = 0; j < nv; j++)
                s.net[i * nv + j] = {xs[i] * size, ys[j] * size, 0, 1};
        nurbs_surf_on_net(&s);
        EXPECT_EQ(s.order_u, 4u);
        EXPECT_EQ(s.order_v, 3u);
        double u_uniform[9] = {0, 0, 0, 0, 1, 2, 2, 2, 2}, v_uniform[6] = {0, 0, 0, 1, 1, 1};
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(s.knots_u[i], u_uniform[i]);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(s.knots_v[i], v_uniform[i]);
        EXPECT_EQ(s.attr_w[2], 16);
        EXPECT_EQ(s.u_range[1], 2.0);
        srf_knot_method_u = 1;
        nurbs_surf_on_net(&s);
        double u_avg[9] = {0, 0, 0, 0, 4, 10, 10, 10, 10};
        for (int i = 0; i < 9; i++)
            EXPECT_NEAR(s.knots_u[i], u_avg[i] * size, 1e-13 * size) << i;
        EXPECT_NEAR(s.u_range[1], 10 * size, 1e-13 * size);
        nurbs_surf_free(&s);
    }
}
