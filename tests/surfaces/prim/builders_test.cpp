/*
** The primitive builders on their implicit equations at dense samples, for
** every axis option and at sizes 1e-3, 1 and 1e3 (TOLERANCE scaled alike):
** cylinder and cone radii linear in the height, sphere and torus distances,
** the closed cylinder's discs and wall, the open box's walls and perimeter;
** then the edge cases of the shapes as a table.
*/
#include <gtest/gtest.h>

#include <cmath>

#include "curves/n_revolve.h"
#include "surfaces/prim/fix.h"
#include "surfaces/prim_surf.h"

namespace {

struct prim_frame {
    vec3 P, A, B;     /* placement and the option's axes as given */
    vec3 a, bp;       /* unit first axis, unit second axis made perpendicular to it */
};

prim_frame prim_frame_of(int option, double size)
{
    prim_frame f;
    f.P = {0.3 * size, -0.7 * size, 1.1 * size};
    f.A = PRIM_AXES[option][0];
    f.B = PRIM_AXES[option][1];
    f.a = f.A;
    v3_unit(&f.a);
    f.bp = f.B;
    v3_add_scaled(&f.bp, &f.bp, &f.a, -v3_dot(&f.B, &f.a));
    v3_unit(&f.bp);
    return f;
}

/* P + r (s cos t + (a x s) sin t) */
vec3 prim_circle_pt(const vec3 &P, const vec3 &a, const vec3 &s, double r, double t, double h)
{
    vec3 as, p;
    v3_cross(&as, &a, &s);
    v3_lincomb(&p, &s, r * std::cos(t), &as, r * std::sin(t));
    v3_add(&p, &p, &P);
    v3_add_scaled(&p, &p, &a, h);
    return p;
}

void prim_expect_pt(const vec3 &got, const vec3 &want, double tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

constexpr int PRIM_N = 40;   /* samples per direction */

} // namespace

/* The cylinder (r1 = r2) and the cone: radius linear in the height along
** the first axis, the seam toward the second axis turned by the start
** angle, the swept angle the range asked for. */
TEST(PrimBuild, CylinderAndConeOnTheirEquations)
{
    struct { int n; double r1, r2, h, a0, a1; } cases[] = {
        {1, 1.0, 1.0, 2.0, 0.0, 360.0},
        {2, 1.0, 1.0, 1.5, 30.0, 300.0},
        {3, 1.0, 0.4, 2.0, 0.0, 360.0},
        {4, 0.5, 1.5, 3.0, -45.0, 45.0},
    };
    for (const auto &c : cases)
        for (int opt = 0; opt < 4; opt++)
            for (double size : PRIM_SIZES) {
                SCOPED_TRACE(testing::Message() << c.n << " option " << opt << " size " << size);
                prim_tol_scope ts(size);
                prim_frame     f = prim_frame_of(opt, size);
                vec3           nb = f.B;
                v3_scale(&nb, -1.0);   /* as the command passes it */
                double     r1 = c.r1 * size, r2 = c.r2 * size, h = c.h * size;
                nurbs_surf s;
                nurbs_surf_init(&s);
                ASSERT_EQ(prim_line_revolve(&f.P, &f.A, &nb, r1, r2, c.a0 * PRIM_DEG,
                                            c.a1 * PRIM_DEG, h, &s), 0);
                double tol = 1e-12 * size;
                prim_sample(&s, PRIM_N, [&](double, double, const vec3 &p) {
                    double z, rho;
                    prim_cyl_coords(p, f.P, f.a, &z, &rho);
                    EXPECT_NEAR(rho, r1 + (r2 - r1) * z / h, tol);
                    EXPECT_GE(z, -tol);
                    EXPECT_LE(z, h + tol);
                });
                double a0 = c.a0 * PRIM_DEG, a1 = c.a1 * PRIM_DEG;
                angle_range_normalise(&a0, &a1);
                prim_expect_pt(prim_at(&s, s.u_range[0], s.v_range[0]),
                               prim_circle_pt(f.P, f.a, f.bp, r1, a0, 0.0), tol);
                prim_expect_pt(prim_at(&s, s.u_range[1], s.v_range[1]),
                               prim_circle_pt(f.P, f.a, f.bp, r2, a1, h), tol);
                double vm = 0.5 * (s.v_range[0] + s.v_range[1]);
                prim_expect_pt(prim_at(&s, s.u_range[0], vm),
                               prim_circle_pt(f.P, f.a, f.bp, r1, 0.5 * (a0 + a1), 0.0), tol);
                nurbs_surf_free(&s);
            }
}

/* The sphere: every point at r from the centre, the latitudes from the
** second axis toward the first, the longitudes about the first. */
TEST(PrimBuild, SphereOnItsEquation)
{
    struct { int n; double lat0, lat1, lon0, lon1; } cases[] = {
        {1, -30.0, 60.0, 0.0, 270.0},
        {2, 10.0, 80.0, 90.0, 400.0},
        {3, 100.0, 260.0, 0.0, 180.0},   // the far half of the meridian
    };
    for (const auto &c : cases)
        for (int opt = 0; opt < 4; opt++)
            for (double size : PRIM_SIZES) {
                SCOPED_TRACE(testing::Message() << c.n << " option " << opt << " size " << size);
                prim_tol_scope ts(size);
                prim_frame     f = prim_frame_of(opt, size);
                double         r = 1.25 * size, tol = 1e-12 * size;
                nurbs_surf     s;
                nurbs_surf_init(&s);
                ASSERT_EQ(prim_sphere(&f.P, &f.A, &f.B, r, c.lat0 * PRIM_DEG, c.lat1 * PRIM_DEG,
                                      c.lon0 * PRIM_DEG, c.lon1 * PRIM_DEG, &s), 0);
                prim_sample(&s, PRIM_N, [&](double, double, const vec3 &p) {
                    EXPECT_NEAR(v3_dist(&p, &f.P), r, tol);
                });
                /* the meridian at the first longitude, both ends */
                double lon0 = c.lon0 * PRIM_DEG, lon1 = c.lon1 * PRIM_DEG;
                angle_range_normalise(&lon0, &lon1);
                vec3 s0;
                v3_cross(&s0, &f.a, &f.bp);   /* the longitude turns bp toward a x bp */
                for (int end = 0; end < 2; end++) {
                    double lat = (end ? c.lat1 : c.lat0) * PRIM_DEG;
                    vec3   m = prim_circle_pt(f.P, f.a, f.bp, r * std::cos(lat), lon0,
                                              r * std::sin(lat));
                    prim_expect_pt(prim_at(&s, s.u_range[end], s.v_range[0]), m, tol);
                }
                nurbs_surf_free(&s);
            }
}

/* The torus: (rho - R)^2 + z^2 = r^2 about the first axis, the tube from
** the outside toward the first axis. */
TEST(PrimBuild, TorusOnItsEquation)
{
    struct { int n; double R, r, tube0, tube1, rev0, rev1; } cases[] = {
        {1, 2.0, 0.5, 0.0, 360.0, 0.0, 360.0},
        {2, 2.0, 0.5, -90.0, 90.0, 45.0, 200.0},
        {3, 1.0, 1.5, 0.0, 270.0, 0.0, 90.0},   // a spindle: the tube crosses the axis
    };
    for (const auto &c : cases)
        for (int opt = 0; opt < 4; opt++)
            for (double size : PRIM_SIZES) {
                SCOPED_TRACE(testing::Message() << c.n << " option " << opt << " size " << size);
                prim_tol_scope ts(size);
                prim_frame     f = prim_frame_of(opt, size);
                double         R = c.R * size, r = c.r * size, tol = 1e-12 * size;
                nurbs_surf     s;
                nurbs_surf_init(&s);
                /* the command passes the second axis as U, the first as V */
                ASSERT_EQ(prim_torus(&f.P, &f.B, &f.A, R, r, c.tube0 * PRIM_DEG,
                                     c.tube1 * PRIM_DEG, c.rev0 * PRIM_DEG, c.rev1 * PRIM_DEG,
                                     &s), 0);
                prim_sample(&s, PRIM_N, [&](double, double, const vec3 &p) {
                    double z, rho;
                    prim_cyl_coords(p, f.P, f.a, &z, &rho);
                    /* across the axis the tube's centre lies at -R */
                    double e = std::min(std::fabs(std::hypot(rho - R, z) - r),
                                        std::fabs(std::hypot(rho + R, z) - r));
                    EXPECT_LE(e, tol);
                });
                double t0 = c.tube0 * PRIM_DEG, t1 = c.tube1 * PRIM_DEG, v0 = c.rev0 * PRIM_DEG;
                angle_range_normalise(&t0, &t1);
                for (int end = 0; end < 2; end++) {
                    double t = end ? t1 : t0;
                    vec3   want = prim_circle_pt(f.P, f.a, f.bp, R + r * std::cos(t), v0,
                                                 r * std::sin(t));
                    prim_expect_pt(prim_at(&s, s.u_range[end], s.v_range[0]), want, tol);
                }
                nurbs_surf_free(&s);
            }
}

/* The closed cylinder: each point on the bottom disc, the wall or the top
** disc; the discs end TOLERANCE from the axis. */
TEST(PrimBuild, ClosedCylinderDiscsAndWall)
{
    for (double h : {2.0, -1.5})
        for (int opt = 0; opt < 4; opt++)
            for (double size : PRIM_SIZES) {
                SCOPED_TRACE(testing::Message() << "h " << h << " option " << opt << " size " << size);
                prim_tol_scope ts(size);
                prim_frame     f = prim_frame_of(opt, size);
                vec3           nb = f.B;
                v3_scale(&nb, -1.0);
                double     r = 0.8 * size, hs = h * size, tol = 1e-12 * size;
                nurbs_surf s;
                nurbs_surf_init(&s);
                ASSERT_EQ(prim_capped_cylinder(&f.P, &f.A, &nb, 0.0, 2.0 * M_PI, r, hs, &s), 0);
                prim_sample(&s, PRIM_N, [&](double, double, const vec3 &p) {
                    double z, rho;
                    prim_cyl_coords(p, f.P, f.a, &z, &rho);
                    bool bottom = std::fabs(z) < tol && rho < r + tol;
                    bool top = std::fabs(z - hs) < tol && rho < r + tol;
                    bool wall = std::fabs(rho - r) < tol && z * hs > -tol && std::fabs(z) < std::fabs(hs) + tol;
                    EXPECT_TRUE(bottom || top || wall) << z << " " << rho;
                    EXPECT_GE(rho, tol_world - tol);
                });
                for (int end = 0; end < 2; end++) {
                    double z, rho;
                    prim_cyl_coords(prim_at(&s, s.u_range[end], s.v_range[0]), f.P, f.a, &z, &rho);
                    EXPECT_NEAR(rho, tol_world, tol);
                    EXPECT_NEAR(z, end ? hs : 0.0, tol);
                }
                nurbs_surf_free(&s);
            }
}

/* The open box: u runs once round the rectangle at unit speed (2|a| + 2|c|),
** its sides a along the turned second axis and c along the normal, the
** depth b along the first axis. */
TEST(PrimBuild, OpenBoxWallsAndPerimeter)
{
    struct { int n; double a, b, c, angle; } cases[] = {
        {1, 2.0, 1.0, 3.0, 0.0},
        {2, 1.5, 0.5, 0.7, 30.0},
        {3, -1.0, 2.0, 1.0, -90.0},   // a negative side runs the other way
    };
    for (const auto &c : cases)
        for (int opt = 0; opt < 4; opt++)
            for (double size : PRIM_SIZES) {
                SCOPED_TRACE(testing::Message() << c.n << " option " << opt << " size " << size);
                prim_frame f = prim_frame_of(opt, size);
                vec3       n;
                v3_cross(&n, &f.A, &f.B);
                double     a = c.a * size, b = c.b * size, cc = c.c * size, tol = 1e-12 * size;
                nurbs_surf s;
                nurbs_surf_init(&s);
                ASSERT_EQ(prim_box(&f.P, &f.B, &n, a, b, cc, c.angle * PRIM_DEG, &s), 0);
                double per = 2.0 * std::fabs(a) + 2.0 * std::fabs(cc);
                EXPECT_NEAR(s.u_range[1] - s.u_range[0], per, tol);
                EXPECT_NEAR(s.v_range[1] - s.v_range[0], std::fabs(b), tol);
                /* the second axis turned about the normal, and the first */
                vec3 zn = n, x = f.B, xa, d;   /* B is perpendicular to the normal already */
                v3_unit(&zn);
                v3_unit(&x);
                vec3 zx;
                v3_cross(&zx, &zn, &x);
                v3_lincomb(&xa, &x, std::cos(c.angle * PRIM_DEG), &zx, std::sin(c.angle * PRIM_DEG));
                v3_cross(&d, &xa, &zn);   /* the depth direction: (Z x X) reversed */
                const double corner_u[5] = {0, std::fabs(a), std::fabs(a) + std::fabs(cc),
                                            2 * std::fabs(a) + std::fabs(cc), per};
                const double corner_x[5] = {0, a, a, 0, 0}, corner_z[5] = {0, 0, cc, cc, 0};
                for (int k = 0; k < 5; k++)
                    for (int side = 0; side < 2; side++) {
                        vec3 want = f.P;
                        v3_add_scaled(&want, &want, &xa, corner_x[k]);
                        v3_add_scaled(&want, &want, &zn, corner_z[k]);
                        v3_add_scaled(&want, &want, &d, side ? b : 0.0);
                        prim_expect_pt(prim_at(&s, corner_u[k], s.v_range[side]), want, tol);
                    }
                /* unit speed along each side */
                for (int k = 0; k < 4; k++)
                    for (double f3 : {0.25, 0.5, 0.9}) {
                        double u = corner_u[k] + f3 * (corner_u[k + 1] - corner_u[k]);
                        vec3   p0 = prim_at(&s, corner_u[k], 0.0), p1 = prim_at(&s, u, 0.0);
                        EXPECT_NEAR(v3_dist(&p0, &p1), u - corner_u[k], tol);
                    }
                nurbs_surf_free(&s);
            }
}

/* The edge cases of the shapes. */
TEST(PrimBuild, EdgeCases)
{
    for (double size : PRIM_SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        prim_tol_scope ts(size);
        prim_frame     f = prim_frame_of(3, size);
        vec3           nb = f.B;
        v3_scale(&nb, -1.0);
        double     tol = 1e-12 * size;
        nurbs_surf s;
        double     z, rho;

        /* 1: a cone with top radius 0 keeps a top circle of TOLERANCE */
        nurbs_surf_init(&s);
        ASSERT_EQ(prim_line_revolve(&f.P, &f.A, &nb, size, 0.0, 0.0, 2 * M_PI, 2 * size, &s), 0);
        prim_cyl_coords(prim_at(&s, s.u_range[1], 0.3), f.P, f.a, &z, &rho);
        EXPECT_NEAR(rho, tol_world, tol);
        EXPECT_NEAR(z, 2 * size, tol);
        nurbs_surf_free(&s);

        /* 2: a height of 0 is built 1e-8 long */
        nurbs_surf_init(&s);
        ASSERT_EQ(prim_line_revolve(&f.P, &f.A, &nb, size, size, 0.0, M_PI, 0.0, &s), 0);
        prim_cyl_coords(prim_at(&s, s.u_range[1], s.v_range[0]), f.P, f.a, &z, &rho);
        EXPECT_NEAR(std::fabs(z), 1e-8, 1e-12 * std::max(size, 1.0));
        nurbs_surf_free(&s);

        /* 3: a negative height builds below the point, turning the other way */
        for (double h : {1.0, -1.0}) {
            nurbs_surf_init(&s);
            ASSERT_EQ(prim_line_revolve(&f.P, &f.A, &nb, size, size, 0.0, 0.5 * M_PI, h * size, &s), 0);
            prim_cyl_coords(prim_at(&s, s.u_range[1], s.v_range[0]), f.P, f.a, &z, &rho);
            EXPECT_NEAR(z, h * size, tol);
            vec3 p0 = prim_at(&s, s.u_range[0], s.v_range[0]);
            vec3 p1 = prim_at(&s, s.u_range[0], s.v_range[0] + 0.1);
            vec3 side;
            v3_cross(&side, &f.a, &f.bp);
            vec3 step;
            v3_sub(&step, &p0, &p1);
            EXPECT_GT(h * v3_dot(&step, &side), 0.0);
            nurbs_surf_free(&s);
        }

        /* 4: latitudes -90 to 90 stop the same angle short of both poles
        ** at every size, whatever the configured tolerance (a length of it
        ** was 5% of a 1e-3 radius) */
        double r = 1.5 * size;
        {
            prim_tol_scope configured(1.0);
            nurbs_surf_init(&s);
            ASSERT_EQ(prim_sphere(&f.P, &f.A, &f.B, r, -0.5 * M_PI, 0.5 * M_PI, 0.0, 2 * M_PI, &s), 0);
        }
        for (int end = 0; end < 2; end++) {
            prim_cyl_coords(prim_at(&s, s.u_range[end], 0.7), f.P, f.a, &z, &rho);
            EXPECT_NEAR(rho, r * std::sin(PRIM_POLE_GAP), tol);
            EXPECT_NEAR(z, (end ? 1 : -1) * r * std::cos(PRIM_POLE_GAP), tol);
            EXPECT_LT(rho, 1e-4 * r);
        }
        nurbs_surf_free(&s);

        /* 5: a full torus closes in both directions */
        nurbs_surf_init(&s);
        ASSERT_EQ(prim_torus(&f.P, &f.B, &f.A, 2 * size, 0.5 * size, 0.0, 2 * M_PI, 0.0, 2 * M_PI, &s), 0);
        for (int i = 0; i <= 8; i++) {
            double u = s.u_range[0] + (s.u_range[1] - s.u_range[0]) * i / 8;
            double v = s.v_range[0] + (s.v_range[1] - s.v_range[0]) * i / 8;
            prim_expect_pt(prim_at(&s, u, s.v_range[0]), prim_at(&s, u, s.v_range[1]), tol);
            prim_expect_pt(prim_at(&s, s.u_range[0], v), prim_at(&s, s.u_range[1], v), tol);
        }
        nurbs_surf_free(&s);

        /* 6: refused shapes store nothing: no radius, equal angles */
        nurbs_surf_init(&s);
        EXPECT_EQ(prim_sphere(&f.P, &f.A, &f.B, 0.0, 0.0, 1.0, 0.0, 1.0, &s), -1);
        EXPECT_EQ(prim_torus(&f.P, &f.B, &f.A, 0.0, size, 0.0, 1.0, 0.0, 1.0, &s), -1);
        EXPECT_EQ(prim_line_revolve(&f.P, &f.A, &nb, size, size, 1.0, 1.0, size, &s), -1);
        EXPECT_EQ(s.net, nullptr);
    }
}

/* The latitude clamp: cut to a span of pi, kept eps off the poles on the
** near or the far half of the meridian circle; and the angle range rule. */
TEST(PrimBuild, LatitudeClampAndAngleRange)
{
    const double e = 0.01, d = PRIM_DEG;
    struct { int n; double a, b, wa, wb; } cases[] = {
        {1, 270 * d, 450 * d, -90 * d + e, 90 * d - e},   // -90 .. 90 normalised
        {2, 0, 200 * d, 0, 90 * d - e},                   // cut to 180, then off the pole
        {3, 100 * d, 260 * d, 100 * d, 260 * d},          // the far half, untouched
        {4, 330 * d, 420 * d, -30 * d, 60 * d},           // a whole turn taken off
        {5, 80 * d, 95 * d, 80 * d, 90 * d - e},
        {6, 85 * d, 120 * d, 90 * d + e, 120 * d},        // mostly beyond the pole: the far half
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        double a = c.a, b = c.b;
        prim_latitude_clamp(&a, &b, e);
        EXPECT_NEAR(a, c.wa, 1e-12);
        EXPECT_NEAR(b, c.wb, 1e-12);
    }
    double a = 350 * d, b = 10 * d;
    angle_range_normalise(&a, &b);
    EXPECT_NEAR(a, 350 * d, 1e-12);
    EXPECT_NEAR(b, 370 * d, 1e-12);
}

/* Every primitive that bounds a solid faces out of it: the normal (Su x Sv,
** turned over by the attribute word's reversed-normal bit) points away
** from the axis, the centre or the tube's centre circle at every sample,
** whichever part of the shape the ranges make. */
TEST(PrimBuild, NormalsPointOutOfTheSolid)
{
    enum { CYL, CONE, CAPPED, SPHERE, SPHERE_FAR, TORUS, BOX };
    for (int kind = CYL; kind <= BOX; kind++)
        for (int opt = 0; opt < 4; opt++)
            for (double size : PRIM_SIZES)
                for (double sign : {1.0, -1.0}) {
                    SCOPED_TRACE(testing::Message() << "kind " << kind << " option " << opt << " size " << size
                                                    << " sign " << sign);
                    prim_tol_scope ts(size);
                    prim_frame     f = prim_frame_of(opt, size);
                    vec3           nb = f.B, n, inside = f.P;
                    v3_scale(&nb, -1.0);
                    v3_cross(&n, &f.A, &f.B);
                    nurbs_surf s;
                    nurbs_surf_init(&s);
                    const double r = 0.8 * size, h = 2.0 * sign * size, R = 2.0 * size;
                    int rc = -1;
                    switch (kind) {
                    case CYL: rc = prim_line_revolve(&f.P, &f.A, &nb, r, r, 0.0, 5.0, h, &s); break;
                    case CONE: rc = prim_line_revolve(&f.P, &f.A, &nb, r, 0.3 * r, 0.5, 6.0, h, &s); break;
                    case CAPPED: rc = prim_capped_cylinder(&f.P, &f.A, &nb, 0.0, 2 * M_PI, r, h, &s); break;
                    case SPHERE:
                        rc = prim_sphere(&f.P, &f.A, &f.B, r, -80 * PRIM_DEG * sign, 70 * PRIM_DEG, 0.0, 4.0, &s);
                        break;
                    case SPHERE_FAR:
                        rc = prim_sphere(&f.P, &f.A, &f.B, r, 100 * PRIM_DEG, 250 * PRIM_DEG, 0.3, 2.0, &s);
                        break;
                    case TORUS:
                        rc = prim_torus(&f.P, &f.B, &f.A, sign * R, 0.5 * size, 0.0, 2 * M_PI, 0.0, 5.0, &s);
                        break;
                    case BOX: {
                        rc = prim_box(&f.P, &f.B, &n, sign * 2.0 * size, 1.0 * size, 3.0 * size, 0.4, &s);
                        /* the box's middle: the mean of its corners */
                        vec3 sum{0, 0, 0};
                        for (int i = 0; i < 4; i++)
                            for (int j = 0; j < 2; j++) {
                                vec3 q = prim_at(&s, s.u_range[0] + (s.u_range[1] - s.u_range[0]) * i / 4,
                                                 s.v_range[j]);
                                v3_add(&sum, &sum, &q);
                            }
                        v3_scale(&sum, 1.0 / 8);
                        inside = sum;
                        break;
                    }
                    }
                    ASSERT_EQ(rc, 0);
                    const int m = 12;
                    for (int i = 1; i < m; i++)
                        for (int j = 1; j < m; j++) {
                            double u = s.u_range[0] + (s.u_range[1] - s.u_range[0]) * (i + 0.37) / m;
                            double v = s.v_range[0] + (s.v_range[1] - s.v_range[0]) * (j + 0.21) / m;
                            vec3 d[4];
                            ASSERT_EQ(nurbs_surf_eval_derivs(&s, u, v, 1, d), 0);
                            vec3 N, out, in = inside;
                            v3_cross(&N, &d[2], &d[1]);
                            if (s.attr_w[2] & 1)
                                v3_scale(&N, -1.0);
                            double z, rho;
                            prim_cyl_coords(d[0], f.P, f.a, &z, &rho);
                            if (kind == CYL || kind == CONE || kind == CAPPED || kind == TORUS)
                                v3_add_scaled(&in, &f.P, &f.a, z);   /* the foot on the axis */
                            if (kind == TORUS) {
                                vec3 rad;
                                v3_sub(&rad, &in, &d[0]);
                                v3_unit(&rad);
                                v3_add_scaled(&in, &in, &rad, R);
                            }
                            if (kind == CAPPED && std::fabs(rho - r) > 1e-9 * size) {
                                /* a disc: out along the axis, away from the other disc */
                                EXPECT_GT(v3_dot(&N, &f.a) * (z - 0.5 * h), 0.0) << u << " " << v;
                                continue;
                            }
                            v3_sub(&out, &in, &d[0]);   /* from inside to the surface */
                            EXPECT_GT(v3_dot(&N, &out), 0.0) << u << " " << v;
                        }
                    nurbs_surf_free(&s);
                }
}
