/*
** stack.cpp -- the general doubly linked list.
**
** Invariants:
**  1. head->prev and tail->next are null; a node with no next is the tail and
**     a node with no prev is the head.
**  2. count equals the number of nodes reachable from head.
**  3. The cursor is null or a node of this list; removing or moving a node
**     first takes the cursor off it (lst_cursor_leave).
** A link that contradicts the header is a damaged list: it is reported with
** an assertion (which returns to the main menu) and the operation is dropped.
*/
#include "framework/stack.h"

#include <cstdlib>
#include <cstring>

#include "framework/cmd.h"
#include "framework/mem.h"

// Keeps records of differing sizes in doubly linked lists, each node being one block with its
// header directly before the payload, so stepping back by the header size turns a caller's payload
// pointer into its node. Single nodes enter through lst_link_after and leave through lst_unlink,
// which keep the ends and the count right; moving and sorting are built from the same pair. Nodes
// are relinked, not copied, so a payload pointer stays good through a move, a sort or a join until
// its node is freed. A table of integer handles starting at 1 offers a second way to name a list.
static lst_node *lst_node_of(const void *payload)
{
    return (lst_node *)((char *)payload - sizeof(lst_node));
}

static void *lst_payload(lst_node *n)
{
    return n ? (char *)n + sizeof(lst_node) : nullptr;
}

static lst_node *lst_node_new(const void *data, uint32_t size)
{
    // A record of size 0 still gets one payload byte, so its payload address lies inside its own
    // block; n->size stays 0.
    lst_node *n = (lst_node *)emalloc_keep(sizeof(lst_node) + (size ? size : 1));
    if (!n)
        return nullptr;
    n->next = n->prev = nullptr;
    n->size = size;
    /* a node made without data starts zeroed, never with what the pool held */
    if (data && size)
        memcpy(lst_payload(n), data, size);
    else
        memset(lst_payload(n), 0, size ? size : 1);
    return n;
}

lst *lst_create()
{
    lst *l = (lst *)emalloc_keep(sizeof(lst));
    if (l)
        *l = lst{};
    return l;
}

void lst_clear(lst *l)
{
    if (!l)
        return;
    lst_node *n = l->head;
    while (n) {
        // The link is read before the node is freed, since the node's memory may not be touched
        // afterwards.
        lst_node *next = n->next;
        efree_keep(n);
        n = next;
    }
    *l = lst{};
}

void lst_destroy(lst *l)
{
    if (!l)
        return;
    lst_clear(l);
    efree_keep(l);
}

/* Links n after a (null a: at the head). */
static int lst_link_after(lst *l, lst_node *a, lst_node *n)
{
    if (!a) {
        n->prev = nullptr;
        n->next = l->head;
        if (l->head)
            l->head->prev = n;
        else
            l->tail = n;
        l->head = n;
    } else {
        n->prev = a;
        n->next = a->next;
        a->next = n;
        if (n->next) {
            n->next->prev = n;
        } else {
            if (l->tail != a) {
                assert_fail("l->tail == a", __FILE__, __LINE__);
                // Undoes the link made above, so the list no longer refers to n and the caller
                // still owns it; lst_insert_after then frees it.
                a->next = nullptr;
                return -1;
            }
            l->tail = n;
        }
    }
    l->count++;
    return 0;
}

static int lst_unlink(lst *l, lst_node *n)
{
    if (n->next) {
        n->next->prev = n->prev;
    } else {
        if (l->tail != n) {
            assert_fail("l->tail == n", __FILE__, __LINE__);
            return -1;
        }
        l->tail = n->prev;
    }
    if (n->prev) {
        n->prev->next = n->next;
    } else {
        if (l->head != n) {
            assert_fail("l->head == n", __FILE__, __LINE__);
            return -1;
        }
        l->head = n->next;
    }
    n->next = n->prev = nullptr;
    l->count--;
    return 0;
}

void *lst_insert_after(lst *l, void *after, const void *data, uint32_t size)
{
    if (!l)
        return nullptr;
    lst_node *n = lst_node_new(data, size);
    if (!n)
        return nullptr;
    if (lst_link_after(l, after ? lst_node_of(after) : nullptr, n) != 0) {
        efree_keep(n);
        return nullptr;
    }
    return lst_payload(n);
}

void *lst_push(lst *l, const void *data, uint32_t size)
{
    return lst_insert_after(l, nullptr, data, size);
}

void *lst_append(lst *l, const void *data, uint32_t size)
{
    if (!l)
        return nullptr;
    // On an empty list the tail payload is null, which lst_insert_after takes as insertion at the
    // head, so the first record needs no case of its own.
    return lst_insert_after(l, lst_payload(l->tail), data, size);
}

