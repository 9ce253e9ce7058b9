// A reader of the tool-motion file written from its layout table alone: the
// 94-byte header (magic 59111, version 302), the 192-byte block record (code
// 221, 95 words, zeros), then records of a code byte, a words byte and
// 2 x words payload bytes. Shared by the tests that check written files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct motion_rec {
    uint8_t            code;
    std::vector<float> f;      /* the payload as f32 */
    std::vector<uint8_t> raw;
};

/* The file by its layout table: 94-byte header, the 192-byte block record,
   then code, words and 2 x words payload bytes each. */
inline bool read_motion(const std::string &path, std::vector<motion_rec> *out, std::string *why)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        *why = "cannot open";
        return false;
    }
    std::vector<uint8_t> b;
    int ch;
    while ((ch = fgetc(f)) != EOF)
        b.push_back(static_cast<uint8_t>(ch));
    fclose(f);
    if (b.size() < 286 || (b[0] | b[1] << 8) != 59111 || (b[2] | b[3] << 8) != 302) {
        *why = "bad header";
        return false;
    }
    if (b[94] != 221 || b[95] != 95) {
        *why = "no block record";
        return false;
    }
    for (size_t i = 96; i < 286; i++)
        if (b[i] != 0) {
            *why = "block record not zero";
            return false;
        }
    size_t at = 286;
    while (at < b.size()) {
        if (at + 2 > b.size() || at + 2 + 2u * b[at + 1] > b.size()) {
            *why = "record runs past the end";
            return false;
        }
        motion_rec r;
        r.code = b[at];
        r.raw.assign(b.begin() + static_cast<long>(at) + 2, b.begin() + static_cast<long>(at) + 2 + 2 * b[at + 1]);
        for (size_t k = 0; k + 4 <= r.raw.size(); k += 4) {
            float v;
            std::memcpy(&v, &r.raw[k], 4);
            r.f.push_back(v);
        }
        out->push_back(r);
        at += 2 + 2u * b[at + 1];
    }
    return true;
}

