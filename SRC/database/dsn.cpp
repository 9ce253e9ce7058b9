/*
** dsn.cpp -- design files: the save with its offset map, the checked load
** and merge, and the upgrade of older versions.
**
** Invariants:
**  1. A save writes a temporary beside the target and renames it over the
**     target only when every byte is on disk; the modified flag is cleared
**     only after that rename. A failure leaves the old file as it was.
**  2. A load changes nothing of the current design until its file has been
**     opened, checked (magic, version, size against the store's capacity)
**     and its body read whole behind the store end.
**  3. Every stored reference written to a file, or taken from one, is 0 or
**     the offset of a record of a type it may name: anything else (a dropped
**     record, an offset outside the body or inside a record) becomes 0.
**  4. All size arithmetic is in 64 bits.
**  5. The link words of level names, views and styles in a file chain each
**     list in file order; other records' link words are written unchanged.
**  6. A loaded record holding a value no geometry can use (ent_values_ok)
**     is marked deleted before any builder sees it, with message 2101; the
**     records around it load, and the next save drops it.
*/
#include "database/dsn.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "database/db_int.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/lvl.h"
#include "display/view.h"
#include "drafting/dimutil.h"
#include "drafting/vio_text.h"
#include "framework/bset.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/help.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "framework/popup.h"
#include "framework/units.h"
#include "framework/wnd.h"
#include "platform/plat.h"


/* ---- stored references ---- */

enum : uint32_t {
    REF_ANY = 0xFFFFFFFFu,
    REF_CURVE = 1u << ENT_SPLINE | 1u << ENT_NURBS_CURVE,
    REF_SURF = 1u << ENT_GRID_SURF | 1u << ENT_NURBS_SURF,
    REF_GROUP = 1u << ENT_GROUP,
};

struct ref_field {
    uint32_t pos;           /* store offset of the u32 */
    uint32_t types;         /* record types it may name */
};

static uint32_t rd16(uint32_t at)
{
    uint16_t v;
    ent_get(&v, at, 2);
    return v;
}

static uint32_t rd32(uint32_t at)
{
    uint32_t v;
    ent_get(&v, at, 4);
    return v;
}

/* The reference fields of the record at offset (whose size is known good),
** in ascending order, handed to fn. */
template <class F> static void refs_each(uint32_t off, F fn)
{
    uint8_t t = ent_type_at(off);
    const uint32_t d = off + ENT_HDR;
    switch (t) {
    case ENT_GRID_SURF: fn(ref_field{off + (uint32_t)offsetof(grid_surf_rec, hdr.attr), REF_CURVE}); break;
    case ENT_NURBS_SURF: fn(ref_field{d + 56, REF_CURVE}); break;
    case ENT_SPLINE: fn(ref_field{d + 40, REF_ANY}); break;
    case ENT_NURBS_CURVE: fn(ref_field{d + 32, REF_ANY}); break;
    case ENT_GROUP: {
        uint32_t count = rd16(d);
        for (uint32_t i = 0; i < count; i++) {
            fn(ref_field{d + 8 + 8 * i, REF_SURF});
            fn(ref_field{d + 12 + 8 * i, REF_CURVE});
        }
        return;
    }
    default: return;
    }
    if (t == ENT_SPLINE || t == ENT_NURBS_CURVE) {
        uint32_t tr = ent_curve_link(off);
        if (tr) {
            fn(ref_field{tr + 2, REF_SURF});
            fn(ref_field{tr + 6, REF_SURF});
            fn(ref_field{tr + 10, REF_CURVE});
            fn(ref_field{tr + 14, REF_CURVE});
            fn(ref_field{tr + 28, REF_GROUP});
        }
    }
}

/* Record starts of a range of the store, one bit per even offset. */
struct start_set {
    uint32_t from = 0, to = 0;
    std::vector<uint64_t> bits;
    void init(uint32_t a, uint32_t b)
    {
        from = a;
        to = b;
        bits.assign(((uint64_t)(b - a) / 2) / 64 + 1, 0);
    }
    void set(uint32_t off)
    {
        uint32_t i = (off - from) / 2;
        bits[i >> 6] |= 1ull << (i & 63);
    }
    bool has(uint32_t off) const
    {
        if (off < from || off >= to || ((off - from) & 1))
            return false;
        uint32_t i = (off - from) / 2;
        return (bits[i >> 6] >> (i & 63)) & 1;
    }
};

