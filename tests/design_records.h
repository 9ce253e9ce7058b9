// What the session tests read back from a run of the program: the live
// records of the open design, the lit pixels one screenshot has and another
// lacks, and the script written for the run.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "png_shot.h"

/* Every live record of the store: offset, type, bytes. */
struct design_rec {
    uint32_t             off;
    uint8_t              type;
    std::vector<uint8_t> bytes;
};
inline std::vector<design_rec> design_records()
{
    std::vector<design_rec> out;
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_rec_size(off);
        if (!size)
            break;
        design_rec r{off, ent_type_at(off), std::vector<uint8_t>(size)};
        ent_get(r.bytes.data(), off, size);
        if (!(r.bytes[1] & ENT_DELETED))
            out.push_back(r);
        off += size;
    }
    return out;
}

/* The three doubles at byte at of a record. */
inline vec3 design_vec(const std::vector<uint8_t> &b, uint32_t at)
{
    double d[3];
    std::memcpy(d, b.data() + at, sizeof d);
    return vec3{d[0], d[1], d[2]};
}

/* Lit pixels of one picture's graphics area that the other leaves dark. */
inline size_t shots_apart(const shot &a, const shot &b)
{
    size_t far = 0;
    for (int y = 60; y < a.h - 2; y++)
        for (int x = 95; x < a.w; x++) {
            size_t i = (size_t)y * a.w + x;
            far += (a.px[i] & 0xFFFFFF) != 0 && (b.px[i] & 0xFFFFFF) == 0;
        }
    return far;
}

/* The script's path, "" when it could not be written. */
inline std::string script_write(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return "";
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
}
