/*
** rstore.h -- record stores.
** Uniform access to fixed-size records, or raw byte ranges, whether they live
** in a paged array or in a file; a file store keeps a window cache of five
** buffers and writes a changed one back when its slot is taken. The owner
** answers what a bare file or array cannot (count, start) through hooks.
*/
#pragma once
#include <cstdint>
#include <cstdio>

struct parr;

enum RSTORE_FLAG : uint32_t {
    RSTORE_MEMORY = 1,
    RSTORE_FILE = 2,
    RSTORE_READ = 4,
    RSTORE_WRITE = 8,
    RSTORE_RECSIZE = 16,
    RSTORE_DELETE = 32,     /* delete the file on close */
};

constexpr uint32_t RSTORE_OPT_DELETE = 1;  /* open option: delete on close */
constexpr int RSTORE_SLOTS = 5;

enum RSTORE_SLOT_FLAG : uint32_t {
    RSTORE_SLOT_ALLOC = 1,
    RSTORE_SLOT_DIRTY = 2,
};

struct rstore_slot {
    uint32_t flags;         /* RSTORE_SLOT_FLAG */
    uint32_t offset;        /* file byte range [offset, offset + length) */
    uint32_t length;        /* 0: the slot holds nothing */
    uint32_t size;          /* buffer size; buffers only grow */
    uint8_t *buf;
};

using rstore_notify_fn    = int (*)(uint32_t user, uint32_t index);
using rstore_set_count_fn = int (*)(uint32_t user, uint32_t n);
using rstore_rewind_fn    = int (*)(uint32_t user);
using rstore_pos_fn       = int (*)(uint32_t user);
using rstore_count_fn     = uint32_t (*)(uint32_t user);
using rstore_resize_fn    = int (*)(uint32_t user, uint32_t n);
using rstore_size_fn      = uint32_t (*)(uint32_t user);

struct rstore {
    uint32_t flags;                 /* RSTORE_FLAG */
    uint32_t rec_size;
    FILE    *file;                  /* backing of a file store */
    parr    *arr;                   /* backing of a memory store */
    char     name[80];
    uint32_t cur;                   /* slot used last */
    rstore_slot slot[RSTORE_SLOTS];
    rstore_notify_fn    on_notify;
    rstore_set_count_fn on_set_count;
    rstore_rewind_fn    on_rewind;
    rstore_pos_fn       on_pos;
    rstore_count_fn     on_count;
    rstore_resize_fn    on_resize;  /* kept for the owner; never called here */
    rstore_size_fn      on_size;
    uint32_t user;                  /* first argument of every hook */
};

[[nodiscard]] int rstore_open_ro(rstore *s, uint32_t options, const char *name);
[[nodiscard]] int rstore_open_rw(rstore *s, uint32_t options, const char *name);
int   rstore_attach_parr(rstore *s, parr *a);
int   rstore_set_record_size(rstore *s, uint32_t size);
int   rstore_close(rstore *s);
const void *rstore_get_bytes(rstore *s, uint32_t offset, uint32_t length);
const void *rstore_get(rstore *s, uint32_t index);
void *rstore_put_bytes(rstore *s, uint32_t offset, uint32_t length);
void *rstore_get_rw(rstore *s, uint32_t index);
int   rstore_flush(rstore *s);
int   rstore_notify(rstore *s, uint32_t index);
int   rstore_set_count(rstore *s, uint32_t n);
int   rstore_rewind(rstore *s);
int   rstore_pos(rstore *s);
uint32_t rstore_count(rstore *s);
uint32_t rstore_size(rstore *s);
int   rstore_set_notify_hook(rstore *s, rstore_notify_fn fn);
int   rstore_set_count_hook(rstore *s, rstore_set_count_fn fn);
int   rstore_set_rewind_hook(rstore *s, rstore_rewind_fn fn);
int   rstore_set_pos_hook(rstore *s, rstore_pos_fn fn);
int   rstore_set_count_get_hook(rstore *s, rstore_count_fn fn);
int   rstore_set_resize_hook(rstore *s, rstore_resize_fn fn);
int   rstore_set_size_hook(rstore *s, rstore_size_fn fn);
int   rstore_set_user(rstore *s, uint32_t user);
