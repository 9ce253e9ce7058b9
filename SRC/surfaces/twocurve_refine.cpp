/*
** twocurve_refine.cpp -- the refinement of a handle blend.
**
** 1. Eight working curves: A[s] the edge and A1[s] the neighbour's row of
**    boundary s, B[s] the trial blend's edge row and B1[s] its handle row.
**    All eight share one knot vector throughout: every knot goes into the
**    four boundary curves, both blend edge rows and the other side's handle
**    row, and this side's handle row is rebuilt on it.
** 2. Each side is sampled at every knot it had at the start and at most a
**    fiftieth of its range apart; where the blend's cross direction leaves
**    the neighbour's by more than alpha a double knot goes in, and every
**    interval between samples is bisected. The bisection stops where a new
**    knot would be taken for an existing one (the knot tolerance): below
**    that the curves cannot change any more.
** 3. Bounds (F14): a side gains at most SURF2C_REFINE_MAX_KNOTS knots; at
**    the bound it stops with a message and keeps the knots it has. Esc at
**    any poll ends the walk and leaves the pairs as they came (F24).
*/
#include <algorithm>
#include <cmath>
#include <vector>

#include "curves/n_pair.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "surfaces/twocurve.h"

constexpr int S2C_REFINE_BOUND = 3443;
/* Samples per side at least: steps of a fiftieth of the range. */
constexpr double S2C_STEP = 0.02;
constexpr int    S2C_DONE = 0, S2C_CAPPED = 1, S2C_ESC = 2, S2C_FAILED = -1;

struct s2c_walk {
    nurbs_curve A[2], A1[2], B[2], B1[2];
    double      alpha;
    double      min_width;   /* no bisection below this width */
    int         counter;     /* knots the current side gained */
    int         capped;
};

static vec3 s2c_at(const nurbs_curve *c, double t)
{
    vec3 p;
    (void)nurbs_curve_eval(c, t, 0, &p);
    return p;
}

/* Angle between the undirected lines of the blend's and the neighbour's
** cross directions at t of the blend edge. */
static double surf2c_cross_angle(s2c_walk *w, double t, int side)
{
    const nurbs_curve &A = w->A[side], &B = w->B[side];
    vec3 P = s2c_at(&B, t), Q = s2c_at(&w->B1[side], t), D1, D2;
    double tp = A.t0 + (t - B.t0) * (A.t0 - A.t1) / (B.t0 - B.t1);
    vec3 Pp = s2c_at(&A, tp), Qp = s2c_at(&w->A1[side], tp);
    v3_sub(&D1, &P, &Q);
    v3_sub(&D2, &Pp, &Qp);
    /* no direction on either side: nothing to follow */
    if (v3_len(&D1) <= tol_zero * (1.0 + v3_len(&P)) || v3_len(&D2) <= tol_zero * (1.0 + v3_len(&Pp)))
        return 0.0;
    return v3_line_angle(&D1, &D2);
}

/* The handle row of a side again, on its edge row's knots, from the
** boundaries: one third of the gap along the neighbour's direction. */
static void surf2c_handle_row(s2c_walk *w, int side)
{
    nurbs_curve       &Y = w->B1[side];
    const nurbs_curve &B = w->B[side], &E = w->A[side], &R = w->A1[side];
    nurbs_curve_free(&Y);
    nurbs_curve_alloc(&Y, B.n, B.order);
    Y.order = B.order;
    Y.n     = B.n;
    Y.t0    = B.t0;
    Y.t1    = B.t1;
    Y.flags = B.flags;
    std::copy(B.knots, B.knots + B.order + B.n, Y.knots);
    for (uint32_t i = 0; i < Y.n; i++) {
        double d = nurbs_pt_dist(&w->A[0].cps[i], &w->A[1].cps[i]) / 3.0;
        double e = nurbs_pt_dist(&R.cps[i], &E.cps[i]);
        if (e < tol_zero)
            e = 1.0;
        double          f = d / e;
        const nurbs_cp &P = E.cps[i], &Q = R.cps[i];
        Y.cps[i] = nurbs_cp{P.x + (P.x - Q.x) * f, P.y + (P.y - Q.y) * f, P.z + (P.z - Q.z) * f, Q.w};
    }
}

