/*
** main.cpp -- the network command in the real program: the test brings the
** program up in-process only to learn where the fitted view puts the
** curves, then runs it as its own process, keyed and clicked as a user.
*/
#include <gtest/gtest.h>

#include "framework/app.h"
#include "platform/plat.h"
#include "program_view.h"

class networkshot_env : public ::testing::Environment {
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
    ::testing::AddGlobalTestEnvironment(new networkshot_env);
    return RUN_ALL_TESTS();
}
