/*
** grp.cpp -- group containers and their member lists.
**
** Invariants:
**  1. Every walk over stored offsets ends: chains are followed at most as
**     many steps as the store can hold records, and a curve met twice ends
**     its chain.
**  2. Stale references met on the way are repaired in place (slots naming
**     no surface, attribute words naming no curve, trailer group words).
**  3. At most one member list lives at a time.
*/
#include "database/grp.h"

#include <vector>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "display/draw.h"
#include "framework/bset.h"
#include "surfaces/surf_attr.h"
#include "toolpath/bnd_link.h"

// Entries come in two kinds: {offset, display handle} from grp_members_list, or {old offset, new
// offset} from grp_members_add_pair. The handle functions suit only the first kind, grp_member_map
// and grp_members_remap only the second.
static std::vector<grp_member> grp_list;
// Tells "no list" from an empty one: several list functions return -1 while it is 0.
static int grp_list_alive;

static uint32_t rd32(uint32_t at)
{
    uint32_t v;
    ent_get(&v, at, 4);
    return v;
}

// Writes only a word that differs, so walks that set the same trailer words again leave an intact
// record untouched.
static void wr32(uint32_t at, uint32_t v)
{
    if (rd32(at) != v)
        ent_put(at, &v, 4);
}

// A record takes at least ENT_HDR bytes, so this quotient bounds the number of records and with it
// the length of a chain without repeats.
static uint64_t grp_step_limit() { return (db_end() - DSN_HEADER_SIZE) / ENT_HDR + 1; }

static bool is_live(uint32_t off)
{
    if (!ent_size_at(off, db_end()))
        return false;
    ent_header h;
    ent_header_get(&h, off);
    return !(h.flags & ENT_DELETED);
}

static uint32_t grp_count(uint32_t g)
{
    uint16_t n;
    ent_get(&n, g + ENT_HDR, 2);
    return n;
}

// Slots are 8 bytes, the surface word first and the curve word 4 bytes on. Slot 2 starts at g +
// ENT_HDR + 24.
static uint32_t slot_at(uint32_t g, uint32_t i) { return g + ENT_HDR + 8 + 8 * i; }

/* The group walk: fn(offset) for the group, then per slot its surface, its
** curve and the boundary chain; repairs on the way. -1 when a chain curve
** names neither side as the surface. */
template <class F> static int grp_walk(uint32_t g, F fn)
{
    fn(g);
    uint32_t count = grp_count(g);
    int result = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t s = rd32(slot_at(g, i)), c = rd32(slot_at(g, i) + 4);
        if (s == 0)
            continue;
        // Only the surface word is cleared. A zero there makes the slot empty to the walks, and
        // grp_compact later closes the gap, so the curve word may stay.
        if (!ent_is_surface_at(s) || !ent_is_spline_at(c)) {
            wr32(slot_at(g, i), 0);
            continue;
        }
        uint32_t a = surf_attr_of_entity(s);
        if (!ent_is_spline_at(a)) {
            surf_attr_set(s, 0);
            wr32(slot_at(g, i), 0);
            // The group word is cleared only if it names this group; the curve may belong to
            // another one by now.
            uint32_t t = ent_curve_link(c);
            if (t && rd32(t + 28) == g)
                wr32(t + 28, 0);
            continue;
        }
        fn(s);
        fn(c);
        uint64_t limit = grp_step_limit();
        // The chain starts at the surface's attribute curve, not at the slot's curve. That curve
        // can turn up again along the chain, so fn must cope with repeated offsets.
        uint32_t cur = a;
        std::vector<uint32_t> seen;
        while (cur && limit-- > 0) {
            fn(cur);
            uint32_t t = ent_curve_link(cur);
            if (!t)
                break;
            wr32(t + 28, g);
            int side = bnd_owner_side(t, s);
            if (side < 0) {
                result = -1;
                return result;
            }
            seen.push_back(cur);
            // Side 0 follows the word at t + 10, side 1 the one at t + 14: a curve shared by two
            // surfaces has a separate next word for each.
            uint32_t next = rd32(t + 10 + 4 * (uint32_t)side);
            if (next == 0)
                break;
            if (!ent_is_spline_at(next)) {
                wr32(t + 10 + 4 * (uint32_t)side, 0);
                break;
            }
            // With A, B, C linked back to A, the walk reaches C, finds A in seen and clears C's
            // next word. cur is already in seen, so a curve that links to itself is caught too.
            bool again = false;
            for (uint32_t v : seen)
                again |= v == next;
            if (again) {
                /* a cycle: the chain ends at this curve */
                wr32(t + 10 + 4 * (uint32_t)side, 0);
                break;
            }
            cur = next;
        }
    }
    return result;
}

