/*
** bucket_loop.cpp -- profile loops of the spatial hash.
**
** Invariants:
** 1. A loop of n elements has n + 1 nodes; node k carries the element from
**    its point to node k+1's point and the last node only holds the end.
** 2. Every element not flagged BKN_NOT_ENTERED is in the cells of its
**    current geometry: whatever moves a point re-enters the elements that
**    start or end there, and whatever frees a node takes it out of its cells
**    first (a reset removes loops before it frees the cells, and the
**    nodes forget the cells that go with them). A held split leaves it to
**    its caller: the split node keeps its old cells and the new one has
**    none until bucket_node_reinsert enters each. A deferring grid's
**    elements wait in order until it is first asked or changed (invariant
**    5 of bucket.cpp), then all go in as they would have at once.
** 3. The children of a loop are its first child and the loops that follow
**    it in the list with BKL_SIBLING.
*/
#include <cmath>
#include <cstring>

#include "framework/cmd.h"
#include "framework/mem.h"
#include "kernel/bucket.h"
#include "kernel/bucket_int.h"

// A null expression is passed, so only the name "bucket" and the line tell one failure from
// another. Callers pass their own __LINE__ and then return or go on by themselves.
static void bucket_loop_assert(int line)
{
    assert_fail(nullptr, "bucket", line);
}

/* ---- nodes ---- */

void bucket_node_link(bucket_node *node, bucket_node *prev, bucket_node *next)
{
    // One neighbour is enough, and prev wins when both are given: the other side is read from the
    // list. With A and B linked, linking N with prev A puts it between them, whatever next was
    // passed.
    if (prev)
        next = prev->next;
    else if (next)
        prev = next->prev;
    node->prev = prev;
    node->next = next;
    if (prev)
        prev->next = node;
    if (next)
        next->prev = node;
}

// Makes a zeroed node and links it beside the neighbour given. It neither enters cells nor touches
// the loop's first and last, so a caller that adds a node at either end has to update those
// itself. Serials come from the same counter as the loops' serials.
static bucket_node *bucket_node_alloc(bucket_ctx *ctx, bucket_loop *loop, uint32_t flags,
                                      const vec3 *p, bucket_node *prev, bucket_node *next)
{
    bucket_node *n = (bucket_node *)bucket_mem_take(ctx, BKM_NODE, sizeof(bucket_node));
    if (!n)
        return nullptr;
    memset(n, 0, sizeof *n);
    n->flags = flags;
    n->serial = ctx->serial++;
    n->p = *p;
    n->loop = loop;
    if (prev || next)
        bucket_node_link(n, prev, next);
    return n;
}

bucket_node *bucket_node_new(bucket_ctx *ctx, bucket_loop *loop, uint32_t flags, const vec3 *p,
                             bucket_node *prev, bucket_node *next)
{
    return bucket_node_alloc(ctx, loop, flags, p, prev, next);
}

// The arc can be filled in after linking because the node is in no cell yet; the caller enters it
// once its geometry is complete.
bucket_node *bucket_arc_node_new(bucket_ctx *ctx, bucket_loop *loop, uint32_t flags,
                                 const vec3 *p, const arc_rec *arc, bucket_node *prev,
                                 bucket_node *next)
{
    bucket_node *n = bucket_node_alloc(ctx, loop, flags, p, prev, next);
    if (n)
        n->arc = *arc;
    return n;
}

bucket_node *bucket_tag_node_new(bucket_ctx *ctx, bucket_loop *loop, uint32_t flags,
                                 const vec3 *p, const uint32_t words[3], bucket_node *prev,
                                 bucket_node *next)
{
    bucket_node *n = bucket_node_alloc(ctx, loop, flags, p, prev, next);
    if (n)
        memcpy(n->tag, words, sizeof n->tag);
    return n;
}

// Gives back the reference records and the node, nothing more. Neighbours and the loop still point
// here, so the node is unlinked first or the whole loop goes with it.
void bucket_node_free(bucket_ctx *ctx, bucket_node *node)
{
    for (bucket_refs *r = node->refs; r;) {
        // The link is read before the record goes back to its pool, since it may not be read
        // afterwards.
        bucket_refs *nx = r->next;
        bucket_mem_give(ctx, BKM_REFS, r);
        r = nx;
    }
    bucket_mem_give(ctx, BKM_NODE, node);
}

