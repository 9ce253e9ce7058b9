/*
** clip.h -- the graphics area as a packed DIB (header, colour table, bottom-up
** rows), the clipboard copies built on it, and the clipboard itself: the
** selection of our own X connection where there is a display, else a file.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)
struct dib_header {
    uint32_t size;             /* 40 */
    int32_t  width;
    int32_t  height;           /* positive: rows bottom-up */
    uint16_t planes;           /* 1 */
    uint16_t bit_count;
    uint32_t compression;      /* 0: plain RGB */
    uint32_t size_image;
    int32_t  x_ppm, y_ppm;
    uint32_t clr_used, clr_important;
};
struct bmp_file_header {
    uint16_t type;             /* "BM" */
    uint32_t size;
    uint16_t reserved1, reserved2;
    uint32_t off_bits;
};
#pragma pack(pop)
static_assert(sizeof(dib_header) == 40 && sizeof(bmp_file_header) == 14);

/* The graphics area's pixels (0x00RRGGBB, row after row from the top). */
struct clip_ddb {
    int32_t               width, height;
    std::vector<uint32_t> px;
};

int clip_ddb_make(clip_ddb *out);                        /* 0 / -1 */
/* A packed DIB of the bitmap in bit_count (1, 4, 8, 16, 24, 32); a palette
** of 0x00RRGGBB for 1 to 8 bits (null: a gray ramp), each pixel taking its
** nearest entry. 0 / -1. */
int dib_from_ddb(const clip_ddb *b, int bit_count, const uint32_t *palette, int entries,
                 std::vector<uint8_t> *out);
/* The graphics area at the display's depth (32 bits). 0 / -1. */
int clip_dib_make(std::vector<uint8_t> *out);

/* Reading a packed DIB (header size 40, or 12 for an old-style core header). */
int dib_bit_count(const uint8_t *dib);
int dib_palette_entries(const uint8_t *dib);
int dib_palette_size(const uint8_t *dib);                /* bytes */
int dib_width(const uint8_t *dib);
int dib_height(const uint8_t *dib);
size_t dib_row_bytes(const uint8_t *dib);
uint8_t *dib_bits(uint8_t *dib);
/* The pixel at x, y (y from the top) as 0x00RRGGBB. */
uint32_t dib_pixel(const uint8_t *dib, int x, int y);
/* A BMP file: the 14-byte file header and the packed DIB. */
std::vector<uint8_t> dib_to_bmp(const std::vector<uint8_t> &dib);

/* The clipboard. Formats by their MIME names; each copy replaces all that
** was offered before. 0 offered, -1 nothing changed. */
struct clip_item {
    std::string          type;
    std::vector<uint8_t> data;
};
int  clip_put(std::vector<clip_item> items);
/* The X side: 0 owning the selection, -1 no display or it failed. */
int  clip_x11_offer(std::vector<clip_item> *items);
void clip_x11_close();
/* How many payload bytes go in one property before the incremental
** transfer takes over. */
constexpr size_t CLIP_X11_CHUNK = 256 * 1024;
