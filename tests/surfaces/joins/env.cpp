/*
** env.cpp -- the pools of the join and extension tests, set up before the
** first test.
*/
#include "curves/pool_env.cpp"
