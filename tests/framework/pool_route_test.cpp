/*
** Size routes, usable sizes and alignment of the pooled memory manager.
** The boundaries are those of the design (254/255 small/variable, 4096/4097
** variable/own region); the usable sizes follow from 16-byte alignment.
*/
#include "pool_fixture.h"

#include <cstring>
#include <random>

TEST_F(PoolTest, RoutesAndUsableSizes)
{
    struct { int n; uint32_t size; int kind; int64_t usable; uint64_t grows; } cases[] = {
        {1, 1, PAGE_SMALL, 15, 65536},      // first small page
        {2, 5, PAGE_SMALL, 15, 0},
        {3, 7, PAGE_SMALL, 15, 0},
        {4, 8, PAGE_SMALL, 15, 0},
        {5, 15, PAGE_SMALL, 15, 0},
        {6, 16, PAGE_SMALL, 31, 0},
        {7, 100, PAGE_SMALL, 111, 0},
        {8, 239, PAGE_SMALL, 239, 0},
        {9, 240, PAGE_SMALL, 255, 0},
        {10, 254, PAGE_SMALL, 255, 0},     // last small size
        {11, 255, PAGE_VAR, 270, 16384},    // first variable page
        {12, 1000, PAGE_VAR, 1006, 0},
        {13, 4096, PAGE_VAR, 4110, 0},      // still variable
        {14, 4097, PAGE_LARGE, 8128, 8192}, // a region of its own
        {15, 100000, PAGE_LARGE, 102336, 102400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        uint64_t before = pool_size(pool);
        void *b = pool_alloc(pool, c.size, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ((uintptr_t)b % 16, 0u);
        EXPECT_EQ(kind_of(b), c.kind);
        EXPECT_EQ(pool_block_size(b), c.usable);
        EXPECT_EQ(pool_size(pool) - before, c.grows);
        memset(b, 0xA5, (size_t)c.usable);   // every usable byte is the caller's
    }
    EXPECT_EQ(pool_check(pool), 1);
    EXPECT_TRUE(codes().empty());
}

TEST_F(PoolTest, ZeroSizeAndBadPool)
{
    EXPECT_EQ(pool_alloc(pool, 0, 0), nullptr);
    static uint8_t not_a_pool[4096] alignas(65536);
    EXPECT_EQ(pool_alloc((mem_pool *)not_a_pool, 10, 0), nullptr);
    EXPECT_EQ(pool_destroy((mem_pool *)not_a_pool), 0);
    EXPECT_EQ(pool_destroy(nullptr), 0);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{MEM_ALLOC_ZERO, MEM_BAD_MEM_POOL, MEM_BAD_MEM_POOL, MEM_BAD_MEM_POOL}));
    EXPECT_EQ(pool_seen.pools[0], pool);
    EXPECT_EQ(pool_seen.pools[1], nullptr);    // no readable pool behind a bad signature
}

TEST_F(PoolTest, ZeroFill)
{
    for (uint32_t size : {24u, 600u, 9000u}) {
        SCOPED_TRACE(size);
        void *a = pool_alloc(pool, size, 0);
        memset(a, 0xFF, size);
        pool_free(pool_alloc(pool, 8, 0));     // keep a neighbour so the page stays
        void *keep = pool_alloc(pool, size, 0);
        ASSERT_EQ(pool_free(a), 1);
        uint8_t *z = (uint8_t *)pool_alloc(pool, size, POOL_ZERO_FILL);
        ASSERT_NE(z, nullptr);
        for (int64_t i = 0; i < pool_block_size(z); i++)
            ASSERT_EQ(z[i], 0) << i;
        pool_free(z);
        pool_free(keep);
    }
}

