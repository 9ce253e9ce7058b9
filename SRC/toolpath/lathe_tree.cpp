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

/* Inside `node` with a margin at both ends, across the wrap or not. The
** margin dwarfs the rounding of the cyclic distances, so every pass that
** holds `node` (as the comparison finds it) holds this one too. */
static bool lathe_pass_inside_margin(const lathe_tree *t, const lathe_pass *node, double entry, double exit)
{
    double T = t->total > 0 ? t->total : 1;
    double eps = 1e-9 * (T > 1 ? T : 1);
    double de = lathe_cyc_dist(node->entry_pos, entry, T), dx = lathe_cyc_dist(node->entry_pos, exit, T);
    double dn = lathe_cyc_dist(node->entry_pos, node->exit_pos, T);
    return de + eps <= dx && dx + eps <= dn;
}

/* Whether the plain insertion, going the way it went to `leaf`, passes no
** sibling that holds the new pass: then it reaches `leaf` too. Siblings are
** only ever appended, so the ones before each pass on the way stay those. */
static bool lathe_pass_way_clear(const lathe_tree *t, const lathe_pass *leaf, double entry, double exit)
{
    for (const lathe_pass *y = leaf->skip_up; y; y = y->parent ? y->parent->skip_up : nullptr)
        for (const lathe_pass *s = y->prev; s; s = s->prev)
            if (lathe_pass_cmp(t, s, entry, exit) == 0)
                return false;
    return true;
}

static void lathe_pass_recent(lathe_tree *t, lathe_pass *n)
{
    for (int i = LATHE_TREE_RECENT - 1; i > 0; i--)
        t->recent[i] = t->recent[i - 1];
    t->recent[0] = n;
}

static lathe_pass *lathe_pass_as_child(lathe_tree *t, lathe_pass *at, lathe_pass *n)
{
    at->child = n;
    n->parent = at;
    n->skip_up = at->skip_up;
    n->skips = at->skips;
    lathe_pass_recent(t, n);
    return n;
}

/* Ways with more siblings than this to look over are walked plainly. */
constexpr uint32_t LATHE_WAY_MAX = 64;

lathe_pass *lathe_pass_insert(lathe_tree *t, const lathe_pass *p)
{
    lathe_pass *n = new lathe_pass(*p);
    n->parent = n->child = n->next = n->prev = nullptr;
    n->skip_up = nullptr;
    n->skips = 0;
    n->flags = 0;
    if (!t->root) {
        t->root = n;
        lathe_pass_recent(t, n);
        return n;
    }
    /* Passes line after line each inside the one before (a shaft turned line
    ** by line, two grooves turned side by side) would walk the whole chain
    ** of passes above them every time. A pass inside one inserted lately
    ** that has no nested pass yet goes below it directly when the plain
    ** walk would get there: on the way to it no sibling holds the new pass,
    ** and the passes on the way hold it since they hold that one. */
    for (lathe_pass *l : t->recent) {
        if (!l || l->child || l->skips > LATHE_WAY_MAX)
            continue;
        if (!lathe_pass_inside_plain(l, n->entry_pos, n->exit_pos) &&
            !lathe_pass_inside_margin(t, l, n->entry_pos, n->exit_pos))
            continue;
        if (lathe_pass_way_clear(t, l, n->entry_pos, n->exit_pos))
            return lathe_pass_as_child(t, l, n);
    }
    lathe_pass *at = t->root;
    for (;;) {
        if (lathe_pass_cmp(t, at, n->entry_pos, n->exit_pos) == 0) {
            if (!at->child)
                return lathe_pass_as_child(t, at, n);
            at = at->child;
        } else {
            if (!at->next) {
                at->next = n;
                n->prev = at;
                n->parent = at->parent;
                n->skip_up = n;
                n->skips = at->skips + 1;
                lathe_pass_recent(t, n);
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
    for (lathe_pass *&r : t->recent)
        r = nullptr;
}
