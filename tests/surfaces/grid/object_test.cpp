// Grid surfaces through the surface object: loading (a grid too small to
// hold a patch refused), the evaluator's preparation with its left-hand
// rule and quantity map, extrapolation beyond the grid, composites, and
// the closed flags from the boundary patches.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "grid_fix.h"
#include "surfaces/surf.h"

namespace {

node_fn wavy(double size)
{
    return [=](int i, int j) {
        grid_node n{};
        n.P = {size * j, size * i, size * 0.2 * std::sin(j + 2.0 * i)};
        n.Pu = {1, 0, 0.2 * std::cos(j + 2.0 * i)};
        n.Pv = {0, 1, 0.4 * std::cos(j + 2.0 * i)};
        n.Puv = {0, 0, -0.1 / size};
        n.su = size * (1 + 0.1 * j);
        n.sv = size * (1 + 0.05 * i * j);
        return n;
    };
}

}  // namespace

TEST(GridObject, LoadRefusesGridsWithoutAPatch)
{
    grid_fresh();
    const struct {
        int rows, cols, rc;
    } cases[] = {{1, 4, -1}, {4, 1, -1}, {1, 1, -1}, {0, 0, -1}, {2, 2, 0}};
    for (const auto &c : cases) {
        uint32_t off = grid_store(c.rows, c.cols, [](int, int) { return grid_node{}; });
        surf_obj o{};
        EXPECT_EQ(surf_load_at(&o, off), c.rc) << c.rows << " x " << c.cols;
        /* a header copy in memory does not open either */
        grid_hdr h{};
        h.rows = (uint16_t)c.rows, h.cols = (uint16_t)c.cols;
        h.node_offset = off + 88;
        ASSERT_EQ(surf_init_from_record(&o, SURF_GRID, &h), 0);
        EXPECT_EQ(surf_open(&o), c.rc);
        surf_close(&o);
        if (c.rc == 0) {
            /* nor does one whose nodes are not all in a grid record there */
            for (uint32_t node : {0u, off + 90, off + 88 - 200}) {
                h.node_offset = node;
                ASSERT_EQ(surf_init_from_record(&o, SURF_GRID, &h), 0);
                EXPECT_EQ(surf_open(&o), -1) << node;
            }
            h.node_offset = off + 88;
            h.rows = 3;
            ASSERT_EQ(surf_init_from_record(&o, SURF_GRID, &h), 0);
            EXPECT_EQ(surf_open(&o), -1);
        }
    }
}

