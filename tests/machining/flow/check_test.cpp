// Check surfaces of the 3-axis flowline cut, files read back: the drive
// alone leaves the path as it is; a ramp stops the passes where the tool
// meets it; a bump on the drive is ridden over by links, the cut resuming
// beyond it; a check surface over the whole drive leaves nothing to cut; a
// twisted ruled drive with a plane beside it, cut with a ball, a bull-nose
// and a flat end, stays out of both. Every written move is sampled densely
// against the exact surfaces.
#include "env.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "exchange/motion_read.h"
#include "machining/ma_flow.h"
#include "machining/ma_flow_cut.h"
#include "surfaces/nurbs_ent.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_dsp_int.h"
#include "toolpath/toolinfo.h"

/* The check surfaces the user picks: the test's list. */
static std::vector<uint32_t> chk_picked;
int pick_select_from_list(uint32_t **out, uint32_t *count, const uint32_t *, uint32_t, uint32_t, int)
{
    *count = (uint32_t)chk_picked.size();
    *out = nullptr;
    if (*count) {
        *out = static_cast<uint32_t *>(emalloc(*count * sizeof(uint32_t)));
        std::memcpy(*out, chk_picked.data(), *count * sizeof(uint32_t));
    }
    return 0;
}

namespace {

std::string chk_path(const std::string &name)
{
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string p = std::string("/tmp/qx_flowcheck_") + t->name() + "_" + std::to_string(getpid()) + "_" + name;
    std::replace(p.begin(), p.end(), ' ', '_');
    return p;
}

void chk_text(char *out, size_t size, double v)
{
    char t[64];
    std::snprintf(t, sizeof t, "%.6g", v);
    std::snprintf(out, size, "%.*s", (int)size - 1, t);
}

/* A stored bicubic (or bilinear) patch from its net, u fastest. */
struct chk_patch {
    int ou, ov;
    std::vector<double> ku, kv;
    std::vector<nurbs_cp> net;
    nurbs_surf s{};
    uint32_t store()
    {
        fill();
        uint32_t off = 0;
        EXPECT_EQ(nurbs_surf_store(&s, 1, &off, nullptr), 0);
        return off;
    }
    /* s over the net, not stored */
    nurbs_surf *fill()
    {
        nurbs_surf_init(&s);
        s.order_u = (uint32_t)ou;
        s.order_v = (uint32_t)ov;
        s.n_u = (uint32_t)(ku.size() - (size_t)ou);
        s.n_v = (uint32_t)(kv.size() - (size_t)ov);
        s.knots_u = ku.data();
        s.knots_v = kv.data();
        s.net = net.data();
        s.u_range[0] = ku[(size_t)ou - 1];
        s.u_range[1] = ku[s.n_u];
        s.v_range[0] = kv[(size_t)ov - 1];
        s.v_range[1] = kv[s.n_v];
        s.u_lines = s.v_lines = 5;
        return &s;
    }
};

/* A plane patch through four corners (bilinear). */
chk_patch chk_quad(const vec3 &a, const vec3 &b, const vec3 &c, const vec3 &d)
{
    chk_patch p{2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, {{a.x, a.y, a.z, 1}, {b.x, b.y, b.z, 1}, {d.x, d.y, d.z, 1},
                                                     {c.x, c.y, c.z, 1}}};
    return p;
}

/* A bump of height h over the square of half side w at the origin: a
** bicubic whose boundary rows lie flat on z = 0 (tangent to the drive). */
chk_patch chk_bump(double w, double h)
{
    chk_patch p{4, 4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, {}};
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            bool inner = i > 0 && i < 3 && j > 0 && j < 3;
            p.net.push_back({w * (2.0 * i / 3 - 1), w * (2.0 * j / 3 - 1), inner ? h : 0.0, 1});
        }
    return p;
}

struct chk_move {
    vec3 a, b;
};

