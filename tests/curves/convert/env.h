/*
** env.h -- fixtures of the conversion tests: a fresh design per test,
** random curves and surfaces at a size, dense comparisons and the Esc
** key queued after some polls.
*/
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../compat/surf_fix.h"

void fresh_design();

class Design : public ::testing::Test {
protected:
    void SetUp() override { fresh_design(); }
};

extern std::vector<std::string> call_log;

/* Largest distance between a and b over n + 1 samples of u in [u0, u1]
** and v in [v0, v1], both at the same parameters. */
double surf_dev_over(const nurbs_surf *a, const nurbs_surf *b, double u0, double u1, double v0,
                     double v1, int n);

/* Blocks of the per-command pool in use. */
long pool_blocks_in_use();
