/*
** attr_test.cpp -- surface attributes: each bit toggled twice gives back
** record and marker bytes, once it changes the word and its marker as the
** item says; the start corner from a click's quadrant and stepped from the
** menu; normals turned towards and away from a point and along two points
** at three sizes; the closure of a grid surface (value 1 refused on three
** rows with 449, the store unchanged); ungrouping a free surface refused
** with 177; the full range back, and a grouped surface taken out.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "construct/edit_menu.h"
#include "construct/grp_build.h"
#include "construct/surf_attr_cmd.h"
#include "curves/grid_fit.h"
#include "database/dl.h"
#include "database/ent_index.h"
#include "database/grp.h"
#include "database/pick.h"
#include "display/view_cmd.h"
#include "framework/pt_in.h"
#include "sp_planes.h"
#include "sp_script.h"
#include "surfaces/flat/flat_fix.h"
#include "surfaces/surf.h"
#include "surfaces/surf_attr.h"

namespace {
const double sa_sizes[] = {1e-3, 1.0, 1e3};
constexpr uint32_t SA_T_ATTR = ENT_HDR + 46;    /* NURBS surface attribute word */

int32_t sa_handle(uint32_t off)
{
    int32_t h = -1;
    return ent_index_find(off, &h) == 0 ? h : -1;
}

/* A plane a x a at height z, shown; the view fitted to the store. */
uint32_t sa_plane(double a, double z = 0)
{
    uint32_t off = fl_plane_store(a, z);
    EXPECT_GE(ent_show(off), 0);
    return off;
}

uint16_t sa_word(uint32_t off)
{
    uint16_t w;
    ent_get(&w, off + SA_T_ATTR, 2);
    return w;
}

std::vector<uint8_t> sa_markers(int32_t h)
{
    std::vector<uint8_t> b(2 * sizeof(disp_rec));
    std::memcpy(b.data(), dl_rec((uint32_t)h), sizeof(disp_rec));
    std::memcpy(b.data() + sizeof(disp_rec), dl_rec((uint32_t)h + 1), sizeof(disp_rec));
    return b;
}

vec3 sa_marker_normal(int32_t h)
{
    const disp_rec *r = dl_rec((uint32_t)h);
    return {r->b[0], r->b[1], r->b[2]};
}

class SurfAttr : public ::testing::Test {
protected:
    void SetUp() override
    {
        fl_fresh();
        sp_reset();
        sel_allow_all_types();
    }
};
}  // namespace

/* Items 0, 1 and 3 once: the word's bit and the marker follow-up (normal
** negated, arrow along the other direction, flag bit 5); twice: every byte
** of record and markers as before. Item 2 from the menu steps bit 3, bit
** 2, bit 3, bit 2: four steps give the bytes back. */
TEST_F(SurfAttr, BitsToggledTwiceRestoreTheBytes)
{
    for (double a : sa_sizes) {
        SCOPED_TRACE(a);
        fl_fresh();
        uint32_t off = sa_plane(a);
        int32_t h = sa_handle(off);
        ASSERT_GE(h, 0);
        std::vector<uint8_t> rec = fl_bytes(off, ent_rec_size(off)), mk = sa_markers(h);
        const disp_rec m0 = *dl_rec((uint32_t)h), c0 = *dl_rec((uint32_t)h + 1);
        struct {
            int      item;
            uint16_t bit;
        } const cases[] = {{SURF_ATTR_NORMAL, 1}, {SURF_ATTR_BIT1, 2}, {SURF_ATTR_BIT4, 16}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.item);
            ASSERT_EQ(surf_attr_apply(h, c.item, 0), 0);
            EXPECT_EQ(sa_word(off), c.bit);
            const disp_rec &m = *dl_rec((uint32_t)h), &k = *dl_rec((uint32_t)h + 1);
            if (c.item == SURF_ATTR_NORMAL) {
                for (int i = 0; i < 3; i++)
                    EXPECT_EQ(m.b[i], -m0.b[i]);
            }
            if (c.item == SURF_ATTR_BIT1) {
                /* the arrow runs along u now: across the v direction it had */
                EXPECT_NEAR(k.a[0] * c0.a[0] + k.a[1] * c0.a[1] + k.a[2] * c0.a[2], 0.0, 1e-6);
                EXPECT_NEAR(std::fabs(k.a[0]) + std::fabs(k.a[1]) + std::fabs(k.a[2]), 1.0, 1e-6);
            }
            if (c.item == SURF_ATTR_BIT4) {
                EXPECT_EQ(m.flags, m0.flags ^ 32);
            }
            ASSERT_EQ(surf_attr_apply(h, c.item, 1), 0);
            EXPECT_EQ(fl_bytes(off, ent_rec_size(off)), rec);
            EXPECT_EQ(sa_markers(h), mk);
        }
        const uint16_t steps[] = {8, 12, 4, 0};
        for (uint16_t w : steps) {
            ASSERT_EQ(surf_attr_apply(h, SURF_ATTR_CORNER, 1), 0);
            EXPECT_EQ(sa_word(off), w);
        }
        EXPECT_EQ(fl_bytes(off, ent_rec_size(off)), rec);
        EXPECT_EQ(sa_markers(h), mk);
        EXPECT_EQ(surf_attr_apply((int32_t)dl_count() + 5, 0, 0), -1);
    }
}

