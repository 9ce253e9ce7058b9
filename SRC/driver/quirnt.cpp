/*
** quirnt.cpp -- the display-driver library: it executes the command list of
** the shared block into the framebuffer it was given. It answers the version
** query, keeps the colour table of the block equal to what it draws, and
** rasterises moves and lines (end pixels included), filled polygons and
** rectangles, with solid, patterned and exclusive-or line styles.
**
** Invariants:
**  1. A pixel is written only inside the surface; coordinates are the
**     commands' signed 16-bit values.
**  2. One line of a joined run never writes the pixel the previous line ended
**     on, so that exclusive-or drawing done twice restores every pixel and a
**     polyline has no holes at its joints.
**  3. The foreground is resolved at draw time: a palette change of its slot
**     shows in the next drawing; a shading colour holds until the next
**     foreground command.
*/
#include "framework/dd_block.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

struct qnt_state {
    dd_surface  surf;
    int         attached;
    int         closed;
    uint8_t     fg, bg, text;
    int         shade_on;
    uint32_t    shade_rgb;
    uint16_t    style;
    uint16_t    mode;
    int32_t     pen_x, pen_y;
    int         pen_drawn;          /* the pen's pixel was written by the last line */
    uint32_t    phase;              /* position in the line-style pattern */
    int         in_poly;
    std::vector<int32_t> poly;      /* x, y pairs */
    uint16_t    slot_index[256];    /* kind-8 palette mapping, recorded */
};

qnt_state qnt;

/* The 16 classic colours, then a grey ramp. */
const uint32_t QNT_BASE16[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

}  // namespace

/* Table entries hold red in the low byte; pixels hold red in the high byte. */
static uint32_t qnt_entry_rgb(uint32_t e)
{
    return (e & 0xFF) << 16 | (e & 0xFF00) | ((e >> 16) & 0xFF);
}

static uint32_t qnt_rgb_entry(uint32_t r, uint32_t g, uint32_t b)
{
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16;
}

static void qnt_default_table(dd_block *blk)
{
    for (int i = 0; i < 256; i++) {
        uint32_t rgb;
        if (i < 16)
            rgb = QNT_BASE16[i];
        else {
            uint32_t v = static_cast<uint32_t>((i - 16) * 255 / 239);
            rgb = v << 16 | v << 8 | v;
        }
        blk->colors[i] = qnt_rgb_entry(rgb >> 16, rgb >> 8, rgb);
    }
}

static void qnt_reset(dd_block *blk)
{
    qnt.fg = 1;
    qnt.bg = 0;
    qnt.text = 1;
    qnt.shade_on = 0;
    qnt.style = 0;
    qnt.mode = 1;
    qnt.pen_x = qnt.pen_y = 0;
    qnt.pen_drawn = 0;
    qnt.phase = 0;
    qnt.in_poly = 0;
    qnt.poly.clear();
    for (uint16_t &s : qnt.slot_index)
        s = 0;
    qnt_default_table(blk);
}

static uint32_t qnt_fg(const dd_block *blk)
{
    return qnt.shade_on ? qnt.shade_rgb : qnt_entry_rgb(blk->colors[qnt.fg]);
}

/* ---- Pixels ------------------------------------------------------------- */

static void qnt_put(int32_t x, int32_t y, uint32_t rgb, int xor_mode)
{
    if (!qnt.attached || x < 0 || y < 0 || x >= qnt.surf.width || y >= qnt.surf.height)
        return;
    uint32_t &p = qnt.surf.pixels[static_cast<size_t>(y) * static_cast<size_t>(qnt.surf.stride) + static_cast<size_t>(x)];
    p = xor_mode ? (p ^ rgb) & 0xFFFFFF : rgb;
}

static void qnt_span(int32_t y, int32_t x0, int32_t x1, uint32_t rgb, int xor_mode)
{
    if (!qnt.attached || y < 0 || y >= qnt.surf.height)
        return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, qnt.surf.width - 1);
    if (x0 > x1)
        return;
    uint32_t *row = qnt.surf.pixels + static_cast<ptrdiff_t>(y) * qnt.surf.stride;
    if (!xor_mode) {
        std::fill(row + x0, row + x1 + 1, rgb);
        return;
    }
    for (int32_t x = x0; x <= x1; x++)
        row[x] = (row[x] ^ rgb) & 0xFFFFFF;
}

