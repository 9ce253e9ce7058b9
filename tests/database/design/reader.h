/*
** reader.h -- a design-file reader written from the layout table alone:
** the header, then records whose sizes come from their own counts. It
** shares nothing with the product's sizes or structs.
*/
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct rd_rec {
    uint32_t at;                    /* file offset */
    uint32_t size;
    uint8_t  type;
};

/* References are gathered during the parse and judged only afterwards, when every record start is
   known, so one may point forward in the file. */
struct rd_ref {
    uint32_t pos;                   /* file offset of the u32 */
    uint32_t value;
    /* Bit n stands for type n, so types 8 and 12 together give 0x1100. */
    uint32_t types;                 /* allowed target types as a bit mask, ~0 any */
};

/* After a failed parse ok stays false and why holds the reason, while recs and refs keep what was
   read before the bad record. */
struct rd_file {
    bool ok = false;                /* header good, every record whole */
    std::string why;
    uint16_t version = 0;
    std::string name;
    std::vector<rd_rec> recs;
    std::vector<rd_ref> refs;
};

/* Little-endian, so bytes 34 12 give 0x1234. A read past the end gives 0 instead of failing, and
   the 64-bit offset keeps the bounds test from wrapping. */
inline uint32_t rd_u16(const std::vector<uint8_t> &b, uint64_t at)
{
    return at + 2 <= b.size() ? (uint32_t)(b[at] | b[at + 1] << 8) : 0;
}
inline uint32_t rd_u32(const std::vector<uint8_t> &b, uint64_t at)
{
    return at + 4 <= b.size() ? rd_u16(b, at) | rd_u16(b, at + 2) << 16 : 0;
}

/* Size of the record at r by the table; 0 when it cannot be a record. */
inline uint64_t rd_size(const std::vector<uint8_t> &b, uint64_t r)
{
    /* Counts and fields start after the 8-byte header. The bytes at r and r + 1 are read
       unchecked, so the caller must make sure they exist, as rd_parse does with its 12-byte
       minimum. */
    const uint64_t d = r + 8;
    uint64_t s = 0;
    uint8_t t = b[r];
    /* Adds the optional trailer, present when bit 4 of the record's second byte is set: 44 fixed
       bytes, then n entries of 16 or 20 bytes. A fixed part running past the buffer gives 0, which
       refuses the record. */
    auto trailer = [&](uint64_t base) -> uint64_t {
        if (!(b[r + 1] & 4))
            return base;
        uint64_t tr = r + base;
        if (tr + 44 > b.size())
            return 0;
        uint64_t n = rd_u16(b, tr);
        uint64_t e = (b[tr + 27] & 16) ? 20 : 16;
        return base + 44 + n * e;
    };
    /* Products are taken in 64 bits so that two large 16-bit counts cannot wrap to a small size.
       As an example, type 3 with 5 points takes 10 + 24 * 5 = 130 bytes. */
    switch (t) {
    case 1: s = 32; break;
    case 2: s = 56; break;
    case 3: s = 10 + 24 * (uint64_t)rd_u16(b, d); break;
    case 4: s = 12 + 24 * (uint64_t)rd_u16(b, d) * rd_u16(b, d + 2); break;
    case 5: s = 88 + 112 * (uint64_t)rd_u16(b, d) * rd_u16(b, d + 2); break;
    case 6: s = 42; break;
    case 7: s = 96; break;
    case 8: s = trailer(52 + 56 * (uint64_t)rd_u16(b, d)); break;
    case 9: s = 240; break;
    /* The second count sets the size and the first says how many entries are in use, so a first
       count above the second is refused. */
    case 11: s = rd_u16(b, d) > rd_u16(b, d + 2) ? 0 : 16 + 8 * (uint64_t)rd_u16(b, d + 2); break;
    case 12: s = trailer(44 + 8 * ((uint64_t)rd_u16(b, d) + 5 * (uint64_t)rd_u16(b, d + 2))); break;
    case 13: {
        uint64_t ku = rd_u16(b, d), kv = rd_u16(b, d + 2), nu = rd_u16(b, d + 4), nv = rd_u16(b, d + 6);
        s = 68 + 8 * (ku + nu) + 8 * (kv + nv) + 32 * nu * nv;
        break;
    }
    /* An odd length is padded to even: 5 takes 6 bytes, 274 in all. */
    case 14: { uint64_t l = rd_u16(b, d + 158); s = 268 + l + (l & 1); break; }
    case 15: s = 56; break;
    case 16: s = 332; break;
    /* Padded the same way, with a minimum of 288: a length of 279 just reaches it, 278 gives 286
       and is refused. */
    case 17: { uint64_t n = rd_u16(b, d + 88); s = 8 + n + (n & 1); if (s < 288) s = 0; break; }
    case 18: s = rd_u32(b, d); if (s < 12) s = 0; break;
    default: s = 0;
    }
    /* Only type 18, which stores its own size, can get here with an odd value. */
    if (s & 1)
        return 0;
    return s;
}