/* A pair is two blocks of their own: each on the route and with the usable
** size a single block of its size has, neither overlapping the other, each
** freed alone in either order; a small page refused once, the routes of a
** single block still give both. A zero size or a bad pool gives neither,
** reported once. */
TEST_F(PoolTest, PairsAreBlocksOfTheirOwn)
{
    struct { int n; uint32_t a, b; int kind_a, kind_b; uint32_t refuse; } cases[] = {
        {1, 32, 64, PAGE_SMALL, PAGE_SMALL, 0},     // a line's knots and points
        {2, 136, 416, PAGE_SMALL, PAGE_VAR, 0},     // a spline's
        {3, 1000, 16, PAGE_VAR, PAGE_SMALL, 0},
        {4, 254, 5000, PAGE_SMALL, PAGE_LARGE, 0},
        {5, 24, 24, PAGE_SMALL, PAGE_SMALL, 0},     // one class, two blocks
        {6, 40, 200, PAGE_SMALL, PAGE_SMALL, 1},    // first small page refused
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        mem_pool *own = pool_create(0);    /* fresh, so that the refusal meets a page */
        ASSERT_NE(own, nullptr);
        pool_os_refuse = c.refuse;
        void *a = nullptr, *b = nullptr;
        ASSERT_EQ(pool_alloc_pair(own, c.a, c.b, &a, &b), 1);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(kind_of(a), c.kind_a);
        EXPECT_EQ(kind_of(b), c.kind_b);
        void *one = pool_alloc(own, c.a, 0), *two = pool_alloc(own, c.b, 0);
        EXPECT_EQ(pool_block_size(a), pool_block_size(one));
        EXPECT_EQ(pool_block_size(b), pool_block_size(two));
        memset(a, 0x11, (size_t)pool_block_size(a));
        memset(b, 0x22, (size_t)pool_block_size(b));
        for (int64_t i = 0; i < pool_block_size(a); i++)
            ASSERT_EQ(((uint8_t *)a)[i], 0x11) << i;
        EXPECT_EQ(pool_check(own), 1);
        EXPECT_EQ(pool_free(c.n % 2 ? a : b), 1);
        EXPECT_EQ(pool_check(own), 1);
        EXPECT_EQ(pool_free(c.n % 2 ? b : a), 1);
        EXPECT_EQ(pool_free(one), 1);
        EXPECT_EQ(pool_free(two), 1);
        EXPECT_EQ(pool_check(own), 1);
        EXPECT_EQ(pool_destroy(own), 1);
    }
    EXPECT_TRUE(codes().empty());

    void *a = pool, *b = pool;
    EXPECT_EQ(pool_alloc_pair(pool, 0, 16, &a, &b), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    static uint8_t not_a_pool[4096] alignas(65536);
    EXPECT_EQ(pool_alloc_pair((mem_pool *)not_a_pool, 16, 16, &a, &b), 0);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{MEM_ALLOC_ZERO, MEM_BAD_MEM_POOL}));
    EXPECT_EQ(pool_check(pool), 1);
}

