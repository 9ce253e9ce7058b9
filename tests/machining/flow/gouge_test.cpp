// Every move of a flowline motion file (feeds, plunges, links and rapids),
// sampled along its line with the axis turned between its ends, against
// the exact part: the bicubic bump and the torus evaluated in closed form
// on a dense grid. No point of the part may lie inside the tool (ball,
// bull-nose, flat with their exact profile) deeper than the tolerance
// asked, at sizes 1e-3, 1 and 1e3.
#include "env.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "exchange/motion_read.h"
#include "machining/ma_flow.h"
#include "machining/ma_flow_cut.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/prim_surf.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_dsp_int.h"
#include "toolpath/toolinfo.h"
#include "tool_sweep.h"

namespace {

/* The exact part as points of its closed form on a grid, hashed in cubes
** of the tool's reach. */
struct gg_part {
    std::vector<vec3> pts;
    double cell = 1;
    std::map<std::tuple<long, long, long>, std::vector<int>> grid;
    std::tuple<long, long, long> key(const vec3 &p) const
    {
        return {(long)std::floor(p.x / cell), (long)std::floor(p.y / cell), (long)std::floor(p.z / cell)};
    }
    void hash(double reach)
    {
        cell = reach;
        for (int i = 0; i < (int)pts.size(); i++)
            grid[key(pts[(size_t)i])].push_back(i);
    }
};

/* The bump over [0, 3s] squared: a bicubic whose boundary rows lie flat on
** z = 0, its inner control points at height h (x and y linear in u, v). */
double gg_bern(int i, double t)
{
    const double c[4] = {1, 3, 3, 1};
    return c[i] * std::pow(t, i) * std::pow(1 - t, 3 - i);
}

vec3 gg_bump_at(double s, double h, double u, double v)
{
    double z = 0;
    for (int i = 1; i < 3; i++)
        for (int j = 1; j < 3; j++)
            z += gg_bern(i, u) * gg_bern(j, v) * h;
    return {3 * s * u, 3 * s * v, z};
}

/* A square net of one order both ways over [0, 1], stored as the drive. */
uint32_t gg_store_net(int order, std::vector<double> k, std::vector<nurbs_cp> net)
{
    nurbs_surf ns;
    nurbs_surf_init(&ns);
    ns.order_u = ns.order_v = order;
    ns.n_u = ns.n_v = order;
    ns.knots_u = k.data();
    ns.knots_v = k.data();
    ns.net = net.data();
    ns.u_range[0] = ns.v_range[0] = 0;
    ns.u_range[1] = ns.v_range[1] = 1;
    ns.u_lines = ns.v_lines = 5;
    uint32_t off = 0;
    EXPECT_EQ(nurbs_surf_store(&ns, 1, &off, nullptr), 0);
    return off;
}

/* The bump as the stored drive. */
uint32_t gg_store_bump(double s, double h)
{
    std::vector<nurbs_cp> net;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            bool inner = i > 0 && i < 3 && j > 0 && j < 3;
            net.push_back({s * i, s * j, inner ? h : 0.0, 1});
        }
    return gg_store_net(4, {0, 0, 0, 0, 1, 1, 1, 1}, net);
}

struct gg_tool {
    double corner, radius;   /* in units of the size */
    bool   tip = false;      /* programmed at its tip, not the corner's centre */
};

struct gg_pos {
    vec3 p, a;
    int  code;
};