/* Item 2 in the menu, then clicks on the plane's iso-lines: the corner
** bits follow the quadrant of the click (u above the middle sets bit 2, v
** above it bit 3); choosing the item again steps from there. */
TEST_F(SurfAttr, StartCornerFromTheClickedQuadrant)
{
    for (double a : sa_sizes) {
        SCOPED_TRACE(a);
        fl_fresh();
        sp_reset();
        uint32_t off = sa_plane(a);
        zoom_fit_cmd();
        sp_menus = {{2, {}}, {-1, {0.75 * a, 0.8 * a, 0}}};
        sp_menus.push_back({-1, {0.25 * a, 0.9 * a, 0}});
        sp_menus.push_back({2, {}});
        sp_menus.push_back({31, {}});
        EXPECT_EQ(surf_attr_menu(5, 20), 1);
        EXPECT_EQ(sa_word(off), 0);   /* (0.25, 0.9) gave bit 3, the item again turned it */
        EXPECT_TRUE(sp_errors.empty());
        sp_reset();
        sp_menus = {{2, {}}, {-1, {0.75 * a, 0.8 * a, 0}}, {31, {}}};
        surf_attr_menu(5, 20);
        EXPECT_EQ(sa_word(off), 12);
        sp_menus = {{2, {}}, {-1, {0.75 * a, 0.2 * a, 0}}, {31, {}}};
        surf_attr_menu(5, 20);
        EXPECT_EQ(sa_word(off), 4);
    }
}

/* Three planes, the middle one turned over. One point above: every normal
** faces it (the others untouched); below: all turn; "away" from the point
** below: all back. Two points: along q1 - q2. */
TEST_F(SurfAttr, NormalsOrientedToAPoint)
{
    for (double a : sa_sizes) {
        SCOPED_TRACE(a);
        fl_fresh();
        sp_reset();
        uint32_t s[3];
        for (int i = 0; i < 3; i++)
            s[i] = sa_plane(a, i * a);
        zoom_fit_cmd();
        ASSERT_EQ(surf_attr_apply(sa_handle(s[1]), SURF_ATTR_NORMAL, 0), 0);
        struct {
            int      sense, two;
            vec3     q1, q2;
            uint16_t want;     /* every word afterwards */
        } const cases[] = {
            {0, 0, {0.5 * a, 0.5 * a, 10 * a}, {}, 0},
            {0, 0, {0.5 * a, 0.5 * a, -10 * a}, {}, 1},
            {1, 0, {0.5 * a, 0.5 * a, -10 * a}, {}, 0},
            {0, 1, {0, 0, -a}, {0, 0, a}, 1},
            {1, 1, {0, 0, -a}, {0, 0, a}, 0},
        };
        for (const auto &c : cases) {
            sp_reset();
            /* the selection menu: all shown, then done and back */
            sp_menus = {{3, {}}, {10, {}}, {31, {}}};
            sp_forms = {{c.sense, c.two}};
            sp_points = {{PT_GIVEN, c.q1}};
            if (c.two)
                sp_points.push_back({PT_GIVEN, c.q2});
            EXPECT_EQ(surf_orient_cmd(), 0);
            for (uint32_t off : s) {
                EXPECT_EQ(sa_word(off), c.want);
                vec3 n = sa_marker_normal(sa_handle(off));
                EXPECT_NEAR(n.z, c.want ? -1.0 : 1.0, 1e-6);
            }
        }
        /* the point entry left: nothing turns */
        std::vector<uint8_t> before = store_bytes();
        sp_reset();
        sp_menus = {{3, {}}, {10, {}}, {31, {}}};
        sp_forms = {{0, 0}};
        sp_points = {{PT_BACK, {}}};
        EXPECT_EQ(surf_orient_cmd(), 0);
        EXPECT_EQ(store_bytes(), before);
    }
}

