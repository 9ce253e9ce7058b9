/*
** The routines the flat surfaces and the extrusion share with the
** primitives: the magnitude floor of a value and the plane patch.
*/
#include <gtest/gtest.h>

#include <cmath>

#include "surfaces/prim/fix.h"
#include "surfaces/prim_surf.h"

// The results are compared exactly. An input smaller in size than 1e-8 must become the floor
// itself with its sign kept, so 5e-9 gives 1e-8, and one at or beyond the floor must come back
// unchanged. Both zeros take the negative floor.
TEST(PrimShared, ValueMinMagnitude)
{
    struct { int n; double in, want; } cases[] = {
        {1, 0.0, -1e-8},  {2, 5e-9, 1e-8},   {3, -5e-9, -1e-8},
        {4, 1e-8, 1e-8},  {5, -2e-8, -2e-8}, {6, 3.5, 3.5},
        {7, -0.0, -1e-8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        double x = c.in;
        value_min_magnitude(&x);
        EXPECT_EQ(x, c.want);
    }
}

/* Corners at P, P + aU, P + bV, P + aU + bV with V made perpendicular to
** U, knots and ranges the side lengths; a slanted V keeps its side. */
TEST(PrimShared, PlanePatch)
{
    // wu and wv give the directions expected once V has lost its part along U; they are made unit
    // below. In case 3, V (1, 0, -1) against U (0, 0, 5) leaves (1, 0, 0).
    struct { int n; vec3 U, V; double a, b; vec3 wu, wv; } cases[] = {
        {1, {1, 0, 0}, {0, 1, 0}, 2.0, 3.0, {1, 0, 0}, {0, 1, 0}},
        {2, {2, 0, 0}, {1, 1, 0}, 2.0, 3.0, {1, 0, 0}, {0, 1, 0}},      // V slanted
        {3, {0, 0, 5}, {1, 0, -1}, -1.5, 0.5, {0, 0, 1}, {1, 0, 0}},
        {4, {1, 1, 1}, {-1, 1, 0}, 0.0, 1.0, {1, 1, 1}, {-1, 1, 0}},    // a floored
    };
    for (const auto &c : cases)
        for (double size : PRIM_SIZES) {
            SCOPED_TRACE(testing::Message() << c.n << " size " << size);
            vec3 P = {0.3 * size, -0.7 * size, 1.1 * size};
            vec3 wu = c.wu, wv = c.wv;
            v3_unit(&wu), v3_unit(&wv);
            double a = c.a * size, b = c.b * size;
            // The floor does not scale with the size: a zero side becomes -1e-8 at all of them.
            // The call is still given the plain zero, so the flooring has to happen inside it.
            if (c.a == 0.0)
                a = -1e-8;
            nurbs_surf s;
            nurbs_surf_init(&s);
            ASSERT_EQ(nurbs_surf_plane(&P, &c.U, &c.V, c.a * size, b, &s), 0);
            // ASSERT here, because the checks below index four net points and knots up to 3.
            ASSERT_EQ(s.order_u, 2u);
            ASSERT_EQ(s.order_v, 2u);
            ASSERT_EQ(s.n_u, 2u);
            ASSERT_EQ(s.n_v, 2u);
            double la = std::fabs(a), lb = std::fabs(b);
            double tol = 1e-14 * size;
            EXPECT_NEAR(s.u_range[1], la, tol);
            EXPECT_NEAR(s.v_range[1], lb, tol);
            EXPECT_EQ(s.u_range[0], 0.0);
            EXPECT_EQ(s.v_range[0], 0.0);
            EXPECT_NEAR(s.knots_u[2], la, tol);
            EXPECT_NEAR(s.knots_v[3], lb, tol);
            // Bit 0 of k steps along U and bit 1 along V, so u runs fastest in the net. A negative
            // side moves the corner backwards while its range stays positive.
            for (int k = 0; k < 4; k++) {
                vec3 want = P;
                v3_add_scaled(&want, &want, &wu, (k & 1) ? a : 0.0);
                v3_add_scaled(&want, &want, &wv, (k & 2) ? b : 0.0);
                EXPECT_NEAR(s.net[k].x, want.x, tol);
                EXPECT_NEAR(s.net[k].y, want.y, tol);
                EXPECT_NEAR(s.net[k].z, want.z, tol);
                EXPECT_EQ(s.net[k].w, 1.0);
            }
            nurbs_surf_free(&s);
        }
}

TEST(PrimShared, PlaneRefusesDegenerateAxes)
{
    struct { int n; vec3 U, V; } cases[] = {
        {1, {0, 0, 0}, {0, 1, 0}},
        {2, {1, 0, 0}, {2, 0, 0}},
        {3, {1, 0, 0}, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec3       P = {1, 2, 3};
        nurbs_surf s;
        nurbs_surf_init(&s);
        // A V parallel to U, as in case 2, has no perpendicular part left. The refusal must leave
        // the net null, so there is nothing to free here.
        EXPECT_EQ(nurbs_surf_plane(&P, &c.U, &c.V, 1.0, 1.0, &s), -1);
        EXPECT_EQ(s.net, nullptr);
    }
}
