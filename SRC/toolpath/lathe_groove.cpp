/*
** lathe_groove.cpp -- grooves cut by plunging, and grooves an insert cannot
** cut.
**
** Seen along the pass direction (the plunge), the part lies beyond the
** profile and the insert comes down from the stock's side. Everything is
** measured in that frame: u across the plunges, h up against them. Where
** the insert's reference point stands at u, it can go down to the drop,
** the height where the insert (its outline, its corner radius, the stock
** to be left) first meets the profile: the top, at u, of the profile's
** segments swept by the insert turned about, each swept segment a capsule.
** Material is where the drop lies below the stock by more than the
** tolerance. Roughing plunges to the drop at the ends of each such stretch,
** at every step of the drop within it and between them no further apart
** than the insert cuts; finishing follows the drop down each wall and along
** the bottom to the stretch's middle. What the plunges leave in a groove
** (where the profile rises on both sides) is measured against the profile
** before anything is written: a groove the insert cannot reach is refused
** with the cause.
**
** Invariants:
** 1. The insert counts as narrower by a thousandth of the tolerance on
**    each side, so that a groove exactly its width is cut by one plunge.
** 2. Arcs are chords within a twentieth of the tolerance, each swept wider
**    by its sagitta: the drop never goes below the exact arc.
** 3. Beyond the profile's ends the part goes on at the ends' heights.
*/
#include "toolpath/lathe_groove.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "framework/evt.h"
#include "framework/msg.h"
#include "kernel/chain.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lathe.h"
#include "toolpath/o2d.h"
#include "toolpath/lathe_rec.h"
#include "toolpath/mfile.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

namespace {

constexpr double PI = std::numbers::pi;

enum : int {
    LG_MSG_TOO_WIDE = 4740, LG_MSG_TOO_WIDE_ALLOW = 4741, LG_MSG_NO_PLUNGE = 4742, LG_MSG_FLANKS = 4743,
    LG_MSG_NO_FOLLOW = 4744,
};

struct lg_pt {
    double u, h;
};

/* A segment swept by a disk: the capsule. */
struct lg_cap {
    lg_pt  a, b;
    double rho;
    double lo, hi;              /* its extent across */
};

/* The highest point of the capsule over u; -DBL_MAX when it has none. The
** capsule counts inset narrower on each side (invariant 1). */
double lg_cap_top(const lg_cap &c, double u, double inset)
{
    double best = -DBL_MAX;
    const double r = c.rho - inset;
    for (const lg_pt &p : {c.a, c.b}) {
        double du = u - p.u;
        if (r >= 0 && std::fabs(du) <= r)
            best = std::max(best, p.h + std::sqrt(std::max(0.0, c.rho * c.rho - du * du)));
    }
    double du = c.b.u - c.a.u, dh = c.b.h - c.a.h, len = std::hypot(du, dh);
    if (len > 0 && std::fabs(du) > 1e-12 * len) {
        /* the side of the capsule that faces up */
        double nu = -dh / len, nh = du / len;
        if (nh < 0)
            nu = -nu, nh = -nh;
        double u0 = c.a.u + c.rho * nu, u1 = c.b.u + c.rho * nu;
        if (u0 > u1)
            std::swap(u0, u1);
        if (u >= u0 + inset && u <= u1 - inset) {
            double t = (u - (c.a.u + c.rho * nu)) / du;
            best = std::max(best, c.a.h + c.rho * nh + t * dh);
        }
    }
    return best;
}

/* The lowest point of the capsule under u; DBL_MAX when it has none. */
double lg_cap_bottom(const lg_cap &c, double u)
{
    lg_cap m = c;
    m.a.h = -c.a.h;
    m.b.h = -c.b.h;
    double t = lg_cap_top(m, u, 0);
    return t == -DBL_MAX ? DBL_MAX : -t;
}

/* The capsules of segments swept by a convex outline turned about, found
** by where they lie across: a drop is the highest of them over a place. */
struct lg_drop {
    std::vector<lg_cap>                caps;
    std::vector<std::vector<uint32_t>> cells;
    double                             c0 = 0, cw = 1;
    double                             inset = 0;

