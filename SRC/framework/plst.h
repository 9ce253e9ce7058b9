/*
** plst.h -- paged lists: ordered lists of variable-size byte records for the
** large working sets of one command (path and operation-list editors).
** Record bytes are appended to a paged byte array; the order lives in a
** paged array of index records linked both ways into a ring. A record keeps
** its index while the list lives, so callers can return to it with
** plst_goto. Both arrays are temporary: the list dies with its command.
*/
#pragma once
#include <cstdint>
#include <type_traits>

struct parr;

struct plst {
    parr    *index;       /* plst_node by record index */
    parr    *data;        /* the records' bytes */
    uint32_t data_end;    /* where the next record's bytes go */
    uint32_t current;
    uint32_t next_index;  /* the index the next inserted record receives */
    uint32_t count;
    uint32_t first;
    uint32_t last;
};

/* An index record. */
struct plst_node {
    uint32_t prev, next;
    uint32_t offset, size;
};
static_assert(sizeof(plst_node) == 16 && std::is_trivially_copyable_v<plst_node>);

/* Results: 0, or -1 when the list is empty (nothing changed). */
[[nodiscard]] int plst_create(plst *l, uint32_t max_records, uint32_t max_bytes);
int plst_destroy(plst *l);
int plst_first(plst *l, void **data, uint32_t *size);
int plst_last(plst *l, void **data, uint32_t *size);
int plst_next(plst *l, void **data, uint32_t *size);
int plst_prev(plst *l, void **data, uint32_t *size);
int plst_get(plst *l, void **data, uint32_t *size);
int plst_goto(plst *l, uint32_t index, void **data, uint32_t *size);
int plst_current(plst *l, uint32_t *index);
int plst_at_first(plst *l);
int plst_at_last(plst *l);
int plst_insert(plst *l, const void *bytes, uint32_t size);
int plst_replace(plst *l, const void *bytes, uint32_t size);
int plst_delete(plst *l);
