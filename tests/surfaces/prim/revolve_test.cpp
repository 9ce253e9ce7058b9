/*
** The surface of revolution: profile ends on the axis cut back by a chord
** of TOLERANCE; and the command keyed in the program as a user would (axis
** by two typed points, the profile picked, the angles typed): every point
** of the surface at its profile point's distance from the axis and height
** along it, 90 to 0 degrees giving 270, and Esc or back at each prompt
** storing nothing. Sizes 1e-3, 1 and 1e3, TOLERANCE scaled alike.
*/
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "framework/svc.h"
#include "construct/session_keys.h"
#include "curves/n_arc.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "platform/plat.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/prim/fix.h"
#include "surfaces/surfgen2.h"

namespace {

/* The profile in the XZ plane, x >= 0, starting on the Z axis. */
std::vector<vec3> rev_profile(double s)
{
    return {{0, 0, 0}, {s, 0, 0}, {s, 0, 2 * s}, {0.5 * s, 0, 3 * s}};
}

/* Distance in the (x, z) plane from (x, z) to the polyline. */
double rev_dist_to_profile(double x, double z, const std::vector<vec3> &poly)
{
    double best = INFINITY;
    for (size_t i = 0; i + 1 < poly.size(); i++) {
        double ax = poly[i].x, az = poly[i].z, bx = poly[i + 1].x, bz = poly[i + 1].z;
        double dx = bx - ax, dz = bz - az, t = ((x - ax) * dx + (z - az) * dz) / (dx * dx + dz * dz);
        t = std::fmax(0.0, std::fmin(1.0, t));
        best = std::fmin(best, std::hypot(x - ax - t * dx, z - az - t * dz));
    }
    return best;
}

nurbs_curve rev_curve(const std::vector<vec3> &p)
{
    nurbs_curve c;
    nurbs_curve_init(&c);
    nurbs_from_polyline((uint16_t)p.size(), p.data(), &c);
    return c;
}

} // namespace

/* Each end lying on the axis loses a piece of chord TOLERANCE; an end off
** the axis, even by a hair relative to the profile's size, stays. */
TEST(Revolve, EndsOnTheAxisCutByAChord)
{
    struct { int n; double start_off, end_x; int cut_start, cut_end; } cases[] = {
        {1, 0.0, 0.5, 1, 0},
        {2, 0.0, 0.0, 1, 1},
        {3, 1e-6, 0.0, 0, 1},   // a millionth of the size off the axis: kept
        {4, 0.2, 0.5, 0, 0},
    };
    for (const auto &c : cases)
        for (double size : PRIM_SIZES) {
            SCOPED_TRACE(testing::Message() << c.n << " size " << size);
            double            d = 5e-5 * size;
            std::vector<vec3> p = {{c.start_off * size, 0, 0}, {size, 0, 0}, {size, 0, 2 * size},
                                   {c.end_x * size, 0, 3 * size}};
            nurbs_curve       k = rev_curve(p);
            vec3              dir = {0, 0, 7}, pt = {0, 0, -5 * size};
            surf_revolve_trim_axis(&dir, &pt, &k, d);
            vec3 first = {k.cps[0].x, k.cps[0].y, k.cps[0].z};
            vec3 last = {k.cps[k.n - 1].x, k.cps[k.n - 1].y, k.cps[k.n - 1].z};
            double tol = 1e-12 * size;
            EXPECT_NEAR(v3_dist(&first, &p[0]), c.cut_start ? d : 0.0, tol);
            EXPECT_NEAR(v3_dist(&last, &p[3]), c.cut_end ? d : 0.0, tol);
            /* the cut ends still lie on the profile */
            EXPECT_LE(rev_dist_to_profile(first.x, first.z, p), tol);
            EXPECT_LE(rev_dist_to_profile(last.x, last.z, p), tol);
            nurbs_curve_free(&k);
        }
}

