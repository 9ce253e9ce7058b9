/*
** Sample lists, the shared sample grid, turning-angle lists, walks and the
** advance of iso-curves by a distance, on the test's surfaces at three sizes.
*/
#include "fixture.h"

#include <cstdio>
#include <map>
#include <string>

#include "curves/curve.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"

static const double DEG = M_PI / 180.0;

TEST(SurfSample, Counts)
{
    /* the plane has 5 control points along u and 4 along v; spans 4 and 3 */
    struct {
        int      n, dir, mode;
        uint32_t flags, min;
        double   factor;
        int      lines;
        uint32_t in, want;
    } cases[] = {
        {1, 1, 3, 0, 0, 1.0, 10, 0, 6},          /* min(10, 1 + 5) */
        {2, 2, 3, 0, 0, 1.0, 10, 0, 5},          /* min(10, 1 + 4) */
        {3, 1, 3, 0x8000, 0, 1.0, 10, 0, 10},    /* uncapped */
        {4, 1, 3, 0, 0, 2.0, 10, 0, 7},          /* min(20, 2 + 5) */
        {5, 2, 3, 0, 0, 1.0, 1, 0, 2},           /* below 3 becomes 2 */
        {6, 2, 3, 0, 3, 1.0, 1, 0, 3},           /* raised to the minimum */
        {7, 1, 3, 0, 0, 1.0, 0, 0, 2},
        {8, 1, 1, 0, 0, 1.0, 10, 7, 7},          /* the caller's count */
        {9, 1, 1, 0, 0, 1.0, 10, 1, 2},
        {10, 1, 2, 0, 0, 1.0, 10, 0, 5},         /* span entries of the whole table */
        {11, 2, 2, 0, 0, 1.0, 10, 0, 4},
        {12, 2, 3, 0x8000, 0, 0.5, 99, 0, 49},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fx_surf f;
        fx_make(&f, FX_PLANE, 1.0, c.lines);
        uint32_t n = c.in;
        int rc = c.dir == 1 ? surf_sample_count_u(&f.obj, c.mode, c.flags, c.min, c.factor, &n)
                            : surf_sample_count_v(&f.obj, c.mode, c.flags, c.min, c.factor, &n);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(n, c.want);
        fx_close(&f);
    }
}

TEST(SurfSample, StepAngles)
{
    /* lines, record flags -> step angle of u and of v in degrees */
    struct {
        int      n, lines;
        uint16_t rec;
        double   u_deg, v_deg;
    } cases[] = {
        {1, 2, 0, 30.0, 30.0},
        {2, 99, 0, 2.0, 2.0},
        {3, 150, 0, 2.0, 2.0},
        {4, 1, 0, 30.0, 30.0},
        {5, 10, 0, 27.690721649484536, 27.690721649484536},
        /* span-line marks: 16 gives u the u span entries (5), 8 gives v the v entries (4) */
        {6, 10, NURBS_U_SPAN_LINES, 29.134020618556702, 27.690721649484536},
        {7, 10, NURBS_V_SPAN_LINES, 27.690721649484536, 29.422680412371134},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fx_surf f;
        fx_make(&f, FX_PLANE, 1.0, c.lines);
        f.ns.flags |= c.rec;
        EXPECT_NEAR(surf_sample_angle(&f.obj, 1), c.u_deg * DEG, 1e-12);
        EXPECT_NEAR(surf_sample_angle(&f.obj, 2), c.v_deg * DEG, 1e-12);
        fx_close(&f);
    }
}

