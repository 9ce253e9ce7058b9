/*
** grid.h -- the 2-D id grid and the segment clipper.
** A fixed array of cells over a rectangle records the ids of the segments or
** triangles that pass through each cell, so that a search along a segment
** reads a few cells instead of every id; each id comes back once, in
** increasing order. The clipper moves the far end of a segment onto a
** rectangle; the grid walk, the spatial hash and boundary code share it.
*/
#pragma once
#include <cstdint>

#include "framework/bset.h"
#include "framework/parr.h"
#include "kernel/vec.h"

/* xmin, xmax, ymin, ymax. */
struct clip_win {
    double xmin, xmax, ymin, ymax;
};
static_assert(sizeof(clip_win) == 32);

/* Outcode bits of a point against a window (margin 1e-8). */
enum CLIP_CODE : int { CLIP_LEFT = 1, CLIP_RIGHT = 2, CLIP_BELOW = 4, CLIP_ABOVE = 8 };

void clip_window_set(double xmin, double xmax, double ymin, double ymax);
void clip_window_get(double xmin, double xmax, double ymin, double ymax, clip_win *out);
int  clip_outcode(double x, double y, const clip_win *win);
/* 0 when (x1, y1) is inside already, -1 when the segment is wholly outside,
** else the bit of the last side (x1, y1) was moved onto. (x0, y0) stays. */
int  clip_segment_win(double x0, double y0, double *x1_io, double *y1_io, const clip_win *win);
int  clip_segment(double x0, double y0, double *x1_io, double *y1_io);

enum GRID_MODE : uint32_t {
    GRID_BLOCKS = 1,    /* ids in blocks of 15; triangles too; no removal */
    GRID_ENTRIES = 2,   /* one linked entry per id and cell; removable */
};

constexpr uint32_t GRID_BLOCK_IDS = 15;

/* A cell: its newest block (mode 1) or first entry (mode 2) as a store index
** plus one (0 none), and the ids in the newest block (mode 1). */
struct grid_cell {
    uint32_t first;
    uint32_t count;
};

/* Mode 1 block: ids and the cell's previous block (index plus one). */
struct grid_block {
    uint32_t id[GRID_BLOCK_IDS];
    uint32_t prev;
};
/* Mode 2 entry. Links are store indices plus one; back is the cell index
** with GRID_BACK_CELL set when the entry is the cell's first. */
struct grid_entry {
    uint32_t next;
    uint32_t back;
    uint32_t next_same;
    uint32_t id;
};
static_assert(sizeof(grid_block) == 64 && sizeof(grid_entry) == 16);
constexpr uint32_t GRID_BACK_CELL = 0x80000000u;

struct grid_span {
    int32_t lo, hi;
};

struct grid_idx {
    parr        store;        /* blocks or entries, temporary */
    grid_cell  *cells;        /* nx * ny, cell (col, row) at nx * row + col */
    clip_win    win;          /* the rectangle in grid coordinates, widened by 1e-8 */
    uint32_t    mode;         /* GRID_MODE */
    uint32_t    nx, ny;
    uint32_t    used;         /* blocks or entries taken from the store */
    uint32_t    capacity;     /* blocks or entries the store holds */
    uint32_t    max_id;
    double      xmin, xmax, ymin, ymax;
    double      dx, dy;
    double      w, h;         /* cell size */
    uint32_t    free_list;    /* mode 2: free entries, index plus one */
    grid_span  *spans;        /* mode 1: ny row spans while a triangle is entered */
    bset        seen;         /* ids met by the current query */
    bset        seen_words;   /* the words of seen holding a bit: a query clears and reads only those */
    int         seen_alloc;
    int32_t     q_sum;        /* the query's place: word of seen_words, */
    uint32_t    q_sum_rest;   /* its bits not yet read, */
    uint32_t    q_word;       /* word of seen */
    uint32_t    q_rest;       /* and its bits not yet read */
};

/* Walk over the cells of a segment; owned by the caller. */
struct grid_walker {
    uint32_t kind;      /* 0 general, 1 within one column, 2 within one row */
    uint32_t state;     /* 0 not started, 1 running, 2 done */
    double   x, y;      /* current point, grid coordinates */
    double   ex, ey;    /* end point */
    int32_t  col, row;
    int32_t  ecol, erow;
    int32_t  npend;         /* cells still to give before the current one */
    int32_t  pend[2][2];
};

