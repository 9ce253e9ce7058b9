/*
** fixtures.h -- the program brought up headless once; entities of every
** curve and surface kind made at a given size; and the distance from a
** point to a NURBS record or to an entity, found by Newton steps from the
** nearest of dense samples, so that either can be traced against the
** other at the precision of the arithmetic.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "curves/n_util.h"
#include "kernel/arcline.h"

void fresh_design();

/* Sizes every geometric fixture is made at. */
inline const double kSizes[] = {1e-3, 1.0, 1e3};

enum kind_id {
    K_LINE, K_PLIST, K_ARC10, K_ARC90, K_ARC200, K_ARC360, K_SPLINE, K_SPLINE_CUT,
    K_NURBS, K_NURBS_CUT, K_ELLIPSE, K_KINDS
};
const char *kind_name(int k);
/* The entity of kind k at size s, moved by the fixture origin; its handle. */
int32_t make_kind(int k, double s);
void    fixture_origin(vec3 o);

int32_t make_line(vec3 a, vec3 b);
int32_t make_plist(const std::vector<vec3> &p);
int32_t make_arc(vec3 c, double r, double sweep, double s_angle = 0.3);
/* A spline through p with unit-scaled tangents t; with cut, shown over
** 0.4 .. m - 1.7 only. */
int32_t make_spline(const std::vector<vec3> &p, const std::vector<vec3> &t, bool cut);
int32_t store_curve(const nurbs_curve &c);
/* A grid of rows x cols nodes over z = f(x, y) on spacings a (u) and b (v). */
int32_t make_grid(double s, int rows, int cols, bool uneven);
int32_t make_nsurf(double s);

/* A closed form of the point at t, with first and second derivatives. */
struct tracer {
    virtual void at(double t, vec3 *P, vec3 *D1, vec3 *D2) const = 0;
    double a = 0, b = 1;
    virtual ~tracer() = default;
};
struct nurbs_tracer : tracer {
    const nurbs_curve *c;
    explicit nurbs_tracer(const nurbs_curve *cv);
    void at(double t, vec3 *P, vec3 *D1, vec3 *D2) const override;
};
/* Distance from p to the traced curve over a .. b, and the parameter. */
double trace_dist(const tracer &c, const vec3 &p, double *t_out = nullptr);
/* The largest distance of n points of `from` to `to`. */
double trace_max(const tracer &from, const tracer &to, int n);