/* On/off patterns of the line styles, one bit a pixel, 16 pixels long. */
static int qnt_pattern_on(uint32_t phase)
{
    static const uint16_t pat[6] = {0xFFFF, 0xFFC0, 0xAAAA, 0xFFFF, 0xFFFF, 0xFE38};
    uint16_t p = pat[qnt.style <= 5 ? qnt.style : 0];
    return (p >> (15 - (phase & 15))) & 1;
}

/* A solid line on the surface by the walk's own steps, without its error
** chain: the walk steps the major axis every pixel, and after i steps it has
** made floor((2 minor i + major) / (2 major)) minor steps, a quotient taken
** by multiplying with a reciprocal that is exact for every numerator below
** 2^31 (coordinates are 16-bit). Pixels i0 to i1 of the walk from p are
** written; the count written. */
[[gnu::noinline]] static uint32_t qnt_solid_run(uint32_t *p, int32_t major, int32_t minor, ptrdiff_t step_major,
                              ptrdiff_t step_minor, int32_t i0, int32_t i1, uint32_t rgb)
{
    if (i1 < i0)
        return 0;
    if (major == 0) {
        *p = rgb;
        return 1;
    }
    const uint32_t d = 2u * static_cast<uint32_t>(major);
    const int shift = 31 + (32 - __builtin_clz(d - 1));
    const uint64_t m = (uint64_t{1} << shift) / d + 1;
    const uint64_t dn = 2u * static_cast<uint64_t>(minor);
    uint64_t n = static_cast<uint64_t>(major) + dn * static_cast<uint64_t>(i0);
    p += step_major * i0;
    for (int32_t i = i0; i <= i1; i++) {
        p[static_cast<ptrdiff_t>((n * m) >> shift) * step_minor] = rgb;
        p += step_major;
        n += dn;
    }
    return static_cast<uint32_t>(i1 - i0 + 1);
}

/* A line from the pen to (x1, y1), both ends included except a start pixel
** that the previous line already wrote (invariant 2). Solid lines are walked
** from their upper (then left) end, so a segment takes the same pixels
** whichever way it is drawn: a repaint draws a path whole while a trace draws
** it a move at a time, and the two must agree. Patterned lines keep their
** direction, which the pattern's phase follows. */
/* The walk of a line in any style, pixel by pixel with the bounds, the
** pattern and exclusive-or. */
[[gnu::noinline]] static void qnt_line_walk(const dd_block *blk, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const int solid = qnt.style == 0 || qnt.style == 3 || qnt.style == 4;
    const int rev = solid && (y0 > y1 || (y0 == y1 && x0 > x1));
    int32_t x = rev ? x1 : x0, y = rev ? y1 : y0;
    const int32_t xe = rev ? x0 : x1, ye = rev ? y0 : y1;
    int32_t dx = std::abs(xe - x), dy = -std::abs(ye - y);
    int32_t sx = x < xe ? 1 : -1, sy = y < ye ? 1 : -1, err = dx + dy;
    int xor_mode = qnt.style == 3;
    int wide = qnt.mode == 2;
    int steep = -dy > dx;
    uint32_t rgb = qnt_fg(blk);
    const int skip = qnt.pen_drawn;
    for (;;) {
        if (!(skip && x == x0 && y == y0)) {
            if (qnt_pattern_on(qnt.phase)) {
                qnt_put(x, y, rgb, xor_mode);
                if (wide)
                    qnt_put(x + (steep ? 1 : 0), y + (steep ? 0 : 1), rgb, xor_mode);
            }
            qnt.phase++;
        }
        if (x == xe && y == ye)
            break;
        int32_t e2 = 2 * err;
        if (e2 >= dy) { err += dy; x += sx; }
        if (e2 <= dx) { err += dx; y += sy; }
    }
}

