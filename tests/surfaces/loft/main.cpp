/*
** main.cpp -- the surface menu's loft in the program as its start-up
** leaves it, headless, its form answered by the tests; and the network
** command's lofts run in the real program on curves from a DXF file.
*/
#include <gtest/gtest.h>

#include "database/db_v.h"
#include "framework/app.h"
#include "platform/plat.h"
#include "program_view.h"

class loft_env : public ::testing::Environment {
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
    ::testing::AddGlobalTestEnvironment(new loft_env);
    return RUN_ALL_TESTS();
}
