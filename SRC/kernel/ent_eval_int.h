/*
** ent_eval_int.h -- the remembered spline walk of edp.
*/
#pragma once
#include <cstdint>

struct edp_walk_state {
    uint32_t ref;           /* last reference evaluated, 0 none */
    int32_t  first, last;   /* segment range */
    double   L0, T;         /* length before segment k, total */
    int32_t  k;
};
extern edp_walk_state edp_walk;
