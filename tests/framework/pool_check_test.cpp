/*
** Consistency checks, pointer checks, the block walk and double frees.
** Each damage case breaks one structure the way a stray write would and
** expects the check to name it by its code.
*/
#include "pool_fixture.h"

#include <cstring>
#include <set>

namespace {

/* The first free block of the given page kind that the walk meets. */
uint8_t *first_free(mem_pool *pool, int kind)
{
    pool_walk_entry e = {};
    while (pool_walk_next(pool, &e) == 1)
        if (e.in_use == 0 && ((e.desc->state >> 12) & 7) == kind)
            return (uint8_t *)e.block;
    return nullptr;
}

}

TEST_F(PoolTest, CheckFindsDamage)
{
    enum { LINK_LOOP, RING_CIRCLE, SMALL_CYCLE, SMALL_NOT_FREE, FIXED_OUTSIDE, VAR_SIZE, SMALL_PREFIX };
    struct { int n; int damage; uint32_t code; } cases[] = {
        {1, LINK_LOOP, MEM_BAD_FREE_BLOCK},      // a free ring link that is not mirrored
        {2, RING_CIRCLE, MEM_BAD_FREE_BLOCK},    // a ring that circles without the sentinel
        {3, SMALL_CYCLE, MEM_BAD_FREE_BLOCK},    // a class list that runs in a circle
        {4, SMALL_NOT_FREE, MEM_BAD_FREE_BLOCK}, // a listed block that is marked live
        {5, FIXED_OUTSIDE, MEM_BAD_FREE_BLOCK},  // a fixed free entry off the block grid
        {6, VAR_SIZE, MEM_BAD_BLOCK},            // a block size that leads out of the page
        {7, SMALL_PREFIX, MEM_BAD_BLOCK},        // a class byte that names no class
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        mem_pool *p = pool_create(0);
        pool_set_fixed_size(p, 32);
        std::vector<void *> keep;
        for (int i = 0; i < 6; i++)
            keep.push_back(pool_alloc(p, i % 2 ? 40 : 900, 0));
        void *f1 = pool_alloc_fixed(p), *f2 = pool_alloc_fixed(p);
        pool_free(keep[1]);    // small blocks of one class, two on the list
        pool_free(keep[3]);
        pool_free(keep[2]);    // a free variable block between live ones
        pool_free(f1);
        ASSERT_EQ(pool_check(p), 1);
        pool_seen.codes.clear();

        uint8_t *vf = first_free(p, PAGE_VAR);
        uint8_t *sa = (uint8_t *)keep[3], *sb = (uint8_t *)keep[1];   // list: sa -> sb
        ASSERT_NE(vf, nullptr);
        switch (c.damage) {
        case LINK_LOOP:     *(uint8_t **)vf = vf + 32; break;
        case RING_CIRCLE:   *(uint8_t **)vf = vf - 2; *(uint8_t **)(vf + 8) = vf - 2; break;
        case SMALL_CYCLE:   *(uint8_t **)sb = sa; break;
        case SMALL_NOT_FREE: sa[-1] &= 0x7F; break;
        case FIXED_OUTSIDE: *(uint8_t **)f1 = (uint8_t *)f1 + 8; break;
        case VAR_SIZE:      *(uint16_t *)((uint8_t *)keep[0] - 2) = 0xFFF0 | 3; break;
        case SMALL_PREFIX:  sa[-1] = 200; break;
        }
        EXPECT_EQ(pool_check(p), 0);
        ASSERT_FALSE(codes().empty());
        EXPECT_EQ(codes().back(), c.code);
        (void)f2;
        pool_destroy(p);   // gives back pages without reading their blocks
    }
}

TEST_F(PoolTest, WalkDamageStopsWithCode11)
{
    void *a = pool_alloc(pool, 600, 0);
    pool_alloc(pool, 600, 0);
    *(uint16_t *)((uint8_t *)a - 2) = 0xFFF0 | 3;
    pool_walk_entry e = {};
    int r;
    while ((r = pool_walk_next(pool, &e)) == 1) {
    }
    EXPECT_EQ(r, -2);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{MEM_BAD_BLOCK}));
}

