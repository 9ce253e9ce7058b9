/*
** offset_shapes.h -- the families of profiles the offset tests draw from:
** near convex and concave stars, bars with slots, necks and dumbbells,
** round pockets with a bar, rectangles with islands, and the dressing that
** bulges lines into arcs (some nearly tangent) and splits off tiny elements.
*/
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "offset_check.h"

namespace ofx {

inline std::vector<prof_elem> closed_poly(std::vector<vec3> p)
{
    p.push_back(p[0]);
    return pe_poly(p);
}

/* An arc about (cx, cy) from angle t0 through the signed sweep sw. */
inline prof_elem arc_at(double cx, double cy, double r, double t0, double sw)
{
    prof_elem e{{cx + r * std::cos(t0), cy + r * std::sin(t0), 0},
                {cx + r * std::cos(t0 + sw), cy + r * std::sin(t0 + sw), 0},
                true,
                {}};
    e.a = {{cx, cy, 0}, {0, 0, sw > 0 ? 1.0 : -1.0}, {std::cos(t0), std::sin(t0), 0}, std::fabs(sw), r};
    return e;
}

inline std::vector<prof_elem> circle(double cx, double cy, double r, bool ccw, int parts, double t0)
{
    const double pi = std::numbers::pi;
    std::vector<prof_elem> v;
    for (int i = 0; i < parts; i++)
        v.push_back(arc_at(cx, cy, r, t0 + (ccw ? 1 : -1) * 2 * pi * i / parts, (ccw ? 1 : -1) * 2 * pi / parts));
    return v;
}

/* A profile that does not cross itself (within 1e-7: arcs flattened that
** close) and a boundary that runs counter-clockwise. */
inline bool well_formed(const shape &s)
{
    std::vector<std::vector<vec3>> fl;
    for (const auto &lp : s.loops)
        fl.push_back(flatten(views(lp), 1e-7));
    return count_crossings(fl) == 0 && elems_area(views(s.loops[0])) > 0;
}

inline std::vector<prof_elem> star(std::mt19937 &rng, int n, double rmin, double rmax)
{
    const double pi = std::numbers::pi;
    std::uniform_real_distribution<double> U(0, 1);
    std::vector<double> ang;
    for (int i = 0; i < n; i++)
        ang.push_back(U(rng) * 2 * pi);
    std::sort(ang.begin(), ang.end());
    std::vector<vec3> p;
    for (double t : ang) {
        double r = rmin + (rmax - rmin) * U(rng);
        if (p.empty() || std::hypot(r * std::cos(t) - p.back().x, r * std::sin(t) - p.back().y) > 0.05)
            p.push_back({r * std::cos(t), r * std::sin(t), 0});
    }
    return closed_poly(p);
}

/* A bar with slots of random width cut into its top. */
inline std::vector<prof_elem> comb(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> U(0, 1);
    std::vector<vec3> p = {{0, 0, 0}, {12, 0, 0}, {12, 5, 0}};
    double x = 11;
    while (x > 2) {
        double w = 0.15 + 0.9 * U(rng), depth = 1 + 3 * U(rng);
        p.push_back({x, 5, 0});
        p.push_back({x, 5 - depth, 0});
        p.push_back({x - w, 5 - depth, 0});
        p.push_back({x - w, 5, 0});
        x -= w + 0.5 + 1.5 * U(rng);
    }
    p.push_back({0, 5, 0});
    return closed_poly(p);
}

/* Two blocks joined by a neck of width w. */
inline std::vector<prof_elem> neck(double w)
{
    double a = 2 - w / 2, b = 2 + w / 2;
    return closed_poly({{0, 0, 0}, {4, 0, 0}, {4, a, 0}, {6, a, 0}, {6, 0, 0}, {10, 0, 0}, {10, 4, 0}, {6, 4, 0},
                        {6, b, 0}, {4, b, 0}, {4, 4, 0}, {0, 4, 0}});
}

/* Bulges some lines into arcs (some nearly tangent), splits off tiny
** elements; keeps the profile only when it still does not cross itself. */
inline std::vector<prof_elem> dress(std::mt19937 &rng, const std::vector<prof_elem> &in, double p_arc, bool tiny)
{
    std::uniform_real_distribution<double> U(0, 1);
    std::vector<prof_elem> out;
    for (const prof_elem &e : in) {
        vec3 p = e.p, q = e.q;
        double c = std::hypot(q.x - p.x, q.y - p.y);
        if (tiny && U(rng) < 0.15 && c > 0.01) {
            double t = (U(rng) < 0.5 ? 2e-5 : 1e-3) / c;
            vec3 m = {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), 0};
            out.push_back(pe(p, m));
            p = m;
        }
        double h = 0;
        if (U(rng) < p_arc) {
            double f = U(rng) < 0.3 ? 0.01 * U(rng) : 0.35 * U(rng);   /* nearly tangent, or a real bulge */
            h = (U(rng) < 0.5 ? -1 : 1) * f * c / 2;
        }
        out.push_back(pe(p, q, h));
    }
    return well_formed({{out}}) ? out : in;
}

