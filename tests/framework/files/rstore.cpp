/*
** Record stores: the five-slot window cache of a file store (write-back on
** eviction, read after write, counts with dirty slots), memory stores over
** paged arrays, and the hooks.
*/
#include "framework/rstore.h"

#include <gtest/gtest.h>

#include <cstring>

#include "files_fixture.h"
#include "framework/mem.h"
#include "framework/parr.h"

namespace {

// The tests give id the record's own index, so a record read from the wrong place shows itself; a
// and x are changed to make writes visible.
struct rec24 {
    uint32_t id;
    uint32_t a;
    double   x, y;
};
// Records are copied to and from files as raw bytes, and the tests work out offsets by hand:
// record 1 starts at byte 24, record 500 at byte 12000.
static_assert(sizeof(rec24) == 24);

class Rstore : public TmpDir {
protected:
    // One store per test, zeroed at the start; a test may open it again after closing it.
    rstore s{};

    /* A file of n records with id = index. */
    void make_file(const char *name, uint32_t n)
    {
        std::string bytes;
        for (uint32_t i = 0; i < n; i++) {
            rec24 r{i, 0, i * 1.5, 0};
            bytes.append((const char *)&r, sizeof r);
        }
        write(dir / name, bytes);
    }

    /* Record i as the file holds it now, read by a second reader. */
    rec24 on_disk(const char *name, uint32_t i)
    {
        // Reads the file afresh and not through the store, so changes still held in a slot do not
        // show.
        std::string b = read(dir / name);
        rec24 r{};
        // A record not wholly in the file comes back as zeros. With 10 records the file has 240
        // bytes, and record 10 would need 264.
        if ((i + 1) * sizeof r <= b.size())
            memcpy(&r, b.data() + i * sizeof r, sizeof r);
        return r;
    }
};

TEST_F(Rstore, SixthAccessEvictsTheFirstSlotAfterWritingItBack)
{
    make_file("s.dat", 10);
    ASSERT_EQ(rstore_open_rw(&s, 0, "s.dat"), 0);
    EXPECT_EQ(s.flags, 14u);
    rstore_set_record_size(&s, sizeof(rec24));
    // Asking for write access is enough to have the slot written back later; the change is made
    // through the pointer with no further call.
    auto *r0 = (rec24 *)rstore_get_rw(&s, 0);
    ASSERT_NE(r0, nullptr);
    r0->a = 77;
    // Records 1 to 4 take the other four slots, so nothing has to be evicted yet.
    for (uint32_t i = 1; i <= 4; i++) {
        auto *r = (const rec24 *)rstore_get(&s, i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->id, i);
    }
    EXPECT_EQ(on_disk("s.dat", 0).a, 0u);       // still only in the cache
    auto *r5 = (const rec24 *)rstore_get(&s, 5);
    EXPECT_EQ(r5->id, 5u);
    // From here on r0 points at record 5 and serves only as an address to compare.
    EXPECT_EQ((const void *)r5, (const void *)r0);   // the first slot's buffer, reused
    EXPECT_EQ(on_disk("s.dat", 0).a, 77u);      // written back before reuse
    EXPECT_EQ(rstore_close(&s), 0);
    EXPECT_EQ(s.flags, 0u);
}

TEST_F(Rstore, WritesAreSeenByLaterAccesses)
{
    make_file("s.dat", 10);
    ASSERT_EQ(rstore_open_rw(&s, 0, "s.dat"), 0);
    rstore_set_record_size(&s, sizeof(rec24));

    auto *w1 = (rec24 *)rstore_get_rw(&s, 3);
    w1->a = 1;
    auto *w2 = (rec24 *)rstore_get_rw(&s, 3);
    EXPECT_EQ(w2, w1);                          // the same buffer, changes kept
    EXPECT_EQ(w2->a, 1u);
    auto *r = (const rec24 *)rstore_get(&s, 3);
    EXPECT_EQ(r->a, 1u);                        // read after write

    // two clean copies of one record: a later write must not pick the stale one
    rstore_get(&s, 7);
    rstore_get(&s, 7);
    auto *w = (rec24 *)rstore_get_rw(&s, 7);
    w->a = 10;
    EXPECT_EQ(((const rec24 *)rstore_get(&s, 7))->a, 10u);
    w = (rec24 *)rstore_get_rw(&s, 7);
    EXPECT_EQ(w->a, 10u);
    w->x = -2.0;
    // Writes back every changed slot while the store stays open, including record 3 from the first
    // half of the test.
    EXPECT_EQ(rstore_flush(&s), 0);
    EXPECT_EQ(on_disk("s.dat", 7).a, 10u);
    EXPECT_EQ(on_disk("s.dat", 7).x, -2.0);
    EXPECT_EQ(on_disk("s.dat", 3).a, 1u);
    EXPECT_EQ(rstore_close(&s), 0);
}

TEST_F(Rstore, CountAndSizeWriteBackFirst)
{
    make_file("s.dat", 10);
    ASSERT_EQ(rstore_open_rw(&s, 0, "s.dat"), 0);
    EXPECT_EQ(rstore_count(&s), 0u);            // no record size yet
    rstore_set_record_size(&s, sizeof(rec24));
    ((rec24 *)rstore_get_rw(&s, 2))->a = 22;
    ((rec24 *)rstore_get_rw(&s, 9))->a = 99;
    ((rec24 *)rstore_get_rw(&s, 10))->id = 10;  // appends a record
    // The appended record exists only in a slot until the count writes it back; the file alone
    // would still give 10.
    EXPECT_EQ(rstore_count(&s), 11u);
    EXPECT_EQ(rstore_size(&s), 11u * sizeof(rec24));
    // Checked before the close, so it was the count and size calls that wrote these records.
    EXPECT_EQ(on_disk("s.dat", 2).a, 22u);
    EXPECT_EQ(on_disk("s.dat", 9).a, 99u);
    EXPECT_EQ(on_disk("s.dat", 10).id, 10u);
    EXPECT_EQ(rstore_close(&s), 0);
}

TEST_F(Rstore, SlotBuffersOutliveTheCommand)
{
    make_file("s.dat", 10);
    ASSERT_EQ(rstore_open_rw(&s, 0, "s.dat"), 0);
    rstore_set_record_size(&s, sizeof(rec24));
    ((rec24 *)rstore_get_rw(&s, 1))->a = 5;
    // Slot buffers taken from the main pool would be gone after this, and the next access would
    // use freed memory.
    mem_renew_main_pool();                      // the command that opened it ends
    ((rec24 *)rstore_get_rw(&s, 1))->a += 1;
    // Seven further records for five slots, so record 1 is evicted and written back on the way.
    for (uint32_t i = 2; i < 9; i++)
        rstore_get(&s, i);
    EXPECT_EQ(rstore_close(&s), 0);
    EXPECT_EQ(on_disk("s.dat", 1).a, 6u);
}

TEST_F(Rstore, OpenModes)
{
    EXPECT_EQ(rstore_open_ro(&s, 0, "missing.dat"), -1);
    ASSERT_EQ(rstore_open_rw(&s, RSTORE_OPT_DELETE, "new.dat"), 0);   // created
    EXPECT_EQ(s.flags, 46u);
    rstore_set_record_size(&s, 8);
    // Record 2 covers bytes 16 to 23 of an empty file. Records 0 and 1 become the hole, and 24
    // bytes at 8 each make the count 3.
    memcpy(rstore_get_rw(&s, 2), "abcdefgh", 8);
    EXPECT_EQ(memcmp(rstore_get(&s, 0), "\0\0\0\0\0\0\0\0", 8), 0);   // a hole reads as zeros
    EXPECT_EQ(rstore_count(&s), 3u);
    EXPECT_EQ(rstore_close(&s), 0);
    // The delete option takes effect at the close.
    EXPECT_FALSE(std::filesystem::exists(dir / "new.dat"));

    make_file("ro.dat", 2);
    ASSERT_EQ(rstore_open_ro(&s, 0, "ro.dat"), 0);
    EXPECT_EQ(s.flags, 6u);
    EXPECT_EQ(rstore_get_rw(&s, 0), nullptr);
    EXPECT_EQ(rstore_put_bytes(&s, 0, 4), nullptr);
    EXPECT_NE(rstore_get_bytes(&s, 24, 4), nullptr);
    // The offset is in bytes: 24 is the start of record 1, whose first field is its id.
    EXPECT_EQ(*(const uint32_t *)rstore_get_bytes(&s, 24, 4), 1u);
    EXPECT_EQ(rstore_close(&s), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "ro.dat"));

