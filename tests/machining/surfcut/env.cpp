/*
** env.cpp -- the surface-cut tests' design, surfaces and message stand-ins.
*/
#include "../../surfaces/object/env.cpp"