struct chk_result {
    int rc = -1;
    std::vector<vec3> feeds;            /* every feed and plunge position */
    std::vector<chk_move> moves;        /* consecutive positions below the clearance */
    std::vector<vec3> all;              /* every position in order */
    std::vector<vec3> path;             /* every rapid, feed and plunge's end in order */
    int passes = 0;
};

/* The 3-axis flowline cut of a drive net with a tool of corner radius r and
** radius R (programmed at the corner's centre), check surfaces on (mode 1:
** the drive alone, 2: the picked list). */
chk_result chk_cut(nurbs_surf *net, const std::string &name, double s, double r, double R, int check, double allow,
                   double clearance)
{
    tool_cur = tool_rec{};
    tool_cur.kind = TLIB_MILL;
    tool_set_geometry(r, R, 0, 1);
    chk_text(cut_params.tolerance, sizeof cut_params.tolerance, 1e-3 * s);
    chk_text(cut_params.stepover, sizeof cut_params.stepover, 0.1 * s);
    chk_text(cut_params.clearance, sizeof cut_params.clearance, clearance);
    chk_text(cut_params.t1019, sizeof cut_params.t1019, allow);
    cut_params.stepover_mode = 1;
    cut_params.c81 = cut_params.c87 = 0;
    cut_params.c963 = check;
    cut_params.ref_height[0] = 0;
    nc_axis_mode_set(0, 0);
    tool_dsp_bits_put(4);
    std::string path = chk_path(name + "_" + std::to_string(s) + "_" + std::to_string(check) + ".inc");
    chk_result out;
    EXPECT_EQ(mfile_create(path.c_str(), "wb"), 1);
    EXPECT_EQ(ma_flow_open_stream(), 0);
    tool_rec t = tool_cur;
    /* the drive as the program has it: stored, opened from the store */
    uint32_t drive = 0;
    EXPECT_EQ(nurbs_surf_store(net, 1, &drive, nullptr), 0);
    surf_obj obj{};
    surf_clear(&obj);
    EXPECT_EQ(surf_load_at(&obj, drive), 0);
    EXPECT_EQ(surf_open(&obj), 0);
    out.rc = ma_flow_cut(&obj, &t, nullptr);
    surf_close(&obj);
    ma_flow_end();
    std::vector<motion_rec> recs;
    std::string why;
    EXPECT_TRUE(read_motion(path, &recs, &why)) << why;
    bool have = false;
    vec3 prev{};
    for (const motion_rec &m : recs) {
        if (m.code == 220)
            out.passes++;
        if (m.code > 20 || m.f.size() < 3)
            continue;
        vec3 p = {m.f[0], m.f[1], m.f[2]};
        out.all.push_back(p);
        if (m.code == 0 || m.code == 1 || m.code == 11)
            out.path.push_back(p);
        if (m.code == 1 || m.code == 11)
            out.feeds.push_back(p);
        if (have && p.z < 0.5 * clearance && prev.z < 0.5 * clearance)
            out.moves.push_back({prev, p});
        prev = p;
        have = true;
    }
    if (!getenv("QX_KEEP"))
        std::remove(path.c_str());
    return out;
}

/* The same with a ball of radius r over the fixture. */
chk_result chk_run(fixture *f, double r, int check, double allow, double clearance)
{
    return chk_cut(&f->net, f->name, f->size, r, r, check, allow, clearance);
}

/* Every point along the moves, a step apart. */
template <class F> void chk_along(const chk_result &r, double step, F fn)
{
    for (const chk_move &m : r.moves) {
        int n = std::max(1, (int)std::ceil(vdist(m.a, m.b) / step));
        for (int k = 0; k <= n; k++)
            fn(vadd(m.a, vmul(vsub(m.b, m.a), (double)k / n)));
    }
}

/* The ramp z = k y over y in [0, len] (x across it all): the least distance
** of the tool centres along the moves to it, in closed form. */
double chk_ramp_clearance(const chk_result &r, double k, double len, double step)
{
    double best = 1e300;
    chk_along(r, step, [&](const vec3 &c) {
        double t = std::clamp((c.y + k * c.z) / (1 + k * k), 0.0, len);
        best = std::min(best, vdist(c, vec3{c.x, t, k * t}));
    });
    return best;
}

