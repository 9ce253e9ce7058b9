/*
** bucket.cpp -- cells and queries of the spatial hash.
**
** Invariants:
** 1. A cell is found by hashing (ix, iy) into a table that doubles when it
**    holds more cells than chains, so that a chain stays short however many
**    cells a profile needs; a chain has the newest cell at its head. Cells
**    live until a reset. (bucket_hash is the 509-slot hash of the record
**    format; the table mixes the keys its own way.)
** 2. A node is in a cell's entries exactly when the cell is among the node's
**    references (except for entering with BKI_NO_REFS), so taking a node out
**    through its references leaves no pointer to it in any cell. A reset,
**    which frees every cell, lets the nodes forget their cells first.
** 3. One query at a time: its cells are the references of the query node.
**    With BKN_MULTI the iterator stamps each returned node with the pass's
**    number, drawn anew at every start or rewind from one counter of the
**    process that never repeats, so that a node in several of the cells
**    comes back once and no stamp needs undoing.
** 4. A query along a grid line (the chords of a circle query) steps from
**    cell to cell, and where no cell exists on either side for many steps
**    it goes straight to the last of them, as the steps would have left it:
**    a step into a cell ends on the cell's far edge plus bucket_edge, a
**    value of the cell's number alone. The axis index that finds the next
**    existing cell is rebuilt when cells were made since.
** 5. A deferring grid lists the elements it was given, in order, instead of
**    entering them; whatever reads or changes cells or nodes first enters
**    them all (bucket_defer_cells with on clear), so every cell ends up
**    with the entries, the references and the order it would have had.
*/
#include "kernel/bucket.h"
#include "kernel/bucket_int.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
/* records of an emptied chunk stay poisoned until handed out again, so a
** node or loop read after the grid was reset is still caught */
#define BUCKET_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define BUCKET_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define BUCKET_POISON(p, n) ((void)(p), (void)(n))
#define BUCKET_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "framework/cmd.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "kernel/grid.h"
#include "kernel/prim2.h"
#include "toolpath/c2d.h"

/* How near a boundary a point counts as on it, and how far past it a step
** ends: 1e-4, or a thousandth of the cell where cells are smaller than 0.1
** (with the fixed value cells of 2e-4 and less were stepped across). */
static double bucket_edge(double s)
{
    return std::min(1e-4, s * 1e-3);
}

/* Invariant 4: for each column the rows, for each row the columns, of the
** existing cells, sorted. */
struct bucket_axes {
    uint32_t n_cells;
    std::unordered_map<int32_t, std::vector<int32_t>> by_line[2];   /* [0] by row, [1] by column */
};

/* Invariant 5: the elements waiting for their cells, in the order given. */
struct bucket_due {
    std::vector<bucket_node *> n;
};

/* Invariant 3: query pass numbers; 0 is never drawn, so a node that was
** never returned (zeroed when made) carries none. */
static std::atomic<uint64_t> bucket_pass_next{1};

static void bucket_assert(int line)
{
    assert_fail(nullptr, "bucket", line);
}

bucket_ctx *bucket_create(double tol)
{
    bucket_ctx *ctx = (bucket_ctx *)emalloc(sizeof(bucket_ctx));
    if (!ctx)
        return nullptr;
    memset(ctx, 0, sizeof *ctx);
    ctx->tol = tol;
    ctx->close_tol = 2e-5;   /* a grid of the unit's size; callers of other sizes set their own */
    ctx->cw = ctx->ch = 1.0;
    bucket_reset(ctx);
    return ctx;
}

void bucket_defer_cells(bucket_ctx *ctx, int on)
{
    if (on) {
        /* without the list the elements simply go in at once */
        if (!ctx->due)
            ctx->due = new (std::nothrow) bucket_due;
        return;
    }
    bucket_due *d = ctx->due;
    if (!d)
        return;
    ctx->due = nullptr;
    for (bucket_node *n : d->n)
        bucket_node_enter(ctx, n);
    delete d;
}

int bucket_node_defer(bucket_ctx *ctx, bucket_node *node)
{
    if (!ctx->due)
        return 0;
    try {
        ctx->due->n.push_back(node);
    } catch (const std::bad_alloc &) {
        /* the waiting ones first, this one after them */
        bucket_defer_cells(ctx, 0);
        return 0;
    }
    return 1;
}

void *bucket_mem_take(bucket_ctx *ctx, uint32_t kind, uint32_t size)
{
    if (void *p = ctx->spare[kind]) {
        ctx->spare[kind] = *(void **)p;
        return p;
    }
    size = (size + 15u) & ~15u;
    bucket_chunk *c = ctx->chunk_at, *last = nullptr;
    for (; c && c->used + size > c->size; c = c->next)
        last = c;
    if (!c) {
        /* each chunk eight times the last, from 16 KB to 8 MB: few
        ** regions, which the pool keeps for the next grid instead of
        ** giving them back and faulting them in anew */
        uint32_t want = last ? last->size * 8 : 16384u;
        want = want > 8388608u ? 8388608u : want;
        want = want < size ? size : want;
        c = (bucket_chunk *)emalloc((uint32_t)sizeof(bucket_chunk) + want);
        if (!c)
            return nullptr;
        c->next = nullptr;
        c->size = want;
        c->used = 0;
        if (last)
            last->next = c;
        else
            ctx->chunks = c;
    }
    ctx->chunk_at = c;
    void *p = (uint8_t *)(c + 1) + c->used;
    c->used += size;
    BUCKET_UNPOISON(p, size);
    return p;
}