static void qnt_line(const dd_block *blk, int32_t x1, int32_t y1)
{
    const int32_t x0 = qnt.pen_x, y0 = qnt.pen_y;
    const uint32_t w = static_cast<uint32_t>(qnt.surf.width), h = static_cast<uint32_t>(qnt.surf.height);
    /* Solid lines with both ends on the surface (so every pixel between is)
       take the plain loop: no pattern, bounds or exclusive-or per pixel. */
    if ((qnt.style == 0 || qnt.style == 4) && qnt.mode != 2 && qnt.attached && static_cast<uint32_t>(x0) < w &&
        static_cast<uint32_t>(x1) < w && static_cast<uint32_t>(y0) < h && static_cast<uint32_t>(y1) < h) {
        const int rev = y0 > y1 || (y0 == y1 && x0 > x1);
        const int32_t x = rev ? x1 : x0, y = rev ? y1 : y0, xe = rev ? x0 : x1, ye = rev ? y0 : y1;
        const int32_t ax = std::abs(xe - x), ay = std::abs(ye - y), major = std::max(ax, ay);
        const ptrdiff_t stride = qnt.surf.stride;
        const ptrdiff_t stx = x < xe ? 1 : -1, sty = y < ye ? stride : -stride;
        const int skip = qnt.pen_drawn;
        /* the pen's pixel, when the last line wrote it, is the walk's first
        ** pixel or (walked reversed) its last: left out of the run */
        qnt.phase += qnt_solid_run(qnt.surf.pixels + static_cast<ptrdiff_t>(y) * stride + x, major, std::min(ax, ay),
                                   ax >= ay ? stx : sty, ax >= ay ? sty : stx, skip && !rev ? 1 : 0,
                                   major - (skip && rev ? 1 : 0), qnt_fg(blk));
    } else {
        qnt_line_walk(blk, x0, y0, x1, y1);
    }
    qnt.pen_x = x1;
    qnt.pen_y = y1;
    qnt.pen_drawn = 1;
}

/* Even-odd fill sampled at pixel centres: a row y takes the edges with
** ymin <= y < ymax; a pixel is in when its x lies between a pair of crossings
** (both included). */
static void qnt_fill_poly(const dd_block *blk)
{
    size_t n = qnt.poly.size() / 2;
    if (n < 3)
        return;
    int32_t ymin = qnt.poly[1], ymax = qnt.poly[1];
    for (size_t i = 1; i < n; i++) {
        ymin = std::min(ymin, qnt.poly[2 * i + 1]);
        ymax = std::max(ymax, qnt.poly[2 * i + 1]);
    }
    if (qnt.attached) {
        ymin = std::max(ymin, 0);
        ymax = std::min(ymax, qnt.surf.height);
    }
    uint32_t rgb = qnt_fg(blk);
    int xor_mode = qnt.style == 3;
    std::vector<double> xs;
    for (int32_t y = ymin; y < ymax; y++) {
        xs.clear();
        for (size_t i = 0; i < n; i++) {
            int32_t ax = qnt.poly[2 * i], ay = qnt.poly[2 * i + 1];
            int32_t bx = qnt.poly[2 * ((i + 1) % n)], by = qnt.poly[2 * ((i + 1) % n) + 1];
            if (ay == by)
                continue;
            if (ay > by) {
                std::swap(ax, bx);
                std::swap(ay, by);
            }
            if (y < ay || y >= by)
                continue;
            xs.push_back(ax + static_cast<double>(y - ay) * (bx - ax) / (by - ay));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
            double a = std::ceil(xs[k]), b = std::floor(xs[k + 1]);
            if (a <= b)
                qnt_span(y, static_cast<int32_t>(std::max(a, -1.0)), static_cast<int32_t>(std::min(b, 65536.0)), rgb, xor_mode);
        }
    }
}

static void qnt_rect(const dd_block *blk, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    uint32_t rgb = qnt_fg(blk);
    int xor_mode = qnt.style == 3;
    for (int32_t y = std::max(y0, 0); y <= y1 && (!qnt.attached || y < qnt.surf.height); y++)
        qnt_span(y, x0, x1, rgb, xor_mode);
}

/* ---- Commands ----------------------------------------------------------- */

static int32_t qnt_s16(uint16_t v) { return static_cast<int16_t>(v); }

