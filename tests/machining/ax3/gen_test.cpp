/*
** gen_test.cpp -- the 3-axis operation's generation on designs the tests
** write, its motion files read back and held against the tool's truth: the
** closed-form offsets of a plane, a tilted plane, a hemisphere on a plate
** and a trough, and a brute-force drop-cutter over the sampled surfaces.
*/
#include "ax3_fix.h"
#include "../surfcut/fix.h"
#include "toolpath/tool_info.h"
#include "toolpath/tp.h"
#include "surfaces/prim_surf.h"
#include "surfaces/tess_mesh.h"

namespace {

uint32_t plane_at(double S, double x0, double y0, double w, double h, double z)
{
    nurbs_surf p = make_plane({x0 * S, y0 * S, z * S}, {w * S, 0, 0}, {0, h * S, 0});
    return store_shown(&p);
}

/* The mesh of a ball's centres over one stored surface, as the cut makes it
** (flags as tess_selected_surfaces takes them). */
tess_mesh *ball_mesh(uint32_t off, double rho, double tol, uint32_t flags)
{
    vec3 z{0, 0, 1};
    tool_axis_set(&z, nullptr);
    ax3_tool_set({rho, rho, 0}, tol);
    view_rec top = *mfile_tool_plane();
    box3 box;
    ax3_selection_box(&top, &tool_cur, &box, &off, 1);
    tess_mesh *m = nullptr;
    EXPECT_EQ(tess_mesh_new_indexed(&box, &m), 0);
    if (m && tess_selected_surfaces(&tool_cur, &top, 0.8 * tol, flags, &off, 1, 0, 1, m) != 0) {
        ADD_FAILURE() << "no mesh";
        tess_mesh_free(m);
        m = nullptr;
    }
    return m;
}

}  // namespace

/* A plane and a ball: every cutting point at r + a over it, the lines one
** step-over apart covering the plane; nothing below the drop-cutter. */
TEST(Ax3Gen, PlaneWithBallAtEverySize)
{
    int k = 0;
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        run_opts o;
        o.S = S;
        o.t = {0.1 * S, 0.1 * S, 0.02 * S};
        o.step = 0.05 * S;
        o.tol = 1e-3 * S;
        o.drive = {plane_at(S, 0, 0, 1, 0.8, 0.1)};
        int rc = -9;
        mr_file f = mr_read(ax3_run_case(std::to_string(k++), o, &rc));
        ASSERT_EQ(rc, 0);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(mr_count(f, 210), 0) << "finished, not marked incomplete";
        std::vector<move3> ms = ax3_moves(f);
        ASSERT_GT(ms.size(), 20u);
        const double want = 0.1 * S + 0.12 * S;
        std::vector<double> ys;
        for (const move3 &m : ms) {
            if (m.code != 1)
                continue;
            for (int i = 0; i <= 20; i++) {
                vec3 p = {m.a.x + (m.b.x - m.a.x) * i / 20, m.a.y + (m.b.y - m.a.y) * i / 20,
                          m.a.z + (m.b.z - m.a.z) * i / 20};
                if (p.x > 0.2 * S && p.x < 0.8 * S && p.y > 0.1 * S && p.y < 0.7 * S) {
                    EXPECT_NEAR(p.z, want, o.tol) << p.x << "," << p.y;
                    ys.push_back(p.y);
                }
            }
        }
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end(), [&](double a, double b) { return b - a < 1e-6 * S; }), ys.end());
        ASSERT_GT(ys.size(), 8u);
        for (size_t i = 1; i < ys.size(); i++)
            EXPECT_NEAR(ys[i] - ys[i - 1], o.step, 1e-4 * S) << "between lines " << i - 1 << " and " << i;
        drop_cutter dc;
        dc.Rm = 0;
        dc.sets[0].rho = o.t.r + o.t.a;
        dc.add(0, o.drive[0], 200);
        dc.index();
        gouge_report g = ax3_gouge(ms, dc, o.step / 4);
        EXPECT_GT(g.checked, 1000u);
        EXPECT_LE(g.below, o.tol) << "at " << g.where_below.x << "," << g.where_below.y << "," << g.where_below.z;
        std::printf("[ plane %g ] worst below %.3g tol, %zu points\n", S, g.below / o.tol, g.checked);
    }
}

/* A vertical wall's top edge: the tool rolls over it, so a section beside
** the wall, on either side, meets the band at top + sqrt(rho^2 - dy^2)
** along the whole wall (it used to roll down into the wall). */
TEST(Ax3Gen, VerticalWallTopIsRolledOver)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        nurbs_surf w = make_plane({-1.5 * S, 1.6 * S, 0}, {3 * S, 0, 0}, {0, 0, 0.6 * S});
        const double rho = 0.125 * S, tol = 1e-3 * S;
        tess_mesh *m = ball_mesh(store_shown(&w), rho, tol, 2);
        ASSERT_NE(m, nullptr);
        const vec3 z{0, 0, 1};
        for (double dy : {-0.1, -0.05, 0.0, 0.05, 0.1}) {
            const double y = (1.6 + dy) * S;
            vec3 a{-1.2 * S, y, 0}, b{1.2 * S, y, 0};
            double hi = -INFINITY;
            tess_mesh_section(m, &a, &b, [](uint32_t, const vec3 *p, const vec3 *q, void *c) {
                double *h = static_cast<double *>(c);
                *h = std::max({*h, p->z, q->z});
            }, &hi);
            /* the polygon circumscribes the arc: up to rho (1 / cos(s / 2) - 1) above */
            const double want = 0.6 * S + std::sqrt(rho * rho - dy * dy * S * S);
            EXPECT_GE(hi, want - tol) << "dy " << dy;
            EXPECT_LE(hi, want + 0.01 * rho + tol) << "dy " << dy;
            vec3 mid{0, y, 0}, hit;
            ASSERT_EQ(tess_mesh_drop(m, &mid, &z, &hit, nullptr), 0);
            EXPECT_GE(hit.z, want - tol) << "dy " << dy;
            EXPECT_LE(hit.z, want + 0.01 * rho + tol) << "dy " << dy;
        }
        tess_mesh_free(m);
    }
}

namespace {

/* The reference point's lowest height over a hemisphere of radius Rs on
** the plate [-P, P]^2 at z 0, for a tool of radius R, corner r and
** allowance a (the torus of tube rho = r + a about a circle of Rm = R - r). */
double hemi_drop(double x, double y, double Rs, double P, double Rm, double rho)
{
    auto over = [&](double d, double top, double lift) {
        if (d <= Rm)
            return top + lift;
        return d - Rm <= lift ? top + std::sqrt(lift * lift - (d - Rm) * (d - Rm)) : -INFINITY;
    };
    double d = std::hypot(x, y);
    double zs = over(d, 0, Rs + rho);
    double dp = std::hypot(std::max({-P - x, 0.0, x - P}), std::max({-P - y, 0.0, y - P}));
    return std::max(zs, over(dp, 0, rho));
}

}  // namespace

