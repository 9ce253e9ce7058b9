/*
** heap.cpp -- C heap calls over the memory manager's default pool.
** Sizes are rounded up to a multiple of 4 (0 becomes 4) before they reach
** the pool, so that every block of the C heap is at least one word.
*/
#include "framework/heap.h"
#include "framework/pool_int.h"

static mem_pool           *heap_pool;
static pthread_mutex_t     heap_create_lock = PTHREAD_MUTEX_INITIALIZER;
static pool_new_handler_fn heap_new_handler;
static pool_new_hook_fn    heap_new_hook;
static int                 heap_new_mode;
static pool_walk_entry     heap_cursor;

mem_pool *pool_default(void)
{
    if (heap_pool)
        return heap_pool;
    pthread_mutex_lock(&heap_create_lock);
    if (!heap_pool)
        heap_pool = pool_create(0);
    pthread_mutex_unlock(&heap_create_lock);
    return heap_pool;
}

void pool_default_forget(mem_pool *pool)
{
    if (pool == heap_pool) {
        heap_pool = nullptr;
        heap_cursor = {};
    }
}

/* The rounded size, or 0 when it does not fit the pool's 32-bit sizes. */
static uint32_t heap_round(size_t size)
{
    if (size > 0xFFFFFFFCu)
        return 0;
    return size ? (uint32_t)((size + 3) & ~(size_t)3) : 4;
}

static void *heap_take(size_t asked, uint32_t size, uint32_t flags)
{
    mem_pool *p = pool_default();
    if (!p || !size)
        return nullptr;
    for (;;) {
        if (void *b = pool_alloc(p, size, flags))
            return b;
        if (!heap_new_mode || !heap_new_handler || !heap_new_handler(asked))
            return nullptr;
    }
}

void *heap_malloc(size_t size)
{
    return heap_take(size, heap_round(size), 0);
}

void *heap_calloc(size_t count, size_t size)
{
    /* The product is taken in 64 bits: a count and size whose product does
    ** not fit the pool's sizes get nothing rather than a short block. */
    if (size && count > 0xFFFFFFFFu / size)
        return nullptr;
    return heap_take(count * size, heap_round(count * size), POOL_ZERO_FILL);
}

void *heap_realloc(void *block, size_t size)
{
    if (!block)
        return heap_malloc(size);
    if (size == 0) {
        heap_free(block);
        return nullptr;
    }
    uint32_t s = heap_round(size);
    return s ? pool_realloc(block, s, 0) : nullptr;
}

void heap_free(void *block)
{
    if (block)
        pool_free(block);
}

void *heap_expand(void *block, size_t size)
{
    uint32_t s = heap_round(size);
    return s ? pool_realloc(block, s, POOL_IN_PLACE) : nullptr;
}

int64_t heap_msize(const void *block)
{
    int64_t n = pool_block_size(block);
    return n < 0 ? n : n & ~(int64_t)3;
}

int heap_check(void)
{
    if (!heap_pool)
        return HEAP_NO_POOL;
    return pool_check(heap_pool) ? HEAP_SOUND : HEAP_DAMAGED;
}

int heap_set(unsigned fill)
{
    (void)fill;    /* free blocks are not filled */
    return heap_check();
}

int heap_walk(heap_walk_info *info)
{
    if (!heap_pool)
        return HEAP_NO_POOL;
    if (!info)
        return HEAP_BAD_WALK;
    if (!info->entry)
        heap_cursor = {};
    else if (pool_check_ptr(heap_pool, info->entry) == 0)
        return HEAP_BAD_WALK;
    int r = pool_walk_next(heap_pool, &heap_cursor);
    if (r == 0)
        return HEAP_END;
    if (r < 0)
        return HEAP_DAMAGED;
    info->entry = heap_cursor.block;
    info->size = heap_cursor.size;
    info->in_use = heap_cursor.in_use;
    return HEAP_SOUND;
}

int heap_min(void)
{
    if (heap_pool)
        pool_shrink(heap_pool);
    return 0;
}

void *pool_new_alloc(mem_pool *pool, size_t size)
{
    if (size == 0)
        size = 1;
    if (size > 0xFFFFFFFFu)
        return nullptr;
    for (;;) {
        if (void *b = pool_alloc(pool, (uint32_t)size, 0))
            return b;
        if (heap_new_handler) {
            if (!heap_new_handler(size))
                return nullptr;
        } else if (!heap_new_hook || !heap_new_hook()) {
            return nullptr;
        }
    }
}

void *pool_new(size_t size)
{
    mem_pool *p = pool_default();
    return p ? pool_new_alloc(p, size) : nullptr;
}

void pool_delete(void *block)
{
    if (block)
        pool_free(block);
}

pool_new_handler_fn pool_set_new_handler(pool_new_handler_fn fn)
{
    pool_new_handler_fn old = heap_new_handler;
    heap_new_handler = fn;
    return old;
}

int pool_set_new_mode(int mode)
{
    int old = heap_new_mode;
    heap_new_mode = mode;
    return old;
}

pool_new_hook_fn pool_set_new_hook(pool_new_hook_fn fn)
{
    pool_new_hook_fn old = heap_new_hook;
    heap_new_hook = fn;
    return old;
}