    void add(lg_pt a, lg_pt b, double rho)
    {
        lg_cap c{a, b, rho, std::min(a.u, b.u) - rho, std::max(a.u, b.u) + rho};
        caps.push_back(c);
    }
    /* Every segment of segs (each with its own extra radius) swept by the
    ** outline poly (counter-clockwise, about the reference point) and the
    ** radius rho. */
    void build(const std::vector<std::pair<lg_pt, lg_pt>> &segs, const std::vector<double> &grow,
               const std::vector<lg_pt> &poly, double rho)
    {
        caps.clear();
        for (size_t k = 0; k < segs.size(); k++) {
            const lg_pt &q0 = segs[k].first, &q1 = segs[k].second;
            double r = rho + grow[k];
            for (size_t i = 0; i < poly.size(); i++) {
                const lg_pt &p = poly[i], &n = poly[(i + 1) % poly.size()];
                add({q0.u - p.u, q0.h - p.h}, {q1.u - p.u, q1.h - p.h}, r);
                if (poly.size() > 1)
                    for (const lg_pt &q : {q0, q1})
                        add({q.u - p.u, q.h - p.h}, {q.u - n.u, q.h - n.h}, r);
            }
        }
        double lo = DBL_MAX, hi = -DBL_MAX;
        for (const lg_cap &c : caps)
            lo = std::min(lo, c.lo), hi = std::max(hi, c.hi);
        size_t n = std::clamp<size_t>(caps.size() / 4, 1, 4096);
        c0 = lo;
        cw = hi > lo ? (hi - lo) / (double)n : 1;
        cells.assign(n, {});
        for (uint32_t i = 0; i < caps.size(); i++)
            for (size_t k = cell(caps[i].lo); k <= cell(caps[i].hi); k++)
                cells[k].push_back(i);
    }
    size_t cell(double u) const
    {
        double k = std::floor((u - c0) / cw);
        return (size_t)std::clamp(k, 0.0, (double)cells.size() - 1);
    }
    double top(double u) const
    {
        double best = -DBL_MAX;
        if (cells.empty())
            return best;
        for (uint32_t i : cells[cell(u)])
            if (u >= caps[i].lo && u <= caps[i].hi)
                best = std::max(best, lg_cap_top(caps[i], u, inset));
        return best;
    }
};

/* A groove operation as the plunges see it. */
struct lg_ctx {
    const lathe_op *op;
    vec3   d, e;                /* the plunge, and across it */
    vec3   step;                /* the way the plunges follow each other */
    std::vector<std::pair<lg_pt, lg_pt>> prof, stock;
    std::vector<double> prof_grow, stock_grow;
    size_t own = 0;             /* the profile's own segments, before its ends go on */
    bool   has_stock = false;
    double top = -DBL_MAX;      /* the profile's top: the stock without a chain */
    double u_lo = DBL_MAX, u_hi = -DBL_MAX;     /* where there is stock across */
    double size = 0, tol = 0, thr = 0, eps = 0;
    bool   grooving = false;
    std::vector<lg_pt> insert;  /* the outline's corners about the reference point */
    double R = 0;               /* its corner radius */
    double kmin = 0, kmax = 0;  /* its extent across */
    double under = 0;           /* from its lowest point up to the reference point */
    double iso = 0;             /* stock left all round */
    double along = 0;           /* and more along one axis (second allowance) */
    vec3   along_dir{1, 0, 0};
    double fstep = 0;
    int    fpasses = 0, spring = 0;
    bool   rough = false, finish = false;
    double rough_step = 0;
    lg_drop stock_top;          /* the stock's top over the insert's width */
};

lg_pt lg_to(const lg_ctx &c, const vec3 &p) { return {p.x * c.e.x + p.y * c.e.y, -(p.x * c.d.x + p.y * c.d.y)}; }
vec3  lg_from(const lg_ctx &c, double u, double h)
{
    return {u * c.e.x - h * c.d.x, u * c.e.y - h * c.d.y, 0};
}

/* The chain as segments of the frame; arcs as chords (invariant 2). */
void lg_segs(const lg_ctx &c, const std::vector<lathe_elem> &v, std::vector<std::pair<lg_pt, lg_pt>> *out,
             std::vector<double> *grow)
{
    const double sag = 0.05 * c.tol;
    for (const lathe_elem &el : v) {
        if (!el.arc) {
            out->push_back({lg_to(c, el.p), lg_to(c, el.q)});
            grow->push_back(0);
            continue;
        }
        double step = el.r > sag ? 2 * std::acos(1 - sag / el.r) : PI;
        int n = std::max(1, (int)std::ceil(std::fabs(el.sw) / step));
        vec3 a = el.p;
        for (int k = 1; k <= n; k++) {
            double t = el.a0 + el.sw * k / n;
            vec3 b = k == n ? el.q : vec3{el.c.x + el.r * std::cos(t), el.c.y + el.r * std::sin(t), 0};
            out->push_back({lg_to(c, a), lg_to(c, b)});
            grow->push_back(sag);
            a = b;
        }
    }
}

std::vector<lg_pt> lg_hull(std::vector<lg_pt> p)
{
    std::sort(p.begin(), p.end(), [](const lg_pt &a, const lg_pt &b) { return a.u < b.u || (a.u == b.u && a.h < b.h); });
    p.erase(std::unique(p.begin(), p.end(), [](const lg_pt &a, const lg_pt &b) { return a.u == b.u && a.h == b.h; }),
            p.end());
    if (p.size() < 3)
        return p;
    auto cross = [](const lg_pt &o, const lg_pt &a, const lg_pt &b) {
        return (a.u - o.u) * (b.h - o.h) - (a.h - o.h) * (b.u - o.u);
    };
    std::vector<lg_pt> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); i++) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            k--;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            k--;
        h[k++] = p[i];
    }
    h.resize(k - 1);
    return h;
}

