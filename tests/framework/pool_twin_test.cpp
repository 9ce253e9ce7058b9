/*
** Twin blocks: two parts in one small block, each freed, sized, resized,
** checked and walked as a block of its own, in either order; misuse
** reported as for any block.
*/
#include "pool_fixture.h"

#include <cstring>
#include <vector>

namespace {

struct walk_row {
    void    *block;
    int      in_use;
    uint32_t size;
};

std::vector<walk_row> walk(mem_pool *p)
{
    std::vector<walk_row> rows;
    pool_walk_entry       e = {};
    while (pool_walk_next(p, &e) == 1)
        rows.push_back({e.block, e.in_use, e.size});
    return rows;
}

long live(mem_pool *p)
{
    long n = 0;
    for (const auto &r : walk(p))
        n += r.in_use == 1;
    return n;
}

}  // namespace

/* Freed in either order, one by one or both at once: the pool comes back
** to no live block, and every part's bytes are the caller's. */
TEST_F(PoolTest, TwinPartsFreedOnTheirOwn)
{
    for (int order = 0; order < 3; order++) {
        SCOPED_TRACE(order);
        void    *b = nullptr;
        uint8_t *a = (uint8_t *)pool_alloc_twin(pool, 32, 64, &b);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ((uintptr_t)a % 16, 0u);
        EXPECT_EQ((uintptr_t)b % 16, 0u);
        EXPECT_EQ(kind_of(a), PAGE_SMALL);
        EXPECT_EQ(pool_block_size(a), 32);
        EXPECT_EQ(pool_block_size(b), 64);
        memset(a, 0xA5, 32);
        memset(b, 0x5A, 64);
        EXPECT_EQ(pool_check_ptr(pool, a), 1);
        EXPECT_EQ(pool_check_ptr(pool, b), 1);
        EXPECT_EQ(live(pool), 2);   /* the walk lists the parts */
        if (order == 0) {
            EXPECT_EQ(pool_free(a), 1);
            EXPECT_EQ(pool_check_ptr(pool, a), -1);
            EXPECT_EQ(live(pool), 1);
            EXPECT_EQ(pool_check(pool), 1);   /* a freed part is on no free list */
            EXPECT_EQ(pool_free(b), 1);
        } else if (order == 1) {
            EXPECT_EQ(pool_free(b), 1);
            EXPECT_EQ(live(pool), 1);
            for (int i = 0; i < 32; i++)   /* the other part untouched */
                ASSERT_EQ(a[i], 0xA5);
            EXPECT_EQ(pool_free(a), 1);
        } else {
            EXPECT_EQ(pool_free_two(a, b), 1);
        }
        EXPECT_EQ(live(pool), 0);
        EXPECT_EQ(pool_check(pool), 1);
    }
    EXPECT_TRUE(codes().empty());
}

/* A part freed twice, before and after its block went back, is reported
** like a block freed twice; a pointer inside a part is no block. */
TEST_F(PoolTest, TwinMisuseReported)
{
    void    *b = nullptr;
    uint8_t *a = (uint8_t *)pool_alloc_twin(pool, 40, 40, &b);
    ASSERT_NE(a, nullptr);
    memset(a, 0, 40);
    EXPECT_EQ(pool_free(a + 16), 0);   /* inside a part */
    EXPECT_EQ(pool_free(a), 1);
    EXPECT_EQ(pool_free(a), 0);
    EXPECT_EQ(pool_realloc(a, 80, 0), nullptr);
    EXPECT_EQ(pool_free(b), 1);
    EXPECT_EQ(pool_free(b), 0);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{MEM_BAD_POINTER, MEM_BAD_FREE_BLOCK,
                                              MEM_BAD_FREE_BLOCK, MEM_BAD_FREE_BLOCK}));
    EXPECT_EQ(pool_check(pool), 1);
}

/* Resizing a part moves it into a block of its own with its bytes; the
** other part stays where it is. */
TEST_F(PoolTest, TwinPartResized)
{
    void    *b = nullptr;
    uint8_t *a = (uint8_t *)pool_alloc_twin(pool, 24, 48, &b);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 24; i++)
        a[i] = (uint8_t)i;
    memset(b, 0x77, 48);
    uint8_t *na = (uint8_t *)pool_realloc(a, 600, 0);
    ASSERT_NE(na, nullptr);
    EXPECT_EQ(kind_of(na), PAGE_VAR);
    for (int i = 0; i < 24; i++)
        ASSERT_EQ(na[i], i);
    EXPECT_EQ(pool_check_ptr(pool, b), 1);
    EXPECT_EQ(((uint8_t *)b)[47], 0x77);
    EXPECT_EQ(live(pool), 2);
    EXPECT_EQ(pool_free(b), 1);
    EXPECT_EQ(pool_free(na), 1);
    EXPECT_EQ(live(pool), 0);
    EXPECT_TRUE(codes().empty());
}

/* Parts that do not fit one small block together are refused without an
** error, as are empty ones: the caller makes two blocks. */
TEST_F(PoolTest, TwinRefusedWhenTooLarge)
{
    struct { uint32_t a, b; bool made; } cases[] = {
        {32, 64, true}, {96, 126, true}, {96, 127, false}, {0, 16, false}, {16, 0, false}, {300, 8, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        void *b = nullptr;
        void *a = pool_alloc_twin(pool, c.a, c.b, &b);
        EXPECT_EQ(a != nullptr, c.made);
        if (a) {
            EXPECT_EQ(pool_free_two(a, b), 1);
        }
    }
    EXPECT_EQ(live(pool), 0);
    EXPECT_TRUE(codes().empty());
}

/* Two blocks that are not one twin's parts are freed each on its own. */
TEST_F(PoolTest, FreeTwoOfPlainBlocks)
{
    void *x = pool_alloc(pool, 40, 0), *y = pool_alloc(pool, 2000, 0);
    void *b1 = nullptr, *b2 = nullptr;
    void *a1 = pool_alloc_twin(pool, 16, 16, &b1), *a2 = pool_alloc_twin(pool, 16, 16, &b2);
    EXPECT_EQ(pool_free_two(x, y), 1);
    EXPECT_EQ(pool_free_two(a1, b2), 1);   /* parts of two twins */
    EXPECT_EQ(live(pool), 2);
    EXPECT_EQ(pool_free_two(a2, b1), 1);
    EXPECT_EQ(live(pool), 0);
    EXPECT_EQ(pool_check(pool), 1);
    EXPECT_TRUE(codes().empty());
}
