/*
** vio_text.cpp -- the text store and the font table.
** Glyph records are only ever appended; a glyph is a run of records reached
** through its font's glyph table. Forgetting the fonts empties the store too,
** since nothing refers to its records any longer.
*/
#include "drafting/vio_text.h"
#include "drafting/vio_shx.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/app.h"
#include "framework/cfg.h"
#include "framework/cmd.h"
#include "framework/file.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "framework/rstore.h"
#include "framework/size_ary.h"
#include "framework/wnd.h"

namespace {

// The records themselves live in tx_pages; tx_store is the record-store interface attached over
// them in text_store_init.
parr     tx_pages;
rstore   tx_store;
int      tx_live;
// The one count of records in use. The store's two count hooks read and write it, so
// rstore_set_count on tx_store ends in tx_set_count, and code here may read it directly.
uint32_t tx_count;
uint32_t tx_cap;
size_ary tx_fonts;
int      tx_fonts_live;
/* double-byte look-up: a first byte is expected, else the pending lead */
int      tx_expect_first = 1;
// The lead byte while its second byte is awaited; once a look-up has finished it holds the byte
// just looked up.
uint8_t  tx_pending;

constexpr uint32_t TEXT_REC = sizeof(text_rec);

/* The layout's compact copy of the store, by record index: x, y and kind of
** every point of a glyph copied so far, in separate arrays so that a glyph's
** points are mapped as a block (the x, y of a glyph's first two records hold
** its metrics), and at a glyph's first record the store's generation it was
** copied in. Any change to records already written (a shorter store, a
** glyph scaled, the fonts forgotten) starts a new generation. */
struct tx_mark {
    // Generation 0 marks a glyph not copied yet: the marks are allocated zeroed and tx_gen skips
    // 0.
    uint32_t gen;
    uint32_t n;        /* points; TX_NOT_PLAIN when the layout must walk the records */
};
constexpr uint32_t TX_NOT_PLAIN = 0xFFFFFFFFu;
double  *tx_x;
double  *tx_y;
uint8_t *tx_kind;
tx_mark *tx_marks;
uint32_t tx_gen = 1;

// Makes the whole compact copy stale in one step: a mark counts as current while its gen equals
// tx_gen, so no mark has to be visited.
void tx_changed()
{
    // After a wrap, old marks could match a reused number. They are cleared and counting restarts
    // at 1, as 0 means not copied.
    if (++tx_gen == 0) {
        if (tx_marks)
            std::memset(tx_marks, 0, (size_t)tx_cap * sizeof *tx_marks);
        tx_gen = 1;
    }
}

void tx_mirror_free()
{
    std::free(tx_x);
    std::free(tx_y);
    std::free(tx_kind);
    std::free(tx_marks);
    // The null pointers matter: text_char_run tests tx_marks alone to learn whether the copy
    // exists.
    tx_x = nullptr;
    tx_y = nullptr;
    tx_kind = nullptr;
    tx_marks = nullptr;
}

/* Without room for the copy the layout walks the records themselves. */
void tx_mirror_alloc()
{
    tx_mirror_free();
    tx_x = static_cast<double *>(std::malloc((size_t)tx_cap * sizeof(double)));
    tx_y = static_cast<double *>(std::malloc((size_t)tx_cap * sizeof(double)));
    tx_kind = static_cast<uint8_t *>(std::malloc(tx_cap));
    tx_marks = static_cast<tx_mark *>(std::calloc(tx_cap, sizeof(tx_mark)));
    // All four arrays or none: with one missing the others are given back, so a non-null tx_marks
    // vouches for the other three.
    if (!tx_x || !tx_y || !tx_kind || !tx_marks)
        tx_mirror_free();
    tx_changed();
}

// Count hook of the store. A lower count means the cut records' places will be written again: cut
// the store back to 10 records and the next glyph starts at index 10, where an old mark may still
// stand. Appending changes no written record, so it keeps the generation.
int tx_set_count(uint32_t, uint32_t n)
{
    if (n < tx_count)
        tx_changed();
    tx_count = n;
    return 0;
}

uint32_t tx_get_count(uint32_t) { return tx_count; }

}  // namespace

/* ---- the store ---------------------------------------------------------- */

