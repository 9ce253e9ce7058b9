/*
** tnode.h -- a forest of nodes, each holding a copy of the caller's data.
** Callers hand data pointers in and get data pointers back; the node's
** header sits right before its data. Nodes live in the long-lived pool and
** keep their depth (1 for a root), so walks need no second pass. The
** nesting of chains, the chain-start vectors and the contours build on it.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct alignas(16) tnode {
    tnode   *parent;
    tnode   *child;        /* first child */
    tnode   *next;
    tnode   *prev;
    uint32_t depth;
    uint32_t size;         /* bytes of data after the header */
};

struct tnode_forest {
    tnode   *first;        /* first root; the roots are its sibling list */
    uint32_t user;
};

/* fn(node data, argument, size, depth); the result is ignored. */
typedef int (*tnode_walk_fn)(void *data, void *arg, uint32_t size, uint32_t depth);
/* 0 when the node matches the key. */
typedef int (*tnode_match_fn)(void *data, uint32_t key, uint32_t size);
/* The point a node stands for in sibling ordering. */
typedef void (*tnode_point_fn)(const void *data, vec3 *out);

struct tnode_search {
    uint32_t       key;
    void          *found;
    uint32_t       found_flag;
    tnode_match_fn match;
};

inline tnode *tnode_of(const void *data)
{
    return data ? reinterpret_cast<tnode *>(const_cast<char *>(static_cast<const char *>(data)) -
                                            sizeof(tnode))
                : nullptr;
}
inline void *tnode_data(const tnode *n)
{
    return n ? reinterpret_cast<char *>(const_cast<tnode *>(n)) + sizeof(tnode) : nullptr;
}

tnode_forest *tnode_forest_new(uint32_t user);
void  tnode_forest_clear(tnode_forest *f);
void  tnode_forest_free(tnode_forest *f);
int   tnode_forest_nonempty(const tnode_forest *f);

void *tnode_new(const void *data, uint32_t size);
void *tnode_add_child(tnode_forest *f, void *parent, const void *data, uint32_t size);
void *tnode_push_root(tnode_forest *f, const void *data, uint32_t size);
void *tnode_insert_before(tnode_forest *f, void *node, const void *data, uint32_t size);
void *tnode_insert_after(void *node, const void *data, uint32_t size);

void *tnode_first_root(const tnode_forest *f);
void *tnode_parent(const void *node);
void *tnode_first_child(const void *node);
void *tnode_next(const void *node);
void *tnode_prev(const void *node);
uint32_t tnode_depth(const void *node);
tnode *tnode_first_sibling(tnode *n);
uint32_t tnode_count_after(const void *node);

void  tnode_reparent(tnode_forest *f, void *node, void *parent);
void  tnode_move_under(tnode *n, tnode *parent);
int   tnode_unlink(tnode *n, int free_it);
void  tnode_free_subtree(tnode *n);

void  tnode_walk(void *node, int only_this, void *arg, tnode_walk_fn fn);
void  tnode_walk_forest(tnode_forest *f, int only_first, void *arg, tnode_walk_fn fn);
void  tnode_find(tnode_forest *f, tnode_search *s, int only_first);
uint32_t tnode_max_depth(const tnode_forest *f);
int   tnode_order_siblings(tnode_forest *f, tnode_point_fn point);
