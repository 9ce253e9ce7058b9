/*
** clip.cpp -- window-menu commands 104, 105 and 106: the graphics area's
** pixels as an image, or the entities redrawn as vectors, put on the
** clipboard. The packed DIB built here is also the bitmap page of printing.
**
** Without a display the clipboard is a file: the first format offered is
** written whole to the name of the configuration's CLIPFILE (the format's
** extension added), and the user is told where it went.
*/
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "display/draw.h"
#include "display/mark.h"
#include "display/view_cmd.h"
#include "exchange/clip.h"
#include "exchange/dde.h"
#include "exchange/prn.h"
#include "framework/cfg.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/msg.h"
#include "platform/plat.h"

// Turns the graphics area into clipboard data in two ways. For an image, framebuffer pixels are
// captured top row first, then encoded as PNG through cairo or packed as a bottom-up DIB, which
// dib_to_bmp makes a BMP. For vectors, the drawing is replayed through cairo into SVG and PDF
// streams. Both end in clip_put with a list of typed blocks whose order matters, since the first
// is the one that reaches a file when the X11 offer is not possible or fails. The dib_ readers
// work from the raw header bytes, so they take core headers and longer ones alike.
constexpr int CLIP_MSG_FILED = 2990;        /* no display: written to %s */
constexpr int CLIP_MSG_FILE_FAILED = 2991;  /* no display, and the file %s failed: %s */
constexpr int CLIP_MSG_NOTHING = 2992;      /* nothing copied */
constexpr const char *CLIP_FILE_DEFAULT = "quirmex_clip";

/* ---- the packed DIB ---- */

static int clip_ddb_capture(clip_ddb *out);

// The capture is a separate function so that its early failure returns still pass through the
// second marks_xor_off call; returning between the two would leave the marks switched off.
int clip_ddb_make(clip_ddb *out)
{
    marks_xor_off(1);
    int r = clip_ddb_capture(out);
    marks_xor_off(0);
    return r;
}

static int clip_ddb_capture(clip_ddb *out)
{
    plat_surface s;
    int r[4];
    view_get_rect(r);
    if (plat_framebuffer(&s) != 0 || !s.pixels)
        return -1;
    // The view rectangle has inclusive corners and may reach past the framebuffer, so it is
    // clipped first; 0 to 99 gives a width of 100. A rectangle wholly outside fails instead of
    // giving an empty image.
    int x0 = std::max(r[0], 0), y0 = std::max(r[1], 0);
    int x1 = std::min(r[2], s.width - 1), y1 = std::min(r[3], s.height - 1);
    if (x1 < x0 || y1 < y0)
        return -1;
    out->width = x1 - x0 + 1;
    out->height = y1 - y0 + 1;
    out->px.resize((size_t)out->width * (size_t)out->height);
    // Rows are copied one at a time because the framebuffer's stride may exceed the width, while
    // out->px is packed without gaps.
    for (int y = 0; y < out->height; y++)
        std::memcpy(&out->px[(size_t)y * (size_t)out->width], s.pixels + (size_t)(y0 + y) * (size_t)s.stride + x0,
                    (size_t)out->width * 4);
    return 0;
}

static int dib_is_core(const uint8_t *dib)
{
    uint32_t size;
    std::memcpy(&size, dib, 4);
    return size == 12;
}

int dib_bit_count(const uint8_t *dib)
{
    uint16_t b;
    // A core header has 16-bit dimensions, so the bit count sits at 4+2+2+2 = 10; with 32-bit
    // dimensions it sits at 4+4+4+2 = 14. memcpy avoids any demand on the buffer's alignment.
    std::memcpy(&b, dib + (dib_is_core(dib) ? 10 : 14), 2);
    return b;
}

int dib_palette_entries(const uint8_t *dib)
{
    int bits = dib_bit_count(dib);
    if (!dib_is_core(dib)) {
        dib_header h;
        std::memcpy(&h, dib, sizeof h);
        // A colour count in the header shortens the table only for indexed depths. Zero means a
        // full table: 2, 16 or 256 entries. Deeper images are taken to have none.
        if (h.clr_used && bits <= 8)
            return (int)h.clr_used;
    }
    return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
}

int dib_palette_size(const uint8_t *dib)
{
    // Core palettes use three bytes a colour, the others four.
    return dib_palette_entries(dib) * (dib_is_core(dib) ? 3 : 4);
}