/* A hemisphere on a plate with a ball, a bull-nose and a flat end: no
** point of any move below the closed-form drop-cutter by more than the
** tolerance; over the sphere's top and the open plate the cutting points
** keep to it within the tolerances that make the path (the mesh's 0.8,
** the stream's half). */
TEST(Ax3Gen, HemisphereOnAPlateWithThreeTools)
{
    const tool3 tools[3] = {{0.25, 0.25, 0.02}, {0.25, 0.1, 0.02}, {0.25, 0, 0}};
    const char *names[3] = {"ball", "bull", "flat"};
    int k = 0;
    for (double S : SCALES)
        for (int t = 0; t < 3; t++) {
            SCOPED_TRACE(::testing::Message() << "size " << S << " " << names[t]);
            fresh_design();
            nurbs_surf hs = make_hemisphere(S, {0, 0, 0});
            nurbs_surf pl = make_plane({-1.6 * S, -1.6 * S, 0}, {3.2 * S, 0, 0}, {0, 3.2 * S, 0});
            run_opts o;
            o.S = S;
            o.t = {tools[t].R * S, tools[t].r * S, tools[t].a * S};
            o.step = 0.08 * S;
            o.tol = 2e-3 * S;
            o.dir = {std::cos(0.3), std::sin(0.3), 0};
            o.drive = {store_shown(&hs), store_shown(&pl)};
            int rc = -9;
            mr_file f = mr_read(ax3_run_case(std::to_string(k++), o, &rc));
            ASSERT_EQ(rc, 0);
            ASSERT_TRUE(f.ok);
            std::vector<move3> ms = ax3_moves(f);
            struct oracle {
                double S, Rm, rho;
                double at(double x, double y) const { return hemi_drop(x, y, S, 1.6 * S, Rm, rho); }
            } h{S, o.t.R - o.t.r, o.t.r + o.t.a};
            gouge_report g = ax3_gouge(ms, h, o.step / 8);
            EXPECT_GT(g.checked, 2000u);
            EXPECT_LE(g.below, o.tol) << "at " << g.where_below.x << "," << g.where_below.y << "," << g.where_below.z;
            double worst_top = 0, worst_plate = 0;
            int on_top = 0, on_plate = 0;
            for (const move3 &m : ms)
                if (m.code == 1)
                    for (int i = 0; i <= 8; i++) {
                        vec3 p = {m.a.x + (m.b.x - m.a.x) * i / 8, m.a.y + (m.b.y - m.a.y) * i / 8,
                                  m.a.z + (m.b.z - m.a.z) * i / 8};
                        double d = std::hypot(p.x, p.y), e = std::fabs(p.z - h.at(p.x, p.y));
                        if (d < 0.6 * S) {
                            worst_top = std::max(worst_top, e);
                            on_top++;
                        } else if (d > 1.6 * S && std::max(std::fabs(p.x), std::fabs(p.y)) < 1.3 * S) {
                            worst_plate = std::max(worst_plate, e);
                            on_plate++;
                        }
                    }
            EXPECT_GT(on_top, 50);
            EXPECT_GT(on_plate, 10);
            EXPECT_LE(worst_top, 1.5 * o.tol);
            EXPECT_LE(worst_plate, o.tol);
            std::printf("[ hemisphere %g %s ] below %.2f tol (%.2f straight down), top within %.2f tol, plate within %.2f tol\n", S,
                        names[t], g.below / o.tol, g.below_z / o.tol, worst_top / o.tol, worst_plate / o.tol);
        }
}

/* A bull-nose on a plane tilted 20 degrees: the reference points' distance
** to the plane along its normal is r + a + (R - r) sin(theta). */
TEST(Ax3Gen, BullNoseOnATiltedPlane)
{
    const double th = 20 * M_PI / 180;
    int k = 0;
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        nurbs_surf p = make_plane({0, 0, 0}, {S * std::cos(th), 0, -S * std::sin(th)}, {0, S, 0});
        run_opts o;
        o.S = S;
        o.t = {0.2 * S, 0.05 * S, 0.01 * S};
        o.step = 0.05 * S;
        o.tol = 1e-3 * S;
        o.drive = {store_shown(&p)};
        int rc = -9;
        mr_file f = mr_read(ax3_run_case(std::to_string(k++), o, &rc));
        ASSERT_EQ(rc, 0);
        const vec3 n = {std::sin(th), 0, std::cos(th)};
        const double want = 0.06 * S + 0.15 * S * std::sin(th);
        int checked = 0;
        double worst = 0;
        for (const move3 &m : ax3_moves(f))
            if (m.code == 1)
                for (int i = 0; i <= 10; i++) {
                    vec3 q = vadd(m.a, vmul(vsub(m.b, m.a), i / 10.0));
                    if (q.x > 0.3 * S && q.x < 0.6 * S && q.y > 0.3 * S && q.y < 0.7 * S) {
                        worst = std::max(worst, std::fabs(vdot(n, q) - want));
                        checked++;
                    }
                }
        EXPECT_GT(checked, 10);
        EXPECT_LE(worst, o.tol);
        std::printf("[ tilted %g ] %d points within %.2f tol\n", S, checked, worst / o.tol);
    }
}

namespace {

/* A concave trough along x: the half circle of radius Rc about the line
** y = 0, z = Rc, from y = -Rc over the bottom to y = Rc; length L. */
nurbs_surf make_trough(double Rc, double L)
{
    const double W2 = 0.70710678118654752440;
    const double half[5][3] = {{-1, 1, 1}, {-1, 0, W2}, {0, 0, 1}, {1, 0, W2}, {1, 1, 1}};
    std::vector<nurbs_cp> net;
    for (const auto &c : half)
        for (double x : {0.0, L})
            net.push_back({x, Rc * c[0], Rc * c[1], c[2]});
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 2, 5, 2, 3);
    s.order_u = 2;
    s.order_v = 3;
    s.n_u = 2;
    s.n_v = 5;
    const double U[4] = {0, 0, 1, 1}, V[8] = {0, 0, 0, 1, 1, 2, 2, 2};
    std::copy(U, U + 4, s.knots_u);
    std::copy(V, V + 8, s.knots_v);
    std::copy(net.begin(), net.end(), s.net);
    s.u_range[0] = 0;
    s.u_range[1] = 1;
    s.v_range[0] = 0;
    s.v_range[1] = 2;
    s.flags = NURBS_RATIONAL;
    s.u_lines = s.v_lines = 5;
    return s;
}

}  // namespace

