/*
** dd.cpp -- the display-driver command queue, text cells, viewport, saved
** rectangles, clipping and the cursor.
**
** Invariants:
**  1. At most DD_CMD_MAX - 1 commands are queued, so the terminating 0 always
**     fits: every queueing call flushes first when 246 or more wait, no call
**     appends more than three, and a polygon is queued whole only when it fits
**     (a longer one goes out in pieces).
**  2. Every coordinate queued lies in the signed 16-bit range: lines and
**     polygons are clipped to it beforehand, rectangles clamped.
**  3. The cached state is the value last sent to the library; -1 for the
**     foreground means "send the next colour whatever it is".
**  4. Text, saved rectangles and clipping go to the platform layer only after a
**     flush, so the screen shows everything in the order it was drawn.
*/
#include "framework/dd_int.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/wnd.h"
#include "platform/plat.h"

namespace {

constexpr int DD_FLUSH_AT = 246;
constexpr int32_t DD_LO = -32768, DD_HI = 32767;

struct dd_state {
    dd_entry_fn  entry;
    dd_attach_fn attach;
    plat_surface given;           /* the surface last handed to the library */
    int          fg = -1, bg = -1, style = -1, mode = -1;
    int          pen_valid;
    int          in_poly;
    std::vector<int32_t> poly;    /* x, y pairs of the open polygon */
    ipt          text_pos;
    int          cell_w = 8, row_pitch = 18, char_w = 8, char_h = 16;
    int          font;            /* the layer's font made by dd_font_set, 0 none */
    screen_font  font_rec;        /* the record it was made from */
    irect        viewport;
    int32_t      screen_w, screen_h;
    double       aspect_x = 36.0, aspect_y = 36.0;
    int32_t      cur_shape;       /* DD_CURSOR */
    int          cur_visible;
    int32_t      cur_x, cur_y;
    int          xh_color;
    irect        xh_box;          /* {x0, y0, x1 + 1, y1 + 1} */
};

dd_block dd_blk;
dd_state dd;

}  // namespace

/* ---- Queue -------------------------------------------------------------- */

dd_block *dd_block_get() { return &dd_blk; }

void dd_set_driver(dd_entry_fn entry, dd_attach_fn attach)
{
    dd.entry = entry;
    dd.attach = attach;
    dd.given = {};
}

int dd_has_driver() { return dd.entry != nullptr; }

void dd_queue_raw(uint16_t op, int nargs, uint16_t a, uint16_t b)
{
    if (dd_blk.count >= DD_CMD_MAX - 1)      /* cannot happen by invariant 1 */
        dd_flush();
    dd_cmd &c = dd_blk.cmds[dd_blk.count++];
    c.op = op;
    if (nargs >= 1)
        c.a = a;
    if (nargs >= 2)
        c.b = b;
}

void dd_queue(uint16_t op, int nargs, uint16_t a, uint16_t b)
{
    dd_flush_if_full();
    dd_queue_raw(op, nargs, a, b);
}

void dd_queue_drop() { dd_blk.count = 0; }

void dd_cache_reset()
{
    dd.fg = dd.bg = dd.style = dd.mode = -1;
    dd.pen_valid = 0;
}

/* The library draws into the layer's framebuffer, which moves on a resize. */
static void dd_attach_surface()
{
    plat_surface s;
    if (!dd.attach)
        return;
    if (plat_framebuffer(&s) != 0)
        s = {};
    if (s.pixels == dd.given.pixels && s.width == dd.given.width && s.height == dd.given.height)
        return;
    dd_surface ds = {s.pixels, s.width, s.height, s.stride};
    dd.attach(&ds);
    dd.given = s;
}

void dd_send(uint32_t dc)
{
    dd_blk.cmds[dd_blk.count].op = DD_OP_END;
    dd_blk.dc = dc;
    if (dd.entry) {
        dd_attach_surface();
        dd.entry(&dd_blk, 0);
    }
    dd_blk.count = 0;
}

void dd_flush()
{
    if (dd_blk.count > 0)
        dd_send(0);
}

