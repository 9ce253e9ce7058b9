/*
** ax3_fix.h -- the 3-axis operation's tests: a job set up as the command
** leaves it, run into a motion file of the test's own name, the file read
** back by the layout-table reader, and the tool's truth: a brute-force
** drop-cutter of the tool against the surfaces sampled densely.
*/
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "../../surfaces/object/env.h"
#include "../../curves/compat/compat_fix.h"
#include "../../toolpath/core/mread.h"
#include "framework/file.h"
#include "framework/mem.h"
#include "machining/ax3_job.h"
#include "machining/tess_query.h"
#include "surfaces/nurbs_ent.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/tool_axis.h"
#include "toolpath/toolinfo.h"

nurbs_surf make_hemisphere(double R, const vec3 &c);

/* A tool: radius R, corner radius r, stock allowance a. */
struct tool3 {
    double R, r, a;
};

struct run_opts {
    double                S = 1;
    tool3                 t{0.1, 0.1, 0};
    double                step = 0.05, tol = 1e-3;
    uint32_t              zigzag = 1, trim = 0;
    std::vector<uint32_t> drive, check;
    double                check_allow = 0;
    vec3                  dir{1, 0, 0};
    std::string           link_dist;        /* the text: empty for none */
    int                   esc = -1;         /* polls before Esc, -1 none */
};

/* A move of the file: its code and where it goes from and to. */
struct move3 {
    int  code;
    vec3 a, b;
};

inline std::string ax3_out_name(const std::string &tag)
{
    const ::testing::TestInfo *ti = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "ax3_" + ti->test_suite_name() + "_" + ti->name() + "_" + tag + ".nc";
}

inline void ax3_tool_set(const tool3 &t, double tol)
{
    tool_cur = tool_rec{};
    tool_cur.kind = TLIB_MILL;
    tool_cur.number = 1;
    tool_cur.corner_radius = t.r;
    tool_cur.radius = t.R;
    tool_cur.flat_radius = t.R - t.r;
    tool_cur.dim4_rel = t.a;
    tool_cur.dim4 = t.a + t.r;
    tool_cur.prog_point = 1;
    tool_cur.tolerance = tol;
}

/* A stored surface with its display records (the box is read from them). */
inline uint32_t store_shown(const nurbs_surf *s)
{
    uint32_t off = 0;
    int32_t h = -1;
    EXPECT_EQ(nurbs_surf_store(s, 1, &off, &h), 0);
    return off;
}

/* A number into a 9-character form text. */
inline void ax3_text(char (&text)[10], double v)
{
    char t[32];
    std::snprintf(t, sizeof t, "%.4g", v);
    std::snprintf(text, sizeof text, "%.9s", t);
}

inline uint32_t *ax3_list(const std::vector<uint32_t> &v)
{
    uint32_t *l = static_cast<uint32_t *>(emalloc((uint32_t)(v.size() * sizeof(uint32_t) + 4)));
    std::copy(v.begin(), v.end(), l);
    return l;
}

/* The job as the command's set-up leaves it for parallel lines from the
** box's low corner; the generation's result in *rc. */
inline std::string ax3_run_case(const std::string &tag, const run_opts &o, int *rc = nullptr)
{
    const double S = o.S;
    vec3 z{0, 0, 1};
    tool_axis_set(&z, nullptr);
    ax3_tool_set(o.t, o.tol);
    ax3_text(cut_params.tolerance, o.tol);
    std::snprintf(cut_params.link_dist, sizeof cut_params.link_dist, "%s", o.link_dist.c_str());
    cut_params.link_in_radii = 0;
    cut_params.ref_height[0] = cut_params.feed_dist[0] = cut_params.retract_dist[0] = '\0';
    std::snprintf(ax3_form_values.slope, sizeof ax3_form_values.slope, "60");
    ax3_job job{};
    job.tool_plane = *mfile_tool_plane();
    job.drive_list = ax3_list(o.drive);
    job.drive_count = (uint32_t)o.drive.size();
    job.check_list = ax3_list(o.check);
    job.check_count = (uint32_t)o.check.size();
    job.check_allowance = o.check_allow;
    job.step_over = o.step;
    job.tolerance = o.tol;
    job.zigzag = o.zigzag;
    job.trim_flags = o.trim;
    box3 b;
    ax3_selection_box(&job.tool_plane, &tool_cur, &b, job.drive_list, job.drive_count);
    box3_grow_xy(&b, 1e-4 * S);
    ax3_text(cut_params.clearance, b.zmax + 0.5 * S);
    job.box_min = {b.xmin, b.ymin, b.zmin};
    job.box_max = {b.xmax, b.ymax, b.zmax};
    job.cut_dir = o.dir;
    job.step_dir = {-o.dir.y, o.dir.x, 0};
    /* the first line through the corner that lies farthest back across */
    job.line_point = job.box_min;
    for (double x : {b.xmin, b.xmax})
        for (double y : {b.ymin, b.ymax})
            if (x * job.step_dir.x + y * job.step_dir.y <
                job.line_point.x * job.step_dir.x + job.line_point.y * job.step_dir.y)
                job.line_point = {x, y, b.zmin};
    EXPECT_EQ(ax3_parallel_first_line(&job), 0);
    job.extent = {b.xmax - b.xmin, b.ymax - b.ymin, b.zmax - b.zmin};
    std::string out = ax3_out_name(tag);
    std::remove(out.c_str());
    std::snprintf(path_slot_get(SLOT_INC)->path, 260, "%s", out.c_str());
    qreset();
    if (o.esc >= 0)
        esc_after(o.esc);
    int r = ax3_run_job(&job);
    qreset();
    if (rc)
        *rc = r;
    ax3_job_free(&job);
    return out;
}

