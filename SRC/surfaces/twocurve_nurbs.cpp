/*
** twocurve_nurbs.cpp -- column fits with handle slots, end trims of a pair
** and a curve, a curve copied into a pair.
**
** 1. The columns share one tridiagonal system, that of the mean parameters;
**    only the estimate of a missing handle reads a column's own parameters.
**    With two data points (m = 4) the system is the identity: every column
**    comes out as it went in.
** 2. The parameters keep length units: the v range of a fitted surface is
**    the mean length across it, as the two-curve surfaces and the loft use.
** 3. A column whose data points repeat (a boundary that touches the other)
**    has no parameters of its own; it is solved on the mean ones, which is
**    what the system does anyway, so it fails only when every column
**    repeats.
*/
#include "surfaces/twocurve_nurbs.h"

#include <cstring>
#include <new>
#include <vector>

#include "curves/n_cubic.h"
#include "curves/n_interp.h"
#include "curves/n_join.h"
#include "curves/n_pair.h"
#include "framework/mem.h"

void rows_put_tangents(nurbs_cp *points, uint32_t n, uint32_t m, const nurbs_cp *start_row,
                       const nurbs_cp *end_row)
{
    for (uint32_t i = 0; i < n; i++) {
        if (start_row)
            points[(size_t)i * m + 1] = start_row[i];
        if (end_row)
            points[(size_t)i * m + m - 2] = end_row[i];
    }
}

/* Data slot k of a column of m slots. */
static size_t rows_data_slot(uint32_t m, uint32_t k)
{
    if (k == 0)
        return 0;
    if (k == m - 3)
        return m - 1;
    return k + 1;
}

/* Cumulative chord lengths of the column's m - 2 data slots; zero steps
** are kept (the caller decides what a repeating column means). */
static void rows_chord_params(const nurbs_cp *col, uint32_t m, double *u)
{
    u[0] = 0.0;
    for (uint32_t k = 1; k + 2 < m; k++)
        u[k] = u[k - 1] + nurbs_pt_dist(&col[rows_data_slot(m, k - 1)], &col[rows_data_slot(m, k)]);
}

static int rows_increasing(const double *u, uint32_t count)
{
    for (uint32_t k = 1; k < count; k++)
        if (!(u[k] > u[k - 1]))
            return 0;
    return 1;
}

int surf_rows_solve(const nurbs_cp *points, nurbs_surf *out, uint32_t n, uint32_t m,
                    uint32_t degree_u, const double *u_knots, const double *v_knots,
                    const double *column_params, const double *mean_params, int end_code)
{
    if (m < 4 || n < 1 || !rows_increasing(mean_params, m - 2))
        return -1;
    int    iv = (int)m - 3;   /* intervals of a column */
    size_t k  = (size_t)iv + 1;
    try {
        std::vector<double>   A(k), B(k), C(k), U(k), L(k);
        std::vector<nurbs_cp> col(m), cps(m);
        (void)interp_tridiag_build(mean_params, iv, A.data(), B.data(), C.data());
        interp_tridiag_factor(A.data(), B.data(), C.data(), iv, U.data(), L.data());
        uint32_t order_u = degree_u + 1;
        nurbs_surf_alloc(out, n, m, order_u, 4);
        for (uint32_t i = 0; i < n; i++) {
            memcpy(col.data(), points + (size_t)i * m, m * sizeof(nurbs_cp));
            if (end_code != 0) {
                const double *own = column_params ? column_params + (size_t)i * (m - 2) : nullptr;
                if (!own || !rows_increasing(own, m - 2))
                    own = mean_params;
                interp_end_conditions(col.data(), own, iv, end_code);
            }
            interp_tridiag_solve4(U.data(), L.data(), C.data(), iv, col.data(), cps.data());
            memcpy(out->net + (size_t)i * m, cps.data(), m * sizeof(nurbs_cp));
        }
        out->order_u = order_u;
        out->order_v = 4;
        out->n_u     = n;
        out->n_v     = m;
        memcpy(out->knots_u, u_knots, ((size_t)order_u + n) * sizeof(double));
        memcpy(out->knots_v, v_knots, ((size_t)m + 4) * sizeof(double));
        out->u_range[0] = out->knots_u[order_u - 1];
        out->u_range[1] = out->knots_u[n];
        out->v_range[0] = out->knots_v[3];
        out->v_range[1] = out->knots_v[m];
        out->flags      = 0;
        out->attr_w[0] = out->attr_w[1] = out->attr_w[2] = 0;
        out->u_lines = out->v_lines = 0;
        out->attr_d[0] = out->attr_d[1] = 0;
        out->state                      = 0;
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int surf_rows_fit(nurbs_cp *points, uint32_t n, uint32_t m, uint32_t degree_u, nurbs_surf *out,
                  const double *u_knots, const nurbs_cp *start_row, const nurbs_cp *end_row)
{
    if (m < 4 || n < 1)
        return -1;
    rows_put_tangents(points, n, m, start_row, end_row);
    int code = start_row ? (end_row ? 0 : 2) : (end_row ? 1 : 3);
    try {
        size_t              c = (size_t)m - 2;
        std::vector<double> own((size_t)n * c), mean(c, 0.0), knots((size_t)m + 4);
        for (uint32_t i = 0; i < n; i++)
            rows_chord_params(points + (size_t)i * m, m, own.data() + (size_t)i * c);
        interp_param_average(own.data(), (int)n - 1, (int)c - 1, mean.data());
        knot_from_params(mean.data(), knots.data(), 3, (int)m);
        return surf_rows_solve(points, out, n, m, degree_u, u_knots, knots.data(), own.data(),
                               mean.data(), code);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int nurbs_pair_curve_trim_ends(nurbs_curve_pair *pair, nurbs_curve *c, int start_shared,
                               int end_shared)
{
    if (!start_shared && !end_shared)
        return 0;
    nurbs_curve er[2], C;
    nurbs_curve_pair_split_new(pair, er);
    nurbs_curve &E = er[0], &R = er[1];
    nurbs_curve_init(&C);
    if (c)
        nurbs_curve_copy(&C, c);
    int rc = nurbs_reparam(&E, 0.0, 1.0) | nurbs_reparam(&R, 0.0, 1.0);
    if (rc == 0 && c)
        rc = nurbs_reparam(&C, 0.0, 1.0);
    /* the edge's chord decides the pair's cut; the curve measures its own */
    if (rc == 0)
        rc = nurbs_curves_trim_chord(&E, &R, start_shared, end_shared);
    if (rc == 0 && c)
        rc = nurbs_curves_trim_chord(&C, nullptr, start_shared, end_shared);
    if (rc == 0) {
        nurbs_curve_pair_join(pair, &E, &R);
        if (c) {
            nurbs_curve_free(c);
            *c = C;
            nurbs_curve_init(&C);
        }
    }
    nurbs_curve_free(&E);
    nurbs_curve_free(&R);
    nurbs_curve_free(&C);
    return rc == 0 ? 0 : -1;
}

void nurbs_curve_into_pair(nurbs_curve_pair *pair, const nurbs_curve *c)
{
    /* the pair made of c twice, its second polygon put back */
    nurbs_cp *second = pair->cps2;
    nurbs_curve_pair_set(pair, c, c, 0);
    efree_any(pair->cps2);
    pair->cps2 = second;
}
