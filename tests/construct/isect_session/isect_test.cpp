/*
** isect_test.cpp -- points at crossings of imported curves, in the program as
** its start-up leaves it, headless, keyed and clicked as a new user would: a
** drawing of ellipses, lines and an arc read through File, DXF, Read; then
** Create, a point by point entry, Intersect on two picked curves. The
** crossing nearest the picks comes first, "Next solution" gives the others,
** and two curves at different depths meet where they seem to cross in the
** view. Every crossing is known in closed form. Screenshots for the
** developer to look at.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "construct/menus.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/menu_panel.h"
#include "program_view.h"

namespace {

constexpr int W = 1024, H = 768;
std::string   dir;

std::string shot(const std::string &name) { return "wait 50\nscreenshot " + dir + name + "\n"; }
std::string pick(const vec3 &p) { return "click " + program_at(p) + "\nwait 800\n"; }

/* The drawing: E1 x^2/16 + y^2/4 = 1, E2 x^2/4 + y^2/16 = 1 (both at z 0),
** the line y = 1, the arc about (4,0) of radius 2 from 90 to 270 degrees,
** and the line y = -1 raised to z 3. */
std::string drawing()
{
    auto g = [](int code, double v) {
        char b[64];
        std::snprintf(b, sizeof b, "%d\n%.17g\n", code, v);
        return std::string(b);
    };
    std::string s = "0\nSECTION\n2\nENTITIES\n";
    s += "0\nELLIPSE\n8\n0\n" + g(10, 0) + g(20, 0) + g(30, 0) + g(11, 4) + g(21, 0) + g(31, 0) + g(40, 0.5) +
         g(41, 0) + g(42, 2 * M_PI);
    s += "0\nELLIPSE\n8\n0\n" + g(10, 0) + g(20, 0) + g(30, 0) + g(11, 0) + g(21, 4) + g(31, 0) + g(40, 0.5) +
         g(41, 0) + g(42, 2 * M_PI);
    s += "0\nLINE\n8\n0\n" + g(10, -5) + g(20, 1) + g(30, 0) + g(11, 5) + g(21, 1) + g(31, 0);
    s += "0\nARC\n8\n0\n" + g(10, 4) + g(20, 0) + g(30, 0) + g(40, 2) + g(50, 90) + g(51, 270);
    s += "0\nLINE\n8\n0\n" + g(10, -5) + g(20, -1) + g(30, 3) + g(11, 5) + g(21, -1) + g(31, 3);
    return s + "0\nENDSEC\n0\nEOF\n";
}

vec3 on_e1(double deg) { return {4 * std::cos(deg * M_PI / 180), 2 * std::sin(deg * M_PI / 180), 0}; }
vec3 on_e2(double deg) { return {2 * std::cos(deg * M_PI / 180), 4 * std::sin(deg * M_PI / 180), 0}; }

std::vector<vec3> live_points()
{
    std::vector<vec3> out;
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_rec_size(off);
        if (!size)
            break;
        if (ent_type_at(off) == ENT_POINT) {
            ent_point_rec r;
            ent_get(&r, off, sizeof r);
            if (!(r.h.flags & ENT_DELETED))
                out.push_back({r.p[0], r.p[1], r.p[2]});
        }
        off += size;
    }
    return out;
}

/* The script's "click x y" on the point menu's "Next solution" row. */
std::string next_solution()
{
    irect r;
    menu_panel_row_rect(9, &r);
    return "click " + std::to_string((r.x0 + r.x1) / 2) + " " + std::to_string((r.y0 + r.y1) / 2) + "\nwait 100\n";
}

double dist(const vec3 &a, const vec3 &b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

}  // namespace

TEST(IntersectSession, CrossingsOfImportedCurvesNearestFirst)
{
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch("quirmex_isect", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    dir = scratch.dir;
    std::string dxf = dir + "crossings.dxf";
    std::ofstream(dxf, std::ios::binary) << drawing();

    std::string s = "key d\nkey r\nfile " + dxf + "\nwait 100\nkey Return\nwait 100\nkey BackSpace\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(dsn_file_menu(), 31);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((dir + "01_drawing.png").c_str()), 0);

    const double r3 = std::sqrt(3.0), r5 = std::sqrt(5.0), d = 4 / r5;
    struct crossing_case {
        const char       *name;
        vec3              first_pick, second_pick;
        std::vector<vec3> want;   /* the nearest first, then the others */
    };
    const crossing_case cases[] = {
        {"ellipse_line", on_e1(38), {2.9, 1, 0}, {{2 * r3, 1, 0}, {-2 * r3, 1, 0}}},
        /* the nearest is not the first along either curve */
        {"ellipse_line_left", on_e1(142), {-2.9, 1, 0}, {{-2 * r3, 1, 0}, {2 * r3, 1, 0}}},
        {"ellipse_arc", on_e1(52), {4 + 2 * std::cos(140 * M_PI / 180), 2 * std::sin(140 * M_PI / 180), 0},
         {{8.0 / 3, 2 * r5 / 3, 0}, {8.0 / 3, -2 * r5 / 3, 0}}},
        {"ellipse_ellipse", on_e1(70), on_e2(20), {{d, d, 0}, {-d, d, 0}, {-d, -d, 0}, {d, -d, 0}}},
        /* along the view: the point lies on the first curve picked */
        {"two_depths", on_e1(-38), {2.9, -1, 3}, {{2 * r3, -1, 0}, {-2 * r3, -1, 0}}},
    };
    const double tol = 1e-6 * 4;
    for (const crossing_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> seen(c.want.size(), false);
        for (size_t k = 0; k < c.want.size(); k++) {
            size_t before = live_points().size();
            std::string name = std::string(c.name) + "_" + std::to_string(k);
            s = "key p\nwait 20\nkey i\nwait 20\n" + pick(c.first_pick) + pick(c.second_pick) + shot(name + "_a.png");
            for (size_t j = 0; j < k; j++) {
                s += next_solution();
            }
            s += shot(name + "_b.png") + "key back\nwait 20\nkey back\nwait 20\n";
            ASSERT_EQ(plat_script_text(s.c_str()), 0);
            EXPECT_EQ(create_menu(), 1);
            /* the picture after the next solutions is what a full redraw
               draws: no gap where a point was taken back */
            const std::vector<uint32_t> shown = fb_copy();
            view_mark_stale();
            view_redraw(view_current(), 0);
            EXPECT_EQ(fb_diff(fb_copy(), shown), 0) << k;
            std::vector<vec3> pts = live_points();
            ASSERT_EQ(pts.size(), before + 1) << k;
            const vec3 &p = pts.back();
            if (k == 0) {
                EXPECT_LT(dist(p, c.want[0]), tol) << p.x << " " << p.y << " " << p.z;
            }
            size_t hit = c.want.size();
            for (size_t i = 0; i < c.want.size(); i++) {
                if (dist(p, c.want[i]) < tol)
                    hit = i;
            }
            ASSERT_LT(hit, c.want.size()) << k << ": " << p.x << " " << p.y << " " << p.z;
            EXPECT_FALSE(seen[hit]) << k;
            seen[hit] = true;
        }
    }
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((dir + "99_all_points.png").c_str()), 0);

    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
