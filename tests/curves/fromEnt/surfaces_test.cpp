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

namespace {

/* A surface object's line of constant v as a tracer along u. */
struct row_tracer : tracer {
    surf_obj *o;
    double    v;
    row_tracer(surf_obj *obj, double vv, double u0, double u1) : o(obj), v(vv)
    {
        a = u0;
        b = u1;
    }
    void at(double t, vec3 *P, vec3 *D1, vec3 *D2) const override
    {
        vec2 uv = {t, v};
        surf_eval(o, SURF_Q_POINT, &uv, P);
        surf_eval(o, SURF_Q_DU, &uv, D1);
        surf_eval(o, SURF_Q_DUU, &uv, D2);
    }
};

/* The in-memory surface's line of constant v. */
struct nsurf_row_tracer : tracer {
    const nurbs_surf *s;
    double            v;
    nsurf_row_tracer(const nurbs_surf *sf, double vv) : s(sf), v(vv)
    {
        a = sf->u_range[0];
        b = sf->u_range[1];
    }
    void at(double t, vec3 *P, vec3 *D1, vec3 *D2) const override
    {
        vec3 d[9];
        nurbs_surf_eval_derivs(s, t, v, 2, d);
        *P = d[0];
        *D1 = d[3];
        *D2 = d[6];
    }
};

}  // namespace

/* A grid shown over part of its range becomes the record of that part, at
** the parameters the whole record gives it; a stored surface likewise. */
TEST(EntitySurfaces, TrimmedSurfacesAreCutToTheirRange)
{
    for (double s : kSizes) {
        SCOPED_TRACE("size " + std::to_string(s));
        fresh_design();
        int32_t    h = make_grid(s, 3, 4, true);
        nurbs_surf whole, cut;
        ASSERT_EQ(nurbs_surf_from_grid_index(h, nullptr, nullptr, &whole, 0), 0);
        uint32_t off = ent_offset(h, 0, nullptr);
        double   u_max = 2.5, v_min = 0.5;
        ent_put(off + ENT_HDR + offsetof(grid_hdr, u_max), &u_max, 8);
        ent_put(off + ENT_HDR + offsetof(grid_hdr, v_min), &v_min, 8);
        ASSERT_EQ(nurbs_surf_from_entity(&cut, nullptr, nullptr, h), 0);
        double U1 = grid_map(whole.knots_u, 3, u_max), V0 = grid_map(whole.knots_v, 2, v_min);
        EXPECT_NEAR(cut.u_range[0], whole.u_range[0], 1e-12 * s);
        EXPECT_NEAR(cut.u_range[1], U1, 1e-12 * s);
        EXPECT_NEAR(cut.v_range[0], V0, 1e-12 * s);
        EXPECT_NEAR(cut.v_range[1], whole.v_range[1], 1e-12 * s);
        double worst = 0.0;
        for (int i = 0; i <= 10; i++)
            for (int j = 0; j <= 10; j++) {
                double u = cut.u_range[0] + (cut.u_range[1] - cut.u_range[0]) * j / 10;
                double v = cut.v_range[0] + (cut.v_range[1] - cut.v_range[0]) * i / 10;
                vec3   P, Q;
                nurbs_surf_eval_derivs(&whole, u, v, 0, &P);
                nurbs_surf_eval_derivs(&cut, u, v, 0, &Q);
                worst = std::max(worst, v3_dist(&P, &Q));
            }
        EXPECT_LE(worst, 1e-12 * s);
        nurbs_surf_free(&whole);
        nurbs_surf_free(&cut);

        /* a stored surface shown over 0.3 .. 1.7 in u */
        int32_t hs = make_nsurf(s);
        uint32_t soff = ent_offset(hs, 0, nullptr);
        double   r[2] = {0.3, 1.7};
        ent_put(soff + ENT_HDR + 8, r, 16);
        ASSERT_EQ(nurbs_surf_from_entity(&cut, nullptr, nullptr, hs), 0);
        ASSERT_EQ(nurbs_surf_from_rec(soff, &whole), 0);
        EXPECT_NEAR(cut.u_range[0], 0.3, 1e-15);
        EXPECT_NEAR(cut.u_range[1], 1.7, 1e-15);
        worst = 0.0;
        for (int j = 0; j <= 10; j++) {
            vec3 P, Q;
            double u = 0.3 + 1.4 * j / 10;
            nurbs_surf_eval_derivs(&whole, u, 0.4, 0, &P);
            nurbs_surf_eval_derivs(&cut, u, 0.4, 0, &Q);
            worst = std::max(worst, v3_dist(&P, &Q));
        }
        EXPECT_LE(worst, 1e-12 * s);
        nurbs_surf_free(&whole);
        nurbs_surf_free(&cut);
    }
}

/* A ruled grid of two rows becomes the ruled surface between its rows:
** its first and last lines of constant v are the grid's rows. */
TEST(EntitySurfaces, RuledGridBetweenItsRows)
{
    for (double s : kSizes) {
        SCOPED_TRACE("size " + std::to_string(s));
        fresh_design();
        int32_t  h = make_grid(s, 2, 4, true);
        uint32_t off = ent_offset(h, 0, nullptr);
        uint16_t ruled = 1;
        ent_put(off + ENT_HDR + offsetof(grid_hdr, fit_flags), &ruled, 2);
        nurbs_surf sf;
        ASSERT_EQ(nurbs_surf_from_entity(&sf, nullptr, nullptr, h), 0);
        EXPECT_EQ(sf.u_lines, 6);
        EXPECT_EQ(sf.v_lines, 7);
        surf_obj o;
        surf_clear(&o);
        ASSERT_EQ(surf_load_by_index(&o, h), 0);
        ASSERT_EQ(surf_open(&o), 0);
        for (int row = 0; row < 2; row++) {
            row_tracer       g(&o, row, 0.0, 3.0);
            nsurf_row_tracer n(&sf, sf.v_range[row]);
            EXPECT_LE(std::max(trace_max(g, n, 120), trace_max(n, g, 120)), 1e-12 * s) << "row " << row;
        }
        surf_close(&o);
        nurbs_surf_free(&sf);
    }
}
