/*
** grid.cpp -- the 2-D id grid and the segment clipper.
**
** Invariants:
** 1. Store links are indices plus one, so that 0 is "none" and the store
**    may be a paged array whose address never changes.
** 2. Mode 1: a cell's count is the number of ids in its newest block; a
**    fresh cell says 15 so that its first id takes a block.
** 3. Mode 2: every entry is either in exactly one cell list (its back field
**    names the cell or the entry before it) or on the free list.
** 4. Every failure to enter an id reaches the caller: a query must never miss
**    an id silently.
*/
#include "kernel/grid.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <cmath>
#include <cstring>

#include "framework/mem.h"

static constexpr double GRID_MARGIN = 1e-8;
static clip_win clip_global = {0, 0, 0, 0};

/* ---- clipping ---- */

void clip_window_set(double xmin, double xmax, double ymin, double ymax)
{
    clip_global = {xmin, xmax, ymin, ymax};
}

void clip_window_get(double xmin, double xmax, double ymin, double ymax, clip_win *out)
{
    *out = {xmin, xmax, ymin, ymax};
}

int clip_outcode(double x, double y, const clip_win *win)
{
    int c = 0;
    if (x < win->xmin - GRID_MARGIN)
        c |= CLIP_LEFT;
    else if (x > win->xmax + GRID_MARGIN)
        c |= CLIP_RIGHT;
    if (y > win->ymax + GRID_MARGIN)
        c |= CLIP_ABOVE;
    else if (y < win->ymin - GRID_MARGIN)
        c |= CLIP_BELOW;
    return c;
}

int clip_segment_win(double x0, double y0, double *x1_io, double *y1_io, const clip_win *win)
{
    double x1 = *x1_io, y1 = *y1_io;
    int c1 = clip_outcode(x1, y1, win);
    if (c1 == 0)
        return 0;
    int c0 = clip_outcode(x0, y0, win);
    int last = 0;
    /* Each move clears the bit it handles for good: at most four rounds. */
    for (int round = 0; c1 != 0 && round < 4; round++) {
        if (c0 & c1)
            return -1;
        if (c1 & CLIP_LEFT) {
            if (fabs(x1 - x0) > GRID_MARGIN)
                y1 = y0 + (y1 - y0) * (win->xmin - x0) / (x1 - x0);
            x1 = win->xmin;
            last = CLIP_LEFT;
        } else if (c1 & CLIP_RIGHT) {
            if (fabs(x1 - x0) > GRID_MARGIN)
                y1 = y0 + (y1 - y0) * (win->xmax - x0) / (x1 - x0);
            x1 = win->xmax;
            last = CLIP_RIGHT;
        } else if (c1 & CLIP_BELOW) {
            if (fabs(y1 - y0) > GRID_MARGIN)
                x1 = x0 + (x1 - x0) * (win->ymin - y0) / (y1 - y0);
            y1 = win->ymin;
            last = CLIP_BELOW;
        } else {
            if (fabs(y1 - y0) > GRID_MARGIN)
                x1 = x0 + (x1 - x0) * (win->ymax - y0) / (y1 - y0);
            y1 = win->ymax;
            last = CLIP_ABOVE;
        }
        c1 = clip_outcode(x1, y1, win);
    }
    if (c1 != 0)
        return -1;
    *x1_io = x1;
    *y1_io = y1;
    return last;
}

int clip_segment(double x0, double y0, double *x1_io, double *y1_io)
{
    return clip_segment_win(x0, y0, x1_io, y1_io, &clip_global);
}

/* ---- creation ---- */

/* The cells over a dx by dy box: about n square ones (ny 0), or n x ny.
** -1 for a box with no extent to give or too many cells. */
static int grid_shape(uint32_t n, uint32_t ny, double dx, double dy, uint32_t *nx_out, uint32_t *ny_out)
{
    /* an empty box (the extremes of nothing) has no cells to give */
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return -1;
    uint32_t nx;
    if (ny == 0) {
        if (n == 0)
            return -1;
        double s = sqrt(fabs(dx * dy) / n);
        if (fabs(dx) / n > s)
            s = fabs(dx) / n;
        if (fabs(dy) / n > s)
            s = fabs(dy) / n;
        double fx = s > 0 ? fabs(dx) / s : 1, fy = s > 0 ? fabs(dy) / s : 1;
        /* 1e-9 keeps an exact quotient from truncating one cell short. */
        nx = fx + 1e-9 < 1 ? 1 : (uint32_t)(fx + 1e-9);
        ny = fy + 1e-9 < 1 ? 1 : (uint32_t)(fy + 1e-9);
    } else {
        nx = n ? n : 1;
    }
    if ((uint64_t)nx * ny > 0x10000000u)
        return -1;
    *nx_out = nx;
    *ny_out = ny;
    return 0;
}

