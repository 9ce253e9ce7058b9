/*
** divide_session_test.cpp -- division and node editing in the real program,
** headless, keyed and clicked as a new user would on a design opened at
** start: a line divided into 4 pieces with points, a quarter arc into 3, a
** spline and a NURBS curve replaced by their pieces, then a node of another
** spline moved to a typed point from the modify menu's node editing; the
** design saved, opened again and saved once more. Every step writes a
** screenshot to look at; the saved records are checked against this
** test's geometry and the two saves against each other, byte for byte.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "curves/curve.h"
#include "curves/spl.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "kernel/arcline.h"
#include "construct/divide_node/dn_script.h"
#include "design_records.h"
#include "png_shot.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"

namespace {

constexpr int DVS_W = 1024, DVS_H = 768;

vec3 dvs_v(double x, double y) { return {x, y, 0}; }

/* A spline of five nodes from (x0, y0) along a gentle wave. */
uint32_t dvs_spline(double x0, double y0)
{
    spl_node_rec n[5];
    for (int i = 0; i < 5; i++) {
        double u = i;
        vec3   d{1.5, 0.8 * std::cos(u), 0};
        v3_unit(&d);
        n[i] = {{x0 + 1.5 * u, y0 + 0.8 * std::sin(u), 0}, {d.x, d.y, d.z}, 1.6};
    }
    spl_header h;
    spl_header_init(&h, 5, 0);
    uint32_t ent = 0;
    int32_t  hd = -1;
    EXPECT_EQ(spl_store(&h, n, 1, &ent, &hd), 0);
    return ent;
}

}  // namespace

