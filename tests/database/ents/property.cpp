/*
** property.cpp -- random sequences of creating, freeing and compacting
** keep every handle's records pointing at its entity and every index
** entry consistent. The model is a list of live entities by record offset;
** handles are looked up again after every compaction.
*/
#include "fixture.h"

#include <map>
#include <random>

#include "framework/evt.h"
#include "kernel/arcline.h"

// Kept by record offset, which compaction leaves alone while handles move. A freed entity stays in
// the map with live at 0, because its bytes remain in the store.
struct model_ent {
    uint8_t  type;
    uint32_t records;
    int      live;      /* has display records */
};

/* Every invariant of the display list and the index against the model. */
static void check(const std::map<uint32_t, model_ent> &model)
{
    // One pass over the display list collects the heads; the model and then the index are compared
    // with them.
    uint32_t freed = 0;
    std::map<uint32_t, int32_t> heads;     /* record offset -> handle */
    for (uint32_t i = 0; i < dl_count(); i++) {
        const disp_rec *r = dl_rec(i);
        if (r->type == DL_FREED) {
            freed++;
            continue;
        }
        if (r->flags & DL_HEAD) {
            // In a head, off is a store offset, so the type byte found there must agree, and no
            // two heads may share one offset.
            ASSERT_EQ(ent_type_at(r->off), r->type) << i;
            ASSERT_EQ(heads.count(r->off), 0u) << i;
            heads[r->off] = (int32_t)i;
            ASSERT_EQ(ent_offset((int32_t)i, 0, nullptr), r->off);
            continue;
        }
        /* a continuation (not an arc's second record) names its head */
        const disp_rec *p = dl_rec(i - 1);
        // An arc's second record has the centre's x as a float where others keep off. For the arcs
        // made here that is 1.0f, or 0x3F800000 read as an integer, which is no head index.
        if (dl_is_arc_first(p))
            continue;
        // Here off is the display index of the head, so compaction has to rewrite it when the
        // records move. The head must come earlier and its extent must reach past i.
        ASSERT_LT(r->off, i) << i;
        const disp_rec *h = dl_rec(r->off);
        ASSERT_TRUE(h->flags & DL_HEAD) << i;
        ASSERT_EQ(dl_entity_end((int32_t)r->off) > i, true) << i;
        ASSERT_EQ(ent_head_rec((int32_t)i), h) << i;
    }
    ASSERT_EQ(freed, dl_freed());

    for (const auto &[off, e] : model) {
        auto it = heads.find(off);
        // Checked both ways: a live entity needs a head, and a freed one must have none left.
        ASSERT_EQ(it != heads.end(), e.live == 1) << off;
        if (e.live) {
            ASSERT_EQ(dl_entity_end(it->second) - (uint32_t)it->second, e.records) << off;
        }
        if (ent_index_is_type(e.type)) {
            int32_t h;
            int r = ent_index_find(off, &h);
            // A freed entity must not be found, even if its marked entry is still in the index.
            ASSERT_EQ(r == 0, e.live == 1) << off;
            if (e.live) {
                ASSERT_EQ(h, it->second);
            }
        }
    }
    /* the index: sorted unique keys, unmarked entries name live heads */
    uint32_t prev = 0;
    // Keys are store offsets from 94 up, so starting prev at 0 lets the first entry pass; the
    // strict comparison then rejects duplicates as well as disorder.
    for (uint32_t i = 0; i < ent_index_count(); i++) {
        ent_index_entry e;
        ent_index_entry_get(i, &e);
        const uint32_t key = e.key;
        const int32_t handle = e.handle;
        ASSERT_GT(key, prev);
        prev = key;
        ASSERT_TRUE(model.count(key));
        if (!(e.flags & ENT_INDEX_MARKED)) {
            ASSERT_EQ(heads.count(key), 1u);
            ASSERT_EQ(handle, heads[key]);
        } else {
            ASSERT_EQ(handle, -1);
        }
    }
}

TEST_F(Store, RandomCreateFreeCompact)
{
    // Fixed seeds make a failing sequence repeatable. SetUp runs once for the whole test, so each
    // seed has to clear the design itself.
    for (uint32_t seed = 1; seed <= 20; seed++) {
        SCOPED_TRACE(seed);
        fresh_design();
        std::mt19937 rng(seed);
        std::map<uint32_t, model_ent> model;
        for (int step = 0; step < 600; step++) {
            // Of ten values, six create, three free and one compacts, so the design tends to grow
            // while gaps keep appearing in it.
            int op = (int)(rng() % 10);
            if (op < 6) {
                // Read before creating, since the new record starts at the current end; afterwards
                // the end lies behind it.
                uint32_t off = db_end();
                int32_t h = -1;
                uint8_t type = 0;
                switch (rng() % 5) {
                case 0: {
                    vec3 p = {(double)(rng() % 100), 1, 2};
                    h = ent_new_point(&p);
                    type = ENT_POINT;
                    break;
                }
                case 1: {
                    vec3 a = {0, 0, 0}, b = {1, (double)(rng() % 9), 0};
                    h = ent_new_line(&a, &b);
                    type = ENT_LINE;
                    break;
                }
                case 2: {
                    arc_rec a{{1, 1, 0}, {0, 0, 1}, {1, 0, 0}, 1.0 + rng() % 3, 1.0};
                    h = ent_new_arc(&a);
                    type = ENT_ARC;
                    break;
                }
                case 3: {
                    std::vector<vec3> pts(2 + rng() % 6);
                    for (size_t i = 0; i < pts.size(); i++)
                        pts[i] = {(double)i, (double)(rng() % 5), 0};
                    h = ent_new_polyline(pts, 2);
                    type = ENT_POINT_LIST;
                    break;
                }
                default:
                    h = make_spline(2 + rng() % 5);
                    type = ENT_SPLINE;
                    break;
                }
                ASSERT_GE(h, 0);
                // The count is taken from the list at creation, for example 1 for a point, 2 for
                // an arc and 4 for a spline of four nodes, and must not change later.
                model[off] = {type, dl_entity_end(h) - (uint32_t)h, 1};
            } else if (op < 9) {
                /* free a random live entity */
                std::vector<uint32_t> live;
                for (const auto &[off, e] : model)
                    if (e.live)
                        live.push_back(off);
                if (live.empty())
                    continue;
                uint32_t off = live[rng() % live.size()];
                int32_t h = -1;
                // Handles are not kept in the model because compaction changes them, so the head
                // is searched for by its offset.
                for (uint32_t i = 0; i < dl_count(); i++)
                    if ((dl_rec(i)->flags & DL_HEAD) && dl_rec(i)->type && dl_rec(i)->off == off)
                        h = (int32_t)i;
                ASSERT_GE(h, 0);
                free_entity(h);
                model[off].live = 0;
            } else if (rng() % 2) {
                // This way goes through the event dispatcher; the checks below must hold whether
                // or not any records move.
                event e{};
                e.type = EVT_MAIN_MENU;
                evt_dispatch(&e);
            } else {
                /* compaction as the bulk commands run it, whatever the count */
                dl_compact();
            }
            check(model);
            // A failed ASSERT inside check returns only from check, so without this test the loop
            // would carry on with a broken list.
            if (HasFatalFailure())
                return;
        }
    }
}
