/*
** flat_env.cpp -- the errors the commands show, recorded by number.
*/
#include "flat_fix.h"

#include "framework/msg.h"

std::vector<int> fl_errors;

int msg_error_args(int kind, int n, const msg_arg *, int)
{
    fl_errors.push_back(n);
    return kind == 0 ? 1 : 0;
}

/* A store-full error goes on here instead of returning to the main menu. */
int msg_error_text(int kind, const char *, ...)
{
    fl_errors.push_back(-1);
    return kind == 0 ? 1 : 0;
}
