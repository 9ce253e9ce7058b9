/*
** Fixed pools, page settings, floor and ceiling, preallocation, descriptor
** growth and the pool list.
*/
#include "pool_fixture.h"

#include <cstring>

TEST_F(PoolTest, FixedPool)
{
    mem_pool *p = pool_create_fixed(24, 100, 0);
    ASSERT_NE(p, nullptr);
    mem_pool_info info;
    ASSERT_EQ(pool_info(p, &info), 1);
    EXPECT_EQ(info.fixed_size, 32u);    // rounded to the alignment
    EXPECT_EQ(info.kinds, 1u);
    uint64_t full = pool_size(p);
    std::vector<void *> v;
    for (int i = 0; i < 100; i++) {
        v.push_back(pool_alloc_fixed(p));
        ASSERT_EQ((uintptr_t)v.back() % 16, 0u);
        memset(v.back(), i, 32);
    }
    EXPECT_EQ(pool_size(p), full);      // the first pages already held them
    EXPECT_EQ(pool_block_size(v[0]), 32);
    EXPECT_EQ(pool_realloc(v[0], 30, 0), v[0]);
    EXPECT_EQ(pool_set_fixed_size(p, 64), 0);    // refused while fixed pages live
    EXPECT_EQ(pool_check(p), 1);
    for (void *b : v)
        pool_free(b);
    EXPECT_EQ(pool_size(p), 4096u);     // empty fixed pages went back
    EXPECT_EQ(pool_set_fixed_size(p, 64), 1);
    pool_destroy(p);
    EXPECT_TRUE(codes().empty());
}

TEST_F(PoolTest, FixedSizeAndPageSizeRules)
{
    EXPECT_EQ(pool_set_fixed_size(pool, 20000), 0);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{MEM_BLOCK_TOO_BIG}));
    EXPECT_EQ(pool_set_fixed_size(pool, 0), 1);
    EXPECT_EQ(pool_alloc_fixed(pool), nullptr);
    EXPECT_EQ(pool_preallocate(pool, 1000, 1), -1);
    EXPECT_EQ(codes().back(), MEM_ALLOC_ZERO);

    struct { int n; uint32_t ask, got; } cases[] = {
        {1, 16384, 16384}, {2, 5000, 8192}, {3, 100, 4096}, {4, 4096, 4096},
        {5, 40000, 65535}, {6, 70000, 65535}, {7, 16000, 16384},
    };
    uint32_t prev = 16384;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(pool_set_page_size(pool, c.ask), prev);
        mem_pool_info info;
        pool_info(pool, &info);
        EXPECT_EQ(info.page_size, c.got);
        prev = c.got;
    }
    pool_set_fixed_size(pool, 8000);
    EXPECT_EQ(pool_set_page_size(pool, 4096), 0u);    // the fixed block would not fit
}

TEST_F(PoolTest, VariablePagesOfOtherSizes)
{
    for (uint32_t ps : {4096u, 65535u}) {
        SCOPED_TRACE(ps);
        mem_pool *p = pool_create(0);
        pool_set_page_size(p, ps);
        std::vector<void *> v;
        for (int i = 0; i < 200; i++) {
            void *b = pool_alloc(p, 255 + (uint32_t)(i * 37) % (ps / 4 - 255), 0);
            ASSERT_NE(b, nullptr);
            v.push_back(b);
        }
        EXPECT_EQ(pool_check(p), 1);
        for (void *b : v)
            pool_free(b);
        EXPECT_EQ(pool_size(p), 4096u);
        pool_destroy(p);
    }
}

TEST_F(PoolTest, FloorAndCeiling)
{
    struct { int n; bool floor; uint32_t value; int64_t want; } cases[] = {
        {1, false, 1000, -1},                  // below the current total
        {2, false, 200000, POOL_NO_LIMIT},
        {3, true, 300000, -1},                 // above the ceiling
        {4, true, 100000, 0},
        {5, false, 50000, -1},                 // below the floor
        {6, false, 0xFFFFFFFFu, 200000},
        {7, true, 0, 100000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(c.floor ? pool_set_floor(pool, c.value) : pool_set_ceiling(pool, c.value), c.want);
    }
    mem_pool_info info;
    pool_info(pool, &info);
    EXPECT_EQ(info.ceiling, POOL_NO_LIMIT);    // 0xFFFFFFFF is stored as no limit

    /* a page that would pass the ceiling is not added: code 7 */
    pool_set_ceiling(pool, 4096 + 16384);
    std::vector<void *> v;
    void *b;
    while ((b = pool_alloc(pool, 3000, 0)))
        v.push_back(b);
    EXPECT_EQ(v.size(), 5u);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{MEM_EXCEEDED_CEILING}));
    EXPECT_EQ(pool_size(pool), 4096u + 16384);

    /* the floor keeps an empty page until it is lowered */
    pool_set_floor(pool, 4096 + 16384);
    for (void *x : v)
        pool_free(x);
    EXPECT_EQ(pool_size(pool), 4096u + 16384);
    EXPECT_EQ(pool_shrink(pool), 0u);
    pool_set_floor(pool, 0);
    EXPECT_EQ(pool_shrink(pool), 16384u);
    EXPECT_EQ(pool_size(pool), 4096u);
}

