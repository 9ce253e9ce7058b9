/*
** mread.h -- a second reader of motion files, written from the layout
** tables alone: header, then records of code, word count and payload.
*/
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

/* Turns a motion file into a 94-byte header and a list of records, using the standard library
   alone, so tests can check written bytes without the program's own reader. mr_read loads the
   whole file and steps from record to record by word count. Payloads stay raw until mr_f32, mr_f64
   or mr_u16 picks a value by byte offset. */
struct mr_rec {
    int                  code;
    int                  words;
    std::vector<uint8_t> data;
};
struct mr_file {
    std::vector<uint8_t> header;
    std::vector<mr_rec>  recs;
    /* Stays false for a missing or short file and for a cut record; records read before the cut
       remain in recs. */
    bool                 ok = false;
};

inline std::vector<uint8_t> mr_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline mr_file mr_read(const std::string &path)
{
    mr_file m;
    std::vector<uint8_t> b = mr_bytes(path);
    if (b.size() < 94)
        return m;
    m.header.assign(b.begin(), b.begin() + 94);
    size_t i = 94;
    while (i < b.size()) {
        /* Code 255 has no count byte, so it must be tested before the two-byte check; whatever
           follows it is ignored. */
        if (b[i] == 255)
            break;
        if (i + 2 > b.size())
            return m;
        mr_rec r{b[i], b[i + 1], {}};
        /* A word is two bytes: 12 words make a 24-byte payload. */
        size_t n = 2u * r.words;
        if (i + 2 + n > b.size())
            return m;
        r.data.assign(b.begin() + (long)i + 2, b.begin() + (long)(i + 2 + n));
        m.recs.push_back(r);
        i += 2 + n;
    }
    m.ok = true;
    return m;
}

/* The caller must make sure that off + 4 lies within d; memcpy allows an unaligned offset. */
inline float mr_f32(const std::vector<uint8_t> &d, size_t off)
{
    float f;
    std::memcpy(&f, d.data() + off, 4);
    return f;
}
inline double mr_f64(const std::vector<uint8_t> &d, size_t off)
{
    double f;
    std::memcpy(&f, d.data() + off, 8);
    return f;
}
inline uint16_t mr_u16(const std::vector<uint8_t> &d, size_t off) { return (uint16_t)(d[off] | d[off + 1] << 8); }

/* How many records of the code the file holds. */
inline int mr_count(const mr_file &m, int code)
{
    int n = 0;
    for (const mr_rec &r : m.recs)
        n += r.code == code;
    return n;
}
