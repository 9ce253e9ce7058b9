/*
** dimutil.cpp -- drafting records, their attribute tags and the chain of
** dimension styles.
*/
#include "drafting/dimutil.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/draw.h"
#include "framework/cmd.h"
#include "framework/msg.h"
#include "framework/pick.h"

// Reads drafting records, applies their attribute tags to styles and manages the chain of
// dimension styles in the store. A record is a fixed body followed by its text, then a point list
// for leaders, then tags, each part found from the lengths ahead of it. Styles are linked records
// whose ends are kept in ds; methods that change the chain also drop ds_indexed, and
// dim_style_lookup rebuilds its index from a walk when next asked. Deleting a style takes its
// dimensions along, while dim_style_repair points dimensions with an unknown style number at the
// first style.
static uint16_t rd_u16(const uint8_t *p)
{
    // Copied bytewise because record fields lie at offsets that need not be aligned.
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

static int16_t rd_i16(const uint8_t *p)
{
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

/* ---- the drafting record ---- */

const uint8_t *dim_point_list(const uint8_t *body)
{
    // Other kinds have no point list, so what follows their text is tags.
    if (rd_u16(body + DIM_KIND_AT) != DIM_LEADER)
        return nullptr;
    return body + DIM_BODY + rd_u16(body + DIM_TEXT_LENGTH);
}

// Meant for leaders: the kind is not tested here, and for another kind the bytes read would be
// tags. A record that ends with its text reports the failure and counts as having no points.
int dim_point_count(const uint8_t *body)
{
    uint32_t at = DIM_BODY + rd_u16(body + DIM_TEXT_LENGTH);
    if (rd_u16(body + DIM_LENGTH) <= at) {
        assert_fail("length > 280 + text length", "SRC/dimutil", 2123);
        return 0;
    }
    // The list opens with four bytes, the count being the second half of them; the points follow
    // at 24 bytes each.
    return rd_i16(body + at + 2);
}

// Returns -1 and leaves out alone when the index or the record is not good. The count alone is not
// enough: with the list at 300, point 1 needs a record length of at least 300 + 4 + 48 = 352.
int dim_point_get(const uint8_t *body, int i, vec3 *out)
{
    uint32_t at = DIM_BODY + rd_u16(body + DIM_TEXT_LENGTH);
    uint32_t length = rd_u16(body + DIM_LENGTH);
    if (length <= at) {
        assert_fail("length > 280 + text length", "SRC/dimutil", 2101);
        return -1;
    }
    int n = rd_i16(body + at + 2);
    /* a point must also lie inside the record */
    if (i < 0 || i >= n || at + 4 + 24 * (uint32_t)(i + 1) > length) {
        assert_fail("i < count", "SRC/dimutil", 2104);
        return -1;
    }
    std::memcpy(out, body + at + 4 + 24 * i, sizeof *out);
    return 0;
}

/* Record offset of the tags; 0 when the point list is not sound. */
static uint32_t dim_tags_start(const uint8_t *body)
{
    uint32_t at = DIM_BODY + rd_u16(body + DIM_TEXT_LENGTH);
    if (rd_u16(body + DIM_KIND_AT) == DIM_LEADER) {
        if (rd_u16(body + DIM_LENGTH) < at + 4)
            return 0;
        int n = rd_i16(body + at + 2);
        if (n < 0)
            return 0;
        // Skips the list: a text of 20 bytes after a 280 byte body puts it at 300, and three
        // points put the tags at 300 + 4 + 72 = 376. Since the body comes first, a good result
        // cannot be 0, which leaves 0 free to mean failure.
        at += 4 + 24 * (uint32_t)n;
    }
    return at;
}

const uint8_t *dim_rec_tags(const uint8_t *body)
{
    uint32_t at = dim_tags_start(body);
    // Null covers both an unsound point list and a record that ends before any tag;
    // dim_rec_tags_len gives 0 in the same cases.
    if (!at || rd_u16(body + DIM_LENGTH) <= at)
        return nullptr;
    return body + at;
}

uint32_t dim_rec_tags_len(const uint8_t *body)
{
    uint32_t at = dim_tags_start(body), length = rd_u16(body + DIM_LENGTH);
    return at && length > at ? length - at : 0;
}

/* Tags 23 and 24 set fields that no derivation writes. */
static constexpr draft_tag dim_kept_tags[] = {{23, 274, DK_U16}, {24, 276, DK_U16}};

static const draft_tag *dim_tag_find(uint16_t tag)
{
    // The common table is searched first, so an entry there would win over a kept tag of the same
    // number.
    for (const draft_tag &t : draft_tag_table())
        if (t.tag == tag)
            return &t;
    for (const draft_tag &t : dim_kept_tags)
        if (t.tag == tag)
            return &t;
    return nullptr;
}

// Each entry is a tag number, a length and that many bytes of data. Entries are applied in order,
// so a repeated tag overwrites the earlier one. A damaged entry ends the work, but what was
// applied before it stays in the style.
void dim_tags_apply(const uint8_t *tags, uint32_t start, uint32_t end, uint8_t *style)
{
    if (!tags || end <= start)
        return;
    for (uint32_t pos = start; pos < end;) {
        // The pointer tags already stands at start, so start and end serve only to measure the
        // distance.
        const uint8_t *p = tags + (pos - start);
        if (end - pos < 4)
            return;
        uint16_t tag = rd_u16(p), len = rd_u16(p + 2);
        // Compared by subtraction against what is left, which cannot wrap, as at least four bytes
        // remain at this point.
        if (len > end - pos - 4)
            return;
        const draft_tag *t = dim_tag_find(tag);
        if (t) {
            uint32_t need = draft_len(t->kind);
            // A text may be shorter than its field, in which case only its leading bytes are
            // replaced and the rest keep their old content. Any other kind must bring its full
            // length.
            if (t->kind == DK_TEXT8)
                std::memcpy(style + t->at, p + 4, len < need ? len : need);
            else if (len < need)
                return;
            else
                std::memcpy(style + t->at, p + 4, need);
            // The values of these two tags are held to at most 15, so 20 is stored as 15.
            if (tag == 13 || tag == 14) {
                uint16_t v = rd_u16(style + t->at);
                if (v > 15) {
                    v = 15;
                    std::memcpy(style + t->at, &v, 2);
                }
            }
        }
        // Unknown tags are stepped over by their length too, so one that the tables lack does not
        // hide those behind it.
        pos += 4 + len;
    }
}

/* ---- the style chain ---- */

static struct {
    // Store offsets of the record headers at both ends of the chain, 0 for an empty chain.
    uint32_t first, last;
    int      current = 1;
    // The style's body as it was when selected; later changes to the record do not reach it.
    uint8_t  current_copy[DIM_STYLE_SIZE];
} ds;

uint32_t dim_style_first() { return ds.first; }
uint32_t dim_style_last() { return ds.last; }
/* Where each number's style lies, as the chain held them when last walked:
** drawing asks for a style by number for every dimension it draws. Every
** change of the chain goes through this module and forgets it. */
static std::vector<std::pair<int, uint32_t>> ds_index;
static bool ds_indexed;

void dim_style_first_set(uint32_t offset)
{
    ds.first = offset;
    ds_indexed = false;
}

void dim_style_last_set(uint32_t offset)
{
    ds.last = offset;
    ds_indexed = false;
}

void dim_style_chain_clear()
{
    ds.first = ds.last = 0;
    ds_indexed = false;
}

// Room is secured first, so a failure returns -1 with the chain untouched. The new record is
// written in full before the old last one is linked to it. Its number is not compared with those
// in the chain.
int dim_style_append(const uint8_t body[DIM_STYLE_SIZE])
{
    if (ent_room(sizeof(ent_dim_style_rec)))
        return -1;
    uint32_t off = ent_new_cur(ENT_DIM_STYLE);
    ent_put(off + ENT_HDR, body, DIM_STYLE_SIZE);
    db_set_end(off + sizeof(ent_dim_style_rec));
    ds_indexed = false;
    if (ds.last) {
        ent_header h;
        ent_header_get(&h, ds.last);
        h.link = off;
        ent_header_put(ds.last, &h);
    } else {
        // In an empty chain the new record is the first as well as the last.
        ds.first = off;
    }
    ds.last = off;
    return 0;
}

static int16_t dim_style_number_at(uint32_t offset)
{
    int16_t n;
    ent_get(&n, offset + ENT_HDR + DS_NUMBER, 2);
    return n;
}

/* The chain's records in order, as ent_chain_walk visits them but without
** its table of the offsets seen: drawing walks the chain for every
** dimension. Links read from the design are trusted no further than the
** store's end, and a cycle ends after as many records as the design holds. */
static int dim_chain_walk(void *arg, ent_walk_fn fn)
{
    uint32_t limit = db_rec_count(), end = db_end();
    int n = 0;
    for (uint32_t at = ds.first; at != 0;) {
        // Checked before the record is read: the offset must lie past the design's header, the
        // whole style must end within the store, and n stops a cycle.
        if (at < DSN_HEADER_SIZE || at + ENT_HDR + DIM_STYLE_SIZE > end || (uint32_t)n >= limit)
            break;
        fn(at, n, arg);
        n++;
        // The last record ends the walk whatever its link word holds.
        if (at == ds.last)
            break;
        ent_header h;
        ent_header_get(&h, at);
        at = h.link;
    }
    return n;
}

int dim_style_count()
{
    return ent_chain_walk(ds.first, ds.last, 0, nullptr, nullptr);
}

// Returns a status, not a truth value: 0 when there is a style and -1 when there is none.
int dim_style_any()
{
    return dim_style_count() > 0 ? 0 : -1;
}

struct dim_style_search {
    int      number;
    uint32_t found;
    int      max;
};

// One walk answers two questions. The first record with the number is kept, while the maximum is
// taken over all of them.
static void dim_style_match(uint32_t offset, int, void *arg)
{
    auto *s = static_cast<dim_style_search *>(arg);
    int n = dim_style_number_at(offset);
    if (!s->found && n == s->number)
        s->found = offset;
    if (n > s->max)
        s->max = n;
}

static dim_style_search dim_style_search_for(int number)
{
    dim_style_search s{number, 0, -2147483647};
    dim_chain_walk(&s, dim_style_match);
    return s;
}

int dim_style_exists(int number)
{
    return dim_style_search_for(number).found != 0;
}

// Gives the offset of the style's body, past the record header, or 0 when not found. Callers that
// need the record itself take ENT_HDR off again.
uint32_t dim_style_find(int number)
{
    uint32_t off = dim_style_search_for(number).found;
    return off ? off + ENT_HDR : 0;
}

int dim_style_max()
{
    // The number searched for is of no interest here. An empty chain gives the starting value
    // -2147483647.
    return dim_style_search_for(0).max;
}

int dim_style_first_number()
{
    return ds.first ? dim_style_number_at(ds.first) : 0;
}

struct dim_style_copy {
    int      number;
    uint8_t *out;
};

// A later match overwrites an earlier one, so with duplicate numbers the last record wins here,
// while dim_style_find takes the first.
static void dim_style_copy_match(uint32_t offset, int, void *arg)
{
    auto *c = static_cast<dim_style_copy *>(arg);
    if (dim_style_number_at(offset) == c->number)
        ent_get(c->out, offset + ENT_HDR, DIM_STYLE_SIZE);
}

// The return value is the number of records walked, not success: a chain of three returns 3 even
// without a match. Whether a style was found shows in the number field of out, which is preset to
// -1 and replaced by a match.
int dim_style_get(int number, uint8_t out[DIM_STYLE_SIZE])
{
    int16_t none = -1;
    std::memcpy(out + DS_NUMBER, &none, 2);
    dim_style_copy c{number, out};
    return dim_chain_walk(&c, dim_style_copy_match);
}

static void dim_style_index_add(uint32_t offset, int, void *)
{
    ds_index.push_back({dim_style_number_at(offset), offset});
}

int dim_style_lookup(int number, uint8_t out[DIM_STYLE_SIZE])
{
    if (!ds_indexed) {
        ds_index.clear();
        dim_chain_walk(nullptr, dim_style_index_add);
        ds_indexed = true;
    }
    /* the last of the chain with the number, as dim_style_get takes it */
    for (auto it = ds_index.rbegin(); it != ds_index.rend(); ++it) {
        if (it->first != number)
            continue;
        ent_header h;
        ent_header_get(&h, it->second);
        // The index holds offsets only, so the record is checked again before use; one that was
        // deleted, retyped or renumbered since sends the search to the chain.
        if (h.type != ENT_DIM_STYLE || (h.flags & ENT_DELETED) || dim_style_number_at(it->second) != number)
            break;
        ent_get(out, it->second + ENT_HDR, DIM_STYLE_SIZE);
        return 0;
    }
    /* a record changed in place since: the chain itself decides */
    dim_style_get(number, out);
    return rd_i16(out + DS_NUMBER) == -1 ? -1 : 0;
}

void dim_style_pick_fill(uint32_t offset, int index, void *arg)
{
    auto *table = static_cast<pick_entry *>(arg);
    // The number is widened with its sign before it becomes an unsigned key, so that
    // dim_style_pick_line can turn it back: -1 is held as 0xFFFFFFFF and printed as -1.
    table[index] = {offset, (uint32_t)(int32_t)dim_style_number_at(offset), 0};
}

void dim_style_pick_line(const pick_entry *e, char *out, size_t size)
{
    char name[32];
    ent_get(name, e->offset + ENT_HDR + DS_NAME, sizeof name);
    name[31] = 0;
    std::snprintf(out, size, "%4d %-28s", (int)(int32_t)e->key, name);
}

// An unknown number returns -1 and leaves the current style and its copy as they were.
int dim_style_select(int number)
{
    uint32_t at = dim_style_find(number);
    if (!at)
        return -1;
    ds.current = number;
    ent_get(ds.current_copy, at, DIM_STYLE_SIZE);
    return 0;
}

int dim_style_current() { return ds.current; }

// The number is stored without a check that such a style exists. With erase set the display is
// removed before the record changes.
int dim_style_assign(int32_t handle, int number, int erase)
{
    uint8_t type;
    uint32_t at = ent_data_offset(handle, ENT_DRAFTING, &type);
    if (!at)
        return -1;
    if (erase)
        dl_erase_entity(handle);
    uint16_t n = (uint16_t)number;
    ent_put(at + DIM_STYLE_NO, &n, 2);
    db_set_modified();
    return 0;
}

// Scales the listed lengths and the first word of the font; every other field, such as counts,
// modes and flags, stays as it is.
void dim_style_scale(uint8_t style[DIM_STYLE_SIZE], double factor)
{
    static constexpr uint32_t lengths[] = {DS_ARROW_LEN, DS_ARROW_W,   DS_OVERSHOOT, DS_EXT_GAP, DS_TEXT_GAP,
                                           DS_CENTRE,    DS_TEXT_OFF, DS_OUT_LEN,   DS_SPACING, DS_HEIGHT};
    for (uint32_t at : lengths) {
        double v;
        std::memcpy(&v, style + at, 8);
        v *= factor;
        std::memcpy(style + at, &v, 8);
    }
    uint32_t h;
    std::memcpy(&h, style + DS_FONT, 4);
    double scaled = (double)h * factor;
    /* a scale read from a design may be anything, not a number too */
    h = !(scaled > 0) ? 0 : scaled >= 4294967295.0 ? 0xFFFFFFFFu : (uint32_t)scaled;
    std::memcpy(style + DS_FONT, &h, 4);
}

/* Off the chain; the record itself is left to the caller. */
static void dim_style_unlink(uint32_t offset)
{
    ds_indexed = false;
    uint32_t prev = 0;
    for (uint32_t off = ds.first; off;) {
        ent_header h;
        ent_header_get(&h, off);
        // The link of the last record is not followed, so it cannot be passed on to the record
        // before it.
        uint32_t next = off == ds.last ? 0 : h.link;
        if (off == offset) {
            if (prev) {
                ent_header ph;
                ent_header_get(&ph, prev);
                ph.link = next;
                ent_header_put(prev, &ph);
            } else {
                ds.first = next;
            }
            // When the only record goes, prev is 0 and both ends become 0, which is the empty
            // chain.
            if (ds.last == offset)
                ds.last = prev;
            return;
        }
        prev = off;
        off = next;
    }
}

/* Every live drafting record of the store with its style number. */
template <class F> static void dim_each_drafting(F fn)
{
    // Goes through the records by their place in the store, not by links or handles, so drafting
    // records that have no display are met too. A size of 0 ends the walk, as it could not
    // advance. The size is read before fn runs, so fn may mark the record deleted.
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_rec_size(off);
        if (!size)
            break;
        ent_header h;
        ent_header_get(&h, off);
        if (h.type == ENT_DRAFTING && !(h.flags & ENT_DELETED)) {
            uint16_t n;
            ent_get(&n, off + ENT_HDR + DIM_STYLE_NO, 2);
            fn(off, n);
        }
        off += size;
    }
}

int dim_style_delete(int number)
{
    uint32_t style = dim_style_find(number);
    if (!style)
        return -1;
    /* the dimensions drawn with it go first, displays and all */
    for (uint32_t i = 0; i < dl_count(); i++) {
        const disp_rec *r = dl_rec(i);
        if (!r || r->type != ENT_DRAFTING || !(r->flags & DL_HEAD))
            continue;
        uint16_t n;
        ent_get(&n, r->off + ENT_HDR + DIM_STYLE_NO, 2);
        if (n == number)
            ent_delete_handle((int32_t)i);
    }
    dim_each_drafting([number](uint32_t off, uint16_t n) {
        if (n == number)
            ent_delete(off);
    });
    /* off the chain first: deleting reuses the link word */
    dim_style_unlink(style - ENT_HDR);
    ent_delete(style - ENT_HDR);
    // The current number moves to the first style left, and stays as it is when the chain has
    // become empty.
    if (ds.current == number)
        ds.current = dim_style_first_number() ? dim_style_first_number() : ds.current;
    return 0;
}

// Returns how many dimensions named a missing style, whether or not they could be changed. If the
// first style is 1, a dimension asking for an absent 7 is given 1; with no style at all they are
// counted and left alone.
int dim_style_repair()
{
    int first = dim_style_first_number(), n = 0;
    dim_each_drafting([&](uint32_t off, uint16_t number) {
        if (dim_style_exists(number))
            return;
        n++;
        if (first) {
            uint16_t w = (uint16_t)first;
            ent_put(off + ENT_HDR + DIM_STYLE_NO, &w, 2);
        }
    });
    if (n) {
        /* a notice that does not stop the load */
        char t[256];
        if (first)
            msg_format_n(t, sizeof t, 2460, n, first);
        else
            msg_format_n(t, sizeof t, 2461, n);
        msg_flash_text(12, 35, t, 500);
    }
    return n;
}