/* The bump as the height field it is: x and y run linearly with u and v. */
double chk_bump_height(double w, double h, double x, double y)
{
    double u = (x / w + 1) / 2, v = (y / w + 1) / 2;
    if (u < 0 || u > 1 || v < 0 || v > 1)
        return -1e300;   /* not the bump: the drive is checked apart */
    auto b = [](int i, double t) {
        const double c[4] = {1, 3, 3, 1};
        return c[i] * std::pow(t, i) * std::pow(1 - t, 3 - i);
    };
    double z = 0;
    for (int i = 1; i < 3; i++)
        for (int j = 1; j < 3; j++)
            z += b(i, u) * b(j, v) * h;
    return z;
}

/* How far the ball of radius rho centred along the moves sinks into the
** bump: the largest of (the height the centre needs over its footprint,
** less its height), the footprint sampled on a grid and refined round its
** best point. */
double chk_bump_gouge(const chk_result &r, double w, double h, double rho, double step)
{
    double worst = -1e300;
    chk_along(r, step, [&](const vec3 &c) {
        if (std::fabs(c.x) > w + rho || std::fabs(c.y) > w + rho)
            return;
        auto need = [&](double dx, double dy) {
            double d2 = dx * dx + dy * dy;
            return d2 > rho * rho ? -1e300 : chk_bump_height(w, h, c.x + dx, c.y + dy) + std::sqrt(rho * rho - d2);
        };
        const int n = 12;
        const double g = rho / n;
        double best = -1e300, bx = 0, by = 0;
        for (int i = -n; i <= n; i++)
            for (int j = -n; j <= n; j++) {
                double z = need(i * g, j * g);
                if (z > best)
                    best = z, bx = i * g, by = j * g;
            }
        for (int i = -4; i <= 4; i++)
            for (int j = -4; j <= 4; j++)
                best = std::max(best, need(bx + i * g / 4, by + j * g / 4));
        worst = std::max(worst, best - c.z);
    });
    return worst;
}

/* The twisted ruled patch between (0,0,0)-(0,2,1) and (3,0,1)-(3,2,0)
** times s, z = x/3 + y/2 - xy/(3s): its iso-lines are straight, the twist
** lies between them. */
chk_patch chk_twist(double s)
{
    return chk_quad({0, 0, 0}, {3 * s, 0, s}, {3 * s, 2 * s, 0}, {0, 2 * s, s});
}

/* How deep a point lies inside the tool (negative: how far outside) from
** its plan distance rad to the axis and its height ax over the corner
** centres' plane: the tool is the quadrant rad <= Rm, ax >= 0 of its
** meridian grown by the corner radius rho (the flat end, the corner's tube
** and the shank above). */
double chk_inside(double rad, double ax, double Rm, double rho)
{
    const double X = rad - Rm, Y = ax;
    const double q = X > 0 && Y < 0 ? std::sqrt(X * X + Y * Y) : X > 0 ? X : Y < 0 ? -Y : std::max(X, -Y);
    return rho - q;
}

double chk_twist_z(double s, double x, double y) { return x / 3 + y / 2 - x * y / (3 * s); }

/* The height of a tool's reference point (the corner's centre) over a point
** at plan distance d from its axis: the torus of tube rho about a circle of
** radius Rm, the flat within it; -inf beyond its reach. */
double chk_lift(double d, double Rm, double rho)
{
    if (d <= Rm)
        return rho;
    return d - Rm <= rho ? std::sqrt(rho * rho - (d - Rm) * (d - Rm)) : -INFINITY;
}