// Prefers the previous node, so that a following lst_cursor_next lands on the node after the one
// taken out. When the head leaves, the cursor already stands on its successor, and an advance
// there would pass over that record. With a single node both links are null and the cursor becomes
// null.
void lst_cursor_leave(lst *l, lst_node *node)
{
    if (l && node && l->cursor == node)
        l->cursor = node->prev ? node->prev : node->next;
}

int lst_remove(lst *l, void *payload)
{
    if (!l || !payload)
        return -1;
    lst_node *n = lst_node_of(payload);
    lst_cursor_leave(l, n);
    if (lst_unlink(l, n) != 0)
        return -1;
    efree_keep(n);
    return 0;
}

int lst_pop(lst *l)
{
    if (!l || !l->head)
        return -1;
    return lst_remove(l, lst_payload(l->head));
}

int lst_pop_last(lst *l)
{
    if (!l || !l->tail)
        return -1;
    return lst_remove(l, lst_payload(l->tail));
}

static void *lst_payload_size(lst_node *n, uint32_t *size)
{
    if (size)
        *size = n ? n->size : 0;
    return lst_payload(n);
}

void *lst_first(const lst *l, uint32_t *size)
{
    return lst_payload_size(l ? l->head : nullptr, size);
}

void *lst_last(const lst *l, uint32_t *size)
{
    return lst_payload_size(l ? l->tail : nullptr, size);
}

void *lst_next(const void *payload, uint32_t *size)
{
    return lst_payload_size(payload ? lst_node_of(payload)->next : nullptr, size);
}

void *lst_prev(const void *payload, uint32_t *size)
{
    return lst_payload_size(payload ? lst_node_of(payload)->prev : nullptr, size);
}

int lst_foreach(lst *l, lst_visit_fn fn)
{
    if (!l || !l->head)
        return -1;
    for (lst_node *n = l->head; n; n = n->next)
        fn(lst_payload(n), n->size);
    return 0;
}

uint32_t lst_count(const lst *l)
{
    return l ? l->count : 0;
}

int lst_is_empty(const lst *l)
{
    return (!l || !l->head) ? 1 : 0;
}

// On entry *size is the room in buffer, on success the bytes copied: a 12-byte record with *size 8
// gives 8 bytes and *size 8. An empty list returns -1 and leaves both untouched.
int lst_copy_first(const lst *l, void *buffer, uint32_t *size)
{
    if (!l || !l->head)
        return -1;
    uint32_t n = l->head->size < *size ? l->head->size : *size;
    memcpy(buffer, lst_payload(l->head), n);
    *size = n;
    return 0;
}

void *lst_move(lst *src, void *payload, lst *dst, void *target)
{
    if (!payload)
        return nullptr;
    // Linking a node after itself would make it its own neighbour, so this counts as already in
    // place.
    if (payload == target)
        return payload;
    lst_node *n = lst_node_of(payload);
    /* The source's cursor must not stay on a node that now belongs to
       another list (or another place): step it off first. */
    lst_cursor_leave(src, n);
    if (lst_unlink(src, n) != 0)
        return nullptr;
    if (lst_link_after(dst, target ? lst_node_of(target) : nullptr, n) != 0)
        return nullptr;
    return payload;
}

void *lst_move_to_head(lst *src, void *payload, lst *dst)
{
    return lst_move(src, payload, dst, nullptr);
}

// Takes over b: its nodes join the end of a and its header is freed, so the caller must go on with
// the returned list only. A null a returns b itself. The cursor of a is kept, unless a was empty,
// when it starts at the first joined node.
lst *lst_concat(lst *a, lst *b)
{
    if (!b)
        return a;
    if (!b->head) {
        efree_keep(b);
        return a;
    }
    if (!a)
        return b;
    if (!a->head) {
        a->head = b->head;
        a->tail = b->tail;
        a->cursor = b->head;
    } else {
        a->tail->next = b->head;
        b->head->prev = a->tail;
        a->tail = b->tail;
    }
    a->count += b->count;
    efree_keep(b);
    return a;
}

/* The caller's comparison, held for the duration of one sort. */
static lst_cmp_fn lst_sort_cmp;

static int lst_sort_thunk(const void *a, const void *b)
{
    // qsort hands over addresses of array elements, and each element is itself a payload pointer,
    // hence the one dereference before the caller's comparison.
    return lst_sort_cmp(*(void *const *)a, *(void *const *)b);
}

