/*
** ssi_session_test.cpp -- from an empty design in the program as its
** start-up leaves it, headless, keyed and clicked as a new user would: a
** bent surface through twelve typed points and a tilted one on twelve
** typed points; their intersection curve and the curve of a ball tool's
** centre (Curves, Intersect and Intersect offset); a constant fillet and a
** fillet varying along the intersection curve with three radius points
** (Surfaces, Fillet). Screenshots at each step for the developer to look
** at; what was made checked against the surfaces; the design saved and
** opened again holds the same records and picture.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "construct/curve_cmds/curve_samples.h"
#include "construct/curve_cmds/store_view.h"
#include "construct/menus.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/file.h"
#include "framework/menu_panel.h"
#include "framework/svc.h"
#include "construct/session_keys.h"
#include "platform/plat.h"
#include "program_view.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"

namespace {
std::string dir;

std::string shot(const std::string &name) { return "wait 50\nscreenshot " + dir + name + "\n"; }
std::string pick(const vec3 &p) { return "click " + program_at(p) + "\nwait 300\n"; }
std::string backs(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "key back\nwait 20\n";
    return s;
}

/* The point menu's "Done" row (item 10). */
std::string done()
{
    irect r;
    menu_panel_row_rect(10, &r);
    return "click " + std::to_string((r.x0 + r.x1) / 2) + " " + std::to_string((r.y0 + r.y1) / 2) + "\nwait 100\n";
}

/* A: three rows of four points along x, a trough bent down along y. */
std::vector<vec3> trough()
{
    std::vector<vec3> g;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 4; i++)
            g.push_back({2.0 * i, 2.0 * j, 0.6 * (i - 1.5) * (i - 1.5) - 0.25 * j});
    return g;
}

/* B: a plane rising along y, wider than A along x, starting inside it. */
std::vector<vec3> ramp()
{
    std::vector<vec3> g;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 4; i++)
            g.push_back({-1.0 + 8.0 * i / 3, 1.0 + 2.5 * j, -0.6 + 0.45 * j});
    return g;
}

std::vector<std::vector<uint8_t>> records()
{
    return records_of({ENT_NURBS_SURF, ENT_NURBS_CURVE, ENT_GRID_SURF, ENT_SPLINE});
}

std::vector<uint32_t> made(uint8_t type, const std::vector<uint32_t> &before)
{
    std::vector<uint32_t> out;
    for (uint32_t off : live(type))
        if (std::find(before.begin(), before.end(), off) == before.end())
            out.push_back(off);
    return out;
}

double dist(const vec3 &a, const vec3 &b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

/* Distance from p to a stored surface (its nearest point). */
struct surface_at {
    surf_obj obj{};
    explicit surface_at(uint32_t off)
    {
        surf_clear(&obj);
        EXPECT_EQ(surf_load_at(&obj, off), 0);
        EXPECT_EQ(surf_open(&obj), 0);
    }
    ~surface_at() { surf_close(&obj); }
    double distance(const vec3 &p, vec3 *normal = nullptr)
    {
        vec2 uv{0, 0};
        vec3 foot{};
        if (surf_project_point(&obj, &p, nullptr, SURF_Q_POINT, &uv, &foot, 1e-9, nullptr) != 0)
            return 1e300;
        if (normal)
            surf_eval(&obj, SURF_Q_NORMAL, &uv, normal);
        return dist(p, foot);
    }
};

/* The radius of the ball touching A at its point p and touching B: the
** root of dist(p + rho n, B) = rho on the side where there is one. */
double ball_at(surface_at &A, surface_at &B, const vec3 &p, double most, vec3 *centre)
{
    vec3 n{};
    A.distance(p, &n);
    double best = -1;
    for (double sign : {1.0, -1.0}) {
        auto f = [&](double rho) {
            return B.distance({p.x + sign * rho * n.x, p.y + sign * rho * n.y, p.z + sign * rho * n.z}) - rho;
        };
        double lo = 1e-3 * most, hi = most;
        if (f(lo) <= 0 || f(hi) >= 0)
            continue;
        for (int i = 0; i < 60; i++) {
            double m = 0.5 * (lo + hi);
            (f(m) > 0 ? lo : hi) = m;
        }
        best = 0.5 * (lo + hi);
        *centre = {p.x + sign * best * n.x, p.y + sign * best * n.y, p.z + sign * best * n.z};
    }
    return best;
}

/* Distance from p to the polyline of a curve's dense samples. */
double to_curve(const std::vector<vec3> &c, const vec3 &p)
{
    double best = 1e300;
    for (size_t i = 1; i < c.size(); i++) {
        vec3   d{c[i].x - c[i - 1].x, c[i].y - c[i - 1].y, c[i].z - c[i - 1].z};
        double l2 = d.x * d.x + d.y * d.y + d.z * d.z;
        double t = l2 > 0 ? ((p.x - c[i - 1].x) * d.x + (p.y - c[i - 1].y) * d.y + (p.z - c[i - 1].z) * d.z) / l2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, dist(p, {c[i - 1].x + t * d.x, c[i - 1].y + t * d.y, c[i - 1].z + t * d.z}));
    }
    return best;
}

