/*
** dimtext.cpp -- dimension values printed into their texts, and the
** extent of a dimension's text block.
*/
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "drafting/dimtext.h"
#include "drafting/vio_text.h"
#include "framework/msg.h"

// Turns a measured value and a text holding the marker <> into printed lines, sizes the block they
// form and draws it. Styles and bodies are raw bytes read by offset, and this code holds no state
// of its own. dim_block_make splits the text around the marker's line, prints the value, adds the
// tolerances and has the glyphs loaded; the width, extent and origin methods all measure such a
// block, so their results agree. The block's width and height are worked out first and handed to
// dim_text_draw, which places the lines with dim_text_origins and the tolerances with
// dim_tol_layout.
template <class T> static T sv(const uint8_t *style, uint32_t at)
{
    // The bytes are copied out because a field at an arbitrary byte offset need not be aligned for
    // T. T also sets how many bytes are read, so it must match the width the field is stored with.
    T v;
    std::memcpy(&v, style + at, sizeof v);
    return v;
}

// Size counts the terminator, so at most size - 1 bytes of text survive, and a size of 0 writes
// nothing at all. The cut is by bytes, not by characters.
static void dim_copy_cut(char *out, size_t size, const char *text)
{
    if (!size)
        return;
    size_t n = std::min(std::strlen(text), size - 1);
    std::memmove(out, text, n);
    out[n] = 0;
}

/* The unit words follow the font: shape fonts have their own. */
static const char *dim_word(const uint8_t *style, int plain, int shape)
{
    // Both arguments are message numbers; the word itself comes from the message table at each
    // call, so a change of font kind in the style takes effect at once.
    return msg_get(sv<uint32_t>(style, DS_FONT_KIND) == FONT_SHAPE ? shape : plain);
}

void dim_fmt_fixed(double value, const uint8_t *style, int precision, char *out, size_t size)
{
    double step = sv<double>(style, DS_ROUND);
    // A step of zero or next to it means no rounding; the test also keeps the division below from
    // dividing by zero.
    if (step > 1e-8)
        value = std::floor(value / step + 0.5) * step;
    char buf[DIM_TEXT_BUF];
    std::snprintf(buf, sizeof buf, "%.*f", std::max(precision, 0), value);
    dim_copy_cut(out, size, buf);
}

// Takes radians and prints degrees, either as a decimal number or as degrees, minutes and seconds.
// A format other than 0 and 1 returns before out is touched.
void dim_fmt_angle(double radians, const uint8_t *style, char *out, size_t size)
{
    double deg = radians * 180 / std::numbers::pi;
    char buf[DIM_TEXT_BUF];
    switch (sv<uint16_t>(style, DS_ANG_FMT)) {
    case 0: {
        // The rounding step of the style works on degrees here, since the conversion has been made
        // already. The unit word is then appended behind the digits in the same buffer.
        dim_fmt_fixed(deg, style, sv<uint16_t>(style, DS_ANG_PREC), buf, sizeof buf);
        size_t n = std::strlen(buf);
        std::snprintf(buf + n, sizeof buf - n, "%s", dim_word(style, 1016, 1124));
        break;
    }
    case 1: {
        // The parts are cast to int further down, which is undefined for values an int cannot
        // hold, so infinities, not-a-number and huge angles are printed as zero.
        if (!std::isfinite(deg) || std::fabs(deg) > 1e9)
            deg = 0;
        // Each floor takes the whole units and leaves the rest for the next: 30.2625 degrees gives
        // d = 30, mm = 15.75, m = 15 and s = 45.
        double d = std::floor(deg), mm = (deg - d) * 60, m = std::floor(mm);
        double s = std::floor((mm - m) * 60 + 0.5);
        // Rounding the seconds can reach 60, which has to carry upward, seconds before minutes.
        // 29.99999 degrees starts as 29, 59 and 60, becomes 29, 60 and 0, and ends as 30, 0 and 0
        // instead of showing a 60.
        if (s >= 60)
            s -= 60, m += 1;
        if (m >= 60)
            m -= 60, d += 1;
        std::snprintf(buf, sizeof buf, "%d%s%d%s%d%s", (int)d, dim_word(style, 1016, 1124), (int)m,
                      dim_word(style, 1021, 1125), (int)s, dim_word(style, 1022, 1126));
        break;
    }
    default: return;
    }
    dim_copy_cut(out, size, buf);
}