/* A trough with a ball smaller than its radius: the reference points
** across it at Rc - rho from its axis; with a ball larger than the radius
** the envelope stays clear of the trough (brute-force drop-cutter). */
TEST(Ax3Gen, ConcaveTrough)
{
    int k = 0;
    for (double S : SCALES)
        for (double Rc : {0.5, 0.15}) {
            SCOPED_TRACE(::testing::Message() << "size " << S << " Rc " << Rc);
            fresh_design();
            nurbs_surf t = make_trough(Rc * S, S);
            run_opts o;
            o.S = S;
            o.t = {0.2 * S, 0.2 * S, 0};
            o.step = 0.1 * S;
            o.tol = 1e-3 * S;
            o.dir = {0, 1, 0};      /* across the trough */
            o.drive = {store_shown(&t)};
            int rc = -9;
            mr_file f = mr_read(ax3_run_case(std::to_string(k++), o, &rc));
            ASSERT_EQ(rc, 0);
            std::vector<move3> ms = ax3_moves(f);
            drop_cutter dc;
            dc.sets[0].rho = 0.2 * S;
            dc.add(0, o.drive[0], 150);
            dc.index();
            gouge_report g = ax3_gouge(ms, dc, o.step / 8);
            EXPECT_LE(g.below, o.tol + 1e-3 * S) << "(and the samples' spacing) at " << g.where_below.x << ","
                                                 << g.where_below.y << "," << g.where_below.z;
            if (Rc > 0.2) {
                double worst = 0;
                int n = 0;
                for (const move3 &m : ms)
                    if (m.code == 1)
                        for (int i = 0; i <= 10; i++) {
                            vec3 q = vadd(m.a, vmul(vsub(m.b, m.a), i / 10.0));
                            if (q.x > 0.2 * S && q.x < 0.8 * S && std::fabs(q.y) < 0.2 * S) {
                                worst = std::max(worst, std::fabs(std::hypot(q.y, q.z - Rc * S) - (Rc - 0.2) * S));
                                n++;
                            }
                        }
                EXPECT_GT(n, 20);
                EXPECT_LE(worst, o.tol);
            }
            std::printf("[ trough %g Rc %g ] below %.2f tol\n", S, Rc, g.below / o.tol);
        }
}

namespace {

/* The lower half of the sphere of radius R about c (a bowl, the pole at
** the bottom), its normal facing inwards; up = 1 the upper half (a dome),
** normal outward, the circle run the other way round. */
nurbs_surf make_bowl(double R, const vec3 &c, int up = 0)
{
    const double W2 = 0.70710678118654752440;
    const double circle[9][3] = {{1, 0, 1},  {1, 1, W2},   {0, 1, 1},  {-1, 1, W2}, {-1, 0, 1},
                                 {-1, -1, W2}, {0, -1, 1}, {1, -1, W2}, {1, 0, 1}};
    const double mer[3][3] = {{1, 0, 1}, {1, -1, W2}, {0, -1, 1}};
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 9, 3, 3, 3);
    s.order_u = s.order_v = 3;
    s.n_u = 9;
    s.n_v = 3;
    const double U[12] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, V[6] = {0, 0, 0, 1, 1, 1};
    std::copy(U, U + 12, s.knots_u);
    std::copy(V, V + 6, s.knots_v);
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 9; i++)
            s.net[j * 9 + i] = {c.x + R * mer[j][0] * circle[i][0],
                                c.y + R * mer[j][0] * circle[i][1] * (up ? -1 : 1),
                                c.z + R * mer[j][1] * (up ? -1 : 1), mer[j][2] * circle[i][2]};
    s.u_range[0] = s.v_range[0] = 0;
    s.u_range[1] = 4;
    s.v_range[1] = 1;
    s.flags = NURBS_RATIONAL;
    s.u_lines = s.v_lines = 5;
    return s;
}

}  // namespace

/* A bowl of radius R with the form's ends trimmed where the tool meets
** an edge: a ball smaller than it cuts down inside; a ball wider than the
** bowl only rides its rim, every pass is trimmed away, and the command
** says so and writes no file (an empty one would post as a finished
** program that cuts nothing). */
TEST(Ax3Gen, BallWiderThanTheBowlWritesNothing)
{
    int k = 0;
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        struct tool_case {
            double rho;
            int    rc;
        };
        for (const tool_case &t : {tool_case{0.2, 0}, tool_case{1.5, -1}}) {
            SCOPED_TRACE(::testing::Message() << "ball " << t.rho);
            fresh_design();
            nurbs_surf b = make_bowl(S, {0, 0, 0});
            run_opts o;
            o.S = S;
            o.t = {t.rho * S, t.rho * S, 0};
            o.step = 0.1 * S;
            o.tol = 1e-3 * S;
            o.trim = 1;
            o.drive = {store_shown(&b)};
            int rc = -9;
            std::string out = ax3_run_case(std::to_string(k++), o, &rc);
            EXPECT_EQ(rc, t.rc);
            EXPECT_EQ(log_count("error 1159"), t.rc == 0 ? 0 : 1);
            mr_file f = mr_read(out);
            if (t.rc != 0) {
                EXPECT_FALSE(f.ok) << "no file written";
                continue;
            }
            ASSERT_TRUE(f.ok);
            EXPECT_EQ(mr_count(f, 210), 0) << "finished, not marked incomplete";
            int n = 0;
            for (const move3 &m : ax3_moves(f))
                n += m.code == 1 && m.b.z < -0.5 * S;
            EXPECT_GT(n, 20) << "cut down in the bowl";
        }
    }
}

/* A bowl and a dome of radius S about the origin, a ball of 0.2 S, passes
** along x through the pole. No sampled point of a feed move comes within
** rho of the half sphere less the tolerance (the distance is radial over
** the half, to the rim circle beyond it), and near the pole, where the
** ball rests on the surface, no point is more than the tolerance above the
** offset sphere. A bowl at 1e3 used to drop through a hole in the mesh at
** its pole onto the far side's offset, 0.4 S below. */
TEST(Ax3Gen, BowlAndDomeKeepTheirOffsetsAtThePole)
{
    int k = 0;
    for (double S : SCALES)
        for (int up = 0; up < 2; up++) {
            SCOPED_TRACE(::testing::Message() << "size " << S << (up ? " dome" : " bowl"));
            fresh_design();
            nurbs_surf b = make_bowl(S, {0, 0, 0}, up);
            run_opts o;
            o.S = S;
            const double rho = 0.2 * S, side = up ? 1 : -1;
            o.t = {rho, rho, 0};
            o.step = 0.1 * S;
            o.tol = 1e-3 * S;
            o.trim = 1;
            o.drive = {store_shown(&b)};
            int rc = -9;
            mr_file f = mr_read(ax3_run_case(std::to_string(k++), o, &rc));
            ASSERT_EQ(rc, 0);
            ASSERT_TRUE(f.ok);
            double close = INFINITY, high = -INFINITY;
            vec3 at_close{}, at_high{};
            int near_pole = 0;
            for (const move3 &m : ax3_moves(f)) {
                if (m.code != 1)
                    continue;
                for (int i = 0; i <= 16; i++) {
                    vec3 p = {m.a.x + (m.b.x - m.a.x) * i / 16, m.a.y + (m.b.y - m.a.y) * i / 16,
                              m.a.z + (m.b.z - m.a.z) * i / 16};
                    const double d = std::hypot(p.x, p.y), l = std::hypot(d, p.z);
                    const double gap = p.z * side >= 0 ? std::fabs(l - S) : std::hypot(d - S, p.z);
                    if (gap - rho < close) {
                        close = gap - rho;
                        at_close = p;
                    }
                    if (d < 0.5 * S) {
                        const double over = p.z - side * std::sqrt((S + side * rho) * (S + side * rho) - d * d);
                        near_pole++;
                        if (over > high) {
                            high = over;
                            at_high = p;
                        }
                    }
                }
            }
            EXPECT_GT(near_pole, 100);
            EXPECT_GE(close, -o.tol) << "at " << at_close.x << "," << at_close.y << "," << at_close.z;
            EXPECT_LE(high, o.tol) << "at " << at_high.x << "," << at_high.y << "," << at_high.z;
            std::printf("[ %s %g ] nearest %.3g tol inside, highest %.3g tol over the offset\n", up ? "dome" : "bowl", S,
                        -close / o.tol, high / o.tol);
        }
}