namespace {

struct rev_run {
    std::vector<std::vector<uint8_t>> before;
    int                               result = 0;
};

/* The profile stored and fitted in an empty design; then the keys made
** for that view are keyed into the command. */
rev_run rev_command(double size, std::string (*keys)(double size))
{
    rev_run r;
    fresh_store();
    std::vector<vec3> p = rev_profile(size);
    nurbs_curve       c = rev_curve(p);
    EXPECT_EQ(nurbs_curve_store(&c, 1, nullptr, nullptr), 0);
    nurbs_curve_free(&c);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    r.before = records_of({ENT_NURBS_CURVE, ENT_NURBS_SURF});
    EXPECT_EQ(plat_script_text(keys(size).c_str()), 0);
    r.result = surf_revolve_cmd();
    evt_drain();
    std::remove((testing::TempDir() + "prim_rev_sync_" + std::to_string(getpid()) + ".png").c_str());
    return r;
}

/* A screenshot is taken only once everything before it was handled: the
** keys after it cannot reach an earlier prompt. */
std::string rev_sync()
{
    return "screenshot " + testing::TempDir() + "prim_rev_sync_" + std::to_string(getpid()) + ".png\n";
}

std::string rev_axis_keys(double size)
{
    return rev_sync() + prim_two_points_click() + rev_sync() + typed(0, 0, 0) + typed(0, 0, size) + rev_sync();
}

std::string rev_pick_keys(double size)
{
    vec3 mid = {0.25 * size, 0, 0};   /* on the first piece only, seen from the top */
    return "key s\nwait 20\n" + rev_sync() + "click " + program_at(mid) + "\nwait 50\n" + rev_sync();
}

} // namespace

/* 90 to 0 degrees: a surface through 270 degrees starting at 90, every
** point at the distance and height of its profile point, the end on the
** axis cut back by TOLERANCE. */
TEST(Revolve, CommandTurnsTheProfile)
{
    for (double size : PRIM_SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        prim_tol_scope ts(size);
        rev_run run = rev_command(size, [](double sz) {
            return rev_axis_keys(sz) + rev_pick_keys(sz) + "text 90\nkey tab\ntext 0\nkey return\nwait 50\n";
        });
        EXPECT_EQ(run.result, 0);
        std::vector<uint32_t> all = live(ENT_NURBS_SURF);
        ASSERT_EQ(all.size(), 1u);
        nurbs_surf s{};
        ASSERT_EQ(nurbs_surf_from_rec(all[0], &s), 0);
        EXPECT_NEAR(s.v_range[1] - s.v_range[0], 1.5 * M_PI, 1e-12);
        std::vector<vec3> prof = rev_profile(size);
        double            tol = 1e-12 * size;
        vec3              axis = {0, 0, 1}, origin = {0, 0, 0};
        prim_sample(&s, 40, [&](double u, double, const vec3 &p) {
            vec3   m = prim_at(&s, u, s.v_range[0]);   /* the profile point turned to 90 */
            double z, rho, zm, rhom;
            prim_cyl_coords(p, origin, axis, &z, &rho);
            prim_cyl_coords(m, origin, axis, &zm, &rhom);
            EXPECT_NEAR(rho, rhom, tol);
            EXPECT_NEAR(z, zm, tol);
            EXPECT_NEAR(m.x, 0.0, tol);
            EXPECT_LE(rev_dist_to_profile(m.y, m.z, prof), tol);
        });
        /* the last meridian at 360 degrees, the first end TOLERANCE off the axis */
        vec3 e = prim_at(&s, 0.5 * (s.u_range[0] + s.u_range[1]), s.v_range[1]);
        EXPECT_NEAR(e.y, 0.0, tol);
        EXPECT_GT(e.x, 0.0);
        vec3 f = prim_at(&s, s.u_range[0], s.v_range[0]);
        EXPECT_NEAR(f.y, tol_world, tol);
        EXPECT_NEAR(f.z, 0.0, tol);
        nurbs_surf_free(&s);
    }
}

/* Esc and back at every prompt, and equal angles: nothing stored, the
** profile as it was. */
TEST(Revolve, LeavingAtEachPromptStoresNothing)
{
    const double size = 1.0;
    prim_tol_scope ts(size);
    struct { int n; std::string (*keys)(double); int result; } cases[] = {
        {1, [](double) { return std::string("key escape\nwait 20\n"); }, -1},
        {2, [](double) { return std::string("key back\nwait 20\n"); }, -1},
        {3, [](double s) { return rev_axis_keys(s) + "key escape\nwait 20\n"; }, 0},
        {4, [](double s) { return rev_axis_keys(s) + "key back\nwait 20\n"; }, 0},
        {5, [](double s) { return rev_axis_keys(s) + rev_pick_keys(s) + "key escape\nwait 20\n"; }, 0},
        {6, [](double s) { return rev_axis_keys(s) + rev_pick_keys(s) + "text 45\nkey tab\ntext 45\nkey return\nwait 50\n" +
                                        "key return\nwait 20\n"; }, -1},   // the message acknowledged
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        rev_run run = rev_command(size, c.keys);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(records_of({ENT_NURBS_CURVE, ENT_NURBS_SURF}), run.before);
        EXPECT_EQ(live(ENT_NURBS_SURF).size(), 0u);
    }
}