void dd_flush_if_full()
{
    if (dd_blk.count >= DD_FLUSH_AT)
        dd_flush();
}

/* ---- Lines and areas ---------------------------------------------------- */

static uint16_t dd_u16(int32_t v) { return static_cast<uint16_t>(v); }

static int32_t dd_clamp16(int32_t v) { return std::clamp(v, DD_LO, DD_HI); }

static int dd_in16(int32_t v) { return v >= DD_LO && v <= DD_HI; }

/* Liang-Barsky against the 16-bit square: 0 with the clipped ends, -1 when
** nothing of the line lies inside. */
static int dd_clip_line(int32_t *x0, int32_t *y0, int32_t *x1, int32_t *y1)
{
    if (dd_in16(*x0) && dd_in16(*y0) && dd_in16(*x1) && dd_in16(*y1))
        return 0;
    double ax = *x0, ay = *y0, dx = static_cast<double>(*x1) - ax, dy = static_cast<double>(*y1) - ay;
    double t0 = 0.0, t1 = 1.0;
    double p[4] = {-dx, dx, -dy, dy};
    double q[4] = {ax - DD_LO, DD_HI - ax, ay - DD_LO, DD_HI - ay};
    for (int i = 0; i < 4; i++) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return -1;
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return -1;
    }
    *x0 = dd_clamp16(static_cast<int32_t>(std::lround(ax + t0 * dx)));
    *y0 = dd_clamp16(static_cast<int32_t>(std::lround(ay + t0 * dy)));
    *x1 = dd_clamp16(static_cast<int32_t>(std::lround(ax + t1 * dx)));
    *y1 = dd_clamp16(static_cast<int32_t>(std::lround(ay + t1 * dy)));
    return 0;
}

/* Whether a drawing over lo (normalised) meets an arm of the cross-hair on
** the screen: drawn over it, the arm's erasure would invert what was drawn. */
static int dd_xhair_under(const irect *lo)
{
    if (dd.cur_shape != DD_CUR_XHAIR || !dd.cur_visible)
        return 0;
    return irect_overlap(&dd.xh_box, lo) &&
           ((dd.cur_x >= lo->x0 && dd.cur_x <= lo->x1) || (dd.cur_y >= lo->y0 && dd.cur_y <= lo->y1));
}

void dd_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    dd_flush_if_full();
    if (dd_clip_line(&x0, &y0, &x1, &y1) != 0) {
        dd.pen_valid = 0;            /* the pen did not move to the far end */
        return;
    }
    irect lo = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    if (dd.style != 3 && dd_xhair_under(&lo)) {
        /* the arm goes off, the line is drawn, the arm comes back over it */
        dd_cursor_hide();
        dd_queue_raw(DD_OP_MOVE, 2, dd_u16(x0), dd_u16(y0));
        dd_queue_raw(DD_OP_LINE, 2, dd_u16(x1), dd_u16(y1));
        dd_cursor_show();
        dd.pen_valid = 0;
        return;
    }
    if (dd_blk.count > 0 && dd.pen_valid && dd_blk.cmds[dd_blk.count - 1].op == DD_OP_LINE) {
        /* compared as full values with the stored 16-bit operands, so a
           negative joining end starts with a move */
        const dd_cmd &last = dd_blk.cmds[dd_blk.count - 1];
        if (x1 == last.a && y1 == last.b) {
            dd_queue_raw(DD_OP_LINE, 2, dd_u16(x0), dd_u16(y0));
            dd.pen_valid = 1;
            return;
        }
        if (x0 == last.a && y0 == last.b) {
            dd_queue_raw(DD_OP_LINE, 2, dd_u16(x1), dd_u16(y1));
            dd.pen_valid = 1;
            return;
        }
    }
    dd_queue_raw(DD_OP_MOVE, 2, dd_u16(x0), dd_u16(y0));
    dd_queue_raw(DD_OP_LINE, 2, dd_u16(x1), dd_u16(y1));
    dd.pen_valid = 1;
}

void dd_set_pen_valid(int valid) { dd.pen_valid = valid; }

void dd_poly_begin()
{
    dd.in_poly = 1;
    dd.poly.clear();
}