/* A wall as check surface at the drive plane's far edge, one way, links
** too long for the stream's link distance: every pass leaves by the
** clearance. Trim choice 0 keeps the climb over the wall, 1 ends every
** pass at the wall's foot, 2 and 3 keep less of the climb than 0; no
** point comes within rho + check allowance of the wall. */
TEST(Ax3Gen, CheckWallAndItsTrimChoices)
{
    int k = 0;
    for (double S : SCALES) {
        double top[4] = {0, 0, 0, 0}, reach[4] = {0, 0, 0, 0};
        for (uint32_t trim = 0; trim < 4; trim++) {
            SCOPED_TRACE(::testing::Message() << "size " << S << " trim " << trim);
            fresh_design();
            nurbs_surf p = make_plane({0, 0, 0}, {S, 0, 0}, {0, S, 0});
            nurbs_surf w = make_plane({S, -0.2 * S, -0.1 * S}, {0, 1.4 * S, 0}, {0, 0, 0.4 * S});
            run_opts o;
            o.S = S;
            o.t = {0.1 * S, 0.1 * S, 0};
            o.step = 0.1 * S;
            o.tol = 1e-3 * S;
            o.zigzag = 0;
            o.trim = trim;
            o.check_allow = 0.02 * S;
            char ld[32];
            std::snprintf(ld, sizeof ld, "%.4g", 0.01 * S);
            o.link_dist = ld;
            o.drive = {store_shown(&p)};
            o.check = {store_shown(&w)};
            int rc = -9;
            mr_file f = mr_read(ax3_run_case(std::to_string(k++), o, &rc));
            ASSERT_EQ(rc, 0);
            std::vector<move3> ms = ax3_moves(f);
            drop_cutter dc;
            dc.sets[0].rho = 0.1 * S;
            dc.sets[1].rho = 0.12 * S;
            dc.add(0, o.drive[0], 100);
            dc.add(1, o.check[0], 200);
            dc.index();
            gouge_report g = ax3_gouge(ms, dc, o.step / 8);
            EXPECT_LE(g.below, o.tol) << "at " << g.where_below.x << "," << g.where_below.y << "," << g.where_below.z;
            for (const move3 &m : ms)
                if (m.code == 1) {
                    top[trim] = std::max({top[trim], m.a.z, m.b.z});
                    if (m.a.z < 0.2 * S && m.b.z < 0.2 * S)
                        reach[trim] = std::max({reach[trim], m.a.x, m.b.x});
                }
            /* one way, every link beyond the link distance: the passes
            ** leave by rapids at the clearance, never by a feed across */
            int rapids_up = 0;
            for (const move3 &m : ms)
                rapids_up += m.code == 0 && m.b.z > 0.45 * S;
            EXPECT_GE(rapids_up, 8);
        }
        SCOPED_TRACE(::testing::Message() << "size " << S);
        EXPECT_GT(top[0], 0.3 * S + 0.1 * S) << "choice 0 climbs over the wall";
        EXPECT_LT(top[1], top[3]) << "choice 1 keeps the least of the climb";
        EXPECT_NEAR(reach[1], S - 0.12 * S, 2e-3 * S) << "choice 1 ends at the wall's foot";
        EXPECT_LE(top[2], top[0] + 1e-9 * S);
        EXPECT_LE(top[3], top[2] + 1e-9 * S);
        EXPECT_GE(top[3], top[1] - 1e-9 * S);
        std::printf("[ wall %g ] highest feed by choice: %.3f %.3f %.3f %.3f, low reach %.3f %.3f %.3f %.3f\n", S,
                    top[0] / S, top[1] / S, top[2] / S, top[3] / S, reach[0] / S, reach[1] / S, reach[2] / S,
                    reach[3] / S);
    }
}

/* Zigzag links its lines with feeds and alternates the direction; one way
** runs every line the same way and leaves between lines. */
TEST(Ax3Gen, ZigzagLinksOneWayDoesNot)
{
    int k = 0;
    for (double S : SCALES)
        for (uint32_t zz : {1u, 0u}) {
            SCOPED_TRACE(::testing::Message() << "size " << S << " zigzag " << zz);
            fresh_design();
            nurbs_surf p = make_plane({0, 0, 0}, {S, 0, 0}, {0, 0.5 * S, 0});
            run_opts o;
            o.S = S;
            o.t = {0.05 * S, 0.05 * S, 0};
            o.step = 0.1 * S;
            o.tol = 1e-3 * S;
            o.zigzag = zz;
            o.drive = {store_shown(&p)};
            int rc = -9;
            mr_file f = mr_read(ax3_run_case(std::to_string(k++), o, &rc));
            ASSERT_EQ(rc, 0);
            std::vector<move3> ms = ax3_moves(f);
            int rapids_up = 0;
            std::vector<double> dirs;
            for (const move3 &m : ms) {
                rapids_up += m.code == 0 && m.b.z > 0.3 * S;
                if (m.code == 1 && std::fabs(m.b.x - m.a.x) > 0.5 * S)
                    dirs.push_back(m.b.x - m.a.x);
            }
            ASSERT_GE(dirs.size(), 5u);
            for (size_t i = 1; i < dirs.size(); i++)
                EXPECT_EQ(dirs[i] > 0, zz ? !(dirs[i - 1] > 0) : dirs[i - 1] > 0) << "line " << i;
            if (zz)
                EXPECT_LE(rapids_up, 2) << "the approach and the final leave only";
            else
                EXPECT_GE(rapids_up, (int)dirs.size()) << "a leave between every two lines";
            /* (the stream holds a link distance to at least 1e-4, the
            ** smallest size's whole step-over) */
            if (!zz || S < 0.01)
                continue;
            /* zigzag with a link distance below the step-over: the operation
            ** writes no link, and the stream leaves by the clearance instead
            ** of feeding across to the next line */
            fresh_design();
            nurbs_surf p2 = make_plane({0, 0, 0}, {S, 0, 0}, {0, 0.5 * S, 0});
            o.drive = {store_shown(&p2)};
            char ld[32];
            std::snprintf(ld, sizeof ld, "%.4g", 0.05 * S);
            o.link_dist = ld;
            mr_file g = mr_read(ax3_run_case(std::to_string(k++), o, &rc));
            ASSERT_EQ(rc, 0);
            int up = 0, across = 0;
            for (const move3 &m : ax3_moves(g)) {
                up += m.code == 0 && m.b.z > 0.3 * S;
                across += m.code == 1 && std::fabs(m.b.y - m.a.y) > 0.5 * o.step && m.b.z < 0.3 * S;
            }
            EXPECT_GE(up, (int)dirs.size()) << "a leave between every two lines";
            EXPECT_EQ(across, 0) << "no feed from line to line";
        }
}

