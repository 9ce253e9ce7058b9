/*
** plat_fb.cpp -- the framebuffer both backends draw into: clipping, fills,
** bitmaps, saved rectangles, PNG screenshots and text through FreeType with a
** fixed-pitch face (DejaVu Sans Mono) as the fixed system font.
*/
#include "platform/plat_int.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

namespace {

// Keeps one in-memory pixel surface and the fonts that draw on it, all in file-level state.
// Drawing calls first ask plat_limit for the touchable area, then cut their own coordinates to it
// before indexing the pixels; an absent surface gives an empty area. Text takes its font from the
// current handle, loads the system font on first need, renders each glyph once into a cache and
// blends it by coverage. Surface and fonts have separate release functions, and either can be
// built up again afterwards.
struct plat_glyph {
    int loaded;
    int w, h, left, top;
    std::vector<uint8_t> alpha;
};

// Owns its FreeType face, which plat_font_drop gives back. The glyph cache is indexed by the byte
// value of the character and starts out empty.
struct plat_font {
    FT_Face face;
    plat_metrics m;
    plat_glyph glyph[256];
};

// A copied block of pixels with its own size, so it remains usable after the framebuffer is
// resized.
struct plat_saved { int32_t w, h; std::vector<uint32_t> px; };

std::vector<uint32_t>       plat_fb;
int32_t                     plat_fb_w, plat_fb_h;
// The clip rectangle counts only while this is set; its corners are inclusive.
int                         plat_clip_on;
plat_rect                   plat_clip;
std::map<int, plat_saved>   plat_saves;
// Handles count upward from 1 and are not reused after a free; plat_fb_release leaves the counter
// alone, so an old handle does not come to mean a newer save.
int                         plat_save_next = 1;

FT_Library                  plat_ft;
int                         plat_fc_up;      /* fontconfig started by us */
// Set when FreeType does not start or the system font does not load. While set, plat_ft_library
// returns null; plat_fb_font_release clears it.
int                         plat_ft_failed;
// A null entry past 0 is a freed handle that plat_font_create may hand out again.
std::vector<plat_font *>    plat_fonts;      /* index = handle; 0 = system font */
int                         plat_font_now;

constexpr int PLAT_SYSTEM_PX = 14;             /* gives 8 x 17 cells, near the classic system font */
/* What a part of the window shows before the program first paints it: not
** black, so that a clear to black is told apart from no drawing at all. */
constexpr uint32_t PLAT_FB_BLANK = 0xC0C0C0;

}  // namespace

/* ---- Framebuffer -------------------------------------------------------- */

int plat_fb_resize(int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0)
        return -1;
    if (w == plat_fb_w && h == plat_fb_h)
        return 0;
    std::vector<uint32_t> n(static_cast<size_t>(w) * static_cast<size_t>(h), PLAT_FB_BLANK);
    // Only the common top left part survives: going from 640 x 480 to 800 x 400 keeps 640 x 400
    // pixels, and the rest shows the blank colour. Rows are copied singly because the two row
    // lengths differ.
    int32_t cw = w < plat_fb_w ? w : plat_fb_w, ch = h < plat_fb_h ? h : plat_fb_h;
    for (int32_t y = 0; y < ch; y++)
        memcpy(&n[static_cast<size_t>(y) * w], &plat_fb[static_cast<size_t>(y) * plat_fb_w], sizeof(uint32_t) * cw);
    plat_fb.swap(n);
    plat_fb_w = w;
    plat_fb_h = h;
    return 0;
}

void plat_fb_release()
{
    // Swapping with an empty vector gives the memory back, which clear() need not do, and leaves
    // plat_fb empty, the state other functions test for.
    std::vector<uint32_t>().swap(plat_fb);
    plat_fb_w = plat_fb_h = 0;
    plat_saves.clear();
    plat_clip_on = 0;
}

int plat_framebuffer(plat_surface *out)
{
    if (plat_fb.empty()) {
        *out = {nullptr, 0, 0, 0};
        return -1;
    }
    *out = {plat_fb.data(), plat_fb_w, plat_fb_h, plat_fb_w};
    return 0;
}

