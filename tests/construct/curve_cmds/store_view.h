/*
** store_view.h -- the entity store as the curve command tests look at it:
** its bytes whole, and the live records of a type.
*/
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "grid_record.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"

inline std::vector<uint8_t> store_bytes()
{
    std::vector<uint8_t> b(db_end() - DSN_HEADER_SIZE);
    if (!b.empty())
        ent_get(b.data(), DSN_HEADER_SIZE, (uint32_t)b.size());
    return b;
}

/* Offsets of the live records of a type, oldest first. */
inline std::vector<uint32_t> live(uint8_t type)
{
    std::vector<uint32_t> out;
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_rec_size(off);
        if (!size)
            break;
        ent_header h;
        ent_get(&h, off, sizeof h);
        if (h.type == type && !(h.flags & ENT_DELETED))
            out.push_back(off);
        off += size;
    }
    return out;
}

/* The bytes of the live records of the types, type by type, oldest first. */
inline std::vector<std::vector<uint8_t>> records_of(std::initializer_list<uint8_t> types)
{
    std::vector<std::vector<uint8_t>> out;
    for (uint8_t type : types)
        for (uint32_t off : live(type)) {
            std::vector<uint8_t> b(ent_rec_size(off));
            ent_get(b.data(), off, (uint32_t)b.size());
            out.push_back(b);
        }
    return out;
}

/* An empty design. */
inline void fresh_store()
{
    db_clear();
    db_reset_end(DSN_HEADER_SIZE);
}

#include <cstring>

#include "surfaces/grid_surf.h"

/* The plane z = x/2 + y/4 stored as a grid of rows x cols nodes, column j
** at x = 1.2 s j, row i at y = 0.9 s i (u = j, v = i); not shown. */
inline uint32_t plane_grid_store(double s, int rows, int cols)
{
    return grid_record_store(grid_record_hdr(rows, cols, 4), [s](int i, int j) {
        grid_node n{};
        double    x = 1.2 * s * j, y = 0.9 * s * i;
        n.P = {x, y, x / 2 + y / 4};
        n.Pu = {1, 0, 0.5};
        n.Pv = {0, 1, 0.25};
        n.su = 1.2 * s;
        n.sv = 0.9 * s;
        return n;
    });
}
