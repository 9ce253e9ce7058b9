/*
** region_test.cpp -- pockets parted by islands into regions, over fixtures
** and random profiles, checked against oracles of their own: the area the
** tool can reach comes from a polygon clipping library's opening of the
** pocket (inward by radius + stock, then outward by radius), rastered at
** radius / 50 and compared with what the written moves sweep; no sampled
** move at depth comes nearer to a wall than radius + stock; every link that
** stays down keeps inside the region it starts in and clear of islands, is
** no longer than its ends' distances from the walls differ (plus the pass
** tolerances), and the tool climbs to the clearance only where a link would
** be longer; it changes region only through the clearance.
*/
#include <gtest/gtest.h>

#include <polyclipping/clipper.hpp>

#include <array>
#include <map>
#include <random>

#include "pocket_read.h"
#include "toolpath/toolinfo.h"

namespace {

/* ---- profiles: loops of lines and arcs ---- */

struct prim {
    bool arc;
    double ax, ay, bx, by;           /* ends */
    double cx, cy, r, a0, sw;        /* arcs: start angle, signed sweep */
};
struct profile {
    std::vector<std::vector<prim>> loops;   /* the first is the boundary */
};

prim seg(double ax, double ay, double bx, double by) { return {false, ax, ay, bx, by, 0, 0, 0, 0, 0}; }
prim arc(double cx, double cy, double r, double a0, double sw)
{
    return {true, cx + r * std::cos(a0), cy + r * std::sin(a0), cx + r * std::cos(a0 + sw),
            cy + r * std::sin(a0 + sw), cx, cy, r, a0, sw};
}
std::vector<prim> poly(const std::vector<std::pair<double, double>> &v)
{
    std::vector<prim> out;
    for (size_t i = 0; i < v.size(); i++)
        out.push_back(seg(v[i].first, v[i].second, v[(i + 1) % v.size()].first, v[(i + 1) % v.size()].second));
    return out;
}
std::vector<prim> ring(double cx, double cy, double r) { return {arc(cx, cy, r, 0, PI), arc(cx, cy, r, PI, PI)}; }
std::vector<prim> ngon(double cx, double cy, double r, int n, double turn)
{
    std::vector<std::pair<double, double>> v;
    for (int i = 0; i < n; i++)
        v.push_back({cx + r * std::cos(turn + 2 * PI * i / n), cy + r * std::sin(turn + 2 * PI * i / n)});
    return poly(v);
}
std::vector<prim> rounded(double x0, double y0, double x1, double y1, double c)
{
    return {seg(x0 + c, y0, x1 - c, y0), arc(x1 - c, y0 + c, c, -PI / 2, PI / 2), seg(x1, y0 + c, x1, y1 - c),
            arc(x1 - c, y1 - c, c, 0, PI / 2),  seg(x1 - c, y1, x0 + c, y1),   arc(x0 + c, y1 - c, c, PI / 2, PI / 2),
            seg(x0, y1 - c, x0, y0 + c),        arc(x0 + c, y0 + c, c, PI, PI / 2)};
}

/* The offset benchmark's wavy profile: n elements round (cx, cy), radius R
** waving amp deep `waves` times, every other one an arc bulging out by a
** twentieth of its chord; clockwise for an island. */
std::vector<prim> wavy(int n, double cx, double cy, double R, double amp, int waves, bool cw)
{
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i <= n; i++) {
        double t = 2 * PI * (i % n) / n * (cw ? -1 : 1), r = R + amp * std::sin(waves * t);
        p.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    std::vector<prim> v;
    for (int i = 0; i < n; i++) {
        auto [ax, ay] = p[(size_t)i];
        auto [bx, by] = p[(size_t)i + 1];
        double ux = bx - ax, uy = by - ay, c = std::hypot(ux, uy), h = 0.05 * c;
        if (i % 2 == 0) {
            v.push_back(seg(ax, ay, bx, by));
            continue;
        }
        /* bulging to the right of the way round: outward of either sense */
        double r = (c * c / 4 + h * h) / (2 * h), mx = (ax + bx) / 2, my = (ay + by) / 2;
        double ox = mx - (r - h) * uy / c, oy = my + (r - h) * ux / c;
        double sw = 2 * std::asin(std::min(1.0, c / (2 * r)));
        v.push_back(arc(ox, oy, r, std::atan2(ay - oy, ax - ox), cw ? sw : -sw));
    }
    return v;
}

std::vector<cont_pass_loop> walls_of(const profile &pf)
{
    std::vector<cont_pass_loop> w;
    for (size_t i = 0; i < pf.loops.size(); i++) {
        cont_pass_loop L{};
        L.closed = 1;
        L.pass = -1;
        L.island = i > 0;
        L.owner = (int)i;
        for (const prim &p : pf.loops[i]) {
            cont_elem e{};
            e.p = {p.ax, p.ay, 0};
            e.q = {p.bx, p.by, 0};
            if (p.arc) {
                e.arc = 1;
                e.a.c = {p.cx, p.cy, 0};
                e.a.n = {0, 0, p.sw > 0 ? 1.0 : -1.0};
                e.a.s = {std::cos(p.a0), std::sin(p.a0), 0};
                e.a.sweep = std::fabs(p.sw);
                e.a.r = p.r;
            }
            L.e.push_back(e);
        }
        w.push_back(L);
    }
    return w;
}

double prim_dist(double x, double y, const prim &p)
{
    if (!p.arc) {
        wall_seg w{false, p.ax, p.ay, p.bx, p.by, 0, 0, 0};
        return seg_dist(x, y, w);
    }
    double a = std::atan2(y - p.cy, x - p.cx) - p.a0;
    if (p.sw < 0)
        a = -a;
    a = std::fmod(a, 2 * PI);
    if (a < 0)
        a += 2 * PI;
    if (a <= std::fabs(p.sw))
        return std::fabs(std::hypot(x - p.cx, y - p.cy) - p.r);
    return std::min(std::hypot(x - p.ax, y - p.ay), std::hypot(x - p.bx, y - p.by));
}

double profile_dist(double x, double y, const profile &pf)
{
    double d = 1e300;
    for (const auto &L : pf.loops)
        for (const prim &p : L)
            d = std::min(d, prim_dist(x, y, p));
    return d;
}

/* ---- the clipping library's view ---- */

constexpr double SCALE = 1e6;

ClipperLib::IntPoint ip(double x, double y)
{
    return {(ClipperLib::cInt)std::llround(x * SCALE), (ClipperLib::cInt)std::llround(y * SCALE)};
}

ClipperLib::Paths polygons(const profile &pf)
{
    ClipperLib::Paths out;
    for (size_t i = 0; i < pf.loops.size(); i++) {
        ClipperLib::Path P;
        for (const prim &p : pf.loops[i]) {
            if (!p.arc) {
                P.push_back(ip(p.ax, p.ay));
                continue;
            }
            /* chords within 1e-6 of the arc */
            int n = std::max(4, (int)std::ceil(std::fabs(p.sw) / (2 * std::acos(1 - 1e-6 / p.r))));
            for (int k = 0; k < n; k++) {
                double a = p.a0 + p.sw * k / n;
                P.push_back(ip(p.cx + p.r * std::cos(a), p.cy + p.r * std::sin(a)));
            }
        }
        /* the boundary counter-clockwise, islands clockwise */
        if (ClipperLib::Orientation(P) != (i == 0))
            ClipperLib::ReversePath(P);
        out.push_back(P);
    }
    return out;
}

ClipperLib::Paths offset(const ClipperLib::Paths &in, double d)
{
    ClipperLib::ClipperOffset co(2.0, 1e-5 * SCALE);
    co.AddPaths(in, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths out;
    co.Execute(out, d * SCALE);
    return out;
}

/* A raster of cells h wide from lo: 1 where the cell's centre lies inside
** the paths (even-odd), by crossings along each row. */
struct raster {
    double x0, y0, h;
    int nx, ny;
    std::vector<int> cell;

    raster(double lx, double ly, double hx, double hy, double step)
        : x0(lx), y0(ly), h(step), nx((int)std::ceil((hx - lx) / step)), ny((int)std::ceil((hy - ly) / step)),
          cell((size_t)nx * (size_t)ny, 0)
    {
    }
    const int *at(double x, double y) const
    {
        int i = (int)std::floor((x - x0) / h), j = (int)std::floor((y - y0) / h);
        return i < 0 || j < 0 || i >= nx || j >= ny ? nullptr : &cell[(size_t)j * (size_t)nx + (size_t)i];
    }
    void fill(const ClipperLib::Paths &P)
    {
        std::vector<std::vector<double>> xs((size_t)ny);
        for (const ClipperLib::Path &p : P)
            for (size_t k = 0; k < p.size(); k++) {
                double ax = p[k].X / SCALE, ay = p[k].Y / SCALE;
                double bx = p[(k + 1) % p.size()].X / SCALE, by = p[(k + 1) % p.size()].Y / SCALE;
                if (ay == by)
                    continue;
                double ylo = std::min(ay, by), yhi = std::max(ay, by);
                int j0 = std::max(0, (int)std::ceil((ylo - y0) / h - 0.5));
                for (int j = j0; j < ny; j++) {
                    double y = y0 + (j + 0.5) * h;
                    if (y >= yhi)
                        break;
                    if (y < ylo)
                        continue;
                    xs[(size_t)j].push_back(ax + (y - ay) * (bx - ax) / (by - ay));
                }
            }
        for (int j = 0; j < ny; j++) {
            std::vector<double> &v = xs[(size_t)j];
            std::sort(v.begin(), v.end());
            for (size_t k = 0; k + 1 < v.size(); k += 2) {
                int i0 = std::max(0, (int)std::ceil((v[k] - x0) / h - 0.5));
                for (int i = i0; i < nx && x0 + (i + 0.5) * h < v[k + 1]; i++)
                    cell[(size_t)j * (size_t)nx + (size_t)i] = 1;
            }
        }
    }
    /* numbers the 4-connected parts of the filled cells 1, 2, ... */
    void label()
    {
        int next = 1;
        std::vector<size_t> stack;
        for (size_t c = 0; c < cell.size(); c++) {
            if (cell[c] != 1)
                continue;
            int id = ++next;
            cell[c] = id;
            stack.assign(1, c);
            while (!stack.empty()) {
                size_t q = stack.back();
                stack.pop_back();
                size_t i = q % (size_t)nx, j = q / (size_t)nx;
                size_t nb[4] = {i > 0 ? q - 1 : q, i + 1 < (size_t)nx ? q + 1 : q, j > 0 ? q - (size_t)nx : q,
                                j + 1 < (size_t)ny ? q + (size_t)nx : q};
                for (size_t n : nb)
                    if (cell[n] == 1) {
                        cell[n] = id;
                        stack.push_back(n);
                    }
            }
        }
    }
};

/* ---- the checks ---- */

struct verdict {
    double uncut_area = 0;        /* of what the opening can reach */
    double reach_area = 0;
    double nearest = 1e300;       /* of any sampled point at depth to a wall */
    int outside = 0;              /* sampled points at depth outside the pocket */
    int links_down = 0;
    int bad_links = 0;            /* links at depth that leave their region or come too near a wall */
    int region_jumps = 0;         /* changes of region at depth without the clearance */
};

/* The moves at depth z as chords no farther than 1e-4 from the arcs. */
std::vector<std::array<double, 4>> chords(const motion &m, double z)
{
    std::vector<std::array<double, 4>> out;
    for (const move &mv : m.moves) {
        if (mv.code == 0 || std::fabs(mv.z - z) > 1e-4 || std::fabs(mv.z0 - z) > 1e-4)
            continue;
        if (mv.code == 1 || mv.code == 11 || (mv.code >= 40 && mv.code <= 42)) {
            out.push_back({mv.x0, mv.y0, mv.x, mv.y});
            continue;
        }
        motion one;
        one.moves = {mv};
        auto pts = samples(one, z, std::sqrt(8 * mv.r * 1e-4));
        for (size_t i = 1; i < pts.size(); i++)
            out.push_back({pts[i - 1].first, pts[i - 1].second, pts[i].first, pts[i].second});
    }
    return out;
}

/* Where the row at height y crosses the points within r of the chord: the
** two end discs and the band between them, each an interval of x, whose
** union is one interval since the set is convex. */
bool capsule_row(const std::array<double, 4> &c, double r, double y, double *xl, double *xr)
{
    double lo = 1e300, hi = -1e300;
    for (int k = 0; k < 2; k++) {
        double px = c[2 * k], py = c[2 * k + 1], dy = y - py;
        if (std::fabs(dy) <= r) {
            double dx = std::sqrt(r * r - dy * dy);
            lo = std::min(lo, px - dx), hi = std::max(hi, px + dx);
        }
    }
    double ux = c[2] - c[0], uy = c[3] - c[1], L = std::hypot(ux, uy);
    if (L > 0) {
        double nx = -uy / L * r, ny = ux / L * r;
        double qx[4] = {c[0] + nx, c[2] + nx, c[2] - nx, c[0] - nx};
        double qy[4] = {c[1] + ny, c[3] + ny, c[3] - ny, c[1] - ny};
        for (int k = 0; k < 4; k++) {
            double ax = qx[k], ay = qy[k], bx = qx[(k + 1) % 4], by = qy[(k + 1) % 4];
            if ((ay - y) * (by - y) > 0 || ay == by)
                continue;
            double x = ax + (y - ay) * (bx - ax) / (by - ay);
            lo = std::min(lo, x), hi = std::max(hi, x);
        }
    }
    *xl = lo, *xr = hi;
    return lo <= hi;
}

/* What the clipping library says of a pocket for one stock: the pocket,
** the opening's reach (with band, only what lies within band of a wall:
** a contour's passes) and the regions, rastered at radius / 50. */
struct field {
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    double h;
    raster inside, reach, region;

    field(const profile &pf, double R, double stock, double tol, double band = 0)
        : h(R / 50), inside(0, 0, 0, 0, 1), reach(inside), region(inside)
    {
        ClipperLib::Paths pocket = polygons(pf);
        for (const ClipperLib::Path &p : pocket)
            for (const ClipperLib::IntPoint &q : p) {
                lo[0] = std::min(lo[0], q.X / SCALE), lo[1] = std::min(lo[1], q.Y / SCALE);
                hi[0] = std::max(hi[0], q.X / SCALE), hi[1] = std::max(hi[1], q.Y / SCALE);
            }
        inside = raster(lo[0], lo[1], hi[0], hi[1], h);
        reach = region = inside;
        inside.fill(pocket);
        ClipperLib::Paths opening = offset(offset(pocket, -(R + stock)), R);
        if (band > 0) {
            ClipperLib::Clipper cl;
            cl.AddPaths(opening, ClipperLib::ptSubject, true);
            cl.AddPaths(offset(pocket, -band), ClipperLib::ptClip, true);
            cl.Execute(ClipperLib::ctDifference, opening, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        }
        reach.fill(opening);
        /* the regions a tool centre may use, wider by two cells so that
        ** every centre at the bound falls in a cell of its region */
        region.fill(offset(pocket, -(R + stock - tol - 2 * h)));
        region.label();
    }
};

verdict check(const motion &m, const profile &pf, const field &f, double R, double stock, double tol, double z)
{
    verdict v;
    const double *lo = f.lo, h = f.h;
    const raster &inside = f.inside, &reach = f.reach;
    const raster &region = f.region;
    raster swept(lo[0], lo[1], f.hi[0], f.hi[1], h);

    /* coverage: cells of the opening that no tool position sweeps */
    const double r_swept = R + 2 * tol;
    for (const auto &c : chords(m, z)) {
        int j0 = std::max(0, (int)((std::min(c[1], c[3]) - r_swept - lo[1]) / h));
        int j1 = std::min(swept.ny - 1, (int)((std::max(c[1], c[3]) + r_swept - lo[1]) / h) + 1);
        for (int j = j0; j <= j1; j++) {
            double xl, xr, y = lo[1] + (j + 0.5) * h;
            if (!capsule_row(c, r_swept, y, &xl, &xr))
                continue;
            int i0 = std::max(0, (int)std::ceil((xl - lo[0]) / h - 0.5));
            int i1 = std::min(swept.nx - 1, (int)std::floor((xr - lo[0]) / h - 0.5));
            for (int i = i0; i <= i1; i++)
                swept.cell[(size_t)j * (size_t)swept.nx + (size_t)i] = 1;
        }
    }
    for (size_t c = 0; c < reach.cell.size(); c++)
        if (reach.cell[c]) {
            v.reach_area += h * h;
            v.uncut_area += swept.cell[c] ? 0 : h * h;
        }

    /* no gouge, and the links at depth */
    auto region_at = [&](double x, double y) {
        const int *c = region.at(x, y);
        return c ? *c : 0;
    };
    int last_region = -1;
    bool cleared = true;
    for (const move &mv : m.moves) {
        if (mv.z >= 1 - 1e-4)
            cleared = true;
        if (mv.code == 0 || std::fabs(mv.z - z) > 1e-4 || std::fabs(mv.z0 - z) > 1e-4)
            continue;
        motion one;
        one.moves = {mv};
        auto pts = samples(one, z, tol / 4);
        int from = region_at(mv.x0, mv.y0);
        if (last_region != -1 && from != last_region && !cleared)
            v.region_jumps++;
        bool bad = from == 0;
        /* the distance changes by no more than the spacing from one sample
        ** to the next: samples that cannot come within 0.01 of the bound
        ** need no distance of their own */
        const double bound = R + stock - tol, spacing = tol / 4;
        double d = 0, lower = -1e300;
        for (auto [x, y] : pts) {
            lower -= spacing;
            if (lower <= bound + 0.01) {
                d = profile_dist(x, y, pf);
                lower = d;
                v.nearest = std::min(v.nearest, d);
            }
            const int *in = inside.at(x, y);
            if (!in || !*in)
                v.outside++;
            if (mv.link && (lower < bound || region_at(x, y) != from))
                bad = true;
        }
        if (mv.link) {
            v.links_down++;
            v.bad_links += bad;
        }
        last_region = region_at(mv.x, mv.y);
        cleared = false;
    }
    return v;
}

struct pocket_case {
    const char *name;
    profile pf;
    double R, stock, step;
    int n_finish;
    int n_rough = 10001;   /* a contour's: its passes stop there */
    int pocket = 1;
};

profile scaled(const profile &pf, double k)
{
    profile out = pf;
    for (auto &L : out.loops)
        for (prim &p : L) {
            p.ax *= k, p.ay *= k, p.bx *= k, p.by *= k;
            p.cx *= k, p.cy *= k, p.r *= k;
        }
    return out;
}

/* The case made at size k (the tool, steps and tolerance alike), its moves
** read back at size 1 and judged there; at a size other than 1 in the
** first output mode alone. */
void run_case(const pocket_case &c, bool expect_links, double k = 1, std::vector<cont_pass_loop> *made_loops = nullptr)
{
    const double tol = 0.001;
    cont_step_block side{c.n_finish, c.n_rough, (c.R + c.stock) * k, 0, 0.1 * c.R * k, c.step * k, DBL_MAX};
    std::vector<cont_pass_loop> walls = walls_of(scaled(c.pf, k)), loops;
    char t[32];
    std::snprintf(t, sizeof t, "%.3g", tol * k);
    std::memcpy(cut_params.tolerance, t, std::min(sizeof t, sizeof cut_params.tolerance - 1));
    /* the pocket reads the tool's radius as the command sets it */
    const double r_was = tool_cur.radius;
    tool_cur.radius = c.R * k;
    int made = cont_offset_level(&walls, &side, c.pocket, &loops);
    tool_cur.radius = r_was;
    ASSERT_GT(made, 0) << c.name;
    if (made_loops)
        *made_loops = loops;
    std::map<double, field> fields;
    /* the same loops written in every output mode */
    for (const out_mode &mode : MODES) {
        if (k != 1 && &mode != MODES)
            break;
        SCOPED_TRACE(std::string(c.name) + ", " + mode.name + ", size " + std::to_string(k));
        set_mode(mode);
        std::string path = out_path(c.name);
        cont_step_block depth{0, 2, 0, 0.5, 0, 0.25, DBL_MAX};
        auto [out, close] = write_levels(loops, side, c.pocket, path, depth, -0.25, false, tol * k);
        set_mode(MODES[0]);
        EXPECT_EQ(out, 0);
        EXPECT_EQ(close, 0);
        motion m = read_motion(written(path));
        std::remove(written(path).c_str());
        ASSERT_TRUE(m.ok);
        for (move &mv : m.moves) {
            mv.x0 /= k, mv.y0 /= k, mv.x /= k, mv.y /= k;
            mv.cx /= k, mv.cy /= k, mv.r /= k;
        }
        /* the passes entered by a link that stays down and those entered
        ** from the clearance: a link is no longer than its ends' distances
        ** from the walls differ, plus the pass tolerances, and the tool
        ** climbs at one level only where a link would be longer (a new
        ** tree starts away from where the last one ended) */
        std::vector<pass_span> ps = passes_of(m);
        for (size_t i = 1; i < ps.size(); i++) {
            const pass_span &p = ps[i], &q = ps[i - 1];
            double d0 = profile_dist(q.x1, q.y1, c.pf), d1 = profile_dist(p.x0, p.y0, c.pf);
            double gap = std::hypot(p.x0 - q.x1, p.y0 - q.y1), bound = std::fabs(d1 - d0);
            if (!p.cleared) {
                EXPECT_LE(p.link, bound + 3 * tol) << "pass " << i << " at " << p.x0 << "," << p.y0;
            } else if (std::fabs(p.z - q.z) < 1e-6) {
                EXPECT_GT(gap, bound + 5e-5) << "a climb where a link may stay down: pass " << i << " at "
                                                 << p.x0 << "," << p.y0;
            }
        }
        for (double z : {-0.25, -0.5}) {
            /* finishing at the bottom leaves the upper level at the second
            ** pass, a finish step farther off the walls */
            double stock = c.stock + (mode.at_bottom && c.n_finish > 0 && z > -0.3 ? 0.1 * c.R : 0);
            /* a contour cuts as far as its last pass reaches, the
            ** raster's cells on that edge aside */
            double band = 0;
            for (const cont_pass_loop &L : loops)
                band = c.pocket ? 0 : std::max(band, std::fabs(L.offset) / k + c.R - 2 * c.R / 50);
            if (!fields.count(stock))
                fields.emplace(stock, field(c.pf, c.R, stock, tol, band));
            verdict v = check(m, c.pf, fields.at(stock), c.R, stock, tol, z);
            SCOPED_TRACE("z " + std::to_string(z));
            EXPECT_GT(v.reach_area, 0);
            EXPECT_GE(v.nearest, c.R + stock - tol);
            EXPECT_EQ(v.outside, 0);
            EXPECT_EQ(v.bad_links, 0);
            EXPECT_EQ(v.region_jumps, 0);
            if (expect_links) {
                EXPECT_GT(v.links_down, 0);
            }
            /* what the opening reaches is swept, up to the raster's own
            ** error: a band of cells along its edge */
            double edge = std::sqrt(v.reach_area) * 4 * (c.R / 50);
            if (c.step < 2 * c.R - 1e-9) {
                EXPECT_LE(v.uncut_area, 0.05 * edge) << "uncut " << v.uncut_area << " of " << v.reach_area;
            } else if (&mode == MODES) {
                std::printf("%s: side step %.3f over the diameter %.3f leaves %.5f of %.3f uncut\n", c.name, c.step,
                            2 * c.R, v.uncut_area, v.reach_area);
            }
        }
    }
}

profile rect_with(std::vector<std::vector<prim>> islands, double w, double h)
{
    profile pf;
    pf.loops.push_back(poly({{0, 0}, {w, 0}, {w, h}, {0, h}}));
    for (auto &i : islands)
        pf.loops.push_back(i);
    return pf;
}

}  // namespace

/* Fixtures: islands that part the passes into regions, concave and star
** pockets, a thin slot and arcs in the walls, with 0 to 3 finish passes and
** side steps up to the radius; each at sizes 1e-3, 1 and 1e3. */
TEST(PocketRegions, FixturesAreCoveredAndLinkedWithinRegions)
{
    const double R = 0.5, s = 0.05;
    std::vector<std::pair<double, double>> star;
    for (int i = 0; i < 10; i++)
        star.push_back({5 + (i % 2 ? 1.8 : 4.0) * std::cos(PI * i / 5), 5 + (i % 2 ? 1.8 : 4.0) * std::sin(PI * i / 5)});
    const pocket_case cases[] = {
        {"circle_hexagon", rect_with({ring(3, 3, 1), ngon(7, 3, 1.1, 6, 0.3)}, 10, 6), R, s, 0.4, 1},
        {"wall_parts_two", rect_with({poly({{4, 0.6}, {5, 0.6}, {5, 3.4}, {4, 3.4}})}, 9, 4), R, s, 0.5, 2},
        {"three_regions", rect_with({ring(3, 2, 1.6), ring(7, 2, 1.6)}, 10, 4), R, s, 0.25, 0},
        {"el_shape", {{poly({{0, 0}, {8, 0}, {8, 3}, {3, 3}, {3, 7}, {0, 7}})}}, R, s, 0.5, 3},
        {"star", {{poly(star)}}, R, s, 0.35, 1},
        {"thin_slot", rect_with({}, 8, 1.25), R, s, 0.5, 0},
        {"rounded", {{rounded(0, 0, 9, 6, 1.5), ngon(4.5, 3, 1, 4, 0.2)}}, R, s, 0.45, 2},
    };
    for (const pocket_case &c : cases)
        for (double k : {1.0, 1e-3, 1e3})
            run_case(c, std::string(c.name) != "thin_slot", k);
}

/* A round pocket with a bar across it that leaves a gap at either end: the
** passes part in two regions once the gaps close, and both are cut, at
** sizes 1e-3, 1 and 1e3. */
TEST(PocketRegions, RoundPocketWithBarIsCovered)
{
    pocket_case c{"round_with_bar", {{ring(5, 5, 4.5), poly({{2, 4.6}, {8, 4.6}, {8, 5.4}, {2, 5.4}})}}, 0.5, 0.05,
                  0.5, 1};
    for (double k : {1.0, 1e-3, 1e3})
        run_case(c, true, k);
}

/* Random rectangles with circular and polygonal islands that do not touch
** each other: the same oracles, whatever the islands do to the regions. */
TEST(PocketRegions, RandomIslandsAreCoveredAndLinkedWithinRegions)
{
    for (unsigned seed : {3u, 11u, 29u, 57u}) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0, 1);
        profile pf = rect_with({}, 12, 8);
        std::vector<std::array<double, 3>> placed;
        for (int tries = 0; tries < 200 && placed.size() < 5; tries++) {
            double r = 0.4 + 1.2 * u(rng), x = r + 0.3 + (12 - 2 * r - 0.6) * u(rng),
                   y = r + 0.3 + (8 - 2 * r - 0.6) * u(rng);
            bool clear = true;
            for (auto &q : placed)
                clear &= std::hypot(q[0] - x, q[1] - y) > q[2] + r + 0.3;
            if (!clear)
                continue;
            placed.push_back({x, y, r});
            if (u(rng) < 0.5)
                pf.loops.push_back(ring(x, y, r));
            else
                pf.loops.push_back(ngon(x, y, r, 3 + (int)(5 * u(rng)), 2 * PI * u(rng)));
        }
        std::string name = "random" + std::to_string(seed);
        pocket_case c{name.c_str(), pf, 0.4, 0.03, 0.1 + 0.3 * u(rng), (int)(seed % 4)};
        run_case(c, true);
    }
}

