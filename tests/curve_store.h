// Planar test curves stored in the open design: a clamped uniform NURBS
// curve on control points and a spline through points with its tangents
// along the neighbours' chords. Shared by the construction tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "curves/n_util.h"
#include "curves/spl.h"
#include "kernel/vec.h"
#include "surfaces/nurbs_ent.h"

/* The NURBS curve's handle; its record's offset in *off when asked. Rational
** when a weight differs from 1. */
inline int32_t curve_store_nurbs(const std::vector<vec3> &pts, const std::vector<double> &w, uint32_t order = 4,
                                 uint32_t *off = nullptr)
{
    nurbs_curve nc;
    nurbs_curve_init(&nc);
    uint32_t n = (uint32_t)pts.size();
    nc.order = order;
    nc.n = n;
    nurbs_curve_alloc(&nc, n, order);
    for (uint32_t i = 0; i < n + order; i++)
        nc.knots[i] = i < order ? 0.0 : i >= n ? 1.0 : double(i - order + 1) / double(n - order + 1);
    bool rational = false;
    for (uint32_t i = 0; i < n; i++) {
        nc.cps[i] = {pts[i].x, pts[i].y, pts[i].z, w[i]};
        rational |= w[i] != 1.0;
    }
    nc.flags = rational ? NURBS_RATIONAL : 0;
    nc.t0 = 0;
    nc.t1 = 1;
    uint32_t o = 0;
    int32_t h = -1;
    EXPECT_EQ(nurbs_curve_store(&nc, 1, &o, &h), 0);
    nurbs_curve_free(&nc);
    if (off)
        *off = o;
    return h;
}

/* The spline's handle. */
inline int32_t curve_store_spline(const std::vector<vec3> &pts)
{
    std::vector<spl_node_rec> nodes;
    for (size_t i = 0; i < pts.size(); i++) {
        const vec3 &a = pts[i > 0 ? i - 1 : 0], &b = pts[i + 1 < pts.size() ? i + 1 : i];
        vec3 d = {b.x - a.x, b.y - a.y, b.z - a.z};
        double len = i + 1 < pts.size() ? v3_dist(&pts[i], &pts[i + 1]) : 1.0;
        v3_scale(&d, 1.0 / v3_len(&d));
        nodes.push_back({{pts[i].x, pts[i].y, pts[i].z}, {d.x, d.y, d.z}, len});
    }
    spl_header h;
    spl_header_init(&h, (uint32_t)nodes.size(), 0);
    h.t0 = 0;
    h.t1 = (double)nodes.size() - 1;
    uint32_t off = 0;
    int32_t handle = -1;
    EXPECT_EQ(spl_store(&h, nodes.data(), 1, &off, &handle), 0);
    return handle;
}