/* Esc during the generation: the file keeps what was written and ends
** marked incomplete, as the landed operations' stopped files do. */
TEST(Ax3Gen, EscStopsWithAnIncompleteFile)
{
    fresh_design();
    nurbs_surf hs = make_hemisphere(1, {0, 0, 0});
    run_opts o;
    o.t = {0.2, 0.2, 0};
    o.step = 0.05;
    o.drive = {store_shown(&hs)};
    int rc = -9;
    mr_file f = mr_read(ax3_run_case("esc", o, &rc) );
    EXPECT_EQ(rc, 0);
    o.esc = 30;
    mr_file g = mr_read(ax3_run_case("stopped", o, &rc));
    EXPECT_EQ(rc, 1);
    ASSERT_TRUE(g.ok);
    ASSERT_FALSE(g.recs.empty());
    EXPECT_EQ(g.recs.back().code, 210);
    EXPECT_EQ(mr_count(g, 210), 1);
    EXPECT_LT(mr_count(g, 1), mr_count(f, 1));
    /* Esc while the surfaces are tessellated: nothing written, the file
    ** ends the same way */
    o.esc = 0;
    mr_file h = mr_read(ax3_run_case("early", o, &rc));
    EXPECT_EQ(rc, 1);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(mr_count(h, 1), 0);
    EXPECT_EQ(mr_count(h, 210), 1);
}

/* A leave whose drop finds no facet under its point (between two plates
** farther apart than the tool reaches) is not built: nothing is written
** and the leave point stays the pass end, for the link to treat as
** missing; over a plate the same leave is built and lifted. */
TEST(Ax3Gen, LeaveWithoutAFacetIsNotBuilt)
{
    int k = 0;
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        nurbs_surf p1 = make_plane({0, 0, 0}, {S, 0, 0}, {0, S, 0});
        nurbs_surf p2 = make_plane({2 * S, 0, 0}, {S, 0, 0}, {0, S, 0});
        uint32_t offs[2] = {store_shown(&p1), store_shown(&p2)};
        vec3 z{0, 0, 1};
        tool_axis_set(&z, nullptr);
        const double rho = 0.1 * S, tol = 1e-3 * S;
        ax3_tool_set({rho, rho, 0}, tol);
        ax3_job job{};
        job.tool_plane = *mfile_tool_plane();
        job.tolerance = tol;
        box3 box;
        ASSERT_EQ(ax3_selection_box(&job.tool_plane, &tool_cur, &box, offs, 2), 0);
        tess_mesh *m = nullptr;
        ASSERT_EQ(tess_mesh_new_indexed(&box, &m), 0);
        ASSERT_EQ(tess_selected_surfaces(&tool_cur, &job.tool_plane, 0.8 * tol, 0, offs, 2, 0, 2, m), 0);
        const vec3 dir{1, 0, 0};
        for (int over : {0, 1}) {
            std::string out = ax3_out_name(std::to_string(k++));
            std::remove(out.c_str());
            ASSERT_NE(mfile_open_out(out.c_str(), 1), 0);
            ASSERT_EQ(tool_info_write(&tool_cur), 0);
            job.segments = bucket_create(1e-9 * S);
            bucket_set_cell(job.segments, 0.003 * S, FLT_MAX);
            job.stream = tp_open_default(0xC204, nullptr);
            ASSERT_NE(job.stream, nullptr);
            tp_set_tolerance(job.stream, tol / 2);
            /* a lead straight up along the tool axis */
            job.stream->out_word = 1;
            job.stream->out_len = 0.2 * S;
            const vec3 ep = over ? vec3{0.5 * S, 0.5 * S, rho} : vec3{1.5 * S, 0.5 * S, rho};
            vec3 na{0, 0, 0}, la{NAN, NAN, NAN};
            EXPECT_EQ(ax3_leave(&job, m, 66, &ep, &dir, &na, &la), over);
            tp_close(job.stream);
            bucket_free(job.segments);
            mfile_finish();
            mr_file f = mr_read(out);
            ASSERT_TRUE(f.ok);
            /* (the stream's closing retract goes to whatever clearance is set) */
            const std::vector<move3> ms = ax3_moves(f);
            const bool reached = std::any_of(ms.begin(), ms.end(), [&](const move3 &mv) {
                return vdist(mv.b, la) <= 1e-5 * S;
            });
            if (!over) {
                EXPECT_EQ(vdist(la, ep), 0) << "the leave point stays the pass end";
                EXPECT_TRUE(ms.empty()) << "nothing written";
            } else {
                EXPECT_NEAR(la.z, rho + 0.2 * S, 1e-6 * S);
                EXPECT_NEAR(na.z, 1, 1e-9) << "the plate's normal";
                EXPECT_TRUE(reached) << "the leave written up to its end";
            }
        }
        tess_mesh_free(m);
    }
}

