/*
** iso_test.cpp -- iso-parameter curves stored from a rational NURBS
** cylinder patch and a planar grid surface: every curve lies on its surface
** at its fixed parameter (closed forms of the cylinder and the plane), the
** counts and places of each option, a distance apart on the cylinder, the
** NURBS ones exact and with the surface's control rows at full knots;
** curves through points given on a picked surface.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "construct/surf_curves.h"
#include "curves/curve.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/math_consts.h"
#include "display/view_cmd.h"
#include "database/pick.h"
#include "framework/form.h"
#include "framework/pt_in.h"
#include "program_view.h"
#include "curve_samples.h"
#include "script.h"
#include "fixtures.h"
#include "store_view.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"

namespace {
const double sizes[] = {1e-3, 1.0, 1e3};

/* The plane z = x/2 + y/4 as a grid of rows x cols nodes, column j at
** x = 1.2 s j, row i at y = 0.9 s i (u = j, v = i). */
int32_t plane_grid(double s, int rows, int cols)
{
    return ent_show(plane_grid_store(s, rows, cols));
}

surf_curves_opts opts(int option, int side, const char *dist = "0", const char *count = "2")
{
    surf_curves_opts o{};
    o.option = (int8_t)option;
    o.side = (int8_t)side;
    std::strcpy(o.dist, dist);
    std::strcpy(o.count, count);
    return o;
}

/* A curve of the cylinder: an arc at one height (kind 1, value z) or a
** line at one angle (kind 2, value the angle); 0 when neither. Every point
** must be at R from the axis and within the height. */
struct family {
    int    kind;
    double value;
};
family classify(const std::vector<vec3> &pts, double R, double H, double tol)
{
    bool   flat = true, straight = true;
    double z0 = pts[0].z, a0 = std::atan2(pts[0].y, pts[0].x);
    for (const vec3 &p : pts) {
        EXPECT_NEAR(std::hypot(p.x, p.y), R, tol);
        EXPECT_GE(p.z, -tol);
        EXPECT_LE(p.z, H + tol);
        flat = flat && std::fabs(p.z - z0) < tol;
        straight = straight && std::fabs(std::atan2(p.y, p.x) - a0) * R < tol;
    }
    if (flat && !straight)
        return {1, z0};
    if (straight && !flat)
        return {2, a0};
    return {0, 0};
}

std::vector<double> values(const std::vector<family> &f, int kind)
{
    std::vector<double> out;
    for (const family &x : f)
        if (x.kind == kind)
            out.push_back(x.value);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<family> cylinder_curves(double R, double H, double tol)
{
    std::vector<family> out;
    for (uint32_t off : live(ENT_NURBS_CURVE))
        out.push_back(classify(samples(off), R, H, tol));
    return out;
}

/* The angle of the rational quarter circle at u. */
double angle_at(double u)
{
    double w = std::sqrt(0.5), b0 = (1 - u) * (1 - u), b1 = 2 * u * (1 - u) * w, b2 = u * u;
    return std::atan2(b1 + b2, b0 + b1);
}
}  // namespace

