/*
** bucket.h -- the spatial hash of 2-D profiles.
** Loops of segments and arcs in the XY plane are kept as nodes entered into
** a uniform grid of hashed cells, so that the offset clean-up asks which
** elements lie near a segment, a node, a circle or a cell without testing
** every element. A node lists its cells so that it can be taken out again.
** bucket.cpp owns cells and queries, bucket_loop.cpp the loops and nodes.
*/
#pragma once
#include <cstdint>

#include "kernel/arcline.h"
#include "kernel/vec.h"

constexpr uint32_t BUCKET_SLOTS = 509;
constexpr int BUCKET_CELL_ENTRIES = 16;
constexpr int BUCKET_REFS = 8;
constexpr double BUCKET_ONE_CELL = 3.4028234663852886e38;   /* FLT_MAX: one cell along the axis */

enum BUCKET_NODE_FLAG : uint32_t {
    BKN_SEGMENT = 2,
    BKN_ARC = 4,
    BKN_MARK40 = 0x40,
    BKN_VISITED = 0x80,
    BKN_MULTI = 0x100,
    BKN_MARKER = 0x10000,
    BKN_NOT_ENTERED = 0x80000,
    BKN_QUERY = 0x200000,
    BKN_FROM_LOOP = 0x3e0001,   /* bits handed down from the loop */
};

enum BUCKET_LOOP_FLAG : uint32_t {
    BKL_SIBLING = 0x40,
    BKL_CLOSED = 0x100,
    BKL_SORTED = 0x800,
    BKL_COPY = 0x4000,
    BKL_NOCOPY = 0x80000,
    BKL_COPY_PARENT = 0x100000,
};

/* Entering flags. */
enum BUCKET_IN : int { BKI_EXISTING = 1, BKI_NO_REFS = 2, BKI_CHORDS = 4 };

struct bucket_node;
struct bucket_loop;
struct bucket_axes;
struct bucket_due;

struct bucket_ovf {
    bucket_node *e[BUCKET_CELL_ENTRIES];
    bucket_ovf  *next;
};

struct bucket_cell {
    bucket_cell *next;          /* next cell of the same table chain */
    int32_t      ix, iy;
    bucket_node *e[BUCKET_CELL_ENTRIES];
    bucket_ovf  *ovf;
    uint32_t     q_mark;        /* the last query that referred to the cell */
    uint32_t     full_to;       /* the entries before this place (the cell's own, then the
                                   overflow blocks') are all taken */
};

struct bucket_refs {
    bucket_cell *c[BUCKET_REFS];
    bucket_refs *next;
    bucket_refs *fill;          /* in a node's first block: the block with the next free slot */
    int32_t      fill_i;        /* and that slot */
};

struct bucket_node {
    uint32_t     flags;         /* BUCKET_NODE_FLAG */
    uint32_t     serial;
    uint64_t     q_seen;        /* the query pass that last returned the node (invariant 3 of bucket.cpp) */
    vec3         p;             /* where the element starts; the end of a loop's last node */
    bucket_loop *loop;
    bucket_node *prev, *next;
    bucket_refs *refs;
    union {
        arc_rec  arc;           /* arc nodes */
        uint32_t tag[3];        /* tagged nodes: the caller's words */
    };
};

struct bucket_loop {
    uint32_t     flags;         /* BUCKET_LOOP_FLAG */
    uint32_t     serial;
    uint32_t     owner;
    uint32_t     word;
    double       key;
    uint64_t     value;
    bucket_node *first, *last;
    bucket_loop *next, *prev;
    bucket_loop *parent, *child;
};

/* Storage of a grid's records, kept over resets: a reset empties the
** chunks at once instead of freeing every record. */
struct bucket_chunk {
    bucket_chunk *next;
    uint32_t      size, used;   /* bytes after the header */
};
static_assert(sizeof(bucket_chunk) == 16);
enum BUCKET_MEM : uint32_t { BKM_NODE, BKM_LOOP, BKM_CELL, BKM_OVF, BKM_REFS, BKM_KINDS };

