/*
** tool_info.cpp -- the fixed group of records that opens every operation's
** motion file: comments, plane, tool, codes and spindle (201), wire data (4),
** rotary axis (207) and feeds (204, 205).
**
** Invariants:
** 1. Every value is checked before the first record is written: an integer
**    that does not fit its word, or two rotary axes, writes nothing at all.
** 2. Integers are stored as they are, never wrapped: the post-processor
**    must not read a different spindle speed or code than the form shows.
*/
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/units.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mat.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"

// Turns the current cut parameters, the axis mode and a tool record into fixed-offset binary
// payloads and hands them to the motion file. tool_info_write and tool_info_write_plane emit the
// full opening sequence, while tool_info_build emits just the 201, 4 and 207 group. Both routes
// first run tool_info_check, which also fills the 201 payload, so a refusal comes before any
// output. Two further functions go the other way and update the shared parameter texts, from a
// motion record or from a required clearance.
static void put_u16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }
static void put_f32(uint8_t *p, double v)
{
    // Narrow by value first: copying four bytes of the double itself would store a meaningless
    // number.
    float f = static_cast<float>(v);
    std::memcpy(p, &f, 4);
}
static void put_f64(uint8_t *p, double v) { std::memcpy(p, &v, 8); }

/* A code text as a 16-bit word; -1 when it holds more than a word. */
static int code_word(const char *text, uint16_t *out)
{
    // strtol stops at the first non-digit, so "12x" gives 12, and text without digits gives 0.
    // Huge numbers saturate and so still fail the range test.
    long v = std::strtol(text, nullptr, 10);
    if (v < 0 || v > 65535) {
        msg_error(0, 1370, text);
        return -1;
    }
    *out = static_cast<uint16_t>(v);
    return 0;
}

// On -1 the buffer may already be partly filled, so callers must discard it. Bytes 18 to 27 have
// no value assigned and stay zero.
int tool_info_201(const tool_rec *t, uint8_t out[TINFO_201])
{
    std::memset(out, 0, TINFO_201);
    int kind = t->kind;
    // The position here fixes the byte offset, two per entry: the fifth text lands at 8. Note that
    // code3, or the wire code, precedes code2.
    const char *texts[7] = {cut_params.code_a, cut_params.code_b, cut_params.code_c, cut_params.code1,
                            kind == TLIB_WIRE_EDM ? cut_params.wire_code : cut_params.code3,
                            cut_params.code2,
                            kind == TLIB_LATHE || kind == TLIB_LATHE_DRILL ? cut_params.lathe_code : ""};
    for (int i = 0; i < 7; i++) {
        uint16_t w;
        if (code_word(texts[i], &w) != 0)
            return -1;
        put_u16(out + 2 * i, w);
    }
    long spindle = tool_spindle(kind);
    if (spindle < -32767 || spindle > 32767) {
        msg_error(0, 1371, spindle);
        return -1;
    }
    // The range test above makes this cast lossless; the sign is kept.
    int16_t s = static_cast<int16_t>(spindle);
    std::memcpy(out + 14, &s, 2);
    put_u16(out + 16, static_cast<uint16_t>(cut_params.selector & 3));
    put_f32(out + 28, cut_text_value(cut_params.clearance));
    unsigned flags = nc_tool_option() ? 1u : 0u;
    if (kind == TLIB_LATHE && cut_params.css > 0)
        flags |= 2u;
    if (units_is_metric())
        flags |= 4u;
    // The material number occupies bits 6 to 15, above the option bits. Material 5 in metric
    // units, with no other option, gives 320 + 4 = 324.
    flags |= (static_cast<unsigned>(mat_num()) & 1023u) << 6;
    put_u16(out + 32, static_cast<uint16_t>(flags));
    uint16_t d;
    if (code_word(cut_params.code_d, &d) != 0)
        return -1;
    put_u16(out + 34, d);
    return 0;
}

void tool_info_4(uint8_t out[TINFO_4])
{
    std::memset(out, 0, TINFO_4);
    for (int i = 0; i < 4; i++)
        put_f32(out + 4 * i, cut_text_value(cut_params.wire[i]));
    put_f32(out + 16, cut_params.wire_choice);
}