TEST(DivideSession, CurvesDividedANodeMovedSavedAndOpenedAgain)
{
    ASSERT_EQ(program_up(DVS_W, DVS_H), 0);
    program_scratch scratch("quirmex_dividesession", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;

    /* a line, a quarter arc, a spline and a NURBS curve to divide; a second
    ** spline whose node is moved */
    const vec3 la = dvs_v(-10, -6), lb = dvs_v(-2, -6);
    ASSERT_GE(ent_new_line(&la, &lb), 0);
    const arc_rec qa = {dvs_v(3, -8), {0, 0, 1}, {1, 0, 0}, M_PI / 2, 3};
    ASSERT_GE(ent_new_arc(&qa), 0);
    uint32_t sp = dvs_spline(-10, 0);
    nurbs_curve nc{};
    ASSERT_EQ(nurbs_curve_alloc_chk(&nc, 5, 3), 0);
    nc.order = 3;
    nc.n = 5;
    const double k[8] = {0, 0, 0, 1, 2, 3, 3, 3};
    std::memcpy(nc.knots, k, sizeof k);
    const double P[5][2] = {{2, 0}, {3, 2}, {5, -1}, {7, 2}, {8, 0}};
    for (int i = 0; i < 5; i++)
        nc.cps[i] = {P[i][0], P[i][1], 0, 1};
    nc.t0 = 0;
    nc.t1 = 3;
    uint32_t ncoff = 0;
    int32_t  nch = -1;
    ASSERT_EQ(nurbs_curve_store(&nc, 1, &ncoff, &nch), 0);
    uint32_t sb = dvs_spline(-4, 5);
    vec3 a_on_spline = dn_curve_point(sp, 1.3), a_on_b = dn_curve_point(sb, 2.2), a_on_n{};
    {
        vec3 q[1];
        nurbs_curve_eval(&nc, 1.4, 0, q);
        a_on_n = q[0];
    }
    nurbs_curve_free(&nc);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "part.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);

    std::vector<std::string> shots;
    auto shot_at = [&](const char *name) {
        shots.push_back(d + name);
        return "move 40 500\nwait 50\nscreenshot " + d + name + "\n";
    };
    auto at = [](const vec3 &p) { return program_at(p); };
    const std::string wait = "wait 100\n", pick = " left\nwait 150\n";
    const std::string fit = "key v\n" + wait + "key f\n" + wait + "key escape\n" + wait;
    const vec3 moved{-1, 7.5, 0};
    std::string saved = d + "saved.dsn";
    /* Divide: the line into 4 with points (the points choice stepped on) */
    std::string s = "wait 300\n" + shot_at("d01_opened.png") + "key e\n" + wait + "key d\n" + wait +
                    shot_at("d02_divide_mode.png") + "click " + at(dvs_v(-5.5, -6)) + pick +
                    shot_at("d03_divide_form.png") + "text 4\nkey tab\nwait 20\nkey tab\nwait 20\nkey space\nwait 20\n" +
                    shot_at("d04_form_filled.png") + "key return\n" + wait + shot_at("d05_line_divided.png");
    /* the arc into 3 and the curves into 3 and 2, the choices kept */
    s += "click " + at(dvs_v(3 + 3 * std::cos(0.5), -8 + 3 * std::sin(0.5))) + pick + shot_at("d06_arc_form.png") +
         "text 3\nkey return\n" + wait + shot_at("d06_arc_divided.png") + "click " + at(a_on_spline) + pick +
         shot_at("d07_spline_form.png") + "text 3\nkey return\n" + wait + "click " + at(a_on_n) + pick +
         shot_at("d07_nurbs_form.png") + "text 2\nkey return\n" + wait + shot_at("d07_curves_divided.png");
    /* Modify, Nodes, Move node: a node of the other spline to a typed point */
    char typed[200];
    std::snprintf(typed, sizeof typed, "key k\nwait 20\ntext %g\nkey tab\ntext %g\nkey tab\ntext %g\nkey return\nwait 100\n",
                  moved.x, moved.y, moved.z);
    s += "key o\n" + wait + shot_at("d08_modify_menu.png") + "key n\n" + wait + "key m\n" + wait +
         shot_at("d09_node_menu.png") + "click " + at(a_on_b) + pick + shot_at("d10_point_menu.png") + typed +
         shot_at("d11_node_moved.png") + "key backspace\n" + wait + "key backspace\n" + wait + "key backspace\n" +
         wait + fit + shot_at("d12_fitted_before_save.png") + "key f\n" + wait + "key s\nfile " + saved +
         "\nwait 300\n";
    std::string out = program_run("--script=" + script_write(d + "session.txt", s) + " " + design);
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;

    std::string again = d + "again.dsn";
    /* the view as saved: a fit again starts from another view and may
    ** round a mark a pixel the other way */
    std::string s2 = "wait 300\n" + shot_at("d13_opened_again.png") + "key f\n" + wait + "key s\nfile " + again +
                     "\nwait 300\n";
    out = program_run("--script=" + script_write(d + "again.txt", s2) + " " + saved);
    expect_shots_written(shots, out);
    ::shot before, after;
    ASSERT_TRUE(png_load(d + "d12_fitted_before_save.png", &before));
    ASSERT_TRUE(png_load(d + "d13_opened_again.png", &after));
    /* the view comes back from the file's single-precision record: a mark
    ** that sat on a pixel boundary may move by one pixel, nothing more */
    EXPECT_LE(shots_apart(before, after), 40u);
    EXPECT_LE(shots_apart(after, before), 40u);
    std::string fa = program_file(saved), fb = program_file(again);
    EXPECT_GT(fa.size(), 1000u);
    /* apart from the stored views' screen fields: the reopened design's fit
       starts from the view it was saved in and may differ in its last bits */
    EXPECT_TRUE(program_design_without_fits(fa) == program_design_without_fits(fb)) << fa.size() << " and "
                                                                                    << fb.size() << " bytes";

    ASSERT_EQ(dsn_read(saved.c_str(), 1, 0), 0);
    std::vector<design_rec> now = design_records();
    const double tol = 1e-9;
    std::vector<vec3> points;
    std::vector<std::pair<vec3, vec3>> lines;
    std::vector<arc_rec> arcs;
    std::vector<const design_rec *> splines, nurbs;
    for (const design_rec &r : now) {
        if (r.type == ENT_POINT)
            points.push_back(design_vec(r.bytes, ENT_HDR));
        if (r.type == ENT_LINE)
            lines.push_back({design_vec(r.bytes, ENT_HDR), design_vec(r.bytes, ENT_HDR + 24)});
        if (r.type == ENT_ARC) {
            arc_rec k;
            std::memcpy(&k, r.bytes.data() + ENT_HDR, sizeof k);
            arcs.push_back(k);
        }
        if (r.type == ENT_SPLINE)
            splines.push_back(&r);
        if (r.type == ENT_NURBS_CURVE)
            nurbs.push_back(&r);
    }
    /* the line: 4 pieces of 2 from end to end, 5 points on it */
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        vec3 p0 = dvs_v(-10 + 2.0 * i, -6), p1 = dvs_v(-8 + 2.0 * i, -6);
        EXPECT_LT(v3_dist(&lines[i].first, &p0), tol);
        EXPECT_LT(v3_dist(&lines[i].second, &p1), tol);
    }
    /* points: 5 on the line, 4 on the arc, 4 on the spline, 3 on the NURBS curve */
    EXPECT_EQ(points.size(), 16u);
    for (int i = 0; i < 5; i++) {
        vec3 p = dvs_v(-10 + 2.0 * i, -6);
        EXPECT_LT(v3_dist(&points[(size_t)i], &p), tol);
    }
    /* the arc: three of 30 degrees on its centre and radius */
    ASSERT_EQ(arcs.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_NEAR(arcs[i].sweep, M_PI / 6, tol);
        EXPECT_NEAR(arcs[i].r, 3, tol);
        EXPECT_LT(v3_dist(&arcs[i].c, &qa.c), tol);
        EXPECT_NEAR(std::atan2(arcs[i].s.y, arcs[i].s.x), i * M_PI / 6, tol);
    }
    /* the spline in 3 spline pieces beside the one edited; the NURBS
    ** curve in 2 */
    EXPECT_EQ(splines.size(), 4u);
    EXPECT_EQ(nurbs.size(), 2u);
    /* the edited spline: node 2 at the typed point, the others where they were */
    bool found = false;
    for (const design_rec *r : splines) {
        spl_header h;
        std::memcpy(&h, r->bytes.data() + ENT_HDR, SPL_HEADER_SIZE);
        if (h.n != 5)
            continue;
        vec3 n0 = design_vec(r->bytes, ENT_HDR + SPL_HEADER_SIZE);
        if (std::fabs(n0.x - -4) > tol || std::fabs(n0.y - 5) > tol)
            continue;
        found = true;
        vec3 n2 = design_vec(r->bytes, ENT_HDR + SPL_HEADER_SIZE + 2 * SPL_NODE_SIZE);
        EXPECT_LT(v3_dist(&n2, &moved), tol);
        vec3 n3 = design_vec(r->bytes, ENT_HDR + SPL_HEADER_SIZE + 3 * SPL_NODE_SIZE), w3{-4 + 4.5, 5 + 0.8 * std::sin(3.0), 0};
        EXPECT_LT(v3_dist(&n3, &w3), tol);
    }
    EXPECT_TRUE(found);
    (void)sb;
    (void)ncoff;
    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