static void grid_set_box(grid_idx *g, double xmin, double ymin, double xmax, double ymax)
{
    g->xmin = xmin;
    g->xmax = xmax;
    g->ymin = ymin;
    g->ymax = ymax;
    g->dx = xmax - xmin;
    g->dy = ymax - ymin;
    g->w = g->dx / g->nx;
    g->h = g->dy / g->ny;
    g->win = {-GRID_MARGIN, g->nx * g->w + GRID_MARGIN, -GRID_MARGIN, g->ny * g->h + GRID_MARGIN};
}

grid_idx *grid_create(uint32_t mode, uint32_t capacity, uint32_t n, uint32_t ny,
                      double xmin, double ymin, double xmax, double ymax)
{
    if (mode != GRID_BLOCKS && mode != GRID_ENTRIES)
        return nullptr;
    uint32_t nx;
    if (grid_shape(n, ny, xmax - xmin, ymax - ymin, &nx, &ny) != 0)
        return nullptr;

    grid_idx *g = (grid_idx *)emalloc(sizeof(grid_idx));
    if (!g)
        return nullptr;
    memset(g, 0, sizeof *g);
    g->mode = mode;
    g->nx = nx;
    g->ny = ny;
    g->capacity = mode == GRID_BLOCKS ? capacity / GRID_BLOCK_IDS : capacity;
    uint32_t cap = g->capacity ? g->capacity : 1;
    int rc = mode == GRID_BLOCKS
                 ? parr_create(&g->store, cap, 512, sizeof(grid_block), PARR_ELEMS, PARR_TEMP)
                 : parr_create(&g->store, cap, 2048, sizeof(grid_entry), PARR_ELEMS, PARR_TEMP);
    if (rc != 0) {
        efree(g);
        return nullptr;
    }
    g->cells = (grid_cell *)emalloc((uint32_t)(sizeof(grid_cell) * nx * ny));
    if (!g->cells) {
        parr_free(&g->store);
        efree(g);
        return nullptr;
    }
    for (uint32_t i = 0; i < nx * ny; i++)
        g->cells[i] = {0, mode == GRID_BLOCKS ? GRID_BLOCK_IDS : 0};
    if (mode == GRID_BLOCKS) {
        g->spans = (grid_span *)emalloc((uint32_t)(sizeof(grid_span) * ny));
        if (!g->spans) {
            efree(g->cells);
            parr_free(&g->store);
            efree(g);
            return nullptr;
        }
    }
    grid_set_box(g, xmin, ymin, xmax, ymax);
    return g;
}

int grid_reset(grid_idx *g, uint32_t n, double xmin, double ymin, double xmax, double ymax)
{
    uint32_t nx, ny = 0;
    if (g->mode != GRID_ENTRIES || !(g->store.flags & PARR_LIVE) ||
        grid_shape(n, 0, xmax - xmin, ymax - ymin, &nx, &ny) != 0)
        return -1;
    if (nx * ny != g->nx * g->ny) {
        auto *cells = (grid_cell *)emalloc((uint32_t)(sizeof(grid_cell) * nx * ny));
        if (!cells)
            return -1;
        efree(g->cells);
        g->cells = cells;
    }
    for (uint32_t i = 0; i < nx * ny; i++)
        g->cells[i] = {0, 0};
    if (g->seen_alloc) {
        bset_free(&g->seen);
        bset_free(&g->seen_words);
        g->seen_alloc = 0;
    }
    g->nx = nx;
    g->ny = ny;
    g->used = g->max_id = g->free_list = 0;
    g->q_sum = 0;
    g->q_sum_rest = g->q_word = g->q_rest = 0;
    grid_set_box(g, xmin, ymin, xmax, ymax);
    return 0;
}

void grid_free(grid_idx *g)
{
    if (!g)
        return;
    if (g->seen_alloc) {
        bset_free(&g->seen);
        bset_free(&g->seen_words);
    }
    if (g->spans)
        efree(g->spans);
    efree(g->cells);
    parr_free(&g->store);
    efree(g);
}

