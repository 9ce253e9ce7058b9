/*
** prn.cpp -- window-menu commands 109 (print) and 110 (the printer form).
**
** 1. A page is a cairo PDF or PostScript surface whose units are the
**    pixels of a 600-dpi device of the chosen paper, so the page
**    rectangle is reckoned as for any printer: the picture at the scale
**    (or fitted), centred, cut to the paper.
** 2. The page goes to a file, written whole or not at all, or into a
**    temporary handed to the print spooler.
** 3. Esc is read before the bitmap and between the lines of the vector
**    page; it abandons the job: no file, no job.
*/
#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>
#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "database/dl.h"
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "exchange/clip.h"
#include "exchange/dde.h"
#include "exchange/plot_out.h"
#include "exchange/prn.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/units.h"
#include "platform/plat.h"

constexpr int PRN_MSG_PRINTING = 2993;     /* Printing %s... (Esc cancels) */
constexpr int PRN_MSG_CANCELLED = 2994;
constexpr int PRN_MSG_NO_PRINTER = 2995;
constexpr int PRN_MSG_SPOOL = 2996;        /* the spooler refused: %s */
constexpr int PRN_MSG_FILE = 2997;         /* the file %s cannot be written: %s */
constexpr int PRN_MSG_NAME = 2998;         /* a file name is needed */
constexpr int PRN_MSG_SCALE = 2999;        /* scale and pen width */
constexpr int PRN_FORM_TITLE = 2990;

// The settings kept between commands: both window-menu commands edit them through the form, and
// prn_draw_to_dc works on a copy.
prn_options prn_opts;

int prn_init(int)
{
    prn_opts = prn_options{};
    prn_opts.fit = 1;
    // In inches the stored value is divided by the factor that prn_scale_ratio multiplies back, so
    // the plain ratio starts at 1 in either unit.
    prn_opts.scale = units_is_metric() ? 1.0 : 1.0 / UNITS_MM_PER_INCH;    /* 1:1 in the current units */
    prn_opts.dest = PRN_DEST_PRINTER;
    return 0;
}

void prn_settings_to_inch()
{
    // Scale and pen width are both stored in the current units, so they change together when the
    // units do. Run once per change: a second call would convert them again.
    prn_opts.scale *= 1.0 / UNITS_MM_PER_INCH;
    prn_opts.pen_width *= 1.0 / UNITS_MM_PER_INCH;
}

void prn_settings_to_mm()
{
    // Exact reverse of prn_settings_to_inch.
    prn_opts.scale *= UNITS_MM_PER_INCH;
    prn_opts.pen_width *= UNITS_MM_PER_INCH;
}

void prn_paper_mm(int row, double *w, double *h)
{
    static const double mm[PRN_PAPER_ROWS][2] = {
        {210, 297}, {215.9, 279.4}, {297, 420}, {215.9, 355.6}, {148, 210},
    };
    // An unknown row falls back to the first, 210 by 297 mm, so the caller gets a usable size
    // whatever was stored.
    if (row < 0 || row >= PRN_PAPER_ROWS)
        row = 0;
    *w = mm[row][0];
    *h = mm[row][1];
}

void prn_page_caps(const prn_page *p, prn_caps *c)
{
    // Pixels are rounded to the nearest: 210 mm at 600 dpi is 4960.6, so 4961. The millimetre
    // sizes are whole too, so 215.9 becomes 216 for the fitted scale.
    c->horzres = (int32_t)std::lround(p->w_mm / UNITS_MM_PER_INCH * p->dpi);
    c->vertres = (int32_t)std::lround(p->h_mm / UNITS_MM_PER_INCH * p->dpi);
    c->horzsize = (int32_t)std::lround(p->w_mm);
    c->vertsize = (int32_t)std::lround(p->h_mm);
    c->logx = c->logy = p->dpi;
}

/* The options hold the scale in the current units; the page wants the
** plain ratio of paper to model length. */
double prn_scale_ratio(const prn_options *o)
{
    return units_is_metric() ? o->scale : o->scale * UNITS_MM_PER_INCH;
}

/* The corners of the graphics area and its centre in view coordinates. */
static void prn_picture_corners(float a[2], float b[2])
{
    int r[4];
    view_get_rect(r);
    // Two opposite corners of the rectangle. Callers use only their midpoint or the absolute
    // difference, so it does not matter which is the larger.
    plot_screen_to_view(r[0], r[3], a);
    plot_screen_to_view(r[2], r[1], b);
}

