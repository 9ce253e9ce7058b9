// A bicubic Bezier patch on [0, S]^2 whose (u, v) is its (x, y): the
// tests' smallest free-form surface, heights z(i, j) of its 4 x 4 net
// asked for row by row.
#pragma once
#include <cstring>
#include <functional>

#include "curves/n_util.h"

inline nurbs_surf height_patch(double S, const std::function<double(int i, int j)> &z)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 4, 4, 4, 4);
    s.order_u = s.order_v = s.n_u = s.n_v = 4;
    const double k[8] = {0, 0, 0, 0, S, S, S, S};
    std::memcpy(s.knots_u, k, sizeof k);
    std::memcpy(s.knots_v, k, sizeof k);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            s.net[j * 4 + i] = {S * i / 3, S * j / 3, z(i, j), 1};
    s.u_range[0] = s.v_range[0] = 0;
    s.u_range[1] = s.v_range[1] = S;
    return s;
}
