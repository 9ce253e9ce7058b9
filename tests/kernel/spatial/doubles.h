/*
** doubles.h -- stand-ins for the services the spatial searches use of
** modules not built here: the boundary list's scan area and the tool
** plane. The framework itself is the real one, over the
** headless platform.
*/
#pragma once
#include <string>
#include <vector>

#include "kernel/vec.h"

extern int dbl_bnd_live;       /* bnd_is_allocated */

/* Random numbers of a fixed sequence. */
struct dbl_rng {
    unsigned long long s;
    double uni(double lo, double hi);
    int    below(int n);
};