// A surface is sought in the slots' surface words alone, anything else in the slots' curves and
// the chains from them. Nothing is repaired here, unlike in grp_walk.
int grp_contains(uint32_t g, uint32_t off)
{
    if (ent_type_checked(g) != ENT_GROUP || ent_size_at(g, db_end()) == 0)
        return 0;
    uint32_t count = grp_count(g);
    bool surf = ent_is_surface_at(off);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t s = rd32(slot_at(g, i)), c = rd32(slot_at(g, i) + 4);
        if (surf) {
            if (s == off)
                return 1;
            continue;
        }
        if (c == off)
            return 1;
        /* along either owner's chain from the slot's curve */
        uint32_t cur = c;
        uint64_t limit = grp_step_limit();
        // A curve that names the slot's surface on neither side is followed on the side last used,
        // or on side 0 at the start of the chain.
        int side_hint = -1;
        while (cur && limit-- > 0) {
            uint32_t t = ent_curve_link(cur);
            if (!t)
                break;
            int side = bnd_owner_side(t, s);
            if (side < 0)
                side = side_hint >= 0 ? side_hint : 0;
            side_hint = side;
            cur = rd32(t + 10 + 4 * (uint32_t)side);
            if (cur == off)
                return 1;
            // A closed chain is back at its start. A loop that bypasses the start is ended by the
            // step limit instead.
            if (cur == c)
                break;
        }
    }
    return 0;
}

// Scans the store in record order and takes the first live group holding the offset. The result is
// 0 even when none is found, so callers must test *out.
int grp_search_owner(uint32_t off, uint32_t *out)
{
    *out = 0;
    uint32_t end = db_end();
    for (uint32_t at = DSN_HEADER_SIZE; at < end;) {
        uint32_t size = ent_size_at(at, end);
        if (!size)
            break;
        if (ent_type_at(at) == ENT_GROUP && is_live(at) && grp_contains(at, off)) {
            *out = at;
            return 0;
        }
        at += size;
    }
    return 0;
}

// Owner by way of the curve's trailer. A group word of 0 counts as "no owner" at once, without a
// search; only a word that names no group leads to the scan of the store.
static int curve_owner(uint32_t off, uint32_t *out)
{
    uint32_t t = ent_curve_link(off);
    if (!t || rd32(t + 28) == 0)
        return -1;
    for (uint32_t side = 0; side < 2; side++)
        if (rd32(t + 2 + 4 * side) && !ent_is_surface_at(rd32(t + 2 + 4 * side)))
            wr32(t + 2 + 4 * side, 0);
    // With neither owning surface left, the group word has nothing to stand on and is cleared as
    // well.
    if (rd32(t + 2) == 0 && rd32(t + 6) == 0) {
        wr32(t + 28, 0);
        return -1;
    }
    uint32_t g = rd32(t + 28);
    if (ent_type_checked(g) != ENT_GROUP || ent_size_at(g, db_end()) == 0) {
        // The search sets g to 0 when it finds nothing, so the next line stores either the right
        // group or none, and later calls need no scan.
        grp_search_owner(off, &g);
        wr32(t + 28, g);
        if (!g)
            return -1;
    }
    *out = g;
    return 0;
}

// A group owns itself. A surface is owned only if its attribute curve leads to a group that also
// lists it in a slot; otherwise its attribute word is cleared. A mere query can therefore write to
// the store.
int grp_find_owner(uint32_t off, uint32_t *out)
{
    *out = 0;
    uint8_t t = ent_type_checked(off);
    if (t == ENT_GROUP) {
        *out = off;
        return 0;
    }
    if (ent_is_spline_type(t))
        return curve_owner(off, out);
    if (ent_is_surface_type(t)) {
        uint32_t a = surf_attr_of_entity(off), g;
        if (ent_is_spline_at(a) && curve_owner(a, &g) == 0 && grp_contains(g, off)) {
            *out = g;
            return 0;
        }
        if (a)
            surf_attr_set(off, 0);
    }
    return -1;
}

