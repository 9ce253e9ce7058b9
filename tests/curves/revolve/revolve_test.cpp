/*
** revolve_test.cpp -- surfaces of revolution against closed forms: every
** sample is its profile point turned about the axis by an angle of v
** alone, the knots and pieces of the turn, spheres, cylinders and cones,
** and the angle-range rule.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "curves/n_revolve.h"
#include "curves/n_util.h"
#include "curves/nurbs_gen.h"
#include "exchange/conic.h"

static const double sizes[] = {1e-3, 1.0, 1e3};
static const double PI = 3.14159265358979323846;

static vec3 surf_at(const nurbs_surf *s, double u, double v)
{
    vec3 out[1];
    EXPECT_EQ(nurbs_surf_eval_derivs(s, u, v, 0, out), 0);
    return out[0];
}

/* p turned by angle about the axis through a along unit d. */
static vec3 turn(const vec3 &p, const vec3 &a, const vec3 &d, double angle)
{
    vec3 r{p.x - a.x, p.y - a.y, p.z - a.z}, x;
    v3_cross(&x, &d, &r);
    double c = std::cos(angle), s = std::sin(angle), k = v3_dot(&d, &r) * (1 - c);
    return {a.x + r.x * c + x.x * s + d.x * k, a.y + r.y * c + x.y * s + d.y * k,
            a.z + r.z * c + x.z * s + d.z * k};
}

static double dist(const vec3 &a, const vec3 &b) { return v3_dist(&a, &b); }

TEST(Revolve, AngleRange)
{
    const double d = PI / 180;
    struct {
        int    n;
        double a, b, want_a, want_b;
    } cases[] = {
        {1, 350 * d, 10 * d, 350 * d, 370 * d},
        {2, 3 * PI / 2, PI / 2, 3 * PI / 2, 5 * PI / 2},
        {3, 0, 2 * PI, 0, 2 * PI},
        {4, -PI / 2, PI / 2, 3 * PI / 2, 5 * PI / 2},
        {5, 4 * PI, 5 * PI, 2 * PI, 3 * PI},     /* whole turns only while outside */
        {6, -0.5e-4, 2 * PI + 0.5e-4, -0.5e-4, 2 * PI + 0.5e-4},
        {7, 1e6 * PI + 1, 1e6 * PI + 2, 1, 2},
        {8, 1, 1, 1, 1},
        /* a full turn from anywhere: one turn, not an empty range */
        {9, 1, 1 + 2 * PI, 1, 1 + 2 * PI},
        {10, -3, 2 * PI - 3, 2 * PI - 3, 4 * PI - 3},
        {11, 7, 7 + 2 * PI, 7 - 2 * PI, 7},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        double a = c.a, b = c.b;
        angle_range_normalise(&a, &b);
        EXPECT_NEAR(a, c.want_a, 1e-9);
        EXPECT_NEAR(b, c.want_b, 1e-9);
    }
}