/* Enters the node's element, from its point to the next node's point. */
void bucket_node_enter(bucket_ctx *ctx, bucket_node *node)
{
    // The end node has no next and so no element. The defer call stands last because it has an
    // effect: it puts the element to wait, which must not happen for one that is not to be
    // entered.
    if (!node->next || (node->flags & BKN_NOT_ENTERED) || bucket_node_defer(ctx, node))
        return;
    if (node->flags & BKN_ARC)
        bucket_insert_arc(ctx, node, &node->p, &node->next->p, 0);
    else
        bucket_insert_seg(ctx, node, &node->p, &node->next->p, 0);
}

// Called after a point or arc has changed. Leaving the old cells first keeps the element from
// being found both where it was and where it is now.
void bucket_node_reinsert(bucket_ctx *ctx, bucket_node *node)
{
    bucket_node_remove_cells(ctx, node);
    bucket_node_enter(ctx, node);
}

// Takes out one node and lets the element before it run on to the following node. For A, B, C, D
// without B, A's element ends at C.
void bucket_node_unlink(bucket_ctx *ctx, bucket_node *node, bucket_loop *loop)
{
    /* the waiting elements go in as they were given, before any moves */
    bucket_defer_cells(ctx, 0);
    bucket_node *prev = node->prev, *next = node->next;
    if (loop->first == node)
        loop->first = next;
    if (loop->last == node)
        loop->last = prev;
    if (prev)
        prev->next = next;
    if (next)
        next->prev = prev;
    // When only the end node follows, it is pulled back to the removed node's point, so the last
    // element is dropped instead of the one before being stretched. For A, B, C without B, the
    // loop ends at B's point.
    if (next && next == loop->last)
        next->p = node->p;
    bucket_node_remove_cells(ctx, node);
    bucket_node_free(ctx, node);
    /* The element before now ends elsewhere, or nowhere when it became the
    ** loop's end node: its cells must follow. */
    if (prev)
        bucket_node_reinsert(ctx, prev);
}

// Cuts the node's element at p: the node keeps the part before p and a new node behind it gets the
// rest. For an arc, t is the fraction of the sweep that stays with the node. Returns null, with
// the node unchanged, when no memory is left.
static bucket_node *bucket_node_split_cells(bucket_ctx *ctx, bucket_node *node, const vec3 *p, double t,
                                            bool enter)
{
    bucket_defer_cells(ctx, 0);
    // The second half inherits the kind of element and whether it may be entered, but these four
    // marks stay with the first half alone.
    uint32_t fl = node->flags & ~(BKN_MARK40 | BKN_MARKER | BKN_VISITED | BKN_MULTI);
    bucket_node *n = bucket_node_alloc(ctx, node->loop, fl, p, node, nullptr);
    if (!n)
        return nullptr;
    if (node->loop && node->loop->last == node)
        node->loop->last = n;
    // The old cells are left while the node still has its unsplit arc; both halves go in further
    // down, when their geometry is final.
    if (enter)
        bucket_node_remove_cells(ctx, node);
    if (node->flags & BKN_ARC) {
        // Only an arc needs t; a straight element is divided by p alone, since its halves are
        // given by the nodes' points.
        if (t < 0 || t > 1) {
            bucket_loop_assert(__LINE__);
            return n;
        }
        n->arc = node->arc;
        double sweep = node->arc.sweep;
        // The two sweeps add up to the old one: a sweep of 2 split at t = 0.25 leaves 0.5 here and
        // gives 1.5 to the new node.
        node->arc.sweep = sweep * t;
        n->arc.sweep = (1 - t) * sweep;
        vec3 d;
        v3_sub(&d, &node->arc.c, p);
        // The second half starts in the direction of the split point. If that point has no
        // direction from the centre, the start direction copied with the arc stays.
        if (v3_unit(&d))
            n->arc.s = d;
    }
    if (enter) {
        bucket_node_enter(ctx, node);
        bucket_node_enter(ctx, n);
    }
    return n;
}

bucket_node *bucket_node_split(bucket_ctx *ctx, bucket_node *node, const vec3 *p, double t)
{
    return bucket_node_split_cells(ctx, node, p, t, true);
}

// For a caller that must keep the cells as they are for a while. It owes a bucket_node_reinsert
// for the node and for the returned one.
bucket_node *bucket_node_split_held(bucket_ctx *ctx, bucket_node *node, const vec3 *p, double t)
{
    return bucket_node_split_cells(ctx, node, p, t, false);
}

