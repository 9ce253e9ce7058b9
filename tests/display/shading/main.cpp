/*
** main.cpp -- the shading tests run in the program as its start-up leaves
** it, headless: the mesh stores, the light, the back-to-front order checked
** against a z-buffer, and meshes built by hand drawn in every fill method.
*/
#include <gtest/gtest.h>

#include "framework/app.h"
#include "platform/plat.h"
#include "program_view.h"

class shading_env : public ::testing::Environment {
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
    ::testing::AddGlobalTestEnvironment(new shading_env);
    return RUN_ALL_TESTS();
}
