/*
** Error dispatch: the replaceable handler, retry on out-of-memory, the
** re-entry guard, the default handler's box and the abort hook.
*/
#include "pool_fixture.h"
#include "platform/plat.h"

#include <cstring>
#include <string>
#include <thread>
#include <atomic>

namespace {

/* The default handler's box, answered by the headless platform's script;
** what the box showed is read back from standard error. */
class PoolBoxTest : public PoolTest {
protected:
    void SetUp() override
    {
        // The base goes first: it saves the earlier handler and makes the pool. The default
        // handler set below then replaces only the recording one, and the base TearDown puts the
        // saved one back.
        PoolTest::SetUp();
        plat_options o = {};
        o.backend = PLAT_HEADLESS;
        ASSERT_EQ(plat_init(&o), 0);
        pool_set_error_handler(pool_default_error_handler);
    }
    void TearDown() override
    {
        plat_shutdown();
        PoolTest::TearDown();
    }
    // One answer per line, used up box by box. A failed assertion returns from this helper only,
    // so the calling test goes on.
    static void answer(const char *lines) { ASSERT_EQ(plat_script_text(lines), 0); }
};

}

TEST_F(PoolTest, EveryCodeReachesTheHandler)
{
    // The fixture has just reset the record, so retries_left is 0 and code 2 also falls through to
    // this answer: the 7 must come back from pool_error unchanged for all fifteen codes.
    pool_seen.answer = 7;
    for (uint32_t code = 1; code <= 15; code++) {
        SCOPED_TRACE(code);
        EXPECT_EQ(pool_error(pool, code), 7u);
        EXPECT_EQ(pool_seen.codes.back(), code);
        EXPECT_EQ(pool_seen.pools.back(), pool);
    }
    // Not a pool, so the handler is given null in place of the pointer and has nothing it could
    // mistake for one.
    static uint8_t junk[64];
    pool_error((mem_pool *)junk, MEM_BAD_MEM_POOL);
    EXPECT_EQ(pool_seen.pools.back(), nullptr);
}

TEST_F(PoolTest, OutOfMemoryRetriesWhileTheHandlerSaysSo)
{
    struct { int n; uint32_t size; int retries; bool ok; } cases[] = {
        {1, 20000, 1, true},    // large route: retried once, then served
        {2, 20000, 0, false},   // the handler gives up: null
        {3, 100, 1, true},      // small page refused: served by the variable route
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // Also puts answer back to 0, so the handler gives up as soon as its retries are spent.
        pool_seen = pool_rec{};
        pool_seen.retries_left = c.retries;
        // Made before the refusal is set, so that creation itself is not refused, and fresh, so
        // that no page is there yet to serve the 100 bytes without asking the system.
        mem_pool *p = pool_create(0);
        pool_os_refuse = 1;
        void *b = pool_alloc(p, c.size, 0);
        EXPECT_EQ(b != nullptr, c.ok);
        if (c.n == 3) {
            // The variable route steps in before any error is raised, so the handler is not called
            // and its one retry stays unused.
            EXPECT_TRUE(codes().empty());
        } else {
            // One code in both cases. Case 1: refused, the handler answers 1, the second request
            // is served. Case 2: refused, the handler answers 0, null.
            EXPECT_EQ(codes(), (std::vector<uint32_t>{MEM_OUT_OF_MEMORY}));
        }
        pool_os_refuse = 0;
        pool_destroy(p);
    }
}

TEST_F(PoolTest, OtherCodesIgnoreTheAnswer)
{
    // 1 is the answer that means retry for out of memory; for a zero size it changes nothing and
    // the error is raised once.
    pool_seen.answer = 1;
    EXPECT_EQ(pool_alloc(pool, 0, 0), nullptr);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{MEM_ALLOC_ZERO}));
}

namespace {
// A handler is a plain function without user data, so the pool and the results pass through these
// globals.
mem_pool *reentry_pool;
int reentry_calls;
void *reentry_inner;
uint32_t reentry_handler(pool_error_info *info)
{
    reentry_calls++;
    /* allocate from the failing pool while the system still refuses */
    pool_os_refuse = 5;
    // Fails while the outer error is still being handled. Its own error must end in null and a
    // message on standard error, not in a second call of this handler.
    reentry_inner = pool_alloc(reentry_pool, 50000, 0);
    (void)info;
    return 0;
}
}