bucket_node *bucket_split_at_cursor(bucket_ctx *ctx, bucket_cursor *cursor, const vec3 *p,
                                    double t)
{
    bucket_node *n = bucket_node_split(ctx, cursor->node, p, t);
    // The cursor stays on the first half, but its next node and length changed with the split, so
    // it is measured again. This is done even if the split returned null.
    bucket_elem_cursor(ctx, cursor, cursor->node);
    return n;
}

bucket_node *bucket_split_held_at_cursor(bucket_ctx *ctx, bucket_cursor *cursor, const vec3 *p, double t)
{
    bucket_node *n = bucket_node_split_held(ctx, cursor->node, p, t);
    bucket_elem_cursor(ctx, cursor, cursor->node);
    return n;
}

/* ---- cursors ---- */

bucket_node *bucket_elem_cursor(bucket_ctx *ctx, bucket_cursor *cursor, bucket_node *node)
{
    // The end node carries no element, so reaching it ends a walk. The cursor is emptied too,
    // which means that a further bucket_cursor_next starts again at the first node of ctx->cur.
    if (!node || !node->next) {
        memset(cursor, 0, sizeof *cursor);
        return nullptr;
    }
    cursor->node = node;
    cursor->next = node->next;
    bucket_elem_measure(node, &cursor->d, &cursor->len, &cursor->curv);
    // Only a straight element sets p and dir here; for an arc they keep what the cursor held
    // before. A direction too short to divide by its length is left unscaled.
    if (!(node->flags & BKN_ARC)) {
        cursor->p = node->p;
        cursor->dir = cursor->d;
        if (cursor->len > bucket_elem_zero(ctx))
            v3_scale(&cursor->dir, 1 / cursor->len);
    }
    /* no length at this grid's size: the zero length of a part of the
    ** unit's size, or the grid's point tolerance where that is finer */
    if (!(cursor->len > bucket_elem_zero(ctx)))
        bucket_loop_assert(__LINE__);
    // An element without length is reported above but still returned, so null means the end of the
    // loop and not a bad element.
    return node;
}

// An empty cursor stands for "before the first node". ctx->cur matters only for the first step;
// from then on the cursor follows the nodes' own links, so another walk may be begun meanwhile.
void bucket_cursor_begin(bucket_ctx *ctx, bucket_loop *loop, bucket_cursor *cursor)
{
    ctx->cur = loop;
    memset(cursor, 0, sizeof *cursor);
}

// Typical use is bucket_cursor_begin, then this until it returns null. For nodes A, B, C it yields
// A and B, the two that carry elements.
bucket_node *bucket_cursor_next(bucket_ctx *ctx, bucket_cursor *cursor)
{
    bucket_node *n = cursor->node ? cursor->node->next : ctx->cur ? ctx->cur->first : nullptr;
    return bucket_elem_cursor(ctx, cursor, n);
}

/* ---- building loops ---- */

