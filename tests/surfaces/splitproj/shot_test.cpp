/*
** shot_test.cpp -- a design made in-process on the session the program's
** start-up left: 3 x 3 wavy bicubic patches sharing their edges, one of
** them trimmed, the middle one broken in two, a line laid onto the first
** row along the view, and a grid half-cylinder beside them. The design is
** saved and the real program opened on it, headless, keyed as a user
** would: Create, Points, End point, a click on a drawn iso-line, then
** File, Save as. The saved point must stand at the nearer node of the
** drawn lines around the click; the screenshots are kept to be looked at.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "curves/curve.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/pick.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "fix.h"
#include "framework/file.h"
#include "png_shot.h"
#include "program_view.h"
#include "surfaces/grid_surf.h"
#include "surfaces/surf.h"
#include "surfaces/surf_split.h"
#include "surfaces/surf_view_proj.h"

namespace {

double wave(double x, double y) { return 0.6 * std::sin(0.9 * x) * std::cos(0.7 * y); }

/* Patch (i, j) over [2i, 2i + 2] x [2j, 2j + 2]: its Bezier net samples
** one smooth height, so neighbours share their edge rows. */
void patch(nurbs_surf *s, int i, int j)
{
    const double k[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, 4, 4, 4, 4);
    s->order_u = s->order_v = 4;
    s->n_u = s->n_v = 4;
    std::memcpy(s->knots_u, k, sizeof k);
    std::memcpy(s->knots_v, k, sizeof k);
    for (int b = 0; b < 4; b++)
        for (int a = 0; a < 4; a++) {
            double x = 2 * i + 2.0 * a / 3, y = 2 * j + 2.0 * b / 3;
            s->net[b * 4 + a] = {x, y, wave(x, y), 1};
        }
    s->u_range[1] = s->v_range[1] = 1;
    s->u_lines = s->v_lines = 5;
}

/* A half cylinder of radius 1.5 about the line x = 9, z = 0 along y from
** 0 to 6, as a grid surface of 3 x 5 nodes; its handle. */
int32_t grid_cylinder()
{
    const int rows = 3, cols = 5;
    const double R = 1.5, dt = M_PI / (cols - 1), dy = 6.0 / (rows - 1);
    int32_t h = -1;
    fx::store_grid_nodes(rows, cols, [&](int r, int c) {
        double t = c * dt;
        grid_node n{};
        n.P = {9 + R * std::cos(t), r * dy, R * std::sin(t)};
        n.Pu = {-R * dt * std::sin(t), 0, R * dt * std::cos(t)};
        n.Pv = {0, dy, 0};
        n.su = n.sv = 1;
        return n;
    }, &h);
    return h;
}

vec3 patch_point(const nurbs_surf *s, double u, double v)
{
    surf_obj o;
    surf_clear(&o);
    surf_init_from_record(&o, SURF_MEM, const_cast<nurbs_surf *>(s));
    surf_open(&o);
    vec3 p = fx::eval(&o, u, v);
    surf_close(&o);
    return p;
}

}  // namespace

