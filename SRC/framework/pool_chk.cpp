/*
** pool_chk.cpp -- consistency checks and the block walk of the pools.
** Used on every return to the main menu, so a damaged pool is reported by
** number before the damage spreads. Every pointer read from a page or a free
** list is checked against the page bounds before it is followed.
*/
#include "framework/pool_int.h"

// Only masks the address and reads nothing, so pool_check_ptr can apply it to an arbitrary address
// before asking the registry. The mask works because POOL_GRAIN is a power of two.
static inline uint8_t *chk_base(const void *a)
{
    return (uint8_t *)((uintptr_t)a & ~(POOL_GRAIN - 1));
}

static inline int chk_kind(const mem_page_desc *d)
{
    return (d->state >> 12) & 7;
}

/* The next page after d in walk order (kinds 0 to 4, each ring from its
** head); d null gives the first. */
static mem_page_desc *chk_next_page(mem_pool *p, mem_page_desc *d)
{
    int k = 0;
    if (d) {
        k = chk_kind(d);
        // The rings are circular, so a next link equal to the head means this kind is finished and
        // the search moves on to the next kind's head.
        if (d->next != p->ring[k])
            return d->next;
        k++;
    }
    for (; k < 5; k++)
        if (p->ring[k])
            return p->ring[k];
    return nullptr;
}

// Null means the page holds no block at the moment; chk_walk then passes on to the next page. A
// variable page is empty when its first header is already the sentinel at w2, a small page when
// nothing lies below w1.
static uint8_t *chk_first_block(mem_page *pg)
{
    uint8_t *b = (uint8_t *)pg + POOL_PAGE_HDR;
    switch (pool_page_kind(pg)) {
    case PAGE_VAR:
        return vb_first(pg) == pg->w2 ? nullptr : b;
    case PAGE_SMALL:
        return b < pg->w1 ? b : nullptr;
    case PAGE_FIXED:
        return b + pg->owner->fixed_size <= pg->w2 ? b : nullptr;
    default:
        return b;
    }
}

/* Whether b is on its fixed page's free list: 1 no, 0 yes, -1 the list
** runs in a circle. */
static int chk_fixed_in_use(mem_page *pg, const uint8_t *b)
{
    // One more than the number of 16-byte slots, so a sound list never uses it up. With 16384
    // bytes committed it is 1021, while at most 1020 blocks fit.
    uint64_t limit = (pg->committed - POOL_PAGE_HDR) / 16 + 1;
    uint8_t *lo = (uint8_t *)pg + POOL_PAGE_HDR;
    for (uint8_t *f = pg->w1; f; f = *(uint8_t **)f) {
        if (f == b)
            return 0;
        // Tested before the loop reads the link stored in f; a link leading outside the page
        // therefore also gives -1.
        if (f < lo || f + 8 > pg->w2 || --limit == 0)
            return -1;
    }
    return 1;
}

/* Fill e from the block at b of page pg; -1 when its header is damaged. */
static int chk_entry(mem_page *pg, uint8_t *b, pool_walk_entry *e)
{
    e->block = b;
    e->desc = pg->desc;
    switch (pool_page_kind(pg)) {
    case PAGE_VAR: {
        // The two-byte header lies just below the data, and its size covers header and data: a
        // size of 32 means 30 usable bytes and the next header 32 bytes on.
        uint8_t *h = b - 2;
        uint32_t sz = vb_size(h);
        if (sz < POOL_VAR_MIN || h + sz > pg->w2)
            return -1;
        e->kind = 4;
        e->in_use = vb_hdr(h) & VB_USED ? 1 : 0;
        e->size = sz - 2;
        return 0;
    }
    case PAGE_SMALL: {
        // The byte below the data holds the size class and the free bit. Class 3 gives 15 usable
        // bytes and a step of 16, class 63 gives 255 and 256; requiring both low bits set keeps
        // the step a multiple of 16.
        uint32_t c = b[-1] & (uint8_t)~SB_FREE;
        if (c >= 64 || (c & 3) != 3 || b - 1 + 4 * c + 4 > pg->w2)
            return -1;
        e->kind = 1;
        e->in_use = b[-1] & SB_FREE ? 0 : 1;
        e->size = 4 * c + 3;
        return 0;
    }
    case PAGE_FIXED:
        e->kind = 1;
        e->in_use = chk_fixed_in_use(pg, b);
        e->size = pg->owner->fixed_size;
        return 0;
    default:
        e->kind = 4;
        e->in_use = 1;
        e->size = pg->committed - POOL_PAGE_HDR;
        return 0;
    }
}

/* The block after b in its page, or null at the page's end. */
static uint8_t *chk_next_block(mem_page *pg, uint8_t *b)
{
    switch (pool_page_kind(pg)) {
    case PAGE_VAR: {
        uint8_t *n = b - 2 + vb_size(b - 2);
        return n >= pg->w2 ? nullptr : n + 2;
    }
    case PAGE_SMALL: {
        uint8_t *n = b + 4 * (b[-1] & (uint8_t)~SB_FREE) + 4;
        return n < pg->w1 ? n : nullptr;
    }
    case PAGE_FIXED: {
        uint8_t *n = b + pg->owner->fixed_size;
        return n + pg->owner->fixed_size <= pg->w2 ? n : nullptr;
    }
    default:
        return nullptr;
    }
}

