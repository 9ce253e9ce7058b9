/*
** turn_fix.h -- a run of the pass generation on a profile of the tests'
** own geometry: the design gets one entity per line and arc, chained as the
** profile (and a stock chain when given); the operation record is filled
** the way the turning command fills it; the passes are written into a
** motion file and read back by the second reader as moves.
*/
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "framework/bset.h"
#include "kernel/chain.h"
#include "toolpath/core/mread.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lathe.h"
#include "toolpath/lathe_groove.h"
#include "toolpath/mfile.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"
#include "turn_geom.h"

namespace tfx {

/* ---- the run ---- */

struct tool_case {
    double dim3, dim4, dim5, cr, width;
    int    four, orient;
};

struct run_case {
    std::vector<seg> prof, stock;
    tool_case        tool;
    int              mode, choice;
    double           pass_deg;
    double           rough, fstep;
    int              kind;          /* 0 rough, 1 finish, 2 both */
    int              fpasses, spring;
    double           allow1, allow2;
    int              follow, cut_choice;
    vec3             home;
    double           corner_b;      /* 0: offsets round convex corners */
    int              corner_mode;   /* 0 corner arcs, else chamfers */
    double           tol = 0;       /* the filter tolerance; 0: .001 */
    bool             as_command = false;    /* the form's choices are checked first, as the command does */
    bool             tip = false;           /* programmed at the tip, not the nose centre */
    bool             records = false;       /* the tool records head the file, as the command writes them */
    std::string      keep_file;             /* the motion file kept there */
    bool             check = false;         /* the second form's refusal of a groove, before the passes */
};

/* The insert a case's tool describes, as the tool record holds it. */
inline tool_rec tool_rec_of(const tool_case &tc)
{
    tool_rec t{};
    t.dim3 = tc.dim3;
    t.dim4 = tc.dim4;
    t.corner_radius = tc.cr;
    t.radius = tc.width;
    t.flags = tc.four;
    t.orient_code = tc.orient;
    return t;
}

struct run_result {
    lathe_op          op;
    int               rc;           /* -4: the choices were refused */
    int               check_rc = 0;
    lathe_groove_why  why{};
    std::vector<move> moves;
    mr_file           file;
    lathe_said        said{};       /* the refusal of the choices */
    int               reason = 0;   /* why nothing was cut */
    lathe_said        left{};       /* a part of the profile the passes leave */
};

/* A value as a form text of n - 1 characters, as a user types it: a small
** one with as many decimals as fit, or, where those would be a percent off,
** in the exponent form with as many digits as fit ("7.874e-9"); it must
** fit. */
inline void put_text(char *buf, size_t n, double v)
{
    char t[64];
    std::snprintf(t, sizeof t, "%.7g", v);
    for (int d = 8; std::strlen(t) >= n && d > 0; d--)
        std::snprintf(t, sizeof t, "%.*f", d, v);
    for (int p = 6; p >= 0 && std::fabs(std::strtod(t, nullptr) - v) > 0.01 * std::fabs(v); p--) {
        char x[64];
        std::snprintf(x, sizeof x, "%.*e", p, v);
        char *e = std::strchr(x, 'e');
        std::snprintf(e, sizeof x - (size_t)(e - x), "e%d", std::atoi(e + 1));
        if (std::strlen(x) < n)
            std::memcpy(t, x, sizeof x);
    }
    EXPECT_LT(std::strlen(t), n) << t;
    std::memcpy(buf, t, std::min(n - 1, std::strlen(t) + 1));
    buf[n - 1] = 0;
}

inline std::vector<int32_t> make_entities(const std::vector<seg> &v)
{
    std::vector<int32_t> h;
    for (const seg &s : v) {
        if (!s.arc) {
            h.push_back(ent_new_line(&s.p, &s.q));
            continue;
        }
        arc_rec a{};
        a.c = s.c;
        a.n = {0, 0, s.sw >= 0 ? 1.0 : -1.0};
        a.s = {std::cos(s.a0), std::sin(s.a0), 0};
        a.sweep = std::fabs(s.sw);
        a.r = s.r;
        h.push_back(ent_new_arc(&a));
    }
    return h;
}

inline void chain_of(const std::vector<int32_t> &h, int append)
{
    chain_new_record(append);
    for (int32_t e : h) {
        vec3f at;
        EXPECT_GE(e, 0);
        EXPECT_EQ(chain_add_entity(&at, (uint32_t)e, 0), 0);
    }
}

/* The profile oriented along the pass direction (as the command orients
** it), the side from the tool, the record read from the form values. */
inline run_result run(const run_case &c)
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    tool_cur = tool_rec{};
    tool_cur.kind = TLIB_LATHE;
    tool_cur.prog_point = c.tip ? 0 : 1;
    tool_cur.dim3 = c.tool.dim3;
    tool_cur.dim4 = c.tool.dim4;
    tool_cur.dim5 = c.tool.dim5;
    tool_cur.corner_radius = c.tool.cr;
    tool_cur.radius = c.tool.width;
    tool_cur.flags = c.tool.four;
    tool_cur.orient_code = c.tool.orient;
    if (c.tol > 0)
        put_text(cut_params.tolerance, sizeof cut_params.tolerance, c.tol);
    else
        std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, ".001");
    std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "1");
    std::snprintf(cut_params.feed_dist, sizeof cut_params.feed_dist, "%s", "");
    std::snprintf(cut_params.retract_dist, sizeof cut_params.retract_dist, "%s", "");
    put_text(cut_params.dim4, sizeof cut_params.dim4, c.allow1);
    put_text(cut_params.lathe_text[5], sizeof cut_params.lathe_text[5], c.allow2);
    for (int i = 0; i < 5; i++)
        std::snprintf(cut_params.lathe_text[i], sizeof cut_params.lathe_text[i], "0");
    put_text(cut_params.lathe_text[0], sizeof cut_params.lathe_text[0], c.tool.dim3);
    std::snprintf(cut_params.lathe_angle[0], sizeof cut_params.lathe_angle[0], "180");
    std::snprintf(cut_params.lathe_angle[1], sizeof cut_params.lathe_angle[1], "90");
    cut_params.lathe_orient = (int8_t)c.corner_mode;
    cut_params.lathe_toggle = (int8_t)c.follow;
    cut_params.lathe_in_kind = cut_params.lathe_out_kind = 0;
    lathe_vals.cut_choice = (int8_t)c.cut_choice;
    char *pa = c.mode == 2 ? lathe_vals.pass_angle2 : lathe_vals.pass_angle;
    put_text(pa, 10, c.pass_deg);
    put_text(lathe_vals.rough_step, 10, c.rough);
    put_text(lathe_vals.finish_step, 10, c.fstep);
    put_text(lathe_vals.finish_passes, 10, c.fpasses);
    put_text(lathe_vals.spring_passes, 10, c.spring);
    if (c.mode == 2) {
        lathe_vals.cut_kind2 = (int8_t)c.kind;
        lathe_vals.dir_choice2 = (int8_t)c.choice;
    } else {
        lathe_vals.cut_kind = (int8_t)c.kind;
        lathe_vals.dir_choice = (int8_t)c.choice;
    }
    lathe_vals.comp = 1;

    run_result out{};
    lathe_op &op = out.op;
    op.mode = (uint32_t)c.mode;
    op.flags = (uint32_t)c.mode;
    op.dir_choice = (c.mode & 2) ? c.choice : c.choice & 3;
    /* oriented along the pass direction (the step's opposite in mode 2) */
    vec3 w = c.mode == 2 ? pol(lathe_step_angle(c.mode, c.choice) + 180) : pol(c.pass_deg);
    std::vector<seg> prof = c.prof;
    if ((prof.back().q.x - prof.front().p.x) * w.x + (prof.back().q.y - prof.front().p.y) * w.y < 0)
        prof = reversed(prof);
    op.start_pt = prof.front().p;
    op.end_pt = prof.back().q;
    op.home = c.home;
    lathe_side_from_tool(&op);
    lathe_read_params(&op, nullptr);
    op.corner_b = lathe_corner_dist(c.corner_b);
    op.corner_a = lathe_corner_limit(180);
    if (c.as_command && lathe_choices_check(&op, &tool_cur, &out.said) != 0) {
        out.rc = -4;
        return out;
    }

    std::vector<int32_t> hp = make_entities(prof), hs = make_entities(c.stock);
    chain_params cp{0, 2, 0, 0, 0.0, nullptr};
    EXPECT_EQ(chain_begin(16, 0, 1, &cp), 0);
    chain_of(hp, 0);
    if (!hs.empty())
        chain_of(hs, 1);
    if (c.check)
        out.check_rc = lathe_groove_check(&op, c.tol > 0 ? c.tol : 0.001, &out.why);
    std::string name = c.keep_file.empty() ? "/tmp/qx_turnfix_" + std::to_string(getpid()) + ".nc" : c.keep_file;
    EXPECT_NE(mfile_create(name.c_str(), "wb"), 0);
    if (c.records)
        EXPECT_EQ(tool_info_write(&tool_cur), 0);
    else if (c.tip)
        mfile_depth_set(c.tool.cr);
    lathe_cur = &op;
    double cf = op.side == 1 ? -1.0 : 1.0;
    out.rc = lathe_passes(&op, cf);
    out.reason = out.rc == -1 ? lathe_nothing_reason() : 0;
    out.left = *lathe_unfollowed();
    lathe_cur = nullptr;
    mfile_close();
    mfile_depth_clear();
    chain_end();
    out.file = mr_read(name);
    if (c.keep_file.empty())
        std::remove(name.c_str());
    out.moves = moves_of(out.file);
    return out;
}

} // namespace tfx