static bool ref_type_ok(uint32_t target, uint32_t types)
{
    uint8_t t = ent_type_at(target);
    return t < 32 && ((types >> t) & 1);
}

/* The first drafting style, when there is one, becomes current. */
static void dsn_first_style_current()
{
    uint32_t first = dim_style_first();
    if (first && ent_type_checked(first) == ENT_DIM_STYLE)
        dim_style_select((int)rd16(first + ENT_HDR + STYLE_NUMBER));
}

/* ---- the save's offset map ---- */

struct pack_pair {
    uint32_t from;
    int32_t  delta;
};

static constexpr int32_t PACK_END = 0x7FFFFFFF;
static std::vector<pack_pair> pack_map;
static start_set pack_written;          /* starts of records written in store order */

void pack_map_free()
{
    std::vector<pack_pair>().swap(pack_map);
    pack_written.bits.clear();
    pack_written.bits.shrink_to_fit();
}

void pack_map_add(uint32_t from, int32_t delta)
{
    if (from == 0) {
        pack_map.clear();
        pack_map.push_back({0, 0});
        return;
    }
    if (pack_map.empty())
        pack_map.push_back({0, 0});
    if (pack_map.back().delta != delta)
        pack_map.push_back({from, delta});
}

uint32_t pack_map_apply(uint32_t k)
{
    if (k == 0 || !pack_written.has(k) || pack_map.size() < 2)
        return 0;
    /* the last pair with from <= k */
    size_t lo = 0, hi = pack_map.size();
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        if (pack_map[mid].from <= k)
            lo = mid;
        else
            hi = mid;
    }
    const pack_pair &p = pack_map[lo];
    if (p.delta == PACK_END)
        return 0;
    return (uint32_t)((int64_t)k + p.delta);
}

/* Walks the records from 94 to the end by their sizes; fn(offset, size).
** Stops at a record that is not valid; its offset, or the end. */
template <class F> static uint32_t store_walk(uint32_t from, uint32_t end, F fn)
{
    uint32_t off = from;
    while (off < end) {
        uint32_t size = ent_size_at(off, end);
        if (size == 0)
            return off;
        fn(off, size);
        off += size;
    }
    return end;
}

static bool is_list_type(uint8_t t)
{
    return t == ENT_LEVEL_NAME || t == ENT_VIEW || t == ENT_DIM_STYLE;
}

/* The records of one list in the order they are saved: the chain from its
** first record (each live record of the type once, the walk bounded by the
** record starts), then live records of the type the chain does not reach. */
static void list_order(uint8_t type, uint32_t first, const start_set &starts,
                       const std::vector<uint32_t> &all, std::vector<uint32_t> &out)
{
    start_set seen;
    seen.init(starts.from, starts.to);
    uint32_t k = first;
    while (k && starts.has(k) && !seen.has(k)) {
        ent_header h;
        ent_header_get(&h, k);
        if (h.type != type || (h.flags & ENT_DELETED))
            break;
        seen.set(k);
        out.push_back(k);
        k = h.link;
    }
    for (uint32_t off : all) {
        ent_header h;
        ent_header_get(&h, off);
        if (h.type == type && !(h.flags & ENT_DELETED) && !seen.has(off))
            out.push_back(off);
    }
}

static std::vector<uint32_t> save_lists;   /* list records in file order */