/* The area drawing may touch: the surface, cut by the clip rectangle if asked. */
static int plat_limit(plat_rect *a, int clipped)
{
    // Corners are inclusive, so a 640 x 480 surface gives 0, 0, 639, 479. Without a surface the
    // right and bottom edges are -1, the result is 0, and callers leave before they index the
    // empty vector.
    plat_rect l = {0, 0, plat_fb_w - 1, plat_fb_h - 1};
    if (clipped && plat_clip_on) {
        if (plat_clip.x0 > l.x0) l.x0 = plat_clip.x0;
        if (plat_clip.y0 > l.y0) l.y0 = plat_clip.y0;
        if (plat_clip.x1 < l.x1) l.x1 = plat_clip.x1;
        if (plat_clip.y1 < l.y1) l.y1 = plat_clip.y1;
    }
    *a = l;
    return l.x0 <= l.x1 && l.y0 <= l.y1;
}

void plat_clip_set(const plat_rect *r)
{
    // The rectangle is copied, so the caller need not keep it; null turns clipping off.
    plat_clip_on = r != nullptr;
    if (r)
        plat_clip = *r;
}

static void plat_fill_in(const plat_rect *r, uint32_t rgb, int clipped)
{
    plat_rect l;
    if (!plat_limit(&l, clipped))
        return;
    // The overlap of the request and the limit. A request from -5 to 10 on an unclipped surface
    // draws columns 0 to 10; with no overlap, or with corners in reverse order, the loops do not
    // run.
    int32_t x0 = r->x0 > l.x0 ? r->x0 : l.x0, x1 = r->x1 < l.x1 ? r->x1 : l.x1;
    int32_t y0 = r->y0 > l.y0 ? r->y0 : l.y0, y1 = r->y1 < l.y1 ? r->y1 : l.y1;
    for (int32_t y = y0; y <= y1; y++) {
        uint32_t *p = &plat_fb[static_cast<size_t>(y) * plat_fb_w];
        for (int32_t x = x0; x <= x1; x++)
            p[x] = rgb & 0xFFFFFF;
    }
}

void plat_fill_rect(const plat_rect *r, uint32_t rgb) { plat_fill_in(r, rgb, 1); }
void plat_fb_fill(const plat_rect *r, uint32_t rgb)   { plat_fill_in(r, rgb, 0); }

void plat_fb_frame(const plat_rect *r, uint32_t rgb)
{
    // Four one-pixel-thick rectangles with inclusive edges. The corners are painted twice, which
    // does no harm since a fill just stores the colour.
    plat_rect t = {r->x0, r->y0, r->x1, r->y0}, b = {r->x0, r->y1, r->x1, r->y1};
    plat_rect le = {r->x0, r->y0, r->x0, r->y1}, ri = {r->x1, r->y0, r->x1, r->y1};
    plat_fb_fill(&t, rgb);
    plat_fb_fill(&b, rgb);
    plat_fb_fill(&le, rgb);
    plat_fb_fill(&ri, rgb);
}

int plat_blit_bgr24(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t *rows)
{
    plat_rect l;
    if (w <= 0 || h <= 0 || !rows)
        return -1;
    // Nothing visible counts as success here; -1 is kept for bad arguments.
    if (!plat_limit(&l, 1))
        return 0;
    // Each source row is padded to a multiple of 4 bytes: 5 pixels take 15 bytes and occupy 16,
    // while 4 pixels take exactly 12.
    size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
    for (int32_t r = 0; r < h; r++) {
        int32_t py = y + h - 1 - r;          /* rows come bottom-up */
        if (py < l.y0 || py > l.y1)
            continue;
        const uint8_t *s = rows + stride * static_cast<size_t>(r);
        uint32_t *d = &plat_fb[static_cast<size_t>(py) * plat_fb_w];
        for (int32_t c = 0; c < w; c++) {
            int32_t px = x + c;
            // The test is made for each pixel, so a picture partly off either side still draws its
            // visible columns. The source bytes run blue, green, red.
            if (px >= l.x0 && px <= l.x1)
                d[px] = static_cast<uint32_t>(s[3 * c + 2]) << 16 | static_cast<uint32_t>(s[3 * c + 1]) << 8 | s[3 * c];
        }
    }
    return 0;
}

