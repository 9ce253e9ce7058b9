/*
** Per-direction surface operations and the knot averaging of surface sets:
** shapes kept by refinement, raising and mapping at every range and size,
** the examples' merges, one knot vector across a set, a failure or Esc at
** any poll leaving every surface as it was.
*/
#include <gtest/gtest.h>

#include "curves/n_surfdir.h"
#include "curves/pool_env.h"
#include "framework/mem.h"
#include "surf_fix.h"

/* Refinement, raising and mapping keep the surface: dense samples agree at
** mapped parameters, and every row ends on the direction's knots. */
TEST(SurfDir, ShapeKept)
{
    std::mt19937 rng(131);
    int          run = 0;
    for (int ou = 2; ou <= 8; ou++) {
        for (const range_case &r : RANGES) {
            for (double size : SIZES) {
                SCOPED_TRACE(std::to_string(ou) + " " + r.name + " " + std::to_string(size));
                int        ov = 2 + (ou + run) % 7, rational = run++ % 2, dir = run % 2;
                nurbs_surf s, o;
                gen_surf_sized(rng, ou, ou + 2, ov, ov + 2, rational, r, r, size, &s);
                nurbs_surf_copy(&o, &s);
                double bound = map_bound(r) * size;
                /* values inside the range, one on an existing knot */
                const double *U  = dir ? s.knots_v : s.knots_u;
                uint32_t      k  = dir ? s.order_v : s.order_u, n = dir ? s.n_v : s.n_u;
                double        t0 = U[k - 1], t1 = U[n];
                std::vector<double> vals = {t0 + 0.1 * (t1 - t0), t0 + 0.37 * (t1 - t0),
                                            t0 + 0.37 * (t1 - t0), t0 + 0.8 * (t1 - t0)};
                if (n > k)
                    vals.push_back(U[k]);
                std::sort(vals.begin(), vals.end());
                long live = pool_live_blocks();
                ASSERT_EQ(nurbs_surf_refine_dir(vals.data(), (int)vals.size(), &s, dir), 0);
                EXPECT_EQ(dir ? s.n_v : s.n_u, n + vals.size());
                EXPECT_LE(surf_dev(&o, &s), bound);
                ASSERT_EQ(nurbs_surf_elevate_dir(&s, 2, 1 - dir), 0);
                EXPECT_EQ(dir ? s.order_u : s.order_v, (dir ? o.order_u : o.order_v) + 2);
                EXPECT_LE(surf_dev(&o, &s), 10 * bound);
                ASSERT_EQ(nurbs_surf_reparam(&s, dir, 0, 1), 0);
                EXPECT_EQ((dir ? s.v_range : s.u_range)[1], 1.0);
                EXPECT_LE(surf_dev(&o, &s), 10 * bound);
                EXPECT_EQ(pool_live_blocks(), live + 0);
                nurbs_surf_free(&s);
                nurbs_surf_free(&o);
            }
        }
    }
}

TEST(SurfDir, ReparamAndOrders)
{
    nurbs_surf s = sheet(3, {0.5}, 2, {}, RANGES[1], RANGES[2], 1), o;
    nurbs_surf_copy(&o, &s);
    EXPECT_EQ(nurbs_surf_reparam(&s, 0, 0, 1), 0);   /* its own range */
    EXPECT_TRUE(same_surf(&s, &o));
    EXPECT_EQ(nurbs_surf_reparam(&s, 1, 2, 2 + 1e-9), -1);
    EXPECT_TRUE(same_surf(&s, &o));
    /* orders 3 x 2, v raised by 1: 3 x 3, the same shape */
    nurbs_surf t = sheet(3, {}, 3, {}, RANGES[1], RANGES[2], 1);
    ASSERT_EQ(nurbs_surf_match_orders(&s, &t, 1, 1), 0);
    EXPECT_EQ(s.order_u, 3u);
    EXPECT_EQ(s.order_v, 3u);
    EXPECT_EQ(t.order_v, 3u);
    EXPECT_LE(surf_dev(&o, &s), 1e-12);
    nurbs_surf_free(&s);
    nurbs_surf_free(&o);
    nurbs_surf_free(&t);
}