int grp_has_owner(uint32_t off)
{
    uint32_t g;
    return grp_find_owner(off, &g) == 0;
}

/* ---- member lists ---- */

int grp_members_list(uint32_t off)
{
    // Dropped before the lookup, so a failed call leaves no list rather than the previous one.
    grp_members_free();
    uint32_t g;
    if (grp_find_owner(off, &g) != 0)
        return -1;
    grp_list_alive = 1;
    grp_walk(g, [](uint32_t k) {
        if (!k)
            return;
        // The walk repeats offsets, for instance a boundary curve shared by two surfaces of the
        // group; each is kept once.
        for (const grp_member &m : grp_list)
            if (m.offset == k)
                return;
        grp_list.push_back({k, -1});
    });
    return 0;
}

// Must run before the functions that use handles, and again after dl_compact, which changes them.
// The group's own entry stays at -1, as groups are not an indexed type.
int grp_members_to_handles()
{
    if (!grp_list_alive)
        return -1;
    for (grp_member &m : grp_list) {
        int32_t h;
        m.handle = ent_index_find(m.offset, &h) == 0 ? h : -1;
    }
    return 0;
}

void grp_members_free()
{
    grp_list.clear();
    grp_list_alive = 0;
}

int grp_members_count() { return grp_list_alive ? (int)grp_list.size() : -1; }
// The pointer is good only until the list next changes, since the vector may move or drop its
// entries.
const grp_member *grp_members_at(int i)
{
    return i >= 0 && (size_t)i < grp_list.size() ? &grp_list[(size_t)i] : nullptr;
}

// fn must not add to or free the list: that would invalidate the iteration. The same holds for the
// two functions below.
void grp_members_each_key(void (*fn)(uint32_t))
{
    for (const grp_member &m : grp_list)
        fn(m.offset);
}

void grp_members_each_value(void (*fn)(int32_t))
{
    for (const grp_member &m : grp_list)
        fn(m.handle);
}

void grp_members_each(void (*fn)(uint32_t, int32_t))
{
    for (const grp_member &m : grp_list)
        fn(m.offset, m.handle);
}

int grp_members_select(bset *set)
{
    if (!grp_list_alive)
        return -1;
    // Sets the bit of the head record alone: handle 70 is bit 6 of word 2.
    for (const grp_member &m : grp_list)
        if (m.handle >= 0)
            set->bits[(uint32_t)m.handle >> 5] |= 1u << (m.handle & 31);
    return 0;
}

int grp_members_unselect(bset *set)
{
    if (!grp_list_alive)
        return -1;
    for (const grp_member &m : grp_list) {
        if (m.handle < 0)
            continue;
        // Clears the bits of all the entity's records, from the head up to but not including end,
        // whereas grp_members_select sets just the head's.
        uint32_t end = dl_entity_end(m.handle);
        for (uint32_t i = (uint32_t)m.handle; i < end; i++)
            set->bits[i >> 5] &= ~(1u << (i & 31));
    }
    return 0;
}

// Members without a handle are passed over, so a list in which nothing is displayed counts as all
// selected.
int grp_members_all_selected(const bset *set)
{
    if (!grp_list_alive)
        return -1;
    for (const grp_member &m : grp_list)
        if (m.handle >= 0 && !((set->bits[(uint32_t)m.handle >> 5] >> (m.handle & 31)) & 1))
            return 0;
    return 1;
}

// Finds only members whose handle is -1: every member before grp_members_to_handles, afterwards
// those it found no handle for.
int grp_members_contains(uint32_t off)
{
    for (const grp_member &m : grp_list)
        if (m.offset == off && m.handle == -1)
            return 1;
    return 0;
}

/* ---- changing groups ---- */

int grp_remove_member(uint32_t g, uint32_t surface)
{
    uint32_t count = grp_count(g);
    for (uint32_t i = 0; i < count; i++) {
        if (rd32(slot_at(g, i)) == surface) {
            wr32(slot_at(g, i), 0);
            surf_attr_set(surface, 0);
            return 0;
        }
    }
    return -1;
}