/* The cells a query reads for a segment: those the walk gives, found
** without clipping at every cell. A segment within one row or column is
** walked; any other is swept strip by strip across its longer way, each
** strip giving the cells within the walk's margin of the segment, so the
** sweep holds every cell of the walk and a few more only where the segment
** passes within that margin of a cell's side. Owned by the caller. */
struct grid_sweep {
    grid_walker walk;           /* the walk, for a segment within one row or column */
    uint32_t    strips;         /* 0 walking, 1 by columns, 2 by rows */
    int32_t     strip, strip_end, strip_at;
    int32_t     cell, cell_end;     /* in the strip */
    int32_t     nu, nv;             /* strips, cells a strip */
    double      su, sv;             /* strip width, cell size along it */
    double      au, av, slope;      /* the segment: a point and dv / du */
    double      u0, u1, v0, v1;     /* its extent */
    double      margin;
};

grid_idx *grid_create(uint32_t mode, uint32_t capacity, uint32_t n, uint32_t ny,
                      double xmin, double ymin, double xmax, double ymax);
void      grid_free(grid_idx *g);
/* A mode 2 grid emptied and laid over a new box of about n cells, as
** grid_create would make it, on the store pages it committed already:
** 0, -1 when it cannot be (the grid is then as it was or unusable). */
[[nodiscard]] int grid_reset(grid_idx *g, uint32_t n, double xmin, double ymin, double xmax, double ymax);
/* The block or entry written, or nullptr when the store is exhausted (the id
** is then not in that cell) or, for prev, the grid is not of mode 2. */
void     *grid_cell_add(grid_idx *g, uint32_t id, uint32_t cell, void *prev_entry);
/* The first block or entry written, or nullptr when any cell of the walk could
** not take the id: a partly entered segment would be missed by queries. */
void     *grid_add_seg(grid_idx *g, uint32_t id, const vec2 *p, const vec2 *q);
[[nodiscard]] int grid_add_tri(grid_idx *g, uint32_t id, const vec2 *a, const vec2 *b,
                               const vec2 *c);   /* 0, -1 store exhausted or mode 2 */
[[nodiscard]] int grid_query_seg(grid_idx *g, const vec2 *p, const vec2 *q);   /* 0, -1 */
/* Starts a query with no id met: 0, -1 when the set of ids met cannot be
** made. grid_query_seg is this and grid_mark_cell over the segment's cells. */
[[nodiscard]] int grid_query_begin(grid_idx *g);
int       grid_query_next(grid_idx *g);         /* next id, -1 at the end */
int       grid_entries_free(grid_idx *g, void *first_entry);   /* 0, -1 mode 1 */
/* A segment a-b entered at *first (mode 2) split at p on it: its entries
** become those grid_add_seg would make for a-p under the same id (*first
** set anew) and for p-b under id2 (*first2), kept or handed over where a
** walk within one column or row allows. 0; -1 when any of the three walks
** turns a corner or leaves the other's cells, or the store is full: then
** nothing has changed. */
int       grid_seg_split(grid_idx *g, void **first, const vec2 *a, const vec2 *b, const vec2 *p,
                         uint32_t id2, void **first2);
int64_t   grid_entry_id(grid_idx *g, const void *entry);      /* id, -1 mode 1 */
void      grid_cell_of(const grid_idx *g, const vec2 *p, int32_t out[2]);   /* grid coordinates */
void      grid_walk_init(const grid_idx *g, const vec2 *p, const vec2 *q, grid_walker *w);
int       grid_walk_next(const grid_idx *g, grid_walker *w, int32_t out[2]);  /* 0, -1 end */
void      grid_sweep_init(const grid_idx *g, const vec2 *p, const vec2 *q, grid_sweep *s);
int       grid_sweep_next(const grid_idx *g, grid_sweep *s, int32_t out[2]);    /* 0, -1 end */
void      grid_mark_cell(grid_idx *g, uint32_t cell);