void dd_poly_vertex(int32_t x, int32_t y)
{
    if (!dd.in_poly)
        dd_poly_begin();
    dd.poly.push_back(x);
    dd.poly.push_back(y);
}

/* Sutherland-Hodgman against one side of the 16-bit square. */
static void dd_clip_side(std::vector<double> &pts, int axis, double lim, int keep_below)
{
    std::vector<double> out;
    size_t n = pts.size() / 2;
    for (size_t i = 0; i < n; i++) {
        double ax = pts[2 * i], ay = pts[2 * i + 1];
        double bx = pts[2 * ((i + 1) % n)], by = pts[2 * ((i + 1) % n) + 1];
        double av = axis ? ay : ax, bv = axis ? by : bx;
        int a_in = keep_below ? av <= lim : av >= lim;
        int b_in = keep_below ? bv <= lim : bv >= lim;
        if (a_in) {
            out.push_back(ax);
            out.push_back(ay);
        }
        if (a_in != b_in) {
            double t = (lim - av) / (bv - av);
            out.push_back(axis ? ax + t * (bx - ax) : lim);
            out.push_back(axis ? lim : ay + t * (by - ay));
        }
    }
    pts.swap(out);
}

/* Queues one polygon that fits the buffer. */
static void dd_poly_queue(const std::vector<int32_t> &v, size_t from, size_t to, int with_first)
{
    size_t n = to - from + (with_first ? 1 : 0);
    dd_flush_if_full();
    if (dd_blk.count + n + 2 > DD_CMD_MAX - 1)
        dd_flush();
    dd_queue_raw(DD_OP_POLY_BEGIN, 0, 0, 0);
    if (with_first)
        dd_queue_raw(DD_OP_POLY_VERTEX, 2, dd_u16(v[0]), dd_u16(v[1]));
    for (size_t i = from; i < to; i++)
        dd_queue_raw(DD_OP_POLY_VERTEX, 2, dd_u16(v[2 * i]), dd_u16(v[2 * i + 1]));
    dd_queue_raw(DD_OP_POLY_END, 0, 0, 0);
    dd_flush_if_full();
}

void dd_poly_end()
{
    std::vector<int32_t> v;
    size_t n = dd.poly.size() / 2;
    int inside = 1;
    for (int32_t c : dd.poly)
        inside &= dd_in16(c);
    if (inside) {
        v = dd.poly;
    } else {
        std::vector<double> pts(dd.poly.begin(), dd.poly.end());
        dd_clip_side(pts, 0, DD_LO, 0);
        dd_clip_side(pts, 0, DD_HI, 1);
        dd_clip_side(pts, 1, DD_LO, 0);
        dd_clip_side(pts, 1, DD_HI, 1);
        for (double d : pts)
            v.push_back(dd_clamp16(static_cast<int32_t>(std::lround(d))));
    }
    dd.in_poly = 0;
    dd.poly.clear();
    n = v.size() / 2;
    if (n == 0)
        return;
    /* begin, vertices and end must fit one buffer; a longer polygon goes out
       as a fan of pieces from its first vertex, which is exact for the convex
       polygons the callers draw */
    const size_t most = DD_CMD_MAX - 1 - 2;
    if (n <= most) {
        dd_poly_queue(v, 0, n, 0);
        return;
    }
    for (size_t k = 1; k + 1 < n; k += most - 2)
        dd_poly_queue(v, k, std::min(n, k + most - 1), 1);
}

static irect dd_rect16(const irect *r)
{
    return {dd_clamp16(r->x0), dd_clamp16(r->y0), dd_clamp16(r->x1), dd_clamp16(r->y1)};
}

void dd_rect(const irect *r)
{
    irect c = dd_rect16(r);
    /* a fill through the cross-hair would leave a stale half of it */
    irect lo = {std::min(c.x0, c.x1), std::min(c.y0, c.y1), std::max(c.x0, c.x1), std::max(c.y0, c.y1)};
    int hide = dd_xhair_under(&lo);
    if (hide)
        dd_cursor_hide();
    dd_flush_if_full();
    dd_queue_raw(DD_OP_RECT, 2, dd_u16(c.x0), dd_u16(c.y0));
    dd_queue_raw(DD_OP_CONT, 2, dd_u16(c.x1), dd_u16(c.y1));
    if (hide)
        dd_cursor_show();
    dd_flush();
}

