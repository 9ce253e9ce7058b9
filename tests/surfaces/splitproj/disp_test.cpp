/*
** disp_test.cpp -- a surface stored in the session is drawn whole at once,
** iso-lines and all, and a deleted one leaves nothing behind on a redraw.
*/
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "fix.h"
#include "program_view.h"
namespace {
/* a wavy Bezier patch over [2i, 2i + 2] x [2j, 2j + 2] */
void patch_at(nurbs_surf *s, int i, int j)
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
            s->net[b * 4 + a] = {x, y, 0.6 * std::sin(0.9 * x) * std::cos(0.7 * y), 1};
        }
    s->u_range[1] = s->v_range[1] = 1;
    s->u_lines = s->v_lines = 5;
}
}  // namespace

TEST(SurfDisplay, StoredSurfaceDrawnWholeAndGoneWhenDeleted)
{
    fx::reset(1);
    nurbs_surf a, b;
    patch_at(&a, 0, 0);
    patch_at(&b, 0, 1);
    int32_t ha, hb;
    fx::store(&a, &ha);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    auto s0 = fb_copy();
    fx::store(&b, &hb);
    auto s1 = fb_copy();
    view_mark_stale();
    view_redraw(view_current(), 0);
    auto s2 = fb_copy();
    EXPECT_GT(fb_diff(s0, s1), 0);
    // the store drew it whole: a redraw adds nothing
    EXPECT_EQ(fb_diff(s1, s2), 0);
    ent_delete_handle(hb);
    auto s3 = fb_copy();
    view_mark_stale();
    view_redraw(view_current(), 0);
    auto s4 = fb_copy();
    EXPECT_GT(fb_diff(s2, s3), 0);
    // a deleted surface leaves none of its iso-lines behind
    EXPECT_EQ(fb_diff(s0, s4), 0);
    nurbs_surf_free(&a);
    nurbs_surf_free(&b);
}
