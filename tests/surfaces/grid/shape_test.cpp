// Shape tests on analytic fixtures, each as a sampled grid and as an exact
// rational NURBS written here: planes, cylinders along, across and just off
// the tool axis, spheres; the answers at tol 1e-4 (scaled with the size),
// cases just inside and just outside it; the control box through a view;
// and a wall grid whose later nodes bulge off its rulings.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/n_util.h"
#include "display/view.h"
#include "grid_fix.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/surf_shape.h"

namespace {

struct opened {
    surf_obj o{};
    explicit opened(uint32_t off)
    {
        EXPECT_EQ(surf_load_at(&o, off), 0);
        EXPECT_EQ(surf_open(&o), 0);
    }
    ~opened() { surf_close(&o); }
};

const vec3 Z = {0, 0, 1};

struct answer {
    int planar, vplane, wall;
};

answer shape_of(uint32_t off, double tol)
{
    opened s(off);
    return {surf_plane_test(&s.o, tol, nullptr), surf_is_vertical_plane(&s.o, tol, &Z),
            surf_is_vertical_wall(&s.o, tol, &Z)};
}

}  // namespace

TEST(GridShape, AnalyticFixturesAsGridsAndNurbs)
{
    for (double size : SIZES) {
        const double tol = 1e-4 * size;
        /* a rotation whose tilt moves a ruling of length L by k tol sideways */
        auto tilt = [&](double k, double L) { return std::asin(k * tol / L); };
        const double half = M_PI / 2;
        const struct {
            const char *name;
            int kind;           /* 0 plane, 1 cylinder, 2 sphere */
            double a, b;        /* rotation about x, then z */
            answer want;
        } cases[] = {
            {"horizontal plane", 0, 0, 0, {1, 0, 0}},
            {"vertical plane", 0, half, 0.3, {1, 1, 1}},
            {"tilted plane", 0, 0.4, 0.2, {1, 0, 0}},
            {"plane just inside vertical", 0, half - tilt(0.5, 4 * size), 0, {1, 1, 1}},
            {"plane just outside vertical", 0, half - tilt(2, 4 * size), 0, {1, 0, 0}},
            {"cylinder along the axis", 1, 0, 0.7, {0, 0, 1}},
            {"cylinder across the axis", 1, half, 0.2, {0, 0, 0}},
            {"cylinder just inside", 1, tilt(0.9, 2 * size), 0, {0, 0, 1}},
            {"cylinder just outside", 1, tilt(1.1, 2 * size), 0, {0, 0, 0}},
            {"sphere", 2, 0.3, 0.1, {0, 0, 0}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << size);
            rot r(c.a, c.b);
            grid_fresh();
            analytic a = c.kind == 0 ? plane_fix(size) : (c.kind == 1 ? cylinder_fix(size) : sphere_fix(size));
            if (c.kind == 0) {
                /* a square of 4 size in the xy plane */
                a.f = [size](double u, double v, int du, int dv) -> vec3 {
                    if (du + dv > 1)
                        return {0, 0, 0};
                    if (du)
                        return {size, 0, 0};
                    if (dv)
                        return {0, size, 0};
                    return {size * (u - 2), size * (v - 2), 0};
                };
                a.a0 = 0, a.a1 = 4, a.b0 = 0, a.b1 = 4;
            }
            if (c.kind == 1)
                a.a0 = 0, a.a1 = 2 * M_PI, a.b0 = 0, a.b1 = 2;
            uint32_t g = grid_sample(turned(a, r), 5, 9);
            answer got = shape_of(g, tol);
            EXPECT_EQ(got.planar, c.want.planar) << "grid";
            EXPECT_EQ(got.vplane, c.want.vplane) << "grid";
            EXPECT_EQ(got.wall, c.want.wall) << "grid";
            uint32_t n = c.kind == 0 ? nurbs_plane(2 * size, r)
                                     : (c.kind == 1 ? nurbs_cylinder(size, r) : nurbs_sphere(size, r));
            got = shape_of(n, tol);
            EXPECT_EQ(got.planar, c.want.planar) << "nurbs";
            EXPECT_EQ(got.vplane, c.want.vplane) << "nurbs";
            EXPECT_EQ(got.wall, c.want.wall) << "nurbs";
        }
    }
}

TEST(GridShape, PlanarityJustInsideAndOutside)
{
    for (double size : SIZES) {
        const double tol = 1e-4 * size;
        for (double k : {0.9, 1.1}) {
            SCOPED_TRACE(testing::Message() << size << " " << k);
            grid_fresh();
            /* one inner node lifted: its patches' Bezier points follow it */
            uint32_t g = grid_store(3, 3, [&](int i, int j) {
                grid_node n{};
                n.P = {size * j, size * i, (i == 1 && j == 1) ? k * tol : 0};
                n.Pu = {1, 0, 0};
                n.Pv = {0, 1, 0};
                n.su = n.sv = size;
                return n;
            });
            opened s(g);
            vec3 n0 = {0, 0, 1}, p0 = {0, 0, 0};
            EXPECT_EQ(surf_in_plane(&s.o, &n0, &p0, tol), k < 1);
            uint32_t nb = nurbs_store(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 2, 2, [&](int i, int j) {
                return cp{size * i, size * j, (i && j) ? k * tol : 0, 1};
            }, rot(0, 0));
            opened t(nb);
            EXPECT_EQ(surf_in_plane(&t.o, &n0, &p0, tol), k < 1);
        }
    }
}