/* The exact drop of the tool onto the twisted patch at c's place: the
** highest reference height, and in *nz the upward part of the offset's
** normal there (the patch's at an inner contact, the tool's at one on the
** patch's border, 1 on a flat end's rim over the border). A corner's
** highest point is found from a polar grid about the axis and the last
** contact (warm) by a pattern search down to 1e-5 of the reach. A
** flat end rests on the border of the disc and the patch: a bilinear
** function has no inner top (its Hessian is indefinite) and runs straight
** along the patch's edges, so the rim, searched in angle, and the ends of
** the edges' pieces under the disc hold it. */
double chk_twist_drop(double s, const vec3 &c, double Rm, double rho, double warm[2], double *nz)
{
    const double reach = Rm + rho, X1 = 3 * s, Y1 = 2 * s;
    *nz = 1;
    if (c.x < -reach || c.x > X1 + reach || c.y < -reach || c.y > Y1 + reach)
        return -INFINITY;
    auto inside = [&](double qx, double qy) { return qx >= 0 && qx <= X1 && qy >= 0 && qy <= Y1; };
    auto part_nz = [&](double qx, double qy) {
        const double gx = 1.0 / 3 - qy / (3 * s), gy = 0.5 - qx / (3 * s);
        return 1 / std::sqrt(1 + gx * gx + gy * gy);
    };
    double best = -INFINITY, bx = 0, by = 0;
    if (rho == 0) {
        bool on_border = false;
        auto take = [&](double qx, double qy, bool border) {
            const double v = chk_twist_z(s, qx, qy);
            if (v > best)
                best = v, bx = qx, by = qy, on_border = border;
        };
        /* the edges' pieces under the disc: their ends */
        const double edges[4][4] = {{0, 0, X1, 0}, {X1, 0, X1, Y1}, {X1, Y1, 0, Y1}, {0, Y1, 0, 0}};
        for (const auto &e : edges) {
            const double dx = e[2] - e[0], dy = e[3] - e[1], fx = e[0] - c.x, fy = e[1] - c.y;
            const double A = dx * dx + dy * dy, B = 2 * (fx * dx + fy * dy), C = fx * fx + fy * fy - Rm * Rm;
            const double D = B * B - 4 * A * C;
            if (D < 0)
                continue;
            const double t0 = std::max(0.0, (-B - std::sqrt(D)) / (2 * A)), t1 = std::min(1.0, (-B + std::sqrt(D)) / (2 * A));
            if (t0 > t1)
                continue;
            take(e[0] + t0 * dx, e[1] + t0 * dy, true);
            take(e[0] + t1 * dx, e[1] + t1 * dy, true);
        }
        /* the rim over the patch: sampled, the best refined by golden section */
        auto rim = [&](double a) { return vec2{c.x + Rm * std::cos(a), c.y + Rm * std::sin(a)}; };
        const int N = 96;
        double ba = 0, bv = -INFINITY;
        for (int k = 0; k < N; k++) {
            const vec2 q = rim(2 * M_PI * k / N);
            if (inside(q.x, q.y) && chk_twist_z(s, q.x, q.y) > bv)
                bv = chk_twist_z(s, q.x, q.y), ba = 2 * M_PI * k / N;
        }
        if (std::isfinite(bv)) {
            double lo = ba - 2 * M_PI / N, hi = ba + 2 * M_PI / N;
            auto f = [&](double a) {
                const vec2 q = rim(a);
                return inside(q.x, q.y) ? chk_twist_z(s, q.x, q.y) : -INFINITY;
            };
            const double g = (std::sqrt(5.0) - 1) / 2;
            double a1 = hi - g * (hi - lo), a2 = lo + g * (hi - lo), f1 = f(a1), f2 = f(a2);
            for (int it = 0; it < 40; it++) {
                if (f1 >= f2)
                    hi = a2, a2 = a1, f2 = f1, a1 = hi - g * (hi - lo), f1 = f(a1);
                else
                    lo = a1, a1 = a2, f1 = f2, a2 = lo + g * (hi - lo), f2 = f(a2);
            }
            for (double a : {ba, a1, a2}) {
                const vec2 q = rim(a);
                if (inside(q.x, q.y))
                    take(q.x, q.y, false);
            }
        }
        if (std::isfinite(best) && !on_border)
            *nz = part_nz(bx, by);
        return best;
    }
    auto take = [&](double qx, double qy) {
        qx = std::clamp(qx, 0.0, X1), qy = std::clamp(qy, 0.0, Y1);
        const double v = chk_twist_z(s, qx, qy) + chk_lift(std::hypot(qx - c.x, qy - c.y), Rm, rho);
        if (v > best) {
            best = v, bx = qx, by = qy;
            return true;
        }
        return false;
    };
    const int NR = 4, NA = 16;
    for (int i = 0; i <= NR; i++)
        for (int k = 0; k < (i ? NA : 1); k++)
            take(c.x + reach * i / NR * std::cos(2 * M_PI * k / NA), c.y + reach * i / NR * std::sin(2 * M_PI * k / NA));
    take(warm[0], warm[1]);
    int rounds = 0;
    for (double h = reach / (2 * NR); h > 1e-5 * reach && rounds < 4000; rounds++) {
        bool moved = false;
        for (int k = 0; k < 8; k++)
            moved |= take(bx + h * std::cos(M_PI / 4 * k), by + h * std::sin(M_PI / 4 * k));
        if (!moved)
            h /= 2;
    }
    warm[0] = bx, warm[1] = by;
    if (!std::isfinite(best))
        return best;
    const double e = 1e-9 * s;
    if (bx > e && bx < X1 - e && by > e && by < Y1 - e)
        *nz = part_nz(bx, by);
    else {
        const double d = std::hypot(bx - c.x, by - c.y);
        *nz = d <= Rm ? 1 : chk_lift(d, Rm, rho) / rho;
    }
    return best;
}

