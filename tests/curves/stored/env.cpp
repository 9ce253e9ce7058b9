/*
** env.cpp -- the design database opened once with small stores, and the
** recording stand-ins.
*/
#include "env.h"
#include "store_env.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "curves/curve.h"
#include "display/draw.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/lvl_filter.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "platform/plat.h"

std::vector<std::string> call_log;

int log_count(const std::string &entry)
{
    int n = 0;
    for (const std::string &s : call_log)
        n += s == entry;
    return n;
}

/* Stores of 4096 KB of entity bytes and 1024 KB of display records. */
static ::testing::Environment *const design_env = ::testing::AddGlobalTestEnvironment(new StoreEnv(4096, 1024));

void fresh_design()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    dl_end();
    level_filter_off();
    call_log.clear();
}

std::vector<uint8_t> store_bytes(uint32_t offset, uint32_t length)
{
    std::vector<uint8_t> b(length);
    ent_get(b.data(), offset, length);
    return b;
}

/* ---- messages: recorded, never shown ---- */

#include "../msg_log.h"

const char *msg_get(int n)
{
    static char text[5][32];
    static int slot;
    slot = (slot + 1) % 5;
    std::snprintf(text[slot], sizeof text[slot], "#%d", n);
    return text[slot];
}

/* ---- status panel: colour 7, level 3 ---- */

int stat_get_color() { return 7; }
int stat_get_level() { return 3; }

/* ---- display builders and drawing ---- */

/* One segment under the entity's head record, as a builder makes it. */
static void env_one_record(uint32_t offset, uint32_t first)
{
    ent_header h;
    ent_header_get(&h, offset);
    dl_begin(h.type, 0, h.level, h.colour, offset, first);
    vec3 a{0, 0, 0}, b{1, 1, 0};
    dl_add_point(&a, 0);
    dl_add_point(&b, 0);
    dl_end();
}

uint32_t dl_build_nurbs(uint32_t offset, int, uint32_t first)
{
    call_log.push_back("build 12");
    /* as the real builder: nothing below order 2 or with n below the order */
    uint16_t kn[2];
    ent_get(kn, offset + 8, 4);
    if (kn[0] >= 2 && kn[1] >= kn[0])
        env_one_record(offset, first);
    return offset + ent_size_at(offset, 0xFFFFFFFFu);
}

uint32_t dl_build_surface(uint32_t offset, int, uint32_t first)
{
    call_log.push_back("build 13");
    env_one_record(offset, first);
    return offset + ent_size_at(offset, 0xFFFFFFFFu);
}

/* the spline builder opens a curve object on the record */
int curve_load_at(curve_obj *, uint32_t)
{
    call_log.push_back("build 8");
    return -1;
}

/* The writers' drawing calls are wrapped at link time (tests/tests.cmake), so
** they are logged instead of drawn and the real drawing code stays linked. */
void     dbl_draw_entity(int32_t handle) asm("__wrap__Z11draw_entityi");
int      dbl_draw_vector_cb(draw_seg *) asm("__wrap__Z14draw_vector_cbP8draw_seg");
uint32_t dbl_dl_traverse(view_rec *, uint32_t source, uint32_t, draw_cb cb)
    asm("__wrap__Z11dl_traverseP8view_recjjPFiP8draw_segE");

void dbl_draw_entity(int32_t handle) { call_log.push_back("draw " + std::to_string(handle)); }

int dbl_draw_vector_cb(draw_seg *) { return 1; }

uint32_t dbl_dl_traverse(view_rec *, uint32_t source, uint32_t, draw_cb cb)
{
    /* bit 0 of the selection set is set by the tests before a store */
    uint32_t marked = sel_set.bits && (sel_set.bits[0] & 1u);
    call_log.push_back("traverse " + std::to_string(source) +
                       (cb == dbl_draw_vector_cb ? " cb" : " ?") +
                       " sel=" + std::to_string(marked));
    return 0;
}
