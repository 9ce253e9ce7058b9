/*
** main.cpp -- the shading command run in the program as its start-up leaves
** it, headless, with its menu, its form, the selection and the
** tessellation answered by doubles.
*/
#include <gtest/gtest.h>

#include "framework/app.h"
#include "platform/plat.h"
#include "program_view.h"

class shadecmd_env : public ::testing::Environment {
    void SetUp() override { ASSERT_EQ(program_up(1024, 768), 0); }
    void TearDown() override
    {
        app_shutdown();
        plat_shutdown();
    }
};

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new shadecmd_env);
    return RUN_ALL_TESTS();
}
