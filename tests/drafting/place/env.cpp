/*
 * Gives each placement test a fresh design store and builds the raw style and body bytes that the
 * tests then edit. One StoreEnv serves the whole run, while SetUp clears the store's contents
 * before a test. A body from body_at names style 1, the number plain_style writes, so a test has
 * to append that style before it measures text.
 */
#include "env.h"

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "framework/lvl_filter.h"
#include "store_env.h"

static ::testing::Environment *const place_env = ::testing::AddGlobalTestEnvironment(new StoreEnv(1024, 256));

void Place::SetUp()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    dl_end();
    level_filter_off();
}

std::vector<uint8_t> plain_style(double t)
{
    std::vector<uint8_t> s(DIM_STYLE_SIZE, 0);
    std::strcpy((char *)&s[DS_NAME], "plain");
    std::strcpy((char *)&s[DS_FONT + 24], "no such face");
    put(s, DS_HEIGHT, t);
    put(s, DS_ARROW_LEN, 0.5 * t);
    put(s, DS_ARROW_W, 0.2 * t);
    put(s, DS_TEXT_GAP, 0.25 * t);
    put(s, DS_OUT_LEN, 2 * t);
    put(s, DS_SCALE, 1.0);
    put(s, DS_TOL_SIZE, 1.0);
    put(s, DS_TOL_UP, 0.1);
    put(s, DS_TOL_LO, -0.05);
    put<uint16_t>(s, DS_PREC, 2);
    put<uint16_t>(s, DS_TOL_PREC, 2);
    put<uint32_t>(s, DS_FLAGS, DSF_ARROWS);
    put<int16_t>(s, DS_NUMBER, 1);
    return s;
}

std::vector<uint8_t> body_at(uint16_t kind, vec3 p1, double value)
{
    std::vector<uint8_t> b(DIM_BODY, 0);
    put(b, DIM_DIR, vec3{1, 0, 0});
    put(b, DIM_NORMAL, vec3{0, 0, 1});
    put<uint16_t>(b, DIM_STYLE_NO, 1);
    put(b, DIM_KIND_AT, kind);
    put(b, DIM_VALUE, value);
    put<uint16_t>(b, DIM_LENGTH, 284);
    put<uint16_t>(b, DIM_TEXT_LENGTH, 4);
    put(b, DIM_POINTS + 24, p1);
    return b;
}

bool near(const vec3 &a, const vec3 &b, double tol)
{
    // The tolerance holds for each axis by itself, not for the distance, and a NaN coordinate
    // makes the result false.
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}
