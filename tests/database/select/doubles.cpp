/*
** doubles.cpp -- groups and deletion as the selection engine and the
** levels use them: hand-made groups (lists of member record offsets) and a
** record of what was deleted.
*/
#include "sel_fixture.h"

#include <algorithm>

#include "database/dl.h"
#include "database/ent.h"
#include "database/grp.h"
#include "display/draw.h"
#include "framework/bset.h"

// Each inner list is one group, given as the record offsets of its members. An offset found in two
// lists belongs to the first for grp_members_list, while grp_delete_whole deletes through both.
std::vector<std::vector<uint32_t>> dbl_groups;
std::vector<uint32_t>              dbl_deleted;
std::vector<uint32_t>              dbl_groups_deleted;

// Record offset and display handle of each member; the handle stays -1 until
// grp_members_to_handles finds a live head record for that offset.
static std::vector<std::pair<uint32_t, int32_t>> dbl_members;
static int                                       dbl_open;

int grp_members_list(uint32_t offset)
{
    // An offset in no group returns -1 and leaves an earlier open list as it was.
    for (const auto &g : dbl_groups) {
        if (std::find(g.begin(), g.end(), offset) == g.end())
            continue;
        dbl_members.clear();
        for (uint32_t o : g)
            dbl_members.push_back({o, -1});
        dbl_open = 1;
        return 0;
    }
    return -1;
}

int grp_members_to_handles()
{
    for (auto &m : dbl_members)
        for (uint32_t i = 0; i < dl_count(); i++) {
            const disp_rec *r = dl_rec(i);
            if ((r->flags & DL_HEAD) && r->type != DL_FREED && r->off == m.first)
                m.second = (int32_t)i;
        }
    return 0;
}

void grp_members_free()
{
    dbl_members.clear();
    dbl_open = 0;
}

int grp_members_select(bset *set)
{
    if (!dbl_open)
        return -1;
    // The handle picks word and bit: 37 sets bit 5 of word 1. Members without a handle are passed
    // over.
    for (auto &m : dbl_members)
        if (m.second >= 0)
            set->bits[m.second >> 5] |= 1u << (m.second & 31);
    return 0;
}

int grp_members_unselect(bset *set)
{
    if (!dbl_open)
        return -1;
    // Clears every index from the head up to the entity's end, where grp_members_select sets the
    // head's bit alone.
    for (auto &m : dbl_members)
        if (m.second >= 0)
            for (uint32_t i = (uint32_t)m.second; i < dl_entity_end(m.second); i++)
                set->bits[i >> 5] &= ~(1u << (i & 31));
    return 0;
}

int grp_members_hilite()
{
    if (!dbl_open)
        return -1;
    for (auto &m : dbl_members)
        if (m.second >= 0 && !hilite_is_on((uint32_t)m.second))
            hilite_entity(m.second);
    return 0;
}

// One member without a handle is enough for 0; an open but empty list gives 1.
int grp_members_all_selected(const bset *set)
{
    if (!dbl_open)
        return -1;
    for (auto &m : dbl_members)
        if (m.second < 0 || !((set->bits[m.second >> 5] >> (m.second & 31)) & 1))
            return 0;
    return 1;
}

// Members without a handle are passed too, as -1, so fn must accept that.
void grp_members_each_value(void (*fn)(int32_t))
{
    for (auto &m : dbl_members)
        fn(m.second);
}

void ent_delete(uint32_t offset)
{
    ent_header h;
    ent_header_get(&h, offset);
    // Stopping here keeps a record from entering dbl_deleted twice when its group is deleted after
    // it.
    if (h.flags & ENT_DELETED)
        return;
    h.flags |= ENT_DELETED;
    ent_header_put(offset, &h);
    dbl_deleted.push_back(offset);
}

void grp_delete_whole(uint32_t offset)
{
    // Logged even when the offset is in no group, in which case nothing is deleted.
    dbl_groups_deleted.push_back(offset);
    for (const auto &g : dbl_groups)
        if (std::find(g.begin(), g.end(), offset) != g.end())
            for (uint32_t o : g)
                ent_delete(o);
}