static int dim_is_angle(int kind)
{
    return kind == DIM_ANGLE_LINES || kind == DIM_ANGLE_ARC;
}

// With convert set, value is multiplied by factor before it is printed as an angle, which lets
// tolerances given in degrees pass through the radian formatter. For other kinds both convert and
// factor are ignored.
void dim_fmt_value(int convert, double value, double factor, int kind, const uint8_t *style, int precision,
                   char *out, size_t size)
{
    if (dim_is_angle(kind))
        dim_fmt_angle(convert ? value * factor : value, style, out, size);
    else
        dim_fmt_fixed(value, style, precision, out, size);
}

// Replaces the first marker in text, in place. Later markers stay as they are, and a text without
// one is left unchanged.
void dim_text_value(double value, int kind, const uint8_t *style, char *text, size_t size)
{
    char *mark = std::strstr(text, "<>");
    if (!mark || !size)
        return;
    char v[DIM_TEXT_BUF];
    // The size passed here limits the value to DIM_VALUE_MAX characters, whatever the room in v.
    dim_fmt_value(0, value, 1, kind, style, sv<uint16_t>(style, DS_PREC), v, DIM_VALUE_MAX + 1);
    // The result is put together in a separate buffer because text is read as the source of both
    // its head and its tail; only then is it cut to size and copied back.
    char buf[DIM_TEXT_BUF * 2];
    std::snprintf(buf, sizeof buf, "%.*s%s%s", (int)(mark - text), text, v, mark + 2);
    dim_copy_cut(text, size, buf);
}

static void dim_copy_n(char *out, size_t size, const char *from, size_t n)
{
    if (!size)
        return;
    n = std::min(n, size - 1);
    std::memmove(out, from, n);
    out[n] = 0;
}

// Cuts the text at the newlines around the marker: "A\nR<> mm\nB" gives before "A", line "R<> mm"
// and after "B". Without a marker the whole text goes to before, and line and after are not
// written. Before is not written either when the marker stands in the first line, so callers set
// the buffers to empty first.
void dim_text_split(const char *text, char *before, size_t n_before, char *after, size_t n_after, char *line,
                    size_t n_line)
{
    const char *mark = std::strstr(text, "<>");
    if (!mark) {
        dim_copy_cut(before, n_before, text);
        return;
    }
    const char *start = mark;
    while (start > text && start[-1] != '\n')
        start--;
    // The newline just ahead of the marker's line belongs to neither part, hence the 1 taken off;
    // the test keeps that subtraction from going below zero.
    if (start > text)
        dim_copy_n(before, n_before, text, (size_t)(start - text - 1));
    const char *end = std::strchr(mark, '\n');
    dim_copy_n(line, n_line, start, end ? (size_t)(end - start) : std::strlen(start));
    dim_copy_cut(after, n_after, end ? end + 1 : "");
}

// Builds a text of the prefix and a marker. At most 511 bytes of the prefix are taken so that the
// marker still fits in the buffer, and the returned length includes the terminator.
int dim_default_text(const char *prefix, char *out, size_t size)
{
    char buf[DIM_TEXT_BUF + 4];
    std::snprintf(buf, sizeof buf, "%.511s<>", prefix);
    dim_copy_cut(out, size, buf);
    return (int)std::strlen(out) + 1;
}

// Returns how many tolerance texts were written. Mode 1 fills upper alone, mode 2 fills both, and
// any other mode or a leader returns 0 with both buffers untouched.
int dim_tol_texts(int kind, const uint8_t *style, char *upper, char *lower, size_t size)
{
    int mode = sv<uint16_t>(style, DS_TOL_MODE);
    if (kind == DIM_LEADER || (mode != 1 && mode != 2))
        return 0;
    int prec = sv<uint16_t>(style, DS_TOL_PREC);
    double up = sv<double>(style, DS_TOL_UP), lo = sv<double>(style, DS_TOL_LO);
    // Angle tolerances are held in degrees while dim_fmt_angle expects radians, so dim_fmt_value
    // multiplies by this factor first: 0.5 becomes about 0.0087 and is printed as half a degree
    // again. Lengths go through unscaled.
    const double factor = std::numbers::pi / 180;
    char v[19];
    dim_fmt_value(1, std::fabs(up), factor, kind, style, prec, v, sizeof v);
    char buf[DIM_TEXT_BUF];
    if (mode == 1) {
        std::snprintf(buf, sizeof buf, "%s%s", dim_word(style, 1060, 1127), v);
        dim_copy_cut(upper, size, buf);
        return 1;
    }
    // The number is printed from its absolute value, so the sign is added by hand. A zero takes
    // plus here and minus in the lower text, so an upper 0 and a lower 0 still read as a pair.
    std::snprintf(buf, sizeof buf, "%s%s", up < 0 ? "-" : "+", v);
    dim_copy_cut(upper, size, buf);
    dim_fmt_value(1, std::fabs(lo), factor, kind, style, prec, v, sizeof v);
    std::snprintf(buf, sizeof buf, "%s%s", lo <= 0 ? "-" : "+", v);
    dim_copy_cut(lower, size, buf);
    return 2;
}

