/*
** env.cpp -- the 3-axis tests' design, surfaces and message stand-ins: those
** of the surface-cut tests.
*/
#include "../surfcut/env.cpp"
