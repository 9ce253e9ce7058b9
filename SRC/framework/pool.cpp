/*
** pool.cpp -- pools, pages, regions and the allocation routes.
**
** Invariants:
**  1. Every page and every pool record starts a region aligned to 64 KB,
**     and the region registry marks exactly those units; a pointer is
**     trusted only after the registry vouches for its unit.
**  2. A page's tag is PAGE_TAG | kind while the page lives and 0 after.
**  3. Variable pages: blocks tile the page from the first block to the
**     sentinel; no two free blocks are adjacent; every free block is on the
**     page's ring, carries a footer and has VB_PREV_USED set; the rover is
**     on the ring. The hint is at least the largest free block.
**  4. Small pages: blocks tile the page from the first block to the bump
**     pointer; the prefix byte is the class, with SB_FREE while the block
**     is on its class list.
**  5. pool->total is the committed size of every region of the pool.
*/
#include "framework/pool_int.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sys/mman.h>

// Counts down forced failures: while it is non-zero, a call to pool_os_alloc, or a growing
// pool_os_commit, takes one off and fails as if the system had refused. A request that would be
// served from a kept region is refused too, since the test comes first.
uint32_t pool_os_refuse = 0;

// Written into the second 8 bytes of a free fixed block, after the list link. User data can hold
// the same value, so pool_fixed_free takes it only as a hint and confirms with a walk of the free
// list.
static constexpr uint64_t FIXED_FREE_MARK = 0xF1EEB10CF1EEB10CULL;

// Linked through mem_pool::next and changed under pool_list_lock. pool_make pushes at the head and
// pool_destroy unlinks.
static mem_pool *pool_list;           /* newest first */
static uint32_t  pool_users;
static pthread_mutex_t pool_list_lock   = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// Held across the whole making or destroying of a pool. It has to be recursive because
// pool_lib_close holds it while calling pool_destroy, which takes it again. Where both are held,
// this lock is taken before pool_list_lock; keep that order.
static pthread_mutex_t pool_create_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// Rounds up, and works only when to is a power of two: pool_round(70000, 65536) is 131072 and
// pool_round(70000, 4096) is 73728. An exact multiple is returned unchanged.
static inline uint64_t pool_round(uint64_t v, uint64_t to) { return (v + to - 1) & ~(to - 1); }
static inline uint8_t *pool_base(const void *a) { return (uint8_t *)((uintptr_t)a & ~(POOL_GRAIN - 1)); }

/* ---- Region registry: two bits per 64 KB unit, one leaf per 4 GB. ---- */

static constexpr uint32_t REG_LEAF_WORDS = 65536 * 2 / 64;
// Indexed by address bits 32 to 46, so 32768 entries cover a 47-bit address space. A leaf is
// mapped on first use, published once and never taken back, which is why readers need no lock.
static std::atomic<uint64_t *> pool_reg_top[1u << 15];
static pthread_mutex_t pool_reg_lock = PTHREAD_MUTEX_INITIALIZER;

/* Inline in the allocation paths, which ask on every call. */
static inline uint32_t pool_reg_kind_at(const void *addr)
{
    // For 0x7F1234560000 the leaf is entry 0x7F12, the unit is 0x3456, the word is 0x3456 >> 5 =
    // 0x1A2, and the two bits sit at shift (0x3456 & 31) * 2 = 44.
    uintptr_t a = (uintptr_t)addr;
    // Without this test a higher address would index past the end of pool_reg_top. The argument
    // may be any value a caller passes in, so it is examined here and not dereferenced.
    if (a >> 47)
        return REG_NONE;
    uint64_t *leaf = pool_reg_top[a >> 32].load(std::memory_order_acquire);
    if (!leaf)
        return REG_NONE;
    uint32_t unit = (uint32_t)(a >> 16) & 0xFFFF;
    uint64_t w = __atomic_load_n(&leaf[unit >> 5], __ATOMIC_RELAXED);
    return (uint32_t)(w >> ((unit & 31) * 2)) & 3;
}

uint32_t pool_reg_kind(const void *addr) { return pool_reg_kind_at(addr); }