void dd_fill_rect(const irect *r) { dd_rect(r); }

/* A fill in the background colour, the foreground switched around it. */
static void dd_fill_bk(const irect *r)
{
    int old = dd.fg;
    if (dd.fg != dd.bg)
        dd_set_color(dd.bg);
    dd_rect(r);
    if (old >= 0 && old != dd.fg)
        dd_set_color(old);
}

void dd_clear() { dd_fill_bk(&dd.viewport); }

void dd_clear_rect(const irect *r)
{
    int style = dd.style;
    dd_set_linestyle(0);
    dd_fill_bk(r);
    if (style >= 0)
        dd_set_linestyle(style);
}

/* ---- Drawing state ------------------------------------------------------ */

void dd_set_color(int c)
{
    if (c == dd.fg)
        return;
    dd_queue(DD_OP_COLOR, 1, dd_u16(c), 0);
    dd.fg = c;
}

void dd_set_bkcolor(int c)
{
    if (c == dd.bg)
        return;
    dd_queue(DD_OP_BKCOLOR, 1, dd_u16(c), 0);
    dd.bg = c;
}

void dd_set_linestyle(int s)
{
    int v = s >= 1 && s <= 5 ? s : 0;
    if (v == dd.style)
        return;
    dd_queue(DD_OP_LINESTYLE, 1, dd_u16(v), 0);
    dd.style = v;
}

void dd_set_drawmode(int m)
{
    if (m == dd.mode)
        return;
    dd_queue(DD_OP_DRAWMODE, 1, dd_u16(m), 0);
    dd.mode = m;
}

int dd_get_color()     { return dd.fg; }
int dd_get_bkcolor()   { return dd.bg; }
int dd_get_linestyle() { return dd.style; }

void dd_set_color_frac(double v)
{
    int p = 0;
    int frac = 0;
    if (v > 255.0 + 0.999999) {
        p = 255;                          /* past the last ramp position */
    } else if (v > 0.0) {
        p = static_cast<int>(v);
        frac = static_cast<int>((v - p) * 65535.9);
    }
    dd_queue(DD_OP_SHADE, 2, dd_u16(p), dd_u16(frac));
    dd.fg = -1;
}

uint32_t dd_color_rgb(int c)
{
    dd_flush();
    return dd_blk.colors[c & 255];
}

uint32_t dd_bkcolor_rgb() { return dd_color_rgb(dd.bg); }

void dd_attrs_save(dd_attrs *a) { *a = {dd.fg, dd.bg, dd.style}; }

void dd_attrs_restore(const dd_attrs *a)
{
    if (a->fg >= 0)
        dd_set_color(a->fg);
    if (a->bg >= 0)
        dd_set_bkcolor(a->bg);
    if (a->style >= 0)
        dd_set_linestyle(a->style);
}

/* Table entries hold red in the low byte; the layer's pixels in the high. */
static uint32_t dd_entry_pixel(uint32_t e)
{
    return (e & 0xFF) << 16 | (e & 0xFF00) | ((e >> 16) & 0xFF);
}

/* ---- Text and cells ----------------------------------------------------- */

void dd_set_text_pos(const ipt *p) { dd.text_pos = *p; }
void dd_get_text_pos(ipt *p)       { *p = dd.text_pos; }

void dd_cell_to_pixel(int column, int row, ipt *out)
{
    out->x = column * dd.cell_w;
    out->y = row * dd.row_pitch;
}

void dd_set_text_cell(int column, int row) { dd_cell_to_pixel(column, row, &dd.text_pos); }

void dd_pixel_to_cell(const ipt *p, int *column, int *row)
{
    *column = p->x / dd.cell_w;
    *row = p->y / dd.row_pitch;
}

