/*
** ent.cpp -- entity records: sizes, creators, point-list builders, access
** by handle and by offset, and the arc record operations.
**
** Invariants:
**  1. Every creator follows one protocol: header at the store end (ent_new),
**     data behind it, end advanced past the record, display records built
**     for that one record, drawn, and their selection bits cleared. Until
**     the end moves, an abandoned record costs nothing.
**  2. A record's size is pure arithmetic on its own counts and is trusted
**     only when the whole record lies inside the store (ent_size_at); no
**     size query builds, indexes, deletes or evaluates anything.
**  3. A creator's result is a handle only when the entity got display
**     records; otherwise -1, never 0 (0 is a valid handle).
*/
#include "database/ent.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "construct/cons.h"
#include "curves/curve.h"
#include "curves/spl.h"
#include "database/db_int.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/pick_int.h"
#include "display/draw.h"
#include "display/mark.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "framework/stat.h"
#include "kernel/arcline.h"

/* ---- sizes ---- */

static uint32_t ent_u16(const uint8_t *p)
{
    // Copied bytewise because a count may lie at an address not aligned for its type.
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

static uint32_t ent_u32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

/* Size of the curve_link trailer at p, or 0 when it does not fit. */
static uint64_t ent_trailer(const uint8_t *p, uint64_t room)
{
    if (room < sizeof(curve_link_head))
        return 0;
    uint64_t n = ent_u16(p);
    // Only the head has been checked against the room here; ent_size_in compares the complete size
    // with what the store holds. Three entries take 48 bytes behind the head, or 60 when the 16
    // bit is set.
    return sizeof(curve_link_head) + n * ((p[LINK_CODE_HI] & 16) ? 20 : 16);
}

/* A curve's size with its trailer when the header says it has one; 0 when
** the trailer does not fit. */
static uint64_t ent_with_trailer(const uint8_t *p, uint64_t size, uint64_t avail)
{
    if (!(p[1] & ENT_HAS_LINK))
        return size;
    uint64_t t = size < avail ? ent_trailer(p + size, avail - size) : 0;
    return t ? size + t : 0;
}

uint32_t ent_size_at(uint32_t offset, uint32_t end) { return ent_size_in(db_base(), offset, end); }

// Returns 0 for whatever cannot be a whole record at offset, so a caller walking the store must
// stop on 0 or it would never advance. The base is a parameter, so the same arithmetic serves a
// store image that is not the open one.
uint32_t ent_size_in(const uint8_t *base, uint32_t offset, uint32_t end)
{
    if (offset < DSN_HEADER_SIZE || offset >= end || end - offset < ENT_HDR)
        return 0;
    const uint8_t *p = base + offset;
    const uint64_t avail = end - offset;
    /* counts are read only where the record has room for them */
    auto need = [avail](uint64_t n) { return n <= avail; };
    // 64 bits, because the products of two 16-bit counts overflow 32: a point grid of 65535 by
    // 65535 asks for about 103 billion bytes and must fail the room test below, not wrap to a
    // small size that passes.
    uint64_t size = 0;
    switch (p[0]) {
    case ENT_POINT: size = sizeof(ent_point_rec); break;
    case ENT_LINE: size = sizeof(ent_line_rec); break;
    case ENT_POINT_LIST:
        if (!need(sizeof(ent_plist_rec)))
            return 0;
        size = sizeof(ent_plist_rec) + 24 * (uint64_t)ent_u16(p + 8);
        break;
    case ENT_POINT_GRID:
        if (!need(sizeof(ent_pgrid_rec)))
            return 0;
        size = sizeof(ent_pgrid_rec) + 24 * (uint64_t)ent_u16(p + 8) * ent_u16(p + 10);
        break;
    case ENT_GRID_SURF:
        if (!need(12))
            return 0;
        size = sizeof(grid_surf_rec) + sizeof(grid_node) * (uint64_t)ent_u16(p + 8) * ent_u16(p + 10);
        break;
    case ENT_LEVEL_NAME: size = sizeof(ent_level_name_rec); break;
    case ENT_ARC: size = sizeof(ent_arc_rec); break;
    case ENT_SPLINE:
        if (!need(10))
            return 0;
        // A node is 56 bytes: point 24, tangent 24, parameter 8. ent_ptlist_add writes this layout
        // and ent_curve_link repeats the sum, so the three change together.
        size = sizeof(ent_spline_rec) + 56 * (uint64_t)ent_u16(p + 8);
        size = ent_with_trailer(p, size, avail);
        break;
    case ENT_VIEW: size = sizeof(ent_view_rec); break;
    case ENT_GROUP: {
        if (!need(12))
            return 0;
        uint32_t count = ent_u16(p + 8), cap = ent_u16(p + 10);
        if (count > cap)
            return 0;
        // The capacity sets the size, not the count: unused member slots belong to the record and
        // a walk has to step over them.
        size = sizeof(ent_group_rec) + 8 * (uint64_t)cap;
        break;
    }
    case ENT_NURBS_CURVE:
        if (!need(12))
            return 0;
        size = sizeof(ent_ncurve_rec) + 8 * ((uint64_t)ent_u16(p + 8) + 5 * (uint64_t)ent_u16(p + 10));
        size = ent_with_trailer(p, size, avail);
        break;
    case ENT_NURBS_SURF: {
        if (!need(16))
            return 0;
        uint64_t ku = ent_u16(p + 8), kv = ent_u16(p + 10), nu = ent_u16(p + 12), nv = ent_u16(p + 14);
        size = sizeof(ent_nsurf_rec) + 8 * (ku + nu) + 8 * (kv + nv) + 32 * nu * nv;
        break;
    }
    case ENT_NOTE: {
        if (!need(ENT_HDR + NOTE_TEXT_LEN + 2))
            return 0;
        uint64_t l = ent_u16(p + ENT_HDR + NOTE_TEXT_LEN);
        // The stored length is that of the text alone; an odd one is followed by a padding byte. A
        // length of 5 takes 6 bytes.
        size = sizeof(ent_note_rec) + l + (l & 1);
        break;
    }
    case ENT_POINT_VECTOR: size = sizeof(ent_point_vector_rec); break;
    case ENT_DIM_STYLE: size = sizeof(ent_dim_style_rec); break;
    case ENT_DRAFTING: {
        if (!need(ENT_HDR + DRAFT_DATA_LEN + 2))
            return 0;
        uint64_t d = ent_u16(p + ENT_HDR + DRAFT_DATA_LEN);
        size = ENT_HDR + d + (d & 1);
        if (size < sizeof(ent_drafting_rec))
            return 0;
        break;
    }
    case ENT_BLOB:
        if (!need(sizeof(ent_blob_rec)))
            return 0;
        size = ent_u32(p + 8);
        /* a zero or short length would stall every walk */
        if (size < sizeof(ent_blob_rec))
            return 0;
        break;
    default:
        return 0;
    }
    // Records have even sizes, so an odd result, which only a blob's stored length or an odd fixed
    // size could give, is refused like one that runs past the end.
    if (size > avail || (size & 1))
        return 0;
    return (uint32_t)size;
}

uint32_t ent_rec_size(uint32_t offset)
{
    uint32_t end = db_end();
    if (offset >= end)
        return 0;
    uint32_t size = ent_size_at(offset, end);
    if (size)
        return size;
    msg_error(0, 179);
    // Reporting the rest of the store as the size makes a walk finish at the end instead of
    // standing still on a record it cannot measure.
    return end - offset;
}

/* ---- creating records ---- */

/* The store is full when a record would run past its capacity; the record
** is abandoned before anything is written. */
int ent_room(uint64_t size)
{
    // Returns 0 when the record fits, so callers treat any other result as failure. The sum is
    // taken in 64 bits and cannot wrap round to a small number.
    if ((uint64_t)db_end() + size <= db_capacity())
        return 0;
    parr_last_error = PARR_ERR_PAGE_INDEX;
    msg_error_text(1, "%s", parr_error_text());
    return -1;
}

// Writes only the header and leaves the store end where it is. Until the creator calls db_set_end,
// another ent_new would write over the same place, so one record must be finished or abandoned
// before the next is begun.
uint32_t ent_new(uint8_t type, uint8_t colour, uint8_t level, uint8_t flags, uint32_t link)
{
    uint32_t off = db_end();
    ent_header h{type, flags, level, colour, link};
    ent_header_put(off, &h);
    db_rec_counted();
    created_count++;
    db_set_modified();
    return off;
}

uint32_t ent_new_cur(uint8_t type)
{
    return ent_new(type, (uint8_t)stat_get_color(), (uint8_t)stat_get_level(), 0, 0);
}

// Clears the half-open range from..to, 32 records to a word: record 37 is bit 5 of word 1.
static void ent_sel_clear(uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to; i++)
        sel_set.bits[i >> 5] &= ~(1u << (i & 31));
}

