/*
** session_test.cpp -- the join and extend commands run by script, as the
** Edit menu runs them, on a design written here: two curves joined, a
** curve extended at its start, two patches joined and one extended. The
** design is saved, the store's records read back from the saved file, and
** the real program opens it and takes a screenshot to look at.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "construct/curve_cmds/store_view.h"
#include "construct/menus.h"
#include "database/dsn.h"
#include "database/pick.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "png_shot.h"
#include "program_view.h"
#include "surfaces/joincmd/fix.h"
#include "surfaces/joincmd/script.h"
#include "surfaces/nurbs_ent.h"

namespace {

/* The design saved as d/name.dsn, opened by the real program and shot into
** d/name.png; the number of lit pixels. */
size_t jc_save_and_show(const std::string &d, const std::string &name)
{
    std::string design = d + name + ".dsn", shotfile = d + name + ".png", script = d + name + ".txt";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    if (dsn_save() != 0)
        return 0;
    FILE *f = std::fopen(script.c_str(), "w");
    if (!f)
        return 0;
    std::fputs(("wait 300\nmove 40 500\nwait 50\nscreenshot " + shotfile + "\n").c_str(), f);
    std::fclose(f);
    std::string out = program_run("--script=" + script + " " + design);
    EXPECT_EQ(out.find("line skipped"), std::string::npos) << out;
    shot s;
    if (!png_load(shotfile, &s))
        return 0;
    size_t lit = 0;
    for (uint32_t px : s.px)
        lit += (px & 0xFFFFFF) != 0;
    return lit;
}

}  // namespace

TEST(JcSession, JoinedAndExtendedSavedAndOpened)
{
    jc_reset();
    program_scratch scratch("quirmex_joincmd", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;

    /* two curves to join, end to end; one to extend at its start */
    const std::vector<vec3> A = {jc_v(-10, 6), jc_v(-9, 8), jc_v(-7, 8), jc_v(-6, 6)};
    const std::vector<vec3> B = {jc_v(-6, 6), jc_v(-5, 4.5), jc_v(-3.5, 5), jc_v(-2.5, 6.5)};
    const std::vector<vec3> C = {jc_v(1, 5), jc_v(2, 8), jc_v(4, 8), jc_v(5, 5.5)};
    jc_store_curve(A, 1.0);
    jc_store_curve(B, 1.0);
    jc_store_curve(C, 1.0);
    /* two patches meeting along an edge, and one to extend */
    auto bump = [](double x0, double y0) {
        return [=](int i, int j) {
            return jc_v(x0 + i, y0 + 0.8 * j, 0.4 * std::sin(1.1 * i + 0.6 * j));
        };
    };
    nurbs_surf P1, P2, P3;
    jc_patch(&P1, 1.0, bump(-10, -4));
    jc_patch(&P2, 1.0, [&](int i, int j) {
        vec3 q = bump(-10, -4)(3, j);
        return i == 0 ? q : jc_v(q.x + i, q.y + 0.1 * i, q.z + 0.2 * i);
    });
    jc_patch(&P3, 1.0, bump(1, -4));
    uint32_t e = 0;
    int32_t  h = -1;
    for (nurbs_surf *p : {&P1, &P2, &P3})
        ASSERT_EQ(nurbs_surf_store(p, 1, &e, &h), 0);
    zoom_fit_cmd();
    ASSERT_GT(jc_save_and_show(d, "before"), 1000u);

    jc_menu_script = {{-1, jc_bez(A, 0.9)}, {-1, jc_bez(B, 0.5)},
                      {-1, jc_patch_at(P1, 0.5, 0)}, {-1, jc_patch_at(P2, 0.5, 0)}, {31, {}}};
    jc_form_script = {{true, {0, 0}, ""}, {true, {0, 0, 0}, "0.5"}};
    EXPECT_EQ(join_entities_cmd(9, 20), 31);
    jc_menu_script = {{-1, jc_bez(C, 0.1)}, {-1, jc_patch_at(P3, 1, 0.5)}, {31, {}}};
    jc_form_script = {{true, {0, 3}, "2.5"}, {true, {0, 0}, "1.5"}};
    EXPECT_EQ(extend_entity_cmd(10, 20), 31);
    EXPECT_EQ(jc_errors, std::vector<int>{});
    EXPECT_TRUE(jc_menu_script.empty());
    EXPECT_TRUE(jc_form_script.empty());
    EXPECT_EQ(jc_forms_shown, (std::vector<uint32_t>{622, 626, 635, 635}));

    size_t lit = jc_save_and_show(d, "joined");
    EXPECT_GT(lit, 1000u);
    /* the saved design read back: a joined and an extended curve, a joined
    ** and an extended surface, nothing else */
    fresh_store();
    ASSERT_EQ(dsn_read(path_slot_get(SLOT_DSN)->path, 0, 0), 0);
    std::vector<uint32_t> nc = live(ENT_NURBS_CURVE), ns = live(ENT_NURBS_SURF);
    ASSERT_EQ(nc.size(), 2u);
    ASSERT_EQ(ns.size(), 2u);
    nurbs_curve J, X;
    ASSERT_EQ(nurbs_curve_from_rec(nc[0], &J), 0);
    ASSERT_EQ(nurbs_curve_from_rec(nc[1], &X), 0);
    vec3 j0 = jc_eval(J, J.t0), j1 = jc_eval(J, J.t1);
    EXPECT_LE(v3_dist(&j0, &A[0]), 1e-9);
    EXPECT_LE(v3_dist(&j1, &B[3]), 1e-9);
    /* extended at its start, still running to its old end, the cubic
    ** carried on before its start */
    vec3 x1 = jc_eval(X, X.t1), x0 = jc_eval(X, X.t0);
    EXPECT_LE(v3_dist(&x1, &C[3]), 1e-9);
    vec3 q = jc_bez_taylor(C, 0, 3, -(X.t1 - X.t0 - 1.0));
    EXPECT_LE(v3_dist(&x0, &q), 1e-9);
    nurbs_curve_free(&J);
    nurbs_curve_free(&X);
    for (nurbs_surf *p : {&P1, &P2, &P3})
        nurbs_surf_free(p);
}