static void dd_text(const char *s)
{
    dd_queue(DD_OP_TEXTCOLOR, 2, dd_u16(dd.fg), 0);
    dd_flush();
    plat_text_draw(dd.text_pos.x, dd.text_pos.y, s, strlen(s), dd_entry_pixel(dd_blk.colors[dd.fg & 255]),
                   dd_entry_pixel(dd_blk.colors[dd.bg & 255]));
}

void dd_advance_text(int n) { dd.text_pos.x += dd.cell_w * n; }

void dd_draw_text(const char *s)
{
    dd_text(s);
    dd_advance_text(static_cast<int>(strlen(s)));
}

void dd_text_out(const char *s) { dd_text(s); }

int dd_label_len(const char *s)
{
    int n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
        if (*p == '&') {
            if (p[1] == '&') {        /* a doubled mark is one visible '&' */
                n++;
                p++;
            }
            continue;
        }
        if (*p > 15)
            n++;
    }
    return n;
}

int dd_cell_width()  { return dd.cell_w; }
int dd_cell_height() { return dd.row_pitch; }
int dd_char_width()  { return dd.char_w; }
int dd_char_height() { return dd.char_h; }
int dd_text_rows()   { return dd.row_pitch > 0 ? dd_viewport_height() / dd.row_pitch : 0; }

void dd_font_metrics()
{
    plat_metrics m;
    plat_text_metrics(&m);
    dd.cell_w = m.avg_width > 0 ? m.avg_width : 1;
    dd.char_w = dd.cell_w;
    dd.char_h = m.height;
    dd.row_pitch = m.height + std::max(m.ext_leading, 2);
}

void dd_font_default()
{
    plat_font_default();
    dd_font_metrics();
}

void dd_font_set(const screen_font *f)
{
    /* the values in logical-font order: height, width, escapement,
       orientation, weight, italic, ... */
    plat_font_req req = {};
    memcpy(req.face, f->face, sizeof req.face - 1);
    req.height = static_cast<int32_t>(f->v[0]);
    req.width = static_cast<int32_t>(f->v[1]);
    req.weight = static_cast<int32_t>(f->v[4]);
    req.italic = static_cast<int32_t>(f->v[5] & 0xFF);
    dd_font_free();
    int font = plat_font_create(&req);
    if (font > 0 && plat_font_select(font) == 0) {
        dd.font = font;
        dd.font_rec = *f;
    } else if (font > 0)
        plat_font_free(font);
    dd_font_metrics();
}

/* The record of the layer's font, or of the stock fixed system font when
** the layer has none: what the screen-font chooser starts from. */
void dd_font_get(screen_font *out)
{
    if (dd.font > 0) {
        *out = dd.font_rec;
        return;
    }
    *out = screen_font{};
    out->v[4] = 400;
    snprintf(out->face, sizeof out->face, "%s", plat_system_face());
}

void dd_font_free()
{
    plat_font_select(0);
    if (dd.font > 0)
        plat_font_free(dd.font);
    dd.font = 0;
}

/* ---- Viewport and screen ------------------------------------------------ */

void dd_set_viewport(const irect *r) { dd.viewport = *r; }
void dd_get_viewport(irect *r)       { *r = dd.viewport; }
int  dd_viewport_width()             { return dd.viewport.x1 - dd.viewport.x0; }
int  dd_viewport_height()            { return dd.viewport.y1 - dd.viewport.y0; }

void dd_set_screen_size(int32_t w, int32_t h)
{
    dd.screen_w = w;
    dd.screen_h = h;
}

void dd_screen_rect(irect *r) { *r = {0, 0, dd.screen_w - 1, dd.screen_h - 1}; }

void dd_visible_viewport(irect *r)
{
    int32_t ox, oy;
    plat_client_origin(&ox, &oy);
    irect scr = {-ox, -oy, dd.screen_w - 1 - ox, dd.screen_h - 1 - oy};
    irect_intersect(&dd.viewport, &scr, r);
}

void dd_set_screen_width(double w)
{
    if (w > 0.0)
        dd.aspect_x = dd.screen_w / w;
}