/* The insert's outline grown by the second allowance (a segment along one
** axis), in the frame. */
std::vector<lg_pt> lg_outline(const lg_ctx &c, double along)
{
    std::vector<lg_pt> v;
    for (const lg_pt &p : c.insert)
        for (double s : {-1.0, 1.0}) {
            vec3 g{s * along * c.along_dir.x, s * along * c.along_dir.y, 0};
            lg_pt q = lg_to(c, g);
            v.push_back({p.u + q.u, p.h + q.h});
            if (along == 0)
                break;
        }
    return lg_hull(v);
}

/* The drop of the insert onto the profile grown by the stock to be left:
** iso all round (with the corner radius) and the second allowance. */
void lg_drop_for(const lg_ctx &c, double leave, lg_drop *out)
{
    out->inset = c.eps;
    out->build(c.prof, c.prof_grow, lg_outline(c, c.along), c.R + leave);
}

/* The stock's top over the insert's width placed at u. */
double lg_stock_top(const lg_ctx &c, double u)
{
    if (u + c.kmax <= c.u_lo || u + c.kmin >= c.u_hi)
        return -DBL_MAX;
    return c.has_stock ? c.stock_top.top(u) : c.top;
}

bool lg_material(const lg_ctx &c, const lg_drop &dr, double u)
{
    double t = lg_stock_top(c, u);
    return t > -DBL_MAX && dr.top(u) < t - c.thr;
}

/* Where the drop can change: where a capsule's side or end passes. */
std::vector<double> lg_events(const lg_ctx &c, const lg_drop &dr)
{
    std::vector<double> v;
    const double lo = c.u_lo - c.kmax - c.size * 1e-6, hi = c.u_hi - c.kmin + c.size * 1e-6;
    auto put = [&](double u) {
        if (u >= lo && u <= hi)
            v.push_back(u);
    };
    for (const lg_cap &k : dr.caps) {
        double r = k.rho - dr.inset;
        for (const lg_pt &p : {k.a, k.b}) {
            put(p.u - r);
            put(p.u + r);
            put(p.u);
        }
        double du = k.b.u - k.a.u, dh = k.b.h - k.a.h, len = std::hypot(du, dh);
        if (len > 0) {
            double nu = -dh / len * (du / len < 0 ? -1 : 1);
            put(k.a.u + k.rho * nu);
            put(k.b.u + k.rho * nu);
        }
    }
    /* and evenly between, no wider apart than a fraction of the stretch the
    ** insert covers */
    double w = std::max(c.kmax - c.kmin, c.tol), h = std::max(std::min(c.rough_step, w) / 8, (hi - lo) / 4000);
    for (double u = lo; u <= hi; u += h)
        v.push_back(u);
    v.push_back(hi);
    std::sort(v.begin(), v.end());
    std::vector<double> out;
    for (size_t i = 0; i < v.size(); i++) {
        if (!out.empty() && v[i] - out.back() <= c.eps * 1e-3)
            continue;
        if (!out.empty())
            out.push_back(0.5 * (out.back() + v[i]));
        out.push_back(v[i]);
    }
    return out;
}

/* The stretches across where the insert finds material, their ends found
** to the inset. */
std::vector<std::pair<double, double>> lg_stretches(const lg_ctx &c, const lg_drop &dr, const std::vector<double> &at)
{
    std::vector<std::pair<double, double>> v;
    std::vector<char> in(at.size());
    for (size_t i = 0; i < at.size(); i++)
        in[i] = lg_material(c, dr, at[i]);
    auto edge = [&](double good, double bad) {
        for (int k = 0; k < 60 && std::fabs(bad - good) > c.eps * 1e-3; k++) {
            double m = 0.5 * (good + bad);
            (lg_material(c, dr, m) ? good : bad) = m;
        }
        return good;
    };
    for (size_t i = 0; i < at.size();) {
        if (!in[i]) {
            i++;
            continue;
        }
        size_t j = i;
        while (j + 1 < at.size() && in[j + 1])
            j++;
        double a = i > 0 ? edge(at[i], at[i - 1]) : at[i], b = j + 1 < at.size() ? edge(at[j], at[j + 1]) : at[j];
        v.push_back({a, b});
        i = j + 1;
    }
    return v;
}

/* ---- the plan ---- */

struct lg_plunge {
    double u, top, bottom;      /* top: the reference point where the insert meets the stock */
};
struct lg_path {
    double top;                 /* the same at its start */
    std::vector<lg_pt> pts;     /* down the wall, then along the bottom */
};
struct lg_plan {
    std::vector<lg_plunge> plunges;
    std::vector<lg_path>   paths;
};

