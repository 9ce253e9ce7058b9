/*
** dd_pal.cpp -- the display's opening and closing, the driver library's
** loading and version test, palettes, shading ramps and shaded-image output.
**
** The layer's framebuffer is a direct-colour device (colour mode 0): ramp
** colours go to the library as palette-slot commands of kind 2. The palette
** path of palette devices (mode 1) is kept whole, built from the classic 20
** static colours, and is reached only through dd_build_palette.
*/
#include "framework/dd_pal.h"

#include <cerrno>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/dd_int.h"
#include "framework/file.h"
#include "platform/plat.h"

namespace {

// One shading ramp: `length` consecutive palette slots from `first`, all of one hue (degrees) and
// saturation and differing only in lightness.
struct dd_ramp { uint32_t first, length, code; double hue, sat; };

#pragma pack(push, 1)
// Packed to the 40-byte Windows bitmap header. The colour table after it holds 16-bit palette
// indices, not RGB values, hence 40 + 256 * 2 = 552 bytes.
struct dd_bmi_header {
    uint32_t size;
    int32_t  width, height;
    uint16_t planes, bit_count;
    uint32_t compression, size_image;
    int32_t  x_ppm, y_ppm;
    uint32_t clr_used, clr_important;
};
struct dd_bmi { dd_bmi_header h; uint16_t colors[256]; };
#pragma pack(pop)
static_assert(sizeof(dd_bmi_header) == 40 && sizeof(dd_bmi) == 552 && sizeof(dd_interp) == 12);

struct dd_pal_entry { uint8_t r, g, b, flags; };
constexpr uint8_t DD_PC_NOCOLLAPSE = 0x04;

// A palette moves through this record in two stages: dd_build_palette fills `pending`,
// dd_realize_palette moves it to `realized`. `bmi` is null until dd_dib_init, and `interp` is
// filled only when the mode is not 1.
struct dd_pal_state {
    void         *lib;
    int           mode;             /* 0 direct colour, 1 palette, 2 few colours */
    int           count;
    int           ramps;
    int           ramp_len;
    dd_ramp       ramp[7];
    int           code_ramp[16];
    std::vector<dd_pal_entry> pending, realized;
    int           has_pending, has_realized;
    dd_bmi       *bmi;
    dd_interp     interp[256];
};

dd_pal_state ddp;

/* The 20 static colours of a palette device: ten at each end. */
const dd_pal_entry DD_STATIC[20] = {
    {0, 0, 0, 0}, {128, 0, 0, 0}, {0, 128, 0, 0}, {128, 128, 0, 0}, {0, 0, 128, 0},
    {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0}, {0, 255, 0, 0},
    {255, 255, 0, 0}, {0, 0, 255, 0}, {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
};

/* Hue and saturation of each colour code's ramp; codes c and c + 8 share one. */
const struct { uint32_t code; double hue, sat; } DD_HUE[16] = {
    {15, 0, 0}, {9, 240, 1}, {10, 120, 1}, {11, 180, 1}, {12, 0, 1}, {13, 300, 1}, {14, 60, 1}, {15, 0, 0},
    {15, 0, 0}, {9, 240, 1}, {10, 120, 1}, {11, 180, 1}, {12, 0, 1}, {13, 300, 1}, {14, 60, 1}, {15, 0, 0},
};

// Codes c and c + 8 share a group, and 0, 7, 8 and 15 all fall in group 6. dd_color_group wraps
// its argument first, so -1 becomes 15 and also gives 6.
const int DD_GROUP[16] = {6, 4, 2, 3, 0, 5, 1, 6, 6, 4, 2, 3, 0, 5, 1, 6};

}  // namespace

/* ---- Opening and closing ------------------------------------------------ */

static void dd_unload()
{
    // The entry points lie inside the library, so they are withdrawn before it is closed.
    dd_set_driver(nullptr, nullptr);
    if (ddp.lib)
        plat_lib_close(ddp.lib);
    ddp.lib = nullptr;
}

// Returns 0, -1 when no path is found or the version is too low, or ELIBACC when the library does
// not open. The order matters: the entry points are installed first, the version is queried next,
// and drawing state is sent only after DD_OP_INIT.
int dd_load_driver()
{
    char path[4096];
    if (file_known_path(FILE_DRIVER, path, sizeof path, 0) != 0)
        return -1;
    ddp.lib = plat_lib_open(path);
    if (!ddp.lib) {
        fprintf(stderr, "quirmex: %s\n", plat_lib_error());
        return ELIBACC;
    }
    auto entry = reinterpret_cast<dd_entry_fn>(plat_lib_symbol(ddp.lib, DD_ENTRY_NAME));
    auto attach = reinterpret_cast<dd_attach_fn>(plat_lib_symbol(ddp.lib, DD_ATTACH_NAME));
    dd_set_driver(entry, attach);
    dd_block *b = dd_block_get();
    // An answer left from an earlier load would pass the version test below, so it is wiped before
    // the query.
    b->version = 0;
    b->cmd_addr = offsetof(dd_block, cmds);
    // A newly loaded library has none of the state the cache remembers, so every setting must
    // count as changed.
    dd_cache_reset();
    /* a library without the entry never answers: its version stays 0 */
    dd_queue_drop();
    dd_queue_raw(DD_OP_QUERY, 0, 0, 0);
    dd_flush();
    if (b->version < DD_VERSION_MIN) {
        dd_unload();
        return -1;
    }
    dd_queue_raw(DD_OP_INIT, 0, 0, 0);
    dd_flush();
    dd_default_palette();
    // State commands are queued only on a change. Going through 4 first makes the 0 a change, so
    // the solid style reaches the library.
    dd_set_linestyle(4);
    dd_set_linestyle(0);
    dd_flush();
    dd_clear();
    return 0;
}

int dd_open()
{
    int32_t w, h;
    plat_screen_size(&w, &h);
    dd_set_screen_size(w, h);
    // Mode 0 sends dd_shade_palette down the direct path. The count is 2^24 = 16777216, one for
    // each 24-bit colour.
    ddp.mode = 0;
    ddp.count = 1 << 24;
    dd_font_default();
    if (dd_load_driver() != 0)
        return -1;
    int32_t shape[7] = {1, DD_CUR_ARROW, 0, 0, 0, 0, 0}, move[3] = {2, 0, 0};
    dd_cursor_ctl(shape);
    dd_cursor_ctl(move);
    return 0;
}

// The close command has to be flushed while the library is still installed, so dd_unload comes
// after it.
int dd_close()
{
    dd_queue_drop();                 /* the close command replaces what waits */
    dd_queue_raw(DD_OP_CLOSE, 0, 0, 0);
    dd_flush();
    dd_release_palette(1);
    if (plat_window_exists())
        dd_font_free();
    dd_unload();
    dd_dib_free();
    return 0;
}

void dd_color_caps(int *mode, int *count)
{
    if (mode)
        *mode = ddp.mode;
    if (count)
        *count = ddp.count;
}

/* ---- Palette commands --------------------------------------------------- */

void dd_palette_cmd(int slot, int kind, int a, int b, int c)
{
    // Room is checked once, ahead of all three parts: a flush between them would part the
    // DD_OP_CONT commands from the command they continue. Slot 20 set to red goes out as {7, 20,
    // 2} {1, 255, 0} {1, 0, 0}.
    dd_flush_if_full();
    dd_queue_raw(DD_OP_PALETTE, 2, static_cast<uint16_t>(slot), static_cast<uint16_t>(kind));
    dd_queue_raw(DD_OP_CONT, 2, static_cast<uint16_t>(a), static_cast<uint16_t>(b));
    dd_queue_raw(DD_OP_CONT, 2, static_cast<uint16_t>(c), 0);
}

void dd_set_palette(int slot, int kind, int red, int green, int blue)
{
    // Slots from 20 up belong to the shading ramps, so requests outside 0..19 are ignored.
    if (slot >= 0 && slot < 20)
        dd_palette_cmd(slot, kind, red, green, blue);
}

void dd_default_palette()
{
    dd_palette_cmd(0, DD_PAL_RGB, 0, 0, 0);
    dd_palette_cmd(1, DD_PAL_RGB, 255, 255, 255);
    dd_set_bkcolor(0);
    dd_set_color(1);
    dd_flush();
}

/* ---- Shading ramps ------------------------------------------------------ */

int dd_color_group(int c) { return DD_GROUP[((c % 16) + 16) % 16]; }
// A code outside 0..15 gets the ramp of code 0; the two lookups below likewise fall back to ramp
// 0.
int dd_ramp_of_color(int c) { return c >= 0 && c <= 15 ? ddp.code_ramp[c] : ddp.code_ramp[0]; }
int dd_ramp_first(int i)  { return static_cast<int>(ddp.ramp[i >= 0 && i <= 6 ? i : 0].first); }
int dd_ramp_length(int i) { return static_cast<int>(ddp.ramp[i >= 0 && i <= 6 ? i : 0].length); }

// Divides the 236 slots 20..255 evenly among at most seven ramps. Three ramps get 78 slots each,
// starting at 20, 98 and 176, and slots 254 and 255 are left over. With null `codes`, ramp i takes
// colour code i.
void dd_shade_ramps(int n, const int *codes)
{
    int k = n < 7 ? n : 7;
    if (k < 1)
        return;
    ddp.ramps = k;
    ddp.ramp_len = 236 / k;
    // Codes that no requested ramp covers stay on ramp 0.
    for (int &r : ddp.code_ramp)
        r = 0;
    // When two requests share a hue, both ramps are laid out but the later one wins the lookup:
    // codes 1 and 9 both end up pointing at ramp 1.
    for (int i = 0; i < k; i++) {
        int code = codes ? codes[i] : i;
        code = code < 0 ? 0 : code > 15 ? 15 : code;
        ddp.ramp[i] = {static_cast<uint32_t>(20 + i * ddp.ramp_len), static_cast<uint32_t>(ddp.ramp_len),
                       DD_HUE[code].code, DD_HUE[code].hue, DD_HUE[code].sat};
        /* every code of the row points at this ramp: c, c + 8 (grey: 0, 7, 8, 15) */
        for (int c = 0; c < 16; c++)
            if (DD_HUE[c].code == DD_HUE[code].code)
                ddp.code_ramp[c] = i;
    }
    // Unused entries repeat ramp 0, so a lookup by any index 0..6 finds a valid ramp.
    for (int i = k; i < 7; i++)
        ddp.ramp[i] = ddp.ramp[0];
}

/* 0 with the lightness of a step, -1 when the pivot would divide by zero. */
int dd_ramp_lightness(int step, int length, double l0, double pivot, double *out)
{
    // Written as a negated test so that a NaN pivot is refused too.
    if (!(pivot > 0.0 && pivot < 1.0) || length < 1)
        return -1;
    // A ramp of one step stays at the starting lightness instead of dividing by zero.
    double t = length > 1 ? static_cast<double>(step) / (length - 1) : 0.0;
    // Lightness runs evenly from l0 to 1 and is then bent so that the pivot lands on 0.5. With l0
    // 0.2, pivot 0.6 and five steps, step 0 gives 0.167, step 2 gives 0.5 and step 4 gives 1.
    double l = l0 + t * (1.0 - l0);
    *out = l <= pivot ? 0.5 * l / pivot : 0.5 + 0.5 * (l - pivot) / (1.0 - pivot);
    return 0;
}

// One channel of the HLS conversion: it rises from m1 to m2 over 0..60 degrees, holds to 180,
// falls back by 240 and stays at m1. The angle is corrected by one turn only, which is enough for
// a hue within 0..360 shifted by 120.
double dd_hls_value(double m1, double m2, double h)
{
    if (h > 360.0)
        h -= 360.0;
    if (h < 0.0)
        h += 360.0;
    if (h < 60.0)
        return m1 + (m2 - m1) * h / 60.0;
    if (h < 180.0)
        return m2;
    if (h < 240.0)
        return m1 + (m2 - m1) * (240.0 - h) / 60.0;
    return m1;
}

static uint8_t dd_byte(double v)
{
    // The fraction is cut off, not rounded: 0.5 becomes 127.
    double b = v * 255.0;
    return static_cast<uint8_t>(b < 0.0 ? 0.0 : b > 255.0 ? 255.0 : b);
}

void dd_hls_to_rgb(double hue, double l, double s, uint8_t rgb[3])
{
    // Hue 240 with l 0.5 and s 1 gives m2 = 1 and m1 = 0; the channels are read at 360, 240 and
    // 120 degrees, which yields 0, 0, 255.
    double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
    double m1 = 2.0 * l - m2;
    if (s == 0.0) {
        rgb[0] = rgb[1] = rgb[2] = dd_byte(l);
        return;
    }
    rgb[0] = dd_byte(dd_hls_value(m1, m2, hue + 120.0));
    rgb[1] = dd_byte(dd_hls_value(m1, m2, hue));
    rgb[2] = dd_byte(dd_hls_value(m1, m2, hue - 120.0));
}

static void dd_step_rgb(const dd_ramp &r, int step, double l0, double pivot, uint8_t rgb[3])
{
    // A pivot that dd_ramp_lightness refuses leaves this 0, and the step comes out black.
    double l = 0.0;
    dd_ramp_lightness(step, static_cast<int>(r.length), l0, pivot, &l);
    dd_hls_to_rgb(r.hue, l, r.sat, rgb);
}

void dd_direct_ramps(double l0, double pivot)
{
    for (int i = 0; i < ddp.ramps; i++)
        for (uint32_t j = 0; j < ddp.ramp[i].length; j++) {
            uint8_t c[3];
            dd_step_rgb(ddp.ramp[i], static_cast<int>(j), l0, pivot, c);
            dd_palette_cmd(static_cast<int>(ddp.ramp[i].first + j), DD_PAL_RGB, c[0], c[1], c[2]);
        }
    dd_flush();
}

int dd_shade_palette(int use_static, int n, const int *codes, double l0, double pivot)
{
    /* a pivot of 0 or 1 would divide by zero in every step's lightness */
    if (n < 1 || !(pivot > 0.0 && pivot < 1.0))
        return -1;
    // Both paths below read the ramp layout, so it must be in place first. `use_static` matters
    // only to the palette path.
    dd_shade_ramps(n, codes);
    if (ddp.mode == 1)
        return dd_build_palette(use_static, ddp.count, l0, pivot);
    dd_direct_ramps(l0, pivot);
    return 0;
}

// Builds the palette as ten static colours, the ramp colours, black filler and the other ten
// static colours, and maps each ramp slot to its entry. The result only becomes pending;
// dd_realize_palette completes the change.
int dd_build_palette(int use_static, int size, double l0, double pivot)
{
    if (size < 1 || !(pivot > 0.0 && pivot < 1.0))
        return -1;
    // The static colours are kept only if all ramps fit beside them. Three ramps need 234 + 20 =
    // 254 entries, so a size of 256 keeps them and 240 drops them.
    if (size < ddp.ramp_len * ddp.ramps + 20)
        use_static = 0;
    int s = use_static ? 20 : 0;
    std::vector<dd_pal_entry> pal;
    for (int i = 0; i < s / 2; i++)
        pal.push_back(DD_STATIC[i]);
    for (int i = 0; i < ddp.ramps; i++)
        for (uint32_t j = 0; j < ddp.ramp[i].length; j++) {
            uint8_t c[3];
            dd_step_rgb(ddp.ramp[i], static_cast<int>(j), l0, pivot, c);
            int slot = static_cast<int>(ddp.ramp[i].first + j), index = -1;
            // A ramp colour equal to a static one reuses that entry. The upper ten are not in
            // `pal` yet, so their final place is computed: k = 19 in a palette of 256 gives 255.
            for (int k = 0; use_static && k < s && index < 0; k++)
                if (DD_STATIC[k].r == c[0] && DD_STATIC[k].g == c[1] && DD_STATIC[k].b == c[2])
                    index = k < s / 2 ? k : size - s + k;
            if (index < 0) {
                if (static_cast<int>(pal.size()) >= size - s / 2)
                    return -1;          /* the ramps do not fit the palette */
                index = static_cast<int>(pal.size());
                pal.push_back({c[0], c[1], c[2], DD_PC_NOCOLLAPSE});
            }
            dd_palette_cmd(slot, DD_PAL_INDEX, index, 0, 0);
        }
    // Filling up to this point puts the upper static colours at the indices already sent for them.
    while (static_cast<int>(pal.size()) < size - s / 2)
        pal.push_back({0, 0, 0, DD_PC_NOCOLLAPSE});
    for (int i = s / 2; i < s; i++)
        pal.push_back(DD_STATIC[i]);
    dd_flush();
    ddp.pending = std::move(pal);
    ddp.has_pending = 1;
    return 0;
}

int dd_palette_pending(const uint8_t **entries)
{
    // `*entries` is left untouched when nothing is pending. Otherwise it points into the pending
    // vector, so it holds only until the palette is next built, realized or released.
    if (!ddp.has_pending)
        return 0;
    *entries = reinterpret_cast<const uint8_t *>(ddp.pending.data());
    return static_cast<int>(ddp.pending.size());
}

int dd_realize_palette()
{
    if (ddp.mode != 1 || !ddp.has_pending)
        return -1;
    ddp.realized = std::move(ddp.pending);
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    ddp.pending.clear();
    ddp.has_pending = 0;
    ddp.has_realized = 1;
    return 0;
}

void dd_release_palette(int flag)
{
    if (!flag)
        return;
    ddp.realized.clear();
    ddp.has_realized = 0;
    ddp.pending.clear();
    ddp.has_pending = 0;
}

/* ---- Shaded images ------------------------------------------------------ */

static int dd_nearest_index(uint32_t e)
{
    // A palette waiting to be realized takes precedence over the current one. If both are empty
    // the result is index 0.
    const std::vector<dd_pal_entry> &p = ddp.has_pending ? ddp.pending : ddp.realized;
    int best = 0;
    long bd = -1;
    for (size_t i = 0; i < p.size(); i++) {
        long dr = p[i].r - static_cast<long>(e & 0xFF), dg = p[i].g - static_cast<long>((e >> 8) & 0xFF);
        long db = p[i].b - static_cast<long>((e >> 16) & 0xFF);
        long d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index among equally near entries.
        if (bd < 0 || d < bd) {
            bd = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Takes a snapshot of the colour table, so it has to run again after the ramps change; the header
// is allocated only once.
int dd_dib_init()
{
    if (!ddp.bmi) {
        ddp.bmi = new dd_bmi();
        ddp.bmi->h.size = 40;
        ddp.bmi->h.planes = 1;
    }
    if (ddp.mode != 1) {
        ddp.bmi->h.bit_count = 24;
        uint32_t e[256];
        for (int i = 0; i < 256; i++)
            e[i] = dd_color_rgb(i);
        for (int i = 0; i < 256; i++) {
            dd_interp &t = ddp.interp[i];
            t.r = static_cast<uint16_t>(e[i] & 0xFF);
            t.g = static_cast<uint16_t>((e[i] >> 8) & 0xFF);
            t.b = static_cast<uint16_t>((e[i] >> 16) & 0xFF);
            // Each entry stores the difference to the next one, signed because a channel may fall:
            // red 200 followed by 180 gives -20. The last entry has no successor and gets
            // differences of 0.
            uint32_t n = i < 255 ? e[i + 1] : e[i];
            t.dr = static_cast<int16_t>(static_cast<int>(n & 0xFF) - t.r);
            t.dg = static_cast<int16_t>(static_cast<int>((n >> 8) & 0xFF) - t.g);
            t.db = static_cast<int16_t>(static_cast<int>((n >> 16) & 0xFF) - t.b);
        }
    } else {
        ddp.bmi->h.bit_count = 8;
        for (int i = 0; i < 256; i++)
            ddp.bmi->colors[i] = static_cast<uint16_t>(dd_nearest_index(dd_color_rgb(i)));
    }
    return 0;
}

// Works from the table of the last dd_dib_init, not from the current colours.
void dd_ramp_rgb(double v, uint8_t out[3]) { dd_ramp_rgb_in(ddp.interp, v, out); }

const dd_interp *dd_ramp_table() { return ddp.interp; }

int dd_dib_draw(const ipt *p, const ipt *size, const uint8_t *pixels)
{
    // Only the 24-bit form is drawn, so dd_dib_init must have run in a mode other than 1.
    if (!ddp.bmi || ddp.bmi->h.bit_count != 24)
        return -1;
    ddp.bmi->h.width = size->x;
    ddp.bmi->h.height = size->y;
    // Queued drawing goes out first; otherwise it would land on top of the image instead of under
    // it.
    dd_flush();
    return plat_blit_bgr24(p->x, p->y, size->x, size->y, pixels);
}

void dd_dib_free()
{
    delete ddp.bmi;
    // The null pointer makes dd_dib_draw refuse until the next dd_dib_init, and makes a second
    // call here harmless.
    ddp.bmi = nullptr;
}