/* A random mix of alloc, realloc and free against a model of every live
** block's contents: no block overlaps another, none is lost, the pool stays
** sound, and destroying it gives everything back. */
TEST_F(PoolTest, RandomWorkloadKeepsContents)
{
    std::mt19937 rng(12345);
    struct live { uint8_t *p; uint32_t size; uint8_t fill; };
    std::vector<live> blocks;
    auto pick_size = [&]() -> uint32_t {
        switch (rng() % 4) {
        case 0: return 1 + rng() % 254;
        case 1: return 255 + rng() % 3842;
        case 2: return 1 + rng() % 64;
        default: return 4097 + rng() % 30000;
        }
    };
    for (int step = 0; step < 6000; step++) {
        uint32_t op = rng() % 10;
        if (op < 5 || blocks.empty()) {
            uint32_t s = pick_size();
            uint8_t *p = (uint8_t *)pool_alloc(pool, s, 0);
            ASSERT_NE(p, nullptr);
            ASSERT_EQ((uintptr_t)p % 16, 0u);
            uint8_t f = (uint8_t)rng();
            memset(p, f, s);
            blocks.push_back({p, s, f});
        } else if (op < 7) {
            size_t i = rng() % blocks.size();
            uint32_t s = pick_size();
            uint8_t *p = (uint8_t *)pool_realloc(blocks[i].p, s, 0);
            ASSERT_NE(p, nullptr);
            uint32_t keep = std::min(s, blocks[i].size);
            for (uint32_t k = 0; k < keep; k++)
                ASSERT_EQ(p[k], blocks[i].fill) << "step " << step;
            memset(p, blocks[i].fill, s);
            blocks[i].p = p;
            blocks[i].size = s;
        } else {
            size_t i = rng() % blocks.size();
            for (uint32_t k = 0; k < blocks[i].size; k++)
                ASSERT_EQ(blocks[i].p[k], blocks[i].fill) << "step " << step;
            ASSERT_EQ(pool_free(blocks[i].p), 1);
            blocks[i] = blocks.back();
            blocks.pop_back();
        }
        if (step % 1000 == 999) {
            ASSERT_EQ(pool_check(pool), 1) << "step " << step;
        }
    }
    for (auto &b : blocks)
        for (uint32_t k = 0; k < b.size; k++)
            ASSERT_EQ(b.p[k], b.fill);
    EXPECT_TRUE(codes().empty());
    void *any = blocks.front().p;
    ASSERT_EQ(pool_destroy(pool), 1);
    pool = nullptr;
    EXPECT_EQ(pool_check_ptr(nullptr, any), 0);    // the page went back to the system
    EXPECT_EQ(codes(), (std::vector<uint32_t>{MEM_BAD_POINTER}));
}

TEST_F(PoolTest, EmptyVariablePageGoesBackSmallPageStays)
{
    uint64_t base = pool_size(pool);
    std::vector<void *> v;
    for (int i = 0; i < 10; i++)
        v.push_back(pool_alloc(pool, 1000, 0));
    EXPECT_EQ(pool_size(pool), base + 16384);
    for (void *b : v)
        pool_free(b);
    EXPECT_EQ(pool_size(pool), base);

    void *s = pool_alloc(pool, 40, 0);
    EXPECT_EQ(pool_size(pool), base + 65536);
    pool_free(s);
    EXPECT_EQ(pool_size(pool), base + 65536);

    void *l = pool_alloc(pool, 50000, 0);
    EXPECT_EQ(pool_size(pool), base + 65536 + 53248);
    pool_free(l);
    EXPECT_EQ(pool_size(pool), base + 65536);
}

/* Three adjacent variable blocks freed in every order leave one free block
** of their combined size between the two guards. */
TEST_F(PoolTest, AdjacentFreesCoalesceInAnyOrder)
{
    int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int n = 0; n < 6; n++) {
        SCOPED_TRACE(n + 1);
        void *g1 = pool_alloc(pool, 500, 0);
        void *blk[3] = {pool_alloc(pool, 300, 0), pool_alloc(pool, 700, 0), pool_alloc(pool, 1200, 0)};
        void *g2 = pool_alloc(pool, 500, 0);
        int64_t sum = 0;
        for (void *b : blk)
            sum += pool_block_size(b) + 2;
        for (int i : orders[n])
            ASSERT_EQ(pool_free(blk[i]), 1);
        /* the lowest of the three now heads one free block */
        uint8_t *low = (uint8_t *)std::min({blk[0], blk[1], blk[2]});
        EXPECT_EQ(pool_check_ptr(pool, low), -1);
        pool_walk_entry e = {};
        int found = 0;
        while (pool_walk_next(pool, &e) == 1) {
            if (e.block == low) {
                found = 1;
                EXPECT_EQ(e.in_use, 0);
                EXPECT_EQ((int64_t)e.size, sum - 2);
            }
        }
        EXPECT_EQ(found, 1);
        EXPECT_EQ(pool_check(pool), 1);
        pool_free(g1);
        pool_free(g2);
    }
    EXPECT_TRUE(codes().empty());
}

