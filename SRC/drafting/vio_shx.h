/*
** vio_shx.h -- shape-font files: header, index and the shape interpreter.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "drafting/vio_text.h"

struct shape_index_entry {
    uint16_t shape, bytes;
    uint32_t offset;        /* of the definition, from the start of the file */
};
static_assert(sizeof(shape_index_entry) == 8);
using shx_index_entry = shape_index_entry;

constexpr size_t SHX_HEADER_MAX = 8192;  /* the header mark lies within these bytes */
constexpr int SHX_MAX_DEPTH = 8;         /* subshapes inside subshapes */
constexpr uint32_t SHX_GLYPH_WORK = 1u << 16;   /* commands one glyph may run: a
                                                ** definition's worth */
/* What one glyph may draw: strokes (moves, lines, arcs), an arc counting
** as many as its sweep and its radius against the font's height make it
** cost to draw. A font whose glyph draws more is refused, as one whose
** commands fan out (each subshape run counts as its call and the bytes of
** its name read). */
constexpr uint32_t SHX_GLYPH_STROKES = 1u << 12;

/* The work of a glyph as it was built: commands run, strokes drawn (as
** counted against SHX_GLYPH_STROKES) and subshapes run. */
struct shx_glyph_cost {
    uint32_t commands, strokes, subshapes;
};

/* An odd-direction vector's smaller component, per unit of length:
** tan(22.5 degrees), so that the vector keeps its direction. */
constexpr double SHX_ODD_MINOR = 0.41421356237309503;

/* A shape file read whole and checked. */
struct shx_file {
    std::vector<uint8_t> bytes;
    const uint8_t *data = nullptr;
    std::vector<shx_index_entry> index;
    uint16_t last_char = 0;
    uint8_t above = 0;
};

/* FONTPATH's directory and the file name; -1 when it does not fit. */
int  shx_path(const char *name, char *out, size_t size);
int  shx_parse(const uint8_t *data, size_t size, shx_file *out);   /* 0, or -1 refused */
const shx_index_entry *shx_index_find(const shx_file *f, uint32_t number);
/* 0; 1 when the glyph took more than SHX_GLYPH_WORK commands or drew more
** than SHX_GLYPH_STROKES (left empty); -1 */
int  shx_glyph_build(const shx_file *f, uint32_t code, font_rec *rec, const shx_index_entry *e);
/* The cost of the glyph built last, and the largest cost of any glyph built
** since the last shx_cost_reset. */
shx_glyph_cost shx_last_cost();
shx_glyph_cost shx_peak_cost();
void shx_cost_reset();
int  shx_font_info(const font_spec *spec, font_rec *rec);
int  shx_has_shape(const font_rec *rec, uint32_t number);
int  shx_load_glyphs(rstore *store, const char *text, font_rec *rec, const font_spec *spec, int normalise);
double shx_font_height(font_rec *rec, const font_spec *spec, int font);