int pack_map_build()
{
    uint32_t end = db_end();
    start_set starts;
    starts.init(DSN_HEADER_SIZE, end);
    std::vector<uint32_t> lists_all;
    uint64_t list_bytes = 0;
    store_walk(DSN_HEADER_SIZE, end, [&](uint32_t off, uint32_t) {
        starts.set(off);
        if (is_list_type(ent_type_at(off)))
            lists_all.push_back(off);
    });
    save_lists.clear();
    list_order(ENT_LEVEL_NAME, lvl_chain_first(), starts, lists_all, save_lists);
    list_order(ENT_VIEW, view_chain_first(), starts, lists_all, save_lists);
    list_order(ENT_DIM_STYLE, dim_style_first(), starts, lists_all, save_lists);
    for (uint32_t off : save_lists)
        list_bytes += ent_size_at(off, end);

    pack_map.clear();
    pack_map_add(0, 0);
    pack_written.init(DSN_HEADER_SIZE, end);
    uint64_t pos = DSN_HEADER_SIZE + list_bytes;
    store_walk(DSN_HEADER_SIZE, end, [&](uint32_t off, uint32_t size) {
        ent_header h;
        ent_header_get(&h, off);
        if ((h.flags & ENT_DELETED) || is_list_type(h.type))
            return;
        pack_map_add(off, (int32_t)((int64_t)pos - off));
        pack_written.set(off);
        pos += size;
    });
    pack_map.push_back({end, PACK_END});
    return 0;
}

/* The reference as the file will hold it. */
static uint32_t ref_translate(uint32_t k, uint32_t types)
{
    uint32_t to = pack_map_apply(k);
    return to && ref_type_ok(k, types) ? to : 0;
}

/* Writes the record with its references translated; its size, 0 on a
** failed write. */
static uint32_t pack_write_record(uint32_t off, uint32_t size)
{
    const uint8_t *base = db_base();
    uint32_t at = off;
    bool ok = true;
    refs_each(off, [&](ref_field f) {
        if (!ok)
            return;
        if (f.pos > at && dsn_write(base + at, f.pos - at) != 0)
            ok = false;
        uint32_t v = ref_translate(rd32(f.pos), f.types);
        if (ok && dsn_write(&v, 4) != 0)
            ok = false;
        at = f.pos + 4;
    });
    if (ok && off + size > at && dsn_write(base + at, off + size - at) != 0)
        ok = false;
    return ok ? size : 0;
}

/* In place, by the current map (a merge's shift). */
static void pack_shift_record(uint32_t off)
{
    refs_each(off, [&](ref_field f) {
        uint32_t k = rd32(f.pos);
        uint32_t v = pack_map_apply(k);
        if (v && !ref_type_ok(v, f.types))
            v = 0;
        if (v != k)
            ent_put(f.pos, &v, 4);
    });
}

static uint32_t pack_fix(uint32_t record, int file, uint8_t type)
{
    if (ent_type_checked(record) != type && !(type == ENT_SPLINE && ent_is_spline_at(record)))
        return 0;
    uint32_t size = ent_size_at(record, db_end());
    if (!size)
        return 0;
    if (file)
        return pack_write_record(record, size);
    pack_shift_record(record);
    return size;
}

uint32_t pack_fix_grid_surf(uint32_t record, int file) { return pack_fix(record, file, ENT_GRID_SURF); }
uint32_t pack_fix_nurbs_surf(uint32_t record, int file) { return pack_fix(record, file, ENT_NURBS_SURF); }
uint32_t pack_fix_group(uint32_t record, int file) { return pack_fix(record, file, ENT_GROUP); }
uint32_t pack_fix_curve(uint32_t record, int file) { return pack_fix(record, file, ENT_SPLINE); }

/* ---- the file last read or written ---- */

static struct {
    char     name[4096];
    dev_t    dev;
    ino_t    ino;
    off_t    size;
    timespec mtime;
    int      known;
} dsn_stamp;

static void dsn_stamp_take(const char *name)
{
    struct stat st;
    dsn_stamp.known = 0;
    if (plat_full_path(name, dsn_stamp.name, sizeof dsn_stamp.name) != 0 ||
        stat(dsn_stamp.name, &st) != 0)
        return;
    dsn_stamp.dev = st.st_dev;
    dsn_stamp.ino = st.st_ino;
    dsn_stamp.size = st.st_size;
    dsn_stamp.mtime = st.st_mtim;
    dsn_stamp.known = 1;
}

int dsn_file_changed(const char *name)
{
    char full[4096];
    struct stat st;
    if (!dsn_stamp.known || plat_full_path(name, full, sizeof full) != 0 ||
        std::strcmp(full, dsn_stamp.name) != 0 || stat(full, &st) != 0)
        return 0;
    return st.st_dev != dsn_stamp.dev || st.st_ino != dsn_stamp.ino ||
           st.st_size != dsn_stamp.size || st.st_mtim.tv_sec != dsn_stamp.mtime.tv_sec ||
           st.st_mtim.tv_nsec != dsn_stamp.mtime.tv_nsec;
}