TEST_F(PoolTest, Realloc)
{
    /* gap: the block above is freed first, so there is room to grow into */
    struct { int n; uint32_t from, to, flags; bool same; int kind_after; bool gap = false; } cases[] = {
        {1, 20, 28, 0, true, PAGE_SMALL},          // same class grows in place
        {2, 20, 40, 0, false, PAGE_SMALL},         // other class moves
        {3, 40, 20, 0, false, PAGE_SMALL},         // even when shrinking
        {4, 100, 2000, 0, false, PAGE_VAR},
        {5, 2000, 300, 0, true, PAGE_VAR},         // variable shrinks in place
        {6, 2000, 2100, 0, true, PAGE_VAR, true},  // free neighbour absorbed
        {7, 2000, 5000, 0, false, PAGE_LARGE},     // past 4096: a region of its own
        {8, 10000, 30000, 0, true, PAGE_LARGE},    // the reservation allows
        {9, 30000, 10000, 0, true, PAGE_LARGE},
        {10, 10000, 100, 0, false, PAGE_SMALL},    // back to a normal block
        {11, 10000, 70000, 0, false, PAGE_LARGE},  // past the reservation
        {12, 2000, 2100, POOL_ZERO_FILL, true, PAGE_VAR, true},
        {13, 2000, 2100, 0, false, PAGE_VAR},      // no room above: moves
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        void *above = c.gap ? pool_alloc(pool, 1000, 0) : nullptr;
        uint8_t *b = (uint8_t *)pool_alloc(pool, c.from, 0);
        ASSERT_NE(b, nullptr);
        if (above)
            pool_free(above);
        memset(b, 0x5C, c.from);
        int64_t old_usable = pool_block_size(b);
        uint8_t *r = (uint8_t *)pool_realloc(b, c.to, c.flags);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r == b, c.same);
        EXPECT_EQ(kind_of(r), c.kind_after);
        EXPECT_GE(pool_block_size(r), (int64_t)c.to);
        for (uint32_t i = 0; i < std::min(c.from, c.to); i++)
            ASSERT_EQ(r[i], 0x5C) << i;
        if (c.flags & POOL_ZERO_FILL) {
            for (int64_t i = old_usable; i < pool_block_size(r); i++)    // the added part
                ASSERT_EQ(r[i], 0) << i;
        }
        memset(r, 1, c.to);
        EXPECT_EQ(pool_check(pool), 1);
        pool_free(r);
    }
    EXPECT_TRUE(codes().empty());
}

TEST_F(PoolTest, ReallocInPlaceOnlyAndErrors)
{
    uint8_t *b = (uint8_t *)pool_alloc(pool, 2000, 0);
    uint8_t *wall = (uint8_t *)pool_alloc(pool, 2000, 0);    // no room to grow into
    (void)wall;
    memset(b, 7, 2000);
    EXPECT_EQ(pool_realloc(b, 3000, POOL_IN_PLACE), nullptr);
    EXPECT_EQ(pool_realloc(b, 0, 0), nullptr);
    EXPECT_EQ(pool_check_ptr(pool, b), 1);             // the block stays valid
    for (int i = 0; i < 2000; i++)
        ASSERT_EQ(b[i], 7);
    EXPECT_EQ(pool_realloc(b, 1000, POOL_IN_PLACE), b); // shrinking is always in place
    EXPECT_EQ(codes(), (std::vector<uint32_t>{MEM_RESIZE_FAILED, MEM_ALLOC_ZERO}));
}

TEST_F(PoolTest, FreeOfForeignPointer)
{
    static int table[64];
    int on_stack = 0;
    EXPECT_EQ(pool_free(table), 0);
    EXPECT_EQ(pool_free(&on_stack), 0);
    EXPECT_EQ(pool_block_size(table), -1);
    EXPECT_EQ(pool_realloc(table, 10, 0), nullptr);
    EXPECT_EQ(codes(), (std::vector<uint32_t>(4, MEM_BAD_POINTER)));
}
