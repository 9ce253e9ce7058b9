/*
** The projection's own edge cases, the foot on a triangle, curvature in a
** direction, and the curve kinds that live on a surface object, at three
** sizes.
*/
#include "fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "curves/curve.h"
#include "display/view.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"

TEST(SurfProj, TriangleFoot)
{
    const vec3 P0{0, 0, 0}, e1{2, 0, 0}, e2{0, 1, 0}, z{0, 0, 1};
    struct {
        int         n;
        vec3        p;
        const vec3 *view;
        double      a, b, dist;
    } cases[] = {
        {1, {0.5, 0.25, 3}, nullptr, 0.25, 0.25, 3},        /* inside: straight down */
        {2, {-1, -1, 0}, nullptr, 0, 0, std::sqrt(2.0)},    /* both below 0: the corner */
        {3, {2, 1, 0}, nullptr, 0.5, 0.5, 0.5 * std::sqrt(5.0)},   /* a + b > 1: scaled back */
        {4, {0.5, 0.25, 3}, &z, 0.25, 0.25, 0},              /* along the view: no distance */
        {5, {4, 0, 1}, nullptr, 1, 0, std::sqrt(5.0)},
    };
    for (double size : {1e-3, 1.0, 1e3})
        for (const auto &c : cases) {
            SCOPED_TRACE(c.n);
            vec3   p = fx_mul(c.p, size), a = fx_mul(e1, size), b = fx_mul(e2, size);
            double dist;
            vec2   ab;
            surf_tri_foot(c.view, &p, &P0, &a, &b, &dist, &ab);
            EXPECT_NEAR(ab.x, c.a, 1e-12);
            EXPECT_NEAR(ab.y, c.b, 1e-12);
            EXPECT_NEAR(dist, c.dist * size, 1e-12 * size);
        }
}

TEST(SurfProj, EdgeCases)
{
    for (double size : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(size);
        fx_surf f;
        fx_make(&f, FX_WAVY, size);
        double tol = 1e-8 * size;
        /* a point on the surface inside a patch: converged, the point itself */
        vec3 d[6];
        fx_eval(&f, vec2{0.437, 0.611}, d);
        vec2 uv{};
        vec3 out;
        EXPECT_EQ(surf_project_point(&f.obj, &d[0], nullptr, 0, &uv, &out, tol, nullptr), 0);
        EXPECT_NEAR(uv.x, 0.437, 1e-7);
        EXPECT_NEAR(uv.y, 0.611, 1e-7);
        /* and from that very (u, v): at once */
        EXPECT_EQ(surf_project_refine(&f.obj, &d[0], nullptr, 0, &uv, &out, tol), 0);
        /* beyond the u max edge: held at u max, -1 with the offset left */
        vec3 beyond = fx_mul(vec3{1.3, 0.5, 0.0}, size);
        EXPECT_EQ(surf_project_point(&f.obj, &beyond, nullptr, 0, &uv, &out, tol, nullptr), -1);
        EXPECT_EQ(uv.x, 1.0);
        /* every facet behind the half-space direction: no start, uv untouched */
        vec3 above = fx_mul(vec3{0.5, 0.5, 2.0}, size), up{0, 0, 1};
        uv = vec2{0.25, 0.75};
        EXPECT_EQ(surf_project_start(&f.obj, &above, nullptr, &uv, nullptr, &up), -1);
        EXPECT_EQ(uv.x, 0.25);
        EXPECT_EQ(uv.y, 0.75);
        /* with a view, points apart only along it give the same (u, v) */
        vec3     w{0.2, 0.1, 1.0};
        view_rec view{};
        view_from_normal(&view, &w);
        vec2 a{}, b{};
        vec3 p1 = fx_mul(vec3{0.3, 0.6, 0.0}, size), p2 = fx_add(p1, fx_mul(w, 0.7 * size));
        EXPECT_EQ(surf_project_point(&f.obj, &p1, &view, 0, &a, &out, tol, nullptr), 0);
        EXPECT_EQ(surf_project_point(&f.obj, &p2, &view, 0, &b, &out, tol, nullptr), 0);
        EXPECT_NEAR(a.x, b.x, 1e-9);
        EXPECT_NEAR(a.y, b.y, 1e-9);
        /* from the previous foot: a neighbour converges without a new start */
        vec3 q = fx_add(d[0], fx_mul(vec3{0.01, -0.01, 0.02}, size));
        uv = vec2{0.437, 0.611};
        EXPECT_EQ(surf_project_point_tol(&f.obj, &q, nullptr, 0, &uv, &out), 0);
        fx_close(&f);
    }
}

