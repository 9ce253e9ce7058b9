/*
** gen_bnd.h -- the machining boundary list: one current list of curve keys
** with their flags, its parameter box, the walker that delivers the points
** of one chain, and the scan area of scan_hit records (500 at first, the
** first reserved for a start put in front, grown when a line crosses more)
** with the comparator that sorts it.
*/
#pragma once
#include <cstdint>

#include "database/ent.h"
#include "kernel/poly.h"

struct surf_obj;

constexpr int      BND_SCAN_HITS = 500;
constexpr uint32_t BND_MAX = 1000;          /* entries of the list */

int       bnd_is_allocated();                 /* 1 when the list's block is live */
scan_hit *bnd_scan_table();                   /* the scan area, or none when not allocated */
int       bnd_scan_capacity();                /* its records */
/* The area grown to at least count records, its contents kept: the new
** table (earlier pointers into it are stale), or none when it cannot grow. */
scan_hit *bnd_scan_grow(int count);
/* 1 when x < c - 1e-8, 2 when x > c + 1e-8, 3 otherwise. */
int       bnd_classify(double c, double x);
/* Sort comparator of two scan_hit records by coordinate; descending while
** bnd_scan_desc is non-zero. */
int       bnd_scan_cmp(const void *h1, const void *h2);
extern uint8_t bnd_scan_desc;

enum BND_FLAG : uint32_t {
    BND_CHAIN_END = 2,
    BND_REVERSED = 4,
    BND_EXTEND = 8,
    BND_CLOSED = 16,
    BND_FLIPPED = 32,
    BND_SIDE2 = 64,
};

/* Parameter box and list flags (bit 0: keys are curve entities, else trailers). */
struct bnd_header {
    double   box[4];           /* u min, v min, u max, v max */
    uint32_t flags;
};

struct bnd_pair {
    uint32_t key, flags;
};

/* A saved list. */
struct bnd_copy {
    bnd_pair *pairs;
    uint32_t  count;
    uint32_t  header[9];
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
    curve_link_head link;      /* working copy; group word: store offset of entry 0 */
};

void     bnd_alloc();
int      bnd_is_nonempty();
void     bnd_reset();
void     bnd_free();
uint32_t bnd_count();
int      bnd_get(uint32_t i, uint32_t *key, uint32_t *flags);   /* 0, -1 */
int      bnd_append(uint32_t key, uint32_t flags);              /* 0, -1 full or not allocated */
int      bnd_set_flags(uint32_t i, uint32_t flags);             /* 0, -1 when i >= count */
uint32_t bnd_owner();
void     bnd_owner_set(uint32_t surface);
const bnd_header *bnd_header_get();      /* none when not allocated */
uint32_t bnd_chain_count();
int      bnd_chain_range(uint32_t c, uint32_t *first, uint32_t *last);
int      bnd_chain_flip(uint32_t c);
int      bnd_chain_set_end_flags(uint32_t c, uint32_t bits);
int      bnd_set_box(double u0, double v0, double u1, double v1);
int      bnd_box_from_surface(surf_obj *s);
void     bnd_set_entity_keys();
double   bnd_range_end(int direction, int which);
int      bnd_in_range(double value, int k);
int      bnd_from_surface(uint32_t entity);                  /* 0, -1 */
int      bnd_from_surface_obj(surf_obj *s, uint32_t entity);  /* 0, -1 */
void     bnd_save(bnd_copy *out);
void     bnd_restore(bnd_copy *copy, int free_copy);

int      bnd_walker_init(bnd_walker *w, uint32_t chain);   /* 0, -1 */
uint32_t bnd_walker_total(const bnd_walker *w);
int      bnd_point(vec2 *out, bnd_walker *w, uint32_t i);  /* 0, -1 past the end */
int      bnd_point_param(vec2 *out, double *param, bnd_walker *w, uint32_t i);

/* Trailer copies: trimmed point counts; a trailer whose count or trims do
** not fit its table loads as 0 points. */
uint32_t bnd_link_load(curve_link_head *out, uint32_t key, uint32_t list_flags);
uint32_t bnd_link_count(const curve_link_head *l);
void     bnd_trim_clear(curve_link_head *l);
void     bnd_link_entry(vec2 *uv, double *param, const curve_link_head *l, uint32_t k, int side);
int      bnd_curve_uv_at(vec2 *uv, double *param, const curve_link_head *l, uint32_t i, int side);
int      bnd_link_uv(vec2 *uv, const curve_link_head *l, uint32_t i, int side);
int      bnd_trim_end_uv(vec2 *uv, double *param, const curve_link_head *l, int e, int side);
void     bnd_trim_extend_end(curve_link_head *l, int e);