/* Side steps over the radius and below the diameter: the lobes between
** islands and walls that end before the next pass are cleared all the same
** (nothing is left that the tool can reach); a step over the diameter
** leaves cusps, which are reported. The walls and regions hold in both. */
TEST(PocketRegions, StepsOverTheRadiusAreReported)
{
    const pocket_case cases[] = {
        {"wide_steps", rect_with({ring(3, 3, 1), ngon(7, 3, 1.1, 6, 0.3)}, 10, 6), 0.5, 0.05, 0.8, 1},
        {"rounded_two_islands", {{rounded(0, 0, 9, 6, 1.5), ring(3, 3, 1), ngon(6.3, 3, 1, 4, 0.4)}}, 0.25, 0.02, 0.38, 0},
        {"three_islands", rect_with({ring(2.5, 3, 0.8), ring(5, 2.5, 0.7), ngon(7.5, 3.2, 0.9, 5, 0.1)}, 10, 6), 0.25,
         0.02, 0.4, 1},
        {"slots_with_islands", {{poly({{0, 0}, {10, 0}, {10, 2}, {6, 2}, {6, 4}, {10, 4}, {10, 6}, {0, 6}}),
                                 ring(2.5, 3, 1), ngon(8, 1, 0.5, 4, 0.3)}}, 0.25, 0.02, 0.45, 0},
        {"over_the_diameter", rect_with({ring(3, 3, 1), ngon(7, 3, 1.1, 6, 0.3)}, 10, 6), 0.5, 0.05, 1.1, 1},
    };
    for (const pocket_case &c : cases)
        run_case(c, true);
}

