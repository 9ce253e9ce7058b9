/*
** vio_layout.cpp -- text laid out into geometry.
** One character at a time: its glyph records are scaled by the text height,
** placed at the pen on the base line, mapped into the text's plane and handed
** to a sink that draws, explodes or measures them. Measuring walks the same
** layout, so a measured width is the drawn advance.
*/
#include "drafting/vio_text.h"
#include "drafting/vio_shx.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "framework/rstore.h"
#include "kernel/arcbox.h"

namespace {

// Lays text out byte by byte and hands the resulting points and arcs to a sink. text_to_geometry
// has to load the font and glyphs first; note_draw or a measuring function then calls text_layout
// for each byte with one pen shared by the whole text. The pen counts in text heights and is
// multiplied by the size only when a point is handed out. text_layout uses a glyph's compact copy
// where there is one and otherwise calls text_layout_records, and both have to move the pen alike.
// A null xf means measuring, with no plane and no frames.
constexpr double TTF_UNITS = 2540.0;
constexpr uint32_t NOTE_HEAD = 260;

int text_expects_trail(int font, uint8_t ch)
{
    /* font_glyph has just taken ch as a lead byte when its flag says so and
    ** no glyph came back; a lead byte's glyph-table entry is never a glyph */
    const font_rec *f = font_at(font);
    return f && f->flags[ch] == FCH_LEAD;
}

// Stands in for a character that has no glyph: a square whose side is the text height. Without xf
// nothing is handed out, so a missing glyph adds width but no box.
void text_frame(disp_rec *xf, view_rec *a, uint32_t b, int *result, draw_cb c, const vec3 *origin,
                const double pen[2], double size, text_sink sink, void *cur, void *ctrl, void *aux, void *user)
{
    if (!xf)
        return;
    float corner[3] = {(float)(origin->x + pen[0] * size), (float)(origin->y + pen[1] * size),
                       (float)origin->z};
    if (a) {
        *result = draw_text_frame(a, xf, b, c, corner, size, size);
        return;
    }
    /* no drawing context: the sides go to the sink as geometry (a move and
    ** four lines), so that an exploded note keeps its frames */
    double v = xf->type == ENT_DRAFTING ? size : -size;
    vec3 p[4];
    for (int k = 0; k < 4; k++) {
        // Corners run (0,0), (size,0), (size,v), (0,v) in the plane's axes.
        double u = k == 1 || k == 2 ? size : 0, w = k >= 2 ? v : 0;
        p[k] = vec3{corner[0] + xf->a[0] * u + xf->b[0] * w, corner[1] + xf->a[1] * u + xf->b[1] * w,
                    corner[2] + xf->a[2] * u + xf->b[2] * w};
    }
    sink(GE_MOVE, &p[0], a, nullptr, result, c, xf, cur, ctrl, aux, user);
    // At k = 4 the mask gives corner 0 again, which closes the square.
    for (int k = 1; k <= 4; k++)
        sink(GE_LINE, &p[k & 3], a, nullptr, result, c, xf, cur, ctrl, aux, user);
}

// Marks a run made only for the pen's advance; text_layout compares against its address and skips
// the mapping altogether.
void null_sink(int, const void *, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *, void *,
               void *, void *)
{
}

double rd64(const uint8_t *p)
{
    double v;
    // Header values sit at byte offsets with no promise of alignment, so they are copied out
    // instead of being read through a double pointer.
    std::memcpy(&v, p, sizeof v);
    return v;
}

/* The plane's mapping of a character: out = O + X x + Y y, kept as plain
** values so that they stay in registers. */
struct plane_map {
    double X0 = 1, X1 = 0, X2 = 0, Y0 = 0, Y1 = 1, Y2 = 0, O0 = 0, O1 = 0, O2 = 0;
    plane_map(const disp_rec *xf, const vec3 *origin, double size)
    {
        if (!xf)
            return;
        X0 = xf->a[0], X1 = xf->a[1], X2 = xf->a[2];
        Y0 = xf->b[0], Y1 = xf->b[1], Y2 = xf->b[2];
        // A note's base line lies one text height below its origin along b. With origin (10,10,0),
        // b = (0,1,0) and size 2, the first line starts at (10,8,0). Other types start on the
        // origin itself.
        const bool note = xf->type == ENT_NOTE;
        O0 = origin->x - (note ? Y0 * size : 0.0);
        O1 = origin->y - (note ? Y1 * size : 0.0);
        O2 = origin->z - (note ? Y2 * size : 0.0);
    }
    vec3 at(double x, double y) const
    {
        return vec3{O0 + X0 * x + Y0 * y, O1 + X1 * x + Y1 * y, O2 + X2 * x + Y2 * y};
    }
};

/* A block of glyph points placed at the pen, scaled and mapped into the
** plane (or left in it when there is none), one array per coordinate. */
[[gnu::always_inline]] inline void map_block_body(const double *__restrict gx, const double *__restrict gy,
                                                  uint32_t m, double px, double py, double size, const plane_map *pm,
                                                  double *__restrict ox, double *__restrict oy,
                                                  double *__restrict oz)
{
    // The test for a plane stands outside the loops so that each loop body is plain arithmetic.
    // The arrays are declared restrict, so the outputs must not overlap the inputs.
    if (pm) {
        const double X0 = pm->X0, X1 = pm->X1, X2 = pm->X2, Y0 = pm->Y0, Y1 = pm->Y1, Y2 = pm->Y2;
        const double O0 = pm->O0, O1 = pm->O1, O2 = pm->O2;
        for (uint32_t i = 0; i < m; i++) {
            // Pen first, then size, then the plane: the same order as the walk over the records,
            // which keeps the two paths equal to the last bit.
            const double x = (gx[i] + px) * size, y = (gy[i] + py) * size;
            ox[i] = O0 + X0 * x + Y0 * y;
            oy[i] = O1 + X1 * x + Y1 * y;
            oz[i] = O2 + X2 * x + Y2 * y;
        }
    } else {
        for (uint32_t i = 0; i < m; i++) {
            ox[i] = (gx[i] + px) * size;
            oy[i] = (gy[i] + py) * size;
            oz[i] = 0.0;
        }
    }
}

/* The same code built for wide vectors and for any processor: the same
** operations in the same order and no fused multiply-adds, so the same bits. */
#if defined(__x86_64__)
[[gnu::target("avx2")]] void map_block_wide(const double *gx, const double *gy, uint32_t m, double px, double py,
                                            double size, const plane_map *pm, double *ox, double *oy, double *oz)
{
    map_block_body(gx, gy, m, px, py, size, pm, ox, oy, oz);
}
#endif

void map_block_any(const double *gx, const double *gy, uint32_t m, double px, double py, double size,
                   const plane_map *pm, double *ox, double *oy, double *oz)
{
    map_block_body(gx, gy, m, px, py, size, pm, ox, oy, oz);
}

using map_block_fn = void (*)(const double *, const double *, uint32_t, double, double, double, const plane_map *,
                              double *, double *, double *);

map_block_fn map_block_pick()
{
#if defined(__x86_64__)
    // This runs while static objects are being set up, possibly before the compiler's own
    // processor check, so the check is started by hand.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return map_block_wide;
#endif
    return map_block_any;
}

// Null until this file's static initialisers have run; text must not be laid out from another
// file's static initialiser.
const map_block_fn map_block = map_block_pick();

}  // namespace

