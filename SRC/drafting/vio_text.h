/*
** vio_text.h -- text entities laid out as geometry, their record store
** and the loaded fonts.
** Every character is the outline of a glyph: TrueType faces through FreeType,
** found with fontconfig. Glyphs are converted once into fixed-size records of
** the text store and walked from there; the digit 0 of every font is 1.0 high.
*/
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/draw.h"
#include "kernel/arcline.h"
#include "kernel/box.h"
#include "kernel/vec.h"

struct disp_rec;
struct rstore;
struct view_rec;

/* Kinds of text records. */
enum GLYPH_ELEM : uint32_t {
    GE_MOVE = 1, GE_LINE = 2, GE_QCTRL = 3, GE_QEND = 4, GE_ARC = 5,
    GE_COUNT = 6, GE_METRICS = 8, GE_ABC = 9,
};

/* One record of the text store: a kind and 88 bytes of payload (two points,
** an arc_rec, a count, six metrics or three ABC widths). */
#pragma pack(push, 4)
struct text_rec {
    uint32_t kind;
    union {
        double   v[11];
        uint32_t n;
    };
};
#pragma pack(pop)
static_assert(sizeof(text_rec) == 92 && offsetof(text_rec, v) == 4);

enum FONT_KIND : uint32_t { FONT_TRUETYPE = 1, FONT_SHAPE = 2 };

/* The font specification notes and dimension styles carry: a logical-font
** description without its height, then the font kind. */
struct font_spec {
    int32_t  width, escapement, orientation, weight;
    uint8_t  italic, underline, strike_out, charset;
    uint8_t  out_precision, clip_precision, quality, pitch_family;
    char     name[32];
    uint32_t kind;
};
static_assert(sizeof(font_spec) == 60 && offsetof(font_spec, italic) == 16 &&
              offsetof(font_spec, name) == 24 && offsetof(font_spec, kind) == 56);

/* Character flags of a font. */
enum FONT_CHAR : uint8_t { FCH_NONE = 0, FCH_LEAD = 1, FCH_SINGLE = 2 };

/* One loaded font. Glyph references are a record index + 1 (0: none). */
struct font_rec {
    char      name[32];
    uint32_t  first_char, last_char, count, weight;
    double    line_spacing, max_width, height, unit, reserved;
    uint32_t  italic;
    uint32_t *glyphs;        /* 256 references */
    uint32_t **sub;          /* 256 sub-tables of lead bytes, null when none */
    uint8_t  *flags;         /* 256 FONT_CHAR */
    void     *shape_index;
    uint32_t  kind;
    char      file[256];     /* TrueType: the face's file and index within it */
    int32_t   face_index;
};

/* The element sink: (kind, element, ctx a, ctx d, result, ctx c, xf, cur,
** ctrl, aux, user). Kinds 1 to 4 hand a vec3, kind 5 an arc_rec. */
typedef void (*text_sink)(int kind, const void *elem, view_rec *a, draw_seg *d, int *result,
                          draw_cb c, disp_rec *xf, void *cur, void *ctrl, void *aux, void *user);

/* A block of points for a sink's block form: kinds[i] (1 to 4) with the
** point (x[i], y[i], z[i]), as n calls of the sink would hand them. */
struct text_block {
    const uint8_t *kinds;
    const double  *x, *y, *z;
    uint32_t       n;
};
typedef void (*text_block_sink)(const text_block *blk, view_rec *a, draw_seg *d, int *result, draw_cb c,
                                disp_rec *xf, void *cur, void *ctrl, void *aux, void *user);
/* Pairs a sink with its block form, which the layout then hands whole runs
** of points; a null block form unpairs it. 0, or -1 when the table is full. */
int  text_sink_pair(text_sink one, text_block_sink many);
text_block_sink text_sink_block(text_sink one);   /* null when it has none */

/* ---- store and table ---- */
int  text_init();           /* the text record store, sized from TEXTRAM */
void text_shutdown();
void text_fonts_reset();    /* drop the fonts of the design (and their records) */
int  text_store_init();
void font_glyphs_free();
rstore *text_store();
uint32_t text_store_count();
uint32_t text_store_capacity();
const text_rec *text_rec_at(uint32_t index);
/* n records from first, stride bytes apart; null when they are not all there. */
const uint8_t *text_rec_run(uint32_t first, uint32_t n, uint32_t *stride);
/* A glyph's records as the layout replays them: its metrics, then its n
** points (x, y) with their kinds, copied out of the store the first
** time they are asked for after the store last changed. */
struct glyph_run {
    const double  *x, *y;
    const uint8_t *kinds;
    uint32_t       n;
    double         width, bearing, advance, abc_a;
};
/* font_glyph for a single byte of a TrueType font whose glyph is a plain
** outline, with the glyph's run; -1, and the byte not taken, otherwise. */
int  text_char_run(int font, uint8_t byte, glyph_run *out);