/* The plunges of the roughing: each stretch's ends and every step of the
** drop within it, then between them no further apart than the step. */
void lg_rough_plan(const lg_ctx &c, lg_plan *plan)
{
    lg_drop dr;
    double leave = c.iso + (c.finish ? c.fpasses * c.fstep : 0);
    lg_drop_for(c, leave, &dr);
    std::vector<double> at = lg_events(c, dr);
    double w = c.grooving ? c.kmax - c.kmin - 2 * c.R : c.R;
    double step = std::min(c.rough_step, w > 0.25 * (c.kmax - c.kmin) ? w : 0.5 * (c.kmax - c.kmin));
    step = std::max(step, c.tol);
    for (auto [a, b] : lg_stretches(c, dr, at)) {
        std::vector<double> u = {a, b};
        double prev = dr.top(a);
        for (double x : at) {
            if (x <= a || x >= b)
                continue;
            double y = dr.top(x);
            if (std::fabs(y - prev) > c.thr)
                u.push_back(x);
            prev = y;
        }
        std::sort(u.begin(), u.end());
        std::vector<double> all;
        for (size_t i = 0; i < u.size(); i++) {
            if (i > 0) {
                double g = u[i] - u[i - 1];
                int n = (int)std::ceil((g - 4 * c.eps) / step);
                for (int k = 1; k < n; k++)
                    all.push_back(u[i - 1] + g * k / n);
            }
            if (all.empty() || u[i] - all.back() > 10 * c.eps)
                all.push_back(u[i]);
        }
        for (double x : all) {
            double t = lg_stock_top(c, x), y = dr.top(x);
            if (y < t - c.thr)
                plan->plunges.push_back({x, t + c.under, y});
        }
    }
    bool up = v3_dot(&c.step, &c.e) >= 0;
    std::stable_sort(plan->plunges.begin(), plan->plunges.end(),
                     [up](const lg_plunge &p, const lg_plunge &q) { return up ? p.u < q.u : p.u > q.u; });
}

/* The drop followed from x0 to x1: chords within a tenth of the tolerance
** of it, a step of it straight up or down. */
void lg_follow(const lg_ctx &c, const lg_drop &dr, const std::vector<double> &at, double x0, double x1,
               std::vector<lg_pt> *out)
{
    std::vector<double> xs = {x0};
    for (double x : at)
        if ((x - x0) * (x1 - x) > 0)
            xs.push_back(x);
    xs.push_back(x1);
    if (x1 < x0)
        std::sort(xs.begin(), xs.end(), std::greater<double>());
    else
        std::sort(xs.begin(), xs.end());
    const double dev = 0.1 * c.tol, jump = 2 * c.eps;
    auto put = [out](double u, double h) {
        if (out->empty() || std::hypot(u - out->back().u, h - out->back().h) > 0)
            out->push_back({u, h});
    };
    std::vector<std::pair<double, double>> stack;
    for (size_t i = 0; i < xs.size(); i++) {
        double x = xs[i], y = dr.top(x);
        if (i > 0) {
            /* a step of the drop at x: straight up or down it */
            double dir = x1 > x0 ? 1 : -1, before = dr.top(x - dir * jump);
            if (std::fabs(before - y) > dev && std::fabs(x - xs[i - 1]) > 2 * jump)
                put(x, before);
            /* chords: a point off the drop splits its chord */
            const lg_pt p = out->back();
            stack.assign(1, {p.u, x});
            double from = p.u, fy = p.h;
            while (!stack.empty()) {
                auto [a, b] = stack.back();
                double m = 0.5 * (a + b), ya = a == from ? fy : dr.top(a), yb = b == x ? y : dr.top(b);
                double ym = dr.top(m);
                if (std::fabs(b - a) > 4 * jump && std::fabs(ym - 0.5 * (ya + yb)) > dev && stack.size() < 40) {
                    stack.back() = {m, b};
                    stack.push_back({a, m});
                    continue;
                }
                stack.pop_back();
                put(b, yb);
                from = b, fy = yb;
            }
        } else {
            put(x, y);
        }
    }
    /* a point on the chord of its neighbours (to the inset) is none */
    std::vector<lg_pt> v;
    for (const lg_pt &p : *out) {
        if (!v.empty() && std::hypot(p.u - v.back().u, p.h - v.back().h) <= c.eps)
            continue;
        if (v.size() >= 2) {
            const lg_pt &a = v[v.size() - 2], &b = v.back();
            double du = p.u - a.u, dh = p.h - a.h, len = std::hypot(du, dh);
            if (len > 0 && std::fabs((b.u - a.u) * dh - (b.h - a.h) * du) <= c.eps * len &&
                (b.u - a.u) * du + (b.h - a.h) * dh >= 0)
                v.pop_back();
        }
        v.push_back(p);
    }
    *out = v;
}

