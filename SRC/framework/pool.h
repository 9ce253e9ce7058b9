/*
** pool.h -- pooled memory manager.
** Every block of the system comes from a pool. A pool owns regions taken
** from the operating system at 64 KB boundaries and gives all of them back
** in one step when destroyed; the page of any block is found by masking its
** address, so the block calls take no pool argument. Misuse and failure are
** reported by number through one replaceable error handler.
*/
#pragma once
#include <cstddef>
#include <cstdint>

struct mem_pool;
struct mem_page_desc;

/* Error codes of the manager; their names are the texts of the error box. */
enum MEM_ERROR : uint32_t {
    MEM_INTERNAL_ERROR   = 1,
    MEM_OUT_OF_MEMORY    = 2,
    MEM_BLOCK_TOO_BIG    = 3,
    MEM_ALLOC_ZERO       = 4,
    MEM_RESIZE_FAILED    = 5,
    MEM_LOCK_ERROR       = 6,
    MEM_EXCEEDED_CEILING = 7,
    MEM_TOO_MANY_PAGES   = 8,
    MEM_TOO_MANY_TASKS   = 9,
    MEM_BAD_MEM_POOL     = 10,
    MEM_BAD_BLOCK        = 11,
    MEM_BAD_FREE_BLOCK   = 12,
    MEM_BAD_HANDLE       = 13,
    MEM_BAD_POINTER      = 14,
    MEM_WRONG_TASK       = 15,
};

/* Flag bits: allocation and resize (zero fill, in place only) and pool
** creation (serialized: every call takes the pool's lock). */
enum POOL_FLAG : uint32_t {
    POOL_ZERO_FILL  = 1,
    POOL_SERIALIZED = 2,
    POOL_IN_PLACE   = 8,
};

enum PAGE_KIND : uint16_t {
    PAGE_VAR   = 0,    /* variable blocks with boundary tags */
    PAGE_FIXED = 1,    /* blocks of the pool's fixed size */
    PAGE_LARGE = 3,    /* one large block in a region of its own */
    PAGE_SMALL = 4,    /* small blocks by size class, always 64 KB */
};

/* Block geometry on a 64-bit machine: blocks are 16-byte aligned and the
** page header holds 64-bit words, so the first block's data begins 64 bytes
** into every page. The route boundaries are those of the design. */
constexpr uint32_t POOL_ALIGN      = 16;
constexpr uint32_t POOL_PAGE_HDR   = 64;
constexpr uint32_t POOL_SMALL_MAX  = 254;     /* 1..254: small route */
constexpr uint32_t POOL_LARGE_MIN  = 4096;    /* above it: a region of its own */
constexpr uint32_t POOL_PAGE_SIZE  = 16384;   /* variable and fixed pages */
constexpr uint32_t POOL_SMALL_PAGE = 65536;
constexpr uint32_t POOL_NO_LIMIT   = 0xFFFFFFFEu;

struct pool_error_info {
    uint32_t  code;
    mem_pool *pool;    /* null when the fault is not tied to a readable pool */
};

/* Nonzero asks to repeat the failing step (code 2 only). */
typedef uint32_t (*pool_error_fn)(pool_error_info *info);

struct mem_pool_info {
    mem_pool     *pool;
    uint32_t      kinds;        /* 1 fixed blocks, 4 variable or small blocks */
    uint32_t      fixed_size;
    uint32_t      page_size;
    uint32_t      floor;
    uint32_t      ceiling;
    uint32_t      flags;
    pool_error_fn handler;
};

/* Cursor of pool_walk_next; block null starts a walk. */
struct pool_walk_entry {
    void          *block;
    mem_pool      *pool;
    int            kind;       /* 1 fixed or small, 4 variable or large */
    int            in_use;     /* 1, 0 free, -1 its free list is circular */
    uint32_t       size;       /* usable bytes */
    mem_page_desc *desc;
};

/* Pools and blocks. */
mem_pool *pool_create(uint16_t flags);
mem_pool *pool_create_fixed(uint32_t size, uint32_t count, uint16_t flags);
int       pool_destroy(mem_pool *pool);                          /* 1, 0 */
void     *pool_alloc(mem_pool *pool, uint32_t size, uint32_t flags);
/* Two blocks in one call (a record's arrays): each a block of its own,
** freed and resized alone. 1 with both, 0 with neither. */
int       pool_alloc_pair(mem_pool *pool, uint32_t size1, uint32_t size2, void **b1, void **b2);
void     *pool_alloc_fixed(mem_pool *pool);
void     *pool_realloc(void *block, uint32_t size, uint32_t flags);
int       pool_free(void *block);                                /* 1, 0 */
int64_t   pool_block_size(const void *block);                   /* usable, -1 */

/* Pages and settings. */
uint64_t  pool_shrink(mem_pool *pool);
int64_t   pool_preallocate(mem_pool *pool, uint32_t bytes, int kind);
uint32_t  pool_set_page_size(mem_pool *pool, uint32_t size);    /* old, 0 refused */
int       pool_set_fixed_size(mem_pool *pool, uint32_t size);   /* 1, 0 */
int64_t   pool_set_floor(mem_pool *pool, uint32_t bytes);       /* old, -1 */
int64_t   pool_set_ceiling(mem_pool *pool, uint32_t bytes);     /* old, -1 */
uint64_t  pool_size(mem_pool *pool);
int       pool_info(const void *pool_or_block, mem_pool_info *out);  /* 1, 0 */
int       pool_first(mem_pool_info *out);
int       pool_next(mem_pool_info *io);
void      pool_lib_open(void);
void      pool_lib_close(void);

/* Errors: the handler slot, the dispatch and the default handler's box. */
pool_error_fn pool_set_error_handler(pool_error_fn handler);
uint32_t      pool_error(mem_pool *pool, uint32_t code);
uint32_t      pool_default_error_handler(pool_error_info *info);
int           pool_error_box(const char *text, int retry_allowed);  /* 1 retry, 0 fail */

/* Called once before Abort or Cancel of the error box ends the program, so
** that what can be kept is written out; returns the previous hook. */
typedef void (*pool_abort_fn)(void);
pool_abort_fn pool_set_abort_hook(pool_abort_fn hook);

/* Consistency checks and the block walk. */
int pool_check(mem_pool *pool);                                  /* 1 sound, 0 */
int pool_check_ptr(mem_pool *pool, const void *addr);            /* 1, -1 free, 0 */
int pool_walk_next(mem_pool *pool, pool_walk_entry *entry);      /* 1, 0 end, -2 */
