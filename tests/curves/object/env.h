/*
** env.h -- a fresh, empty design per test, stored curves of every kind made
** from plain data, open curve objects on them, and recording stand-ins for
** the message module and the current view.
*/
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "curves/curve.h"
#include "curves/n_util.h"
#include "curves/spl.h"
#include "database/ent.h"

void fresh_design();

class Design : public ::testing::Test {
protected:
    void SetUp() override { fresh_design(); }
};

/* Messages shown since the design was made fresh: "error-text <text>". */
extern std::vector<std::string> call_log;

/* Stored entities; each returns the record offset. */
uint32_t store_line(const vec3 &a, const vec3 &b);
uint32_t store_plist(const std::vector<vec3> &pts);
uint32_t store_arc(const vec3 &c, const vec3 &n, const vec3 &s, double sweep, double r);
uint32_t store_spline(const std::vector<spl_node_rec> &nodes);
uint32_t store_nurbs(const nurbs_curve *c, uint16_t extra_flags = 0);

/* A wavy cubic of 40 unit spans scaled by s, as the long curves of a
** design; weights in [0.5, 2] when rational. Freed by the caller. */
nurbs_curve wavy_curve(int rational, double s);
/* A quadratic of size s with a double interior knot at 1: a corner there. */
nurbs_curve corner_curve(double s);
/* in opened on q, and pw opened as the piecewise view of in. */
void open_piecewise(curve_obj *in, curve_obj *pw, nurbs_curve *q);

/* An object loaded from a record and opened; closed by the caller. */
void open_at(curve_obj *obj, uint32_t offset);

/* Distance of P from the curve over its range: the best of dense samples,
** refined by golden-section search; *t_best its parameter. */
double oracle_dist(curve_obj *o, const vec3 &P, double *t_best);

/* The largest of f between a and b: the best of samples - 1 inner samples,
** refined by `iters` rounds of golden-section search around it (within
** [a, b]); 0 when no sample is above 0. */
double densest_max(const std::function<double(double)> &f, double a, double b, int samples, int iters);

/* Plain helpers. */
inline double vdist(const vec3 &a, const vec3 &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}
inline double vlen(const vec3 &a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
inline vec3 vsub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 vadd(const vec3 &a, const vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 vmul(const vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double vdot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 vcross(const vec3 &a, const vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline vec3 ev(curve_obj *o, int q, double t)
{
    vec3 r{};
    curve_eval(o, q, &t, &r);
    return r;
}