/* The finishing: each offset's stretches, down each wall and along the
** bottom to the middle; one plunge where the stretch is no wider than the
** inset. The spring passes go over the last offset's paths again. */
void lg_finish_plan(const lg_ctx &c, lg_plan *plan)
{
    size_t last = plan->paths.size();
    for (int i = c.fpasses - 1; i >= 0; i--) {
        last = plan->paths.size();
        lg_drop dr;
        lg_drop_for(c, c.iso + i * c.fstep, &dr);
        std::vector<double> at = lg_events(c, dr);
        for (auto [a, b] : lg_stretches(c, dr, at)) {
            double m = 0.5 * (a + b);
            if (b - a <= 10 * c.eps) {
                plan->paths.push_back({lg_stock_top(c, m) + c.under, {{m, dr.top(m)}}});
                continue;
            }
            bool up = v3_dot(&c.step, &c.e) >= 0;
            for (double from : {up ? a : b, up ? b : a}) {
                lg_path p{lg_stock_top(c, from) + c.under, {}};
                lg_follow(c, dr, at, from, m, &p.pts);
                plan->paths.push_back(p);
            }
        }
    }
    const std::vector<lg_path> again(plan->paths.begin() + (long)last, plan->paths.end());
    for (int j = 0; j < c.spring; j++)
        plan->paths.insert(plan->paths.end(), again.begin(), again.end());
}

/* ---- what the plan leaves ---- */

/* The lowest point of the insert (without the stock to be left) under u
** when its reference point stands at the origin. */
double lg_insert_bottom(const lg_ctx &c, double u)
{
    const std::vector<lg_pt> &o = c.insert;
    double best = DBL_MAX;
    for (size_t i = 0; i < o.size(); i++) {
        lg_cap k{o[i], o[(i + 1) % o.size()], c.R, 0, 0};
        best = std::min(best, lg_cap_bottom(k, u));
    }
    return best;
}

struct lg_left {
    double most = 0;            /* the most left over the tolerance */
    double u = 0;               /* where */
};

/* The stock's height at u itself; -DBL_MAX where there is none. */
double lg_stock_at(const lg_ctx &c, double u)
{
    if (!c.has_stock)
        return u > c.u_lo && u < c.u_hi ? c.top : -DBL_MAX;
    double s = -DBL_MAX;
    for (const auto &q : c.stock) {
        const lg_pt &a = q.first, &b = q.second;
        if ((u - a.u) * (u - b.u) <= 0 && a.u != b.u)
            s = std::max(s, a.h + (b.h - a.h) * (u - a.u) / (b.u - a.u));
    }
    return s;
}

/* The profile grown by the stock to be left: leave all round, the second
** allowance along its axis. */
void lg_part(const lg_ctx &c, double leave, double along, lg_drop *out)
{
    std::vector<lg_pt> grow = {{0, 0}};
    if (along > 0) {
        lg_pt q = lg_to(c, vec3{along * c.along_dir.x, along * c.along_dir.y, 0});
        grow = {{-q.u, -q.h}, {q.u, q.h}};
    }
    out->build(c.prof, c.prof_grow, grow, leave);
}

/* Down to where the insert's reference points go (each u with its height),
** what is left over the profile grown by the stock to be left, beyond what
** any nose of the insert's corner radius leaves in the inside corners (the
** lowest such a nose reaches, over the places within its radius). Measured
** across the part where the stock stands over it; a run of at least three
** places more than the tolerance. */
lg_left lg_leaves(const lg_ctx &c, std::vector<lg_pt> ref)
{
    lg_drop part, nose;
    lg_part(c, c.iso, c.along, &part);
    lg_part(c, c.iso + c.R, c.along, &nose);
    std::sort(ref.begin(), ref.end(), [](const lg_pt &a, const lg_pt &b) { return a.u < b.u; });
    const double h = 0.5 * c.tol;
    std::vector<double> xs, reach;
    for (double x = c.u_lo + h; x < c.u_hi; x += h) {
        xs.push_back(x);
        reach.push_back(nose.top(x));
    }
    const int span = (int)std::ceil(c.R / h);
    /* a groove: the profile itself rises on both sides (a step that the
    ** profile's end leaves open is the roughing's, not a groove) */
    lg_drop raw;
    raw.build({c.prof.begin(), c.prof.begin() + (long)c.own}, {c.prof_grow.begin(), c.prof_grow.begin() + (long)c.own},
              {{0, 0}}, 0);
    std::vector<double> t0(xs.size()), left(xs.size()), right(xs.size());
    for (size_t i = 0; i < xs.size(); i++) {
        t0[i] = raw.top(xs[i]);
        left[i] = i > 0 ? std::max(left[i - 1], t0[i]) : t0[i];
    }
    for (size_t i = xs.size(); i-- > 0;)
        right[i] = i + 1 < xs.size() ? std::max(right[i + 1], t0[i]) : t0[i];
    lg_left out;
    int run = 0;
    double run_most = 0, run_u = 0;
    for (size_t i = 0; i < xs.size(); i++) {
        const double x = xs[i];
        double s = lg_stock_at(c, x), t = part.top(x), floor = s;
        bool groove = t0[i] > -DBL_MAX && std::min(left[i], right[i]) > t0[i] + c.thr;
        if (!(t < s - c.thr) || !groove) {
            run = 0;
            continue;
        }
        /* the lowest a round nose of the corner radius gets */
        double best = t;
        if (c.R > 0) {
            best = DBL_MAX;
            for (int k = -span; k <= span; k++) {
                if ((int)i + k < 0 || (size_t)((int)i + k) >= xs.size())
                    continue;
                double du = xs[(size_t)((int)i + k)] - x;
                if (std::fabs(du) <= c.R)
                    best = std::min(best, reach[(size_t)((int)i + k)] - std::sqrt(c.R * c.R - du * du));
            }
            best = std::max(best, t);
        }
        auto lo = std::lower_bound(ref.begin(), ref.end(), x - c.kmax, [](const lg_pt &p, double v) { return p.u < v; });
        for (auto it = lo; it != ref.end() && it->u <= x - c.kmin; ++it)
            floor = std::min(floor, it->h + lg_insert_bottom(c, x - it->u));
        double l = floor - std::min(best, s);
        if (l > c.thr) {
            if (run == 0 || l > run_most)
                run_most = l, run_u = x;
            if (++run >= 3 && run_most > out.most)
                out.most = run_most, out.u = run_u;
        } else {
            run = 0;
        }
    }
    return out;
}