/* The cut of the stored surface at off into a file read back: every
** position with its axis, in order. */
std::vector<gg_pos> gg_cut(uint32_t off, double s, const gg_tool &t, int mode, double tilt, double step,
                           int *rc, double tol, int rotary = 0)
{
    tool_cur = tool_rec{};
    tool_cur.kind = TLIB_MILL;
    tool_set_geometry(t.corner * s, t.radius * s, 0, t.tip ? 0 : 1);
    auto put = [](char *out, size_t size, double v) {
        char b[64];
        std::snprintf(b, sizeof b, "%.9g", v);
        std::snprintf(out, size, "%.*s", (int)size - 1, b);
    };
    put(cut_params.tolerance, sizeof cut_params.tolerance, tol);
    put(cut_params.stepover, sizeof cut_params.stepover, step * s);
    put(cut_params.clearance, sizeof cut_params.clearance, 10 * s);
    cut_params.stepover_mode = 1;
    cut_params.c81 = cut_params.c87 = cut_params.c963 = 0;
    cut_params.ref_height[0] = 0;
    nc_axis_mode_set(mode, rotary);
    if (rotary) {
        /* the rotary axis along X under the part's middle */
        const vec3 ap = {0, 1.5 * s, -2 * s}, ad = {1, 0, 0};
        EXPECT_EQ(nc_axis_point_dir_set(&ap, &ad), 0);
    }
    nc_tilt_set(tilt);
    tool_dsp_bits_put(4);
    const ::testing::TestInfo *ti = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string path = std::string("/tmp/qx_flowgouge_") + ti->name() + "_" + std::to_string(getpid()) + ".inc";
    EXPECT_EQ(mfile_create(path.c_str(), "wb"), 1);
    EXPECT_EQ(ma_flow_open_stream(), 0);
    tool_rec tr = tool_cur;
    surf_obj obj{};
    surf_clear(&obj);
    EXPECT_EQ(surf_load_at(&obj, off), 0);
    EXPECT_EQ(surf_open(&obj), 0);
    *rc = ma_flow_cut(&obj, &tr, nullptr);
    surf_close(&obj);
    ma_flow_end();
    nc_axis_mode_set(0, 0);
    nc_tilt_set(0);
    std::vector<motion_rec> recs;
    std::string why;
    EXPECT_TRUE(read_motion(path, &recs, &why)) << why;
    std::vector<gg_pos> out;
    for (const motion_rec &m : recs) {
        bool axis = m.code >= 100 && m.code < 200;
        int c = axis ? m.code - 100 : m.code;
        if ((c == 0 || c == 1 || c == 11) && m.f.size() >= (axis ? 6u : 3u))
            out.push_back({{m.f[0], m.f[1], m.f[2]}, axis ? vunit(vec3{m.f[3], m.f[4], m.f[5]}) : vec3{0, 0, 1}, c});
    }
    if (!getenv("QX_KEEP"))
        std::remove(path.c_str());
    return out;
}


struct gg_worst {
    double depth = -1e300;
    vec3   at{};
    size_t move = 0;
};

/* The deepest point of the part inside the tool along every move, each
** sampled a step apart with its axis turned linearly between the ends. */
gg_worst gg_depth(const gg_part &part, const std::vector<gg_pos> &mv, double s, const gg_tool &t, double step,
                  bool from_second = false)
{
    const double r = t.corner * s, d = (t.radius - t.corner) * s;
    gg_worst w;
    for (size_t i = from_second ? 1 : 0; i + 1 < mv.size(); i++) {
        const gg_pos &A = mv[i], &B = mv[i + 1];
        int n = std::clamp((int)std::ceil(vdist(A.p, B.p) / step), 8, 200);
        for (int k = 0; k <= n; k++) {
            double f = (double)k / n;
            vec3 ax = vunit(vadd(vmul(A.a, 1 - f), vmul(B.a, f)));
            vec3 c = vadd(A.p, vmul(vsub(B.p, A.p), f));
            if (t.tip)
                c = vadd(c, vmul(ax, r));   /* the plane of the corner centres */
            auto [kx, ky, kz] = part.key(c);
            for (long i1 = -1; i1 <= 1; i1++)
                for (long i2 = -1; i2 <= 1; i2++)
                    for (long i3 = -1; i3 <= 1; i3++) {
                        auto it = part.grid.find({kx + i1, ky + i2, kz + i3});
                        if (it == part.grid.end())
                            continue;
                        for (int j : it->second) {
                            double g = -tool_distance(part.pts[(size_t)j], c, ax, d, r);
                            if (g > w.depth)
                                w = {g, part.pts[(size_t)j], i};
                        }
                    }
        }
    }
    return w;
}

gg_part gg_bump_part(double s, double h, double reach, int n)
{
    gg_part p;
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++)
            p.pts.push_back(gg_bump_at(s, h, (double)i / n, (double)j / n));
    p.hash(reach);
    return p;
}

}  // namespace

using FlowGouge = FlowDesign;

