// A surface group for the tests that run the program: a flat square NURBS
// surface and its lower edge as a NURBS boundary curve naming it, both in
// one group, stored in the design as the program keeps them.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "curves/curve.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "framework/stat.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_attr.h"

/* A flat square surface [x0, x0 + a] x [y0, y0 + a] and its lower edge as a
** NURBS boundary curve naming it, both in one group: offsets of the three. */
struct group_fix {
    uint32_t g, surf, curve;
};
inline group_fix surface_group(double x0, double y0, double a)
{
    group_fix r{};
    nurbs_surf sf;
    nurbs_surf_init(&sf);
    sf.order_u = sf.order_v = 2;
    sf.n_u = sf.n_v = 2;
    nurbs_surf_alloc(&sf, 2, 2, 2, 2);
    const double k[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++)
        sf.knots_u[i] = sf.knots_v[i] = k[i];
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++)
            sf.net[j * 2 + i] = {x0 + a * i, y0 + a * j, 0, 1};
    sf.u_range[1] = sf.v_range[1] = 1;
    int32_t h;
    EXPECT_EQ(nurbs_surf_store(&sf, 1, &r.surf, &h), 0);
    nurbs_surf_free(&sf);

    {
        nurbs_curve nc;
        nurbs_curve_init(&nc);
        nurbs_curve_alloc(&nc, 2, 2);
        nc.order = nc.n = 2;
        nc.knots[0] = nc.knots[1] = 0;
        nc.knots[2] = nc.knots[3] = 1;
        nc.cps[0] = {x0, y0, 0, 1};
        nc.cps[1] = {x0 + a, y0, 0, 1};
        nc.t0 = 0;
        nc.t1 = 1;
        int32_t h = -1;
        EXPECT_EQ(nurbs_curve_store(&nc, 1, &r.curve, &h), 0);
        nurbs_curve_free(&nc);
    }
    curve_link_head hd{};
    hd.n = 2;
    hd.owner[0] = r.surf;
    hd.s1 = 0;
    hd.f1 = 1.0f;
    std::vector<uint8_t> b((uint8_t *)&hd, (uint8_t *)&hd + sizeof hd);
    const float uv[2][4] = {{0, 0, 0, 0}, {1, 0, 1, 0}};
    b.insert(b.end(), (const uint8_t *)uv, (const uint8_t *)uv + sizeof uv);
    uint32_t t = db_end();
    EXPECT_EQ(ent_size_at(r.curve, t) + r.curve, t);
    ent_put(t, b.data(), (uint32_t)b.size());
    db_set_end(t + (uint32_t)b.size());
    ent_header eh;
    ent_header_get(&eh, r.curve);
    eh.flags |= ENT_HAS_LINK;
    ent_header_put(r.curve, &eh);
    EXPECT_EQ(surf_attr_set(r.surf, r.curve), 0);

    ent_group_rec g{};
    g.h = ent_header{ENT_GROUP, 0, (uint8_t)stat_get_level(), 5, 0};
    g.count = g.capacity = 1;
    uint32_t slot[2] = {r.surf, r.curve};
    r.g = db_end();
    ent_put(r.g, &g, sizeof g);
    ent_put(r.g + sizeof g, slot, sizeof slot);
    db_set_end(r.g + sizeof g + sizeof slot);
    ent_put(t + offsetof(curve_link_head, group), &r.g, 4);
    return r;
}

