/*
** parr.cpp -- paged arrays over reserved address space.
**
** Invariants:
** 1. A live array owns one address-space reservation of page_size x page_count bytes
**    (rounded up to whole system pages) and page_count + 1 state bytes.
** 2. A page is readable and writable exactly when its state byte has
**    PARR_PAGE_COMMITTED; the kernel backs it with memory on first touch.
**    Array pages smaller than a system page share that system page, so
**    committing one of them may make its neighbours accessible too; the
**    state bytes stay the authority. A large array commits whole aligned
**    blocks (PLAT_VM_BLOCK) and marks every page inside them.
** 3. A temporary array is in the table from its creation until it is freed;
**    the reset hook on events 32 and 3 is registered while the table holds
**    at least one array.
*/
#include "framework/parr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/evt.h"
#include "framework/msg.h"
#include "platform/plat.h"
#include "platform/plat_vm.h"

uint32_t parr_last_error;

static parr *parr_temps[PARR_MAX_TEMP];
static bool  parr_hooked;
static char  parr_err_buf[513];     /* a message is at most 512 bytes */

uint32_t log2_floor(uint32_t n)
{
    uint32_t r = 0;
    while (n >= 2) {
        n >>= 1;
        r++;
    }
    return r;
}

static size_t parr_sys_page()
{
    static size_t sz;
    if (sz == 0)
        sz = plat_vm_page_size();
    return sz;
}

static size_t parr_reserved_bytes(const parr *a)
{
    size_t sp = parr_sys_page();
    size_t n = (size_t)a->page_size * a->page_count;
    return (n + sp - 1) / sp * sp;
}

void parr_hook_reset()
{
    if (parr_hooked)
        return;
    if (hook_add_mask(6, parr_on_reset) == 0)
        parr_hooked = true;
}

int parr_create(parr *a, uint32_t count, uint32_t hint, uint32_t elem_size,
                uint32_t kind, uint32_t flags)
{
    int slot = -1;
    if (flags & PARR_TEMP) {
        for (int i = 0; i < PARR_MAX_TEMP; i++) {
            if (parr_temps[i] == nullptr) {
                slot = i;
                break;
            }
        }
        if (slot < 0) {
            parr_last_error = PARR_ERR_TABLE_FULL;
            return -1;
        }
    }
    if (kind != PARR_ELEMS && kind != PARR_BYTES)
        return -1;

    uint64_t m = count < hint ? count : hint;
    if (m == 0)
        m = 1;
    uint64_t unit = kind == PARR_ELEMS ? (uint64_t)elem_size : 1;
    if (unit == 0)
        unit = 1;
    uint64_t span = unit * m;           /* bytes a page must hold */
    uint32_t shift = 1;
    while (shift < 63 && (1ull << shift) < span)
        shift++;
    /* Pages beyond 2 GB, a page count beyond 32 bits or more address space
    ** than the machine has are refused like any other reservation. */
    uint64_t total = unit * (uint64_t)count;
    uint64_t pages = (total >> shift) + 1;
    if (shift > 31 || pages > 0xFFFFFFFEull || (pages << shift) > (1ull << 46)) {
        parr_last_error = PARR_ERR_NO_MEMORY;
        return -1;
    }

    parr t{};
    t.page_shift = shift;
    t.page_size = 1u << shift;
    t.page_count = (uint32_t)pages;
    t.stride = (uint32_t)unit;
    t.elem_size = elem_size;
    t.kind = kind;

    t.pages = (uint8_t *)calloc((size_t)t.page_count + 1, 1);
    if (t.pages == nullptr) {
        parr_last_error = PARR_ERR_NO_MEMORY;
        return -1;
    }
    void *base = plat_vm_reserve(parr_reserved_bytes(&t));
    if (base == nullptr) {
        free(t.pages);
        parr_last_error = PARR_ERR_NO_MEMORY;
        return -1;
    }
    t.base = (uint8_t *)base;
    if (parr_commit_page(&t, 0) == nullptr) {
        plat_vm_release(t.base, parr_reserved_bytes(&t));
        free(t.pages);
        parr_last_error = PARR_ERR_NO_MEMORY;
        return -1;
    }
    t.flags = PARR_LIVE;
    if (slot >= 0) {
        t.flags |= PARR_TEMP;
        parr_hook_reset();
        parr_temps[slot] = a;
    }
    *a = t;
    parr_last_error = PARR_OK;
    return 0;
}