/* ---- entering ids ---- */

static void *grid_store_at(grid_idx *g, uint32_t index)
{
    return parr_elem(&g->store, index);
}

static uint32_t grid_index_of(grid_idx *g, const void *p)
{
    return (uint32_t)(((const uint8_t *)p - g->store.base) / g->store.stride);
}

/* An entry known to be written: its page is committed. */
static inline grid_entry *grid_entry_live(grid_idx *g, uint32_t ix)
{
    return (grid_entry *)(g->store.base + (size_t)(ix - 1) * g->store.stride);
}

void *grid_cell_add(grid_idx *g, uint32_t id, uint32_t cell, void *prev_entry)
{
    if (cell >= g->nx * g->ny)
        return nullptr;
    grid_cell *c = &g->cells[cell];
    void *written;
    if (g->mode == GRID_BLOCKS) {
        if (prev_entry)
            return nullptr;
        grid_block *b;
        if (c->count < GRID_BLOCK_IDS) {
            b = (grid_block *)grid_store_at(g, c->first - 1);
        } else {
            if (g->used >= g->capacity)
                return nullptr;
            b = (grid_block *)grid_store_at(g, g->used);
            if (!b)
                return nullptr;
            b->prev = c->first;
            c->first = ++g->used;
            c->count = 0;
        }
        b->id[c->count++] = id;
        written = b;
    } else {
        uint32_t ix;
        grid_entry *e;
        if (g->free_list) {
            ix = g->free_list - 1;
            e = (grid_entry *)grid_store_at(g, ix);
            g->free_list = e->next;
        } else {
            if (g->used >= g->capacity)
                return nullptr;
            ix = g->used;
            e = (grid_entry *)grid_store_at(g, ix);
            if (!e)
                return nullptr;
            g->used++;
        }
        e->next = c->first;
        e->back = cell | GRID_BACK_CELL;
        if (c->first)
            grid_entry_live(g, c->first)->back = ix + 1;
        c->first = ix + 1;
        e->id = id;
        e->next_same = 0;
        if (prev_entry)
            ((grid_entry *)prev_entry)->next_same = ix + 1;
        written = e;
    }
    if (id > g->max_id)
        g->max_id = id;
    return written;
}

/* floor() without the library call where a plain cast serves (the build
** targets no rounding instruction); the same cells, only -0 comes as +0. */
static inline double grid_floor(double v)
{
    if (!(std::fabs(v) < 4503599627370496.0))     /* 2^52, NaN */
        return floor(v);
    double t = (double)(int64_t)v;
    return t > v ? t - 1 : t;
}

void grid_cell_of(const grid_idx *g, const vec2 *p, int32_t out[2])
{
    int32_t col = 0, row = 0;
    if (g->nx >= 2) {
        double f = grid_floor(p->x / g->w);
        col = f < 0 ? 0 : f > g->nx - 1 ? (int32_t)g->nx - 1 : (int32_t)f;
    }
    if (g->ny >= 2) {
        double f = grid_floor(p->y / g->h);
        row = f < 0 ? 0 : f > g->ny - 1 ? (int32_t)g->ny - 1 : (int32_t)f;
    }
    out[0] = col;
    out[1] = row;
}

void grid_walk_init(const grid_idx *g, const vec2 *p, const vec2 *q, grid_walker *w)
{
    vec2 a = {p->x - g->xmin, p->y - g->ymin};
    vec2 b = {q->x - g->xmin, q->y - g->ymin};
    clip_segment_win(a.x, a.y, &b.x, &b.y, &g->win);
    clip_segment_win(b.x, b.y, &a.x, &a.y, &g->win);
    int32_t s[2], e[2];
    grid_cell_of(g, &a, s);
    grid_cell_of(g, &b, e);
    w->x = a.x;
    w->y = a.y;
    w->ex = b.x;
    w->ey = b.y;
    w->state = 0;
    w->npend = 0;
    if (s[0] == e[0]) {
        w->kind = 1;
        if (s[1] > e[1]) {
            int32_t t = s[1];
            s[1] = e[1];
            e[1] = t;
        }
    } else if (s[1] == e[1]) {
        w->kind = 2;
        if (s[0] > e[0]) {
            int32_t t = s[0];
            s[0] = e[0];
            e[0] = t;
        }
    } else {
        w->kind = 0;
    }
    w->col = s[0];
    w->row = s[1];
    w->ecol = e[0];
    w->erow = e[1];
}