// Moves the filled slots down in their order and returns how many remain. k never passes i, so no
// slot is overwritten before it is read. Slots S1, empty, S3 become S1, S3, empty with a count of
// 2.
int grp_compact(uint32_t g, int delete_if_empty)
{
    uint32_t count = grp_count(g), k = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t s = rd32(slot_at(g, i)), c = rd32(slot_at(g, i) + 4);
        if (!s)
            continue;
        wr32(slot_at(g, k), s);
        wr32(slot_at(g, k) + 4, c);
        k++;
    }
    for (uint32_t i = k; i < count; i++) {
        wr32(slot_at(g, i), 0);
        wr32(slot_at(g, i) + 4, 0);
    }
    uint16_t n = (uint16_t)k;
    ent_put(g + ENT_HDR, &n, 2);
    if (k == 0 && delete_if_empty) {
        ent_header h;
        ent_header_get(&h, g);
        h.flags |= ENT_DELETED;
        ent_header_put(g, &h);
    }
    return (int)k;
}

int grp_members_hilite()
{
    if (!grp_list_alive)
        return -1;
    for (const grp_member &m : grp_list)
        if (m.handle >= 0)
            hilite_entity(m.handle);
    return 0;
}

/* ---- copies: pairs of {old offset, new offset} ---- */

int grp_members_add_pair(uint32_t from, uint32_t to)
{
    grp_list_alive = 1;
    // The handle field carries the new offset here; grp_member_map casts it back, so the value
    // survives the round trip.
    grp_list.push_back({from, (int32_t)to});
    return 0;
}

// An offset without a pair maps to itself, which lets callers ignore the -1 and leaves references
// to things outside the copy as they are.
int grp_member_map(uint32_t key, uint32_t *out)
{
    for (const grp_member &m : grp_list)
        if (m.offset == key) {
            *out = (uint32_t)m.handle;
            return 0;
        }
    *out = key;
    return -1;
}

/* Every reference of a group (its slots, the surfaces' attribute words and
** the boundary curves' trailers) through the map. */
int grp_members_remap(uint32_t g)
{
    if (ent_type_checked(g) != ENT_GROUP)
        return -1;
    uint32_t mg;
    grp_member_map(g, &mg);
    uint32_t count = grp_count(g);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t s = rd32(slot_at(g, i)), c = rd32(slot_at(g, i) + 4), ms, mc;
        grp_member_map(s, &ms);
        grp_member_map(c, &mc);
        wr32(slot_at(g, i), ms);
        wr32(slot_at(g, i) + 4, mc);
        if (!ent_is_surface_at(ms))
            continue;
        // The attribute word is read from the mapped surface, so the copies must already be in the
        // store when this runs.
        uint32_t a = surf_attr_of_entity(ms), ma;
        grp_member_map(a, &ma);
        if (ma != a)
            surf_attr_set(ms, ma);
        uint64_t limit = grp_step_limit();
        for (uint32_t cur = ma; cur && limit-- > 0;) {
            uint32_t t = ent_curve_link(cur);
            if (!t)
                break;
            int side = -1;
            for (uint32_t k = 0; k < 2; k++) {
                uint32_t o = rd32(t + 2 + 4 * k), mo;
                grp_member_map(o, &mo);
                if (mo != o)
                    wr32(t + 2 + 4 * k, mo);
                // The first test matches a word just mapped. The second also matches a trailer
                // already rewritten through the neighbouring surface that shares this curve.
                if (o == s || mo == ms)
                    side = (int)k;
                uint32_t n = rd32(t + 10 + 4 * k), mn;
                grp_member_map(n, &mn);
                if (mn != n)
                    wr32(t + 10 + 4 * k, mn);
            }
            wr32(t + 28, mg);
            if (side < 0)
                break;
            // Read after the rewrite above, so the walk goes on along the mapped curves; it ends
            // when a closed chain returns to ma.
            uint32_t next = rd32(t + 10 + 4 * (uint32_t)side);
            if (next == ma || !ent_is_spline_at(next))
                break;
            cur = next;
        }
    }
    return 0;
}

/* ---- removing surfaces and dissolving ---- */

struct detach_arg {
    uint32_t surface;
};