// Maps one point that already includes pen and size, by the same rule as plane_map. Without xf the
// point stays in the glyph plane and its z becomes 0.
void glyph_map_point(const disp_rec *xf, const vec3 *origin, const vec3 *p, vec3 *out, double size)
{
    if (!xf) {
        *out = vec3{p->x, p->y, 0.0};
        return;
    }
    double o[3] = {origin->x, origin->y, origin->z};
    double r[3];
    for (int i = 0; i < 3; i++) {
        double O = o[i] - (xf->type == ENT_NOTE ? (double)xf->b[i] * size : 0.0);
        r[i] = O + (double)xf->a[i] * p->x + (double)xf->b[i] * p->y;
    }
    *out = vec3{r[0], r[1], r[2]};
}

// Expects centre and radius already scaled; only the placing in the plane happens here. Without xf
// the arc is passed on as it is.
void glyph_map_arc(const disp_rec *xf, const vec3 *origin, const arc_rec *arc, arc_rec *out, double size)
{
    *out = *arc;
    if (!xf)
        return;
    glyph_map_point(xf, origin, &arc->c, &out->c, size);
    const vec3 X = {xf->a[0], xf->a[1], xf->a[2]}, Y = {xf->b[0], xf->b[1], xf->b[2]};
    // s is mapped as a direction, so the origin is left out.
    out->s = vec3{X.x * arc->s.x + Y.x * arc->s.y, X.y * arc->s.x + Y.y * arc->s.y,
                  X.z * arc->s.x + Y.z * arc->s.y};
    vec3 n;
    v3_cross(&n, &X, &Y);
    // The sign of the glyph arc's n.z carries over to the plane's normal, so an arc running the
    // other way round still does so after mapping.
    double k = arc->n.z;
    out->n = vec3{n.x * k, n.y * k, n.z * k};
}

