/*
** db_v.h -- the design database: the entity store, its extent and counters.
** Owns the two large stores of the open design (entity records and display
** records), their start-up and teardown, the store end that is the only
** allocation pointer, the modified flag and the record count. A new design
** is the header template and an end of 94.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct event;
struct parr;
struct rstore;

/* Bytes 0 to 93 of the store and of every design file. */
#pragma pack(push, 1)
struct dsn_header {
    uint16_t magic;         /* DSN_MAGIC */
    uint16_t version;       /* DSN_VERSION is written */
    char     reserved[32];
    char     reserved2[8];
    char     prog[8];       /* "6.1" */
    /* Two words older designs leave 0 and older readers skip: the units
    ** the design was made in and the view current when it was saved. */
    uint16_t units;         /* DSN_UNITS_* */
    uint16_t view;          /* stored view number, 0 none */
    char     name[38];      /* at most 37 characters; byte 93 is always 0 */
};
#pragma pack(pop)
static_assert(sizeof(dsn_header) == 94 && offsetof(dsn_header, prog) == 44 &&
              offsetof(dsn_header, units) == 52 && offsetof(dsn_header, view) == 54 &&
              offsetof(dsn_header, name) == 56 && std::is_trivially_copyable_v<dsn_header>);

constexpr uint16_t DSN_MAGIC = 0xE5E5;
constexpr uint16_t DSN_VERSION = 600;
/* dsn_header.units: 0 in a design written before the units were kept */
constexpr uint16_t DSN_UNITS_NONE = 0, DSN_UNITS_INCH = 1, DSN_UNITS_MM = 2;

/* Start-up, teardown, clearing. */
int  db_open();
int  db_close(event *e);
void db_clear();
int  db_stores_init();
void db_stores_free();
void db_header_new();           /* the new-design header into bytes 0..93 */

/* Store end and flags. */
uint32_t db_end();
/* The store's add: the records from the current end up to n join the
** design, each only when its values are ones the design file keeps
** (ent_values_check, the reader's own rules); otherwise the end stays, the
** user is told which record and why, and -1. Never below the current end. */
int      db_set_end(uint32_t n);
/* The end moved over bytes that are no record of their own (a curve's
** trailer) or that their reader judges one by one (a merged design). */
void     db_set_end_raw(uint32_t n);
void     db_reset_end(uint32_t n);      /* any n of at least 94 */
uint32_t db_grow(uint32_t n);
void     db_set_modified();
void     db_clear_modified();
int      db_is_modified();
uint32_t db_rec_count();
void     db_rec_counted();              /* one more record created */
/* Deleted records, newest first, kept beside the store (no link word). */
uint32_t db_deleted_head();             /* newest, 0 when none */
int      db_deleted_push(uint32_t offset);
uint32_t db_deleted_pop();
uint32_t db_deleted_count();
uint32_t db_deleted_at(uint32_t i);     /* 0 newest */
void     db_deleted_cut(uint32_t end);

/* Loads write without setting the modified flag; every other store write
** sets it. Written 4 KB pages stay marked until the autosave clears them. */
void db_load_begin();
void db_load_end();
int  db_loading();
int  db_page_touched(uint32_t page);
void db_page_clear(uint32_t page);
void db_pages_touch_all();

/* The stores themselves, for walkers, autosave and the design file. */
parr    *db_store();                    /* entity bytes */
rstore  *db_store_rs();
uint32_t db_capacity();                 /* entity store bytes */
parr    *dl_store();                    /* display records */
rstore  *dl_store_rs();
uint32_t dl_capacity();                 /* display records */
/* Exchanges the arrays under the design's two stores with the given ones:
** a walk over separate stores swaps them in and back out. */
void     db_stores_swap(parr *bytes, parr *recs);
