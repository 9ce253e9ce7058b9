/*
** flat_fix.h -- fixtures of the flat-surface, extrusion and group tests: a
** fresh design, planes and trim curves stored with their trailers as the
** surface commands store them, and the errors shown, by number.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "display/math_consts.h"
#include "framework/bset.h"
#include "framework/lvl_filter.h"
#include "surfaces/nurbs_ent.h"

inline const double FL_SIZES[3] = {1e-3, 1.0, 1e3};

/* Error numbers shown since the last fl_fresh (flat_env.cpp). */
extern std::vector<int> fl_errors;

inline void fl_fresh()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    level_filter_off();
    fl_errors.clear();
}

/* The unit-scaled tolerance block at a size, put back at the end. */
struct fl_tol_scope {
    double tw, t4, t6, t6s, st, pt;
    float  ct;
    explicit fl_tol_scope(double s)
        : tw(tol_world), t4(tol_1e4), t6(tol_1e6), t6s(tol_1e6_sq), st(ssi_tol_get()), pt(surf_param_tol),
          ct(chain_tol)
    {
        tol_world = 5e-5 * s;
        tol_1e4 = 1e-4 * s;
        tol_1e6 = 1e-6 * s;
        tol_1e6_sq = tol_1e6 * tol_1e6;
        ssi_tol_set(4e-4 * s);
        surf_param_tol = 1e-3 * s;
        chain_tol = (float)(2e-4 * s);
    }
    ~fl_tol_scope()
    {
        tol_world = tw;
        tol_1e4 = t4;
        tol_1e6 = t6;
        tol_1e6_sq = t6s;
        ssi_tol_set(st);
        surf_param_tol = pt;
        chain_tol = ct;
    }
};

/* A plane x = x0 + a u, y = a v, z = z0 over [0, 1]^2, stored undisplayed. */
inline uint32_t fl_plane_store(double a, double z0 = 0, double x0 = 0)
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
            s.net[j * 2 + i] = {x0 + a * i, a * j, z0, 1};
    s.u_range[1] = s.v_range[1] = 1;
    s.u_lines = s.v_lines = 5;
    uint32_t off = 0;
    EXPECT_EQ(nurbs_surf_store(&s, 0, &off, nullptr), 0);
    nurbs_surf_free(&s);
    return off;
}

/* A closed polygon on the plane of fl_plane_store through the (u, v)
** points (the first repeated at the end), stored as a NURBS curve with a
** trailer naming owner on side 0: 16-byte entries, untrimmed, the code
** word given; x0 as the plane's. */
inline uint32_t fl_trim_store(double a, uint32_t owner, const std::vector<vec2> &uv, uint16_t code,
                              uint32_t owner2 = 0, double x0 = 0)
{
    std::vector<vec2> p = uv;
    p.push_back(uv[0]);
    uint32_t n = (uint32_t)p.size();
    nurbs_curve c;
    nurbs_curve_init(&c);
    nurbs_curve_alloc(&c, n, 2);
    c.order = 2;
    c.n = n;
    c.knots[0] = 0;
    for (uint32_t i = 0; i < n; i++)
        c.knots[i + 1] = i;
    c.knots[n + 1] = n - 1;
    for (uint32_t i = 0; i < n; i++)
        c.cps[i] = {x0 + a * p[i].x, a * p[i].y, 0, 1};
    c.t0 = 0;
    c.t1 = n - 1;
    uint32_t off = 0;
    int32_t h = -1;
    EXPECT_EQ(nurbs_curve_store(&c, 0, &off, &h), 0);
    nurbs_curve_free(&c);
    curve_link_head hd{};
    hd.n = (uint16_t)n;
    hd.owner[0] = owner;
    hd.owner[1] = owner2;
    hd.code = code;
    hd.s1 = (uint16_t)(n - 2);
    hd.f1 = 1.0f;
    std::vector<uint8_t> b((uint8_t *)&hd, (uint8_t *)&hd + sizeof hd);
    for (const vec2 &q : p) {
        float e[4] = {(float)q.x, (float)q.y, owner2 ? (float)q.x : 0.0f, owner2 ? (float)q.y : 0.0f};
        b.insert(b.end(), (uint8_t *)e, (uint8_t *)e + sizeof e);
    }
    uint32_t t = db_end();
    ent_put(t, b.data(), (uint32_t)b.size());
    db_set_end(t + (uint32_t)b.size());
    ent_header eh;
    ent_header_get(&eh, off);
    eh.flags |= ENT_HAS_LINK;
    ent_header_put(off, &eh);
    return off;
}

inline std::vector<vec2> fl_square(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline std::vector<uint8_t> fl_bytes(uint32_t at, uint32_t n)
{
    std::vector<uint8_t> b(n);
    ent_get(b.data(), at, n);
    return b;
}

/* Little-endian fields into a byte image, at their table offsets. */
inline void fl_put16(std::vector<uint8_t> &b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
inline void fl_put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
inline uint32_t fl_get32(uint32_t at)
{
    uint32_t v;
    ent_get(&v, at, 4);
    return v;
}
