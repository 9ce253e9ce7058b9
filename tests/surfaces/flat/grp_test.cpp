/*
** grp_test.cpp -- groups of trimmed surfaces as the builder stores them:
** the record reserved whole while built and shrunk when finished, the
** trailers' links and the surfaces' words, byte for byte against the
** record tables; and a replaced curve's links carried over.
*/
#include <gtest/gtest.h>

#include "construct/grp_build.h"
#include "curves/curve_link.h"
#include "flat_fix.h"
#include "framework/stat.h"
#include "surfaces/surf.h"
#include "surfaces/surf_attr.h"
#include "toolpath/bnd_pick.h"
#include "toolpath/gen_bnd.h"

/* Record offsets of a stored NURBS surface's range and owner key. */
constexpr uint32_t GB_SURF_U0 = 16, GB_SURF_OWNER = 64;

static double gb_f64(uint32_t at)
{
    double v;
    ent_get(&v, at, 8);
    return v;
}

/* The next slot of the current group takes the surface, trimmed by the
** curves (each a closed loop), as the interactive pick does. */
static void gb_add(uint32_t surface, const std::vector<uint32_t> &curves)
{
    uint32_t g = grp_current();
    ent_group_rec rec;
    ent_get(&rec, g, sizeof rec);
    uint32_t slot = grp_slot(&rec, g, rec.count);
    ASSERT_NE(slot, 0u);
    ent_put(slot, &surface, 4);
    surf_obj s;
    surf_clear(&s);
    ASSERT_EQ(surf_load_at(&s, surface), 0);
    ASSERT_EQ(surf_open(&s), 0);
    bnd_alloc();
    bnd_owner_set(surface);
    bnd_box_from_surface(&s);
    bnd_set_entity_keys();
    for (uint32_t c : curves) {
        ASSERT_EQ(bnd_add_curve(1, &s, c, 0, 0, 1, g), 0);
        bnd_chain_set_end_flags(bnd_chain_count() - 1, BND_CLOSED);
    }
    surf_close(&s);
    ASSERT_EQ(grp_store_boundaries(0), 0);
}

/* While built the record holds 1000 zeroed slots; what is stored meanwhile
** lies behind them and survives finishing, which then cannot shrink it; an
** empty group is removed. */
TEST(GroupBuild, RecordReservedWholeWhileBuilt)
{
    fl_fresh();
    ASSERT_EQ(grp_rec_use(0), 1);
    uint32_t g = grp_current();
    std::vector<uint8_t> want(16 + 8000, 0);
    want[0] = ENT_GROUP;
    want[2] = (uint8_t)stat_get_level();
    want[3] = (uint8_t)stat_get_color();
    fl_put16(want, 10, 1000);
    EXPECT_EQ(fl_bytes(g, 16 + 8000), want);
    EXPECT_EQ(db_end(), g + 16 + 8000);

    vec3 p{1, 2, 3};
    ent_new_point(&p);
    uint32_t pt = g + 16 + 8000;
    EXPECT_EQ(ent_type_at(pt), ENT_POINT);
    grp_finish();
    EXPECT_EQ(grp_current(), 0u);
    ent_group_rec rec;
    ent_get(&rec, g, sizeof rec);
    EXPECT_EQ(rec.capacity, 1000);
    EXPECT_EQ(rec.h.flags & ENT_DELETED, ENT_DELETED);
    EXPECT_EQ(ent_type_at(pt), ENT_POINT);
    EXPECT_EQ(gb_f64(pt + 8 + 16), 3.0);

    /* an empty group at the store's end shrinks to its spare slots */
    ASSERT_EQ(grp_rec_use(0), 1);
    g = grp_current();
    grp_finish();
    ent_get(&rec, g, sizeof rec);
    EXPECT_EQ(rec.count, 0);
    EXPECT_EQ(rec.capacity, 20);
    EXPECT_EQ(rec.h.flags & ENT_DELETED, ENT_DELETED);
    EXPECT_EQ(db_end(), g + 16 + 160);
    EXPECT_EQ(grp_rec_use(g), 0);    /* a removed group is no group to go on with */
    EXPECT_EQ(grp_rec_use(pt), 0);
}