int text_store_init()
{
    const cfg_rec *c = cfg_settings();
    // A setting of zero or less falls back to the built-in size, 8192 KB for the store and 64 KB
    // for a page. Both are then turned into whole records, rounding down.
    uint32_t total_kb = c->text_kb > 0 ? (uint32_t)c->text_kb : 8192u;
    uint32_t page_kb = c->text_page_kb > 0 ? (uint32_t)c->text_page_kb : 64u;
    tx_cap = total_kb * 1024u / TEXT_REC;
    uint32_t page = page_kb * 1024u / TEXT_REC;
    if (parr_create(&tx_pages, tx_cap, page ? page : 1, TEXT_REC, PARR_ELEMS, 0) != 0) {
        error_box(0, msg_get(608), parr_error_text());
        return -1;
    }
    // Set once the pages exist, since text_rec_at and text_put_raw go to them on the strength of
    // this flag.
    tx_live = 1;
    tx_mirror_alloc();
    std::memset(&tx_store, 0, sizeof tx_store);
    rstore_attach_parr(&tx_store, &tx_pages);
    rstore_set_record_size(&tx_store, TEXT_REC);
    rstore_set_count_hook(&tx_store, tx_set_count);
    rstore_set_count_get_hook(&tx_store, tx_get_count);
    return 0;
}

int text_init()
{
    if (text_store_init() != 0)
        return -1;
    if (sary_init_pool(&tx_fonts, sizeof(font_rec), 10, 5, 1) != 0)
        return -1;
    tx_fonts_live = 1;
    // Goes through the hook installed by text_store_init, so tx_count starts from 0 even if an
    // earlier count was left over.
    rstore_set_count(&tx_store, 0);
    tx_expect_first = 1;
    return 0;
}

void text_shutdown()
{
    // The store is closed before the pages it is attached to are freed. The two live flags are
    // tested and cleared separately, so a start that failed between store and font table is undone
    // as far as it got, and a second call skips both parts.
    if (tx_live) {
        rstore_close(&tx_store);
        parr_free(&tx_pages);
        tx_mirror_free();
        tx_live = 0;
    }
    if (tx_fonts_live) {
        font_glyphs_free();
        sary_free(&tx_fonts, 0);
        tx_fonts_live = 0;
    }
    tx_count = 0;
    ttf_release();
}

// Frees the tables hanging from each font but leaves the entries in place. The pointers are nulled
// so that a later call, as in text_fonts_reset followed by text_shutdown, does not free them
// twice.
void font_glyphs_free()
{
    if (!tx_fonts_live)
        return;
    font_rec *f = static_cast<font_rec *>(tx_fonts.data);
    for (uint32_t i = 0; i < tx_fonts.count; i++) {
        if (f[i].shape_index)
            efree_keep(f[i].shape_index);
        if (f[i].sub) {
            // A second-level table exists just for those lead bytes that glyph_slot_prepare has
            // met.
            for (int k = 0; k < 256; k++)
                if (f[i].sub[k])
                    efree_keep(f[i].sub[k]);
            efree_keep(f[i].sub);
        }
        if (f[i].glyphs)
            efree_keep(f[i].glyphs);
        if (f[i].flags)
            efree_keep(f[i].flags);
        f[i].shape_index = nullptr;
        f[i].sub = nullptr;
        f[i].glyphs = nullptr;
        f[i].flags = nullptr;
    }
}

void text_fonts_reset()
{
    // Must come before the count is zeroed, because font_glyphs_free walks the table by that
    // count.
    font_glyphs_free();
    tx_fonts.count = 0;
    if (tx_live)
        rstore_set_count(&tx_store, 0);
    // The count hook starts a new generation just when the count falls; this call does so for an
    // empty store too.
    tx_changed();
    tx_expect_first = 1;
}

rstore *text_store() { return tx_live ? &tx_store : nullptr; }
uint32_t text_store_count() { return tx_count; }
uint32_t text_store_capacity() { return tx_cap; }

// The index counts from 0, while the glyph tables hold index + 1; callers subtract 1 first. An
// index at or past the count gives null.
const text_rec *text_rec_at(uint32_t index)
{
    if (!tx_live || index >= tx_count)
        return nullptr;
    return static_cast<const text_rec *>(parr_elem(&tx_pages, index));
}