int grid_walk_next(const grid_idx *g, grid_walker *w, int32_t out[2])
{
    if (w->state == 2)
        return -1;
    if (w->npend > 0) {
        w->npend--;
        out[0] = w->pend[w->npend][0];
        out[1] = w->pend[w->npend][1];
        return 0;
    }
    if (w->state == 0) {
        w->state = 1;
    } else if (w->kind == 1) {
        if (w->row >= w->erow) {
            w->state = 2;
            return -1;
        }
        w->row++;
    } else if (w->kind == 2) {
        if (w->col >= w->ecol) {
            w->state = 2;
            return -1;
        }
        w->col++;
    } else {
        if (w->col == w->ecol && w->row == w->erow) {
            w->state = 2;
            return -1;
        }
        clip_win cw = {w->col * g->w - GRID_MARGIN, (w->col + 1) * g->w + GRID_MARGIN,
                       w->row * g->h - GRID_MARGIN, (w->row + 1) * g->h + GRID_MARGIN};
        double x = w->ex, y = w->ey;
        int rc = clip_segment_win(w->x, w->y, &x, &y, &cw);
        if (rc <= 0) {
            w->state = 2;
            return -1;
        }
        vec2 c = {x, y};
        int32_t cell[2];
        grid_cell_of(g, &c, cell);
        /* A step that stays in its cell (clamped at the rectangle's edge)
        ** would repeat for ever. */
        if (cell[0] == w->col && cell[1] == w->row) {
            w->state = 2;
            return -1;
        }
        /* A step through a cell corner would skip the two cells beside it,
        ** and a segment crossing this one at the corner would share no cell
        ** with it: give those two cells first. */
        if (cell[0] != w->col && cell[1] != w->row) {
            out[0] = cell[0];
            out[1] = w->row;
            w->pend[1][0] = w->col;     /* given next */
            w->pend[1][1] = cell[1];
            w->pend[0][0] = cell[0];    /* then the cell reached */
            w->pend[0][1] = cell[1];
            w->npend = 2;
            w->x = x;
            w->y = y;
            w->col = cell[0];
            w->row = cell[1];
            return 0;
        }
        w->x = x;
        w->y = y;
        w->col = cell[0];
        w->row = cell[1];
    }
    out[0] = w->col;
    out[1] = w->row;
    return 0;
}

/* The cell holding v, clamped to 0 .. n - 1: a plain cast floors the
** values above 0 that are left. */
static inline int32_t grid_clamp_cell(double v, int32_t n)
{
    if (!(v > 0))
        return 0;
    return v >= n - 1 ? n - 1 : (int32_t)v;
}

void grid_sweep_init(const grid_idx *g, const vec2 *p, const vec2 *q, grid_sweep *s)
{
    grid_walk_init(g, p, q, &s->walk);
    s->strips = 0;
    if (s->walk.kind != 0)
        return;
    /* the walk's points leave a cell by its margin and are clamped into
    ** the rectangle from no farther: its cells lie within two margins of
    ** the clipped segment, rounding aside */
    const double ax = s->walk.x, ay = s->walk.y, bx = s->walk.ex, by = s->walk.ey;
    const double margin = 4 * GRID_MARGIN + 1e-12 * (std::fabs(ax) + std::fabs(ay) + std::fabs(bx) + std::fabs(by) + g->w + g->h);
    /* a segment wholly outside keeps its ends, which the walk clamps onto
    ** cells far from it: walked as before */
    const clip_win &r = g->win;
    for (double x : {ax, bx})
        if (!(x >= r.xmin - margin && x <= r.xmax + margin))
            return;
    for (double y : {ay, by})
        if (!(y >= r.ymin - margin && y <= r.ymax + margin))
            return;
    const bool cols = std::fabs(bx - ax) * g->h >= std::fabs(by - ay) * g->w;
    s->strips = cols ? 1 : 2;
    s->au = cols ? ax : ay;
    s->av = cols ? ay : ax;
    const double bu = cols ? bx : by, bv = cols ? by : bx;
    s->nu = (int32_t)(cols ? g->nx : g->ny);
    s->nv = (int32_t)(cols ? g->ny : g->nx);
    s->su = cols ? g->w : g->h;
    s->sv = cols ? g->h : g->w;
    /* the cells differ both ways, so bu != au */
    s->slope = (bv - s->av) / (bu - s->au);
    s->u0 = std::fmin(s->au, bu);
    s->u1 = std::fmax(s->au, bu);
    s->v0 = std::fmin(s->av, bv);
    s->v1 = std::fmax(s->av, bv);
    s->margin = margin;
    s->strip = grid_clamp_cell((s->u0 - s->margin) / s->su, s->nu);
    s->strip_end = grid_clamp_cell((s->u1 + s->margin) / s->su, s->nu);
    s->cell = 1;
    s->cell_end = 0;
}

