/*
** env.cpp -- the object tests' design and surfaces, and the test's own
** reading of a mesh store.
*/
#include "env.h"

/* the design, the surfaces of the object tests and their message stand-ins */
#include "../object/env.cpp"

