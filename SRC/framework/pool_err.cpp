/*
** pool_err.cpp -- error dispatch of the memory manager.
** One handler slot receives every numbered error; the dispatch keeps a
** thread from re-entering the handler while it handles an error, and frees
** the pool's lock while the handler runs so that it may use the manager.
*/
#include "framework/pool_int.h"
#include "platform/plat.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Takes an error code and an optional pool from the point of failure to the installed handler, and
// hands the handler's answer back to the caller. pool_error picks the handler, gives up the pool's
// lock, enters the calling thread in a table, runs the handler with no lock of this unit held,
// then undoes these steps. The default handler turns the code into a message box, where a retry
// answer travels back as 1 and an abort or cancel ends the process after the abort hook. The
// handler slot and the thread table have separate mutexes.
static pool_error_fn pool_handler = pool_default_error_handler;
static pool_abort_fn pool_abort_hook;
static pthread_mutex_t pool_handler_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
static pthread_mutex_t pool_dispatch_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

/* Threads inside error handling. */
static constexpr int POOL_MAX_THREADS = 25;
struct pool_err_thread {
    pthread_t id;
    uint32_t  depth;
    uint32_t  told;     /* re-entry already reported for this episode */
};
// The first pool_nthreads entries are in use, without gaps, under pool_dispatch_lock. An entry
// lives only while its thread's handler runs.
static pool_err_thread pool_threads[POOL_MAX_THREADS];
static int pool_nthreads;

static void pool_err_say(const char *text)
{
    fputs(text, stderr);
}

/* Whether addr lies in an executable mapping of this process. */
static int pool_err_is_code(const void *addr)
{
    FILE *f = fopen("/proc/self/maps", "r");
    if (!f)
        return 0;
    uintptr_t a = (uintptr_t)addr;
    char line[512];
    int found = 0;
    while (fgets(line, sizeof line, f)) {
        unsigned long lo, hi;
        char perms[8];
        // The upper bound is exclusive, as in the maps format. In permissions such as "r-xp" the
        // execute flag is at index 2.
        if (sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) == 3 && a >= lo && a < hi) {
            found = perms[2] == 'x';
            break;
        }
    }
    fclose(f);
    return found;
}

// Null is accepted and silences errors, since pool_error then returns 0 at once. A null result
// means either a refused handler, with the slot unchanged, or a slot that was empty before.
pool_error_fn pool_set_error_handler(pool_error_fn handler)
{
    if (handler && !pool_err_is_code((const void *)handler))
        return nullptr;
    pthread_mutex_lock(&pool_handler_lock);
    pool_error_fn old = pool_handler;
    pool_handler = handler;
    pthread_mutex_unlock(&pool_handler_lock);
    return old;
}

pool_error_fn pool_error_handler_now(void)
{
    pthread_mutex_lock(&pool_handler_lock);
    pool_error_fn h = pool_handler;
    pthread_mutex_unlock(&pool_handler_lock);
    return h;
}

pool_abort_fn pool_set_abort_hook(pool_abort_fn hook)
{
    pool_abort_fn old = pool_abort_hook;
    pool_abort_hook = hook;
    return old;
}