/* A double knot at t where the angle exceeds alpha (invariant 1). */
static int surf2c_refine_at(s2c_walk *w, double t, int side)
{
    if (surf2c_cross_angle(w, t, side) <= w->alpha)
        return S2C_DONE;
    if (w->counter >= SURF2C_REFINE_MAX_KNOTS) {
        w->capped = 1;
        return S2C_DONE;
    }
    const double two[2] = {t, t};
    nurbs_curve *all[7] = {&w->A[0], &w->A1[0], &w->A[1], &w->A1[1],
                           &w->B[0], &w->B[1], &w->B1[1 - side]};
    int          got = -1;
    for (nurbs_curve *c : all) {
        int ins = 0;
        if (nurbs_insert_knot(two, 2, &ins, c) != 0 || (got >= 0 && ins != got))
            return S2C_FAILED;
        got = ins;
    }
    w->counter += got;
    surf2c_handle_row(w, side);
    return S2C_DONE;
}

static int surf2c_refine_span(s2c_walk *w, double a, double b, int side)
{
    if (check_abort())
        return S2C_ESC;
    if (std::fabs(a - b) < std::max(tol_zero, w->min_width) || w->capped)
        return S2C_DONE;
    double m = 0.5 * (a + b);
    if (surf2c_cross_angle(w, m, side) <= w->alpha)
        return S2C_DONE;
    int r = surf2c_refine_at(w, m, side);
    if (r == S2C_DONE)
        r = surf2c_refine_span(w, a, m, side);
    if (r == S2C_DONE)
        r = surf2c_refine_span(w, m, b, side);
    return r;
}

/* One side's walk: every start knot, steps of S2C_STEP of the range. */
static int s2c_walk_side(s2c_walk *w, int side)
{
    const nurbs_curve  &X = w->B[side];
    std::vector<double> kn;
    for (uint32_t i = X.order - 1; i <= X.n; i++)
        if (kn.empty() || X.knots[i] > kn.back())
            kn.push_back(X.knots[i]);
    double step = S2C_STEP * (X.t1 - X.t0);
    w->counter  = 0;
    w->capped   = 0;
    for (size_t j = 0; j + 1 < kn.size(); j++) {
        double cur = std::max(kn[j], X.t0), end = std::min(kn[j + 1], X.t1);
        while (cur < end) {
            double next = std::min(cur + step, end);
            int    r    = surf2c_refine_at(w, next, side);
            if (r == S2C_DONE)
                r = surf2c_refine_span(w, cur, next, side);
            if (r != S2C_DONE)
                return r;
            if (w->capped)
                return S2C_CAPPED;
            cur = next;
        }
    }
    return S2C_DONE;
}

int surf2c_refine(nurbs_curve_pair *pairs, const nurbs_curve_pair *edge_pairs,
                  const surf2c_params *p)
{
    s2c_walk w{};
    for (int s = 0; s < 2; s++) {
        nurbs_curve two[2];
        nurbs_curve_pair_split_new(&pairs[s], two);
        w.A[s]  = two[0];
        w.A1[s] = two[1];
        nurbs_curve_pair_split_new(&edge_pairs[s], two);
        w.B[s]  = two[0];
        w.B1[s] = two[1];
    }
    w.alpha = std::max(p->angle * rad_per_deg, std::asin(tol_world));
    const nurbs_curve &X = w.B[0];
    w.min_width = nurbs_knot_tol(X.knots[X.order - 1], X.knots[X.n], surf_param_tol);
    int rc = S2C_DONE, capped = 0;
    /* the walk reads control points by index across all eight curves */
    for (int s = 0; s < 2; s++)
        if (w.A[s].n != w.B[s].n || w.A1[s].n != w.B[s].n || w.B1[s].n != w.B[s].n ||
            w.A[s].n != w.A[1 - s].n)
            rc = S2C_FAILED;
    for (int s = 0; s < 2 && rc != S2C_ESC && rc != S2C_FAILED; s++) {
        int r = s2c_walk_side(&w, s);
        if (r == S2C_CAPPED)
            capped = 1;
        else
            rc = r;
    }
    if (rc == S2C_DONE) {
        nurbs_curve_pair_join(&pairs[0], &w.A[0], &w.A1[0]);
        nurbs_curve_pair_join(&pairs[1], &w.A[1], &w.A1[1]);
        if (capped) {
            msg_error(0, S2C_REFINE_BOUND, SURF2C_REFINE_MAX_KNOTS);
            rc = S2C_CAPPED;
        }
    }
    for (int s = 0; s < 2; s++) {
        nurbs_curve_free(&w.A[s]);
        nurbs_curve_free(&w.A1[s]);
        nurbs_curve_free(&w.B[s]);
        nurbs_curve_free(&w.B1[s]);
    }
    return rc;
}