TEST_F(PoolTest, WalkGivesEveryLiveBlockOnce)
{
    pool_set_fixed_size(pool, 48);
    std::set<void *> live;
    std::vector<void *> all;
    uint32_t sizes[] = {3, 17, 250, 255, 1000, 4096, 4097, 70000};
    for (int round = 0; round < 5; round++)
        for (uint32_t s : sizes)
            all.push_back(pool_alloc(pool, s, 0));
    for (int i = 0; i < 20; i++)
        all.push_back(pool_alloc_fixed(pool));
    for (size_t i = 0; i < all.size(); i++) {
        if (i % 3 == 1)
            pool_free(all[i]);
        else
            live.insert(all[i]);
    }
    std::set<void *> seen;
    pool_walk_entry e = {};
    int r;
    while ((r = pool_walk_next(pool, &e)) == 1) {
        if (e.in_use == 1) {
            EXPECT_TRUE(seen.insert(e.block).second);
            EXPECT_EQ((int64_t)e.size, pool_block_size(e.block));
            int page_kind = (e.desc->state >> 12) & 7;
            EXPECT_EQ(e.kind, page_kind == PAGE_VAR || page_kind == PAGE_LARGE ? 4 : 1);
        }
        EXPECT_EQ(e.pool, pool);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(seen, live);
    EXPECT_TRUE(codes().empty());
}

TEST_F(PoolTest, CheckPtr)
{
    static const int table[16] = {1};
    mem_pool *other = pool_create(0);
    pool_set_fixed_size(pool, 32);
    uint8_t *small = (uint8_t *)pool_alloc(pool, 30, 0);
    uint8_t *small_freed = (uint8_t *)pool_alloc(pool, 30, 0);
    uint8_t *var = (uint8_t *)pool_alloc(pool, 800, 0);
    uint8_t *var_freed = (uint8_t *)pool_alloc(pool, 800, 0);
    pool_alloc(pool, 800, 0);    // so that the freed one stays a block of its own
    uint8_t *large = (uint8_t *)pool_alloc(pool, 9000, 0);
    uint8_t *fixed = (uint8_t *)pool_alloc_fixed(pool);
    uint8_t *fixed_freed = (uint8_t *)pool_alloc_fixed(pool);
    void *theirs = pool_alloc(other, 30, 0);
    pool_free(small_freed);
    pool_free(var_freed);
    pool_free(fixed_freed);
    struct { int n; mem_pool *p; const void *a; int want; uint32_t code; } cases[] = {
        {1, pool, small, 1, 0},
        {2, pool, small_freed, -1, 0},
        {3, pool, var, 1, 0},
        {4, pool, var_freed, -1, 0},
        {5, pool, var + 16, 0, 0},          // inside a block, not its start
        {6, pool, large, 1, 0},
        {7, pool, large + 16, 0, 0},
        {8, pool, fixed, 1, 0},
        {9, pool, fixed_freed, -1, 0},
        {10, pool, theirs, 0, 0},           // a live block of another pool
        {11, nullptr, theirs, 1, 0},        // any pool
        {12, pool, table, 0, MEM_BAD_POINTER},
        {13, nullptr, nullptr, 0, MEM_BAD_POINTER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        pool_seen.codes.clear();
        EXPECT_EQ(pool_check_ptr(c.p, c.a), c.want);
        EXPECT_EQ(codes(), c.code ? std::vector<uint32_t>{c.code} : std::vector<uint32_t>{});
    }
    pool_destroy(other);
}

/* A second free is reported as code 12 and changes nothing: the pool stays
** sound and no block is handed out twice afterwards. */
TEST_F(PoolTest, DoubleFreeIsReported)
{
    enum { SMALL, VAR, VAR_MERGED, FIXED, REALLOC_FREED };
    struct { int n; int what; } cases[] = {{1, SMALL}, {2, VAR}, {3, VAR_MERGED}, {4, FIXED}, {5, REALLOC_FREED}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        mem_pool *p = pool_create(0);
        pool_alloc(p, 500, 0);    // guard above
        void *victim = nullptr;
        switch (c.what) {
        case SMALL: victim = pool_alloc(p, 40, 0); pool_alloc(p, 40, 0); break;
        case VAR: victim = pool_alloc(p, 500, 0); break;
        case VAR_MERGED: {
            /* the victim is absorbed by the free block below it */
            victim = pool_alloc(p, 500, 0);
            void *below = pool_alloc(p, 500, 0);
            pool_alloc(p, 500, 0);
            pool_free(below);
            break;
        }
        case FIXED: victim = pool_alloc_fixed(p); pool_alloc_fixed(p); break;
        case REALLOC_FREED: victim = pool_alloc(p, 40, 0); break;
        }
        pool_alloc(p, 500, 0);    // guard below
        ASSERT_EQ(pool_free(victim), 1);
        pool_seen.codes.clear();
        if (c.what == REALLOC_FREED) {
            EXPECT_EQ(pool_realloc(victim, 100, 0), nullptr);
        } else {
            EXPECT_EQ(pool_free(victim), 0);
        }
        EXPECT_EQ(codes(), (std::vector<uint32_t>{MEM_BAD_FREE_BLOCK}));
        EXPECT_EQ(pool_check(p), 1);
        uint32_t again = c.what == SMALL || c.what == REALLOC_FREED ? 40 : 500;
        void *x = c.what == FIXED ? pool_alloc_fixed(p) : pool_alloc(p, again, 0);
        void *y = c.what == FIXED ? pool_alloc_fixed(p) : pool_alloc(p, again, 0);
        EXPECT_NE(x, y);
        EXPECT_EQ(pool_check(p), 1);
        pool_destroy(p);
    }
}