int grid_sweep_next(const grid_idx *g, grid_sweep *s, int32_t out[2])
{
    if (s->strips == 0)
        return grid_walk_next(g, &s->walk, out);
    while (s->cell > s->cell_end) {
        if (s->strip > s->strip_end)
            return -1;
        const double m = s->margin;
        /* plain comparisons: the library's fmin and fmax are calls */
        const double us = std::max(s->u0, s->strip * s->su - m), ue = std::min(s->u1, (s->strip + 1) * s->su + m);
        const double vs = s->av + (us - s->au) * s->slope, ve = s->av + (ue - s->au) * s->slope;
        const double lo = std::max(s->v0, std::min(vs, ve)) - m, hi = std::min(s->v1, std::max(vs, ve)) + m;
        s->cell = grid_clamp_cell(lo / s->sv, s->nv);
        s->cell_end = grid_clamp_cell(hi / s->sv, s->nv);
        s->strip_at = s->strip++;
    }
    out[s->strips == 1 ? 0 : 1] = s->strip_at;
    out[s->strips == 1 ? 1 : 0] = s->cell++;
    return 0;
}

void *grid_add_seg(grid_idx *g, uint32_t id, const vec2 *p, const vec2 *q)
{
    grid_walker w;
    grid_walk_init(g, p, q, &w);
    const bool chained = g->mode == GRID_ENTRIES;
    void *first = nullptr, *prev = nullptr;
    /* one cell more; false, with what was entered taken back so that the
    ** id is all in or all out, when the store is full */
    auto enter = [&](int32_t col, int32_t row) {
        void *e = grid_cell_add(g, id, g->nx * (uint32_t)row + (uint32_t)col, chained ? prev : nullptr);
        if (!e) {
            if (chained && first)
                grid_entries_free(g, first);
            return false;
        }
        if (!first)
            first = e;
        prev = e;
        return true;
    };
    if (w.kind != 0 && chained) {
        /* within one column or row: the walk's cells in its order, read
        ** off the range */
        const int32_t n = w.kind == 1 ? w.erow - w.row : w.ecol - w.col;
        for (int32_t k = 0; k <= n; k++)
            if (!(w.kind == 1 ? enter(w.col, w.row + k) : enter(w.col + k, w.row)))
                return nullptr;
        return first;
    }
    for (int32_t cell[2]; grid_walk_next(g, &w, cell) == 0;)
        if (!enter(cell[0], cell[1]))
            return nullptr;
    return first;
}

int grid_add_tri(grid_idx *g, uint32_t id, const vec2 *a, const vec2 *b, const vec2 *c)
{
    if (g->mode != GRID_BLOCKS)
        return -1;
    grid_walker w[3];
    grid_walk_init(g, a, b, &w[0]);
    grid_walk_init(g, b, c, &w[1]);
    grid_walk_init(g, c, a, &w[2]);
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (auto &k : w) {
        int32_t r0 = k.row, r1 = k.erow;
        if (r0 < lo) lo = r0;
        if (r1 < lo) lo = r1;
        if (r0 > hi) hi = r0;
        if (r1 > hi) hi = r1;
    }
    for (int32_t r = lo; r <= hi; r++)
        g->spans[r] = {INT32_MAX, INT32_MIN};
    int32_t cell[2];
    for (auto &k : w)
        while (grid_walk_next(g, &k, cell) == 0) {
            grid_span *s = &g->spans[cell[1]];
            if (cell[0] < s->lo) s->lo = cell[0];
            if (cell[0] > s->hi) s->hi = cell[0];
        }
    for (int32_t r = lo; r <= hi; r++)
        for (int32_t col = g->spans[r].lo; col <= g->spans[r].hi; col++)
            if (!grid_cell_add(g, id, g->nx * (uint32_t)r + (uint32_t)col, nullptr))
                return -1;
    return 0;
}