void prn_picture_size(double *w_mm, double *h_mm)
{
    float a[2], b[2];
    prn_picture_corners(a, b);
    double f = units_is_metric() ? 1.0 : UNITS_MM_PER_INCH;
    *w_mm = std::fabs((double)b[0] - a[0]) * f;
    *h_mm = std::fabs((double)b[1] - a[1]) * f;
}

static double prn_scale_for(const prn_caps *c, const prn_options *o, double w_mm, double h_mm)
{
    // The smaller ratio lets both sides fit: a picture of 420 by 297 mm on 210 by 297 paper gives
    // min(0.5, 1) = 0.5. A picture without width or height would divide by zero and takes the set
    // scale instead.
    if (o->fit && w_mm > 0 && h_mm > 0)
        return std::min(c->horzsize / w_mm, c->vertsize / h_mm);
    return prn_scale_ratio(o);
}

int prn_page_rect(const prn_caps *c, const prn_options *o, double w_mm, double h_mm, int32_t page[4], int32_t cut[4])
{
    double s = prn_scale_for(c, o, w_mm, h_mm);
    // Half the picture in pixels; 50.8 is twice the millimetres in an inch. At 600 dpi and scale
    // 1, 100 mm gives 1181, so on a page 4961 pixels wide the picture runs from 2480 - 1181 = 1299
    // to 3661.
    double hw = c->logx * s * w_mm / 50.8, hh = c->logy * s * h_mm / 50.8;
    /* a page beyond any paper stays within int range */
    hw = std::min(hw, 1e8);
    hh = std::min(hh, 1e8);
    int32_t x = c->horzres / 2, y = c->vertres / 2, ihw = (int32_t)hw, ihh = (int32_t)hh;
    page[0] = x - ihw;
    page[1] = y - ihh;
    page[2] = x + ihw;
    page[3] = y + ihh;
    // The cut is the part of the picture that lies on the paper, with its last column and row
    // included, hence the -1 on the far sides.
    cut[0] = std::max(page[0], 0);
    cut[1] = std::max(page[1], 0);
    cut[2] = std::min(page[2], c->horzres - 1);
    cut[3] = std::min(page[3], c->vertres - 1);
    // Fails when the picture misses the paper or has shrunk to no width or height; prn_bitmap_page
    // divides by these differences and relies on the check.
    return cut[0] <= cut[2] && cut[1] <= cut[3] && page[2] > page[0] && page[3] > page[1] ? 0 : -1;
}

// One bit for each side the point lies beyond; 0 means inside or on the edge. c is left, right,
// bottom, top with y growing downwards, so bottom is the larger number.
static int prn_outcode(float x, float y, const float c[4])
{
    int code = 0;
    if (x < c[0])
        code |= 1;
    else if (x > c[1])
        code |= 2;
    if (y > c[2])
        code |= 4;
    else if (y < c[3])
        code |= 8;
    return code;
}

// Shortens the line in place to the part inside c and returns 1, or returns 0 when nothing is
// left; p may already have been altered by then. Each pass moves one outside end onto an edge.
int prn_clip_line(float p[4], const float c[4])
{
    int o0 = prn_outcode(p[0], p[1], c), o1 = prn_outcode(p[2], p[3], c);
    for (;;) {
        if (!(o0 | o1))
            return 1;
        // Both ends beyond the same side, so no part can be inside. Past this test the ends differ
        // in the coordinate that is divided by below, so the divisor is not zero.
        if (o0 & o1)
            return 0;
        int o = o0 ? o0 : o1;
        float x0 = p[0], y0 = p[1], x1 = p[2], y1 = p[3], x, y;
        if (o & 1) {
            x = c[0];
            y = y0 + (y1 - y0) * (c[0] - x0) / (x1 - x0);
        } else if (o & 2) {
            x = c[1];
            y = y0 + (y1 - y0) * (c[1] - x0) / (x1 - x0);
        } else if (o & 4) {
            y = c[2];
            x = x0 + (x1 - x0) * (c[2] - y0) / (y1 - y0);
        } else {
            y = c[3];
            x = x0 + (x1 - x0) * (c[3] - y0) / (y1 - y0);
        }
        // The moved end lies exactly on the edge, so its bit for that side is gone; its code is
        // worked out again because it may still be beyond another side.
        if (o == o0) {
            p[0] = x;
            p[1] = y;
            o0 = prn_outcode(x, y, c);
        } else {
            p[2] = x;
            p[3] = y;
            o1 = prn_outcode(x, y, c);
        }
    }
}

