/*
** env.cpp -- the pools, set up before the first test.
*/
#include <gtest/gtest.h>

#include "framework/mem.h"

namespace {

class pool_env : public ::testing::Environment {
public:
    void SetUp() override { mem_init(); }
};

const ::testing::Environment *const pool_env_reg =
    ::testing::AddGlobalTestEnvironment(new pool_env);

}  // namespace