/* Rows of evenly spaced points along x are as long as their polygons. */
TEST(SurfDir, LongestRow)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_surf s = sheet(2, {0.5}, 2, {}, RANGES[1], RANGES[1], size);
        for (uint32_t j = 0; j < s.n_v; j++)
            for (uint32_t i = 0; i < s.n_u; i++)
                s.net[j * s.n_u + i] = {size * (1 + j) * i, size * j, 0, 1};
        double L = 0;
        ASSERT_EQ(nurbs_surf_max_row_arclen(&s, &L, 0), 0);
        EXPECT_NEAR(L, 2 * 2 * size, 1e-9 * size);
        ASSERT_EQ(nurbs_surf_max_row_arclen(&s, &L, 1), 0);
        EXPECT_NEAR(L, std::hypot(2 * size, size), 1e-9 * size);
        nurbs_surf_free(&s);
    }
}

/* Knots 0.3 and 0.3005 of one direction (tolerance 0.001 on [0, 1]) become
** one in every row; Esc at any poll of a cleaning or a refinement leaves
** the surface whole. */
TEST(SurfDir, CleanAndEsc)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_surf s = sheet(4, {0.3, 0.3005, 0.7}, 3, {0.5}, RANGES[1], RANGES[1], size), o;
        nurbs_surf_copy(&o, &s);
        for (int k = 0;; k++) {
            ASSERT_LT(k, 20);
            esc_after(k);
            long live = pool_live_blocks();
            int  rc   = nurbs_surf_clean_dir(&s, 0, 1e-3);
            qreset();
            EXPECT_EQ(pool_live_blocks(), live);
            if (rc == 0)
                break;
            EXPECT_TRUE(same_surf(&s, &o));
        }
        EXPECT_EQ(dir_knots(&s, 0),
                  (std::vector<double>{0, 0, 0, 0, 0.3, 0.7, 1, 1, 1, 1}));
        EXPECT_EQ(s.n_u, o.n_u - 1);
        EXPECT_LE(surf_dev(&o, &s), 0.05 * size);
        nurbs_surf_copy(&o, &s);
        double v[] = {0.25, 0.5};
        for (int k = 0;; k++) {
            ASSERT_LT(k, 20);
            esc_after(k);
            int rc = nurbs_surf_refine_dir(v, 2, &s, 1);
            qreset();
            if (rc == 0) {
                EXPECT_EQ(k, (int)o.n_u);   /* one poll per column */
                break;
            }
            EXPECT_TRUE(same_surf(&s, &o));
        }
        nurbs_surf_free(&s);
        nurbs_surf_free(&o);
    }
}

/* The set's examples: u knots 0.5 and 0.5004 (order 4, length 1) end as one
** knot 0.5; 0.5 and 0.502 both go into both; a length not above 5e-5 takes
** the tolerance 0.001 instead of dividing by it. The same knots come from
** every input range; shapes stay where nothing moved. */
TEST(KnotAvgSurfs, Examples)
{
    struct {
        int                 n;
        double              a, b, length;
        std::vector<double> want;
        int                 moved;
    } cases[] = {
        {1, 0.5, 0.5004, 1, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, 1},
        {2, 0.5, 0.502, 1, {0, 0, 0, 0, 0.5, 0.502, 1, 1, 1, 1}, 0},
        {3, 0.5, 0.502, 1e-5, {0, 0, 0, 0, 0.5, 0.502, 1, 1, 1, 1}, 0},
        {4, 0.5, 0.5004, 5e-5, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, 1},
        /* long: 0.001 / 100 keeps 0.5 and 0.5004 apart */
        {5, 0.5, 0.5004, 100, {0, 0, 0, 0, 0.5, 0.5004, 1, 1, 1, 1}, 0},
    };
    for (const auto &k : cases) {
        for (const range_case &r : RANGES) {
            for (double size : SIZES) {
                SCOPED_TRACE(std::to_string(k.n) + " " + r.name + " " + std::to_string(size));
                nurbs_surf set[2] = {sheet(4, {k.a}, 3, {0.4}, r, RANGES[1], size),
                                     sheet(4, {k.b}, 2, {}, r, RANGES[3], size)};
                set[1].net[3].z += 0.1 * size;
                nurbs_surf o[2];
                nurbs_surf_copy(&o[0], &set[0]);
                nurbs_surf_copy(&o[1], &set[1]);
                uint32_t dirs[2] = {0, 0};
                long     live    = pool_live_blocks();
                ASSERT_EQ(knot_avg_surfs(set, dirs, 2, k.length), 0);
                EXPECT_EQ(pool_live_blocks(), live);
                EXPECT_EQ(dir_knots(&set[0], 0), dir_knots(&set[1], 0));
                std::vector<double> got = dir_knots(&set[0], 0);
                ASSERT_EQ(got.size(), k.want.size());
                for (size_t i = 0; i < got.size(); i++)   /* a far range rounds */
                    EXPECT_NEAR(got[i], k.want[i], map_bound(r));
                EXPECT_EQ(set[0].u_range[1], 1.0);
                /* v untouched */
                EXPECT_EQ(dir_knots(&set[1], 1), dir_knots(&o[1], 1));
                for (int i = 0; i < 2; i++)
                    EXPECT_LE(surf_dev(&o[i], &set[i]),
                              k.moved ? 0.01 * size : map_bound(r) * size);
                for (int i = 0; i < 2; i++) {
                    nurbs_surf_free(&set[i]);
                    nurbs_surf_free(&o[i]);
                }
            }
        }
    }
}

