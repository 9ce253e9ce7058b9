/*
** env.cpp -- the object tests' design, surfaces and message stand-ins.
*/
#include "../object/env.cpp"