    EXPECT_EQ(rstore_open_ro(nullptr, 0, "ro.dat"), -1);
    EXPECT_EQ(rstore_get(nullptr, 0), nullptr);
    EXPECT_EQ(rstore_close(nullptr), -1);
}

// The hooks are plain functions, so what they were called with is kept here for the test to read.
uint32_t seen_user, seen_index;
int hook_notify(uint32_t user, uint32_t index) { seen_user = user; seen_index = index; return 3; }
uint32_t hook_count(uint32_t user) { return user * 2; }
int hook_pos(uint32_t) { return 12; }

TEST_F(Rstore, MemoryStoreAndHooks)
{
    parr a{};
    ASSERT_EQ(parr_create(&a, 1000, 64, sizeof(rec24), PARR_ELEMS, 0), 0);
    ASSERT_EQ(rstore_attach_parr(&s, &a), 0);
    EXPECT_EQ(s.flags, 13u);
    rstore_set_record_size(&s, sizeof(rec24));
    auto *w = (rec24 *)rstore_get_rw(&s, 500);
    // A memory store has no slots in between: the pointer leads straight into the array, at 500 *
    // 24 = 12000 bytes.
    ASSERT_EQ((uint8_t *)w, a.base + 500 * sizeof(rec24));
    w->id = 500;
    EXPECT_EQ(((const rec24 *)rstore_get(&s, 500))->id, 500u);
    EXPECT_EQ(rstore_get_bytes(&s, 12000, 4), (const void *)(a.base + 12000));
    EXPECT_NE(rstore_put_bytes(&s, 23000, 100), nullptr);

    // The store cannot tell how many elements of the array are in use, so without hooks the count
    // and position are 0 and the other calls fail.
    EXPECT_EQ(rstore_count(&s), 0u);
    EXPECT_EQ(rstore_notify(&s, 4), -1);
    EXPECT_EQ(rstore_set_count(&s, 4), -1);
    EXPECT_EQ(rstore_rewind(&s), -1);
    EXPECT_EQ(rstore_pos(&s), 0);
    // This value is handed to each hook as its first argument, which is why hook_count answers 21
    // * 2 = 42 below.
    rstore_set_user(&s, 21);
    rstore_set_notify_hook(&s, hook_notify);
    rstore_set_count_get_hook(&s, hook_count);
    rstore_set_pos_hook(&s, hook_pos);
    EXPECT_EQ(rstore_notify(&s, 4), 3);
    EXPECT_EQ(seen_user, 21u);
    EXPECT_EQ(seen_index, 4u);
    EXPECT_EQ(rstore_count(&s), 42u);
    EXPECT_EQ(rstore_pos(&s), 12);

    EXPECT_EQ(rstore_close(&s), 0);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(rstore_notify(&s, 4), -1);        // hooks cleared
    // Closing only detaches the array, so its owner still has to free it.
    EXPECT_EQ(a.flags, PARR_LIVE);              // the array is not the store's
    EXPECT_EQ(parr_free(&a), 0);
}

}  // namespace
