/*
** session_test.cpp -- the Edit menu's Join and Extend in the program,
** headless, keyed and clicked as a user would: two curves joined by their
** picked ends through the join form, a third extended at its start through
** the extend form with the distance typed. The store's records are read
** back; screenshots of the forms and of the joined and extended curves are
** written to look at.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "construct/menus.h"
#include "database/pick.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "platform/plat.h"
#include "png_shot.h"
#include "program_view.h"
#include "surfaces/join_cmd.h"
#include "surfaces/joincmd/fix.h"
#include "surfaces/nurbs_ent.h"

TEST(JoinSession, CurvesJoinedAndExtendedThroughTheEditMenu)
{
    fresh_store();
    sel_allow_all_types();
    program_scratch scratch("quirmex_joinsession", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;

    const std::vector<vec3> A = {jc_v(-10, 1), jc_v(-9, 4), jc_v(-7, 4), jc_v(-6, 1)};
    const std::vector<vec3> B = {jc_v(-6, 1), jc_v(-5, -1.5), jc_v(-3.5, -1), jc_v(-2.5, 1.5)};
    const std::vector<vec3> C = {jc_v(2, -1), jc_v(3, 3), jc_v(5, 3), jc_v(6, 0)};
    for (const auto *P : {&A, &B, &C})
        ASSERT_NE(jc_store_curve(*P, 1.0), 0u);
    /* room around the curves for the extension to show */
    vec3 lo = jc_v(-11, -6), hi = jc_v(8, 6);
    int32_t l1 = ent_new_point(&lo), l2 = ent_new_point(&hi);
    ASSERT_GE(l1, 0);
    ASSERT_GE(l2, 0);
    zoom_fit_cmd();
    /* the two points out of the way again: only the curves take part */
    ent_undo_last();
    ent_undo_last();
    view_mark_stale();
    view_redraw(view_current(), 0);

    auto shot_to = [&](const char *name) { return "move 40 500\nwait 50\nscreenshot " + d + name + "\n"; };
    auto click = [](const vec3 &p) { return "click " + program_at(p) + " left\nwait 150\n"; };
    const std::string wait = "wait 100\n";
    /* Join: the first curve near its end, the second; the form accepted.
    ** x leaves the join with the Extend item, which the Edit menu then
    ** takes: the third curve near its start, the distance typed. */
    std::string s = wait + "key j\n" + wait + click(jc_bez(A, 0.9)) + click(jc_bez(B, 0.5)) +
                    shot_to("j01_join_form.png") + "key return\n" + wait + shot_to("j02_joined.png") +
                    "key x\n" + wait + "key x\n" + wait + click(jc_bez(C, 0.08)) +
                    shot_to("j03_extend_form.png") + "key tab\n" + wait + "text 2.5\n" + "key return\n" +
                    wait + shot_to("j04_extended.png") + "key backspace\n" + wait + "key backspace\n" + wait;
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(edit_menu(), 1);

    std::vector<uint32_t> nc = live(ENT_NURBS_CURVE);
    ASSERT_EQ(nc.size(), 2u);
    nurbs_curve J, X;
    ASSERT_EQ(nurbs_curve_from_rec(nc[0], &J), 0);
    ASSERT_EQ(nurbs_curve_from_rec(nc[1], &X), 0);
    /* the joined curve runs from the first's start to the second's end */
    vec3 j0 = jc_eval(J, J.t0), j1 = jc_eval(J, J.t1), jm = jc_eval(J, J.t0 + 1.0);
    EXPECT_LE(v3_dist(&j0, &A[0]), 1e-9);
    EXPECT_LE(v3_dist(&jm, &A[3]), 1e-9);
    EXPECT_LE(v3_dist(&j1, &B[3]), 1e-9);
    /* extended at its start with tangent continuity: it still ends where
    ** it ended, and now starts on the line of its old start's tangent,
    ** before that start */
    vec3 x0 = jc_eval(X, X.t0), x1 = jc_eval(X, X.t1);
    EXPECT_LE(v3_dist(&x1, &C[3]), 1e-9);
    vec3 back = jc_v(C[0].x - C[1].x, C[0].y - C[1].y), reach = jc_v(x0.x - C[0].x, x0.y - C[0].y);
    double along = v3_dot(&reach, &back) / v3_len(&back);
    EXPECT_GT(along, 1.0);
    EXPECT_NEAR(std::fabs(reach.x * back.y - reach.y * back.x) / v3_len(&back), 0.0, 1e-9);
    nurbs_curve_free(&J);
    nurbs_curve_free(&X);
    for (const char *f : {"j01_join_form.png", "j03_extend_form.png"})
        EXPECT_FALSE(program_file(d + f).empty()) << f;
    /* the results shown as soon as they are made: the pictures lit within a
    ** pixel of points of the joined curve, and of the extended curve and
    ** its new piece */
    auto lit_at = [](const ::shot &pic, const vec3 &p) {
        double px[2];
        view_oracle(p, px);
        int x = (int)std::lround(px[0]), y = (int)std::lround(px[1]);
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                if (x + dx >= 0 && x + dx < pic.w && y + dy >= 0 && y + dy < pic.h &&
                    (pic.px[(size_t)(y + dy) * pic.w + x + dx] & 0xFFFFFF) != 0)
                    return true;
        return false;
    };
    ::shot joined, extended;
    ASSERT_TRUE(png_load(d + "j02_joined.png", &joined));
    ASSERT_TRUE(png_load(d + "j04_extended.png", &extended));
    for (double t : {0.3, 0.6}) {
        EXPECT_TRUE(lit_at(joined, jc_bez(A, t))) << t;
        EXPECT_TRUE(lit_at(joined, jc_bez(B, t))) << t;
        EXPECT_TRUE(lit_at(extended, jc_bez(C, t))) << t;
    }
    vec3 piece = jc_v(0.5 * (x0.x + C[0].x), 0.5 * (x0.y + C[0].y));
    EXPECT_TRUE(lit_at(extended, piece));
    /* the commands' own units, not stand-ins, answered the Edit menu */
    EXPECT_NE(extend_opt_side, 255);
}