/* Pieces and knots of the turn, and the refusals. */
TEST(Revolve, KnotsAndRefusals)
{
    nurbs_curve line;
    nurbs_curve_init(&line);
    nurbs_curve_alloc(&line, 2, 2);
    line.order = 2, line.n = 2, line.t0 = 0, line.t1 = 1, line.flags = 0, line.state = 0;
    double k2[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++)
        line.knots[i] = k2[i];
    line.cps[0] = {1, 0, 0, 1};
    line.cps[1] = {1, 0, 1, 1};
    vec3 a{0, 0, 0}, z{0, 0, 1};
    struct {
        int    n;
        double a0, a1;
        int    pieces;
        double start;
    } cases[] = {
        {1, 0, 2 * PI, 4, 0},
        {2, 3 * PI / 2, PI / 2, 2, 3 * PI / 2},
        {3, 0, PI / 2, 1, 0},
        {4, 0, PI / 2 + 1e-4, 2, 0},
        {5, 0, PI, 2, 0},
        {6, 0, 1.5 * PI, 3, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        nurbs_surf s;
        nurbs_surf_init(&s);
        ASSERT_EQ(nurbs_surf_revolve(&line, &a, &z, c.a0, c.a1, &s), 0);
        EXPECT_EQ(s.order_v, 3u);
        EXPECT_EQ(s.n_v, 2u * c.pieces + 1);
        EXPECT_EQ(s.u_lines, 5);
        EXPECT_EQ(s.flags & NURBS_RATIONAL, NURBS_RATIONAL);
        double a1 = c.a1, a0 = c.a0;
        angle_range_normalise(&a0, &a1);
        double theta = (a1 - a0) / c.pieces;
        EXPECT_NEAR(s.v_range[0], c.start, 1e-15);
        std::vector<double> want(3, c.start);
        for (int j = 1; j < c.pieces; j++)
            want.insert(want.end(), 2, c.start + j * theta);
        want.insert(want.end(), 3, a1);
        ASSERT_EQ(want.size(), (size_t)s.n_v + 3);
        for (size_t i = 0; i < want.size(); i++)
            EXPECT_NEAR(s.knots_v[i], want[i], 1e-14) << i;
        nurbs_surf_free(&s);
    }
    /* empty range and a short axis: refused, the surface untouched */
    nurbs_surf s;
    nurbs_surf_init(&s);
    s.n_u = 99;
    EXPECT_EQ(nurbs_surf_revolve(&line, &a, &z, 1.0, 1.0, &s), -1);
    vec3 tiny{0, 0, 1e-9};
    EXPECT_EQ(nurbs_surf_revolve(&line, &a, &z, 0.0, 1.0, &s) == 0, true);
    nurbs_surf_free(&s);
    nurbs_surf_init(&s);
    s.n_u = 99;
    EXPECT_EQ(nurbs_surf_revolve(&line, &a, &tiny, 0.0, 1.0, &s), -1);
    EXPECT_EQ(s.n_u, 99u);
    nurbs_curve_free(&line);
}

/* Random profiles (orders 2 to 5, rational or not, points on the axis),
** axes and ranges: every sample is the profile point turned by an angle
** of v alone; a0 at the start and a0 + j theta at inner knot j. */
TEST(Revolve, SamplesAreTurnedProfilePoints)
{
    std::mt19937                           rng(1447);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (double sz : sizes)
        for (int trial = 0; trial < 24; trial++) {
            SCOPED_TRACE(testing::Message() << "size " << sz << " trial " << trial);
            gen_opts    o{2 + trial % 4, 6 + trial % 3, trial % 2, 1, 0.0, 1.0 + trial};
            nurbs_curve prof;
            gen_curve(rng, o, &prof);
            vec3 a{uni(rng) * 5, uni(rng) * 5, uni(rng) * 5}, d{uni(rng), uni(rng), uni(rng)};
            double dl = v3_len(&d);
            vec3   du{d.x / dl, d.y / dl, d.z / dl};
            for (uint32_t i = 0; i < prof.n; i++) {
                prof.cps[i].x *= sz, prof.cps[i].y *= sz, prof.cps[i].z *= sz;
                if (i == 0 || (trial % 3 == 0 && i == prof.n - 1)) {
                    /* on the axis */
                    double t = uni(rng) * 10;
                    prof.cps[i].x = (a.x + du.x * t) * sz, prof.cps[i].y = (a.y + du.y * t) * sz;
                    prof.cps[i].z = (a.z + du.z * t) * sz;
                }
            }
            a = {a.x * sz, a.y * sz, a.z * sz};
            /* every fifth a full turn, from anywhere */
            double a0 = uni(rng) * 8, a1 = trial % 5 == 0 ? a0 + 2 * PI : uni(rng) * 8;
            nurbs_surf s;
            nurbs_surf_init(&s);
            int rc = nurbs_surf_revolve(&prof, &a, &d, a0, a1, &s);
            ASSERT_EQ(rc, 0);
            double n0 = a0, n1 = a1;
            angle_range_normalise(&n0, &n1);
            double tol = 1e-12 * 30 * sz;
            /* a point on the profile off the axis fixes the angle of each v */
            vec3 ref_p;
            ASSERT_EQ(nurbs_curve_eval(&prof, 0.5 * (prof.t0 + prof.t1), 0, &ref_p), 0);
            uint32_t k = (s.n_v - 1) / 2;
            for (int j = 0; j <= 30; j++) {
                double v = s.v_range[0] + (s.v_range[1] - s.v_range[0]) * j / 30;
                /* the angle of v from the reference point */
                vec3   q = surf_at(&s, 0.5 * (prof.t0 + prof.t1), v);
                vec3   r0{ref_p.x - a.x, ref_p.y - a.y, ref_p.z - a.z};
                vec3   r1{q.x - a.x, q.y - a.y, q.z - a.z}, x;
                v3_add_scaled(&r0, &r0, &du, -v3_dot(&r0, &du));
                v3_add_scaled(&r1, &r1, &du, -v3_dot(&r1, &du));
                v3_cross(&x, &r0, &r1);
                double ang = std::atan2(v3_dot(&x, &du), v3_dot(&r0, &r1));
                for (int i = 0; i <= 12; i++) {
                    double u = prof.t0 + (prof.t1 - prof.t0) * i / 12;
                    vec3   c;
                    ASSERT_EQ(nurbs_curve_eval(&prof, u, 0, &c), 0);
                    EXPECT_LT(dist(surf_at(&s, u, v), turn(c, a, du, ang)), tol) << u << " " << v;
                }
            }
            /* the angle at the start and at every inner knot, and a full turn closes */
            for (uint32_t jk = 0; jk <= k; jk++) {
                double v = jk == k ? s.v_range[1] : s.knots_v[2 + 2 * jk];
                double want = n0 + jk * (n1 - n0) / k;
                for (int i = 0; i <= 6; i++) {
                    double u = prof.t0 + (prof.t1 - prof.t0) * i / 6;
                    vec3   c;
                    ASSERT_EQ(nurbs_curve_eval(&prof, u, 0, &c), 0);
                    EXPECT_LT(dist(surf_at(&s, u, v), turn(c, a, du, want)), tol) << jk;
                    if (trial % 5 == 0) {
                        EXPECT_LT(dist(surf_at(&s, u, s.v_range[0]), surf_at(&s, u, s.v_range[1])),
                                  tol);
                    }
                }
            }
            /* rational profiles keep their weights: column i scaled by w_i */
            for (uint32_t i = 0; i < s.n_u; i++)
                EXPECT_NEAR(s.net[i].w, prof.cps[i].w, 1e-15);
            nurbs_surf_free(&s);
            nurbs_curve_free(&prof);
        }
}

/* A semicircle about its diameter is a sphere, a line parallel to the axis
** a cylinder, one meeting it a cone with its pole. */
TEST(Revolve, ClosedForms)
{
    for (double sz : sizes) {
        SCOPED_TRACE(sz);
        double tol = 1e-12 * 10 * sz;
        vec3   a{sz, -2 * sz, 0.5 * sz}, d{0, 3, 4};   /* not unit: normalised inside */
        vec3   du{0, 0.6, 0.8}, ex{1, 0, 0};
        /* sphere of radius R about a */
        double     R = 2 * sz;
        conic_pt   pts[CONIC_MAX_POINTS];
        vec3       p0;
        v3_add_scaled(&p0, &a, &ex, R);
        vec3 nrm;
        v3_cross(&nrm, &du, &ex);   /* turning about nrm keeps the half circle in the axis plane */
        (void)arc_revolve_points(&p0, 1.0, &a, &nrm, -PI / 2, PI / 2, pts);
        nurbs_curve semi;
        nurbs_curve_init(&semi);
        nurbs_curve_alloc(&semi, 5, 3);
        semi.order = 3, semi.n = 5, semi.t0 = 0, semi.t1 = 1, semi.flags = NURBS_RATIONAL;
        semi.state = 0;
        knots_clamped(semi.knots, 0, 1, 3, 2);
        for (int i = 0; i < 5; i++)
            semi.cps[i] = {pts[i].x, pts[i].y, pts[i].z, pts[i].w};
        nurbs_surf s;
        nurbs_surf_init(&s);
        ASSERT_EQ(nurbs_surf_revolve(&semi, &a, &d, 0, 2 * PI, &s), 0);
        for (int i = 0; i <= 20; i++)
            for (int j = 0; j <= 20; j++) {
                vec3 q = surf_at(&s, i / 20.0, 2 * PI * j / 20);
                EXPECT_NEAR(dist(q, a), R, tol);
            }
        nurbs_surf_free(&s);
        nurbs_curve_free(&semi);

        /* lines: parallel to the axis at distance r, and through the axis at apex */
        vec3 apex;
        v3_add_scaled(&apex, &a, &du, sz);
        struct {
            int  n;
            vec3 p, q;
        } lines[] = {
            {1, {a.x + 3 * sz, a.y, a.z}, {a.x + 3 * sz, a.y + 0.6 * sz, a.z + 0.8 * sz}},
            {2, apex, {apex.x + sz, apex.y + 0.6 * sz, apex.z + 0.8 * sz}},
        };
        for (auto &l : lines) {
            SCOPED_TRACE(l.n);
            nurbs_curve c;
            nurbs_curve_init(&c);
            nurbs_curve_alloc(&c, 2, 2);
            c.order = 2, c.n = 2, c.t0 = 0, c.t1 = 1, c.flags = 0, c.state = 0;
            c.knots[0] = c.knots[1] = 0, c.knots[2] = c.knots[3] = 1;
            c.cps[0] = {l.p.x, l.p.y, l.p.z, 1};
            c.cps[1] = {l.q.x, l.q.y, l.q.z, 1};
            ASSERT_EQ(nurbs_surf_revolve(&c, &a, &d, 0.3, 4.0, &s), 0);
            for (int i = 0; i <= 10; i++)
                for (int j = 0; j <= 10; j++) {
                    vec3 q = surf_at(&s, i / 10.0, s.v_range[0] + (s.v_range[1] - s.v_range[0]) * j / 10);
                    vec3 r{q.x - a.x, q.y - a.y, q.z - a.z};
                    double h = v3_dot(&r, &du);
                    v3_add_scaled(&r, &r, &du, -h);
                    if (l.n == 1)
                        EXPECT_NEAR(v3_len(&r), 3 * sz, tol);
                    else   /* radius grows with the height above the apex, slope 1 */
                        EXPECT_NEAR(v3_len(&r), std::fabs(h - sz), tol);
                }
            if (l.n == 2)   /* the pole: one column of coincident points, usual weights */
                for (uint32_t j = 0; j < s.n_v; j++) {
                    vec3 p{s.net[j * 2].x, s.net[j * 2].y, s.net[j * 2].z};
                    EXPECT_LT(dist(p, apex), tol);
                    EXPECT_NEAR(s.net[j * 2].w, j % 2 ? std::cos((s.v_range[1] - s.v_range[0]) / (s.n_v - 1)) : 1.0, 1e-14);
                }
            nurbs_surf_free(&s);
            nurbs_curve_free(&c);
        }
    }
}
