/*
** env.cpp -- the network tests' pools and stand-ins: Esc at a chosen poll
** and the errors recorded instead of shown.
*/
#include "curves/pool_env.cpp"

#include "surfaces/network/fix.h"

int esc_at = 0, esc_polls = 0;
std::vector<shown_error> errors;

int check_abort()
{
    ++esc_polls;
    return esc_at > 0 && esc_polls >= esc_at;
}

int msg_error_args(int, int n, const msg_arg *args, int count)
{
    shown_error e{n, {}};
    for (int k = 0; k < count; k++)
        e.args.push_back(args[k].i);
    errors.push_back(e);
    return 1;
}