/* The set-up's own steps: the section frame (a vertical segment falls back
** to the standard frame), the open-end flags of a section that starts late
** and ends early, the first parallel line moved onto the box, the lists. */
TEST(Ax3Gen, SetUpEdgeCases)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        view_rec plane = top_view(), frame{}, combined{};
        vec3 a{0, 0, 0}, b{0, 0, S};
        EXPECT_EQ(ax3_section_frame(&a, &b, &plane, &frame, &combined), -1);
        vec3 c{S, S, 0};
        ASSERT_EQ(ax3_section_frame(&a, &c, &plane, &frame, &combined), 0);
        /* in frame coordinates: distance along, height */
        vec3 p{0.5 * S, 0.5 * S, 0.3 * S}, q, back;
        view_world_to_local(&p, &q, &frame);
        EXPECT_NEAR(q.x, std::sqrt(0.5) * S, 1e-12 * S);
        EXPECT_NEAR(q.y, 0.3 * S, 1e-12 * S);
        view_local_to_world(&q, &back, &combined);
        EXPECT_NEAR(vdist(back, p), 0, 1e-12 * S);

        ax3_job job{};
        job.tool_plane = plane;
        job.segments = bucket_create(1e-9 * S);
        job.section_frame = frame;
        vec3 e0{0.2 * S, 0.2 * S, 0}, e1{0.7 * S, 0.7 * S, 0};
        ax3_section_piece(0, &e0, &e1, &job);
        EXPECT_EQ(ax3_section_open_ends(&job, &a, &c), 3u);
        EXPECT_EQ(ax3_section_open_ends(&job, &e0, &e1), 0u);
        bucket_free(job.segments);

        /* the first line outside the box: moved by whole step-overs */
        ax3_job pj{};
        pj.tool_plane = plane;
        pj.box_min = {0, 0, 0};
        pj.box_max = {S, S, 0};
        pj.step_over = 0.3 * S;
        pj.cut_dir = {1, 0, 0};
        pj.step_dir = {0, -1, 0};    /* stepping away from the box */
        pj.line_point = {5 * S, -1.1 * S, 0};
        ASSERT_EQ(ax3_parallel_first_line(&pj), 0);
        EXPECT_NEAR(pj.line_point.y, 0.1 * S, 1e-9 * S);
        EXPECT_NEAR(pj.line_point.x, 0.5 * S, 1e-9 * S);
        EXPECT_EQ(pj.source_state, 0u);
        ax3_job empty{};
        empty.box_min = {1, 1, 1};
        EXPECT_EQ(ax3_parallel_first_line(&empty), -1) << "an empty box ends the search";
    }
    uint32_t l[5] = {4, 7, 4, 9, 2}, n = 5;
    EXPECT_EQ(ax3_list_remove(l, &n, 5), -1);
    EXPECT_EQ(ax3_list_remove(l, &n, 7), 0);
    EXPECT_EQ(n, 4u);
    const uint32_t rm[2] = {4, 2}, rn = 2;
    ax3_list_remove_all(l, &n, rm, &rn);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(l[0], 9u);
    EXPECT_DOUBLE_EQ(ax3_len(1e-4, 1e-3), 1e-7);
    EXPECT_DOUBLE_EQ(ax3_len(1e-4, 1e3), 1e-4);
}

namespace {

/* The offered sphere primitive about the origin, axis z, latitudes lat0 to
** lat1 in degrees: it stops a hair short of its poles, a hole there. */
nurbs_surf prim_ball(double R, double lat0, double lat1)
{
    vec3 P{0, 0, 0}, A{0, 0, 1}, B{1, 0, 0};
    nurbs_surf s;
    nurbs_surf_init(&s);
    EXPECT_EQ(prim_sphere(&P, &A, &B, R, lat0 * M_PI / 180, lat1 * M_PI / 180, 0, 2 * M_PI, &s), 0);
    return s;
}

const tool3 TOOLS3[3] = {{0.25, 0.25, 0}, {0.25, 0.1, 0}, {0.25, 0, 0}};
const char *const TOOL_NAMES[3] = {"ball", "bull", "flat"};

/* The 3-axis Finish of one primitive at size S with tool t, passes along x
** a twentieth of the size apart, tolerance 1e-3 of the size. */
mr_file prim_finish(nurbs_surf *s, double S, int t, int k, run_opts *o)
{
    o->S = S;
    o->t = {TOOLS3[t].R * S, TOOLS3[t].r * S, TOOLS3[t].a * S};
    o->step = 0.05 * S;
    o->tol = 1e-3 * S;
    o->drive = {store_shown(s)};
    int rc = -9;
    mr_file f = mr_read(ax3_run_case(std::to_string(k), *o, &rc));
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(f.ok);
    return f;
}

}  // namespace

/* The offered hemisphere and sphere, lines along x one through the pole:
** over the pole's neighbourhood no point of any move, links and rapids
** included, lies below the exact drop of the tool onto the sphere by more
** than the tolerance. The lines cross the pole's pinhole, the seam and the
** quarter patches' borders, where the mesh has cracks finer than the
** tolerance: the pass used to fall through them onto the far side's offset
** (through the whole sphere) or the pole loop's rolled facets. */
TEST(Ax3Gen, PrimitiveSpherePolesAreBridged)
{
    int k = 0;
    for (double S : SCALES)
        for (int whole = 0; whole < 2; whole++)
            for (int t = 0; t < 3; t++) {
                SCOPED_TRACE(::testing::Message() << "size " << S << (whole ? " sphere " : " hemisphere ") << TOOL_NAMES[t]);
                fresh_design();
                nurbs_surf s = prim_ball(S, whole ? -90 : 0, 90);
                run_opts o;
                mr_file f = prim_finish(&s, S, t, k++, &o);
                std::vector<move3> ms;
                for (const move3 &m : ax3_moves(f))
                    if (std::hypot(m.a.x, m.a.y) < 0.5 * S || std::hypot(m.b.x, m.b.y) < 0.5 * S)
                        ms.push_back(m);
                sphere_drop h{{0, 0, 0}, S, o.t.R - o.t.r, o.t.r + o.t.a};
                gouge_report g = ax3_gouge(ms, h, o.step / 8);
                EXPECT_GT(g.checked, 500u);
                EXPECT_LE(g.below, o.tol) << "at " << g.where_below.x << "," << g.where_below.y << "," << g.where_below.z;
                std::printf("[ %s %g %s ] below %.3g tol (%.3g straight down)\n", whole ? "sphere" : "hemisphere", S,
                            TOOL_NAMES[t], g.below / o.tol, g.below_z / o.tol);
            }
}

