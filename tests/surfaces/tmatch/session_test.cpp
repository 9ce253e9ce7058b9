/*
** session_test.cpp -- the tangent-match command run by script, as the Edit
** menu will run it, on a design written here: two lines, a spline and a
** NURBS curve, a line and a flat surface, two bicubic patches, a grid and
** a patch. The design is saved and the real program opens it and takes a
** screenshot to look at; the saved records are read back.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <string>

#include "construct/curve_cmds/store_view.h"
#include "curves/n_util.h"
#include "curves/spl.h"
#include "database/dsn.h"
#include "database/pick.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "png_shot.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/tmatch/script.h"
#include "surfaces/tmatch_cmd.h"

namespace {

vec3 v(double x, double y, double z = 0) { return {x, y, z}; }

void bezier(nurbs_curve *c, const std::vector<vec3> &pts)
{
    nurbs_curve_init(c);
    nurbs_curve_alloc(c, (uint32_t)pts.size(), (uint32_t)pts.size());
    c->order = c->n = (uint32_t)pts.size();
    for (size_t i = 0; i < pts.size(); i++) {
        c->cps[i]                  = nurbs_cp{pts[i].x, pts[i].y, pts[i].z, 1};
        c->knots[i]                = 0;
        c->knots[i + pts.size()]   = 1;
    }
    c->t1 = 1;
}

void patch_at(nurbs_surf *s, double x0, double y0, double z_rise)
{
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, 4, 4, 4, 4);
    s->order_u = s->order_v = 4;
    s->n_u = s->n_v = 4;
    for (int i = 0; i < 8; i++)
        s->knots_u[i] = s->knots_v[i] = i < 4 ? 0.0 : 1.0;
    s->u_range[1] = s->v_range[1] = 1;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            s->net[j * 4 + i] = nurbs_cp{x0 + 1.2 * i, y0 + 0.6 * j,
                                         z_rise * j + 0.3 * std::sin(1.3 * i + 0.7 * j), 1};
}

/* The design saved as d/name.dsn, opened by the real program and shot
** into d/name.png; true when the picture shows something. */
bool save_and_show(const std::string &d, const std::string &name)
{
    std::string design = d + name + ".dsn", shotfile = d + name + ".png", script = d + name + ".txt";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    if (dsn_save() != 0)
        return false;
    FILE *f = std::fopen(script.c_str(), "w");
    if (!f)
        return false;
    /* the view saved with the design shows it all; no key is sent while the
    ** program draws (Esc would stop the drawing) */
    std::fputs(("wait 300\nmove 40 500\nwait 50\nscreenshot " + shotfile + "\n").c_str(), f);
    std::fclose(f);
    std::string out = program_run("--script=" + script + " " + design);
    EXPECT_EQ(out.find("line skipped"), std::string::npos) << out;
    shot s;
    if (!png_load(shotfile, &s))
        return false;
    size_t lit = 0;
    for (uint32_t px : s.px)
        lit += (px & 0xFFFFFF) != 0;
    return lit > 1000;
}

}  // namespace

