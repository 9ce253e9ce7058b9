/*
** torus_test.cpp -- the Z-level rough of a torus about Z and of a sphere as
** the command runs it: the rectangle's zig-zag passes written and
** projected for the tool, the levels cut from the projected path, and every
** projected point and every move of the levels' file (feeds, plunges,
** links, rapids, retracts), sampled along its line, checked with the tool's
** exact shape (ball, bull-nose, flat end and its shank) against the exact
** part. Their walls bulge out below each level above the equator: the tool
** resting there touches the wall between its tip and its corner's height.
*/
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "database/dl.h"
#include "display/math_consts.h"
#include "exchange/motion_read.h"
#include "machining/hog.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/prim_surf.h"
#include "surfaces/surf.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_project.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"
#include "tool_sweep.h"

namespace {

/* How deep the tool with its corner centres on the disc of radius R - cr at
** (x, y, zc) reaches into the torus of tube r about the circle of radius Rt
** in z = 0 (negative: its gap). The tool is that disc swept by the corner
** ball, and its shank, the solid cylinder of radius R from zc up. */
double tt_depth(double Rt, double r, double R, double cr, double x, double y, double zc)
{
    const double d = std::hypot(x, y);
    auto gap = [&](double reach) {
        double lo = std::max(0.0, d - reach), hi = d + reach;
        return Rt < lo ? lo - Rt : (Rt > hi ? Rt - hi : 0.0);
    };
    const double corner = r + cr - std::hypot(gap(R - cr), zc);
    const double shank = r - std::hypot(gap(R), std::max(zc, 0.0));
    return std::max(corner, shank);
}

std::string tt_tmp(const std::string &base)
{
    return "/tmp/qx_rough_torus_" + std::to_string(getpid()) + "_" + base + ".inc";
}

/* The points of a file's moves: rapids, feeds and plunges. */
std::vector<vec3> tt_points(const std::string &path)
{
    std::vector<motion_rec> recs;
    std::string why;
    EXPECT_TRUE(read_motion(path, &recs, &why)) << why;
    std::vector<vec3> v;
    for (const motion_rec &m : recs)
        if ((m.code == MREC_RAPID || m.code == MREC_FEED || m.code == MREC_PLUNGE) && m.f.size() >= 3)
            v.push_back({m.f[0], m.f[1], m.f[2]});
    return v;
}

struct tt_band {
    double x0, x1, y0, y1;      /* times the size */
};

/* The part: the torus of tube r about the circle of radius Rt in z = 0,
** times the size; Rt 0 the whole sphere of radius r. */
struct tt_part {
    double Rt, r;
};

/* The rough of the part with the tool over the band, as the command runs
** it: passes along x every 0.1 s, projection step 0.002 s, levels from the
** part's top down by step to above the bottom, tolerance 0.001 s. The
** levels' file's points. */
std::vector<vec3> tt_rough(double s, const tt_part &part, const sweep_tool &t, const tt_band &b, double step,
                           double bottom)
{
    /* the traces drawn go again with the run: the display list holds a few */
    const uint32_t shown = dl_count();
    nurbs_surf ns;
    nurbs_surf_init(&ns);
    const vec3 P = {0, 0, 0}, U = {1, 0, 0}, V = {0, 0, 1};
    if (part.Rt > 0.0)
        EXPECT_EQ(prim_torus(&P, &U, &V, part.Rt * s, part.r * s, 0.0, 2 * M_PI, 0.0, 2 * M_PI, &ns), 0);
    else
        EXPECT_EQ(prim_sphere(&P, &V, &U, part.r * s, -M_PI / 2, M_PI / 2, 0.0, 2 * M_PI, &ns), 0);
    surf_obj obj{};
    sweep_store_open(&ns, &obj);

    const double keep_tol = sweep_settings(s, 1.1 * s);

    tool_rec tool{};
    tool.kind = TLIB_MILL;
    tool.radius = t.R * s;
    tool.corner_radius = t.cr * s;
    tool.flat_radius = tool.radius - tool.corner_radius;
    tool.dim4 = tool.corner_radius;
    tool.prog_point = 0;

    std::string in = tt_tmp("in"), out = tt_tmp("trace"), levels = tt_tmp("levels");
    const vec3 corners[3] = {{b.x0 * s, b.y0 * s, 0}, {b.x1 * s, b.y1 * s, 0}, {b.x1 * s, b.y0 * s, 0}};
    EXPECT_EQ(mfile_create(in.c_str(), "wb"), 1);
    EXPECT_GT(hog_rect_write(corners, 0.1 * s), 0);
    EXPECT_EQ(mfile_close(), 0);
    mfile_tool_guard = 1;
    EXPECT_EQ(mfile_open_out(out.c_str(), 1), 1);
    hog_project(&obj, &tool, in.c_str());
    mfile_tool_guard = 0;
    mfile_depth_clear();
    std::vector<vec3> trace = tt_points(out);
    /* each projected point (the corner's centre) holds the tool on the
    ** torus from above, or off it at the miss height */
    int low = 0;
    for (const vec3 &c : trace) {
        double d = tt_depth(part.Rt * s, part.r * s, tool.radius, tool.corner_radius, c.x, c.y, c.z);
        if (c.z != (float)(2.0 * s) && d > 0.001 * s && low++ < 3)
            ADD_FAILURE() << "projected point " << d / s << " deep at " << c.x / s << " " << c.y / s << " "
                          << c.z / s;
    }
    EXPECT_EQ(low, 0);
    EXPECT_GT(trace.size(), 1000u);

    EXPECT_EQ(mfile_create(levels.c_str(), "wb"), 1);
    tp_stream *st = tp_open_default(2, nullptr);
    tp_setup_from_params(st, 0);
    tp_set_height(st, 0.2 * s);
    hog_src src = {sweep_trace_begin, sweep_trace_next, nullptr};
    /* the levels are of the tip: the command lowers the drawn path so */
    std::vector<vec3> tips = trace;
    for (vec3 &q : tips)
        q.z -= tool.corner_radius;
    sweep_trace_pts = &tips;
    mfile_depth_set(tool.corner_radius);
    EXPECT_EQ(hog_levels(st, &src, part.r * s, bottom * s, step * s, tool.corner_radius), 0);
    tp_close(st);
    mfile_depth_clear();
    mfile_finish();
    std::vector<vec3> moves = tt_points(levels);

    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(levels.c_str());
    tol_world = keep_tol;
    surf_close(&obj);
    tool_dsp_reset();
    dl_set_count(shown);
    return moves;
}

/* The deepest reach of the tool into the torus along the moves (points
** programmed at the tip), sampled every 0.002 s; the count of moves
** deeper than the tolerance. */
struct tt_worst {
    double depth = -1e300;
    vec3   at{};
    int    moves = 0;
};

tt_worst tt_check(const std::vector<vec3> &pts, double s, const tt_part &part, const sweep_tool &t)
{
    const double R = t.R * s, cr = t.cr * s, tol = 0.001 * s;
    tt_worst w;
    for (size_t i = 0; i + 1 < pts.size(); i++) {
        const vec3 &p = pts[i], &q = pts[i + 1];
        double L = std::hypot(q.x - p.x, q.y - p.y, q.z - p.z);
        int n = 1 + (int)(L / (0.002 * s));
        double deepest = -1e300;
        for (int k = 0; k <= n; k++) {
            double u = (double)k / n;
            vec3 a = {p.x + u * (q.x - p.x), p.y + u * (q.y - p.y), p.z + u * (q.z - p.z)};
            double d = tt_depth(part.Rt * s, part.r * s, R, cr, a.x, a.y, a.z + cr);
            deepest = std::max(deepest, d);
            if (d > w.depth) {
                w.depth = d;
                w.at = a;
            }
        }
        w.moves += deepest > tol;
    }
    return w;
}

}  // namespace

