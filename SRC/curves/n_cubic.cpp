/*
** n_cubic.cpp -- cubic interpolation on four-double rows.
**
** 1. The system is the one of n_interp.cpp (identity first and last rows),
**    so the end slots pass through the solve as the end condition left them.
** 2. Each end span of a computed end condition is the parabola through the
**    three end data points raised to degree 3; one interval gives the chord
**    with its control points at the thirds.
** 3. A zero step between data points makes the system singular (F17): such
**    rows and non-increasing parameters are refused before anything is
**    written.
*/
#include "curves/n_cubic.h"

#include <cmath>
#include <new>
#include <vector>

#include "curves/n_interp.h"

/* Slot of data point k of a row of m intervals. */
static int interp_slot(int m, int k)
{
    if (k == 0)
        return 0;
    if (k == m)
        return m + 2;
    return k + 1;
}

int interp_params(const nurbs_cp *row, int m, double *u, int mode)
{
    u[0] = 0.0;
    for (int k = 1; k <= m; k++) {
        double d = nurbs_pt_dist(&row[interp_slot(m, k - 1)], &row[interp_slot(m, k)]);
        if (d < INTERP_POINT_TOL)
            return -1;
        u[k] = u[k - 1] + (mode == 1 ? d : std::sqrt(d));
    }
    return 0;
}

int interp_chord_params(const nurbs_cp *row, int m, double *u)
{
    return interp_params(row, m, u, 1);
}

static void interp_cp_comb(nurbs_cp *r, double a, const nurbs_cp *p, double b, const nurbs_cp *q)
{
    r->x = a * p->x + b * q->x;
    r->y = a * p->y + b * q->y;
    r->z = a * p->z + b * q->z;
    r->w = a * p->w + b * q->w;
}

/* The end control point of the parabola through e (the end), n (next) and
** f (far), raised to degree 3; t is the share of the parameter interval
** between e and n, measured from the far side as the formulas take it. */
static void interp_end_slot(nurbs_cp *out, const nurbs_cp *e, const nurbs_cp *n,
                            const nurbs_cp *f, double t)
{
    double   k = 2.0 * t * (1.0 - t);
    nurbs_cp M{(n->x - f->x * (1 - t) * (1 - t) - e->x * t * t) / k,
               (n->y - f->y * (1 - t) * (1 - t) - e->y * t * t) / k,
               (n->z - f->z * (1 - t) * (1 - t) - e->z * t * t) / k,
               (n->w - f->w * (1 - t) * (1 - t) - e->w * t * t) / k};
    nurbs_cp h;
    interp_cp_comb(&h, 1.0 - t, &M, t, e);
    interp_cp_comb(out, 1.0 / 3.0, e, 2.0 / 3.0, &h);
}

void interp_end_conditions(nurbs_cp *row, const double *u, int m, int code)
{
    bool start = code == 1 || code == 3, end = code == 2 || code == 3;
    if (m == 1) {
        if (start)
            interp_cp_comb(&row[1], 2.0 / 3.0, &row[0], 1.0 / 3.0, &row[3]);
        if (end)
            interp_cp_comb(&row[2], 2.0 / 3.0, &row[3], 1.0 / 3.0, &row[0]);
        return;
    }
    if (start)
        interp_end_slot(&row[1], &row[0], &row[2], &row[interp_slot(m, 2)],
                        (u[2] - u[1]) / (u[2] - u[0]));
    if (end)
        interp_end_slot(&row[m + 1], &row[m + 2], &row[m], &row[interp_slot(m, m - 2)],
                        1.0 - (u[m] - u[m - 1]) / (u[m] - u[m - 2]));
}

void interp_tridiag_solve4(const double *U, const double *L, const double *C, int m,
                           const nurbs_cp *rhs, nurbs_cp *out)
{
    std::vector<nurbs_cp> W((size_t)m + 1);
    out[0] = rhs[0];
    out[1] = rhs[1];
    W[0] = rhs[1];
    for (int i = 1; i <= m; i++)
        interp_cp_comb(&W[i], 1.0, &rhs[i + 1], -L[i], &W[i - 1]);
    interp_cp_comb(&out[m + 1], 1.0 / U[m], &W[m], 0.0, &W[m]);
    for (int i = m - 1; i >= 1; i--) {
        nurbs_cp d;
        interp_cp_comb(&d, 1.0, &W[i], -C[i], &out[i + 2]);
        interp_cp_comb(&out[i + 1], 1.0 / U[i], &d, 0.0, &d);
    }
    out[m + 2] = rhs[m + 2];
}

static int interp_cubic_fill(nurbs_cp *points, int n, int code, const double *u,
                             nurbs_curve *curve)
{
    int                   m = n - 3;
    size_t                k = (size_t)m + 1;
    std::vector<double>   A(k), B(k), C(k), U(k), L(k);
    (void)interp_tridiag_build(u, m, A.data(), B.data(), C.data());
    interp_tridiag_factor(A.data(), B.data(), C.data(), m, U.data(), L.data());
    if (code != 0)
        interp_end_conditions(points, u, m, code);
    /* straight into the curve: the solve reads every slot before it writes
    ** over it, so the curve may hold the slots too */
    interp_tridiag_solve4(U.data(), L.data(), C.data(), m, points, curve->cps);
    knot_from_params(u, curve->knots, 3, n);
    curve->n = (uint32_t)n;
    curve->order = 4;
    curve->t0 = curve->knots[3];
    curve->t1 = curve->knots[n];
    curve->flags = NURBS_RATIONAL;   /* the solved fourth coordinates are the weights */
    curve->attr_w[0] = curve->attr_w[1] = curve->attr_w[2] = 0;
    curve->attr_d[0] = curve->attr_d[1] = 0;
    curve->state = 0;
    return 0;
}

int nurbs_interp_cubic(nurbs_cp *points, int n, int code, nurbs_curve *curve)
{
    if (n < 4)
        return -1;
    try {
        std::vector<double> u((size_t)n - 2);
        if (interp_chord_params(points, n - 3, u.data()) != 0)
            return -1;
        return interp_cubic_fill(points, n, code, u.data(), curve);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int nurbs_interp_cubic_params(nurbs_cp *points, int n, int code, const double *params,
                              nurbs_curve *curve)
{
    if (n < 4)
        return -1;
    for (int k = 1; k <= n - 3; k++)
        if (!(params[k] - params[k - 1] > 0.0) ||
            nurbs_pt_dist(&points[interp_slot(n - 3, k - 1)], &points[interp_slot(n - 3, k)]) <
                INTERP_POINT_TOL)
            return -1;
    try {
        return interp_cubic_fill(points, n, code, params, curve);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}
