// The flowline cut tests' run: a headless store environment.
#include "store_env.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new StoreEnv(8192, 256));
    return RUN_ALL_TESTS();
}
