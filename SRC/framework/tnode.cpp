/*
** tnode.cpp -- the forest of data nodes.
**
** Invariants:
**  1. Siblings form a null-terminated doubly linked list; a parent's child
**     pointer (or the forest's first root) is the head of its list.
**  2. depth is 1 for a root and the parent's depth + 1 below it.
**  3. A node and its data are one block of the long-lived pool.
*/
#include "framework/tnode.h"

#include <cstring>

#include "framework/mem.h"
#include "framework/stack.h"
#include "kernel/nn.h"

// Keeps trees of variable-size records and edits them by relinking. Callers hold data pointers;
// the functions step back to the header in front of the data, change the links and return data
// pointers again. A new node has no place until one of the add, push or insert functions sets its
// parent, siblings and depth. The forest's first root is held outside the nodes, so code that
// removes or reorders roots must update it separately. Walks, searches and the nearest-neighbour
// ordering of siblings all run over these same links.
tnode_forest *tnode_forest_new(uint32_t user)
{
    auto *f = static_cast<tnode_forest *>(emalloc_keep(sizeof(tnode_forest)));
    if (!f)
        return nullptr;
    f->first = nullptr;
    f->user = user;
    return f;
}

void tnode_forest_clear(tnode_forest *f)
{
    if (!f)
        return;
    while (tnode *r = f->first) {
        // The forest moves on to the next root before this one is freed, because unlinking a node
        // never touches the forest's own pointer.
        f->first = r->next;
        tnode_free_subtree(r);
    }
}

void tnode_forest_free(tnode_forest *f)
{
    if (!f)
        return;
    tnode_forest_clear(f);
    efree_keep(f);
}

int tnode_forest_nonempty(const tnode_forest *f) { return f && f->first ? 1 : 0; }

void *tnode_new(const void *data, uint32_t size)
{
    auto *n = static_cast<tnode *>(emalloc_keep(static_cast<uint32_t>(sizeof(tnode)) + size));
    if (!n)
        return nullptr;
    // Only the header is cleared. Without source data the payload stays uninitialised, and the
    // depth is 0 until the node is linked in.
    std::memset(n, 0, sizeof *n);
    n->size = size;
    if (data && size)
        std::memcpy(tnode_data(n), data, size);
    return tnode_data(n);
}

/* Adds d to the depth of n and of every node below it. */
static void tnode_shift_depth(tnode *n, int32_t d)
{
    n->depth = static_cast<uint32_t>(static_cast<int32_t>(n->depth) + d);
    for (tnode *c = n->child; c; c = c->next)
        tnode_shift_depth(c, d);
}

void *tnode_add_child(tnode_forest *f, void *parent, const void *data, uint32_t size)
{
    if (!parent)
        return tnode_push_root(f, data, size);
    tnode *p = tnode_of(parent);
    void *d = tnode_new(data, size);
    if (!d)
        return nullptr;
    tnode *n = tnode_of(d);
    n->parent = p;
    n->depth = p->depth + 1;
    // The new child goes to the head of the list, so children added as A, B, C are visited as C,
    // B, A.
    n->next = p->child;
    if (p->child)
        p->child->prev = n;
    p->child = n;
    return d;
}

// The new node becomes the parent of all present roots, not their sibling. With roots A and B,
// pushing N leaves N as the only root with children A and B, and everything below moves one level
// down, which costs a walk over the whole forest.
void *tnode_push_root(tnode_forest *f, const void *data, uint32_t size)
{
    if (!f)
        return nullptr;
    void *d = tnode_new(data, size);
    if (!d)
        return nullptr;
    tnode *n = tnode_of(d);
    n->depth = 1;
    n->child = f->first;
    for (tnode *r = f->first; r; r = r->next) {
        r->parent = n;
        tnode_shift_depth(r, 1);
    }
    f->first = n;
    return d;
}

void *tnode_insert_before(tnode_forest *f, void *node, const void *data, uint32_t size)
{
    if (!node)
        return nullptr;
    tnode *at = tnode_of(node);
    void *d = tnode_new(data, size);
    if (!d)
        return nullptr;
    tnode *n = tnode_of(d);
    n->parent = at->parent;
    n->depth = at->depth;
    n->next = at;
    n->prev = at->prev;
    // When the target was the head of its list, the pointer to that head must move to the new
    // node: in the parent, or in the forest for a root. Callers therefore have to pass f when
    // inserting before the first root.
    if (at->prev)
        at->prev->next = n;
    else if (at->parent)
        at->parent->child = n;
    else if (f)
        f->first = n;
    at->prev = n;
    return d;
}

