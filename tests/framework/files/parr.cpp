/*
** Paged arrays: page sizes, commits on first touch, temporaries freed by
** the reset events, and clean refusals.
*/
#include "framework/parr.h"

#include <gtest/gtest.h>

#include <vector>

#include "files_fixture.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "platform/plat.h"
#include "platform/plat_vm.h"

namespace {

/* 0: no reset hook; 2: hooked on events 32 and 3. */
int parr_hooks() { return hook_find(EVT_MAIN_MENU, parr_on_reset) + hook_find(EVT_EXIT, parr_on_reset); }

void dispatch(uint32_t type)
{
    event e = {type, {0, 0, 0, 0, 0, 0}};
    evt_dispatch(&e);
}

struct ParrTest : Captured {
    /* Every test frees its own arrays: the records live on its stack. */
    void TearDown() override
    {
        EXPECT_EQ(parr_hooks(), 0) << "reset hook left registered";
        Captured::TearDown();
    }
};

bool committed(const parr &a, uint32_t page) { return a.pages[page] & PARR_PAGE_COMMITTED; }

TEST_F(ParrTest, PageSizeAndCount)
{
    struct { int n; uint32_t count, hint, elem, kind, page_size, pages, stride; } cases[] = {
        {1, 1000, 1024, 24, PARR_ELEMS, 32768, 1, 24},   // smallest power of two >= 24000
        {2, 65536, 65536, 1, PARR_BYTES, 65536, 2, 1},   // exact multiple: one page more
        {3, 100, 10, 8, PARR_ELEMS, 128, 7, 8},
        {4, 10, 100, 3, PARR_ELEMS, 32, 1, 3},           // the count limits the page
        {5, 0, 16, 4, PARR_ELEMS, 4, 1, 4},              // empty array still has its page 0
        {6, 1, 1, 1, PARR_BYTES, 2, 1, 1},               // pages are at least 2 bytes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        parr a{};
        ASSERT_EQ(parr_create(&a, c.count, c.hint, c.elem, c.kind, 0), 0);
        EXPECT_EQ(a.page_size, c.page_size);
        EXPECT_EQ(1u << a.page_shift, a.page_size);
        EXPECT_EQ(a.page_count, c.pages);
        EXPECT_EQ(a.stride, c.stride);
        EXPECT_EQ(a.flags, PARR_LIVE);
        EXPECT_TRUE(committed(a, 0));
        EXPECT_EQ(parr_last_error, 0u);
        EXPECT_EQ(parr_free(&a), 0);
        EXPECT_EQ(a.flags, 0u);
        EXPECT_EQ(a.page_count, 0u);
    }
}

TEST_F(ParrTest, CommitsOnFirstTouchOnly)
{
    parr a{};
    ASSERT_EQ(parr_create(&a, 1000, 5, 24, PARR_ELEMS, 0), 0);    // 128-byte pages
    ASSERT_EQ(a.page_size, 128u);
    EXPECT_FALSE(committed(a, 1));

    // element 5 covers bytes 120..143: both pages are committed
    auto *e = (uint8_t *)parr_elem(&a, 5);
    ASSERT_EQ(e, a.base + 120);
    EXPECT_TRUE(committed(a, 1));
    EXPECT_FALSE(committed(a, 2));
    memset(e, 7, 24);

    // length 0 still commits the page of the offset
    ASSERT_NE(parr_at(&a, 128 * 9 + 3, 0), nullptr);
    EXPECT_TRUE(committed(a, 9));
    EXPECT_FALSE(committed(a, 8));
    EXPECT_FALSE(committed(a, 10));

    // a range over three pages commits all three
    ASSERT_EQ(parr_at(&a, 128 * 20 + 100, 200), a.base + 128 * 20 + 100);
    for (uint32_t p : {20u, 21u, 22u})
        EXPECT_TRUE(committed(a, p)) << p;
    EXPECT_FALSE(committed(a, 23));

    // addressing without commit
    EXPECT_EQ(parr_addr(&a, 4000), a.base + 4000);
    EXPECT_FALSE(committed(a, 4000 / 128));
    EXPECT_EQ(parr_free(&a), 0);
}

TEST_F(ParrTest, ElementsKeepTheirAddressAndValues)
{
    parr a{};
    const uint32_t n = 200000;
    ASSERT_EQ(parr_create(&a, n, 512, sizeof(double) * 3, PARR_ELEMS, 0), 0);
    uint8_t *base = a.base;
    for (uint32_t i = 0; i < n; i += 7) {
        auto *d = (double *)parr_elem(&a, i);
        ASSERT_NE(d, nullptr);
        d[0] = i;
        d[2] = -double(i);
    }
    EXPECT_EQ(a.base, base);
    for (uint32_t i = 0; i < n; i += 7) {
        auto *d = (double *)parr_elem(&a, i);
        ASSERT_EQ(d, (double *)(base + (size_t)i * 24));
        ASSERT_EQ(d[0], i);
        ASSERT_EQ(d[2], -double(i));
    }
    EXPECT_EQ(parr_free(&a), 0);
}

TEST_F(ParrTest, IndexPastTheReservationIsShownAndRefused)
{
    parr a{};
    ASSERT_EQ(parr_create(&a, 100, 100, 4, PARR_ELEMS, 0), 0);   // one page of 512
    // shown as an error that returns to the main menu: event 32 runs
    static int renewals;
    renewals = 0;
    hook_fn seen = [](event *) { renewals++; return 0; };
    ASSERT_EQ(hook_add(EVT_MAIN_MENU, 0, seen), 0);
    ASSERT_EQ(plat_script_text("wait 10\nkey 27\n"), 0);
    EXPECT_EQ(parr_elem(&a, 1000), nullptr);
    EXPECT_EQ(parr_last_error, (uint32_t)PARR_ERR_PAGE_INDEX);
    EXPECT_EQ(popups_seen(), std::vector<std::string>{popup(405)});
    EXPECT_EQ(renewals, 1);
    hook_remove(EVT_MAIN_MENU, 0, seen);
    EXPECT_EQ(parr_commit_page(&a, 1), nullptr);
    EXPECT_EQ(parr_free(&a), 0);
}

TEST_F(ParrTest, RefusalsLeaveNothingBehind)
{
    parr a{};
    // more address space than can be reserved
    EXPECT_EQ(parr_create(&a, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, PARR_ELEMS, PARR_TEMP), -1);
    EXPECT_EQ(parr_last_error, (uint32_t)PARR_ERR_NO_MEMORY);
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(parr_hooks(), 0);
    std::string want = msg_get(402);     // a message text lives only until later look-ups
    EXPECT_EQ(parr_error_text(), want);

    // a kind of neither sort leaves the last error as it was
    parr_last_error = 0;
    EXPECT_EQ(parr_create(&a, 10, 10, 4, 3, 0), -1);
    EXPECT_EQ(parr_last_error, 0u);

    // a record that claims to be temporary but was never registered
    parr fake{};
    fake.flags = PARR_LIVE | PARR_TEMP;
    EXPECT_EQ(parr_free(&fake), -1);
    EXPECT_EQ(parr_last_error, (uint32_t)PARR_ERR_NOT_TEMP);
}

TEST_F(ParrTest, TwentyFirstTemporaryIsRefused)
{
    parr t[PARR_MAX_TEMP + 1]{};
    for (int i = 0; i < PARR_MAX_TEMP; i++)
        ASSERT_EQ(parr_create(&t[i], 100, 10, 8, PARR_ELEMS, PARR_TEMP), 0) << i;
    EXPECT_EQ(parr_create(&t[PARR_MAX_TEMP], 100, 10, 8, PARR_ELEMS, PARR_TEMP), -1);
    EXPECT_EQ(parr_last_error, (uint32_t)PARR_ERR_TABLE_FULL);
    EXPECT_EQ(t[PARR_MAX_TEMP].flags, 0u);
    EXPECT_EQ(t[PARR_MAX_TEMP].base, nullptr);      // nothing reserved
    // freeing one makes room again
    EXPECT_EQ(parr_free(&t[3]), 0);
    EXPECT_EQ(parr_create(&t[PARR_MAX_TEMP], 100, 10, 8, PARR_ELEMS, PARR_TEMP), 0);
    EXPECT_EQ(parr_free_temporaries(), 0);
    for (const parr &a : t)
        EXPECT_EQ(a.flags, 0u);
}

TEST_F(ParrTest, ResetEventsFreeTemporariesOnly)
{
    for (uint32_t ev : {32u, 3u}) {
        SCOPED_TRACE(ev);
        parr keep{}, t1{}, t2{};
        ASSERT_EQ(parr_create(&keep, 1000, 100, 16, PARR_ELEMS, 0), 0);
        EXPECT_EQ(parr_hooks(), 0);
        ASSERT_EQ(parr_create(&t1, 1000, 100, 16, PARR_ELEMS, PARR_TEMP), 0);
        EXPECT_EQ(parr_hooks(), 2);     // events 32 and 3
        ASSERT_EQ(parr_create(&t2, 5000, 4096, 1, PARR_BYTES, PARR_TEMP), 0);
        EXPECT_EQ(parr_hooks(), 2);
        *(int *)parr_elem(&t1, 10) = 5;

        dispatch(ev);
        EXPECT_EQ(t1.flags, 0u);
        EXPECT_EQ(t2.flags, 0u);
        EXPECT_EQ(keep.flags, PARR_LIVE);
        EXPECT_EQ(parr_hooks(), 0);
        *(int *)parr_elem(&keep, 999) = 1;  // still usable

        // freeing an array the reset already freed does nothing
        EXPECT_EQ(parr_free(&t1), 0);
        EXPECT_EQ(parr_free(&keep), 0);
    }
}

TEST_F(ParrTest, LastTemporaryFreedUnhooks)
{
    parr a{}, b{};
    ASSERT_EQ(parr_create(&a, 10, 10, 4, PARR_ELEMS, PARR_TEMP), 0);
    ASSERT_EQ(parr_create(&b, 10, 10, 4, PARR_ELEMS, PARR_TEMP), 0);
    EXPECT_EQ(parr_free(&a), 0);
    EXPECT_EQ(parr_hooks(), 2);
    EXPECT_EQ(parr_free(&b), 0);
    EXPECT_EQ(parr_hooks(), 0);
    ASSERT_EQ(parr_create(&a, 10, 10, 4, PARR_ELEMS, PARR_TEMP), 0);
    EXPECT_EQ(parr_hooks(), 2);
    EXPECT_EQ(parr_free(&a), 0);
}

TEST(ParrLog2, Floor)
{
    struct { int n; uint32_t in, want; } cases[] = {
        {1, 0, 0}, {2, 1, 0}, {3, 2, 1}, {4, 3, 1}, {5, 4, 2},
        {6, 32767, 14}, {7, 32768, 15}, {8, 0xFFFFFFFFu, 31},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(log2_floor(c.in), c.want);
    }
}

}  // namespace

