/*
** shot_test.cpp -- the Analyze menu in the real program, headless, keyed
** as a user would on a saved design of two lines, an arc, a spline, a NURBS
** curve, two NURBS surfaces meeting along an edge and points above one:
** reports of every kind of curve and surface (a NURBS listing on Tab), the
** line angle, coordinates, clock, storage and distance. Every popup is
** kept as a screenshot to be looked at; each must differ from the screen
** before it.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "curves/n_util.h"
#include "curves/spl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "fix.h"
#include "framework/file.h"
#include "kernel/arcline.h"
#include "png_shot.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"

namespace {

void store_patch(double x0, double slope)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 4, 4, 4, 4);
    s.order_u = s.order_v = 4;
    s.n_u = s.n_v = 4;
    const double k[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    std::memcpy(s.knots_u, k, sizeof k);
    std::memcpy(s.knots_v, k, sizeof k);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            double x = x0 + 2.0 * i / 3, y = 2.0 * j / 3;
            s.net[j * 4 + i] = {x, y, slope * (x - x0), 1};
        }
    s.u_range[1] = s.v_range[1] = 1;
    s.u_lines = s.v_lines = 4;
    uint32_t off;
    int32_t h;
    EXPECT_EQ(nurbs_surf_store(&s, 1, &off, &h), 0);
    nurbs_surf_free(&s);
}

void store_design()
{
    vec3 a{0, -1, 0}, b{4, -1, 0}, c{0, -1.5, 0}, d{3, -3, 0};
    ent_new_line(&a, &b);
    ent_new_line(&c, &d);
    arc_rec arc{{6, 1, 0}, {0, 0, 1}, {1, 0, 0}, 1.5 * M_PI, 1};
    ent_new_arc(&arc);
    spl_header h;
    spl_header_init(&h, 2, 0);
    spl_node_rec n[2] = {{{-2, 0, 0}, {0, 1, 0}, 3}, {{-1, 3, 0}, {1, 0, 0}, 3}};
    uint32_t off;
    int32_t hd;
    EXPECT_EQ(spl_store(&h, n, 1, &off, &hd), 0);
    fx::nurbs_bezier({{0, 3, 0}, {1, 4, 0}, {2, 2.5, 0}, {3.5, 3.5, 0}}, &off);
    store_patch(0, 0);
    store_patch(2, 0.5);
    for (vec3 p : {vec3{0.5, 0.5, 0.3}, vec3{1.2, 1.4, 0.2}, vec3{1.6, 0.4, -0.1}})
        ent_new_point(&p);
}

}  // namespace

TEST(AnalyzeShot, EveryMeasurementAndReportInTheProgram)
{
    fx::fresh();
    program_scratch run("quirmex_analyzemenushot", testing::TempDir());
    ASSERT_FALSE(run.dir.empty());
    store_design();
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = run.dir + "analyze.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);

    auto at = [](double x, double y, double z) { return program_at(vec3{x, y, z}); };
    auto snap = [&](const std::string &name) { return "screenshot " + run.dir + name + ".png\n"; };
    const std::vector<std::string> names = {
        "0_menu",   "1_line", "2_arc",   "3_spline",   "4_nurbs", "5_listing", "6_surface",
        "7_angle",  "8_coordinates", "9_clock", "10_storage", "11_distance", "12_continuity",
        "13_deviation", "14_points", "15_curvature",
    };
    std::string s = "wait 1000\nkey a\nwait 300\n" + snap(names[0]);
    // the report mode: a click on each entity
    s += "click " + at(2, -1, 0) + "\nwait 500\n" + snap(names[1]) + "key space\nwait 200\n";
    s += "click " + at(6, 0, 0) + "\nwait 500\n" + snap(names[2]) + "key space\nwait 200\n";
    s += "click " + at(-2, 0.2, 0) + "\nwait 500\n" + snap(names[3]) + "key space\nwait 200\n";
    s += "click " + at(0, 3, 0) + "\nwait 500\n" + snap(names[4]) + "key tab\nwait 300\n" + snap(names[5]) +
         "key space\nwait 100\nkey space\nwait 100\nkey space\nwait 100\nkey space\nwait 200\n";
    s += "click " + at(0, 1, 0) + "\nwait 500\n" + snap(names[6]) + "key space\nwait 200\n";
    // the angle of the two lines
    s += "key a\nwait 200\nclick " + at(1, -1, 0) + "\nwait 200\nclick " + at(1.5, -2.25, 0) + "\nwait 500\n" +
         snap(names[7]) + "key space\nwait 200\n";
    // coordinates of a point given at the cursor, then back out of point entry
    s += "key c\nwait 300\nkey c\nwait 200\nclick " + at(1, 1, 0) + "\nwait 500\n" + snap(names[8]) +
         "key space\nwait 200\nkey backspace\nwait 200\n";
    s += "key l\nwait 1500\n" + snap(names[9]) + "key space\nwait 200\n";
    s += "key s\nwait 300\n" + snap(names[10]) + "key space\nwait 200\n";
    s += "key d\nwait 300\nkey c\nwait 200\nclick " + at(0, 0, 0) + "\nwait 200\nclick " + at(4, 2, 0) + "\nwait 500\n" +
         snap(names[11]) + "key space\nwait 200\nkey backspace\nwait 200\n";
    // the analyses, their forms taken as they come: the two surfaces at
    // their common edge, the NURBS curve against the first surface, the
    // points against it (all shown selected), the curve's curvature
    s += "key n\nwait 200\nclick " + at(1.8, 2.0 / 3, 0) + "\nwait 200\nclick " + at(2.2, 2.0 / 3, 0) +
         "\nwait 300\nkey return\nwait 1500\n" + snap(names[12]) + "key space\nwait 200\n";
    s += "key v\nwait 200\nclick " + at(0, 3, 0) + "\nwait 200\nclick " + at(1, 2.0 / 3, 0) +
         "\nwait 300\nkey return\nwait 1500\n" + snap(names[13]) + "key space\nwait 200\n";
    s += "key p\nwait 200\nclick " + at(1, 4.0 / 3, 0) + "\nwait 300\nkey return\nwait 300\nkey a\nwait 1000\n" +
         snap(names[14]) + "key space\nwait 200\nkey backspace\nwait 200\n";
    s += "key u\nwait 200\nclick " + at(0, 3, 0) + "\nwait 300\nkey return\nwait 1500\n" + snap(names[15]) +
         "key space\nwait 200\n";
    s += "key backspace\nwait 200\nkey escape\nwait 100\nkey q\nwait 300\n";
    std::string script = run.dir + "keys.txt";
    FILE *f = std::fopen(script.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(s.c_str(), f);
    std::fclose(f);
    std::string out = program_run("--script=" + script + " " + design);
    EXPECT_EQ(out.find("line skipped"), std::string::npos) << out;
    shot before;
    ASSERT_TRUE(png_load(run.dir + names[0] + ".png", &before)) << out;
    for (size_t i = 1; i < names.size(); i++) {
        SCOPED_TRACE(names[i]);
        shot now;
        ASSERT_TRUE(png_load(run.dir + names[i] + ".png", &now)) << out;
        EXPECT_NE(now.px, before.px);   // a popup, a window or a marker shows
    }
    std::printf("screenshots: %s\n", run.dir.c_str());
}
