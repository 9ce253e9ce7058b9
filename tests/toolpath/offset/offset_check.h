/*
** offset_check.h -- the offset property of cleaned pieces, checked with this
** suite's own geometry: profiles of one boundary and its islands offset and
** cleaned the way a pocket side pass does it, and a verdict on the pieces
** (closed, at |d| from the profile, no crossings, the profile on their own
** side) and on their regions against the clipping library's round offset.
*/
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "offset_fix.h"
#include "toolpath/c2d.h"

#ifdef QX_HAVE_CLIPPER
#include <clipper.hpp>
#endif

namespace ofx {

/* A boundary (counter-clockwise) and its islands (clockwise). */
struct shape {
    std::vector<std::vector<prof_elem>> loops;
};

inline double elem_len(const elem_view &e)
{
    return e.arc ? e.a.sweep * e.a.r : std::hypot(e.q.x - e.p.x, e.q.y - e.p.y);
}

inline double loop_perimeter(const std::vector<elem_view> &v)
{
    double P = 0;
    for (const elem_view &e : v)
        P += elem_len(e);
    return P;
}

inline std::vector<elem_view> views(const std::vector<prof_elem> &pr)
{
    std::vector<elem_view> v;
    for (const prof_elem &e : pr)
        v.push_back(view_of(e));
    return v;
}

inline double shape_dist(const vec3 &p, const shape &s)
{
    double m = 1e300;
    for (const auto &L : s.loops)
        m = std::min(m, prof_dist(p, L));
    return m;
}

/* The pieces of one side pass at offset d (to the left of every loop: into
** the boundary and out of its islands when d > 0): every loop offset into
** one grid and cleaned there, piece by piece, against all of them. */
struct pass_result {
    std::vector<std::vector<elem_view>> pieces;
    std::vector<bool> closed;
    bool endless = false;   /* a loop kept asking to be called again */
};

/* The larger side of the box about the shape's elements. */
inline double shape_size(const shape &s)
{
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const auto &L : s.loops)
        for (const prof_elem &e : L)
            for (const vec3 &q : samples(view_of(e), 8)) {
                lo[0] = std::min(lo[0], q.x), hi[0] = std::max(hi[0], q.x);
                lo[1] = std::min(lo[1], q.y), hi[1] = std::max(hi[1], q.y);
            }
    return std::max(hi[0] - lo[0], hi[1] - lo[1]);
}