inline std::vector<move3> ax3_moves(const mr_file &f)
{
    std::vector<move3> out;
    vec3 at{NAN, NAN, NAN};
    for (const mr_rec &r : f.recs) {
        if ((r.code == 0 || r.code == 1 || r.code == 11) && r.words == 6) {
            vec3 p{mr_f32(r.data, 0), mr_f32(r.data, 4), mr_f32(r.data, 8)};
            if (!std::isnan(at.x))
                out.push_back({r.code, at, p});
            at = p;
        }
    }
    return out;
}

/* Points of the surfaces sampled densely, with the tool's reach. The
** tool with allowance a is the torus of tube r + a about a circle of radius
** R - r: its reference point's lowest height over a surface point s at
** distance d from the axis is s.z + rho within the circle, and s.z +
** sqrt(rho^2 - (d - Rm)^2) beyond it. */
struct drop_cutter {
    struct cloud {
        std::vector<vec3> pts;
        double rho = 0;
        std::unordered_map<int64_t, std::vector<uint32_t>> cells;
    };
    double Rm = 0, cell = 1;
    cloud sets[2];      /* drive, check */

    static int64_t key(int64_t i, int64_t j) { return i * 1000003 + j; }
    void add(int which, uint32_t off, int n)
    {
        surf_obj o{};
        open_at(&o, off);
        double r[4];
        surf_param_range(&o, r);
        for (int i = 0; i <= n; i++)
            for (int j = 0; j <= n; j++)
                sets[which].pts.push_back(ev(&o, SURF_Q_POINT, r[0] + (r[2] - r[0]) * i / n, r[1] + (r[3] - r[1]) * j / n));
        surf_close(&o);
    }
    void index()
    {
        cell = std::max(Rm + std::max(sets[0].rho, sets[1].rho), 1e-300);
        for (cloud &c : sets)
            for (uint32_t k = 0; k < c.pts.size(); k++)
                c.cells[key((int64_t)std::floor(c.pts[k].x / cell), (int64_t)std::floor(c.pts[k].y / cell))].push_back(k);
    }
    /* The lowest height of the reference point at (x, y); -inf off the part. */
    double at(double x, double y) const
    {
        double best = -INFINITY;
        const int64_t ci = (int64_t)std::floor(x / cell), cj = (int64_t)std::floor(y / cell);
        for (const cloud &c : sets)
            for (int64_t i = ci - 1; i <= ci + 1; i++)
                for (int64_t j = cj - 1; j <= cj + 1; j++) {
                    auto it = c.cells.find(key(i, j));
                    if (it == c.cells.end())
                        continue;
                    for (uint32_t k : it->second) {
                        const vec3 &s = c.pts[k];
                        double d = std::hypot(s.x - x, s.y - y), h;
                        if (d <= Rm)
                            h = c.rho;
                        else if (d <= Rm + c.rho)
                            h = std::sqrt(c.rho * c.rho - (d - Rm) * (d - Rm));
                        else
                            continue;
                        best = std::max(best, s.z + h);
                    }
                }
        return best;
    }
};