/* Evenly spread and boundary curves on the cylinder, both directions: arcs
** at the heights k H / (n - 1), lines at the angles of the parameters
** k / (n - 1); a count of 2 is exactly the boundaries; a NURBS iso-curve at
** a knot of full multiplicity has the surface's control row as its own. */
TEST(IsoCurves, CylinderEvenBoundariesAndExactRows)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        const double R = 2 * s, H = 3 * s, tol = 1e-9 * s;
        struct row {
            int         option;
            const char *count;
            int         n;
        } rows[] = {{2, "3", 3}, {2, "5", 5}, {2, "2", 2}, {3, "9", 2}, {2, "1", 2}};
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << r.option << " " << r.count);
            fresh_store();
            int32_t h = quarter_cylinder(R, H);
            ASSERT_GE(h, 0);
            surf_curves_opts o = opts(r.option, 2, "0", r.count);
            ASSERT_EQ(surf_curves_one(h, &o), 0);
            std::vector<family> f = cylinder_curves(R, H, tol);
            ASSERT_EQ(f.size(), (size_t)(2 * r.n));
            std::vector<double> z = values(f, 1), a = values(f, 2);
            ASSERT_EQ(z.size(), (size_t)r.n);
            ASSERT_EQ(a.size(), (size_t)r.n);
            for (int k = 0; k < r.n; k++) {
                EXPECT_NEAR(z[k], H * k / (r.n - 1), tol);
                EXPECT_NEAR(a[k], angle_at((double)k / (r.n - 1)), 1e-9);
            }
        }
        /* the arc at v = 1 is the top control row, weights and all */
        fresh_store();
        int32_t h = quarter_cylinder(R, H);
        surf_curves_opts o = opts(3, 2);
        ASSERT_EQ(surf_curves_one(h, &o), 0);
        int found = 0;
        for (uint32_t off : live(ENT_NURBS_CURVE)) {
            nurbs_curve c{};
            ASSERT_EQ(nurbs_curve_from_rec(off, &c), 0);
            if (c.n == 3 && std::fabs(c.cps[0].z - H) < tol) {
                found++;
                const double w = std::sqrt(0.5);
                const double want[3][4] = {{R, 0, H, 1}, {R, R, H, w}, {0, R, H, 1}};
                for (int i = 0; i < 3; i++) {
                    EXPECT_NEAR(c.cps[i].x, want[i][0], tol);
                    EXPECT_NEAR(c.cps[i].y, want[i][1], tol);
                    EXPECT_NEAR(c.cps[i].z, want[i][2], tol);
                    EXPECT_NEAR(c.cps[i].w, want[i][3], 1e-12);
                }
                EXPECT_EQ(c.order, 3u);
                EXPECT_TRUE(c.flags & NURBS_RATIONAL);
            }
            nurbs_curve_free(&c);
        }
        EXPECT_EQ(found, 1);
    }
}

/* A distance apart on the cylinder: the arcs (the cross partial along z is
** H everywhere) at 0, d, 2d, ... and one more at the top edge when the rest
** is larger than the tolerance; a distance beyond the height gives the two
** edges; the lines, stepped by the mean speed across at the line before,
** each near its distance along the arc, the edge one only when the rest is
** above the tolerance. */
TEST(IsoCurves, CylinderADistanceApart)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        const double R = 2 * s, H = 3 * s, tol = 1e-9 * s;
        struct row {
            double              d;
            std::vector<double> z;   /* in units of s */
        } rows[] = {{0.7, {0, 0.7, 1.4, 2.1, 2.8, 3}}, {1.5, {0, 1.5, 3}}, {5, {0, 3}}};
        for (const row &r : rows) {
            SCOPED_TRACE(r.d);
            fresh_store();
            int32_t h = quarter_cylinder(R, H);
            char    dist[16];
            std::snprintf(dist, sizeof dist, "%g", r.d * s);
            surf_curves_opts o = opts(1, 2, dist);
            ASSERT_EQ(surf_curves_one(h, &o), 0);
            std::vector<family> f = cylinder_curves(R, H, tol);
            std::vector<double> z = values(f, 1), a = values(f, 2);
            ASSERT_EQ(z.size(), r.z.size());
            for (size_t k = 0; k < z.size(); k++)
                EXPECT_NEAR(z[k], r.z[k] * s, 1e-9 * s);
            ASSERT_GE(a.size(), 2u);
            EXPECT_NEAR(a.front(), 0, 1e-9);
            /* the edge curve comes when the rest to it is above the tolerance */
            if (std::fabs(a.back() - M_PI / 2) > 1e-9) {
                EXPECT_LE(R * (M_PI / 2 - a.back()), tol_world);
            }
            for (size_t k = 1; k + 1 < a.size(); k++)
                EXPECT_NEAR(R * (a[k] - a[k - 1]), r.d * s, 0.15 * r.d * s);
        }
    }
}

