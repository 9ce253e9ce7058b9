/* Packed unit normals: the bit layout and the quantisation bound. */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "kernel/pnorm.h"
#include "vec_near.h"

/* Reads a two's complement field back independently of the unit. */
static int field(uint32_t w, int shift, int bits)
{
    int v = (int)((w >> shift) & ((1u << bits) - 1));
    return v >= (1 << (bits - 1)) ? v - (1 << bits) : v;
}

TEST(Pnorm, BitLayout)
{
    struct {
        int n;
        vec3 v;
        int fx, fy, fz;
    } cases[] = {
        {1, {1, 0, 0}, 511, 0, 0},
        {2, {0, 0, -1}, 0, 0, -1023},
        {3, {0, 1, 0}, 0, 1023, 0},
        {4, {-1, 0, 0}, -511, 0, 0},
        {5, {0.6, -0.8, 0}, 306, -818, 0},    /* 306.6 and -818.4 truncated toward zero */
        {6, {1.000001, 0, 0}, 511, 0, 0},     /* a little over 1 does not wrap */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        packed_normal w = 0xdeadbeef;
        v3_pack_unit(&c.v, &w);
        EXPECT_EQ(field(w, 0, 10), c.fx);
        EXPECT_EQ(field(w, 10, 11), c.fy);
        EXPECT_EQ(field(w, 21, 11), c.fz);
    }
    vec3 x = {1, 0, 0};
    packed_normal w;
    v3_pack_unit(&x, &w);
    EXPECT_EQ(w, 511u);
    vec3 u;
    v3_unpack_unit(511u, &u);
    expect_v3_near(u, {1, 0, 0}, 0);
    v3_unpack_unit(0u, &u);
    expect_v3_near(u, {0, 0, 0}, 0);
    v3_unpack_unit(0xFFE00000u, &u);   /* z field all ones: -1 */
    expect_v3_near(u, {0, 0, -1}, 0);
}

TEST(Pnorm, RoundTripStaysWithinTheQuantisationBound)
{
    /* Truncation moves each component toward zero by less than one step
    ** (1/511 in x, 1/1023 in y and z); the direction error after
    ** renormalising is at most the length of that error vector. */
    const double bound = std::sqrt(1.0 / (511.0 * 511.0) + 2.0 / (1023.0 * 1023.0));
    std::mt19937 rng(1);
    std::normal_distribution<double> g;
    double worst = 0;
    for (int n = 0; n < 20000; n++) {
        vec3 v = {g(rng), g(rng), g(rng)}, u;
        if (!v3_unit(&v))
            continue;
        packed_normal w;
        v3_pack_unit(&v, &w);
        v3_unpack_unit(w, &u);
        ASSERT_NEAR(v3_len(&u), 1, 1e-15);
        double err = v3_angle(&u, &v);
        worst = err > worst ? err : worst;
        ASSERT_LE(err, bound) << "n=" << n;
    }
    EXPECT_GT(worst, bound / 4);   /* the bound is not vacuous */
}