/* ---- set-up ---- */

int lg_setup(const lathe_op *op, double tol, double cf, lg_ctx *c, lathe_groove_why *why)
{
    c->op = op;
    c->tol = tol;
    c->thr = tol;
    c->eps = 1e-3 * tol;
    c->d = OPV(pass_dir);
    c->e = {-c->d.y, c->d.x, 0};
    c->step = lathe_polar(lathe_step_angle((int)op->mode, op->dir_choice));
    const tool_rec t = tool_cur;
    const double R = t.corner_radius > 0 ? t.corner_radius : 0, W = t.radius;
    c->grooving = (t.flags & 1) != 0;
    c->R = cf != 0 ? R : 0;
    why->tool = t.number;
    why->width = W;
    if (c->grooving) {
        /* the flanks stand along the first edge: the insert goes in against them */
        vec3 a = lathe_polar(t.dim3);
        if (v3_dot(&a, &c->d) > -std::cos(1e-6)) {
            why->msg = LG_MSG_FLANKS;
            why->a = t.dim3;
            why->pass = std::fmod(t.dim3 + 180, 360);
            why->b = std::atan2(c->d.y, c->d.x) * 180 / PI;
            if (why->b < 0)
                why->b += 360;
            return -1;
        }
    }
    std::vector<lathe_elem> prof, stock;
    lathe_from_chain(0, &prof);
    const chain_tab_rec *r1 = chain_count() >= 1 ? chain_rec_at(1) : nullptr;
    if (r1 && r1->count > 0)
        lathe_from_chain(1, &stock);
    if (prof.empty())
        return -1;
    lg_segs(*c, prof, &c->prof, &c->prof_grow);
    lg_segs(*c, stock, &c->stock, &c->stock_grow);
    c->has_stock = !c->stock.empty();
    double lo[2] = {DBL_MAX, DBL_MAX}, hi[2] = {-DBL_MAX, -DBL_MAX};
    for (const auto &s : c->prof)
        for (const lg_pt &p : {s.first, s.second}) {
            c->top = std::max(c->top, p.h);
            lo[0] = std::min(lo[0], p.u), hi[0] = std::max(hi[0], p.u);
            lo[1] = std::min(lo[1], p.h), hi[1] = std::max(hi[1], p.h);
        }
    c->u_lo = lo[0], c->u_hi = hi[0];
    if (c->has_stock) {
        c->u_lo = DBL_MAX, c->u_hi = -DBL_MAX;
        for (const auto &s : c->stock)
            for (const lg_pt &p : {s.first, s.second}) {
                c->u_lo = std::min(c->u_lo, p.u), c->u_hi = std::max(c->u_hi, p.u);
                lo[0] = std::min(lo[0], p.u), hi[0] = std::max(hi[0], p.u);
                lo[1] = std::min(lo[1], p.h), hi[1] = std::max(hi[1], p.h);
            }
    }
    c->size = std::hypot(hi[0] - lo[0], hi[1] - lo[1]);
    c->own = c->prof.size();
    /* beyond the ends the part goes on (invariant 3) */
    {
        lg_pt a = c->prof.front().first, b = c->prof.back().second;
        double far = 4 * c->size + 1;
        for (lg_pt p : {a, b}) {
            double out = p.u <= 0.5 * (lo[0] + hi[0]) ? -far : far;
            c->prof.push_back({p, {p.u + out, p.h}});
            c->prof_grow.push_back(0);
        }
    }
    /* the outline: the reference corner, the other across the width, the
    ** flanks far along the first edge; or the nose and its two edges */
    const double far = 3 * c->size + 1;
    std::vector<vec3> v;
    if (c->grooving) {
        vec3 a = lathe_polar(t.dim3), o = lathe_polar(t.dim3 + 90);
        double w = std::max(W - 2 * R, 0.0);
        v3_scale(&o, w);
        if (o2d_second_corner(op->mode, (uint32_t)op->dir_choice, t.orient_code))
            v3_scale(&o, -1);
        v = {{0, 0, 0}, o, {far * a.x, far * a.y, 0}, {o.x + far * a.x, o.y + far * a.y, 0}};
    } else {
        double A = t.dim3, B = t.dim4;
        auto norm = [](double x) { return x - 360 * std::floor(x / 360); };
        A = norm(A), B = norm(B);
        if ((std::fabs(B - A) > 180) != (B - A < 0))
            std::swap(A, B);
        A -= t.dim5;
        B += t.dim5;
        vec3 pa = lathe_polar(A), pb = lathe_polar(B);
        v = {{0, 0, 0}, {far * pa.x, far * pa.y, 0}, {far * pb.x, far * pb.y, 0}};
        why->a = A;
        why->b = B;
    }
    std::vector<lg_pt> f;
    for (const vec3 &p : v)
        f.push_back(lg_to(*c, p));
    c->insert = lg_hull(f);
    c->kmin = DBL_MAX, c->kmax = -DBL_MAX;
    for (const lg_pt &p : c->insert) {
        c->kmin = std::min(c->kmin, p.u - c->R), c->kmax = std::max(c->kmax, p.u + c->R);
        c->under = std::max(c->under, c->R - p.h);
    }
    /* the stock to be left */
    double a1 = std::fabs(op->allow1), a2 = std::fabs(op->allow2);
    c->iso = std::min(a1, a2);
    c->along = std::fabs(a1 - a2);
    c->along_dir = a1 > a2 ? vec3{1, 0, 0} : vec3{0, 1, 0};
    c->fstep = std::fabs(op->finish_step);
    c->fpasses = op->finish_passes;
    c->spring = op->spring_passes > 0 && op->finish_passes > 0 ? op->spring_passes : 0;
    c->rough = (op->flags & LATHE_ROUGH) != 0;
    c->finish = (op->flags & LATHE_FINISH) != 0 && op->finish_passes > 0;
    c->rough_step = op->rough_step;
    if (c->has_stock) {
        std::vector<lg_pt> foot = {{c->kmin, 0}, {c->kmax, 0}};
        c->stock_top.build(c->stock, c->stock_grow, foot, 0);
    }
    return 0;
}

