/*
** env.cpp -- the sweep tests' pools and stand-ins: no Esc, the errors
** recorded instead of shown.
*/
#include "curves/pool_env.cpp"

#include <vector>

#include "framework/msg.h"

std::vector<int> sweep_errors;

int check_abort()
{
    return 0;
}

int msg_error_args(int, int n, const msg_arg *, int)
{
    sweep_errors.push_back(n);
    return 1;
}