/* The part, tool sizes and levels (0.5, 0.35, 0.2) of the issue over a
** band across the outer wall and the top, finer levels down below the
** equator over the hole's side, and a whole sphere's side from its top to
** below its equator. The projection of a bull-nose stopped on
** the torus's underside at its outer equator (a fold of the plan and the
** surface's seam), up to 0.2 s below where the tool rests: the level 0.2
** then cut 10 tol into the wall along its normal, a flat end 34 tol. Ball,
** bull-nose and flat end, sizes 1e-3, 1 and 1e3. */
TEST(RoughTorus, EveryMoveClearsTheExactPart)
{
    struct band_case {
        const char *name;
        tt_part     part;
        tt_band     band;
        double      step, bottom;
    };
    const band_case CASES[] = {
        {"torus outer wall", {2, 0.5}, {-0.7, 0.7, 2.3, 2.9}, 0.15, 0.1},
        {"torus hole", {2, 0.5}, {-0.7, 0.7, 1.1, 1.7}, 0.1, -0.45},
        {"sphere side", {0, 1}, {-0.4, 0.4, 0.8, 1.4}, 0.15, -0.9},
    };
    for (double s : {1e-3, 1.0, 1e3})
        for (const band_case &c : CASES)
            for (const sweep_tool &t : SWEEP_TOOLS) {
                SCOPED_TRACE(::testing::Message() << "size " << s << " " << c.name << " " << t.name);
                std::vector<vec3> pts = tt_rough(s, c.part, t, c.band, c.step, c.bottom);
                ASSERT_GT(pts.size(), 20u);
                tt_worst w = tt_check(pts, s, c.part, t);
                std::printf("[ %g %s %s ] %zu points, deepest %.3g tol\n", s, c.name, t.name, pts.size(),
                            w.depth / (0.001 * s));
                EXPECT_EQ(w.moves, 0) << "deepest " << w.depth / s << " at " << w.at.x / s << " " << w.at.y / s
                                      << " " << w.at.z / s;
            }
}