TEST_F(PoolTest, HandlerThatFailsAgainIsNotReentered)
{
    reentry_pool = pool;
    reentry_calls = 0;
    pool_set_error_handler(reentry_handler);
    pool_os_refuse = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pool_alloc(pool, 50000, 0), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reentry_calls, 1);
    EXPECT_EQ(reentry_inner, nullptr);
    EXPECT_NE(err.find("error handler recursively re-entered."), std::string::npos);
    /* the episode is over: the next failure reaches the handler again */
    pool_os_refuse = 1;
    testing::internal::CaptureStderr();
    pool_alloc(pool, 50000, 0);
    testing::internal::GetCapturedStderr();
    // The handler set five refusals again, so its inner call failed once more, which is why the
    // output is captured. TearDown clears the refusals left over.
    EXPECT_EQ(reentry_calls, 2);
}

TEST_F(PoolTest, HandlerMustBeCode)
{
    // An address in data, not in code. A successful call returns the handler it replaced, as the
    // one below does, so null here means that the table was refused.
    static const uint32_t data_table[8] = {};
    EXPECT_EQ(pool_set_error_handler((pool_error_fn)(const void *)data_table), nullptr);
    pool_alloc(pool, 0, 0);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{MEM_ALLOC_ZERO}));    // still ours

    EXPECT_EQ(pool_set_error_handler(nullptr), pool_rec_handler);  // silent
    EXPECT_EQ(pool_alloc(pool, 0, 0), nullptr);
    EXPECT_EQ(pool_error(pool, MEM_BAD_BLOCK), 0u);
    // Still the one from before: with no handler, neither of the last two errors was recorded.
    EXPECT_EQ(codes().size(), 1u);
}

TEST_F(PoolBoxTest, DefaultHandlerBox)
{
    struct { int n; uint32_t code; const char *shown; } cases[] = {
        {1, 1, "Drovanel Library: MEM_INTERNAL_ERROR\n[OK]"},
        {2, 2, "Drovanel Library: Out of memory.  Please free some memory, then choose retry.\n[Ignore]"},
        {3, 3, "Drovanel Library: MEM_BLOCK_TOO_BIG\n[OK]"},
        {4, 10, "Drovanel Library: MEM_BAD_MEM_POOL\n[OK]"},
        {5, 12, "Drovanel Library: MEM_BAD_FREE_BLOCK\n[OK]"},
        {6, 14, "Drovanel Library: MEM_BAD_POINTER\n[OK]"},
        {7, 15, "Drovanel Library: MEM_INTERNAL_ERROR\n[OK]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        answer(c.code == 2 ? "answer ignore" : "answer ok");    // the default would end the run
        testing::internal::CaptureStderr();
        // OK and Ignore both come back as 0; neither asks for a retry.
        EXPECT_EQ(pool_error(pool, c.code), 0u);
        std::string err = testing::internal::GetCapturedStderr();
        // The expected text spans two lines, the message and the chosen button, so one match
        // proves both.
        EXPECT_NE(err.find(c.shown), std::string::npos) << err;
    }
}

TEST_F(PoolBoxTest, RetryRepeatsIgnoreFails)
{
    // Each refusal opens a box of its own, so two refusals need two answers.
    answer("answer retry\nanswer ignore");
    pool_os_refuse = 2;
    testing::internal::CaptureStderr();
    void *b = pool_alloc(pool, 30000, 0);    // refused, Retry, refused, Ignore
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(err.find("[Retry]"), std::string::npos);
    EXPECT_NE(err.find("[Ignore]"), std::string::npos);
    answer("answer retry");
    pool_os_refuse = 1;
    testing::internal::CaptureStderr();
    b = pool_alloc(pool, 30000, 0);          // refused, Retry, served
    testing::internal::GetCapturedStderr();
    EXPECT_NE(b, nullptr);
}

namespace {
// Writes to standard error because that is where EXPECT_DEATH looks for its pattern.
void flush_hook(void)
{
    fputs("autosave flushed\n", stderr);
}
}

TEST_F(PoolBoxTest, AbortFlushesFirst)
{
    // In this style the child process runs the test program anew, so it goes through SetUp itself
    // and has its own platform and pool when it reaches the statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct { const char *lines; uint32_t code; } cases[] = {
        {"answer abort", MEM_OUT_OF_MEMORY},
        {"answer cancel", MEM_BAD_BLOCK},
        {"", MEM_BAD_BLOCK},    // Cancel is the default button
    };
    for (const auto &[lines, code] : cases) {
        SCOPED_TRACE(lines);
        // The statement runs in the child only: the script and the hook never reach the parent,
        // and no case inherits them from the one before. The hook must be set before the error,
        // since pool_error is not expected to return.
        EXPECT_DEATH(
            {
                answer(lines);
                pool_set_abort_hook(flush_hook);
                pool_error(pool, code);
            },
            "autosave flushed");
    }
}