void *parr_commit_page(parr *a, uint32_t page)
{
    if (page >= a->page_count) {
        parr_last_error = PARR_ERR_PAGE_INDEX;
        return nullptr;
    }
    uint8_t *p = a->base + ((size_t)page << a->page_shift);
    if (!(a->pages[page] & PARR_PAGE_COMMITTED)) {
        size_t sp = parr_sys_page();
        uintptr_t lo = (uintptr_t)p / sp * sp;
        uintptr_t hi = ((uintptr_t)p + a->page_size + sp - 1) / sp * sp;
        size_t reserved = parr_reserved_bytes(a);
        bool block = reserved >= PLAT_VM_LARGE && a->page_size < PLAT_VM_BLOCK;
        if (block) {
            /* a large array commits the whole aligned block around the page,
            ** so the system can back it with one large page */
            uintptr_t b0 = (uintptr_t)a->base, b1 = b0 + reserved;
            lo = std::max(b0, lo / PLAT_VM_BLOCK * PLAT_VM_BLOCK);
            hi = std::min(b1, (hi + PLAT_VM_BLOCK - 1) / PLAT_VM_BLOCK * PLAT_VM_BLOCK);
        }
        if (plat_vm_commit((void *)lo, hi - lo) != 0) {
            parr_last_error = PARR_ERR_NO_MEMORY;
            return nullptr;
        }
        if (block) {
            /* every page wholly inside the block counts as committed */
            uint64_t first = (lo - (uintptr_t)a->base + a->page_size - 1) >> a->page_shift;
            uint64_t end = std::min<uint64_t>((hi - (uintptr_t)a->base) >> a->page_shift, a->page_count);
            for (uint64_t i = first; i < end; i++)
                a->pages[i] |= PARR_PAGE_COMMITTED;
        }
        a->pages[page] |= PARR_PAGE_COMMITTED;
    }
    return p;
}

/* Commits pages first..last; on a refusal the user sees the error, which
** returns to the main menu, and null comes back should control return. */
static bool parr_commit_span(parr *a, uint64_t first, uint64_t last)
{
    uint64_t p = first;
    do {
        if (p >= a->page_count || !(a->pages[p] & PARR_PAGE_COMMITTED)) {
            if (parr_commit_page(a, p >= a->page_count ? a->page_count : (uint32_t)p) == nullptr) {
                msg_error_text(1, "%s", parr_error_text());
                return false;
            }
        }
        p++;
    } while (p <= last);
    return true;
}

void *parr_elem_slow(parr *a, uint32_t index)
{
    uint64_t off = (uint64_t)index * a->stride;
    uint64_t last = a->stride ? off + a->stride - 1 : off;
    if (!parr_commit_span(a, off >> a->page_shift, last >> a->page_shift))
        return nullptr;
    return a->base + off;
}

void *parr_at(parr *a, uint32_t offset, uint32_t length)
{
    uint64_t last = length ? (uint64_t)offset + length - 1 : offset;
    if (!parr_commit_span(a, offset >> a->page_shift, last >> a->page_shift))
        return nullptr;
    return a->base + offset;
}

int parr_free(parr *a)
{
    if (a->flags & PARR_TEMP) {
        int i = 0;
        while (i < PARR_MAX_TEMP && parr_temps[i] != a)
            i++;
        if (i == PARR_MAX_TEMP) {
            parr_last_error = PARR_ERR_NOT_TEMP;
            return -1;
        }
        parr_temps[i] = nullptr;
    }
    if (parr_hooked) {
        bool empty = true;
        for (parr *t : parr_temps)
            empty = empty && t == nullptr;
        if (empty) {
            hook_remove_mask(6, parr_on_reset);
            parr_hooked = false;
        }
    }
    if (a->flags & PARR_LIVE) {
        plat_vm_release(a->base, parr_reserved_bytes(a));
        free(a->pages);
        a->pages = nullptr;
        a->base = nullptr;
        a->page_count = 0;
        a->stride = 0;
        a->kind = 0;
        a->flags = 0;
    }
    parr_last_error = PARR_OK;
    return 0;
}

int parr_free_temporaries()
{
    parr_last_error = PARR_OK;
    for (parr *&t : parr_temps) {
        if (t != nullptr)
            parr_free(t);
    }
    return 0;
}

const char *parr_error_text()
{
    snprintf(parr_err_buf, sizeof parr_err_buf, "%s", msg_get(400 + (int)parr_last_error));
    return parr_err_buf;
}

int parr_on_reset(event *)
{
    parr_free_temporaries();
    hook_remove_mask(6, parr_on_reset);
    parr_hooked = false;
    return 0;
}
