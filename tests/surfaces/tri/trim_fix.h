/*
** trim_fix.h -- surfaces the triangulation tests write into the store: trim
** loops as stored curves of a surface, and a rational sphere.
*/
#pragma once
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "curves/n_util.h"
#include "mesh_check.h"
#include "surfaces/surf_attr.h"

#include "../../toolpath/bnd/fixture.h"
#include "as_stored.h"

/* Closed loops as stored curves of the surface: each loop in two pieces,
** the loops one after the other; the points as stored (f32). With on, each
** curve is drawn where on puts its (u, v) points, else as a unit line. */
inline std::vector<ring> trim_loops(uint32_t surf, std::vector<ring> loops,
                                    const std::function<vec3(vec2)> &on = nullptr)
{
    uint32_t first = 0, prev_t = 0;
    for (ring &L : loops) {
        for (vec2 &p : L)
            p = {as_stored(p.x), as_stored(p.y)};
        size_t n = L.size(), h = n / 2;
        auto table = [&](size_t a, size_t b) {
            std::vector<entry> e;
            for (size_t i = a; i <= b; i++)
                e.push_back({(float)L[i % n].x, (float)L[i % n].y, 0, 0, 0});
            return e;
        };
        auto shape = [&](size_t a, size_t b) {
            std::vector<vec3> p;
            for (size_t i = a; on && i <= b; i++)
                p.push_back(on(L[i % n]));
            return p;
        };
        link_spec s1{table(0, h), {surf, 0}, BND_CLOSED, false};
        link_spec s2{table(h, n), {surf, 0}, BND_CLOSED | BND_CHAIN_END, false};
        s1.shape = shape(0, h);
        s2.shape = shape(h, n);
        uint32_t t1, t2;
        uint32_t c1 = link_curve(s1, &t1);
        uint32_t c2 = link_curve(s2, &t2);
        ent_put(t1 + 10, &c2, 4);
        if (prev_t)
            ent_put(prev_t + 10, &c1, 4);
        else
            first = c1;
        prev_t = t2;
    }
    surf_attr_set(surf, first);
    return loops;
}

/* A sphere of radius R about c: u the longitude (0..4, rational quadratic
** quarters), v the latitude from the south pole (0..2). */
inline nurbs_surf sphere_net(double R, vec3 c)
{
    const double W2 = std::sqrt(0.5);
    const double circle[9][3] = {{1, 0, 1}, {1, 1, W2}, {0, 1, 1}, {-1, 1, W2}, {-1, 0, 1},
                                 {-1, -1, W2}, {0, -1, 1}, {1, -1, W2}, {1, 0, 1}};
    const double mer[5][3] = {{0, -1, 1}, {1, -1, W2}, {1, 0, 1}, {1, 1, W2}, {0, 1, 1}};
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 9, 5, 3, 3);
    s.order_u = s.order_v = 3;
    s.n_u = 9;
    s.n_v = 5;
    const double ku[12] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, kv[8] = {0, 0, 0, 1, 1, 2, 2, 2};
    std::memcpy(s.knots_u, ku, sizeof ku);
    std::memcpy(s.knots_v, kv, sizeof kv);
    for (int j = 0; j < 5; j++)
        for (int i = 0; i < 9; i++)
            s.net[j * 9 + i] = {c.x + R * mer[j][0] * circle[i][0], c.y + R * mer[j][0] * circle[i][1],
                                c.z + R * mer[j][1], mer[j][2] * circle[i][2]};
    s.u_range[0] = s.v_range[0] = 0;
    s.u_range[1] = 4;
    s.v_range[1] = 2;
    s.flags = NURBS_RATIONAL;
    return s;
}
