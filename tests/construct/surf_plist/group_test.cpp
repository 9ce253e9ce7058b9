/*
** group_test.cpp -- trimmed-surface groups built from the surface menu's
** item 5 with picks where the view shows the planes and the boundary
** picker answered from the script: three surfaces stored byte for byte
** (capacity 23, slots, owner keys); back takes out only the last surface;
** a surface of another group refused with 598 while building, the store
** unchanged; question 599 going on with that group or not; a pick the
** picker is left on, and no pick at all, leave no group behind; escape in
** the picker ends the command.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "construct/grp_build.h"
#include "curves/n_arc.h"
#include "curves/n_util.h"
#include "database/dsn.h"
#include "database/grp.h"
#include "database/pick.h"
#include "display/view_cmd.h"
#include "framework/stat.h"
#include "sp_planes.h"
#include "sp_script.h"
#include "surfaces/flat/flat_fix.h"
#include "surfaces/surf.h"
#include "surfaces/surf_attr.h"
#include "surfaces/surf_menu.h"

namespace {
constexpr uint32_t GT_OWNER = 64;    /* NURBS surface owner key, record offset */

struct gt_plane {
    uint32_t surface, curve;
    double   x;      /* left edge in x */
    double   a;      /* side */
};

/* Planes of side a side by side, each with a square loop on it, shown. */
std::vector<gt_plane> gt_planes(int n, double a = 1.0)
{
    std::vector<gt_plane> out;
    for (int i = 0; i < n; i++) {
        double dx = 1.5 * a * i;
        uint32_t s = gt_plane_store(dx, a), c = gt_loop_store(dx, s, a);
        EXPECT_GE(ent_show(s), 0);
        EXPECT_GE(ent_show(c), 0);
        sp_bnd_curve[s] = c;
        out.push_back({s, c, dx, a});
    }
    zoom_fit_cmd();
    return out;
}

/* A click on the plane's middle iso-lines, drawn untrimmed and trimmed. */
sp_step gt_click(const gt_plane &p) { return {-1, {p.x + 0.5 * p.a, 0.5 * p.a, 0}}; }

std::vector<uint8_t> gt_want(uint32_t g, const std::vector<gt_plane> &in, int capacity)
{
    ent_header h;
    ent_header_get(&h, g);
    std::vector<uint8_t> w(16 + 8 * (size_t)capacity, 0);
    w[0] = ENT_GROUP;
    w[2] = h.level;
    w[3] = h.colour;
    fl_put16(w, 8, (uint16_t)in.size());
    fl_put16(w, 10, (uint16_t)capacity);
    for (size_t i = 0; i < in.size(); i++) {
        fl_put32(w, 16 + 8 * i, in[i].surface);
        fl_put32(w, 20 + 8 * i, in[i].curve);
    }
    return w;
}

class SurfGroup : public ::testing::Test {
protected:
    void SetUp() override
    {
        fl_fresh();
        sp_reset();
        sel_allow_all_types();
    }
};
}  // namespace

/* From the surface menu: three surfaces, Finish. The record is count 3,
** capacity 23, the three {surface, curve} slots and 20 empty ones, at the
** store's end; each surface's owner key is its curve, each curve names the
** group. */
TEST_F(SurfGroup, ThreeSurfacesStoredWithCapacity23)
{
    for (double a : FL_SIZES) {
        SCOPED_TRACE(a);
        fl_tol_scope ts(a);
        fl_fresh();
        sp_reset();
        std::vector<gt_plane> p = gt_planes(3, a);
        uint32_t at = db_end();
        sp_menus = {{5, {}}, gt_click(p[0]), gt_click(p[1]), gt_click(p[2]), {0, {}}, {31, {}}};
        EXPECT_EQ(surf_menu(), 1);
        EXPECT_TRUE(sp_errors.empty());
        std::vector<uint32_t> groups = live(ENT_GROUP);
        ASSERT_EQ(groups.size(), 1u);
        uint32_t g = groups[0];
        EXPECT_EQ(g, at);
        EXPECT_EQ(fl_bytes(g, 16 + 8 * 23), gt_want(g, p, 23));
        EXPECT_EQ(db_end(), g + 16 + 8 * 23);
        for (const gt_plane &q : p) {
            EXPECT_EQ(fl_get32(q.surface + GT_OWNER), q.curve);
            EXPECT_EQ(fl_get32(ent_curve_link(q.curve) + 28), g);
            /* the shown range is the loop's box */
            surf_obj s;
            surf_clear(&s);
            ASSERT_EQ(surf_load_at(&s, q.surface), 0);
            double r[4];
            ASSERT_EQ(surf_param_range(&s, r), 0);
            const double want[4] = {0.25, 0.25, 0.75, 0.75};
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(r[k], want[k], 1e-6) << k;
        }
    }
}