/* Three surfaces: the record is count, capacity 23, the three slots
** {surface, first boundary curve} and 20 zero slots, and the store ends
** behind it. Each surface's owner key is its first curve. */
TEST(GroupBuild, ThreeSurfacesFinishWithCapacity23)
{
    fl_fresh();
    uint32_t s[3], c[3];
    for (int i = 0; i < 3; i++) {
        s[i] = fl_plane_store(1.0, i);
        c[i] = fl_trim_store(1.0, s[i], fl_square(0.25, 0.25, 0.75, 0.75), 0);
    }
    ASSERT_EQ(grp_rec_use(0), 1);
    uint32_t g = grp_current();
    for (int i = 0; i < 3; i++)
        gb_add(s[i], {c[i]});
    grp_finish();
    std::vector<uint8_t> want(16 + 8 * 23, 0);
    want[0] = ENT_GROUP;
    want[2] = (uint8_t)stat_get_level();
    want[3] = (uint8_t)stat_get_color();
    fl_put16(want, 8, 3);
    fl_put16(want, 10, 23);
    for (int i = 0; i < 3; i++) {
        fl_put32(want, 16 + 8 * i, s[i]);
        fl_put32(want, 20 + 8 * i, c[i]);
        EXPECT_EQ(fl_get32(s[i] + GB_SURF_OWNER), c[i]);
    }
    EXPECT_EQ(fl_bytes(g, (uint32_t)want.size()), want);
    EXPECT_EQ(db_end(), g + want.size());
    ent_group_rec rec;
    ent_get(&rec, g, sizeof rec);
    EXPECT_NE(grp_slot(&rec, g, 22), 0u);
    EXPECT_EQ(grp_slot(&rec, g, 23), 0u);
}

/* An outer loop and a hole marked reversed (code bit 5): the trailers get
** their link codes (closed 16 + chain end 2, the hole also turned over 32),
** the next curve on side 0 and the group, every other byte as it was; the
** surface's range becomes the outer loop's box. At three sizes. */
TEST(GroupBuild, BuildFromWritesTrailerLinksAndRange)
{
    for (double a : FL_SIZES) {
        SCOPED_TRACE(a);
        fl_tol_scope ts(a);
        fl_fresh();
        uint32_t plane = fl_plane_store(a);
        uint32_t outer = fl_trim_store(a, plane, fl_square(0.1, 0.2, 0.9, 0.7), 16);
        uint32_t hole = fl_trim_store(a, plane, fl_square(0.3, 0.3, 0.5, 0.5), 16 | 32);
        uint32_t to = ent_curve_link(outer), th = ent_curve_link(hole);
        std::vector<uint8_t> want_o = fl_bytes(to, 44 + 16 * 5), want_h = fl_bytes(th, 44 + 16 * 5);
        surf_obj s;
        surf_clear(&s);
        ASSERT_EQ(surf_load_at(&s, plane), 0);
        ASSERT_EQ(surf_open(&s), 0);
        uint32_t curves[2] = {outer, hole};
        ASSERT_EQ(grp_build_from(&s, curves, 2), 0);
        surf_close(&s);
        uint32_t g = grp_current();
        ASSERT_EQ(grp_store_boundaries(0), 0);
        grp_finish();

        fl_put16(want_o, 26, 16 | 2);
        fl_put32(want_o, 10, hole);
        fl_put32(want_o, 28, g);
        fl_put16(want_h, 26, 16 | 2 | 32);
        fl_put32(want_h, 10, 0);
        fl_put32(want_h, 28, g);
        EXPECT_EQ(fl_bytes(to, 44 + 16 * 5), want_o);
        EXPECT_EQ(fl_bytes(th, 44 + 16 * 5), want_h);
        EXPECT_EQ(fl_get32(plane + GB_SURF_OWNER), outer);
        EXPECT_EQ(fl_get32(g + 16), plane);
        EXPECT_EQ(fl_get32(g + 20), outer);
        const double range[4] = {0.1, 0.9, 0.2, 0.7};   /* u0, u1, v0, v1 as stored */
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(gb_f64(plane + GB_SURF_U0 + 8 * k), range[k], 1e-6) << k;
        EXPECT_TRUE(fl_errors.empty());
    }
}

/* A member curve marking (byte 27 bit 7) that it was made on another
** surface, its first owner: finishing adds that surface, slot {surface,
** curve}, and gives it the curve as owner key when it had none. */
TEST(GroupBuild, FinishAddsTheSurfaceAMemberNames)
{
    fl_fresh();
    uint32_t s1 = fl_plane_store(1.0), s2 = fl_plane_store(1.0, 1.0);
    uint32_t c = fl_trim_store(1.0, s2, fl_square(0.2, 0.2, 0.8, 0.8), 0x8000, s1);
    ASSERT_EQ(grp_rec_use(0), 1);
    uint32_t g = grp_current();
    gb_add(s1, {c});
    grp_finish();
    ent_group_rec rec;
    ent_get(&rec, g, sizeof rec);
    ASSERT_EQ(rec.count, 2);
    EXPECT_EQ(rec.capacity, 22);
    EXPECT_EQ(fl_get32(g + 16), s1);
    EXPECT_EQ(fl_get32(g + 24), s2);
    EXPECT_EQ(fl_get32(g + 28), c);
    EXPECT_EQ(fl_get32(s2 + GB_SURF_OWNER), c);
    uint16_t code;
    ent_get(&code, ent_curve_link(c) + 26, 2);
    EXPECT_EQ(code, 0x8000 | ((16 | 2 | 64) & 63) << 6);   /* written on side 2 */
}

