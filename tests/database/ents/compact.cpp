/*
** compact.cpp -- freeing display records, compaction at the 100th freed
** record, and the record-offset index: truncation, refused keys, stale
** handles and a capacity sized from the store.
*/
#include "fixture.h"

#include "framework/evt.h"

static void main_menu()
{
    event e{};
    e.type = EVT_MAIN_MENU;
    evt_dispatch(&e);
}

TEST_F(Store, CompactionWaitsForTheHundredthFreedRecord)
{
    struct {
        int n;
        int freed;          /* lines freed in the middle */
        int compacts;
    } cases[] = {{1, 99, 0}, {2, 100, 1}, {3, 150, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        /* 300 lines, then a spline behind them (indexed) */
        for (int i = 0; i < 300; i++) {
            vec3 a = {(double)i, 0, 0}, b = {(double)i, 1, 0};
            ASSERT_EQ(ent_new_line(&a, &b), i);
        }
        int32_t sp = make_spline(3);
        ASSERT_EQ(sp, 300);
        uint32_t sp_off = dl_rec(300)->off;
        for (int i = 0; i < c.freed; i++)
            free_entity(i * 2);
        EXPECT_EQ(dl_freed(), (uint32_t)c.freed);
        main_menu();
        int32_t h;
        ASSERT_EQ(ent_index_find(sp_off, &h), 0);
        if (c.compacts) {
            EXPECT_EQ(dl_count(), 303u - c.freed);
            EXPECT_EQ(h, 300 - c.freed);
            EXPECT_EQ(dl_freed(), 0u);
            /* the survivors keep their order and their records */
            EXPECT_EQ(dl_rec(0)->off, 94u + 56);
            EXPECT_EQ(dl_rec(1)->off, 94u + 3 * 56);
            EXPECT_EQ(dl_rec(h + 1)->off, (uint32_t)h);
        } else {
            EXPECT_EQ(dl_count(), 303u);
            EXPECT_EQ(h, 300);
            EXPECT_EQ(dl_freed(), 99u);
            EXPECT_EQ(dl_rec(0)->type, 0);
        }
    }
}

TEST_F(Store, FreeingTheLastEntityShortensAtOnce)
{
    vec3 a = {0, 0, 0}, b = {1, 0, 0};
    ent_new_line(&a, &b);
    arc_rec arc{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1.0, 1.0};
    int32_t h = ent_new_arc(&arc);
    ASSERT_EQ(dl_count(), 3u);
    free_entity(h);
    EXPECT_EQ(dl_count(), 1u);
    EXPECT_EQ(dl_freed(), 0u);
    /* the next entity reuses the handle */
    EXPECT_EQ(ent_new_line(&a, &b), 1);
    /* freeing one in the middle only frees */
    free_entity(0);
    EXPECT_EQ(dl_count(), 2u);
    EXPECT_EQ(dl_freed(), 1u);
    EXPECT_EQ(dl_rec(0)->type, 0);
}

TEST_F(Store, CompactionKeepsArcCentresAndLinks)
{
    std::vector<int32_t> arcs;
    for (int i = 0; i < 120; i++) {
        vec3 a = {0, 0, 0}, b = {1, 0, 0};
        ent_new_line(&a, &b);
    }
    for (int i = 0; i < 5; i++) {
        arc_rec arc{{(double)i, 7, 0}, {0, 0, 1}, {1, 0, 0}, 1.0, 2.0};
        arcs.push_back(ent_new_arc(&arc));
    }
    const vec3 pts[5] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    int32_t pl = ent_new_polyline(pts, 1);
    for (int i = 0; i < 100; i++)
        free_entity(i);
    dl_compact();
    EXPECT_EQ(dl_count(), 20u + 10 + 3);
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        uint32_t h = (uint32_t)arcs[i] - 100;
        vec3f c;
        float r;
        dl_arc_second_get(dl_rec(h + 1), &c, &r, nullptr, nullptr);
        EXPECT_EQ(c.x, (float)i);
        EXPECT_EQ(c.y, 7.0f);
        EXPECT_EQ(r, 2.0f);
    }
    uint32_t ph = (uint32_t)pl - 100;
    EXPECT_EQ(dl_rec(ph + 1)->off, ph);
    EXPECT_EQ(dl_rec(ph + 2)->type, 32);
    EXPECT_EQ(dl_rec(ph + 2)->off, ph);
    EXPECT_EQ(ent_offset((int32_t)ph + 2, 0, nullptr), dl_rec(ph)->off);
}

