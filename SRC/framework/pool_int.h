/*
** pool_int.h -- internals shared by the pool units (routes, checks, errors,
** C heap): page and pool records, block tags, the region registry and the
** lock helpers. Callers outside the memory manager use pool.h only.
*/
#pragma once
#include "framework/pool.h"
#include <pthread.h>

constexpr uint16_t POOL_SIG       = 0xBEAD;
constexpr uint16_t PAGE_TAG       = 0xCAD0;
constexpr uint16_t PAGE_SPARE     = 5;         /* descriptor state of a spare */
constexpr uintptr_t POOL_GRAIN    = 65536;     /* region alignment */
constexpr uint32_t POOL_COMMIT    = 4096;      /* commit granularity */
constexpr uint32_t POOL_MIN_SPLIT = 64;        /* least remainder worth a free block */
constexpr uint32_t POOL_VAR_MIN   = 32;        /* header, two links, footer */
constexpr uint32_t POOL_SENTINEL  = 18;        /* sentinel header and its links */

/* Variable block header bits; sizes are multiples of 16. */
constexpr uint16_t VB_USED      = 1;
constexpr uint16_t VB_PREV_USED = 2;
constexpr uint16_t VB_SIZE_MASK = 0xFFF0;

/* Small block prefix: the class, with this bit while the block is free. */
constexpr uint8_t SB_FREE = 0x80;

struct mem_page;
typedef int (*pool_free_fn)(mem_page *pg, uint8_t *block);

struct mem_page_desc {
    uint16_t       hint;
    uint16_t       state;     /* bits 12..14: page kind, PAGE_SPARE when spare */
    uint32_t       pad;
    mem_page      *page;
    mem_page_desc *next;      /* ring of the kind; free list of spares */
    mem_page_desc *prev;
};

struct mem_page {
    mem_pool      *owner;
    mem_page_desc *desc;
    pool_free_fn   free_fn;
    uint16_t       live;
    uint16_t       tag;
    /* Linux cannot tell how much of a region is committed: kept here. */
    uint32_t       committed;
    uint8_t       *w1;        /* var: rover; small: bump; fixed: free head */
    uint8_t       *w2;        /* var: sentinel; small: end; fixed: carved end */
    uint16_t       min_split;
    uint16_t       pad;
    uint32_t       reserved;
};
static_assert(sizeof(mem_page) <= POOL_PAGE_HDR - 2,
              "a page header must leave room for the first block's tag");

struct pool_lock {
    pthread_mutex_t mutex;
    pthread_t       owner;
    uint32_t        depth;
};

struct pool_desc_region {
    pool_desc_region *next;
    uint32_t          committed;
    uint32_t          reserved;
};

struct mem_pool {
    mem_page_desc    *ring[5];
    mem_page_desc    *free_desc;
    uint16_t          sig;
    uint16_t          flags;
    uint32_t          fixed_size;
    uint32_t          page_size;
    uint32_t          large_min;
    uint64_t          total;
    uint32_t          floor;
    uint32_t          ceiling;
    mem_pool         *next;
    void             *owner;
    pool_lock         lock;
    uint8_t          *small[64];
    pool_desc_region *desc_regions;
    uint32_t          own_carved;
};

/* Region registry: which 64 KB units start a page or a pool record. It lets
** every pointer check answer without touching memory that may be unmapped. */
enum POOL_REG : uint32_t { REG_NONE = 0, REG_PAGE = 1, REG_POOL = 2 };
uint32_t pool_reg_kind(const void *addr);

/* The page whose header masks from a block address, or null when the
** address is not inside a live page of any pool. */
mem_page *pool_page_of(const void *addr);
int       pool_valid(const mem_pool *pool);
int       pool_page_kind(const mem_page *pg);

inline uint16_t vb_hdr(const uint8_t *b) { return *(const uint16_t *)b; }
inline void     vb_set(uint8_t *b, uint16_t h) { *(uint16_t *)b = h; }
inline uint32_t vb_size(const uint8_t *b) { return vb_hdr(b) & VB_SIZE_MASK; }
inline uint8_t *&vb_next(uint8_t *b) { return *(uint8_t **)(b + 2); }
inline uint8_t *&vb_prev(uint8_t *b) { return *(uint8_t **)(b + 10); }
inline uint8_t *vb_first(mem_page *pg) { return (uint8_t *)pg + POOL_PAGE_HDR - 2; }

/* Locks of serialized pools (recursive, counted). */
void pool_lock_take(mem_pool *pool);
void pool_lock_give(mem_pool *pool);
uint32_t pool_lock_release_all(mem_pool *pool);
void pool_lock_retake(mem_pool *pool, uint32_t depth);

/* Test seam: the next so many reservations or commits are refused as if
** the operating system had no memory left. */
extern uint32_t pool_os_refuse;

/* The handler slot as it stands (for pool_info). */
pool_error_fn pool_error_handler_now(void);

/* The C heap forgets its default pool when that pool is destroyed. */
void pool_default_forget(mem_pool *pool);