/* ---- saving ---- */

static plat_afile dsn_out;
static int        dsn_cursor_saved;

static void dsn_save_end()
{
    autosave_save_end();
    pack_map_free();
    msg_prompt(0);
    msg_prompt2(0);
    cur_set_mode(dsn_cursor_saved);
}

/* An abort (Esc, an error of the kind that returns to the main menu)
** during a save: the temporary goes, the old file stays. */
static int dsn_save_cleanup(event *)
{
    hook_remove_mask(7, dsn_save_cleanup);
    plat_afile_abort(&dsn_out);
    autosave_save_end();
    pack_map_free();
    msg_prompt2(0);
    cur_set_mode(dsn_cursor_saved);
    return 0;
}

int dsn_save()
{
    path_slot *slot = path_slot_get(SLOT_DSN);
    const char *name = slot ? slot->path : "";
    autosave_save_begin(name);
    int r = plat_afile_open(&dsn_out, name);
    if (r != 0)
        autosave_save_end();
    if (r == -2) {
        msg_is_device(name);
        return -1;
    }
    if (r == -3) {
        msg_error(0, 2100, name);
        return -1;
    }
    if (r != 0) {
        msg_error(0, 180, name, std::strerror(errno));
        return -1;
    }
    hook_add_mask(7, dsn_save_cleanup);
    cur_get_mode(&dsn_cursor_saved);
    cur_set_mode(CUR_WAIT);
    dsn_wbuf_open(&dsn_out);
    view_store_current();
    pack_map_build();

    dsn_header_session_put();
    dsn_header h;
    ent_get(&h, 0, sizeof h);
    h.version = DSN_VERSION;
    int ok = dsn_write(&h, sizeof h) == 0;
    uint32_t end = db_end();
    /* a list record's link names the next record of its list in the file,
       so the file holds its chains as a load rebuilds them */
    uint64_t fpos = DSN_HEADER_SIZE;
    for (size_t i = 0; ok && i < save_lists.size(); i++) {
        uint32_t off = save_lists[i], size = ent_size_at(off, end);
        ent_header lh;
        ent_header_get(&lh, off);
        bool more = i + 1 < save_lists.size() && ent_type_at(save_lists[i + 1]) == lh.type;
        lh.link = more ? (uint32_t)(fpos + size) : 0;
        ok = dsn_write(&lh, sizeof lh) == 0 && dsn_write(db_base() + off + ENT_HDR, size - ENT_HDR) == 0;
        fpos += size;
    }
    uint32_t n = 0;
    int pct_shown = -1;
    uint32_t off = DSN_HEADER_SIZE;
    while (ok && off < end) {
        if (n++ % 100 == 0) {
            int pct = (int)((uint64_t)off * 100 / end);
            if (pct != pct_shown) {
                pct_shown = pct;
                msg_prompt(829);
                msg_prompt2(828, pct);
            }
            check_abort();
        }
        uint32_t size = ent_size_at(off, end);
        if (!size)
            break;
        ent_header eh;
        ent_header_get(&eh, off);
        if (!(eh.flags & ENT_DELETED) && !is_list_type(eh.type))
            ok = pack_write_record(off, size) == size;
        off += size;
    }
    if (ok)
        ok = dsn_wbuf_flush(&dsn_out) == 0;
    else
        dsn_wbuf_flush(nullptr);
    hook_remove_mask(7, dsn_save_cleanup);
    if (!ok) {
        plat_afile_abort(&dsn_out);
        dsn_save_end();
        return -1;
    }
    if (plat_afile_commit(&dsn_out) != 0) {
        dsn_save_end();
        msg_error(1, 591);
        return -1;
    }
    save_lists.clear();
    dsn_save_end();
    db_clear_modified();
    dsn_stamp_take(name);
    autosave_follow();
    return 0;
}

/* ---- loading ---- */

static uint16_t dsn_session_units() { return units_is_metric() ? DSN_UNITS_MM : DSN_UNITS_INCH; }