int prn_pen_pixels(const prn_options *o, const prn_caps *c)
{
    double inches = o->pen_width / (units_is_metric() ? UNITS_MM_PER_INCH : 1.0);
    // Rounded to the nearest pixel: 0.5 mm at 600 dpi is 11.8, so 12. A width of 0 gives the
    // thinnest line, one pixel.
    int w = (int)(inches * std::max(c->logx, c->logy) + 0.5);
    return std::max(w, 1);
}

/* ---- colours ---- */

uint32_t prn_gray_rgb(uint32_t rgb)
{
    // The weights add up to 1, so the result stays within a byte; fractions are dropped. Pure
    // green 255 gives 121, that is 0x797979.
    uint32_t g = (uint32_t)(0.275 * (rgb >> 16 & 255) + 0.475 * (rgb >> 8 & 255) + 0.25 * (rgb & 255));
    return g << 16 | g << 8 | g;
}

uint16_t prn_gray_555(uint16_t v)
{
    // Same weights on five-bit parts: full green 31 gives 14, packed as 0x39CE.
    uint32_t g = (uint32_t)(0.275 * (v >> 10 & 31) + 0.475 * (v >> 5 & 31) + 0.25 * (v & 31)) & 31;
    return (uint16_t)(g << 10 | g << 5 | g);
}

static uint32_t prn_colour_change(uint32_t rgb, uint32_t bk, int gray, int white)
{
    // The background is compared before any graying, because bk is the unchanged screen colour and
    // a grayed pixel would no longer match it.
    if (white && rgb == bk)
        return 0xFFFFFF;
    return gray ? prn_gray_rgb(rgb) : rgb;
}

void prn_dib_colours(std::vector<uint8_t> *dib, uint32_t bk, int gray, int white)
{
    if (!gray && !white)
        return;
    uint8_t *d = dib->data();
    int bits = dib_bit_count(d), w = dib_width(d), h = dib_height(d);
    size_t row = dib_row_bytes(d);
    uint8_t *px = dib_bits(d);
    // With a palette only the table is changed; the pixels keep their indices and follow it.
    if (bits <= 8) {
        uint32_t hs;
        std::memcpy(&hs, d, 4);
        // The header begins with its own size. The 12-byte form has three-byte palette entries,
        // the later ones four.
        int step = hs == 12 ? 3 : 4;
        for (int i = 0; i < dib_palette_entries(d); i++) {
            uint8_t *e = d + hs + i * step;
            uint32_t c = prn_colour_change((uint32_t)e[2] << 16 | (uint32_t)e[1] << 8 | e[0], bk, gray, white);
            e[0] = (uint8_t)c;
            e[1] = (uint8_t)(c >> 8);
            e[2] = (uint8_t)(c >> 16);
        }
        return;
    }
    // The background is cut to five bits a part, as 16-bit pixels hold it; otherwise the
    // comparison below could not match.
    uint16_t bk555 = (uint16_t)((bk >> 19 & 31) << 10 | (bk >> 11 & 31) << 5 | (bk >> 3 & 31));
    for (int y = 0; y < h; y++) {
        uint8_t *r = px + (size_t)y * row;
        for (int x = 0; x < w; x++) {
            if (bits == 16) {
                uint16_t v;
                std::memcpy(&v, r + 2 * x, 2);
                // The top bit carries no colour and would spoil the comparison with the
                // background.
                v &= 0x7FFF;
                v = white && v == bk555 ? 0x7FFF : gray ? prn_gray_555(v) : v;
                std::memcpy(r + 2 * x, &v, 2);
                continue;
            }
            // Bytes lie blue, green, red. At 32 bits the fourth byte is left as it was.
            uint8_t *p = r + (size_t)x * (size_t)(bits / 8);
            uint32_t c = prn_colour_change((uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0], bk, gray, white);
            p[0] = (uint8_t)c;
            p[1] = (uint8_t)(c >> 8);
            p[2] = (uint8_t)(c >> 16);
        }
    }
}

/* The colour table's entry as 0x00RRGGBB (the table holds bytes red,
** green, blue). */
static uint32_t prn_rgb_of(int c)
{
    uint32_t v = dd_color_rgb(c);
    return (v & 255) << 16 | (v & 0xFF00) | (v >> 16 & 255);
}

