/*
** in_program_main.cpp -- the commands and sessions run in the program as its
** start-up leaves it, headless; menus, forms, points and keys are answered
** from the tests' scripts.
*/
#include <gtest/gtest.h>

#include "database/db_v.h"
#include "framework/app.h"
#include "platform/plat.h"
#include "program_view.h"

class in_program_env : public ::testing::Environment {
    void SetUp() override { ASSERT_EQ(program_up(1024, 768), 0); }
    void TearDown() override
    {
        db_clear_modified();    // leave without the question about saving
        app_shutdown();
        plat_shutdown();
    }
};

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new in_program_env);
    return RUN_ALL_TESTS();
}
