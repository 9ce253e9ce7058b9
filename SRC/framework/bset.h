/*
** bset.h -- bit sets over entity and record indices.
** A fixed-size array of bits with a built-in iterator; it marks visible,
** selected or touched entities, chained elements and the like. Callers set
** and test bits directly: bit i is bit (i mod 32) of word i / 32.
*/
#pragma once
#include <cstdint>

struct bset {
    uint32_t  bits_alloc;   /* bits allocated */
    uint32_t  words;        /* 32-bit words allocated */
    uint32_t  limit;        /* bits in use: clearing, copying and iteration stop here */
    uint32_t *bits;
    uint32_t  it_bit;       /* next bit the iterator examines */
    uint32_t *it_word;      /* word after the one the iterator is inside */
    uint32_t  it_rest;      /* unexamined bits of that word, iterator bit at bit 0 */
};

constexpr uint32_t BSET_PER_COMMAND = 1;   /* bset_alloc flag: per-command pool */

[[nodiscard]] int bset_alloc(bset *s, uint32_t n, uint32_t flags);
void bset_free(bset *s);
void bset_clear(bset *s);
int  bset_fill(bset *s);
void bset_copy(bset *dst, bset *src, int all);
void bset_or(bset *dst, bset *src);
void bset_seek(bset *s, uint32_t bit);
int  bset_next(bset *s);
int  bset_next_clear(bset *s);