struct bucket_ctx {
    bucket_loop *first;         /* the whole list */
    uint32_t     caller_word;
    bucket_loop *cur;
    bucket_loop *last;
    bucket_loop *taken_first, *taken_cursor, *taken_last;
    bucket_loop *open_first, *open_cur, *open_last;
    uint32_t     serial;
    uint32_t     q_serial;      /* numbers the query nodes made */
    bucket_cell **tab;          /* the cells, chained by a hash of (ix, iy) */
    uint32_t     tab_mask;      /* table size - 1, a power of two */
    uint32_t     n_cells;
    bucket_cell *c_last;        /* the cell found last */
    double       cw, ch;        /* cell size */
    double       tol;           /* points closer than this are one */
    double       close_tol;     /* a loop whose ends are nearer than this is closed */
    int32_t      ixmin, ixmax;
    double       box[4];        /* xmin, xmax, ymin, ymax */
    /* the query */
    bucket_node *qnode;
    bucket_refs *q_blk;
    int          q_idx;
    int          q_state;       /* 0 not started, 1 running, 2 done */
    bucket_node **q_ents;
    bucket_ovf  *q_ovf;
    int          q_ei;
    uint64_t     q_pass;        /* this pass's number for q_seen */
    bucket_axes *axes;          /* the existing cells by column and by row, for long queries */
    bucket_chunk *chunks, *chunk_at;    /* the storage and the chunk being filled */
    void         *spare[BKM_KINDS];     /* records given back one by one, by kind */
    bucket_due   *due;          /* deferring: the elements waiting for their cells */
};

/* The element cursor. */
struct bucket_cursor {
    bucket_node *node;
    bucket_node *next;
    vec3         p;             /* segment: start and vector to the next point */
    vec3         d;
    vec3         dir;           /* unit direction of a segment */
    double       len;
    double       curv;          /* 0 segment, 1/r arc, negative when the normal points down */
};

/* A record of the grid's storage (not zeroed), and one given back. */
void       *bucket_mem_take(bucket_ctx *ctx, uint32_t kind, uint32_t size);
void        bucket_mem_give(bucket_ctx *ctx, uint32_t kind, void *p);

/* Cells and queries. */
bucket_ctx *bucket_create(double tol);
/* With on set, the elements of the loops built from now on wait for their
** cells until the grid is first asked or changed, then go in together in
** the order they came, as they would have gone in at once: a grid loaded
** whole and often never looked up by place (the clean-up's check grid,
** which the gouge test mostly answers from its nodes) makes no cells.
** With on clear, the waiting ones go in now and deferring ends. */
void        bucket_defer_cells(bucket_ctx *ctx, int on);
void        bucket_reset(bucket_ctx *ctx);
int         bucket_free(bucket_ctx *ctx);
void        bucket_set_cell(bucket_ctx *ctx, double width, double height);
void        bucket_set_serial(bucket_ctx *ctx, uint32_t n);
void        bucket_get_box(bucket_ctx *ctx, double *xmin, double *xmax, double *ymin,
                           double *ymax);
void        box3_reset(vec3 *min, vec3 *max);
void        box3_add_pt(const vec3 *p, vec3 *min, vec3 *max);
int32_t     bucket_cell_coord(double c, double s);
void        bucket_cell_of(const bucket_ctx *ctx, int32_t key_out[2], const vec3 *p);
uint32_t    bucket_hash(int32_t ix, int32_t iy);
bucket_cell *bucket_cell_find(bucket_ctx *ctx, int32_t ix, int32_t iy, int create);
int         bucket_insert_pt(bucket_ctx *ctx, bucket_node *node, const vec3 *p, int flags);
int         bucket_insert_seg(bucket_ctx *ctx, bucket_node *node, const vec3 *p, const vec3 *q,
                              int flags);
int         bucket_insert_arc(bucket_ctx *ctx, bucket_node *node, const vec3 *start,
                              const vec3 *end, int flags);
int         bucket_cell_add(bucket_ctx *ctx, bucket_node *node, const int32_t key[2], int flags);
void        bucket_node_remove_cells(bucket_ctx *ctx, bucket_node *node);
int         bucket_query_node(bucket_ctx *ctx, bucket_node *node);
int         bucket_query_circle(bucket_ctx *ctx, const vec3 *centre, double radius, int flags);
int         bucket_query_cell(bucket_ctx *ctx, int32_t ix, int32_t iy);
bucket_node *bucket_iter_next_any(bucket_ctx *ctx, uint32_t mark);
bucket_node *bucket_iter_next(bucket_ctx *ctx);
/* The next nodes of the query, up to cap of them, in the order
** bucket_iter_next_any gives them; 0 when none is left. */
int         bucket_iter_take(bucket_ctx *ctx, uint32_t mark, bucket_node **out, int cap);
bucket_node *bucket_iter_next_at(bucket_ctx *ctx, bucket_cursor *cursor);
void        bucket_iter_rewind(bucket_ctx *ctx);
void        bucket_query_end(bucket_ctx *ctx);

/* Loops. */
bucket_loop *bucket_begin_loop(bucket_ctx *ctx, uint32_t flags, uint32_t word, double key,
                               uint64_t value, bucket_loop *parent, bucket_loop *prev,
                               bucket_loop *next);
