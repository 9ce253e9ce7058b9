/*
** main.cpp -- the tool-list test over the real forms: the start-up file
** search finds the display driver and the compiled support files beside the
** program.
*/
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/plat.h"

class ui_env : public ::testing::Environment {
    void TearDown() override { plat_shutdown(); }
};

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (const char *bin = getenv("QX_BIN_DIR"))
        setenv("quirmex", bin, 1);
    ::testing::AddGlobalTestEnvironment(new ui_env);
    return RUN_ALL_TESTS();
}
