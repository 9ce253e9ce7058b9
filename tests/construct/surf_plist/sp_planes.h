/*
** sp_planes.h -- unit planes side by side as NURBS surfaces, each with a
** square loop lying on it stored as the surface commands store trim
** curves (a trailer naming the plane), for the group tests and the session.
*/
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "surfaces/flat/flat_fix.h"

/* A plane of side a moved along x by dx, and a square loop lying on it. */
inline uint32_t gt_plane_store(double dx, double a = 1.0) { return fl_plane_store(a, 0, dx); }
inline uint32_t gt_loop_store(double dx, uint32_t owner, double a = 1.0)
{
    return fl_trim_store(a, owner, fl_square(0.25, 0.25, 0.75, 0.75), 0, 0, dx);
}