/* A serialized pool serves two threads at once and stays sound. */
TEST_F(PoolTest, SerializedPoolTwoThreads)
{
    mem_pool *p = pool_create(POOL_SERIALIZED);
    auto work = [p](int seed) {
        std::vector<void *> v;
        for (int i = 0; i < 3000; i++) {
            // Sizes from 1 to 6000, mixed so that the threads meet on all routes. With seed 1, i =
            // 0 gives 2 bytes (small), i = 1 gives 1921 (variable) and i = 3 gives 5759 (a region
            // of its own).
            uint32_t s = 1 + (uint32_t)((i * 7919 + seed) % 6000);
            void *b = pool_alloc(p, s, 0);
            memset(b, seed, s);
            v.push_back(b);
            if (i % 3 == 2) {
                // Every third step frees the middle block, so frees mix with the other thread's
                // allocations: 1000 go here, 2000 are left for the loop below.
                pool_free(v[v.size() / 2]);
                v.erase(v.begin() + (long)(v.size() / 2));
            }
        }
        for (void *b : v)
            pool_free(b);
    };
    std::thread t1(work, 1), t2(work, 2);
    t1.join();
    t2.join();
    // Checked only after both joins, when nothing changes the pool any more.
    EXPECT_EQ(pool_check(p), 1);
    EXPECT_TRUE(codes().empty());
    pool_destroy(p);
}

namespace {
std::atomic<int> inside_handler;
std::atomic<bool> let_go;
uint32_t waiting_handler(pool_error_info *)
{
    inside_handler++;
    while (!let_go)
        std::this_thread::yield();
    return 0;
}
}

/* At most 25 threads are inside error handling at once; the next one is
** told so and its error fails without the handler. */
TEST_F(PoolTest, TooManyThreadsInErrorHandling)
{
    inside_handler = 0;
    let_go = false;
    pool_set_error_handler(waiting_handler);
    std::vector<std::thread> busy;
    for (int i = 0; i < 25; i++)
        busy.emplace_back([this] { pool_error(pool, MEM_BAD_BLOCK); });
    // All 25 must be inside before the extra thread starts. If a place were still free, it would
    // enter the handler and wait for let_go, which is set only after its join: the test would
    // hang.
    while (inside_handler < 25)
        std::this_thread::yield();
    testing::internal::CaptureStderr();
    // Starts at 1, so that the 0 expected below can only come from the call.
    uint32_t r = 1;
    std::thread extra([&] { r = pool_error(pool, MEM_BAD_BLOCK); });
    extra.join();
    std::string err = testing::internal::GetCapturedStderr();
    let_go = true;
    for (auto &t : busy)
        t.join();
    EXPECT_EQ(r, 0u);
    // The count is never lowered, so 25 also shows that the extra thread did not enter the
    // handler.
    EXPECT_EQ(inside_handler, 25);
    EXPECT_NE(err.find("Memory errors in too many threads concurrently."), std::string::npos);
}
