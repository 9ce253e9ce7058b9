/*
** mfile_fix.h -- motion files built byte by byte from the layout tables,
** independent of the writer.
*/
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

struct mf_bytes {
    std::vector<uint8_t> b;

    /* Header of the given magic and version, its part name, and the block
    ** record unless told not to. */
    explicit mf_bytes(uint16_t magic = 59111, uint16_t version = 302, bool block = true)
    {
        b.assign(94, 0);
        b[0] = (uint8_t)magic;
        b[1] = (uint8_t)(magic >> 8);
        b[2] = (uint8_t)version;
        b[3] = (uint8_t)(version >> 8);
        std::memcpy(b.data() + 56, "FIXTURE", 7);
        if (block) {
            b.push_back(221);
            b.push_back(95);
            b.insert(b.end(), 190, 0);
        }
    }
    mf_bytes &rec(int code, std::initializer_list<double> f32s, int extra_words = 0)
    {
        size_t words = f32s.size() * 2 + (size_t)extra_words;
        b.push_back((uint8_t)code);
        b.push_back((uint8_t)words);
        for (double x : f32s) {
            float f = (float)x;
            uint8_t q[4];
            std::memcpy(q, &f, 4);
            b.insert(b.end(), q, q + 4);
        }
        b.insert(b.end(), 2 * (size_t)extra_words, 0);
        return *this;
    }
    mf_bytes &raw(std::initializer_list<uint8_t> bytes)
    {
        b.insert(b.end(), bytes);
        return *this;
    }
    /* The records after the header and block. */
    std::vector<uint8_t> body() const
    {
        size_t skip = b.size() > 94 && b[94] == 221 ? 94 + 192 : 94;
        return std::vector<uint8_t>(b.begin() + (long)skip, b.end());
    }
    void save(const std::string &path) const
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
};