TEST(GridObject, QuantitiesLeftLimitsAndExtrapolation)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        grid_fresh();
        uint32_t off = grid_store(3, 4, wavy(size));
        grid_hdr h = grid_header(off);
        surf_obj o{};
        ASSERT_EQ(surf_load_at(&o, off), 0);
        ASSERT_EQ(surf_open(&o), 0);
        const double tol = 1e-13 * size;
        /* the quantity map against the evaluation itself, right-hand and
           left-hand, on a table of positions */
        const struct {
            double u, v;
            int flags;          /* SURF_Q_LEFT_U / _V asked */
            int iu, iv;
            double s, t;
        } pos[] = {
            {1.3, 0.4, 0, 1, 0, 0.3, 0.4},
            {1.0, 0.4, 0, 1, 0, 0, 0.4},
            {1.0, 0.4, SURF_Q_LEFT_U, 0, 0, 1, 0.4},
            {2.0, 1.0, SURF_Q_LEFT_U | SURF_Q_LEFT_V, 1, 0, 1, 1},
            {0.0, 0.0, SURF_Q_LEFT_U, 0, 0, 0, 0},          /* no patch left of the first */
            {-0.5, 1.5, 0, 0, 1, -0.5, 0.5},                /* extrapolated */
            {3.6, 2.2, 0, 2, 1, 1.6, 1.2},
            {3.0, 2.0, 0, 2, 1, 1, 1},
        };
        const int qmap[5][2] = {{SURF_Q_POINT, 0}, {SURF_Q_DU, 1}, {SURF_Q_DV, 2}, {SURF_Q_DUU, 3}, {SURF_Q_DVV, 4}};
        for (const auto &c : pos) {
            SCOPED_TRACE(testing::Message() << c.u << " " << c.v << " " << c.flags);
            grid_q want = grid_eval_all(h, grid_on_patch(h, c.iu, c.iv, c.s, c.t));
            vec2 uv = {c.u, c.v};
            for (const auto &m : qmap) {
                vec3 got;
                ASSERT_EQ(surf_eval(&o, m[0] | c.flags, &uv, &got), 0);
                EXPECT_LE(dist(got, want.q[m[1]]), tol) << m[0];
            }
        }
        /* SURF_Q_LEFT turns into the quantity's own direction */
        vec2 uv = {2.0, 1.0};
        vec3 a, b;
        ASSERT_EQ(surf_eval(&o, SURF_Q_DU | SURF_Q_LEFT, &uv, &a), 0);
        ASSERT_EQ(surf_eval(&o, SURF_Q_DU | SURF_Q_LEFT_U, &uv, &b), 0);
        EXPECT_EQ(dist(a, b), 0);
        /* at a node the point is the node's own */
        vec2 node = {2, 1};
        vec3 p, P;
        surf_eval(&o, SURF_Q_POINT, &node, &p);
        grid_surf_node_point(&P, 1, 2, &h);
        EXPECT_EQ(p.x, P.x);
        EXPECT_EQ(p.y, P.y);
        EXPECT_EQ(p.z, P.z);
        /* composites: the cross product and the unit normal; 7 is none */
        vec2 in = {1.7, 0.6};
        grid_q q = grid_eval_all(h, grid_at(h, 1.7, 0.6));
        vec3 cross, want, n;
        v3_cross(&want, &q.q[1], &q.q[2]);
        ASSERT_EQ(surf_eval(&o, SURF_Q_CROSS, &in, &cross), 0);
        EXPECT_LE(dist(cross, want), 1e-13 * size * size);
        ASSERT_EQ(surf_eval(&o, SURF_Q_NORMAL, &in, &n), 0);
        v3_unit(&want);
        EXPECT_LE(dist(n, want), 1e-13);
        EXPECT_EQ(surf_eval(&o, 7, &in, &n), -1);
        surf_close(&o);
    }
}

TEST(GridObject, ClosedFlagsFromTheBoundaryPatches)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        grid_fresh();
        /* a full turn of a cylinder closes in u; a part turn does not; a
           torus-like tube closes in both */
        analytic full = cylinder_fix(size), part = cylinder_fix(size);
        full.a0 = 0, full.a1 = 2 * M_PI, part.a0 = 0, part.a1 = 1.5 * M_PI;
        analytic tube = {[size](double a, double b, int da, int db) -> vec3 {
                             auto c = [](double x, int d) { return std::cos(x + d * M_PI / 2); };
                             double R = 3 * size, r = size;
                             /* (R + r cos b) (cos a, sin a), r sin b */
                             double w = db ? r * c(b, db) : R + r * c(b, 0);
                             return {w * c(a, da), w * c(a - M_PI / 2, da), da ? 0 : r * c(b - M_PI / 2, db)};
                         },
                         0, 2 * M_PI, 0, 2 * M_PI};
        const struct {
            analytic a;
            int flags;
        } cases[] = {{full, 1}, {part, 0}, {tube, 3}};
        for (const auto &c : cases) {
            uint32_t off = grid_sample(c.a, 5, 9);
            surf_obj o{};
            ASSERT_EQ(surf_load_at(&o, off), 0);
            ASSERT_EQ(surf_open(&o), 0);
            EXPECT_EQ(surf_closed_flags(&o), c.flags);
            surf_close(&o);
        }
    }
}