bucket_loop *bucket_new_loop(bucket_ctx *ctx, uint32_t flags, uint32_t owner, uint32_t word,
                             double key, uint64_t value, bucket_loop *parent, bucket_loop *prev,
                             bucket_loop *next);
void         bucket_loop_mark_closed(bucket_ctx *ctx);
void         bucket_set_close(bucket_ctx *ctx, double d);
void         bucket_take_loops(bucket_ctx *ctx);
void         bucket_loop_clear(bucket_ctx *ctx, bucket_loop *loop);
void         bucket_loop_delete(bucket_ctx *ctx, bucket_loop *loop);
void         bucket_loop_tree_delete(bucket_ctx *ctx, bucket_loop *loop, int and_following);
void         bucket_loop_free(bucket_ctx *ctx, bucket_loop *loop);
bucket_loop *bucket_loop_copy(bucket_loop *src, bucket_ctx *ctx);
int          bucket_loop_classify(bucket_ctx *ctx, bucket_loop *loop);
bucket_loop *bucket_loop_island(bucket_loop *loop);

bucket_node *bucket_add_point(bucket_ctx *ctx, const vec3 *p, uint32_t flags);
bucket_node *bucket_add_arc(bucket_ctx *ctx, const arc_rec *arc, const vec3 *start,
                            const vec3 *end, uint32_t flags);
bucket_node *bucket_add_tagged(bucket_ctx *ctx, const vec3 *p, uint32_t flags, uint32_t a,
                               uint32_t b, uint32_t c);
void         bucket_move_start(bucket_ctx *ctx, const vec3 *p, const arc_rec *arc);

void         bucket_node_unlink(bucket_ctx *ctx, bucket_node *node, bucket_loop *loop);
void         bucket_node_free(bucket_ctx *ctx, bucket_node *node);
bucket_node *bucket_node_split(bucket_ctx *ctx, bucket_node *node, const vec3 *p, double t);
bucket_node *bucket_split_at_cursor(bucket_ctx *ctx, bucket_cursor *cursor, const vec3 *p,
                                    double t);
/* The splits without the cells: the node keeps the cells of its whole old
** element and the new one has none, so a caller splitting many times
** while asking no query enters each piece once (bucket_node_reinsert). */
bucket_node *bucket_node_split_held(bucket_ctx *ctx, bucket_node *node, const vec3 *p, double t);
bucket_node *bucket_split_held_at_cursor(bucket_ctx *ctx, bucket_cursor *cursor, const vec3 *p, double t);
void         bucket_node_reinsert(bucket_ctx *ctx, bucket_node *node);
bucket_node *bucket_node_new(bucket_ctx *ctx, bucket_loop *loop, uint32_t flags, const vec3 *p,
                             bucket_node *prev, bucket_node *next);
bucket_node *bucket_arc_node_new(bucket_ctx *ctx, bucket_loop *loop, uint32_t flags,
                                 const vec3 *p, const arc_rec *arc, bucket_node *prev,
                                 bucket_node *next);
bucket_node *bucket_tag_node_new(bucket_ctx *ctx, bucket_loop *loop, uint32_t flags,
                                 const vec3 *p, const uint32_t words[3], bucket_node *prev,
                                 bucket_node *next);
void         bucket_node_link(bucket_node *node, bucket_node *prev, bucket_node *next);

bucket_node *bucket_elem_cursor(bucket_ctx *ctx, bucket_cursor *cursor, bucket_node *node);
/* A node's element as its cursor measures it: the length and the curvature
** (0 for a segment, 1/r for an arc, negative when its normal points down),
** with a segment's vector to its end in *d; inline for the searches that
** want no more of a cursor. */
inline void bucket_elem_measure(const bucket_node *node, vec3 *d, double *len, double *curv)
{
    if (node->flags & BKN_ARC) {
        *len = node->arc.r * node->arc.sweep;
        *curv = 1 / node->arc.r;
        if (node->arc.n.z < 0)
            *curv = -*curv;
    } else {
        v3_sub(d, &node->p, &node->next->p);
        *len = v3_len(d);
        *curv = 0;
    }
}
/* The length up to which an element has no direction in the grid. */
inline double bucket_elem_zero(const bucket_ctx *ctx) { return ctx->tol < 1e-8 ? ctx->tol : 1e-8; }
void         bucket_cursor_begin(bucket_ctx *ctx, bucket_loop *loop, bucket_cursor *cursor);
bucket_node *bucket_cursor_next(bucket_ctx *ctx, bucket_cursor *cursor);
/* Draws a loop's elements as temporary lines and arcs in tool-plane coordinates. */
void         bucket_loop_draw(const bucket_loop *loop);
