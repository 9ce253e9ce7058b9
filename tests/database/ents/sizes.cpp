/*
** sizes.cpp -- record sizes by type and counts, written by hand byte for
** byte; damaged records (bad type, zero or odd length, a length or trailer
** running past the end, more group members than slots) never make a walk
** stall or read outside the store.
*/
#include "fixture.h"

#include "platform/plat.h"

/* A record of the given type with counts at data offset 0 and the rest
** zero, padded to the size the layout table gives. */
static std::vector<uint8_t> sized(uint8_t type, uint8_t flags, std::vector<uint16_t> counts,
                                  uint32_t size)
{
    std::vector<uint8_t> b = raw_header(type, flags, 0, 0, 0);
    for (uint16_t c : counts)
        raw_u16(b, c);
    b.resize(size, 0);
    return b;
}

TEST_F(Store, RecordSizesByType)
{
    struct {
        int n;
        uint8_t type;
        std::vector<uint16_t> counts;
        uint32_t want;
    } cases[] = {
        {1, 1, {}, 32},
        {2, 2, {}, 56},
        {3, 3, {0}, 10},
        {4, 3, {5}, 10 + 24 * 5},
        {5, 4, {2, 3}, 12 + 24 * 6},
        {6, 5, {2, 3}, 88 + 112 * 6},
        {7, 6, {}, 42},
        {8, 7, {}, 96},
        {9, 8, {3}, 52 + 56 * 3},
        {10, 9, {}, 240},
        {11, 11, {2, 5}, 16 + 8 * 5},
        {12, 12, {4, 6}, 44 + 8 * (4 + 30)},
        {13, 13, {3, 2, 4, 5}, 68 + 8 * (3 + 4) + 8 * (2 + 5) + 32 * 20},
        {14, 15, {}, 56},
        {15, 16, {}, 332},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        uint32_t off = put_raw(sized(c.type, 0, c.counts, c.want));
        EXPECT_EQ(ent_size_at(off, db_end()), c.want);
        EXPECT_EQ(ent_rec_size(off), c.want);
        EXPECT_EQ(c.want % 2, 0u);
        EXPECT_TRUE(dbl_msgs.empty());
    }
}