/* ---- sinks and their block forms --------------------------------------- */

static void text_draw_block(const text_block *blk, view_rec *a, draw_seg *d, int *result, draw_cb c, disp_rec *xf,
                            void *cur, void *ctrl, void *aux, void *);
static void glyph_box_block(const text_block *blk, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *,
                            void *, void *, void *user);

namespace {

struct sink_pair {
    text_sink one;
    text_block_sink many;
};

constexpr int SINK_PAIRS = 16;
// Holds the two sinks of this file from the start; others are added through text_sink_pair, up to
// 16 in all.
sink_pair sink_pairs[SINK_PAIRS] = {{text_draw_sink, text_draw_block}, {glyph_box_cb, glyph_box_block}};
int sink_pair_count = 2;
sink_pair sink_last = {nullptr, nullptr};   /* the last one asked for */

}  // namespace

// Adds or replaces the block form of a sink, or removes the pair when many is null. Gives -1 only
// when the table is full; removing an unknown sink is no error.
int text_sink_pair(text_sink one, text_block_sink many)
{
    // The remembered answer may concern the pair being changed, so it is dropped before anything
    // else.
    sink_last = {nullptr, nullptr};
    for (int i = 0; i < sink_pair_count; i++)
        if (sink_pairs[i].one == one) {
            if (many)
                sink_pairs[i].many = many;
            else
                sink_pairs[i] = sink_pairs[--sink_pair_count];
            return 0;
        }
    if (!many)
        return 0;
    if (sink_pair_count == SINK_PAIRS)
        return -1;
    sink_pairs[sink_pair_count++] = {one, many};
    return 0;
}

text_block_sink text_sink_block(text_sink one)
{
    // A text asks for the same sink at every character, so the last answer is kept, including the
    // answer that there is no block form.
    if (one == sink_last.one)
        return sink_last.many;
    text_block_sink many = nullptr;
    for (int i = 0; i < sink_pair_count; i++)
        if (sink_pairs[i].one == one)
            many = sink_pairs[i].many;
    // A null result is remembered as well, and sends the caller to the one-point form.
    sink_last = {one, many};
    return many;
}