bucket_loop *bucket_new_loop(bucket_ctx *ctx, uint32_t flags, uint32_t owner, uint32_t word,
                             double key, uint64_t value, bucket_loop *parent, bucket_loop *prev,
                             bucket_loop *next)
{
    // The loop goes into the one list of the context and, when it lies at an edge of the open
    // batch, widens that batch. Position is chosen by sorted key, then prev, then next, then the
    // end of the open batch.
    bucket_loop *L = (bucket_loop *)bucket_mem_take(ctx, BKM_LOOP, sizeof(bucket_loop));
    if (!L)
        return nullptr;
    memset(L, 0, sizeof *L);
    L->flags = flags;
    L->owner = owner;
    L->word = word;
    L->key = key;
    L->value = value;
    if (parent) {
        // The parent points only to its first child; later ones are told by the flag and by
        // standing behind it. The flag does not place the loop, so the position chosen below has
        // to keep the children together.
        if (!parent->child)
            parent->child = L;
        else
            L->flags |= BKL_SIBLING;
        // A child takes its parent's owner, whatever owner was passed.
        L->owner = parent->owner;
        L->parent = parent;
    }
    // Sorting covers the open batch only and overrides a given prev or next. With keys 9, 5, 5, 2
    // a new 5 passes 9 and both fives and goes in before 2.
    if ((flags & BKL_SORTED) && ctx->open_first) {
        /* Descending keys; equal keys keep their order of arrival. */
        bucket_loop *at = ctx->open_first;
        while (at && !(at->key < key)) {
            // The search stops at the batch's last loop, as the list may go on with loops that are
            // not part of it.
            if (at == ctx->open_last) {
                at = nullptr;
                break;
            }
            at = at->next;
        }
        if (at) {
            next = at;
            prev = at->prev;
        } else {
            prev = ctx->open_last;
            next = prev->next;
        }
    } else if (prev) {
        next = prev->next;
    } else if (next) {
        prev = next->prev;
    } else {
        // With no place given, the loop goes behind the open batch, or to the end of the list when
        // no batch is open.
        prev = ctx->open_last ? ctx->open_last : ctx->last;
        next = prev ? prev->next : nullptr;
    }
    L->serial = ctx->serial++;
    L->prev = prev;
    L->next = next;
    if (prev)
        prev->next = L;
    else
        ctx->first = L;
    if (next)
        next->prev = L;
    else
        ctx->last = L;
    if (!ctx->open_first) {
        ctx->open_first = ctx->open_last = L;
    } else {
        // A loop put directly before or behind the batch joins it and becomes its new first or
        // last; one placed inside leaves both ends as they are.
        if (next == ctx->open_first)
            ctx->open_first = L;
        if (prev == ctx->open_last)
            ctx->open_last = L;
    }
    // From here on the calls that add points and arcs build this loop.
    ctx->open_cur = L;
    return L;
}

bucket_loop *bucket_begin_loop(bucket_ctx *ctx, uint32_t flags, uint32_t word, double key,
                               uint64_t value, bucket_loop *parent, bucket_loop *prev,
                               bucket_loop *next)
{
    return bucket_new_loop(ctx, flags, 0, word, key, value, parent, prev, next);
}

// Compares the first and last point in x and y only, so a loop that ends at another height still
// counts as closed. A gap of 0.003 by 0.004 with a tolerance of 0.01 gives 0.000025 < 0.0001,
// closed; a gap equal to the tolerance is open.
void bucket_loop_mark_closed(bucket_ctx *ctx)
{
    bucket_loop *L = ctx->open_cur;
    if (!L || !L->first)
        return;
    double dx = L->first->p.x - L->last->p.x, dy = L->first->p.y - L->last->p.y;
    if (dx * dx + dy * dy < ctx->close_tol * ctx->close_tol)
        L->flags |= BKL_CLOSED;
    else
        L->flags &= ~BKL_CLOSED;
}

void bucket_set_close(bucket_ctx *ctx, double d) { ctx->close_tol = d; }

// The loops stay in the list; only the marks of the batch move from open to taken. The next new
// loop begins a fresh batch, and until then adding points does nothing because no loop is current.
void bucket_take_loops(bucket_ctx *ctx)
{
    ctx->taken_first = ctx->taken_cursor = ctx->open_first;
    ctx->taken_last = ctx->open_last;
    ctx->open_first = ctx->open_cur = ctx->open_last = nullptr;
}

// The end node slides along: a new node takes over its old point and goes in before it. Adding A,
// B, C gives N(A), then n1(A) N(B), then n1(A) n2(B) N(C). The returned node starts the new
// element; null means no open loop, no memory, or a point within the tolerance.
bucket_node *bucket_add_point(bucket_ctx *ctx, const vec3 *p, uint32_t flags)
{
    bucket_loop *L = ctx->open_cur;
    if (!L)
        return nullptr;
    if (!L->first) {
        // The first point makes a node without an element, so the given flags are not used for it.
        bucket_node *n = bucket_node_alloc(ctx, L, 0, p, nullptr, nullptr);
        L->first = L->last = n;
        return n;
    }
    bucket_node *N = L->last;
    // The end does not move for a dropped point, so small steps add up. With a tolerance of 0.01,
    // points at 0, 0.006 and 0.012 lose the second and keep the third.
    if (v3_dist(&N->p, p) <= ctx->tol)
        return nullptr;
    bucket_node *n = bucket_node_alloc(ctx, L, flags | BKN_SEGMENT | (L->flags & BKN_FROM_LOOP),
                                       &N->p, nullptr, N);
    if (!n)
        return nullptr;
    if (!n->prev)
        L->first = n;
    // The end moves only after its old point was copied into the new node, and before the element
    // is entered, since the element's far end is read from here.
    N->p = *p;
    bucket_node_enter(ctx, n);
    return n;
}