/* The plan's reference points: the plunges' bottoms and the finishing
** paths, along each stretch a sixteenth of the insert's width apart. */
std::vector<lg_pt> lg_reach(const lg_ctx &c, const lg_plan &p)
{
    std::vector<lg_pt> v;
    for (const lg_plunge &q : p.plunges)
        v.push_back({q.u, q.bottom});
    const double h = std::max(c.tol, (c.kmax - c.kmin) / 16);
    for (const lg_path &q : p.paths)
        for (size_t i = 0; i < q.pts.size(); i++) {
            const lg_pt &b = q.pts[i];
            if (i > 0) {
                const lg_pt &a = q.pts[i - 1];
                int n = (int)std::ceil(std::hypot(b.u - a.u, b.h - a.h) / h);
                for (int k = 1; k < n; k++)
                    v.push_back({a.u + (b.u - a.u) * k / n, a.h + (b.h - a.h) * k / n});
            }
            v.push_back(b);
        }
    return v;
}

/* What the plan (or, for a turning insert, plunges everywhere it finds
** material) leaves, and the message that names why. */
int lg_judge(const lg_ctx &c, const lg_plan &plan, lathe_groove_why *why)
{
    std::vector<lg_pt> ref;
    if (c.grooving) {
        ref = lg_reach(c, plan);
    } else {
        lg_drop dr;
        lg_drop_for(c, c.iso, &dr);
        for (double u : lg_events(c, dr))
            if (lg_material(c, dr, u))
                ref.push_back({u, dr.top(u)});
    }
    lg_left l = lg_leaves(c, ref);
    if (l.most <= 0)
        return 0;
    /* the groove: the stretch of material about the place, its bottom */
    lg_drop part;
    lg_part(c, 0, 0, &part);
    auto stock_at = [&c](double x) { return lg_stock_at(c, x); };
    const double h = 0.25 * c.tol;
    double xl = l.u, xr = l.u, bottom = part.top(l.u), top = stock_at(l.u);
    auto inside = [&](double x) { return x > c.u_lo && x < c.u_hi && part.top(x) < stock_at(x) - c.thr; };
    auto walk = [&](double x, double dir) {
        while (inside(x + dir * h))
            x += dir * h, bottom = std::min(bottom, part.top(x)), top = std::max(top, stock_at(x));
        double out = x + dir * h;
        for (int k = 0; k < 60 && std::fabs(out - x) > c.eps; k++) {
            double m = 0.5 * (x + out);
            (inside(m) ? x : out) = m;
        }
        return x;
    };
    xl = walk(xl, -1);
    xr = walk(xr, 1);
    double bl = l.u, br = l.u, low = part.top(l.u);
    while (bl - h > xl && part.top(bl - h) <= low + c.thr)
        bl -= h;
    while (br + h < xr && part.top(br + h) <= low + c.thr)
        br += h;
    vec3 p = lg_from(c, xl, bottom), q = lg_from(c, xr, top);
    why->x0 = std::min(p.x, q.x), why->x1 = std::max(p.x, q.x);
    why->y0 = std::min(p.y, q.y), why->y1 = std::max(p.y, q.y);
    why->left = l.most;
    double walls = c.iso + (std::fabs(c.along_dir.x * c.e.x + c.along_dir.y * c.e.y) > 0.5 ? c.along : 0);
    why->room = br - bl + 2 * h - 2 * walls;
    if (!c.grooving)
        why->msg = LG_MSG_NO_PLUNGE;
    else if (why->width > why->room + c.thr)
        why->msg = walls > 0 ? LG_MSG_TOO_WIDE_ALLOW : LG_MSG_TOO_WIDE;
    else
        why->msg = LG_MSG_NO_FOLLOW;
    return -1;
}

}  // namespace