/* The bump's edge rows are straight while the normal turns along them:
** every move of the 3-axis, the 5-axis (normal, tilted 0 and 15 degrees)
** and the 4-axis cut, programmed at the corner's centre or the tip, stays
** out of the bump, the first and last edge passes, links and rapids
** included. */
TEST_F(FlowGouge, MovesStayOutOfTheBump)
{
    struct row {
        const char *name;
        gg_tool     tool;
        int         mode;
        double      tilt;
        int         rotary = 0;   /* 3, 4: the 4-axis machine's two ways */
    } rows[] = {
        {"3-axis ball", {0.25, 0.25}, 0, 0},
        {"normal ball", {0.25, 0.25}, 1, 0},
        {"tilted ball", {0.25, 0.25}, 2, 15},
        {"tilted bull-nose", {0.2, 0.3}, 2, 15},
        /* programmed at the tip, the ball's points along a free edge lie on
        ** its straight line while the axis turns along it */
        {"ball at its tip, normal", {0.25, 0.25, true}, 1, 0},
        {"ball at its tip, tilt 0", {0.25, 0.25, true}, 2, 0},
        {"tilted bull-nose at its tip", {0.2, 0.3, true}, 2, 15},
        {"4-axis ball at its tip, axis through the rotary axis", {0.25, 0.25, true}, 1, 0, 3},
        {"4-axis ball at its tip, normal bent onto the rotary axis", {0.25, 0.25, true}, 1, 0, 4},
    };
    for (double s : SIZES)
        for (const row &rw : rows) {
            SCOPED_TRACE(testing::Message() << rw.name << " size " << s);
            SetUp();
            const double h = 1.0 * s, tol = 1e-3 * s;
            uint32_t off = gg_store_bump(s, h);
            int rc = -1;
            std::vector<gg_pos> mv = gg_cut(off, s, rw.tool, rw.mode, rw.tilt, 0.25, &rc, tol, rw.rotary);
            ASSERT_EQ(rc, 0);
            ASSERT_GT(mv.size(), 20u);
            gg_part part = gg_bump_part(s, h, (rw.tool.radius + 0.05) * s, 120);
            gg_worst w = gg_depth(part, mv, s, rw.tool, 0.05 * s);
            /* the file's points are where the part is: the tool touches it */
            EXPECT_GT(w.depth, -0.01 * s);
            /* the tolerance, the grid's spacing and the file's single precision */
            EXPECT_LE(w.depth, 1.05 * tol + 4e-7 * 3 * s)
                << "at " << w.at.x << " " << w.at.y << " " << w.at.z << " move " << w.move << " of " << mv.size()
                << " from " << mv[w.move].p.x << " " << mv[w.move].p.y << " " << mv[w.move].p.z << " to "
                << mv[w.move + 1].p.x << " " << mv[w.move + 1].p.y << " " << mv[w.move + 1].p.z;
        }
}

namespace {

/* The torus about Z through the origin, tube centre radius R, tube r, as
** the primitive makes it (normals out), stored. */
uint32_t gg_store_torus(double R, double r)
{
    nurbs_surf ns;
    nurbs_surf_init(&ns);
    const vec3 P = {0, 0, 0}, U = {1, 0, 0}, V = {0, 0, 1};
    EXPECT_EQ(prim_torus(&P, &U, &V, R, r, 0.0, 2 * M_PI, 0.0, 2 * M_PI, &ns), 0);
    ns.u_lines = ns.v_lines = 5;
    uint32_t off = 0;
    EXPECT_EQ(nurbs_surf_store(&ns, 1, &off, nullptr), 0);
    nurbs_surf_free(&ns);
    return off;
}

gg_part gg_torus_part(double R, double r, double reach, int n)
{
    gg_part p;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < 2 * n; j++) {
            double t = 2 * M_PI * i / n, f = M_PI * j / n;
            double rho = R + r * std::cos(t);
            p.pts.push_back({rho * std::cos(f), rho * std::sin(f), r * std::sin(t)});
        }
    p.hash(reach);
    return p;
}

}  // namespace