bucket_node *bucket_add_arc(bucket_ctx *ctx, const arc_rec *arc, const vec3 *start,
                            const vec3 *end, uint32_t flags)
{
    // Opens an empty loop at the arc's start, or bridges a gap wider than the tolerance with a
    // straight element.
    bucket_add_point(ctx, start, flags);
    bucket_loop *L = ctx->open_cur;
    if (!L || !L->last)
        return nullptr;
    // An arc no longer than the tolerance becomes a straight step to its end. The product is
    // signed, so only a positive sweep is kept as an arc.
    if (!(arc->r * arc->sweep > ctx->tol))
        return bucket_add_point(ctx, end, flags);
    bucket_node *N = L->last;
    bucket_node *n = bucket_node_alloc(ctx, L, flags | BKN_ARC | (L->flags & BKN_FROM_LOOP),
                                       start, nullptr, N);
    if (!n)
        return nullptr;
    n->arc = *arc;
    if (!n->prev)
        L->first = n;
    N->p = *end;
    bucket_node_enter(ctx, n);
    return n;
}

// Unlike bucket_add_point, this leaves the old end where it is and appends a new end node, so the
// three words stay with the very point they came with. Here the first node does keep its flags.
bucket_node *bucket_add_tagged(bucket_ctx *ctx, const vec3 *p, uint32_t flags, uint32_t a,
                               uint32_t b, uint32_t c)
{
    bucket_loop *L = ctx->open_cur;
    if (!L)
        return nullptr;
    uint32_t w[3] = {a, b, c};
    if (!L->first) {
        bucket_node *n = bucket_tag_node_new(ctx, L, flags, p, w, nullptr, nullptr);
        L->first = L->last = n;
        return n;
    }
    bucket_node *N = L->last;
    if (!(v3_dist(&N->p, p) > ctx->tol))
        return nullptr;
    bucket_node *n = bucket_tag_node_new(ctx, L, flags, p, w, N, nullptr);
    if (!n)
        return nullptr;
    L->last = n;
    /* N records its cells, so that it can be taken out when freed. */
    if (!(N->flags & BKN_NOT_ENTERED))
        bucket_insert_seg(ctx, N, &N->p, p, 0);
    return n;
}

// If the new start comes within the tolerance of the second node, the first element would have no
// length, and its node is removed instead of moved.
void bucket_move_start(bucket_ctx *ctx, const vec3 *p, const arc_rec *arc)
{
    bucket_defer_cells(ctx, 0);
    bucket_loop *L = ctx->open_cur;
    if (!L || !L->first)
        return;
    bucket_node *F = L->first;
    if (F->next && v3_dist(p, &F->next->p) > ctx->tol) {
        F->p = *p;
        // The arc replaces the stored one only if the first element is an arc already; a straight
        // element ignores it.
        if (arc && (F->flags & BKN_ARC))
            F->arc = *arc;
        bucket_node_reinsert(ctx, F);
    } else {
        bucket_node_unlink(ctx, F, L);
    }
}

/* ---- loops as a whole ---- */

void bucket_loop_free(bucket_ctx *ctx, bucket_loop *loop)
{
    for (bucket_node *n = loop->first; n;) {
        bucket_node *nx = n->next;
        bucket_node_free(ctx, n);
        n = nx;
    }
    bucket_mem_give(ctx, BKM_LOOP, loop);
}

// Empties the loop but leaves its record in the list, where it can take points again as the
// current loop.
void bucket_loop_clear(bucket_ctx *ctx, bucket_loop *loop)
{
    for (bucket_node *n = loop->first; n;) {
        bucket_node *nx = n->next;
        bucket_node_remove_cells(ctx, n);
        bucket_node_free(ctx, n);
        n = nx;
    }
    loop->first = loop->last = nullptr;
}