/* Written only when they changed: an untouched header page is not written
** again by the autosave. They follow the session and are no change of the
** design: the modified flag stays as it was. */
void dsn_header_session_put()
{
    uint16_t w[2] = {dsn_session_units(), view_current()->number}, old[2];
    const uint32_t at = (uint32_t)offsetof(dsn_header, units);
    ent_get(old, at, sizeof old);
    if (std::memcmp(old, w, sizeof w) == 0)
        return;
    int modified = db_is_modified();
    ent_put(at, w, sizeof w);
    if (!modified)
        db_clear_modified();
}

/* The units a file's header names, DSN_UNITS_NONE for a design written
** before they were kept (older versions hold name bytes there). */
static uint16_t dsn_file_units(const uint8_t *fh, uint16_t version)
{
    uint16_t u = (uint16_t)(fh[52] | fh[53] << 8);
    return version == DSN_VERSION && (u == DSN_UNITS_INCH || u == DSN_UNITS_MM) ? u : DSN_UNITS_NONE;
}

void dsn_hdr_build(uint8_t out[94], const uint8_t *file_header, uint16_t version)
{
    dsn_header h{};
    h.magic = DSN_MAGIC;
    h.version = DSN_VERSION;
    h.units = dsn_session_units();
    std::memcpy(h.prog, "6.1", 3);
    const uint8_t *name = file_header + (version == DSN_VERSION ? 56 : 24);
    size_t i = 0;
    while (i < 37 && name[i])
        i++;
    std::memcpy(h.name, name, i);
    std::memcpy(out, &h, sizeof h);
}

/* Reads up to n bytes; the count read, -1 on an error. */
static int64_t dsn_read_all(int fd, uint8_t *p, uint64_t n)
{
    uint64_t got = 0;
    while (got < n) {
        uint64_t k = n - got < (1u << 22) ? n - got : (1u << 22);
        int64_t r = plat_read(fd, p + got, (size_t)k);
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += (uint64_t)r;
    }
    return (int64_t)got;
}

static void zero_at(uint32_t at, uint32_t n)
{
    std::vector<uint8_t> z(n, 0);
    ent_put(at, z.data(), n);
}

static void dsn_upgrade(uint16_t version, uint32_t from)
{
    msg_show_at(10, 20, 702);
    uint32_t end = db_end();
    if (version < 302) {
        store_walk(from, end, [](uint32_t off, uint32_t) {
            if (ent_type_at(off) != ENT_GRID_SURF)
                return;
            uint32_t d = off + ENT_HDR;
            uint16_t w[4] = {3, 3, 24, 0};
            ent_put(d + 56, w, sizeof w);
            for (uint32_t at : {24u, 28u, 32u, 36u, 64u, 68u})
                zero_at(d + at, 4);
        });
    }
    store_walk(from, end, [](uint32_t off, uint32_t) {
        if (ent_type_at(off) != ENT_NOTE)
            return;
        uint32_t d = off + ENT_HDR;
        zero_at(d + 72, 48);
        zero_at(d + 136, 20);
        zero_at(d + 220, 40);
    });
    uint16_t v = DSN_VERSION;
    ent_put(2, &v, 2);
    popup_pop();
}

/* What a read holds while it runs; an abort (an allocation refused, Esc
** to the main menu) gives it back through the clean-up handler. */
static struct {
    int      fd = -1;
    int      cursor;
    int      loading;
} dsn_rd;

/* A body that does not fit behind the store end is read into a staging
** area of the store's capacity, reserved once; its pages stay committed,
** so the next large open does not touch fresh memory again. */
static parr dsn_stage;

/* Records the last read left out (bad values, or a cut at a bad record). */
static uint32_t dsn_rd_dropped;
uint32_t dsn_read_dropped() { return dsn_rd_dropped; }

/* What the last read has to say about units, 0 nothing. */
static int dsn_rd_units_msg;
int dsn_read_units_note() { return dsn_rd_units_msg; }

static int dsn_stage_exit(event *)
{
    hook_remove_mask(4, dsn_stage_exit);
    if (dsn_stage.base)
        parr_free(&dsn_stage);
    dsn_stage = parr{};
    return 0;
}