/* The torus cut with the ball along the normal: the links between passes
** on its lower inner side leave along the axis and go round the part, never
** through the tube; no move of the file comes into the torus. */
TEST_F(FlowGouge, LinksGoRoundTheTorus)
{
    for (double s : SIZES)
        for (bool tip : {false, true}) {
            SCOPED_TRACE(testing::Message() << "size " << s << (tip ? " tip" : " centre"));
            SetUp();
            const double R = 2 * s, r = 0.5 * s, tol = 1e-3 * s;
            const gg_tool ball{0.25, 0.25, tip};
            uint32_t off = gg_store_torus(R, r);
            int rc = -1;
            std::vector<gg_pos> mv = gg_cut(off, s, ball, 1, 0, 0.25, &rc, tol);
            ASSERT_EQ(rc, 0);
            ASSERT_GT(mv.size(), 40u);
            int rapids = 0;
            for (const gg_pos &m : mv)
                rapids += m.code == 0;
            EXPECT_GT(rapids, 0);
            gg_part part = gg_torus_part(R, r, (ball.radius + 0.05) * s, 120);
            gg_worst w = gg_depth(part, mv, s, ball, 0.05 * s);
            EXPECT_LE(w.depth, 1.05 * tol + 4e-7 * 3 * R)
                << "at " << w.at.x << " " << w.at.y << " " << w.at.z << " move " << w.move << " of " << mv.size()
                << " from " << mv[w.move].p.x << " " << mv[w.move].p.y << " " << mv[w.move].p.z << " to "
                << mv[w.move + 1].p.x << " " << mv[w.move + 1].p.y << " " << mv[w.move + 1].p.z << " code "
                << mv[w.move + 1].code;
        }
}

namespace {

/* The twisted ruled patch (s u, s v, h u v) as the stored drive. */
uint32_t gg_store_ruled(double s, double h)
{
    return gg_store_net(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {s, 0, 0, 1}, {0, s, 0, 1}, {s, s, h, 1}});
}

gg_part gg_ruled_part(double s, double h, double reach, int n)
{
    gg_part p;
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++) {
            double u = (double)i / n, v = (double)j / n;
            p.pts.push_back({s * u, s * v, h * u * v});
        }
    p.hash(reach);
    return p;
}

}  // namespace

/* A bull-nose along the normal (tilt 0) where the surface rises across its
** flat: the bump's corners (two tools, the larger the 30 mm bump's R 6,
** rc 4 in proportion), the torus's inner equator, the twisted ruled patch.
** The cut is refused naming a point of the part and a depth past the
** tolerance, and writes no move that enters the part. */
TEST_F(FlowGouge, FlatInASaddleIsSaidAndNeverWritten)
{
    enum { BUMP, TORUS, RULED };
    struct row {
        const char *name;
        int         part;
        gg_tool     tool;
    } rows[] = {
        {"bump", BUMP, {0.2, 0.3}},
        {"bump, R 6 rc 4 at 30", BUMP, {0.4, 0.6}},
        {"torus", TORUS, {0.15, 0.25}},
        {"ruled", RULED, {0.1, 0.2}},
    };
    for (double s : SIZES)
        for (const row &rw : rows) {
            SCOPED_TRACE(testing::Message() << rw.name << " size " << s);
            SetUp();
            const double h = 1.0 * s, tol = 1e-3 * s, R = 2 * s, r = 0.5 * s, reach = (rw.tool.radius + 0.05) * s;
            uint32_t off = rw.part == BUMP ? gg_store_bump(s, h) : rw.part == TORUS ? gg_store_torus(R, r)
                                                                                      : gg_store_ruled(s, h);
            int rc = 0;
            std::vector<gg_pos> mv = gg_cut(off, s, rw.tool, 1, 0, 0.25, &rc, tol);
            EXPECT_EQ(rc, -1);
            ASSERT_EQ(log_count("error 3683"), 1);
            /* depth, then the point: on the part */
            const std::vector<double> &said = msg_values[3683];
            ASSERT_EQ(said.size(), 4u);
            const vec3 at = {said[1], said[2], said[3]};
            EXPECT_GT(said[0], tol);
            double off_part = 0;
            if (rw.part == BUMP)
                off_part = at.z - gg_bump_at(s, h, at.x / (3 * s), at.y / (3 * s)).z;
            else if (rw.part == TORUS)
                off_part = std::hypot(std::hypot(at.x, at.y) - R, at.z) - r;
            else
                off_part = at.z - h * (at.x / s) * (at.y / s);
            EXPECT_NEAR(off_part, 0.0, 1e-6 * s);
            gg_part part = rw.part == BUMP    ? gg_bump_part(s, h, reach, 120)
                           : rw.part == TORUS ? gg_torus_part(R, r, reach, 120)
                                              : gg_ruled_part(s, h, reach, 120);
            if (mv.size() >= 2) {
                gg_worst w = gg_depth(part, mv, s, rw.tool, 0.05 * s);
                EXPECT_LE(w.depth, 1.05 * tol + 4e-7 * 3 * R);
            }
        }
}