/* Steps 4 and 5 of the protocol for the record at offset. */
int32_t ent_show(uint32_t offset)
{
    int32_t h = dl_build(offset, DL_ONE, 0);
    if (h < 0)
        return -1;
    const disp_rec *r = dl_rec((uint32_t)h);
    // The handle counts only when it is a head that points back at this very record; otherwise the
    // caller would be given some other entity.
    if (!r || !(r->flags & DL_HEAD) || r->off != offset)
        return -1;
    draw_entity(h);
    ent_sel_clear((uint32_t)h, dl_entity_end(h));
    pick_index_follow();
    return h;
}

static void ent_put_vec(uint32_t at, const vec3 *v)
{
    double d[3] = {v->x, v->y, v->z};
    ent_put(at, d, sizeof d);
}

int32_t ent_new_point(const vec3 *p)
{
    if (ent_room(sizeof(ent_point_rec)))
        return -1;
    uint32_t off = ent_new_cur(ENT_POINT);
    ent_put_vec(off + ENT_HDR, p);
    db_set_end(off + sizeof(ent_point_rec));
    return ent_show(off);
}

int32_t ent_new_line(const vec3 *p0, const vec3 *p1)
{
    /* a failure is -1: 0 is the handle of the first display record */
    if (v3_dist(p0, p1) < 1e-8) {
        msg_prompt(739);
        return -1;
    }
    if (ent_room(sizeof(ent_line_rec)))
        return -1;
    uint32_t off = ent_new_cur(ENT_LINE);
    ent_put_vec(off + ENT_HDR, p0);
    ent_put_vec(off + ENT_HDR + 24, p1);
    db_set_end(off + sizeof(ent_line_rec));
    return ent_show(off);
}

