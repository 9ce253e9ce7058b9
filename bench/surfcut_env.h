/*
** surfcut_env.h -- the headless design the surface-cut benchmarks run in,
** started once per program.
*/
#pragma once
#include "bench_env.h"

inline void surfcut_design_up()
{
    static bool up = false;
    if (up)
        return;
    int area[4];
    bench_design_up(640, 480, 65536, 4096, nullptr, area);
    up = true;
}