const uint8_t *text_rec_run(uint32_t first, uint32_t n, uint32_t *stride)
{
    // Written as a subtraction so that a huge n cannot wrap: with 10 records, first 5 and n
    // 0xFFFFFFFF, first + n would be 4 and pass, but n > 5 is refused. An empty run at the very
    // end is allowed.
    if (!tx_live || first > tx_count || n > tx_count - first)
        return nullptr;
    *stride = tx_pages.stride;
    /* written records lie on committed pages of one reserved range */
    return tx_pages.base + (uint64_t)first * tx_pages.stride;
}

/* Copies the glyph whose records start at h (its metrics, ABC and count
** records, then its points), and marks it copied in this generation. */
[[gnu::noinline]] static void text_glyph_copy(uint32_t h)
{
    tx_mark &mk = tx_marks[h];
    // The mark is made current and not plain before the checks, so a glyph that fails them is not
    // tried again until the generation changes. The real count is stored last, once every point
    // has been copied.
    mk.gen = tx_gen;
    mk.n = TX_NOT_PLAIN;
    const text_rec *m = text_rec_at(h), *abc = text_rec_at(h + 1), *cnt = text_rec_at(h + 2);
    // The caller has made sure that three records exist from h on, so none of the pointers is null
    // and tx_count - h - 3 cannot go below zero.
    if (m->kind != GE_METRICS || abc->kind != GE_ABC || cnt->kind != GE_COUNT || cnt->n > tx_count - h - 3)
        return;
    for (uint32_t e = 0; e < cnt->n; e++) {
        const text_rec *r = text_rec_at(h + 3 + e);
        if (r->kind < GE_MOVE || r->kind > GE_QEND)
            return;
        tx_kind[h + 3 + e] = (uint8_t)r->kind;
        tx_x[h + 3 + e] = r->v[0];
        tx_y[h + 3 + e] = r->v[1];
    }
    // Points begin at h + 3, which leaves these slots free for the metrics. text_char_run reads
    // them back as width, bearing, advance and abc_a, so the two places must agree.
    tx_x[h] = m->v[0];
    tx_y[h] = m->v[2];
    tx_x[h + 1] = m->v[4];
    tx_y[h + 1] = abc->v[0];
    mk.n = cnt->n;
}

int text_put_raw(const text_rec *r)
{
    if (!tx_live || tx_count >= tx_cap)
        return -1;
    uint32_t n = rstore_count(&tx_store);
    // The record is fetched one past the end, filled, and counted last; a failure before that
    // leaves the count as it was.
    void *p = rstore_get_rw(&tx_store, n);
    if (!p)
        return -1;
    std::memcpy(p, r, TEXT_REC);
    rstore_set_count(&tx_store, n + 1);
    return 0;
}

int text_put_point(uint32_t kind, double x, double y)
{
    text_rec r{};
    r.kind = kind;
    r.v[0] = x;
    r.v[1] = y;
    return text_put_raw(&r);
}

int text_put_move(double x, double y) { return text_put_point(GE_MOVE, x, y); }
int text_put_line(double x, double y) { return text_put_point(GE_LINE, x, y); }

int text_put_qspline(double cx, double cy, double x, double y)
{
    if (text_put_point(GE_QCTRL, cx, cy) != 0)
        return -1;
    return text_put_point(GE_QEND, x, y);
}

int text_put_arc(const arc_rec *arc)
{
    text_rec r{};
    r.kind = GE_ARC;
    // The arc is laid over v as it stands in memory. glyph_scale depends on that layout: centre x
    // and y in v[0] and v[1], radius in v[10].
    std::memcpy(r.v, arc, sizeof *arc);
    return text_put_raw(&r);
}

/* ---- the font table ----------------------------------------------------- */

int font_count() { return tx_fonts_live ? (int)tx_fonts.count : 0; }

font_rec *font_at(int i)
{
    if (i < 0 || i >= font_count())
        return nullptr;
    return static_cast<font_rec *>(tx_fonts.data) + i;
}

// Reports a bad index under the caller's line number, then returns null, so each caller has a
// neutral value ready should assert_fail return.
static font_rec *font_checked(int i, int line)
{
    font_rec *f = font_at(i);
    if (!f)
        assert_fail(nullptr, "SRC/vio_text", line);
    return f;
}

