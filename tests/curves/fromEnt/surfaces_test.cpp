/*
** surfaces_test.cpp -- grid surfaces in their bicubic form against the
** grid itself at mapped parameters; the header words the form takes; a
** failed conversion is reported.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "database/ent.h"
#include "fixtures.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "curves/n_map.h"

namespace {

/* Node parameter x of a direction with knots K (spans 3 apart) mapped to
** the record's parameter: linear over each span. */
double grid_map(const double *K, int spans, double x)
{
    int    c = std::min((int)std::floor(x), spans - 1);
    double k0 = K[3 + 3 * c], k1 = K[6 + 3 * c];
    return k0 + (x - c) * (k1 - k0);
}

struct grid_diff {
    double lines = 0.0, inside = 0.0;
};

grid_diff grid_compare(int32_t h, const nurbs_surf &sf, int rows, int cols)
{
    surf_obj o;
    surf_clear(&o);
    grid_diff d;
    if (surf_load_by_index(&o, h) != 0 || surf_open(&o) != 0) {
        ADD_FAILURE() << "no grid object";
        return d;
    }
    const int N = 24;
    for (int i = 0; i <= N * (rows - 1); i++)
        for (int j = 0; j <= N * (cols - 1); j++) {
            vec2 uv = {(double)j / N, (double)i / N};
            vec3 P, Q;
            surf_eval(&o, 0, &uv, &P);
            nurbs_surf_eval_derivs(&sf, grid_map(sf.knots_u, cols - 1, uv.x),
                                   grid_map(sf.knots_v, rows - 1, uv.y), 0, &Q);
            double e = v3_dist(&P, &Q);
            if (i % N == 0 || j % N == 0)
                d.lines = std::max(d.lines, e);
            else
                d.inside = std::max(d.inside, e);
        }
    surf_close(&o);
    return d;
}

}  // namespace

/* Along node rows and columns the two agree to the arithmetic; inside the
** patches too where the scales match across each patch (even spacing). */
TEST(EntitySurfaces, GridAndItsBicubicFormAgree)
{
    double worst_uneven = 0.0;
    for (bool uneven : {false, true})
        for (double s : kSizes) {
            SCOPED_TRACE(std::string(uneven ? "uneven" : "even") + " size " + std::to_string(s));
            fresh_design();
            int32_t h = make_grid(s, 3, 4, uneven);
            ASSERT_GE(h, 0);
            nurbs_surf sf;
            uint32_t   off = 0, edge = 0;
            ASSERT_EQ(nurbs_surf_from_entity(&sf, &off, &edge, h), 0);
            EXPECT_EQ(off, ent_offset(h, 0, nullptr));
            ASSERT_EQ(sf.n_u, 10u);
            ASSERT_EQ(sf.n_v, 7u);
            EXPECT_EQ(sf.u_lines, 6);
            EXPECT_EQ(sf.v_lines, 7);
            EXPECT_EQ(sf.attr_w[1], 0x1234);
            EXPECT_EQ(sf.attr_w[2], 2);
            grid_diff d = grid_compare(h, sf, 3, 4);
            EXPECT_LE(d.lines, 1e-12 * s);
            if (!uneven)
                EXPECT_LE(d.inside, 1e-12 * s);
            else
                worst_uneven = std::max(worst_uneven, d.inside / s);
            nurbs_surf_free(&sf);
        }
    std::printf("[ report ] grid vs bicubic form inside patches of unmatched scales: %.3g of the size\n",
                worst_uneven);
}

/* A 2 x 2 grid is one bicubic patch over the mean edge lengths. */
TEST(EntitySurfaces, TwoByTwoGridIsOnePatch)
{
    for (double s : kSizes) {
        fresh_design();
        int32_t    h = make_grid(s, 2, 2, false);
        nurbs_surf sf;
        ASSERT_EQ(nurbs_surf_from_grid_index(h, nullptr, nullptr, &sf, 0), 0);
        EXPECT_EQ(sf.n_u, 4u);
        EXPECT_EQ(sf.n_v, 4u);
        EXPECT_EQ(sf.order_u, 4u);
        EXPECT_EQ(sf.u_range[0], 0.0);
        /* the edges along u are 1.2 s long in the plane, bent by the height */
        vec3 p[4];
        for (int k = 0; k < 4; k++)
            p[k] = {sf.net[(k / 2) * 3 * 4 + (k % 2) * 3].x, sf.net[(k / 2) * 3 * 4 + (k % 2) * 3].y,
                    sf.net[(k / 2) * 3 * 4 + (k % 2) * 3].z};
        EXPECT_NEAR(sf.u_range[1], 0.5 * (v3_dist(&p[0], &p[1]) + v3_dist(&p[2], &p[3])), 1e-15 * s);
        EXPECT_NEAR(sf.v_range[1], 0.5 * (v3_dist(&p[0], &p[2]) + v3_dist(&p[1], &p[3])), 1e-15 * s);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(sf.net[i].w, 1.0);
        nurbs_surf_free(&sf);
    }
}

/* A surface entity whose conversion fails says so. */
TEST(EntitySurfaces, FailedConversionIsReported)
{
    fresh_design();
    int32_t h = make_grid(1.0, 2, 3, false);
    ASSERT_GE(h, 0);
    /* the grid loses a row: no surface object can be made of it */
    uint16_t one = 1;
    ent_put(ent_offset(h, 0, nullptr) + ENT_HDR, &one, 2);
    nurbs_surf sf;
    nurbs_surf_init(&sf);
    EXPECT_EQ(nurbs_surf_from_entity(&sf, nullptr, nullptr, h), -1);
    EXPECT_EQ(sf.net, nullptr);
}