/* Width (i 0) or height (i 1): 16 bits each in a core header. */
static int dib_dim(const uint8_t *dib, int i)
{
    if (dib_is_core(dib)) {
        uint16_t v;
        std::memcpy(&v, dib + 4 + 2 * i, 2);
        return v;
    }
    int32_t v;
    std::memcpy(&v, dib + 4 + 4 * i, 4);
    return v;
}

int dib_width(const uint8_t *dib) { return dib_dim(dib, 0); }
int dib_height(const uint8_t *dib) { return dib_dim(dib, 1); }

size_t dib_row_bytes(const uint8_t *dib)
{
    // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes.
    return ((size_t)dib_bit_count(dib) * (size_t)dib_width(dib) + 31) / 32 * 4;
}

uint8_t *dib_bits(uint8_t *dib)
{
    uint32_t size;
    std::memcpy(&size, dib, 4);
    // The header's own size field is used, not sizeof dib_header, so the pixels are also found
    // behind a header of another length.
    return dib + size + dib_palette_size(dib);
}

// Returns 0xRRGGBB for a pixel with y counted from the top. Neither x nor y is checked, so the
// caller must keep both inside the image.
uint32_t dib_pixel(const uint8_t *dib, int x, int y)
{
    int bits = dib_bit_count(dib);
    uint32_t hs;
    std::memcpy(&hs, dib, 4);
    const uint8_t *pal = dib + hs;
    // Rows are stored bottom first: in an image 10 high, y 0 reads stored row 9.
    const uint8_t *row = pal + dib_palette_size(dib) + (size_t)(dib_height(dib) - 1 - y) * dib_row_bytes(dib);
    auto entry = [&](unsigned i) {
        const uint8_t *e = pal + i * (dib_is_core(dib) ? 3u : 4u);
        return (uint32_t)e[2] << 16 | (uint32_t)e[1] << 8 | e[0];
    };
    switch (bits) {
    // The leftmost pixel is in the highest bit: x 10 is byte 1, shifted right by 5. Four-bit
    // pixels likewise start in the high half of the byte.
    case 1: return entry((row[x / 8] >> (7 - x % 8)) & 1);
    case 4: return entry((row[x / 2] >> (x % 2 ? 0 : 4)) & 15);
    case 8: return entry(row[x]);
    case 16: {
        uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        // Repeating the top bits below widens 5 bits to the full 8-bit range: 31 becomes 248 | 7 =
        // 255 and 16 becomes 128 | 4 = 132.
        auto up = [](unsigned f) { return (uint32_t)(f << 3 | f >> 2); };
        return up(v >> 10 & 31) << 16 | up(v >> 5 & 31) << 8 | up(v & 31);
    }
    case 24: return (uint32_t)row[3 * x + 2] << 16 | (uint32_t)row[3 * x + 1] << 8 | row[3 * x];
    default: {
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v & 0xFFFFFF;
    }
    }
}

/* The palette index nearest to a colour, remembered per colour. */
namespace {
// The cache is valid for one palette only, so each conversion makes its own. The palette is
// borrowed and must outlive the object.
struct dib_nearest {
    const uint32_t *pal;
    int n;
    std::unordered_map<uint32_t, uint8_t> seen;
    uint8_t operator()(uint32_t c)
    {
        auto it = seen.find(c);
        if (it != seen.end())
            return it->second;
        long best = -1;
        int at = 0;
        for (int i = 0; i < n; i++) {
            long d = 0;
            for (int sh = 0; sh < 24; sh += 8) {
                long e = (long)(c >> sh & 255) - (long)(pal[i] >> sh & 255);
                d += e * e;
            }
            // Distance is the sum of squared channel differences; the strict comparison gives a
            // tie to the lower index.
            if (best < 0 || d < best) {
                best = d;
                at = i;
            }
        }
        seen.emplace(c, (uint8_t)at);
        return (uint8_t)at;
    }
};
}