// Removes one childless loop from the list, its parent and the marks in the context. A loop with
// children is refused, as they would be left pointing to a freed parent; bucket_loop_tree_delete
// takes them first.
void bucket_loop_delete(bucket_ctx *ctx, bucket_loop *L)
{
    if (L->child) {
        bucket_loop_assert(__LINE__);
        return;
    }
    if (L->parent && L->parent->child == L) {
        bucket_loop *sib = L->next && (L->next->flags & BKL_SIBLING) ? L->next : nullptr;
        // The next sibling becomes the first child, and a first child does not carry the flag.
        if (sib)
            sib->flags &= ~BKL_SIBLING;
        L->parent->child = sib;
    }
    if (L->prev)
        L->prev->next = L->next;
    if (L->next)
        L->next->prev = L->prev;
    // These pointers of the context may name the loop. The ends of the list and of both batches
    // step to a neighbour; the three current ones become null, so no walk or addition goes on in
    // freed memory.
    bucket_loop **firsts[] = {&ctx->first, &ctx->open_first, &ctx->taken_first};
    bucket_loop **lasts[] = {&ctx->last, &ctx->open_last, &ctx->taken_last};
    bucket_loop **curs[] = {&ctx->cur, &ctx->open_cur, &ctx->taken_cursor};
    for (auto f : firsts)
        if (*f == L)
            *f = L->next;
    for (auto l : lasts)
        if (*l == L)
            *l = L->prev;
    for (auto c : curs)
        if (*c == L)
            *c = nullptr;
    /* A batch whose only loop went is empty. */
    if (!ctx->open_first || !ctx->open_last)
        ctx->open_first = ctx->open_last = nullptr;
    if (!ctx->taken_first || !ctx->taken_last)
        ctx->taken_first = ctx->taken_last = nullptr;
    bucket_loop_clear(ctx, L);
    bucket_loop_free(ctx, L);
}

// Deletes from the leaves upwards, because bucket_loop_delete refuses a loop with children. With
// and_following it goes on through the loops behind L, but only from a loop without a parent.
void bucket_loop_tree_delete(bucket_ctx *ctx, bucket_loop *L, int and_following)
{
    bucket_loop *cur = L;
    while (cur) {
        while (cur->child)
            cur = cur->child;
        bucket_loop *parent = cur->parent;
        if (cur == L) {
            // Read only now, when the children are gone: they may have stood right behind L, and
            // an earlier reading could name a freed loop.
            bucket_loop *after = L->next;
            int top = L->parent == nullptr;
            bucket_loop_delete(ctx, L);
            if (!and_following || !top)
                return;
            L = cur = after;
            continue;
        }
        bucket_loop_delete(ctx, cur);
        // Deleting a first child moves its sibling up, so parent->child is the next one to go. For
        // L with children a and b the order is a, b, L.
        cur = parent && parent->child ? parent->child : parent;
    }
}

// Rebuilds the loop through the adding calls, so elements within this grid's tolerance are merged
// and the copy may have fewer nodes. Marks on single nodes are not carried over.
bucket_loop *bucket_loop_copy(bucket_loop *src, bucket_ctx *ctx)
{
    if (src->flags & BKL_COPY_PARENT)
        src = src->parent;
    if (!src || !src->first)
        return nullptr;
    uint32_t fl = (src->flags & ~BKL_NOCOPY) | BKL_COPY;
    // Without the sorting flag the copy goes to the end of the open batch instead of to its key's
    // place; the flag is put back afterwards. The sibling flag is dropped, as the copy has no
    // parent.
    bucket_loop *L = bucket_new_loop(ctx, fl & ~BKL_SORTED, src->owner, src->word, src->key,
                                     src->value, nullptr, nullptr, nullptr);
    if (!L)
        return nullptr;
    L->flags = fl & ~(BKL_SIBLING);
    bucket_add_point(ctx, &src->first->p, 0);
    for (bucket_node *n = src->first; n && n->next; n = n->next) {
        if (n->flags & BKN_ARC)
            bucket_add_arc(ctx, &n->arc, &n->p, &n->next->p, 0);
        else
            bucket_add_point(ctx, &n->next->p, 0);
    }
    return L;
}

// The first marked node decides: 2 if it also has BKN_MARK40 and carries the last element,
// otherwise 1; 0 without a marked node. The loop also becomes ctx->cur, where a new walk starts.
int bucket_loop_classify(bucket_ctx *ctx, bucket_loop *loop)
{
    ctx->cur = loop;
    for (bucket_node *n = loop->first; n && n->next; n = n->next)
        if (n->flags & BKN_MARKER)
            return (n->flags & BKN_MARK40) && n->next == loop->last ? 2 : 1;
    return 0;
}

bucket_loop *bucket_loop_island(bucket_loop *loop)
{
    return loop->next && (loop->next->flags & BKL_SIBLING) ? loop->next : nullptr;
}