/* A text block split into its three parts, the value put in. */
struct dim_block {
    // When the text has no marker all of it lies in before, and line and after are empty.
    char before[DIM_TEXT_BUF], after[DIM_TEXT_BUF], line[DIM_TEXT_BUF];
    char upper[DIM_TEXT_BUF], lower[DIM_TEXT_BUF];
    // The count decides what may be read of upper and lower: at 0 neither has been filled, at 1
    // only upper has.
    int  tols;
    font_spec font;
    double height;
};

// Fills every part that the measuring and drawing methods share. Text may lack a terminator within
// size bytes; it is copied to a local buffer, bounded by both sizes, before any string function
// scans it freely.
static void dim_block_make(dim_block *b, double value, int kind, const uint8_t *style, const char *text,
                           size_t size, int with_tol)
{
    b->before[0] = b->after[0] = b->line[0] = 0;
    char t[DIM_TEXT_BUF];
    dim_copy_n(t, sizeof t, text, strnlen(text, std::min(size, sizeof t)));
    dim_text_split(t, b->before, sizeof b->before, b->after, sizeof b->after, b->line, sizeof b->line);
    // A leader measures nothing, so its marker stays in the line as written.
    if (kind != DIM_LEADER)
        dim_text_value(value, kind, style, b->line, sizeof b->line);
    /* tolerances stand after the value: a text without one has none */
    b->tols = with_tol && std::strstr(t, "<>") ? dim_tol_texts(kind, style, b->upper, b->lower, sizeof b->upper) : 0;
    // The font is a block of bytes inside the style. Its name is closed by force, since the bytes
    // could fill the whole field without a terminator.
    std::memcpy(&b->font, style + DS_FONT, sizeof b->font);
    b->font.name[sizeof b->font.name - 1] = 0;
    b->height = sv<double>(style, DS_HEIGHT);
    /* a glyph not yet loaded measures as a frame: load them first, so a
    ** text measures the same before its first drawing as after it */
    std::string all = std::string(b->before) + b->line + b->after;
    if (b->tols)
        all += std::string(b->upper) + b->lower;
    text_to_geometry(&b->font, all.c_str(), b->font.name);
}

/* Heights of the value line alone and with its tolerances. */
static void dim_value_heights(const dim_block &b, const uint8_t *style, double *own, double *with_tol)
{
    // Tolerances are measured at full text height and then multiplied by their size factor. Two of
    // them stand one above the other with a tenth added for the gap: a value of height 10 with two
    // tolerances of 10 at factor 0.6 gives 20 * 1.1 * 0.6 = 13.2. The taller of value and
    // tolerances wins.
    double h = text_block_height(b.line, b.height, &b.font), t = h;
    double tol = sv<double>(style, DS_TOL_SIZE);
    if (b.tols == 1)
        t = std::max(h, text_block_height(b.upper, b.height, &b.font) * tol);
    else if (b.tols == 2)
        t = std::max(h, (text_block_height(b.upper, b.height, &b.font) +
                         text_block_height(b.lower, b.height, &b.font)) * 1.1 * tol);
    *own = h;
    *with_tol = t;
}

