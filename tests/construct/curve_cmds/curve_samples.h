/*
** curve_samples.h -- points of a stored curve at even parameters, for the
** tests that check where made curves lie.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "curves/curve.h"
#include "kernel/vec.h"

/* Points of a stored curve at n + 1 even parameters. */
inline std::vector<vec3> samples(uint32_t off, int n = 16)
{
    std::vector<vec3> out;
    curve_obj obj{};
    EXPECT_EQ(curve_load_at(&obj, off), 0);
    EXPECT_EQ(curve_open(&obj), 0);
    double r[2];
    EXPECT_EQ(curve_param_range(&obj, r), 0);
    for (int i = 0; i <= n; i++) {
        double t = r[0] + (r[1] - r[0]) * i / n;
        vec3   p;
        EXPECT_EQ(curve_eval(&obj, CURVE_Q_POINT, &t, &p), 0);
        out.push_back(p);
    }
    curve_close(&obj);
    return out;
}
