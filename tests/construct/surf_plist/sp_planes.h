/*
** sp_planes.h -- unit planes side by side as NURBS surfaces, each with a
** square loop lying on it stored as the surface commands store trim
** curves (a trailer naming the plane), for the group tests and the session.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "curves/n_arc.h"
#include "curves/n_util.h"
#include "database/dsn.h"
#include "surfaces/flat/flat_fix.h"

/* The plane of fl_plane_store moved along x by dx, and a square loop on
** it, as fl_trim_store stores one, with its points moved alike. */
inline uint32_t gt_plane_store(double dx)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 2, 2, 2, 2);
    s.order_u = s.order_v = 2;
    s.n_u = s.n_v = 2;
    const double k[4] = {0, 0, 1, 1};
    std::memcpy(s.knots_u, k, sizeof k);
    std::memcpy(s.knots_v, k, sizeof k);
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++)
            s.net[j * 2 + i] = {dx + i, (double)j, 0, 1};
    s.u_range[1] = s.v_range[1] = 1;
    s.u_lines = s.v_lines = 5;
    uint32_t off = 0;
    EXPECT_EQ(nurbs_surf_store(&s, 0, &off, nullptr), 0);
    nurbs_surf_free(&s);
    return off;
}

inline uint32_t gt_loop_store(double dx, uint32_t owner)
{
    uint32_t c = fl_trim_store(1.0, owner, fl_square(0.25, 0.25, 0.75, 0.75), 0);
    nurbs_curve nc;
    nurbs_curve_init(&nc);
    EXPECT_EQ(nurbs_curve_from_record(c, &nc, 0), 0);
    for (uint32_t i = 0; i < nc.n; i++)
        nc.cps[i].x += dx;
    uint32_t t = ent_curve_link(c);
    std::vector<uint8_t> trailer = fl_bytes(t, 44 + 16 * 5);
    /* the moved curve stored again with the same trailer behind it */
    uint32_t off = 0;
    int32_t h = -1;
    EXPECT_EQ(nurbs_curve_store(&nc, 0, &off, &h), 0);
    nurbs_curve_free(&nc);
    uint32_t at = db_end();
    ent_put(at, trailer.data(), (uint32_t)trailer.size());
    db_set_end(at + (uint32_t)trailer.size());
    ent_header eh;
    ent_header_get(&eh, off);
    eh.flags |= ENT_HAS_LINK;
    ent_header_put(off, &eh);
    ent_mark_deleted(c, 0);
    return off;
}