TEST(GridShape, WallGridWithBulgingLaterNodes)
{
    /* a cylinder about the axis sampled with its rulings along v; then one
       later node of a ruling is given what bends it off the axis */
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        const double tol = 1e-4 * size;
        analytic a = cylinder_fix(size);
        a.a0 = 0, a.a1 = 2, a.b0 = 0, a.b1 = 2;
        const struct {
            const char *what;
            int field;          /* 0 tangent along, 1 twist, 2 tangent across */
            int wall;
        } cases[] = {{"untouched", -1, 1}, {"sideways tangent", 0, 0}, {"twist", 1, 0}, {"across tangent", 2, 0}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            grid_fresh();
            uint32_t g = grid_sample(a, 4, 5);
            grid_hdr h = grid_header(g);
            vec3 before, after;
            grid_eval_pos p = grid_at(h, 3.5, 2.5);
            grid_surf_point(&before, &h, &p);
            /* node (2, 3): third along its column's ruling */
            grid_node *n = grid_surf_node_w(2, 3, &h);
            vec3 side = {std::cos(1.5) * size, std::sin(1.5) * size, 0};   /* outward, scaled */
            if (c.field == 0)
                n->Pv = {n->Pv.x + 0.01 * side.x, n->Pv.y + 0.01 * side.y, n->Pv.z};
            if (c.field == 1)
                n->Puv = {0.01 * side.x, 0.01 * side.y, 0};
            if (c.field == 2)
                n->Pu = {n->Pu.x * 1.01, n->Pu.y * 1.01, n->Pu.z};
            opened s(g);
            EXPECT_EQ(surf_vertical_rulings(&s.o, &Z, 2, tol), c.wall);
            EXPECT_EQ(surf_is_vertical_wall(&s.o, tol, &Z), c.wall);
            /* what it changed truly bends the rulings: a point between the
               nodes moves across the axis */
            p = grid_at(h, 3.5, 2.5);
            grid_surf_point(&after, &h, &p);
            double moved = std::hypot(after.x - before.x, after.y - before.y);
            if (c.wall == 0)
                EXPECT_GT(moved, 0.1 * tol);
            else
                EXPECT_EQ(moved, 0);
        }
    }
}

TEST(GridShape, ControlBoxThroughAView)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        grid_fresh();
        rot r(0.3, 0.5);
        uint32_t g = grid_sample(turned(sphere_fix(size), r), 4, 5);
        uint32_t n = nurbs_sphere(size, r);
        view_rec v{};
        view_reset(&v);
        vec3 axes[3] = {{0.6, 0.8, 0}, {-0.8, 0.6, 0}, {0, 0, 1}};
        view_set_axes(&v, axes);
        double t[3] = {0.5 * size, -size, 2 * size};
        std::memcpy(v.trans, t, sizeof t);
        for (uint32_t off : {g, n}) {
            /* the points the box must hold, mapped here */
            std::vector<vec3> pts;
            if (off == g) {
                grid_hdr h = grid_header(g);
                for (int i = 0; i + 1 < h.rows; i++)
                    for (int j = 0; j + 1 < h.cols; j++) {
                        grid_eval_pos p = grid_on_patch(h, j, i, 0, 0);
                        vec3 net[16];
                        grid_patch_to_bezier(p.node, net);
                        pts.insert(pts.end(), net, net + 16);
                    }
            } else {
                for (uint32_t i = 0; i < 45; i++) {
                    vec3 c;
                    std::memcpy(&c, nurbs_rec_ctrl_point(n, i, ENT_NURBS_SURF), sizeof c);
                    pts.push_back(c);
                }
            }
            vec3 lo = {DBL_MAX, DBL_MAX, DBL_MAX}, hi = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
            for (const vec3 &p : pts) {
                /* the point in the frame: along each axis, less the translation */
                vec3 q = {v3_dot(&axes[0], &p) - t[0], v3_dot(&axes[1], &p) - t[1], v3_dot(&axes[2], &p) - t[2]};
                lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
                hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
            }
            opened s(off);
            vec3 bmin, bmax;
            ASSERT_EQ(surf_ctrl_box(&s.o, &bmin, &bmax, &v), 0);
            EXPECT_LE(dist(bmin, lo), 1e-14 * size);
            EXPECT_LE(dist(bmax, hi), 1e-14 * size);
            /* without a view, in world coordinates: the surface inside its box */
            ASSERT_EQ(surf_ctrl_box(&s.o, &bmin, &bmax, nullptr), 0);
            double r[4];
            surf_param_range(&s.o, r);
            for (int k = 0; k <= 10; k++) {
                vec2 uv = {r[0] + (r[2] - r[0]) * k / 10, r[1] + (r[3] - r[1]) * (10 - k) / 10};
                vec3 p;
                ASSERT_EQ(surf_eval(&s.o, SURF_Q_POINT, &uv, &p), 0);
                EXPECT_TRUE(p.x >= bmin.x - 1e-14 * size && p.x <= bmax.x + 1e-14 * size) << k;
                EXPECT_TRUE(p.y >= bmin.y - 1e-14 * size && p.y <= bmax.y + 1e-14 * size) << k;
                EXPECT_TRUE(p.z >= bmin.z - 1e-14 * size && p.z <= bmax.z + 1e-14 * size) << k;
            }
        }
    }
}