/* Islands on the wall: a square sharing a piece of the wall's edge and a
** triangle touching it at a corner are kept out of the cut (the region is
** the pocket less the islands), at sizes 1e-3, 1 and 1e3. */
TEST(PocketRegions, IslandsOnTheWallAreKeptOut)
{
    const pocket_case cases[] = {
        {"island_shares_edge", rect_with({poly({{4, 0}, {6, 0}, {6, 2}, {4, 2}})}, 10, 6), 0.5, 0.05, 0.45, 1},
        {"island_in_corner", rect_with({poly({{0, 0}, {2, 0}, {2, 2}, {0, 2}})}, 10, 6), 0.5, 0.05, 0.45, 0},
        {"island_touches", rect_with({poly({{7, 0}, {8.5, 1.5}, {5.5, 1.5}})}, 10, 6), 0.5, 0.05, 0.45, 1},
    };
    for (const pocket_case &c : cases)
        for (double k : {1.0, 1e-3, 1e3})
            run_case(c, true, k);
}

/* A plate round an island of the offset benchmark's wavy profiles (100
** elements waving 0.5 deep 13 times round radius 8), pocketed and, in
** three passes, contoured with a tool of radius 1 at sizes 1e-3, 1 and 1e3:
** the tool keeps off the exact walls and cuts all it can reach (the
** contour, as far as its last pass reaches). The passes round the island
** lost whole where an arc of its offset overran a line a hair off tangent
** (the outward offsets of such profiles by 1.05 and 1.45). */
TEST(PocketRegions, WavyIslandIsCoveredAndKeptOff)
{
    pocket_case c{"", rect_with({wavy(100, 11, 11, 8, 0.5, 13, true)}, 22, 22), 1, 0.05, 0.4, 0};
    for (int pocket : {1, 0}) {
        c.name = pocket ? "wavy_island" : "wavy_island_contour";
        c.pocket = pocket;
        c.n_rough = pocket ? 10001 : 3;
        for (double k : {1.0, 1e-3, 1e3})
            run_case(c, pocket != 0, k);
    }
}

