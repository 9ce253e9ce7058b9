/*
** Error dispatch: the replaceable handler, retry on out-of-memory, the
** re-entry guard, the default handler's box and the abort hook.
*/
#include "pool_fixture.h"

#include <cstring>
#include <string>
#include <thread>

namespace {

struct box_call {
    std::string title, text;
    int retry_allowed;
};
std::vector<box_call> boxes;
std::vector<int> box_answers;

int scripted_box(const char *title, const char *text, int retry_allowed)
{
    boxes.push_back({title, text, retry_allowed});
    if (box_answers.empty())
        return retry_allowed ? BOX_IGNORE : BOX_OK;
    int a = box_answers.front();
    box_answers.erase(box_answers.begin());
    return a;
}

class PoolBoxTest : public PoolTest {
protected:
    pool_box_fn old_box = nullptr;
    void SetUp() override
    {
        PoolTest::SetUp();
        boxes.clear();
        box_answers.clear();
        old_box = pool_box;
        pool_box = scripted_box;
        pool_set_error_handler(pool_default_error_handler);
    }
    void TearDown() override
    {
        pool_box = old_box;
        PoolTest::TearDown();
    }
};

}

TEST_F(PoolTest, EveryCodeReachesTheHandler)
{
    pool_seen.answer = 7;
    for (uint32_t code = 1; code <= 15; code++) {
        SCOPED_TRACE(code);
        EXPECT_EQ(pool_error(pool, code), 7u);
        EXPECT_EQ(pool_seen.codes.back(), code);
        EXPECT_EQ(pool_seen.pools.back(), pool);
    }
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
        pool_seen = pool_rec{};
        pool_seen.retries_left = c.retries;
        mem_pool *p = pool_create(0);
        pool_os_refuse = 1;
        void *b = pool_alloc(p, c.size, 0);
        EXPECT_EQ(b != nullptr, c.ok);
        if (c.n == 3) {
            EXPECT_TRUE(codes().empty());
        } else {
            EXPECT_EQ(codes(), (std::vector<uint32_t>{MEM_OUT_OF_MEMORY}));
        }
        pool_os_refuse = 0;
        pool_destroy(p);
    }
}

TEST_F(PoolTest, OtherCodesIgnoreTheAnswer)
{
    pool_seen.answer = 1;
    EXPECT_EQ(pool_alloc(pool, 0, 0), nullptr);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{MEM_ALLOC_ZERO}));
}

namespace {
mem_pool *reentry_pool;
int reentry_calls;
void *reentry_inner;
uint32_t reentry_handler(pool_error_info *info)
{
    reentry_calls++;
    /* allocate from the failing pool while the system still refuses */
    pool_os_refuse = 5;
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
    EXPECT_EQ(reentry_calls, 2);
}

TEST_F(PoolTest, HandlerMustBeCode)
{
    static const uint32_t data_table[8] = {};
    EXPECT_EQ(pool_set_error_handler((pool_error_fn)(const void *)data_table), nullptr);
    pool_alloc(pool, 0, 0);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{MEM_ALLOC_ZERO}));    // still ours

    EXPECT_EQ(pool_set_error_handler(nullptr), pool_rec_handler);  // silent
    EXPECT_EQ(pool_alloc(pool, 0, 0), nullptr);
    EXPECT_EQ(pool_error(pool, MEM_BAD_BLOCK), 0u);
    EXPECT_EQ(codes().size(), 1u);
}

TEST_F(PoolBoxTest, DefaultHandlerBox)
{
    struct { int n; uint32_t code; const char *text; int retry; } cases[] = {
        {1, 1, "MEM_INTERNAL_ERROR", 0},
        {2, 2, "Out of memory.  Please free some memory, then choose retry.", 1},
        {3, 3, "MEM_BLOCK_TOO_BIG", 0},
        {4, 10, "MEM_BAD_MEM_POOL", 0},
        {5, 12, "MEM_BAD_FREE_BLOCK", 0},
        {6, 14, "MEM_BAD_POINTER", 0},
        {7, 15, "MEM_INTERNAL_ERROR", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        boxes.clear();
        EXPECT_EQ(pool_error(pool, c.code), 0u);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Drovanel Library");
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].retry_allowed, c.retry);
    }
}

TEST_F(PoolBoxTest, RetryRepeatsIgnoreFails)
{
    box_answers = {BOX_RETRY, BOX_IGNORE};
    pool_os_refuse = 2;
    void *b = pool_alloc(pool, 30000, 0);    // refused, Retry, refused, Ignore
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(boxes.size(), 2u);
    box_answers = {BOX_RETRY};
    boxes.clear();
    pool_os_refuse = 1;
    b = pool_alloc(pool, 30000, 0);          // refused, Retry, served
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(boxes.size(), 1u);
}

namespace {
void flush_hook(void)
{
    fputs("autosave flushed\n", stderr);
}
}

TEST_F(PoolBoxTest, AbortFlushesFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int answer : {BOX_ABORT, BOX_CANCEL}) {
        SCOPED_TRACE(answer);
        EXPECT_DEATH(
            {
                box_answers = {answer};
                pool_set_abort_hook(flush_hook);
                pool_error(pool, answer == BOX_ABORT ? MEM_OUT_OF_MEMORY : MEM_BAD_BLOCK);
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
            uint32_t s = 1 + (uint32_t)((i * 7919 + seed) % 6000);
            void *b = pool_alloc(p, s, 0);
            memset(b, seed, s);
            v.push_back(b);
            if (i % 3 == 2) {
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
    EXPECT_EQ(pool_check(p), 1);
    EXPECT_TRUE(codes().empty());
    pool_destroy(p);
}
