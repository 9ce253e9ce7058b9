/*
** plst.cpp -- paged lists.
**
** Invariants:
** 1. Records in the list form one ring through prev/next; first.prev is
**    last and last.next is first. With count 0 the ring is empty and first,
**    last and current mean nothing.
** 2. Record indices grow with every insertion and are never used again, nor
**    are the bytes of a deleted record or of a record that grew: space is
**    only appended (data_end never falls).
** 3. The list was emptied when count is 0 but next_index is not: the next
**    insertion starts a fresh ring of one (the deleted record never comes
**    back into it).
*/
#include "framework/plst.h"

#include <cstring>

#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/parr.h"

static plst_node *plst_node_at(plst *l, uint32_t i)
{
    return static_cast<plst_node *>(parr_elem(l->index, i));
}

/* The record's bytes; pages were committed when they were written. */
static void plst_out(plst *l, uint32_t i, void **data, uint32_t *size)
{
    plst_node *n = plst_node_at(l, i);
    if (data)
        *data = parr_addr(l->data, n->offset);
    if (size)
        *size = n->size;
}

int plst_create(plst *l, uint32_t max_records, uint32_t max_bytes)
{
    std::memset(l, 0, sizeof *l);
    parr *ix = static_cast<parr *>(emalloc(sizeof(parr)));
    parr *dt = static_cast<parr *>(emalloc(sizeof(parr)));
    if (!ix || ix == EMEM_EMPTY || !dt || dt == EMEM_EMPTY) {
        msg_error(0, 607);
        efree_any(ix);
        efree_any(dt);
        return -1;
    }
    int ok_ix = parr_create(ix, max_records, 1024, sizeof(plst_node), PARR_ELEMS, PARR_TEMP) == 0;
    int ok_dt = ok_ix && parr_create(dt, max_bytes, 65536, 512, PARR_BYTES, PARR_TEMP) == 0;
    if (!ok_dt) {
        msg_error(0, 608, parr_error_text());
        if (ok_ix)
            parr_free(ix);
        efree(ix);
        efree(dt);
        return -1;
    }
    l->index = ix;
    l->data = dt;
    return 0;
}

int plst_destroy(plst *l)
{
    if (l->index) {
        parr_free(l->index);
        efree(l->index);
    }
    if (l->data) {
        parr_free(l->data);
        efree(l->data);
    }
    std::memset(l, 0, sizeof *l);
    return 0;
}

static int plst_move(plst *l, uint32_t to, void **data, uint32_t *size)
{
    if (l->count == 0)
        return -1;
    l->current = to;
    plst_out(l, to, data, size);
    return 0;
}

int plst_first(plst *l, void **d, uint32_t *s) { return plst_move(l, l->first, d, s); }
int plst_last(plst *l, void **d, uint32_t *s) { return plst_move(l, l->last, d, s); }
int plst_get(plst *l, void **d, uint32_t *s) { return plst_move(l, l->current, d, s); }
int plst_goto(plst *l, uint32_t i, void **d, uint32_t *s) { return plst_move(l, i, d, s); }

int plst_next(plst *l, void **d, uint32_t *s)
{
    if (l->count == 0)
        return -1;
    return plst_move(l, plst_node_at(l, l->current)->next, d, s);
}

int plst_prev(plst *l, void **d, uint32_t *s)
{
    if (l->count == 0)
        return -1;
    return plst_move(l, plst_node_at(l, l->current)->prev, d, s);
}

int plst_current(plst *l, uint32_t *index)
{
    if (l->count == 0)
        return -1;
    *index = l->current;
    return 0;
}

int plst_at_first(plst *l) { return l->count != 0 && l->current == l->first; }
int plst_at_last(plst *l) { return l->count != 0 && l->current == l->last; }

/* Copies size bytes to data_end, which then moves on; -1 when the byte
** array refuses (it has reported and left the command). */
static int plst_append_bytes(plst *l, const void *bytes, uint32_t size, uint32_t *offset)
{
    *offset = l->data_end;
    if (size) {
        void *p = parr_at(l->data, l->data_end, size);
        if (!p)
            return -1;
        std::memcpy(p, bytes, size);
    }
    l->data_end += size;
    return 0;
}

int plst_insert(plst *l, const void *bytes, uint32_t size)
{
    uint32_t n = l->next_index;
    plst_node *nn = plst_node_at(l, n);
    if (!nn)
        return -1;
    uint32_t off;
    if (plst_append_bytes(l, bytes, size, &off) != 0)
        return -1;
    nn = plst_node_at(l, n);
    nn->offset = off;
    nn->size = size;
    if (l->count == 0) {
        /* invariant 3: a ring of one, whatever was deleted before */
        nn->prev = nn->next = n;
        l->first = l->last = n;
    } else {
        plst_node *c = plst_node_at(l, l->current);
        uint32_t after = c->next;
        nn->prev = l->current;
        nn->next = after;
        c->next = n;
        plst_node_at(l, after)->prev = n;
        if (l->current == l->last)
            l->last = n;
    }
    l->current = n;
    l->next_index = n + 1;
    l->count++;
    return 0;
}

int plst_replace(plst *l, const void *bytes, uint32_t size)
{
    if (l->count == 0)
        return -1;
    plst_node *c = plst_node_at(l, l->current);
    if (size > c->size) {
        uint32_t off;
        if (plst_append_bytes(l, bytes, size, &off) != 0)
            return -1;
        c = plst_node_at(l, l->current);
        c->offset = off;
    } else if (size) {
        std::memcpy(parr_addr(l->data, c->offset), bytes, size);
    }
    c->size = size;
    return 0;
}

int plst_delete(plst *l)
{
    if (l->count == 0)
        return -1;
    uint32_t ci = l->current;
    plst_node *c = plst_node_at(l, ci);
    uint32_t prev = c->prev, next = c->next;
    plst_node_at(l, prev)->next = next;
    plst_node_at(l, next)->prev = prev;
    l->count--;
    if (l->count == 0) {
        l->first = l->last = l->current = 0;
        return 0;
    }
    if (ci == l->last)
        l->last = prev;
    else if (ci == l->first)
        l->first = next;
    l->current = next;
    return 0;
}