/* Both directions of three random surfaces of orders 2 to 8: one order and
** one knot vector bit for bit in each direction; Esc at any poll (either
** pass) leaves all three as they were. */
TEST(KnotAvgSurfs, BothDirectionsAndEsc)
{
    std::mt19937 rng(1310);
    for (int trial = 0; trial < 6; trial++) {
        const range_case &r    = RANGES[trial % 4];
        double            size = SIZES[trial % 3];
        SCOPED_TRACE(std::to_string(trial) + " " + r.name);
        nurbs_surf set[3], o[3];
        for (int i = 0; i < 3; i++) {
            int ou = 2 + (trial + 2 * i) % 7, ov = 2 + (trial + 5 * i) % 7;
            gen_surf_sized(rng, ou, ou + 2 + i, ov, ov + 1, (trial + i) % 2, r, RANGES[(i + 1) % 4],
                           size, &set[i]);
            nurbs_surf_copy(&o[i], &set[i]);
        }
        int stops = 0;
        for (int k = 0;; k++) {
            ASSERT_LT(k, 400);
            esc_after(k);
            long live = pool_live_blocks();
            int  rc   = knot_avg_surfs_uv(set, 3, 1, 1);
            qreset();
            EXPECT_EQ(pool_live_blocks(), live);
            if (rc == 0)
                break;
            stops++;
            for (int i = 0; i < 3; i++)
                EXPECT_TRUE(same_surf(&set[i], &o[i]));
            k += k / 8;   /* a sample of the polls once past the first */
        }
        EXPECT_GT(stops, 3);
        for (int i = 1; i < 3; i++) {
            EXPECT_EQ(set[i].order_u, set[0].order_u);
            EXPECT_EQ(set[i].order_v, set[0].order_v);
            EXPECT_EQ(dir_knots(&set[i], 0), dir_knots(&set[0], 0));
            EXPECT_EQ(dir_knots(&set[i], 1), dir_knots(&set[0], 1));
        }
        for (int i = 0; i < 3; i++) {
            nurbs_surf_free(&set[i]);
            nurbs_surf_free(&o[i]);
        }
    }
}

/* A set of one surface is mapped onto [0, 1] and cleaned; no knot moves.
** Tiny surfaces matched along an edge keep knots 0.002 apart (the merge
** distance is 0.001 of [0, 1], not 0.001 over their length). */
TEST(KnotAvgSurfs, OneSurfaceAndTinyLengths)
{
    for (const range_case &r : RANGES) {
        SCOPED_TRACE(r.name);
        nurbs_surf s = sheet(3, {0.3, 0.3005, 0.7}, 2, {}, r, RANGES[1], 1), o;
        nurbs_surf_copy(&o, &s);
        uint32_t dir = 0;
        ASSERT_EQ(knot_avg_surfs(&s, &dir, 1, 1), 0);
        std::vector<double> got = dir_knots(&s, 0), want = {0, 0, 0, 0.3, 0.7, 1, 1, 1};
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_NEAR(got[i], want[i], map_bound(r));
        EXPECT_EQ(s.u_range[1], 1.0);
        nurbs_surf_free(&s);
        nurbs_surf_free(&o);
    }
    for (double size : {1e-5, 1e-3}) {
        SCOPED_TRACE(size);
        nurbs_surf set[2] = {sheet(4, {0.5}, 2, {}, RANGES[1], RANGES[1], size),
                             sheet(4, {0.502}, 2, {}, RANGES[1], RANGES[1], size)};
        uint32_t dirs[2] = {0, 0};
        double   L       = 0;
        ASSERT_EQ(nurbs_surf_max_row_arclen(&set[0], &L, 0), 0);
        ASSERT_EQ(knot_avg_surfs(set, dirs, 2, L), 0);
        EXPECT_EQ(dir_knots(&set[0], 0),
                  (std::vector<double>{0, 0, 0, 0, 0.5, 0.502, 1, 1, 1, 1}));
        nurbs_surf_free(&set[0]);
        nurbs_surf_free(&set[1]);
    }
}