/* ---- queries ---- */

void grid_mark_cell(grid_idx *g, uint32_t cell)
{
    grid_mark_cell_if(g, cell, [](uint32_t) { return true; });
}

/* The ids of the last query cleared by their words: a query costs the
** cells it crosses, not the whole id range. */
static void grid_seen_clear(grid_idx *g)
{
    for (uint32_t s = 0; s < g->seen_words.words; s++) {
        for (uint32_t bits = g->seen_words.bits[s]; bits; bits &= bits - 1)
            g->seen.bits[s * 32 + (uint32_t)__builtin_ctz(bits)] = 0;
        g->seen_words.bits[s] = 0;
    }
}

int grid_query_begin(grid_idx *g)
{
    uint64_t need = (uint64_t)g->max_id + 1;
    if (g->seen_alloc && g->seen.bits_alloc < need) {
        bset_free(&g->seen);
        bset_free(&g->seen_words);
        g->seen_alloc = 0;
    }
    if (!g->seen_alloc) {
        const uint32_t n = (uint32_t)(need + 32768 > 0xFFFFFFFFull ? 0xFFFFFFFFull : need + 32768);
        if (bset_alloc(&g->seen, n, BSET_PER_COMMAND) != 0)
            return -1;
        if (bset_alloc(&g->seen_words, g->seen.words, BSET_PER_COMMAND) != 0) {
            bset_free(&g->seen);
            return -1;
        }
        bset_clear(&g->seen);
        bset_clear(&g->seen_words);
        g->seen_alloc = 1;
    } else {
        grid_seen_clear(g);
    }
    g->seen.limit = (uint32_t)need;
    g->q_sum = -1;
    g->q_sum_rest = g->q_rest = 0;
    return 0;
}

int grid_query_seg(grid_idx *g, const vec2 *p, const vec2 *q)
{
    return grid_query_seg_if(g, p, q, [](uint32_t) { return true; });
}

/* The ids met in increasing order, read through the words that hold one. */
int grid_query_next(grid_idx *g)
{
    if (!g->seen_alloc)
        return -1;
    for (;;) {
        if (g->q_rest) {
            uint32_t id = g->q_word * 32 + (uint32_t)__builtin_ctz(g->q_rest);
            g->q_rest &= g->q_rest - 1;
            return id < g->seen.limit ? (int)id : -1;
        }
        if (g->q_sum_rest) {
            g->q_word = (uint32_t)g->q_sum * 32 + (uint32_t)__builtin_ctz(g->q_sum_rest);
            g->q_sum_rest &= g->q_sum_rest - 1;
            g->q_rest = g->seen.bits[g->q_word];
            continue;
        }
        if ((uint32_t)(g->q_sum + 1) >= g->seen_words.words)
            return -1;
        g->q_sum_rest = g->seen_words.bits[++g->q_sum];
    }
}

/* ---- removal (mode 2) ---- */

int grid_entries_free(grid_idx *g, void *first_entry)
{
    if (g->mode != GRID_ENTRIES)
        return -1;
    uint32_t ix = first_entry ? grid_index_of(g, first_entry) + 1 : 0;
    while (ix) {
        grid_entry *e = (grid_entry *)grid_store_at(g, ix - 1);
        uint32_t same = e->next_same;
        if (e->back & GRID_BACK_CELL) {
            grid_cell *c = &g->cells[e->back & ~GRID_BACK_CELL];
            c->first = e->next;
        } else {
            ((grid_entry *)grid_store_at(g, e->back - 1))->next = e->next;
        }
        if (e->next)
            ((grid_entry *)grid_store_at(g, e->next - 1))->back = e->back;
        e->next = g->free_list;
        e->back = 0;
        e->next_same = 0;
        g->free_list = ix;
        ix = same;
    }
    return 0;
}

/* The cells of a walk within one column or row: the fixed cell across it
** and the range along it, axis 1 rows, 2 columns, 0 a single cell (both).
** -1 for a walk that turns corners. */
struct grid_run {
    int     axis;
    int32_t fixed_col, fixed_row, lo, hi;
};