/* The bitmap raster operations share one loop; op 0 exclusive-or, 1 AND. */
static int plat_bitmap_rop(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t *px, int op)
{
    plat_rect l;
    if (w <= 0 || h <= 0 || !px)
        return -1;
    if (!plat_limit(&l, 1))
        return 0;
    for (int32_t r = 0; r < h; r++) {
        int32_t py = y + r;
        if (py < l.y0 || py > l.y1)
            continue;
        const uint32_t *s = px + static_cast<size_t>(w) * r;
        uint32_t *d = &plat_fb[static_cast<size_t>(py) * plat_fb_w];
        for (int32_t c = 0; c < w; c++) {
            int32_t qx = x + c;
            if (qx < l.x0 || qx > l.x1)
                continue;
            // The mask keeps the top byte of a pixel zero. Applying the same exclusive-or twice at
            // the same place under the same clip brings the old pixels back; an AND with 0xFFFFFF
            // leaves a pixel as it was.
            d[qx] = (op == 0 ? d[qx] ^ s[c] : d[qx] & s[c]) & 0xFFFFFF;
        }
    }
    return 0;
}

int plat_bitmap_xor(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t *px) { return plat_bitmap_rop(x, y, w, h, px, 0); }
int plat_bitmap_and(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t *px) { return plat_bitmap_rop(x, y, w, h, px, 1); }

void plat_pattern_and(const plat_rect *r, const uint8_t pattern[8], uint32_t on, uint32_t off)
{
    plat_rect l;
    if (!r || !pattern || !plat_limit(&l, 1))
        return;
    int32_t x0 = r->x0 > l.x0 ? r->x0 : l.x0, x1 = r->x1 < l.x1 ? r->x1 : l.x1;
    int32_t y0 = r->y0 > l.y0 ? r->y0 : l.y0, y1 = r->y1 < l.y1 ? r->y1 : l.y1;
    for (int32_t y = y0; y <= y1; y++) {
        uint32_t *p = &plat_fb[static_cast<size_t>(y) * plat_fb_w];
        // The pattern is anchored to the surface, not to the rectangle, so neighbouring rectangles
        // join without a seam. Bit 0 belongs to the leftmost column of each group of eight: at x =
        // 10 bit 2 chooses between on and off.
        uint8_t bits = pattern[y & 7];
        for (int32_t x = x0; x <= x1; x++)
            p[x] &= ((bits >> (x & 7)) & 1 ? on : off) & 0xFFFFFF;
    }
}

int plat_save_rect(const plat_rect *r)
{
    if (plat_fb.empty())
        return -1;
    // The corners may come in either order here. They are sorted before the size is taken, and
    // since both ends are included, 3 to 7 is 5 pixels wide.
    int32_t x0 = r->x0 < r->x1 ? r->x0 : r->x1, x1 = r->x0 < r->x1 ? r->x1 : r->x0;
    int32_t y0 = r->y0 < r->y1 ? r->y0 : r->y1, y1 = r->y0 < r->y1 ? r->y1 : r->y0;
    plat_saved s;
    s.w = x1 - x0 + 1;
    s.h = y1 - y0 + 1;
    // Starts as zeros because positions outside the surface are not read below; they keep their
    // place in the block as black.
    s.px.assign(static_cast<size_t>(s.w) * static_cast<size_t>(s.h), 0);
    for (int32_t y = y0; y <= y1; y++)
        for (int32_t x = x0; x <= x1; x++)
            if (x >= 0 && y >= 0 && x < plat_fb_w && y < plat_fb_h)
                s.px[static_cast<size_t>(y - y0) * s.w + (x - x0)] = plat_fb[static_cast<size_t>(y) * plat_fb_w + x];
    int h = plat_save_next++;
    plat_saves[h] = std::move(s);
    return h;
}

int plat_restore_rect(int handle, int32_t x, int32_t y)
{
    auto it = plat_saves.find(handle);
    plat_rect l;
    if (it == plat_saves.end())
        return -1;
    // The clip applies to restoring, though it did not to saving. The block may go back to another
    // position, and it stays stored until plat_free_rect or plat_fb_release, so it can be restored
    // repeatedly.
    if (!plat_limit(&l, 1))
        return 0;
    const plat_saved &s = it->second;
    for (int32_t r = 0; r < s.h; r++) {
        int32_t py = y + r;
        if (py < l.y0 || py > l.y1)
            continue;
        for (int32_t c = 0; c < s.w; c++) {
            int32_t px = x + c;
            if (px >= l.x0 && px <= l.x1)
                plat_fb[static_cast<size_t>(py) * plat_fb_w + px] = s.px[static_cast<size_t>(r) * s.w + c];
        }
    }
    return 0;
}