uint32_t pool_error(mem_pool *pool, uint32_t code)
{
    pthread_mutex_lock(&pool_handler_lock);
    pool_error_fn h = pool_handler;
    // The stored address is checked again on each error because its code may have been unmapped
    // since it was installed; the default then replaces it for good.
    if (h && h != pool_default_error_handler && !pool_err_is_code((const void *)h))
        pool_handler = h = pool_default_error_handler;
    pthread_mutex_unlock(&pool_handler_lock);
    if (!h)
        return 0;

    mem_pool *p = pool_valid(pool) ? pool : nullptr;
    // The hold count is kept so that the same depth can be taken again after the handler.
    uint32_t held = p ? pool_lock_release_all(p) : 0;

    pthread_t me = pthread_self();
    uint32_t result = 0;
    pthread_mutex_lock(&pool_dispatch_lock);
    int slot = -1;
    for (int i = 0; i < pool_nthreads; i++)
        if (pthread_equal(pool_threads[i].id, me))
            slot = i;
    // With 25 threads listed, a 26th gets the message and a result of 0 without its handler being
    // called.
    if (slot < 0 && pool_nthreads == POOL_MAX_THREADS) {
        pool_err_say("\n\rMemory errors in too many threads concurrently.\n\r");
    } else {
        if (slot < 0) {
            slot = pool_nthreads++;
            pool_threads[slot] = {me, 0, 0};
        }
        pool_err_thread *t = &pool_threads[slot];
        if (t->depth > 0) {
            if (!t->told) {
                t->told = 1;
                pool_err_say("\n\rDrovanel error handler recursively re-entered.\n\r");
            }
        } else {
            t->depth++;
            pthread_mutex_unlock(&pool_dispatch_lock);
            pool_error_info info = {code, p};
            result = h(&info);
            pthread_mutex_lock(&pool_dispatch_lock);
            // The slot is searched for again because other threads may have moved entries while
            // the table was unlocked. With three entries, removing entry 0 moves entry 2 into its
            // place, so an index or pointer from before the call may be stale.
            for (int i = 0; i < pool_nthreads; i++)
                if (pthread_equal(pool_threads[i].id, me)) {
                    if (--pool_threads[i].depth == 0)
                        pool_threads[i] = pool_threads[--pool_nthreads];
                    break;
                }
        }
    }
    pthread_mutex_unlock(&pool_dispatch_lock);
    // Retaken only after the dispatch lock is released, so waiting for the pool here does not hold
    // up other threads' errors.
    if (p)
        pool_lock_retake(p, held);
    return result;
}

static const char *const pool_err_names[] = {
    "MEM_INTERNAL_ERROR", "MEM_INTERNAL_ERROR", "MEM_INTERNAL_ERROR",
    "MEM_BLOCK_TOO_BIG", "MEM_ALLOC_ZERO", "MEM_RESIZE_FAILED", "MEM_LOCK_ERROR",
    "MEM_EXCEEDED_CEILING", "MEM_TOO_MANY_PAGES", "MEM_TOO_MANY_TASKS",
    "MEM_BAD_MEM_POOL", "MEM_BAD_BLOCK", "MEM_BAD_FREE_BLOCK", "MEM_BAD_HANDLE",
    "MEM_BAD_POINTER",
};
static_assert(sizeof pool_err_names / sizeof pool_err_names[0] == 15);

uint32_t pool_default_error_handler(pool_error_info *info)
{
    uint32_t code = info ? info->code : MEM_INTERNAL_ERROR;
    if (code == MEM_OUT_OF_MEMORY)
        return (uint32_t)pool_error_box("Out of memory.  Please free some memory, then choose retry.", 1);
    // Codes 0 to 2 and those above 14 share the internal error name, which keeps the index inside
    // the 15 entries.
    const char *name = code >= 3 && code <= 14 ? pool_err_names[code] : pool_err_names[MEM_INTERNAL_ERROR];
    pool_error_box(name, 0);
    return 0;
}

int pool_error_box(const char *text, int retry_allowed)
{
    static const char title[] = "Drovanel Library";
    int32_t kind = retry_allowed ? PLAT_MB_ABORTRETRYIGNORE : PLAT_MB_OKCANCEL;
    plat_beep();
    int ans = plat_message_box(title, text, kind, 1);
    // An answer of 0 or less means no button was reported, so the box is tried once more; a second
    // such answer ends in the return of 0.
    if (ans <= 0)
        ans = plat_message_box(title, text, kind, 1);
    if (ans == PLAT_ID_RETRY && retry_allowed)
        return 1;
    if (ans == PLAT_ID_ABORT || ans == PLAT_ID_CANCEL) {
        /* Ending at once would lose the design; keep what can be kept. */
        pool_abort_fn hook = pool_abort_hook;
        // Cleared before the call, so an error raised inside the hook that comes back here does
        // not run it again.
        pool_abort_hook = nullptr;
        if (hook)
            hook();
        abort();
    }
    return 0;
}
