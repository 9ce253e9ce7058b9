/*
** lathe_tree.cpp -- the tree that orders roughing passes by where they meet
** the boundary.
**
** A pass is known by its entry and exit positions along the closed
** boundary; a pass whose stretch lies within another's goes below it, so
** that a groove is cut after the pass above it. The tree is kept apart from
** the geometry so that its order can be checked on its own.
**
** Invariants:
** 1. The tree is exactly the one the plain insertion builds: from the root,
**    into the first pass of a sibling list whose stretch holds the new one,
**    else on to the next sibling, appending where the list ends.
** 2. The tree is walked and freed with an explicit stack: its depth is not
**    bounded by the machine stack.
*/
#include <vector>

#include "toolpath/lathe.h"

static double lathe_cyc_dist(double from, double to, double total)
{
    double d = to - from;
    if (d < 0)
        d += total;
    return d;
}

int lathe_pass_cmp(const lathe_tree *t, const lathe_pass *node, double entry, double exit)
{
    double T = t->total > 0 ? t->total : 1;
    double de = lathe_cyc_dist(node->entry_pos, entry, T), dx = lathe_cyc_dist(node->entry_pos, exit, T);
    double dn = lathe_cyc_dist(node->entry_pos, node->exit_pos, T);
    int r = 0;
    if (dx < de)
        r |= 4;
    if (dx > dn)
        r |= 2;
    return r;
}

/* Inside `node` without either reaching across the wrap of the boundary:
** every pass that holds `node` then holds this one too, exactly, since the
** cyclic distances from its entry grow with the position over `node`. */
static bool lathe_pass_inside_plain(const lathe_pass *node, double entry, double exit)
{
    return node->entry_pos <= entry && entry <= exit && exit <= node->exit_pos;
}

lathe_pass *lathe_pass_insert(lathe_tree *t, const lathe_pass *p)
{
    lathe_pass *n = new lathe_pass(*p);
    n->parent = n->child = n->next = n->prev = nullptr;
    n->flags = 0;
    if (!t->root) {
        t->root = n;
        t->last = n;
        return n;
    }
    /* Nested passes (a shaft turned line by line) would walk the whole chain
    ** of parents each time: a pass inside the last one, which the walk
    ** reached by descending only and which has no child yet, is placed
    ** below it directly, where the walk would put it. */
    lathe_pass *l = t->last;
    if (l && !l->child && lathe_pass_inside_plain(l, n->entry_pos, n->exit_pos)) {
        l->child = n;
        n->parent = l;
        t->last = n;
        return n;
    }
    bool down_only = true;
    lathe_pass *at = t->root;
    for (;;) {
        if (lathe_pass_cmp(t, at, n->entry_pos, n->exit_pos) == 0) {
            if (!at->child) {
                at->child = n;
                n->parent = at;
                t->last = down_only ? n : nullptr;
                return n;
            }
            at = at->child;
        } else {
            down_only = false;
            if (!at->next) {
                at->next = n;
                n->prev = at;
                n->parent = at->parent;
                t->last = nullptr;
                return n;
            }
            at = at->next;
        }
    }
}

int lathe_pass_tree_walk(lathe_tree *t, int (*fn)(lathe_pass *p, void *arg), void *arg)
{
    std::vector<lathe_pass *> stack;
    if (t->root)
        stack.push_back(t->root);
    while (!stack.empty()) {
        lathe_pass *p = stack.back();
        stack.pop_back();
        if (p->next)
            stack.push_back(p->next);
        if (p->child)
            stack.push_back(p->child);
        if (int r = fn(p, arg))
            return r;
    }
    return 0;
}

void lathe_pass_tree_free(lathe_tree *t)
{
    std::vector<lathe_pass *> stack;
    if (t->root)
        stack.push_back(t->root);
    while (!stack.empty()) {
        lathe_pass *p = stack.back();
        stack.pop_back();
        if (p->next)
            stack.push_back(p->next);
        if (p->child)
            stack.push_back(p->child);
        delete p;
    }
    t->root = nullptr;
    t->last = nullptr;
}
