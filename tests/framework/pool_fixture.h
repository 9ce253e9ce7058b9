/*
** pool_fixture.h -- a pool per test and a handler that records every error
** code the memory manager reports.
*/
#pragma once
#include "framework/pool_int.h"

#include <gtest/gtest.h>
#include <vector>

struct pool_rec {
    std::vector<uint32_t> codes;
    std::vector<mem_pool *> pools;
    uint32_t answer = 0;    /* what the handler answers */
    int retries_left = 0;   /* answer 1 this many times for code 2 */
};
inline pool_rec pool_seen;

inline uint32_t pool_rec_handler(pool_error_info *info)
{
    pool_seen.codes.push_back(info->code);
    pool_seen.pools.push_back(info->pool);
    if (info->code == MEM_OUT_OF_MEMORY && pool_seen.retries_left > 0) {
        pool_seen.retries_left--;
        return 1;
    }
    return pool_seen.answer;
}

class PoolTest : public ::testing::Test {
protected:
    mem_pool *pool = nullptr;
    pool_error_fn old_handler = nullptr;

    void SetUp() override
    {
        pool_seen = pool_rec{};
        old_handler = pool_set_error_handler(pool_rec_handler);
        pool = pool_create(0);
        ASSERT_NE(pool, nullptr);
    }
    void TearDown() override
    {
        pool_os_refuse = 0;
        if (pool) {
            EXPECT_EQ(pool_destroy(pool), 1);
        }
        pool_set_error_handler(old_handler);
    }
    static int kind_of(const void *b)
    {
        mem_page *pg = pool_page_of(b);
        return pg ? pool_page_kind(pg) : -1;
    }
    static std::vector<uint32_t> codes() { return pool_seen.codes; }
};