TEST(MatchSession, ScriptedMatchesSavedAndOpened)
{
    fresh_store();
    sel_allow_all_types();
    errors.clear();
    program_scratch scratch("quirmex_tmatch", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;

    /* two lines */
    vec3 a0 = v(-12, 8), a1 = v(-9, 8), b0 = v(-8, 9), b1 = v(-6, 10.5);
    ASSERT_GE(ent_new_line(&a0, &a1), 0);
    ASSERT_GE(ent_new_line(&b0, &b1), 0);
    /* a spline and a NURBS curve */
    nurbs_curve c;
    bezier(&c, {v(-4, 8), v(-3, 10), v(-1.5, 7.5), v(0, 9)});
    spl_header    hdr;
    spl_node_rec *nodes = nullptr;
    ASSERT_EQ(spl_from_nurbs(&c, &hdr, &nodes), 0);
    uint32_t e = 0;
    int32_t  h = -1;
    ASSERT_EQ(spl_store(&hdr, nodes, 1, &e, &h), 0);
    nurbs_curve_free(&c);
    bezier(&c, {v(1.5, 10.5), v(2.5, 11), v(3.5, 8), v(4.5, 9)});
    ASSERT_EQ(nurbs_curve_store(&c, 1, &e, &h), 0);
    nurbs_curve_free(&c);
    /* a flat surface and a line above it */
    nurbs_surf pl;
    nurbs_surf_init(&pl);
    nurbs_surf_alloc(&pl, 2, 2, 2, 2);
    pl.order_u = pl.order_v = pl.n_u = pl.n_v = 2;
    for (int k = 0; k < 4; k++) {
        pl.knots_u[k] = pl.knots_v[k] = k < 2 ? 0.0 : 1.0;
        pl.net[k]     = nurbs_cp{6.0 + (k & 1) * 6, 6.0 + (k >> 1) * 6, 0, 1};
    }
    pl.u_range[1] = pl.v_range[1] = 1;
    ASSERT_EQ(nurbs_surf_store(&pl, 1, &e, &h), 0);
    nurbs_surf_free(&pl);
    vec3 l0 = v(7.3, 8.9, 1.5), l1 = v(10.1, 11.3, 2.5);
    ASSERT_GE(ent_new_line(&l0, &l1), 0);
    /* two bicubic patches with a gap between them */
    nurbs_surf p;
    patch_at(&p, -12, -5, 0.1);
    ASSERT_EQ(nurbs_surf_store(&p, 1, &e, &h), 0);
    nurbs_surf_free(&p);
    patch_at(&p, -12, -2.6, 0.5);
    ASSERT_EQ(nurbs_surf_store(&p, 1, &e, &h), 0);
    nurbs_surf_free(&p);
    /* a grid surface (the plane z = x/2 + y/4 from 0 to 3.6 by 1.8) and a patch */
    ASSERT_GE(ent_show(plane_grid_store(1.0, 3, 4)), 0);
    patch_at(&p, 0, 2.3, 0.4);
    ASSERT_EQ(nurbs_surf_store(&p, 1, &e, &h), 0);
    nurbs_surf_free(&p);
    zoom_fit_cmd();
    ASSERT_TRUE(save_and_show(d, "before"));

    vec3 on = v(l0.x + 0.2 * (l1.x - l0.x), l0.y + 0.2 * (l1.y - l0.y));
    menu_script = {
        {-1, v(-9.3, 8)},      {-1, v(-7.7, 9.2)},       /* lines, change-both off */
        {-1, v(-0.05, 8.9)},   {-1, v(1.6, 10.55)},      /* spline end, NURBS start, both on */
        {-1, on},              {-1, v(11.97, 7.7)},      /* line to the flat surface */
        {-1, v(-10.7, -3.22)}, {-1, v(-10.3, -2.58)},    /* patches, own spacing 0.5 deg */
        {-1, v(1.3, 1.78)},    {-1, v(1.7, 2.32)},       /* grid and patch, mean, both */
        {31, {}}};
    option_script = {{0, {}}, {31, {}}};
    form_script   = {{true, 0, 0, 0, ""}, {true, 1, 0, 0, ""}, {true, 0, 0, 0, "0.5"}, {true, 1, 1, 0, "0.5"}};
    EXPECT_EQ(match_cmd(8, 20), 31);
    EXPECT_EQ(errors, std::vector<int>{});
    EXPECT_TRUE(menu_script.empty());
    EXPECT_TRUE(form_script.empty());
    /* what the store holds now: no line but the first, one spline, two
    ** NURBS curves (the matched curve of the NURBS pick and the surface
    ** one), no grid, five NURBS surfaces */
    EXPECT_EQ(live(ENT_LINE).size(), 1u);
    EXPECT_EQ(live(ENT_SPLINE).size(), 1u);
    EXPECT_EQ(live(ENT_NURBS_CURVE).size(), 3u);
    EXPECT_EQ(live(ENT_GRID_SURF).size(), 0u);
    EXPECT_EQ(live(ENT_NURBS_SURF).size(), 5u);

    EXPECT_TRUE(save_and_show(d, "matched"));
}
