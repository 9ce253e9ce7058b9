/*
** bnd_link.cpp -- owner sides and boundary-chain walks over curve_link
** trailers. Stored offsets may be stale or cyclic: each walk is bounded by
** the number of records the store can hold.
*/
#include "toolpath/bnd_link.h"

#include "database/db_v.h"
#include "database/ent.h"
#include "surfaces/surf_attr.h"

int bnd_owner_side(uint32_t trailer, uint32_t surface)
{
    uint32_t owner[2];
    ent_get(owner, trailer + 2, 8);
    if (owner[1] == surface)
        return 1;
    return owner[0] == surface ? 0 : -1;
}

int bnd_chain_each(uint32_t surface, void (*fn)(uint32_t, uint32_t, int, void *), void *arg)
{
    uint64_t limit = (db_end() - DSN_HEADER_SIZE) / ENT_HDR + 1;
    uint32_t c = surf_attr_of_entity(surface);
    int n = 0;
    while (c && limit-- > 0) {
        uint32_t t = ent_curve_link(c);
        if (!t)
            break;
        int side = bnd_owner_side(t, surface);
        if (side < 0)
            break;
        uint32_t next;
        ent_get(&next, t + 10 + 4 * (uint32_t)side, 4);
        if (fn)
            fn(c, t, side, arg);
        n++;
        c = next;
    }
    return n;
}
