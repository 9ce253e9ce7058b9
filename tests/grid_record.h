// A grid surface record written into the design as the program stores one,
// for the tests that need a grid of known nodes.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>

#include "database/db_v.h"
#include "database/ent.h"
#include "surfaces/grid_surf.h"

using grid_node_fn = std::function<grid_node(int i, int j)>;

/* The usual header: parameters 0..cols-1 by 0..rows-1, iso lines both ways. */
inline grid_hdr grid_record_hdr(int rows, int cols, uint16_t iso)
{
    grid_hdr h{};
    h.rows = (uint16_t)rows;
    h.cols = (uint16_t)cols;
    h.u_max = cols - 1;
    h.v_max = rows - 1;
    h.iso_u = h.iso_v = iso;
    return h;
}

/* The position of (u, v) on the grid, located as the program locates it. */
inline grid_eval_pos grid_at(const grid_hdr &h, double u, double v)
{
    grid_eval_pos p{};
    p.u = u;
    p.v = v;
    grid_surf_locate(&p, &h);
    return p;
}

/* The grid's point at (u, v) by the program's own evaluation. */
inline vec3 grid_record_point(const grid_hdr &h, double u, double v)
{
    grid_eval_pos at = grid_at(h, u, v);
    vec3 p;
    grid_surf_point(&p, &h, &at);
    return p;
}

/* The record of header h with node (i, j) from f, the design's end after it. */
inline uint32_t grid_record_store(grid_hdr h, const grid_node_fn &f)
{
    uint32_t off = ent_new(ENT_GRID_SURF, 3, 0, 0, 0);
    ent_put(off + ENT_HDR, &h, sizeof h);
    h.node_offset = off + sizeof(grid_surf_rec);
    for (int i = 0; i < h.rows; i++)
        for (int j = 0; j < h.cols; j++) {
            grid_node n = f(i, j);
            std::memcpy(grid_surf_node_w(i, j, &h), &n, sizeof n);
        }
    db_set_end(off + sizeof(grid_surf_rec) + (uint32_t)sizeof(grid_node) * h.rows * h.cols);
    return off;
}