int  font_count();
font_rec *font_at(int i);
int  font_find(const char *name, uint32_t weight, uint32_t italic);
int  font_load(const font_spec *spec, int *index);
int  font_info_fill(const font_spec *spec, font_rec *rec);
double   font_line_spacing(int i);
uint32_t font_first_char(int i);
uint32_t font_kind(int i);
int  font_has_char(const font_rec *rec, uint8_t byte);
uint32_t font_glyph(int font, uint8_t byte);
void text_dbcs_reset();     /* expect a first byte again */
void char_split(uint32_t code, uint8_t *lead, uint8_t *low);
int  glyph_slot_prepare(uint32_t code, font_rec *rec);
int  glyph_loaded(const font_rec *rec, uint32_t code);
uint32_t glyph_ref(const font_rec *rec, uint32_t code);
void glyph_scale(rstore *store, uint32_t code, font_rec *rec, double factor);
int  font_load_glyphs(rstore *store, const font_spec *spec, const char *text, font_rec *rec,
                      int normalise);

/* Record writers: each appends at the end of the store; -1 when it is full. */
int  text_put_point(uint32_t kind, double x, double y);
int  text_put_move(double x, double y);
int  text_put_line(double x, double y);
int  text_put_qspline(double cx, double cy, double x, double y);
int  text_put_arc(const arc_rec *arc);
int  text_put_raw(const text_rec *r);

/* ---- font specifications ---- */
void font_spec_get_note(const uint8_t *note, font_spec *out);
void font_spec_put_note(const font_spec *spec, uint8_t *note);
void font_spec_get_style(const uint8_t *body, font_spec *out);
void font_spec_bound(font_spec *spec);   /* name terminated within its 32 bytes */
int  font_spec_default(font_spec *out, int msg);
int  font_spec_default_text(font_spec *out, const char *text);
int  shx_file_exists(const font_spec *spec);
int  font_choose(font_spec *spec, int have_spec, int msg);   /* 0 chosen, -1 cancelled */
int  ttf_face_exists(const char *name);

/* ---- TrueType ---- */
int  ttf_font_info(const font_spec *spec, font_rec *rec);
int  ttf_load_glyphs(font_rec *rec, rstore *store, const char *text, double height);
uint32_t text_next_char(const char **p);
uint32_t cp1252_unicode(uint8_t byte);
int  ttf_first_truetype(const char *face, char *out, size_t size);
void ttf_release();
/* 1: a face opened for a font's metrics stays open for its glyphs; 0 ends
** that hold (holds nest) and closes the face after the last. */
void ttf_hold_faces(int on);

/* ---- layout ---- */
int  text_to_geometry(const font_spec *spec, const char *text, const char *name);
int  text_to_geometry_note(const uint8_t *note, const char *text, const char *name);
int  text_to_geometry_style(const uint8_t *body, const char *text, const char *name);
int  text_layout(disp_rec *xf, view_rec *a, uint32_t b, int *result, draw_cb c, draw_seg *d,
                 uint16_t spacing, const vec3 *origin, int font, uint8_t ch, double size,
                 double gap, void *cur, void *ctrl, void *aux, double pen[2], void *user,
                 text_sink sink);
void glyph_map_point(const disp_rec *xf, const vec3 *origin, const vec3 *p, vec3 *out, double size);
void glyph_map_arc(const disp_rec *xf, const vec3 *origin, const arc_rec *arc, arc_rec *out,
                   double size);
const char *note_read(uint32_t offset, uint8_t header[260]);
int  note_draw(disp_rec *xf, view_rec *a, uint32_t b, int *result, draw_cb c, void *user,
               text_sink sink);
double text_width(const char *text, double size, const font_spec *spec, uint16_t spacing,
                  double gap);
double text_block_height(const char *text, double size, const font_spec *spec);
int  text_line_count(const char *text);
int  glyph_extent(box3 *box, uint8_t ch, int font);
double glyph_width(uint8_t ch, int font);
double glyph_height(uint8_t ch, int font);
/* The sink that draws through the view's primitive drawing. */
void text_draw_sink(int kind, const void *elem, view_rec *a, draw_seg *d, int *result, draw_cb c,
                    disp_rec *xf, void *cur, void *ctrl, void *aux, void *user);
void glyph_box_cb(int kind, const void *elem, view_rec *a, draw_seg *d, int *result, draw_cb c,
                  disp_rec *xf, void *cur, void *ctrl, void *aux, void *user);