static void qnt_shade(dd_block *blk, uint16_t p, uint16_t f)
{
    uint32_t pos = p > 255 ? 255 : p;
    uint32_t a = qnt_entry_rgb(blk->colors[pos]);
    uint32_t b = pos < 255 ? qnt_entry_rgb(blk->colors[pos + 1]) : a;
    uint32_t rgb = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        int32_t ca = static_cast<int32_t>((a >> sh) & 0xFF), cb = static_cast<int32_t>((b >> sh) & 0xFF);
        int32_t c = ca + static_cast<int32_t>((static_cast<int64_t>(cb - ca) * f) / 65536);
        rgb |= static_cast<uint32_t>(std::clamp(c, 0, 255)) << sh;
    }
    qnt.shade_rgb = rgb;
    qnt.shade_on = 1;
}

static void qnt_run(dd_block *blk)
{
    for (int i = 0; i < DD_CMD_MAX; i++) {
        const dd_cmd c = blk->cmds[i];
        /* the continuations of a command, when they are there: looked for
        ** by the few commands that take them */
        auto cont = [blk](int k) {
            return k < DD_CMD_MAX && blk->cmds[k].op == DD_OP_CONT ? &blk->cmds[k] : nullptr;
        };
        switch (c.op) {
        case DD_OP_END:
            return;
        case DD_OP_QUERY:
            blk->version = 101;
            qnt_reset(blk);
            break;
        case DD_OP_INIT:
            qnt.closed = 0;
            qnt_reset(blk);
            break;
        case DD_OP_CLOSE:
            qnt.closed = 1;
            return;
        case DD_OP_MOVE:
            qnt.pen_x = qnt_s16(c.a);
            qnt.pen_y = qnt_s16(c.b);
            qnt.pen_drawn = 0;
            qnt.phase = 0;
            break;
        case DD_OP_LINE:
            qnt_line(blk, qnt_s16(c.a), qnt_s16(c.b));
            break;
        case DD_OP_POLY_BEGIN:
            qnt.in_poly = 1;
            qnt.poly.clear();
            break;
        case DD_OP_POLY_VERTEX:
            qnt.poly.push_back(qnt_s16(c.a));
            qnt.poly.push_back(qnt_s16(c.b));
            break;
        case DD_OP_POLY_END:
            qnt_fill_poly(blk);
            qnt.in_poly = 0;
            qnt.poly.clear();
            break;
        case DD_OP_PALETTE: {
            const dd_cmd *c1 = cont(i + 1), *c2 = c1 ? cont(i + 2) : nullptr;
            if (c2 && c.a < 256) {
                if (c.b == DD_PAL_RGB)
                    blk->colors[c.a] = qnt_rgb_entry(c1->a, c1->b, c2->a);
                else if (c.b == DD_PAL_INDEX)
                    qnt.slot_index[c.a] = c1->a;
            }
            i += c2 ? 2 : c1 ? 1 : 0;
            break;
        }
        case DD_OP_COLOR:
            qnt.fg = static_cast<uint8_t>(c.a);
            qnt.shade_on = 0;
            break;
        case DD_OP_BKCOLOR:
            qnt.bg = static_cast<uint8_t>(c.a);
            break;
        case DD_OP_TEXTCOLOR:
            qnt.text = static_cast<uint8_t>(c.a);
            break;
        case DD_OP_LINESTYLE:
            qnt.style = c.a <= 5 ? c.a : 0;
            break;
        case DD_OP_DRAWMODE:
            qnt.mode = c.a;
            break;
        case DD_OP_RECT:
            if (const dd_cmd *c1 = cont(i + 1)) {
                qnt_rect(blk, qnt_s16(c.a), qnt_s16(c.b), qnt_s16(c1->a), qnt_s16(c1->b));
                i++;
            }
            break;
        case DD_OP_SHADE:
            qnt_shade(blk, c.a, c.b);
            break;
        default:      /* 1 without its command, 13 and unknown codes do nothing */
            break;
        }
    }
}

extern "C" [[gnu::visibility("default")]] void quirnt_entry(dd_block *blk, uint32_t)
{
    if (!blk || (qnt.closed && blk->cmds[0].op != DD_OP_QUERY && blk->cmds[0].op != DD_OP_INIT))
        return;
    qnt_run(blk);
}

extern "C" [[gnu::visibility("default")]] void quirnt_attach(const dd_surface *s)
{
    if (s && s->pixels && s->width > 0 && s->height > 0 && s->stride >= s->width) {
        qnt.surf = *s;
        qnt.attached = 1;
    } else {
        qnt.surf = {};
        qnt.attached = 0;
    }
}