void plat_free_rect(int handle) { plat_saves.erase(handle); }

/* libpng's output into the whole-or-nothing file; a failed write leaves
** by png_error. */
static void plat_png_out(png_structp png, png_bytep data, size_t n)
{
    // png_error does not return: it jumps to the setjmp in plat_png_write, which reports the
    // failure to plat_screenshot.
    if (plat_afile_write(static_cast<plat_afile *>(png_get_io_ptr(png)), data, n) != 0)
        png_error(png, "write");
}
static void plat_png_flush(png_structp) {}

/* The image rows; libpng leaves by longjmp on a failure. */
static void plat_png_rows(png_structp png, png_infop info, plat_afile *f)
{
    // One row of packed red, green and blue bytes without padding, reused for each line.
    std::vector<uint8_t> row(static_cast<size_t>(plat_fb_w) * 3);
    png_set_write_fn(png, f, plat_png_out, plat_png_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(plat_fb_w), static_cast<png_uint_32>(plat_fb_h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < plat_fb_h; y++) {
        const uint32_t *s = &plat_fb[static_cast<size_t>(y) * plat_fb_w];
        for (int32_t x = 0; x < plat_fb_w; x++) {
            row[3 * x] = static_cast<uint8_t>(s[x] >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(s[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(s[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
}

/* Nothing of this frame changes after setjmp, so nothing can be clobbered
** by the jump back. The row buffer of a jump out of plat_png_rows is lost;
** libpng only jumps on a write error or out of memory. */
static int plat_png_write(png_structp png, png_infop info, plat_afile *f)
{
    // Returns 0 when the jump point is set and non-zero when libpng jumps back. The setjmp must be
    // in this function, whose frame is still live while plat_png_rows runs; a jump into a frame
    // that has returned is undefined.
    if (setjmp(png_jmpbuf(png)))
        return -1;
    plat_png_rows(png, info, f);
    return 0;
}

int plat_screenshot(const char *path)
{
    plat_fp_hold hold;
    if (plat_fb.empty())
        return -1;
    /* written whole or not at all, through a temporary of this process's
       own: two runs shooting the same name must not take each other's */
    plat_afile f;
    if (plat_afile_open(&f, path) != 0)
        return -1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The chain stops at the first failure, so writing starts only when both libpng structures
    // exist.
    int ok = png && info && plat_png_write(png, info, &f) == 0;
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Each path after a successful open ends in either an abort or a commit of the file, never
    // both.
    if (!ok) {
        plat_afile_abort(&f);
        return -1;
    }
    return plat_afile_commit(&f) == 0 ? 0 : -1;
}

/* ---- Fonts and text ----------------------------------------------------- */

/* The fixed system font's face, and the face of the last screen font that
** loaded: a face that cannot be loaded falls back to it. */
constexpr const char *PLAT_SYSTEM_FACE = "DejaVu Sans Mono";
static std::string plat_face_now = PLAT_SYSTEM_FACE;

/* The file of a fixed-pitch face by family name, or "" when fontconfig
** knows no such face: it always answers with some font, so the family it
** found must be the one asked for. Spacing is not asked for: a match takes
** what the font lacks from the request, so only an unasked value tells. */
static std::string plat_font_file(const char *family, int bold, int italic)
{
    std::string file;
    // fontconfig is started on the first lookup and the success remembered; a failed start gives
    // "" and is tried again at the next call.
    if (!plat_fc_up && !FcInit())
        return file;
    plat_fc_up = 1;
    FcPattern *p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
    // Both substitutions complete the request before the match: the first applies the configured
    // rules, the second fills in what is still unset.
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult res;
    FcPattern *m = FcFontMatch(nullptr, p, &res);
    FcChar8 *s = nullptr, *fam = nullptr;
    int spacing = 0;
    // A name that differs only in letter case is accepted; a match that does not state fixed
    // spacing is refused. The file name belongs to the matched pattern, so it is copied into the
    // string before the pattern is destroyed.
    if (m && FcPatternGetString(m, FC_FILE, 0, &s) == FcResultMatch &&
        FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch &&
        FcStrCmpIgnoreCase(fam, reinterpret_cast<const FcChar8 *>(family)) == 0 &&
        FcPatternGetInteger(m, FC_SPACING, 0, &spacing) == FcResultMatch && spacing == FC_MONO)
        file = reinterpret_cast<const char *>(s);
    if (m)
        FcPatternDestroy(m);
    FcPatternDestroy(p);
    return file;
}

static std::string plat_system_font_file(int bold, int italic)
{
    std::string file = plat_font_file(PLAT_SYSTEM_FACE, bold, italic);
    // When fontconfig has no answer, a fixed path is tried instead. It takes account of bold only,
    // so an italic request comes out upright.
    if (file.empty())
        file = bold ? "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"
                    : "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    return file;
}

/* The one FreeType instance of the program; the text engine reads its
** outlines through it too. Null when FreeType cannot start. */
FT_Library plat_ft_library()
{
    // Starts at most once; a failure is remembered, so later calls return null without trying
    // again.
    if (!plat_ft && !plat_ft_failed && FT_Init_FreeType(&plat_ft) != 0)
        plat_ft_failed = 1;
    return plat_ft_failed ? nullptr : plat_ft;
}

/* height < 0 is an em of -height pixels, > 0 a cell height (ascent plus
** descent of the face), 0 the system font's size. */
static plat_font *plat_font_load(const std::string &file, int32_t height)
{
    if (!plat_ft_library() || file.empty())
        return nullptr;
    FT_Face face;
    if (FT_New_Face(plat_ft, file.c_str(), 0, &face) != 0)
        return nullptr;
    // A cell height is scaled to an em size by the face's own proportions. With 1000 units per em,
    // ascender 900 and descender -300, a height of 24 gives 24 * 1000 / 1200 = 20 pixels. The
    // 64-bit type keeps the negation and the product from overflowing.
    int64_t px = PLAT_SYSTEM_PX;
    if (height < 0)
        px = -static_cast<int64_t>(height);
    else if (height > 0 && face->ascender - face->descender > 0)
        px = static_cast<int64_t>(height) * face->units_per_EM / (face->ascender - face->descender);
    // Bitmap-only faces and sizes outside 4 to 400 pixels are refused, and the face already opened
    // has to be closed on this path.
    if (!FT_IS_SCALABLE(face) || px < 4 || px > 400 ||
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px)) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    plat_font *f = new plat_font();
    f->face = face;
    const FT_Size_Metrics &sm = face->size->metrics;
    // FreeType gives these in 1/64 pixel; adding 63 before the shift rounds up, so 845 (about 13.2
    // pixels) becomes 14. The descender is negative below the baseline and is negated first.
    f->m.ascent = static_cast<int32_t>((sm.ascender + 63) >> 6);
    f->m.descent = static_cast<int32_t>((-sm.descender + 63) >> 6);
    f->m.height = f->m.ascent + f->m.descent;
    int32_t line = static_cast<int32_t>((sm.height + 63) >> 6);
    f->m.ext_leading = line > f->m.height ? line - f->m.height : 0;
    // Half the em stands in if 'x' cannot be loaded. Otherwise the advance of 'x' is the cell
    // width, rounded to the nearest pixel: 538 / 64 becomes 8. Text layout uses this one width for
    // all characters.
    f->m.avg_width = px / 2;
    if (FT_Load_Char(face, 'x', FT_LOAD_DEFAULT) == 0)
        f->m.avg_width = static_cast<int32_t>((face->glyph->advance.x + 32) >> 6);
    return f;
}

static void plat_font_drop(plat_font *f)
{
    if (!f)
        return;
    FT_Done_Face(f->face);
    delete f;
}

/* The font that draws now; the system font is loaded on first use. */
static plat_font *plat_font_in_use()
{
    // Slot 0 is reserved before anything else, so a created font cannot receive the system font's
    // handle.
    if (plat_fonts.empty())
        plat_fonts.push_back(nullptr);
    if (!plat_fonts[0]) {
        plat_fonts[0] = plat_font_load(plat_system_font_file(0, 0), 0);
        // Setting the flag makes the message appear once, not at each drawing call.
        if (!plat_fonts[0] && !plat_ft_failed) {
            fprintf(stderr, "quirmex: the fixed-pitch font cannot be loaded; text is not drawn\n");
            plat_ft_failed = 1;
        }
    }
    // A current handle without a live font behind it falls back to the system font, which may
    // itself be null.
    if (plat_font_now > 0 && plat_font_now < static_cast<int>(plat_fonts.size()) && plat_fonts[plat_font_now])
        return plat_fonts[plat_font_now];
    return plat_fonts[0];
}

void plat_fb_font_release()
{
    // Faces go before the library, because FT_Done_FreeType destroys the faces still open and
    // dropping them afterwards would touch freed memory. Handles given out earlier no longer name
    // a font. With the flags reset, the next use starts both libraries again.
    for (plat_font *f : plat_fonts)
        plat_font_drop(f);
    plat_fonts.clear();
    plat_font_now = 0;
    plat_face_now = PLAT_SYSTEM_FACE;
    if (plat_ft) {
        FT_Done_FreeType(plat_ft);
        plat_ft = nullptr;
    }
    plat_ft_failed = 0;
    if (plat_fc_up)
        FcFini();
    plat_fc_up = 0;
}

const char *plat_system_face() { return PLAT_SYSTEM_FACE; }

int plat_font_default()
{
    plat_fp_hold hold;
    // Selects the system font and loads it now if needed, so the result tells whether text can be
    // drawn.
    plat_font_now = 0;
    return plat_font_in_use() ? 0 : -1;
}

int plat_font_create(const plat_font_req *req)
{
    plat_fp_hold hold;
    int bold = req->weight >= 600, italic = req->italic != 0;
    // One byte longer than the request's field and zeroed, so the name is terminated even when it
    // fills the field completely.
    char face[sizeof req->face + 1] = {};
    memcpy(face, req->face, sizeof req->face);
    plat_font *f = nullptr;
    if (face[0]) {
        f = plat_font_load(plat_font_file(face, bold, italic), req->height);
        // The remembered face changes only after a successful load, so a bad name leaves the
        // previous one as the fallback.
        if (f)
            plat_face_now = face;
        else
            fprintf(stderr, "quirmex: the screen font \"%s\" cannot be loaded; %s stays\n",
                    face, plat_face_now.c_str());
    }
    // Reached with an empty name as well as after a failed load. The last good face is tried in
    // the requested weight and slant, then the system face if no file is found for it.
    if (!f) {
        std::string file = plat_font_file(plat_face_now.c_str(), bold, italic);
        f = plat_font_load(file.empty() ? plat_system_font_file(bold, italic) : file, req->height);
    }
    if (!f)
        return -1;
    if (plat_fonts.empty())
        plat_fonts.push_back(nullptr);
    // The lowest freed handle is reused before the table grows; slot 0 is left out even while it
    // is still null.
    for (size_t i = 1; i < plat_fonts.size(); i++)
        if (!plat_fonts[i]) {
            plat_fonts[i] = f;
            return static_cast<int>(i);
        }
    plat_fonts.push_back(f);
    return static_cast<int>(plat_fonts.size() - 1);
}

int plat_font_select(int font)
{
    // Handle 0 is accepted even before the system font is loaded, since plat_font_in_use loads it
    // when needed. On -1 the current font stays.
    if (font != 0 && (font < 0 || font >= static_cast<int>(plat_fonts.size()) || !plat_fonts[font]))
        return -1;
    plat_font_now = font;
    return 0;
}

int plat_font_current() { return plat_font_now; }

void plat_font_free(int font)
{
    // The system font cannot be freed through its handle; it lives until plat_fb_font_release.
    if (font <= 0 || font >= static_cast<int>(plat_fonts.size()))
        return;
    plat_font_drop(plat_fonts[font]);
    plat_fonts[font] = nullptr;
    // The freed number may soon name another font, so a current font that is freed gives way to
    // the system font.
    if (plat_font_now == font)
        plat_font_now = 0;
}

void plat_text_metrics(plat_metrics *out)
{
    plat_fp_hold hold;
    plat_font *f = plat_font_in_use();
    if (f)
        *out = f->m;
    else
        *out = {8, 16, 13, 3, 0};
}

int plat_text_width(const char *, size_t n)
{
    plat_metrics m;
    plat_text_metrics(&m);
    // The characters themselves do not matter, as each takes one cell: 5 characters at 8 pixels
    // are 40 wide.
    return static_cast<int>(n) * m.avg_width;
}

static const plat_glyph *plat_glyph_of(plat_font *f, uint8_t c)
{
    plat_glyph &g = f->glyph[c];
    if (g.loaded)
        return &g;
    // Marked before any step can fail, so a character that cannot be rendered is cached as an
    // empty glyph and not tried again.
    g.loaded = 1;
    // Control codes 0 to 31 and 127 to 159 get no picture but still take up a cell in
    // plat_text_in.
    if (c < 32 || (c >= 127 && c < 160))
        return &g;
    if (FT_Load_Char(f->face, c, FT_LOAD_RENDER) != 0)
        return &g;
    const FT_Bitmap &b = f->face->glyph->bitmap;
    if (b.pixel_mode != FT_PIXEL_MODE_GRAY)
        return &g;
    g.w = static_cast<int>(b.width);
    g.h = static_cast<int>(b.rows);
    g.left = f->face->glyph->bitmap_left;
    g.top = f->face->glyph->bitmap_top;
    g.alpha.resize(static_cast<size_t>(g.w) * static_cast<size_t>(g.h));
    // FreeType's rows lie pitch bytes apart, which may differ from the width, so they are packed
    // row by row.
    for (int y = 0; y < g.h; y++)
        memcpy(&g.alpha[static_cast<size_t>(y) * g.w], b.buffer + static_cast<ptrdiff_t>(y) * b.pitch, static_cast<size_t>(g.w));
    return &g;
}

static uint32_t plat_blend(uint32_t dst, uint32_t src, unsigned a)
{
    uint32_t r = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        unsigned d = (dst >> sh) & 0xFF, s = (src >> sh) & 0xFF;
        // Weighted mean of the two colours, with 127 added for rounding. For d = 200, s = 100 and
        // a = 64 this is (38200 + 6400 + 127) / 255 = 175; a = 0 gives d and a = 255 gives s
        // exactly.
        unsigned v = (d * (255 - a) + s * a + 127) / 255;
        r |= v << sh;
    }
    return r;
}

static void plat_text_in(int32_t x, int32_t y, const char *s, size_t n, uint32_t rgb, uint32_t bk, int clipped)
{
    plat_fp_hold hold;
    plat_font *f = plat_font_in_use();
    plat_rect l;
    if (plat_fb.empty() || !plat_limit(&l, clipped))
        return;
    plat_metrics m;
    plat_text_metrics(&m);
    // The background goes in first, since the glyph edges blend with whatever is already there. It
    // is painted even when no font could be loaded. Five 8-pixel cells from x = 10 cover columns
    // 10 to 49.
    if (bk != PLAT_TRANSPARENT) {
        plat_rect cell = {x, y, x + static_cast<int32_t>(n) * m.avg_width - 1, y + m.height - 1};
        plat_fill_in(&cell, bk, clipped);
    }
    if (!f)
        return;
    for (size_t i = 0; i < n; i++) {
        const plat_glyph *g = plat_glyph_of(f, static_cast<uint8_t>(s[i]));
        // Each character is placed by its index, not by adding up advances, which keeps columns
        // aligned and agrees with plat_text_width.
        int32_t gx = x + static_cast<int32_t>(i) * m.avg_width + g->left;
        int32_t gy = y + m.ascent - g->top;
        for (int r = 0; r < g->h; r++) {
            int32_t py = gy + r;
            if (py < l.y0 || py > l.y1)
                continue;
            uint32_t *d = &plat_fb[static_cast<size_t>(py) * plat_fb_w];
            for (int c = 0; c < g->w; c++) {
                int32_t px = gx + c;
                unsigned a = g->alpha[static_cast<size_t>(r) * g->w + c];
                if (a && px >= l.x0 && px <= l.x1)
                    d[px] = plat_blend(d[px], rgb & 0xFFFFFF, a);
            }
        }
    }
}

void plat_text_draw(int32_t x, int32_t y, const char *s, size_t n, uint32_t rgb, uint32_t bk)
{
    plat_text_in(x, y, s, n, rgb, bk, 1);
}

void plat_fb_text(int32_t x, int32_t y, const char *s, size_t n, uint32_t rgb, uint32_t bk)
{
    /* the layer's own boxes always use the system font */
    int keep = plat_font_now;
    // plat_text_in takes both glyphs and metrics from the current handle, so it is switched for
    // the call and put back after it; the program's own selection is not disturbed.
    plat_font_now = 0;
    plat_text_in(x, y, s, n, rgb, bk, 0);
    plat_font_now = keep;
}