int32_t ent_new_arc(const arc_rec *arc)
{
    arc_menu_flag = 0;
    if (ent_room(sizeof(ent_arc_rec)))
        return -1;
    uint32_t off = ent_new_cur(ENT_ARC);
    ent_put(off + ENT_HDR, arc, sizeof *arc);
    db_set_end(off + sizeof(ent_arc_rec));
    return ent_show(off);
}

int32_t ent_new_point_vector(const vec3 p[2])
{
    if (ent_room(sizeof(ent_point_vector_rec)))
        return -1;
    uint32_t off = ent_new_cur(ENT_POINT_VECTOR);
    ent_put_vec(off + ENT_HDR, &p[0]);
    ent_put_vec(off + ENT_HDR + 24, &p[1]);
    db_set_end(off + sizeof(ent_point_vector_rec));
    return ent_show(off);
}

int32_t ent_new_polyline(std::span<const vec3> points, uint8_t colour)
{
    // The stored count has 16 bits, which sets the upper limit of 65535; fewer than two points
    // make no line.
    if (points.size() < 2 || points.size() > 0xFFFF)
        return -1;
    uint64_t size = sizeof(ent_plist_rec) + 24 * (uint64_t)points.size();
    if (ent_room(size))
        return -1;
    uint32_t off = ent_new(ENT_POINT_LIST, colour, (uint8_t)stat_get_level(), 0, 0);
    uint16_t n = (uint16_t)points.size();
    ent_put(off + ENT_HDR, &n, 2);
    for (size_t i = 0; i < points.size(); i++)
        ent_put_vec(off + sizeof(ent_plist_rec) + 24 * (uint32_t)i, &points[i]);
    // The end moves only after the last point is written, so the store never counts a half-filled
    // record as its own.
    db_set_end(off + (uint32_t)size);
    return ent_show(off);
}

/* The header of a new note or drafting record: colour, level and link of
** the given header, flags 0; without one the current colour and level. */
static uint32_t ent_new_from(uint8_t type, const ent_header *header)
{
    if (header)
        return ent_new(type, header->colour, header->level, 0, header->link);
    return ent_new_cur(type);
}

// The block goes in unchanged, so its length field keeps an odd value and the zero byte behind the
// text is not counted. ent_new_drafting does the opposite and counts its padding. With length 0
// the text pointer is not used.
int32_t ent_note_new(const uint8_t block[260], const char *text, uint32_t length,
                     const ent_header *header)
{
    uint32_t l = ent_u16(block + NOTE_TEXT_LEN);
    /* the layout's length must lie within the text the caller gave */
    if (l > length)
        return -1;
    uint64_t size = sizeof(ent_note_rec) + l + (l & 1);
    if (ent_room(size))
        return -1;
    uint32_t off = ent_new_from(ENT_NOTE, header);
    ent_put(off + ENT_HDR, block, 260);
    if (l)
        ent_put(off + sizeof(ent_note_rec), text, l);
    if (l & 1) {
        uint8_t z = 0;
        ent_put(off + sizeof(ent_note_rec) + l, &z, 1);
    }
    db_set_end(off + (uint32_t)size);
    return ent_show(off);
}