/* The 3-axis flowline cut over a whole sphere made by the primitive (its
** normals out): the lower half faces away from the vertical tool, and the
** cut says so and stops before it writes a move, whatever the tool (a ball
** went on under the sphere, its first move a rapid down through it). The
** upper half alone, a cap, is cut with every move outside the sphere. */
TEST_F(FlowGouge, MaterialSideIsSaid)
{
    const gg_tool tools[] = {{0.25, 0.25}, {0.25, 0.25, true}, {0.1, 0.25}, {0.0, 0.25}};
    for (double s : SIZES)
        for (const gg_tool &t : tools) {
            SCOPED_TRACE(testing::Message() << "size " << s << " corner " << t.corner << " radius " << t.radius
                                            << (t.tip ? " tip" : ""));
            const double a = 2 * s, tol = 1e-3 * s;
            auto sphere = [&](double lat0) {
                nurbs_surf ns;
                nurbs_surf_init(&ns);
                const vec3 P = {0, 0, 0}, A = {0, 0, 1}, B = {1, 0, 0};
                EXPECT_EQ(prim_sphere(&P, &A, &B, a, lat0, M_PI / 2, 0.0, 2 * M_PI, &ns), 0);
                ns.u_lines = ns.v_lines = 5;
                uint32_t off = 0;
                EXPECT_EQ(nurbs_surf_store(&ns, 1, &off, nullptr), 0);
                nurbs_surf_free(&ns);
                return off;
            };
            SetUp();
            int rc = 0;
            std::vector<gg_pos> mv = gg_cut(sphere(-M_PI / 2), s, t, 0, 0, 0.5, &rc, tol);
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(log_count("error 3682"), 1);
            std::string said_all;
            for (const std::string &e : call_log)
                if (e.rfind("error ", 0) == 0)
                    said_all += e + "; ";
            /* the refusal, then the unfinished file's notice every stopped cut gives */
            EXPECT_EQ(said_all, "error 3682; error 1374; ");
            EXPECT_TRUE(mv.empty()) << mv.size() << " moves written, the first to " << mv[0].p.x << " "
                                    << mv[0].p.y << " " << mv[0].p.z;
            /* the point said lies on the lower half */
            const std::vector<double> &said = msg_values[3682];
            ASSERT_EQ(said.size(), 3u);
            EXPECT_NEAR(vlen(vec3{said[0], said[1], said[2]}), a, 1e-6 * s);
            EXPECT_LT(said[2], 0.0);
            /* the upper half alone, a cap: nothing to say, nothing in it */
            SetUp();
            mv = gg_cut(sphere(0.2), s, t, 0, 0, 0.5, &rc, tol);
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(log_count("error 3682"), 0);
            ASSERT_GT(mv.size(), 20u);
            gg_part part;
            const int n = 120;
            for (int i = 0; i <= n; i++)
                for (int j = 0; j < 2 * n; j++) {
                    double la = 0.2 + (M_PI / 2 - 0.2) * i / n, f = M_PI * j / n;
                    part.pts.push_back({a * std::cos(la) * std::cos(f), a * std::cos(la) * std::sin(f), a * std::sin(la)});
                }
            part.hash((t.radius + 0.05) * s);
            gg_worst w = gg_depth(part, mv, s, t, 0.05 * s);
            EXPECT_LE(w.depth, 1.05 * tol + 4e-7 * 3 * a)
                << "at " << w.at.x << " " << w.at.y << " " << w.at.z << " move " << w.move << " of " << mv.size();
        }
}

