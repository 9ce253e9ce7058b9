/*
** gen_bnd.h -- the machining boundary list: what the kernel's polygon scans
** use of it. The list owns the scan area of 500 scan_hit records (the first
** reserved for a start put in front) and the comparator that sorts it.
*/
#pragma once
#include <cstdint>

#include "kernel/poly.h"

constexpr int BND_SCAN_HITS = 500;

int       bnd_is_allocated();                 /* 1 when the list's block is live */
scan_hit *bnd_scan_table();                   /* the scan area, or none when not allocated */
/* 1 when x < c - 1e-8, 2 when x > c + 1e-8, 3 otherwise. */
int       bnd_classify(double c, double x);
/* Sort comparator of two scan_hit records by coordinate; descending while
** bnd_scan_desc is non-zero. */
int       bnd_scan_cmp(const void *h1, const void *h2);
extern uint8_t bnd_scan_desc;

/* ---- the list and its walker, as the region code uses them ---- */
enum BND_FLAG : uint32_t {
    BND_EXTEND = 8,
    BND_CLOSED = 16,
};

/* The walk over one chain of the list, filled by bnd_walker_init. */
struct bnd_walker {
    uint32_t first_entry;
    uint32_t cur_entry;
    uint32_t first_point;
    uint32_t end_point;
    uint32_t total;            /* points of the chain (+1 when closed) */
    uint32_t reversed;         /* the chain is traversed backwards */
    uint32_t side;
    uint32_t entry_flags;
    uint32_t last_index;
    uint8_t  chain_flags;      /* BND_EXTEND, BND_CLOSED */
    uint32_t direction;
};

int      bnd_is_nonempty();
void     bnd_reset();
void     bnd_free();
int      bnd_from_surface(uint32_t entity);      /* 0, -1 */
uint32_t bnd_chain_count();
int      bnd_walker_init(bnd_walker *w, uint32_t chain);   /* 0, -1 */
uint32_t bnd_walker_total(const bnd_walker *w);
int      bnd_point(vec2 *out, bnd_walker *w, uint32_t i);  /* 0, -1 past the end */
