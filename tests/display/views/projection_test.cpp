/*
** projection_test.cpp -- the view transforms against an independent
** double-precision computation: random views, points and aspects; the
** cached inverse; world and view-local coordinates; the standard views;
** inversion of singular and nearly singular matrices.
*/
#include <cmath>
#include <cstring>
#include <random>

#include "display/math_consts.h"
#include "display/view_cmd.h"
#include "views.h"

namespace {

double rel_err(double got, double want, double scale) { return std::fabs(got - want) / scale; }

vec3 rnd_unit(std::mt19937 &g)
{
    std::normal_distribution<double> n(0.0, 1.0);
    vec3 v = {n(g), n(g), n(g)};
    v3_unit(&v);
    return v;
}

}  // namespace

/* Random views (rotations from two directions, scales 1e-3 to 1e3, centres,
** offsets, aspects) and random points: the three projections agree with the
** oracle to single precision, relative to the size of the screen values. */
TEST_F(Views, ProjectionMatchesTheFieldsInDoublePrecision)
{
    std::mt19937 g(15);
    std::uniform_real_distribution<double> u(-1.0, 1.0), lg(-3.0, 3.0);
    int worst_case = -1;
    double worst = 0.0;
    for (int k = 0; k < 400; k++) {
        view_rec v;
        std::memset(&v, 0, sizeof v);
        vec3 x = rnd_unit(g), y = rnd_unit(g);
        if (!view_from_dirs(&v, &x, &y))
            continue;
        v.zoom = (float)std::pow(10.0, lg(g));
        float c[3] = {(float)(100 * u(g)), (float)(100 * u(g)), (float)(100 * u(g))};
        std::memcpy(v.centre, c, sizeof c);
        v.off_x = (float)(400 + 400 * u(g));
        v.off_y = (float)(300 + 300 * u(g));
        double fx = 1.0 + 40.0 * (u(g) + 1.0), fy = fx * (0.8 + 0.2 * (u(g) + 1.0));
        view_build_projection(&v, fx, fy);
        float m[16];
        std::memcpy(m, v.proj, sizeof m);
        for (int i = 0; i < 20; i++) {
            vec3 p = {200 * u(g), 200 * u(g), 200 * u(g)};
            double want[3], d[3];
            oracle_project(&v, fx, fy, &p, want);
            float f[3], f2[2], pf[3] = {(float)p.x, (float)p.y, (float)p.z};
            view_project_d(&p, d, m);
            view_project(&p, f, m);
            view_project_f2d(pf, f2, m);
            /* the size the float arithmetic works at: the screen value and
               the terms that made it */
            double scale = 1.0 + std::fabs(v.zoom) * std::max(fx, fy) * (v3_len(&p) + 200.0) +
                           std::fabs(v.off_x) + std::fabs(v.off_y);
            double e = 0.0;
            for (int j = 0; j < 2; j++) {
                e = std::max(e, rel_err(d[j], want[j], scale));
                e = std::max(e, rel_err(f[j], want[j], scale));
                e = std::max(e, rel_err(f2[j], want[j], scale));
            }
            e = std::max(e, rel_err(d[2], want[2], 1.0 + v3_len(&p) + 200.0));
            if (e > worst) {
                worst = e;
                worst_case = k;
            }
        }
    }
    EXPECT_LT(worst, 4e-6) << "view " << worst_case;
}

/* A screen point taken back through the cached inverse projects to itself;
** world to view-local and back is the identity. */
TEST_F(Views, InverseAndLocalCoordinatesRoundTrip)
{
    std::mt19937 g(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0), lg(-2.0, 2.0);
    for (int k = 0; k < 100; k++) {
        SCOPED_TRACE(k);
        view_rec *v = view_current();
        vec3 x = rnd_unit(g), y = rnd_unit(g);
        ASSERT_EQ(view_from_dirs(v, &x, &y), 1);
        double t[3] = {50 * u(g), 50 * u(g), 50 * u(g)};
        std::memcpy(v->trans, t, sizeof t);
        v->zoom = (float)std::pow(10.0, lg(g));
        view_update(v);
        const float *inv = view_inverse_ensure();
        float m[16];
        std::memcpy(m, v->proj, sizeof m);
        float s[3] = {(float)(400 + 300 * u(g)), (float)(300 + 200 * u(g)), (float)(10 * u(g))};
        float w[3], back[3];
        view_project_f(s, w, inv);
        view_project_f(w, back, m);
        for (int j = 0; j < 2; j++)
            EXPECT_NEAR(back[j], s[j], 2e-3 * (1.0 + std::fabs(s[j])));
        vec3 p = {100 * u(g), 100 * u(g), 100 * u(g)}, l, p2;
        view_world_to_local(&p, &l, v);
        view_local_to_world(&l, &p2, v);
        EXPECT_NEAR(v3_dist(&p, &p2), 0.0, 1e-9);
    }
}