/* The deepest point of a level rectangle at height z inside the tool: its
** nearest point to the axis in plan. */
double chk_rect_depth(const vec3 &c, double x0, double x1, double y0, double y1, double z, double Rm, double rho)
{
    const double dx = std::max({x0 - c.x, 0.0, c.x - x1}), dy = std::max({y0 - c.y, 0.0, c.y - y1});
    return chk_inside(std::hypot(dx, dy), z - c.z, Rm, rho);
}

}  // namespace

using FlowCheck = FlowDesign;

/* The drive alone as its own check: every position is on the envelope and
** the path is the one written without check surfaces. */
TEST_F(FlowCheck, DriveAloneLeavesThePathAsItIs)
{
    for (double s : SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << s);
        chk_picked.clear();
        fix_ptr f = make_nurbs(FIX_PLANE, s);
        chk_result plain = chk_run(f.get(), 0.1 * s, 0, 0, 5 * s);
        chk_result checked = chk_run(f.get(), 0.1 * s, 1, 0, 5 * s);
        ASSERT_EQ(checked.rc, 0);
        ASSERT_GT(plain.feeds.size(), 20u);
        ASSERT_GT(checked.feeds.size(), 20u);
        const double tol = 2e-3 * s;
        /* every cutting position lies on the offset plane; each pass's
        ** positions cover the same stretch as without check surfaces */
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
        for (const vec3 &p : checked.feeds) {
            EXPECT_NEAR(p.z, 0.1 * s, tol);
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        double px0 = 1e300, px1 = -1e300, py0 = 1e300, py1 = -1e300;
        for (const vec3 &p : plain.feeds)
            px0 = std::min(px0, p.x), px1 = std::max(px1, p.x), py0 = std::min(py0, p.y), py1 = std::max(py1, p.y);
        EXPECT_NEAR(x0, px0, tol);
        EXPECT_NEAR(x1, px1, tol);
        EXPECT_NEAR(y0, py0, tol);
        EXPECT_NEAR(y1, py1, tol);
    }
}

