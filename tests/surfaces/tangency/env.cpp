/*
** env.cpp -- the pools of the tangency tests, and the doubles of the
** messages and of Esc: errors are logged by number, Esc comes at a poll.
*/
#include "curves/pool_env.cpp"

#include <vector>

#include "framework/msg.h"
#include "surfaces/tangency/fix.h"

std::vector<int> msg_log;
int              esc_at, esc_polls;

int check_abort() { return esc_at > 0 && ++esc_polls >= esc_at; }

int msg_error_args(int kind, int n, const msg_arg *, int)
{
    msg_log.push_back(n);
    return kind == 0 ? 1 : 0;
}