// The width of the widest part of the block. The value line counts with its tolerances beside it,
// where two stacked tolerances add only the wider one.
double dim_text_width(double value, int kind, const uint8_t *style, const char *text, size_t size, int with_tol)
{
    dim_block b;
    dim_block_make(&b, value, kind, style, text, size, with_tol);
    uint16_t mode = sv<uint16_t>(style, DS_SPACE_MODE);
    double gap = sv<double>(style, DS_SPACING);
    double w = text_width(b.line, b.height, &b.font, mode, gap);
    // The character gap of the tolerances has its own scale. It is multiplied by tol_size together
    // with the width below, which matches dim_text_draw, where the factor is already in the gap
    // and the text size.
    double tol_gap = gap * sv<double>(style, DS_SCALE), tol_size = sv<double>(style, DS_TOL_SIZE);
    if (b.tols == 1)
        w += text_width(b.upper, b.height, &b.font, mode, tol_gap) * tol_size;
    else if (b.tols == 2)
        w += std::max(text_width(b.upper, b.height, &b.font, mode, tol_gap),
                      text_width(b.lower, b.height, &b.font, mode, tol_gap)) * tol_size;
    return std::max({w, text_width(b.before, b.height, &b.font, mode, gap),
                     text_width(b.after, b.height, &b.font, mode, gap)});
}

double dim_text_extent(double value, int kind, const uint8_t *style, const char *text, size_t size, int with_tol)
{
    dim_block b;
    dim_block_make(&b, value, kind, style, text, size, with_tol);
    int font = font_find(b.font.name, (uint32_t)b.font.weight, b.font.italic);
    // Without a font the text height itself serves as the line pitch.
    double pitch = font >= 0 ? b.height * font_line_spacing(font) : b.height;
    double own, h;
    dim_value_heights(b, style, &own, &h);
    double a = text_line_count(b.after) * pitch;
    // With lines above it the value line takes at least a full pitch, and a taller one adds its
    // excess to the space between lines. At height 10 and pitch 15, a value line of 13.2 takes 15
    // and one of 18 takes 15 - 10 + 18 = 23. With no line above, its bare height is enough.
    if (text_line_count(b.before) > 0) {
        h = h < 1e-8 ? 0 : h < pitch ? pitch : pitch - b.height + h;
        return a + text_block_height(b.before, b.height, &b.font) + h;
    }
    return a + h;
}

/* ---- placement and drawing of the text ---- */

