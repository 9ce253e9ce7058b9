/*
 * Registers the store environment with googletest before main runs, and supplies an empty design
 * plus hand-built style and dimension records. A test starts from fresh_design, builds its bytes
 * with style_block, row_style or dim_body, patches single fields by offset, and can read stored
 * bytes back through store_bytes. random_frame and map carry flat test coordinates into a turned
 * plane in space.
 */
#include "env.h"

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "framework/lvl_filter.h"
#include "store_env.h"

// googletest takes ownership of the environment, so nothing here deletes it. Registration has to
// happen before RUN_ALL_TESTS.
static ::testing::Environment *const dim_env = ::testing::AddGlobalTestEnvironment(new StoreEnv(1024, 256));

void fresh_design()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    dl_end();
    level_filter_off();
}

std::vector<uint8_t> style_block(int number, const char *name)
{
    std::vector<uint8_t> s(DIM_STYLE_SIZE, 0);
    std::strncpy((char *)&s[DS_NAME], name, 31);
    std::memcpy(&s[DS_SHORT], "SHORT", 6);
    // Offsets 40 to 160 receive 1.25 to 5.0 in steps of 0.25, so no two of these doubles match.
    // Later writes win where they overlap.
    for (uint32_t at = 40; at <= 160; at += 8)
        put(s, at, 0.25 * (at / 8));
    put(s, DS_SCALE, 1.0);
    put<uint32_t>(s, DS_FONT, 20);
    std::memcpy(&s[DS_FONT + 24], "simplex", 8);
    put<uint32_t>(s, DS_FONT_KIND, 2);
    put<uint32_t>(s, DS_FLAGS, DSF_ARROWS);
    for (uint32_t at = 252; at < 280; at += 2)
        put<uint16_t>(s, at, (uint16_t)(at % 7));
    put<int16_t>(s, DS_NUMBER, (int16_t)number);
    return s;
}

std::vector<uint8_t> dim_body(uint16_t kind)
{
    std::vector<uint8_t> b(DIM_BODY, 0);
    put(b, DIM_DIR, 1.0);
    put(b, DIM_NORMAL + 16, 1.0);
    put<uint16_t>(b, DIM_STYLE_NO, 1);
    put(b, DIM_KIND_AT, kind);
    // 284 is the 280-byte body plus the 4 text bytes: "<>" and two zeros.
    put<uint16_t>(b, DIM_LENGTH, 284);
    put<uint16_t>(b, DIM_TEXT_LENGTH, 4);
    return b;
}

std::vector<uint8_t> store_bytes(uint32_t offset, uint32_t length)
{
    std::vector<uint8_t> b(length);
    ent_get(b.data(), offset, length);
    return b;
}

/* The style of the rows, at size S: with no font loaded the text "XX" is
** 2 S wide and S high. */
std::vector<uint8_t> row_style(double S, uint32_t flags, uint16_t t)
{
    std::vector<uint8_t> s = style_block(1);
    std::strcpy((char *)&s[DS_FONT + 24], "no such face");
    put(s, DS_HEIGHT, S);
    put(s, DS_ARROW_LEN, 0.5 * S);
    put(s, DS_TEXT_GAP, 0.25 * S);
    put(s, DS_OUT_LEN, 1.0 * S);
    put(s, DS_TEXT_OFF, 0.5 * S);
    put(s, DS_EXT_GAP, 0.1 * S);
    put(s, DS_SCALE, 1.0);
    put<uint16_t>(s, DS_SPACE_MODE, 0);
    put<uint16_t>(s, DS_TOL_MODE, 0);
    put(s, DS_FLAGS, flags);
    put(s, DS_TEXT_POS, t);
    return s;
}

/* A random rotation as three orthonormal columns. */
void random_frame(std::mt19937 &rng, vec3 ax[3])
{
    std::normal_distribution<double> n;
    for (;;) {
        vec3 x{n(rng), n(rng), n(rng)}, y{n(rng), n(rng), n(rng)};
        v3_unit(&x);
        double d = v3_dot(&x, &y);
        y = {y.x - d * x.x, y.y - d * x.y, y.z - d * x.z};
        // A y nearly parallel to x leaves a short remainder whose rounding error would grow when
        // normalised, so both vectors are drawn again.
        if (v3_len(&y) < 0.1)
            continue;
        v3_unit(&y);
        ax[0] = x, ax[1] = y;
        v3_cross(&ax[2], &x, &y);
        return;
    }
}

// With a zero t this turns a direction instead of placing a point.
vec3 map(const vec3 ax[3], const vec3 &t, double x, double y, double z)
{
    return {t.x + x * ax[0].x + y * ax[1].x + z * ax[2].x, t.y + x * ax[0].y + y * ax[1].y + z * ax[2].y,
            t.z + x * ax[0].z + y * ax[1].z + z * ax[2].z};
}

