/*
** doubles.h -- a boundary list of (u, v) chains, a flat surface (stretched
** along u on request) over a parameter box, the scan area and a log of the
** errors shown, so that regions are built from chains the tests write down
** on a flat surface stored in a design of their own.
*/
#pragma once
#include <cstdint>
#include <vector>

#include "kernel/vec.h"

struct fake_chain {
    std::vector<vec2> pts;     /* stored order; a closed chain repeats its first point */
    int closed;
    int reversed;
};

extern std::vector<fake_chain> list_chains;   /* the boundary list */
extern std::vector<fake_chain> trim_chains;   /* the surface's own trimming chains */
extern int list_allocated;
extern double surf_box[4];
extern double surf_scale_u;                  /* the surface is (u, v) -> (scale * u, v, 0) */
extern int walker_fail_at;                    /* fail the n-th walker set-up (1-based), 0 never */
extern std::vector<int> errors_shown;         /* message numbers */
void reset_walker_count();
/* A surface entity (u, v) -> (surf_scale_u u, v, 0) over surf_box, stored
** anew on each call. */
uint32_t flat_surface();
