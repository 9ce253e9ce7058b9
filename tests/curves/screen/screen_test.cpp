/*
** screen_test.cpp -- a spline, a rational NURBS curve and an arc drawn by
** the program as its start-up leaves it, headless, in the top view. The
** screenshot is written to look at; the test checks the pixels where an
** independent projection puts points the curve object evaluates on them.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "curves/curve.h"
#include "curves/n_util.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "kernel/arcline.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"

namespace {
constexpr int W = 1024, H = 768;

int32_t make_spline()
{
    const vec3 p[5] = {{0, 0, 0}, {2, 2, 0}, {4, 0, 0}, {6, 2, 0}, {8, 1, 0}};
    const vec3 t[5] = {{1, 1, 0}, {1, 0, 0}, {1, -0.5, 0}, {1, 0, 0}, {1, -1, 0}};
    ent_ptlist_set_type(ENT_SPLINE);
    ent_ptlist_begin(3, 0);
    for (int i = 0; i < 5; i++) {
        double h = i < 4 ? std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y) : 0;
        ent_ptlist_add(&p[i], &t[i], h);
    }
    int32_t h = ent_ptlist_end();
    ent_ptlist_set_type(ENT_POINT_LIST);
    return h;
}

/* A rational quadratic over four control points, above the spline. */
uint32_t make_nurbs(int32_t *handle)
{
    static double knots[7] = {0, 0, 0, 1, 2, 2, 2};
    static nurbs_cp cps[4] = {{0, 4, 0, 1}, {2, 7, 0, 2}, {5, 3, 0, 0.5}, {8, 5, 0, 1}};
    nurbs_curve c;
    nurbs_curve_init(&c);
    c.order = 3;
    c.n = 4;
    c.knots = knots;
    c.cps = cps;
    c.t0 = 0;
    c.t1 = 2;
    c.flags = NURBS_RATIONAL;
    uint32_t off = 0;
    EXPECT_EQ(nurbs_curve_store(&c, 1, &off, handle), 0);
    return off;
}

/* Points along a stored curve as the curve object evaluates them. */
std::vector<vec3> samples(uint32_t offset, int n)
{
    std::vector<vec3> out;
    curve_obj o{};
    if (curve_load_at(&o, offset) != 0 || curve_open(&o) != 0)
        return out;
    double r[2];
    curve_param_range(&o, r);
    for (int i = 0; i <= n; i++) {
        double t = r[0] + (r[1] - r[0]) * i / n;
        vec3 p;
        curve_eval(&o, CURVE_Q_POINT, &t, &p);
        out.push_back(p);
    }
    curve_close(&o);
    return out;
}
}  // namespace

TEST(CurvesOnScreen, SplineNurbsAndArcDrawn)
{
    ASSERT_EQ(program_up(W, H), 0);
    int32_t s = make_spline();
    ASSERT_GE(s, 0);
    int32_t nh = -1;
    uint32_t n = make_nurbs(&nh);
    ASSERT_NE(n, 0u);
    ASSERT_GE(nh, 0);
    arc_rec arc = {};
    arc.c = {4, -3, 0};
    arc.n = {0, 0, 1};
    arc.s = {1, 0, 0};
    arc.r = 2.5;
    arc.sweep = 4.0;
    int32_t a = ent_new_arc(&arc);
    ASSERT_GE(a, 0);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    EXPECT_EQ(view_redraw(view_current(), 0), 0u);
    mkdir("curves_screen", 0755);
    ASSERT_EQ(plat_screenshot("curves_screen/spline_nurbs_arc.png"), 0);

    struct {
        const char *name;
        uint32_t offset;
        int ink;
    } curves[] = {
        {"spline", dl_rec(static_cast<uint32_t>(s))->off, dl_rec(static_cast<uint32_t>(s))->colour & 15},
        {"nurbs", n, dl_rec(static_cast<uint32_t>(nh))->colour & 15},
        {"arc", dl_rec(static_cast<uint32_t>(a))->off, dl_rec(static_cast<uint32_t>(a))->colour & 15},
    };
    for (auto &c : curves) {
        SCOPED_TRACE(c.name);
        std::vector<vec3> pts = samples(c.offset, 24);
        ASSERT_EQ(pts.size(), 25u);
        int hit = 0;
        for (const vec3 &p : pts)
            hit += colour_near(p, c.ink);
        EXPECT_GE(hit, 23);   /* a pixel's rounding may miss at most two */
    }
    /* the program stays up: the tests that follow in this program, in any
       order, take it as the environment left it */
}