// Marks just the one 64 KB unit that holds base, even when the region is longer. Returns -1 when
// the address is beyond the table or the leaf cannot be mapped; the caller must then give the
// region back, as no later lookup would recognise it.
static int pool_reg_set(const void *base, uint32_t kind)
{
    uintptr_t a = (uintptr_t)base;
    if (a >> 47)
        return -1;
    std::atomic<uint64_t *> &slot = pool_reg_top[a >> 32];
    uint64_t *leaf = slot.load(std::memory_order_acquire);
    if (!leaf) {
        pthread_mutex_lock(&pool_reg_lock);
        // Looks again under the lock: another thread may have published the leaf since the first
        // load, and a second leaf stored over it would lose the marks already made.
        leaf = slot.load(std::memory_order_acquire);
        if (!leaf) {
            void *m = mmap(nullptr, REG_LEAF_WORDS * 8, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (m != MAP_FAILED) {
                leaf = (uint64_t *)m;
                // The release store pairs with the acquire loads, so a reader that sees the
                // pointer also sees the zeroed words mmap supplied.
                slot.store(leaf, std::memory_order_release);
            }
        }
        pthread_mutex_unlock(&pool_reg_lock);
        if (!leaf)
            return -1;
    }
    uint32_t unit = (uint32_t)(a >> 16) & 0xFFFF;
    uint32_t sh = (unit & 31) * 2;
    /* one exchange: pages come and go with their blocks */
    uint64_t w = __atomic_load_n(&leaf[unit >> 5], __ATOMIC_RELAXED);
    // The word is shared by 32 units, which may belong to different pools with different locks, so
    // a plain read and write could wipe a neighbour's bits. On failure w is reloaded with the
    // current value and the new word is computed afresh.
    while (!__atomic_compare_exchange_n(&leaf[unit >> 5], &w, (w & ~(3ULL << sh)) | ((uint64_t)kind << sh),
                                        true, __ATOMIC_RELEASE, __ATOMIC_RELAXED))
        ;
    return 0;
}

/* ---- Operating-system regions. ---- */

/* Regions are placed downwards from the last one when the kernel allows:
** that keeps them 64 KB-aligned without the over-reserve and trim. */
static uint8_t *pool_os_low;

// Returns size bytes aligned to 64 KB, or null. The size must already be a multiple of 64 KB.
// First it asks for the space just below the previous region, then falls back to mapping 64 KB too
// much and cutting off both ends.
static uint8_t *pool_os_map(uint64_t size, int prot)
{
    const int fl = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (pool_os_low && (uintptr_t)pool_os_low > size) {
        // The address is only a hint, as MAP_FIXED is not given: the kernel may place the region
        // elsewhere and never replaces an existing mapping. A result elsewhere is still used if it
        // happens to be aligned.
        void *p = mmap(pool_os_low - size, size, prot, fl, -1, 0);
        if (p != MAP_FAILED) {
            if (((uintptr_t)p & (POOL_GRAIN - 1)) == 0) {
                pool_os_low = (uint8_t *)p;
                return (uint8_t *)p;
            }
            munmap(p, size);
        }
    }
    void *p = mmap(nullptr, size + POOL_GRAIN, prot, fl, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    uint8_t *raw = (uint8_t *)p;
    // With raw at an address ending in 0x1000, al ends in 0x10000: 0xF000 bytes are cut in front
    // and 0x1000 behind. When raw is aligned already, nothing is cut in front and the whole extra
    // 64 KB goes behind.
    uint8_t *al = (uint8_t *)pool_round((uintptr_t)raw, POOL_GRAIN);
    if (al > raw)
        munmap(raw, al - raw);
    if (raw + POOL_GRAIN > al)
        munmap(al + size, raw + POOL_GRAIN - al);
    pool_os_low = al;
    return al;
}

/* Regions of one 64 KB unit that pages give back are kept for the next page
** up to a small bound instead of being unmapped: mapping, first touch and
** unmapping cost far more than the blocks they hold, and a command's pool
** is destroyed and made anew on every return to the main menu. A pool's
** total drops at once all the same; pool_shrink and the last
** pool_lib_close give the kept regions back to the system. */
static constexpr int POOL_KEEP_MAX = 1024;   /* 64 MB */
// Used as a stack under pool_os_lock, so the region given back last, whose pages are most likely
// still resident, is handed out first. The contents are left as the former owner had them.
static uint8_t *pool_os_kept[POOL_KEEP_MAX];
static int pool_os_nkept;
static pthread_mutex_t pool_os_lock = PTHREAD_MUTEX_INITIALIZER;

/* Larger regions (large blocks, big arrays) are kept the same way, a few and
** up to a bound in bytes, oldest given back first: work that makes and frees
** arrays of megabytes over and over otherwise spends most of its time in
** page faults and unmapping. A kept region serves a request it does not
** exceed by more than double. */
struct pool_os_big {
    uint8_t *base;
    // The full mapped length, which may be up to double what the last user asked for. It is the
    // length munmap needs, so it travels with the region.
    uint32_t reserved;
};
static constexpr int      POOL_KEEP_BIG_MAX = 16;
static constexpr uint64_t POOL_KEEP_BIG_BYTES = 64u << 20;
// Ordered by age, oldest at index 0: new entries are appended and pool_os_big_cut closes gaps
// without reordering. Eviction relies on this.
static pool_os_big pool_os_big_kept[POOL_KEEP_BIG_MAX];
static int         pool_os_nbig;
static uint64_t    pool_os_big_bytes;

/* Caller holds pool_os_lock. */
static void pool_os_big_cut(int i)
{
    // The byte count is lowered before the memmove, which overwrites entry i.
    pool_os_big_bytes -= pool_os_big_kept[i].reserved;
    memmove(&pool_os_big_kept[i], &pool_os_big_kept[i + 1], (size_t)(pool_os_nbig - i - 1) * sizeof(pool_os_big));
    pool_os_nbig--;
}

// Best fit among the kept regions: for a request of 128 KB it accepts 128 to 256 KB and picks the
// smallest. On a miss it returns null and leaves *reserved alone, so the caller must have set it
// beforehand.
static uint8_t *pool_os_big_take(uint64_t res, uint32_t *reserved)
{
    pthread_mutex_lock(&pool_os_lock);
    int best = -1;
    for (int i = 0; i < pool_os_nbig; i++) {
        uint32_t r = pool_os_big_kept[i].reserved;
        if (r >= res && r <= 2 * res && (best < 0 || r < pool_os_big_kept[best].reserved))
            best = i;
    }
    uint8_t *base = nullptr;
    if (best >= 0) {
        base = pool_os_big_kept[best].base;
        *reserved = pool_os_big_kept[best].reserved;
        pool_os_big_cut(best);
    }
    pthread_mutex_unlock(&pool_os_lock);
    return base;
}

/* Reserve want rounded to 64 KB; the pages are committed by the kernel on
** first touch and the committed size (want rounded to 4 KB) is kept by the
** caller. *fresh tells whether the region reads as zero. */
static uint8_t *pool_os_alloc(uint64_t want, uint32_t *committed, uint32_t *reserved, int *fresh = nullptr)
{
    // The upper bound keeps the rounded size within 32 bits: 0xFFFF0000 is itself a multiple of 64
    // KB, while one byte more would round up to 4 GB and become 0 in *reserved.
    if (want == 0 || want > 0xFFFF0000u)
        return nullptr;
    if (pool_os_refuse) {
        pool_os_refuse--;
        return nullptr;
    }
    uint64_t res = pool_round(want, POOL_GRAIN), com = pool_round(want, POOL_COMMIT);
    uint8_t *base = nullptr;
    // Stands for a region mapped anew; pool_os_big_take overwrites it when a larger kept region is
    // used.
    uint32_t kept_res = (uint32_t)res;
    if (res == POOL_GRAIN) {
        pthread_mutex_lock(&pool_os_lock);
        if (pool_os_nkept)
            base = pool_os_kept[--pool_os_nkept];
        pthread_mutex_unlock(&pool_os_lock);
    } else {
        base = pool_os_big_take(res, &kept_res);
    }
    // Null here means that the kernel will supply the region, and an anonymous mapping reads as
    // zero. A kept region still holds old bytes and must be cleared by whoever needs zeros.
    if (fresh)
        *fresh = base == nullptr;
    if (!base && !(base = pool_os_map(res, PROT_READ | PROT_WRITE)))
        return nullptr;
    *committed = (uint32_t)com;
    *reserved = kept_res;
    return base;
}

/* Grow or shrink the committed part in place; -1 when the reservation is
** too small or the system refuses. Shrinking gives the pages back. */
static int pool_os_commit(uint8_t *base, uint32_t *committed, uint32_t reserved, uint64_t want)
{
    // Growing only moves the recorded size, since the whole reservation is mapped readable and
    // writable from the start and the kernel supplies pages on first touch.
    uint64_t com = pool_round(want, POOL_COMMIT);
    if (com > reserved)
        return -1;
    if (com > *committed && pool_os_refuse) {
        pool_os_refuse--;
        return -1;
    }
    // MADV_DONTNEED drops the pages but keeps the address range, so the block can grow again in
    // place up to its reservation.
    if (com < *committed)
        madvise(base + com, *committed - com, MADV_DONTNEED);
    *committed = (uint32_t)com;
    return 0;
}

// Takes over the region; the caller must not touch it afterwards, because another thread may
// receive it at once. One-unit regions go to the stack, regions up to 16 MB to the aged list, and
// larger ones or those the full stack cannot take are unmapped.
static void pool_os_free(uint8_t *base, uint32_t reserved)
{
    if (reserved == POOL_GRAIN) {
        pthread_mutex_lock(&pool_os_lock);
        bool kept = pool_os_nkept < POOL_KEEP_MAX;
        if (kept)
            pool_os_kept[pool_os_nkept++] = base;
        pthread_mutex_unlock(&pool_os_lock);
        if (kept)
            return;
    } else if (reserved <= POOL_KEEP_BIG_BYTES / 4) {
        // Evicted regions are collected here and unmapped after the lock is released, so other
        // threads do not wait for the system calls. At most POOL_KEEP_BIG_MAX regions are kept, so
        // the arrays cannot overflow.
        uint8_t *drop[POOL_KEEP_BIG_MAX];
        uint32_t drop_res[POOL_KEEP_BIG_MAX];
        int ndrop = 0;
        pthread_mutex_lock(&pool_os_lock);
        // With 56 MB kept and 16 MB coming in, the sum of 72 MB is over the 64 MB bound, so the
        // oldest go until 48 MB or less remain. The loop also makes room when all 16 slots are
        // taken.
        while (pool_os_nbig && (pool_os_nbig == POOL_KEEP_BIG_MAX ||
                                pool_os_big_bytes + reserved > POOL_KEEP_BIG_BYTES)) {
            drop[ndrop] = pool_os_big_kept[0].base;
            drop_res[ndrop++] = pool_os_big_kept[0].reserved;
            pool_os_big_cut(0);
        }
        pool_os_big_kept[pool_os_nbig++] = {base, reserved};
        pool_os_big_bytes += reserved;
        pthread_mutex_unlock(&pool_os_lock);
        for (int i = 0; i < ndrop; i++)
            munmap(drop[i], drop_res[i]);
        return;
    }
    munmap(base, reserved);
}

static void pool_os_flush(void)
{
    pthread_mutex_lock(&pool_os_lock);
    while (pool_os_nkept)
        munmap(pool_os_kept[--pool_os_nkept], POOL_GRAIN);
    // Cuts from the end, so pool_os_big_cut has nothing to move. The base and length must be read
    // before the cut.
    while (pool_os_nbig) {
        munmap(pool_os_big_kept[pool_os_nbig - 1].base, pool_os_big_kept[pool_os_nbig - 1].reserved);
        pool_os_big_cut(pool_os_nbig - 1);
    }
    pthread_mutex_unlock(&pool_os_lock);
}

/* ---- Locks of serialized pools. ---- */

void pool_lock_take(mem_pool *p)
{
    if (!(p->flags & POOL_SERIALIZED))
        return;
    pthread_t me = pthread_self();
    // The mutex itself is not recursive: a thread that already holds the pool only raises the
    // depth, as locking again would block it for good. Each take needs its own pool_lock_give.
    if (p->lock.depth && pthread_equal(p->lock.owner, me)) {
        p->lock.depth++;
        return;
    }
    pthread_mutex_lock(&p->lock.mutex);
    p->lock.owner = me;
    p->lock.depth = 1;
}

void pool_lock_give(mem_pool *p)
{
    if (!(p->flags & POOL_SERIALIZED))
        return;
    if (--p->lock.depth == 0)
        pthread_mutex_unlock(&p->lock.mutex);
}

// Lets go of the lock however deeply the calling thread has nested it, and returns the depth for
// pool_lock_retake. 0 means that the thread held nothing, and pool_lock_retake then does nothing.
// Pool state may change between the two calls, so nothing read before may be relied on after.
uint32_t pool_lock_release_all(mem_pool *p)
{
    if (!(p->flags & POOL_SERIALIZED) || !p->lock.depth || !pthread_equal(p->lock.owner, pthread_self()))
        return 0;
    uint32_t d = p->lock.depth;
    // Cleared while the mutex is still held; after the unlock the field belongs to the next owner.
    p->lock.depth = 0;
    pthread_mutex_unlock(&p->lock.mutex);
    return d;
}

void pool_lock_retake(mem_pool *p, uint32_t depth)
{
    if (!depth)
        return;
    pthread_mutex_lock(&p->lock.mutex);
    p->lock.owner = pthread_self();
    p->lock.depth = depth;
}

namespace {
// Holds the pool's lock for a scope, early returns included. Guards on the same pool may nest in
// one thread because the lock counts depth. The pool must outlive the guard, whose destructor
// reads its flags.
struct pool_guard {
    mem_pool *p;
    /* most pools are not serialized: their guard costs one test */
    explicit pool_guard(mem_pool *pool) : p(pool)
    {
        if (p->flags & POOL_SERIALIZED)
            pool_lock_take(p);
    }
    ~pool_guard()
    {
        if (p->flags & POOL_SERIALIZED)
            pool_lock_give(p);
    }
    pool_guard(const pool_guard &) = delete;
    pool_guard &operator=(const pool_guard &) = delete;
};
}

/* ---- Trust checks. ---- */

static inline int pool_valid_at(const mem_pool *p)
{
    // The order matters: p may be any address, and p->sig may be read only after the registry has
    // shown that a pool starts there.
    return p && ((uintptr_t)p & (POOL_GRAIN - 1)) == 0 && pool_reg_kind_at(p) == REG_POOL &&
           p->sig == POOL_SIG;
}

int pool_valid(const mem_pool *p) { return pool_valid_at(p); }

/* 1 for a pool to work on; else the bad pool is reported and 0. */
static inline int pool_trusted(const mem_pool *p)
{
    if (pool_valid_at(p)) [[likely]]
        return 1;
    pool_error(nullptr, MEM_BAD_MEM_POOL);
    return 0;
}

int pool_page_kind(const mem_page *pg)
{
    return pg->tag & 7;
}

// Finds the page header by rounding the address down to 64 KB. Returns null for anything that is
// not inside the block area of a live page. As the registry marks only a region's first unit, an
// address more than 64 KB into a large block is rejected too.
static inline mem_page *pool_page_at(const void *addr)
{
    uint8_t *base = pool_base(addr);
    if (pool_reg_kind_at(base) != REG_PAGE)
        return nullptr;
    mem_page *pg = (mem_page *)base;
    // A released page has tag 0 and fails here. Kind 2 and kinds above 4 are not used for pages.
    if ((pg->tag & 0xFFF8) != PAGE_TAG || (pg->tag & 7) == 2 || (pg->tag & 7) > 4)
        return nullptr;
    const uint8_t *a = (const uint8_t *)addr;
    // The lower bound keeps header addresses out; it also means that the free functions can read
    // the byte or two in front of a block without leaving the page.
    if (a < base + POOL_PAGE_HDR || a >= base + pg->committed)
        return nullptr;
    return pg;
}

mem_page *pool_page_of(const void *addr) { return pool_page_at(addr); }

/* ---- Descriptors. ---- */

static void pool_desc_carve(mem_pool *p, uint8_t *from, uint8_t *to)
{
    // A tail too short for a whole descriptor is left unused. The links are set on every one
    // because the memory may come from a kept region and hold old bytes.
    for (uint8_t *d = from; d + sizeof(mem_page_desc) <= to; d += sizeof(mem_page_desc)) {
        mem_page_desc *x = (mem_page_desc *)d;
        x->hint = 0;
        x->state = PAGE_SPARE << 12;
        x->page = nullptr;
        x->prev = nullptr;
        x->next = p->free_desc;
        p->free_desc = x;
    }
}

// Takes a descriptor from the pool's free list and, when that is empty, refills it from the
// cheapest source first: the rest of the pool's own 4 KB, then growth of the newest descriptor
// region, then a new region. Null comes back only after pool_error has been told, so callers that
// see WHY_DESC do not report again.
static mem_page_desc *pool_desc_get(mem_pool *p)
{
    for (;;) {
        if (mem_page_desc *d = p->free_desc) {
            p->free_desc = d->next;
            return d;
        }
        if (!p->own_carved) {
            p->own_carved = 1;
            pool_desc_carve(p, (uint8_t *)p + pool_round(sizeof(mem_pool), 16), (uint8_t *)p + POOL_COMMIT);
            continue;
        }
        pool_desc_region *r = p->desc_regions;
        if (r && r->committed < POOL_GRAIN) {
            uint32_t old = r->committed;
            // The region doubles up to 16 KB and then grows in 16 KB steps: 4, 8, 16, 32, 48, 64
            // KB. The last step lands exactly on POOL_GRAIN, which ends the growth.
            uint32_t grow = std::min<uint32_t>(old, 16384);
            if (pool_os_commit((uint8_t *)r, &r->committed, r->reserved, (uint64_t)old + grow) == 0) {
                p->total += r->committed - old;
                pool_desc_carve(p, (uint8_t *)r + old, (uint8_t *)r + r->committed);
                continue;
            }
        }
        uint32_t com, res;
        if (uint8_t *m = pool_os_alloc(POOL_COMMIT, &com, &res)) {
            pool_desc_region *n = (pool_desc_region *)m;
            n->next = p->desc_regions;
            n->committed = com;
            n->reserved = res;
            p->desc_regions = n;
            p->total += com;
            // The first 32 bytes are left for the region's own record, which pool_destroy follows
            // to give the region back.
            pool_desc_carve(p, m + 32, m + com);
            continue;
        }
        // A non-zero answer from pool_error asks for another try, so the loop starts again from
        // the free list.
        if (!pool_error(p, MEM_OUT_OF_MEMORY))
            return nullptr;
    }
}

/* ---- Pages. ---- */

static int pool_var_free(mem_page *pg, uint8_t *data);
static int pool_small_free(mem_page *pg, uint8_t *data);
static int pool_fixed_free(mem_page *pg, uint8_t *data);
static int pool_large_free(mem_page *pg, uint8_t *data);

enum POOL_WHY { WHY_NONE, WHY_CEILING, WHY_OS, WHY_DESC };

/* Whether the page made last reads as zero (a kept region may not). */
static thread_local int pool_page_fresh;

// The sum is 64-bit, so it cannot wrap for 32-bit ceilings. Landing exactly on the ceiling is
// allowed.
static int pool_over_ceiling(const mem_pool *p, uint64_t add)
{
    return p->ceiling != POOL_NO_LIMIT && p->total + add > p->ceiling;
}

// Links d in front of the old head and makes it the head, so the searches, which start at the
// head, try the newest page first.
static void pool_ring_add(mem_pool *p, mem_page_desc *d, int kind)
{
    mem_page_desc *h = p->ring[kind];
    if (!h) {
        d->next = d->prev = d;
    } else {
        d->next = h;
        d->prev = h->prev;
        h->prev->next = d;
        h->prev = d;
    }
    p->ring[kind] = d;
}

static void pool_ring_cut(mem_pool *p, mem_page_desc *d, int kind)
{
    if (d->next == d) {
        p->ring[kind] = nullptr;
    } else {
        d->prev->next = d->next;
        d->next->prev = d->prev;
        // The head must move off the page being cut, or the ring would be entered through a
        // descriptor that is already on the free list.
        if (p->ring[kind] == d)
            p->ring[kind] = d->next;
    }
}

// Lays out a new page as one free block followed by the sentinel. The sentinel is marked in use,
// so merging stops at the page end, and it stays on the free ring, so the ring is never empty even
// when no block is free.
static void pool_var_init(mem_page *pg, uint32_t page_size)
{
    uint8_t *base = (uint8_t *)pg;
    uint32_t pend = std::min(page_size, pg->committed) & ~15u;
    uint8_t *sent = base + pend - POOL_SENTINEL;
    uint8_t *first = vb_first(pg);
    uint32_t fsz = (uint32_t)(sent - first);
    // VB_PREV_USED is set although nothing precedes the first block: it keeps pool_var_free from
    // looking for a footer inside the page header.
    vb_set(first, (uint16_t)(fsz | VB_PREV_USED));
    *(uint16_t *)(first + fsz - 2) = (uint16_t)fsz;
    vb_set(sent, VB_USED);
    vb_next(sent) = vb_prev(sent) = first;
    vb_next(first) = vb_prev(first) = sent;
    pg->w1 = first;
    pg->w2 = sent;
    pg->min_split = POOL_MIN_SPLIT;
    pg->desc->hint = (uint16_t)fsz;
}

static void pool_fixed_init(mem_page *pg, uint32_t fsz)
{
    uint8_t *base = (uint8_t *)pg;
    uint32_t n = (pg->committed - POOL_PAGE_HDR) / fsz;
    uint8_t *first = base + POOL_PAGE_HDR;
    uint8_t *head = nullptr;
    // Built from the last block to the first, so the finished list hands blocks out in rising
    // address order. A block needs at least 16 bytes to hold the link and the mark.
    for (uint32_t i = n; i-- > 0;) {
        uint8_t *b = first + (uint64_t)i * fsz;
        *(uint8_t **)b = head;
        ((uint64_t *)b)[1] = FIXED_FREE_MARK;
        head = b;
    }
    pg->w1 = head;
    pg->w2 = first + (uint64_t)n * fsz;
    pg->desc->hint = n ? 1 : 0;
}

// Makes a page of the given kind, enters it in the registry and the ring and adds its committed
// size to the total. Returns null with *why set on failure; *why is left alone on success. A
// descriptor already taken goes back to the free list on the failure paths, so a refused page
// leaves the pool usable.
static mem_page *pool_page_new(mem_pool *p, int kind, uint64_t want, POOL_WHY *why)
{
    if (pool_over_ceiling(p, pool_round(want, POOL_COMMIT))) {
        *why = WHY_CEILING;
        return nullptr;
    }
    mem_page_desc *d = pool_desc_get(p);
    if (!d) {
        *why = WHY_DESC;
        return nullptr;
    }
    uint32_t com, res;
    uint8_t *base = pool_os_alloc(want, &com, &res, &pool_page_fresh);
    if (!base) {
        d->next = p->free_desc;
        p->free_desc = d;
        *why = WHY_OS;
        return nullptr;
    }
    if (pool_reg_set(base, REG_PAGE) != 0) {
        pool_os_free(base, res);
        d->next = p->free_desc;
        p->free_desc = d;
        *why = WHY_OS;
        return nullptr;
    }
    mem_page *pg = (mem_page *)base;
    pg->owner = p;
    pg->desc = d;
    pg->live = 0;
    pg->tag = (uint16_t)(PAGE_TAG | kind);
    // The committed size and pg->desc must be in place before the switch: the init functions
    // compute the block area from the one and write the hint through the other.
    pg->committed = com;
    pg->reserved = res;
    pg->min_split = 0;
    pg->w1 = pg->w2 = nullptr;
    d->page = pg;
    d->state = (uint16_t)(kind << 12);
    d->hint = 0;
    switch (kind) {
    case PAGE_VAR:
        pg->free_fn = pool_var_free;
        pool_var_init(pg, (uint32_t)want);
        break;
    case PAGE_FIXED:
        pg->free_fn = pool_fixed_free;
        pool_fixed_init(pg, p->fixed_size);
        break;
    case PAGE_SMALL:
        pg->free_fn = pool_small_free;
        pg->w1 = base + POOL_PAGE_HDR;
        pg->w2 = base + com;
        d->hint = 1;
        break;
    default:
        pg->free_fn = pool_large_free;
        // A large page holds a single block, which is in use from the start.
        pg->live = 1;
        break;
    }
    pool_ring_add(p, d, kind);
    p->total += com;
    return pg;
}

/* Give a page back to the system; the floor may keep an empty page. */
static int pool_page_release(mem_pool *p, mem_page_desc *d, int force)
{
    mem_page *pg = d->page;
    uint32_t size = pg->committed;
    int kind = pool_page_kind(pg);
    // With a floor of 100000 and a total of 150000, an empty page of 65536 bytes stays, since
    // 84464 would remain. Returning 0 means the page is still valid and on its ring. Large pages
    // are exempt because their only block has just been freed.
    if (!force && kind != PAGE_LARGE && p->total - size < p->floor)
        return 0;
    pool_ring_cut(p, d, kind);
    d->state = PAGE_SPARE << 12;
    d->page = nullptr;
    d->hint = 0;
    d->next = p->free_desc;
    p->free_desc = d;
    p->total -= size;
    // Tag and registry are cleared before the region is given back: from pool_os_free on, another
    // pool may own the memory, and a later clearing would destroy its marks.
    pg->tag = 0;
    pool_reg_set(pg, REG_NONE);
    pool_os_free((uint8_t *)pg, pg->reserved);
    return 1;
}

// Releases empty variable and fixed pages down to the floor and returns the committed bytes given
// up. Small pages are left out: their free blocks sit on class lists that span the whole pool, and
// releasing a page would leave those lists pointing into it.
static uint64_t pool_shrink_int(mem_pool *p)
{
    uint64_t freed = 0;
    for (int kind : {PAGE_VAR, PAGE_FIXED}) {
        /* Restart after each release: it changes the ring under the walk. */
        for (bool again = true; again && p->ring[kind];) {
            again = false;
            mem_page_desc *h = p->ring[kind], *d = h;
            do {
                if (d->page->live == 0) {
                    uint32_t size = d->page->committed;
                    if (pool_page_release(p, d, 0)) {
                        freed += size;
                        again = true;
                        break;
                    }
                }
                d = d->next;
            } while (d != h);
        }
    }
    return freed;
}

/* ---- Variable pages. ---- */

static void vb_unlink(uint8_t *b)
{
    vb_next(vb_prev(b)) = vb_next(b);
    vb_prev(vb_next(b)) = vb_prev(b);
}

static void vb_insert_after(uint8_t *at, uint8_t *b)
{
    vb_next(b) = vb_next(at);
    vb_prev(b) = at;
    vb_prev(vb_next(at)) = b;
    vb_next(at) = b;
}

static inline void vb_footer(uint8_t *b, uint32_t size)
{
    *(uint16_t *)(b + size - 2) = (uint16_t)size;
}

// Two bytes for the header, rounded up to 16: a request of 100 becomes 112 and leaves 110 usable
// bytes. POOL_VAR_MIN is the least a block may be, as a free one must hold its links and footer.
static inline uint32_t pool_var_need(uint32_t size)
{
    return std::max<uint32_t>(POOL_VAR_MIN, (uint32_t)pool_round((uint64_t)size + 2, 16));
}

/* Next fit from the rover; the lower part of a split block stays free. */
static uint8_t *pool_var_search(mem_page_desc *d, uint32_t need, uint32_t flags)
{
    mem_page *pg = d->page;
    uint8_t *start = pg->w1, *b = start;
    uint32_t largest = 0, sz;
    do {
        // The sentinel is on the ring as well; its size is 0, so it is never chosen.
        sz = vb_size(b);
        if (sz >= need)
            goto found;
        largest = std::max(largest, sz);
        b = vb_next(b);
    } while (b != start);
    // A full circle gives the exact largest size, so pool_var_alloc skips this page until a free
    // or a resize raises the hint again.
    d->hint = (uint16_t)largest;
    return nullptr;
found:
    uint8_t *blk;
    // A remainder under min_split would be of little use as a block, so the whole block is given
    // out and the caller gets the surplus as slack.
    if (sz - need < pg->min_split) {
        // The rover must leave b before b leaves the ring. When b was the last free block this is
        // the sentinel, which is a valid place to start.
        pg->w1 = vb_next(b);
        vb_unlink(b);
        vb_set(b, (uint16_t)(vb_hdr(b) | VB_USED));
        uint8_t *after = b + sz;
        vb_set(after, (uint16_t)(vb_hdr(after) | VB_PREV_USED));
        blk = b;
    } else {
        // A free block of 1008 with a need of 112 shrinks to 896 and the new block starts at b +
        // 896. As the lower part keeps its address, its ring links stay valid and only header and
        // footer change.
        uint32_t rem = sz - need;
        vb_set(b, (uint16_t)(rem | (vb_hdr(b) & VB_PREV_USED)));
        vb_footer(b, rem);
        blk = b + rem;
        // VB_PREV_USED is left clear because the remainder in front is free; pool_var_free relies
        // on this to find its footer.
        vb_set(blk, (uint16_t)(need | VB_USED));
        uint8_t *after = blk + need;
        vb_set(after, (uint16_t)(vb_hdr(after) | VB_PREV_USED));
        pg->w1 = vb_next(b);
    }
    // Clears the slack too, up to the end of the block, because a later resize that fits in the
    // block clears nothing.
    if (flags & POOL_ZERO_FILL)
        memset(blk + 2, 0, vb_size(blk) - 2);
    pg->live++;
    return blk + 2;
}

// Checks the block, merges it with free neighbours on both sides and keeps the ring and rover
// valid. Returns 1, or a negated MEM_ code with nothing changed. pg must not be used after
// success, as the page may have been released.
static int pool_var_free(mem_page *pg, uint8_t *data)
{
    uint8_t *b = data - 2;
    uint16_t h = vb_hdr(b);
    uint32_t sz = h & VB_SIZE_MASK;
    uint8_t *sent = pg->w2;
    if (((uintptr_t)data & 15) != 0 || b < vb_first(pg) || b >= sent)
        return -(int)MEM_BAD_POINTER;
    if (!(h & VB_USED))
        return -(int)MEM_BAD_FREE_BLOCK;
    if (sz < POOL_VAR_MIN || b + sz > sent)
        return -(int)MEM_BAD_POINTER;

    uint8_t *m = b;
    uint32_t msz = sz;
    bool insert = true;
    if (!(h & VB_PREV_USED)) {
        // The footer of the free block in front gives its size. With 64 free in front, 112 freed
        // and 48 free behind, the result starts at b - 64 and is 224 long. The front block is on
        // the ring already, so the merged one needs no insertion.
        uint32_t psz = *(uint16_t *)(b - 2);
        m = b - psz;
        msz += psz;
        vb_set(b, 0);    /* a second free of b now reads "not in use" */
        insert = false;
    } else {
        vb_set(b, (uint16_t)(sz | VB_PREV_USED));
    }
    uint8_t *n = m + msz;
    if (!(vb_hdr(n) & VB_USED)) {
        uint32_t nsz = vb_size(n);
        // The rover may point at the block about to be absorbed. It is moved to the front block if
        // there is one; otherwise it is set to null and pointed at m once m is on the ring.
        bool rover = pg->w1 == n;
        vb_unlink(n);
        vb_set(n, 0);
        msz += nsz;
        if (rover)
            pg->w1 = insert ? nullptr : m;
    }
    // The old VB_PREV_USED of m is kept; it is set in both cases, as two free blocks never lie
    // side by side.
    vb_set(m, (uint16_t)(msz | (vb_hdr(m) & VB_PREV_USED)));
    vb_footer(m, msz);
    if (msz > pg->desc->hint)
        pg->desc->hint = (uint16_t)msz;
    uint8_t *after = m + msz;
    // The block behind is in use or is the sentinel, and must learn that a free block with a
    // footer now precedes it.
    vb_set(after, (uint16_t)(vb_hdr(after) & ~VB_PREV_USED));
    if (insert)
        vb_insert_after(sent, m);
    if (!pg->w1)
        pg->w1 = m;
    // Must come last: the release can hand the page's memory away, and it expects the ring and
    // hint to be consistent if the floor makes it keep the page.
    if (--pg->live == 0)
        pool_page_release(pg->owner, pg->desc, 0);
    return 1;
}

/* ---- Small pages. ---- */

static inline uint32_t pool_small_class(uint32_t size)
{
    /* class c has stride 4c + 4, a multiple of 16, and 4c + 3 usable bytes */
    return ((size + 16) >> 4) * 4 - 1;
}

// Takes a block from the pool's list for the class, else from the unused end of the newest small
// page, else from a new page. Each block is preceded by one prefix byte that holds its class, so a
// stride covers the prefix and 4c + 3 usable bytes.
static void *pool_small_alloc(mem_pool *p, uint32_t size, uint32_t flags, POOL_WHY *why)
{
    // 15 bytes give class 3 with stride 16; 16 bytes no longer fit beside the prefix and give
    // class 7 with stride 32 and 31 usable bytes.
    uint32_t c = pool_small_class(size);
    uint32_t stride = 4 * c + 4;
    uint8_t *b = p->small[c];
    if (b) {
        p->small[c] = *(uint8_t **)b;
        // Rewrites the prefix without SB_FREE, or the next pool_small_free would take the block
        // for one already free.
        b[-1] = (uint8_t)c;
        ((mem_page *)pool_base(b))->live++;
    } else {
        mem_page_desc *d = p->ring[PAGE_SMALL];
        mem_page *pg = d ? d->page : nullptr;
        // w1 points at the next block's data, so its prefix is at w1 - 1 and the stride is counted
        // from there.
        if (!pg || pg->w1 - 1 + stride > pg->w2) {
            if (pg && d->hint) {
                /* Keep the tail of an exhausted page as one free block. */
                uint32_t room = (uint32_t)(pg->w2 - (pg->w1 - 1)) & ~15u;
                if (room >= 16) {
                    // 48 bytes left over become a free block of class 11, stride 4 * 11 + 4 = 48.
                    // The tail is always shorter than the stride that did not fit, so its class is
                    // smaller than the one requested.
                    uint32_t tc = room / 4 - 1;
                    uint8_t *t = pg->w1;
                    t[-1] = (uint8_t)(tc | SB_FREE);
                    *(uint8_t **)t = p->small[tc];
                    p->small[tc] = t;
                    pg->w1 += room;
                }
                // Marks the page as used up, so its tail is not listed a second time if making the
                // new page fails and a later call comes through here.
                d->hint = 0;
            }
            pg = pool_page_new(p, PAGE_SMALL, POOL_SMALL_PAGE, why);
            if (!pg)
                return nullptr;
        }
        b = pg->w1;
        b[-1] = (uint8_t)c;
        pg->w1 += stride;
        pg->live++;
    }
    if (flags & POOL_ZERO_FILL)
        memset(b, 0, stride - 1);
    return b;
}

static int pool_small_free(mem_page *pg, uint8_t *b)
{
    uint8_t pre = b[-1];
    // w1 is the next block not yet handed out, so anything from there on was never allocated.
    if (((uintptr_t)b & 15) != 0 || b >= pg->w1)
        return -(int)MEM_BAD_POINTER;
    if (pre & SB_FREE)
        return -(int)MEM_BAD_FREE_BLOCK;
    // The classes made here are 3, 7, 11 and so on up to 63; another value means that b is not the
    // start of a block or its prefix was overwritten. The test also keeps pre within the class
    // lists.
    if (pre >= 64 || (pre & 3) != 3)
        return -(int)MEM_BAD_POINTER;
    mem_pool *p = pg->owner;
    *(uint8_t **)b = p->small[pre];
    p->small[pre] = b;
    b[-1] = (uint8_t)(pre | SB_FREE);
    // The page is not released at zero, because its blocks remain on the pool's class lists.
    pg->live--;
    return 1;
}

/* ---- Fixed pages. ---- */

static int pool_fixed_on_list(mem_page *pg, const uint8_t *b)
{
    // 16 is the smallest block size, so no sound list is longer than this. The limit ends the walk
    // even if a damaged link has closed the list into a loop.
    uint32_t limit = (pg->committed - POOL_PAGE_HDR) / 16 + 1;
    for (uint8_t *f = pg->w1; f && limit; f = *(uint8_t **)f, limit--)
        if (f == b)
            return 1;
    return 0;
}

static int pool_fixed_free(mem_page *pg, uint8_t *b)
{
    mem_pool *p = pg->owner;
    uint8_t *first = (uint8_t *)pg + POOL_PAGE_HDR;
    // The block must start at a multiple of fixed_size from the first block and end within the
    // last one. With blocks of 32, an offset of 48 is refused.
    if ((uint64_t)(b - first) % p->fixed_size != 0 || b + p->fixed_size > pg->w2)
        return -(int)MEM_BAD_POINTER;
    // The cheap mark test comes first, so the list is walked only when the mark is present: for a
    // double free, or when user data happens to match.
    if (((uint64_t *)b)[1] == FIXED_FREE_MARK && pool_fixed_on_list(pg, b))
        return -(int)MEM_BAD_FREE_BLOCK;
    *(uint8_t **)b = pg->w1;
    ((uint64_t *)b)[1] = FIXED_FREE_MARK;
    pg->w1 = b;
    pg->desc->hint = 1;
    if (--pg->live == 0)
        pool_page_release(p, pg->desc, 0);
    return 1;
}

/* ---- Large blocks. ---- */

static int pool_large_free(mem_page *pg, uint8_t *b)
{
    if (b != (uint8_t *)pg + POOL_PAGE_HDR)
        return -(int)MEM_BAD_POINTER;
    // Forced, because the page's only block is gone and there is nothing for the floor to keep.
    pool_page_release(pg->owner, pg->desc, 1);
    return 1;
}

// Gives the block a region of its own. It is also the last resort for smaller requests when no
// variable page can be had, and the place where a ceiling or out-of-memory error is reported for
// them.
static void *pool_large_alloc(mem_pool *p, uint64_t size, uint32_t flags)
{
    for (;;) {
        POOL_WHY why = WHY_NONE;
        mem_page *pg = pool_page_new(p, PAGE_LARGE, size + POOL_PAGE_HDR, &why);
        if (pg) {
            // pool_page_fresh was set by the pool_page_new call just above, on this thread. A
            // region new from the kernel is zero already, and clearing it would only touch all its
            // pages.
            if (flags & POOL_ZERO_FILL && !pool_page_fresh)
                memset((uint8_t *)pg + POOL_PAGE_HDR, 0, pg->committed - POOL_PAGE_HDR);
            return (uint8_t *)pg + POOL_PAGE_HDR;
        }
        if (why == WHY_DESC)
            return nullptr;
        if (why == WHY_CEILING) {
            pool_error(p, MEM_EXCEEDED_CEILING);
            return nullptr;
        }
        // Empty pages are given back before the error is reported. A retry follows only when
        // something was freed, so this step cannot loop without progress.
        if (pool_shrink_int(p) > 0)
            continue;
        if (pool_over_ceiling(p, pool_round(size + POOL_PAGE_HDR, POOL_COMMIT)))
            return nullptr;
        if (!pool_error(p, MEM_OUT_OF_MEMORY))
            return nullptr;
    }
}

static void *pool_var_alloc(mem_pool *p, uint32_t size, uint32_t flags)
{
    uint32_t need = pool_var_need(size);
    if (mem_page_desc *h = p->ring[PAGE_VAR]) {
        mem_page_desc *d = h;
        do {
            // The hint is never below the largest free block, so a page skipped here cannot hold
            // the request. A page that passes may still fail; the search then lowers its hint.
            if (d->hint >= need) {
                if (void *r = pool_var_search(d, need, flags)) {
                    // The next request starts at the page that last had room.
                    p->ring[PAGE_VAR] = d;
                    return r;
                }
            }
            d = d->next;
        } while (d != h);
    }
    POOL_WHY why = WHY_NONE;
    if (mem_page *pg = pool_page_new(p, PAGE_VAR, p->page_size, &why))
        if (void *r = pool_var_search(pg->desc, need, flags))
            return r;
    if (why == WHY_DESC)
        return nullptr;
    // Reached when no page could be made. A region for this one block may be smaller than a page
    // and so still fit under the ceiling or in what the system will give.
    return pool_large_alloc(p, size, flags);
}

/* ---- Pools. ---- */

static mem_pool *pool_make(uint16_t flags)
{
    uint32_t com, res;
    uint8_t *m;
    while (!(m = pool_os_alloc(POOL_COMMIT, &com, &res)))
        if (!pool_error(nullptr, MEM_OUT_OF_MEMORY))
            return nullptr;
    mem_pool *p = (mem_pool *)m;
    // The region may be a kept one with old contents, and the rings, lists and counters must start
    // empty.
    memset(p, 0, sizeof *p);
    p->sig = POOL_SIG;
    p->flags = flags;
    p->fixed_size = 16;
    p->page_size = POOL_PAGE_SIZE;
    p->large_min = POOL_PAGE_SIZE / 4;
    p->total = com;
    p->floor = 0;
    p->ceiling = POOL_NO_LIMIT;
    if (flags & POOL_SERIALIZED) {
        pthread_mutexattr_t a;
        pthread_mutexattr_init(&a);
        pthread_mutex_init(&p->lock.mutex, &a);
        pthread_mutexattr_destroy(&a);
    }
    if (pool_reg_set(p, REG_POOL) != 0) {
        pool_os_free(m, res);
        return nullptr;
    }
    pthread_mutex_lock(&pool_list_lock);
    // Published last, when the pool is complete and registered, since pool_first and pool_next can
    // see it from here on.
    p->next = pool_list;
    pool_list = p;
    p->owner = &pool_list;
    pthread_mutex_unlock(&pool_list_lock);
    return p;
}

mem_pool *pool_create(uint16_t flags)
{
    pthread_mutex_lock(&pool_create_lock);
    mem_pool *p = pool_make(flags);
    pthread_mutex_unlock(&pool_create_lock);
    return p;
}

mem_pool *pool_create_fixed(uint32_t size, uint32_t count, uint16_t flags)
{
    mem_pool *p = pool_create(flags);
    if (!p)
        return nullptr;
    if (!pool_set_fixed_size(p, size)) {
        pool_destroy(p);
        return nullptr;
    }
    // Uses the rounded block size: 100 blocks of 20 bytes are 100 * 32 = 3200 bytes. The product
    // is formed in 64 bits and cut to the 32-bit maximum instead of wrapping.
    if (count && pool_preallocate(p, (uint32_t)std::min<uint64_t>((uint64_t)count * p->fixed_size, 0xFFFFFFFFu), 1) < 0) {
        pool_destroy(p);
        return nullptr;
    }
    return p;
}

// Frees the pool with everything in it, whether or not blocks are still in use; pointers into it
// are invalid afterwards. Returns 0 for something that is not a live pool.
int pool_destroy(mem_pool *p)
{
    pthread_mutex_lock(&pool_create_lock);
    if (!pool_valid(p)) {
        pthread_mutex_unlock(&pool_create_lock);
        pool_error(nullptr, MEM_BAD_MEM_POOL);
        return 0;
    }
    pool_lock_take(p);
    pool_default_forget(p);
    // Forced release ignores the floor and live blocks. It writes to descriptors, so the
    // descriptor regions must stay until these loops are done.
    for (int kind = 0; kind < 5; kind++)
        while (mem_page_desc *d = p->ring[kind])
            pool_page_release(p, d, 1);
    pthread_mutex_lock(&pool_list_lock);
    for (mem_pool **q = &pool_list; *q; q = &(*q)->next)
        if (*q == p) {
            *q = p->next;
            break;
        }
    pthread_mutex_unlock(&pool_list_lock);
    for (pool_desc_region *r = p->desc_regions; r;) {
        // The link lies inside the region being given back, so it is read first.
        pool_desc_region *nx = r->next;
        pool_os_free((uint8_t *)r, r->reserved);
        r = nx;
    }
    p->sig = 0;
    bool ser = p->flags & POOL_SERIALIZED;
    if (ser) {
        p->lock.depth = 0;
        pthread_mutex_unlock(&p->lock.mutex);
        pthread_mutex_destroy(&p->lock.mutex);
    }
    // Cleared before the region is given back, for the region may at once become a page or another
    // pool with a mark of its own.
    pool_reg_set(p, REG_NONE);
    pool_os_free((uint8_t *)p, POOL_GRAIN);
    pthread_mutex_unlock(&pool_create_lock);
    return 1;
}

// Sizes up to POOL_SMALL_MAX go to small pages, up to large_min to variable pages, and the rest to
// regions of their own. Returns null on failure.
void *pool_alloc(mem_pool *p, uint32_t size, uint32_t flags)
{
    if (!pool_trusted(p))
        return nullptr;
    if (size == 0) {
        pool_error(p, MEM_ALLOC_ZERO);
        return nullptr;
    }
    pool_guard g(p);
    if (size <= POOL_SMALL_MAX) {
        // If a small page cannot be had, the request falls through to the variable route, which
        // may still find room in an existing page. Only a missing descriptor ends it here, as that
        // has been reported already.
        POOL_WHY why = WHY_NONE;
        if (void *r = pool_small_alloc(p, size, flags, &why))
            return r;
        if (why == WHY_DESC)
            return nullptr;
    }
    if (size <= p->large_min)
        return pool_var_alloc(p, size, flags);
    return pool_large_alloc(p, size, flags);
}

// Allocates both blocks or neither: on failure both pointers are null and nothing stays allocated.
// For two small sizes the lock is taken just once.
int pool_alloc_pair(mem_pool *p, uint32_t size1, uint32_t size2, void **b1, void **b2)
{
    *b1 = *b2 = nullptr;
    if (!pool_trusted(p))
        return 0;
    if (size1 <= POOL_SMALL_MAX && size2 <= POOL_SMALL_MAX && size1 && size2) {
        pool_guard g(p);
        POOL_WHY why = WHY_NONE;
        void *a = pool_small_alloc(p, size1, 0, &why);
        void *b = a ? pool_small_alloc(p, size2, 0, &why) : nullptr;
        if (b) {
            *b1 = a;
            *b2 = b;
            return 1;
        }
        /* a small page could not be had: the routes of pool_alloc decide */
        if (a)
            pool_small_free(pool_page_at(a), (uint8_t *)a);
    }
    if (!(*b1 = pool_alloc(p, size1, 0)))
        return 0;
    if (!(*b2 = pool_alloc(p, size2, 0))) {
        pool_free(*b1);
        *b1 = nullptr;
        return 0;
    }
    return 1;
}

// Takes a block of the pool's fixed_size from the first page that has one free, making a page if
// none has. The contents are not cleared.
void *pool_alloc_fixed(mem_pool *p)
{
    if (!pool_trusted(p))
        return nullptr;
    if (p->fixed_size == 0) {
        pool_error(p, MEM_ALLOC_ZERO);
        return nullptr;
    }
    pool_guard g(p);
    mem_page_desc *d = nullptr;
    if (mem_page_desc *h = p->ring[PAGE_FIXED]) {
        mem_page_desc *x = h;
        do {
            if (x->hint) {
                d = x;
                break;
            }
            x = x->next;
        } while (x != h);
    }
    if (!d) {
        uint32_t size = p->page_size;
        for (;;) {
            POOL_WHY why = WHY_NONE;
            mem_page *pg = pool_page_new(p, PAGE_FIXED, size, &why);
            if (pg) {
                d = pg->desc;
                break;
            }
            if (why == WHY_DESC)
                return nullptr;
            if (why == WHY_CEILING) {
                pool_error(p, MEM_EXCEEDED_CEILING);
                return nullptr;
            }
            // When the system refuses a page, half the size is tried as long as it still holds the
            // header and one block. pool_error is asked only when no smaller page is possible.
            if (size / 2 >= p->fixed_size + POOL_PAGE_HDR) {
                size /= 2;
                continue;
            }
            if (!pool_error(p, MEM_OUT_OF_MEMORY))
                return nullptr;
        }
    }
    p->ring[PAGE_FIXED] = d;
    mem_page *pg = d->page;
    uint8_t *b = pg->w1;
    pg->w1 = *(uint8_t **)b;
    ((uint64_t *)b)[1] = 0;
    if (!pg->w1)
        d->hint = 0;
    pg->live++;
    return b;
}

// Finds the page from the address, so the caller needs no pool pointer. The owner is read before
// the free function runs, because the page header may be gone when it returns.
int pool_free(void *block)
{
    mem_page *pg = pool_page_at(block);
    if (!pg) {
        pool_error(nullptr, MEM_BAD_POINTER);
        return 0;
    }
    mem_pool *p = pg->owner;
    int r;
    {
        pool_guard g(p);
        /* small blocks, the most freed, without the indirect call */
        r = pg->free_fn == pool_small_free ? pool_small_free(pg, (uint8_t *)block)
                                           : pg->free_fn(pg, (uint8_t *)block);
    }
    // The guard's scope has ended, so pool_error is not called with the lock held by this
    // function.
    if (r < 0) {
        pool_error(p, (uint32_t)-r);
        return 0;
    }
    return 1;
}

// Gives the room in the block, not the size once asked for: a variable block allocated for 100
// bytes gives 110. The block is not checked for being in use.
static int64_t pool_usable(mem_page *pg, const uint8_t *b)
{
    switch (pool_page_kind(pg)) {
    case PAGE_VAR:
        return (int64_t)vb_size(b - 2) - 2;
    case PAGE_SMALL:
        // The mask drops SB_FREE and leaves the class; class 7 gives 31.
        return 4 * (b[-1] & 0x7F) + 3;
    case PAGE_FIXED:
        return pg->owner->fixed_size;
    default:
        return (int64_t)pg->committed - POOL_PAGE_HDR;
    }
}

int64_t pool_block_size(const void *block)
{
    mem_page *pg = pool_page_of(block);
    if (!pg) {
        pool_error(nullptr, MEM_BAD_POINTER);
        return -1;
    }
    return pool_usable(pg, (const uint8_t *)block);
}

/* ---- Resizing. ---- */

enum POOL_RESIZE { RS_DONE, RS_MOVE, RS_DOUBLE_FREE };

// Shrinks or grows a block without moving its data. RS_MOVE and RS_DOUBLE_FREE leave the page
// unchanged, so the caller can still copy from the block.
static POOL_RESIZE pool_var_resize(mem_pool *p, mem_page *pg, uint8_t *data, uint32_t size, uint32_t flags)
{
    uint8_t *b = data - 2;
    uint16_t h = vb_hdr(b);
    if (!(h & VB_USED))
        return RS_DOUBLE_FREE;
    if (size > p->large_min)
        return RS_MOVE;
    uint32_t sz = h & VB_SIZE_MASK, need = pool_var_need(size);
    uint8_t *sent = pg->w2;
    if (need <= sz) {
        // A block of 512 resized to 100 bytes needs 112 and has 400 left over. That rest becomes a
        // free block, joined with a free one behind it so that no two free blocks touch.
        uint32_t rem = sz - need;
        if (rem < pg->min_split)
            return RS_DONE;
        vb_set(b, (uint16_t)(need | (h & (VB_USED | VB_PREV_USED))));
        uint8_t *r = b + need;
        uint8_t *n = b + sz;
        if (!(vb_hdr(n) & VB_USED)) {
            uint32_t nsz = vb_size(n);
            // n is about to leave the ring, so a rover on it moves to r, which is put on the ring
            // a few lines below.
            if (pg->w1 == n)
                pg->w1 = r;
            vb_unlink(n);
            vb_set(n, 0);
            rem += nsz;
        }
        vb_set(r, (uint16_t)(rem | VB_PREV_USED));
        vb_footer(r, rem);
        vb_insert_after(sent, r);
        uint8_t *after = r + rem;
        vb_set(after, (uint16_t)(vb_hdr(after) & ~VB_PREV_USED));
        if (rem > pg->desc->hint)
            pg->desc->hint = (uint16_t)rem;
        return RS_DONE;
    }
    uint8_t *n = b + sz;
    // The sentinel counts as in use, so the last block of a page also ends here.
    if (vb_hdr(n) & VB_USED)
        return RS_MOVE;
    uint32_t nsz = vb_size(n);
    if (sz + nsz < need)
        return RS_MOVE;
    if (pg->w1 == n)
        pg->w1 = vb_next(n);
    vb_unlink(n);
    vb_set(n, 0);
    // A block of 112 with 208 free behind it, resized to 200 bytes, needs 208: of the 320
    // together, 112 are left and go back to the ring if min_split allows. The hint needs no
    // change, as the rest is smaller than the block it came from.
    uint32_t all = sz + nsz, rem = all - need;
    if (rem >= pg->min_split) {
        vb_set(b, (uint16_t)(need | (h & (VB_USED | VB_PREV_USED))));
        uint8_t *r = b + need;
        vb_set(r, (uint16_t)(rem | VB_PREV_USED));
        vb_footer(r, rem);
        vb_insert_after(sent, r);
    } else {
        vb_set(b, (uint16_t)(all | (h & (VB_USED | VB_PREV_USED))));
        uint8_t *after = b + all;
        vb_set(after, (uint16_t)(vb_hdr(after) | VB_PREV_USED));
    }
    // data + sz - 2 is the old end of the block. Only the bytes gained are cleared; the former
    // slack keeps its contents.
    if (flags & POOL_ZERO_FILL)
        memset(data + sz - 2, 0, vb_size(b) - sz);
    return RS_DONE;
}

// Tries to satisfy the new size where the block is. RS_MOVE is not an error but tells pool_realloc
// to allocate, copy and free. The caller holds the pool's lock.
static POOL_RESIZE pool_resize_in_place(mem_pool *p, mem_page *pg, uint8_t *b, uint32_t size, uint32_t flags)
{
    switch (pool_page_kind(pg)) {
    case PAGE_VAR:
        return pool_var_resize(p, pg, b, size, flags);
    case PAGE_SMALL:
        if (b[-1] & SB_FREE)
            return RS_DOUBLE_FREE;
        // The class must be the same, so a small block moves when it shrinks to a lower class as
        // well as when it grows out of its own.
        return size <= POOL_SMALL_MAX && pool_small_class(size) == b[-1] ? RS_DONE : RS_MOVE;
    case PAGE_FIXED:
        return size <= p->fixed_size ? RS_DONE : RS_MOVE;
    default: {
        // A block that has become small enough for a page is moved there, giving its whole region
        // back.
        if (size <= p->large_min)
            return RS_MOVE;
        uint32_t old = pg->committed;
        uint64_t want = (uint64_t)size + POOL_PAGE_HDR;
        uint64_t com = pool_round(want, POOL_COMMIT);
        if (com > old && pool_over_ceiling(p, com - old))
            return RS_MOVE;
        if (pool_os_commit((uint8_t *)pg, &pg->committed, pg->reserved, want) != 0)
            return RS_MOVE;
        // The difference may be negative: a shrunken block gives its tail pages back and lowers
        // the total.
        p->total = p->total + pg->committed - old;
        if (flags & POOL_ZERO_FILL && pg->committed > old)
            memset((uint8_t *)pg + old, 0, pg->committed - old);
        return RS_DONE;
    }
    }
}

// A size of 0 is an error and does not free the block. Whenever null is returned, the old block is
// still valid and still belongs to the caller.
void *pool_realloc(void *block, uint32_t size, uint32_t flags)
{
    mem_page *pg = pool_page_of(block);
    if (!pg) {
        pool_error(nullptr, MEM_BAD_POINTER);
        return nullptr;
    }
    mem_pool *p = pg->owner;
    if (size == 0) {
        pool_error(p, MEM_ALLOC_ZERO);
        return nullptr;
    }
    uint8_t *b = (uint8_t *)block;
    int64_t old_usable;
    {
        pool_guard g(p);
        // Read before the resize, while the block still has its old size; the copy below needs it.
        old_usable = pool_usable(pg, b);
        switch (pool_resize_in_place(p, pg, b, size, flags)) {
        case RS_DONE:
            return block;
        case RS_DOUBLE_FREE:
            pool_error(p, MEM_BAD_FREE_BLOCK);
            return nullptr;
        case RS_MOVE:
            break;
        }
    }
    if (flags & POOL_IN_PLACE) {
        pool_error(p, MEM_RESIZE_FAILED);
        return nullptr;
    }
    void *nb = pool_alloc(p, size, flags & POOL_ZERO_FILL);
    if (!nb)
        return nullptr;
    // Copies the smaller of the old room and the new size, so a shrinking move does not overrun
    // the new block.
    memcpy(nb, block, (size_t)std::min<int64_t>(old_usable, size));
    pool_free(block);
    return nb;
}

/* ---- Settings and information. ---- */

uint64_t pool_shrink(mem_pool *p)
{
    if (!pool_trusted(p))
        return 0;
    uint64_t freed;
    {
        pool_guard g(p);
        freed = pool_shrink_int(p);
    }
    // The kept regions are shared by the whole process, so this also unmaps those other pools gave
    // back. They are not part of the returned count.
    pool_os_flush();
    return freed;
}

// Makes empty pages until their committed sizes reach bytes, and returns that sum, headers
// included. It may be less than asked for when the ceiling or the system stops it; -1 means a bad
// argument. Kind 4 asks for variable pages. The pages are not pinned: pool_shrink may release them
// down to the floor.
int64_t pool_preallocate(mem_pool *p, uint32_t bytes, int kind)
{
    if (!pool_trusted(p))
        return -1;
    if (kind != PAGE_FIXED && kind != 4)
        return -1;
    if (kind == PAGE_FIXED && p->fixed_size == 0) {
        pool_error(p, MEM_ALLOC_ZERO);
        return -1;
    }
    pool_guard g(p);
    int pk = kind == PAGE_FIXED ? PAGE_FIXED : PAGE_VAR;
    int64_t made = 0;
    while ((uint64_t)made < bytes) {
        POOL_WHY why = WHY_NONE;
        mem_page *pg = pool_page_new(p, pk, p->page_size, &why);
        if (!pg) {
            if (why == WHY_CEILING)
                pool_error(p, MEM_EXCEEDED_CEILING);
            else if (why == WHY_OS && pool_error(p, MEM_OUT_OF_MEMORY))
                continue;
            break;
        }
        made += pg->committed;
    }
    return made;
}

// Rounds up to a power of two from 4096, so 10000 gives 16384 and a large_min of 4096. Returns the
// previous size, or 0 if refused. Pages that exist keep their size.
uint32_t pool_set_page_size(mem_pool *p, uint32_t size)
{
    if (!pool_trusted(p))
        return 0;
    uint32_t v = 4096;
    if (size == POOL_PAGE_SIZE)
        v = size;
    else
        while (v < size && v < 65536)
            v <<= 1;
    // Block sizes and hints in variable pages are 16-bit, and 65536 would not fit.
    v = std::min<uint32_t>(v, 65535);
    if (p->fixed_size + POOL_PAGE_HDR > v)
        return 0;
    pool_guard g(p);
    uint32_t old = p->page_size;
    p->page_size = v;
    p->large_min = v / 4;
    return old;
}

int pool_set_fixed_size(mem_pool *p, uint32_t size)
{
    if (!pool_trusted(p))
        return 0;
    pool_guard g(p);
    // The size is kept per pool and not per page: pool_fixed_free checks addresses against it, so
    // it cannot change once a fixed page exists.
    if (p->ring[PAGE_FIXED])
        return 0;
    // 20 becomes 32. A size of 0 is accepted and turns fixed allocation off until another size is
    // set.
    uint64_t v = size ? std::max<uint64_t>(16, pool_round(size, 16)) : 0;
    if (v + POOL_PAGE_HDR > p->page_size) {
        pool_error(p, MEM_BLOCK_TOO_BIG);
        return 0;
    }
    p->fixed_size = (uint32_t)v;
    return 1;
}

/* The floor may not pass the ceiling; the ceiling may not fall below the
** floor or the pool's present size. */
static int64_t pool_set_limit(mem_pool *p, uint32_t bytes, bool floor)
{
    if (!pool_trusted(p))
        return -1;
    pool_guard g(p);
    uint32_t v = bytes == 0xFFFFFFFFu ? POOL_NO_LIMIT : bytes;
    if (floor ? v > p->ceiling : v < p->floor || v < p->total)
        return -1;
    uint32_t &slot = floor ? p->floor : p->ceiling;
    uint32_t old = slot;
    slot = v;
    // Returned as 64 bits, so that an old limit of any 32-bit value stays distinct from -1.
    return old;
}

int64_t pool_set_floor(mem_pool *p, uint32_t bytes)
{
    return pool_set_limit(p, bytes, true);
}

int64_t pool_set_ceiling(mem_pool *p, uint32_t bytes)
{
    return pool_set_limit(p, bytes, false);
}

// Counts committed memory, not bytes in use: the pool's own record, descriptors and empty pages
// are included.
uint64_t pool_size(mem_pool *p)
{
    if (!pool_trusted(p))
        return 0;
    return p->total;
}

static void pool_fill_info(mem_pool *p, mem_pool_info *out)
{
    out->pool = p;
    // Bit 0 tells that the pool has fixed pages, bit 2 that it has variable, small or large ones.
    // A pool without pages gives 0.
    out->kinds = (p->ring[PAGE_FIXED] ? 1u : 0u) |
                 (p->ring[PAGE_VAR] || p->ring[PAGE_SMALL] || p->ring[PAGE_LARGE] ? 4u : 0u);
    out->fixed_size = p->fixed_size;
    out->page_size = p->page_size;
    out->floor = p->floor;
    out->ceiling = p->ceiling;
    out->flags = p->flags;
    out->handler = pool_error_handler_now();
}

// Accepts a pool or a block in one. The pool test comes first; both tests go through the registry
// before reading memory, so a foreign pointer is reported and gives 0.
int pool_info(const void *pool_or_block, mem_pool_info *out)
{
    mem_pool *p = (mem_pool *)pool_or_block;
    if (!pool_valid(p)) {
        mem_page *pg = pool_page_of(pool_or_block);
        if (!pg) {
            pool_error(nullptr, MEM_BAD_MEM_POOL);
            return 0;
        }
        p = pg->owner;
    }
    pool_fill_info(p, out);
    return 1;
}

int pool_first(mem_pool_info *out)
{
    pthread_mutex_lock(&pool_list_lock);
    mem_pool *p = pool_list;
    if (p)
        pool_fill_info(p, out);
    pthread_mutex_unlock(&pool_list_lock);
    return p ? 1 : 0;
}

int pool_next(mem_pool_info *io)
{
    pthread_mutex_lock(&pool_list_lock);
    // Continues from the pool named in io. If that pool has been destroyed in the meantime, the
    // walk ends with 0 and io is left as it was.
    mem_pool *p = pool_valid(io->pool) ? io->pool->next : nullptr;
    if (p)
        pool_fill_info(p, io);
    pthread_mutex_unlock(&pool_list_lock);
    return p ? 1 : 0;
}

void pool_lib_open(void)
{
    pthread_mutex_lock(&pool_list_lock);
    pool_users++;
    pthread_mutex_unlock(&pool_list_lock);
}

// Ends one use begun by pool_lib_open. The last one destroys every pool still on the list, so no
// block may be used afterwards. A call without a matching open finds the count at 0 and does
// nothing.
void pool_lib_close(void)
{
    pthread_mutex_lock(&pool_create_lock);
    pthread_mutex_lock(&pool_list_lock);
    bool last = pool_users && --pool_users == 0;
    pthread_mutex_unlock(&pool_list_lock);
    if (last) {
        // pool_destroy unlinks the head each time, which is what ends the loop. The flush must
        // follow, because the destroyed pools put their regions among the kept ones.
        while (pool_list)
            pool_destroy(pool_list);
        pool_os_flush();
    }
    pthread_mutex_unlock(&pool_create_lock);
}