/* ---- the page ---- */

namespace {
// State of the page being drawn. It is static because prn_segment receives nothing but the
// segment; prn_draw_page sets it up and puts the former state back.
struct prn_state {
    cairo_t    *cr;
    prn_caps    caps;
    float       clip[4];        /* left, right, bottom, top */
    int         printing;       /* 0 once cancelled */
    int         pen;            /* colour of the path being built, -1 none */
    uint32_t    pens[16];
    double      pen_px;
    unsigned    polled;
};
}
static prn_state ps;
static const prn_options *ps_opt;

static int prn_poll()
{
    // Once cleared, printing stays 0 for the rest of the page and the keyboard is not asked again.
    if (ps.printing && check_abort())
        ps.printing = 0;
    return ps.printing;
}

static void prn_pen_flush()
{
    // Lines of one colour collect in a single path and are stroked together; a pen of -1 says that
    // no path is waiting.
    if (ps.pen >= 0)
        cairo_stroke(ps.cr);
    ps.pen = -1;
}

static void prn_pen_select(int c)
{
    c &= 15;
    if (c == ps.pen)
        return;
    // The old path has to be stroked before the colour changes, since cairo takes colour and width
    // at the time of the stroke.
    prn_pen_flush();
    uint32_t rgb = ps.pens[c];
    cairo_set_source_rgb(ps.cr, (rgb >> 16 & 255) / 255.0, (rgb >> 8 & 255) / 255.0, (rgb & 255) / 255.0);
    cairo_set_line_width(ps.cr, ps.pen_px);
    ps.pen = c;
}

