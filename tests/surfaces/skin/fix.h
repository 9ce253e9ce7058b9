/*
** fix.h -- fixtures of the fitting and skinning tests: the sizes every
** check runs at, runs of points on known curves, circles as rational
** quadratics, and small helpers to evaluate and compare.
*/
#pragma once
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "curves/nurbs_gen.h"
#include "display/math_consts.h"

static const double SIZES[] = {1e-3, 1.0, 1e3};

extern int esc_at, esc_polls, fld_choice;

inline void esc_reset(int at)
{
    esc_at    = at;
    esc_polls = 0;
}

inline vec3 cp_pt(const nurbs_cp &p)
{
    return vec3{p.x, p.y, p.z};
}

inline vec3 lerp3(const vec3 &a, const vec3 &b, double f)
{
    return vec3{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
}

/* First derivative of a curve at t, from the right or (left) from the left. */
inline vec3 curve_d1(const nurbs_curve *c, double t)
{
    vec3 d[2];
    nurbs_curve_eval(c, t, 1, d);
    return d[1];
}

/* Distance of p from the segment a b. */
inline double seg_dist(const vec3 &p, const vec3 &a, const vec3 &b)
{
    vec3   d = {b.x - a.x, b.y - a.y, b.z - a.z};
    double l2 = d.x * d.x + d.y * d.y + d.z * d.z;
    double f = l2 > 0 ? ((p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z) / l2 : 0;
    f = std::clamp(f, 0.0, 1.0);
    return pt_dist(p, lerp3(a, b, f));
}

/* The full circle of radius r about (0, 0, z) as nine rational quadratic
** points (knots on [0, 1]), turned by phase. */
inline nurbs_curve circle_curve(double r, double z, double phase = 0.0)
{
    const double        h = std::sqrt(0.5);
    std::vector<double> knots = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    const double        xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0},
                                    {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    std::vector<nurbs_cp> cps;
    double cs = std::cos(phase), sn = std::sin(phase);
    for (int i = 0; i < 9; i++) {
        double x = r * xy[i][0], y = r * xy[i][1];
        cps.push_back(nurbs_cp{cs * x - sn * y, sn * x + cs * y, z, (i & 1) ? h : 1.0});
    }
    return make_curve(3, knots, cps, 1);
}

/* A circular arc of radius r and sweep a (radians, below pi) from angle 0 about
** the origin as one rational quadratic span on [0, 1]. */
inline nurbs_curve arc_curve(double r, double a)
{
    double   w = std::cos(a / 2);
    nurbs_cp p0 = {r, 0, 0, 1}, p2 = {r * std::cos(a), r * std::sin(a), 0, 1};
    nurbs_cp p1 = {r / w * std::cos(a / 2), r / w * std::sin(a / 2), 0, w};
    return make_curve(3, {0, 0, 0, 1, 1, 1}, {p0, p1, p2}, 1);
}

/* A straight segment as an order-2 curve on [0, 1]. */
inline nurbs_curve line_curve(const vec3 &a, const vec3 &b)
{
    return make_curve(2, {0, 0, 1, 1}, {{a.x, a.y, a.z, 1}, {b.x, b.y, b.z, 1}}, 0);
}

/* The curve moved by d (a copy). */
inline nurbs_curve moved(const nurbs_curve *c, const vec3 &d)
{
    nurbs_curve m;
    nurbs_curve_copy(&m, c);
    for (uint32_t i = 0; i < m.n; i++) {
        m.cps[i].x += d.x;
        m.cps[i].y += d.y;
        m.cps[i].z += d.z;
    }
    return m;
}

/* The curve scaled about the origin by s (in place). */
inline void scale_curve(nurbs_curve *c, double s)
{
    for (uint32_t i = 0; i < c->n; i++) {
        c->cps[i].x *= s;
        c->cps[i].y *= s;
        c->cps[i].z *= s;
    }
}

/* The iso-curve of constant v sampled at u: surface point. */
inline vec3 surf_at(const nurbs_surf *s, double u, double v)
{
    return surf_pt(s, u, v);
}

/* Holds tol_world at 5e-5 times a size for a scope. */
struct tol_scope {
    double saved;
    explicit tol_scope(double size) : saved(tol_world) { tol_world = 5e-5 * size; }
    ~tol_scope() { tol_world = saved; }
};
