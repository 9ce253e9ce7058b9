/* The store the boundary tests write to; errors recorded, not shown. */
#include "fixture.h"

#include "framework/msg.h"

std::vector<int> errors_shown;

int msg_error_args(int, int n, const msg_arg *, int)
{
    errors_shown.push_back(n);
    return 1;
}

static ::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new StoreEnv(4096, 512));