void bucket_mem_give(bucket_ctx *ctx, uint32_t kind, void *p)
{
    *(void **)p = ctx->spare[kind];
    ctx->spare[kind] = p;
}

void bucket_reset(bucket_ctx *ctx)
{
    bucket_query_end(ctx);
    /* Nodes, loops, cells and their blocks all live in the chunks: they go
    ** together, the chunks kept for the next use. */
    for (bucket_chunk *c = ctx->chunks; c; c = c->next) {
        c->used = 0;
        BUCKET_POISON(c + 1, c->size);
    }
    ctx->chunk_at = ctx->chunks;
    for (void *&s : ctx->spare)
        s = nullptr;
    if (ctx->tab)
        efree(ctx->tab);
    delete ctx->axes;
    ctx->axes = nullptr;
    /* the waiting elements go with their nodes */
    delete ctx->due;
    ctx->due = nullptr;
    ctx->tab = nullptr;
    ctx->tab_mask = 0;
    ctx->n_cells = 0;
    ctx->c_last = nullptr;
    ctx->first = ctx->cur = ctx->last = nullptr;
    ctx->taken_first = ctx->taken_cursor = ctx->taken_last = nullptr;
    ctx->open_first = ctx->open_cur = ctx->open_last = nullptr;
    ctx->ixmin = INT32_MAX;
    ctx->ixmax = INT32_MIN;
    ctx->box[0] = ctx->box[2] = FLT_MAX;
    ctx->box[1] = ctx->box[3] = -FLT_MAX;
    ctx->serial = 1;
}

int bucket_free(bucket_ctx *ctx)
{
    if (!ctx || emsize(ctx) <= 0)
        return -1;
    bucket_reset(ctx);
    for (bucket_chunk *c = ctx->chunks, *nx; c; c = nx) {
        nx = c->next;
        BUCKET_UNPOISON(c + 1, c->size);
        efree(c);
    }
    efree(ctx);
    return 0;
}

void bucket_set_cell(bucket_ctx *ctx, double width, double height)
{
    ctx->cw = width;
    ctx->ch = height;
}

void bucket_set_serial(bucket_ctx *ctx, uint32_t n) { ctx->serial = n; }

void bucket_get_box(bucket_ctx *ctx, double *xmin, double *xmax, double *ymin, double *ymax)
{
    bucket_defer_cells(ctx, 0);
    if (xmin) *xmin = ctx->box[0];
    if (xmax) *xmax = ctx->box[1];
    if (ymin) *ymin = ctx->box[2];
    if (ymax) *ymax = ctx->box[3];
}

void box3_reset(vec3 *min, vec3 *max)
{
    *min = {DBL_MAX, DBL_MAX, DBL_MAX};
    *max = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
}

void box3_add_pt(const vec3 *p, vec3 *min, vec3 *max)
{
    if (p->x < min->x) min->x = p->x;
    if (p->y < min->y) min->y = p->y;
    if (p->z < min->z) min->z = p->z;
    if (p->x > max->x) max->x = p->x;
    if (p->y > max->y) max->y = p->y;
    if (p->z > max->z) max->z = p->z;
}

static int32_t bucket_int(double f)
{
    if (f < (double)INT32_MIN)
        return INT32_MIN;
    if (f > (double)INT32_MAX)
        return INT32_MAX;
    return (int32_t)f;
}

int32_t bucket_cell_coord(double c, double s)
{
    if (s == BUCKET_ONE_CELL)
        return 0;
    return bucket_int(floor(c / s));
}

void bucket_cell_of(const bucket_ctx *ctx, int32_t key_out[2], const vec3 *p)
{
    key_out[0] = bucket_cell_coord(p->x, ctx->cw);
    key_out[1] = bucket_cell_coord(p->y, ctx->ch);
}

/* The cells a coordinate enters: two when it lies on a boundary. */
[[gnu::always_inline]] static inline int bucket_cell_span(double c, double s, int32_t out[2])
{
    if (s == BUCKET_ONE_CELL) {
        out[0] = 0;
        return 1;
    }
    double q = floor((c + s / 2) / s), d = c - q * s;
    if (fabs(d) < bucket_edge(s)) {
        out[0] = bucket_int(q - 1);
        out[1] = bucket_int(q);
        return 2;
    }
    /* q s is the nearest boundary and c lies clear of it by more than
    ** the rounding of c / s, so floor(c / s) is q or the one below */
    out[0] = bucket_int(d < 0 ? q - 1 : q);
    return 1;
}

uint32_t bucket_hash(int32_t ix, int32_t iy)
{
    uint32_t y = (uint32_t)iy;
    uint32_t h = (y << 1) | (y >> 31);
    return ((h + 1) * (uint32_t)ix + h) % BUCKET_SLOTS;
}

static uint32_t bucket_tab_index(int32_t ix, int32_t iy, uint32_t mask)
{
    uint32_t h = (uint32_t)ix * 0x9E3779B1u ^ ((uint32_t)iy * 0x85EBCA77u + 0x165667B1u);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return h & mask;
}