TEST(SurfSample, ListsAndGrid)
{
    fx_surf f;
    fx_make(&f, FX_PLANE, 1.0, 10);
    /* mode 2 over a range that cuts spans: the range ends come first and last */
    double box[4] = {0.05, 0.0, 0.8, 1.0};
    ASSERT_EQ(surf_put_param_range(&f.obj, box), 0);
    ASSERT_EQ(surf_spans_build(&f.obj), 0);
    uint32_t n = 0;
    ASSERT_EQ(surf_sample_u_set(&f.obj, 2, 0, 0, 1.0, &n), 0);
    const double want[] = {0.05, 0.1, 0.4, 0.5, 0.8};
    ASSERT_EQ(n, 5u);
    for (uint32_t k = 0; k < n; k++) {
        vec2 uv;
        EXPECT_EQ(surf_sample_at(&f.obj, k, 0, &uv), 0);
        EXPECT_DOUBLE_EQ(uv.x, want[k]);
    }
    vec2 uv;
    EXPECT_EQ(surf_sample_at(&f.obj, 9, 0, &uv), -1);   /* limited to the last */
    EXPECT_DOUBLE_EQ(uv.x, 0.8);
    /* uniform: ends exact */
    ASSERT_EQ(surf_sample_v_set(&f.obj, 1, 0, 0, 1.0, &(n = 4)), 0);
    surf_sample_at(&f.obj, 0, 3, &uv);
    EXPECT_EQ(uv.y, 1.0);
    surf_sample_at(&f.obj, 0, 1, &uv);
    EXPECT_DOUBLE_EQ(uv.y, 1.0 / 3.0);

    /* the grid: built once, shared by use count */
    uint32_t nu = 0, nv = 0, nu2 = 0, nv2 = 0;
    ASSERT_EQ(surf_grid_acquire(&f.obj, 1, 0, 3, 1.0, &nu, &nv), 0);
    EXPECT_TRUE(f.obj.flags & SURF_GRID_CACHED);
    ASSERT_EQ(surf_grid_acquire(&f.obj, 3, 0x8000, 50, 1.0, &nu2, &nv2), 0);
    EXPECT_EQ(nu2, nu);
    EXPECT_EQ(nv2, nv);
    for (uint32_t j = 0; j < nv; j++)
        for (uint32_t i = 0; i < nu; i++) {
            vec3 p, q;
            surf_grid_point(&f.obj, i, j, &p);
            surf_sample_at(&f.obj, i, j, &uv);
            surf_eval(&f.obj, SURF_Q_POINT, &uv, &q);
            EXPECT_EQ(p.x, q.x);
            EXPECT_EQ(p.y, q.y);
        }
    int batch = -1;
    surf_get_batch(&f.obj, &batch);
    EXPECT_EQ(batch, 1);   /* restored after the point-only fill */
    surf_grid_release(&f.obj);
    EXPECT_TRUE(f.obj.flags & SURF_GRID_CACHED);
    surf_grid_release(&f.obj);
    EXPECT_FALSE(f.obj.flags & SURF_GRID_CACHED);
    EXPECT_EQ(f.obj.grid_pts, nullptr);
    fx_close(&f);
}

/* The shared grid of a grid surface: the lists cover its range, the points
** are the surface's at the listed parameters, at three sizes and in modes
** 1, 2, 3 and 5. */
TEST(SurfSample, GridSurfaceLists)
{
    for (int kind : {FX_GRID_CAP, FX_GRID_WAVY})
        for (double size : {1e-3, 1.0, 1e3})
            for (int mode : {1, 2, 3, 5}) {
                SCOPED_TRACE(std::string(fx_name(kind)) + " mode " + std::to_string(mode) +
                             " size " + std::to_string(size));
                fx_surf f;
                fx_make(&f, kind, size, 10);
                uint32_t nu = 5, nv = 4;
                ASSERT_EQ(surf_grid_acquire(&f.obj, mode, 0, 3, 1.0, &nu, &nv), 0);
                ASSERT_GE(nu, 2u);
                ASSERT_GE(nv, 2u);
                double box[4];
                surf_param_range(&f.obj, box);
                vec2 uv;
                surf_sample_at(&f.obj, 0, 0, &uv);
                EXPECT_DOUBLE_EQ(uv.x, box[0]);
                EXPECT_DOUBLE_EQ(uv.y, box[1]);
                surf_sample_at(&f.obj, nu - 1, nv - 1, &uv);
                EXPECT_DOUBLE_EQ(uv.x, box[2]);
                EXPECT_DOUBLE_EQ(uv.y, box[3]);
                for (uint32_t j = 0; j < nv; j++)
                    for (uint32_t i = 0; i < nu; i++) {
                        vec3 p, d[6];
                        surf_grid_point(&f.obj, i, j, &p);
                        surf_sample_at(&f.obj, i, j, &uv);
                        fx_eval(&f, uv, d);
                        EXPECT_LT(fx_len(fx_sub(p, d[0])), 1e-12 * size) << i << " " << j;
                    }
                surf_grid_release(&f.obj);
                EXPECT_FALSE(f.obj.flags & SURF_GRID_CACHED);
                fx_close(&f);
            }
}

