/*
** env.cpp -- the pools of the intersection tests, set up before the first test.
*/
#include "curves/pool_env.cpp"
