/*
** main.cpp -- the Analyze group run in the program as its start-up leaves
** it, headless; the user's answers (keys, points, menu choices, picks) come
** from the doubles in fix.cpp and every popup is kept as its text.
*/
#include <gtest/gtest.h>

#include "database/db_v.h"
#include "framework/app.h"
#include "platform/plat.h"
#include "program_view.h"

class analyze_env : public ::testing::Environment {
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
    ::testing::AddGlobalTestEnvironment(new analyze_env);
    return RUN_ALL_TESTS();
}