// Each row gives a tag number, the field's byte offset and its kind. The offset is applied to
// style and entity alike, so both blocks must share one layout. Tags are written in the order of
// the rows, not by number.
static constexpr draft_tag draft_tags[] = {
    {0, 32, DK_TEXT8},
    {1, 40, DK_F64}, {2, 48, DK_F64},
    {3, 64, DK_F64}, {4, 72, DK_F64}, {5, 80, DK_F64}, {6, 88, DK_F64},
    {7, 96, DK_F64}, {8, 104, DK_F64}, {9, 112, DK_F64}, {10, 120, DK_F64},
    {11, 136, DK_F64},
    {12, 128, DK_F64},
    {27, 144, DK_F64}, {30, 152, DK_F64}, {31, 160, DK_F64},
    {13, 254, DK_U16}, {14, 256, DK_U16},
    {16, 260, DK_U16}, {17, 262, DK_U16}, {18, 264, DK_U16}, {19, 266, DK_U16},
    {20, 268, DK_U16}, {21, 270, DK_U16}, {22, 272, DK_U16},
    {28, 252, DK_U16}, {29, 278, DK_U16},
    {15, 244, DK_U32},
    {25, 184, DK_BLOCK},
};
static_assert(std::size(draft_tags) == 29);

std::span<const draft_tag> draft_tag_table() { return draft_tags; }

constexpr uint32_t DRAFT_BLOCK_LEN = 60;
constexpr uint32_t DRAFT_BLOCK_TEXT = 24;

uint32_t draft_len(uint8_t kind)
{
    switch (kind) {
    case DK_TEXT8: return 8;
    case DK_F64: return 8;
    case DK_U16: return 2;
    case DK_U32: return 4;
    default: return DRAFT_BLOCK_LEN;
    }
}

// Text is compared up to its terminating zero, so leftovers behind it make no difference, and
// numbers less than 1e-8 apart count as equal. The block kind is mixed: 24 raw bytes, then 36
// bytes compared as a string.
static int draft_differs(const uint8_t *a, const uint8_t *b, uint8_t kind)
{
    switch (kind) {
    case DK_TEXT8: return std::strncmp((const char *)a, (const char *)b, 8) != 0;
    case DK_F64: {
        double x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        return std::fabs(x - y) >= 1e-8;
    }
    case DK_U16: return std::memcmp(a, b, 2) != 0;
    case DK_U32: return std::memcmp(a, b, 4) != 0;
    default:
        return std::memcmp(a, b, DRAFT_BLOCK_TEXT) != 0 ||
               std::strncmp((const char *)a + DRAFT_BLOCK_TEXT, (const char *)b + DRAFT_BLOCK_TEXT,
                            DRAFT_BLOCK_LEN - DRAFT_BLOCK_TEXT) != 0;
    }
}

/* Bytes the tags of an entity against its style take. */
static uint32_t draft_tags_size(const uint8_t *style, const uint8_t *entity)
{
    uint32_t n = 0;
    for (const draft_tag &t : draft_tags)
        if (draft_differs(style + t.at, entity + t.at, t.kind))
            n += 4 + draft_len(t.kind);
    return n;
}

static uint32_t draft_tags_write(uint32_t pos, const uint8_t *style, const uint8_t *entity)
{
    for (const draft_tag &t : draft_tags) {
        if (!draft_differs(style + t.at, entity + t.at, t.kind))
            continue;
        uint16_t head[2] = {t.tag, (uint16_t)draft_len(t.kind)};
        ent_put(pos, head, 4);
        pos += 4;
        uint8_t v[DRAFT_BLOCK_LEN] = {};
        // At most 7 characters are taken, so the eighth byte stays zero and the stored name is
        // always terminated.
        if (t.kind == DK_TEXT8)
            std::memcpy(v, entity + t.at, strnlen((const char *)entity + t.at, 7));
        else
            std::memcpy(v, entity + t.at, draft_len(t.kind));
        ent_put(pos, v, draft_len(t.kind));
        pos += draft_len(t.kind);
    }
    return pos;
}

