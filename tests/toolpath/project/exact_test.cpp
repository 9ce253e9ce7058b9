// The exact projection, run as the roughing runs it: random flat files of
// lines, arcs, rapids, plunges, compensation codes, holes and a tool change
// laid onto a wavy bicubic and a wavy grid surface with each tool shape.
// The test's own stepping rules give every point's place and code; the
// tool there is checked against the surface itself: it touches it and does
// not cut into it, or it waits at the miss height.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "as_stored.h"
#include "display/math_consts.h"
#include "env.h"
#include "surfaces/proj/fixture.h"
#include "toolpath/core/mfile_fix.h"
#include "toolpath/core/mread.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/nc_project.h"
#include "toolpath/toolinfo.h"

namespace {

struct mill_shape {
    const char *name;
    double      R, cr;          /* radius and corner radius, times the size */
};
const mill_shape SHAPES[] = {{"zero", 0, 0}, {"ball", 0.02, 0.02}, {"bull", 0.03, 0.01}, {"flat", 0.02, 0}};

vec3   f32v(const vec3 &p) { return {as_stored(p.x), as_stored(p.y), as_stored(p.z)}; }

std::string tmp_name(const std::string &base)
{
    return "/tmp/qx_proj_" + std::to_string(getpid()) + "_" + base + ".inc";
}

/* ---- the surface as the oracle sees it ----------------------------------- */

struct surf_view {
    fx_surf *f;
    double   size, su, sv;      /* x = size * u / su */

    /* The parameters over (x, y): the plan of either surface is a product
    ** of monotone maps of u and v alone, inverted by Newton's steps. */
    vec2 params(double x, double y) const
    {
        vec2 uv{x / size * su, y / size * sv};
        for (int it = 0; it < 8; it++) {
            vec3 d[6];
            fx_eval(f, uv, d);
            double du = (x - d[0].x) / d[1].x, dv = (y - d[0].y) / d[2].y;
            uv.x = std::clamp(uv.x + du, 0.0, su);
            uv.y = std::clamp(uv.y + dv, 0.0, sv);
            if (std::fabs(du) < 1e-15 * su && std::fabs(dv) < 1e-15 * sv)
                break;
        }
        return uv;
    }
    bool height(double x, double y, double *z) const
    {
        if (x < 0 || y < 0 || x > size || y > size)
            return false;
        vec3 d[6];
        fx_eval(f, params(x, y), d);
        *z = d[0].z;
        return true;
    }
    vec3 normal(double x, double y) const
    {
        vec3 d[6];
        fx_eval(f, params(x, y), d);
        vec3 n = {d[1].y * d[2].z - d[1].z * d[2].y, d[1].z * d[2].x - d[1].x * d[2].z,
                  d[1].x * d[2].y - d[1].y * d[2].x};
        return fx_mul(n, 1.0 / fx_len(n));
    }
    /* How far (x, y) lies inside the domain (negative outside). */
    double inside(double x, double y) const { return std::fmin(std::fmin(x, size - x), std::fmin(y, size - y)); }
};

surf_view view_of(fx_surf *f, double size)
{
    if (f->kind == FX_GRID_WAVY)
        return {f, size, 8.0, 6.0};
    return {f, size, 1.0, 1.0};
}

/* The lowest point of the tool of tip height tz at distance rho off its axis. */
double envelope(double tz, double R, double cr, double rho)
{
    double flat = R - cr;
    if (rho <= flat)
        return tz;
    double e = rho - flat;
    return tz + cr - std::sqrt(std::fmax(cr * cr - e * e, 0.0));
}

/* The most the surface rises into the tool placed at q (its reference point
** at the corner centre's height): positive a cut, zero a touch. Polar
** samples under the tool, the best one refined by a shrinking pattern. */
double rise_into_tool(const surf_view &s, const vec3 &q, double R, double cr)
{
    double tz = q.z - cr;
    auto g = [&](double rho, double th, double *out) {
        double z;
        if (!s.height(q.x + rho * std::cos(th), q.y + rho * std::sin(th), &z))
            return false;
        *out = z - envelope(tz, R, cr, rho);
        return true;
    };
    double best = -1e300, br = 0, bt = 0, v;
    if (R == 0.0)
        return g(0, 0, &v) ? v : -1e300;
    const int rings = 12, spokes = 48;
    for (int i = 0; i <= rings; i++)
        for (int j = 0; j < (i ? spokes : 1); j++) {
            double rho = R * i / rings, th = 2 * M_PI * j / spokes;
            if (g(rho, th, &v) && v > best) {
                best = v;
                br = rho;
                bt = th;
            }
        }
    double dr = R / rings, dt = 2 * M_PI / spokes;
    for (int it = 0; it < 60 && best > -1e300; it++) {
        bool moved = false;
        for (int k = 0; k < 4; k++) {
            double rho = std::clamp(br + (k == 0 ? dr : k == 1 ? -dr : 0), 0.0, R);
            double th = bt + (k == 2 ? dt : k == 3 ? -dt : 0);
            if (g(rho, th, &v) && v > best) {
                best = v;
                br = rho;
                bt = th;
                moved = true;
            }
        }
        if (!moved) {
            dr *= 0.5;
            dt *= 0.5;
        }
    }
    return best;
}

/* ---- the flat file and what it must become -------------------------------- */

enum EXP_KIND { E_TOUCH, E_TOUCH_RAISED, E_EXACT_Z, E_HOLE, E_REC };

struct expect {
    int    code;
    vec3   p;           /* place; z only for E_EXACT_Z */
    int    kind;
    double raise;       /* E_TOUCH_RAISED */
};

struct flat_file {
    mf_bytes            mf;
    std::vector<expect> want;
    /* the product's reading state, replayed */
    vec3   last{};
    int    pending = 0;
    double step = 0, arc_tol = 0, clear = 0;