/* On mode-5 lists an iso-curve turns at most about the step angle between
** neighbouring samples, wherever the curve lies; the largest ratio of turn
** to step angle is reported. */
TEST(SurfSample, TurningAngleLists)
{
    std::printf("%-9s %6s %5s %5s %8s %8s %10s\n", "surface", "size", "lines", "dir", "samples",
                "angle", "max ratio");
    std::map<double, double> worst;
    std::map<std::string, std::vector<double>> lists;
    for (int kind : {FX_SPHERE, FX_CYLINDER, FX_TORUS, FX_WAVY, FX_GRID_CAP, FX_GRID_WAVY})
        for (double size : {1e-3, 1.0, 1e3})
            for (int lines : {2, 10, 40}) {
                fx_surf f;
                fx_make(&f, kind, size, lines);
                for (int dir : {1, 2}) {
                    uint32_t n = 0;
                    int rc = dir == 1 ? surf_sample_u_set(&f.obj, 5, 0, 3, 1.0, &n)
                                      : surf_sample_v_set(&f.obj, 5, 0, 3, 1.0, &n);
                    ASSERT_EQ(rc, 0);
                    ASSERT_GE(n, 2u);
                    double step = std::clamp(surf_sample_angle(&f.obj, dir), 2 * DEG, 30 * DEG);
                    const double *list = dir == 1 ? f.obj.smp_u : f.obj.smp_v;
                    double box[4];
                    surf_param_range(&f.obj, box);
                    double lo = dir == 1 ? box[1] : box[0], hi = dir == 1 ? box[3] : box[2];
                    double ratio = 0.0;
                    for (int m = 0; m <= 16; m++) {
                        double fixed = lo + (hi - lo) * m / 16.0;
                        for (uint32_t k = 0; k + 1 < n; k++) {
                            /* the turn summed over fine steps between two samples */
                            double turn = 0.0;
                            vec3   prev{};
                            int    have = 0;
                            for (int m2 = 0; m2 <= 32; m2++) {
                                double t = list[k] + (list[k + 1] - list[k]) * m2 / 32.0;
                                vec2   a = dir == 1 ? vec2{t, fixed} : vec2{fixed, t};
                                vec3   da[6];
                                fx_eval(&f, a, da);
                                vec3   ta = dir == 1 ? da[1] : da[2];
                                double la = fx_len(ta);
                                if (la < 1e-9 * size) {
                                    have = 0;   /* a pole: no tangent */
                                    continue;
                                }
                                ta = fx_mul(ta, 1.0 / la);
                                if (have)
                                    turn += std::acos(std::clamp(fx_dot(ta, prev), -1.0, 1.0));
                                prev = ta;
                                have = 1;
                            }
                            ratio = std::max(ratio, turn / step);
                        }
                    }
                    std::printf("%-9s %6g %5d %5d %8u %8.3f %10.3f\n", fx_name(kind), size, lines,
                                dir, n, step / DEG, ratio);
                    worst[size] = std::max(worst[size], ratio);
                    if (size >= 1.0) {
                        /* the same parameters at every size */
                        std::string key = std::string(fx_name(kind)) + " " + std::to_string(lines) +
                                          " " + std::to_string(dir);
                        std::vector<double> l(list, list + n);
                        if (lists.count(key)) {
                            ASSERT_EQ(lists[key].size(), l.size()) << key;
                            for (size_t k = 0; k < l.size(); k++)
                                EXPECT_NEAR(lists[key][k], l[k], 1e-12) << key;
                        }
                        lists[key] = l;
                    }
                    /* ascending over the whole range */
                    EXPECT_DOUBLE_EQ(list[0], dir == 1 ? box[0] : box[1]);
                    EXPECT_DOUBLE_EQ(list[n - 1], dir == 1 ? box[2] : box[3]);
                    for (uint32_t k = 0; k + 1 < n; k++)
                        EXPECT_LT(list[k], list[k + 1]);
                }
                fx_close(&f);
            }
    for (auto &w : worst)
        std::printf("size %g: largest turn / step angle %.4f\n", w.first, w.second);
    /* the three curves sampled lie straight across the wavy surface's v
    ** waves: its v list is the span boundaries, each span turning up to
    ** twice the step angle. At size 1e-3 the walk's floor of TOLERANCE on
    ** the step length coarsens the lists further (reported, not held). */
    EXPECT_LT(worst[1.0], 2.0);
    EXPECT_LT(worst[1e3], 2.0);
}