/* The run of the walk from cell s to cell e, as grid_walk_init sets it. */
static int grid_run_cells(const int32_t s[2], const int32_t e[2], grid_run *r)
{
    r->fixed_col = std::min(s[0], e[0]);
    r->fixed_row = std::min(s[1], e[1]);
    if (s[0] == e[0] && s[1] == e[1]) {
        r->axis = 0;
        r->lo = r->hi = 0;
    } else if (s[0] == e[0]) {
        r->axis = 1;
        r->lo = std::min(s[1], e[1]);
        r->hi = std::max(s[1], e[1]);
    } else if (s[1] == e[1]) {
        r->axis = 2;
        r->lo = std::min(s[0], e[0]);
        r->hi = std::max(s[0], e[0]);
    } else
        return -1;
    return 0;
}

static int grid_run_of(const grid_idx *g, const vec2 *p, const vec2 *q, grid_run *r)
{
    grid_walker w;
    grid_walk_init(g, p, q, &w);
    const int32_t s[2] = {w.col, w.row}, e[2] = {w.ecol, w.erow};
    return w.kind == 0 ? -1 : grid_run_cells(s, e, r);
}

/* The range along axis of a run lying in the cells of the run ab, or -1. */
static int grid_run_within(const grid_run &ab, const grid_run &r, int32_t *lo, int32_t *hi)
{
    const int axis = ab.axis;
    if (axis == 1 ? r.fixed_col != ab.fixed_col : r.fixed_row != ab.fixed_row)
        return -1;
    if (r.axis == 0) {
        *lo = *hi = axis == 1 ? r.fixed_row : r.fixed_col;
    } else {
        if (r.axis != axis)
            return -1;
        *lo = r.lo;
        *hi = r.hi;
    }
    return *lo >= ab.lo && *hi <= ab.hi ? 0 : -1;
}

/* Unlinks one entry from its cell's list and frees it. */
static void grid_entry_unlink(grid_idx *g, uint32_t ix)
{
    grid_entry *e = grid_entry_live(g, ix);
    if (e->back & GRID_BACK_CELL)
        g->cells[e->back & ~GRID_BACK_CELL].first = e->next;
    else
        grid_entry_live(g, e->back)->next = e->next;
    if (e->next)
        grid_entry_live(g, e->next)->back = e->back;
    e->next = g->free_list;
    e->back = 0;
    e->next_same = 0;
    g->free_list = ix;
}