// Needs no forest, because inserting behind a node never changes the head of its list.
void *tnode_insert_after(void *node, const void *data, uint32_t size)
{
    if (!node)
        return nullptr;
    tnode *at = tnode_of(node);
    void *d = tnode_new(data, size);
    if (!d)
        return nullptr;
    tnode *n = tnode_of(d);
    n->parent = at->parent;
    n->depth = at->depth;
    n->prev = at;
    n->next = at->next;
    if (at->next)
        at->next->prev = n;
    at->next = n;
    return d;
}

void *tnode_first_root(const tnode_forest *f) { return f ? tnode_data(f->first) : nullptr; }
void *tnode_parent(const void *node) { return node ? tnode_data(tnode_of(node)->parent) : nullptr; }
void *tnode_first_child(const void *node)
{
    return node ? tnode_data(tnode_of(node)->child) : nullptr;
}
void *tnode_next(const void *node) { return node ? tnode_data(tnode_of(node)->next) : nullptr; }
void *tnode_prev(const void *node) { return node ? tnode_data(tnode_of(node)->prev) : nullptr; }
uint32_t tnode_depth(const void *node) { return node ? tnode_of(node)->depth : 0; }

tnode *tnode_first_sibling(tnode *n)
{
    if (!n)
        return nullptr;
    while (n->prev)
        n = n->prev;
    return n;
}

uint32_t tnode_count_after(const void *node)
{
    uint32_t k = 0;
    for (tnode *n = node ? tnode_of(node)->next : nullptr; n; n = n->next)
        k++;
    return k;
}

/* Takes n out of its sibling list, keeping the parent's head right. */
static void tnode_detach(tnode *n)
{
    // The node keeps its parent pointer, and for a first root the forest still points at it;
    // callers deal with both.
    if (n->prev)
        n->prev->next = n->next;
    else if (n->parent && n->parent->child == n)
        n->parent->child = n->next;
    if (n->next)
        n->next->prev = n->prev;
    n->next = n->prev = nullptr;
}

void tnode_reparent(tnode_forest *f, void *node, void *parent)
{
    if (!node || !parent)
        return;
    tnode *n = tnode_of(node);
    // This has to come before the move, which overwrites n->next. The new parent must not lie
    // inside the node's own subtree, or the links would form a loop.
    if (f && f->first == n)
        f->first = n->next;
    tnode_move_under(n, tnode_of(parent));
}

// The depth of the whole subtree shifts by the difference: a root of depth 1 put under another
// root shifts by 2 - 1 = 1, a node of depth 3 put under a root by 2 - 3 = -1. A first root must
// already have been taken out of its forest, as tnode_reparent does.
void tnode_move_under(tnode *n, tnode *parent)
{
    if (!n || !parent)
        return;
    tnode_detach(n);
    /* callers move a node under a sibling of its own depth: one level down */
    tnode_shift_depth(n, static_cast<int32_t>(parent->depth + 1) - static_cast<int32_t>(n->depth));
    n->parent = parent;
    n->next = parent->child;
    if (parent->child)
        parent->child->prev = n;
    parent->child = n;
}

// Children are not looked at, so free_it is for nodes without any; tnode_free_subtree empties the
// node first. With free_it at 0 the caller keeps the block.
int tnode_unlink(tnode *n, int free_it)
{
    if (!n)
        return -1;
    tnode_detach(n);
    if (free_it)
        efree_keep(n);
    return 0;
}

void tnode_free_subtree(tnode *n)
{
    if (!n)
        return;
    while (tnode *c = n->child)
        tnode_free_subtree(c);   /* unlinks c, so n->child moves on */
    tnode_unlink(n, 1);
}

// Visits children before their parent. only_this limits the top level alone: the node's subtree is
// still walked in full. The next pointer is read after fn returns, so fn must not free the node it
// is given.
void tnode_walk(void *node, int only_this, void *arg, tnode_walk_fn fn)
{
    for (tnode *n = tnode_of(node); n; n = n->next) {
        if (n->child)
            tnode_walk(tnode_data(n->child), 0, arg, fn);
        fn(tnode_data(n), arg, n->size, n->depth);
        if (only_this)
            break;
    }
}