/* A character by its glyph's records: line feeds, frames, shape fonts and
** anything the compact copy does not hold. */
[[gnu::noinline]] static int text_layout_records(disp_rec *xf, view_rec *a, uint32_t b, int *result,
                                                 draw_cb c, draw_seg *d, uint16_t spacing, const vec3 *origin,
                                                 int font, uint8_t ch, double size, double gap, void *cur,
                                                 void *ctrl, void *aux, double pen[2], void *user, text_sink sink)
{
    // Kept because a shape glyph may end above or below the base line; the height is put back
    // after the character.
    double base = pen[1];
    // A line feed starts a new line only when there is a plane. Without xf it is laid out like any
    // glyph, which lets glyph_height measure a shape font's line feed.
    if (ch == 10 && xf) {
        pen[0] = 0;
        pen[1] -= font >= 0 ? font_line_spacing(font) : 1.0;
        return 0;
    }
    // With no font each byte becomes a frame, and the pen moves one text height along the a
    // direction as seen in x and y.
    if (font < 0) {
        text_frame(xf, a, b, result, c, origin, pen, size, sink, cur, ctrl, aux, user);
        if (xf) {
            double x = xf->a[0], y = xf->a[1], len = std::hypot(x, y);
            if (len > 0) {
                pen[0] += x / len;
                pen[1] += y / len;
            }
        } else {
            pen[0] += 1.0;
        }
        return 0;
    }
    uint32_t g = font_glyph(font, ch);
    if (!g) {
        // A lead byte has no glyph of its own; 1 tells the caller to go on, and the next byte
        // completes the character. Callers stop only on 2.
        if (text_expects_trail(font, ch))
            return 1;
        text_frame(xf, a, b, result, c, origin, pen, size, sink, cur, ctrl, aux, user);
        pen[0] += 1.0;
        return 0;
    }
    const font_rec *f = font_at(font);
    int shape = f->kind == FONT_SHAPE;
    /* the metrics, ABC and count records head the glyph's run */
    uint32_t stride;
    // font_glyph counts from 1, with 0 for no glyph. The three head records therefore start at g -
    // 1 and the drawing records at g + 2.
    const uint8_t *head = text_rec_run(g - 1, 3, &stride);
    if (!head)
        return 2;
    const text_rec *m = reinterpret_cast<const text_rec *>(head), *abc = reinterpret_cast<const text_rec *>(head + stride),
                   *cnt = reinterpret_cast<const text_rec *>(head + 2 * stride);
    // Shape fonts use neither metrics nor ABC values, so those kinds are checked only for the
    // other fonts. The count record is needed by both.
    if (!shape && (m->kind != GE_METRICS || abc->kind != GE_ABC))
        return 2;
    if (cnt->kind != GE_COUNT)
        return 2;
    if (!shape) {
        // With spacing 0 the glyph keeps its left side space. Otherwise only the bearing is taken
        // off, so the ink starts right at the pen.
        if (spacing == 0)
            pen[0] += abc->v[0];
        pen[0] -= m->v[2];
    }
    const uint32_t n = cnt->n;
    const uint8_t *run = n ? text_rec_run(g + 2, n, &stride) : nullptr;
    if (!run && n)
        return 2;
    const plane_map pm(xf, origin, size);
    double last[2] = {0, 0};
    const double px = pen[0], py = pen[1];      /* the sink cannot move the pen */
    // A glyph with no drawing records leaves run null and n 0, so the loop does not start.
    const uint8_t *const end = run + (size_t)n * stride;
    for (; run != end; run += stride) {
        const text_rec *r = reinterpret_cast<const text_rec *>(run);
        uint32_t kind = r->kind;
        // An unknown record ends the character with 2; elements before it have already gone to the
        // sink.
        if (kind == 0 || kind > GE_ARC)
            return 2;
        if (kind == GE_ARC) {
            arc_rec arc;
            std::memcpy(&arc, r->v, sizeof arc);
            vec3 e;
            // The end point is taken before the arc is scaled, because last counts in pen units.
            arc_end_point(&e, &arc, 1);
            last[0] = px + e.x;
            last[1] = py + e.y;
            arc.c.x = (arc.c.x + px) * size;
            arc.c.y = (arc.c.y + py) * size;
            arc.r *= size;
            arc_rec out;
            glyph_map_arc(xf, origin, &arc, &out, size);
            sink(GE_ARC, &out, a, d, result, c, xf, cur, ctrl, aux, user);
        } else {
            double gx = r->v[0], gy = r->v[1];
            // A shape glyph has no advance value; the last point it reaches becomes the next pen
            // position.
            if (shape) {
                last[0] = px + gx;
                last[1] = py + gy;
            }
            double x = (gx + px) * size, y = (gy + py) * size;
            vec3 out = xf ? pm.at(x, y) : vec3{x, y, 0.0};
            sink((int)kind, &out, a, d, result, c, xf, cur, ctrl, aux, user);
        }
    }
    if (shape) {
        pen[0] = last[0];
        pen[1] = last[1];
        if (spacing)
            pen[0] += gap / size;
    } else if (spacing == 0) {
        pen[0] += m->v[4];
    } else {
        // Net movement is the ink's width plus the gap. From pen 2.0 with bearing 0.1 and width
        // 0.5, drawing starts at 1.9 and the pen ends at 2.5. A space has no ink, so it takes its
        // full advance.
        pen[0] += ch == 32 ? m->v[4] : m->v[2] + m->v[0];
        pen[0] += gap / size;
    }
    // A line feed glyph keeps its vertical move; any other character returns to the base line.
    if (ch != 10)
        pen[1] = base;
    return 0;
}