/* A grid of three rows: closure 1 is refused with 449 and the form comes
** again; cancel leaves every byte. 2 (zero twists) is stored in bits 2 and
** 3 and the grid fitted again: twists zero, node points as they were. A
** grid of two rows takes 1, the ruled mark with it. */
TEST_F(SurfAttr, ClosureOfAGridSurface)
{
    for (double a : sa_sizes) {
        SCOPED_TRACE(a);
        fresh_store();
        sp_reset();
        uint32_t off = plane_grid_store(a, 3, 4);
        ASSERT_GE(ent_show(off), 0);
        int32_t h = sa_handle(off);
        std::vector<uint8_t> before = store_bytes();
        sp_forms = {{1, 0}, {-1, 0}};
        EXPECT_EQ(surf_closure_cmd(h), -1);
        EXPECT_EQ(sp_errors, std::vector<int>{449});
        EXPECT_EQ(sp_form_records, (std::vector<uint32_t>{220, 220}));
        EXPECT_EQ(store_bytes(), before);

        sp_reset();
        sp_forms = {{1, 0}, {2, 0}};
        EXPECT_EQ(surf_closure_cmd(h), 0);
        grid_hdr g;
        ASSERT_EQ(grid_surf_header(&g, off), 1);
        EXPECT_EQ(grid_kind(&g), GRID_KIND_ZERO);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 4; j++) {
                grid_node n;
                std::memcpy(&n, grid_surf_node(i, j, &g), sizeof n);
                EXPECT_EQ(v3_len(&n.Puv), 0.0);
                EXPECT_NEAR(n.P.x, 1.2 * a * j, 1e-12 * a);
                EXPECT_NEAR(n.P.y, 0.9 * a * i, 1e-12 * a);
            }
        EXPECT_EQ(sa_handle(off), h);   /* rebuilt in place */

        uint32_t two = plane_grid_store(a, 2, 3);
        ASSERT_GE(ent_show(two), 0);
        sp_reset();
        sp_forms = {{1, 0}};
        EXPECT_EQ(surf_closure_cmd(sa_handle(two)), 0);
        EXPECT_TRUE(sp_errors.empty());
        ASSERT_EQ(grid_surf_header(&g, two), 1);
        EXPECT_EQ(g.fit_flags & (GRID_TWIST_MASK | GRID_RULED_V), (1 << 2) | GRID_RULED_V);
        EXPECT_EQ(surf_closure_cmd(sa_handle(sa_plane(a))), -1);   /* no grid surface */
    }
}

