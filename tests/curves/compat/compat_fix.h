/*
** compat_fix.h -- fixtures of the knot-list and curve-comparison tests:
** curves scaled to a size and mapped onto a knot range, the ranges and
** sizes every routine is run on, and a brute-force orientation oracle.
*/
#pragma once
#include <string>
#include <vector>

#include "curves/nurbs_gen.h"
#include "framework/evt.h"

struct range_case {
    const char *name;
    double      t0, t1;
};
/* short, unit, long, far from 0 */
inline const range_case RANGES[] = {
    {"short", 0.0, 1e-3}, {"unit", 0.0, 1.0}, {"long", 0.0, 1e4}, {"far", 1e5, 1e5 + 1.0}};
inline const double SIZES[] = {1e-3, 1.0, 1e3};

/* The knots of a vector on [0, 1] mapped onto [t0, t1]; ends land exactly. */
inline std::vector<double> map_knots(const std::vector<double> &k, double t0, double t1)
{
    std::vector<double> r;
    for (double x : k)
        r.push_back(x == 0 ? t0 : x == 1 ? t1 : t0 + x * (t1 - t0));
    return r;
}

/* A random curve on [t0, t1] whose polygon has the given size. */
inline void gen_sized(std::mt19937 &rng, int order, int n, int rational, double t0, double t1,
                      double size, nurbs_curve *c)
{
    gen_opts o{order, n, rational, 1, t0, t1};
    gen_curve(rng, o, c);
    for (uint32_t i = 0; i < c->n; i++) {
        c->cps[i].x *= size / 10;
        c->cps[i].y *= size / 10;
        c->cps[i].z *= size / 10;
    }
}

/* A polygon on a gentle arc, so that a forced removal or a moved knot
** keeps the curve near. */
inline std::vector<nurbs_cp> arc_polygon(int n, double size)
{
    std::vector<nurbs_cp> P;
    for (int i = 0; i < n; i++) {
        double a = 1.2 * i / (n - 1);
        P.push_back({size * std::cos(a), size * std::sin(a), 0.1 * size * i, 1});
    }
    return P;
}

/* Mean distance of b to a at equal parameter fractions, b taken forward
** (same) or backward (opp): the smaller one says how b runs. */
inline void brute_orient(const nurbs_curve *a, const nurbs_curve *b, double *same, double *opp)
{
    double a0 = a->knots[a->order - 1], a1 = a->knots[a->n];
    double b0 = b->knots[b->order - 1], b1 = b->knots[b->n];
    *same = *opp = 0;
    const int N = 64;
    for (int i = 0; i <= N; i++) {
        double f = (double)i / N;
        vec3   pa = curve_pt(a, a0 + f * (a1 - a0));
        *same += pt_dist(pa, curve_pt(b, b0 + f * (b1 - b0)));
        *opp += pt_dist(pa, curve_pt(b, b1 - f * (b1 - b0)));
    }
    *same /= N + 1;
    *opp /= N + 1;
}

/* Queues k mouse moves and then Esc: the k + 1-th poll sees the key. */
inline void esc_after(int k)
{
    qreset();
    event mv = {EVT_MOUSE_MOVE, {0, 0, 0, 0, 0, 0}};
    for (int i = 0; i < k; i++)
        qenter(&mv);
    event esc = {EVT_KEY, {27, 0, 0, 0, 0, 0}};
    qenter(&esc);
}