TEST_F(Store, NoteDraftingAndBlobLengths)
{
    struct {
        int n;
        uint8_t type;
        uint32_t at;        /* where the length field lies in the record */
        uint32_t value;     /* L, D or R */
        uint32_t want;
    } cases[] = {
        {1, 14, 8 + 158, 5, 268 + 5 + 1},     /* odd text: one pad byte */
        {2, 14, 8 + 158, 6, 268 + 6},         /* even text: none */
        {3, 14, 8 + 158, 0, 268},
        {4, 17, 8 + 88, 280, 288},
        {5, 17, 8 + 88, 301, 8 + 302},        /* rounded up to even */
        {6, 18, 8, 12, 12},
        {7, 18, 8, 100, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        std::vector<uint8_t> b = raw_header(c.type, 0, 0, 0, 0);
        b.resize(c.want, 0);
        if (c.type == 18) {
            for (int i = 0; i < 4; i++)
                b[c.at + i] = (uint8_t)(c.value >> (8 * i));
        } else {
            b[c.at] = (uint8_t)c.value;
            b[c.at + 1] = (uint8_t)(c.value >> 8);
        }
        uint32_t off = put_raw(b);
        EXPECT_EQ(ent_rec_size(off), c.want);
    }
}

TEST_F(Store, CurveLinkTrailerSizes)
{
    struct {
        int n;
        uint8_t type;
        std::vector<uint16_t> counts;
        uint32_t body;
        uint16_t entries;
        uint8_t code_hi;    /* trailer byte 27 */
        uint32_t want;
    } cases[] = {
        {1, 8, {2}, 52 + 112, 3, 0, 52 + 112 + 44 + 3 * 16},
        {2, 8, {2}, 52 + 112, 3, 16, 52 + 112 + 44 + 3 * 20},
        {3, 12, {3, 4}, 44 + 8 * 23, 0, 0, 44 + 8 * 23 + 44},
        {4, 12, {3, 4}, 44 + 8 * 23, 2, 16, 44 + 8 * 23 + 44 + 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        std::vector<uint8_t> b = sized(c.type, ENT_HAS_LINK, c.counts, c.body);
        std::vector<uint8_t> t(44, 0);
        t[0] = (uint8_t)c.entries;
        t[27] = c.code_hi;
        b.insert(b.end(), t.begin(), t.end());
        b.resize(c.want, 0);
        uint32_t off = put_raw(b);
        EXPECT_EQ(ent_rec_size(off), c.want);
        EXPECT_EQ(ent_curve_link(off), off + c.body);
    }
}

/* Damaged records: each is alone in the store, with `tail` more bytes of
** store behind it. ent_size_at refuses them; ent_rec_size shows 179 and
** counts the rest of the store as the record. */
TEST_F(Store, DamagedRecordsEndTheWalk)
{
    struct {
        int n;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {1, sized(0, 0, {}, 32)},
        {2, sized(10, 0, {}, 32)},
        {3, sized(19, 0, {}, 32)},
        {4, sized(18, 0, {0, 0}, 16)},              /* blob of length 0 */
        {5, sized(18, 0, {11, 0}, 16)},             /* odd length */
        {6, sized(18, 0, {6, 0}, 16)},              /* shorter than its own head */
        {7, sized(18, 0, {400, 0}, 16)},            /* past the store end */
        {8, sized(3, 0, {1000}, 40)},               /* points past the end */
        {9, sized(11, 0, {6, 5}, 56)},              /* more members than slots */
        {10, sized(8, ENT_HAS_LINK, {1}, 108)},     /* trailer past the end */
        {11, sized(17, 0, {}, 288)},                /* D of 0: shorter than the body */
        {12, sized(1, 0, {}, 8)},                   /* a point cut short */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        uint32_t off = put_raw(c.bytes);
        uint32_t end = db_end();
        EXPECT_EQ(ent_size_at(off, end), 0u);
        EXPECT_EQ(ent_rec_size(off), end - off);
        EXPECT_EQ(dbl_count('e', 179), 1);

        /* a walk over the store ends, and a build outside a load is refused */
        uint32_t steps = 0;
        for (uint32_t o = 94; o < db_end() && steps < 10; o += ent_rec_size(o))
            steps++;
        EXPECT_EQ(steps, 1u);
        dbl_msgs.clear();
        EXPECT_EQ(dl_build(off, DL_ONE, 0), -1);
        EXPECT_EQ(dbl_count('e', 192), 1);
        EXPECT_EQ(dl_count(), 0u);
    }
}

TEST_F(Store, LoadCutsTheDesignAtABadRecord)
{
    vec3 p = {1, 1, 1};
    ASSERT_EQ(ent_new_point(&p), 0);
    uint32_t bad = put_raw(sized(18, 0, {0, 0}, 16));
    uint32_t after = put_raw(sized(1, 0, {}, 32));
    (void)after;
    dbl_msgs.clear();
    uint32_t t0 = plat_tick_ms();
    EXPECT_EQ(dl_build(bad, DL_LOAD, 0), 1);
    uint32_t waited = plat_tick_ms() - t0;
    EXPECT_EQ(db_end(), bad);
    EXPECT_EQ(dbl_count('s', 191), 1);
    EXPECT_GE(waited, 3000u);     /* the popup stays three seconds */
    EXPECT_LT(waited, 3100u);
    EXPECT_EQ(dl_count(), 1u);
}

/* Size queries are arithmetic: no display record, no index entry, no
** builder of another subsystem is involved. */
TEST_F(Store, SizeQueriesHaveNoSideEffects)
{
    uint32_t gs = put_raw(sized(5, 0, {2, 2}, 88 + 112 * 4));
    uint32_t ns = put_raw(sized(13, 0, {2, 2, 2, 2}, 68 + 32 + 32 + 128));
    uint32_t sp = put_raw(sized(8, 0, {2}, 52 + 112));
    for (uint32_t o : {gs, ns, sp})
        EXPECT_GT(ent_rec_size(o), 0u);
    EXPECT_EQ(ent_index_count(), 0u);
    EXPECT_EQ(dl_count(), 0u);
    EXPECT_EQ(dbl_surface_builds, 0);
    /* a hidden level gets its records sized and indexed, never built */
    level_flags[0] = 2;
    EXPECT_EQ(dl_build(gs, 0, 0), 0);
    EXPECT_EQ(dbl_surface_builds, 0);
    EXPECT_EQ(ent_index_count(), 3u);
    EXPECT_EQ(dl_count(), 0u);
}
