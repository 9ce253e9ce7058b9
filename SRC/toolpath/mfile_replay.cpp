/*
** mfile_replay.cpp -- drawing a stored motion file again, the range of
** heights it visits, and joining motion files. Every record is consumed by
** its stored word count through the shared record walk, so a record of an
** unexpected length (another writer, the path editor, a damaged file) can
** never shift the rest of the file.
*/
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "database/dsn.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "kernel/vec.h"
#include "platform/plat.h"
#include "toolpath/mfile.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/toolinfo.h"

uint32_t mfile_tool_guard;

static double zr_max = -DBL_MAX, zr_min = DBL_MAX;

void mfile_zrange_reset()
{
    zr_max = -DBL_MAX;
    zr_min = DBL_MAX;
}

void mfile_zrange_add(double z)
{
    if (z > zr_max)
        zr_max = z;
    if (z < zr_min)
        zr_min = z;
}

double mfile_zrange_max() { return zr_max; }
double mfile_zrange_min() { return zr_min; }

static float rp_f32(const uint8_t *d, int off)
{
    float f;
    std::memcpy(&f, d + off, 4);
    return f;
}

static vec3 rp_v3(const uint8_t *d, int off)
{
    return {rp_f32(d, off), rp_f32(d, off + 4), rp_f32(d, off + 8)};
}



static vec3 rp_minus(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static double rp_dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

/* The arc of a record from the position it starts at: counter-clockwise
** about the stored normal for 3 and 13, clockwise for 2 and 12; an end off
** the plane rises along the normal. */
void mfile_arc_of(uint8_t code, const uint8_t *d, const vec3 *from, arc_rec *arc, vec3 *end, double *rise)
{
    arc->c = rp_v3(d, 0);
    arc->n = rp_v3(d, 12);
    *end = rp_v3(d, 24);
    arc->r = rp_f32(d, 36);
    if (!v3_unit(&arc->n))
        arc->n = {0, 0, 1};
    vec3 s = rp_minus(*from, arc->c), e = rp_minus(*end, arc->c);
    double hs = rp_dot(s, arc->n), he = rp_dot(e, arc->n);
    *rise = he - hs;
    v3_add_scaled(&s, &s, &arc->n, -hs);
    v3_add_scaled(&e, &e, &arc->n, -he);
    if (!v3_unit(&s) && !v3_arbitrary_axis(&s, &arc->n))
        s = {1, 0, 0};
    arc->s = s;
    vec3 v;
    v3_cross(&v, &arc->n, &arc->s);
    double a = std::atan2(rp_dot(e, v), rp_dot(e, s));
    if (a < 0)
        a += 2 * M_PI;
    bool ccw = code == MREC_ARC_CCW || code == MREC_ARC_CCW_PLUNGE;
    if (ccw)
        arc->sweep = a < 1e-12 ? 2 * M_PI : a;      /* a start at the end is a full turn */
    else
        arc->sweep = a < 1e-12 ? -2 * M_PI : a - 2 * M_PI;
}

int mfile_play_records(uint32_t mode)
{
    /* Without a trace the moves would only carry the cutter: a fresh one,
       or the one the previous file ended, so joined files draw one path. */
    if (mode & MFILE_PLAY_CONTINUE) {
        tool_dsp_resume(&tool_cur);
    } else {
        tool_dsp_reset();
        tool_dsp_begin(&tool_cur);
    }
    vec3 pos = {0, 0, 0}, zaxis = {0, 0, 1};
    /* no position before the first point record: its height is unknown */
    int first = 1, known = 0, result = 0;
    mrec_in r;
    for (;;) {
        if (result != 0)
            break;
        int got = mfile_read_rec(&r);
        if (got <= 0) {
            if (got < 0)
                result = -1;
            break;
        }
        if (check_abort())
            break;
        const uint8_t *d = r.data;
        switch (r.code) {
        case 0: case 100: {
            pos = rp_v3(d, 0);
            known = 1;
            if (r.code == 100) {
                if (mode & MFILE_PLAY_STOP_MULTI) {
                    result = 4;
                    break;
                }
                vec3 ax = rp_v3(d, 12);
                tool_dsp_move(&pos, &ax, r.code);
            } else {
                tool_dsp_move(&pos, &zaxis, r.code);
            }
            first = 1;
            break;
        }
        case 1: case 11: case 15: case 16: case 40: case 41: case 42:
        case 101: case 111: case 115: case 116: {
            if (r.code > 100 && (mode & MFILE_PLAY_STOP_MULTI)) {
                result = 4;
                break;
            }
            if (first && known)
                mfile_zrange_add(pos.z);
            first = 0;
            pos = rp_v3(d, 0);
            known = 1;
            mfile_zrange_add(pos.z);
            if (r.code > 100) {
                vec3 ax = rp_v3(d, 12);
                tool_dsp_move(&pos, &ax, r.code);
            } else {
                tool_dsp_move(&pos, &zaxis, r.code);
            }
            break;
        }
        case 2: case 3: case 12: case 13: {
            arc_rec arc;
            vec3 end;
            double rise;
            mfile_arc_of(r.code, r.data, &pos, &arc, &end, &rise);
            if (first && known)
                mfile_zrange_add(pos.z);
            first = 0;
            mfile_zrange_add(end.z);
            tool_dsp_arc(&arc, 0, rise);
            pos = end;
            known = 1;
            break;
        }
        case 82: case 182: {
            if (r.code == 182 && (mode & MFILE_PLAY_STOP_MULTI)) {
                result = 4;
                break;
            }
            if (first && known)
                mfile_zrange_add(pos.z);
            first = 0;
            pos = rp_v3(d, 0);
            known = 1;
            mfile_zrange_add(pos.z);
            vec3 ax = r.code == 182 ? rp_v3(d, 16) : zaxis;
            double depth = r.words >= 8 ? rp_f32(d, 12) : 0.0;
            if (tool_dsp_cycle(&pos, &ax, r.code, depth) != 0)
                tool_dsp_move(&pos, &ax, r.code);
            break;
        }
        case 7: case 9:
            if (mfile_tool_guard) {
                if (mfile_tool_guard == 4) {
                    msg_error(0, 396);
                    break;
                }
                mfile_tool_guard = 4;
            }
            mfile_tool_from_rec(d, 2 * r.words, &tool_cur);
            tool_dsp_resume(&tool_cur);      /* the new cutter, the trace going on */
            break;
        case 81:
            if (r.words * 2 >= TOOL_DSP_CYCLE)
                tool_dsp_cycle_set(d);
            break;
        case 80:
            tool_dsp_cycle_clear();
            break;
        case 203:
            zaxis = {0, 0, 1};
            break;
        case 206:
            if (!(mode & MFILE_PLAY_NO_PLANE)) {
                double w[12];
                std::memcpy(w, d, sizeof w);
                xform m = {{w[0], w[1], w[2]}, {w[3], w[4], w[5]}, {w[6], w[7], w[8]},
                           {w[9], w[10], w[11]}};
                xform inv;
                mx_invert(&m, &inv);
                tool_dsp_set_xform(&inv);
            }
            break;
        case 207:
            if (mode & MFILE_PLAY_STOP_MULTI)
                result = 4;
            break;
        default:
            break;
        }
    }
    /* the cutter goes, the path stays in the display list */
    tool_dsp_reset();
    dd_flush();
    return result;
}

int mfile_replay(const char *name, uint32_t mode)
{
    if (!name || !name[0] || mfile_open(name) != 0)
        return -1;
    msg_prompt(46);
    mfile_zrange_reset();
    int r = mfile_play_records(mode);
    mfile_close_in();
    return r;
}

/* ---- joining ----------------------------------------------------------- */

/* Reads exactly n bytes; the count read. */
static size_t cp_read(int fd, uint8_t *buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        int64_t k = plat_read(fd, buf + got, n - got);
        if (k <= 0)
            break;
        got += (size_t)k;
    }
    return got;
}