/* The worst depth below and height above the oracle, at every written
** point and at points along every move (links, leads, rapids too). */
struct gouge_report {
    double below = 0, above = 0;    /* along the normal */
    double below_z = 0;             /* straight down */
    vec3   where_below{};
    size_t checked = 0;
};
template <class Oracle> gouge_report ax3_gouge(const std::vector<move3> &ms, const Oracle &h, double spacing)
{
    gouge_report g;
    for (const move3 &m : ms) {
        int n = std::max(1, (int)std::ceil(v3_dist(&m.a, &m.b) / spacing));
        n = std::min(n, 400);
        for (int i = 0; i <= n; i++) {
            vec3 p = {m.a.x + (m.b.x - m.a.x) * i / n, m.a.y + (m.b.y - m.a.y) * i / n,
                      m.a.z + (m.b.z - m.a.z) * i / n};
            double z = h.at(p.x, p.y);
            if (!std::isfinite(z))
                continue;
            g.checked++;
            if (z - p.z > g.below_z)
                g.below_z = z - p.z;
            /* below along the normal of the offset the oracle traces: a
            ** vertical depth over a steep flank says little */
            const double e = 1e-3 * spacing;
            double zx = h.at(p.x + e, p.y), zy = h.at(p.x, p.y + e);
            double gx = std::isfinite(zx) ? (zx - z) / e : 0, gy = std::isfinite(zy) ? (zy - z) / e : 0;
            double depth = (z - p.z) / std::sqrt(1 + gx * gx + gy * gy);
            if (depth > g.below) {
                g.below = depth;
                g.where_below = p;
            }
            if (m.code == 1)
                g.above = std::max(g.above, p.z - z);
        }
    }
    return g;
}

/* The tool's lift over a surface point at plan distance d from its axis:
** the torus of tube rho about a circle of radius Rm (the flat end within
** the circle), -inf beyond its reach. */
inline double tool_lift(double d, double Rm, double rho)
{
    if (d <= Rm)
        return rho;
    return d - Rm <= rho ? std::sqrt(rho * rho - (d - Rm) * (d - Rm)) : -INFINITY;
}

/* The exact drop onto a sphere of radius Rs about c, either half or whole:
** the tool only ever rests on its upper half. */
struct sphere_drop {
    vec3   c;
    double Rs, Rm, rho;
    double at(double x, double y) const
    {
        const double d = std::hypot(x - c.x, y - c.y), l = Rs + rho;
        if (d <= Rm)
            return c.z + l;
        return d - Rm <= l ? c.z + std::sqrt(l * l - (d - Rm) * (d - Rm)) : -INFINITY;
    }
};

/* The exact drop onto a height field f over the plan rectangle [x0, x1] x
** [y0, y1]: the highest f(q) + lift over the points q in the tool's reach,
** found from a polar grid about the axis (its points pulled into the
** rectangle, which only brings them nearer) and refined by a pattern
** search down to a billionth of the reach. */
template <class F> struct field_drop {
    F      f;
    double x0, x1, y0, y1, Rm, rho;
    double value(double x, double y, double qx, double qy) const
    {
        return f(qx, qy) + tool_lift(std::hypot(qx - x, qy - y), Rm, rho);
    }
    double at(double x, double y) const
    {
        const double reach = Rm + rho;
        if (x < x0 - reach || x > x1 + reach || y < y0 - reach || y > y1 + reach)
            return -INFINITY;
        double best = -INFINITY, bx = 0, by = 0;
        const int NR = 12, NA = 32;
        for (int i = 0; i <= NR; i++)
            for (int k = 0; k < (i ? NA : 1); k++) {
                const double r = reach * i / NR, a = 2 * M_PI * k / NA;
                const double qx = std::clamp(x + r * std::cos(a), x0, x1), qy = std::clamp(y + r * std::sin(a), y0, y1);
                const double v = value(x, y, qx, qy);
                if (v > best) {
                    best = v;
                    bx = qx;
                    by = qy;
                }
            }
        if (!std::isfinite(best))
            return best;
        /* rounding may lift a neighbour by an ulp round after round: the
        ** climb is bounded */
        int rounds = 0;
        for (double h = reach / NR; h > 1e-9 * reach && rounds < 4000; rounds++) {
            bool moved = false;
            for (int k = 0; k < 8; k++) {
                const double a = M_PI / 4 * k;
                const double qx = std::clamp(bx + h * std::cos(a), x0, x1), qy = std::clamp(by + h * std::sin(a), y0, y1);
                const double v = value(x, y, qx, qy);
                if (v > best) {
                    best = v;
                    bx = qx;
                    by = qy;
                    moved = true;
                }
            }
            if (!moved)
                h /= 2;
        }
        return best;
    }
};