double font_line_spacing(int i)
{
    font_rec *f = font_checked(i, 575);
    return f ? f->line_spacing : 1.0;
}

uint32_t font_first_char(int i)
{
    font_rec *f = font_checked(i, 677);
    return f ? f->first_char : 0;
}

uint32_t font_kind(int i)
{
    font_rec *f = font_checked(i, 704);
    return f ? f->kind : 0;
}

int font_find(const char *name, uint32_t weight, uint32_t italic)
{
    for (int i = 0; i < font_count(); i++) {
        const font_rec *f = font_at(i);
        if (std::strncmp(f->name, name, sizeof f->name) != 0)
            continue;
        // A shape font matches on its name alone, as shx_font_info sets weight and italic to 0
        // whatever the specification asked for.
        if (f->kind == FONT_SHAPE || (f->weight == weight && f->italic == italic))
            return i;
    }
    return -1;
}

int font_info_fill(const font_spec *spec, font_rec *rec)
{
    if ((spec->kind == FONT_SHAPE ? shx_font_info(spec, rec) : ttf_font_info(spec, rec)) != 0)
        return -1;
    rec->kind = spec->kind;
    rec->glyphs = static_cast<uint32_t *>(emalloc_keep(256 * sizeof(uint32_t)));
    rec->sub = static_cast<uint32_t **>(emalloc_keep(256 * sizeof(uint32_t *)));
    rec->flags = static_cast<uint8_t *>(emalloc_keep(256));
    if (!rec->glyphs || !rec->sub || !rec->flags) {
        efree_keep(rec->glyphs);
        efree_keep(rec->sub);
        efree_keep(rec->flags);
        return -1;
    }
    // A zero in a glyph table means not loaded, so the tables must be cleared before any look-up;
    // a null in sub means no second-level table.
    std::memset(rec->glyphs, 0, 256 * sizeof(uint32_t));
    std::memset(rec->sub, 0, 256 * sizeof(uint32_t *));
    std::memset(rec->flags, 0, 256);
    std::memcpy(rec->name, spec->name, sizeof rec->name);
    rec->name[sizeof rec->name - 1] = 0;
    return 0;
}

int font_load(const font_spec *spec, int *index)
{
    if (!tx_fonts_live)
        return -1;
    // Works on a copy, so that ending the name with a zero does not alter the caller's
    // specification.
    font_spec s = *spec;
    font_spec_bound(&s);
    font_rec rec{};
    if (font_info_fill(&s, &rec) != 0)
        return -1;
    if (sary_append(&tx_fonts, &rec) != 0) {
        efree_keep(rec.glyphs);
        efree_keep(rec.sub);
        efree_keep(rec.flags);
        return -1;
    }
    *index = (int)tx_fonts.count - 1;
    return 0;
}

// A shape font is searched in its index because its shapes may leave gaps; for other fonts the
// first and last character bound the range.
int font_has_char(const font_rec *rec, uint8_t byte)
{
    if (rec->kind == FONT_SHAPE)
        return shx_has_shape(rec, byte);
    return byte >= rec->first_char && byte <= rec->last_char;
}

void text_dbcs_reset()
{
    tx_expect_first = 1;
    tx_pending = 0;
}

// Takes a text byte by byte and returns the glyph's record index + 1. For the code 0x8141, byte
// 0x81 is flagged as a lead, is kept in tx_pending and gives 0; byte 0x41 then gives
// sub[0x81][0x41]. A 0 can therefore mean a lead byte, a glyph not loaded or a character the font
// lacks.
uint32_t font_glyph(int font, uint8_t byte)
{
    const font_rec *f = font_at(font);
    if (!f || !font_has_char(f, byte))
        return 0;
    if (f->flags[byte] == FCH_LEAD && tx_expect_first) {
        tx_pending = byte;
        tx_expect_first = 0;
        return 0;
    }
    uint32_t g;
    if (tx_expect_first)
        g = f->flags[byte] == FCH_LEAD ? 0 : f->glyphs[byte];
    else
        g = f->sub[tx_pending] ? f->sub[tx_pending][byte] : 0;
    tx_expect_first = 1;
    tx_pending = byte;
    return g;
}