static void prn_pens_make(const prn_options *o)
{
    // With the option set, colour 15 borrows the value of colour 0. The caps must be filled in
    // before this, as the pen width is reckoned from them.
    for (int c = 0; c < 16; c++)
        ps.pens[c] = prn_rgb_of(c == 15 && o->col15_as_0 ? 0 : c);
    ps.pen_px = prn_pen_pixels(o, &ps.caps);
    ps.pen = -1;
    // Round caps also make a line whose two ends fall on the same pixel show as a dot.
    cairo_set_line_cap(ps.cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(ps.cr, CAIRO_LINE_JOIN_ROUND);
}

/* Integer end points on pixel centres, as a one-pixel pen draws them. */
static void prn_line(int x0, int y0, int x1, int y1)
{
    cairo_move_to(ps.cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(ps.cr, x1 + 0.5, y1 + 0.5);
}

static int prn_segment(draw_seg *seg)
{
    // Esc is looked for at every 64th segment, to keep the cost low. After a cancel the remaining
    // segments return here undrawn.
    if (!ps.printing || ((++ps.polled & 63) == 0 && !prn_poll()))
        return 0;
    float p[4] = {seg->x0, seg->y0, seg->x1, seg->y1};
    if (!prn_clip_line(p, ps.clip))
        return 0;
    // The current colour wins under an override; otherwise the segment's record decides, and a
    // segment without a record takes the current colour.
    int c = draw_colour_override ? dd_get_color() : seg->record ? seg->record->colour & 15 : dd_get_color();
    if (seg->part != -1) {
        prn_pen_select(c);
        prn_line((int)p[0], (int)p[1], (int)p[2], (int)p[3]);
    }
    return 1;
}

static void prn_vector_page(const prn_options *o, double w_mm, double h_mm)
{
    float a[2], b[2];
    prn_picture_corners(a, b);
    double cx = ((double)a[0] + b[0]) / 2, cy = ((double)a[1] + b[1]) / 2;
    double s = prn_scale_for(&ps.caps, o, w_mm, h_mm);
    double unit = units_is_metric() ? UNITS_MM_PER_INCH : 1.0;
    // Pixels per model unit at scale 1: 600 dpi gives 600 in inches and about 23.6 in millimetres.
    double fx = ps.caps.logx / unit, fy = ps.caps.logy / unit;
    view_rec pv = *view_current();
    pv.zoom = (float)s;
    // Chosen so that the picture's centre lands on the centre of the cut. The y term has the
    // opposite sign because page y runs downwards.
    pv.off_x = (float)((ps.clip[0] + ps.clip[1]) / 2 - s * fx * cx);
    pv.off_y = (float)((ps.clip[2] + ps.clip[3]) / 2 + s * fy * cy);
    pv.reserved = 0.0f;
    view_visible_settle();      /* what is shown, though the last redraw stopped early */
    view_state keep;
    // The page's aspect and projection replace those of the screen during the traversal, so the
    // screen's are saved here and put back at the end.
    view_state_save(&keep);
    view_set_aspect(fy / fx);
    view_build_projection(&pv, fx, fy);
    dl_traverse(&pv, DL_SRC_VISIBLE, 0, prn_segment);
    // Strokes the last colour's path, which no further change of pen would flush.
    prn_pen_flush();
    view_state_restore(&keep);
}

/* The DIB's source rectangle in proportion to the cut. */
static void prn_bitmap_page(std::vector<uint8_t> *dib, const int32_t page[4], const int32_t cut[4])
{
    const prn_options *o = ps_opt;
    // Changes the caller's bitmap itself, not a copy.
    prn_dib_colours(dib, prn_rgb_of(dd_get_bkcolor()), o->gray, o->white_bg);
    const uint8_t *d = dib->data();
    int W = dib_width(d), H = dib_height(d);
    double pw = page[2] - page[0], ph = page[3] - page[1];
    // For a page from -500 to 1500 with the cut starting at 0 and a bitmap 1000 wide, sx is 500 *
    // 1000 / 2000 = 250.
    int sx = (int)((cut[0] - page[0]) * W / pw), sy = (int)((cut[1] - page[1]) * H / ph);
    int sw = std::max(1, (int)((cut[2] - cut[0]) * W / pw)), sh = std::max(1, (int)((cut[3] - cut[1]) * H / ph));
    // Keeps the rectangle within the bitmap, so that dib_pixel is not asked for a pixel beyond its
    // edge.
    sw = std::min(sw, W - sx);
    sh = std::min(sh, H - sy);
    if (sw <= 0 || sh <= 0)
        return;
    cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, sw, sh);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return;
    }
    cairo_surface_flush(img);
    uint8_t *data = cairo_image_surface_get_data(img);
    int stride = cairo_image_surface_get_stride(img);
    for (int y = 0; y < sh; y++) {
        // Rows are found by cairo's stride, which may be longer than sw pixels.
        uint32_t *row = reinterpret_cast<uint32_t *>(data + (size_t)y * (size_t)stride);
        for (int x = 0; x < sw; x++)
            row[x] = dib_pixel(d, sx + x, sy + y);
    }
    // Tells cairo that the pixels were written behind its back; it could otherwise use an older
    // state of the image.
    cairo_surface_mark_dirty(img);
    /* one image: the page's own resolution is cairo's affair, and strips
       clipped apart would show their seams in a viewer */
    double dw = cut[2] - cut[0] + 1, dh = cut[3] - cut[1] + 1;
    // Last look for Esc before the image goes onto the page. The save and restore keep the scaling
    // away from the frame drawn later.
    if (prn_poll()) {
        cairo_save(ps.cr);
        cairo_translate(ps.cr, cut[0], cut[1]);
        cairo_scale(ps.cr, dw / sw, dh / sh);
        cairo_set_source_surface(ps.cr, img, 0, 0);
        // The filter belongs to the source pattern, so it is set after the source. Nearest keeps
        // enlarged pixels as sharp blocks instead of blending them.
        cairo_pattern_set_filter(cairo_get_source(ps.cr), CAIRO_FILTER_NEAREST);
        cairo_paint(ps.cr);
        cairo_restore(ps.cr);
    }
    cairo_surface_destroy(img);
}

static void prn_frame()
{
    // Goes through the pen like any line, so the frame has the set pen width and the current
    // colour. It follows the cut, not the paper's edge.
    prn_pen_select(dd_get_color());
    cairo_move_to(ps.cr, ps.clip[0] + 0.5, ps.clip[3] + 0.5);
    cairo_line_to(ps.cr, ps.clip[1] + 0.5, ps.clip[3] + 0.5);
    cairo_line_to(ps.cr, ps.clip[1] + 0.5, ps.clip[2] + 0.5);
    cairo_line_to(ps.cr, ps.clip[0] + 0.5, ps.clip[2] + 0.5);
    cairo_line_to(ps.cr, ps.clip[0] + 0.5, ps.clip[3] + 0.5);
    prn_pen_flush();
}

