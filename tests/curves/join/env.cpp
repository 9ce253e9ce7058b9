/*
** env.cpp -- the pools of the NURBS tests, set up before the first test.
*/
#include "curves/pool_env.cpp"