    void flush()
    {
        if (pending == 2)
            want.push_back({1, last, E_TOUCH, 0});
        if (pending == 2)
            pending = 1;
    }
    void tool(double R, double cr)
    {
        mf.rec(7, {cr, R, R - cr, cr}, 1);
        mf.rec(201, {0, 0, 0, 0, 0, 0, 0, clear, 0});
        flush();
        want.push_back({7, {}, E_REC, 0});
        want.push_back({201, {}, E_REC, 0});
    }
    /* a rapid; next_plunge: the plunge that follows it, if any */
    void rapid(vec3 p, const vec3 *next_plunge)
    {
        p = f32v(p);
        mf.rec(0, {p.x, p.y, p.z});
        flush();
        if (p.z >= as_stored(clear))
            want.push_back({0, {p.x, p.y, as_stored(clear)}, E_EXACT_Z, 0});
        else if (next_plunge)
            want.push_back({0, p, E_TOUCH_RAISED, p.z - as_stored(next_plunge->z)});
        else
            want.push_back({0, {p.x, p.y, as_stored(clear)}, E_EXACT_Z, 0});
        last = p;
        pending = 1;
    }
    void line(int code, vec3 p)
    {
        p = f32v(p);
        mf.rec(code, {p.x, p.y, p.z});
        vec3 d = fx_sub(p, last);
        double L = fx_len(d);
        if (pending == 1 && L < 1e-8)
            return;
        int n = (int)std::trunc(L / step + 0.5) + 1;
        for (int k = 0; k < n; k++) {
            int c = code >= 40 && code <= 42 && k > 0 ? 1 : code;
            want.push_back({c, fx_add(last, fx_mul(d, (double)k / n)), E_TOUCH, 0});
        }
        last = p;
        pending = 2;
    }
    /* an arc about c (z of the start) of the given sweep, + counter-clockwise */
    void arc(vec3 c, double sweep)
    {
        c = f32v(c);
        double r = as_stored(std::hypot(last.x - c.x, last.y - c.y));
        double a0 = std::atan2(last.y - c.y, last.x - c.x);
        vec3 end = f32v({c.x + r * std::cos(a0 + sweep), c.y + r * std::sin(a0 + sweep), last.z});
        mf.rec(sweep > 0 ? 3 : 2, {c.x, c.y, c.z, 0, 0, 1, end.x, end.y, end.z, r});
        /* the sweep as the file gives it: from the start to the stored end */
        double a = std::atan2((end.y - c.y), (end.x - c.x)) - a0;
        while (a < 0)
            a += 2 * M_PI;
        while (a >= 2 * M_PI)
            a -= 2 * M_PI;
        double sw = sweep > 0 ? a : a - 2 * M_PI;
        double st = arc_tol < r ? 2 * std::acos((r - arc_tol) / r) : 0.2;
        int n = (int)std::trunc(std::fabs(sw) / st) + 1;
        double rs = std::hypot(last.x - c.x, last.y - c.y);
        for (int k = 0; k < n; k++) {
            double t = a0 + sw * k / n;
            want.push_back({1, {c.x + rs * std::cos(t), c.y + rs * std::sin(t), last.z}, E_TOUCH, 0});
        }
        last = end;
        pending = 2;
    }
    void hole(vec3 p, double depth)
    {
        p = f32v(p);
        flush();
        mf.rec(81, {}, 17);
        want.push_back({81, {}, E_REC, 0});
        mf.rec(82, {p.x, p.y, p.z, depth});
        want.push_back({82, p, E_HOLE, as_stored(depth)});
        mf.rec(80, {});
        want.push_back({80, {}, E_REC, 0});
        last = p;
        pending = 1;
    }
    void end() { flush(); }
};

/* A file of six passes with a hole cycle, a tool change and a tiny arc. */
flat_file make_file(double size, const mill_shape &t, unsigned seed)
{
    flat_file ff;
    ff.step = cut_text_value(nc_proj_set.step);
    ff.arc_tol = cut_text_value(nc_proj_set.arc_tol);
    ff.clear = cut_text_value(cut_params.clearance);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> xy(-0.15 * size, 1.15 * size), u01(0, 1);
    ff.tool(t.R * size, t.cr * size);
    for (int pass = 0; pass < 6; pass++) {
        if (pass == 3)
            ff.tool(t.R * size, t.cr * size);
        vec3 s = {xy(rng), xy(rng), 0.2 * size};
        if (pass % 3 == 2) {
            vec3 h = {xy(rng), xy(rng), 0.2 * size};
            ff.rapid({h.x, h.y, 1.5 * size}, nullptr);
            ff.hole(h, 0.1 * size);
        }
        ff.rapid({s.x, s.y, 1.5 * size}, nullptr);
        vec3 plunge = s;
        ff.rapid({s.x, s.y, 0.5 * size}, &plunge);
        ff.line(11, s);
        auto near = [&](double reach) {
            double a = 2 * M_PI * u01(rng), d = reach * (0.2 + 0.8 * u01(rng));
            return vec3{ff.last.x + d * std::cos(a), ff.last.y + d * std::sin(a), ff.last.z};
        };
        ff.line(41 + pass % 2, near(0.3 * size));
        if (pass == 0) {
            /* a radius below the arc tolerance: steps of 0.2 radian */
            double a = 2 * M_PI * u01(rng);
            ff.arc({ff.last.x + 0.0002 * size * std::cos(a), ff.last.y + 0.0002 * size * std::sin(a), ff.last.z}, 2.5);
        }
        for (int k = 0; k < 3; k++) {
            if (u01(rng) < 0.5) {
                ff.line(1, near(0.4 * size));
            } else {
                double a = 2 * M_PI * u01(rng), r = size * (0.03 + 0.17 * u01(rng));
                double sw = (0.3 + 4.7 * u01(rng)) * (u01(rng) < 0.5 ? -1 : 1);
                ff.arc({ff.last.x + r * std::cos(a), ff.last.y + r * std::sin(a), ff.last.z}, sw);
            }
        }
        ff.line(40, near(0.2 * size));
        ff.rapid({ff.last.x, ff.last.y, 1.5 * size}, nullptr);
    }
    ff.end();
    return ff;
}

/* A form text: the shortest that reads back the value (they all fit). */
void put(char *text, size_t size, double v)
{
    std::string s = std::to_string(v);
    char b[32];
    for (int p = 1; p < 17; p++) {
        std::snprintf(b, sizeof b, "%.*g", p, v);
        if (std::strtod(b, nullptr) == v || std::strlen(b) + 1 >= size)
            break;
    }
    std::memcpy(text, b, std::min(std::strlen(b) + 1, size - 1));
    text[size - 1] = 0;
}

struct sized_settings {
    double keep_tol;
    explicit sized_settings(double size)
    {
        keep_tol = tol_world;
        tol_world = 1e-5 * size;
        put(nc_proj_set.step, sizeof nc_proj_set.step, 0.05 * size);
        put(nc_proj_set.arc_tol, sizeof nc_proj_set.arc_tol, 0.0003 * size);
        put(nc_proj_set.miss, sizeof nc_proj_set.miss, 2.0 * size);
        put(cut_params.clearance, sizeof cut_params.clearance, 1.0 * size);
        nc_proj_set.add_height = 0;
    }
    ~sized_settings() { tol_world = keep_tol; }
};

tool_rec make_tool(double R, double cr)
{
    tool_rec t{};
    t.kind = TLIB_MILL;
    t.radius = R;
    t.corner_radius = cr;
    t.flat_radius = R - cr;
    t.dim4 = cr;
    return t;
}

/* Runs the projection as the roughing does: its output open, the guard
** set, the surface offset for the tool. */
mr_file project_as_roughing(fx_surf *f, const flat_file &ff, tool_rec tool, const std::string &tag)
{
    std::string in = tmp_name(tag + "_in"), out = tmp_name(tag + "_out");
    ff.mf.save(in);
    mfile_tool_guard = 1;
    EXPECT_EQ(mfile_open_out(out.c_str(), 1), 1);
    nc_surface_offset_for_tool(&f->obj, &tool);
    EXPECT_EQ(nc_project_files_loop(in.c_str(), &f->obj, &tool), 1);
    mfile_tool_guard = 0;
    mr_file m = mr_read(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return m;
}

const int MOVE_CODES[] = {0, 1, 11, 40, 41, 42, 82, 7, 201, 80, 81};

std::vector<const mr_rec *> moves_of(const mr_file &m, int offset = 0)
{
    std::vector<const mr_rec *> v;
    for (const mr_rec &r : m.recs)
        for (int c : MOVE_CODES)
            if (r.code == c + (c == 7 || c == 201 || c == 80 || c == 81 ? 0 : offset)) {
                v.push_back(&r);
                break;
            }
    return v;
}

struct tally {
    int points = 0, misses = 0, touches = 0;
    double worst_cut = -1e300, worst_gap = 0;
};

}  // namespace

/* Every point where the steps put it, with its code; the tool there touches
** the surface within the tolerance and cuts it nowhere; off the surface it
** waits at the miss height. */
TEST(ProjectExact, RandomFilesLieOnTheSurfaceWithEveryTool)
{
    for (int kind : {FX_WAVY, FX_GRID_WAVY})
        for (double size : {1e-3, 1.0, 1e3})
            for (const mill_shape &t : SHAPES) {
                SCOPED_TRACE(std::string(fx_name(kind)) + " size " + std::to_string(size) + " " + t.name);
                fx_surf f;
                fx_make(&f, kind, size);
                sized_settings set(size);
                surf_view sv = view_of(&f, size);
                flat_file ff = make_file(size, t, 7u + (unsigned)kind * 31u + (unsigned)(&t - SHAPES));
                double R = t.R * size, cr = t.cr * size;
                mr_file m = project_as_roughing(&f, ff, make_tool(R, cr), t.name);
                ASSERT_TRUE(m.ok);
                std::vector<const mr_rec *> got = moves_of(m);
                ASSERT_EQ(got.size(), ff.want.size());
                /* the error across the axis is at most TOLERANCE; along it the slope (under 2) multiplies it */
                double tol = 3.0 * tol_world + 2e-6 * size, miss = as_stored(2.0 * size);
                tally tl;
                for (size_t i = 0; i < got.size(); i++) {
                    const expect &e = ff.want[i];
                    const mr_rec &r = *got[i];
                    SCOPED_TRACE("record " + std::to_string(i) + " code " + std::to_string(e.code));
                    ASSERT_EQ(r.code, e.code);
                    if (e.kind == E_REC)
                        continue;
                    vec3 q = {mr_f32(r.data, 0), mr_f32(r.data, 4), mr_f32(r.data, 8)};
                    EXPECT_NEAR(q.x, e.p.x, 1e-6 * size);
                    EXPECT_NEAR(q.y, e.p.y, 1e-6 * size);
                    if (e.kind == E_EXACT_Z) {
                        EXPECT_EQ(q.z, as_stored(e.p.z));
                        continue;
                    }
                    if (e.kind == E_HOLE) {
                        EXPECT_EQ(mr_f32(r.data, 12), (float)e.raise);
                    }
                    double in = sv.inside(e.p.x, e.p.y), reach = (e.kind == E_HOLE ? 0 : R) + 0.01 * size;
                    tl.points++;
                    if (q.z == miss) {
                        tl.misses++;
                        EXPECT_LT(in, reach) << "a miss over the surface";
                        continue;
                    }
                    EXPECT_GT(in, -reach) << "a point off the surface not at the miss height";
                    vec3 tq = q;
                    if (e.kind == E_TOUCH_RAISED)
                        tq.z -= e.raise;
                    double rise = e.kind == E_HOLE ? rise_into_tool(sv, tq, 0, 0) : rise_into_tool(sv, tq, R, cr);
                    if (rise < -1e299)
                        continue;       /* nothing of the surface under the tool */
                    tl.worst_cut = std::fmax(tl.worst_cut, rise);
                    EXPECT_LE(rise, tol) << "the tool cuts into the surface";
                    if (in > reach) {
                        tl.touches++;
                        tl.worst_gap = std::fmax(tl.worst_gap, -rise);
                        EXPECT_GE(rise, -tol) << "the tool does not touch the surface";
                    }
                }
                EXPECT_GT(tl.touches, 50);
                EXPECT_GT(tl.misses, 0);
                fx_close(&f);
            }
}

/* A ball wider than the hollows of the wavy surface (their tightest radius
** is a third of its radius): the offset surface folds there and the axis
** meets it three times; the tool still touches and never cuts. */
TEST(ProjectExact, BallWiderThanTheHollowsStillTouchesWithoutCutting)
{
    for (double size : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE("size " + std::to_string(size));
        fx_surf f;
        fx_make(&f, FX_WAVY, size);
        sized_settings set(size);
        surf_view sv = view_of(&f, size);
        const mill_shape big = {"wide ball", 0.1, 0.1};
        flat_file ff = make_file(size, big, 99u);
        double R = big.R * size;
        mr_file m = project_as_roughing(&f, ff, make_tool(R, R), "wide");
        std::vector<const mr_rec *> got = moves_of(m);
        ASSERT_EQ(got.size(), ff.want.size());
        double tol = 3.0 * tol_world + 2e-6 * size;
        int touches = 0;
        for (size_t i = 0; i < got.size(); i++) {
            const expect &e = ff.want[i];
            if (e.kind != E_TOUCH)
                continue;
            vec3 q = {mr_f32(got[i]->data, 0), mr_f32(got[i]->data, 4), mr_f32(got[i]->data, 8)};
            if (q.z == as_stored(2.0 * size) || sv.inside(q.x, q.y) < R + 0.01 * size)
                continue;
            double rise = rise_into_tool(sv, q, R, R);
            EXPECT_LE(rise, tol) << "record " << i;
            EXPECT_GE(rise, -tol) << "record " << i;
            touches++;
        }
        EXPECT_GT(touches, 30);
        fx_close(&f);
    }
}

/* Multi-axis output: every move carries the tool axis; on the 5-axis
** machine without a rotary axis it is the surface normal at the contact,
** on the 4-axis machine about the x axis the normal turned into the plane
** across that axis (the tool plane's axis stands square to it). */
TEST(ProjectExact, MultiAxisMovesCarryTheSurfaceNormal)
{
    struct row {
        int rotary;
        const char *what;
    } rows[] = {{0, "5-axis"}, {4, "4-axis about x"}};
    vec3 origin = {0, 0, 0}, xdir = {1, 0, 0};
    nc_axis_point_dir_set(&origin, &xdir);
    for (double size : {1e-3, 1.0, 1e3})
        for (const row &rw : rows) {
            SCOPED_TRACE(std::string(rw.what) + " size " + std::to_string(size));
            fx_surf f;
            fx_make(&f, FX_WAVY, size);
            sized_settings set(size);
            surf_view sv = view_of(&f, size);
            nc_axis_mode_set(1, rw.rotary);
            flat_file ff = make_file(size, SHAPES[0], 5u);
            mr_file m = project_as_roughing(&f, ff, make_tool(0, 0), "axis");
            nc_axis_mode_set(0, 0);
            int checked = 0;
            for (const mr_rec &r : m.recs) {
                if (r.code != 101 && r.code != 111 && r.code != 140 && r.code != 141 && r.code != 142)
                    continue;
                vec3 q = {mr_f32(r.data, 0), mr_f32(r.data, 4), mr_f32(r.data, 8)};
                vec3 a = {mr_f32(r.data, 12), mr_f32(r.data, 16), mr_f32(r.data, 20)};
                if (q.z == as_stored(2.0 * size))
                    continue;
                vec3 n = sv.normal(q.x, q.y);
                if (rw.rotary == 4) {
                    n.x = 0;
                    n = fx_mul(n, 1.0 / fx_len(n));
                }
                /* the foot lies within TOLERANCE of the axis: the normal
                ** turns by the curvature (under 30 / size) times that */
                double ang = 30.0 * tol_world / size + 1e-6;
                EXPECT_NEAR(a.x, n.x, ang);
                EXPECT_NEAR(a.y, n.y, ang);
                EXPECT_NEAR(a.z, n.z, ang);
                checked++;
            }
            EXPECT_GT(checked, 50);
            /* codes 0, 1, 11, 40 to 42 appear only with their axis forms */
            for (int c : {0, 1, 11, 40, 41, 42})
                EXPECT_EQ(mr_count(m, c), 0) << c;
            fx_close(&f);
        }
}

/* A ball run over a sphere in zig-zag passes, one along the seam (y = 0),
** the corners nearly over its rim: every point over the sphere touches it
** from above, the ball's centre on the sphere grown by the radius, also
** where the surface's normal faces inward and its offset shrinks inside
** the outline. Only within a few hundredths of the rim, where the
** surface's sample triangles no longer reach, may a point wait at the
** miss height; none is set down into the sphere. */
TEST(ProjectExact, BallOverASphereTouchesItFromAbove)
{
    for (bool inward : {false, true})
        for (double size : {1e-3, 1.0, 1e3}) {
            SCOPED_TRACE(std::string(inward ? "normal inward" : "normal outward") + " size " + std::to_string(size));
            fx_surf f;
            fx_make(&f, FX_SPHERE, size);
            if (inward)
                for (uint32_t k = 0; k < (uint32_t)(f.ns.n_u * f.ns.n_v); k++)
                    f.ns.net[k].y = -f.ns.net[k].y;
            sized_settings set(size);
            put(nc_proj_set.step, sizeof nc_proj_set.step, 0.01 * size);
            const double r = 0.125 * size, a = 0.7 * size, across = 0.05 * size;
            flat_file ff;
            ff.tool(r, r);
            for (int k = 0; k <= 28; k++) {
                double y = -a + k * across;
                ff.mf.rec(1, {k % 2 ? a : -a, y, 0});
                ff.mf.rec(1, {k % 2 ? -a : a, y, 0});
            }
            mr_file m = project_as_roughing(&f, ff, make_tool(r, r), "sphere");
            ASSERT_TRUE(m.ok);
            int on = 0, missed = 0;
            for (const mr_rec &rec : m.recs) {
                if (rec.code != 1)
                    continue;
                vec3 q = {mr_f32(rec.data, 0), mr_f32(rec.data, 4), mr_f32(rec.data, 8)};
                SCOPED_TRACE(testing::Message() << "at " << q.x / size << " " << q.y / size);
                if (q.z == as_stored(2.0 * size)) {
                    EXPECT_GT(std::hypot(q.x, q.y), 0.97 * size) << "a miss over the sphere";
                    missed++;
                    continue;
                }
                EXPECT_GT(q.z, 0.0);
                EXPECT_NEAR(fx_len(q), size + r, 1e-5 * size);
                on++;
            }
            EXPECT_GT(on, 28 * 141);
            EXPECT_LT(missed, 10);
            fx_close(&f);
        }
}