/* ---- queries that pass over some ids ---- */

/* An id met: its bit, and its word's bit when the word was empty. */
inline void grid_seen_set(grid_idx *g, uint32_t id)
{
    uint32_t &w = g->seen.bits[id >> 5];
    if (!w)
        g->seen_words.bits[id >> 10] |= 1u << ((id >> 5) & 31);
    w |= 1u << (id & 31);
}

/* Marks the ids of the cell that keep(id) accepts. The test runs inline
** on every entry, so a caller holding cheap facts about its ids (boxes)
** spares the set and the reading of those it would only pass over. */
template <class Keep>
void grid_mark_cell_if(grid_idx *g, uint32_t cell, Keep &&keep)
{
    const grid_cell *c = &g->cells[cell];
    if (g->mode == GRID_BLOCKS) {
        uint32_t n = c->count;
        for (uint32_t b = c->first; b; n = GRID_BLOCK_IDS) {
            const grid_block *blk = (const grid_block *)parr_elem(&g->store, b - 1);
            /* the chain is read block by block: fetch the next while this one is tested */
            b = blk->prev;
            if (b)
                __builtin_prefetch(g->store.base + (size_t)(b - 1) * g->store.stride);
            for (uint32_t i = 0; i < n; i++)
                if (keep(blk->id[i]))
                    grid_seen_set(g, blk->id[i]);
        }
    } else {
        for (uint32_t e = c->first; e;) {
            const grid_entry *en = (const grid_entry *)parr_elem(&g->store, e - 1);
            if (keep(en->id))
                grid_seen_set(g, en->id);
            e = en->next;
        }
    }
}

/* Calls fetch(id) for the ids of the cell's newest block: a caller whose
** keep test reads a record per id asks for those records a cell early. */
template <class Fetch>
void grid_fetch_cell(const grid_idx *g, uint32_t cell, Fetch &&fetch)
{
    const grid_cell *c = &g->cells[cell];
    if (g->mode != GRID_BLOCKS || !c->first)
        return;
    const grid_block *blk = (const grid_block *)(g->store.base + (size_t)(c->first - 1) * g->store.stride);
    for (uint32_t i = 0; i < c->count; i++)
        fetch(blk->id[i]);
}

/* grid_query_seg meeting only the ids keep(id) accepts. The sweep runs a
** few cells ahead of the reading, fetching each cell record and then its
** newest block early, and hands the ids of the next cell to fetch(id):
** with fine cells a query waits mostly on memory. */
template <class Keep, class Fetch>
[[nodiscard]] int grid_query_seg_if(grid_idx *g, const vec2 *p, const vec2 *q, Keep &&keep, Fetch &&fetch)
{
    if (grid_query_begin(g) != 0)
        return -1;
    grid_sweep w;
    grid_sweep_init(g, p, q, &w);
    constexpr uint32_t AHEAD = 8, HALF = AHEAD / 2;
    uint32_t ahead[AHEAD];
    uint32_t head = 0, n = 0;
    bool walking = true;
    for (;;) {
        while (walking && n < AHEAD) {
            int32_t cell[2];
            if (grid_sweep_next(g, &w, cell) != 0) {
                walking = false;
                break;
            }
            const uint32_t c = g->nx * (uint32_t)cell[1] + (uint32_t)cell[0];
            __builtin_prefetch(&g->cells[c]);
            ahead[(head + n++) % AHEAD] = c;
        }
        if (!n)
            return 0;
        if (n > HALF) {
            const uint32_t first = g->cells[ahead[(head + HALF) % AHEAD]].first;
            if (first)
                __builtin_prefetch(g->store.base + (size_t)(first - 1) * g->store.stride);
        }
        const uint32_t c = ahead[head];
        head = (head + 1) % AHEAD;
        n--;
        if (n)
            grid_fetch_cell(g, ahead[head], fetch);
        grid_mark_cell_if(g, c, keep);
    }
}

template <class Keep>
[[nodiscard]] int grid_query_seg_if(grid_idx *g, const vec2 *p, const vec2 *q, Keep &&keep)
{
    return grid_query_seg_if(g, p, q, keep, [](uint32_t) {});
}