/* A ring of 120 lines waving four times round, small beside the tolerance
** (whose fifth is then more than the offsets' eps): a pass's loop runs up
** to the tolerance off the raw offset it was walked along (the stream
** merges points along a chord), and from the fourth pass on the offsets of
** the bulges turn back on themselves and cross flatly. Each pass gives one
** closed loop, no copy nor scrap of it, and the ring is cut all the same,
** at sizes 1e-3, 1 and 1e3. */
TEST(PocketRegions, WavyRingIsCutOnceAPass)
{
    std::vector<std::pair<double, double>> v;
    for (int i = 0; i < 120; i++) {
        double a = 2 * PI * i / 120, r = 6.5 + 0.8 * std::sin(4 * a);
        v.push_back({r * std::cos(a), r * std::sin(a)});
    }
    const pocket_case c{"wavy_ring", {{poly(v)}}, 1, 0.05, 0.8, 0};
    for (double k : {1.0, 1e-3, 1e3}) {
        std::vector<cont_pass_loop> loops;
        run_case(c, true, k, &loops);
        SCOPED_TRACE(k);
        int last = -1;
        for (const cont_pass_loop &L : loops) {
            EXPECT_GT(L.pass, last) << "a second loop in pass " << L.pass;
            EXPECT_TRUE(L.closed && !L.e.empty()) << "pass " << L.pass;
            last = L.pass;
        }
        EXPECT_EQ(last, 5);
    }
}