TEST_F(PoolTest, PreallocateAndShrink)
{
    EXPECT_EQ(pool_preallocate(pool, 40000, 4), 49152);
    EXPECT_EQ(pool_preallocate(pool, 1000, 2), -1);
    EXPECT_EQ(pool_size(pool), 4096u + 49152);
    void *b = pool_alloc(pool, 1000, 0);
    EXPECT_EQ(pool_size(pool), 4096u + 49152);    // served from a page made before
    EXPECT_EQ(pool_shrink(pool), 32768u);         // the two still empty
    pool_free(b);
    EXPECT_EQ(pool_size(pool), 4096u);
}

/* More pages than the pool's own region has descriptors for: descriptor
** regions are added, counted in the total and given back by destroy. */
TEST_F(PoolTest, ManyPagesGrowTheDescriptorSupply)
{
    std::vector<void *> v;
    uint64_t blocks = 0;
    for (int i = 0; i < 400; i++) {
        v.push_back(pool_alloc(pool, 5000, 0));
        blocks += 8192;
    }
    EXPECT_GT(pool_size(pool), 4096 + blocks);
    EXPECT_EQ(pool_check(pool), 1);
    for (void *b : v)
        pool_free(b);
    EXPECT_LT(pool_size(pool), 4096u + 65536);
    EXPECT_TRUE(codes().empty());
}

TEST_F(PoolTest, SmallPageTailServesItsClass)
{
    /* 255-byte strides do not tile a 64 KB page: the tail becomes a free
    ** block of a smaller class instead of being lost */
    std::vector<void *> v;
    for (int i = 0; i < 300; i++)
        v.push_back(pool_alloc(pool, 250, 0));
    EXPECT_EQ(pool_size(pool), 4096u + 2 * 65536);
    pool_walk_entry e = {};
    int free_small = 0;
    while (pool_walk_next(pool, &e) == 1)
        free_small += e.in_use == 0;
    EXPECT_EQ(free_small, 1);
    EXPECT_EQ(pool_check(pool), 1);
}

TEST_F(PoolTest, PoolListAndInfo)
{
    mem_pool *second = pool_create(0);
    int found = 0;
    mem_pool_info info;
    for (int r = pool_first(&info); r; r = pool_next(&info)) {
        found += info.pool == pool || info.pool == second;
        if (info.pool == pool) {
            EXPECT_EQ(info.fixed_size, 16u);
            EXPECT_EQ(info.page_size, 16384u);
            EXPECT_EQ(info.floor, 0u);
            EXPECT_EQ(info.ceiling, POOL_NO_LIMIT);
            EXPECT_EQ(info.flags, 0u);
            EXPECT_EQ(info.handler, pool_rec_handler);
        }
    }
    EXPECT_EQ(found, 2);
    void *b = pool_alloc(second, 40, 0);
    ASSERT_EQ(pool_info(b, &info), 1);    // a block names its pool
    EXPECT_EQ(info.pool, second);
    EXPECT_EQ(info.kinds, 4u);
    pool_destroy(second);
    found = 0;
    for (int r = pool_first(&info); r; r = pool_next(&info))
        found += info.pool == second;
    EXPECT_EQ(found, 0);
}

/* Freed large regions are kept for the next block of about their size: the
** same region comes back, zeroed when asked, and counts only what it holds. */
TEST_F(PoolTest, LargeRegionsServeTheNextBlockOfTheirSize)
{
    const uint32_t big = 1u << 20;
    uint64_t       empty = pool_size(pool);
    uint8_t       *a = (uint8_t *)pool_alloc(pool, big, 0);
    ASSERT_NE(a, nullptr);
    memset(a, 0xAB, big);
    uint64_t held = pool_size(pool);
    pool_free(a);
    EXPECT_EQ(pool_size(pool), empty);

    uint8_t *b = (uint8_t *)pool_alloc(pool, big - 5000, POOL_ZERO_FILL);
    ASSERT_EQ(b, a);
    EXPECT_LE(pool_size(pool), held);
    bool zero = true;
    for (uint32_t i = 0; i < big - 5000; i++)
        zero = zero && b[i] == 0;
    EXPECT_TRUE(zero);
    memset(b, 0xCD, big - 5000);

    uint8_t *c = (uint8_t *)pool_alloc(pool, big / 4, 0);   /* far smaller: a region of its own */
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, b);
    pool_free(c);
    EXPECT_EQ(pool_realloc(b, big, POOL_ZERO_FILL), b);     /* grows in place within its region */
    EXPECT_EQ(b[big - 5000 - 1], 0xCD);
    EXPECT_EQ(b[big - 1], 0);
    pool_free(b);
    EXPECT_EQ(pool_check(pool), 1);
    EXPECT_TRUE(codes().empty());
}
