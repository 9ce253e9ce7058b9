/*
** screen_test.cpp -- surfaces of revolution stored and drawn by the program
** as its start-up leaves it, headless: a sphere, a torus, a cone and a
** spline vase, each turned through 270 degrees, each with the edge pair of
** its start edge picked under a screen point and stored as two curves. The
** screenshot is written to look at; the test checks the picked edge, the
** pair against the surface and the surface evaluated in place.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "curves/n_blend.h"
#include "curves/n_pair.h"
#include "curves/n_revolve.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "exchange/conic.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"

namespace {
constexpr int    W = 1024, H = 768;
constexpr double PI = 3.14159265358979323846;

nurbs_curve line_profile(const vec3 &a, const vec3 &b)
{
    nurbs_curve c;
    nurbs_curve_init(&c);
    nurbs_curve_alloc(&c, 2, 2);
    c.order = 2, c.n = 2, c.t0 = 0, c.t1 = 1, c.flags = 0, c.state = 0;
    c.knots[0] = c.knots[1] = 0, c.knots[2] = c.knots[3] = 1;
    c.cps[0] = {a.x, a.y, a.z, 1};
    c.cps[1] = {b.x, b.y, b.z, 1};
    return c;
}

/* A circular arc in the plane through centre spanned by x and the axis y. */
nurbs_curve arc_profile(const vec3 &centre, double r, const vec3 &axis, double a0, double a1)
{
    conic_pt pts[CONIC_MAX_POINTS];
    vec3     start{centre.x + r, centre.y, centre.z};
    (void)arc_revolve_points(&start, 1.0, &centre, &axis, a0, a1, pts);
    uint32_t    k = arc_piece_count(a1 - a0), n = 2 * k + 1;
    nurbs_curve c;
    nurbs_curve_init(&c);
    nurbs_curve_alloc(&c, n, 3);
    c.order = 3, c.n = n, c.t0 = 0, c.t1 = 1, c.flags = NURBS_RATIONAL, c.state = 0;
    knots_clamped(c.knots, 0, 1, 3, k);
    for (uint32_t i = 0; i < n; i++)
        c.cps[i] = {pts[i].x, pts[i].y, pts[i].z, pts[i].w};
    return c;
}

nurbs_curve vase_profile(double x0)
{
    const double pts[6][2] = {{1.0, 0}, {2.2, 0.8}, {0.6, 2.2}, {0.5, 3.0}, {1.4, 3.8}, {1.2, 4.2}};
    const double kn[10] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    nurbs_curve  c;
    nurbs_curve_init(&c);
    nurbs_curve_alloc(&c, 6, 4);
    c.order = 4, c.n = 6, c.t0 = 0, c.t1 = 3, c.flags = 0, c.state = 0;
    for (int i = 0; i < 10; i++)
        c.knots[i] = kn[i];
    for (int i = 0; i < 6; i++)
        c.cps[i] = {x0 + pts[i][0], 0, pts[i][1], 1};
    return c;
}

vec3 surf_point(surf_obj *o, double u, double v)
{
    vec2 uv{u, v};
    vec3 p{};
    EXPECT_EQ(surf_eval(o, 0, &uv, &p), 0);
    return p;
}
}  // namespace

