/*
** env.cpp -- an open design store for the extension tests.
*/
#include "../../store_env.h"

static ::testing::Environment *const ext_env =
    ::testing::AddGlobalTestEnvironment(new StoreEnv(4096, 1024));
