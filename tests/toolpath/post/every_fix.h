// A motion file of every record the sample post turns into G-code, built
// byte by byte from the layout tables (its program: fixtures/every.nc).
#pragma once
#include <cstring>
#include <utility>
#include <vector>

#include "../core/mfile_fix.h"

inline mf_bytes &u16_rec(mf_bytes &f, int code, std::vector<std::pair<int, int>> u16s, int words)
{
    f.b.push_back((uint8_t)code);
    f.b.push_back((uint8_t)words);
    size_t at = f.b.size();
    f.b.insert(f.b.end(), 2 * (size_t)words, 0);
    for (auto &w : u16s) {
        f.b[at + (size_t)w.first] = (uint8_t)w.second;
        f.b[at + (size_t)w.first + 1] = (uint8_t)(w.second >> 8);
    }
    return f;
}
inline void put_f32(mf_bytes &f, size_t rec_at, int off, double v)
{
    float x = (float)v;
    std::memcpy(f.b.data() + rec_at + 2 + (size_t)off, &x, 4);
}

/* Every record the post turns into G-code. */
inline mf_bytes every_record()
{
    mf_bytes f;
    f.raw({210, 7}).raw({'F', 'a', 'c', 'e', ' ', '(', '1', ')', ' ', 'c', 'u', 't', 0, 0});
    f.rec(206, {}, 48);                                  /* the plane: points are already in it */
    size_t t = f.b.size();
    u16_rec(f, 7, {{16, 3 << 8 | 1}}, 9);
    put_f32(f, t, 4, 5.0);                             /* radius */
    u16_rec(f, 201, {{14, 1200}, {32, 4}}, 18);
    f.rec(204, {300}).rec(205, {100});
    f.rec(0, {0, 0, 10}).rec(11, {0, 0, -1}).rec(41, {10, 0, -1}).rec(1, {10, 10, -1});
    f.rec(3, {5, 10, -1, 0, 0, 1, 0, 10, -1, 5});            /* half turn, counter-clockwise in XY */
    f.rec(2, {0, 5, -1, 0, 0, -1, 0, 0, -3, 5});            /* clockwise about -Z: a helix down */
    f.rec(12, {0, 0, -8, 0, 1, 0, 0, 0, -13, 5});           /* in ZX: quarter turn about +Y */
    f.rec(40, {0, 0, 10});
    size_t c = f.b.size();
    u16_rec(f, 81, {{0, 1}}, 17);
    put_f32(f, c, 2, 2.0);
    put_f32(f, c, 6, 50.0);
    put_f32(f, c, 26, 5.0);
    put_f32(f, c, 30, 1.0);
    f.rec(82, {20, 20, 0, 6}).rec(82, {30, 20, 0, 6}).rec(80, {});
    size_t c2 = f.b.size();
    u16_rec(f, 81, {{0, 2}}, 17);
    put_f32(f, c2, 2, 0.5);
    put_f32(f, c2, 14, 1.0);                           /* peck depth */
    put_f32(f, c2, 6, 40.0);
    put_f32(f, c2, 30, 2.0);
    f.rec(82, {40, 20, 1, 3}).rec(80, {});
    u16_rec(f, 201, {{14, (uint16_t)-800}, {32, 0}}, 18);
    f.rec(220, {}).rec(222, {}).rec(203, {}).rec(6, {}).rec(211, {}, 2);
    f.rec(0, {0, 0, 25}).raw({255}).rec(1, {9, 9, 9});
    return f;
}
