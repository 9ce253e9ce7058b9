/*
** offset_fix.h -- fixtures of the offset tests: loops in fresh grids, the
** elements of a loop, this suite's own distance code, and the clean-up run
** the way the contour runs it, collecting its pieces in a grid.
*/
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "toolpath/cut_menu.h"
#include "toolpath/o2d.h"
#include "toolpath/ofs.h"
#include "toolpath/tp.h"

namespace ofx {

/* A source loop of points (lines) in the grid. */
inline bucket_loop *make_loop(bucket_ctx *g, const std::vector<vec3> &pts, double d, uint32_t flags = 0)
{
    bucket_loop *L = bucket_begin_loop(g, flags, 0, 0, 0, nullptr, nullptr, nullptr);
    o2d_loop_set_offset(L, d);
    for (const vec3 &p : pts)
        bucket_add_point(g, &p, flags & 1);
    bucket_loop_mark_closed(g);
    return L;
}

inline bucket_ctx *grid(double cell = 1.0, double tol = 1e-8)
{
    bucket_ctx *g = bucket_create(tol);
    bucket_set_cell(g, cell, cell);
    return g;
}

struct elem_view {
    bool arc;
    vec3 p, q;
    arc_rec a;
    uint32_t flags;
};

inline std::vector<elem_view> elems(const bucket_loop *L)
{
    std::vector<elem_view> v;
    for (bucket_node *n = L->first; n && n->next; n = n->next)
        v.push_back({(n->flags & BKN_ARC) != 0, n->p, n->next->p, n->arc, n->flags});
    return v;
}

/* ---- this suite's own geometry ---- */

inline double seg_dist(const vec3 &p, const vec3 &a, const vec3 &b)
{
    double dx = b.x - a.x, dy = b.y - a.y, L2 = dx * dx + dy * dy;
    double t = L2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / L2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

/* Dense samples of an element: lines by fraction, arcs by true angle. */
inline std::vector<vec3> samples(const elem_view &e, int n)
{
    std::vector<vec3> s;
    for (int i = 0; i <= n; i++) {
        double t = (double)i / n;
        if (!e.arc) {
            s.push_back({e.p.x + t * (e.q.x - e.p.x), e.p.y + t * (e.q.y - e.p.y), 0});
        } else {
            double ang = t * e.a.sweep, sgn = e.a.n.z >= 0 ? 1 : -1;
            double a0 = std::atan2(e.a.s.y, e.a.s.x) + sgn * ang;
            s.push_back({e.a.c.x + e.a.r * std::cos(a0), e.a.c.y + e.a.r * std::sin(a0), 0});
        }
    }
    return s;
}

/* Samples about every `step` of length, at least two per element. */
inline std::vector<vec3> samples_by(const elem_view &e, double step)
{
    double L = e.arc ? std::fabs(e.a.sweep) * e.a.r : std::hypot(e.q.x - e.p.x, e.q.y - e.p.y);
    int n = std::max(1, std::min(100000, (int)std::ceil(L / step)));
    return samples(e, n);
}

inline double poly_area(const std::vector<vec3> &p)
{
    double A = 0;
    for (size_t i = 0; i + 1 < p.size(); i++)
        A += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
    return A / 2;
}

/* ---- profiles of lines and arcs ---- */

struct prof_elem {
    vec3 p, q;
    bool arc;
    arc_rec a;
};

/* A line, or with sagitta h an arc from p to q bulging to the left (h > 0)
** or the right (h < 0); |h| stays below half the chord. */
inline prof_elem pe(const vec3 &p, const vec3 &q, double h = 0)
{
    prof_elem e{p, q, false, {}};
    double cx = q.x - p.x, cy = q.y - p.y, c = std::hypot(cx, cy);
    if (h == 0 || c == 0)
        return e;
    double ah = std::fabs(h), s = h > 0 ? 1 : -1;
    double r = (c * c / 4 + ah * ah) / (2 * ah);
    vec3 nl = {-cy / c, cx / c, 0};
    vec3 m = {(p.x + q.x) / 2, (p.y + q.y) / 2, 0};
    vec3 ctr = {m.x - s * (r - ah) * nl.x, m.y - s * (r - ah) * nl.y, 0};
    vec3 sd = {(p.x - ctr.x) / r, (p.y - ctr.y) / r, 0};
    e.arc = true;
    e.a = {ctr, {0, 0, -s}, sd, 2 * std::asin(std::min(1.0, c / (2 * r))), r};
    return e;
}

inline std::vector<prof_elem> pe_poly(const std::vector<vec3> &pts)
{
    std::vector<prof_elem> v;
    for (size_t i = 0; i + 1 < pts.size(); i++)
        v.push_back(pe(pts[i], pts[i + 1]));
    return v;
}

inline bucket_loop *make_prof_loop(bucket_ctx *g, const std::vector<prof_elem> &pr, double d, uint32_t flags = 0)
{
    bucket_loop *L = bucket_begin_loop(g, flags, 0, 0, 0, nullptr, nullptr, nullptr);
    o2d_loop_set_offset(L, d);
    bucket_add_point(g, &pr[0].p, flags & 1);
    for (const prof_elem &e : pr) {
        if (e.arc)
            bucket_add_arc(g, &e.a, &e.p, &e.q, flags & 1);
        else
            bucket_add_point(g, &e.q, flags & 1);
    }
    bucket_loop_mark_closed(g);
    return L;
}

inline elem_view view_of(const prof_elem &e) { return {e.arc, e.p, e.q, e.a, 0}; }

/* Exact distance from p to an arc of the view's sweep. */
inline double arc_dist(const vec3 &p, const arc_rec &a, const vec3 &s, const vec3 &e)
{
    double ux = p.x - a.c.x, uy = p.y - a.c.y, rr = std::hypot(ux, uy);
    double sg = a.n.z >= 0 ? 1 : -1;
    double ang = std::atan2(sg * (a.s.x * uy - a.s.y * ux), a.s.x * ux + a.s.y * uy);
    if (ang < 0)
        ang += 2 * std::acos(-1.0);
    if (rr > 0 && ang <= a.sweep)
        return std::fabs(rr - a.r);
    return std::min(std::hypot(p.x - s.x, p.y - s.y), std::hypot(p.x - e.x, p.y - e.y));
}

inline double elem_dist(const vec3 &p, const elem_view &e)
{
    return e.arc ? arc_dist(p, e.a, e.p, e.q) : seg_dist(p, e.p, e.q);
}

inline double prof_dist(const vec3 &p, const std::vector<prof_elem> &pr)
{
    double m = 1e300;
    for (const prof_elem &e : pr)
        m = std::min(m, elem_dist(p, view_of(e)));
    return m;
}

/* Signed area enclosed by elements: the chords plus the arcs' segments. */
inline double elems_area(const std::vector<elem_view> &v)
{
    double A = 0;
    for (const elem_view &e : v) {
        A += (e.p.x * e.q.y - e.q.x * e.p.y) / 2;
        if (e.arc) {
            double th = e.a.sweep, sg = e.a.n.z >= 0 ? 1 : -1;
            A += sg * e.a.r * e.a.r * (th - std::sin(th)) / 2;
        }
    }
    return A;
}

/* A polyline through the elements with chords no farther than chord from the arcs. */
inline std::vector<vec3> flatten(const std::vector<elem_view> &v, double chord)
{
    std::vector<vec3> out;
    for (const elem_view &e : v) {
        int n = 1;
        if (e.arc && e.a.r > chord)
            n = std::max(1, (int)std::ceil(e.a.sweep / (2 * std::acos(1 - chord / e.a.r))));
        std::vector<vec3> s = samples(e, n);
        out.insert(out.end(), out.empty() ? s.begin() : s.begin() + 1, s.end());
    }
    return out;
}

/* Proper crossings among the segments of closed polylines (a polyline's
** neighbouring segments and shared vertices do not count): a sweep over x. */
inline int count_crossings(const std::vector<std::vector<vec3>> &polys)
{
    struct sg {
        vec3 a, b;
        size_t poly, idx, n;
    };
    std::vector<sg> s;
    for (size_t k = 0; k < polys.size(); k++)
        for (size_t i = 0; i + 1 < polys[k].size(); i++)
            s.push_back({polys[k][i], polys[k][i + 1], k, i, polys[k].size() - 1});
    std::sort(s.begin(), s.end(), [](const sg &u, const sg &v) { return std::min(u.a.x, u.b.x) < std::min(v.a.x, v.b.x); });
    auto orient = [](const vec3 &p, const vec3 &q, const vec3 &r) {
        double v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
        double sc = std::hypot(q.x - p.x, q.y - p.y) * 1e-12;
        return v > sc ? 1 : v < -sc ? -1 : 0;
    };
    int n = 0;
    for (size_t i = 0; i < s.size(); i++) {
        double hi = std::max(s[i].a.x, s[i].b.x);
        for (size_t j = i + 1; j < s.size() && std::min(s[j].a.x, s[j].b.x) <= hi; j++) {
            const sg &u = s[i], &v = s[j];
            if (u.poly == v.poly) {
                size_t d = u.idx > v.idx ? u.idx - v.idx : v.idx - u.idx;
                if (d <= 1 || d == u.n - 1)
                    continue;
            }
            if (std::max(u.a.y, u.b.y) < std::min(v.a.y, v.b.y) || std::max(v.a.y, v.b.y) < std::min(u.a.y, u.b.y))
                continue;
            if (orient(u.a, u.b, v.a) * orient(u.a, u.b, v.b) < 0 && orient(v.a, v.b, u.a) * orient(v.a, v.b, u.b) < 0)
                n++;
        }
    }
    return n;
}

/* ---- collecting the cleaned pieces ---- */

inline bucket_ctx *&copy_grid()
{
    static bucket_ctx *g;
    return g;
}
inline void put_pt(int what, const vec3 *p, uint32_t kind)
{
    bucket_ctx *g = copy_grid();
    if (what == 1 && g->open_cur)
        bucket_add_point(g, p, kind & 0x40000);
}
inline void put_arc(const arc_rec *a, const vec3 *s, const vec3 *e, uint32_t kind)
{
    bucket_ctx *g = copy_grid();
    if (g->open_cur)
        bucket_add_arc(g, a, s, e, kind & 0x40000);
}

struct result {
    std::vector<std::vector<elem_view>> pieces;
    std::vector<bool> closed;
    std::vector<bucket_loop *> loops;   /* in `into`, when kept */
    int calls = 0;
};

/* Cleans the raw loop of `raw_grid` piece by piece into the grid `into`
** (made and freed here when none), the profile in `chk` as check geometry
** when given. */
inline result clean_pieces(bucket_ctx *raw_grid, bucket_loop *raw, bucket_ctx *chk, double check_dist,
                           uint32_t options = 0, bucket_ctx *into = nullptr)
{
    bucket_ctx *own = into ? nullptr : grid();
    copy_grid() = into ? into : own;
    std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, "%s", ".0001");
    tp_stream *s = tp_open(TP_RAW, nullptr, put_pt, put_arc);
    result r;
    ofs_clean_begin();
    for (int guard = 0; guard < 200; guard++) {
        bucket_begin_loop(copy_grid(), 0, 0, 0, 0, nullptr, nullptr, nullptr);
        int rc = ofs_clean(raw_grid, copy_grid(), chk, s, raw, options, 1, check_dist);
        r.calls++;
        bucket_loop *cl = copy_grid()->open_cur;
        if (rc != 0 && cl && cl->first && cl->first->next) {
            r.pieces.push_back(elems(cl));
            r.closed.push_back((cl->flags & BKL_CLOSED) != 0);
            r.loops.push_back(cl);
        }
        if (rc != 1)
            break;
    }
    ofs_clean_end(1);
    tp_close(s);
    if (own) {
        bucket_free(own);
        r.loops.clear();
    }
    return r;
}

/* Offsets a line profile by d (side by the sign) with corner arcs and cleans it
** the way the contour does, the profile as check geometry. */
inline result offset_clean(const std::vector<vec3> &prof, double d, int mode = 0, double a = -1, double b = 0)
{
    int side = d < 0;
    bucket_ctx *src = grid(), *out = grid(), *chk = grid();
    bucket_loop *L = make_loop(src, prof, d);
    make_loop(chk, prof, d, (uint32_t)side);
    bucket_begin_loop(out, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(o2d_offset_loop(out, nullptr, L, 0, side, mode, a, b), 0);
    bucket_loop *raw = out->open_cur;
    result r = clean_pieces(out, raw, chk, std::fabs(d));
    bucket_free(src);
    bucket_free(out);
    bucket_free(chk);
    return r;
}

}  // namespace ofx