// Lays out body, padded text, points and tags in that order. All sizes are settled before ent_new,
// so a refusal writes nothing. The text must hold at least as many bytes as the length field in
// the body says.
int32_t ent_new_drafting(const uint8_t body_in[280], const char *text, const uint8_t *style,
                         const uint8_t *entity, const uint8_t *points,
                         const ent_header *header)
{
    uint8_t body[280];
    std::memcpy(body, body_in, sizeof body);
    uint32_t tl = ent_u16(body + DRAFT_TEXT_LEN);
    uint32_t tl_even = tl + (tl & 1);
    uint32_t npts = 0;
    if (points) {
        int16_t c;
        std::memcpy(&c, points + 2, 2);
        // A negative point count is treated as none, but the 4 bytes in front of the points are
        // still stored.
        npts = c > 0 ? (uint32_t)c : 0;
        if (npts > DRAFT_POINTS_MAX)
            return -1;
    }
    uint32_t plist = points ? 4 + 24 * npts : 0;
    uint32_t tags = style && entity ? draft_tags_size(style, entity) : 0;
    uint32_t written = sizeof body + tl_even + plist + tags;
    uint32_t d = ent_u16(body + DRAFT_DATA_LEN);
    // A text of 5 and two points without tags make 280 + 6 + 52 = 338 bytes. A body that declares
    // 300 is raised to 338; one that declares 400 keeps it, and the 62 bytes left over are filled
    // with zeros below. Tags leave no such gap: with them the length is exactly what is written.
    if (tags || d < written)
        d = written;   /* the length never cuts the record's own data */
    uint64_t size = ENT_HDR + d + (d & 1);
    // The data length is stored in 16 bits, so a larger record is refused rather than cut.
    if (d > 0xFFFF || ent_room(size))
        return -1;

    /* an odd text gets a zero byte and counts it */
    uint16_t tlw = (uint16_t)tl_even;
    std::memcpy(body + DRAFT_TEXT_LEN, &tlw, 2);
    uint16_t dw = (uint16_t)d;
    std::memcpy(body + DRAFT_DATA_LEN, &dw, 2);

    /* always a drafting record, whatever type the given header says */
    uint32_t off = ent_new_from(ENT_DRAFTING, header);
    uint32_t pos = off + ENT_HDR;
    ent_put(pos, body, sizeof body);
    pos += sizeof body;
    if (tl)
        ent_put(pos, text, tl);
    if (tl & 1) {
        uint8_t z = 0;
        ent_put(pos + tl, &z, 1);
    }
    pos += tl_even;
    if (points) {
        ent_put(pos, points, plist);
        pos += plist;
    }
    if (tags)
        pos = draft_tags_write(pos, style, entity);
    uint32_t rec_end = off + (uint32_t)size;
    if (pos < rec_end) {
        uint8_t z[64] = {};
        while (pos < rec_end) {
            uint32_t n = rec_end - pos < sizeof z ? rec_end - pos : (uint32_t)sizeof z;
            ent_put(pos, z, n);
            pos += n;
        }
    }
    db_set_end(rec_end);
    return ent_show(off);
}

/* ---- digitized point string ---- */

static struct {
    int      open;
    uint32_t off;
    uint32_t pos;
    uint32_t n;
    uint32_t head;
} pl;

int ent_plist_add(const vec3 *p)
{
    if (!pl.open) {
        if (ent_room(sizeof(ent_plist_rec) + 24))
            return -1;
        pl.off = ent_new_cur(ENT_POINT_LIST);
        uint16_t zero = 0;
        ent_put(pl.off + ENT_HDR, &zero, 2);
        pl.pos = pl.off + sizeof(ent_plist_rec);
        pl.n = 0;
        // Display records are appended from here on, so head is also where ent_plist_drop starts
        // freeing.
        pl.head = dl_count();
        ent_header h;
        ent_header_get(&h, pl.off);
        dl_begin(ENT_POINT_LIST, 0, h.level, h.colour, pl.off, pl.head);
        pl.open = 1;
    } else {
        mark_clear();
    }
    // The store end still lies at off, so pos + 24 - db_end() is the length of the whole record
    // including the new point, which is what ent_room expects. A refusal leaves the list open with
    // the points it already has.
    if (pl.n >= 0xFFFF || ent_room(pl.pos + 24 - db_end()))
        return -1;
    ent_put_vec(pl.pos, p);
    pl.n++;
    uint16_t n = (uint16_t)pl.n;
    ent_put(pl.off + ENT_HDR, &n, 2);
    pl.pos += 24;
    return dl_add_point(p, 0);
}

/* The records of a list that is not committed must not outlive it: those
** drawn are erased from the screen, then all are freed (freeing twice does
** nothing). */
static void ent_plist_drop(int erase)
{
    uint32_t next = dl_end();
    if (next <= pl.head)
        return;
    if (erase)
        dl_erase_entity((int32_t)pl.head);
    for (uint32_t i = pl.head; i < next; i++)
        dl_free_rec(i);
    dl_free_end((int32_t)pl.head, next);
}

