/*
** surf_attr.cpp -- the attribute word of grid and NURBS surface records.
** Written straight into the stored record; the store's write marks the
** design modified.
*/
#include "surfaces/surf_attr.h"

#include <cstddef>

#include "database/ent.h"

static uint32_t surf_attr_pos(uint32_t offset)
{
    switch (ent_type_checked(offset)) {
    case ENT_GRID_SURF: return offset + offsetof(grid_surf_rec, hdr.attr);
    case ENT_NURBS_SURF: return offset + ENT_HDR + 56;
    default: return 0;
    }
}

uint32_t surf_attr_of_entity(uint32_t offset)
{
    uint32_t at = surf_attr_pos(offset);
    uint32_t v = 0;
    if (at)
        ent_get(&v, at, 4);
    return v;
}

int surf_attr_set(uint32_t offset, uint32_t value)
{
    uint32_t at = surf_attr_pos(offset);
    if (!at)
        return -1;
    ent_put(at, &value, 4);
    return 0;
}