/* A TrueType glyph from its compact copy: the same points, in the same
** order and arithmetic, as the walk over its records. */
int text_layout(disp_rec *xf, view_rec *a, uint32_t b, int *result, draw_cb c, draw_seg *d,
                uint16_t spacing, const vec3 *origin, int font, uint8_t ch, double size, double gap,
                void *cur, void *ctrl, void *aux, double pen[2], void *user, text_sink sink)
{
    glyph_run run;
    // The fallback comes before the pen is touched, so text_layout_records starts from the same
    // state.
    if (font < 0 || (ch == 10 && xf) || text_char_run(font, ch, &run) != 0)
        return text_layout_records(xf, a, b, result, c, d, spacing, origin, font, ch, size, gap, cur, ctrl, aux,
                                   pen, user, sink);
    const double base = pen[1];
    // The pen rules here and at the end repeat those of text_layout_records on the compact values;
    // a change in one has to be made in both, or texts of mixed glyphs will space unevenly.
    if (spacing == 0)
        pen[0] += run.abc_a;
    pen[0] -= run.bearing;
    const double px = pen[0], py = pen[1];
    const plane_map pm(xf, origin, size);
    /* the points mapped a block at a time into one array per coordinate,
    ** then handed over: the mapping keeps its factors in registers across
    ** a block, and a sink with a block form takes the block in one call */
    constexpr uint32_t BLOCK = 64;
    double ox[BLOCK], oy[BLOCK], oz[BLOCK];
    // Looked up once per character; null means points go out one by one.
    const text_block_sink many = sink == null_sink ? nullptr : text_sink_block(sink);
    // This b counts points and hides the parameter b, which is needed only for frames, drawn by
    // the record walk.
    for (uint32_t b = 0; b < run.n && sink != null_sink; b += BLOCK) {
        // A glyph of 150 points goes out as blocks of 64, 64 and 22.
        const uint32_t m = std::min(BLOCK, run.n - b);
        map_block(run.x + b, run.y + b, m, px, py, size, xf ? &pm : nullptr, ox, oy, oz);
        const uint8_t *k = run.kinds + b;
        if (many) {
            // The block points into local arrays that the next round overwrites, so a sink must
            // use or copy the points before it returns.
            const text_block blk = {k, ox, oy, oz, m};
            many(&blk, a, d, result, c, xf, cur, ctrl, aux, user);
            continue;
        }
        for (uint32_t i = 0; i < m; i++) {
            const vec3 p = {ox[i], oy[i], oz[i]};
            sink((int)k[i], &p, a, d, result, c, xf, cur, ctrl, aux, user);
        }
    }
    if (spacing == 0) {
        pen[0] += run.advance;
    } else {
        pen[0] += ch == 32 ? run.advance : run.bearing + run.width;
        pen[0] += gap / size;
    }
    if (ch != 10)
        pen[1] = base;
    return 0;
}