// The quick way for a plain single-byte character outside shape fonts. On -1 the look-up state is
// untouched, so the caller can still pass the same byte to font_glyph.
int text_char_run(int font, uint8_t byte, glyph_run *out)
{
    /* the mirror is there only while the store is */
    if (!tx_expect_first || font < 0 || !tx_fonts_live || (uint32_t)font >= tx_fonts.count || !tx_marks)
        return -1;
    const font_rec *f = static_cast<const font_rec *>(tx_fonts.data) + font;
    if (f->kind == FONT_SHAPE || byte < f->first_char || byte > f->last_char || f->flags[byte] == FCH_LEAD)
        return -1;
    const uint32_t g = f->glyphs[byte];
    // g is index + 1, and the glyph's three head records are g - 1, g and g + 1. With g = 8 they
    // are 7, 8 and 9, so at least 10 records must exist, which is tx_count - g >= 2.
    if (!g || g > tx_count || tx_count - g < 2)
        return -1;
    const uint32_t h = g - 1;
    // The copy is made on first use in a generation; later calls for the glyph take it as it is.
    if (tx_marks[h].gen != tx_gen)
        text_glyph_copy(h);
    const uint32_t n = tx_marks[h].n;
    if (n == TX_NOT_PLAIN)
        return -1;
    // These point into the shared copy, not to memory of the caller's, and hold just until the
    // store changes or is shut down.
    out->x = tx_x + h + 3;
    out->y = tx_y + h + 3;
    out->kinds = tx_kind + h + 3;
    out->n = n;
    out->width = tx_x[h];
    out->bearing = tx_y[h];
    out->advance = tx_x[h + 1];
    out->abc_a = tx_y[h + 1];
    tx_pending = byte;     /* as font_glyph leaves it */
    return 0;
}

void char_split(uint32_t code, uint8_t *lead, uint8_t *low)
{
    *lead = (uint8_t)(code >> 8);
    *low = (uint8_t)(code & 255);
}

// Fixes a byte's role in this font on first use, as a single character or as a lead byte, and
// refuses the other role afterwards. Once 'A' (0x41) is flagged single, code 0x4142 finds no
// sub[0x41] and gets -1. It must run before glyph_enter, which needs the slot's table.
int glyph_slot_prepare(uint32_t code, font_rec *rec)
{
    uint8_t lead, low;
    char_split(code, &lead, &low);
    if (lead) {
        if (rec->flags[lead] == FCH_NONE) {
            uint32_t *t = static_cast<uint32_t *>(emalloc_keep(256 * sizeof(uint32_t)));
            if (!t)
                return -1;
            std::memset(t, 0, 256 * sizeof(uint32_t));
            rec->sub[lead] = t;
            rec->flags[lead] = FCH_LEAD;
        }
        return rec->sub[lead] ? 0 : -1;
    }
    if (rec->flags[low] == FCH_NONE)
        rec->flags[low] = FCH_SINGLE;
    return rec->flags[low] == FCH_SINGLE ? 0 : -1;
}

static uint32_t *glyph_slot(const font_rec *rec, uint32_t code)
{
    uint8_t lead, low;
    char_split(code, &lead, &low);
    if (lead)
        return rec->sub[lead] ? &rec->sub[lead][low] : nullptr;
    return &rec->glyphs[low];
}

uint32_t glyph_ref(const font_rec *rec, uint32_t code)
{
    const uint32_t *s = glyph_slot(rec, code);
    return s ? *s : 0;
}

int glyph_loaded(const font_rec *rec, uint32_t code) { return glyph_ref(rec, code) != 0; }

/* Enters the glyph whose records start at first; used by the loaders. */
int glyph_enter(font_rec *rec, uint32_t code, uint32_t first)
{
    // The slot holds first + 1, so a glyph at record 0 is told apart from one not loaded.
    uint32_t *s = glyph_slot(rec, code);
    if (!s)
        return -1;
    *s = first + 1;
    return 0;
}

