/*
** rstore.cpp -- record stores in a paged array or in a file.
**
** Invariants of a file store's window cache:
** 1. A slot with length 0 holds nothing; a non-empty slot holds the file's
**    bytes [offset, offset + length) as they are, or as changed when dirty.
** 2. No other non-empty slot overlaps a dirty slot. A write access empties
**    every other slot over its range (writing back the dirty ones), so a
**    stale copy of a record can never later be handed out for writing and
**    written back over a change.
** 3. Writing a slot back empties it; its buffer stays allocated, so a pointer
**    handed out earlier stays readable until the slot is taken again.
** 4. Slot buffers come from the long-lived pool and are freed by
**    rstore_close: a store may outlive the command that opened it.
*/
#include "framework/rstore.h"

#include <cstring>

#include "framework/file.h"
#include "framework/mem.h"
#include "framework/parr.h"

static void rstore_reset(rstore *s)
{
    s->rec_size = 1;
    s->file = nullptr;
    s->arr = nullptr;
    s->name[0] = '\0';
    s->cur = 0;
    memset(s->slot, 0, sizeof s->slot);
    s->on_notify = nullptr;
    s->on_set_count = nullptr;
    s->on_rewind = nullptr;
    s->on_pos = nullptr;
    s->on_count = nullptr;
    s->on_resize = nullptr;
    s->on_size = nullptr;
}

static int rstore_open(rstore *s, uint32_t options, const char *name, bool rw)
{
    if (s == nullptr || name == nullptr)
        return -1;
    FILE *f = fopen_tracked(name, rw ? "r+b" : "rb");
    if (f == nullptr && rw)
        f = fopen_tracked(name, "w+b");
    if (f == nullptr)
        return -1;
    rstore_reset(s);
    s->file = f;
    snprintf(s->name, sizeof s->name, "%s", name);
    s->flags = RSTORE_FILE | RSTORE_READ | (rw ? RSTORE_WRITE : 0u) |
               ((options & RSTORE_OPT_DELETE) ? RSTORE_DELETE : 0u);
    return 0;
}

int rstore_open_ro(rstore *s, uint32_t options, const char *name)
{
    return rstore_open(s, options, name, false);
}

int rstore_open_rw(rstore *s, uint32_t options, const char *name)
{
    return rstore_open(s, options, name, true);
}

int rstore_attach_parr(rstore *s, parr *a)
{
    if (s == nullptr)
        return -1;
    rstore_reset(s);
    s->arr = a;
    s->flags = RSTORE_MEMORY | RSTORE_READ | RSTORE_WRITE;
    return 0;
}

int rstore_set_record_size(rstore *s, uint32_t size)
{
    if (s == nullptr)
        return -1;
    s->rec_size = size;
    s->flags |= RSTORE_RECSIZE;
    return 0;
}

static bool rstore_is_file(const rstore *s) { return s != nullptr && (s->flags & RSTORE_FILE); }

/* Writes a dirty slot to the file and empties it. */
static void rstore_write_back(rstore *s, rstore_slot *sl)
{
    if (sl->flags & RSTORE_SLOT_DIRTY) {
        if (fseek(s->file, (long)sl->offset, SEEK_SET) == 0)
            fwrite(sl->buf, 1, sl->length, s->file);
        sl->flags &= ~RSTORE_SLOT_DIRTY;
    }
    sl->offset = 0;
    sl->length = 0;
}

static bool rstore_overlaps(const rstore_slot *sl, uint32_t offset, uint32_t length)
{
    return sl->length != 0 && (uint64_t)sl->offset < (uint64_t)offset + length &&
           (uint64_t)offset < (uint64_t)sl->offset + sl->length;
}

/* Takes the next slot for a range: written back when dirty, its buffer grown. */
static rstore_slot *rstore_take(rstore *s, uint32_t offset, uint32_t length)
{
    uint32_t i = (s->cur + 1) % RSTORE_SLOTS;
    rstore_slot *sl = &s->slot[i];
    rstore_write_back(s, sl);
    uint32_t need = length ? length : 1;
    if (sl->size < need) {
        uint8_t *b = (uint8_t *)emalloc_keep(need);
        if (b == nullptr)
            return nullptr;
        if (sl->flags & RSTORE_SLOT_ALLOC)
            efree_keep(sl->buf);
        sl->buf = b;
        sl->size = need;
        sl->flags |= RSTORE_SLOT_ALLOC;
    }
    sl->offset = offset;
    sl->length = length;
    s->cur = i;
    return sl;
}

/* Fills a slot from the file; bytes past the end of the file read as zeros. */
static void rstore_fill(rstore *s, rstore_slot *sl)
{
    size_t got = 0;
    if (fseek(s->file, (long)sl->offset, SEEK_SET) == 0)
        got = fread(sl->buf, 1, sl->length, s->file);
    if (got < sl->length)
        memset(sl->buf + got, 0, sl->length - got);
}

const void *rstore_get_bytes(rstore *s, uint32_t offset, uint32_t length)
{
    if (s == nullptr || !(s->flags & RSTORE_READ))
        return nullptr;
    if (s->flags & RSTORE_MEMORY)
        return parr_addr(s->arr, offset);
    for (rstore_slot &sl : s->slot) {
        if ((sl.flags & RSTORE_SLOT_DIRTY) && rstore_overlaps(&sl, offset, length))
            rstore_write_back(s, &sl);
    }
    rstore_slot *sl = rstore_take(s, offset, length);
    if (sl == nullptr)
        return nullptr;
    rstore_fill(s, sl);
    return sl->buf;
}

