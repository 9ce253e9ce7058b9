/*
** mem_test.cpp -- the two pools: the empty-block marker, resizing, the
** renewal on event 32, the error mapping and the failure reports.
*/
#include <gtest/gtest.h>

#include <string>

#include "doubles.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/pool.h"
#include "platform/plat.h"

namespace {

// Checks the per-command and keep pools by allocating from them directly, and by dispatching the
// main-menu and exit events that renew or destroy the first one. The fixture brings up a fresh
// headless layer and renews the per-command pool, so block counts start from zero. Which blocks
// survive is then read back with live_blocks and pool_check_ptr. Failure reports are looked for in
// captured stderr, not in the record of the doubles.
class Mem : public ::testing::Test {
protected:
    void SetUp() override
    {
        shell_layer_up();
        rec_reset();
        mem_renew_main_pool();
    }
};

int live_blocks(mem_pool *p)
{
    // The zeroed entry starts the walk from the beginning; the same entry goes back into every
    // call to carry the position.
    pool_walk_entry w = {};
    int n = 0;
    while (pool_walk_next(p, &w) == 1)
        n += w.in_use == 1;
    return n;
}

}  // namespace

TEST_F(Mem, EmptyBlockMarker)
{
    void *m = emalloc(0);
    EXPECT_EQ(m, EMEM_EMPTY);
    EXPECT_EQ(emsize(m), 1);
    efree_any(m);
    efree_any(nullptr);
    // Resizing the marker acts like a first allocation: the result is a real block of the main
    // pool.
    void *b = erealloc_any(m, 10);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b, EMEM_EMPTY);
    EXPECT_GE(emsize(b), 10);
    EXPECT_EQ(pool_check_ptr(mem_main_pool(), b), 1);
    efree_any(b);
}

TEST_F(Mem, ResizeKeepsTheBlockOnRefusal)
{
    char *b = (char *)emalloc(16);
    // Fifteen characters and the terminator fill the 16 bytes exactly.
    memcpy(b, "fifteen chars!!", 16);
    // A resize to 0 is refused with null, and b stays valid and owned by the caller.
    EXPECT_EQ(erealloc(b, 0), nullptr);
    EXPECT_STREQ(b, "fifteen chars!!");
    char *c = (char *)erealloc(b, 6000);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c, "fifteen chars!!");
    void *k = erealloc_keep(nullptr, 32);
    EXPECT_EQ(pool_check_ptr(mem_keep_pool(), k), 1);
    efree_keep(k);
    // The size of a block already freed reads as 0.
    EXPECT_EQ(emsize(k), 0);
}

TEST_F(Mem, MainMenuRenewsThePerCommandPool)
{
    // Sizes run 40, 540, up to 4540. The pointers are dropped on purpose, since the renewal has to
    // reclaim the blocks.
    for (int i = 0; i < 10; i++)
        emalloc(40 + 500 * i);
    void *kept = emalloc_keep(64);
    EXPECT_EQ(live_blocks(mem_main_pool()), 10);
    event e = {EVT_MAIN_MENU, {}};
    evt_dispatch(&e);                 /* no main-menu point: it returns */
    EXPECT_EQ(live_blocks(mem_main_pool()), 0);
    EXPECT_EQ(pool_check_ptr(mem_keep_pool(), kept), 1);
    efree_keep(kept);
}

TEST_F(Mem, FailureReports)
{
    /* box1: the text of a message of the message file, or a literal text */
    struct { int n; void (*run)(); int msg1; const char *box1; const char *box2; } cases[] = {
        /* Out of the ceiling: the mapped message, then the failure report. */
        {1, [] {
             // With the ceiling set to the present pool size the pool cannot grow, so a large
             // request must fail.
             pool_set_ceiling(mem_main_pool(), (uint32_t)pool_size(mem_main_pool()));
             EXPECT_EQ(emalloc(100000), nullptr);
         }, 976, nullptr, "ERROR: malloc failed, out of memory"},
        {2, [] { EXPECT_EQ(emalloc_keep(0), nullptr); },
            970, nullptr, "ERROR: malloc failed, out of memory"},
        {3, [] {
             void *b = emalloc(64);
             pool_set_ceiling(mem_main_pool(), (uint32_t)pool_size(mem_main_pool()));
             EXPECT_EQ(erealloc(b, 200000), b == nullptr ? nullptr : nullptr);
             EXPECT_EQ(pool_check_ptr(mem_main_pool(), b), 1);
         }, 976, nullptr, "ERROR: erealloc failed, out of memory"},
        {4, [] { efree(nullptr); }, 0, "ERROR: efree free_head received bad pointer", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // The layer comes up anew for each case, because cases lower the ceiling and leave the
        // counting hook registered.
        shell_layer_up();
        ASSERT_EQ(msg_init(), 0);
        // msg1 counts only when box1 is null; case 4 gives a literal text and its 0 is never
        // looked up.
        std::string box1 = c.box1 ? c.box1 : std::string("ERROR: ") + msg_get(c.msg1);
        static int back;
        back = 0;
        hook_add(EVT_MAIN_MENU, 0, [](event *) { back++; return 0; });
        testing::internal::CaptureStderr();
        c.run();
        std::string err = testing::internal::GetCapturedStderr();
        size_t p1 = err.find(box1);
        EXPECT_NE(p1, std::string::npos) << err;
        if (c.box2) {
            size_t p2 = err.find(c.box2);
            EXPECT_NE(p2, std::string::npos) << err;
            EXPECT_LT(p1, p2);
        }
        /* Only an allocation failure returns to the main menu. */
        EXPECT_EQ(back, c.n <= 2 ? 1 : 0);
        msg_close(nullptr);
    }
}

TEST_F(Mem, ErrorsOfOtherPoolsGoToThePreviousHandler)
{
    mem_pool *other = pool_create(0);
    ASSERT_EQ(plat_script_text("answer ok\n"), 0);     /* the manager's own box */
    testing::internal::CaptureStderr();
    EXPECT_EQ(pool_alloc(other, 0, 0), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    // Message 970 is what a zero-size request gives in the module's own pools, as in case 2 above,
    // so it must not appear for a foreign pool.
    EXPECT_EQ(err.find("message 970"), std::string::npos) << err;
    EXPECT_NE(err.find("MEM_ALLOC_ZERO"), std::string::npos) << err;
    pool_destroy(other);
}

TEST_F(Mem, ExitDestroysThePerCommandPoolOnly)
{
    void *kept = emalloc_keep(64);
    event e = {EVT_EXIT, {1}};
    evt_dispatch(&e);
    EXPECT_EQ(mem_main_pool(), nullptr);
    EXPECT_EQ(hook_find(EVT_MAIN_MENU, mem_on_main_menu), 0);
    EXPECT_EQ(hook_find(EVT_EXIT, mem_on_exit), 0);
    EXPECT_EQ(pool_check_ptr(mem_keep_pool(), kept), 1);
    efree_keep(kept);
    // The exit event left no per-command pool, and mem_init must be able to build one again.
    mem_init();
    EXPECT_NE(mem_main_pool(), nullptr);
}