/* The ring of radius 60 waving with amplitude 0.8, the given number of
** waves, as 10,000 lines or (arcs set) as that many arcs each through three
** points of it (neighbours meet a little off tangent), offset inward by
** off, all scaled by k: one closed loop all round, its area against the
** ring's less a band of the offset's width (the bulges' swallowtails cut it
** a little); an arc ring's pass also against the clipping library's offset
** of the waving curve itself, flattened finely. */
namespace {
vec3 ring_at(int waves, int i, int m, double k)
{
    double a = 2 * PI * (i % m) / m, r = (60 + 0.8 * std::sin(waves * a)) * k;
    return vec3{r * std::cos(a), r * std::sin(a), 0};
}

int flat_ring_level(int waves, double off, double k, cont_pass_loop *ring_out, std::vector<cont_pass_loop> *loops,
                    int arcs = 0)
{
    const int n = arcs ? arcs : 10000, m = arcs ? 2 * n : n;
    cont_pass_loop ring{};
    ring.closed = 1;
    ring.pass = -1;
    for (int i = 0; i < n; i++) {
        cont_elem e{};
        if (!arcs) {
            e.p = ring_at(waves, i, m, k);
            e.q = ring_at(waves, i + 1, m, k);
            ring.e.push_back(e);
            continue;
        }
        vec3 A = ring_at(waves, 2 * i, m, k), M = ring_at(waves, 2 * i + 1, m, k), B = ring_at(waves, 2 * i + 2, m, k);
        double d = 2 * (A.x * (M.y - B.y) + M.x * (B.y - A.y) + B.x * (A.y - M.y));
        double a2 = A.x * A.x + A.y * A.y, m2 = M.x * M.x + M.y * M.y, b2 = B.x * B.x + B.y * B.y;
        vec3 c = {(a2 * (M.y - B.y) + m2 * (B.y - A.y) + b2 * (A.y - M.y)) / d,
                  (a2 * (B.x - M.x) + m2 * (A.x - B.x) + b2 * (M.x - A.x)) / d, 0};
        double sw = std::atan2(B.y - c.y, B.x - c.x) - std::atan2(A.y - c.y, A.x - c.x);
        sw = sw > PI ? sw - 2 * PI : sw < -PI ? sw + 2 * PI : sw;
        e.arc = 1;
        e.p = A;
        e.q = B;
        e.a.c = c;
        e.a.n = {0, 0, sw > 0 ? 1.0 : -1.0};
        e.a.r = std::hypot(A.x - c.x, A.y - c.y);
        e.a.s = {(A.x - c.x) / e.a.r, (A.y - c.y) / e.a.r, 0};
        e.a.sweep = std::fabs(sw);
        ring.e.push_back(e);
    }
    std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, "%.3g", 0.001 * k);
    std::vector<cont_pass_loop> walls = {ring};
    cont_step_block side{0, 1, off * k, 0, 0, 0.8 * k, DBL_MAX};
    *ring_out = ring;
    return cont_offset_level(&walls, &side, 1, loops);
}