/* The font loaded when it is not yet (font < 0), then the text's glyphs. */
static int text_to_geometry_in(const font_spec *spec, const char *text, int font)
{
    // Scaling the metrics belongs to the first load only; done again on a font already in the
    // table, it would shrink them a second time.
    if (font < 0) {
        if (font_load(spec, &font) != 0)
            return -1;
        font_rec *f = font_at(font);
        if (f->kind == FONT_SHAPE) {
            f->height = shx_font_height(f, spec, font);
            // Used when the font's line feed glyph cannot be loaded or the height is not positive.
            f->line_spacing = 1.65;
            if (shx_load_glyphs(text_store(), "\n", f, spec, 0) == 0 && glyph_loaded(f, 10) && f->height > 0) {
                // Measured before the glyph is scaled: a line feed 15 high in a font of height 10
                // gives a spacing of 1.5. Scaling first would divide by the height twice.
                f->line_spacing = glyph_height(10, font) / f->height;
                glyph_scale(text_store(), 10, f, 1.0 / f->height);   /* drawn like the rest */
            }
        } else {
            f->height /= TTF_UNITS;
            f->unit /= TTF_UNITS;
            f->line_spacing /= TTF_UNITS;
            f->max_width /= TTF_UNITS;
            f->reserved /= TTF_UNITS;
        }
    }
    font_load_glyphs(text_store(), spec, text, font_at(font), 1);
    return 0;
}

int text_to_geometry(const font_spec *spec, const char *text, const char *name)
{
    char key[32];
    // The key holds at most 31 characters and its terminator; a longer name is cut before the
    // lookup.
    size_t n = strnlen(name, sizeof key - 1);
    std::memcpy(key, name, n);
    key[n] = 0;
    int font = font_find(key, (uint32_t)spec->weight, spec->italic);
    // Hold and release enclose a separate function so that its early return on a failed load still
    // reaches the release.
    ttf_hold_faces(1);
    int rc = text_to_geometry_in(spec, text, font);
    ttf_hold_faces(0);
    return rc;
}

int text_to_geometry_note(const uint8_t *note, const char *text, const char *name)
{
    font_spec s;
    font_spec_get_note(note, &s);
    return text_to_geometry(&s, text, name);
}

int text_to_geometry_style(const uint8_t *body, const char *text, const char *name)
{
    font_spec s;
    font_spec_get_style(body, &s);
    return text_to_geometry(&s, text, name);
}

// Gives null when the store has no such bytes and "" for a length of 0. The text follows the
// entity header and the 260 note bytes, and the length at 158 may include padding, so callers stop
// at the first 0.
const char *note_read(uint32_t offset, uint8_t header[260])
{
    rstore *rs = db_store_rs();
    const void *h = rstore_get_bytes(rs, offset + (uint32_t)sizeof(ent_header), NOTE_HEAD);
    if (!h)
        return nullptr;
    std::memcpy(header, h, NOTE_HEAD);
    uint16_t len;
    std::memcpy(&len, header + 158, sizeof len);
    if (len == 0)
        return "";
    return static_cast<const char *>(
        rstore_get_bytes(rs, offset + (uint32_t)sizeof(ent_header) + NOTE_HEAD, len));
}

// Expects the glyphs to be loaded already; a font that is not found gives frames. Returns -1 for a
// note that cannot be read or a damaged glyph, in which case earlier characters have already gone
// to the sink.
int note_draw(disp_rec *xf, view_rec *a, uint32_t b, int *result, draw_cb c, void *user, text_sink sink)
{
    uint8_t h[NOTE_HEAD];
    const char *t = note_read(xf->off, h);
    if (!t)
        return -1;
    uint16_t len, spacing;
    std::memcpy(&len, h + 158, sizeof len);
    std::memcpy(&spacing, h + 156, sizeof spacing);
    std::string text(t, strnlen(t, len));   /* the text ends at its 0 */
    font_spec s;
    font_spec_get_note(h, &s);
    int font = font_find(s.name, (uint32_t)s.weight, s.italic);
    vec3 origin = {rd64(h), rd64(h + 8), rd64(h + 16)};
    double size = rd64(h + 128), gap = rd64(h + 120);
    double pen[2] = {0, 0};
    draw_seg seg = {0, 0, 0, 0, b, xf, 0};
    // Kept outside the loop, so the sink's current point and curve points last from one character
    // to the next.
    double cur[3] = {0, 0, 0}, ctrl[3] = {0, 0, 0}, aux[3] = {0, 0, 0};
    // Forgets a lead byte left over from another text, which would otherwise join with this text's
    // first byte.
    text_dbcs_reset();
    for (char ch : text)
        if (text_layout(xf, a, b, result, c, &seg, spacing, &origin, font, (uint8_t)ch, size, gap, cur,
                        ctrl, aux, pen, user, sink) == 2)
            return -1;
    return 0;
}

