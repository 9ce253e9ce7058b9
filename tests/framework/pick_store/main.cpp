/*
** main.cpp -- the named-item pick lists over a stand-in of the entity
** store: the start-up file search finds the driver and the support files
** beside the program.
*/
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/plat.h"

class pick_store_env : public ::testing::Environment {
    void TearDown() override { plat_shutdown(); }
};

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (const char *bin = getenv("QX_BIN_DIR"))
        setenv("quirmex", bin, 1);
    ::testing::AddGlobalTestEnvironment(new pick_store_env);
    return RUN_ALL_TESTS();
}