/* A twisted ruled patch, the bilinear one between the lines (0,0,0)-(0,2,1)
** and (3,0,1)-(3,2,0): z = x/3 + y/2 - xy/3. Its iso-lines are straight,
** the twist lies between them. No point of any move lies below the exact
** drop of the tool onto it by more than the tolerance. Along the edges the
** chains' steps were too coarse (1.9, 3.6 and 6 tol with the ball, the
** bull-nose and the flat at every size), and with finer ones the pass
** builder's tie, a fixed length, let the ends of the chains' walls be
** joined low at 1e-3 (3 tol). */
TEST(Ax3Gen, TwistedRuledPatchWithThreeTools)
{
    int k = 0;
    for (double S : SCALES)
        for (int t = 0; t < 3; t++) {
            SCOPED_TRACE(::testing::Message() << "size " << S << " " << TOOL_NAMES[t]);
            fresh_design();
            nurbs_surf p = make_bilinear_patch({0, 0, 0}, {3 * S, 0, S}, {0, 2 * S, S}, {3 * S, 2 * S, 0});
            run_opts o;
            o.S = S;
            o.t = {TOOLS3[t].R * S, TOOLS3[t].r * S, TOOLS3[t].a * S};
            o.step = 0.08 * S;
            o.tol = 1e-3 * S;
            o.dir = {std::cos(0.4), std::sin(0.4), 0};
            o.drive = {store_shown(&p)};
            int rc = -9;
            mr_file f = mr_read(ax3_run_case(std::to_string(k++), o, &rc));
            ASSERT_EQ(rc, 0);
            ASSERT_TRUE(f.ok);
            std::vector<move3> ms = ax3_moves(f);
            auto z = [S](double x, double y) { return x / 3 + y / 2 - x * y / (3 * S); };
            field_drop<decltype(z)> h{z, 0, 3 * S, 0, 2 * S, o.t.R - o.t.r, o.t.r + o.t.a};
            gouge_report g = ax3_gouge(ms, h, o.step / 4);
            EXPECT_GT(g.checked, 2000u);
            EXPECT_LE(g.below, o.tol) << "at " << g.where_below.x << "," << g.where_below.y << "," << g.where_below.z;
            std::printf("[ ruled %g %s ] below %.3g tol (%.3g straight down)\n", S, TOOL_NAMES[t], g.below / o.tol,
                        g.below_z / o.tol);
        }
}


namespace {

/* The tool against a torus of radii R and r about the z axis through c (a
** sphere when R is 0): the tool is its flat disc of radius Rm swept by a
** ball of radius rho, so it overlaps the solid by r + rho less the distance
** from the disc to the centre circle. That overlap is the gouge measured
** along the normal, beside a steep flank or a silhouette too. */
struct torus_solid {
    vec3   c;
    double R, r, Rm, rho;
    double depth(const vec3 &p) const
    {
        const double d = std::hypot(p.x - c.x, p.y - c.y), lo = std::max(0.0, d - Rm), hi = d + Rm;
        const double e = R < lo ? lo - R : (R > hi ? R - hi : 0.0);
        return r + rho - std::hypot(e, p.z - c.z);
    }
};

/* The deepest overlap over every written point and points along every move. */
double solid_gouge(const std::vector<move3> &ms, const torus_solid &h, double spacing, vec3 *where, size_t *checked)
{
    double worst = -INFINITY;
    *checked = 0;
    for (const move3 &m : ms) {
        const int n = std::min(400, std::max(1, (int)std::ceil(v3_dist(&m.a, &m.b) / spacing)));
        for (int i = 0; i <= n; i++) {
            vec3 p = {m.a.x + (m.b.x - m.a.x) * i / n, m.a.y + (m.b.y - m.a.y) * i / n, m.a.z + (m.b.z - m.a.z) * i / n};
            (*checked)++;
            if (h.depth(p) > worst) {
                worst = h.depth(p);
                *where = p;
            }
        }
    }
    return worst;
}

}  // namespace

namespace {

/* The offered sphere (torus 0) or torus about z, finished with tool t
** along x: no point of any move, links and rapids included, overlaps the
** solid by more than the tolerance the form asks for (the mesh's chord and
** the path's filter together). */
void curved_case(double S, int torus, int t, int k)
{
    SCOPED_TRACE(::testing::Message() << "size " << S << (torus ? " torus " : " sphere ") << TOOL_NAMES[t]);
    fresh_design();
    nurbs_surf s;
    nurbs_surf_init(&s);
    if (torus) {
        vec3 P{0, 0, 0}, U{1, 0, 0}, V{0, 0, 1};
        ASSERT_EQ(prim_torus(&P, &U, &V, 2 * S, 0.5 * S, 0, 2 * M_PI, 0, 2 * M_PI, &s), 0);
    } else {
        s = prim_ball(S, -90, 90);
    }
    run_opts o;
    mr_file f = prim_finish(&s, S, t, k, &o);
    const torus_solid h{{0, 0, 0}, torus ? 2 * S : 0.0, torus ? 0.5 * S : S, o.t.R - o.t.r, o.t.r + o.t.a};
    vec3 at{};
    size_t n = 0;
    const double g = solid_gouge(ax3_moves(f), h, o.step / 8, &at, &n);
    EXPECT_GT(n, 2000u);
    EXPECT_LE(g, o.tol) << "at " << at.x << "," << at.y << "," << at.z;
    std::printf("[ %s %g %s ] deepest %.3g tol\n", torus ? "torus" : "sphere", S, TOOL_NAMES[t], g / o.tol);
}

}  // namespace

/* The offered sphere and torus with a ball, a bull-nose and a flat end at
** every size. The pass used to fall through the mesh's cracks at the
** sphere's seam and quarter borders (6 tol at 1e-3, through the sphere at
** 1 and 1e3) and into the torus (3 tol with a bull-nose, 234 flat). At
** 1e-3 the torus's top circle, a crease of its quarters, was left 1.5 tol
** low under a bull-nose and a flat end: the nodes on it leaned off the
** axis by their rounding over the part's size. */
TEST(Ax3Gen, CurvedPrimitivesKeepTheTolerance)
{
    int k = 0;
    for (double S : SCALES)
        for (int torus = 0; torus < 2; torus++)
            for (int t = 0; t < 3; t++)
                curved_case(S, torus, t, k++);
}


/* Sections of the offered sphere's mesh (a ball's centres) along its seam,
** its quarter patches' borders and a line just beside them, through the
** pole: every x of the sphere's reach is covered, the highest piece over it
** no deeper than the tolerance inside the exact offset. Sections running along the
** slivers at the seam used to find no piece there, a crack the pass fell
** through to the sphere's far side. */
TEST(Ax3Gen, SectionsAlongSeamsAreWhole)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        nurbs_surf s = prim_ball(S, -90, 90);
        const double tol = 1e-3 * S, rho = 0.25 * S;
        tess_mesh *m = ball_mesh(store_shown(&s), rho, tol, 0);
        ASSERT_NE(m, nullptr);
        const sphere_drop exact{{0, 0, 0}, S, 0, rho};
        const double L = 1.2 * S;
        const vec3 lines[][2] = {{{-L, 0, 0}, {L, 0, 0}}, {{0, -L, 0}, {0, L, 0}}, {{-L, 1e-9 * S, 0}, {L, 1e-9 * S, 0}},
                                 {{-L, -L, 0}, {L, L, 0}}};
        for (const auto &ln : lines) {
            SCOPED_TRACE(::testing::Message() << "along " << ln[1].x / S << "," << ln[1].y / S);
            struct acc { vec3 a, d; std::vector<std::pair<double, double>> lo, hi; } A{ln[0], {}, {}, {}};
            A.d = {ln[1].x - ln[0].x, ln[1].y - ln[0].y, 0};
            tess_mesh_section(m, &ln[0], &ln[1], [](uint32_t, const vec3 *p, const vec3 *q, void *c) {
                acc *a = static_cast<acc *>(c);
                const double l2 = a->d.x * a->d.x + a->d.y * a->d.y;
                const double tp = ((p->x - a->a.x) * a->d.x + (p->y - a->a.y) * a->d.y) / l2;
                const double tq = ((q->x - a->a.x) * a->d.x + (q->y - a->a.y) * a->d.y) / l2;
                a->lo.push_back({tp, p->z});
                a->hi.push_back({tq, q->z});
            }, &A);
            int uncovered = 0;
            double worst = 0;
            for (int i = 1; i < 2000; i++) {
                const double t = i / 2000.0;
                const double x = ln[0].x + A.d.x * t, y = ln[0].y + A.d.y * t, want = exact.at(x, y);
                if (!(want > 0.05 * S))
                    continue;   /* the silhouette's steep rim: a piece's end may stand beside it */
                double h = -INFINITY;
                for (size_t k = 0; k < A.lo.size(); k++) {
                    const double t0 = A.lo[k].first, t1 = A.hi[k].first;
                    if (t < std::min(t0, t1) || t > std::max(t0, t1) || t0 == t1)
                        continue;
                    h = std::max(h, A.lo[k].second + (A.hi[k].second - A.lo[k].second) * (t - t0) / (t1 - t0));
                }
                if (!std::isfinite(h))
                    uncovered++;
                else
                    worst = std::max(worst, S + rho - std::sqrt(x * x + y * y + h * h));   /* below, along the normal */
            }
            EXPECT_EQ(uncovered, 0);
            EXPECT_LE(worst, tol);
        }
        tess_mesh_free(m);
    }
}