double text_width(const char *text, double size, const font_spec *spec, uint16_t spacing, double gap)
{
    if (!text || !text[0])
        return 0;
    int font = font_find(spec->name, (uint32_t)spec->weight, spec->italic);
    // Matches the frames drawn without a font, each one text height wide.
    if (font < 0)
        return (double)std::strlen(text) * size;
    double m = -DBL_MAX, pen[2] = {0, 0};
    int result = 0;
    vec3 origin = {0, 0, 0};
    text_dbcs_reset();
    for (const char *p = text; *p; p++) {
        // Handled here because text_layout starts a new line only when it has a plane. Each line's
        // end is compared, and the widest one counts.
        if (*p == '\n') {
            m = std::max(m, pen[0]);
            pen[0] = pen[1] = 0;
            continue;
        }
        if (text_layout(nullptr, nullptr, 0, &result, nullptr, nullptr, spacing, &origin, font, (uint8_t)*p,
                        size, gap, nullptr, nullptr, nullptr, pen, nullptr, null_sink) == 2)
            break;
    }
    text_dbcs_reset();
    // The last line has no line feed to close it, so its end is compared here; the size then turns
    // pen units into drawing units.
    return std::max(m, pen[0]) * size;
}

int text_line_count(const char *text)
{
    int n = 0;
    const char *p = text;
    for (; *p; p++)
        if (*p == '\n')
            n++;
    // A last line without a line feed counts too: "a\nb" gives 2, "a\n" gives 1 and an empty text
    // 0.
    if (p != text && p[-1] != '\n')
        n++;
    return n;
}

double text_block_height(const char *text, double size, const font_spec *spec)
{
    int lines = text_line_count(text);
    if (lines == 0)
        return 0;
    int font = font_find(spec->name, (uint32_t)spec->weight, spec->italic);
    double spacing = font >= 0 ? font_line_spacing(font) : 1.0;
    // Line steps lie between lines and the last one adds only its own height: 3 lines at spacing
    // 1.5 and size 2 give 2 * 1.5 * 2 + 2 = 8.
    return (lines - 1) * spacing * size + size;
}

// Only widens the box given as user, so the caller has to set its starting values.
void glyph_box_cb(int kind, const void *elem, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *,
                  void *, void *, void *user)
{
    box3 *b = static_cast<box3 *>(user);
    vec3 lo, hi;
    if (kind >= (int)GE_MOVE && kind <= (int)GE_QEND) {
        lo = hi = *static_cast<const vec3 *>(elem);
    } else if (kind == (int)GE_ARC) {
        const arc_rec *arc = static_cast<const arc_rec *>(elem);
        vec3 s, e;
        // Both end points go into the box calculation, as an arc may bulge beyond them or cover
        // only part of its circle.
        arc_end_point(&s, arc, 0);
        arc_end_point(&e, arc, 1);
        arc_box3(arc, &s, &e, &lo, &hi);
    } else {
        return;
    }
    b->xmin = std::min(b->xmin, lo.x);
    b->ymin = std::min(b->ymin, lo.y);
    b->zmin = std::min(b->zmin, lo.z);
    b->xmax = std::max(b->xmax, hi.x);
    b->ymax = std::max(b->ymax, hi.y);
    b->zmax = std::max(b->zmax, hi.z);
}

