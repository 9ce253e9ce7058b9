/*
** mem.cpp -- the per-command and long-lived pools over the memory manager.
**
** Invariants:
**  1. main_pool and keep_pool exist from mem_init to the process end;
**     main_pool is replaced at every event 32 and destroyed at exit.
**  2. Every block of the old per-command pool is invalid once
**     mem_on_main_menu has run. It is registered early (from the program
**     routine), so later modules' reset handlers still see their blocks.
**  3. Errors of other pools go to the handler this module replaced.
*/
#include "framework/mem.h"

#include "framework/app.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "framework/pool.h"

static mem_pool          *mem_main;
static mem_pool          *mem_keep;
static pool_error_fn      mem_prev_handler;
static event              mem_fail_event = {EVT_MAIN_MENU, {0, 0, 0, 0, 0, 0}};

/* Messages shown for the manager's error codes; 0: passed on. */
static const int mem_err_msg[16] = {
    0, 977, 978, 975, 970, 0, 0, 976, 0, 0, 974, 971, 971, 972, 973, 0,
};

mem_pool *mem_main_pool() { return mem_main; }
mem_pool *mem_keep_pool() { return mem_keep; }

int mem_init()
{
    if (!mem_keep)
        mem_keep = pool_create(0);
    if (!mem_main)
        mem_main = pool_create(0);
    pool_error_fn prev = pool_set_error_handler(mem_error_handler);
    if (prev != mem_error_handler)
        mem_prev_handler = prev;
    /* Abort in the manager's out-of-memory box first keeps what it can. */
    pool_set_abort_hook(app_crash_flush);
    hook_add_mask(2, mem_on_main_menu);
    hook_add_mask(4, mem_on_exit);
    return 0;
}

void *emalloc_pool(mem_pool *pool, uint32_t size)
{
    void *p = pool_alloc(pool, size, 0);
    if (p)
        return p;
    error_box(0, "malloc failed, out of memory");
    /* Once the main-menu point is set this does not come back. */
    event e = mem_fail_event;
    evt_dispatch(&e);
    return nullptr;
}

void *emalloc(uint32_t size)
{
    if (size == 0)
        return EMEM_EMPTY;
    return emalloc_pool(mem_main, size);
}

void emalloc_pair(uint32_t size1, uint32_t size2, void **b1, void **b2)
{
    if (size1 == 0 || size2 == 0) {
        *b1 = emalloc(size1);
        *b2 = emalloc(size2);
        return;
    }
    if (pool_alloc_pair(mem_main, size1, size2, b1, b2))
        return;
    error_box(0, "malloc failed, out of memory");
    event e = mem_fail_event;
    evt_dispatch(&e);
}

void *emalloc_keep(uint32_t size)
{
    return emalloc_pool(mem_keep, size);
}

void *erealloc(void *block, uint32_t size)
{
    if (size == 0)
        return nullptr;
    void *p = pool_realloc(block, size, 0);
    if (!p)
        error_box(0, "erealloc failed, out of memory");
    return p;
}

void *erealloc_any(void *block, uint32_t size)
{
    if (!block || block == EMEM_EMPTY)
        return emalloc(size);
    return erealloc(block, size);
}

void *erealloc_keep(void *block, uint32_t size)
{
    if (!block)
        return emalloc_keep(size);
    return erealloc(block, size);
}

void efree(void *block)
{
    if (!block) {
        error_box(0, "efree free_head received bad pointer");
        return;
    }
    pool_free(block);
}

void efree_keep(void *block)
{
    efree(block);
}

void efree_any(void *block)
{
    if (block && block != EMEM_EMPTY)
        efree(block);
}

int32_t emsize(void *block)
{
    if (block == EMEM_EMPTY)
        return 1;
    int32_t r = pool_check_ptr(mem_main, block);
    if (r < -1)
        return r;
    return r <= 0 ? 0 : (int32_t)pool_block_size(block);
}

int mem_check_main()
{
    return pool_check(mem_main) == 1 ? 1 : 0;
}

int mem_check_keep()
{
    return pool_check(mem_keep) == 1 ? 1 : 0;
}

void mem_renew_main_pool()
{
    if (mem_main)
        pool_destroy(mem_main);
    mem_main = pool_create(0);
}

int mem_on_main_menu(event *)
{
    /* The walks report damaged pools through the error handler. */
    (void)mem_check_main();
    (void)mem_check_keep();
    mem_renew_main_pool();
    return 0;
}

int mem_on_exit(event *)
{
    hook_remove_mask(2, mem_on_main_menu);
    hook_remove_mask(4, mem_on_exit);
    if (mem_main)
        pool_destroy(mem_main);
    mem_main = nullptr;
    return 0;
}

uint32_t mem_error_handler(pool_error_info *info)
{
    uint32_t code = info->code;
    bool ours = info->pool && (info->pool == mem_main || info->pool == mem_keep);
    int n = code < 16 ? mem_err_msg[code] : 0;
    if (!ours || n == 0)
        return mem_prev_handler ? mem_prev_handler(info) : 0;
    error_box(0, "%s", msg_get(n));
    return code == 2 ? 0 : 1;
}
