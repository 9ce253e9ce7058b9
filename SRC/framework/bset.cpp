/*
** bset.cpp -- bit sets with a built-in iterator.
**
** Invariants:
** 1. words = (bits_alloc - 1) / 32 + 1, or 0 for an empty set; limit <= bits_alloc.
** 2. Iteration, clearing and copying never look at a bit at or past limit,
**    so the spare bits of the last word may hold anything.
** 3. After returning bit b the iterator stands as bset_seek(b + 1) would put it.
*/
#include "framework/bset.h"

#include <cstring>

#include "framework/app.h"
#include "framework/mem.h"

static uint32_t bset_words_for(uint32_t n) { return n == 0 ? 0 : (n - 1) / 32 + 1; }

int bset_alloc(bset *s, uint32_t n, uint32_t flags)
{
    *s = bset{};
    uint32_t w = bset_words_for(n);
    if (w != 0) {
        size_t bytes = (size_t)w * sizeof(uint32_t);
        s->bits = (uint32_t *)((flags & BSET_PER_COMMAND) ? emalloc(bytes) : emalloc_keep(bytes));
        if (s->bits == nullptr) {
            error_box(0, "Not enough RAM to allocate bitmap");
            return -1;
        }
    }
    s->bits_alloc = n;
    s->words = w;
    s->limit = n;
    s->it_word = s->bits;
    return 0;
}

void bset_free(bset *s)
{
    if (s->bits == nullptr)
        return;
    /* A set may outlive the pool renewal only when it came from the long-lived pool. */
    if (emsize(s->bits) > 0)
        efree_any(s->bits);
    else
        efree_keep(s->bits);
    s->bits = nullptr;
    s->it_word = nullptr;
}

void bset_clear(bset *s)
{
    if (s->limit != 0)
        memset(s->bits, 0, (size_t)bset_words_for(s->limit) * sizeof(uint32_t));
}

int bset_fill(bset *s)
{
    if (s->limit == 0)
        return 0;
    memset(s->bits, 0xFF, (size_t)bset_words_for(s->limit) * sizeof(uint32_t));
    return -1;
}

void bset_seek(bset *s, uint32_t bit)
{
    s->it_bit = bit;
    uint32_t wi = bit / 32;
    if (bit >= s->limit || wi >= s->words) {
        s->it_word = s->bits + s->words;
        s->it_rest = 0;
        return;
    }
    s->it_word = s->bits + wi + 1;
    s->it_rest = s->bits[wi] >> (bit % 32);
}

/* The destination keeps its own allocation: only as many bits as it holds
** are taken from the source. */
void bset_copy(bset *dst, bset *src, int all)
{
    uint32_t limit = src->limit < dst->bits_alloc ? src->limit : dst->bits_alloc;
    uint32_t n = all ? (src->words < dst->words ? src->words : dst->words) : bset_words_for(limit);
    if (n != 0 && dst->bits != src->bits)
        memmove(dst->bits, src->bits, (size_t)n * sizeof(uint32_t));
    dst->limit = limit;
    bset_seek(dst, src->it_bit);
    if (src->it_bit < limit) {
        /* keep the source's not yet examined bits, not a fresh read */
        dst->it_rest = src->it_rest;
        dst->it_word = dst->bits + (src->it_word - src->bits);
    }
}

/* Only the source's bits below its limit arrive: its spare bits stay out. */
void bset_or(bset *dst, bset *src)
{
    uint32_t n = bset_words_for(src->limit);
    if (n > dst->words)
        n = dst->words;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t w = src->bits[i];
        if (i == (src->limit - 1) / 32 && src->limit % 32)
            w &= (1u << (src->limit % 32)) - 1;
        dst->bits[i] |= w;
    }
    src->it_bit = 0;
    src->it_word = src->bits;
    src->it_rest = 0;
}

int bset_next(bset *s)
{
    if (s->it_bit >= s->limit)
        return -1;
    if (s->it_rest == 0) {
        uint32_t *last = s->bits + (s->limit - 1) / 32;
        uint32_t *w = s->it_word;
        while (w <= last && *w == 0)
            w++;
        if (w > last)
            return -1;
        s->it_word = w + 1;
        s->it_rest = *w;
        s->it_bit = (uint32_t)(w - s->bits) * 32;
    }
    int skip = __builtin_ctz(s->it_rest);
    s->it_bit += (uint32_t)skip;
    s->it_rest >>= skip;
    if (s->it_bit >= s->limit)
        return -1;
    uint32_t b = s->it_bit;
    s->it_rest >>= 1;
    s->it_bit = b + 1;
    return (int)b;
}

int bset_next_clear(bset *s)
{
    if (s->it_bit >= s->limit)
        return -1;
    uint32_t wi = s->it_bit / 32;
    uint32_t c = ~s->bits[wi] >> (s->it_bit % 32);
    uint32_t found;
    if (c != 0) {
        found = s->it_bit + (uint32_t)__builtin_ctz(c);
    } else {
        uint32_t lastw = (s->limit - 1) / 32;
        do {
            wi++;
        } while (wi <= lastw && s->bits[wi] == 0xFFFFFFFFu);
        if (wi > lastw)
            return -1;
        found = wi * 32 + (uint32_t)__builtin_ctz(~s->bits[wi]);
    }
    if (found >= s->limit)
        return -1;
    bset_seek(s, found + 1);
    return (int)found;
}