TEST_F(Store, IndexTruncationAndRefusedKeys)
{
    int32_t a = make_spline(2);
    int32_t b = make_spline(2);
    int32_t c = make_spline(2);
    ASSERT_EQ(ent_index_count(), 3u);
    uint32_t ob = dl_rec((uint32_t)b)->off, oc = dl_rec((uint32_t)c)->off;
    (void)a;

    /* truncation at a key: later entries go, that one is marked, the
       largest key becomes offset - 4 */
    EXPECT_EQ(ent_index_truncate(ob), 0);
    EXPECT_EQ(ent_index_count(), 1u);
    EXPECT_EQ(ent_index_largest(), ob - 4);
    int32_t h;
    EXPECT_EQ(ent_index_find(ob, &h), -1);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(ent_index_find(oc, &h), -1);

    /* truncation beyond the largest key changes nothing */
    EXPECT_EQ(ent_index_truncate(ob + 1000), 0);
    EXPECT_EQ(ent_index_count(), 1u);

    struct {
        int n;
        uint32_t key;
        int check;
        int result;
        int msg;
    } cases[] = {
        {1, ob - 10, 1, -1, 1101},      /* not above the largest */
        {2, ob - 4, 1, -1, 1101},
        {3, ob - 10, 0, -1, 1102},      /* below the largest, unchecked */
        {4, 94, 1, -1, 0},              /* already present: left alone */
        {5, ob, 1, 0, 0},
        {6, oc, 0, 0, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        dbl_msgs.clear();
        EXPECT_EQ(ent_index_add(k.key, ENT_SPLINE, 128, -1, k.check), k.result);
        if (k.msg) {
            ASSERT_EQ(dbl_msgs.size(), 1u);
            EXPECT_EQ(dbl_msgs[0].kind, 'f');
            EXPECT_EQ(dbl_msgs[0].n, k.msg);
            EXPECT_EQ(dbl_msgs[0].row, 12);
            EXPECT_EQ(dbl_msgs[0].col, 35);
            EXPECT_EQ(dbl_msgs[0].ms, 500);
        } else {
            EXPECT_TRUE(dbl_msgs.empty());
        }
    }
    /* other types are never indexed */
    EXPECT_EQ(ent_index_add(oc + 100, ENT_LINE, 0, 5, 1), -1);
    EXPECT_EQ(ent_index_count(), 3u);
}

TEST_F(Store, IndexLookupsOfStaleHandles)
{
    int32_t s = make_spline(3);
    uint32_t off = dl_rec((uint32_t)s)->off;
    vec3 a = {0, 0, 0}, b = {1, 0, 0};
    int32_t line = ent_new_line(&a, &b);
    int32_t h;
    ASSERT_EQ(ent_index_find(off, &h), 0);
    EXPECT_EQ(h, s);

    /* a handle past the count */
    ent_index_set(off, ENT_SPLINE, 5000);
    EXPECT_EQ(ent_index_find(off, &h), -1);
    EXPECT_EQ(dbl_count('f', 749), 1);
    /* a head of another type */
    ent_index_set(off, ENT_SPLINE, line);
    EXPECT_EQ(ent_index_find(off, &h), -1);
    EXPECT_EQ(dbl_count('f', 750), 1);
    /* marked: no message */
    dbl_msgs.clear();
    ent_index_drop(off, ENT_SPLINE, -1);
    EXPECT_EQ(ent_index_find(off, &h), -1);
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(dbl_msgs.empty());
    /* a key that was never indexed */
    EXPECT_EQ(ent_index_find(off + 2, &h), -1);
}

/* More than 65536 indexed records fit: the index is sized from the store. */
TEST_F(Store, IndexHoldsMoreThan65536Entries)
{
    std::vector<uint8_t> rec = raw_header(ENT_SPLINE, 0, 0, 0, 0);
    rec.resize(52, 0);
    const uint32_t n = 70000;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t off = put_raw(rec);
        ASSERT_EQ(ent_index_add(off, ENT_SPLINE, 128, -1, 1), 0) << i;
    }
    EXPECT_EQ(ent_index_count(), n);
    EXPECT_TRUE(dbl_msgs.empty());
    int32_t h;
    EXPECT_EQ(ent_index_find(94 + 52 * 69999, &h), -1);   /* found, marked */
    ent_index_entry e;
    ASSERT_EQ(ent_index_entry_get(69999, &e), 0);
    uint32_t key = e.key;
    EXPECT_EQ(key, 94u + 52 * 69999);
}
