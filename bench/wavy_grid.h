/*
** wavy_grid.h -- the wavy height field the surface benchmarks evaluate, and
** a grid surface record of it stored in the design: node (i, j) at x = j,
** y = i with the field's exact partials and unit scales.
*/
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "database/db_v.h"
#include "database/ent.h"
#include "surfaces/grid_surf.h"

inline vec3 shape(double x, double y) { return {x, y, 0.3 * std::sin(0.4 * x) * std::cos(0.3 * y)}; }
inline vec3 shape_dx(double x, double y) { return {1, 0, 0.12 * std::cos(0.4 * x) * std::cos(0.3 * y)}; }
inline vec3 shape_dy(double x, double y) { return {0, 1, -0.09 * std::sin(0.4 * x) * std::sin(0.3 * y)}; }
inline vec3 shape_dxy(double x, double y) { return {0, 0, -0.036 * std::cos(0.4 * x) * std::sin(0.3 * y)}; }

inline uint32_t wavy_grid_store(int nodes)
{
    uint32_t grid = ent_new(ENT_GRID_SURF, 1, 0, 0, 0);
    grid_hdr h{};
    h.rows = h.cols = (uint16_t)nodes;
    h.u_max = h.v_max = nodes - 1;
    ent_put(grid + ENT_HDR, &h, sizeof h);
    h.node_offset = grid + sizeof(grid_surf_rec);
    for (int i = 0; i < nodes; i++)
        for (int j = 0; j < nodes; j++) {
            grid_node n{};
            n.P = shape(j, i);
            n.Pu = shape_dx(j, i);
            n.Pv = shape_dy(j, i);
            n.Puv = shape_dxy(j, i);
            n.su = n.sv = 1;
            std::memcpy(grid_surf_node_w(i, j, &h), &n, sizeof n);
        }
    db_set_end(grid + sizeof(grid_surf_rec) + sizeof(grid_node) * nodes * nodes);
    return grid;
}
