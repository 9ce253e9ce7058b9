/*
** store_view.h -- the entity store as the curve command tests look at it:
** its bytes whole, and the live records of one type.
*/
#pragma once
#include <cstdint>
#include <vector>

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

/* An empty design. */
inline void fresh_store()
{
    db_clear();
    db_reset_end(DSN_HEADER_SIZE);
}