/* Doubles the table (or makes its first one); -1 when out of memory, the
** old table kept. */
static int bucket_tab_grow(bucket_ctx *ctx)
{
    uint32_t size = ctx->tab ? (ctx->tab_mask + 1) * 2 : 512;
    bucket_cell **t = (bucket_cell **)emalloc(size * (uint32_t)sizeof(bucket_cell *));
    if (!t)
        return -1;
    memset(t, 0, size * sizeof(bucket_cell *));
    for (uint32_t s = 0; ctx->tab && s <= ctx->tab_mask; s++) {
        /* chains keep their order: the newest cell first */
        bucket_cell *rev = nullptr;
        for (bucket_cell *c = ctx->tab[s], *nx; c; c = nx) {
            nx = c->next;
            c->next = rev;
            rev = c;
        }
        for (bucket_cell *c = rev, *nx; c; c = nx) {
            nx = c->next;
            uint32_t k = bucket_tab_index(c->ix, c->iy, size - 1);
            c->next = t[k];
            t[k] = c;
        }
    }
    if (ctx->tab)
        efree(ctx->tab);
    ctx->tab = t;
    ctx->tab_mask = size - 1;
    return 0;
}

bucket_cell *bucket_cell_find(bucket_ctx *ctx, int32_t ix, int32_t iy, int create)
{
    if (ctx->due)
        bucket_defer_cells(ctx, 0);
    /* entering an element asks for the cell it just asked for over and
    ** over (its start, every step, its end and the next one's start);
    ** cells live until a reset, so the one found last stays good */
    if (bucket_cell *c = ctx->c_last; c && c->ix == ix && c->iy == iy)
        return c;
    if (ctx->tab) {
        for (bucket_cell *c = ctx->tab[bucket_tab_index(ix, iy, ctx->tab_mask)]; c; c = c->next)
            if (c->ix == ix && c->iy == iy)
                return ctx->c_last = c;
    }
    if (!create)
        return nullptr;
    if ((!ctx->tab || ctx->n_cells > ctx->tab_mask) && bucket_tab_grow(ctx) != 0 && !ctx->tab)
        return nullptr;
    bucket_cell *c = (bucket_cell *)bucket_mem_take(ctx, BKM_CELL, sizeof(bucket_cell));
    if (!c)
        return nullptr;
    memset(c, 0, sizeof *c);
    c->ix = ix;
    c->iy = iy;
    uint32_t s = bucket_tab_index(ix, iy, ctx->tab_mask);
    c->next = ctx->tab[s];
    ctx->tab[s] = c;
    ctx->n_cells++;
    if (ix < ctx->ixmin) ctx->ixmin = ix;
    if (ix > ctx->ixmax) ctx->ixmax = ix;
    return ctx->c_last = c;
}

static bucket_node *bucket_query_node_make(bucket_ctx *ctx)
{
    bucket_node *n = (bucket_node *)emalloc(sizeof(bucket_node));
    if (!n)
        return nullptr;
    memset(n, 0, sizeof *n);
    n->flags = BKN_QUERY;
    if (++ctx->q_serial == 0) {
        /* the numbers wrapped: no cell may keep a mark that could come again */
        for (uint32_t k = 0; ctx->tab && k <= ctx->tab_mask; k++)
            for (bucket_cell *c = ctx->tab[k]; c; c = c->next)
                c->q_mark = 0;
        ctx->q_serial = 1;
    }
    ctx->qnode = n;
    ctx->q_state = 0;
    return n;
}

/* Returns 1 when the cell was newly recorded. A node's slots fill in order
** and are emptied all at once, so the next free one is kept in the first
** block and a cell known to be new goes in without a search. */
static int bucket_ref_add(bucket_ctx *ctx, bucket_node *node, bucket_cell *cell, int known_new = 0)
{
    if (!known_new)
        for (bucket_refs *r = node->refs; r; r = r->next)
            for (int i = 0; i < BUCKET_REFS; i++)
                if (r->c[i] == cell)
                    return 0;
    bucket_refs *head = node->refs;
    if (!head || head->fill_i >= BUCKET_REFS) {
        bucket_refs *r = head ? head->fill->next : nullptr;
        if (!r) {
            r = (bucket_refs *)bucket_mem_take(ctx, BKM_REFS, sizeof(bucket_refs));
            if (!r)
                return 0;
            memset(r, 0, sizeof *r);
            if (head)
                head->fill->next = r;
            else
                node->refs = head = r;
        }
        head->fill = r;
        head->fill_i = 0;
    }
    head->fill->c[head->fill_i++] = cell;
    return 1;
}

/* An empty overflow block linked after last (first of the cell when null). */
static bucket_ovf *bucket_ovf_append(bucket_ctx *ctx, bucket_cell *cell, bucket_ovf *last)
{
    bucket_ovf *o = (bucket_ovf *)bucket_mem_take(ctx, BKM_OVF, sizeof(bucket_ovf));
    if (!o)
        return nullptr;
    memset(o, 0, sizeof *o);
    if (last)
        last->next = o;
    else
        cell->ovf = o;
    return o;
}