/* The picture into cr, whose units are the page's pixels. */
static int prn_draw_page(cairo_t *cr, const prn_page *page, const prn_options *o, std::vector<uint8_t> *dib,
                         double w_mm, double h_mm)
{
    // Returns 0 when the page was drawn and 1 when it was cancelled. The state is saved first and
    // restored at the end, so a page already in progress would get its own back.
    prn_state keep = ps;
    const prn_options *keep_opt = ps_opt;
    ps = prn_state{};
    ps.cr = cr;
    ps.printing = 1;
    ps_opt = o;
    prn_page_caps(page, &ps.caps);
    int32_t pr[4], cut[4];
    int r = 0;
    // When no part of the picture falls on the paper, nothing is drawn and the page still counts
    // as done.
    if (prn_page_rect(&ps.caps, o, w_mm, h_mm, pr, cut) == 0) {
        ps.clip[0] = (float)cut[0];
        ps.clip[1] = (float)cut[2];
        ps.clip[2] = (float)cut[3];
        ps.clip[3] = (float)cut[1];
        prn_pens_make(o);
        // A missing or empty bitmap leads to the vector page, whatever the option says.
        if (!o->vector && dib && !dib->empty())
            prn_bitmap_page(dib, pr, cut);
        else
            prn_vector_page(o, w_mm, h_mm);
        if (o->frame && ps.printing)
            prn_frame();
    }
    r = ps.printing ? 0 : 1;
    ps = keep;
    ps_opt = keep_opt;
    return r;
}

int prn_draw_to_dc(cairo_t *cr, const prn_page *page)
{
    // Works on a copy, so the choices forced here do not reach the form or the next printout.
    prn_options o = prn_opts;
    o.vector = 1;
    o.fit = 1;
    o.frame = 0;
    /* the copy goes on paper or a white page, where the screen's white
       pen would vanish: it takes colour 0 as the printout's option does */
    o.col15_as_0 = 1;
    o.pen_width = 0;
    double w, h;
    prn_picture_size(&w, &h);
    return prn_draw_page(cr, page, &o, nullptr, w, h) == 0 ? 0 : -1;
}

/* ---- the job ---- */

namespace {
struct prn_job {
    plat_afile  af;
    int         open;
    std::string spool;          /* the spooler's temporary */
    int         write_failed;
};
}

