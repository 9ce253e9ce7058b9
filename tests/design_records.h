// What the session tests read back from a run of the program: the live
// records of the open design and the script written for the run; the
// comparison of screenshots is the drafting tests' one.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "drafting/program_shots.h"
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

/* Every screenshot a script named was written (the run's output beside a
** missing one). */
inline void expect_shots_written(const std::vector<std::string> &shots, const std::string &log)
{
    for (const std::string &p : shots) {
        struct stat st;
        EXPECT_EQ(stat(p.c_str(), &st), 0) << p << "\n" << log;
    }
}
