/*
** plat_bmlib.cpp -- reading the tool bar's picture library.
** The whole file is read and checked at once; the pictures are then served
** from copies, so nothing later reads past what was checked.
*/
#include "platform/plat_bmlib.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Turns a block of bytes into two lookup tables, numbered pictures and numbered strings, and
// answers queries from them. Opening a path only gathers the bytes and hands them to the parser,
// which builds the complete object or returns null. Pixels and text are copied out of the input,
// so the caller's bytes may go once parsing returns. A picture handed out points into the
// library's own storage and is valid until the library is closed.
struct plat_bmlib {
    std::map<uint32_t, std::pair<plat_bitmap, std::vector<uint32_t>>> bitmaps;
    std::map<uint32_t, std::string> strings;
};

namespace {

constexpr uint32_t BMLIB_MAX_SIDE = 256;
constexpr size_t   BMLIB_MAX_FILE = 64u << 20;

uint32_t bm_u16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t bm_u32(const uint8_t *p) { return bm_u16(p) | bm_u16(p + 2) << 16; }

}  // namespace

plat_bmlib *plat_bmlib_parse(const uint8_t *b, size_t n)
{
    if (!b || n < 16 || n > BMLIB_MAX_FILE || std::memcmp(b, "QXBM", 4) != 0 || bm_u16(b + 4) != 1 ||
        bm_u16(b + 10) != 0 || bm_u32(b + 12) != n)
        return nullptr;
    uint64_t nb = bm_u16(b + 6), ns = bm_u16(b + 8);
    // The entries follow a 16-byte header: 12 bytes per bitmap, then 8 per string. With 2 bitmaps
    // and 1 string the data may start at 16 + 24 + 8 = 48.
    uint64_t dir_end = 16 + 12 * nb + 8 * ns;
    if (dir_end > n)
        return nullptr;
    plat_bmlib *lib = new plat_bmlib;
    for (uint64_t i = 0; i < nb; i++) {
        const uint8_t *e = b + 16 + 12 * i;
        uint32_t id = bm_u16(e), w = bm_u16(e + 2), h = bm_u16(e + 4), off = bm_u32(e + 8);
        uint64_t size = (uint64_t)w * h * 4;
        if (id == 0 || w == 0 || h == 0 || w > BMLIB_MAX_SIDE || h > BMLIB_MAX_SIDE || bm_u16(e + 6) != 0 ||
            off < dir_end || off + size > n || lib->bitmaps.count(id)) {
            delete lib;
            return nullptr;
        }
        auto &slot = lib->bitmaps[id];
        slot.second.resize((size_t)w * h);
        for (size_t k = 0; k < slot.second.size(); k++)
            slot.second[k] = bm_u32(b + off + 4 * k) & 0xFFFFFF;
        // The pointer stays good as more entries are added, because a map does not move its
        // elements and this vector is not resized again.
        slot.first = {(int32_t)w, (int32_t)h, slot.second.data()};
    }
    for (uint64_t i = 0; i < ns; i++) {
        const uint8_t *e = b + 16 + 12 * nb + 8 * i;
        uint32_t id = bm_u16(e), len = bm_u16(e + 2), off = bm_u32(e + 4);
        if (id == 0 || len > 255 || off < dir_end || (uint64_t)off + len > n || lib->strings.count(id)) {
            delete lib;
            return nullptr;
        }
        lib->strings[id] = std::string((const char *)b + off, len);
    }
    return lib;
}

plat_bmlib *plat_bmlib_open(const char *path)
{
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f)
        return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t buf[8192];
    size_t k;
    // Reading stops soon after the limit is passed; the parser then refuses the excess length.
    while ((k = fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() <= BMLIB_MAX_FILE)
        bytes.insert(bytes.end(), buf, buf + k);
    bool bad = ferror(f);
    fclose(f);
    return bad ? nullptr : plat_bmlib_parse(bytes.data(), bytes.size());
}

void plat_bmlib_close(plat_bmlib *lib) { delete lib; }

int plat_bmlib_image(const plat_bmlib *lib, uint32_t id, plat_bitmap *out)
{
    if (!lib)
        return -1;
    auto it = lib->bitmaps.find(id);
    if (it == lib->bitmaps.end())
        return -1;
    *out = it->second.first;
    return 0;
}

int plat_bmlib_string(const plat_bmlib *lib, uint32_t id, char *buf, size_t size)
{
    if (!lib || size == 0)
        return -1;
    auto it = lib->strings.find(id);
    if (it == lib->strings.end())
        return -1;
    // Room is kept for the terminator: "Hello" into a 4-byte buffer copies 3 characters and
    // returns 3.
    size_t n = it->second.size() < size - 1 ? it->second.size() : size - 1;
    std::memcpy(buf, it->second.data(), n);
    buf[n] = '\0';
    return (int)n;
}
