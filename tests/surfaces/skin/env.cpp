/*
** env.cpp -- the pools of the fitting and skinning tests, and the Esc
** stand-in their rows poll.
*/
#include "curves/pool_env.cpp"

#include "surfaces/skin/fix.h"

int esc_at, esc_polls;

/* Esc pressed at poll esc_at (counting from 1), never when 0. */
int check_abort()
{
    return esc_at > 0 && ++esc_polls >= esc_at;
}