// Expects the caller to hold the pool's lock. Each block passes chk_entry before it is returned,
// so the step to its successor starts from a size already found plausible.
static int chk_walk(mem_pool *p, pool_walk_entry *e)
{
    mem_page_desc *d;
    uint8_t *b;
    if (!e->block) {
        d = chk_next_page(p, nullptr);
        b = d ? chk_first_block(d->page) : nullptr;
    } else {
        d = e->desc;
        mem_page *pg = pool_page_of(e->block);
        // The cursor's block must still lie in the page recorded with it and belong to this pool,
        // otherwise the walk cannot be resumed.
        if (!pg || pg->desc != d || pg->owner != p) {
            pool_error(p, MEM_BAD_BLOCK);
            return -2;
        }
        b = chk_next_block(pg, (uint8_t *)e->block);
    }
    while (d && !b) {
        d = chk_next_page(p, d);
        b = d ? chk_first_block(d->page) : nullptr;
    }
    if (!d) {
        // Clearing the block makes the next call with this entry start a new walk.
        e->block = nullptr;
        return 0;
    }
    e->pool = p;
    if (chk_entry(d->page, b, e) < 0) {
        pool_error(p, MEM_BAD_BLOCK);
        return -2;
    }
    return 1;
}

// The lock covers a single step, so the pool may change between calls. An invalid pool returns 0,
// the same value as the end of the walk.
int pool_walk_next(mem_pool *p, pool_walk_entry *e)
{
    if (!pool_valid(p)) {
        pool_error(nullptr, MEM_BAD_MEM_POOL);
        return 0;
    }
    pool_lock_take(p);
    int r = chk_walk(p, e);
    pool_lock_give(p);
    return r;
}

/* ---- Free structures. ---- */

static int chk_var_ring(mem_page *pg)
{
    // The free ring passes through the sentinel header at w2, which has size 0 and is marked used;
    // w1 must point at a ring member or at the sentinel.
    uint8_t *first = vb_first(pg), *sent = pg->w2;
    if (vb_size(sent) != 0 || !(vb_hdr(sent) & VB_USED))
        return -1;
    uint32_t free_blocks = 0;
    // Steps by raw sizes with no check of its own. It relies on pool_check having completed
    // chk_walk under the same lock, since a zero size would loop here for ever.
    for (uint8_t *h = first; h < sent; h += vb_size(h))
        if (!(vb_hdr(h) & VB_USED))
            free_blocks++;
    uint32_t members = 0, limit = (uint32_t)(sent - first) / POOL_VAR_MIN + 1;
    int rover_seen = pg->w1 == sent;
    uint8_t *cur = sent;
    do {
        uint8_t *nx = vb_next(cur);
        // Data is 16-byte aligned and the header sits 2 bytes lower, so a header address ends in
        // 14 modulo 16. Range and alignment are tested before the back link is read.
        if (nx < first || nx > sent || ((uintptr_t)nx & 15) != 14 || vb_prev(nx) != cur)
            return -1;
        if (nx != sent) {
            uint16_t h = vb_hdr(nx);
            uint32_t sz = h & VB_SIZE_MASK;
            // A free block must follow a used one, since two free neighbours would be a missed
            // merge, and must repeat its size in its last two bytes. The member count stops a ring
            // that never returns to the sentinel.
            if ((h & VB_USED) || !(h & VB_PREV_USED) || sz < POOL_VAR_MIN || nx + sz > sent ||
                *(uint16_t *)(nx + sz - 2) != sz || ++members > limit)
                return -1;
        }
        if (nx == pg->w1)
            rover_seen = 1;
        cur = nx;
    } while (cur != sent);
    // Comparing the counts finds free blocks that are missing from the ring.
    return rover_seen && members == free_blocks ? 0 : -1;
}

static int chk_fixed_list(mem_page *pg, uint32_t fsz)
{
    uint8_t *lo = (uint8_t *)pg + POOL_PAGE_HDR;
    uint64_t limit = (uint64_t)(pg->w2 - lo) / fsz;
    uint32_t n = 0;
    for (uint8_t *f = pg->w1; f; f = *(uint8_t **)f) {
        if (f < lo || f + fsz > pg->w2 || (uint64_t)(f - lo) % fsz != 0 || ++n > limit)
            return -1;
    }
    // Blocks not on the list must equal the live count: 16320 bytes of 48-byte blocks make 340, so
    // 40 free ones require live to be 300.
    return limit - n == pg->live ? 0 : -1;
}