static cairo_status_t prn_job_write(void *closure, const unsigned char *data, unsigned int n)
{
    auto *j = static_cast<prn_job *>(closure);
    // After the first failure nothing more is written. prn_print reads the flag before it commits,
    // so a file with a gap is not kept.
    if (j->write_failed || plat_afile_write(&j->af, data, n) != 0) {
        j->write_failed = 1;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

static void prn_error_box(const char *name)
{
    plat_message_box(name, name, PLAT_MB_OK, 0);
}

/* The spooler's queue by name, or its default. "" when there is none. */
static std::string prn_queue(const char *name)
{
    // A given name is taken as it is; only an empty one makes the list of queues be read.
    if (name[0])
        return name;
    cups_dest_t *dests = nullptr;
    int n = cupsGetDests(&dests);
    std::string q;
    for (int i = 0; i < n; i++)
        if (dests[i].is_default || q.empty())
            q = dests[i].name;
    cupsFreeDests(n, dests);
    return q;
}

static void prn_doc_name(char *doc, size_t size)
{
    if (title_get(doc, size) != 0 || !doc[0])
        std::snprintf(doc, size, "QUIRMEX Printing");
}

static const char *prn_short_name(const char *doc)
{
    // The later of the two separators counts. The result points into doc, which must live as long
    // as it is used.
    const char *s = std::max(std::strrchr(doc, '\\'), std::strrchr(doc, '/'));
    return s ? s + 1 : "QUIRMEX";
}

/* Hooks while printing: the work that events would start waits. */
static int prn_block_event(event *) { return 1; }
static int prn_on_abandon(event *)
{
    // Ends the page just as Esc does: prn_segment and prn_poll both see the cleared flag.
    ps.printing = 0;
    return 0;
}
static const uint32_t prn_blocked[] = {49, 47, 2, 19};

static void prn_hooks_on()
{
    // prn_hooks_off has to walk the same list with the same flags to take these out again.
    for (uint32_t t : prn_blocked)
        hook_add(t, HOOK_EXCLUSIVE | HOOK_CONSUME | HOOK_FIRST, prn_block_event);
    hook_add_mask(6, prn_on_abandon);
}

static void prn_hooks_off()
{
    for (uint32_t t : prn_blocked)
        hook_remove(t, HOOK_EXCLUSIVE | HOOK_CONSUME | HOOK_FIRST, prn_block_event);
    hook_remove_mask(6, prn_on_abandon);
    /* repaints held back while printing are made up for */
    plat_invalidate(nullptr);
}

// Makes one page and delivers it: 0 when done, 1 when cancelled, -1 after telling the user of a
// failure. Output collects in an atomic file that is committed only when the page was drawn and
// every write succeeded.
int prn_print(const prn_options *o, std::vector<uint8_t> *dib, double w_mm, double h_mm)
{
    prn_page page = {0, 0, PRN_DPI};
    prn_paper_mm(o->paper, &page.w_mm, &page.h_mm);
    // The queue is filled only for the printer, so further down a non-empty queue also means that
    // target is a temporary to be deleted.
    std::string target, queue;
    if (o->dest == PRN_DEST_PRINTER) {
        queue = prn_queue(o->name);
        if (queue.empty()) {
            msg_error(0, PRN_MSG_NO_PRINTER);
            return -1;
        }
        char tmpl[] = "/tmp/quirmex_print_XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0) {
            msg_error(0, PRN_MSG_FILE, tmpl, std::strerror(errno));
            return -1;
        }
        // mkstemp has reserved the name by creating the file; the job opens it again by name.
        close(fd);
        target = tmpl;
    } else {
        if (!o->name[0]) {
            msg_error(0, PRN_MSG_NAME);
            return -1;
        }
        target = o->name;
    }
    prn_job job{};
    int r = plat_afile_open(&job.af, target.c_str());
    if (r != 0) {
        // errno is kept here because unlink may change it before the message is made.
        int err = errno ? errno : EIO;
        if (!queue.empty())
            unlink(target.c_str());
        msg_error(0, PRN_MSG_FILE, target.c_str(), std::strerror(err));
        return -1;
    }
    char doc[256];
    prn_doc_name(doc, sizeof doc);
    // Cairo measures these surfaces in points, 72 to the inch: 210 mm is about 595.3.
    double wpt = page.w_mm / UNITS_MM_PER_INCH * 72, hpt = page.h_mm / UNITS_MM_PER_INCH * 72;
    cairo_surface_t *s = o->dest == PRN_DEST_PS ? cairo_ps_surface_create_for_stream(prn_job_write, &job, wpt, hpt)
                                                : cairo_pdf_surface_create_for_stream(prn_job_write, &job, wpt, hpt);
    int result = -1;
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        prn_error_box("StartDoc");
    } else {
        if (o->dest != PRN_DEST_PS)
            cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_TITLE, doc);
        cairo_t *cr = cairo_create(s);
        // From here one unit is one device pixel, 0.12 point at 600 dpi, as prn_page_rect reckons.
        cairo_scale(cr, 72.0 / page.dpi, 72.0 / page.dpi);
        msg_prompt(PRN_MSG_PRINTING, prn_short_name(doc));
        prn_hooks_on();
        int drawn;
        try {
            drawn = prn_draw_page(cr, &page, o, dib, w_mm, h_mm);
        } catch (...) {
            /* an escape that leaves through the page releases the job */
            prn_hooks_off();
            msg_prompt(0);
            cairo_destroy(cr);
            cairo_surface_destroy(s);
            plat_afile_abort(&job.af);
            if (!queue.empty())
                unlink(target.c_str());
            throw;
        }
        // The hooks come off on this path and in the handler above, so events are not left blocked
        // however the drawing ends.
        prn_hooks_off();
        msg_prompt(0);
        if (drawn == 0) {
            cairo_show_page(cr);
            if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
                prn_error_box("EndPage");
        }
        cairo_destroy(cr);
        // Finishing writes out the rest of the document through prn_job_write, so the status and
        // write_failed are final only after it, and the commit has to wait for them.
        cairo_surface_finish(s);
        if (drawn != 0)
            result = 1;
        else if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && !job.write_failed)
            result = 0;
        else
            prn_error_box("EndDoc");
    }
    cairo_surface_destroy(s);
    if (result == 0 && plat_afile_commit(&job.af) != 0) {
        msg_error(0, PRN_MSG_FILE, target.c_str(), std::strerror(errno ? errno : EIO));
        result = -1;
    } else if (result != 0) {
        plat_afile_abort(&job.af);
    }
    if (!queue.empty()) {
        // The spooler gets the file only after the commit, when it is complete. A job number of 0
        // means that it was refused.
        if (result == 0 && cupsPrintFile(queue.c_str(), target.c_str(), doc, 0, nullptr) == 0) {
            msg_error(0, PRN_MSG_SPOOL, cupsLastErrorString());
            result = -1;
        }
        // Reached after success, refusal and cancel alike, so the temporary does not stay behind.
        unlink(target.c_str());
    }
    if (result == 1) {
        evt_take_esc();
        msg_error(0, PRN_MSG_CANCELLED);
    }
    return result;
}