TEST(SurfWalk, PlanesEndExactly)
{
    struct {
        int    n;
        vec2   start;
        vec3   d;       /* at size 1 */
        double budget;
        int    want;
    } cases[] = {
        {1, {0.05, 0.1}, {0.7, 0.5, 0.0}, 10.0, 0},     /* crosses u and v patches */
        {2, {0.95, 0.9}, {-0.8, -0.75, 0.0}, 10.0, 0},
        {3, {0.45, 0.2}, {0.1, 0.0, 0.3}, 10.0, 0},      /* the normal part is dropped */
        {4, {0.5, 0.5}, {0.0, 0.0, 1.0}, 10.0, 0},       /* along the normal: no move */
        {5, {0.09, 0.5}, {0.05, 0.0, 0.0}, 0.5, 0},      /* two passes within the budget */
        {6, {0.09, 0.5}, {0.7, 0.0, 0.0}, 0.5, 2},       /* the budget cuts the second pass */
        {7, {0.5, 0.5}, {2.0, 0.0, 0.0}, 10.0, 2},       /* stops at the edge */
        {8, {0.5, 0.5}, {0.6, 0.0, 0.0}, 0.2, 2},        /* the budget limits */
    };
    for (double size : {1e-3, 1.0, 1e3})
        for (const auto &c : cases) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(size);
            fx_surf f;
            fx_make(&f, FX_PLANE, size);
            vec2 uv = c.start;
            vec3 P0, P1, acc{}, d = fx_mul(c.d, size);
            surf_eval(&f.obj, SURF_Q_POINT, &uv, &P0);
            int rc = surf_walk(&f.obj, &d, c.budget, &acc, &uv);
            EXPECT_EQ(rc, c.want);
            surf_eval(&f.obj, SURF_Q_POINT, &uv, &P1);
            vec3 moved = fx_sub(P1, P0);
            /* what was made is what acc says; a pass ends 1e-8 (in parameter)
            ** beyond its patch, where the next patch's partials already hold */
            EXPECT_NEAR(moved.x, acc.x, 1e-7 * size);
            EXPECT_NEAR(moved.y, acc.y, 1e-7 * size);
            if (rc == 0) {
                /* the whole tangential displacement: start + d */
                EXPECT_NEAR(moved.x, d.x, 1e-7 * size);
                EXPECT_NEAR(moved.y, d.y, 1e-7 * size);
            }
            fx_close(&f);
        }
}

