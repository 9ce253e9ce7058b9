/*
** lvl_load.cpp -- level-name records as a design is built: the loader the
** display builder calls for each type-6 record, and the reset of a new
** design.
*/
#include <cstring>

#include "database/ent.h"
#include "database/lvl.h"

/* A second record for a level already named is marked deleted: the first
** one holds the name. */
uint32_t lvl_name_rec_load(uint32_t offset, int chain)
{
    ent_header h;
    ent_header_get(&h, offset);
    uint32_t next = offset + (uint32_t)sizeof(ent_level_name_rec);
    /* a rebuild of shown levels walks names already loaded */
    if (!chain || (h.flags & ENT_DELETED))
        return next;
    if (level_flags[h.level] & LVL_NAMED) {
        h.flags |= ENT_DELETED;
        ent_header_put(offset, &h);
        return next;
    }
    {
        uint32_t first = lvl_chain_first(), last = lvl_chain_last();
        if (!first) {
            first = offset;
        } else {
            ent_header l;
            ent_header_get(&l, last);
            l.link = offset;
            ent_header_put(last, &l);
        }
        h.link = 0;
        ent_header_put(offset, &h);
        lvl_chain_set(first, offset);
    }
    uint8_t f = LVL_NAMED;
    if (h.flags & 1)
        f |= LVL_HIDDEN;
    if (h.flags & 2)
        f |= LVL_LOCKED;
    level_flags[h.level] = f;
    return next;
}

void lvl_clear_all()
{
    std::memset(level_flags, 0, sizeof level_flags);
    lvl_chain_set(0, 0);
}
