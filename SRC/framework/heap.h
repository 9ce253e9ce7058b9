/*
** heap.h -- the C heap calls of the system's own code, served by the
** memory manager's default pool. The process-wide malloc stays the C
** library's: the window, font and image libraries keep using it.
*/
#pragma once
#include "framework/pool.h"

/* Results of heap_check, heap_set and heap_walk. */
enum HEAP_RESULT : int {
    HEAP_NO_POOL  = -1,    /* no C heap call has been made yet */
    HEAP_SOUND    = -2,    /* sound, or one walk entry delivered */
    HEAP_DAMAGED  = -4,
    HEAP_END      = -5,
    HEAP_BAD_WALK = -6,    /* null cursor or an entry that is no block */
};

/* Cursor of heap_walk; entry null starts a walk. */
struct heap_walk_info {
    void    *entry;
    uint32_t size;
    int      in_use;
};

void   *heap_malloc(size_t size);
void   *heap_calloc(size_t count, size_t size);
void   *heap_realloc(void *block, size_t size);
void    heap_free(void *block);
void   *heap_expand(void *block, size_t size);     /* in place or null */
int64_t heap_msize(const void *block);
int     heap_check(void);
int     heap_set(unsigned fill);
int     heap_walk(heap_walk_info *info);
int     heap_min(void);

/* The default pool and the new-style calls over it. A new handler gets the
** size asked for; the hook gets nothing; either returns 0 to give up. */
typedef int (*pool_new_handler_fn)(size_t size);
typedef int (*pool_new_hook_fn)(void);

mem_pool           *pool_default(void);
void               *pool_new(size_t size);
void               *pool_new_alloc(mem_pool *pool, size_t size);
void                pool_delete(void *block);
pool_new_handler_fn pool_set_new_handler(pool_new_handler_fn fn);
int                 pool_set_new_mode(int mode);
pool_new_hook_fn    pool_set_new_hook(pool_new_hook_fn fn);
