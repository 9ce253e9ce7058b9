/*
** main.cpp -- the flat-surface, extrusion and group-builder tests record the
** errors they cause, so they run as a program of their own over one design
** store.
*/
#include <gtest/gtest.h>

#include "store_env.h"

static ::testing::Environment *const flat_env =
    ::testing::AddGlobalTestEnvironment(new StoreEnv(16384, 2048));

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