inline rd_file rd_parse(const std::vector<uint8_t> &b)
{
    rd_file f;
    if (b.size() < 94 || rd_u16(b, 0) != 0xE5E5) {
        f.why = "header";
        return f;
    }
    f.version = (uint16_t)rd_u16(b, 2);
    for (int i = 56; i < 93 && b[i]; i++)
        f.name += (char)b[i];
    if (b[93] != 0) {
        f.why = "name not terminated";
        return f;
    }
    /* Masks of the types a reference may name: C is 8 or 12, S is 5 or 13, G is 11. */
    const uint32_t C = 1u << 8 | 1u << 12, S = 1u << 5 | 1u << 13, G = 1u << 11, ANY = ~0u;
    uint64_t r = 94;
    while (r < b.size()) {
        if (b.size() - r < 12) {
            f.why = "short record";
            return f;
        }
        uint64_t s = rd_size(b, r);
        /* A zero size must stop the loop here, as r would never advance. */
        if (s == 0 || r + s > b.size()) {
            f.why = "bad record at " + std::to_string(r);
            return f;
        }
        uint8_t t = b[r];
        f.recs.push_back({(uint32_t)r, (uint32_t)s, t});
        auto ref = [&](uint64_t pos, uint32_t types) { f.refs.push_back({(uint32_t)pos, rd_u32(b, pos), types}); };
        const uint64_t d = r + 8;
        if (t == 5) ref(d + 76, C);
        if (t == 13) ref(d + 56, C);
        if (t == 8) ref(d + 40, ANY);
        if (t == 12) ref(d + 32, ANY);
        if ((t == 8 || t == 12) && (b[r + 1] & 4)) {
            /* The trailer starts where the base size used in rd_size ends, so the two formulas
               must stay in step. */
            uint64_t tr = t == 8 ? r + 52 + 56 * (uint64_t)rd_u16(b, d)
                                 : r + 44 + 8 * ((uint64_t)rd_u16(b, d) + 5 * (uint64_t)rd_u16(b, d + 2));
            ref(tr + 2, S); ref(tr + 6, S); ref(tr + 10, C); ref(tr + 14, C); ref(tr + 28, G);
        }
        /* Only the entries in use are followed; the spare ones up to the second count are skipped. */
        if (t == 11)
            for (uint32_t i = 0; i < rd_u16(b, d); i++) {
                ref(d + 8 + 8 * i, S);
                ref(d + 12 + 8 * i, C);
            }
        r += s;
    }
    f.ok = true;
    return f;
}

/* Every reference is 0 or the start of a record of an allowed type. */
inline std::string rd_refs_check(const rd_file &f)
{
    for (const rd_ref &x : f.refs) {
        if (x.value == 0)
            continue;
        bool found = false;
        /* Record starts are distinct, so at most one matches and no break is needed. The shift is
           masked to stay defined, and a type of 32 or more fails even under the mask that allows
           any. */
        for (const rd_rec &r : f.recs)
            if (r.at == x.value)
                found = ((x.types >> (r.type & 31)) & 1) && r.type < 32;
        if (!found)
            return "reference at " + std::to_string(x.pos) + " to " + std::to_string(x.value);
    }
    return {};
}