/* A replaced curve: the trailer behind the new record byte for byte, the
** new record marked, and the words that named the old curve (the surface's
** owner key, the previous curve's next word, the group slot) moved on. */
TEST(GroupBuild, LinkTransferMovesEveryReference)
{
    fl_fresh();
    uint32_t plane = fl_plane_store(1.0);
    uint32_t first = fl_trim_store(1.0, plane, fl_square(0.1, 0.1, 0.9, 0.9), 16);
    uint32_t second = fl_trim_store(1.0, plane, fl_square(0.3, 0.3, 0.4, 0.4), 16);
    uint32_t third = fl_trim_store(1.0, plane, fl_square(0.6, 0.6, 0.7, 0.7), 16);
    surf_obj s;
    surf_clear(&s);
    ASSERT_EQ(surf_load_at(&s, plane), 0);
    ASSERT_EQ(surf_open(&s), 0);
    uint32_t curves[3] = {first, second, third};
    ASSERT_EQ(grp_build_from(&s, curves, 3), 0);
    surf_close(&s);
    uint32_t g = grp_current();
    ASSERT_EQ(grp_store_boundaries(0), 0);
    grp_finish();

    for (uint32_t old : {second, first}) {
        SCOPED_TRACE(old);
        nurbs_curve nc;
        nurbs_curve_init(&nc);
        ASSERT_EQ(nurbs_curve_from_rec(old, &nc), 0);
        std::vector<uint8_t> trailer = fl_bytes(ent_curve_link(old), 44 + 16 * 5);
        uint32_t fresh = 0;
        ASSERT_EQ(nurbs_curve_store(&nc, 0, &fresh, nullptr), 0);
        ASSERT_EQ(curve_link_transfer(old, fresh, &nc), 0);
        nurbs_curve_free(&nc);
        ASSERT_EQ(ent_curve_link(fresh), db_end() - 44 - 16 * 5);
        EXPECT_EQ(fl_bytes(ent_curve_link(fresh), 44 + 16 * 5), trailer);
        if (old == second)
            EXPECT_EQ(fl_get32(ent_curve_link(first) + 10), fresh);
        else {
            EXPECT_EQ(fl_get32(plane + GB_SURF_OWNER), fresh);
            EXPECT_EQ(fl_get32(g + 20), fresh);
        }
    }
    /* a record that is not the store's last cannot take a trailer */
    nurbs_curve nc;
    nurbs_curve_init(&nc);
    ASSERT_EQ(nurbs_curve_from_rec(third, &nc), 0);
    uint32_t fresh = 0;
    ASSERT_EQ(nurbs_curve_store(&nc, 0, &fresh, nullptr), 0);
    vec3 p{0, 0, 0};
    ent_new_point(&p);
    EXPECT_EQ(curve_link_transfer(third, fresh, &nc), -1);
    nurbs_curve_free(&nc);
}

/* A group whose slots are all taken: storing another surface's boundary is
** refused with error 41 and changes neither the record nor the surface. */
TEST(GroupBuild, NoFreeSlotIsError41)
{
    fl_fresh();
    uint32_t s = fl_plane_store(1.0), c = fl_trim_store(1.0, s, fl_square(0.2, 0.2, 0.8, 0.8), 0);
    ASSERT_EQ(grp_rec_use(0), 1);
    uint32_t g = grp_current();
    uint16_t full = GRP_BUILD_SLOTS;
    ent_put(g + 8, &full, 2);
    surf_obj so;
    surf_clear(&so);
    ASSERT_EQ(surf_load_at(&so, s), 0);
    ASSERT_EQ(surf_open(&so), 0);
    bnd_alloc();
    bnd_owner_set(s);
    bnd_box_from_surface(&so);
    bnd_set_entity_keys();
    ASSERT_EQ(bnd_add_curve(1, &so, c, 0, 0, 1, g), 0);
    surf_close(&so);
    std::vector<uint8_t> rec = fl_bytes(g, 16), trailer = fl_bytes(ent_curve_link(c), 44);
    EXPECT_EQ(grp_store_boundaries(0), -1);
    EXPECT_EQ(fl_errors, std::vector<int>{41});
    EXPECT_EQ(fl_bytes(g, 16), rec);
    EXPECT_EQ(fl_bytes(ent_curve_link(c), 44), trailer);
    EXPECT_EQ(fl_get32(s + GB_SURF_OWNER), 0u);
    bnd_free();
    full = 0;
    ent_put(g + 8, &full, 2);
    grp_finish();
}