const void *rstore_get(rstore *s, uint32_t index)
{
    if (s == nullptr)
        return nullptr;
    if ((s->flags & RSTORE_MEMORY) && (s->flags & RSTORE_READ))
        return s->arr->base + (uint64_t)index * s->arr->stride;
    return rstore_get_bytes(s, index * s->rec_size, s->rec_size);
}

void *rstore_put_bytes(rstore *s, uint32_t offset, uint32_t length)
{
    if (s == nullptr || !(s->flags & RSTORE_WRITE))
        return nullptr;
    if (s->flags & RSTORE_MEMORY)
        return parr_at(s->arr, offset, length);
    rstore_slot *hit = nullptr;
    for (rstore_slot &sl : s->slot) {
        bool holds = sl.length != 0 && sl.offset == offset &&
                     (uint64_t)sl.offset + sl.length >= (uint64_t)offset + length;
        if (holds && hit == nullptr)
            hit = &sl;
        else if (rstore_overlaps(&sl, offset, length))
            rstore_write_back(s, &sl);
    }
    if (hit == nullptr) {
        hit = rstore_take(s, offset, length);
        if (hit == nullptr)
            return nullptr;
        if (s->flags & RSTORE_READ)
            rstore_fill(s, hit);
        else
            memset(hit->buf, 0, length);
    }
    hit->flags |= RSTORE_SLOT_DIRTY;
    s->cur = (uint32_t)(hit - s->slot);
    return hit->buf;
}

void *rstore_get_rw(rstore *s, uint32_t index)
{
    if (s == nullptr)
        return nullptr;
    if ((s->flags & RSTORE_MEMORY) && (s->flags & RSTORE_WRITE))
        return parr_elem(s->arr, index);
    return rstore_put_bytes(s, index * s->rec_size, s->rec_size);
}

int rstore_flush(rstore *s)
{
    if (s == nullptr)
        return -1;
    if (rstore_is_file(s)) {
        for (rstore_slot &sl : s->slot) {
            if (sl.flags & RSTORE_SLOT_DIRTY)
                rstore_write_back(s, &sl);
        }
        fflush(s->file);
    }
    return 0;
}

int rstore_close(rstore *s)
{
    if (s == nullptr)
        return -1;
    if (rstore_is_file(s)) {
        rstore_flush(s);
        for (rstore_slot &sl : s->slot) {
            if (sl.flags & RSTORE_SLOT_ALLOC)
                efree_keep(sl.buf);
        }
        fclose_tracked(s->file);
        if (s->flags & RSTORE_DELETE)
            remove(s->name);
    }
    rstore_reset(s);
    s->flags = 0;
    return 0;
}

int rstore_notify(rstore *s, uint32_t index)
{
    return s && s->on_notify ? s->on_notify(s->user, index) : -1;
}

int rstore_set_count(rstore *s, uint32_t n)
{
    return s && s->on_set_count ? s->on_set_count(s->user, n) : -1;
}

int rstore_rewind(rstore *s)
{
    return s && s->on_rewind ? s->on_rewind(s->user) : -1;
}

int rstore_pos(rstore *s)
{
    return s && s->on_pos ? s->on_pos(s->user) : 0;
}

static uint32_t rstore_file_length(rstore *s)
{
    rstore_flush(s);
    if (fseek(s->file, 0, SEEK_END) != 0)
        return 0;
    long n = ftell(s->file);
    return n < 0 ? 0 : (uint32_t)n;
}

uint32_t rstore_count(rstore *s)
{
    if (s == nullptr)
        return 0;
    if (s->on_count)
        return s->on_count(s->user);
    if (rstore_is_file(s) && (s->flags & RSTORE_RECSIZE) && s->rec_size != 0)
        return rstore_file_length(s) / s->rec_size;
    return 0;
}

uint32_t rstore_size(rstore *s)
{
    if (s == nullptr)
        return 0;
    if (s->on_size)
        return s->on_size(s->user);
    return rstore_is_file(s) ? rstore_file_length(s) : 0;
}

#define RSTORE_SETTER(name, field, type)        \
    int name(rstore *s, type fn)                \
    {                                           \
        if (s == nullptr)                       \
            return -1;                          \
        s->field = fn;                          \
        return 0;                               \
    }

RSTORE_SETTER(rstore_set_notify_hook, on_notify, rstore_notify_fn)
RSTORE_SETTER(rstore_set_count_hook, on_set_count, rstore_set_count_fn)
RSTORE_SETTER(rstore_set_rewind_hook, on_rewind, rstore_rewind_fn)
RSTORE_SETTER(rstore_set_pos_hook, on_pos, rstore_pos_fn)
RSTORE_SETTER(rstore_set_count_get_hook, on_count, rstore_count_fn)
RSTORE_SETTER(rstore_set_resize_hook, on_resize, rstore_resize_fn)
RSTORE_SETTER(rstore_set_size_hook, on_size, rstore_size_fn)
RSTORE_SETTER(rstore_set_user, user, uint32_t)