int mfile_copy_header(int copy, int fd_in, FILE *out)
{
    uint8_t h[MFILE_HEADER];
    if (plat_read(fd_in, h, MFILE_HEADER) != MFILE_HEADER
        || (uint16_t)(h[0] | h[1] << 8) != MFILE_MAGIC) {
        msg_error(0, 50);
        return -1;
    }
    uint16_t version = (uint16_t)(h[2] | h[3] << 8);
    if (version != MFILE_VERSION && version != MFILE_VERSION_OLD) {
        msg_flash_text(5, 20, msg_get(27), 1000);
        return -1;
    }
    /* the input's block record, when there is one, must be whole */
    uint8_t c;
    int64_t got = plat_read(fd_in, &c, 1);
    if (got == 1 && c == MREC_BLOCK) {
        uint8_t rest[MFILE_BLOCK - 1];
        if (cp_read(fd_in, rest, sizeof rest) != sizeof rest) {
            msg_error(1, 193);
            return -1;
        }
    } else if (got == 1) {
        lseek(fd_in, -1, SEEK_CUR);
    }
    if (copy) {
        uint8_t hdr[MFILE_HEADER + MFILE_BLOCK] = {};
        mfile_hdr_from_design(hdr, h, version);
        hdr[MFILE_HEADER] = MREC_BLOCK;
        hdr[MFILE_HEADER + 1] = 95;
        dsn_wbuf_open_fp(out);
        if (dsn_write(hdr, sizeof hdr) != 0 || dsn_wbuf_flush_fp(out) != 0)
            return -1;
    }
    return 0;
}

int mfile_copy_rest(int fd_in, FILE *out)
{
    /* Whole records by their word count: a stop code ends the input (a stop
       in the middle of the joined file would hide the files after it), and
       a cut record is refused rather than copied half. */
    static uint8_t buf[1 << 16];
    size_t fill = 0, pos = 0;
    dsn_wbuf_open_fp(out);
    int result = 0;
    for (;;) {
        if (fill - pos < 2 + 510) {
            std::memmove(buf, buf + pos, fill - pos);
            fill -= pos;
            pos = 0;
            fill += cp_read(fd_in, buf + fill, sizeof buf - fill);
        }
        if (pos == fill || buf[pos] == MREC_STOP)
            break;
        size_t n = fill - pos < 2 ? 0 : 2 + 2u * buf[pos + 1];
        if (n == 0 || n > fill - pos) {
            msg_error(1, 193);
            result = -1;
            break;
        }
        if (dsn_write(buf + pos, n) != 0) {
            result = -1;
            break;
        }
        pos += n;
    }
    if (dsn_wbuf_flush_fp(out) != 0)
        result = -1;
    return result;
}