int bucket_cell_add(bucket_ctx *ctx, bucket_node *node, const int32_t key[2], int flags)
{
    bucket_cell *cell = bucket_cell_find(ctx, key[0], key[1], !(flags & BKI_EXISTING));
    if (!cell)
        return -1;
    /* entered nodes refer to exactly the cells whose entries hold them */
    int known_new = 0;
    if (!(flags & BKI_EXISTING) && node) {
        /* Invariant 2: an entered node's few references say whether the
        ** cell holds it, without reading all the cell's entries; then it goes
        ** in the first free slot, the taken ones before full_to not read. */
        const bool by_refs = !(flags & BKI_NO_REFS) && !(node->flags & BKN_QUERY);
        if (by_refs) {
            for (bucket_refs *r = node->refs; r; r = r->next)
                for (int i = 0; i < BUCKET_REFS; i++)
                    if (r->c[i] == cell)
                        return 0;
            const uint32_t N = BUCKET_CELL_ENTRIES;
            bucket_node **e = cell->e;
            bucket_ovf *blk = nullptr;
            for (uint32_t base = 0;; base += N) {
                for (uint32_t i = cell->full_to > base ? cell->full_to - base : 0; i < N; i++)
                    if (!e[i]) {
                        e[i] = node;
                        cell->full_to = base + i + 1;
                        goto entered;
                    }
                bucket_ovf *nx = blk ? blk->next : cell->ovf;
                if (!nx) {
                    bucket_ovf *o = bucket_ovf_append(ctx, cell, blk);
                    if (!o)
                        return -1;
                    o->e[0] = node;
                    cell->full_to = base + N + 1;
                    goto entered;
                }
                blk = nx;
                e = nx->e;
            }
        entered:
            known_new = 1;
        } else {
            bucket_node **free_e = nullptr;
            int there = 0;
            auto look = [&](bucket_node **e) {
                for (int i = 0; i < BUCKET_CELL_ENTRIES && !there; i++) {
                    if (e[i] == node)
                        there = 1;
                    else if (!e[i] && !free_e)
                        free_e = &e[i];
                }
            };
            look(cell->e);
            bucket_ovf *last = nullptr;
            for (bucket_ovf *o = cell->ovf; o && !there; o = o->next) {
                look(o->e);
                last = o;
            }
            known_new = !there;
            if (!there) {
                if (!free_e) {
                    bucket_ovf *o = bucket_ovf_append(ctx, cell, last);
                    if (!o)
                        return -1;
                    free_e = &o->e[0];
                }
                /* the first free slot: the taken ones before full_to stay so */
                *free_e = node;
            }
        }
    }
    if (!(flags & BKI_NO_REFS)) {
        bucket_node *rn = node;
        if (!rn) {
            rn = ctx->qnode ? ctx->qnode : bucket_query_node_make(ctx);
            if (!rn)
                return -1;
        }
        if (rn->flags & BKN_QUERY) {
            /* a query node is new: its cells are those marked with its number */
            known_new = cell->q_mark != ctx->q_serial;
            if (!known_new)
                return 0;
            cell->q_mark = ctx->q_serial;
        }
        if (bucket_ref_add(ctx, rn, cell, known_new) && !node && rn->refs && rn->refs->c[1])
            rn->flags |= BKN_MULTI;
    }
    return 0;
}

static void bucket_box_grow(bucket_ctx *ctx, double x, double y)
{
    if (x < ctx->box[0]) ctx->box[0] = x;
    if (x > ctx->box[1]) ctx->box[1] = x;
    if (y < ctx->box[2]) ctx->box[2] = y;
    if (y > ctx->box[3]) ctx->box[3] = y;
}

/* The cells of point p, its spans along either axis (bucket_cell_span). */
struct bucket_pt_cells {
    int     nx, ny;
    int32_t xs[2], ys[2];
};

[[gnu::always_inline]] static inline void bucket_pt_cells_of(const bucket_ctx *ctx, const vec3 *p, bucket_pt_cells *k)
{
    k->nx = bucket_cell_span(p->x, ctx->cw, k->xs);
    k->ny = bucket_cell_span(p->y, ctx->ch, k->ys);
}

/* Whether p lies in one cell alone, clear of its edges. */
static bool bucket_pt_alone(const bucket_pt_cells &k) { return k.nx == 1 && k.ny == 1; }

/* bucket_cell_of(p) from p's cells: a coordinate clear of the edges spans
** the cell floor(c / s) gives. */
static void bucket_cell_key(const bucket_ctx *ctx, int32_t key_out[2], const vec3 *p, const bucket_pt_cells &k)
{
    key_out[0] = k.nx == 1 ? k.xs[0] : bucket_cell_coord(p->x, ctx->cw);
    key_out[1] = k.ny == 1 ? k.ys[0] : bucket_cell_coord(p->y, ctx->ch);
}

/* bucket_insert_pt with p's cells known. */
static int bucket_insert_pt_in(bucket_ctx *ctx, bucket_node *node, const vec3 *p, int flags, const bucket_pt_cells &k)
{
    const int nx = k.nx, ny = k.ny;
    const int32_t *xs = k.xs, *ys = k.ys;
    if (!(flags & BKI_EXISTING))
        bucket_box_grow(ctx, p->x, p->y);
    int rc = 0;
    for (int i = 0; i < nx; i++)
        for (int j = 0; j < ny; j++) {
            int32_t key[2] = {xs[i], ys[j]};
            if (bucket_cell_add(ctx, node, key, flags) != 0 && !(flags & BKI_EXISTING))
                rc = -1;
        }
    return rc;
}

int bucket_insert_pt(bucket_ctx *ctx, bucket_node *node, const vec3 *p, int flags)
{
    bucket_pt_cells k;
    bucket_pt_cells_of(ctx, p, &k);
    return bucket_insert_pt_in(ctx, node, p, flags, k);
}

/* The last point p of an element, with cells k, whose node is already in
** the cell p lies in: where p lies in that cell alone, entering it again
** would find the node there and add nothing, so only the box grows. */
static int bucket_insert_last_pt(bucket_ctx *ctx, bucket_node *node, const vec3 *p, int flags,
                                 const bucket_pt_cells &k)
{
    if (!bucket_pt_alone(k))
        return bucket_insert_pt_in(ctx, node, p, flags, k);
    if (!(flags & BKI_EXISTING))
        bucket_box_grow(ctx, p->x, p->y);
    return 0;
}

