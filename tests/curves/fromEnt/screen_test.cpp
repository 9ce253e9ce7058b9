/*
** screen_test.cpp -- every kind of curve and surface entity with its NURBS
** record stored beside it in another colour, drawn headless in the top
** view. The screenshot is written to look at; the test checks the pixels
** where an independent projection puts points of each stored record.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "curves/n_map.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "fixtures.h"
#include "framework/help.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"

namespace {

constexpr uint8_t INK = 12;   /* the records' colour: none of the entities has it */

void shift(nurbs_cp *p, uint32_t n, double dy)
{
    for (uint32_t i = 0; i < n; i++)
        p[i].y += dy;
}

}  // namespace

TEST(EntitiesOnScreen, EachKindBesideItsRecord)
{
    fresh_design();
    rational_mode_set(1);
    const ent_header attr = {ENT_NURBS_CURVE, 0, 0, INK, 0};
    std::vector<nurbs_curve> shown;
    /* each kind in a cell of its own, its record above it */
    for (int k = 0; k < K_KINDS; k++) {
        fixture_origin({12.0 * (k % 4), -14.0 * (k / 4), 0});
        int32_t h = make_kind(k, 1.0);
        ASSERT_GE(h, 0);
        nurbs_curve c;
        ASSERT_EQ(nurbs_curve_from_entity(&c, nullptr, h, 2), 0);
        shift(c.cps, c.n, 6.0);
        ASSERT_EQ(nurbs_curve_store_attr(&c, &attr, 1, nullptr, nullptr), 0);
        shown.push_back(c);
    }
    for (int k = 0; k < 2; k++) {
        int32_t    h = k ? make_nsurf(2.0) : make_grid(1.0, 3, 4, true);
        /* the surfaces stay at the origin, their records go to the last row */
        nurbs_surf sf;
        ASSERT_EQ(nurbs_surf_from_entity(&sf, nullptr, nullptr, h), 0);
        for (uint32_t i = 0; i < sf.n_u * sf.n_v; i++) {
            sf.net[i].x += 12.0 * (3 + k);
            sf.net[i].y -= 28.0 - 6.0;
        }
        ent_header sattr = {ENT_NURBS_SURF, 0, 0, INK, 0};
        ASSERT_EQ(nurbs_surf_store_attr(&sf, &sattr, 1, nullptr, nullptr), 0);
        nurbs_surf_free(&sf);
    }
    fixture_origin({0, 0, 0});
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    EXPECT_EQ(view_redraw(view_current(), 0), 0u);
    mkdir("curves_fromEnt", 0755);
    ASSERT_EQ(plat_screenshot("curves_fromEnt/entities_and_records.png"), 0);
    for (size_t k = 0; k < shown.size(); k++) {
        SCOPED_TRACE(kind_name((int)k));
        nurbs_curve &c = shown[k];
        int          hit = 0, n = 24;
        for (int i = 0; i <= n; i++) {
            vec3 p;
            nurbs_curve_eval(&c, c.t0 + (c.t1 - c.t0) * i / n, 0, &p);
            hit += colour_near(p, INK);
        }
        EXPECT_GE(hit, n - 1);   /* a pixel's rounding may miss one */
        nurbs_curve_free(&c);
    }
}
