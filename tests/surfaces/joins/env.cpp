/*
** env.cpp -- the pools of the join and extension tests, set up before the
** first test, and the messages shown, logged by number.
*/
#include "curves/pool_env.cpp"

#include <vector>

#include "framework/msg.h"

std::vector<int> msg_log;

int msg_error_args(int kind, int n, const msg_arg *, int)
{
    msg_log.push_back(n);
    return kind == 0 ? 1 : 0;
}