static void bucket_cell_bounds(double s, int32_t k, double *lo, double *hi)
{
    if (s == BUCKET_ONE_CELL) {
        *lo = -1e7;
        *hi = 1e7;
    } else {
        *lo = k * s - bucket_edge(s);
        *hi = (k + 1.0) * s + bucket_edge(s);
    }
}

/* One step of the walk from c (in cell kc) towards q (in cell kq) into the
** next cell, whose key goes in ke and the cells of the new c in k; 0, or
** -1 done. */
static int bucket_walk_step(bucket_ctx *ctx, vec3 *c, const int32_t kc[2], const vec3 *q, const int32_t kq[2],
                            int32_t ke[2], bucket_pt_cells *k)
{
    if (kc[0] == kq[0] && kc[1] == kq[1])
        return -1;
    double L = hypot(q->x - c->x, q->y - c->y);
    if (L < 0.2 * std::min(bucket_edge(ctx->cw), bucket_edge(ctx->ch)))
        return -1;
    clip_win w;
    bucket_cell_bounds(ctx->cw, kc[0], &w.xmin, &w.xmax);
    bucket_cell_bounds(ctx->ch, kc[1], &w.ymin, &w.ymax);
    double x = q->x, y = q->y;
    if (clip_segment_win(c->x, c->y, &x, &y, &w) <= 0)
        return -1;
    vec3 e = {x, y, 0};
    bucket_pt_cells_of(ctx, &e, k);
    bucket_cell_key(ctx, ke, &e, *k);
    if (ke[0] == kc[0] && ke[1] == kc[1]) {
        bucket_assert(__LINE__);
        return -1;
    }
    /* in the plane the share of the way is times zero: only its sum with
    ** c's height is kept, which turns a height of -0 into +0 */
    if (q->z == c->z) {
        e.z = c->z + 0.0;
    } else {
        double d = hypot(x - c->x, y - c->y);
        e.z = c->z + (d / L) * (q->z - c->z);
    }
    *c = e;
    return 0;
}

/* The axis index of the existing cells, up to date; nullptr when out of
** memory (the walk then steps through every cell). */
static bucket_axes *bucket_axes_get(bucket_ctx *ctx)
{
    if (ctx->axes && ctx->axes->n_cells == ctx->n_cells)
        return ctx->axes;
    try {
        if (!ctx->axes)
            ctx->axes = new bucket_axes;
        for (auto &m : ctx->axes->by_line)
            m.clear();
        for (uint32_t k = 0; ctx->tab && k <= ctx->tab_mask; k++)
            for (bucket_cell *c = ctx->tab[k]; c; c = c->next) {
                ctx->axes->by_line[0][c->iy].push_back(c->ix);
                ctx->axes->by_line[1][c->ix].push_back(c->iy);
            }
        for (auto &m : ctx->axes->by_line)
            for (auto &kv : m)
                std::sort(kv.second.begin(), kv.second.end());
        ctx->axes->n_cells = ctx->n_cells;
    } catch (const std::bad_alloc &) {
        delete ctx->axes;
        ctx->axes = nullptr;
    }
    return ctx->axes;
}

/* Invariant 4. The walk from c to q runs along axis `along` (0: x, 1: y)
** with the other coordinate fixed; c lies in cell k along it and q in cell
** kq. Moves c to where the steps would have left it in the last cell before
** the next existing one (or two before q's), when that skips a step. */
static void bucket_walk_skip(bucket_ctx *ctx, bucket_axes *ax, vec3 *c, const vec3 *q, int along)
{
    double s = along ? ctx->ch : ctx->cw;
    int32_t k[2], kq[2], lines[2];
    bucket_cell_of(ctx, k, c);
    bucket_cell_of(ctx, kq, q);
    int32_t at = k[along], end = kq[along];
    int nl = bucket_cell_span(along ? c->x : c->y, along ? ctx->cw : ctx->ch, lines);
    const auto &m = ax->by_line[along];
    double lo, hi;
    if (end > at) {
        int64_t to = (int64_t)end - 2;
        for (int i = 0; i < nl; i++) {
            auto it = m.find(lines[i]);
            if (it == m.end())
                continue;
            auto nx = std::upper_bound(it->second.begin(), it->second.end(), at);
            if (nx != it->second.end())
                to = std::min(to, (int64_t)*nx - 1);
        }
        if (to <= (int64_t)at + 1)
            return;
        /* the step out of cell to - 1 ends on its far edge */
        bucket_cell_bounds(s, (int32_t)(to - 1), &lo, &hi);
        (along ? c->y : c->x) = hi;
    } else {
        int64_t to = (int64_t)end + 2;
        for (int i = 0; i < nl; i++) {
            auto it = m.find(lines[i]);
            if (it == m.end())
                continue;
            auto pv = std::lower_bound(it->second.begin(), it->second.end(), at);
            if (pv != it->second.begin())
                to = std::max(to, (int64_t)*(pv - 1) + 1);
        }
        if (to >= (int64_t)at - 1)
            return;
        bucket_cell_bounds(s, (int32_t)(to + 1), &lo, &hi);
        (along ? c->y : c->x) = lo;
    }
}