/* On the grid surfaces a walk ends where the same walk ends at every
** size, inside the range when it says it is done and on an edge when it
** stops there; its reported displacement is the whole one when done. */
TEST(SurfWalk, GridsWalkAlikeAtEverySize)
{
    struct {
        int    n, kind;
        vec2   start;
        vec3   d;       /* at size 1 */
        double budget;
        int    want, edge;
    } cases[] = {
        {1, FX_GRID_WAVY, {1.2, 1.3}, {0.3, 0.2, 0.0}, 50.0, 0, 0},    /* across patches */
        {2, FX_GRID_WAVY, {6.5, 5.0}, {-0.4, -0.3, 0.0}, 50.0, 0, 0},
        {3, FX_GRID_WAVY, {4.0, 3.0}, {2.0, 0.0, 0.0}, 50.0, 2, 1},    /* stops at the edge */
        {4, FX_GRID_WAVY, {4.0, 3.0}, {0.5, 0.0, 0.0}, 0.5, 2, 0},     /* the budget limits */
        {5, FX_GRID_CAP, {2.0, 2.0}, {-0.2, 0.25, 0.1}, 50.0, 0, 0},
        {6, FX_GRID_CAP, {6.0, 4.5}, {0.1, -0.3, -0.2}, 50.0, 0, 0},
        {7, FX_GRID_CAP, {4.0, 3.0}, {0.0, 0.0, 3.0}, 50.0, 2, 1},     /* over the top edge */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec2 first{};
        for (double size : {1.0, 1e-3, 1e3}) {
            SCOPED_TRACE(size);
            fx_surf f;
            fx_make(&f, c.kind, size);
            vec2 uv = c.start;
            vec3 acc{}, d = fx_mul(c.d, size);
            int rc = surf_walk(&f.obj, &d, c.budget, &acc, &uv);
            EXPECT_EQ(rc, c.want);
            double box[4];
            surf_param_range(&f.obj, box);
            int on_edge = uv.x <= box[0] + 1e-9 || uv.x >= box[2] - 1e-9 ||
                          uv.y <= box[1] + 1e-9 || uv.y >= box[3] - 1e-9;
            EXPECT_EQ(on_edge, c.edge) << uv.x << " " << uv.y;
            if (rc == 0) {
                /* what was walked: the displacement along the surface, no longer than d */
                EXPECT_LE(fx_len(acc), fx_len(d) * (1 + 1e-9));
                EXPECT_GT(fx_dot(acc, d), 0.5 * fx_dot(d, d));
            }
            if (size == 1.0)
                first = uv;
            EXPECT_NEAR(uv.x, first.x, 1e-9);
            EXPECT_NEAR(uv.y, first.y, 1e-9);
            fx_close(&f);
        }
    }
}

TEST(SurfWalk, NegativeBudgetKeepsTheSide)
{
    /* a cylinder seen from inside stays on the side of the start's normal */
    fx_surf f;
    fx_make(&f, FX_CYLINDER, 1.0);
    vec2 a{0.1, 0.5}, b = a;
    vec3 d{0.0, 0.0, 0.3}, acc1, acc2;
    EXPECT_EQ(surf_walk(&f.obj, &d, 10.0, &acc1, &a), 0);
    EXPECT_EQ(surf_walk(&f.obj, &d, -10.0, &acc2, &b), 0);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(acc1.z, 0.3, 1e-12);
    fx_close(&f);
}

TEST(SurfIso, AdvanceByDistance)
{
    /* on the plane the fixed parameter moves by the distance over |Sv| (|Su|)
    ** of each patch it passes */
    for (double size : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(size);
        fx_surf f;
        fx_make(&f, FX_PLANE, size);
        struct {
            int    n, d;
            double p0, s, want_p;
            int    rc;
        } cases[] = {
            /* v patches: [0, .3] y 0..0.2, [.3, .35] y .2..0.6, [.35, 1] y .6..1 */
            {1, 1, 0.0, 0.1, 0.15, 0},
            {2, 1, 0.0, 0.4, 0.325, 0},
            {3, 1, 0.1, 1.0, 1.0, 0},         /* reaches the edge: one more curve there */
            {4, 1, 1.0, 0.3, 1.0, -1},        /* at the edge already */
            {7, 1, 0.99, 0.5, 1.0, 0},        /* a hundredth of a patch short of it */
            /* the last step to the edge, as a share of the distance: 6e-2
            ** gives a curve there, 6e-5 none, at every size */
            {8, 1, 0.99, 0.1, 1.0, 0},
            {9, 1, 1.0 - 1e-5, 0.1, 1.0, -1},
            /* u patches: [0,.1] x 0..0.3, [.1,.4] x .3..0.5, [.4,.5] x .5..0.9, [.5,1] x .9..1 */
            {5, 2, 0.0, 0.4, 0.25, 0},
            {6, 2, 0.05, 0.8, 0.75, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.n);
            double p = c.p0;
            int    rc = surf_iso_advance(&f.obj, &p, 1, c.d, c.s * size);
            EXPECT_EQ(rc, c.rc);
            /* each patch border is passed 1e-8 beyond it, measured with the
            ** partial of the patch before it */
            if (rc == 0) {
                EXPECT_NEAR(p, c.want_p, 1e-6);
            }
        }
        fx_close(&f);
    }
}
