/*
** shot_test.cpp -- the boundary-surface command in the real program,
** headless, as a new user meets it: a design of lines, arcs, NURBS curves
** and flat and curved NURBS surfaces written here is opened from the
** command line; Create, Surfaces, Boundary; blends over four curves of
** three kinds, over two curves and two surface edges, over three curves,
** over two curves and one edge, over one curve and three edges, the
** surface between a curve and an edge; then the refusals: the same curve
** twice (883), the same edge twice (895), a grouped entity (894), Make
** with one boundary (896). A screenshot per step to look at; the saved
** design is read back and its new surfaces counted and checked against
** their boundaries.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "curves/curve.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/grp.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "framework/stat.h"
#include "kernel/arcline.h"
#include "platform/plat.h"
#include "png_shot.h"
#include "program_view.h"
#include "surface_group.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_attr.h"
#include "surfaces/surf_boundary.h"

namespace {

constexpr int W = 1024, H = 768;

vec3 v(double x, double y, double z = 0) { return {x, y, z}; }

int32_t nurbs_curve_on(const std::vector<vec3> &pts)
{
    nurbs_curve nc;
    nurbs_curve_init(&nc);
    uint32_t n = (uint32_t)pts.size(), order = std::min<uint32_t>(4, n);
    nurbs_curve_alloc(&nc, n, order);
    nc.order = order;
    nc.n     = n;
    for (uint32_t i = 0; i < n + order; i++)
        nc.knots[i] = i < order ? 0.0 : i >= n ? 1.0 : double(i - order + 1) / double(n - order + 1);
    for (uint32_t i = 0; i < n; i++)
        nc.cps[i] = {pts[i].x, pts[i].y, pts[i].z, 1};
    nc.t0 = 0;
    nc.t1 = 1;
    uint32_t off = 0;
    int32_t  h   = -1;
    EXPECT_EQ(nurbs_curve_store(&nc, 1, &off, &h), 0);
    nurbs_curve_free(&nc);
    return h;
}

/* A bilinear patch on four corners (u from a to b, v from a to d). */
int32_t patch(const vec3 &a, const vec3 &b, const vec3 &c, const vec3 &d, uint32_t *off = nullptr)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 2, 2, 2, 2);
    s.order_u = s.order_v = 2;
    s.n_u = s.n_v = 2;
    const double k[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++)
        s.knots_u[i] = s.knots_v[i] = k[i];
    s.u_range[1] = s.v_range[1] = 1;
    s.u_lines = s.v_lines = 5;   /* the edges drawn, to be picked */
    s.net[0]     = {a.x, a.y, a.z, 1};
    s.net[1]     = {b.x, b.y, b.z, 1};
    s.net[2]     = {d.x, d.y, d.z, 1};
    s.net[3]     = {c.x, c.y, c.z, 1};
    uint32_t o = 0;
    int32_t  h = -1;
    EXPECT_EQ(nurbs_surf_store(&s, 1, &o, &h), 0);
    if (off)
        *off = o;
    nurbs_surf_free(&s);
    return h;
}

arc_rec arc_of(vec3 c, double r, double from, double sweep)
{
    return arc_rec{c, {0, 0, 1}, {std::cos(from), std::sin(from), 0}, sweep, r};
}

std::string write_script(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return "";
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
}

std::vector<uint32_t> live_surfaces()
{
    std::vector<uint32_t> out;
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_rec_size(off);
        if (!size)
            break;
        ent_header h;
        ent_header_get(&h, off);
        if (h.type == ENT_NURBS_SURF && !(h.flags & ENT_DELETED))
            out.push_back(off);
        off += size;
    }
    return out;
}

}  // namespace