int bucket_insert_seg(bucket_ctx *ctx, bucket_node *node, const vec3 *p, const vec3 *q, int flags)
{
    vec3 c = *p;
    bucket_pt_cells cp, cq;
    bucket_pt_cells_of(ctx, p, &cp);
    bucket_pt_cells_of(ctx, q, &cq);
    int rc = bucket_insert_pt_in(ctx, node, &c, flags, cp);
    int32_t k0[2], k1[2], kq[2];
    bucket_cell_key(ctx, k0, p, cp);
    bucket_cell_key(ctx, kq, q, cq);
    /* Invariant 4: a query along a grid line over many cells (a check
    ** circle many cells wide) skips the runs of cells that do not exist. */
    bucket_axes *ax = nullptr;
    int along = -1;
    if ((flags & BKI_EXISTING) && p->z == q->z && ctx->cw != BUCKET_ONE_CELL &&
        ctx->ch != BUCKET_ONE_CELL && ctx->cw >= 1e-3 && ctx->ch >= 1e-3) {
        if (p->x == q->x && p->y != q->y)
            along = 1;
        else if (p->y == q->y && p->x != q->x)
            along = 0;
        if (along >= 0 && std::abs((int64_t)kq[along] - k0[along]) > 64)
            ax = bucket_axes_get(ctx);
    }
    for (;;) {
        if (ax) {
            bucket_walk_skip(ctx, ax, &c, q, along);
            bucket_cell_of(ctx, k0, &c);
        }
        bucket_pt_cells ce;
        if (bucket_walk_step(ctx, &c, k0, q, kq, k1, &ce) != 0)
            break;
        /* the step has measured the new point's cells */
        if (bucket_insert_pt_in(ctx, node, &c, flags, ce) != 0)
            rc = -1;
        /* A step through a cell corner skips the two cells beside it, which a
        ** segment crossing this one at the corner may be in alone. */
        if (k1[0] != k0[0] && k1[1] != k0[1]) {
            int32_t a[2] = {k1[0], k0[1]}, b[2] = {k0[0], k1[1]};
            if ((bucket_cell_add(ctx, node, a, flags) != 0 ||
                 bucket_cell_add(ctx, node, b, flags) != 0) && !(flags & BKI_EXISTING))
                rc = -1;
        }
        k0[0] = k1[0];
        k0[1] = k1[1];
    }
    /* A walk that ended in q's cell entered that cell last: at p's cell
    ** (a point's cell is among those it enters) or at the step into it.
    ** The skips of a long query move on without entering. */
    if (!ax && k0[0] == kq[0] && k0[1] == kq[1]) {
        if (bucket_insert_last_pt(ctx, node, q, flags, cq) != 0)
            rc = -1;
    } else if (bucket_insert_pt_in(ctx, node, q, flags, cq) != 0) {
        rc = -1;
    }
    return rc;
}

static int bucket_full_circle(const arc_rec *arc)
{
    return arc->sweep >= 2 * std::numbers::pi - 1e-12;
}

/* The arc's end directions are unit once for all the points asked of it. */
static int bucket_on_arc(const arc_rec *arc, const c2d_sweep *sw, const vec3 *p)
{
    return bucket_full_circle(arc) || c2d_sweep_has(sw, arc, p);
}

static void bucket_arc_box(const arc_rec *arc, const c2d_sweep *sw, const vec3 *start,
                           const vec3 *end, double b[4])
{
    b[0] = b[2] = DBL_MAX;
    b[1] = b[3] = -DBL_MAX;
    const vec3 *ends[2] = {start, end};
    for (const vec3 *e : ends) {
        if (e->x < b[0]) b[0] = e->x;
        if (e->x > b[1]) b[1] = e->x;
        if (e->y < b[2]) b[2] = e->y;
        if (e->y > b[3]) b[3] = e->y;
    }
    /* An arc in the plane whose end directions lie less than 54 degrees
    ** apart the short way round, with an angular tolerance under a
    ** quarter, holds no direction 60 degrees or more from both: the sweep
    ** test of such an extreme point says no, and is not asked. The
    ** margins are far beyond the rounding of either reading. */
    bool short_arc = false;
    double sx = 0, sy = 0, ex = 0, ey = 0;
    if (arc->sweep < 1.0 && arc->n.x == 0 && arc->n.y == 0 && arc->r > 4 * c2d_eps &&
        arc->r > 1e-6 * (std::fabs(arc->c.x) + std::fabs(arc->c.y))) {
        double ls = std::sqrt(arc->s.x * arc->s.x + arc->s.y * arc->s.y);
        double dx = end->x - arc->c.x, dy = end->y - arc->c.y, le = std::sqrt(dx * dx + dy * dy);
        if (ls > 0.5 && le > 0.5 * arc->r) {
            sx = arc->s.x / ls, sy = arc->s.y / ls, ex = dx / le, ey = dy / le;
            double cr = arc->n.z >= 0 ? sx * ey - sy * ex : ex * sy - ey * sx;
            short_arc = sx * ex + sy * ey > 0.6 && cr > 1e-12;
        }
    }
    /* about the plane's own normal the cross products are already unit,
    ** their parts 0 and 1 alone: scaling them by 1 / 1 changes nothing */
    const bool axis_n = arc->n.x == 0 && arc->n.y == 0 && (arc->n.z == 1 || arc->n.z == -1);
    static const vec3 dirs[4] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (const vec3 &d : dirs) {
        vec3 u;
        v3_cross(&u, &arc->n, &d);
        if (!axis_n && v3_unit(&u) == 0)
            continue;
        if (short_arc && u.x * sx + u.y * sy < 0.5 && u.x * ex + u.y * ey < 0.5)
            continue;
        vec3 x;
        v3_add_scaled(&x, &arc->c, &u, arc->r);
        if (!bucket_on_arc(arc, sw, &x))
            continue;
        if (x.x < b[0]) b[0] = x.x;
        if (x.x > b[1]) b[1] = x.x;
        if (x.y < b[2]) b[2] = x.y;
        if (x.y > b[3]) b[3] = x.y;
    }
}