static vec3 vadd(const vec3 &a, const vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static vec3 vmul(const vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }

/* The reading and up directions of a constructed body. */
static void dim_text_axes(const uint8_t *body, vec3 *D, vec3 *Y)
{
    *D = sv<vec3>(body, DIM_DIR);
    // D is made unit before the cross product and Y after it, so distances along either axis can
    // be given directly as multiples.
    v3_unit(D);
    vec3 N = sv<vec3>(body, DIM_NORMAL);
    v3_cross(Y, &N, D);
    v3_unit(Y);
}

void dim_outside_check(uint8_t *style, const uint8_t *body, double height, double width)
{
    uint16_t kind = sv<uint16_t>(body, DIM_KIND_AT);
    if (kind != DIM_VERTICAL && kind != DIM_HORIZONTAL)
        return;
    vec3 D = sv<vec3>(body, DIM_DIR), P0 = sv<vec3>(body, DIM_POINTS), P1 = sv<vec3>(body, DIM_POINTS + 24);
    vec3 to = {P1.x - P0.x, P1.y - P0.y, P1.z - P0.z};
    v3_unit(&D);
    double l = v3_len(&to);
    /* text standing across the line (P0 to P1 square to D) spans its height */
    double L = l > 0 && std::fabs(v3_dot(&to, &D)) <= 1e-8 * l ? height : width;
    // Two arrows and two gaps must fit beside the text: arrows of 3, gaps of 1 and a text of 12
    // need 20, so a measured 18 sends them outside while exactly 20 still fits. Of the style, only
    // the flags word is written back.
    double need = 2 * (sv<double>(style, DS_ARROW_LEN) + sv<double>(style, DS_TEXT_GAP)) + L;
    uint32_t f = sv<uint32_t>(style, DS_FLAGS);
    f = need > sv<double>(body, DIM_VALUE) ? f | DSF_OUTSIDE : f & ~(uint32_t)DSF_OUTSIDE;
    std::memcpy(style + DS_FLAGS, &f, sizeof f);
}

// Stacks the parts from the bottom up. w and h have to be the block's own width and extent, since
// the lower left corner is found by going back half of each from body point 1.
void dim_text_origins(const uint8_t *body, const uint8_t *style, double w, double h, const char *text,
                      double pitch, vec3 *before_out, vec3 *value_out, vec3 *after_out)
{
    uint16_t kind = sv<uint16_t>(body, DIM_KIND_AT);
    dim_block b;
    dim_block_make(&b, sv<double>(body, DIM_VALUE), kind, style, text, DIM_TEXT_BUF, 1);
    double own, Hv;
    dim_value_heights(b, style, &own, &Hv);
    // The tolerance for comparing heights grows with the text, so tiny and huge lettering are
    // judged alike.
    const double eps = 1e-8 * std::max(b.height, pitch);
    // Space from the value line's baseline to the lines above it, by the same pitch rule as the
    // extent: nothing for an empty value line, one pitch for an ordinary one, and more when
    // tolerances make it taller.
    double Lv = Hv < eps ? 0 : Hv <= b.height ? pitch : pitch - b.height + Hv;
    vec3 D, Y;
    dim_text_axes(body, &D, &Y);
    vec3 C = vadd(vadd(sv<vec3>(body, DIM_POINTS + 24), vmul(D, -w / 2)), vmul(Y, -h / 2));
    int na = text_line_count(b.after), nb = text_line_count(b.before);
    // Lines of a part run downward from its origin, so the first of several starts higher. With
    // two lines after, one before and a pitch of 15, A lies 15 above the corner, V 30 above it,
    // and B one value line space above V.
    vec3 A = na > 1 ? vadd(C, vmul(Y, (na - 1) * pitch)) : C;
    vec3 V = na > 0 ? vadd(A, vmul(Y, pitch)) : C;
    vec3 B = V;
    if (nb > 0)
        B = vadd(vadd(V, vmul(Y, Lv > eps ? Lv : 0)), vmul(Y, (nb - 1) * pitch));
    *before_out = B;
    *value_out = V;
    *after_out = A;
}

// The return value tells how many entries of pos_out are set. value_width must include everything
// printed ahead of the tolerances, since they start right at its end.
int dim_tol_layout(int kind, const uint8_t *style, double value_width, double value_height, const uint8_t *body,
                   const vec3 &origin, char *text1_out, char *text2_out, size_t size, vec3 pos_out[2])
{
    int n = dim_tol_texts(kind, style, text1_out, text2_out, size);
    if (!n)
        return 0;
    font_spec font;
    std::memcpy(&font, style + DS_FONT, sizeof font);
    font.name[sizeof font.name - 1] = 0;
    double height = sv<double>(style, DS_HEIGHT), tol = sv<double>(style, DS_TOL_SIZE);
    vec3 D, Y;
    dim_text_axes(body, &D, &Y);
    vec3 base = vadd(origin, vmul(D, value_width));
    double Hv = value_height;
    int place = sv<uint16_t>(style, DS_TOL_PLACE);
    if (n == 1) {
        double h1 = text_block_height(text1_out, height, &font) * tol;
        // Place 1 centres the tolerance on the line's height, place 2 lifts it to the top, and any
        // other value leaves it on the baseline.
        double up = place == 1 ? (Hv - h1) / 2 : place == 2 ? Hv - h1 : 0;
        pos_out[0] = vadd(base, vmul(Y, up));
        return 1;
    }
    /* h1 the lower text's height, h2 the upper's */
    double h2 = text_block_height(text1_out, height, &font) * tol;
    double h1 = text_block_height(text2_out, height, &font) * tol;
    // By default the lower text stands on the baseline and the upper one 1.1 lower heights above
    // it. With both heights 6 and a line height of 13.2 this gives 0 and 6.6, place 1 gives 0 and
    // 7.2, and place 2 gives the same 0 and 7.2.
    double lower = 0, upper = 1.1 * h1;
    if (place == 1)
        lower = Hv / 2 - 1.1 * h1, upper = 0.1 * h2 + Hv / 2;
    else if (place == 2)
        upper = Hv - h2, lower = Hv - 1.1 * (h1 + h2);
    pos_out[0] = vadd(base, vmul(Y, upper));
    pos_out[1] = vadd(base, vmul(Y, lower));
    return 2;
}

// Counterpart of dim_tol_layout for the value itself, following the same placement setting. A
// value 10 high in a line of 13.2 rises by 1.6 when centred and by 3.2 at the top; without
// tolerances the origin comes back unchanged.
void dim_tol_value_offset(const uint8_t *style, int kind, const char *value_line, const uint8_t *body,
                          double block_height, const vec3 &origin, vec3 *out)
{
    *out = origin;
    int mode = sv<uint16_t>(style, DS_TOL_MODE);
    if ((mode != 1 && mode != 2) || kind == DIM_LEADER)
        return;
    font_spec font;
    std::memcpy(&font, style + DS_FONT, sizeof font);
    font.name[sizeof font.name - 1] = 0;
    double hv = text_block_height(value_line, sv<double>(style, DS_HEIGHT), &font);
    /* tolerances lower than the value move nothing: they are placed on it */
    double extra = std::max(block_height - hv, 0.0);
    int place = sv<uint16_t>(style, DS_TOL_PLACE);
    vec3 D, Y;
    dim_text_axes(body, &D, &Y);
    *out = vadd(origin, vmul(Y, place == 1 ? extra / 2 : place == 2 ? extra : 0));
}

int dim_text_render(view_rec *view, disp_rec *rec, uint32_t index, draw_cb cb, int font, const vec3 &origin,
                    const char *text, double size, uint16_t spacing, double gap)
{
    int result = 0;
    double pen[2] = {0, 0};
    draw_seg seg = {0, 0, 0, 0, index, rec, 0};
    // The layout keeps state for double-byte characters between calls. It is reset before the text
    // and on both ways out, so an unfinished pair at the end of one text cannot swallow the first
    // byte of the next.
    text_dbcs_reset();
    // The pen position is carried from one byte to the next through pen, and the cast keeps bytes
    // above 127 from turning negative.
    for (const char *p = text; *p; p++)
        if (text_layout(rec, view, index, &result, cb, &seg, spacing, &origin, font, (uint8_t)*p, size, gap,
                        nullptr, nullptr, nullptr, pen, nullptr, text_draw_sink) == 2) {
            text_dbcs_reset();
            return -1;
        }
    text_dbcs_reset();
    return result;
}

// The line's pieces are drawn one by one because tolerances have their own size, gap and height,
// and the text behind the marker must start after them. The block is made without tolerances here,
// as b.line with the value in it is used for drawing only when there are none.
int dim_text_draw(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                  const uint8_t *style, const char *text, double w, double h)
{
    uint16_t kind = sv<uint16_t>(body, DIM_KIND_AT);
    double value = sv<double>(body, DIM_VALUE);
    dim_block b;
    dim_block_make(&b, value, kind, style, text, DIM_TEXT_BUF, 0);
    /* the value line as written, its marker still in it */
    char line[DIM_TEXT_BUF] = "", scratch[DIM_TEXT_BUF];
    {
        char t[DIM_TEXT_BUF];
        // dim_block_make has already replaced the marker in its own line, so the text is split
        // again to learn where it stood. The parts before and after are not needed and share one
        // scratch buffer.
        dim_copy_n(t, sizeof t, text, strnlen(text, sizeof t - 1));
        dim_text_split(t, scratch, sizeof scratch, scratch, sizeof scratch, line, sizeof line);
    }
    const uint16_t mode = sv<uint16_t>(style, DS_SPACE_MODE);
    const double gap = sv<double>(style, DS_SPACING), height = b.height;
    const double tol = sv<double>(style, DS_TOL_SIZE), tol_gap = gap * sv<double>(style, DS_SCALE) * tol;
    const int tol_mode = sv<uint16_t>(style, DS_TOL_MODE);
    const bool with_tol = (tol_mode == 1 || tol_mode == 2) && kind != DIM_LEADER;

    /* the pieces of the value line: head, value, tolerances, tail */
    char head[DIM_TEXT_BUF] = "", tail[DIM_TEXT_BUF] = "", upper[64] = "", lower[64] = "";
    char *mark = std::strstr(line, "<>");
    if (with_tol && mark) {
        char v[25];
        dim_fmt_value(0, value, 1, kind, style, sv<uint16_t>(style, DS_PREC), v, sizeof v);
        dim_copy_cut(tail, sizeof tail, mark + 2);
        *mark = 0;
        char joined[DIM_TEXT_BUF + sizeof v];
        std::snprintf(joined, sizeof joined, "%s%s", line, v);
        dim_copy_cut(head, sizeof head, joined);
    }

    char face[32];
    std::memcpy(face, style + DS_FONT + 24, sizeof face);
    face[sizeof face - 1] = 0;
    std::string all = std::string(b.before) + b.after + b.line + head + tail;
    int n_tol = 0;
    vec3 tol_pos[2];
    vec3 D, Y;
    dim_text_axes(body, &D, &Y);
    int font = -1;
    int pitch_font = font_find(b.font.name, (uint32_t)b.font.weight, b.font.italic);
    double pitch = pitch_font >= 0 ? height * font_line_spacing(pitch_font) : height;
    vec3 B, V, A;
    dim_text_origins(body, style, w, h, text, pitch, &B, &V, &A);
    double Hv = 0;
    if (with_tol && mark) {
        double own;
        dim_block tb;
        // A second block, this time with tolerances, supplies the full height of the value line
        // that both dim_tol_layout and dim_tol_value_offset work from.
        dim_block_make(&tb, value, kind, style, text, DIM_TEXT_BUF, 1);
        dim_value_heights(tb, style, &own, &Hv);
        double hw = text_width(head, height, &b.font, mode, gap);
        n_tol = dim_tol_layout(kind, style, hw, Hv, body, V, upper, lower, sizeof upper, tol_pos);
        all += std::string(upper) + lower;
    }
    // The string gathers every piece about to be drawn, tolerances included, so their glyphs are
    // requested before the font is looked up for drawing.
    text_to_geometry_style(style, all.c_str(), face);
    font = font_find(b.font.name, (uint32_t)b.font.weight, b.font.italic);

    // The caller's record is const; this copy carries the text's axes in a and b, which
    // dim_text_render needs as its reading and up directions.
    disp_rec xf = *rec;
    xf.type = ENT_DRAFTING;
    xf.a[0] = (float)D.x, xf.a[1] = (float)D.y, xf.a[2] = (float)D.z;
    xf.b[0] = (float)Y.x, xf.b[1] = (float)Y.y, xf.b[2] = (float)Y.z;
    int r = 0;
    // Results are combined by OR. A failed text returns -1, which would set every bit, so it
    // counts as 0 and the remaining pieces are still drawn.
    auto render = [&](const vec3 &at, const char *s, double size, double g) {
        if (s[0])
            r |= std::max(dim_text_render(view, &xf, index, cb, font, at, s, size, mode, g), 0);
    };
    render(B, b.before, height, gap);
    render(A, b.after, height, gap);
    if (!with_tol) {
        render(V, b.line, height, gap);      /* the value is already in it */
        return r;
    }
    if (!mark)
        return r;       /* no value and no tolerances without the marker */
    vec3 Vt;
    dim_tol_value_offset(style, kind, head, body, Hv, V, &Vt);
    render(Vt, head, height, gap);
    double hw = text_width(head, height, &b.font, mode, gap);
    double tol_w = 0;
    if (n_tol == 1) {
        render(tol_pos[0], upper, height * tol, tol_gap);
        tol_w = text_width(upper, height * tol, &b.font, mode, tol_gap);
    } else if (n_tol == 2) {
        /* the signs in one column, the numbers starting together */
        char s1[2] = {upper[0], 0}, s2[2] = {lower[0], 0};
        // With sign widths 4 and 2 the column is 4 wide: the narrower sign moves in by 1 to stand
        // centred, and both numbers start at 4.
        double w1 = text_width(s1, height * tol, &b.font, mode, tol_gap);
        double w2 = text_width(s2, height * tol, &b.font, mode, tol_gap);
        double ws = std::max(w1, w2);
        render(vadd(tol_pos[0], vmul(D, (ws - w1) / 2)), s1, height * tol, tol_gap);
        render(vadd(tol_pos[1], vmul(D, (ws - w2) / 2)), s2, height * tol, tol_gap);
        render(vadd(tol_pos[0], vmul(D, ws)), upper + 1, height * tol, tol_gap);
        render(vadd(tol_pos[1], vmul(D, ws)), lower + 1, height * tol, tol_gap);
        tol_w = ws + std::max(text_width(upper + 1, height * tol, &b.font, mode, tol_gap),
                              text_width(lower + 1, height * tol, &b.font, mode, tol_gap));
    }
    // The tail follows the head and the wider tolerance and shares the head's shifted origin, so
    // both stay on one baseline.
    render(vadd(Vt, vmul(D, hw + tol_w)), tail, height, gap);
    return r;
}