// Returns 0 with a zeroed buffer when no rotary record is due. Otherwise the type sits at byte 2
// and six doubles, point then direction, run from byte 4 to the end at 52.
int tool_info_207(uint8_t out[TINFO_207])
{
    std::memset(out, 0, TINFO_207);
    int kind, rotary;
    nc_axis_mode_get(&kind, &rotary);
    if (kind == 0 || rotary == 0)
        return 0;
    vec3 p, d;
    uint16_t type;
    // Mode 1 reads axis pair 0 and is stored as type 5; other modes read pair 1 and keep their own
    // number.
    if (rotary == 1) {
        nc_axis_pair_get(0, &p, &d);
        type = 5;
    } else {
        nc_axis_pair_get(1, &p, &d);
        type = static_cast<uint16_t>(rotary);
    }
    put_u16(out + 2, type);
    const double v[6] = {p.x, p.y, p.z, d.x, d.y, d.z};
    for (int i = 0; i < 6; i++)
        put_f64(out + 4 + 8 * i, v[i]);
    return 1;
}

/* The checks of every value the group stores, before anything is written. */
static int tool_info_check(const tool_rec *t, uint8_t rec201[TINFO_201])
{
    int kind, rotary;
    nc_axis_mode_get(&kind, &rotary);
    if (rotary == 2) {
        msg_error(0, 1291);
        return -1;
    }
    return tool_info_201(t, rec201);
}

// Has no failure path, so it must follow a successful tool_info_check.
static void tool_info_put(const tool_rec *t, const uint8_t rec201[TINFO_201])
{
    mfile_put_rec(MREC_TOOL_INFO, rec201, TINFO_201);
    if (t->kind == TLIB_WIRE_EDM) {
        uint8_t r4[TINFO_4];
        tool_info_4(r4);
        mfile_put_rec(MREC_TOOL_VALUES, r4, TINFO_4);
    }
    uint8_t r207[TINFO_207];
    if (tool_info_207(r207))
        mfile_put_rec(MREC_MA_SETUP, r207, TINFO_207);
}

int tool_info_build(const tool_rec *t)
{
    uint8_t r201[TINFO_201];
    if (tool_info_check(t, r201) != 0)
        return -1;
    tool_info_put(t, r201);
    return 0;
}

int tool_info_write_plane(const tool_rec *t, const view_rec *plane)
{
    uint8_t r201[TINFO_201];
    if (tool_info_check(t, r201) != 0)
        return -1;
    mfile_put_texts();
    mfile_set_plane(plane, t->kind == TLIB_LATHE_DRILL ? 0 : 2);
    // With prog_point 0 a corner radius of 3 sets depth 3; any other prog_point sets 0.
    mfile_depth_set(t->prog_point != 0 ? 0.0 : t->corner_radius);
    mfile_put_tool(t);
    tool_info_put(t, r201);
    uint8_t f[4];
    put_f32(f, cut_text_value(cut_params.feed));
    mfile_put_rec(MREC_FEED_VALUE, f, 4);
    put_f32(f, cut_text_value(cut_params.plunge));
    mfile_put_rec(MREC_PLUNGE_VALUE, f, 4);
    return 0;
}

int tool_info_write(const tool_rec *t) { return tool_info_write_plane(t, mfile_tool_plane()); }

int tool_from_motion_rec(const uint8_t *payload, int nbytes)
{
    if (mfile_tool_from_rec(payload, nbytes, &tool_cur) != 0)
        return -1;
    float d[4];
    std::memcpy(d, payload, 16);
    // The fourth float is stored relative to the first: 5 and 2 give "3.00000", written to both
    // the general and the lathe text.
    double rel = static_cast<double>(d[3]) - static_cast<double>(d[0]);
    std::snprintf(cut_params.dim4, sizeof cut_params.dim4, "%-.5f", rel);
    std::snprintf(cut_params.lathe_text[6], sizeof cut_params.lathe_text[6], "%-.5f", rel);
    return 0;
}

// Only ever raises the clearance. The sum starts from the field's default, not the current text,
// so repeated calls do not accumulate: default 2 and d 3.5 turn 4 into "5.5" but leave 6 alone.
void clearance_raise(double d)
{
    double base = 0.0;
    fld_default_value(647, &base);
    double want = base + d;
    if (cut_text_value(cut_params.clearance) < want)
        std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "%-.1f", want);
}
