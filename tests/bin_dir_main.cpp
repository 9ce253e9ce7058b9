/*
** bin_dir_main.cpp -- the view, screen and form tests: the start-up file
** search finds the display driver and the compiled support files beside
** the program.
*/
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/plat.h"

class bin_dir_env : public ::testing::Environment {
    void TearDown() override { plat_shutdown(); }
};

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (const char *bin = getenv("QX_BIN_DIR"))
        setenv("quirmex", bin, 1);
    ::testing::AddGlobalTestEnvironment(new bin_dir_env);
    return RUN_ALL_TESTS();
}