void dd_set_screen_height(double h)
{
    if (h > 0.0)
        dd.aspect_y = dd.screen_h / h;
}

double dd_aspect_x() { return dd.aspect_x; }
double dd_aspect_y() { return dd.aspect_y; }

/* ---- Saved rectangles and clipping -------------------------------------- */

int dd_save_size() { return static_cast<int>(sizeof(dd_saved)); }

int dd_save_rect(const irect *r, dd_saved *rec)
{
    dd_flush();
    plat_rect pr = {r->x0, r->y0, r->x1, r->y1};
    int h = plat_save_rect(&pr);
    if (h <= 0) {
        *rec = {};
        return -1;
    }
    *rec = {static_cast<uint32_t>(h), 0, static_cast<uint32_t>(std::abs(r->x1 - r->x0) + 1),
            static_cast<uint32_t>(std::abs(r->y1 - r->y0) + 1)};
    return 0;
}

int dd_restore_rect(const ipt *p, const dd_saved *rec)
{
    dd_flush();
    return rec->handle ? plat_restore_rect(static_cast<int>(rec->handle), p->x, p->y) : -1;
}

void dd_free_save(dd_saved *rec)
{
    if (rec->handle)
        plat_free_rect(static_cast<int>(rec->handle));
    *rec = {};
}

void dd_clip_set(const irect *r)
{
    dd_flush();
    plat_rect pr = {r->x0, r->y0, r->x1, r->y1};
    plat_clip_set(&pr);
}

void dd_clip_reset()
{
    dd_flush();
    plat_clip_set(nullptr);
}

/* ---- Covered rectangles ------------------------------------------------- */

static std::vector<irect> dd_covers;

void dd_cover_set(const irect *r, int n)
{
    int was = dd.cur_visible;
    dd_cursor_hide();
    dd_covers.clear();
    for (int i = 0; i < n; i++)
        dd_covers.push_back({std::min(r[i].x0, r[i].x1), std::min(r[i].y0, r[i].y1), std::max(r[i].x0, r[i].x1),
                             std::max(r[i].y0, r[i].y1)});
    if (was)
        dd_cursor_show();
}

/* A line along a row or a column less the covered rectangles; any other
** line is drawn whole. */
void dd_line_uncovered(int x0, int y0, int x1, int y1)
{
    int row = y0 == y1;
    if (dd_covers.empty() || (!row && x0 != x1)) {
        dd_line(x0, y0, x1, y1);
        return;
    }
    int at = row ? y0 : x0;
    std::vector<std::pair<int, int>> runs = {row ? std::minmax(x0, x1) : std::minmax(y0, y1)}, left;
    for (const irect &c : dd_covers) {
        if (at < (row ? c.y0 : c.x0) || at > (row ? c.y1 : c.x1))
            continue;
        int lo = row ? c.x0 : c.y0, hi = row ? c.x1 : c.y1;
        left.clear();
        for (const auto &u : runs) {
            if (hi < u.first || lo > u.second) {
                left.push_back(u);
                continue;
            }
            if (u.first < lo)
                left.push_back({u.first, lo - 1});
            if (hi < u.second)
                left.push_back({hi + 1, u.second});
        }
        runs.swap(left);
    }
    for (const auto &u : runs)
        if (row)
            dd_line(u.first, at, u.second, at);
        else
            dd_line(at, u.first, at, u.second);
}

/* A fill less the covered rectangles: row by row where one overlaps it. */
void dd_fill_uncovered(const irect *r)
{
    irect lo = {std::min(r->x0, r->x1), std::min(r->y0, r->y1), std::max(r->x0, r->x1), std::max(r->y0, r->y1)};
    int over = 0;
    for (const irect &c : dd_covers)
        over |= irect_overlap(&c, &lo);
    if (!over) {
        dd_fill_rect(r);
        return;
    }
    for (int y = lo.y0; y <= lo.y1; y++)
        dd_line_uncovered(lo.x0, y, lo.x1, y);
}

/* ---- Cursor ------------------------------------------------------------- */

