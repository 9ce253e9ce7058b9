/*
** size_ary.cpp -- growable array of fixed-size elements.
** A step of 0 is refused at creation: such an array could never grow, and
** an append to a full one would write past its end.
*/
#include "framework/size_ary.h"

#include <cstring>

#include "framework/mem.h"

/* Bytes for n elements, or 0 when the product does not fit 32 bits. */
static uint32_t sary_bytes(const size_ary *a, uint64_t n)
{
    uint64_t b = n * a->esize;
    return b > 0xFFFFFFFFu ? 0 : (uint32_t)b;
}

int sary_init_pool(size_ary *a, uint32_t esize, uint32_t cap, uint32_t step, uint32_t keep)
{
    *a = size_ary{esize, 0, 0, step, nullptr, keep ? 1u : 0u};
    if (esize == 0 || step == 0)
        return -1;
    if (cap == 0)
        return 0;                       /* the first append takes the memory */
    uint32_t bytes = sary_bytes(a, cap);
    if (bytes == 0)
        return -1;
    a->data = a->keep ? emalloc_keep(bytes) : emalloc(bytes);
    if (!a->data)
        return -1;
    a->cap = cap;
    return 0;
}

int sary_init(size_ary *a, uint32_t esize, uint32_t cap, uint32_t step)
{
    return sary_init_pool(a, esize, cap, step, 0);
}

static int sary_grow_to(size_ary *a, uint64_t cap)
{
    uint32_t bytes = cap > 0xFFFFFFFFu ? 0 : sary_bytes(a, cap);
    if (bytes == 0)
        return -1;
    void *d = a->keep ? erealloc_keep(a->data, bytes) : erealloc_any(a->data, bytes);
    if (!d)
        return -1;
    a->data = d;
    a->cap = (uint32_t)cap;
    return 0;
}

int sary_append(size_ary *a, const void *element)
{
    if (a->step == 0)
        return -1;
    if (a->count == a->cap && sary_grow_to(a, (uint64_t)a->cap + a->step) != 0)
        return -1;
    if (element)
        memcpy((char *)a->data + (size_t)a->count * a->esize, element, a->esize);
    a->count++;
    return 0;
}

int sary_reserve(size_ary *a, uint32_t n)
{
    if (n <= a->cap)
        return 0;
    if (a->step == 0)
        return -1;
    uint64_t k = ((uint64_t)n - a->cap + a->step - 1) / a->step;
    return sary_grow_to(a, a->cap + k * a->step);
}

void sary_free(size_ary *a, int flag)
{
    if (flag && a->data) {
        if (a->keep)
            efree_keep(a->data);
        else
            efree_any(a->data);
    }
    a->data = nullptr;
    a->count = 0;
    a->cap = 0;
}