/* Ungroup on a surface of no group: 177, the store unchanged. The range
** item gives a trimmed plane its whole span (once; again changes nothing)
** and takes a grouped plane out of its group, which goes with it. */
TEST_F(SurfAttr, UngroupAndFullRange)
{
    uint32_t free_s = sa_plane(1.0), grouped = sa_plane(1.0, 1.0);
    uint32_t c = fl_trim_store(1.0, grouped, fl_square(0.2, 0.2, 0.8, 0.8), 0), g = 0;
    {
        surf_obj s;
        surf_clear(&s);
        ASSERT_EQ(surf_load_at(&s, grouped), 0);
        ASSERT_EQ(surf_open(&s), 0);
        ASSERT_EQ(grp_build_from(&s, &c, 1), 0);
        surf_close(&s);
        g = grp_current();
        ASSERT_EQ(grp_store_boundaries(0), 0);
        grp_finish();
    }
    zoom_fit_cmd();
    std::vector<uint8_t> before = store_bytes();
    sp_menus = {{4, {}}, {-1, {0.5, 0, 0}}, {31, {}}};
    EXPECT_EQ(surf_attr_menu(5, 20), 1);
    EXPECT_EQ(sp_errors, std::vector<int>{177});
    EXPECT_EQ(store_bytes(), before);

    surf_obj s;
    surf_clear(&s);
    ASSERT_EQ(surf_load_at(&s, free_s), 0);
    const double part[4] = {0.2, 0.1, 0.7, 0.6};
    ASSERT_EQ(surf_set_param_range(&s, 1, part), 0);
    ASSERT_EQ(surf_range_cmd(sa_handle(free_s)), 0);
    double r[4];
    surf_clear(&s);
    ASSERT_EQ(surf_load_at(&s, free_s), 0);
    ASSERT_EQ(surf_param_range(&s, r), 0);
    const double whole[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(r[k], whole[k]);
    int32_t h = sa_handle(free_s);
    before = store_bytes();
    EXPECT_EQ(surf_range_cmd(h), 1);
    EXPECT_EQ(store_bytes(), before);
    EXPECT_EQ(sa_handle(free_s), h);

    EXPECT_EQ(surf_range_cmd(sa_handle(grouped)), 0);
    uint32_t owner = 0;
    EXPECT_NE(grp_find_owner(grouped, &owner), 0);
    EXPECT_EQ(surf_attr_of_entity(grouped), 0u);
    EXPECT_TRUE(live(ENT_GROUP).empty()) << g;
}

/* Items 3 and 7 on every selected surface (the selection's "all shown"):
** bit 4 and its marker flag on both planes; the display-line counts of
** the form written into both. Cancelling that form changes nothing. */
TEST_F(SurfAttr, SelectionItemsOnEverySelectedSurface)
{
    uint32_t s[2] = {sa_plane(1.0), sa_plane(1.0, 1.0)};
    zoom_fit_cmd();
    /* the selection acts on "all shown" at once; done ends it */
    const sp_step all = {3, {}}, done = {10, {}}, back = {31, {}};
    sp_menus = {{3, {}}, all, done, {7, {}}, all, done, back};
    sp_forms = {{4, 6}};
    EXPECT_EQ(surf_attr_menu(5, 20), 1);
    for (uint32_t off : s) {
        EXPECT_EQ(sa_word(off), 16);
        EXPECT_EQ(dl_rec((uint32_t)sa_handle(off))->flags & 32, 32);
        uint16_t lines[2];
        ent_get(lines, off + ENT_HDR + 48, 4);
        EXPECT_EQ(lines[0], 4);
        EXPECT_EQ(lines[1], 6);
    }
    EXPECT_EQ(sp_form_records, std::vector<uint32_t>{132});
    std::vector<uint8_t> before = store_bytes();
    sp_reset();
    sp_menus = {{7, {}}, back};  /* the form cancelled: no selection */
    sp_forms = {{-1, 0}};
    EXPECT_EQ(surf_attr_menu(5, 20), 1);
    EXPECT_EQ(store_bytes(), before);
}

/* Pick modes on picked surfaces: Control net on a plane turns its record's
** net flag on; Ungroup on a grouped plane dissolves its group (the plane's
** owner key cleared, the group deleted); choosing the item again and
** picking the free plane changes nothing more. */
TEST_F(SurfAttr, NetAndUngroupOnPickedSurfaces)
{
    uint32_t free_s = gt_plane_store(0), grouped = gt_plane_store(1.5), c = gt_loop_store(1.5, grouped);
    for (uint32_t off : {free_s, grouped, c})
        ASSERT_GE(ent_show(off), 0);
    surf_obj s;
    surf_clear(&s);
    ASSERT_EQ(surf_load_at(&s, grouped), 0);
    ASSERT_EQ(surf_open(&s), 0);
    ASSERT_EQ(grp_build_from(&s, &c, 1), 0);
    surf_close(&s);
    ASSERT_EQ(grp_store_boundaries(0), 0);
    grp_finish();
    ASSERT_EQ(live(ENT_GROUP).size(), 1u);
    zoom_fit_cmd();
    sp_menus = {{6, {}}, {-1, {0.5, 0.5, 0}}, {4, {}}, {-1, {2.0, 0.5, 0}}, {-1, {0.5, 0.5, 0}}, {31, {}}};
    EXPECT_EQ(surf_attr_menu(5, 20), 1);
    uint16_t flags;
    ent_get(&flags, free_s + ENT_HDR + 40, 2);
    EXPECT_EQ(flags & NURBS_SHOW_NET, NURBS_SHOW_NET);
    EXPECT_TRUE(live(ENT_GROUP).empty());
    EXPECT_EQ(surf_attr_of_entity(grouped), 0u);
    EXPECT_EQ(sp_errors, std::vector<int>{177});   /* the free plane: no group */
}
