/* vec_near.h -- comparisons of vectors and transformations for the kernel tests. */
#pragma once
#include <gtest/gtest.h>

#include "kernel/mx.h"
#include "kernel/vec.h"

/* Compares vectors and transformations component by component with one absolute tolerance, using
   non-fatal checks so that a single run reports each component that differs. */
inline void expect_v3_near(const vec3 &got, const vec3 &want, double tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

inline void expect_xform_near(const xform &got, const xform &want, double tol)
{
    {
        /* The scope ends with its block, so a failure names only the part being compared. */
        SCOPED_TRACE("X axis image");
        expect_v3_near(got.x, want.x, tol);
    }
    {
        SCOPED_TRACE("Y axis image");
        expect_v3_near(got.y, want.y, tol);
    }
    {
        SCOPED_TRACE("Z axis image");
        expect_v3_near(got.z, want.z, tol);
    }
    {
        SCOPED_TRACE("translation");
        expect_v3_near(got.t, want.t, tol);
    }
}