TEST(SurfProj, SeamRetry)
{
    /* near the seam of the cylinder, started on the wrong side of it */
    for (double size : {1e-3, 1.0, 1e3}) {
        fx_surf f;
        fx_make(&f, FX_CYLINDER, size);
        vec3 p = fx_mul(vec3{1.5 * std::cos(-0.01), 1.5 * std::sin(-0.01), 0.7}, size), out;
        vec2 uv{0.0, 0.35};
        EXPECT_EQ(surf_project_iterate(&f.obj, &p, nullptr, 0, &uv, &out, 1e-8 * size), 0);
        EXPECT_GT(uv.x, 0.99);
        EXPECT_NEAR(fx_len(fx_sub(out, p)), 0.5 * size, 1e-8 * size);
        fx_close(&f);
    }
}

/* A wavy bicubic of 20 x 20 spans (bend radius 0.14) and its copy moved
** 0.1 up, at sizes 1e-3, 1 and 1e3: every point of the first one's open
** edges, projected onto the copy, lies no farther than 0.1 from it (the
** copy's point of the same parameters is that far). On an edge, a step
** across a knot line that came back held the foot on the line, where the
** edge held every step along it: the foot stayed on the knot line, up to
** 0.100163 away. */
TEST(SurfProj, FootOnAnOpenEdgeLeavesAKnotLine)
{
    const int n = 23, samples = 200;
    std::vector<double> k;
    for (int i = 0; i < n + 4; i++)
        k.push_back(std::clamp(i - 3, 0, 20) / 20.0);
    for (double size : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(size);
        std::vector<nurbs_cp> net[2];
        nurbs_surf ns[2];
        surf_obj obj[2] = {};
        for (int s = 0; s < 2; s++) {
            for (int j = 0; j < n; j++)
                for (int i = 0; i < n; i++) {
                    double x = i / (n - 1.0), y = j / (n - 1.0);
                    net[s].push_back({x * size, y * size,
                                      (0.02 * std::sin(6 * M_PI * x) * std::cos(5 * M_PI * y) + 0.1 * s) * size, 1});
                }
            nurbs_surf_init(&ns[s]);
            ns[s].order_u = ns[s].order_v = 4;
            ns[s].n_u = ns[s].n_v = n;
            ns[s].knots_u = ns[s].knots_v = k.data();
            ns[s].net = net[s].data();
            ns[s].u_range[0] = ns[s].v_range[0] = 0;
            ns[s].u_range[1] = ns[s].v_range[1] = 1;
            ns[s].u_lines = ns[s].v_lines = 10;
            ASSERT_EQ(surf_init_from_record(&obj[s], SURF_MEM, &ns[s]), 0);
            ASSERT_EQ(surf_open(&obj[s]), 0);
        }
        double worst = 0;
        for (int e = 0; e < 4; e++)
            for (int i = 0; i < samples; i++) {
                const double t = i / (samples - 1.0), c = e % 2;
                vec2 at = e < 2 ? vec2{c, t} : vec2{t, c}, uv{};
                vec3 P, Q;
                surf_eval(&obj[0], SURF_Q_POINT, &at, &P);
                surf_project_point(&obj[1], &P, nullptr, SURF_Q_POINT, &uv, &Q, 1e-7 * size, nullptr);
                worst = std::max(worst, fx_len(fx_sub(Q, P)) / size);
            }
        EXPECT_LE(worst, 0.1 + 1e-9);
        for (surf_obj &o : obj)
            surf_close(&o);
    }
}

TEST(SurfProj, CurvatureInADirection)
{
    for (double size : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(size);
        fx_surf s, c;
        fx_make(&s, FX_SPHERE, size);
        fx_make(&c, FX_CYLINDER, size);
        vec2 uv{0.3, 0.4};
        for (vec3 dir : {vec3{1, 0, 0}, vec3{0, 1, 0}, vec3{0.3, -0.7, 0.2}}) {
            double k = surf_dir_curvature(&s.obj, 0, &uv, &dir);
            EXPECT_NEAR(std::fabs(k), 1.0 / size, 1e-8 / size);
        }
        vec3   su, sv;
        surf_eval(&c.obj, SURF_Q_DU, &uv, &su);
        surf_eval(&c.obj, SURF_Q_DV, &uv, &sv);
        EXPECT_NEAR(std::fabs(surf_dir_curvature(&c.obj, 0, &uv, &su)), 1.0 / size, 1e-8 / size);
        EXPECT_NEAR(surf_dir_curvature(&c.obj, 0, &uv, &sv), 0.0, 1e-8 / size);
        /* half way between in parameter terms: the mean of the two */
        vec2 duv{1.0, 1.0};
        EXPECT_NEAR(std::fabs(surf_step_curvature(&c.obj, 0, &uv, &duv)), 0.5 / size, 1e-8 / size);
        fx_close(&s);
        fx_close(&c);
    }
}