int grid_seg_split(grid_idx *g, void **first, const vec2 *a, const vec2 *b, const vec2 *p, uint32_t id2,
                   void **first2)
{
    if (g->mode != GRID_ENTRIES || !*first)
        return -1;
    /* the three walks' cells: where no end needs clipping, the cells of
    ** the ends, as grid_walk_init finds them */
    grid_run ab, ap, pb;
    const vec2 sa = {a->x - g->xmin, a->y - g->ymin}, sb = {b->x - g->xmin, b->y - g->ymin},
               sp = {p->x - g->xmin, p->y - g->ymin};
    if ((clip_outcode(sa.x, sa.y, &g->win) | clip_outcode(sb.x, sb.y, &g->win) | clip_outcode(sp.x, sp.y, &g->win)) == 0) {
        int32_t ca[2], cb[2], cp[2];
        grid_cell_of(g, &sa, ca);
        grid_cell_of(g, &sb, cb);
        grid_cell_of(g, &sp, cp);
        if (grid_run_cells(ca, cb, &ab) != 0 || grid_run_cells(ca, cp, &ap) != 0 || grid_run_cells(cp, cb, &pb) != 0)
            return -1;
    } else if (grid_run_of(g, a, b, &ab) != 0 || grid_run_of(g, a, p, &ap) != 0 || grid_run_of(g, p, b, &pb) != 0)
        return -1;
    if (ab.axis == 0) {   /* one cell: a column's run of one */
        ab.axis = 1;
        ab.lo = ab.hi = ab.fixed_row;
    }
    int32_t l1, h1, l2, h2;
    if (grid_run_within(ab, ap, &l1, &h1) != 0 || grid_run_within(ab, pb, &l2, &h2) != 0)
        return -1;
    /* the chain holds the run's cells in walk order, lo to hi */
    const uint32_t n = (uint32_t)(ab.hi - ab.lo + 1);
    auto cell_at = [&](int32_t c) {
        return ab.axis == 1 ? g->nx * (uint32_t)c + (uint32_t)ab.fixed_col : g->nx * (uint32_t)ab.fixed_row + (uint32_t)c;
    };
    /* The split as cuts make it: one half from lo to the cell of p, the
    ** other from there to hi. The chain is cut there, the far part handed
    ** over and the shared cell entered for the second half. */
    const int first_low = l1 == ab.lo && h2 == ab.hi && l2 == h1 && h1 < ab.hi;
    const int second_low = l2 == ab.lo && h1 == ab.hi && l1 == h2 && h2 < ab.hi;
    if (first_low || second_low) {
        const int32_t m = first_low ? h1 : h2;   /* the shared cell */
        uint32_t at[2] = {0, 0};                 /* the chain's entries at m - 1 and m */
        uint32_t i = grid_index_of(g, *first) + 1;
        for (int32_t c = ab.lo; c < m; c++) {
            if (!i)
                return -1;
            at[0] = i;
            i = grid_entry_live(g, i)->next_same;
        }
        at[1] = i;
        uint32_t k = (uint32_t)(m - ab.lo);
        for (uint32_t j = i; j; j = grid_entry_live(g, j)->next_same)
            k++;
        if (!i || k != n)
            return -1;
        void *ne = grid_cell_add(g, id2, cell_at(m), nullptr);
        if (!ne)
            return -1;
        const uint32_t nix = grid_index_of(g, ne) + 1;
        if (first_low) {
            /* a keeps lo..m; the entries past m go to the second half */
            grid_entry *em = grid_entry_live(g, at[1]);
            grid_entry_live(g, nix)->next_same = em->next_same;
            for (uint32_t j = em->next_same; j; j = grid_entry_live(g, j)->next_same)
                grid_entry_live(g, j)->id = id2;
            em->next_same = 0;
            *first2 = ne;
        } else {
            /* the entries before m go to the second half, the shared one last */
            for (uint32_t j = grid_index_of(g, *first) + 1; j != at[1]; j = grid_entry_live(g, j)->next_same)
                grid_entry_live(g, j)->id = id2;
            grid_entry_live(g, nix)->next_same = 0;
            if (at[0]) {
                grid_entry_live(g, at[0])->next_same = nix;
                *first2 = *first;
            } else
                *first2 = ne;
            *first = grid_entry_live(g, at[1]);
        }
        if (id2 > g->max_id)
            g->max_id = id2;
        return 0;
    }
    uint32_t ix[256];
    if (n > 256)
        return -1;
    uint32_t k = 0;
    for (uint32_t i = grid_index_of(g, *first) + 1; i; i = grid_entry_live(g, i)->next_same) {
        if (k == n)
            return -1;
        ix[k++] = i;
    }
    if (k != n)
        return -1;
    /* the cells both halves hold take new entries for the second first,
    ** so that a full store changes nothing */
    uint32_t both[256];
    uint32_t nb = 0;
    for (int32_t c = std::max(l1, l2); c <= std::min(h1, h2); c++) {
        void *e = grid_cell_add(g, id2, cell_at(c), nullptr);
        if (!e) {
            for (uint32_t j = 0; j < nb; j++)
                grid_entry_unlink(g, both[j]);
            return -1;
        }
        both[nb++] = grid_index_of(g, e) + 1;
    }
    /* each old entry kept by the first half, handed to the second or
    ** freed; both chains rebuilt in walk order */
    uint32_t head1 = 0, tail1 = 0, head2 = 0, tail2 = 0, nbi = 0;
    auto link = [&](uint32_t &head, uint32_t &tail, uint32_t i) {
        grid_entry_live(g, i)->next_same = 0;
        if (tail)
            grid_entry_live(g, tail)->next_same = i;
        else
            head = i;
        tail = i;
    };
    for (uint32_t j = 0; j < n; j++) {
        int32_t c = ab.lo + (int32_t)j;
        int in1 = c >= l1 && c <= h1, in2 = c >= l2 && c <= h2;
        if (in1)
            link(head1, tail1, ix[j]);
        if (in1 && in2)
            link(head2, tail2, both[nbi++]);
        else if (in2) {
            grid_entry_live(g, ix[j])->id = id2;
            link(head2, tail2, ix[j]);
        } else if (!in1)
            grid_entry_unlink(g, ix[j]);
    }
    if (id2 > g->max_id)
        g->max_id = id2;
    *first = head1 ? grid_entry_live(g, head1) : nullptr;
    *first2 = head2 ? grid_entry_live(g, head2) : nullptr;
    return 0;
}

int64_t grid_entry_id(grid_idx *g, const void *entry)
{
    if (g->mode != GRID_ENTRIES)
        return -1;
    return ((const grid_entry *)entry)->id;
}
