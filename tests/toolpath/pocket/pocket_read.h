/*
** pocket_read.h -- the pocket tests' own reader of the motion records, their
** walls and distances, and the driver that offsets the walls, writes the
** passes at two levels and closes the file as the command does.
*/
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/tp.h"

namespace pocket_read {

constexpr double PI = std::numbers::pi;

/* ---- the tests' own walls and distances ---- */

struct wall_seg {
    bool arc;
    double ax, ay, bx, by;     /* line ends */
    double cx, cy, r;          /* circle */
};

inline double seg_dist(double px, double py, const wall_seg &w)
{
    if (w.arc)
        return std::fabs(std::hypot(px - w.cx, py - w.cy) - w.r);
    double dx = w.bx - w.ax, dy = w.by - w.ay, L2 = dx * dx + dy * dy;
    double t = L2 > 0 ? ((px - w.ax) * dx + (py - w.ay) * dy) / L2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(px - w.ax - t * dx, py - w.ay - t * dy);
}

inline double wall_dist(double x, double y, const std::vector<wall_seg> &w)
{
    double d = 1e300;
    for (const wall_seg &s : w)
        d = std::min(d, seg_dist(x, y, s));
    return d;
}

inline cont_elem line(double ax, double ay, double bx, double by)
{
    cont_elem e{};
    e.p = {ax, ay, 0};
    e.q = {bx, by, 0};
    return e;
}

/* Half circles of a full circle, counter-clockwise. */
inline void circle(cont_pass_loop *L, double cx, double cy, double r)
{
    for (int h = 0; h < 2; h++) {
        cont_elem e{};
        double a0 = h * PI;
        e.arc = 1;
        e.a.c = {cx, cy, 0};
        e.a.n = {0, 0, 1};
        e.a.s = {std::cos(a0), std::sin(a0), 0};
        e.a.sweep = PI;
        e.a.r = r;
        e.p = {cx + r * std::cos(a0), cy + r * std::sin(a0), 0};
        e.q = {cx + r * std::cos(a0 + PI), cy + r * std::sin(a0 + PI), 0};
        L->e.push_back(e);
    }
}

inline cont_pass_loop rect(double x0, double y0, double x1, double y1, bool cw)
{
    cont_pass_loop L{};
    L.closed = 1;
    L.pass = -1;
    if (!cw) {
        L.e = {line(x0, y0, x1, y0), line(x1, y0, x1, y1), line(x1, y1, x0, y1), line(x0, y1, x0, y0)};
    } else {
        L.e = {line(x0, y0, x0, y1), line(x0, y1, x1, y1), line(x1, y1, x1, y0), line(x1, y0, x0, y0)};
    }
    return L;
}

/* ---- the tests' own reader of the motion records ---- */

struct move {
    int code;
    double x0, y0, z0, x, y, z;
    double cx, cy, r, nz;        /* arcs */
    bool link;                   /* after an end of pass (220), before the end of its approach (222) */
    int pass;                    /* ends of pass (220) before it */
};
struct motion {
    bool ok = false;              /* a whole file of whole records after a valid header, every pass approached */
    bool block = false;           /* the block record follows the header */
    int unapproached = 0;         /* passes ended (220) without an approach or link (222) */
    std::vector<int> codes;
    std::vector<move> moves;
    std::string last_text;
};

inline float f32(const uint8_t *p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

inline motion read_motion(const std::string &path)
{
    motion m;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return m;
    std::vector<uint8_t> b;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    /* the header: magic 59111, version 302 (301 read too); the block
    ** record 221 of 95 words may follow it */
    if (b.size() < 94 || (b[0] | b[1] << 8) != 59111 || ((b[2] | b[3] << 8) != 302 && (b[2] | b[3] << 8) != 301))
        return m;
    size_t at = 94;
    if (b.size() >= 96 + 190 && b[94] == 221 && b[95] == 95)
        m.block = true;
    bool approached = false;      /* an end of approach or link since the last end of pass */
    double x = 0, y = 0, z = 1e9;
    bool linking = true;
    int pass = 0;
    while (at + 2 <= b.size()) {
        int code = b[at], words = b[at + 1];
        size_t len = 2u + 2u * (size_t)words;
        if (at + len > b.size())
            return m;
        const uint8_t *p = &b[at + 2];
        m.codes.push_back(code);
        /* moves, and the compensation records that move to their point */
        if ((code == 0 || code == 1 || code == 11 || (code >= 40 && code <= 42)) && words == 6) {
            move mv{code, x, y, z, f32(p), f32(p + 4), f32(p + 8), 0, 0, 0, 0, linking, pass};
            m.moves.push_back(mv);
            x = mv.x, y = mv.y, z = mv.z;
        } else if ((code == 2 || code == 3) && words == 20) {
            move mv{code, x, y, z, f32(p + 24), f32(p + 28), f32(p + 32), f32(p), f32(p + 4), f32(p + 36), f32(p + 20),
                    linking, pass};
            m.moves.push_back(mv);
            x = mv.x, y = mv.y, z = mv.z;
        } else if (code == 220) {
            m.unapproached += !approached;
            approached = false;
            linking = true;
            pass++;
        } else if (code == 222) {
            approached = true;
            linking = false;
        } else if (code == 210) {
            m.last_text.assign((const char *)p, strnlen((const char *)p, 2u * (size_t)words));
        }
        at += len;
    }
    m.ok = at == b.size() && m.block && m.unapproached == 0;
    return m;
}

/* Points every step along the cutting moves at a depth (arcs as arcs). */
inline std::vector<std::pair<double, double>> samples(const motion &m, double z, double step)
{
    std::vector<std::pair<double, double>> s;
    for (const move &mv : m.moves) {
        if (std::fabs(mv.z - z) > 1e-4 || std::fabs(mv.z0 - z) > 1e-4 || mv.code == 0)
            continue;
        if (mv.code == 1 || mv.code == 11 || (mv.code >= 40 && mv.code <= 42)) {
            double L = std::hypot(mv.x - mv.x0, mv.y - mv.y0);
            int k = std::max(1, (int)std::ceil(L / step));
            for (int i = 0; i <= k; i++)
                s.push_back({mv.x0 + (mv.x - mv.x0) * i / k, mv.y0 + (mv.y - mv.y0) * i / k});
            continue;
        }
        double a0 = std::atan2(mv.y0 - mv.cy, mv.x0 - mv.cx), a1 = std::atan2(mv.y - mv.cy, mv.x - mv.cx);
        double sw = a1 - a0;
        if ((mv.code == 3) == (mv.nz > 0)) {
            while (sw <= 1e-9)
                sw += 2 * PI;
        } else {
            while (sw >= -1e-9)
                sw -= 2 * PI;
        }
        int k = std::max(2, (int)std::ceil(std::fabs(sw) * mv.r / step));
        for (int i = 0; i <= k; i++) {
            double a = a0 + sw * i / k;
            s.push_back({mv.cx + mv.r * std::cos(a), mv.cy + mv.r * std::sin(a)});
        }
    }
    return s;
}

/* The signed sweep of an arc move (code 2 or 3 about a normal of sign nz). */
inline double arc_sweep(const move &mv)
{
    double a0 = std::atan2(mv.y0 - mv.cy, mv.x0 - mv.cx), sw = std::atan2(mv.y - mv.cy, mv.x - mv.cx) - a0;
    if ((mv.code == 3) == (mv.nz > 0)) {
        while (sw <= 1e-9)
            sw += 2 * PI;
    } else {
        while (sw >= -1e-9)
            sw -= 2 * PI;
    }
    return sw;
}

inline double move_len(const move &mv)
{
    if (mv.code == 2 || mv.code == 3)
        return std::fabs(arc_sweep(mv)) * mv.r;
    return std::hypot(mv.x - mv.x0, mv.y - mv.y0);
}

/* The length of the passes' own moves at a depth: fed, after the end of an
** approach or link and before the end of the pass. */
inline double cut_length(const motion &m, double z)
{
    double len = 0;
    for (const move &mv : m.moves)
        if (!mv.link && mv.code != 0 && std::fabs(mv.z - z) <= 1e-4 && std::fabs(mv.z0 - z) <= 1e-4)
            len += move_len(mv);
    return len;
}

/* The length of a loop's elements. */
inline double loop_length(const cont_pass_loop &L)
{
    double len = 0;
    for (const cont_elem &e : L.e)
        len += e.arc ? e.a.r * e.a.sweep : std::hypot(e.q.x - e.p.x, e.q.y - e.p.y);
    return len;
}

/* A pass as the file gives it: where its own moves start and end, at what
** depth, whether the tool came to it through the clearance, and the length
** of the link that brought it there when it stayed down. */
struct pass_span {
    double x0, y0, x1, y1, z;
    bool cleared;
    double link;
};

inline std::vector<pass_span> passes_of(const motion &m, double clear = 1.0)
{
    std::vector<pass_span> v;
    for (const move &mv : m.moves) {
        if (mv.pass >= (int)v.size())
            v.resize((size_t)mv.pass + 1, {0, 0, 0, 0, 0, false, 0});
        pass_span &p = v[(size_t)mv.pass];
        if (mv.link) {
            p.cleared |= mv.z >= clear - 1e-4;
            p.link += move_len(mv);
            p.x0 = mv.x, p.y0 = mv.y;
        } else {
            p.x1 = mv.x, p.y1 = mv.y, p.z = mv.z;
        }
    }
    /* the last record of a file is the final leave, a pass of its own */
    if (!v.empty() && v.back().cleared && v.back().x1 == 0 && v.back().y1 == 0)
        v.pop_back();
    return v;
}

inline std::string out_path(const char *tag) { return "/tmp/qx_pocket_" + std::to_string(getpid()) + tag; }
/* the motion file gets its extension from the writer */
inline std::string written(const std::string &path) { return path + ".inc"; }

struct run_result {
    int made;
    int out;
    int close;
    std::vector<cont_pass_loop> loops;
};

/* The output settings: region by region (22), finish at the bottom (23),
** regions nearest first (26). */
struct out_mode {
    const char *name;
    int by_region, at_bottom, nearest;
};
constexpr out_mode MODES[] = {{"level by level", 0, 0, 0}, {"region by region", 1, 0, 0},
                              {"finish at bottom", 0, 1, 0}, {"regions, finish at bottom", 1, 1, 0},
                              {"nearest region", 0, 0, 1}};

inline void set_mode(const out_mode &m)
{
    cont_settings.choice[CONT_C_REGION_BY_REGION] = (uint8_t)m.by_region;
    cont_settings.choice[CONT_C_FINISH_AT_BOTTOM] = (uint8_t)m.at_bottom;
    cont_settings.choice[CONT_C_NEAREST_REGION] = (uint8_t)m.nearest;
}

/* Writes the loops at the levels of the depth block from first_depth down
** and closes the file the way the command does: the output's result and
** the close's. The clearance (1) and feed distance (0.1) go with the
** part's size. */
inline std::pair<int, int> write_levels(const std::vector<cont_pass_loop> &loops, const cont_step_block &side,
                                        int pocket, const std::string &path, const cont_step_block &depth,
                                        double first_depth, bool stopped_before = false, double tolerance = 0.001,
                                        double size = 1)
{
    char t[32];
    std::snprintf(t, sizeof t, "%.3g", tolerance);
    std::memcpy(cut_params.tolerance, t, std::min(sizeof t, sizeof cut_params.tolerance - 1));
    std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "%.3g", size);
    std::snprintf(cut_params.feed_dist, sizeof cut_params.feed_dist, "%.3g", 0.1 * size);
    EXPECT_EQ(mfile_create(path.c_str(), "wb"), 1);
    cont_ctx ctx{};
    ctx.first_depth = first_depth;
    double tol;
    tp_stream *s = tp_open_default(2, &tol);
    EXPECT_NE(s, nullptr);
    /* as the command's cut parameters give them: links at feed, no link
    ** distance of the stream's own */
    tp_set_move_kinds(s, 0, 1, 1, 1);
    tp_set_link_distance(s, DBL_MAX);
    int out = 0;
    if (!stopped_before)
        out = cont_output_passes(s, loops, &ctx, &side, &depth, 0, pocket);
    tp_close(s);
    int close = (stopped_before || out == CONT_STOPPED) ? mfile_close_incomplete() : mfile_close();
    return {out, close};
}

/* Offsets, writes two depth levels (-0.25, -0.5) and closes the file the way
** the command does. */
inline run_result generate(std::vector<cont_pass_loop> walls, const cont_step_block &side, int pocket,
                           const std::string &path)
{
    run_result r{};
    r.made = cont_offset_level(&walls, &side, pocket, &r.loops);
    cont_step_block depth{0, 2, 0, 0.5, 0, 0.25, DBL_MAX};
    auto [out, close] = write_levels(r.loops, side, pocket, path, depth, -0.25, r.made < 0);
    r.out = out;
    r.close = close;
    return r;
}

}  // namespace pocket_read
using namespace pocket_read;