// Returns 1 when the list was committed and 0 when none was open, it had fewer than two points, or
// the end could not be moved. ent_show is not called, because the display records were already
// built point by point; only their selection bits remain to be cleared.
int ent_plist_end()
{
    if (!pl.open)
        return 0;
    pl.open = 0;
    if (pl.n < 2) {
        ent_plist_drop(0);
        return 0;
    }
    uint32_t next = dl_end();
    if (db_set_end(pl.pos) != 0) {
        ent_plist_drop(1);
        return 0;
    }
    ent_sel_clear(pl.head, next);
    return 1;
}

// The store end never moved, so the record needs no undoing; only the display records do.
void ent_plist_cancel()
{
    if (!pl.open)
        return;
    pl.open = 0;
    ent_plist_drop(pl.n >= 2);
}

/* ---- point lists and spline nodes from a caller ---- */

static struct {
    uint8_t  type = ENT_POINT_LIST;
    int      open;
    uint32_t off;
    uint32_t pos;
    uint32_t n;
} pt;

// To be called between lists: ent_ptlist_add takes its node length from this type on each call, so
// a change in the middle would mix 24- and 56-byte nodes in one record.
int ent_ptlist_set_type(uint8_t type)
{
    if (type != ENT_POINT_LIST && type != ENT_SPLINE)
        return -1;
    pt.type = type;
    return 0;
}

int ent_ptlist_begin(uint8_t colour, uint8_t level)
{
    if (pt.type != ENT_POINT_LIST && pt.type != ENT_SPLINE)
        return -1;
    uint32_t head = pt.type == ENT_SPLINE ? sizeof(ent_spline_rec) : sizeof(ent_plist_rec);
    if (ent_room(head))
        return -1;
    pt.off = ent_new(pt.type, colour, level, 0, 0);
    // The fixed part starts as zeros, count included; ent_ptlist_end fills in the real count.
    // Beginning again while a list is open abandons that list.
    uint8_t zero[sizeof(ent_spline_rec) - ENT_HDR] = {};
    ent_put(pt.off + ENT_HDR, zero, head - ENT_HDR);
    pt.pos = pt.off + head;
    pt.n = 0;
    pt.open = 1;
    return 0;
}

int ent_ptlist_add(const vec3 *p, const vec3 *t, double s)
{
    if (!pt.open || pt.n >= 0xFFFF)
        return -1;
    uint32_t len = pt.type == ENT_SPLINE ? 56 : 24;
    if (ent_room(pt.pos + len - db_end()))
        return -1;
    ent_put_vec(pt.pos, p);
    if (pt.type == ENT_SPLINE) {
        vec3 zero{};
        // A missing tangent is stored as zero. For a plain point list both t and s are ignored.
        ent_put_vec(pt.pos + 24, t ? t : &zero);
        ent_put(pt.pos + 48, &s, 8);
    }
    pt.pos += len;
    pt.n++;
    return 0;
}

int32_t ent_ptlist_end()
{
    if (!pt.open)
        return -1;
    pt.open = 0;
    // Returning before the end moves is all it takes to abandon the record.
    if (pt.n < 2)
        return -1;
    uint16_t n = (uint16_t)pt.n;
    ent_put(pt.off + ENT_HDR, &n, 2);
    if (pt.type == ENT_SPLINE)
        spl_header_init_at(pt.off, pt.n, 0);
    db_set_end(pt.pos);
    return ent_show(pt.off);
}

// The handle of the list it closes is not passed on, and a list of fewer than two points is lost.
int ent_ptlist_restart(uint8_t colour, uint8_t level)
{
    if (pt.open)
        ent_ptlist_end();
    return ent_ptlist_begin(colour, level);
}

/* ---- access ---- */

disp_rec *ent_head_rec(int32_t handle)
{
    if (handle < 0)
        return nullptr;
    disp_rec *r = dl_rec((uint32_t)handle);
    if (!r || (r->flags & DL_HEAD))
        return r;
    // In a record that is not a head, off holds the number of its head record instead of a store
    // offset. Record 12 with off 10 belongs to the entity whose head is record 10.
    uint32_t h;
    if (handle > 0 && dl_is_arc_first(dl_rec((uint32_t)handle - 1))) {
        /* the second record of an arc pair holds no link: its pair's first
        ** record does */
        const disp_rec *first = dl_rec((uint32_t)handle - 1);
        if (first->flags & DL_HEAD)
            return (disp_rec *)first;
        h = first->off;
    } else {
        h = r->off;
    }
    // A head comes before the records that continue it, so a link to itself or forward is not
    // followed.
    if (h >= (uint32_t)handle)
        return nullptr;
    disp_rec *head = dl_rec(h);
    return head && (head->flags & DL_HEAD) ? head : nullptr;
}