static int chk_small_lists(mem_pool *p, uint64_t free_small)
{
    uint64_t cap = 0, seen = 0;
    if (mem_page_desc *h = p->ring[PAGE_SMALL]) {
        mem_page_desc *d = h;
        do {
            // No small block takes less than 16 bytes, so cap bounds the free blocks of all
            // classes together and ends a circular list.
            cap += (uint64_t)(d->page->w1 - ((uint8_t *)d->page + POOL_PAGE_HDR)) / 16;
            d = d->next;
        } while (d != h);
    }
    for (uint32_t c = 0; c < 64; c++) {
        for (uint8_t *b = p->small[c]; b; b = *(uint8_t **)b) {
            mem_page *pg = pool_page_of(b);
            // The order matters: page, owner, kind and bounds are settled before the byte below b
            // is read. That byte must name the class of the list it was found on.
            if (!pg || pg->owner != p || pool_page_kind(pg) != PAGE_SMALL || b >= pg->w1 ||
                ((uintptr_t)b & 15) != 0 || b[-1] != (uint8_t)(c | SB_FREE) || ++seen > cap)
                return -1;
        }
    }
    return seen == free_small ? 0 : -1;
}

// Works in two passes under one lock: the walk proves the block headers and counts free small
// blocks, then the free structures are compared with them.
int pool_check(mem_pool *p)
{
    if (!pool_valid(p)) {
        pool_error(nullptr, MEM_BAD_MEM_POOL);
        return 0;
    }
    pool_lock_take(p);
    pool_walk_entry e = {};
    uint64_t free_small = 0;
    int r, sound = 1;
    while ((r = chk_walk(p, &e)) == 1)
        if (e.in_use == 0 && chk_kind(e.desc) == PAGE_SMALL)
            free_small++;
    // chk_walk has already reported the damage, so nothing more is raised here.
    if (r < 0) {
        pool_lock_give(p);
        return 0;
    }
    if (mem_page_desc *h = p->ring[PAGE_VAR]) {
        mem_page_desc *d = h;
        do {
            if (chk_var_ring(d->page) < 0)
                sound = 0;
            d = d->next;
        } while (sound && d != h);
    }
    if (mem_page_desc *h = p->ring[PAGE_FIXED]) {
        mem_page_desc *d = h;
        do {
            if (chk_fixed_list(d->page, p->fixed_size) < 0)
                sound = 0;
            d = d->next;
        } while (sound && d != h);
    }
    if (sound && chk_small_lists(p, free_small) < 0)
        sound = 0;
    pool_lock_give(p);
    if (!sound)
        pool_error(p, MEM_BAD_FREE_BLOCK);
    return sound;
}

// With a null pool, a block of any pool is accepted. A valid block of another pool gives 0 without
// an error report.
int pool_check_ptr(mem_pool *pool, const void *addr)
{
    if (pool && !pool_valid(pool)) {
        pool_error(nullptr, MEM_BAD_MEM_POOL);
        return 0;
    }
    /* Readability is answered by the registry: only the manager's own
    ** pages are ever read. */
    uint8_t *base = chk_base(addr);
    const uint8_t *a = (const uint8_t *)addr;
    mem_page *pg = pool_reg_kind(base) == REG_PAGE ? (mem_page *)base : nullptr;
    if (!pg || a + 4 > base + pg->committed || (pg->tag & 0xFFF8) != PAGE_TAG ||
        pool_page_kind(pg) >= 5 || pool_page_kind(pg) == 2) {
        pool_error(pool, MEM_BAD_POINTER);
        return 0;
    }
    if (pool && pg->owner != pool)
        return 0;
    mem_pool *p = pg->owner;
    int r = 0;
    pool_lock_take(p);
    switch (pool_page_kind(pg)) {
    case PAGE_VAR:
        // Only stepping from the first header can tell a block's start from an address inside one.
        // The walk ends once it passes the address, or at a size too small to step by.
        for (uint8_t *h = vb_first(pg); h < pg->w2; h += vb_size(h)) {
            if (vb_size(h) < POOL_VAR_MIN)
                break;
            if (h + 2 == a) {
                r = vb_hdr(h) & VB_USED ? 1 : -1;
                break;
            }
            if (h + 2 > a)
                break;
        }
        break;
    case PAGE_SMALL:
        for (uint8_t *b = base + POOL_PAGE_HDR; b < pg->w1; b += 4 * (b[-1] & (uint8_t)~SB_FREE) + 4) {
            if (b == a) {
                r = b[-1] & SB_FREE ? -1 : 1;
                break;
            }
            if (b > a || (b[-1] & (uint8_t)~SB_FREE) >= 64)
                break;
        }
        break;
    case PAGE_FIXED: {
        uint8_t *lo = base + POOL_PAGE_HDR;
        // Equal block sizes let the remainder replace a walk: with size 48, offset 96 is a block
        // start and 100 is not.
        if (a >= lo && a + p->fixed_size <= pg->w2 && (uint64_t)(a - lo) % p->fixed_size == 0)
            r = chk_fixed_in_use(pg, a) == 1 ? 1 : -1;
        break;
    }
    default:
        r = a == base + POOL_PAGE_HDR ? 1 : 0;
        break;
    }
    pool_lock_give(p);
    return r;
}
