/*
** C heap calls over the default pool. A program of its own: the default
** pool must not exist before the first test.
*/
#include "framework/heap.h"
#include "framework/pool_int.h"

#include <gtest/gtest.h>
#include <cstring>
#include <set>

namespace {
std::vector<uint32_t> seen;
uint32_t record(pool_error_info *info)
{
    seen.push_back(info->code);
    return 0;
}
}

TEST(Heap, NoPoolBeforeTheFirstCall)
{
    // Both queries come before heap_malloc because that call creates the default pool; the second
    // one shows that asking does not create it.
    EXPECT_EQ(heap_check(), HEAP_NO_POOL);
    heap_walk_info w = {};
    EXPECT_EQ(heap_walk(&w), HEAP_NO_POOL);
    void *b = heap_malloc(10);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(heap_check(), HEAP_SOUND);
    heap_free(b);
}

TEST(Heap, SizesAsRounded)
{
    // The request is first rounded up to a multiple of 4, then routed. 13 becomes 16, too much for
    // a 15-byte block, so it takes the next class; 253 becomes 256, past the small limit of 254.
    struct { int n; size_t ask; int64_t usable, msize; } cases[] = {
        {1, 0, 15, 12},     // 0 becomes 4
        {2, 5, 15, 12},
        {3, 12, 15, 12},
        {4, 13, 31, 28},    // 16 after rounding
        {5, 251, 255, 252},
        {6, 253, 270, 268}, // 256: variable
        {7, 5000, 8128, 8128},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        void *b = heap_malloc(c.ask);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ((uintptr_t)b % 16, 0u);
        EXPECT_EQ(pool_block_size(b), c.usable);
        // The usable size rounded down to a multiple of 4: 31 gives 28, 270 gives 268, 8128 stays.
        EXPECT_EQ(heap_msize(b), c.msize);
        heap_free(b);
    }
}

TEST(Heap, CallocZeroesAndRefusesOverflow)
{
    // Filled and freed first, so that the calloc of the same 400 bytes may be handed used memory
    // rather than fresh zero pages.
    uint8_t *dirty = (uint8_t *)heap_malloc(400);
    memset(dirty, 0xEE, 400);
    heap_free(dirty);
    uint8_t *z = (uint8_t *)heap_calloc(100, 4);
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 400; i++)
        ASSERT_EQ(z[i], 0);
    heap_free(z);
    /* count x size wraps in 32 bits to a small number: nothing, not a short block */
    EXPECT_EQ(heap_calloc(0x40000001u, 4), nullptr);
    // 65537 x 65537 wraps to 131073, as the product above wraps to 4. In the next call the count
    // alone is past 32 bits.
    EXPECT_EQ(heap_calloc(65537, 65537), nullptr);
    EXPECT_EQ(heap_calloc((size_t)1 << 33, 1), nullptr);
    // A product of zero is no overflow: it gets a block, as heap_malloc(0) does.
    void *none = heap_calloc(0, 10);
    EXPECT_NE(none, nullptr);
    heap_free(none);
}

TEST(Heap, ReallocExpandFree)
{
    heap_free(nullptr);
    char *a = (char *)heap_realloc(nullptr, 10);
    ASSERT_NE(a, nullptr);
    strcpy(a, "keep me");
    a = (char *)heap_realloc(a, 3000);
    EXPECT_STREQ(a, "keep me");
    EXPECT_EQ(heap_expand(a, 100), a);    // shrinking stays in place
    pool_error_fn old = pool_set_error_handler(record);
    seen.clear();
    void *wall = heap_malloc(2000);
    // Expanding never moves the block, and 20000 is too big for a variable page. The failure
    // leaves the block valid, so it can still be passed to heap_realloc below.
    EXPECT_EQ(heap_expand(a, 20000), nullptr);
    EXPECT_EQ(seen, (std::vector<uint32_t>{MEM_RESIZE_FAILED}));
    // Differs from pool_realloc, where a size of zero is an error and the block stays.
    EXPECT_EQ(heap_realloc(a, 0), nullptr);    // frees
    heap_free(wall);
    pool_set_error_handler(old);
}