// Type 0 accepts any type. Returns 0 on failure, which cannot be mistaken for a record because
// records start behind the design header; out_type is then left unset.
uint32_t ent_offset(int32_t handle, uint8_t type, uint8_t *out_type)
{
    const disp_rec *r = ent_head_rec(handle);
    if (!r || r->type == DL_FREED || (type && r->type != type))
        return 0;
    // The display record may be out of date, so its offset must lie in the store and the type
    // found there must agree with it.
    uint32_t off = r->off;
    if (off < DSN_HEADER_SIZE || off >= db_end() || ent_type_at(off) != r->type)
        return 0;
    if (out_type)
        *out_type = r->type;
    return off;
}

uint32_t ent_data_offset(int32_t handle, uint8_t type, uint8_t *out_type)
{
    uint32_t off = ent_offset(handle, type, out_type);
    return off ? off + ENT_HDR : 0;
}

// Points into the store itself, behind the record header, where ent_get would give a copy.
const void *ent_ptr(int32_t handle, uint8_t type, uint8_t *out_type)
{
    assert(type < 65);
    uint32_t off = ent_offset(handle, type, out_type);
    return off ? db_base() + off + ENT_HDR : nullptr;
}

// The type as the display record has it, not compared with the store, so it can also be DL_FREED;
// ent_offset makes both checks.
uint8_t ent_type(int32_t handle)
{
    const disp_rec *r = ent_head_rec(handle);
    return r ? r->type : 0;
}

// No range check: the caller must know the offset to be inside the store. ent_type_checked answers
// 0 for one outside it, but neither can tell whether a record starts there.
uint8_t ent_type_at(uint32_t offset)
{
    return db_base()[offset];
}

uint8_t ent_type_checked(uint32_t offset)
{
    if (offset < DSN_HEADER_SIZE || offset >= db_end())
        return 0;
    return db_base()[offset];
}

int ent_is_spline_type(uint8_t t) { return t == ENT_SPLINE || t == ENT_NURBS_CURVE; }
int ent_is_surface_type(uint8_t t) { return t == ENT_GRID_SURF || t == ENT_NURBS_SURF; }
int ent_is_spline_at(uint32_t offset) { return ent_is_spline_type(ent_type_checked(offset)); }
int ent_is_surface_at(uint32_t offset) { return ent_is_surface_type(ent_type_checked(offset)); }

uint32_t ent_curve_link(uint32_t offset)
{
    uint8_t t = ent_type_checked(offset);
    // The size query proves that counts and trailer lie inside the store before the counts are
    // used to find the trailer.
    if (!ent_is_spline_type(t) || ent_size_at(offset, db_end()) == 0)
        return 0;
    const uint8_t *p = db_base() + offset;
    if (!(p[1] & ENT_HAS_LINK))
        return 0;
    if (t == ENT_SPLINE)
        return offset + sizeof(ent_spline_rec) + 56 * ent_u16(p + 8);
    return offset + sizeof(ent_ncurve_rec) + 8 * (ent_u16(p + 8) + 5 * ent_u16(p + 10));
}

/* Working copies of a header carry the store offset of the first node in
** a word of their own. */
static int ent_head_copy(void *out, uint32_t offset, uint8_t type, uint32_t head_len,
                         uint32_t node_word)
{
    if (ent_type_checked(offset) != type)
        return 0;
    uint8_t *o = (uint8_t *)out;
    ent_get(o, offset + ENT_HDR, head_len);
    // The nodes follow the copied head directly, so a reader holding only the copy can find them.
    uint32_t node = offset + ENT_HDR + head_len;
    std::memcpy(o + node_word, &node, 4);
    return 1;
}

int grid_surf_header(grid_hdr *out, uint32_t offset)
{
    if (!ent_head_copy(out, offset, ENT_GRID_SURF, sizeof *out, offsetof(grid_hdr, node_offset)))
        return 0;
    // A grid with fewer than two rows or columns has no cell and counts as a failure, although out
    // has been filled by then.
    return out->rows >= 2 && out->cols >= 2;
}