/* Iso-parameter curves evaluate the surface with one parameter fixed; a
** curve through a surface follows a (u, v) line. */
TEST(CurveOnSurf, IsoAndUvCurves)
{
    for (double size : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(size);
        fx_surf f;
        fx_make(&f, FX_WAVY, size);
        curve_obj c;
        std::memset(&c, 0, sizeof c);
        curve_init_iso(&c, &f.obj);
        ASSERT_EQ(curve_open(&c), 0);
        for (uint32_t dir : {1u, 2u}) {
            double fixed = 0.37;
            ASSERT_EQ(curve_set_iso(&c, &fixed, dir), 0);
            double r[2];
            ASSERT_EQ(curve_param_range(&c, r), 0);
            EXPECT_EQ(r[0], 0.0);
            EXPECT_EQ(r[1], 1.0);
            uint32_t m = 0;
            curve_span_count(&c, 1, &m);
            EXPECT_EQ(m, 21u);   /* the surface's span boundaries */
            curve_desc d{};
            ASSERT_EQ(curve_describe(&c, &d), 0);
            EXPECT_EQ(d.kind, 12u);
            EXPECT_EQ(d.degree, 3u);
            EXPECT_EQ(d.count, 23u);
            for (double t : {0.0, 0.13, 0.5, 0.75, 1.0}) {
                vec2 uv = dir == 1 ? vec2{t, fixed} : vec2{fixed, t};
                vec3 want[6], p, d1, d2;
                fx_eval(&f, uv, want);
                double tt = t;
                EXPECT_EQ(curve_eval(&c, CURVE_Q_POINT, &tt, &p), 0);
                EXPECT_EQ(curve_eval(&c, CURVE_Q_D1, &tt, &d1), 0);
                EXPECT_EQ(curve_eval(&c, CURVE_Q_D2, &tt, &d2), 0);
                const vec3 &w1 = dir == 1 ? want[1] : want[2], &w2 = dir == 1 ? want[3] : want[5];
                EXPECT_NEAR(fx_len(fx_sub(p, want[0])), 0, 1e-12 * size);
                EXPECT_NEAR(fx_len(fx_sub(d1, w1)), 0, 1e-10 * size);
                EXPECT_NEAR(fx_len(fx_sub(d2, w2)), 0, 1e-9 * size);
            }
        }
        /* the caller's object is not touched by the copy's use */
        EXPECT_TRUE(f.obj.flags & SURF_OPEN);
        EXPECT_EQ(curve_close(&c), 0);

        /* a diagonal line of the parameter plane mapped onto the surface */
        curve_obj line, on;
        std::memset(&line, 0, sizeof line);
        std::memset(&on, 0, sizeof on);
        const double data[] = {0.1, 0.2, 0, 0.9, 0.6, 0, std::sqrt(0.8), 0, std::sqrt(0.8)};
        ASSERT_EQ(curve_init_from_data(&line, CURVE_LINE, data), 0);
        ASSERT_EQ(curve_open(&line), 0);
        curve_init_uv_on_surf(&on, &line, &f.obj);
        ASSERT_EQ(curve_open(&on), 0);
        double r[2];
        ASSERT_EQ(curve_param_range(&on, r), 0);
        EXPECT_NEAR(r[1], std::sqrt(0.8), 1e-15);
        for (double t : {0.0, 0.3, r[1]}) {
            double s = t / std::sqrt(0.8);
            vec2   uv{0.1 + 0.8 * s, 0.2 + 0.4 * s};
            vec3   want[6], p, d1;
            fx_eval(&f, uv, want);
            double tt = t;
            EXPECT_EQ(curve_eval(&on, CURVE_Q_POINT, &tt, &p), 0);
            EXPECT_NEAR(fx_len(fx_sub(p, want[0])), 0, 1e-12 * size);
            /* the unit direction of the line through the partials */
            EXPECT_EQ(curve_eval(&on, CURVE_Q_D1, &tt, &d1), 0);
            vec3 w = fx_add(fx_mul(want[1], 0.8 / std::sqrt(0.8)), fx_mul(want[2], 0.4 / std::sqrt(0.8)));
            EXPECT_NEAR(fx_len(fx_sub(d1, w)), 0, 1e-10 * size);
        }
        curve_close(&on);
        curve_close(&line);
        fx_close(&f);
    }
}
