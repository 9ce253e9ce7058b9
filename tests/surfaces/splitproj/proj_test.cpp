/*
** Curves laid onto a surface along the view: every stored curve lies on
** the surface and, seen along the view, on the curve it came from, and it
** spans the stretch of that curve over the surface; a curve in front of,
** behind or inside the surface's depth gives the same curves; Esc pending
** does nothing; a target without stored control data gives -1.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "curves/curve.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "fix.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_view_proj.h"

namespace {

/* A view turned 25 degrees about x and 10 about z; no translation. */
view_rec tilted()
{
    view_rec v{};
    double a = 25 * M_PI / 180, b = 10 * M_PI / 180;
    double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // columns: the view's x, y and z (viewing) axes in the world
    double r[9] = {cb, -sb * ca, sb * sa, sb, cb * ca, -cb * sa, 0, sa, ca};
    std::memcpy(v.rot, r, sizeof r);
    return v;
}

/* A straight NURBS curve (order 2) from a to b. */
void line(nurbs_curve *c, const vec3 &a, const vec3 &b)
{
    nurbs_curve_init(c);
    nurbs_curve_alloc(c, 2, 2);
    c->order = 2;
    c->n = 2;
    const double k[4] = {0, 0, 1, 1};
    std::memcpy(c->knots, k, sizeof k);
    c->cps[0] = {a.x, a.y, a.z, 1};
    c->cps[1] = {b.x, b.y, b.z, 1};
    c->t0 = 0;
    c->t1 = 1;
}

struct made_curves {
    int count = 0;
    double off_surface = 0;     // largest distance of a stored point from the surface
    double off_curve = 0;       // largest distance across the view from the line
    double lo = 1e300, hi = -1e300;   // extent along the line's view-x direction
};

/* The new curve entities after from, measured against the surface and,
** in the view's frame, against the line a-b (a, b view-local). */
made_curves measure(uint32_t from, surf_obj *target, const view_rec *view, const vec3 &a, const vec3 &b)
{
    made_curves m;
    double dx = b.x - a.x, dy = b.y - a.y, L = std::hypot(dx, dy);
    for (uint32_t off : fx::records_from(from, ENT_NURBS_CURVE)) {
        m.count++;
        curve_obj c{};
        EXPECT_EQ(curve_load_at(&c, off), 0);
        EXPECT_EQ(curve_open(&c), 0);
        double r[2];
        curve_param_range(&c, r);
        for (int k = 0; k <= 200; k++) {
            double t = r[0] + (r[1] - r[0]) * k / 200;
            vec3 p, foot, q;
            curve_eval(&c, CURVE_Q_POINT, &t, &p);
            vec2 uv{0.5, 0.5};
            surf_project_point(target, &p, nullptr, SURF_Q_POINT, &uv, &foot, 1e-3 * tol_world, nullptr);
            m.off_surface = std::fmax(m.off_surface, fx::dist(p, foot));
            view_world_to_local(&p, &q, view);
            double across = std::fabs((q.x - a.x) * dy - (q.y - a.y) * dx) / L;
            double along = ((q.x - a.x) * dx + (q.y - a.y) * dy) / L;
            m.off_curve = std::fmax(m.off_curve, across);
            m.lo = std::fmin(m.lo, along);
            m.hi = std::fmax(m.hi, along);
        }
        curve_close(&c);
    }
    return m;
}

}  // namespace