/* Blocks in a row joined by necks whose sides may bulge; *w the narrowest. */
inline shape necks(std::mt19937 &rng, double *w)
{
    std::uniform_real_distribution<double> U(0, 1);
    int nb = 2 + (int)(U(rng) * 3);
    std::vector<vec3> lower, upper;
    double x = 0;
    *w = 1e9;
    for (int i = 0; i < nb; i++) {
        double bl = 2 + 3 * U(rng), h = 2 + 3 * U(rng);
        lower.insert(lower.end(), {{x, -h / 2, 0}, {x + bl, -h / 2, 0}});
        upper.insert(upper.end(), {{x, h / 2, 0}, {x + bl, h / 2, 0}});
        x += bl;
        if (i + 1 < nb) {
            double nw = 0.2 + 1.2 * U(rng), nl = 0.3 + 2 * U(rng), off = (U(rng) - 0.5) * 0.6;
            lower.insert(lower.end(), {{x, off - nw / 2, 0}, {x + nl, off - nw / 2, 0}});
            upper.insert(upper.end(), {{x, off + nw / 2, 0}, {x + nl, off + nw / 2, 0}});
            x += nl;
            *w = std::min(*w, nw);
        }
    }
    std::vector<vec3> p = lower;
    p.insert(p.end(), upper.rbegin(), upper.rend());
    p.push_back(p[0]);
    std::vector<prof_elem> v;
    for (size_t i = 0; i + 1 < p.size(); i++) {
        bool neck_side = std::fabs(p[i].y - p[i + 1].y) < 1e-12 && std::fabs(p[i].y) < 1.0 && U(rng) < 0.5;
        double c = std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
        double h = neck_side ? (U(rng) < 0.7 ? 1 : -1) * 0.25 * c * U(rng) : 0;
        v.push_back(pe(p[i], p[i + 1], h));
    }
    return {{v}};
}

/* Two round lobes joined by a neck whose sides are flat or very flat arcs. */
inline shape dumbbell(std::mt19937 &rng, double *w)
{
    const double pi = std::numbers::pi;
    std::uniform_real_distribution<double> U(0, 1);
    double R1 = 1 + 2 * U(rng), R2 = 1 + 2 * U(rng), h = 0.1 + 0.8 * U(rng) * std::min(R1, R2);
    double Lc = R1 + R2 + 0.2 + 3 * U(rng);
    double x1 = std::sqrt(R1 * R1 - h * h), x2 = std::sqrt(R2 * R2 - h * h);
    double a1 = std::atan2(h, x1), a2 = std::atan2(h, x2);
    *w = 2 * h;
    return {{{pe({x1, -h, 0}, {Lc - x2, -h, 0}, (U(rng) - 0.3) * 0.3 * h), arc_at(Lc, 0, R2, pi + a2, 2 * pi - 2 * a2),
              pe({Lc - x2, h, 0}, {x1, h, 0}, (U(rng) - 0.3) * 0.3 * h), arc_at(0, 0, R1, a1, 2 * pi - 2 * a1)}}};
}

/* A round pocket with a bar across it that leaves a gap at either end. */
inline shape ring_bar(std::mt19937 &rng, double *w)
{
    std::uniform_real_distribution<double> U(0, 1);
    double r = 3 + 3 * U(rng), bw = 0.3 + 1.5 * U(rng), g1 = 0.2 + 1.5 * U(rng), g2 = 0.2 + 1.5 * U(rng);
    double yo = (U(rng) - 0.5) * r * 0.5, half = std::sqrt(r * r - yo * yo);
    double x0 = -half + g1, x1 = std::max(half - g2, x0 + 0.5);
    int parts = 2 + (int)(U(rng) * 3);
    *w = std::min(g1, g2);
    return {{circle(0, 0, r, true, parts, U(rng)),
             closed_poly({{x0, yo - bw / 2, 0}, {x0, yo + bw / 2, 0}, {x1, yo + bw / 2, 0}, {x1, yo - bw / 2, 0}})}};
}

/* A rectangle with up to four round or polygonal islands close to each
** other and to the walls. */
inline shape rect_islands(std::mt19937 &rng, double *w)
{
    const double pi = std::numbers::pi;
    std::uniform_real_distribution<double> U(0, 1);
    double W = 8 + 6 * U(rng), H = 5 + 4 * U(rng);
    shape s{{closed_poly({{0, 0, 0}, {W, 0, 0}, {W, H, 0}, {0, H, 0}})}};
    int n = 1 + (int)(U(rng) * 4);
    std::vector<std::array<double, 3>> placed;
    *w = 1e9;
    for (int t = 0; t < 100 && (int)placed.size() < n; t++) {
        double r = 0.4 + 1.5 * U(rng), x = r + 0.1 + (W - 2 * r - 0.2) * U(rng), y = r + 0.1 + (H - 2 * r - 0.2) * U(rng);
        bool clear = true;
        for (const auto &q : placed)
            clear = clear && std::hypot(q[0] - x, q[1] - y) > q[2] + r + 0.1;
        if (!clear)
            continue;
        *w = std::min({*w, x - r, y - r, W - x - r, H - y - r});
        for (const auto &q : placed)
            *w = std::min(*w, std::hypot(q[0] - x, q[1] - y) - q[2] - r);
        placed.push_back({x, y, r});
        if (U(rng) < 0.5) {
            s.loops.push_back(circle(x, y, r, false, 2 + (int)(U(rng) * 2), U(rng) * 6));
        } else {
            int k = 3 + (int)(U(rng) * 5);
            double t0 = U(rng) * 6;
            std::vector<vec3> p;
            for (int i = 0; i < k; i++)
                p.push_back({x + r * std::cos(t0 - 2 * pi * i / k), y + r * std::sin(t0 - 2 * pi * i / k), 0});
            s.loops.push_back(closed_poly(p));
        }
    }
    return s;
}

}  // namespace ofx