/* The line x = v (vertical) or y = v through (v, 0) and (v, 1), or (0, v)
** and (1, v): the line from those two points, its unit length known, so
** the same parts, signed zeros and all, without the root and quotients. */
static void bucket_axis_line(line2 *l, double v, int vertical)
{
    if (vertical) {
        l->a = -1.0;
        l->b = 0.0;
        l->c = 1.0 * v - 0.0 * v;
    } else {
        l->a = -0.0;
        l->b = 1.0;
        l->c = v * 0.0 - v * 1.0;
    }
    line2_complete(l);
}

/* The arc's crossings with the boundaries along one axis. */
static int bucket_arc_cross(bucket_ctx *ctx, bucket_node *node, const arc_rec *arc,
                            const c2d_sweep *sw, double lo, double hi, double s, int vertical,
                            int flags)
{
    if (s == BUCKET_ONE_CELL)
        return 0;
    int rc = 0;
    circ2 circle = {arc->c.x, arc->c.y, arc->r};
    double k0 = floor((lo - bucket_edge(s)) / s) + 1, k1 = floor((hi + bucket_edge(s)) / s);
    for (double k = k0; k <= k1; k++) {
        line2 l;
        bucket_axis_line(&l, k * s, vertical);
        vec2 x[2];
        int n = circ2_x_line_tol(x, &circle, &l, bucket_edge(s));
        if (n == 2 && (flags & BKI_CHORDS)) {
            vec3 p = {x[0].x, x[0].y, 0}, q = {x[1].x, x[1].y, 0};
            if (bucket_insert_seg(ctx, node, &p, &q, flags) != 0)
                rc = -1;
            continue;
        }
        for (int i = 0; i < n; i++) {
            vec3 p = {x[i].x, x[i].y, 0};
            if (bucket_on_arc(arc, sw, &p) && bucket_insert_pt(ctx, node, &p, flags) != 0)
                rc = -1;
        }
    }
    return rc;
}

int bucket_insert_arc(bucket_ctx *ctx, bucket_node *node, const vec3 *start, const vec3 *end,
                      int flags)
{
    bucket_node *an = node ? node : ctx->qnode;
    if (!an)
        return -1;
    const arc_rec *arc = &an->arc;
    vec3 z = {0, 0, 1};
    if (v3_cross_len(&z, &arc->n) * arc->r > 1e-4) {
        msg_error_text(0, "Arc out of plane\n");
        return -1;
    }
    if (arc->sweep < 0 || arc->sweep > 2 * std::numbers::pi + 1e-12) {
        bucket_assert(__LINE__);
        return -1;
    }
    c2d_sweep sw;
    c2d_sweep_make(&sw, arc, end);
    double b[4];
    bucket_arc_box(arc, &sw, start, end, b);
    if (!(flags & BKI_EXISTING)) {
        bucket_box_grow(ctx, b[0], b[2]);
        bucket_box_grow(ctx, b[1], b[3]);
    }
    int rc = 0;
    if (bucket_arc_cross(ctx, node, arc, &sw, b[0], b[1], ctx->cw, 1, flags) != 0)
        rc = -1;
    if (bucket_arc_cross(ctx, node, arc, &sw, b[2], b[3], ctx->ch, 0, flags) != 0)
        rc = -1;
    bucket_pt_cells cs, ce;
    bucket_pt_cells_of(ctx, start, &cs);
    bucket_pt_cells_of(ctx, end, &ce);
    if (bucket_insert_pt_in(ctx, node, start, flags, cs) != 0)
        rc = -1;
    /* the start just entered the one cell an end alone in it would enter */
    bool same = bucket_pt_alone(cs) && bucket_pt_alone(ce) && cs.xs[0] == ce.xs[0] && cs.ys[0] == ce.ys[0];
    if ((same ? bucket_insert_last_pt(ctx, node, end, flags, ce) : bucket_insert_pt_in(ctx, node, end, flags, ce)) != 0)
        rc = -1;
    return rc;
}

/* A node is in a cell's entries once at most. */
static void bucket_cell_drop(bucket_cell *cell, const bucket_node *node)
{
    for (uint32_t i = 0; i < BUCKET_CELL_ENTRIES; i++)
        if (cell->e[i] == node) {
            cell->e[i] = nullptr;
            cell->full_to = std::min(cell->full_to, i);
            return;
        }
    uint32_t base = BUCKET_CELL_ENTRIES;
    for (bucket_ovf *o = cell->ovf; o; o = o->next, base += BUCKET_CELL_ENTRIES)
        for (uint32_t i = 0; i < BUCKET_CELL_ENTRIES; i++)
            if (o->e[i] == node) {
                o->e[i] = nullptr;
                cell->full_to = std::min(cell->full_to, base + i);
                return;
            }
}

void bucket_node_remove_cells(bucket_ctx *ctx, bucket_node *node)
{
    bucket_defer_cells(ctx, 0);
    for (bucket_refs *r = node->refs; r; r = r->next)
        for (int i = 0; i < BUCKET_REFS; i++)
            if (r->c[i]) {
                bucket_cell_drop(r->c[i], node);
                r->c[i] = nullptr;
            }
    if (node->refs) {
        node->refs->fill = node->refs;
        node->refs->fill_i = 0;
    }
}

/* ---- queries ---- */

