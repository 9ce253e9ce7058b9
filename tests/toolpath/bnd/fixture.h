/*
** fixture.h -- surfaces and surface curves written into the store by hand
** for the boundary tests, and the tests' own reading of a trailer table.
*/
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "surfaces/nurbs_ent.h"
#include "toolpath/gen_bnd.h"

#include "../../store_env.h"

extern std::vector<int> errors_shown;   /* error messages, in order */

inline const double SCALES[] = {1e-3, 1.0, 1e3};

/* A flat square surface of side S: (u, v) -> (u, v, 0). */
inline uint32_t square_surface(double S)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 2, 2, 2, 2);
    s.order_u = s.order_v = s.n_u = s.n_v = 2;
    const double k[4] = {0, 0, S, S};
    std::memcpy(s.knots_u, k, sizeof k);
    std::memcpy(s.knots_v, k, sizeof k);
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++)
            s.net[j * 2 + i] = nurbs_cp{i ? S : 0, j ? S : 0, 0, 1};
    s.u_range[0] = s.v_range[0] = 0;
    s.u_range[1] = s.v_range[1] = S;
    uint32_t e = 0;
    EXPECT_EQ(nurbs_surf_store(&s, 0, &e, nullptr), 0);
    nurbs_surf_free(&s);
    return e;
}

/* One table entry as written: (u, v) on each owner, the curve parameter. */
struct entry {
    float u0, v0, u1, v1, t;
};

struct link_spec {
    std::vector<entry> table;
    uint32_t owner[2];
    uint16_t code;          /* link codes; bit 12 set by wide */
    bool     wide;          /* 20-byte entries */
    uint16_t s0 = 0;
    float    f0 = 0;
    int      s1 = -1;       /* -1: n - 2 */
    float    f1 = 1;
    int      n_written = -1; /* count word, -1: the table's */
    std::vector<vec3> shape = {}; /* the curve as drawn, a polyline; empty: a unit line */
};

/* A NURBS polyline (the shape, or a unit line) with a trailer behind it;
** its offset and its trailer's. */
inline uint32_t link_curve(const link_spec &L, uint32_t *trailer)
{
    static const vec3 unit_line[2] = {{0, 0, 0}, {1, 0, 0}};
    const vec3  *shape = L.shape.size() >= 2 ? L.shape.data() : unit_line;
    const size_t n = L.shape.size() >= 2 ? L.shape.size() : 2;
    std::vector<double> knots(n + 2);
    std::vector<nurbs_cp> cps(n);
    for (size_t i = 0; i < n; i++) {
        knots[i + 1] = (double)i / (double)(n - 1);
        cps[i] = {shape[i].x, shape[i].y, shape[i].z, 1};
    }
    knots[0] = 0;
    knots[n + 1] = 1;
    nurbs_curve c{};
    c.order = 2;
    c.n = (uint32_t)n;
    c.t0 = 0;
    c.t1 = 1;
    c.knots = knots.data();
    c.cps = cps.data();
    ent_header attr{12, 1, 0, 1, 0};
    uint32_t off = 0;
    EXPECT_EQ(nurbs_curve_store_attr(&c, &attr, 0, &off, nullptr), 0);
    curve_link_head h{};
    h.n = (uint16_t)(L.n_written < 0 ? L.table.size() : (size_t)L.n_written);
    h.owner[0] = L.owner[0];
    h.owner[1] = L.owner[1];
    h.code = (uint16_t)(L.code | (L.wide ? 0x1000 : 0));
    h.s0 = L.s0;
    h.f0 = L.f0;
    h.s1 = (uint16_t)(L.s1 < 0 ? (int)L.table.size() - 2 : L.s1);
    h.f1 = L.f1;
    uint32_t end = db_end();
    ent_put(end, &h, sizeof h);
    uint32_t at = end + sizeof h, size = L.wide ? 20 : 16;
    for (const entry &e : L.table) {
        ent_put(at, &e, size);
        at += size;
    }
    db_set_end(at);
    ent_header hh;
    ent_header_get(&hh, off);
    hh.flags |= ENT_HAS_LINK;
    ent_header_put(off, &hh);
    *trailer = end;
    if (L.n_written < 0) {
        EXPECT_EQ(ent_curve_link(off), end);
    }
    return off;
}

inline void set_next(uint32_t trailer, int side, uint32_t next) { ent_put(trailer + 10 + 4 * side, &next, 4); }

/* The test's own reading of a trimmed sequence: trim start, inner entries,
** trim end, on one side, straight from the spec of the table. */
inline std::vector<vec2> expected_points(const link_spec &L, int side, std::vector<double> *params = nullptr)
{
    int s1 = L.s1 < 0 ? (int)L.table.size() - 2 : L.s1;
    auto uv = [&](int k) {
        const entry &e = L.table[k];
        return side ? vec2{e.u1, e.v1} : vec2{e.u0, e.v0};
    };
    auto at = [&](int s, double f) {
        vec2 a = uv(s), b = uv(s + 1);
        if (params)
            params->push_back(L.wide ? L.table[s].t + f * (L.table[s + 1].t - L.table[s].t) : 0.0);
        return vec2{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
    };
    std::vector<vec2> out{at(L.s0, L.f0)};
    for (int k = L.s0 + 1; k <= s1; k++) {
        out.push_back(uv(k));
        if (params)
            params->push_back(L.wide ? L.table[k].t : 0.0);
    }
    out.push_back(at(s1, L.f1));
    return out;
}

/* n points along a wavy arc from angle a0 to a1 around the box centre. */
inline std::vector<entry> arc_table(double S, int n, double a0, double a1, double t0)
{
    std::vector<entry> t;
    for (int i = 0; i < n; i++) {
        double a = a0 + (a1 - a0) * i / (n - 1), r = 0.3 * S * (1 + 0.1 * std::sin(5 * a));
        float u = (float)(0.5 * S + r * std::cos(a)), v = (float)(0.5 * S + r * std::sin(a));
        t.push_back({u, v, v, u, (float)(t0 + i)});
    }
    return t;
}

inline void expect_near(vec2 got, vec2 want, double tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
}


using loop = std::vector<vec2>;

/* Even-odd ray casting over the loops as drawn. */
inline bool ray_inside(const std::vector<loop> &loops, vec2 p)
{
    bool in = false;
    for (const loop &L : loops)
        for (size_t i = 0, j = L.size() - 1; i < L.size(); j = i++)
            if ((L[i].y > p.y) != (L[j].y > p.y) &&
                p.x < (L[j].x - L[i].x) * (p.y - L[i].y) / (L[j].y - L[i].y) + L[i].x)
                in = !in;
    return in;
}