static uint8_t *dsn_stage_at(uint64_t n)
{
    if (!dsn_stage.base) {
        if (parr_create(&dsn_stage, db_capacity(), 4096, 1, PARR_BYTES, 0) != 0)
            return nullptr;
        hook_add_mask(4, dsn_stage_exit);
    }
    return n ? (uint8_t *)parr_at(&dsn_stage, 0, (uint32_t)n) : dsn_stage.base;
}

static void dsn_read_release()
{
    if (dsn_rd.fd >= 0)
        plat_close(dsn_rd.fd);
    dsn_rd.fd = -1;
    if (dsn_rd.loading) {
        db_load_end();
        dsn_rd.loading = 0;
        popup_pop();
        cur_set_mode(dsn_rd.cursor);
    }
}

static int dsn_read_cleanup(event *)
{
    hook_remove_mask(7, dsn_read_cleanup);
    dsn_read_release();
    return 0;
}

int dsn_read(const char *name, int report, int merge)
{
    dsn_rd_dropped = 0;
    dsn_rd_units_msg = 0;
    int fd = plat_open(name, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) {
        if (report)
            msg_error(0, 181, name);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        plat_close(fd);
        if (report)
            msg_is_device(name);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    uint8_t fh[DSN_HEADER_SIZE];
    int64_t got = dsn_read_all(fd, fh, sizeof fh);
    uint16_t magic = got >= 2 ? (uint16_t)(fh[0] | fh[1] << 8) : 0;
    uint16_t version = (uint16_t)(fh[2] | fh[3] << 8);
    if (got < (int64_t)sizeof fh || magic != DSN_MAGIC) {
        plat_close(fd);
        if (report)
            msg_error(0, 182, name);
        return -1;
    }
    if (version < 208 || (version != DSN_VERSION && version > 302)) {
        plat_close(fd);
        if (report)
            msg_error(0, version < 208 ? 184 : 183, name);
        return -1;
    }
    const uint16_t file_units = dsn_file_units(fh, version);
    /* -1 for a design written before the view was kept (its units word is
       0 too); 0 for one saved in a turned view, which has no number */
    const int file_view = version == DSN_VERSION && file_units != DSN_UNITS_NONE ? fh[54] | fh[55] << 8 : -1;
    /* the whole body must fit beside what stays */
    uint64_t body = st.st_size > (off_t)DSN_HEADER_SIZE ? (uint64_t)st.st_size - DSN_HEADER_SIZE : 0;
    uint64_t keep = merge ? db_end() : DSN_HEADER_SIZE;
    if (keep + body > db_capacity()) {
        plat_close(fd);
        msg_error(0, 1270, name, (unsigned)(db_capacity() / 1024));
        return -1;
    }
    msg_show_at(6, 20, 185);
    cur_get_mode(&dsn_rd.cursor);
    cur_set_mode(CUR_WAIT);
    db_load_begin();
    dsn_rd.loading = 1;
    dsn_rd.fd = fd;
    hook_add_mask(7, dsn_read_cleanup);

    /* the body goes behind the store end, or into a buffer of its own when
    ** the current design leaves too little room there */
    uint32_t stage = db_end();
    uint8_t *staged = nullptr;
    uint8_t *dst;
    if ((uint64_t)stage + body <= db_capacity()) {
        dst = body ? db_bytes_rw(stage, (uint32_t)body) : db_base() + stage;
    } else {
        staged = dst = dsn_stage_at(body);
    }
    int64_t n = dst ? dsn_read_all(fd, dst, body) : -1;
    plat_close(fd);
    dsn_rd.fd = -1;
    if (n < 0) {
        hook_remove_mask(7, dsn_read_cleanup);
        dsn_read_release();
        msg_error(1, 193);
        return -1;
    }
    body = (uint64_t)n;

    uint32_t load_start;
    if (!merge) {
        bset_clear(&dl_visible);
        bset_clear(&sel_set);
        db_clear();
        text_fonts_reset();
        ent_index_reset();
        /* the session takes the design's units, its numbers stay as they
           are: a design made in millimetres is never read as inches */
        if (file_units != DSN_UNITS_NONE && file_units != dsn_session_units()) {
            settings_units_set(file_units == DSN_UNITS_MM);
            dsn_rd_units_msg = file_units == DSN_UNITS_MM ? DSN_MSG_OPENED_MM : DSN_MSG_OPENED_INCH;
        }
        uint8_t hdr[DSN_HEADER_SIZE];
        dsn_hdr_build(hdr, fh, version);
        ent_put(0, hdr, sizeof hdr);
        if (body) {
            uint8_t *to = db_bytes_rw(DSN_HEADER_SIZE, (uint32_t)body);
            if (staged)
                std::memcpy(to, staged, body);
            else
                std::memmove(to, dst, body);
        }
        load_start = DSN_HEADER_SIZE;
        db_reset_end(DSN_HEADER_SIZE + (uint32_t)body);
    } else {
        load_start = stage;
        db_set_end_raw(stage + (uint32_t)body);
        if (file_units != DSN_UNITS_NONE && file_units != dsn_session_units())
            dsn_rd_units_msg = file_units == DSN_UNITS_MM ? DSN_MSG_MERGED_MM : DSN_MSG_MERGED_INCH;
    }

    /* the loaded records are cut at the first that has no size before any
       step below can leave the read (a jump out of a later step left bytes
       that are no record behind the store's end) */
    bool cut = false;
    for (uint32_t off = load_start, e = db_end(); off < e;) {
        uint32_t size = ent_size_at(off, e);
        if (size == 0) {
            db_reset_end(off);
            ent_index_truncate(off);
            cut = true;
            /* said as the display build says a cut design */
            msg_show_at(4, 20, 191);
            delay_ms(3000);
            popup_pop();
            break;
        }
        off += size;
    }

    /* a record holding a number no geometry can use is left out, the rest
       is kept */
    uint32_t end = db_end();
    dsn_rd_dropped = 0;
    uint32_t first_bad = 0;
    for (uint32_t off = ent_values_next_bad(db_base(), load_start, end); off < end;
         off = ent_values_next_bad(db_base(), off, end)) {
        ent_header h;
        ent_header_get(&h, off);
        if (!dsn_rd_dropped++)
            first_bad = off;
        h.flags |= ENT_DELETED;
        ent_header_put(off, &h);
    }
    if (dsn_rd_dropped)
        msg_error(0, 2101, name, (unsigned)(first_bad - load_start + DSN_HEADER_SIZE),
                  (unsigned)ent_type_at(first_bad), dsn_rd_dropped);

    /* references of the loaded records: shifted by a merge, and in either
    ** case 0 unless they name a loaded record of a fitting type */
    pack_written.init(DSN_HEADER_SIZE, DSN_HEADER_SIZE + (uint32_t)body);
    std::vector<uint32_t> loaded;
    store_walk(load_start, end, [&](uint32_t off, uint32_t) {
        pack_written.set(off - load_start + DSN_HEADER_SIZE);
        loaded.push_back(off);
    });
    pack_map.clear();
    pack_map_add(0, 0);
    pack_map.push_back({1, (int32_t)(load_start - DSN_HEADER_SIZE)});
    pack_map.push_back({(uint32_t)(DSN_HEADER_SIZE + body), PACK_END});
    for (uint32_t off : loaded)
        if (!is_list_type(ent_type_at(off)))
            pack_shift_record(off);
    pack_map_free();

    if (version != DSN_VERSION)
        dsn_upgrade(version, load_start);
    dl_build(load_start, DL_LOAD, 0);
    if (cut || db_end() != end)
        dsn_rd_dropped++;       /* cut at a record of no valid type */
    dsn_first_style_current();
    dim_style_repair();
    /* the view that was current when the design was saved, so the status
       panel names what it named then (view 1 for a design that names none,
       or names one it no longer holds) */
    if (!merge) {
        if (file_view == 0)
            view_open_unnamed();
        else if (file_view < 0 || view_open_stored(file_view) != 0)
            view_open_stored(1);
    }
    hook_remove_mask(7, dsn_read_cleanup);
    dsn_read_release();
    if (merge)
        db_set_modified();
    else
        db_clear_modified();
    /* an opened design replaces the image at once; a merge is a change like
       any other and waits for the next autosave */
    if (!merge) {
        dsn_stamp_take(name);
        plat_afile_sweep(name);
        autosave_follow();
    }
    return 0;
}
