/*
** grid_test.cpp -- a grid surface and its bicubic record cut and extended
** to the grid object's range (node parameters carried over span by span)
** agree at mapped parameters over the whole range, beyond the nodes too.
*/
#include "env.h"

#include "curves/n_map.h"
#include "curves/n_range.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"

namespace {

const int ROWS = 4, COLS = 5;

/* A smooth sheet sampled at the nodes, spacings 1.5 along the rows and 0.8
** across, tangents and twists per unit of the spacings. */
uint32_t store_grid(double size, const double range[4])
{
    uint32_t off = ent_new(ENT_GRID_SURF, 3, 0, 0, 0);
    grid_hdr h{};
    h.rows  = ROWS;
    h.cols  = COLS;
    h.u_min = range[0];
    h.v_min = range[1];
    h.u_max = range[2];
    h.v_max = range[3];
    h.iso_u = h.iso_v = 5;
    ent_put(off + ENT_HDR, &h, sizeof h);
    h.node_offset = off + sizeof(grid_surf_rec);
    const double a = 1.5, b = 0.8;
    for (int i = 0; i < ROWS; i++)
        for (int j = 0; j < COLS; j++) {
            double    x = a * j, y = b * i;
            grid_node n{};
            n.P   = {size * x, size * y, size * 0.3 * std::sin(x) * std::cos(0.7 * y)};
            n.Pu  = {size, 0, size * 0.3 * std::cos(x) * std::cos(0.7 * y)};
            n.Pv  = {0, size, -size * 0.21 * std::sin(x) * std::sin(0.7 * y)};
            n.Puv = {0, 0, -size * 0.21 * std::cos(x) * std::sin(0.7 * y)};
            n.su  = a;
            n.sv  = b;
            std::memcpy(grid_surf_node_w(i, j, &h), &n, sizeof n);
        }
    db_set_end(off + sizeof(grid_surf_rec) + sizeof(grid_node) * ROWS * COLS);
    return off;
}

struct grid_case {
    int    n;
    double range[4];     /* node parameters: u min, v min, u max, v max */
};

const grid_case GRID_CASES[] = {
    {1, {0, 0, 4, 3}},              /* the whole grid */
    {2, {0.5, 1, 3.25, 2.5}},       /* trimmed on every side */
    {3, {1.5, 0, 4.6, 3}},          /* trimmed at u min, beyond u max */
    {4, {-0.4, -0.3, 3.5, 3.2}},    /* beyond u min and both v sides, trimmed at u max */
};

TEST_F(Design, GridRecordAgreesWithTheGridOverItsRange)
{
    for (double size : SIZES)
        for (const grid_case &gc : GRID_CASES) {
            SCOPED_TRACE(testing::Message() << "case " << gc.n << " size " << size);
            fresh_design();
            uint32_t   off = store_grid(size, gc.range);
            nurbs_surf whole, s;
            ASSERT_EQ(nurbs_surf_from_grid_at(off, &whole, 0), 0);
            nurbs_surf_copy(&s, &whole);
            surf_obj obj;
            surf_clear(&obj);
            ASSERT_EQ(surf_load_at(&obj, off), 0);
            ASSERT_EQ(surf_open(&obj), 0);
            double corners[4], range[4];
            surf_corner_params(&obj, corners);
            surf_param_range(&obj, range);
            ASSERT_EQ(nurbs_surf_extend_to_range(off, &s), 0);
            if (surf_range_differs(range, corners)) {
                ASSERT_EQ(nurbs_surf_trim_to_range(&obj, range, corners, &s), 0);
            }
            /* the record's range is the object's, carried over */
            double m[4];
            for (int i = 0; i < 4; i++)
                ASSERT_EQ(nurbs_surf_map_param(&obj, &whole, range[i], i & 1, &m[i]), 0);
            EXPECT_NEAR(s.knots_u[s.order_u - 1], m[0], 1e-12 * size);
            EXPECT_NEAR(s.knots_v[s.order_v - 1], m[1], 1e-12 * size);
            EXPECT_NEAR(s.knots_u[s.n_u], m[2], 1e-12 * size);
            EXPECT_NEAR(s.knots_v[s.n_v], m[3], 1e-12 * size);
            const int N = 24;
            double    dev = 0;
            for (int i = 0; i <= N; i++)
                for (int j = 0; j <= N; j++) {
                    double u = range[0] + (range[2] - range[0]) * i / N;
                    double v = range[1] + (range[3] - range[1]) * j / N;
                    double nu, nv;
                    nurbs_surf_map_param(&obj, &whole, u, 0, &nu);
                    nurbs_surf_map_param(&obj, &whole, v, 1, &nv);
                    vec2 uv{u, v};
                    vec3 g;
                    ASSERT_EQ(surf_eval(&obj, 0, &uv, &g), 0);
                    dev = std::max(dev, pt_dist(g, surf_pt(&s, nu, nv)));
                }
            EXPECT_LE(dev, 1e-11 * size);
            surf_close(&obj);
            nurbs_surf_free(&whole);
            nurbs_surf_free(&s);
        }
}

}  // namespace