/* A bump on the drive: no move comes nearer to it than the tool radius
** plus the check allowance (less the tolerance), the passes across it
** ride over it and go on beyond it. */
TEST_F(FlowCheck, BumpIsRiddenOverAndNeverCut)
{
    for (double s : SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << s);
        fix_ptr f = make_nurbs(FIX_PLANE, s);
        chk_patch bump = chk_bump(0.4 * s, 0.3 * s);
        uint32_t off = bump.store();
        chk_picked = {off};
        const double r = 0.1 * s, allow = 0.01 * s;
        chk_result res = chk_run(f.get(), r, 2, allow, 5 * s);
        ASSERT_EQ(res.rc, 0);
        ASSERT_GT(res.feeds.size(), 20u);
        const double tol = 1e-3 * s;
        EXPECT_LE(chk_bump_gouge(res, 0.4 * s, 0.3 * s, r + allow, tol), 2 * tol);
        /* never into the drive either */
        for (const chk_move &m : res.moves)
            EXPECT_GE(std::min(m.a.z, m.b.z), r - 2 * tol);
        /* the pass through the bump's middle rides over it on the envelope
        ** and is back on the drive on both sides, in one stretch: nothing
        ** between its ends leaves the line or rises to the clearance */
        const double top = chk_bump_height(0.4 * s, 0.3 * s, 0, 0) + r + allow;
        int first = -1, last = -1;
        for (size_t i = 0; i < res.all.size(); i++)
            if (std::fabs(res.all[i].x) < 1e-6 * s && res.all[i].z < 0.5 * s) {
                if (first < 0)
                    first = (int)i;
                last = (int)i;
            }
        ASSERT_GE(first, 0);
        double lo = 1e300, hi = -1e300, zmax = -1e300;
        for (int i = first; i <= last; i++) {
            const vec3 &p = res.all[(size_t)i];
            EXPECT_LT(std::fabs(p.x), 1e-6 * s) << i;
            lo = std::min(lo, p.y), hi = std::max(hi, p.y), zmax = std::max(zmax, p.z);
        }
        EXPECT_NEAR(lo, -s, 1e-6 * s);
        EXPECT_NEAR(hi, s, 1e-6 * s);
        EXPECT_NEAR(zmax, top, 2 * tol);
    }
}

/* A ramp rising out of the drive's middle beyond its far edge: the passes
** stop where the tool meets it, no move comes nearer than the radius and
** allowance. */
TEST_F(FlowCheck, RampStopsThePasses)
{
    for (double s : SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << s);
        fix_ptr f = make_nurbs(FIX_PLANE, s);
        const double k = 0.5;
        chk_patch ramp = chk_quad({-1.5 * s, 0, 0}, {1.5 * s, 0, 0}, {1.5 * s, 1.5 * s, 1.5 * k * s},
                                  {-1.5 * s, 1.5 * s, 1.5 * k * s});
        uint32_t off = ramp.store();
        chk_picked = {off};
        const double r = 0.1 * s, allow = 0.01 * s;
        chk_result res = chk_run(f.get(), r, 2, allow, 5 * s);
        ASSERT_EQ(res.rc, 0);
        ASSERT_GT(res.feeds.size(), 10u);
        const double tol = 1e-3 * s;
        /* the closed form: the ball touches the ramp's plane first at y where
        ** (r - k y) / sqrt(1 + k^2) = r + allow; the passes reach it (along
        ** y) or stop a step-over short of it (across y), never beyond */
        const double y_touch = (r - (r + allow) * std::sqrt(1 + k * k)) / k;
        double y_max = -1e300;
        for (const vec3 &p : res.feeds)
            if (std::fabs(p.z - r) < 2 * tol)
                y_max = std::max(y_max, p.y);
        EXPECT_LE(y_max, y_touch + 4 * tol);
        EXPECT_GE(y_max, y_touch - 0.1 * s - 4 * tol);
        EXPECT_GE(chk_ramp_clearance(res, k, 1.5 * s, 0.5 * tol), r + allow - 2 * tol);
    }
}

