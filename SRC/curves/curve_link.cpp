/*
** curve_link.cpp -- the link trailer of a replaced curve carried over to
** its replacement. Only the words reached from the trailer's own owners and
** group are rewritten: a boundary chain is walked from its surface, bounded
** by the store's size as every chain walk is.
*/
#include "curves/curve_link.h"

#include <cstddef>
#include <vector>

#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "surfaces/surf_attr.h"
#include "toolpath/bnd_link.h"

// Copies the old record's trailer bytes to the end of the store, where they become the tail of the
// new record, then swaps the old offset for the new one in the words that the trailer's owners and
// group lead to. Each refusal comes before the first write, so -1 leaves both records as they
// were. A word naming some other curve is left alone.
static void cl_repoint(uint32_t at, uint32_t from, uint32_t to)
{
    uint32_t v;
    ent_get(&v, at, 4);
    if (v == from)
        ent_put(at, &to, 4);
}

struct cl_pair {
    uint32_t from, to;
};

static void cl_chain_word(uint32_t, uint32_t t, int side, void *arg)
{
    const cl_pair *p = (const cl_pair *)arg;
    // Side 1's next word lies 4 bytes after side 0's.
    cl_repoint(t + offsetof(curve_link_head, next) + 4 * (uint32_t)side, p->from, p->to);
}

int curve_link_transfer(uint32_t old_entity, uint32_t new_entity, const nurbs_curve *curve)
{
    uint32_t t = ent_curve_link(old_entity);
    if (!t)
        return 0;
    ent_header h;
    ent_header_get(&h, new_entity);
    uint32_t size = ent_size_at(new_entity, db_end());
    if (h.type != ENT_NURBS_CURVE && h.type != ENT_SPLINE)
        return -1;
    // The trailer is appended at db_end, so it joins the new record only if that record ends
    // exactly there.
    if (!size || (h.flags & ENT_HAS_LINK) || new_entity + size != db_end())
        return -1;
    // With order 4 and n 10 the expected size is the fixed part plus 8 * 54 = 432 bytes.
    if (curve && h.type == ENT_NURBS_CURVE &&
        size != sizeof(ent_ncurve_rec) + 8 * (curve->order + 5 * curve->n))
        return -1;
    uint32_t tsize = ent_size_at(old_entity, db_end()) - (t - old_entity);
    if (ent_room(tsize) != 0)
        return -1;
    std::vector<uint8_t> b(tsize);
    ent_get(b.data(), t, tsize);
    uint32_t at = db_end();
    ent_put(at, b.data(), tsize);
    db_set_end_raw(at + tsize);
    h.flags |= ENT_HAS_LINK;
    ent_header_put(new_entity, &h);

    curve_link_head l;
    ent_get(&l, at, sizeof l);
    cl_pair p{old_entity, new_entity};
    for (uint32_t side = 0; side < 2; side++) {
        uint32_t s = l.owner[side];
        if (!ent_is_surface_at(s))
            continue;
        if (surf_attr_of_entity(s) == old_entity)
            surf_attr_set(s, new_entity);
        bnd_chain_each(s, cl_chain_word, &p);
    }
    if (ent_type_checked(l.group) == ENT_GROUP && ent_size_at(l.group, db_end())) {
        ent_group_rec g;
        ent_get(&g, l.group, sizeof g);
        // Slots are 8 bytes with the entity word second: slot 2's word is at sizeof g + 20.
        for (uint32_t i = 0; i < g.count; i++)
            cl_repoint(l.group + (uint32_t)sizeof g + 8 * i + 4, old_entity, new_entity);
    }
    db_set_modified();
    return 0;
}