/* Points of a stored grid surface over an even (u, v) lattice. */
std::vector<vec3> grid_samples(uint32_t off, int n)
{
    std::vector<vec3> out;
    surf_obj g;
    surf_clear(&g);
    EXPECT_EQ(surf_load_at(&g, off), 0);
    EXPECT_EQ(surf_open(&g), 0);
    double r[4];
    surf_param_range(&g, r);
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++) {
            vec2 uv{r[0] + (r[2] - r[0]) * i / n, r[1] + (r[3] - r[1]) * j / n};
            vec3 q;
            surf_eval(&g, SURF_Q_POINT, &uv, &q);
            out.push_back(q);
        }
    surf_close(&g);
    return out;
}

void refresh()
{
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
}
}  // namespace

TEST(SsiSession, IntersectionToolCentreAndFilletsFromAnEmptyDesign)
{
    ASSERT_EQ(program_up(1024, 768), 0);
    program_scratch scratch("quirmex_ssi", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    dir = scratch.dir;
    ASSERT_TRUE(live(ENT_NURBS_SURF).empty());

    /* Create, Surfaces, Points, Typed points: A through its points, then B
    ** on its points (the first field switched) */
    std::vector<vec3> a = trough(), b = ramp();
    std::string s = "key s\nwait 20\nkey p\nwait 20\nkey t\nwait 50\nkey return\nwait 50\n" + typed_all(a) +
                    "wait 100\n" + shot("01_surface_a.png") + backs(4);
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    s = "key s\nwait 20\nkey p\nwait 20\nkey t\nwait 50\nkey space\nwait 20\nkey return\nwait 50\n" + typed_all(b) +
        "wait 100\n" + shot("02_surface_b.png") + backs(4);
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    std::vector<uint32_t> surfs = live(ENT_NURBS_SURF);
    ASSERT_EQ(surfs.size(), 2u);
    refresh();

    /* Curves, Intersect: A clicked on its near edge, B on its far edge */
    const vec3 at_a = a[1], at_b = b[7];
    std::vector<uint32_t> c0 = live(ENT_NURBS_CURVE);
    s = "key u\nwait 20\nkey i\nwait 20\n" + shot("03_intersect_prompt.png") + pick(at_a) + pick(at_b) + "wait 200\n" +
        shot("04_intersection.png") + backs(2);
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    std::vector<uint32_t> isect = made(ENT_NURBS_CURVE, c0);
    ASSERT_GE(isect.size(), 1u);
    const double tol = 2 * ssi_tol;
    {
        surface_at A(surfs[0]), B(surfs[1]);
        for (uint32_t off : isect)
            for (const vec3 &q : samples(off, 40)) {
                EXPECT_LE(A.distance(q), tol);
                EXPECT_LE(B.distance(q), tol);
            }
    }

    /* Curves, Intersect offset: the tool form, a ball of radius 0.25 */
    std::vector<uint32_t> c1 = live(ENT_NURBS_CURVE);
    s = "key u\nwait 20\nkey o\nwait 50\n" + shot("05_tool_form.png") + "text 0.25\nwait 20\n" +
        shot("06_tool_form_typed.png") + "key return\nwait 50\n" + pick(at_a) + pick(at_b) + "wait 200\n" +
        shot("07_tool_centre.png") + backs(2);
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    std::vector<uint32_t> centre = made(ENT_NURBS_CURVE, c1);
    ASSERT_GE(centre.size(), 1u);
    {
        surface_at A(surfs[0]), B(surfs[1]);
        for (uint32_t off : centre)
            for (const vec3 &q : samples(off, 40)) {
                EXPECT_NEAR(A.distance(q), 0.25, tol);
                EXPECT_NEAR(B.distance(q), 0.25, tol);
            }
    }

    /* Surfaces, Fillet: constant, radius 0.25 typed; A and B clicked */
    std::vector<uint32_t> g0 = live(ENT_GRID_SURF), s0 = live(ENT_SPLINE);
    s = "key s\nwait 20\nkey f\nwait 50\n" + shot("08_fillet_form.png") + "key tab\nwait 20\ntext 0.25\nwait 20\n" +
        shot("09_fillet_radius_typed.png") + "key return\nwait 50\n" + pick(at_a) + pick(at_b) + "wait 300\n" +
        shot("10_constant_fillet.png") + backs(2);
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    std::vector<uint32_t> grid = made(ENT_GRID_SURF, g0), contact = made(ENT_SPLINE, s0);
    ASSERT_GE(grid.size(), 1u);
    EXPECT_EQ(contact.size(), 2 * grid.size());
    {
        surface_at A(surfs[0]), B(surfs[1]);
        for (uint32_t off : contact)
            for (const vec3 &q : samples(off, 40))
                EXPECT_LE(std::min(A.distance(q), B.distance(q)), tol);
        std::vector<vec3> spine;
        for (uint32_t off : centre) {
            std::vector<vec3> c = samples(off, 2000);
            spine.insert(spine.end(), c.begin(), c.end());
        }
        for (uint32_t off : grid)
            for (const vec3 &q : grid_samples(off, 12))
                EXPECT_NEAR(to_curve(spine, q), 0.25, 4 * ssi_tol);
    }

    /* Surfaces, Fillet: varying along the intersection curve, picked; three
    ** radius points typed on it, each with its radius; Done; the law's ends
    ** as the form comes */
    std::vector<vec3> rail = samples(isect[0], 400);
    const double      f[3] = {0.1, 0.25, 0.4}, r[3] = {0.2, 0.35, 0.25};
    vec3              P[3];
    for (int i = 0; i < 3; i++)
        P[i] = rail[(size_t)(f[i] * 400)];
    g0 = live(ENT_GRID_SURF);
    s0 = live(ENT_SPLINE);
    s = "key s\nwait 20\nkey f\nwait 50\nkey space\nwait 20\n" + shot("11_varying_form.png") + "key return\nwait 50\n" +
        pick(at_a) + pick(at_b) + shot("12_rail_prompt.png") + pick(rail[60]) + shot("13_radius_point_prompt.png");
    for (int i = 0; i < 3; i++) {
        char t[32];
        std::snprintf(t, sizeof t, "text %g\n", r[i]);
        s += typed(P[i].x, P[i].y, P[i].z) + "wait 50\n" + (i == 0 ? shot("14_radius_form.png") : "") + t +
             "key return\nwait 50\n";
    }
    s += shot("15_three_points.png") + done() + "wait 50\n" + shot("16_law_ends_form.png") + "key return\nwait 500\n" +
         shot("17_varying_fillet.png") + backs(2);
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    grid = made(ENT_GRID_SURF, g0);
    contact = made(ENT_SPLINE, s0);
    ASSERT_GE(grid.size(), 1u);
    EXPECT_EQ(contact.size(), 2 * grid.size());
    {
        surface_at A(surfs[0]), B(surfs[1]);
        std::vector<vec3> on_a;
        for (uint32_t off : contact)
            for (const vec3 &q : samples(off, 200)) {
                double da = A.distance(q), db = B.distance(q);
                EXPECT_LE(std::min(da, db), tol);
                if (da <= tol)
                    on_a.push_back(q);
            }
        ASSERT_FALSE(on_a.empty());
        /* every contact on A under a ball touching B, its radius between the
        ** smallest and largest given; at each radius point, the contact whose
        ** ball centre is nearest to that rail position has its radius */
        std::vector<std::pair<size_t, double>> at;   /* rail sample nearest the centre, radius */
        for (const vec3 &q : on_a) {
            vec3   c{};
            double rho = ball_at(A, B, q, 1.0, &c);
            if (rho < 0)
                continue;   /* the ball's foot on B beyond B's edge */
            EXPECT_GT(rho, 0.2 * 0.95);
            EXPECT_LT(rho, 0.35 * 1.05);
            size_t k = 0;
            for (size_t j = 1; j < rail.size(); j++)
                if (dist(rail[j], c) < dist(rail[k], c))
                    k = j;
            at.push_back({k, rho});
        }
        EXPECT_GT(at.size(), on_a.size() * 3 / 4);
        for (int i = 0; i < 3; i++) {
            const size_t want = (size_t)(f[i] * 400);
            auto best = std::min_element(at.begin(), at.end(), [&](const auto &x, const auto &y) {
                return (x.first > want ? x.first - want : want - x.first) <
                       (y.first > want ? y.first - want : want - y.first);
            });
            EXPECT_NEAR(best->second, r[i], 0.05 * r[i]) << i;
        }
    }

    /* saved, cleared, opened again: the same records, the same picture */
    refresh();
    EXPECT_EQ(plat_screenshot((dir + "18_saved.png").c_str()), 0);
    std::vector<uint32_t>             before = graphics_pixels();
    std::vector<std::vector<uint8_t>> bytes = records();
    std::string                       design = dir + "fillets.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    db_clear();
    ASSERT_EQ(dsn_read(design.c_str(), 1, 0), 0);
    EXPECT_EQ(records(), bytes);
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((dir + "19_opened_again.png").c_str()), 0);
    EXPECT_EQ(fb_diff(before, graphics_pixels()), 0);
    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
