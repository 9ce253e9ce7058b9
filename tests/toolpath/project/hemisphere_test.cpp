// The projection and the Z-level roughing over the primitive hemisphere,
// its normal out of the solid and turned into it: the rectangle's zig-zag
// passes are written and projected as the roughing does it, the levels cut
// from the projected path, and every point of the projection and every
// move of the levels' file, sampled along its line, is checked with the
// tool's own shape against the exact half ball. The tool comes from above
// along its axis: it never enters the part whichever way the normal faces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "display/math_consts.h"
#include "env.h"
#include "machining/hog.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/prim_surf.h"
#include "surfaces/surf.h"
#include "toolpath/core/mread.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_project.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"
#include "tool_sweep.h"

namespace {

/* How deep the tool whose corner centres lie on the disc of radius R - cr
** at (x, y, zc) reaches into the half ball of radius a on z = 0 (negative:
** its gap). The disc swept by the corner ball holds the tool's lower end;
** the shank above it cannot meet a dome that narrows upwards first. */
double hs_depth(double a, double R, double cr, double x, double y, double zc)
{
    double h = std::max(std::hypot(x, y) - (R - cr), 0.0);
    double d = zc >= 0.0 ? std::hypot(h, zc) - a : std::hypot(std::max(h - a, 0.0), zc);
    return cr - d;
}

std::string hs_tmp(const std::string &base)
{
    return "/tmp/qx_hemi_" + std::to_string(getpid()) + "_" + base + ".inc";
}

/* The points of a file's moves (code 0 and 1). */
std::vector<vec3> hs_points(const mr_file &m)
{
    std::vector<vec3> v;
    for (const mr_rec &r : m.recs)
        if ((r.code == 0 || r.code == 1) && r.data.size() >= 12)
            v.push_back({mr_f32(r.data, 0), mr_f32(r.data, 4), mr_f32(r.data, 8)});
    return v;
}

struct hs_result {
    std::vector<vec3> trace, moves;
    double miss;
};

/* The rough of the hemisphere of radius a (normal turned in when inward)
** with the tool, as the command runs it, over the band of its side from
** 0.6 a out beyond the reach of the tool, where the tool rests on the
** steep side and its rim: passes every 0.1 a, projection step 0.002 a,
** levels from a down to 0.1 a by 0.15 a, tolerance 0.001 a. */
hs_result hs_rough(double a, const sweep_tool &t, bool inward)
{
    hs_result res;
    nurbs_surf ns;
    nurbs_surf_init(&ns);
    const vec3 P = {0, 0, 0}, A = {0, 0, 1}, B = {1, 0, 0};
    EXPECT_EQ(prim_sphere(&P, &A, &B, a, 0.0, M_PI / 2, 0.0, 2 * M_PI, &ns), 0);
    if (inward)
        ns.attr_w[2] = (uint16_t)(ns.attr_w[2] ^ 1u);
    /* stored as the command finds it: the record's own precision */
    surf_obj obj{};
    sweep_store_open(&ns, &obj);

    const double keep_tol = sweep_settings(a, 1.5 * a);
    res.miss = (float)(2.0 * a);

    tool_rec tool{};
    tool.kind = TLIB_MILL;
    tool.radius = t.R * a;
    tool.corner_radius = t.cr * a;
    tool.flat_radius = tool.radius - tool.corner_radius;
    tool.dim4 = tool.corner_radius;
    tool.prog_point = 0;

    /* the passes, then their projection into a file of the trace */
    std::string in = hs_tmp("in"), out = hs_tmp("trace"), levels = hs_tmp("levels");
    const vec3 corners[3] = {{0.6 * a, -0.3 * a, 0}, {1.3 * a, 0.3 * a, 0}, {1.3 * a, -0.3 * a, 0}};
    EXPECT_EQ(mfile_create(in.c_str(), "wb"), 1);
    EXPECT_GT(hog_rect_write(corners, 0.1 * a), 0);
    EXPECT_EQ(mfile_close(), 0);
    mfile_tool_guard = 1;
    EXPECT_EQ(mfile_open_out(out.c_str(), 1), 1);
    hog_project(&obj, &tool, in.c_str());
    mfile_tool_guard = 0;
    mfile_depth_clear();
    res.trace = hs_points(mr_read(out));

    /* the levels over that trace */
    EXPECT_EQ(mfile_create(levels.c_str(), "wb"), 1);
    tp_stream *s = tp_open_default(2, nullptr);
    tp_setup_from_params(s, 0);
    tp_set_height(s, 0.0);
    hog_src src = {sweep_trace_begin, sweep_trace_next, nullptr};
    /* the levels are of the tip: the command lowers the drawn path so */
    std::vector<vec3> tips = res.trace;
    for (vec3 &q : tips)
        q.z -= tool.corner_radius;
    sweep_trace_pts = &tips;
    mfile_depth_set(tool.corner_radius);
    EXPECT_EQ(hog_levels(s, &src, a, 0.1 * a, 0.15 * a, tool.corner_radius), 0);
    tp_close(s);
    mfile_depth_clear();
    mfile_finish();
    res.moves = hs_points(mr_read(levels));

    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(levels.c_str());
    tol_world = keep_tol;
    surf_close(&obj);
    return res;
}

}  // namespace