TEST(Heap, WalkAndCheck)
{
    std::set<void *> live;
    // Two small blocks, a variable one and a region of its own, so the walk has to cross all three
    // kinds of page.
    for (size_t s : {8u, 100u, 300u, 6000u})
        live.insert(heap_malloc(s));
    void *gone = heap_malloc(40);
    heap_free(gone);
    std::set<void *> seen_live;
    // A zeroed record starts the walk; entry then carries the position from one call to the next.
    heap_walk_info w = {};
    int r;
    while ((r = heap_walk(&w)) == HEAP_SOUND)
        if (w.in_use)
            seen_live.insert(w.entry);
    EXPECT_EQ(r, HEAP_END);
    for (void *b : live)
        EXPECT_TRUE(seen_live.count(b));
    EXPECT_EQ(heap_walk(nullptr), HEAP_BAD_WALK);
    pool_error_fn old = pool_set_error_handler(record);
    seen.clear();
    static int table[4];
    // The walk goes on from entry, so an address outside the pool is reported as a bad pointer and
    // ends it.
    w.entry = table;
    EXPECT_EQ(heap_walk(&w), HEAP_BAD_WALK);
    EXPECT_EQ(seen, (std::vector<uint32_t>{MEM_BAD_POINTER}));
    pool_set_error_handler(old);
    EXPECT_EQ(heap_check(), HEAP_SOUND);
    EXPECT_EQ(heap_set(0), HEAP_SOUND);
    EXPECT_EQ(heap_min(), 0);
    for (void *b : live)
        heap_free(b);
}

namespace {
int handler_calls;
int new_handler(size_t size)
{
    EXPECT_EQ(size, 30000u);
    return ++handler_calls < 2;    // ask once more, then give up
}
int hook_calls;
int new_hook(void)
{
    hook_calls++;
    return 0;
}
}

TEST(Heap, NewHandlers)
{
    // With no error handler, nothing but the new handler can ask for a retry, so its call count is
    // exact.
    pool_error_fn old = pool_set_error_handler(nullptr);
    ASSERT_NE(pool_default(), nullptr);    // refusals below are for the blocks
    /* off by default: malloc fails at once */
    pool_set_new_handler(new_handler);
    handler_calls = 0;
    pool_os_refuse = 1;
    EXPECT_EQ(heap_malloc(30000), nullptr);
    EXPECT_EQ(handler_calls, 0);
    EXPECT_EQ(pool_set_new_mode(1), 0);
    // Enough for both attempts: refused, the handler returns 1, refused again, the handler returns
    // 0 and malloc gives null. The refusal to spare is cleared below.
    pool_os_refuse = 3;
    EXPECT_EQ(heap_malloc(30000), nullptr);
    EXPECT_EQ(handler_calls, 2);
    pool_os_refuse = 0;

    /* pool_new calls the handler regardless of the mode; the hook without one */
    EXPECT_EQ(pool_set_new_mode(0), 1);
    handler_calls = 0;
    // Refused once, the handler returns 1, and the second attempt is served.
    pool_os_refuse = 1;
    void *b = pool_new(30000);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(handler_calls, 1);
    pool_delete(b);
    pool_delete(nullptr);
    EXPECT_EQ(pool_set_new_handler(nullptr), new_handler);
    EXPECT_EQ(pool_set_new_hook(new_hook), nullptr);
    pool_os_refuse = 1;
    // The hook returns 0, which gives up, so it is called once and the result is null.
    EXPECT_EQ(pool_new(30000), nullptr);
    EXPECT_EQ(hook_calls, 1);
    pool_os_refuse = 0;
    void *one = pool_new(0);
    EXPECT_EQ(pool_block_size(one), 15);
    pool_delete(one);
    pool_set_new_hook(nullptr);
    pool_set_error_handler(old);
}

TEST(Heap, LastUserCloseDestroysEveryPool)
{
    pool_lib_open();
    mem_pool *p = pool_create(0);
    // Creates the default pool beside p, so the close has two pools to destroy, with the blocks in
    // them.
    heap_malloc(10);
    pool_lib_close();
    EXPECT_EQ(heap_check(), HEAP_NO_POOL);
    // An empty list shows that p went too. Its pointer is stale from here on and must not be
    // passed to pool_destroy.
    mem_pool_info info;
    EXPECT_EQ(pool_first(&info), 0);
    (void)p;
}