TEST(SurfViewProj, OnTheSurfaceAndUnderTheCurve)
{
    struct {
        int n;
        double depth;    // the curve's view depth, in units of S from the surface's middle
        int tilted;
    } cases[] = {
        {1, 5, 0}, {2, -5, 0}, {3, 0, 0}, {4, 40, 1}, {5, -3, 1}, {6, 0.05, 1},
    };
    for (double S : fx::SIZES)
        for (const auto &c : cases) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(S);
            fx::wavy_case w(S);
            uint32_t off = w.off;
            surf_obj target;
            surf_clear(&target);
            ASSERT_EQ(surf_load_at(&target, off), 0);
            ASSERT_EQ(surf_open(&target), 0);
            view_rec view = c.tilted ? tilted() : view_rec{};
            if (!c.tilted) {
                const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
                std::memcpy(view.rot, I, sizeof I);
            }
            // the line in the view's frame across the middle of the surface,
            // beyond its outline at both ends
            vec3 mid{0.5 * S, 0.5 * S, 0}, ml;
            view_world_to_local(&mid, &ml, &view);
            vec3 a{ml.x - 0.9 * S, ml.y - 0.2 * S, ml.z + c.depth * S}, b{ml.x + 0.9 * S, ml.y + 0.25 * S, a.z};
            vec3 aw, bw;
            view_local_to_world(&a, &aw, &view);
            view_local_to_world(&b, &bw, &view);
            nurbs_curve nc;
            line(&nc, aw, bw);
            curve_obj co{};
            nurbs_curve *pc = &nc;
            ASSERT_EQ(curve_init_from_data(&co, CURVE_MEM_NURBS, &pc), 0);
            uint32_t from = db_end();
            ASSERT_EQ(surf_project_curve_view(&target, &co, &view), 0);
            made_curves m = measure(from, &target, &view, a, b);
            EXPECT_GE(m.count, 1);
            EXPECT_LE(m.off_surface, ssi_tol);
            EXPECT_LE(m.off_curve, ssi_tol);
            // the surface's outline seen along the view crosses the line
            // somewhere inside its middle 0.4 S on either side of the centre
            double dx = b.x - a.x, dy = b.y - a.y, L = std::hypot(dx, dy);
            double centre = ((ml.x - a.x) * dx + (ml.y - a.y) * dy) / L;
            EXPECT_LT(m.lo, centre - 0.4 * S);
            EXPECT_GT(m.hi, centre + 0.4 * S);
            // the in-memory curve is the caller's, untouched
            EXPECT_EQ(nc.cps[0].x, aw.x);
            EXPECT_EQ(nc.cps[1].z, bw.z);
            surf_close(&target);
            nurbs_curve_free(&nc);
        }
}

// Esc pending on entry does nothing; a target without stored control data
// (in memory, or derived) gives -1 and stores nothing.
TEST(SurfViewProj, EscAndTargetsWithoutControlData)
{
    for (double S : fx::SIZES) {
        SCOPED_TRACE(S);
        fx::wavy_case w(S);
        uint32_t off = w.off;
        surf_obj target, der;
        surf_clear(&target);
        surf_clear(&der);
        ASSERT_EQ(surf_load_at(&target, off), 0);
        ASSERT_EQ(surf_open(&target), 0);
        ASSERT_EQ(surf_init_from_record(&der, SURF_DERIVED, &w.mem), 0);
        ASSERT_EQ(surf_open(&der), 0);
        view_rec view{};
        const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(view.rot, I, sizeof I);
        nurbs_curve nc;
        line(&nc, {-0.2 * S, 0.3 * S, 2 * S}, {1.2 * S, 0.6 * S, 2 * S});
        curve_obj co{};
        nurbs_curve *pc = &nc;
            ASSERT_EQ(curve_init_from_data(&co, CURVE_MEM_NURBS, &pc), 0);
        std::vector<uint8_t> before = fx::snapshot();
        fx::esc = 1;
        EXPECT_EQ(surf_project_curve_view(&target, &co, &view), 0);
        EXPECT_TRUE(fx::snapshot() == before);
        fx::esc = 0;
        EXPECT_EQ(surf_project_curve_view(&w.mem, &co, &view), -1);
        EXPECT_EQ(surf_project_curve_view(&der, &co, &view), -1);
        EXPECT_TRUE(fx::snapshot() == before);
        surf_close(&der);
        surf_close(&target);
        nurbs_curve_free(&nc);
    }
}