/* With `scale` given, the grids' cells and the stream's tolerance (1e-4 at
** scale 1) follow it, and the core's lengths follow the shape's size and
** that tolerance, the way the pocket sets them. */
/* after, where given, looks at the raw offsets' grid once the clean-up is
** over; between, after each clean-up call. */
inline pass_result offset_pass(const shape &s, double d, uint32_t src_flags = 0, double scale = 0,
                               void (*after)(bucket_ctx *raw) = nullptr, void (*between)(bucket_ctx *raw) = nullptr)
{
    int side = d < 0;
    const double cell = scale > 0 ? scale : 1, eps_was = c2d_eps;
    if (scale > 0)
        c2d_eps = c2d_eps_for(shape_size(s), 1e-4 * scale);
    bucket_ctx *src = grid(cell, 1e-8 * cell), *out = grid(cell, 1e-8 * cell), *chk = grid(cell, 1e-8 * cell),
               *into = grid(cell, 1e-8 * cell);
    copy_grid() = into;
    std::vector<bucket_loop *> raws;
    for (const auto &L : s.loops) {
        bucket_loop *S = make_prof_loop(src, L, d, src_flags);
        make_prof_loop(chk, L, d, (uint32_t)side);
        bucket_loop *R = bucket_begin_loop(out, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        if (o2d_offset_loop(out, nullptr, S, 0, side, 0, -1, 0) == 0)
            raws.push_back(R);
    }
    char tol[32];
    std::snprintf(tol, sizeof tol, "%.3g", 1e-4 * cell);
    std::memcpy(cut_params.tolerance, tol, std::min(sizeof tol, sizeof cut_params.tolerance - 1));
    tp_stream *st = tp_open(TP_RAW, nullptr, put_pt, put_arc);
    pass_result r;
    ofs_clean_begin();
    for (bucket_loop *R : raws) {
        int rc = 1, calls = 0;
        for (; rc == 1 && calls < 1000; calls++) {
            bucket_begin_loop(into, 0, 0, 0, 0, nullptr, nullptr, nullptr);
            rc = ofs_clean(out, into, chk, st, R, 0, 1, std::fabs(d));
            if (between)
                between(out);
            bucket_loop *cl = into->open_cur;
            if (rc != 0 && cl && cl->first && cl->first->next) {
                r.pieces.push_back(elems(cl));
                r.closed.push_back((cl->flags & BKL_CLOSED) != 0);
            }
        }
        if (rc == 1)
            r.endless = true;
    }
    ofs_clean_end(after != nullptr);
    if (after)
        after(out);
    tp_close(st);
    for (bucket_ctx *g : {src, out, chk, into})
        bucket_free(g);
    c2d_eps = eps_was;
    return r;
}

/* Where two passes over one shape differ by more than tol: the same
** pieces, open or closed alike, of the same elements (kind, turn, flags),
** each end and arc centre within tol of the other's and the radii within
** tol; "" where they agree. *dev, where given, takes the largest distance
** of two ends or centres seen. */
inline std::string pieces_apart(const pass_result &a, const pass_result &b, double tol, double *dev = nullptr)
{
    double worst = 0;
    auto far = [&worst, tol](const vec3 &p, const vec3 &q) {
        double d = std::hypot(p.x - q.x, p.y - q.y);
        worst = std::max(worst, d);
        return !(d <= tol) || p.z != q.z;
    };
    std::string why;
    if (a.pieces.size() != b.pieces.size() || a.closed != b.closed)
        why = "pieces " + std::to_string(a.pieces.size()) + " and " + std::to_string(b.pieces.size());
    for (size_t i = 0; why.empty() && i < a.pieces.size(); i++) {
        if (a.pieces[i].size() != b.pieces[i].size()) {
            why = "piece " + std::to_string(i) + ": elements " + std::to_string(a.pieces[i].size()) + " and " +
                  std::to_string(b.pieces[i].size());
            break;
        }
        for (size_t j = 0; why.empty() && j < a.pieces[i].size(); j++) {
            const elem_view &e = a.pieces[i][j], &f = b.pieces[i][j];
            bool apart = e.arc != f.arc || e.flags != f.flags || far(e.p, f.p) || far(e.q, f.q);
            if (e.arc && f.arc)
                apart = apart || (e.a.n.z < 0) != (f.a.n.z < 0) || far(e.a.c, f.a.c) ||
                        !(std::fabs(e.a.r - f.a.r) <= tol);
            if (apart)
                why = "piece " + std::to_string(i) + " element " + std::to_string(j);
        }
    }
    if (dev)
        *dev = worst;
    return why;
}

/* Elements in square cells, each entered in every cell it comes within
** reach of: the distance from a point to the nearest element within reach
** asks only the point's cell (reach where none is that near). Made whole
** from its elements, then asked; cells as wide as the reach, at most 128
** along a side. */
class near_cells {
  public:
    near_cells(std::vector<elem_view> items, double reach) : items_(std::move(items)), reach_(reach)
    {
        std::vector<std::array<double, 4>> box;   /* xmin, xmax, ymin, ymax, reach about each */
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        for (const elem_view &e : items_) {
            std::array<double, 4> b = {std::min(e.p.x, e.q.x), std::max(e.p.x, e.q.x), std::min(e.p.y, e.q.y),
                                       std::max(e.p.y, e.q.y)};
            if (e.arc)
                for (const vec3 &q : samples(e, 32))
                    b = {std::min(b[0], q.x), std::max(b[1], q.x), std::min(b[2], q.y), std::max(b[3], q.y)};
            /* an arc's chords of 32 lie within r (1 - cos(sweep / 64)) of it */
            const double m = reach + (e.arc ? e.a.r * (1 - std::cos(e.a.sweep / 64)) : 0);
            b = {b[0] - m, b[1] + m, b[2] - m, b[3] + m};
            lo[0] = std::min(lo[0], b[0]), hi[0] = std::max(hi[0], b[1]);
            lo[1] = std::min(lo[1], b[2]), hi[1] = std::max(hi[1], b[3]);
            box.push_back(b);
        }
        if (box.empty())
            return;
        x0_ = lo[0], y0_ = lo[1];
        h_ = std::max({(hi[0] - lo[0]) / 128, (hi[1] - lo[1]) / 128, reach, 1e-300});
        ni_ = (size_t)((hi[0] - lo[0]) / h_) + 1, nj_ = (size_t)((hi[1] - lo[1]) / h_) + 1;
        start_.assign(ni_ * nj_ + 1, 0);
        for (int pass = 0; pass < 2; pass++) {
            for (uint32_t k = 0; k < box.size(); k++)
                for (size_t i = at(box[k][0], x0_, ni_); i <= at(box[k][1], x0_, ni_); i++)
                    for (size_t j = at(box[k][2], y0_, nj_); j <= at(box[k][3], y0_, nj_); j++) {
                        if (pass == 0)
                            start_[i * nj_ + j + 1]++;
                        else
                            entry_[fill_[i * nj_ + j]++] = k;
                    }
            if (pass == 0) {
                for (size_t c = 1; c < start_.size(); c++)
                    start_[c] += start_[c - 1];
                entry_.resize(start_.back());
                fill_.assign(start_.begin(), start_.end() - 1);
            }
        }
    }
    static std::vector<elem_view> ring_lines(const std::vector<std::vector<vec3>> &rings)
    {
        std::vector<elem_view> v;
        for (const auto &ring : rings)
            for (size_t i = 0; i + 1 < ring.size(); i++)
                v.push_back({false, ring[i], ring[i + 1], {}, 0});
        return v;
    }
    double dist(const vec3 &p) const
    {
        double m = reach_;
        if (start_.empty() || p.x < x0_ || p.y < y0_)
            return m;
        const size_t i = (size_t)((p.x - x0_) / h_), j = (size_t)((p.y - y0_) / h_);
        if (i >= ni_ || j >= nj_)
            return m;
        for (uint32_t k = start_[i * nj_ + j]; k < start_[i * nj_ + j + 1]; k++)
            m = std::min(m, elem_dist(p, items_[entry_[k]]));
        return m;
    }

  private:
    size_t at(double v, double v0, size_t n) const { return std::min(n - 1, (size_t)((v - v0) / h_)); }
    std::vector<elem_view> items_;
    double reach_, x0_ = 0, y0_ = 0, h_ = 1;
    size_t ni_ = 0, nj_ = 0;
    std::vector<uint32_t> start_, fill_, entry_;
};

/* ---- the clipping library's regions ---- */

struct ring_info {
    double area;        /* signed */
    double perimeter;
    double box[4];      /* xmin, xmax, ymin, ymax */
    vec3 inner;         /* a point just inside the ring, beside its longest edge */
};

inline ring_info ring_of(const std::vector<vec3> &p)
{
    ring_info r{poly_area(p), 0, {1e300, -1e300, 1e300, -1e300}, {}};
    double best = -1;
    for (size_t i = 0; i + 1 < p.size(); i++) {
        double L = std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
        r.perimeter += L;
        r.box[0] = std::min(r.box[0], p[i].x), r.box[1] = std::max(r.box[1], p[i].x);
        r.box[2] = std::min(r.box[2], p[i].y), r.box[3] = std::max(r.box[3], p[i].y);
        if (L > best) {
            best = L;
            r.inner = {(p[i].x + p[i + 1].x) / 2, (p[i].y + p[i + 1].y) / 2, 0};
        }
    }
    return r;
}

/* The width of a thin ring: twice its area over its perimeter. */
inline double ring_width(const ring_info &r) { return r.perimeter > 0 ? 2 * std::fabs(r.area) / r.perimeter : 0; }

/* Regions of the pieces against the library's: matched one to one by sense,
** overlapping boxes and area within `area_allow` per unit of perimeter (a
** match fails beyond fifty times that; the worst ratio is kept). */
struct region_verdict {
    int pieces = 0, rings = 0;
    int lost = 0;          /* library rings without a piece */
    int extra = 0;         /* pieces without a library ring */
    double area_err = 0;   /* largest area difference of a matched pair over its allowance */
};

inline region_verdict match_regions(const std::vector<std::vector<vec3>> &ours,
                                    const std::vector<std::vector<vec3>> &theirs, double area_allow)
{
    region_verdict v;
    std::vector<ring_info> a, b;
    for (const auto &p : ours)
        a.push_back(ring_of(p));
    for (const auto &p : theirs)
        b.push_back(ring_of(p));
    v.pieces = (int)a.size();
    v.rings = (int)b.size();
    std::vector<bool> used(b.size(), false);
    auto boxes_meet = [](const ring_info &x, const ring_info &y) {
        return x.box[0] <= y.box[1] + 1e-3 && y.box[0] <= x.box[1] + 1e-3 && x.box[2] <= y.box[3] + 1e-3 &&
               y.box[2] <= x.box[3] + 1e-3;
    };
    for (size_t i = 0; i < a.size(); i++) {
        int best = -1;
        double bd = 1e300;
        for (size_t j = 0; j < b.size(); j++) {
            if (used[j] || (a[i].area > 0) != (b[j].area > 0) || !boxes_meet(a[i], b[j]))
                continue;
            double dd = std::fabs(a[i].area - b[j].area);
            if (dd < bd)
                bd = dd, best = (int)j;
        }
        double allow = area_allow * std::max(a[i].perimeter, 1.0) + 1e-6;
        if (best < 0 || bd > 50 * allow) {
            v.extra++;
            continue;
        }
        used[(size_t)best] = true;
        v.area_err = std::max(v.area_err, bd / allow);
    }
    for (size_t j = 0; j < b.size(); j++)
        v.lost += !used[j];
    return v;
}

#ifdef QX_HAVE_CLIPPER
/* The library's round offset of the shape flattened to `chord`. */
inline std::vector<std::vector<vec3>> clipper_rings(const shape &s, double d, double chord)
{
    const double S = 1e6;
    ClipperLib::Paths in;
    for (const auto &L : s.loops) {
        ClipperLib::Path path;
        std::vector<vec3> f = flatten(views(L), chord);
        for (size_t i = 0; i + 1 < f.size(); i++)
            path.push_back(ClipperLib::IntPoint((ClipperLib::cInt)std::llround(f[i].x * S),
                                                (ClipperLib::cInt)std::llround(f[i].y * S)));
        in.push_back(path);
    }
    ClipperLib::ClipperOffset co(2.0, chord * S);
    co.AddPaths(in, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths sol;
    co.Execute(sol, -d * S);
    std::vector<std::vector<vec3>> out;
    for (const ClipperLib::Path &q : sol) {
        std::vector<vec3> r;
        for (const ClipperLib::IntPoint &p : q)
            r.push_back({(double)p.X / S, (double)p.Y / S, 0});
        if (!r.empty())
            r.push_back(r.front());
        out.push_back(r);
    }
    return out;
}
#endif

/* What is wrong with a pass's pieces. */
struct pass_verdict {
    int open = 0, crossings = 0, wrong_sense = 0;
    double near = 1e300, far = 0;   /* extremes of the sampled distance to the profile */
    bool endless = false;
    region_verdict regions;
    bool compared = false;
    bool pinch_within_tol = false;   /* the regions differ only there */
};

inline pass_verdict check_pass(const shape &s, double d, const pass_result &r)
{
    pass_verdict v;
    v.endless = r.endless;
    std::vector<std::vector<vec3>> flat;
    for (size_t i = 0; i < r.pieces.size(); i++) {
        const std::vector<elem_view> &pc = r.pieces[i];
        v.open += !r.closed[i];
        for (const elem_view &e : pc) {
            for (const vec3 &q : samples_by(e, 0.005)) {
                double m = shape_dist(q, s);
                v.near = std::min(v.near, m);
                v.far = std::max(v.far, m);
            }
            /* the profile lies on the side away from the offset */
            if (elem_len(e) > 0.01) {
                /* the chord about the middle: a whole circle's ends meet */
                std::vector<vec3> s3 = samples(e, 4);
                vec3 m = s3[2], t = {s3[3].x - s3[1].x, s3[3].y - s3[1].y, 0};
                double tl = std::hypot(t.x, t.y), eps = 1e-3 * (d > 0 ? 1 : -1);
                vec3 n = {-t.y / tl * eps, t.x / tl * eps, 0};
                if (!(shape_dist({m.x + n.x, m.y + n.y, 0}, s) > shape_dist({m.x - n.x, m.y - n.y, 0}, s)))
                    v.wrong_sense++;
            }
        }
        flat.push_back(flatten(pc, 1e-5));
    }
    v.crossings = count_crossings(flat);
#ifdef QX_HAVE_CLIPPER
    /* flattening at 1e-4, the library's arc tolerance and the stream's
    ** tolerance, each at most 1e-4 off along the perimeter */
    v.regions = match_regions(flat, clipper_rings(s, d, 1e-4), 3e-4);
    v.compared = true;
    if (v.regions.lost || v.regions.extra) {
        /* Where the offset pinches a region in two, closes a gap or lets a
        ** sliver vanish, the two answers may differ and both be right when
        ** the pinch lies within the tolerances: the flattening (the chords
        ** of 1e-4 move walls by that much), the library's round joins (1e-4
        ** inside their arcs) and the clean-up's 2e-5. Then the library one
        ** such distance further in or out agrees with the pieces. */
        const double within = 1e-4 + 1e-4 + 2e-5;
        for (double e : {-within, within}) {
            region_verdict w = match_regions(flat, clipper_rings(s, d + e, 1e-4), 3e-4 + within);
            if (!w.lost && !w.extra) {
                v.pinch_within_tol = true;
                v.regions.area_err = w.area_err;
                break;
            }
        }
    }
#endif
    return v;
}

}  // namespace ofx
