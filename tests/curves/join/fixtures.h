/*
** fixtures.h -- random curves of a given size and parameter range, and
** distances measured against that size.
*/
#pragma once
#include <cfloat>
#include <random>

#include "curves/nurbs_gen.h"

/* The sizes every geometric check runs at, and the parameter ranges. */
static const double SIZES[] = {1e-3, 1.0, 1e3};
struct range_case {
    double t0, t1;
};
static const range_case RANGES[] = {{0.0, 1e-3}, {0.0, 1.0}, {0.0, 1e4}, {1e5, 1e5 + 1.0}};

/* A clamped curve with points in [-size, size]^3. */
inline void sized_curve(std::mt19937 &rng, int order, int n, int rational, range_case r,
                        double size, nurbs_curve *c, int max_mult = 1)
{
    gen_opts o = {order, n, rational, max_mult, r.t0, r.t1};
    gen_curve(rng, o, c);
    for (uint32_t i = 0; i < c->n; i++) {
        c->cps[i].x *= size / 10;
        c->cps[i].y *= size / 10;
        c->cps[i].z *= size / 10;
    }
}

inline double vnorm(const vec3 &v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

inline vec3 vsub(const vec3 &a, const vec3 &b)
{
    return vec3{a.x - b.x, a.y - b.y, a.z - b.z};
}

/* What rounding a parameter near t costs in position on c: its largest
** sampled speed times a few units in the last place of t. */
inline double param_tol(const nurbs_curve *c, double t)
{
    double speed = 0;
    for (int i = 0; i <= 200; i++) {
        vec3 D[2];
        nurbs_curve_eval(c, c->t0 + (c->t1 - c->t0) * i / 200, 1, D);
        speed = std::max(speed, vnorm(D[1]));
    }
    return 8 * DBL_EPSILON * std::fabs(t) * speed;
}