/* The pass L against the clipping library's inward offset by off * k of
** the waving curve (20,000 points): the two areas' ratio and the area
** between them over the pass's length, the mean distance apart. Units of
** k / 1e6, so that every size is rounded alike. */
void ring_reference(int waves, double off, double k, const cont_pass_loop &L, double *ratio, double *apart)
{
    const double S = 1e6 / k;
    auto ipt = [S](const vec3 &p) {
        return ClipperLib::IntPoint{(ClipperLib::cInt)std::llround(p.x * S), (ClipperLib::cInt)std::llround(p.y * S)};
    };
    ClipperLib::Path wall;
    for (int i = 0; i < 20000; i++)
        wall.push_back(ipt(ring_at(waves, i, 20000, k)));
    ClipperLib::ClipperOffset co(2.0, 1e-3 * 1e6);
    co.AddPath(wall, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths ref;
    co.Execute(ref, -off * 1e6);
    ClipperLib::Path pass;
    double len = 0;
    for (const cont_elem &e : L.e) {
        pass.push_back(ipt(e.p));
        if (!e.arc) {
            len += std::hypot(e.q.x - e.p.x, e.q.y - e.p.y);
            continue;
        }
        len += e.a.r * e.a.sweep;
        int n = std::max(1, (int)std::ceil(e.a.sweep / (2 * std::acos(std::max(0.0, 1 - 1e-6 * k / e.a.r)))));
        vec3 y = {-e.a.n.z * e.a.s.y, e.a.n.z * e.a.s.x, 0};
        for (int j = 1; j < n; j++) {
            double t = e.a.sweep * j / n;
            pass.push_back(ipt({e.a.c.x + e.a.r * (std::cos(t) * e.a.s.x + std::sin(t) * y.x),
                                e.a.c.y + e.a.r * (std::cos(t) * e.a.s.y + std::sin(t) * y.y), 0}));
        }
    }
    double ref_area = 0;
    for (const ClipperLib::Path &p : ref)
        ref_area += ClipperLib::Area(p);
    *ratio = std::fabs(ClipperLib::Area(pass)) / std::fabs(ref_area);
    ClipperLib::Clipper cl;
    cl.AddPath(pass, ClipperLib::ptSubject, true);
    cl.AddPaths(ref, ClipperLib::ptClip, true);
    ClipperLib::Paths x;
    cl.Execute(ClipperLib::ctXor, x, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    double xa = 0;
    for (const ClipperLib::Path &p : x)
        xa += std::fabs(ClipperLib::Area(p));
    *apart = xa / (S * S) / len;
}

void flat_ring_one_loop(int waves, double off, double k, int arcs = 0)
{
    cont_pass_loop ring;
    std::vector<cont_pass_loop> loops;
    EXPECT_EQ(flat_ring_level(waves, off, k, &ring, &loops, arcs), 1);
    EXPECT_EQ(loops.size(), 1u) << "0: the pass dropped; more: slivers";
    EXPECT_EQ(cont_pass_lost, 0);
    if (loops.size() != 1)
        return;
    EXPECT_TRUE(loops[0].closed);
    double area = cont_loop_area(&loops[0]), ring_area = cont_loop_area(&ring);
    EXPECT_GT(area, (1 - 2 * off / 60) * ring_area * 0.99);
    EXPECT_LT(area, ring_area);
    if (arcs) {
        double ratio, apart;
        ring_reference(waves, off, k, loops[0], &ratio, &apart);
        EXPECT_NEAR(ratio, 1, 1e-5);
        EXPECT_LT(apart, 0.1 * 0.001 * k) << "the pass strays from the true offset";
    }
}

struct flat_ring_case {
    int n, waves;
    double off;
    int arcs = 0;   /* the ring as this many arcs, not lines */
};
}  // namespace

/* A ring of radius 60 waving 37 times round, as 10,000 lines, offset by
** 3.45 (just past its bulges' radius of curvature): a restart walk takes
** up a crossing an eps or two before a point the first walk split and
** passed and hands back the sliver between them. The pass is its one loop,
** whole, at sizes 1e-3, 1 and 1e3. */
TEST(PocketRegions, FlatCrossingLeavesNoScrap)
{
    for (double k : {1.0, 1e-3, 1e3}) {
        SCOPED_TRACE(k);
        flat_ring_one_loop(37, 3.45, k);
    }
}

/* The same ring with 36 to 38 waves, offset from just past the bulges'
** radius of curvature on: the bulges' offsets turn back on themselves in
** swallowtails whose crossings are near-flat and an eps or two apart. */
TEST(PocketRegions, FlatCrossingsKeepOneLoop)
{
    const flat_ring_case cases[] = {
        {1, 36, 3.48}, {2, 37, 3.40}, {3, 37, 3.47}, {4, 38, 3.43}, {5, 38, 3.50},
    };
    for (const flat_ring_case &c : cases)
        for (double k : {1.0, 1e-3, 1e3}) {
            SCOPED_TRACE(testing::Message() << "case " << c.n << " size " << k);
            flat_ring_one_loop(c.waves, c.off, k);
        }
}

/* The same ring offset from within about 0.1 of the bulges' radius of
** curvature on (36 waves; 37 and 38 at the ends of their ranges): the
** swallowtails shrink to near-cusps a few eps across, where several
** crossings meet at one point and a pick among them by angle decides the
** walk. The angles tie by a fixed turn at every size, and a restart
** walk's sliver of an eps or two is closed only where its ends lie within
** eps: the pass is its one loop at sizes 1e-3, 1 and 1e3 (a tie by eps as
** an angle, or a loop closed within a fixed distance that is a thousand
** eps at size 1e-3, left several loops at one size and dropped the pass at
** another). */
TEST(PocketRegions, NearCuspCrossingsKeepOneLoop)
{
    const flat_ring_case cases[] = {
        {1, 36, 3.44}, {2, 36, 3.45}, {3, 36, 3.46}, {4, 36, 3.47},
        {5, 36, 3.49}, {6, 36, 3.50}, {7, 37, 3.50}, {8, 38, 3.40},
    };
    for (const flat_ring_case &c : cases)
        for (double k : {1.0, 1e-3, 1e3}) {
            SCOPED_TRACE(testing::Message() << "case " << c.n << " size " << k);
            flat_ring_one_loop(c.waves, c.off, k);
        }
}

/* Nearer still (36 waves, offset 3.40 to 3.43, 0.03 to 0.06 past the
** bulges' radius of curvature), the offsets of a run of some twenty lines
** at each bulge turn back and, kept whole, passed within an eps of one
** point, their meets 1 or 2 degrees apart: judged pair by pair they said
** restart and stop at one point and the pass was lost. The raw offset now
** drops the lines its neighbours' offsets swallow: the pass is its one
** loop at sizes 1e-3, 1 and 1e3. The ring as 2,000 arcs (cases 5 on),
** offset by 0.8 to 0.997 of that radius, lost the pass whole: at its
** corners a hair off tangent the offset arcs' circles cross by less than
** eps, and a corner arc of an eps or so lay between two offsets whose
** circles cross just past both its ends. At size 1e-3 near that radius
** the pass drifted from the offset by most of the tolerance: the stream
** moved each arc onto a point within a fixed 2e-5 of its start. At that
** radius itself and just past it (cases 10 on) the bulges' offset arcs
** shrink to an eps or so, or turn back (collapse) in runs: joined one by
** one, each stepped back an eps over the last and the pass was lost; the
** raw offset now meets them where they cross within about 2 eps of the
** corner, and meets the arcs either side of a collapsed run directly. */
TEST(PocketRegions, CuspClusterKeepsOneLoop)
{
    const flat_ring_case cases[] = {
        {1, 36, 3.40}, {2, 36, 3.41}, {3, 36, 3.42}, {4, 36, 3.43},
        {5, 36, 2.70, 2000}, {6, 36, 3.00, 2000}, {7, 36, 3.20, 2000}, {8, 36, 3.30, 2000},
        {9, 36, 3.36, 2000}, {10, 36, 3.37, 2000}, {11, 36, 3.39, 2000}, {12, 36, 3.40, 2000},
        {13, 36, 3.41, 2000}, {14, 36, 3.389, 2000},
    };
    for (const flat_ring_case &c : cases)
        for (double k : {1.0, 1e-3, 1e3}) {
            SCOPED_TRACE(testing::Message() << "case " << c.n << " size " << k);
            flat_ring_one_loop(c.waves, c.off, k, c.arcs);
        }
}

/* Where the clean-up still loses part of such a pass, the level says so,
** and the command marks its file incomplete: a dropped pass is never
** passed off as a whole one. */
TEST(PocketRegions, ALostPassIsSaid)
{
    for (double off : {3.40, 3.41, 3.42, 3.43})
        for (double k : {1.0, 1e-3, 1e3}) {
            SCOPED_TRACE(testing::Message() << "offset " << off << " size " << k);
            cont_pass_loop ring;
            std::vector<cont_pass_loop> loops;
            flat_ring_level(36, off, k, &ring, &loops);
            EXPECT_TRUE(cont_pass_lost || (loops.size() == 1 && loops[0].closed)) << loops.size() << " loops";
        }
}