static int32_t dd_plat_shape(int32_t shape)
{
    switch (shape) {
    case DD_CUR_WAIT: return PLAT_CURSOR_WAIT;
    case DD_CUR_OWN:  return PLAT_CURSOR_OWN;
    default:          return PLAT_CURSOR_ARROW;
    }
}

/* Switches style and colour to the cross-hair's and back (a null keep means
** back); the saved pair is returned through keep. */
static void dd_xhair_state(int on, int keep[2])
{
    if (on) {
        keep[0] = dd.style;
        keep[1] = dd.fg;
        dd_set_linestyle(3);
        dd_set_color(dd.xh_color);
        return;
    }
    if (keep[0] >= 0)
        dd_set_linestyle(keep[0]);
    if (keep[1] >= 0)
        dd_set_color(keep[1]);
}

/* The box's right and bottom lie one past the hot rectangle; the lines end
** on its last pixel so that the cross-hair never reaches a neighbour. */
static void dd_xhair_hline(int32_t y) { dd_line_uncovered(dd.xh_box.x0, y, dd.xh_box.x1 - 1, y); }
static void dd_xhair_vline(int32_t x) { dd_line_uncovered(x, dd.xh_box.y0, x, dd.xh_box.y1 - 1); }

void dd_xhair_draw()
{
    int keep[2];
    dd_xhair_state(1, keep);
    dd_xhair_hline(dd.cur_y);
    dd_xhair_vline(dd.cur_x);
    dd_xhair_state(0, keep);
    dd_flush();
}

void dd_xhair_move(int32_t x, int32_t y)
{
    plat_cursor(PLAT_CURSOR_NONE);
    if (dd.cur_visible) {
        int keep[2];
        dd_xhair_state(1, keep);
        if (y != dd.cur_y) {
            dd_xhair_hline(y);
            dd_xhair_hline(dd.cur_y);
        }
        if (x != dd.cur_x) {
            dd_xhair_vline(x);
            dd_xhair_vline(dd.cur_x);
        }
        dd_xhair_state(0, keep);
        dd_flush();
    }
    dd.cur_x = x;
    dd.cur_y = y;
}

void dd_cursor_move(int32_t x, int32_t y)
{
    if (dd.cur_shape == DD_CUR_XHAIR) {
        dd_xhair_move(x, y);
        return;
    }
    plat_cursor(dd.cur_visible ? dd_plat_shape(dd.cur_shape) : PLAT_CURSOR_NONE);
    dd.cur_x = x;
    dd.cur_y = y;
}

void dd_cursor_show()
{
    if (dd.cur_visible)
        return;
    if (dd.cur_shape == DD_CUR_XHAIR)
        dd_xhair_draw();
    else
        plat_cursor(dd_plat_shape(dd.cur_shape));
    dd.cur_visible = 1;
}

void dd_cursor_hide()
{
    if (!dd.cur_visible)
        return;
    if (dd.cur_shape == DD_CUR_XHAIR)
        dd_xhair_draw();          /* exclusive-or: drawn again it is gone */
    else
        plat_cursor(PLAT_CURSOR_NONE);
    dd.cur_visible = 0;
}

void dd_cursor_ctl(int32_t *rec)
{
    switch (rec[0]) {
    case 1: {
        int was = dd.cur_visible;
        dd_cursor_hide();
        dd.cur_shape = rec[1];
        if (rec[1] == DD_CUR_XHAIR) {
            dd.xh_color = rec[2];
            dd.xh_box = {rec[3], rec[4], rec[5] + 1, rec[6] + 1};
        } else if (rec[1] != DD_CUR_WAIT && rec[1] != DD_CUR_OWN) {
            dd.cur_shape = DD_CUR_ARROW;
        }
        if (was)
            dd_cursor_show();
        break;
    }
    case 2: dd_cursor_move(rec[1], rec[2]); break;
    case 3:
        rec[1] = dd.cur_x;
        rec[2] = dd.cur_y;
        break;
    case 4: dd_cursor_show(); break;
    case 5: dd_cursor_hide(); break;
    case 6: rec[1] = dd.cur_visible; break;
    case 7: dd.cur_visible = rec[1] == 4; break;
    default: break;
    }
}
