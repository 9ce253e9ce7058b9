/*
 * Puts the one global store back to an empty design, then lets tests read and write it as
 * little-endian bytes or through whole entities. The raw builders fill a byte vector that put_raw
 * appends, and the offset it returns is what size and build calls take. Entities that go through
 * the creators are known by a display handle instead.
 */
#include "fixture.h"
#include "store_env.h"

#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/lvl_filter.h"
#include "framework/mem.h"
#include "platform/plat.h"

/* Stores of 4096 KB of entity bytes and 1024 KB of display records. */
static ::testing::Environment *const db_env = ::testing::AddGlobalTestEnvironment(new StoreEnv(4096, 1024));

void fresh_design()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    // Both sets hold bits by display record index, so bits left from an earlier test would apply
    // to new records that reuse index 0 and up.
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    dl_end();
    level_filter_off();
    dbl_reset();
}

std::vector<uint8_t> store_bytes(uint32_t offset, uint32_t length)
{
    std::vector<uint8_t> b(length);
    ent_get(b.data(), offset, length);
    return b;
}

uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
// The bytes are widened to unsigned first; as an int, a top byte of 128 or more shifted by 24
// would reach the sign bit.
uint32_t le32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

double le64f(const uint8_t *p)
{
    uint64_t u = 0;
    for (int i = 7; i >= 0; i--)
        u = u << 8 | p[i];
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

float le32f(const uint8_t *p)
{
    uint32_t u = le32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

uint32_t put_raw(const std::vector<uint8_t> &bytes)
{
    uint32_t off = db_end();
    ent_put(off, bytes.data(), (uint32_t)bytes.size());
    db_set_end_raw(off + (uint32_t)bytes.size());
    return off;
}

std::vector<uint8_t> raw_header(uint8_t type, uint8_t flags, uint8_t level, uint8_t colour,
                                uint32_t link)
{
    std::vector<uint8_t> b = {type, flags, level, colour};
    raw_u32(b, link);
    return b;
}

void raw_u16(std::vector<uint8_t> &b, uint16_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

void raw_u32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back((uint8_t)(v >> (8 * i)));
}

void raw_f64(std::vector<uint8_t> &b, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; i++)
        b.push_back((uint8_t)(u >> (8 * i)));
}

int32_t make_spline(uint32_t n, uint8_t level)
{
    // The list type is a setting that outlasts the call, so it is put back below.
    ent_ptlist_set_type(ENT_SPLINE);
    ent_ptlist_begin(3, level);
    for (uint32_t i = 0; i < n; i++) {
        vec3 p = {(double)i, 0, 0}, t = {1, (double)i, 0};
        ent_ptlist_add(&p, &t, 1.0);
    }
    int32_t h = ent_ptlist_end();
    ent_ptlist_set_type(ENT_POINT_LIST);
    return h;
}

void free_entity(int32_t h)
{
    ent_index_drop_handle(h);
    uint32_t end = dl_entity_end(h);
    for (uint32_t i = (uint32_t)h; i < end; i++)
        dl_free_rec(i);
    dl_free_end(h, end);
}

std::vector<seg3f> entity_segments(int32_t handle)
{
    std::vector<seg3f> out;
    uint32_t end = dl_entity_end(handle);
    for (uint32_t i = (uint32_t)handle; i < end; i++) {
        const disp_rec *r = dl_rec(i);
        if (r->flags & DL_SEG_A) {
            seg3f s;
            std::memcpy(s.a, r->a, 12);
            std::memcpy(s.b, r->b, 12);
            out.push_back(s);
        }
        // Three points make a head with both bits set and a continuation with none, which gives A
        // to B, then B to the continuation's A. The bound keeps the last record from joining to
        // the next entity.
        if ((r->flags & DL_SEG_B) && i + 1 < end) {
            seg3f s;
            std::memcpy(s.a, r->b, 12);
            std::memcpy(s.b, dl_rec(i + 1)->a, 12);
            out.push_back(s);
        }
    }
    return out;
}
