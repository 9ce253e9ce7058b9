/*
** ent_index.cpp -- the record-offset index of surfaces and curves.
**
** Invariants:
**  1. Entries 0 .. count-1 are sorted by key, keys are unique, and every key
**     is at most the largest key added so far.
**  2. An entry is marked (flag 128, handle -1) exactly when its entity has
**     no display records; an unmarked entry's handle names a head record of
**     the entry's type whose word is the key.
**  3. The index is sized from the entity store: no design that fits in the
**     store can overflow it, so a load never fails half-way on the index.
*/
#include "database/ent_index.h"

#include <cstring>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "framework/parr.h"

static parr     ix_arr;
static int      ix_live;
static uint32_t ix_count;
static uint32_t ix_largest;
static int      ix_suspended;

/* The smallest record that can be indexed (a spline without nodes, a NURBS
** curve header) bounds the number of entries a store can need. */
constexpr uint32_t IX_MIN_RECORD = 44;
constexpr uint32_t IX_PAGE_ENTRIES = 2048;

int ent_index_is_type(uint8_t type)
{
    return type == ENT_GRID_SURF || type == ENT_SPLINE || type == ENT_NURBS_CURVE ||
           type == ENT_NURBS_SURF;
}

static ent_index_entry *ix_at(uint32_t i)
{
    return (ent_index_entry *)(ix_arr.base + (size_t)i * sizeof(ent_index_entry));
}

int ent_index_init()
{
    if (ix_live)
        return 0;
    uint32_t cap = db_capacity() / IX_MIN_RECORD + 1;
    if (parr_create(&ix_arr, cap, IX_PAGE_ENTRIES, sizeof(ent_index_entry), PARR_ELEMS, 0) != 0) {
        msg_error(1, 188);
        return -1;
    }
    ix_live = 1;
    ix_count = 0;
    ix_largest = 0;
    ix_suspended = 0;
    return 0;
}

void ent_index_reset()
{
    ix_count = 0;
    ix_largest = 0;
}

void ent_index_close()
{
    if (ix_live)
        parr_free(&ix_arr);
    ix_live = 0;
    ix_count = 0;
    ix_largest = 0;
}

void ent_index_suspend() { ix_suspended = 1; }
void ent_index_resume() { ix_suspended = 0; }

int ent_index_on_main_menu(event *)
{
    ent_index_resume();
    return 0;
}

int ent_index_hooks_init()
{
    hook_add_mask(2, ent_index_on_main_menu);
    return 0;
}

/* Position of the first entry whose key is not below key. */
static uint32_t ix_lower(uint32_t key)
{
    uint32_t lo = 0, hi = ix_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (ix_at(mid)->key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

static ent_index_entry *ix_find(uint32_t key)
{
    if (!ix_live)
        return nullptr;
    uint32_t i = ix_lower(key);
    if (i < ix_count && ix_at(i)->key == key)
        return ix_at(i);
    return nullptr;
}

static void ix_flash(int n)
{
    msg_flash_text(12, 35, msg_get(n), 500);
}

int ent_index_add(uint32_t offset, uint8_t type, uint8_t flags, int32_t handle, int check)
{
    if (!ix_live || ix_suspended || !ent_index_is_type(type))
        return -1;
    if (ix_count > 0) {
        /* keys stay unique: an entry for the same key is left alone */
        if (ix_find(offset))
            return -1;
        if (check ? offset <= ix_largest : offset < ix_largest) {
            ix_flash(check ? 1101 : 1102);
            return -1;
        }
    }
    ent_index_entry *e = (ent_index_entry *)parr_elem(&ix_arr, ix_count);
    if (!e)
        return -1;
    e->type = type;
    e->flags = flags;
    e->handle = (flags & ENT_INDEX_MARKED) ? -1 : handle;
    e->key = offset;
    ix_count++;
    ix_largest = offset;
    return 0;
}

int ent_index_find(uint32_t offset, int32_t *handle)
{
    ent_index_entry *e = ix_find(offset);
    if (!e || (e->flags & ENT_INDEX_MARKED)) {
        *handle = 0;
        return -1;
    }
    const disp_rec *r = e->handle >= 0 ? dl_rec((uint32_t)e->handle) : nullptr;
    if (!r || !(r->flags & DL_HEAD) || (r->type == e->type && r->off != e->key)) {
        ix_flash(749);
        return -1;
    }
    if (r->type != e->type) {
        ix_flash(750);
        return -1;
    }
    *handle = e->handle;
    return 0;
}

int ent_index_set(uint32_t offset, uint8_t, int32_t handle)
{
    if (ix_suspended)
        return -1;
    ent_index_entry *e = ix_find(offset);
    if (!e)
        return -1;
    e->handle = handle;
    e->flags &= (uint8_t)~ENT_INDEX_MARKED;
    return 0;
}

int ent_index_drop(uint32_t offset, uint8_t, int32_t)
{
    if (ix_suspended)
        return -1;
    ent_index_entry *e = ix_find(offset);
    if (!e)
        return -1;
    e->handle = -1;
    e->flags |= ENT_INDEX_MARKED;
    return 0;
}

int ent_index_drop_handle(int32_t handle)
{
    const disp_rec *r = handle >= 0 ? dl_rec((uint32_t)handle) : nullptr;
    if (!r || !(r->flags & DL_HEAD) || !ent_index_is_type(r->type))
        return -1;
    return ent_index_drop(r->off, r->type, handle);
}

int ent_index_truncate(uint32_t offset)
{
    if (!ix_live)
        return -1;
    if (ix_suspended || ix_count == 0 || offset > ix_largest)
        return 0;
    uint32_t i = ix_lower(offset);
    uint32_t old = ix_count;
    ix_count = i;
    ix_largest = offset < 5 ? 0 : offset - 4;
    if (i < old && ix_at(i)->key == offset) {
        ix_at(i)->flags |= ENT_INDEX_MARKED;
        ix_at(i)->handle = -1;
    }
    return 0;
}

uint32_t ent_index_count() { return ix_count; }
uint32_t ent_index_largest() { return ix_largest; }

int ent_index_entry_get(uint32_t i, ent_index_entry *out)
{
    if (!ix_live || i >= ix_count)
        return -1;
    std::memcpy(out, ix_at(i), sizeof *out);
    return 0;
}
