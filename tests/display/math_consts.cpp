/* The shared numeric constants: start-up values, inch defaults, derived squares. */
#include <cmath>

#include <gtest/gtest.h>

#include "display/math_consts.h"

// Start-up runs twice here: the first pass is checked against acos(-1) and the ratios between the
// constants, the second must reproduce the same bits.
TEST(MathConsts, StartUpValues)
{
    math_consts_init();
    EXPECT_EQ(m_pi, std::acos(-1.0));
    EXPECT_EQ(m_2pi, 2 * m_pi);   /* exactly */
    EXPECT_EQ(m_pi_2, m_pi / 2);
    // Both factors are rounded, so their product may miss 1 by a last digit; hence a bound rather
    // than equality.
    EXPECT_NEAR(rad_per_deg * deg_per_rad, 1, 1e-15);
    EXPECT_NEAR(rad_per_deg * 180, m_pi, 1e-15);
    EXPECT_NEAR(tol_angle, 0.001745329252, 1e-12);
    /* The values held before start-up are the same ones. */
    double pi = m_pi, a = tol_angle;
    math_consts_init();
    EXPECT_EQ(m_pi, pi);
    EXPECT_EQ(tol_angle, a);
}

TEST(MathConsts, InchDefaultsAndSquares)
{
    // The values are copied into got as the table is built, f32 entries widened to double.
    struct {
        int n;
        double got, want;
    } cases[] = {
        {1, tol_zero, 1e-8},       {2, tol_zero2, 1e-16},      {3, tol_f, 1e-4},
        {4, tol_f_zero, 1e-8},     {5, smoothness, 0.2},       {6, tol_world, 5e-5},
        {7, tol_1e4, 1e-4},        {8, tol_2e5, 2e-5},         {9, tol_1e6, 1e-6},
        {10, surf_max_step, 0.1},  {11, tol_1e2, 0.01},        {12, tol_1e1, 0.1},
        {13, surf_param_tol, 1e-3},{14, tol_f_1e4, 1e-4},      {15, tol_f_2e5, 2e-5},
        {16, chain_tol, 2e-4},     {17, tol_2e5_sq, 4e-10},    {18, tol_1e6_sq, 1e-12},
        {19, tol_f_2e5_sq, 4e-10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // The bound scales with the entry: for 1e-16 it is 1e-22, where a fixed 1e-12 would let
        // even zero pass.
        EXPECT_NEAR(c.got, c.want, c.want * 1e-6);   /* f32 entries hold 7 digits */
    }
    // Exact equality holds only if the square is formed from the stored tolerance.
    EXPECT_EQ(tol_2e5_sq, tol_2e5 * tol_2e5);
    EXPECT_EQ(tol_f_2e5_sq, tol_f_2e5 * tol_f_2e5);
}

TEST(MathConsts, SurfaceIntersectionTolerance)
{
    double keep = ssi_tol_get();
    EXPECT_EQ(keep, 4e-4);
    EXPECT_NEAR(ssi_tol_sq, 1.6e-7, 1e-20);
    EXPECT_NEAR(ssi_tol2_sq, 6.4e-7, 1e-20);
    // One set must refresh the tolerance and both squares, the second being that of twice the
    // tolerance: 0.02 squared, 4e-4.
    ssi_tol_set(0.01);
    EXPECT_EQ(ssi_tol_get(), 0.01);
    EXPECT_EQ(ssi_tol, 0.01);
    EXPECT_EQ(ssi_tol_sq, 0.01 * 0.01);
    EXPECT_EQ(ssi_tol2_sq, 0.02 * 0.02);
    // The tolerance is shared state, so the value found on entry is put back.
    ssi_tol_set(keep);
    EXPECT_EQ(ssi_tol_sq, keep * keep);
}
