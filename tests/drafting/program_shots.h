// What the drafting tests of the running program share: how far apart two
// screenshots' line work lies, and the live records of the design store.
#pragma once
#include <cstdint>
#include <vector>

#include "database/db_v.h"
#include "database/ent.h"
#include "png_shot.h"

// Lit pixels of one picture that have no lit pixel of the other within one.
inline size_t shots_apart(const shot &a, const shot &b)
{
    auto lit = [](const shot &s, int x, int y) { return (s.px[(size_t)y * s.w + x] & 0xFFFFFF) != 0; };
    size_t far = 0;
    for (int y = 61; y < a.h - 61; y++)
        for (int x = 96; x < a.w - 1; x++) {
            if (!lit(a, x, y))
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; dy++)
                for (int dx = -1; dx <= 1 && !near; dx++)
                    near = lit(b, x + dx, y + dy);
            far += !near;
        }
    return far;
}

// Every record of the store not deleted, header and all, in store order.
struct store_rec {
    uint8_t type;
    std::vector<uint8_t> bytes;
};
inline std::vector<store_rec> live_records()
{
    std::vector<store_rec> out;
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_rec_size(off);
        if (!size)
            break;
        std::vector<uint8_t> b(size);
        ent_get(b.data(), off, size);
        if (!(b[1] & ENT_DELETED))
            out.push_back({ent_type_at(off), b});
        off += size;
    }
    return out;
}