// A large array commits the whole aligned blocks around a touched page (so
// the system can back them with large pages) and marks exactly the pages
// inside them; nothing beyond.
TEST_F(ParrTest, LargeArraysCommitWholeBlocks)
{
    parr a{};
    ASSERT_EQ(parr_create(&a, 16u << 20, 65536, 1, PARR_BYTES, 0), 0);   // 16 MB of 64 KB pages
    ASSERT_EQ(a.page_size, 65536u);
    uint32_t off = 5u << 20;                                            // inside the third block
    auto *p = (uint8_t *)parr_at(&a, off, 8);
    ASSERT_NE(p, nullptr);
    uintptr_t block = PLAT_VM_BLOCK;
    // (the touched page may straddle two blocks: both are committed)
    uintptr_t lo = ((uintptr_t)p / block) * block;
    uintptr_t hi = ((uintptr_t)p + a.page_size + block - 1) / block * block;
    // page 0, committed at creation, brought the rest of its block along
    uintptr_t first_hi = ((uintptr_t)a.base + a.page_size + block - 1) / block * block;
    for (uint32_t pg = 0; pg < a.page_count; pg++) {
        uintptr_t s = (uintptr_t)a.base + ((uintptr_t)pg << a.page_shift), e = s + a.page_size;
        bool inside = (s >= lo && e <= hi) || e <= first_hi;
        EXPECT_EQ(committed(a, pg), inside || pg == 0 || pg == off / a.page_size) << pg;
    }
    // every byte of the marked pages is writable
    for (uint32_t pg = 0; pg < a.page_count; pg++)
        if (committed(a, pg))
            memset(a.base + ((size_t)pg << a.page_shift), 1, a.page_size);
    EXPECT_EQ(parr_free(&a), 0);
}
