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
