// Delete and undelete, and group containers: order of undelete, whole
// groups, the undo of the last creation, group compaction and owner
// search, bounded walks over cyclic chains, and a random property: any
// deletes, then undelete all, give back every record and its display.
#include "design_env.h"

#include <gtest/gtest.h>

#include <random>

#include "../ents/fixture.h"
#include "database/dsn.h"
#include "database/grp.h"
#include "surfaces/surf_attr.h"
#include "toolpath/bnd_link.h"

namespace {

int32_t line(double x)
{
    vec3 a = {x, 0, 0}, b = {x, 1, 0};
    return ent_new_line(&a, &b);
}

int32_t point(double x)
{
    vec3 p = {x, 2, 0};
    return ent_new_point(&p);
}

bool deleted(uint32_t off) { return (store_bytes(off, 2)[1] & 128) != 0; }

uint32_t off_of(int32_t h) { return ent_offset(h, 0, nullptr); }

/* A boundary curve: a one-node spline with a trailer naming its owner,
** next curve and group; displayed. */
uint32_t boundary_curve(uint32_t owner, uint32_t next, uint32_t group, int32_t *handle = nullptr)
{
    auto b = raw_header(8, 4, 0, 3, 0);
    raw_u16(b, 2);
    b.insert(b.end(), 42, 0);
    for (int i = 0; i < 2; i++) {
        raw_f64(b, i), raw_f64(b, 0), raw_f64(b, 0);
        raw_f64(b, 1), raw_f64(b, 0), raw_f64(b, 0), raw_f64(b, 1);
    }
    raw_u16(b, 0);
    raw_u32(b, owner), raw_u32(b, 0), raw_u32(b, next), raw_u32(b, 0);
    b.insert(b.end(), 10, 0);
    raw_u32(b, group);
    b.insert(b.end(), 12, 0);
    uint32_t off = put_raw(b);
    int32_t h = dl_build(off, DL_ONE, 0);
    if (handle)
        *handle = h;
    return off;
}

uint32_t grid_surface(uint32_t attr)
{
    auto b = raw_header(5, 0, 0, 3, 0);
    raw_u16(b, 1), raw_u16(b, 1);
    b.insert(b.end(), 72, 0);
    raw_u32(b, attr);
    b.insert(b.end(), 112, 1);
    return put_raw(b);
}

uint32_t group(std::vector<std::pair<uint32_t, uint32_t>> slots)
{
    auto b = raw_header(11, 0, 0, 3, 0);
    raw_u16(b, (uint16_t)slots.size()), raw_u16(b, (uint16_t)slots.size());
    b.insert(b.end(), 4, 0);
    for (auto [s, c] : slots)
        raw_u32(b, s), raw_u32(b, c);
    return put_raw(b);
}

void put32(uint32_t at, uint32_t v) { ent_put(at, &v, 4); }

/* s1 and s2 bounded by c1 -> c2 (s1) and c3 (s2), grouped in g. */
struct fixture_group {
    uint32_t g, s1, s2, c1, c2, c3;
    int32_t h1, h2, h3;
};

fixture_group two_surfaces()
{
    fixture_group f{};
    f.s1 = grid_surface(0);
    f.s2 = grid_surface(0);
    f.c2 = boundary_curve(f.s1, 0, 0, &f.h2);
    f.c1 = boundary_curve(f.s1, f.c2, 0, &f.h1);
    f.c3 = boundary_curve(f.s2, 0, 0, &f.h3);
    f.g = group({{f.s1, f.c1}, {f.s2, f.c3}});
    surf_attr_set(f.s1, f.c1);
    surf_attr_set(f.s2, f.c3);
    for (uint32_t c : {f.c1, f.c2, f.c3})
        put32(ent_curve_link(c) + 28, f.g);
    return f;
}

class Delete : public ::testing::Test {
protected:
    void SetUp() override { design_reset(); }
};

TEST_F(Delete, UndeleteGivesBackInReverseOrder)
{
    int32_t a = line(1), b = line(2);
    uint32_t oa = off_of(a), ob = off_of(b);
    ASSERT_EQ(ent_delete_handle(a), 1);
    ASSERT_EQ(ent_delete_handle(b), 1);
    EXPECT_TRUE(deleted(oa) && deleted(ob));
    EXPECT_EQ(ent_undelete_last(1), 1);
    EXPECT_TRUE(deleted(oa));
    EXPECT_FALSE(deleted(ob));
    EXPECT_EQ(ent_undelete_last(1), 1);
    EXPECT_FALSE(deleted(oa));
    EXPECT_EQ(ent_undelete_last(1), 0);
    /* both shown again, each with a head record of its own */
    int heads = 0;
    for (uint32_t i = 0; i < dl_count(); i++)
        heads += (dl_rec(i)->flags & DL_HEAD) && dl_rec(i)->type != DL_FREED;
    EXPECT_EQ(heads, 2);
}

TEST_F(Delete, AGroupGoesAndComesBackWhole)
{
    fixture_group f = two_surfaces();
    ASSERT_GE(f.h2, 0);
    ASSERT_EQ(ent_delete_grouped(f.h2), 1);
    for (uint32_t o : {f.g, f.s1, f.s2, f.c1, f.c2, f.c3})
        EXPECT_TRUE(deleted(o)) << o;
    EXPECT_EQ(ent_undelete_last(1), 1);
    for (uint32_t o : {f.g, f.s1, f.s2, f.c1, f.c2, f.c3})
        EXPECT_FALSE(deleted(o)) << o;
    EXPECT_EQ(db_deleted_count(), 0u);
}

TEST_F(Delete, UndoRemovesOnlyTheLastCreation)
{
    line(1);
    uint32_t after_line = db_end();
    point(2);
    EXPECT_EQ(ent_undo_last(), 1);
    EXPECT_EQ(db_end(), after_line);
    EXPECT_EQ(ent_undo_last(), 1);
    EXPECT_EQ(db_end(), 94u);
    /* option 1 on a record that is not the last does nothing */
    int32_t a = line(3);
    line(4);
    EXPECT_EQ(ent_remove(a, 1), 0);
    EXPECT_FALSE(deleted(off_of(a)));
}

TEST_F(Delete, GroupCompactionAndOwnerSearch)
{
    struct {
        int id;
        std::vector<std::pair<uint32_t, uint32_t>> slots;
        int flag;
        int count;
        bool gone;
    } cases[] = {
        {1, {{1000, 7}, {0, 0}, {2000, 9}}, 0, 2, false},
        {2, {{0, 0}, {0, 0}}, 1, 0, true},
        {3, {{0, 0}, {0, 0}}, 0, 0, false},
    };
    for (const auto &c : cases) {
        design_reset();
        uint32_t g = group(c.slots);
        EXPECT_EQ(grp_compact(g, c.flag), c.count) << c.id;
        auto b = store_bytes(g, 16 + 8 * (uint32_t)c.slots.size());
        EXPECT_EQ(le16(&b[8]), c.count) << c.id;
        if (c.id == 1) {
            EXPECT_EQ(le32(&b[16]), 1000u);
            EXPECT_EQ(le32(&b[24]), 2000u);
            EXPECT_EQ(le32(&b[28]), 9u);
            EXPECT_EQ(le32(&b[32]), 0u);
        }
        EXPECT_EQ(deleted(g), c.gone) << c.id;
    }
    /* a stale group word is found by search past notes, drafting entities
       and points with direction, and stored back */
    design_reset();
    auto note = raw_header(14, 0, 0, 3, 0);
    note.insert(note.end(), 260, 0);
    put_raw(note);
    auto pv = raw_header(15, 0, 0, 3, 0);
    pv.insert(pv.end(), 48, 0);
    put_raw(pv);
    fixture_group f = two_surfaces();
    put32(ent_curve_link(f.c2) + 28, 12345);
    uint32_t found = 0;
    EXPECT_EQ(grp_find_owner(f.c2, &found), 0);
    EXPECT_EQ(found, f.g);
    EXPECT_EQ(le32(store_bytes(ent_curve_link(f.c2) + 28, 4).data()), f.g);
    EXPECT_EQ(grp_find_owner(f.s2, &found), 0);
    EXPECT_EQ(found, f.g);
    EXPECT_EQ(bnd_owner_side(ent_curve_link(f.c1), f.s1), 0);
    EXPECT_EQ(bnd_owner_side(ent_curve_link(f.c1), f.s2), -1);
}

/* A boundary chain that runs in a circle ends; the members are listed
** once each. */
TEST_F(Delete, CyclicChainsEnd)
{
    fixture_group f = two_surfaces();
    put32(ent_curve_link(f.c2) + 10, f.c1);     /* c1 -> c2 -> c1 */
    ASSERT_EQ(grp_members_list(f.c1), 0);
    EXPECT_EQ(grp_members_count(), 6);
    grp_members_free();
    EXPECT_EQ(bnd_chain_each(f.s1, nullptr, nullptr), 2);
    /* a surface slot naming a record of another type loses its surface */
    put32(f.g + 16 + 8, f.c3);
    ASSERT_EQ(grp_members_list(f.g), 0);
    grp_members_free();
    EXPECT_EQ(le32(store_bytes(f.g + 16 + 8, 4).data()), 0u);
}

/* A curve shared by two surfaces of a group keeps its group when one of
** them is removed; dissolving with mode 2 touches the last slot only. */
TEST_F(Delete, RemovingAndDissolving)
{
    fixture_group f = two_surfaces();
    /* c3 is shared: also the second owner on s1's chain after c2 */
    uint32_t t3 = ent_curve_link(f.c3);
    put32(t3 + 6, f.s1);
    put32(ent_curve_link(f.c2) + 10, f.c3);
    ASSERT_EQ(grp_remove_surface(f.g, f.s1), 0);
    EXPECT_EQ(le16(store_bytes(f.g + 8, 2).data()), 1u);
    EXPECT_EQ(le32(store_bytes(f.g + 16, 4).data()), f.s2);
    EXPECT_EQ(surf_attr_of_entity(f.s1), 0u);
    EXPECT_EQ(le32(store_bytes(t3 + 28, 4).data()), f.g);                 /* still s2's */
    EXPECT_EQ(le32(store_bytes(ent_curve_link(f.c1) + 28, 4).data()), 0u);
    EXPECT_EQ(le32(store_bytes(ent_curve_link(f.c2) + 28, 4).data()), 0u);
    EXPECT_FALSE(deleted(f.g));

    design_reset();
    f = two_surfaces();
    EXPECT_EQ(grp_dissolve(f.g, 2), 1);
    EXPECT_EQ(le16(store_bytes(f.g + 8, 2).data()), 1u);
    EXPECT_EQ(le32(store_bytes(f.g + 16, 4).data()), f.s1);              /* untouched */
    EXPECT_EQ(surf_attr_of_entity(f.s1), f.c1);
    EXPECT_EQ(surf_attr_of_entity(f.s2), 0u);
    EXPECT_FALSE(deleted(f.g));
    EXPECT_EQ(grp_dissolve(f.g, 0), 1);
    EXPECT_TRUE(deleted(f.g));
    EXPECT_EQ(surf_attr_of_entity(f.s1), 0u);
    EXPECT_EQ(grp_dissolve(f.s1, 0), 0);
}

/* Every write into the store outside a load marks the design modified;
** writes of a load do not. */
TEST_F(Delete, StoreWritesSetTheModifiedFlagInOnePlace)
{
    fixture_group f = two_surfaces();
    struct {
        int id;
        void (*write)(const fixture_group &);
        int loading;
        int modified;
    } cases[] = {
        {1, [](const fixture_group &g) { surf_attr_set(g.s1, 0); }, 0, 1},
        {2, [](const fixture_group &g) { grp_compact(g.g, 0); }, 0, 1},
        {3, [](const fixture_group &g) { put32(ent_curve_link(g.c1) + 28, 0); }, 0, 1},
        {4, [](const fixture_group &g) { surf_attr_set(g.s1, 0); }, 1, 0},
    };
    for (const auto &c : cases) {
        db_clear_modified();
        if (c.loading)
            db_load_begin();
        c.write(f);
        if (c.loading)
            db_load_end();
        EXPECT_EQ(db_is_modified(), c.modified) << c.id;
    }
}

/* The Delete menu through stand-ins of its picks: each item does its part
** and leaving restores the pick context and the group-pick flag. */
TEST_F(Delete, MenuDispatch)
{
    struct {
        int id;
        std::vector<int> items;
        int answer;         /* to the questions */
        int result;
        int deleted;        /* of the three lines, at the end */
    } cases[] = {
        {1, {0, 32}, 1, 32, 1},         /* a nearest pick deletes one */
        {2, {3, 32}, 1, 32, 3},         /* all shown, yes */
        {3, {3, 32}, 0, 32, 0},         /* all shown, no */
        {4, {1, 9, 31}, 1, 31, 0},      /* delete, then undelete it */
        {5, {3, 10, 31}, 1, 31, 0},     /* all, then undelete all */
        {6, {2, 2, 9, 32}, 1, 32, 1},   /* two picks, one undeleted */
    };
    for (const auto &c : cases) {
        design_reset();
        std::vector<uint32_t> offs;
        for (int i = 0; i < 3; i++)
            offs.push_back(off_of(line(i)));
        dbl_menu_items.assign(c.items.begin(), c.items.end());
        dbl_menus_shown.clear();
        dbl_yes_no_answer = c.answer;
        dbl_group_pick = 0;
        dbl_ctx_depth = 0;
        EXPECT_EQ(ent_delete_menu(), c.result) << c.id;
        int gone = 0;
        for (uint32_t o : offs)
            gone += deleted(o);
        EXPECT_EQ(gone, c.deleted) << c.id;
        EXPECT_EQ(dbl_ctx_depth, 0) << c.id;
        EXPECT_EQ(dbl_group_pick, 0) << c.id;
        EXPECT_EQ(dbl_menus_shown, std::vector<int>(c.items.size(), 34)) << c.id;
    }
}

/* Random deletes of every kind, then undelete all: the store is as it was
** and every entity is shown again. */
TEST_F(Delete, RandomDeletesThenUndeleteAll)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 30; round++) {
        design_reset();
        std::vector<int32_t> handles;
        for (int i = 0; i < 40; i++)
            handles.push_back(rng() % 2 ? line(i) : point(i));
        fixture_group f = two_surfaces();
        auto before = store_bytes(0, db_end());
        int shown = 0;
        for (uint32_t i = 0; i < dl_count(); i++)
            shown += (dl_rec(i)->flags & DL_HEAD) && dl_rec(i)->type != DL_FREED;
        for (int k = 0; k < 15; k++) {
            switch (rng() % 3) {
            case 0: ent_delete_handle(handles[rng() % handles.size()]); break;
            case 1: ent_delete_grouped(f.h1); break;
            default:
                for (int j = 0; j < 3; j++) {
                    uint32_t i = rng() % dl_count();
                    sel_set.bits[i >> 5] |= 1u << (i & 31);
                }
                ent_delete_selected();
                break;
            }
        }
        ent_undelete_all_cmd();
        EXPECT_EQ(store_bytes(0, db_end()), before) << round;
        int now = 0;
        for (uint32_t i = 0; i < dl_count(); i++)
            now += (dl_rec(i)->flags & DL_HEAD) && dl_rec(i)->type != DL_FREED;
        EXPECT_EQ(now, shown) << round;
    }
}

}  // namespace
