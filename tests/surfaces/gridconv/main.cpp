/*
** main.cpp -- the grid conversion tests record the errors the conversion
** shows instead of showing them, so they run as a program of their own.
*/
#include <gtest/gtest.h>

#include <vector>

#include "framework/msg.h"
#include "store_env.h"

std::vector<int> gcv_errors;

int msg_error_args(int, int n, const msg_arg *, int)
{
    gcv_errors.push_back(n);
    return 1;
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new StoreEnv(16384, 1024));
    return RUN_ALL_TESTS();
}
