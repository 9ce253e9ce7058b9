/*
** fix.h -- fixtures of the join, extension, reduction and ruled-surface
** tests: the sizes every check runs at, Bezier curves and patches
** evaluated by their Bernstein form anywhere (also beyond their range, as
** the polynomial carried on), and the Taylor terms of a Bezier at an end.
*/
#pragma once
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "curves/nurbs_gen.h"
#include "display/math_consts.h"

static const double SIZES[] = {1e-3, 1.0, 1e3};

inline double binom(int n, int k)
{
    double r = 1.0;
    for (int i = 1; i <= k; i++)
        r = r * (n - k + i) / i;
    return r;
}

inline double bern(int n, int i, double t)
{
    return binom(n, i) * std::pow(t, i) * std::pow(1.0 - t, n - i);
}

/* A Bezier curve on [0, 1] (any t), rational when its flag says so. */
inline vec3 bez_point(const nurbs_curve *c, double t)
{
    int    n = (int)c->n - 1;
    double x = 0, y = 0, z = 0, w = 0;
    for (int i = 0; i <= n; i++) {
        double b = bern(n, i, t) * ((c->flags & NURBS_RATIONAL) ? c->cps[i].w : 1.0);
        x += b * c->cps[i].x;
        y += b * c->cps[i].y;
        z += b * c->cps[i].z;
        w += b;
    }
    return vec3{x / w, y / w, z / w};
}

/* A Bezier patch on [0, 1]^2, u fastest, at any (u, v). */
inline vec3 bez_surf_point(const nurbs_surf *s, double u, double v)
{
    int    p = (int)s->n_u - 1, q = (int)s->n_v - 1;
    double x = 0, y = 0, z = 0, w = 0;
    for (int j = 0; j <= q; j++)
        for (int i = 0; i <= p; i++) {
            const nurbs_cp &P = s->net[(size_t)j * s->n_u + i];
            double b = bern(p, i, u) * bern(q, j, v) * ((s->flags & NURBS_RATIONAL) ? P.w : 1.0);
            x += b * P.x;
            y += b * P.y;
            z += b * P.z;
            w += b;
        }
    return vec3{x / w, y / w, z / w};
}

/* Derivatives 0..d at t = 0 or 1 of a polynomial Bezier of points Q
** (degree Q.size() - 1) by forward differences. */
inline std::vector<vec3> bez_end_derivs(std::vector<vec3> Q, double t, int d)
{
    std::vector<vec3> out;
    int               n = (int)Q.size() - 1;
    double            f = 1.0;
    for (int k = 0; k <= d; k++) {
        if (Q.empty() || k > n) {
            out.push_back(vec3{0, 0, 0});
            continue;
        }
        vec3 e = t == 0.0 ? Q.front() : Q.back();
        out.push_back(vec3{e.x * f, e.y * f, e.z * f});
        for (size_t i = 0; i + 1 < Q.size(); i++)
            Q[i] = vec3{Q[i + 1].x - Q[i].x, Q[i + 1].y - Q[i].y, Q[i + 1].z - Q[i].z};
        Q.pop_back();
        f *= n - k;
    }
    return out;
}

/* A random Bezier curve on [0, 1]: order k, points in [-size, size]^3. */
inline nurbs_curve bez_curve(std::mt19937 &rng, int k, int rational, double size)
{
    std::uniform_real_distribution<double> pos(-size, size), wt(0.5, 2.0);
    std::vector<double>                    knots((size_t)k, 0.0);
    knots.insert(knots.end(), (size_t)k, 1.0);
    std::vector<nurbs_cp> cps;
    for (int i = 0; i < k; i++)
        cps.push_back(nurbs_cp{pos(rng), pos(rng), pos(rng), rational ? wt(rng) : 1.0});
    return make_curve(k, knots, cps, rational);
}

inline double vdist(const vec3 &a, const vec3 &b)
{
    return pt_dist(a, b);
}

inline double vnorm(const vec3 &v)
{
    return pt_dist(v, vec3{0, 0, 0});
}

/* SURFPARAMTOL as the units setting would scale it with the size, put
** back when the scope ends. */
struct param_tol_scope {
    double saved = surf_param_tol;
    explicit param_tol_scope(double size) { surf_param_tol = 1e-3 * size; }
    ~param_tol_scope() { surf_param_tol = saved; }
    param_tol_scope(const param_tol_scope &) = delete;
    param_tol_scope &operator=(const param_tol_scope &) = delete;
};