/* A check surface over the whole drive: every position is under it, nothing
** is cut and no link is made. */
TEST_F(FlowCheck, EverythingUnderTheEnvelopeWritesNothing)
{
    for (double s : SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << s);
        fix_ptr f = make_nurbs(FIX_PLANE, s);
        chk_patch roof = chk_quad({-2 * s, -2 * s, 0.5 * s}, {2 * s, -2 * s, 0.5 * s}, {2 * s, 2 * s, 0.5 * s},
                                  {-2 * s, 2 * s, 0.5 * s});
        chk_picked = {roof.store()};
        chk_result res = chk_run(f.get(), 0.1 * s, 2, 0.01 * s, 5 * s);
        EXPECT_EQ(res.rc, 0);
        EXPECT_TRUE(res.feeds.empty()) << res.feeds.size() << " positions cut";
    }
}


/* The twisted patch cut with a level check plane beside its low corner
** (where the patch runs below the plane, the tool rides over it), a ball, a
** bull-nose and a flat end: every move of the file, rapids and links too,
** sampled along its line: no deeper than the tolerance below the exact
** drop of the tool onto the patch (along the offset's normal), and no point
** of the plane deeper inside the tool grown by the check allowance. */
TEST_F(FlowCheck, TwistedPatchWithAPlaneBesideIt)
{
    const double tools[3][2] = {{0.25, 0.25}, {0.1, 0.25}, {0, 0.25}};   /* corner, radius */
    const char *const names[3] = {"ball", "bull-nose", "flat"};
    for (double s : SIZES)
        for (int k = 0; k < 3; k++) {
            SCOPED_TRACE(testing::Message() << "size " << s << ", " << names[k]);
            SetUp();
            chk_patch drive = chk_twist(s);
            chk_patch plane = chk_quad({3 * s, -0.5 * s, 0.4 * s}, {4 * s, -0.5 * s, 0.4 * s},
                                       {4 * s, 2.5 * s, 0.4 * s}, {3 * s, 2.5 * s, 0.4 * s});
            chk_picked = {plane.store()};
            const double r = tools[k][0] * s, Rm = (tools[k][1] - tools[k][0]) * s, allow = 0.02 * s;
            const double tol = 1e-3 * s;
            chk_result res = chk_cut(drive.fill(), std::string("twist_") + names[k], s, r, tools[k][1] * s, 2, allow, 5 * s);
            ASSERT_EQ(res.rc, 0);
            ASSERT_GT(res.feeds.size(), 100u);
            /* the drive as it is (its drop, the depth along the offset's
            ** normal), the check plane kept the allowance away */
            double warm[2] = {0, 0};
            size_t held = 0;    /* points where the tool, grown by the allowance, touches the plane */
            auto depth = [&](const vec3 &c) {
                double nz = 1;
                const double z = chk_twist_drop(s, c, Rm, r, warm, &nz);
                const double on = chk_rect_depth(c, 3 * s, 4 * s, -0.5 * s, 2.5 * s, 0.4 * s, Rm, r + allow);
                held += std::fabs(on) < tol;
                return std::max((z - c.z) * nz, on);
            };
            double worst = -INFINITY;
            vec3 where{};
            size_t checked = 0;
            for (size_t i = 0; i + 1 < res.path.size(); i++) {
                const vec3 &a = res.path[i], &b = res.path[i + 1];
                const int n = std::clamp((int)std::ceil(vdist(a, b) / (0.02 * s)), 1, 400);
                for (int j = i ? 1 : 0; j <= n; j++) {
                    const vec3 p = vadd(a, vmul(vsub(b, a), (double)j / n));
                    const double d = depth(p);
                    if (!std::isfinite(d))
                        continue;
                    checked++;
                    if (d > worst)
                        worst = d, where = p;
                }
            }
            EXPECT_GT(checked, 2000u);
            EXPECT_GE(held, 3u) << "the passes stop where the tool meets the plane";
            EXPECT_LE(worst, tol) << "at " << where.x << "," << where.y << "," << where.z;
            std::printf("[ twisted patch %g %s ] deepest %.3g tol, %zu points, %zu touching the plane\n", s,
                        names[k], worst / tol, checked, held);
        }
}
