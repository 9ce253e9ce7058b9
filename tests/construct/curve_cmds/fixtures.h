/*
** fixtures.h -- surfaces the curve command tests build their curves on.
*/
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "curves/n_util.h"
#include "kernel/vec.h"
#include "surfaces/nurbs_ent.h"

/* The quarter cylinder of radius R about the z axis through at, from +x to
** +y, height H up from at: u along the arc (rational quadratic), v along z
** (linear). Its first display handle, or -1. */
inline int32_t quarter_cylinder(double R, double H, const vec3 &at = {0, 0, 0})
{
    nurbs_surf s{};
    nurbs_surf_alloc(&s, 3, 2, 3, 2);
    s.order_u = 3;
    s.order_v = 2;
    s.n_u = 3;
    s.n_v = 2;
    const double ku[6] = {0, 0, 0, 1, 1, 1}, kv[4] = {0, 0, 1, 1};
    std::memcpy(s.knots_u, ku, sizeof ku);
    std::memcpy(s.knots_v, kv, sizeof kv);
    const double   w = std::sqrt(0.5);
    const nurbs_cp arc[3] = {{R, 0, 0, 1}, {R, R, 0, w}, {0, R, 0, 1}};
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 3; i++) {
            nurbs_cp p = arc[i];
            s.net[j * 3 + i] = {p.x + at.x, p.y + at.y, at.z + j * H, p.w};
        }
    s.u_range[1] = s.v_range[1] = 1;
    s.flags = NURBS_RATIONAL;
    uint32_t ent = 0;
    int32_t  handle = -1;
    int      r = nurbs_surf_store(&s, 1, &ent, &handle);
    nurbs_surf_free(&s);
    return r == 0 ? handle : -1;
}

/* The bilinear patch of the four corners (u along c[0] to c[1], v along
** c[0] to c[2]) stored as a NURBS surface of three display lines each way
** and drawn; its entity offset, 0 when it cannot be stored. */
inline uint32_t flat_patch(const vec3 c[4])
{
    nurbs_surf s{};
    nurbs_surf_alloc(&s, 2, 2, 2, 2);
    s.order_u = s.order_v = 2;
    s.n_u = s.n_v = 2;
    const double kn[4] = {0, 0, 1, 1};
    std::memcpy(s.knots_u, kn, sizeof kn);
    std::memcpy(s.knots_v, kn, sizeof kn);
    for (int i = 0; i < 4; i++)
        s.net[i] = {c[i].x, c[i].y, c[i].z, 1};
    s.u_range[1] = s.v_range[1] = 1;
    s.u_lines = s.v_lines = 3;
    uint32_t ent = 0;
    int32_t  handle = -1;
    int      r = nurbs_surf_store(&s, 1, &ent, &handle);
    nurbs_surf_free(&s);
    return r == 0 ? ent : 0;
}