// Sorts an array of payload pointers, then relinks the nodes in that order. qsort promises no
// order among records that compare equal, and the cursor may end on a different record, because
// each move steps it off the moved node.
int lst_sort(lst *l, lst_cmp_fn cmp)
{
    if (!l || l->count == 0)
        return 0;
    void **work = (void **)emalloc(l->count * sizeof(void *));
    if (!work || work == (void **)-1)
        return -1;
    uint32_t i = 0;
    for (lst_node *n = l->head; n; n = n->next) {
        // Bounds the walk by the count that sized the array, so a chain longer than its count
        // cannot write past the end.
        if (i >= l->count) {
            assert_fail("i < l->count", __FILE__, __LINE__);
            efree_any(work);
            return -1;
        }
        work[i++] = lst_payload(n);
    }
    if (i != l->count) {
        assert_fail("i == l->count", __FILE__, __LINE__);
        efree_any(work);
        return -1;
    }
    // qsort passes no context to its comparison, so it travels in a static; cmp must therefore not
    // start another lst_sort.
    lst_sort_cmp = cmp;
    qsort(work, i, sizeof(void *), lst_sort_thunk);
    lst_sort_cmp = nullptr;
    for (uint32_t k = 0; k < i; k++) {
        // Each payload in sorted order goes behind the current tail, so the sorted run builds up
        // at the end. For 3, 1, 2 the list becomes 3, 2, 1, then 3, 1, 2, then 1, 2, 3. A payload
        // already at the tail stays there.
        void *tail = lst_payload(l->tail);
        if (work[k] != tail)
            lst_move(l, work[k], l, tail);
    }
    efree_any(work);
    return 0;
}

int lst_cursor_reset(lst *l)
{
    if (!l)
        return -1;
    l->cursor = l->head;
    return 0;
}

int lst_cursor_next(lst *l)
{
    if (!l || !l->cursor || !l->cursor->next)
        return -1;
    l->cursor = l->cursor->next;
    return 0;
}

int lst_cursor_get(const lst *l, void **payload, uint32_t *size)
{
    lst_node *n = l ? l->cursor : nullptr;
    if (payload)
        *payload = lst_payload(n);
    if (size)
        *size = n ? n->size : 0;
    return n ? 0 : -1;
}

int lst_cursor_at_first(const lst *l)
{
    return (l && l->cursor && l->cursor == l->head) ? 1 : 0;
}

int lst_cursor_at_last(const lst *l)
{
    return (l && l->cursor && l->cursor == l->tail) ? 1 : 0;
}

int lst_cursor_remove(lst *l)
{
    if (!l || !l->cursor)
        return -1;
    return lst_remove(l, lst_payload(l->cursor));
}

/* Handle table: slot i holds the list of handle i + 1. */
static lst    **lst_h_tab;
static uint32_t lst_h_cap;

lst *lst_h_get(uint32_t h)
{
    return (h >= 1 && h <= lst_h_cap) ? lst_h_tab[h - 1] : nullptr;
}

// Takes the lowest free slot, so a destroyed handle's number is given out again. 0 reports failure
// and is no valid handle. With 16 slots full, the table doubles to 32 and the new list gets handle
// 17.
uint32_t lst_h_create()
{
    uint32_t i = 0;
    while (i < lst_h_cap && lst_h_tab[i])
        i++;
    if (i == lst_h_cap) {
        uint32_t cap = lst_h_cap ? lst_h_cap * 2 : 16;
        lst **tab = (lst **)erealloc_keep(lst_h_tab, cap * sizeof(lst *));
        if (!tab)
            return 0;
        // A null slot means free, so the added part must be cleared before the search or lst_h_get
        // reads it.
        memset(tab + lst_h_cap, 0, (cap - lst_h_cap) * sizeof(lst *));
        lst_h_tab = tab;
        lst_h_cap = cap;
    }
    lst *l = lst_create();
    if (!l)
        return 0;
    lst_h_tab[i] = l;
    return i + 1;
}

void lst_h_destroy(uint32_t h)
{
    lst *l = lst_h_get(h);
    if (!l)
        return;
    lst_destroy(l);
    lst_h_tab[h - 1] = nullptr;
}

void *lst_h_push(uint32_t h, const void *data, uint32_t size)
{
    return lst_push(lst_h_get(h), data, size);
}

// The record is removed even when buffer was too small to take all of it. An unknown handle yields
// a null list and returns -1, as an empty list does.
int lst_h_pop_copy(uint32_t h, void *buffer, uint32_t *size)
{
    lst *l = lst_h_get(h);
    if (lst_copy_first(l, buffer, size) != 0)
        return -1;
    return lst_pop(l);
}