/* Grid curves lie on the plane at their fixed parameter: rows at y = 0.9 s v
** and columns at x = 1.2 s u; span boundaries give one curve per node line. */
TEST(IsoCurves, GridPlaneEvenAndSpans)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        const double tol = 1e-9 * s;
        struct row {
            int                 option;
            const char         *count;
            std::vector<double> xs, ys;   /* in units of s */
        } rows[] = {
            {2, "3", {0, 1.8, 3.6}, {0, 0.9, 1.8}},
            {4, "2", {0, 1.2, 2.4, 3.6}, {0, 0.9, 1.8}},
            {3, "2", {0, 3.6}, {0, 1.8}},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.option);
            fresh_store();
            int32_t h = plane_grid(s, 3, 4);
            ASSERT_GE(h, 0);
            surf_curves_opts o = opts(r.option, 2, "0", r.count);
            ASSERT_EQ(surf_curves_one(h, &o), 0);
            std::vector<double> xs, ys;
            for (uint32_t off : live(ENT_SPLINE)) {
                std::vector<vec3> pts = samples(off);
                bool fixed_x = true, fixed_y = true;
                for (const vec3 &p : pts) {
                    EXPECT_NEAR(p.z, p.x / 2 + p.y / 4, tol);
                    fixed_x = fixed_x && std::fabs(p.x - pts[0].x) < tol;
                    fixed_y = fixed_y && std::fabs(p.y - pts[0].y) < tol;
                }
                EXPECT_NE(fixed_x, fixed_y);
                (fixed_x ? xs : ys).push_back(fixed_x ? pts[0].x : pts[0].y);
            }
            std::sort(xs.begin(), xs.end());
            std::sort(ys.begin(), ys.end());
            ASSERT_EQ(xs.size(), r.xs.size());
            ASSERT_EQ(ys.size(), r.ys.size());
            for (size_t k = 0; k < xs.size(); k++)
                EXPECT_NEAR(xs[k], r.xs[k] * s, tol);
            for (size_t k = 0; k < ys.size(); k++)
                EXPECT_NEAR(ys[k], r.ys[k] * s, tol);
        }
    }
}

/* Not a surface: nothing is made, the store as it was. */
TEST(IsoCurves, NotASurfaceStoresNothing)
{
    fresh_store();
    vec3    a{0, 0, 0}, b{1, 1, 0};
    int32_t l = ent_new_line(&a, &b);
    uint32_t end = db_end();
    surf_curves_opts o = opts(2, 2, "0", "3");
    EXPECT_EQ(surf_curves_one(l, &o), -1);
    EXPECT_EQ(db_end(), end);
}

/* Through given points on a picked cylinder, both directions: for each
** point the arc at its height and the line at its angle; a point off the
** surface is taken to the surface first; back ends; Esc at the pick makes
** nothing. */
TEST(IsoCurves, ThroughGivenPointsOnAPickedCylinder)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        const double R = 2 * s, H = 3 * s;
        fresh_store();
        int32_t h = quarter_cylinder(R, H);
        ASSERT_GE(h, 0);
        zoom_fit_cmd();
        const double a1 = 0.4, a2 = 1.1;
        surf_curves_options = opts(0, 2);
        form_script = {{"x", ""}};
        errors.clear();
        prompts.clear();
        menu_script = {{-1, {R * std::cos(0.7), R * std::sin(0.7), 0.5 * H}}};
        point_script = {{PT_GIVEN, {R * std::cos(a1), R * std::sin(a1), 0.25 * H}},
                        {PT_GIVEN, {1.5 * R * std::cos(a2), 1.5 * R * std::sin(a2), 0.8 * H}},
                        {PT_BACK, {}}};
        EXPECT_EQ(surf_curves_cmd(), 0);
        EXPECT_TRUE(point_script.empty());
        EXPECT_EQ(prompts, (std::vector<int>{676, 962}));
        std::vector<family> f = cylinder_curves(R, H, 1e-9 * s);
        std::vector<double> z = values(f, 1), a = values(f, 2);
        ASSERT_EQ(z.size(), 2u);
        ASSERT_EQ(a.size(), 2u);
        /* the feet are found to the system tolerance */
        EXPECT_NEAR(z[0], 0.25 * H, tol_world);
        EXPECT_NEAR(z[1], 0.8 * H, tol_world);
        EXPECT_NEAR(R * a[0], R * a1, tol_world);
        EXPECT_NEAR(R * a[1], R * a2, tol_world);

        std::vector<uint8_t> before = store_bytes();
        form_script = {{"x", ""}};
        menu_script = {{32, {}}};
        EXPECT_EQ(surf_curves_cmd(), 32);
        EXPECT_EQ(store_bytes(), before);
    }
}