int lathe_groove_check(const lathe_op *op, double tol, lathe_groove_why *why)
{
    *why = lathe_groove_why{};
    lg_ctx c;
    if (!(op->mode & LATHE_ALL_DIRS))
        return 0;
    if (lg_setup(op, tol, lathe_corner_factor(op), &c, why) != 0)
        return why->msg ? -1 : 0;
    lg_plan plan;
    if (c.grooving) {
        if (c.rough)
            lg_rough_plan(c, &plan);
        if (c.finish)
            lg_finish_plan(c, &plan);
    }
    return lg_judge(c, plan, why);
}

void lathe_groove_say(const lathe_groove_why *w)
{
    switch (w->msg) {
    case LG_MSG_FLANKS:
        msg_error(0, w->msg, w->tool, w->a, w->pass, w->b);
        break;
    case LG_MSG_NO_PLUNGE:
        msg_error(0, w->msg, w->tool, w->a, w->b, w->x0, w->y0, w->x1, w->y1, w->left);
        break;
    case LG_MSG_TOO_WIDE: case LG_MSG_TOO_WIDE_ALLOW:
        msg_error(0, w->msg, w->tool, w->width, w->x0, w->y0, w->x1, w->y1, w->room);
        break;
    case LG_MSG_NO_FOLLOW:
        msg_error(0, w->msg, w->tool, w->x0, w->y0, w->x1, w->y1, w->left);
        break;
    default:
        break;
    }
}

int lathe_groove_cut(lathe_op *op, tp_stream *s, double tol)
{
    lathe_groove_why why;
    lg_ctx c;
    if (lg_setup(op, tol, lathe_corner_factor(op), &c, &why) != 0)
        return -1;
    lg_plan plan;
    if (c.rough)
        lg_rough_plan(c, &plan);
    if (c.finish)
        lg_finish_plan(c, &plan);
    if (plan.plunges.empty() && plan.paths.empty())
        return -1;
    const vec3 home = OPV(home), up{-c.d.x, -c.d.y, 0};
    double clear = s->feed_dist > 0 && s->feed_dist < DBL_MAX ? s->feed_dist : c.rough_step;
    double stock_max = c.top;
    if (c.has_stock)
        for (const auto &q : c.stock)
            stock_max = std::max({stock_max, q.first.h, q.second.h});
    const double hc = stock_max + c.under + clear, h_home = lg_to(c, home).h;
    tp_set_up_axis(s, &up);
    tp_rapid_direct(s, &home);
    if (op->comp_code)
        tp_move_direct(s, &home, op->comp_code);
    bool first = true;
    double at_u = 0;
    /* over to u at the clear height (the first time across at the home
    ** point's height, then down), down to the approach over the stock, in at
    ** the plunge rate to it */
    auto approach = [&](double u, double top) {
        vec3 p;
        if (first && h_home > hc) {
            p = lg_from(c, u, h_home);
            tp_rapid_direct(s, &p);
        }
        first = false;
        p = lg_from(c, u, hc);
        tp_rapid_direct(s, &p);
        if (top + clear < hc) {
            p = lg_from(c, u, top + clear);
            tp_rapid_direct(s, &p);
        }
        p = lg_from(c, u, top);
        tp_move_direct(s, &p, MREC_PLUNGE);
        tp_put_record(s, MREC_APPROACH_END, nullptr, 0);
    };
    auto leave = [&](double u) {
        tp_put_record(s, MREC_PASS_END, nullptr, 0);
        vec3 p = lg_from(c, u, hc);
        tp_rapid_direct(s, &p);
        at_u = u;
    };
    for (const lg_plunge &q : plan.plunges) {
        if (check_abort())
            return -2;
        approach(q.u, q.top);
        vec3 p = lg_from(c, q.u, q.bottom);
        tp_move_direct(s, &p, MREC_FEED);
        leave(q.u);
    }
    for (const lg_path &q : plan.paths) {
        if (check_abort())
            return -2;
        approach(q.pts.front().u, q.top);
        for (const lg_pt &x : q.pts) {
            vec3 p = lg_from(c, x.u, x.h);
            tp_move_direct(s, &p, MREC_FEED);
        }
        leave(q.pts.back().u);
    }
    if (h_home > hc) {
        vec3 p = lg_from(c, at_u, h_home);
        tp_rapid_direct(s, &p);
    }
    return 0;
}