// Scales a glyph's records in place, so factors of repeated calls multiply. The store argument is
// not used: the records are always those of this file's store.
void glyph_scale(rstore *, uint32_t code, font_rec *rec, double factor)
{
    uint32_t ref = glyph_ref(rec, code);
    if (!ref)
        return;
    tx_changed();
    uint32_t i = ref - 1;
    text_rec *m = const_cast<text_rec *>(text_rec_at(i));
    if (!m || m->kind != GE_METRICS)
        return;
    for (int k = 0; k < 6; k++)
        m->v[k] *= factor;
    text_rec *abc = const_cast<text_rec *>(text_rec_at(i + 1));
    if (!abc || abc->kind != GE_ABC)
        return;
    for (int k = 0; k < 3; k++)
        abc->v[k] *= factor;
    const text_rec *cnt = text_rec_at(i + 2);
    if (!cnt || cnt->kind != GE_COUNT)
        return;
    for (uint32_t e = 0; e < cnt->n; e++) {
        text_rec *r = const_cast<text_rec *>(text_rec_at(i + 3 + e));
        if (!r || r->kind == 0 || r->kind > GE_ARC)
            return;
        // An arc's normal, start direction and sweep do not depend on size, so just its centre and
        // radius are scaled.
        if (r->kind == GE_ARC) {
            r->v[0] *= factor;      /* centre x, y */
            r->v[1] *= factor;
            r->v[10] *= factor;     /* radius */
        } else {
            r->v[0] *= factor;
            r->v[1] *= factor;
        }
    }
}

int font_load_glyphs(rstore *store, const font_spec *spec, const char *text, font_rec *rec, int normalise)
{
    if (spec->kind == FONT_SHAPE)
        return shx_load_glyphs(store, text, rec, spec, normalise);
    // The height goes over in units of 1/2540, rounded to a whole number: 0.1 becomes 254.
    // normalise has effect for shape fonts alone.
    double h = (double)(long long)(2540.0 * rec->height + 0.5);
    return ttf_load_glyphs(rec, store, text, h);
}

/* ---- font specifications ------------------------------------------------ */

void font_spec_bound(font_spec *spec) { spec->name[sizeof spec->name - 1] = 0; }

void font_spec_get_note(const uint8_t *note, font_spec *out)
{
    // Copied rather than cast, as the bytes at this offset need not be aligned for a font_spec;
    // the name is then ended in case it fills its field.
    std::memcpy(out, note + 160, sizeof *out);
    font_spec_bound(out);
}

void font_spec_put_note(const font_spec *spec, uint8_t *note) { std::memcpy(note + 160, spec, sizeof *spec); }

void font_spec_get_style(const uint8_t *body, font_spec *out)
{
    std::memcpy(out, body + 184, sizeof *out);
    font_spec_bound(out);
}

// Any font that is not a shape font counts as present without a look at the disk.
int shx_file_exists(const font_spec *spec)
{
    if (spec->kind != FONT_SHAPE)
        return 1;
    char name[33];
    std::memcpy(name, spec->name, 32);
    // One byte more than the 32 copied, so a name without a closing zero still ends here.
    name[32] = 0;
    char full[320];
    if (shx_path(name, full, sizeof full) != 0)
        return 0;
    FILE *f = std::fopen(full, "rb");
    if (!f)
        return 0;
    std::fclose(f);
    return 1;
}

int font_spec_default(font_spec *out, int msg)
{
    const char *text = msg_get(msg);
    return font_spec_default_text(out, text ? text : "");
}

// A text with a dot in it is taken as a shape file's name, anything else as a TrueType face to
// look for. Returns -1 when no TrueType face is found either.
int font_spec_default_text(font_spec *out, const char *text)
{
    std::memset(out, 0, sizeof *out);
    const char *look = text;
    if (std::strchr(text, '.')) {
        std::snprintf(out->name, sizeof out->name, "%s", text);
        out->kind = FONT_SHAPE;
        if (shx_file_exists(out))
            return 0;
        /* the shape file is missing: the screen font's face stands in */
        const cfg_rec *c = cfg_settings();
        look = c->font.face[0] ? c->font.face : "";
    }
    char face[32];
    if (ttf_first_truetype(look, face, sizeof face) != 0)
        return -1;
    // Cleared again because the attempt at a shape file may have left its name and kind behind.
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->name, face, sizeof out->name);
    out->weight = 400;
    out->kind = FONT_TRUETYPE;
    return 0;
}
