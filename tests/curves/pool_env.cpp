/*
** pool_env.cpp -- sets the pools up before the first test.
*/
#include "curves/pool_env.h"

#include <gtest/gtest.h>

#include "framework/mem.h"
#include "framework/pool.h"

namespace {

class pool_env : public ::testing::Environment {
public:
    void SetUp() override { mem_init(); }
};

// Registered during static initialisation; gtest owns the object and deletes it.
const ::testing::Environment *const pool_env_reg =
    ::testing::AddGlobalTestEnvironment(new pool_env);

}  // namespace

// Walks the pool from a zeroed entry and counts the blocks in use, passing over free ones.
long pool_live_blocks()
{
    pool_walk_entry w = {};
    long            n = 0;
    while (pool_walk_next(mem_main_pool(), &w) == 1)
        n += w.in_use == 1;
    return n;
}