/* ---- the form and the commands ---- */

int prn_dialog(prn_options *o, double w_mm, double h_mm)
{
    // The form edits these copies, so a cancelled form leaves the options as they were.
    int8_t kind = (int8_t)(o->vector != 0), fit = (int8_t)(o->fit != 0), gray = (int8_t)(o->gray != 0),
           white = (int8_t)(o->white_bg != 0), c15 = (int8_t)(o->col15_as_0 != 0), frame = (int8_t)(o->frame != 0),
           paper = (int8_t)o->paper, dest = (int8_t)o->dest;
    char scale[32], pen[32], name[PRN_NAME_MAX + 1], size[64];
    /* the form shows the plain ratio of paper to model */
    std::snprintf(scale, sizeof scale, "%.6g", prn_scale_ratio(o));
    std::snprintf(pen, sizeof pen, "%.6g", o->pen_width);
    std::snprintf(name, sizeof name, "%s", o->name);
    std::snprintf(size, sizeof size, "Picture %.1f x %.1f mm", w_mm, h_mm);
    form_item items[] = {
        {PRN_FORM_TITLE, nullptr, nullptr, 0}, {2991, size, nullptr, 0},
        {2992, nullptr, &kind, 1},             {2993, nullptr, &fit, 1},
        {2994, nullptr, scale, 10},            {2995, nullptr, &gray, 1},
        {2996, nullptr, &white, 1},            {2997, nullptr, &c15, 1},
        {2998, nullptr, &frame, 1},            {2999, nullptr, pen, 10},
        {3000, nullptr, &paper, 1},            {3001, nullptr, &dest, 1},
        {3002, nullptr, name, PRN_NAME_MAX},   {0, nullptr, nullptr, 0},
    };
    // After a refused value the form opens again with what the user typed still in the buffers.
    for (;;) {
        if (form_run(items, 0) != FORM_ACCEPTED)
            return 0;
        double sc = std::strtod(scale, nullptr), pw = std::strtod(pen, nullptr);
        // Written as negated tests so that NaN fails as well. Text without a number reads as 0,
        // which is refused as a scale but accepted as a pen width.
        if (!(sc > 0) || !std::isfinite(sc) || !(pw >= 0) || !std::isfinite(pw)) {
            msg_error(0, PRN_MSG_SCALE);
            continue;
        }
        o->vector = kind;
        o->fit = fit;
        // Reverse of prn_scale_ratio: the form's plain ratio goes back to the current units.
        o->scale = units_is_metric() ? sc : sc / UNITS_MM_PER_INCH;
        o->gray = gray;
        o->white_bg = white;
        o->col15_as_0 = c15;
        o->frame = frame;
        o->pen_width = pw;
        // A choice outside the table goes to the first row, and below an unknown destination goes
        // to the printer.
        o->paper = paper >= 0 && paper < PRN_PAPER_ROWS ? paper : 0;
        o->dest = dest >= 0 && dest <= PRN_DEST_PS ? (int32_t)dest : (int32_t)PRN_DEST_PRINTER;
        std::snprintf(o->name, sizeof o->name, "%s", name);
        return 1;
    }
}

void prn_setup()
{
    double w, h;
    prn_picture_size(&w, &h);
    prn_dialog(&prn_opts, w, h);
}

void prn_picture()
{
    std::vector<uint8_t> dib;
    // The bitmap and the size are taken before the form opens.
    clip_dib_make(&dib);
    double w, h;
    prn_picture_size(&w, &h);
    // A cancelled form prints nothing. Accepted settings stay in prn_opts even if the printing
    // then fails.
    if (!prn_dialog(&prn_opts, w, h))
        return;
    if (prn_opts.vector)
        dib.clear();
    prn_print(&prn_opts, &dib, w, h);
}
