/*
** turn_geom.h -- the turning tests' own geometry: profiles of lines and
** arcs, distances to them, and the insert's outline as a convex polygon of
** corner centres and far flank points with the corner radius around it,
** placed at a reference point or swept along a straight move.
*/
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/vec.h"
#include "toolpath/core/mread.h"
#include "toolpath/toolinfo.h"

namespace tfx {

constexpr double PI = std::numbers::pi;

inline vec3 pol(double deg) { return {std::cos(deg * PI / 180), std::sin(deg * PI / 180), 0}; }

/* ---- profiles ---- */

struct seg {
    bool   arc;
    vec3   p, q, c;
    double r, a0, sw;           /* radians; sw signed, positive counter-clockwise */
};

inline seg L(double x0, double y0, double x1, double y1) { return {false, {x0, y0, 0}, {x1, y1, 0}, {}, 0, 0, 0}; }
inline seg A(double cx, double cy, double r, double a0deg, double swdeg)
{
    double a0 = a0deg * PI / 180, sw = swdeg * PI / 180;
    return {true, {cx + r * std::cos(a0), cy + r * std::sin(a0), 0},
            {cx + r * std::cos(a0 + sw), cy + r * std::sin(a0 + sw), 0}, {cx, cy, 0}, r, a0, sw};
}

inline std::vector<seg> reversed(std::vector<seg> v)
{
    std::reverse(v.begin(), v.end());
    for (seg &s : v) {
        std::swap(s.p, s.q);
        if (s.arc) {
            s.a0 += s.sw;
            s.sw = -s.sw;
        }
    }
    return v;
}

inline std::vector<seg> mirrored_x(std::vector<seg> v, double about)
{
    for (seg &s : v) {
        s.p.x = 2 * about - s.p.x;
        s.q.x = 2 * about - s.q.x;
        if (s.arc) {
            s.c.x = 2 * about - s.c.x;
            s.a0 = PI - s.a0;
            s.sw = -s.sw;
        }
    }
    return v;
}

/* Points of the profile, arcs finely, for distances and inside tests. */
inline std::vector<vec3> polyline(const std::vector<seg> &prof, double step = 0.002)
{
    std::vector<vec3> v;
    for (const seg &s : prof) {
        if (!s.arc) {
            v.push_back(s.p);
            continue;
        }
        int n = std::max(8, (int)std::ceil(std::fabs(s.sw) * s.r / step));
        for (int k = 0; k < n; k++) {
            double a = s.a0 + s.sw * k / n;
            v.push_back({s.c.x + s.r * std::cos(a), s.c.y + s.r * std::sin(a), 0});
        }
    }
    v.push_back(prof.back().q);
    return v;
}

inline double seg_dist(const vec3 &p, const vec3 &a, const vec3 &b)
{
    double dx = b.x - a.x, dy = b.y - a.y, L2 = dx * dx + dy * dy;
    double t = L2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / L2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

/* Exact distance from p to the profile's lines and arcs. */
inline double dist_to(const std::vector<seg> &prof, const vec3 &p)
{
    double best = 1e300;
    for (const seg &s : prof) {
        if (!s.arc) {
            best = std::min(best, seg_dist(p, s.p, s.q));
            continue;
        }
        double a = std::atan2(p.y - s.c.y, p.x - s.c.x);
        double d = s.sw >= 0 ? a - s.a0 : s.a0 - a;
        d = std::fmod(std::fmod(d, 2 * PI) + 2 * PI, 2 * PI);
        if (d <= std::fabs(s.sw))
            best = std::min(best, std::fabs(std::hypot(p.x - s.c.x, p.y - s.c.y) - s.r));
        best = std::min({best, std::hypot(p.x - s.p.x, p.y - s.p.y), std::hypot(p.x - s.q.x, p.y - s.q.y)});
    }
    return best;
}

/* ---- the insert ---- */

/* The outline as a convex polygon of corner centres (and far flank points)
** around the reference point, with the corner radius around it. */
struct insert_model {
    std::vector<vec3> hull;
    double            cr;
};

inline bool inside_convex(const std::vector<vec3> &h, const vec3 &p)
{
    int pos = 0, neg = 0;
    for (size_t i = 0; i < h.size(); i++) {
        const vec3 &a = h[i], &b = h[(i + 1) % h.size()];
        double c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        pos += c > 0;
        neg += c < 0;
    }
    return pos == 0 || neg == 0;
}

inline bool seg_cross(const vec3 &a, const vec3 &b, const vec3 &c, const vec3 &d)
{
    auto orient = [](const vec3 &p, const vec3 &q, const vec3 &r) {
        double v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
        return (v > 0) - (v < 0);
    };
    return orient(a, b, c) * orient(a, b, d) < 0 && orient(c, d, a) * orient(c, d, b) < 0;
}

/* Distance between a convex polygon and a segment; 0 when they meet. */
inline double poly_seg_dist(const std::vector<vec3> &h, const vec3 &p, const vec3 &q)
{
    if (h.size() == 1)
        return seg_dist(h[0], p, q);
    if (inside_convex(h, p) || inside_convex(h, q))
        return 0;
    double m = 1e300;
    for (size_t i = 0; i < h.size(); i++) {
        const vec3 &a = h[i], &b = h[(i + 1) % h.size()];
        if (seg_cross(a, b, p, q))
            return 0;
        m = std::min({m, seg_dist(p, a, b), seg_dist(q, a, b), seg_dist(a, p, q)});
    }
    return m;
}

/* Convex hull, counter-clockwise (monotone chain). */
inline std::vector<vec3> hull_of(std::vector<vec3> p)
{
    std::sort(p.begin(), p.end(), [](const vec3 &a, const vec3 &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (p.size() < 3)
        return p;
    auto cross = [](const vec3 &o, const vec3 &a, const vec3 &b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<vec3> h(2 * p.size());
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

/* How far the insert stays off the profile (its polyline) while its
** reference point runs straight from R0 to R1: the outline swept along the
** move is the hull of its two placements. Negative when it cuts in. */
inline double swept_clearance(const insert_model &m, const vec3 &R0, const vec3 &R1, const std::vector<vec3> &pl)
{
    std::vector<vec3> pts;
    for (const vec3 &v : m.hull) {
        pts.push_back({R0.x + v.x, R0.y + v.y, 0});
        pts.push_back({R1.x + v.x, R1.y + v.y, 0});
    }
    std::vector<vec3> h = hull_of(pts);
    double d = 1e300;
    for (size_t i = 0; i + 1 < pl.size(); i++)
        d = std::min(d, poly_seg_dist(h, pl[i], pl[i + 1]));
    return d - m.cr;
}

inline double clearance(const insert_model &m, const vec3 &R, const std::vector<vec3> &pl)
{
    return swept_clearance(m, R, R, pl);
}

/* The insert of a tool record as a machinist draws it: a three-corner
** insert's flanks leave its nose (the reference point) at the two edge
** angles; a grooving insert has two corners the width less the corner
** radii apart across its flanks, both flanks along the first edge angle.
** Flanks are drawn as long as `reach`, past anything they can meet. The
** operation programs a grooving insert at its second corner for the
** orientations its table marks for the mode and direction choice. */
inline insert_model real_insert(const tool_rec &t, double reach, int mode = 0, int choice = 0)
{
    insert_model m{{{0, 0, 0}}, t.corner_radius};
    vec3 a = pol(t.dim3), b = pol(t.dim4);
    if (!(t.flags & 1)) {
        m.hull.push_back({reach * a.x, reach * a.y, 0});
        m.hull.push_back({reach * b.x, reach * b.y, 0});
    } else {
        double w = t.radius - 2 * t.corner_radius;
        vec3 s = pol(t.dim3 + 90);
        vec3 c2{w * s.x, w * s.y, 0};
        m.hull = {{0, 0, 0}, c2, {reach * a.x, reach * a.y, 0}, {c2.x + reach * a.x, c2.y + reach * a.y, 0}};
        static const uint8_t second[8] = {7, 0, 0, 112, 0, 28, 193, 0};
        if (t.orient_code >= 0 && t.orient_code < 8 && ((second[((mode << 2) | choice) & 7] >> t.orient_code) & 1))
            for (vec3 &v : m.hull)
                v = {v.x - c2.x, v.y - c2.y, 0};
    }
    m.hull = hull_of(m.hull);
    return m;
}

inline double norm360(double d)
{
    while (d < 0)
        d += 360;
    while (d >= 360)
        d -= 360;
    return d;
}

/* The outline the operation keeps off the profile, from the documented
** rules: the edge angles ordered so that the second lies counter-clockwise
** within a half turn, both widened by the clearance angle; for a rough cut
** in the first two modes the edge behind the pass direction lies along it. */
inline insert_model kept_outline(const tool_rec &t, double reach, int mode, int cut_choice, double pass_deg)
{
    double A = norm360(t.dim3), B = norm360(t.dim4);
    if ((std::fabs(B - A) > 180) != (B - A < 0))
        std::swap(A, B);
    A -= t.dim5;
    B += t.dim5;
    if (cut_choice == 0 && !(mode & 2) && !(t.flags & 1)) {
        double g = norm360(pass_deg - 180), e1 = norm360(A - g), e2 = norm360(B - g);
        if ((e1 > 180) == (e2 > 180)) {
            if ((e1 < e2) == (e1 > 180))
                B = g;
            else
                A = g;
        }
    }
    tool_rec k = t;
    k.dim3 = A;
    k.dim4 = B;
    return real_insert(k, reach, mode);
}

/* Inside a polygon closed from its last point to its first. */
inline bool in_poly(const std::vector<vec3> &poly, const vec3 &p)
{
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const vec3 &a = poly[i], &b = poly[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

/* Inside the part: the closed polygon of the profile and the line back
** along the axis (y 0 for a shaft). */
inline bool in_part(const std::vector<vec3> &pl, const vec3 &p, double axis_y = 0)
{
    std::vector<vec3> poly = pl;
    poly.push_back({pl.back().x, axis_y, 0});
    poly.push_back({pl.front().x, axis_y, 0});
    return in_poly(poly, p);
}

/* ---- motion ---- */

struct move {
    int  code;                      /* 0 rapid, 1 feed, 2/3 arcs (cw/ccw seen from +Z), 11 plunge */
    vec3 p, q;                      /* from, to */
    vec3 c;                         /* arc centre */
};

/* The moves of a motion file: rapids, feeds, plunges and arcs, each from
** where the one before ended. */
inline std::vector<move> moves_of(const mr_file &m)
{
    std::vector<move> v;
    vec3 at{0, 0, 0};
    bool have = false;
    for (const mr_rec &r : m.recs) {
        int k = r.code;
        if (k == 0 || k == 1 || k == 11 || k == 2 || k == 3 || k == 12 || k == 13) {
            bool arc = k == 2 || k == 3 || k == 12 || k == 13;
            size_t o = arc ? 24 : 0;
            vec3 q{mr_f32(r.data, o), mr_f32(r.data, o + 4), 0};
            if (have) {
                move m{k, at, q, {}};
                if (arc) {
                    m.c = {mr_f32(r.data, 0), mr_f32(r.data, 4), 0};
                    /* the sense is about the arc's normal: turned over
                    ** when it points down */
                    if (mr_f32(r.data, 20) < 0)
                        m.code = k == 2 ? 3 : k == 3 ? 2 : k == 12 ? 13 : 12;
                }
                v.push_back(m);
            }
            at = q;
            have = true;
        }
    }
    return v;
}

/* The points the moves pass through: where the first starts, then each
** one's end. */
inline std::vector<vec3> ends_of(const std::vector<move> &mv)
{
    std::vector<vec3> v;
    if (!mv.empty())
        v.push_back(mv.front().p);
    for (const move &m : mv)
        v.push_back(m.q);
    return v;
}

/* The same move made by another point of the tool, (dx, dy) from the one
** the file holds. */
inline move shifted(move m, double dx, double dy)
{
    for (vec3 *p : {&m.p, &m.q, &m.c})
        *p = {p->x + dx, p->y + dy, 0};
    return m;
}

/* Points along a move, at most `step` apart; arcs by angle. */
inline std::vector<vec3> along(const move &m, double step)
{
    std::vector<vec3> v;
    bool arc = m.code == 2 || m.code == 3 || m.code == 12 || m.code == 13;
    if (!arc) {
        double Ln = std::hypot(m.q.x - m.p.x, m.q.y - m.p.y);
        int n = std::max(1, (int)std::ceil(Ln / step));
        for (int k = 0; k <= n; k++)
            v.push_back({m.p.x + (m.q.x - m.p.x) * k / n, m.p.y + (m.q.y - m.p.y) * k / n, 0});
        return v;
    }
    double r = std::hypot(m.p.x - m.c.x, m.p.y - m.c.y);
    double a0 = std::atan2(m.p.y - m.c.y, m.p.x - m.c.x), a1 = std::atan2(m.q.y - m.c.y, m.q.x - m.c.x);
    double sw = a1 - a0;
    bool ccw = m.code == 3 || m.code == 13;
    if (ccw && sw <= 0)
        sw += 2 * PI;
    if (!ccw && sw >= 0)
        sw -= 2 * PI;
    int n = std::max(2, (int)std::ceil(std::fabs(sw) * r / step));
    for (int k = 0; k <= n; k++) {
        double a = a0 + sw * k / n;
        v.push_back({m.c.x + r * std::cos(a), m.c.y + r * std::sin(a), 0});
    }
    return v;
}

inline bool cutting(const move &m) { return m.code != 0; }
inline bool is_arc(const move &m) { return m.code == 2 || m.code == 3 || m.code == 12 || m.code == 13; }

/* The kind of the move reaching each point ends_of() gives, as an
** interpreter names it: 'T' a rapid, 'F' a feed or plunge, 'A' an arc; '-'
** the start. */
inline std::string kinds_of(const std::vector<move> &mv)
{
    std::string k = mv.empty() ? "" : "-";
    for (const move &m : mv)
        k += !cutting(m) ? 'T' : is_arc(m) ? 'A' : 'F';
    return k;
}

/* The pieces a move's outline is swept along: a line whole, an arc by
** chords that stay within 1e-4 of its radius of it (and 1e-4 at most), so
** that a small part's arcs are followed as closely as a large one's. */
inline std::vector<vec3> sweep_points(const move &m)
{
    if (!is_arc(m))
        return {m.p, m.q};
    double r = std::hypot(m.p.x - m.c.x, m.p.y - m.c.y);
    if (!(r > 0))
        return {m.p, m.q};
    double sag = 1e-4 * std::min(1.0, r);
    return along(m, 2 * std::sqrt(2 * r * sag));
}

/* The least clearance of the outline swept along every move (rapids too)
** off the profile's polyline, and in *where the piece of the move that has
** it. Negative when it cuts in. */
inline double swept_least(const insert_model &ins, const std::vector<move> &mv, const std::vector<vec3> &pl,
                          std::string *where)
{
    double worst = 1e300;
    for (const move &m : mv) {
        const std::vector<vec3> sp = sweep_points(m);
        for (size_t i = 0; i + 1 < sp.size(); i++) {
            double cl = swept_clearance(ins, sp[i], sp[i + 1], pl);
            if (cl < worst) {
                worst = cl;
                *where = "code " + std::to_string(m.code) + " " + std::to_string(sp[i].x) + " " +
                         std::to_string(sp[i].y) + " -> " + std::to_string(sp[i + 1].x) + " " +
                         std::to_string(sp[i + 1].y);
            }
        }
    }
    return worst;
}

} // namespace tfx