void tnode_walk_forest(tnode_forest *f, int only_first, void *arg, tnode_walk_fn fn)
{
    if (f && f->first && fn)
        tnode_walk(tnode_data(f->first), only_first, arg, fn);
}

void tnode_find(tnode_forest *f, tnode_search *s, int only_first)
{
    if (!f || !s || !s->match)
        return;
    tnode_walk_forest(f, only_first, s, [](void *data, void *arg, uint32_t size, uint32_t) {
        auto *sr = static_cast<tnode_search *>(arg);
        // The walk does not stop at a match, so the last one wins: if a parent and its child both
        // match, the parent is found. Without a match found and found_flag stay untouched, so the
        // caller has to clear them beforehand.
        if (sr->match(data, sr->key, size) == 0) {
            sr->found = data;
            sr->found_flag = 1;
        }
        return 0;
    });
}

static uint32_t tnode_deepest(const tnode *n)
{
    // Starting at 1 makes an empty forest report a depth of 1, the same as one with only roots.
    uint32_t m = 1;
    for (; n; n = n->next) {
        if (n->depth > m)
            m = n->depth;
        uint32_t c = tnode_deepest(n->child);
        if (c > m)
            m = c;
    }
    return m;
}

uint32_t tnode_max_depth(const tnode_forest *f) { return f ? tnode_deepest(f->first) : 1; }

/* ---- ordering siblings into a short visiting path ---- */

/* Work-list payload: the ordering unit's distance slot comes first. */
struct tnode_work {
    double dist;
    tnode *node;
};

// The ordering functions pass only a payload and an output point, so the caller's function is kept
// here while tnode_order_siblings runs.
static tnode_point_fn tnode_point_cb;

static void tnode_work_point(const void *payload, vec3 *out)
{
    tnode_point_cb(tnode_data(static_cast<const tnode_work *>(payload)->node), out);
}

/* Orders the group starting at first; returns the new head. */
static tnode *tnode_order_group(tnode *first)
{
    if (!first || !first->next)
        return first;
    lst *l = lst_create();
    if (!l)
        return first;
    for (tnode *n = first; n; n = n->next) {
        tnode_work w = {0, n};
        // The sibling links are not changed until the work list is complete, so running out of
        // memory here simply keeps the old order.
        if (!lst_append(l, &w, sizeof w)) {
            lst_destroy(l);
            return first;
        }
    }
    // Children are ordered starting from their parent's point; roots have no such point and use
    // the farthest rule instead.
    if (first->parent) {
        vec3 p;
        tnode_point_cb(tnode_data(first->parent), &p);
        nn_take_nearest(l, &p, tnode_work_point);
    } else {
        nn_take_farthest(l, tnode_work_point);
    }
    nn_order(l, tnode_work_point);
    tnode *head = nullptr, *prev = nullptr;
    for (void *w = lst_first(l, nullptr); w; w = lst_next(w, nullptr)) {
        tnode *n = static_cast<tnode_work *>(w)->node;
        // Both links are written afresh for each node. A work list of C, A, B gives head C with no
        // prev, then A, then B, whose next stays null and ends the list.
        n->prev = prev;
        n->next = nullptr;
        if (prev)
            prev->next = n;
        else
            head = n;
        prev = n;
    }
    lst_destroy(l);
    // The parent must point at the new head; for roots the caller stores the returned head in the
    // forest.
    if (head && head->parent)
        head->parent->child = head;
    return head;
}

static void tnode_order_below(tnode *first)
{
    // The group passed in is already ordered. The descent must use the head returned for the
    // children, since the old first child may now stand mid-list and the nodes before it would be
    // missed.
    for (tnode *n = first; n; n = n->next)
        if (n->child)
            tnode_order_below(tnode_order_group(n->child));
}

int tnode_order_siblings(tnode_forest *f, tnode_point_fn point)
{
    if (!f)
        return -1;
    if (!point)
        return 0;
    tnode_point_cb = point;
    f->first = tnode_order_group(f->first);
    tnode_order_below(f->first);
    return 0;
}