int bucket_query_node(bucket_ctx *ctx, bucket_node *node)
{
    if (!node || ctx->qnode) {
        bucket_assert(__LINE__);
        return -1;
    }
    bucket_defer_cells(ctx, 0);
    ctx->qnode = node;
    ctx->q_state = 0;
    int n = 0;
    for (bucket_refs *r = node->refs; r; r = r->next)
        for (int i = 0; i < BUCKET_REFS; i++)
            n += r->c[i] != nullptr;
    if (n > 1)
        node->flags |= BKN_MULTI;
    bucket_iter_rewind(ctx);
    return 0;
}

int bucket_query_circle(bucket_ctx *ctx, const vec3 *centre, double radius, int flags)
{
    if (ctx->qnode) {
        bucket_assert(__LINE__);
        return -1;
    }
    bucket_node *q = bucket_query_node_make(ctx);
    if (!q)
        return -1;
    q->arc = {*centre, {0, 0, 1}, {1, 0, 0}, 2 * std::numbers::pi, radius};
    vec3 s = {centre->x + radius, centre->y, centre->z};
    q->p = s;
    bucket_insert_arc(ctx, q, &s, &s, flags | BKI_EXISTING);
    return 0;
}

int bucket_query_cell(bucket_ctx *ctx, int32_t ix, int32_t iy)
{
    if (ctx->qnode) {
        bucket_assert(__LINE__);
        return -1;
    }
    bucket_cell *c = bucket_cell_find(ctx, ix, iy, 0);
    if (!c)
        return -1;
    bucket_node *q = bucket_query_node_make(ctx);
    if (!q)
        return -1;
    c->q_mark = ctx->q_serial;
    bucket_ref_add(ctx, q, c, 1);
    return 0;
}

int bucket_iter_take(bucket_ctx *ctx, uint32_t mark, bucket_node **out, int cap)
{
    bucket_node *q = ctx->qnode;
    if (!q || ctx->q_state == 2 || cap <= 0)
        return 0;
    if (ctx->q_state == 0) {
        ctx->q_state = 1;
        ctx->q_blk = q->refs;
        ctx->q_idx = 0;
        ctx->q_ents = nullptr;
        if (q->flags & BKN_MULTI)
            ctx->q_pass = bucket_pass_next.fetch_add(1, std::memory_order_relaxed);
    }
    /* the place in the entries kept in locals, stored back once per batch:
    ** the clean-up asks for every element near each one it walks */
    const bool multi = (q->flags & BKN_MULTI) != 0;
    const uint64_t pass = ctx->q_pass;
    bucket_node **ents = ctx->q_ents;
    bucket_ovf *ovf = ctx->q_ovf;
    bucket_refs *blk = ctx->q_blk;
    int idx = ctx->q_idx, ei = ctx->q_ei, got = 0;
    for (;;) {
        if (!ents) {
            bucket_cell *cell = nullptr;
            while (blk && !cell) {
                if (idx >= BUCKET_REFS) {
                    blk = blk->next;
                    idx = 0;
                    continue;
                }
                cell = blk->c[idx++];
            }
            if (!cell) {
                ctx->q_blk = blk;
                ctx->q_idx = idx;
                ctx->q_ents = nullptr;
                ctx->q_state = 2;
                return got;
            }
            ents = cell->e;
            ovf = cell->ovf;
            ei = 0;
        }
        while (ei < BUCKET_CELL_ENTRIES) {
            bucket_node *n = ents[ei++];
            if (n && (n->flags & BKN_VISITED) == mark && !(multi && n->q_seen == pass)) {
                if (multi)
                    n->q_seen = pass;
                out[got++] = n;
                if (got == cap) {
                    ctx->q_blk = blk;
                    ctx->q_idx = idx;
                    ctx->q_ents = ents;
                    ctx->q_ovf = ovf;
                    ctx->q_ei = ei;
                    return got;
                }
            }
        }
        if (ovf) {
            ents = ovf->e;
            ovf = ovf->next;
            ei = 0;
        } else {
            ents = nullptr;
        }
    }
}

bucket_node *bucket_iter_next_any(bucket_ctx *ctx, uint32_t mark)
{
    bucket_node *n;
    return bucket_iter_take(ctx, mark, &n, 1) ? n : nullptr;
}

bucket_node *bucket_iter_next(bucket_ctx *ctx) { return bucket_iter_next_any(ctx, 0); }

bucket_node *bucket_iter_next_at(bucket_ctx *ctx, bucket_cursor *cursor)
{
    bucket_node *n = bucket_iter_next_any(ctx, 0);
    if (n)
        bucket_elem_cursor(ctx, cursor, n);
    return n;
}

void bucket_iter_rewind(bucket_ctx *ctx)
{
    if (!ctx->qnode) {
        bucket_assert(__LINE__);
        return;
    }
    /* Invariant 3: the pass that starts draws a new number, which leaves
    ** every node unreturned without reading the cells' entries again */
    ctx->q_state = 0;
}

void bucket_query_end(bucket_ctx *ctx)
{
    bucket_node *q = ctx->qnode;
    if (!q)
        return;
    bucket_iter_rewind(ctx);
    if (q->flags & BKN_QUERY) {
        for (bucket_refs *r = q->refs; r;) {
            bucket_refs *nx = r->next;
            bucket_mem_give(ctx, BKM_REFS, r);
            r = nx;
        }
        efree(q);
    } else {
        q->flags &= ~BKN_MULTI;
    }
    ctx->qnode = nullptr;
    ctx->q_state = 0;
}