/* Whether the surface's own boundary chain reaches the curve. */
static bool chain_reaches(uint32_t surface, uint32_t curve)
{
    struct find {
        uint32_t curve;
        bool found;
    } f{curve, false};
    bnd_chain_each(surface, [](uint32_t c, uint32_t, int, void *arg) {
        find *p = (find *)arg;
        p->found |= c == p->curve;
    }, &f);
    return f.found;
}

static void detach_curve(uint32_t c, uint32_t t, int side, void *arg)
{
    uint32_t surface = ((detach_arg *)arg)->surface;
    (void)c;
    // Takes the curve out of this surface's chain. The group word survives only if the other side
    // names a different surface whose own chain still reaches the curve. For side 0 that clears t
    // + 10 and looks at the owner in t + 6.
    wr32(t + 10 + 4 * (uint32_t)side, 0);
    uint32_t other = rd32(t + 2 + 4 * (uint32_t)(1 - side));
    if (!(other && other != surface && ent_is_surface_at(other) && chain_reaches(other, c)))
        wr32(t + 28, 0);
}

/* Detaches a surface from every curve of its chain. The chain is collected
** first: detaching clears the next words the walk follows. */
static void surface_detach(uint32_t surface)
{
    std::vector<std::pair<uint32_t, int>> chain;
    bnd_chain_each(surface, [](uint32_t c, uint32_t, int side, void *arg) {
        ((std::vector<std::pair<uint32_t, int>> *)arg)->push_back({c, side});
    }, &chain);
    detach_arg a{surface};
    for (auto [c, side] : chain) {
        uint32_t t = ent_curve_link(c);
        if (t)
            detach_curve(c, t, side, &a);
    }
}

int grp_remove_surface(uint32_t g, uint32_t surface)
{
    if (!ent_is_surface_at(surface) || ent_type_checked(g) != ENT_GROUP)
        return -1;
    // Comes first because grp_remove_member clears the attribute word, which names the first curve
    // of the chain.
    surface_detach(surface);
    if (grp_remove_member(g, surface) != 0)
        return -1;
    grp_compact(g, 1);
    return 0;
}

// Mode 2 releases only the last slot and keeps the group: with 5 slots, from is 4 and the count
// becomes 4. Other modes release every slot and mark the group deleted. Returns 1 when done, 0
// when there was nothing to dissolve or a slot names no surface.
int grp_dissolve(uint32_t g, int mode)
{
    if (ent_type_checked(g) != ENT_GROUP)
        return 0;
    uint32_t count = grp_count(g);
    if (count == 0)
        return 0;
    uint32_t from = mode == 2 ? count - 1 : 0;
    uint16_t n = (uint16_t)from;
    ent_put(g + ENT_HDR, &n, 2);
    std::vector<uint32_t> redo;
    for (uint32_t i = from; i < count; i++) {
        uint32_t s = rd32(slot_at(g, i));
        if (!ent_is_surface_at(s))
            return 0;
        if (ent_is_spline_at(surf_attr_of_entity(s))) {
            // Only surfaces that had a boundary are noted, as only their display changes. Offsets
            // are kept because handles do not last.
            redo.push_back(s);
            surface_detach(s);
            surf_attr_set(s, 0);
        }
        wr32(slot_at(g, i), 0);
        wr32(slot_at(g, i) + 4, 0);
    }
    if (mode != 2) {
        ent_header h;
        ent_header_get(&h, g);
        h.flags |= ENT_DELETED;
        ent_header_put(g, &h);
    }
    /* untrimmed surfaces are shown again in full */
    for (uint32_t s : redo) {
        int32_t hd;
        if (ent_index_find(s, &hd) != 0)
            continue;
        // Erased while its records still exist, then freed, then built anew from the stored
        // surface. A surface without display records was skipped above and stays undisplayed.
        dl_erase_entity(hd);
        uint32_t end = dl_entity_end(hd);
        for (uint32_t i = (uint32_t)hd; i < end; i++)
            dl_free_rec(i);
        int32_t nh = dl_build(s, DL_ONE, 0);
        if (nh >= 0)
            draw_entity(nh);
    }
    // Once, after all rebuilding. Handles taken earlier, those in a member list included, must be
    // looked up again.
    dl_compact();
    return 1;
}