/* The standard views: orthonormal rotations (7 and 8 included), the worked
** example of view 1, and rotating about axis 2 by pi/2 twice equals pi. */
TEST_F(Views, StandardViewsAndRotations)
{
    for (int n = 1; n <= 8; n++) {
        SCOPED_TRACE(n);
        double r[9];
        view_standard_rot(n, r);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                double dot = r[i] * r[j] + r[3 + i] * r[3 + j] + r[6 + i] * r[6 + j];
                EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
            }
        double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                     r[2] * (r[3] * r[7] - r[4] * r[6]);
        EXPECT_NEAR(det, 1.0, 1e-12);
    }
    const double fx = 36.0, fy = 30.0, ox = 15.0, oy = 500.0;
    view_rec v = make_view(1, 1.0, ox, oy, fx, fy);
    vec3 p = {1, 2, 3};
    float s[3], m[16];
    std::memcpy(m, v.proj, sizeof m);
    view_project(&p, s, m);
    EXPECT_FLOAT_EQ(s[0], (float)(fx + ox));
    EXPECT_FLOAT_EQ(s[1], (float)(-2 * fy + oy));
    EXPECT_FLOAT_EQ(s[2], 3.0f);

    double a[9], b[9];
    view_standard_rot(7, a);
    std::memcpy(b, a, sizeof a);
    view_rot_about_axis(a, 2, m_pi_2);
    view_rot_about_axis(a, 2, m_pi_2);
    view_rot_about_axis(b, 2, m_pi);
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(a[i], b[i], 1e-12);
}

/* Inversion: a pivot of at most 1e-8 is combined with its raw element as
** factor; a zero pivot is refused instead of dividing by zero; a zoom of 0
** is raised to the smallest scale, so the projection stays invertible. */
TEST_F(Views, InversionRefusesSingularMatrices)
{
    float id[16], out[16];
    mx4f_identity(id);
    float z[16];
    std::memcpy(z, id, sizeof z);
    z[5] = 0.0f;                                   // a zero row: singular
    EXPECT_EQ(mx4f_invert(z, out), -1);
    /* diag(2, 1e-9, 1, 1) with 4 above the small pivot: the raw element is
       the factor, so row 0 loses 4 x row 1 (not 4e9 x row 1) */
    float t[16];
    std::memcpy(t, id, sizeof t);
    t[0] = 2.0f;
    t[5] = 1e-9f;
    t[1] = 4.0f;
    ASSERT_EQ(mx4f_invert(t, out), 0);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], -2.0f);
    EXPECT_FLOAT_EQ(out[5], 1e9f);
    view_rec v = make_view(1, 0.0, 0, 0);
    EXPECT_FLOAT_EQ(v.zoom, VIEW_ZOOM_MIN);
    float m[16];
    std::memcpy(m, v.proj, sizeof m);
    EXPECT_EQ(mx4f_invert(m, out), 0);
    for (float f : out)
        EXPECT_TRUE(std::isfinite(f));
}

/* view_from_dirs refuses directions within 0.1 degree and leaves the view. */
TEST_F(Views, ParallelDirectionsLeaveTheViewUnchanged)
{
    view_rec v = make_view(7, 2.0, 10, 20), keep = v;
    vec3 x = {1, 0, 0}, y = {1, std::tan(0.05 * m_pi / 180.0), 0};
    EXPECT_EQ(view_from_dirs(&v, &x, &y), 0);
    EXPECT_EQ(std::memcmp(&v, &keep, sizeof v), 0);
    y = {1, std::tan(0.2 * m_pi / 180.0), 0};
    EXPECT_EQ(view_from_dirs(&v, &x, &y), 1);
}
