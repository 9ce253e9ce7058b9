/*
** size_ary.h -- growable array of fixed-size elements.
** Contiguous storage that grows by a fixed step, in the per-command pool or,
** with its keep flag, in the long-lived pool.
*/
#pragma once
#include <cstdint>

struct size_ary {
    uint32_t esize;      /* element size in bytes */
    uint32_t count;
    uint32_t cap;        /* capacity in elements */
    uint32_t step;       /* growth step in elements, at least 1 */
    void    *data;
    uint32_t keep;       /* 1: data in the long-lived pool */
};

[[nodiscard]] int sary_init_pool(size_ary *a, uint32_t esize, uint32_t cap, uint32_t step, uint32_t keep);
[[nodiscard]] int sary_init(size_ary *a, uint32_t esize, uint32_t cap, uint32_t step);
int  sary_append(size_ary *a, const void *element);
int  sary_reserve(size_ary *a, uint32_t n);
void sary_free(size_ary *a, int flag);