TEST(SurfShot, BrokenTrimmedProjectedAndAPointOnANode)
{
    fx::reset(1);
    program_scratch run("quirmex_splitshot", testing::TempDir());
    ASSERT_FALSE(run.dir.empty());
    nurbs_surf p[3][3];
    int32_t h[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            patch(&p[i][j], i, j);
            fx::store(&p[i][j], &h[i][j]);
        }
    ASSERT_GE(grid_cylinder(), 0);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());

    // the corner patch trimmed back to u >= 0.5, picked on the kept side
    pick_buf pb = fx::pick_at(patch_point(&p[2][2], 0.8, 0.5));
    fx::points.push_back(patch_point(&p[2][2], 0.5, 0.5));
    fx::forms.push_back({0, 0});
    EXPECT_EQ(surf_break_or_trim(h[2][2], &pb, 0), 0);
    // the middle patch broken at v = 0.4
    fx::points.push_back(patch_point(&p[1][1], 0.5, 0.4));
    fx::forms.push_back({1, 1});
    uint32_t before = db_end();
    EXPECT_EQ(surf_break_or_trim(h[1][1], nullptr, 1), 0);
    EXPECT_EQ(fx::records_from(before, ENT_NURBS_SURF).size(), 2u);
    // a line above the first row laid onto its three patches along the view
    nurbs_curve line;
    nurbs_curve_init(&line);
    nurbs_curve_alloc(&line, 2, 2);
    line.order = line.n = 2;
    const double k[4] = {0, 0, 1, 1};
    std::memcpy(line.knots, k, sizeof k);
    line.cps[0] = {0.3, 0.6, 5, 1};
    line.cps[1] = {5.7, 1.5, 5, 1};
    line.t1 = 1;
    nurbs_curve *lp = &line;
    curve_obj co{};
    ASSERT_EQ(curve_init_from_data(&co, CURVE_MEM_NURBS, &lp), 0);
    before = db_end();
    for (int i = 0; i < 3; i++) {
        surf_obj t;
        surf_clear(&t);
        int32_t ih = -1;
        ASSERT_EQ(surf_load_by_index(&t, h[i][0]), 0);
        ASSERT_EQ(surf_open(&t), 0);
        EXPECT_EQ(surf_project_curve_view(&t, &co, view_current()), 0);
        surf_close(&t);
        (void)ih;
    }
    EXPECT_GE(fx::records_from(before, ENT_NURBS_CURVE).size(), 3u);
    nurbs_curve_free(&line);

    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = run.dir + "split.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);

    // the click on patch (0, 2)'s drawn line v = 0.5 at u = 0.32: the nodes
    // around it are u = 0.25 and 0.5, and 0.25 is the nearer on the screen
    vec3 spot = patch_point(&p[0][2], 0.32, 0.5), near = patch_point(&p[0][2], 0.25, 0.5),
         far = patch_point(&p[0][2], 0.5, 0.5);
    std::string shots = run.dir;   // kept with QX_KEEP_RUN
    std::string a = shots + "splitshot_opened.png", b = shots + "splitshot_point.png",
                c = shots + "splitshot_turned.png";
    std::string after = run.dir + "after.dsn";
    std::string script = run.dir + "keys.txt";
    FILE *f = std::fopen(script.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(("wait 1000\nscreenshot " + a + "\nkey c\nwait 100\nkey p\nwait 100\nkey n\nwait 300\nclick " +
                program_at(spot) + "\nwait 1500\nscreenshot " + b +
                "\nkey escape\nwait 300\nkey f\nwait 100\nkey s\nfile " + after + "\nwait 1000\nkey escape\nwait 100\nkey v\nwait 100\nkey r\nwait 100\nkey up x9\nkey left x4\nwait 1000\nscreenshot " + c +
                "\nkey escape\nwait 100\nkey escape\nwait 100\nkey q\nwait 300\n")
                   .c_str(),
               f);
    std::fclose(f);
    std::string out = program_run("--script=" + script + " " + design);
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;
    shot s0, s1;
    EXPECT_TRUE(png_load(a, &s0)) << out;
    EXPECT_TRUE(png_load(b, &s1)) << out;
    EXPECT_TRUE(png_load(c, &s1)) << out;
    // the design the program saved holds one point more: the nearer node
    ASSERT_EQ(dsn_read(after.c_str(), 0, 0), 0) << out;
    std::vector<uint32_t> pts = fx::records_from(DSN_HEADER_SIZE, ENT_POINT);
    ASSERT_EQ(pts.size(), 1u) << out;
    double xyz[3];
    ent_get(xyz, pts[0] + ENT_HDR, sizeof xyz);
    vec3 made{xyz[0], xyz[1], xyz[2]};
    EXPECT_LE(fx::dist(made, near), 1e-9);
    EXPECT_GT(fx::dist(made, far), 0.4);
    std::printf("screenshots: %s\n", shots.c_str());
    for (auto &row : p)
        for (auto &s : row)
            nurbs_surf_free(&s);
}