int spl_get_header(spl_header *out, uint32_t offset)
{
    if (!ent_head_copy(out, offset, ENT_SPLINE, SPL_HEADER_SIZE, 36))
        return 0;
    /* a stored header never sends a reader to memory */
    uint8_t *o = (uint8_t *)out;
    // The flag sits in the upper byte of a 16-bit word, which is byte 3 here; hence the shift by
    // 8.
    o[3] &= (uint8_t)~(SPL_IN_MEMORY >> 8);
    std::memset(o + offsetof(spl_header, mem), 0, sizeof out->mem);
    return 1;
}

int ent_spline_header(spl_header *out, int32_t handle)
{
    const disp_rec *r = ent_head_rec(handle);
    if (!r || r->type != ENT_SPLINE)
        return 0;
    return spl_get_header(out, r->off);
}

/* ---- arc records ---- */

void arc_point_at_angle(vec3 *point, vec3 *tangent, const arc_rec *arc, double a)
{
    vec3 v, p;
    // n, s and v form the arc's frame: s points from the centre to the start and v lies a quarter
    // turn further. Both n and s must be unit vectors at right angles. With centre 0, radius 2, s
    // along x and n along z, the angle pi/2 gives (0, 2, 0).
    v3_cross(&v, &arc->n, &arc->s);
    double c = std::cos(a) * arc->r, s = std::sin(a) * arc->r;
    p.x = arc->c.x + c * arc->s.x + s * v.x;
    p.y = arc->c.y + c * arc->s.y + s * v.y;
    p.z = arc->c.z + c * arc->s.z + s * v.z;
    if (tangent) {
        vec3 r;
        v3_sub(&r, &arc->c, &p);
        v3_cross(tangent, &arc->n, &r);
        // The tangent is scaled to a full turn, so its length is the circumference, not 1: about
        // 12.57 for radius 2.
        v3_scale(tangent, 2.0 * M_PI);
    }
    if (point)
        *point = p;
}

// data_offset points behind the record header, as ent_data_offset returns it.
void arc_point_at_angle_at(vec3 *point, vec3 *tangent, uint32_t data_offset, double a)
{
    arc_rec arc;
    ent_get(&arc, data_offset, sizeof arc);
    arc_point_at_angle(point, tangent, &arc, a);
}

// At both ends the tangent follows the same sense along the arc; it is not turned outward at
// either.
void arc_end_pt_tan(vec3 *point, vec3 *tangent, const arc_rec *arc, int end)
{
    arc_point_at_angle(point, tangent, arc, end ? arc->sweep : 0.0);
}

void arc_offset_along_axis(vec3 *point, const arc_rec *arc, double d)
{
    point->x += d * arc->n.x;
    point->y += d * arc->n.y;
    point->z += d * arc->n.z;
}

void arc_point_from_end(vec3 *point, const arc_rec *arc, int end, double d)
{
    arc_point_at_angle(point, nullptr, arc, end ? arc->sweep : 0.0);
    // Without a real offset the point stays exactly as computed.
    if (std::fabs(d) >= 1e-8)
        arc_offset_along_axis(point, arc, d);
}

void arc_end_point(vec3 *point, const arc_rec *arc, int end)
{
    arc_point_from_end(point, arc, end, 0.0);
}

// The old end becomes the start and the normal flips, while the sweep stays. An arc from x to y
// about z with sweep pi/2 becomes one starting at y about -z, and its sweep ends at x again. v is
// taken first, since s and n are overwritten.
void arc_reverse(arc_rec *arc)
{
    vec3 v;
    v3_cross(&v, &arc->n, &arc->s);
    double c = std::cos(arc->sweep), s = std::sin(arc->sweep);
    arc->s = {c * arc->s.x + s * v.x, c * arc->s.y + s * v.y, c * arc->s.z + s * v.z};
    arc->n = {-arc->n.x, -arc->n.y, -arc->n.z};
}

// Returns -1 when p coincides with an end, 1 when it lies between them, 0 when it lies beyond. The
// caller must know that p is on the line, for the distance from it is not tested.
int line_pt_between(const vec3 *p, const vec3 seg[2])
{
    if (v3_dist(p, &seg[0]) < 2e-8 || v3_dist(p, &seg[1]) < 2e-8)
        return -1;
    vec3 a, b;
    v3_sub(&a, p, &seg[0]);
    v3_sub(&b, p, &seg[1]);
    // The vectors from the two ends to p oppose each other only between them. On a segment from 0
    // to 10, p at 4 gives 4 * -6 = -24 and p at 12 gives 12 * 2 = 24.
    return v3_dot(&a, &b) < 0.0 ? 1 : 0;
}