// Replaces *out with a header, a palette for 8 bits or fewer, and the pixels. An empty image or
// unsupported depth returns -1 and leaves *out alone.
int dib_from_ddb(const clip_ddb *b, int bits, const uint32_t *palette, int entries, std::vector<uint8_t> *out)
{
    if (b->width <= 0 || b->height <= 0 ||
        !(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
        return -1;
    int n = bits <= 8 ? 1 << bits : 0;
    std::vector<uint32_t> ramp;
    if (n && (!palette || entries <= 0)) {
        for (int i = 0; i < n; i++) {
            // Without a palette an even grey ramp serves: at 4 bits the step is 255 / 15 = 17, at
            // 1 bit the two entries are black and white.
            uint32_t g = (uint32_t)(i * 255 / (n - 1));
            ramp.push_back(g << 16 | g << 8 | g);
        }
        palette = ramp.data();
        entries = n;
    }
    size_t row = ((size_t)bits * (size_t)b->width + 31) / 32 * 4;
    dib_header h = {40, b->width, b->height, 1, (uint16_t)bits, 0, (uint32_t)(row * (size_t)b->height), 0, 0, 0, 0};
    // The zero fill matters: 1-bit and 4-bit pixels are ORed in below, and row padding and palette
    // entries not supplied stay zero.
    out->assign(sizeof h + (size_t)n * 4 + row * (size_t)b->height, 0);
    std::memcpy(out->data(), &h, sizeof h);
    uint8_t *p = out->data() + sizeof h;
    for (int i = 0; i < n && i < entries; i++) {
        p[4 * i] = (uint8_t)palette[i];
        p[4 * i + 1] = (uint8_t)(palette[i] >> 8);
        p[4 * i + 2] = (uint8_t)(palette[i] >> 16);
    }
    // The search stops at the entries really supplied, so no pixel is matched to the zero filler
    // after a short palette.
    dib_nearest near{palette, std::min(n, entries), {}};
    uint8_t *bitsp = p + (size_t)n * 4;
    for (int y = 0; y < b->height; y++) {
        const uint32_t *src = &b->px[(size_t)(b->height - 1 - y) * (size_t)b->width];
        uint8_t *d = bitsp + (size_t)y * row;
        for (int x = 0; x < b->width; x++) {
            uint32_t c = src[x] & 0xFFFFFF;
            switch (bits) {
            case 1: d[x / 8] |= (uint8_t)(near(c) << (7 - x % 8)); break;
            case 4: d[x / 2] |= (uint8_t)(near(c) << (x % 2 ? 0 : 4)); break;
            case 8: d[x] = near(c); break;
            case 16: {
                // Keeps the top five bits of each channel: 0xFF8040 gives 31, 16 and 8, packed as
                // 0x7E08.
                uint16_t v = (uint16_t)((c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31));
                std::memcpy(d + 2 * x, &v, 2);
                break;
            }
            case 24:
                d[3 * x] = (uint8_t)c;
                d[3 * x + 1] = (uint8_t)(c >> 8);
                d[3 * x + 2] = (uint8_t)(c >> 16);
                break;
            default: std::memcpy(d + 4 * x, &c, 4);
            }
        }
    }
    return 0;
}

int clip_dib_make(std::vector<uint8_t> *out)
{
    clip_ddb b;
    if (clip_ddb_make(&b) != 0)
        return -1;
    return dib_from_ddb(&b, 32, nullptr, 0, out);
}

std::vector<uint8_t> dib_to_bmp(const std::vector<uint8_t> &dib)
{
    bmp_file_header f = {0x4D42, (uint32_t)(sizeof f + dib.size()), 0, 0, 0};
    uint32_t hs;
    std::memcpy(&hs, dib.data(), 4);
    // The pixel offset counts from the start of the file, so it covers the file header, the DIB
    // header and the palette.
    f.off_bits = (uint32_t)(sizeof f + hs + (uint32_t)dib_palette_size(dib.data()));
    /* sized once, both parts copied in: growing the vector by insert draws
       a false bounds warning from the optimiser */
    std::vector<uint8_t> out(sizeof f + dib.size());
    std::memcpy(out.data(), &f, sizeof f);
    if (!dib.empty())
        std::memcpy(out.data() + sizeof f, dib.data(), dib.size());
    return out;
}

/* ---- payloads ---- */

static cairo_status_t clip_append(void *closure, const unsigned char *data, unsigned int n)
{
    // cairo delivers its output in pieces, which are joined in order; closure is the byte vector
    // given when the stream was set up.
    auto *v = static_cast<std::vector<uint8_t> *>(closure);
    v->insert(v->end(), data, data + n);
    return CAIRO_STATUS_SUCCESS;
}

static int clip_png(const clip_ddb *b, std::vector<uint8_t> *out)
{
    // RGB24 keeps each pixel in 32 bits with the top byte unused, so captured rows can be copied
    // without conversion. cairo chooses the stride, hence row by row.
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, b->width, b->height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return -1;
    }
    cairo_surface_flush(s);
    int stride = cairo_image_surface_get_stride(s);
    uint8_t *data = cairo_image_surface_get_data(s);
    for (int y = 0; y < b->height; y++)
        std::memcpy(data + (size_t)y * (size_t)stride, &b->px[(size_t)y * (size_t)b->width], (size_t)b->width * 4);
    // Needed after writing to the pixels directly, as the flush is before it, so that cairo does
    // not work from stale contents.
    cairo_surface_mark_dirty(s);
    int ok = cairo_surface_write_to_png_stream(s, clip_append, out) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok ? 0 : -1;
}

static const char *clip_extension(const std::string &type)
{
    if (type == "image/png")
        return "png";
    if (type == "image/bmp")
        return "bmp";
    if (type == "image/svg+xml")
        return "svg";
    return "pdf";
}

/* No display: the first format to a file, written whole. */
static int clip_to_file(const clip_item &it)
{
    char base[4096];
    size_t size = sizeof base;
    if (cfg_get_value("CLIPFILE", base, &size) != 0 || !base[0])
        std::snprintf(base, sizeof base, "%s", CLIP_FILE_DEFAULT);
    std::string name = std::string(base) + "." + clip_extension(it.type);
    plat_afile af;
    int r = plat_afile_open(&af, name.c_str());
    if (r == 0 && plat_afile_write(&af, it.data.data(), it.data.size()) == 0 && plat_afile_commit(&af) == 0) {
        msg_error(0, CLIP_MSG_FILED, name.c_str());
        return 0;
    }
    // The error is saved before the abort, which could change errno; EIO stands in when no cause
    // was set.
    int err = errno ? errno : EIO;
    if (r == 0)
        plat_afile_abort(&af);
    msg_error(0, CLIP_MSG_FILE_FAILED, name.c_str(), std::strerror(err));
    return -1;
}

int clip_put(std::vector<clip_item> items)
{
    if (items.empty())
        return -1;
    const char *d = plat_getenv("DISPLAY");
    if (d && *d) {
        // The offer gets a pointer to the list and may change it, so the first item is copied
        // beforehand for the file fallback.
        clip_item first = items.front();
        if (clip_x11_offer(&items) == 0)
            return 0;
        return clip_to_file(first);
    }
    return clip_to_file(items.front());
}

/* ---- the commands ---- */

static void clip_copy_image(int with_bmp)
{
    clip_ddb b;
    std::vector<uint8_t> png, dib;
    if (clip_ddb_make(&b) != 0 || clip_png(&b, &png) != 0 || dib_from_ddb(&b, 32, nullptr, 0, &dib) != 0) {
        msg_error(0, CLIP_MSG_NOTHING);
        return;
    }
    std::vector<clip_item> items;
    // PNG goes first and so is the format a file would receive. Both formats come from one capture
    // and show the same pixels.
    items.push_back({"image/png", std::move(png)});
    if (with_bmp)
        items.push_back({"image/bmp", dib_to_bmp(dib)});
    clip_put(std::move(items));
}

void clip_copy_ddb() { clip_copy_image(1); }
void clip_copy_dib() { clip_copy_image(1); }

/* The vectors into an SVG and a PDF page of the graphics area's size. */
void clip_metafile()
{
    int r[4];
    view_get_rect(r);
    double w = r[2] - r[0] + 1, h = r[3] - r[1] + 1;
    if (w < 1 || h < 1) {
        msg_error(0, CLIP_MSG_NOTHING);
        return;
    }
    // The streams hold pointers to these data vectors, so the list must not grow or move until
    // both surfaces are finished.
    std::vector<clip_item> items = {{"image/svg+xml", {}}, {"application/pdf", {}}};
    for (int k = 0; k < 2; k++) {
        /* the reference page: the graphics area at 96 pixels per inch, in
           points as both surfaces measure */
        prn_page page = {w * 25.4 / 96, h * 25.4 / 96, 96};
        cairo_surface_t *s = k == 0 ? cairo_svg_surface_create_for_stream(clip_append, &items[0].data, w * 0.75, h * 0.75)
                                    : cairo_pdf_surface_create_for_stream(clip_append, &items[1].data, w * 0.75, h * 0.75);
        cairo_t *cr = cairo_create(s);
        // With 0.75 points to a pixel the drawing code can work in pixels: 960 pixels are 254 mm
        // or 720 points.
        cairo_scale(cr, 0.75, 0.75);
        int bad = prn_draw_to_dc(cr, &page) != 0;
        cairo_show_page(cr);
        bad |= cairo_status(cr) != CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        // Finishing writes the remaining output through clip_append, so the surface status is read
        // after it; checking earlier would miss a failure in that last part.
        cairo_surface_finish(s);
        bad |= cairo_surface_status(s) != CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(s);
        // One failed format drops both, so a partial list is never offered.
        if (bad) {
            msg_error(0, CLIP_MSG_NOTHING);
            return;
        }
    }
    clip_put(std::move(items));
}