TEST(RevolutionOnScreen, FourSurfacesWithTheirEdgePairs)
{
    ASSERT_EQ(program_up(W, H), 0);
    const vec3 z{0, 0, 1};
    struct shape {
        const char *name;
        nurbs_curve profile;
        vec3        axis_point;
        double      pick_at;   /* share of the profile's range along the start edge */
    };
    vec3  c_sphere{0, 0, 2}, c_torus{7, 0, 1}, apex{14, 0, 3.5}, vase_at{19, 0, 0};
    vec3  yaxis{0, -1, 0};
    shape shapes[] = {
        {"sphere", arc_profile(c_sphere, 2.0, yaxis, -PI / 2, PI / 2), c_sphere, 0.4},
        {"torus", arc_profile({c_torus.x + 2.2, 0, c_torus.z}, 0.8, yaxis, 0, 2 * PI), c_torus,
         0.25},
        {"cone", line_profile(apex, {apex.x + 2, 0, 0}), apex, 0.7},
        {"vase", vase_profile(vase_at.x), vase_at, 0.3},
    };
    struct stored {
        uint32_t   entity;
        int32_t    handle;
        nurbs_surf s;
    };
    std::vector<stored> out;
    for (auto &sh : shapes) {
        SCOPED_TRACE(sh.name);
        stored st{};
        ASSERT_EQ(nurbs_surf_revolve(&sh.profile, &sh.axis_point, &z, 0, 1.5 * PI, &st.s), 0);
        ASSERT_EQ(nurbs_surf_store(&st.s, 1, &st.entity, &st.handle), 0);
        out.push_back(st);
    }
    ASSERT_EQ(view_select(7, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    EXPECT_EQ(view_redraw(view_current(), 0), 0u);

    for (size_t k = 0; k < out.size(); k++) {
        SCOPED_TRACE(shapes[k].name);
        stored  &st = out[k];
        surf_obj obj;
        surf_clear(&obj);
        ASSERT_EQ(surf_load_at(&obj, st.entity), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        /* stored and evaluated in place, the same */
        double dev = 0;
        for (int i = 0; i <= 8; i++)
            for (int j = 0; j <= 8; j++) {
                double u = st.s.u_range[0] + (st.s.u_range[1] - st.s.u_range[0]) * i / 8;
                double v = st.s.v_range[0] + (st.s.v_range[1] - st.s.v_range[0]) * j / 8;
                vec3   a = surf_point(&obj, u, v), b;
                ASSERT_EQ(nurbs_surf_eval_derivs(&st.s, u, v, 0, &b), 0);
                dev = std::max(dev, v3_dist(&a, &b));
            }
        EXPECT_LT(dev, 1e-12 * 25);
        /* a pick under the screen point of a point on the start edge */
        double u_mid = st.s.u_range[0] + (st.s.u_range[1] - st.s.u_range[0]) * shapes[k].pick_at;
        vec3   e = surf_point(&obj, u_mid, st.s.v_range[0]);
        surf_close(&obj);
        double s[2];
        view_oracle(e, s);
        int32_t          pt[2] = {(int32_t)std::lround(s[0]), (int32_t)std::lround(s[1])};
        int              code = 0;
        uint32_t         ent = 0;
        nurbs_curve_pair pair;
        std::memset(&pair, 0, sizeof pair);
        ASSERT_EQ(nurbs_edge_pair_pick(st.handle, &code, pt, &ent, &pair, 1), 0);
        /* the edge of the surface point under the pixel, whichever it is */
        ASSERT_TRUE(code == 1 || code == 2 || code == 4 || code == 8) << code;
        printf("%s: edge %d picked under (%d, %d)\n", shapes[k].name, code, pt[0], pt[1]);
        EXPECT_EQ(ent, st.entity);
        {
            nurbs_curve c1;
            ASSERT_EQ(nurbs_alloc_from_pair(&c1, &pair, 0), 0);
            bool   along_v = code <= 2;
            double e0 = along_v ? st.s.v_range[0] : st.s.u_range[0];
            double e1 = along_v ? st.s.v_range[1] : st.s.u_range[1];
            double at = code == 1 ? st.s.u_range[0] : code == 2 ? st.s.u_range[1]
                      : code == 4 ? st.s.v_range[0] : st.s.v_range[1];
            double pdev = 0;
            for (int i = 0; i <= 24; i++) {
                double f = i / 24.0, t = e0 + (e1 - e0) * f;
                vec3   a, b;
                ASSERT_EQ(nurbs_curve_eval(&c1, pair.t0 + (pair.t1 - pair.t0) * f, 0, &a), 0);
                ASSERT_EQ(nurbs_surf_eval_derivs(&st.s, along_v ? at : t, along_v ? t : at, 0, &b),
                          0);
                pdev = std::max(pdev, v3_dist(&a, &b));
            }
            EXPECT_LT(pdev, 1e-11 * 25);
            nurbs_curve_free(&c1);
        }
        uint32_t before = db_end();
        EXPECT_EQ(nurbs_curve_pair_store(&pair), 0);
        EXPECT_GT(db_end(), before);
        nurbs_curve_pair_free(&pair);
    }
    view_mark_stale();
    EXPECT_EQ(view_redraw(view_current(), 0), 0u);
    mkdir("curves_revshot", 0755);
    ASSERT_EQ(plat_screenshot("curves_revshot/revolved_270.png"), 0);
    for (auto &sh : shapes)
        nurbs_curve_free(&sh.profile);
    for (auto &st : out)
        nurbs_surf_free(&st.s);
    app_shutdown();
    plat_shutdown();
}