/* Each point of the projected path (the corner's centre) holds the tool
** on the hemisphere from above: it touches it (or waits at the miss
** height off it) and never cuts it; each move of the levels' file, links
** and rapids included, sampled every hundredth of the radius, stays out of
** it by the tolerance asked. Sizes 1e-3, 1 and 1e3, the normal out of the
** solid and into it. */
class ProjectHemisphere : public testing::TestWithParam<std::tuple<double, bool>> {};

TEST_P(ProjectHemisphere, RoughFromAboveWhicheverWayTheNormalFaces)
{
    const double a = std::get<0>(GetParam());
    const bool inward = std::get<1>(GetParam());
    for (const sweep_tool &t : SWEEP_TOOLS) {
        SCOPED_TRACE(t.name);
        hs_result r = hs_rough(a, t, inward);
        const double R = t.R * a, cr = t.cr * a, tol = 0.001 * a;
        ASSERT_GT(r.trace.size(), 1000u);
        int touches = 0, cuts = 0;
        double worst = -1e300;
        for (const vec3 &q : r.trace) {
            if (q.z == r.miss)
                continue;
            double d = hs_depth(a, R, cr, q.x, q.y, q.z);
            worst = std::max(worst, d);
            if (d > tol && cuts++ < 3)
                ADD_FAILURE() << "projected point cuts " << d / a << " at " << q.x / a << " " << q.y / a << " "
                              << q.z / a;
            touches += d > -tol;
        }
        EXPECT_EQ(cuts, 0) << "deepest " << worst / a;
        EXPECT_GT(touches, (int)r.trace.size() / 3);
        EXPECT_GT(r.moves.size(), 50u);
        int gouges = 0;
        worst = -1e300;
        for (size_t i = 0; i + 1 < r.moves.size(); i++) {
            const vec3 &p = r.moves[i], &q = r.moves[i + 1];
            double L = std::hypot(q.x - p.x, q.y - p.y, q.z - p.z);
            int n = 1 + (int)(L / (0.01 * a));
            double w = -1e300;
            for (int k = 0; k <= n; k++) {
                double u = (double)k / n;
                w = std::max(w, hs_depth(a, R, cr, p.x + u * (q.x - p.x), p.y + u * (q.y - p.y),
                                         p.z + u * (q.z - p.z) + cr));
            }
            worst = std::max(worst, w);
            if (w > tol && gouges++ < 3)
                ADD_FAILURE() << "move " << i << " cuts " << w / a << " to " << q.x / a << " " << q.y / a << " "
                              << q.z / a;
        }
        EXPECT_EQ(gouges, 0) << "deepest " << worst / a;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProjectHemisphere,
                         testing::Combine(testing::Values(1e-3, 1.0, 1e3), testing::Bool()));
