/*
** nurbs_gen.h -- random NURBS curves and surfaces for the property tests,
** a reference evaluation from the recursive basis definition, and
** comparison helpers. All arrays come from the per-command pool double.
*/
#pragma once
#include <random>
#include <vector>

#include "curves/n_util.h"

struct gen_opts {
    int    order;          /* 2..8 */
    int    n;              /* control points, at least order */
    int    rational;       /* weights in [0.3, 3] */
    int    max_mult;       /* largest multiplicity of an interior knot (1..order-1) */
    double t0, t1;         /* knot range */
};

/* A clamped curve with random interior knots and points in [-10, 10]^3. */
void gen_curve(std::mt19937 &rng, const gen_opts &o, nurbs_curve *c);
void gen_surf(std::mt19937 &rng, const gen_opts &ou, const gen_opts &ov, int rational,
              nurbs_surf *s);
nurbs_curve make_curve(int order, const std::vector<double> &knots,
                       const std::vector<nurbs_cp> &cps, int rational);

/* Reference point of a curve from the Cox-de Boor recursion (plain form). */
vec3 ref_curve_point(const nurbs_curve *c, double t);
vec3 ref_surf_point(const nurbs_surf *s, double u, double v);

/* Largest absolute coordinate of the control points (x, y, z). */
double curve_scale(const nurbs_curve *c);
double pt_dist(const vec3 &a, const vec3 &b);
vec3   curve_pt(const nurbs_curve *c, double t);
vec3   surf_pt(const nurbs_surf *s, double u, double v);

/* Largest distance between the two curves over n samples of [a, b], the
** second evaluated at map(t) = s0 + (t - a) * ds. */
double curve_dev(const nurbs_curve *a, const nurbs_curve *b, double lo, double hi, int n,
                 double s0 = 0, double ds = 1, int use_map = 0);
