/*
** stack.h -- the general doubly linked list.
** Nodes carry a copy of the caller's payload and sit just before it, so callers
** hold payload pointers only. Headers and nodes live in the long-lived pool:
** a list survives the return to the main menu (hook lists, popup stacks, pick
** buffers). One optional cursor per list serves stepping and removal.
*/
#pragma once
#include <cstdint>

struct alignas(16) lst_node {   /* payload starts 16-aligned after it */
    lst_node *next;
    lst_node *prev;
    uint32_t  size;            /* payload bytes */
};

struct lst {
    lst_node *head;
    lst_node *tail;
    lst_node *cursor;
    uint32_t  count;
};

typedef void (*lst_visit_fn)(void *payload, uint32_t size);
typedef int  (*lst_cmp_fn)(const void *a, const void *b);

lst  *lst_create();
void  lst_destroy(lst *l);
void  lst_clear(lst *l);
void *lst_push(lst *l, const void *data, uint32_t size);
void *lst_append(lst *l, const void *data, uint32_t size);
void *lst_insert_after(lst *l, void *after, const void *data, uint32_t size);
int   lst_remove(lst *l, void *payload);
int   lst_pop(lst *l);
int   lst_pop_last(lst *l);
void *lst_first(const lst *l, uint32_t *size);
void *lst_last(const lst *l, uint32_t *size);
void *lst_next(const void *payload, uint32_t *size);
void *lst_prev(const void *payload, uint32_t *size);
int   lst_foreach(lst *l, lst_visit_fn fn);
uint32_t lst_count(const lst *l);
int   lst_is_empty(const lst *l);
int   lst_copy_first(const lst *l, void *buffer, uint32_t *size);
void *lst_move(lst *src, void *payload, lst *dst, void *target);
void *lst_move_to_head(lst *src, void *payload, lst *dst);
lst  *lst_concat(lst *a, lst *b);
int   lst_sort(lst *l, lst_cmp_fn cmp);

int   lst_cursor_reset(lst *l);
int   lst_cursor_next(lst *l);
int   lst_cursor_get(const lst *l, void **payload, uint32_t *size);
int   lst_cursor_at_first(const lst *l);
int   lst_cursor_at_last(const lst *l);
void  lst_cursor_leave(lst *l, lst_node *node);
int   lst_cursor_remove(lst *l);

/* Lists kept in 32-bit integer fields: a handle names a list in a table of
   the long-lived pool (a pointer does not fit 32 bits here). 0 is no list. */
uint32_t lst_h_create();
void     lst_h_destroy(uint32_t h);
void    *lst_h_push(uint32_t h, const void *data, uint32_t size);
int      lst_h_pop_copy(uint32_t h, void *buffer, uint32_t *size);
lst     *lst_h_get(uint32_t h);
