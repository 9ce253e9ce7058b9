/*
** db_v.cpp -- the design database extent and counters.
**
** Invariants:
**  1. Bytes 0..93 of the entity store are the design header; records follow
**     back to back from 94 and the store end (the next free byte) is the
**     only allocation pointer. It never falls below 94.
**  2. A record is committed when the end has been moved past it; a creator
**     that gives up before that leaves nothing behind but a record count.
**  3. The display-record store, the visible set and the selection set share
**     one capacity; the bit sets' limits follow the display-record count.
**  4. Both stores are reserved once at start-up and never move, so pointers
**     into them stay valid for the whole run.
*/
#include "database/db_v.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "database/db_int.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/lvl.h"
#include "display/view.h"
#include "drafting/dimutil.h"
#include "drafting/vio_text.h"
#include "framework/app.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/cmd.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/lvl_filter.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "framework/rstore.h"
#include "framework/stat.h"
#include "framework/units.h"

static parr     db_bytes;           /* the entity store */
static rstore   db_rs;
static parr     db_recs;            /* the display records */
static rstore   db_dl_rs;
static uint32_t db_cap;             /* entity store capacity in bytes */
static uint32_t db_dl_cap;          /* display-record capacity */
static uint32_t db_end_off = DSN_HEADER_SIZE;
static int      db_modified;
static uint32_t db_records;         /* records ever created since start-up */
static int      db_is_open;
static int      db_load_depth;      /* a load writes without modifying */
static bset     db_touched;         /* one bit per 4 KB store page written */
/* Deleted records, oldest first: a side table, so that no header link word
** serves two chains. */
static uint32_t *db_del;
static uint32_t  db_del_n, db_del_cap;

/* ---- store access shared by the database units ---- */

uint8_t *db_base()
{
    return db_bytes.base;
}

/* Every write into the store passes here: the pages are marked for the
** autosave and, outside a load, the design counts as modified. */
uint8_t *db_bytes_rw(uint32_t offset, uint32_t length)
{
    uint8_t *p = (uint8_t *)parr_at(&db_bytes, offset, length ? length : 1);
    if (!p)
        return p;
    if (db_touched.bits) {
        uint32_t last = length ? (uint32_t)(((uint64_t)offset + length - 1) >> 12) : offset >> 12;
        for (uint32_t pg = offset >> 12; pg <= last && pg < db_touched.bits_alloc; pg++)
            db_touched.bits[pg >> 5] |= 1u << (pg & 31);
    }
    if (!db_load_depth)
        db_modified = 1;
    return p;
}

void db_load_begin() { db_load_depth++; }
void db_load_end() { if (db_load_depth > 0) db_load_depth--; }
int db_loading() { return db_load_depth > 0; }

int db_page_touched(uint32_t page)
{
    return page < db_touched.bits_alloc && (db_touched.bits[page >> 5] >> (page & 31)) & 1;
}

void db_page_clear(uint32_t page)
{
    if (page < db_touched.bits_alloc)
        db_touched.bits[page >> 5] &= ~(1u << (page & 31));
}

void db_pages_touch_all()
{
    for (uint32_t pg = 0; pg < db_touched.bits_alloc; pg++)
        db_touched.bits[pg >> 5] |= 1u << (pg & 31);
}

const void *ent_data_at(uint32_t offset)
{
    return db_bytes.base + offset + ENT_HDR;
}

void ent_get(void *dst, uint32_t offset, uint32_t length)
{
    std::memcpy(dst, db_bytes.base + offset, length);
}

void ent_put(uint32_t offset, const void *src, uint32_t length)
{
    uint8_t *p = db_bytes_rw(offset, length);
    if (p)
        std::memcpy(p, src, length);
}

void ent_header_get(ent_header *out, uint32_t offset)
{
    std::memcpy(out, db_bytes.base + offset, sizeof *out);
}

void ent_header_put(uint32_t offset, const ent_header *h)
{
    ent_put(offset, h, sizeof *h);
}

parr *db_store() { return &db_bytes; }
rstore *db_store_rs() { return &db_rs; }
uint32_t db_capacity() { return db_cap; }
parr *dl_store() { return &db_recs; }
rstore *dl_store_rs() { return &db_dl_rs; }
uint32_t dl_capacity() { return db_dl_cap; }