namespace {

/* The depth of a tool (flat disc of radius Rm swept by a ball rho, its
** reference point at p) inside the solid sphere of radius Rs about c, or 0
** where the sphere's point nearest the disc lies below latitude lat0 (off
** a cap that stops there). */
double cap_depth(const vec3 &c, double Rs, double lat0, double Rm, double rho, const vec3 &p)
{
    const double dx = p.x - c.x, dy = p.y - c.y, d = std::hypot(dx, dy), k = d > Rm ? (d - Rm) / d : 0.0;
    const vec3 q{dx * k, dy * k, p.z - c.z};   /* nearest point of the disc, from the centre */
    const double l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (!(l > 0) || q.z < l * std::sin(lat0))
        return 0;
    return std::max(0.0, Rs + rho - l);
}

}  // namespace

/* A cap of radius 40 standing 20 over its centre (latitudes 30 to 90) and
** the twisted patch between (110,0,0)-(110,80,30) and (190,0,30)-(190,80,0),
** finished with tools of radius 4 (ball, corner 1, flat) at tolerance 0.01
** and step-over 1, all scaled by S/100: the tool's radius is 400 times the
** tolerance. The patch is cut over u 0..0.6, v 0.4..0.65 of it (its free
** edge x = 110 and the saddle's middle). Every move sampled against the
** exact part stays within the tolerance asked. Beside the patch's free edge
** y = 52, where its normal turns along the straight edge, a bull-nose and a
** flat went 3.3 and 4.4 tol deep at every size: the edge chain's facets
** joined nodes 8 apart, and a flat's reference point swung round its flat
** between two contact angles of a profile. The bull-nose's flat over the
** cap's pole pinhole went 1.04 tol deep (the same swing), and at 1e-3 the
** pole 1.7-1.8 and the patch's corners 1.2-1.4 (the stream dropped points
** within a fixed 1e-8 of its chords). */
TEST(Ax3Gen, FinishOfACapAndATwistedPatchKeepsTheTolerance)
{
    const tool3 tools[3] = {{4, 4, 0}, {4, 1, 0}, {4, 0, 0}};
    int k = 0;
    for (double S : SCALES)
        for (int part = 0; part < 2; part++)
            for (int t = 0; t < 3; t++) {
                SCOPED_TRACE(::testing::Message() << "size " << S << (part ? " patch " : " cap ") << TOOL_NAMES[t]);
                fresh_design();
                const double u = S / 100;
                run_opts o;
                o.S = S;
                o.t = {tools[t].R * u, tools[t].r * u, 0};
                o.step = 1 * u;
                o.tol = 0.01 * u;
                const double Rm = o.t.R - o.t.r, rho = o.t.r;
                const vec3 c{50 * u, 40 * u, -20 * u};
                auto zr = [u](double x, double y) {
                    const double a = (x / u - 110) / 80, b = y / u / 80;
                    return 30 * u * (a + b - 2 * a * b);
                };
                const double x0 = 110 * u, x1 = 158 * u, y0 = 32 * u, y1 = 52 * u;
                nurbs_surf s;
                nurbs_surf_init(&s);
                if (part == 0) {
                    vec3 A{0, 0, 1}, B{1, 0, 0};
                    ASSERT_EQ(prim_sphere(&c, &A, &B, 40 * u, M_PI / 6, M_PI / 2, 0, 2 * M_PI, &s), 0);
                } else {
                    s = make_bilinear_patch({x0, y0, zr(x0, y0)}, {x1, y0, zr(x1, y0)}, {x0, y1, zr(x0, y1)},
                                       {x1, y1, zr(x1, y1)});
                }
                o.drive = {store_shown(&s)};
                int rc = -9;
                mr_file f = mr_read(ax3_run_case(std::to_string(k++), o, &rc));
                ASSERT_EQ(rc, 0);
                ASSERT_TRUE(f.ok);
                const std::vector<move3> ms = ax3_moves(f);
                double worst = 0;
                vec3 at{};
                size_t n = 0;
                if (part == 0) {
                    for (const move3 &m : ms) {
                        const int N = std::min(400, std::max(1, (int)std::ceil(v3_dist(&m.a, &m.b) / (o.step / 8))));
                        for (int i = 0; i <= N; i++) {
                            const vec3 p = {m.a.x + (m.b.x - m.a.x) * i / N, m.a.y + (m.b.y - m.a.y) * i / N,
                                            m.a.z + (m.b.z - m.a.z) * i / N};
                            n++;
                            const double g = cap_depth(c, 40 * u, M_PI / 6, Rm, rho, p);
                            if (g > worst) {
                                worst = g;
                                at = p;
                            }
                        }
                    }
                } else {
                    field_drop<decltype(zr)> h{zr, x0, x1, y0, y1, Rm, rho};
                    const gouge_report g = ax3_gouge(ms, h, o.step / 8);
                    worst = g.below;
                    at = g.where_below;
                    n = g.checked;
                }
                EXPECT_GT(n, 2000u);
                EXPECT_LE(worst, o.tol) << "at " << at.x / u << "," << at.y / u << "," << at.z / u << " (walk's mm)";
                std::printf("[ %s %g %s ] deepest %.3g tol\n", part ? "patch" : "cap", S, TOOL_NAMES[t], worst / o.tol);
            }
}