namespace {

/* A spherical cap of radius a about the origin, latitudes lat0..lat1,
** stored with its normal turned towards the centre (the hollow's side). */
uint32_t gg_store_inward_cap(double a, double lat0, double lat1)
{
    nurbs_surf ns;
    nurbs_surf_init(&ns);
    const vec3 P = {0, 0, 0}, A = {0, 0, 1}, B = {1, 0, 0};
    EXPECT_EQ(prim_sphere(&P, &A, &B, a, lat0, lat1, 0.0, 2 * M_PI, &ns), 0);
    ns.attr_w[2] = (uint16_t)(ns.attr_w[2] ^ 1u);
    surf_obj obj{};
    uint32_t off = sweep_store_open(&ns, &obj);
    /* the fixture is what it says: the normal at the middle faces the centre */
    double r[4];
    EXPECT_EQ(surf_param_range(&obj, r), 0);
    vec2 uv = {0.5 * (r[0] + r[2]), 0.5 * (r[1] + r[3])};
    vec3 p, n;
    surf_eval(&obj, SURF_Q_POINT, &uv, &p);
    surf_eval(&obj, SURF_Q_NORMAL, &uv, &n);
    EXPECT_LT(vdot(n, p), 0.0);
    surf_close(&obj);
    return off;
}

gg_part gg_cap_part(double a, double lat0, double lat1, double reach, int n)
{
    gg_part p;
    for (int i = 0; i <= n; i++)
        for (int j = 0; j < 2 * n; j++) {
            double t = lat0 + (lat1 - lat0) * i / n, f = M_PI * j / n;
            p.pts.push_back({a * std::cos(t) * std::cos(f), a * std::cos(t) * std::sin(f), a * std::sin(t)});
        }
    p.hash(reach);
    return p;
}

}  // namespace

/* A cap whose normal faces its centre, cut on the hollow's side: the dome
** along its normal (5-axis, the tool coming from the centre) and the bowl
** from above (3-axis). A ball that fits the hollow cuts it with every move
** outside the sphere's cap; one wider than the sphere, or a flat that
** cannot lie in the bowl, is refused naming where, and nothing that sinks
** is written. */
TEST_F(FlowGouge, WideToolOverAnInwardDome)
{
    const double dome[2] = {0.6, M_PI / 2}, bowl[2] = {-M_PI / 2, -0.6};
    struct row {
        const char   *name;
        const double *lat;
        gg_tool       tool;   /* in units of the sphere's radius */
        int           mode;
        const char   *said;   /* the refusal, or none where the tool fits */
    } rows[] = {
        {"dome, fitting ball", dome, {0.5, 0.5}, 1, nullptr},
        {"dome, wide ball", dome, {1.5, 1.5}, 1, "error 3681"},
        {"dome, ball just wider", dome, {1.05, 1.05}, 1, "error 3681"},
        {"bowl, fitting ball", bowl, {0.5, 0.5}, 0, nullptr},
        {"bowl, wide ball", bowl, {1.5, 1.5}, 0, "error 3681"},
        {"bowl, bull-nose", bowl, {0.2, 0.4}, 0, "error 3683"},
        {"bowl, bull-nose of a narrow flat", bowl, {0.2, 0.22}, 0, nullptr},
    };
    for (double s : SIZES)
        for (const row &rw : rows) {
            SCOPED_TRACE(testing::Message() << rw.name << " size " << s);
            SetUp();
            const double a = 1.0 * s, tol = 1e-3 * s;
            uint32_t off = gg_store_inward_cap(a, rw.lat[0], rw.lat[1]);
            int rc = -1;
            std::vector<gg_pos> mv = gg_cut(off, s, rw.tool, rw.mode, 0, 0.25, &rc, tol);
            if (rw.said) {
                EXPECT_EQ(rc, -1);
                ASSERT_EQ(log_count(rw.said), 1);
                /* depth, then a point of the cap */
                const std::vector<double> &said = msg_values[std::atoi(rw.said + 6)];
                ASSERT_EQ(said.size(), 4u);
                EXPECT_GT(said[0], tol);
                EXPECT_NEAR(vlen(vec3{said[1], said[2], said[3]}), a, 1e-6 * s);
            } else {
                EXPECT_EQ(rc, 0);
                EXPECT_GT(mv.size(), 20u);
            }
            if (mv.size() < 2)
                continue;
            gg_part part = gg_cap_part(a, rw.lat[0], rw.lat[1], (rw.tool.radius + 0.05) * s, 60);
            gg_worst w = gg_depth(part, mv, s, rw.tool, 0.1 * s);
            EXPECT_LE(w.depth, 1.05 * tol + 4e-7 * 3 * s)
                << "at " << w.at.x << " " << w.at.y << " " << w.at.z << " move " << w.move << " of " << mv.size()
                << " from " << mv[w.move].p.x << " " << mv[w.move].p.y << " " << mv[w.move].p.z << " to "
                << mv[w.move + 1].p.x << " " << mv[w.move + 1].p.y << " " << mv[w.move + 1].p.z << " code "
                << mv[w.move + 1].code;
        }
}
