// A cylinder stored as an exact rational NURBS surface (u the angle in
// quarter arcs on 0..4, v along its axis on 0..1, normal outwards) and
// half circles of its rows stored as curves with hand-written curve_link
// tables, their parameter the surface's u: the chained-cut tests, the
// program session and the bench share them. place maps a point of the unit
// circle (c, s) at height h along the axis to the world.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "curves/isect_curve.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "surfaces/nurbs_ent.h"

using cyl_place = std::function<vec3(double c, double s, double h)>;

inline const double (&cyl_circle())[9][3]
{
    static const double W2 = 0.70710678118654752440;
    static const double c[9][3] = {{1, 0, 1},    {1, 1, W2},  {0, 1, 1},  {-1, 1, W2}, {-1, 0, 1},
                                   {-1, -1, W2}, {0, -1, 1}, {1, -1, W2}, {1, 0, 1}};
    return c;
}

/* The cylinder of radius R and length H: its entity offset, 0 when it
** could not be stored. */
inline uint32_t cyl_store(double R, double H, const cyl_place &place, int display)
{
    const double(&C)[9][3] = cyl_circle();
    nurbs_surf ns;
    nurbs_surf_init(&ns);
    nurbs_cp *net = nurbs_surf_alloc(&ns, 9, 2, 3, 2);
    ns.n_u = 9;
    ns.n_v = 2;
    ns.order_u = 3;
    ns.order_v = 2;
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 9; i++) {
            vec3 p = place(R * C[i][0], R * C[i][1], j * H);
            net[j * 9 + i] = {p.x, p.y, p.z, C[i][2]};
        }
    const double ku[12] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, kv[4] = {0, 0, 1, 1};
    std::memcpy(ns.knots_u, ku, sizeof ku);
    std::memcpy(ns.knots_v, kv, sizeof kv);
    ns.u_range[0] = ns.v_range[0] = 0;
    ns.u_range[1] = 4;
    ns.v_range[1] = 1;
    ns.flags = NURBS_RATIONAL;
    ns.u_lines = ns.v_lines = 5;
    uint32_t off = 0;
    int32_t h = -1;
    if (nurbs_surf_store(&ns, display, &off, &h) != 0)
        off = 0;
    nurbs_surf_free(&ns);
    return off;
}

/* Half of the row at height h (v = v_at): the first half from angle 0 to pi
** (u = t), or the second stored from 2 pi back to pi (u = 4 - t); a table
** of n entries naming owner on side 0, of 20 bytes (the parameter carried)
** when wide, else 16. The curve's entity offset. */
inline uint32_t cyl_half_store(double R, double h, double v_at, const cyl_place &place, uint32_t owner, int n,
                               bool wide, bool second, int display)
{
    const double(&C)[9][3] = cyl_circle();
    nurbs_curve nc{};
    nurbs_curve_alloc(&nc, 5, 3);
    nc.order = 3;
    nc.n = 5;
    const double kc[8] = {0, 0, 0, 1, 1, 2, 2, 2};
    std::memcpy(nc.knots, kc, sizeof kc);
    for (int i = 0; i < 5; i++) {
        int k = second ? 8 - i : i;
        vec3 p = place(R * C[k][0], R * C[k][1], h);
        nc.cps[i] = {p.x, p.y, p.z, C[k][2]};
    }
    nc.t0 = 0;
    nc.t1 = 2;
    nc.flags = NURBS_RATIONAL;
    uint32_t curve = 0;
    int32_t hd_ = -1;
    if (nurbs_curve_store(&nc, display, &curve, &hd_) != 0)
        curve = 0;
    nurbs_curve_free(&nc);
    if (!curve)
        return 0;
    curve_link_head hd{};
    hd.n = (uint16_t)n;
    hd.owner[0] = owner;
    hd.s1 = (uint16_t)(n - 2);
    hd.f1 = 1.0f;
    hd.code = wide ? CURVE_LINK_WIDE : 0;
    std::vector<uint8_t> b((const uint8_t *)&hd, (const uint8_t *)&hd + sizeof hd);
    for (int k = 0; k < n; k++) {
        float t = (float)(2.0 * k / (n - 1));
        float e[5] = {second ? 4 - t : t, (float)v_at, 0, 0, t};
        b.insert(b.end(), (const uint8_t *)e, (const uint8_t *)e + (wide ? 20 : 16));
    }
    uint32_t at = db_end();
    ent_put(at, b.data(), (uint32_t)b.size());
    db_set_end(at + (uint32_t)b.size());
    ent_header eh;
    ent_header_get(&eh, curve);
    eh.flags |= ENT_HAS_LINK;
    ent_header_put(curve, &eh);
    return curve;
}