void db_stores_swap(parr *bytes, parr *recs)
{
    std::swap(db_bytes, *bytes);
    std::swap(db_recs, *recs);
}

/* ---- end, flags, counters ---- */

uint32_t db_end() { return db_end_off; }

int db_set_end(uint32_t n)
{
    if (n < db_end_off) {
        assert_fail(nullptr, "db_v", 43);
        return -1;
    }
    if (ent_store_refuse(db_end_off, n, ENT_STORE_NEW) != 0)
        return -1;
    db_end_off = n;
    return 0;
}

void db_set_end_raw(uint32_t n)
{
    if (n < db_end_off) {
        assert_fail(nullptr, "db_v", 43);
        return;
    }
    db_end_off = n;
}

void db_reset_end(uint32_t n)
{
    if (n < DSN_HEADER_SIZE) {
        assert_fail(nullptr, "db_v", 50);
        return;
    }
    db_end_off = n;
}

uint32_t db_grow(uint32_t n)
{
    db_end_off += n;
    return db_end_off;
}

void db_set_modified() { db_modified = 1; }
void db_clear_modified() { db_modified = 0; }
int db_is_modified() { return db_modified; }
uint32_t db_rec_count() { return db_records; }
void db_rec_counted() { db_records++; }
uint32_t db_deleted_head() { return db_del_n ? db_del[db_del_n - 1] : 0; }

int db_deleted_push(uint32_t offset)
{
    if (db_del_n == db_del_cap) {
        uint32_t cap = db_del_cap ? db_del_cap * 2 : 1024;
        uint32_t *p = (uint32_t *)std::realloc(db_del, (size_t)cap * sizeof *p);
        if (!p)
            return -1;
        db_del = p;
        db_del_cap = cap;
    }
    db_del[db_del_n++] = offset;
    return 0;
}

uint32_t db_deleted_pop() { return db_del_n ? db_del[--db_del_n] : 0; }
uint32_t db_deleted_count() { return db_del_n; }
uint32_t db_deleted_at(uint32_t i) { return i < db_del_n ? db_del[db_del_n - 1 - i] : 0; }

/* Records cut off the store end leave the chain with them. */
void db_deleted_cut(uint32_t end)
{
    uint32_t k = 0;
    for (uint32_t i = 0; i < db_del_n; i++)
        if (db_del[i] < end)
            db_del[k++] = db_del[i];
    db_del_n = k;
}

/* ---- record-store hooks ---- */

static uint32_t db_size_hook(uint32_t) { return db_end_off; }

static int db_resize_hook(uint32_t, uint32_t n) { return db_set_end(n); }

/* A builder marks a record before writing it: new records are visible
** and selected until the creator clears the selection bits. */
static int dl_notify_hook(uint32_t, uint32_t index)
{
    dl_visible.bits[index >> 5] |= 1u << (index & 31);
    sel_set.bits[index >> 5] |= 1u << (index & 31);
    return 0;
}

static int dl_count_hook(uint32_t, uint32_t n) { return dl_set_count(n); }
static uint32_t dl_count_get_hook(uint32_t) { return dl_count(); }

int db_stores_init()
{
    rstore_attach_parr(&db_rs, &db_bytes);
    rstore_set_record_size(&db_rs, 1);
    rstore_set_size_hook(&db_rs, db_size_hook);
    rstore_set_resize_hook(&db_rs, db_resize_hook);

    rstore_attach_parr(&db_dl_rs, &db_recs);
    rstore_set_record_size(&db_dl_rs, sizeof(disp_rec));
    rstore_set_notify_hook(&db_dl_rs, dl_notify_hook);
    rstore_set_count_hook(&db_dl_rs, dl_count_hook);
    rstore_set_count_get_hook(&db_dl_rs, dl_count_get_hook);
    return 0;
}

void db_stores_free()
{
    rstore_close(&db_rs);
    rstore_close(&db_dl_rs);
}

