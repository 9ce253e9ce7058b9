/*
** dimtext.cpp -- dimension values printed into their texts, and the
** extent of a dimension's text block.
*/
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "drafting/dimutil.h"
#include "drafting/vio_text.h"
#include "framework/msg.h"

template <class T> static T sv(const uint8_t *style, uint32_t at)
{
    T v;
    std::memcpy(&v, style + at, sizeof v);
    return v;
}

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
    return msg_get(sv<uint32_t>(style, DS_FONT_KIND) == FONT_SHAPE ? shape : plain);
}

void dim_fmt_fixed(double value, const uint8_t *style, int precision, char *out, size_t size)
{
    double step = sv<double>(style, DS_ROUND);
    if (step > 1e-8)
        value = std::floor(value / step + 0.5) * step;
    char buf[DIM_TEXT_BUF];
    std::snprintf(buf, sizeof buf, "%.*f", std::max(precision, 0), value);
    dim_copy_cut(out, size, buf);
}

void dim_fmt_angle(double radians, const uint8_t *style, char *out, size_t size)
{
    double deg = radians * 180 / std::numbers::pi;
    char buf[DIM_TEXT_BUF];
    switch (sv<uint16_t>(style, DS_ANG_FMT)) {
    case 0: {
        dim_fmt_fixed(deg, style, sv<uint16_t>(style, DS_ANG_PREC), buf, sizeof buf);
        size_t n = std::strlen(buf);
        std::snprintf(buf + n, sizeof buf - n, "%s", dim_word(style, 1016, 1124));
        break;
    }
    case 1: {
        if (!std::isfinite(deg) || std::fabs(deg) > 1e9)
            deg = 0;
        double d = std::floor(deg), mm = (deg - d) * 60, m = std::floor(mm);
        double s = std::floor((mm - m) * 60 + 0.5);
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

void dim_fmt_value(int convert, double value, double factor, int kind, const uint8_t *style, int precision,
                   char *out, size_t size)
{
    if (dim_is_angle(kind))
        dim_fmt_angle(convert ? value * factor : value, style, out, size);
    else
        dim_fmt_fixed(value, style, precision, out, size);
}

void dim_text_value(double value, int kind, const uint8_t *style, char *text, size_t size)
{
    char *mark = std::strstr(text, "<>");
    if (!mark || !size)
        return;
    char v[DIM_TEXT_BUF];
    dim_fmt_value(0, value, 1, kind, style, sv<uint16_t>(style, DS_PREC), v, DIM_VALUE_MAX + 1);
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
    if (start > text)
        dim_copy_n(before, n_before, text, (size_t)(start - text - 1));
    const char *end = std::strchr(mark, '\n');
    dim_copy_n(line, n_line, start, end ? (size_t)(end - start) : std::strlen(start));
    dim_copy_cut(after, n_after, end ? end + 1 : "");
}

int dim_default_text(const char *prefix, char *out, size_t size)
{
    char buf[DIM_TEXT_BUF + 4];
    std::snprintf(buf, sizeof buf, "%.511s<>", prefix);
    dim_copy_cut(out, size, buf);
    return (int)std::strlen(out) + 1;
}

int dim_tol_texts(int kind, const uint8_t *style, char *upper, char *lower, size_t size)
{
    int mode = sv<uint16_t>(style, DS_TOL_MODE);
    if (kind == DIM_LEADER || (mode != 1 && mode != 2))
        return 0;
    int prec = sv<uint16_t>(style, DS_TOL_PREC);
    double up = sv<double>(style, DS_TOL_UP), lo = sv<double>(style, DS_TOL_LO);
    const double factor = std::numbers::pi / 180;
    char v[19];
    dim_fmt_value(1, std::fabs(up), factor, kind, style, prec, v, sizeof v);
    char buf[DIM_TEXT_BUF];
    if (mode == 1) {
        std::snprintf(buf, sizeof buf, "%s%s", dim_word(style, 1060, 1127), v);
        dim_copy_cut(upper, size, buf);
        return 1;
    }
    std::snprintf(buf, sizeof buf, "%s%s", up < 0 ? "-" : "+", v);
    dim_copy_cut(upper, size, buf);
    dim_fmt_value(1, std::fabs(lo), factor, kind, style, prec, v, sizeof v);
    std::snprintf(buf, sizeof buf, "%s%s", lo <= 0 ? "-" : "+", v);
    dim_copy_cut(lower, size, buf);
    return 2;
}

/* A text block split into its three parts, the value put in. */
struct dim_block {
    char before[DIM_TEXT_BUF], after[DIM_TEXT_BUF], line[DIM_TEXT_BUF];
    char upper[DIM_TEXT_BUF], lower[DIM_TEXT_BUF];
    int  tols;
    font_spec font;
    double height;
};

static void dim_block_make(dim_block *b, double value, int kind, const uint8_t *style, const char *text,
                           size_t size, int with_tol)
{
    b->before[0] = b->after[0] = b->line[0] = 0;
    char t[DIM_TEXT_BUF];
    dim_copy_n(t, sizeof t, text, strnlen(text, std::min(size, sizeof t)));
    dim_text_split(t, b->before, sizeof b->before, b->after, sizeof b->after, b->line, sizeof b->line);
    if (kind != DIM_LEADER)
        dim_text_value(value, kind, style, b->line, sizeof b->line);
    b->tols = with_tol ? dim_tol_texts(kind, style, b->upper, b->lower, sizeof b->upper) : 0;
    std::memcpy(&b->font, style + DS_FONT, sizeof b->font);
    b->font.name[sizeof b->font.name - 1] = 0;
    b->height = sv<double>(style, DS_HEIGHT);
}

double dim_text_width(double value, int kind, const uint8_t *style, const char *text, size_t size, int with_tol)
{
    dim_block b;
    dim_block_make(&b, value, kind, style, text, size, with_tol);
    uint16_t mode = sv<uint16_t>(style, DS_SPACE_MODE);
    double gap = sv<double>(style, DS_SPACING);
    double w = text_width(b.line, b.height, &b.font, mode, gap);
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
    double pitch = font >= 0 ? b.height * font_line_spacing(font) : b.height;
    double h = text_block_height(b.line, b.height, &b.font);
    double tol_size = sv<double>(style, DS_TOL_SIZE);
    if (b.tols == 1)
        h = std::max(h, text_block_height(b.upper, b.height, &b.font) * tol_size);
    else if (b.tols == 2)
        h = std::max(h, (text_block_height(b.upper, b.height, &b.font) +
                         text_block_height(b.lower, b.height, &b.font)) * 1.1 * tol_size);
    double a = text_line_count(b.after) * pitch;
    if (text_line_count(b.before) > 0) {
        h = h < 1e-8 ? 0 : h < pitch ? pitch : pitch - b.height + h;
        return a + text_block_height(b.before, b.height, &b.font) + h;
    }
    return a + h;
}
