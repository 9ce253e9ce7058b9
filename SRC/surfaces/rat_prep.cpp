/*
** rat_prep.cpp -- the preparation of rational curves.
**
** 1. A first cubic R interpolates 1/w span by span (its weight function r),
**    so that w r is close to 1; the curve's homogeneous points times r are
**    then interpolated with order k + 3, which passes through the curve at
**    every sample: the prepared curve stays rational, with weights near 1.
** 2. Both interpolations work span by span between the curve's distinct
**    knots, so the prepared curve keeps the curve's span structure.
*/
#include "surfaces/rat_prep.h"

#include <cmath>
#include <new>
#include <vector>

#include "curves/knot_avg.h"
#include "curves/n_bezier.h"
#include "display/math_consts.h"

/* Weights of a prepared curve are near 1; one below this is an overshoot. */
static constexpr double PREP_MIN_WEIGHT = 1e-3;

int nurbs_weights_near_uniform(const nurbs_curve *curve, double percent)
{
    if (curve->n == 0)
        return 1;
    double mean = 0;
    for (uint32_t i = 0; i < curve->n; i++)
        mean += curve->cps[i].w;
    mean /= curve->n;
    for (uint32_t i = 0; i < curve->n; i++)
        if (std::fabs(curve->cps[i].w - mean) > percent * 0.01)
            return 0;
    return 1;
}

/* The distinct knots of the curve's range. */
static std::vector<double> prep_bounds(const nurbs_curve *c)
{
    std::vector<double> b;
    for (uint32_t i = c->order - 1; i <= c->n; i++)
        if (b.empty() || c->knots[i] > b.back())
            b.push_back(c->knots[i]);
    return b;
}

/* Samples at steps equal steps of every interval of bounds. */
static std::vector<double> prep_params(const std::vector<double> &bounds, int steps)
{
    std::vector<double> t;
    for (size_t s = 0; s + 1 < bounds.size(); s++)
        for (int j = 0; j < steps; j++)
            t.push_back(bounds[s] + (bounds[s + 1] - bounds[s]) * j / steps);
    t.push_back(bounds.back());
    return t;
}

int nurbs_rational_prep(nurbs_curve *curve)
{
    int k = (int)curve->order;
    if (!(curve->flags & NURBS_RATIONAL) || nurbs_weights_near_uniform(curve, 2.0) ||
        k + 4 > NURBS_MAX_ORDER)
        return 0;
    try {
        std::vector<double> bounds = prep_bounds(curve);
        int                 m = (int)bounds.size();
        if (m < 2)
            return 0;
        /* R: the reciprocal weight, cubic span by span */
        std::vector<double>   t = prep_params(bounds, 3);
        std::vector<nurbs_cp> data(t.size());
        for (size_t i = 0; i < t.size(); i++) {
            nurbs_cp p;
            (void)nurbs_curve_eval4(curve, t[i], 0, &p);
            data[i] = {p.x * p.w, p.y * p.w, p.z * p.w, 1.0 / p.w};
        }
        nurbs_curve R;
        if (nurbs_bezier_interp(data.data(), m, 4, bounds.data(), t.data(), &R,
                                BEZIER_RATIONAL) != 0)
            return 0;
        /* the curve's homogeneous points times r, order k + 3 */
        t = prep_params(bounds, k + 2);
        data.resize(t.size());
        for (size_t i = 0; i < t.size(); i++) {
            nurbs_cp p, r;
            (void)nurbs_curve_eval4(curve, t[i], 0, &p);
            (void)nurbs_curve_eval4(&R, t[i], 0, &r);
            double wr = p.w * r.w;
            data[i] = {p.x * wr, p.y * wr, p.z * wr, wr};
        }
        nurbs_curve out;
        int rc = nurbs_bezier_interp(data.data(), m, k + 3, bounds.data(), t.data(), &out,
                                     BEZIER_RATIONAL);
        nurbs_curve_free(&R);
        if (rc != 0)
            return 0;
        /* where the weights change steeply inside a span the interpolant
        ** overshoots: a weight at or near zero makes no curve (the surfaces
        ** through it divide by it), so the curve is kept as it came */
        for (uint32_t i = 0; i < out.n; i++)
            if (!(out.cps[i].w > PREP_MIN_WEIGHT)) {
                nurbs_curve_free(&out);
                return 0;
            }
        out.t0 = curve->t0;
        out.t1 = curve->t1;
        out.flags = curve->flags;
        nurbs_curve_free(curve);
        *curve = out;
        return 0;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

int nurbs_pair_rational_prep(nurbs_curve_pair *pair)
{
    nurbs_curve c[2];
    for (int h = 0; h < 2; h++) {
        nurbs_curve_init(&c[h]);
        nurbs_curve_alloc(&c[h], pair->n, pair->order);
    }
    nurbs_curve_pair_split(pair, &c[0], &c[1]);
    (void)nurbs_rational_prep(&c[0]);
    (void)nurbs_rational_prep(&c[1]);
    /* no orientation pass: the polygons of a pair run alike */
    if (knot_avg_compat(c, 2, surf_param_tol, 0) == 0)
        nurbs_curve_pair_join(pair, &c[0], &c[1]);
    nurbs_curve_free(&c[0]);
    nurbs_curve_free(&c[1]);
    return 0;
}