void db_header_new()
{
    dsn_header h{};
    h.magic = DSN_MAGIC;
    h.version = DSN_VERSION;
    std::memcpy(h.prog, "6.1", 3);
    std::memcpy(h.name, "untitled", 8);
    h.units = units_is_metric() ? DSN_UNITS_MM : DSN_UNITS_INCH;
    ent_put(0, &h, sizeof h);
}

void db_clear()
{
    ent_store_quiet_reset();
    dl_set_count(0);
    dl_forget_freed();
    lvl_clear_all();
    dim_style_chain_clear();
    db_del_n = 0;
    view_clear_all();
    stat_put_view(0);
    stat_put_cview(0);
    stat_put_level(0);
    stat_put_scale(1.0);
    stat_request_redraw();
    db_modified = 0;
}

/* Capacities come from kilobytes in the configuration; the display records
** and both bit sets share one count. */
static uint32_t db_kb_bytes(int32_t kb, uint32_t fallback_kb)
{
    uint64_t n = (uint64_t)(kb > 0 ? kb : (int32_t)fallback_kb) * 1024;
    return n > 0x7FFF0000u ? 0x7FFF0000u : (uint32_t)n;
}

int db_open()
{
    /* a second start in one process frees the first store, not leaks it */
    if (db_is_open)
        db_close(nullptr);
    const cfg_rec *cfg = cfg_settings();
    db_cap = db_kb_bytes(cfg->data_kb, 40960);
    uint32_t dl_bytes = db_kb_bytes(cfg->disp_kb, 20480);
    uint32_t dl_page = db_kb_bytes(cfg->disp_page_kb, 128);
    db_dl_cap = dl_bytes / sizeof(disp_rec);
    uint32_t dl_hint = dl_page / sizeof(disp_rec);

    if (bset_alloc(&dl_visible, db_dl_cap, 0) != 0)
        return -1;
    if (bset_alloc(&sel_set, db_dl_cap, 0) != 0) {
        bset_free(&dl_visible);
        return -1;
    }
    bset_clear(&dl_visible);
    bset_clear(&sel_set);

    /* The first DATARAM number is read and not used: 4 KB pages, which
    ** autosave relies on. */
    if (parr_create(&db_bytes, db_cap, 4096, 1, PARR_BYTES, 0) != 0) {
        error_box(0, "%s", msg_get(188));
        bset_free(&dl_visible);
        bset_free(&sel_set);
        return -1;
    }
    if (bset_alloc(&db_touched, db_cap / 4096 + 1, 0) != 0) {
        parr_free(&db_bytes);
        bset_free(&dl_visible);
        bset_free(&sel_set);
        return -1;
    }
    bset_clear(&db_touched);
    db_header_new();
    db_end_off = DSN_HEADER_SIZE;
    if (parr_create(&db_recs, db_dl_cap, dl_hint, sizeof(disp_rec), PARR_ELEMS, 0) != 0) {
        parr_free(&db_bytes);
        error_box(0, "%s", msg_get(189));
        bset_free(&dl_visible);
        bset_free(&sel_set);
        return -1;
    }

    level_filter_arm();
    ent_index_hooks_init();
    if (ent_index_init() != 0) {
        parr_free(&db_recs);
        parr_free(&db_bytes);
        bset_free(&dl_visible);
        bset_free(&sel_set);
        return -1;
    }
    db_stores_init();
    db_clear();
    text_fonts_reset();
    stat_put_view(1);
    dim_attr_reset(0);
    text_init();
    db_modified = 0;
    hook_add_mask(4, db_close);
    title_set(msg_get(813));
    db_is_open = 1;
    return 0;
}

int db_close(event *)
{
    if (!db_is_open)
        return 0;
    text_shutdown();
    db_stores_free();
    ent_index_close();
    hook_remove_mask(2, ent_index_on_main_menu);
    parr_free(&db_recs);
    parr_free(&db_bytes);
    bset_free(&dl_visible);
    bset_free(&sel_set);
    bset_free(&db_touched);
    std::free(db_del);
    db_del = nullptr;
    db_del_n = db_del_cap = 0;
    hook_remove_mask(4, db_close);
    db_end_off = DSN_HEADER_SIZE;
    db_records = 0;
    db_is_open = 0;
    return 0;
}