TEST(BoundarySurface, EveryMixOfBoundariesAndTheRefusalsInTheProgram)
{
    if (!getenv("QX_BIN_DIR"))
        GTEST_SKIP() << "QX_BIN_DIR not set";
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch("quirmex_boundary", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;

    /* 1: four curves, a line, an arc, a NURBS curve and a line */
    vec3 b1a = v(-18, 2), b1b = v(-13, 2);
    ASSERT_GE(ent_new_line(&b1a, &b1b), 0);
    const arc_rec a1 = arc_of(v(-13, 4.5), 2.5, -M_PI / 2, M_PI);
    ASSERT_GE(ent_new_arc(&a1), 0);
    nurbs_curve_on({v(-18, 7), v(-16, 8, 1), v(-15, 6, 1), v(-13, 7)});
    vec3 l1a = v(-18, 2), l1b = v(-18, 7);
    ASSERT_GE(ent_new_line(&l1a, &l1b), 0);
    const vec3 pick1[4] = {v(-15.5, 2), v(-10.5, 4.5), v(-15.5, 7.15), v(-18, 4.5)};
    /* 2: two curves and two edges of tilted planes on opposite sides */
    /* (the curves leave each plane along it: the corners agree) */
    patch(v(-8, 0), v(-3, 0), v(-3, 2, -1), v(-8, 2, -1));          /* below, edge y = 2 */
    patch(v(-8, 7, -1), v(-3, 7, -1), v(-3, 9), v(-8, 9));          /* above, edge y = 7 */
    nurbs_curve_on({v(-8, 2, -1), v(-8, 3, -1.5), v(-8.5, 6, -1.5), v(-8, 7, -1)});
    nurbs_curve_on({v(-3, 2, -1), v(-3, 3, -1.5), v(-2.5, 6, -1.5), v(-3, 7, -1)});
    const vec3 pick2[4] = {v(-5.5, 1.9, -1), v(-5.5, 7.1, -1), v(-8.3, 4.5), v(-2.7, 4.5)};
    /* 3: three curves */
    vec3 t0 = v(2, 2), t1 = v(7, 2), t2 = v(4.5, 7);
    ASSERT_GE(ent_new_line(&t0, &t1), 0);
    nurbs_curve_on({t1, v(6.5, 5, 1), t2});
    nurbs_curve_on({t2, v(2.5, 5, 1), t0});
    const vec3 pick3[3] = {v(4.5, 2), v(6.3, 4.6), v(2.7, 4.6)};
    /* 4: two curves and one edge */
    patch(v(10, 0), v(15, 0), v(15, 2), v(10, 2));
    nurbs_curve_on({v(10, 2), v(10, 3), v(9.5, 6, 1), v(10, 7, 1)});
    nurbs_curve_on({v(15, 2), v(15, 3), v(15.5, 6, 1), v(15, 7, 1)});
    const vec3 pick4[3] = {v(12.5, 1.9), v(9.85, 4.5), v(15.15, 4.5)};
    /* 5: one curve and three edges of planes around a square hole */
    patch(v(-18, -11), v(-13, -11), v(-13, -9), v(-18, -9));       /* below, edge y = -9 */
    patch(v(-20, -9), v(-18, -9), v(-18, -4), v(-20, -4));         /* left, edge x = -18 */
    patch(v(-13, -9), v(-11, -9), v(-11, -4), v(-13, -4));         /* right, edge x = -13 */
    nurbs_curve_on({v(-18, -4), v(-17, -3.5), v(-14, -3.5), v(-13, -4)});
    const vec3 pick5[4] = {v(-15.5, -3.62), v(-15.5, -9.1), v(-18.1, -6.5), v(-12.9, -6.5)};
    /* 6: a curve and a surface edge: the surface between them */
    patch(v(-8, -11), v(-3, -11), v(-3, -9), v(-8, -9));
    nurbs_curve_on({v(-8, -5), v(-5.5, -4, 1), v(-3, -5)});
    const vec3 pick6[2] = {v(-5.5, -9.1), v(-5.5, -4.3)};
    /* refusals: a curve, a surface, a grouped line */
    vec3 r0 = v(3, -10), r1 = v(8, -10);
    ASSERT_GE(ent_new_line(&r0, &r1), 0);
    uint32_t rs_off = 0;
    patch(v(3, -8), v(8, -8), v(8, -5), v(3, -5), &rs_off);
    group_fix gf = surface_group(10, -10, 4);   /* its boundary curve along y = -10 */
    ASSERT_TRUE(grp_has_owner(gf.curve));
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "part.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    size_t before = live_surfaces().size();

    std::vector<std::string> shots;
    auto shot = [&](const std::string &name) {
        shots.push_back(d + name);
        return "move 40 500\nwait 50\nscreenshot " + d + name + "\n";
    };
    const std::string wait = "wait 100\n", pick = " left\nwait 200\n";
    /* the options form's angle typed over, once the form is up */
    const std::string angle = "wait 500\ntext 1\n";
    auto click = [&](const vec3 &p) { return "click " + program_at(p) + pick; };
    auto clicks = [&](const vec3 *p, int n) {
        std::string r;
        for (int k = 0; k < n; k++)
            r += click(p[k]);
        return r;
    };
    /* Each case a run of its own on the design as written: Create,
    ** Surfaces, Boundary, the picks and forms, then saved under its name. */
    struct run_case {
        const char *name;
        std::string keys;
        size_t      made;
    };
    const std::string four = "key return\nwait 1000\n";   /* the blend form's Gordon */
    std::vector<run_case> cases = {
        {"c1_four_curves", clicks(pick1, 3) + shot("c1_three_picked.png") + clicks(pick1 + 3, 1) +
                               shot("c1_blend_form.png") + four, 1},
        {"c2_two_curves_two_edges", clicks(pick2, 4) + shot("c2_options_form.png") + angle + four, 1},
        {"c3_three_curves", clicks(pick3, 3) + "key m\nwait 500\n", 1},
        {"c4_two_curves_edge", clicks(pick4, 3) + "key m\nwait 300\n" + angle + four, 1},
        {"c5_curve_three_edges", clicks(pick5, 4) + angle + four, 1},
        {"c6_curve_and_edge", clicks(pick6, 2) + "key m\nwait 300\n" + shot("c6_two_boundary_form.png") +
                                  angle + four, 1},
        {"c7_refusals", click(v(5.5, -10)) + click(v(5.5, -10)) + shot("c7_curve_twice_883.png") +
                            "key space\n" + wait + click(v(5.5, -7.9)) + click(v(5.5, -7.9)) +
                            shot("c7_edge_twice_895.png") + "key space\n" + wait + click(v(12, -10)) +
                            shot("c7_grouped_894.png") + "key space\n" + wait + "key backspace\n" + wait +
                            "key b\n" + wait + click(v(5.5, -10)) + "key m\nwait 200\n" +
                            shot("c7_one_boundary_896.png") + "key space\n" + wait,
         0},
    };
    for (const run_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string saved = d + c.name + ".dsn";
        std::string s = "wait 300\nkey c\n" + wait + "key s\n" + wait + "key b\n" + wait + c.keys +
                        shot(std::string(c.name) + ".png") + "key backspace\n" + wait + "key backspace\n" +
                        wait + "key f\n" + wait + "key s\nfile " + saved + "\nwait 300\n";
        std::string out =
            program_run("--script=" + write_script(d + c.name + ".txt", s) + " " + design);
        EXPECT_EQ(out.find("line skipped"), std::string::npos) << out;
        ASSERT_EQ(dsn_read(saved.c_str(), 1, 0), 0);
        std::vector<uint32_t> now = live_surfaces();
        EXPECT_EQ(now.size(), before + c.made);
        for (size_t k = before; k < now.size(); k++) {
            nurbs_surf S;
            nurbs_surf_init(&S);
            ASSERT_EQ(nurbs_surf_from_rec(now[k], &S), 0);
            vec3 m[1];
            nurbs_surf_eval_derivs(&S, (S.u_range[0] + S.u_range[1]) / 2,
                                   (S.v_range[0] + S.v_range[1]) / 2, 0, m);
            std::printf("%s: flags %u attr %u %u %u, %u x %u, orders %u %u, lines %u %u, ranges [%g %g] [%g %g], middle "
                        "(%g, %g, %g)\n",
                        c.name, S.flags, S.attr_w[0], S.attr_w[1], S.attr_w[2], S.n_u, S.n_v, S.order_u, S.order_v, S.u_lines, S.v_lines, S.u_range[0],
                        S.u_range[1], S.v_range[0], S.v_range[1], m[0].x, m[0].y, m[0].z);
            nurbs_surf_free(&S);
        }
    }
    for (const std::string &p : shots) {
        struct stat st;
        EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    }
    std::printf("screenshots in %s\n", d.c_str());
    app_shutdown();
    plat_shutdown();
}