/* The box of a block of points. */
static void glyph_box_block(const text_block *blk, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *,
                            void *, void *, void *user)
{
    box3 *b = static_cast<box3 *>(user);
    // Works on a copy, since the coordinate arrays and the box are all doubles and the compiler
    // would otherwise have to store the box after each point.
    box3 r = *b;
    for (uint32_t i = 0; i < blk->n; i++) {
        r.xmin = std::min(r.xmin, blk->x[i]);
        r.ymin = std::min(r.ymin, blk->y[i]);
        r.zmin = std::min(r.zmin, blk->z[i]);
        r.xmax = std::max(r.xmax, blk->x[i]);
        r.ymax = std::max(r.ymax, blk->y[i]);
        r.zmax = std::max(r.zmax, blk->z[i]);
    }
    *b = r;
}

// Measures at size 1, so results are in pen units. The box starts at zero and always takes in the
// starting pen: ink from 0.1 to 0.6 gives a width of 0.6. A missing glyph leaves the box at zero.
int glyph_extent(box3 *box, uint8_t ch, int font)
{
    *box = box3{0, 0, 0, 0, 0, 0};
    double pen[2] = {0, 0};
    int result = 0;
    vec3 origin = {0, 0, 0};
    text_dbcs_reset();
    int r = text_layout(nullptr, nullptr, 0, &result, nullptr, nullptr, 0, &origin, font, ch, 1.0, 0.0,
                        nullptr, nullptr, nullptr, pen, box, glyph_box_cb);
    // A lead byte measured alone would stay pending and spoil the next text, so the state is
    // cleared again.
    text_dbcs_reset();
    return r;
}

double glyph_width(uint8_t ch, int font)
{
    box3 b;
    glyph_extent(&b, ch, font);
    return b.xmax - b.xmin;
}

// Because the box includes the base line start, a line feed that only moves down 15 measures 15.
double glyph_height(uint8_t ch, int font)
{
    box3 b;
    glyph_extent(&b, ch, font);
    return b.ymax - b.ymin;
}

/* ---- drawing a note ----------------------------------------------------- */

void text_draw_sink(int kind, const void *elem, view_rec *a, draw_seg *d, int *result, draw_cb c,
                           disp_rec *xf, void *cur, void *ctrl, void *aux, void *)
{
    if (kind == (int)GE_ARC) {
        // An arc travels in the place of the current point, with no point of its own; the other
        // kinds pass a point and the running cur.
        draw_prim_dispatch(kind, nullptr, a, d, result, c, xf, elem, ctrl, aux);
        return;
    }
    const vec3 *p = static_cast<const vec3 *>(elem);
    const double pt[3] = {p->x, p->y, p->z};
    draw_prim_dispatch(kind, pt, a, d, result, c, xf, cur, ctrl, aux);
}

/* The same, a block of points at a time. */
static void text_draw_block(const text_block *blk, view_rec *a, draw_seg *d, int *result, draw_cb c, disp_rec *xf,
                            void *cur, void *ctrl, void *aux, void *)
{
    for (uint32_t i = 0; i < blk->n; i++) {
        const double pt[3] = {blk->x[i], blk->y[i], blk->z[i]};
        // Each kind goes out with a point, which suits the compact runs; arcs arrive singly
        // through text_draw_sink.
        draw_prim_dispatch(blk->kinds[i], pt, a, d, result, c, xf, cur, ctrl, aux);
    }
}

int draw_rec_note(view_rec *view, disp_rec *rec, uint32_t index, draw_cb cb)
{
    uint8_t h[NOTE_HEAD];
    const char *t = note_read(rec->off, h);
    if (!t)
        return 0;
    uint16_t len;
    std::memcpy(&len, h + 158, sizeof len);
    // Gives the text a terminator of its own, as text_to_geometry takes no length.
    std::string text(t, strnlen(t, len));
    font_spec s;
    font_spec_get_note(h, &s);
    // Must come before note_draw, which only looks the font up. If loading fails the note is still
    // drawn, as frames.
    text_to_geometry(&s, text.c_str(), s.name);
    int result = 0;
    note_draw(rec, view, index, &result, cb, nullptr, text_draw_sink);
    return result;
}