/* Back after three surfaces: only the third leaves the group (its owner
** key cleared); the group keeps two, capacity 22. */
TEST_F(SurfGroup, BackTakesOutOnlyTheLastSurface)
{
    std::vector<gt_plane> p = gt_planes(3);
    sp_menus = {gt_click(p[0]), gt_click(p[1]), gt_click(p[2]), {31, {}}};
    EXPECT_EQ(grp_build_cmd(), 0);
    std::vector<uint32_t> groups = live(ENT_GROUP);
    ASSERT_EQ(groups.size(), 1u);
    uint32_t g = groups[0];
    EXPECT_EQ(fl_bytes(g, 16 + 8 * 22), gt_want(g, {p[0], p[1]}, 22));
    EXPECT_EQ(fl_get32(p[2].surface + GT_OWNER), 0u);
    EXPECT_EQ(fl_get32(p[1].surface + GT_OWNER), p[1].curve);
}

/* A group of the first plane exists. Building a new one from the second,
** a click on the first gives 598 and changes nothing of it. Then with no
** group being built, a click on the first asks 599: no leaves everything,
** yes goes on with its group, which takes the third plane. */
TEST_F(SurfGroup, GroupedSurfaceRefusedOrContinued)
{
    std::vector<gt_plane> p = gt_planes(3);
    sp_menus = {gt_click(p[0]), {0, {}}};
    EXPECT_EQ(grp_build_cmd(), 0);
    uint32_t g0 = live(ENT_GROUP).at(0);
    std::vector<uint8_t> g0_bytes = fl_bytes(g0, 16 + 8 * 21), s0 = fl_bytes(p[0].surface, ent_rec_size(p[0].surface));

    sp_reset();
    for (const gt_plane &q : p)
        sp_bnd_curve[q.surface] = q.curve;
    sp_menus = {gt_click(p[1]), gt_click(p[0]), {0, {}}};
    EXPECT_EQ(grp_build_cmd(), 0);
    EXPECT_EQ(sp_errors, std::vector<int>{598});
    EXPECT_EQ(fl_bytes(g0, 16 + 8 * 21), g0_bytes);
    EXPECT_EQ(fl_bytes(p[0].surface, ent_rec_size(p[0].surface)), s0);
    EXPECT_EQ(live(ENT_GROUP).size(), 2u);

    std::vector<uint8_t> before = store_bytes();
    sp_reset();
    for (const gt_plane &q : p)
        sp_bnd_curve[q.surface] = q.curve;
    sp_forms = {{0, 0}};
    sp_menus = {gt_click(p[0]), {0, {}}};
    EXPECT_EQ(grp_build_cmd(), 0);
    EXPECT_EQ(sp_form_records.size(), 1u);
    EXPECT_EQ(store_bytes(), before);

    sp_reset();
    for (const gt_plane &q : p)
        sp_bnd_curve[q.surface] = q.curve;
    sp_forms = {{1, 0}};
    sp_menus = {gt_click(p[0]), gt_click(p[2]), {0, {}}};
    EXPECT_EQ(grp_build_cmd(), 0);
    EXPECT_TRUE(sp_errors.empty());
    ent_group_rec rec;
    ent_get(&rec, g0, sizeof rec);
    EXPECT_EQ(rec.count, 2);
    EXPECT_EQ(fl_get32(g0 + 24), p[2].surface);
    EXPECT_EQ(fl_get32(g0 + 28), p[2].curve);
    EXPECT_EQ(fl_get32(p[2].surface + GT_OWNER), p[2].curve);
}

/* Finish with no surface, and a surface whose boundary picking was left:
** no live group, every surface and curve byte as before. Escape in the
** picker ends the command the same way. */
TEST_F(SurfGroup, EmptyGroupLeavesNothing)
{
    std::vector<gt_plane> p = gt_planes(1);
    std::vector<uint8_t> s0 = fl_bytes(p[0].surface, ent_rec_size(p[0].surface));
    std::vector<uint8_t> c0 = fl_bytes(p[0].curve, ent_rec_size(p[0].curve));
    sp_menus = {{0, {}}};
    EXPECT_EQ(grp_build_cmd(), 0);
    EXPECT_TRUE(live(ENT_GROUP).empty());
    for (int leave : {31, 32}) {
        SCOPED_TRACE(leave);
        sp_bnd_results = {leave};
        sp_menus = {gt_click(p[0]), {0, {}}};
        EXPECT_EQ(grp_build_cmd(), 0);
        EXPECT_TRUE(live(ENT_GROUP).empty());
        EXPECT_EQ(fl_bytes(p[0].surface, ent_rec_size(p[0].surface)), s0);
        EXPECT_EQ(fl_bytes(p[0].curve, ent_rec_size(p[0].curve)), c0);
        EXPECT_EQ(grp_current(), 0u);
        if (leave == 32) {
            EXPECT_EQ(sp_menus.size(), 1u);   /* ended without the menu again */
        }
    }
    EXPECT_TRUE(sp_errors.empty());
}
