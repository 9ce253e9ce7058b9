/*
** n_interp.cpp -- global cubic interpolation through rows and grids.
**
** 1. Parameters are centripetal and not normalised; the interior knots are
**    the data parameters themselves, so the basis is evaluated at the knots
**    and each inner row of the system has the three values of a cubic
**    B-spline at a knot (they sum to one).
** 2. Rows 0 and n of the system are identity rows: the handles pass through
**    the solve unchanged, whether given or computed beforehand.
** 3. A surface solves every row and column with the system of the averaged
**    parameters; only the computed end handles follow each line's own
**    spacing. The net is written v fastest (i*n + j).
** 4. Coincident neighbours give a zero step and a singular system: a curve
**    drops them, a grid is refused before anything is written.
*/
#include "curves/n_interp.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

/* Data point k of a slot row of n + 1 data points. */
static const vec3 *interp_data(const vec3 *row, int n, int k)
{
    if (k == 0)
        return &row[0];
    if (k == n)
        return &row[n + 2];
    return &row[k + 1];
}

void interp_params_centripetal(const vec3 *row, int n, double *t)
{
    t[0] = 0.0;
    for (int k = 1; k <= n; k++)
        t[k] = t[k - 1] + std::sqrt(v3_dist(interp_data(row, n, k - 1), interp_data(row, n, k)));
}

void knot_from_params(const double *t, double *knots, int p, int N)
{
    for (int i = 0; i <= p; i++) {
        knots[i] = t[0];
        knots[N + i] = t[N - 3];
    }
    if (N > 4 && N - p - 1 >= 1)
        for (int k = 1; k <= N - p - 1; k++)
            knots[p + k] = t[k];
}

void interp_param_average(const double *rows, int r, int c, double *out)
{
    for (int j = 0; j <= c; j++) {
        double s = 0.0;
        for (int i = 0; i <= r; i++)
            s += rows[(size_t)i * (c + 1) + j];
        out[j] = s / (r + 1);
    }
}

int interp_tridiag_build(const double *t, int n, double *A, double *B, double *C)
{
    auto h = [&](int i) { return (i < 0 || i > n - 1) ? 0.0 : t[i + 1] - t[i]; };
    A[0] = 0.0, B[0] = 1.0, C[0] = 0.0;
    A[n] = 0.0, B[n] = 1.0, C[n] = 0.0;
    for (int i = 1; i <= n - 1; i++) {
        double hm2 = h(i - 2), hm1 = h(i - 1), h0 = h(i), hp1 = h(i + 1);
        double s1 = hm1 + h0;
        A[i] = h0 * h0 / ((hm2 + hm1 + h0) * s1);
        B[i] = (h0 * (hm2 + hm1) / (hm2 + hm1 + h0) + hm1 * (h0 + hp1) / (hm1 + h0 + hp1)) / s1;
        C[i] = hm1 * hm1 / ((hm1 + h0 + hp1) * s1);
    }
    return (n == 1 || n == 2) ? -1 : 0;
}

void interp_tridiag_factor(const double *A, const double *B, const double *C, int n, double *U,
                           double *L)
{
    U[0] = B[0];
    L[0] = 0.0;
    for (int i = 1; i <= n; i++) {
        L[i] = A[i] / U[i - 1];
        U[i] = B[i] - L[i] * C[i - 1];
    }
}

/* The solve with the forward sweep's points in y (n + 1 of them). */
static void interp_solve_y(const double *U, const double *L, const double *C, int n,
                           const vec3 *in, vec3 *out, vec3 *y)
{
    out[0] = in[0];
    out[1] = in[1];
    out[n + 2] = in[n + 2];
    y[0] = in[1];
    for (int i = 1; i <= n; i++) {
        y[i].x = in[i + 1].x - L[i] * y[i - 1].x;
        y[i].y = in[i + 1].y - L[i] * y[i - 1].y;
        y[i].z = in[i + 1].z - L[i] * y[i - 1].z;
    }
    out[n + 1].x = y[n].x / U[n];
    out[n + 1].y = y[n].y / U[n];
    out[n + 1].z = y[n].z / U[n];
    for (int i = n - 1; i >= 1; i--) {
        out[i + 1].x = (y[i].x - C[i] * out[i + 2].x) / U[i];
        out[i + 1].y = (y[i].y - C[i] * out[i + 2].y) / U[i];
        out[i + 1].z = (y[i].z - C[i] * out[i + 2].z) / U[i];
    }
}

void interp_tridiag_solve3(const double *U, const double *L, const double *C, int n,
                           const vec3 *in_row, vec3 *out_row)
{
    std::vector<vec3> y((size_t)n + 1);
    interp_solve_y(U, L, C, n, in_row, out_row, y.data());
}

/* The handle of the parabola through d0, d1, d2 at its d0 end: a is the
** share of the parameter interval beyond d1. */
static void interp_parabola_handle(vec3 *out, const vec3 *d0, const vec3 *d1, const vec3 *d2,
                                   double a)
{
    double b = 1.0 - a;
    double k = 2.0 * a * b;
    vec3   x{(d1->x - a * a * d0->x - b * b * d2->x) / k, (d1->y - a * a * d0->y - b * b * d2->y) / k,
           (d1->z - a * a * d0->z - b * b * d2->z) / k};
    out->x = (2.0 / 3.0) * (x.x * b + d0->x * a) + d0->x / 3.0;
    out->y = (2.0 / 3.0) * (x.y * b + d0->y * a) + d0->y / 3.0;
    out->z = (2.0 / 3.0) * (x.z * b + d0->z * a) + d0->z / 3.0;
}

void interp_end_conditions3(vec3 *row, const double *t, int n, int code)
{
    if (n == 1) {
        const vec3 d0 = row[0], d1 = row[3];
        v3_lincomb(&row[1], &d0, 2.0 / 3.0, &d1, 1.0 / 3.0);
        v3_lincomb(&row[2], &d1, 2.0 / 3.0, &d0, 1.0 / 3.0);
        return;
    }
    if (code == 1 || code == 3) {
        double a = (t[2] - t[1]) / (t[2] - t[0]);
        interp_parabola_handle(&row[1], interp_data(row, n, 0), interp_data(row, n, 1),
                               interp_data(row, n, 2), a);
    }
    if (code == 2 || code == 3) {
        /* the start formula read from the far end: the share a' lies at Dn */
        double a = (t[n] - t[n - 1]) / (t[n] - t[n - 2]);
        interp_parabola_handle(&row[n + 1], interp_data(row, n, n), interp_data(row, n, n - 1),
                               interp_data(row, n, n - 2), 1.0 - a);
    }
}

/* Shared by curves and grids: one row solved with a factorised system. */
struct interp_sys {
    std::vector<double> A, B, C, U, L;
    std::vector<vec3>   y;
};

static void interp_sys_make(interp_sys *s, const double *t, int n)
{
    size_t k = (size_t)n + 1;
    s->A.resize(k), s->B.resize(k), s->C.resize(k), s->U.resize(k), s->L.resize(k), s->y.resize(k);
    (void)interp_tridiag_build(t, n, s->A.data(), s->B.data(), s->C.data());
    interp_tridiag_factor(s->A.data(), s->B.data(), s->C.data(), n, s->U.data(), s->L.data());
}

void interp_curve_slots(const vec3 *row, int N, int code, nurbs_curve *curve)
{
    int                 n = N - 3;
    std::vector<double> t((size_t)n + 1);
    std::vector<vec3>   in(row, row + N), out((size_t)N);
    interp_params_centripetal(row, n, t.data());
    interp_sys s;
    interp_sys_make(&s, t.data(), n);
    if (code != 0)
        interp_end_conditions3(in.data(), t.data(), n, code);
    interp_solve_y(s.U.data(), s.L.data(), s.C.data(), n, in.data(), out.data(), s.y.data());
    knot_from_params(t.data(), curve->knots, 3, N);
    curve->order = 4;
    curve->n = (uint32_t)N;
    curve->t0 = curve->knots[3];
    curve->t1 = curve->knots[N];
    curve->flags = 0;
    curve->attr_w[0] = curve->attr_w[1] = curve->attr_w[2] = 0;
    curve->attr_d[0] = curve->attr_d[1] = 0;
    curve->state = 0;
    for (int k = 0; k < N; k++)
        curve->cps[k] = {out[k].x, out[k].y, out[k].z, 1.0};
}

static int interp_code(const void *start, const void *end)
{
    if (start && end)
        return 0;
    if (end)
        return 1;
    if (start)
        return 2;
    return 3;
}

int interp_curve_points(const vec3 *pts, int n, const vec3 *start_handle, const vec3 *end_handle,
                        nurbs_curve *curve)
{
    try {
        /* F17: a zero step makes the system singular; repeated points add
        ** nothing to the shape, so they are dropped */
        std::vector<vec3> kept;
        kept.reserve(n > 0 ? (size_t)n : 0);
        for (int i = 0; i < n; i++)
            if (kept.empty() || v3_dist(&kept.back(), &pts[i]) >= INTERP_POINT_TOL)
                kept.push_back(pts[i]);
        if (kept.size() < 2)
            return -1;
        int               k = (int)kept.size();
        vec3              zero{0, 0, 0};
        std::vector<vec3> row((size_t)k + 2);
        row[0] = kept[0];
        row[1] = start_handle ? *start_handle : zero;
        for (int i = 1; i <= k - 2; i++)
            row[i + 1] = kept[i];
        row[k] = end_handle ? *end_handle : zero;
        row[k + 1] = kept[k - 1];
        if (nurbs_curve_alloc_chk(curve, (uint32_t)k + 2, 4) != 0)
            return -1;
        interp_curve_slots(row.data(), k + 2, interp_code(start_handle, end_handle), curve);
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

/* Padded index of data index k among count data points (count + 2 slots). */
static int interp_padded(int k, int count)
{
    if (k == 0)
        return 0;
    if (k == count - 1)
        return count + 1;
    return k + 1;
}

/* Data index whose end-handle parameters serve padded line j of N lines. */
static int interp_data_of(int j, int N)
{
    if (j <= 1)
        return 0;
    if (j >= N - 2)
        return N - 3;
    return j - 1;
}

void interp_grid_set_handles(vec3 *grid, int m, int n, const vec3 *h_top, const vec3 *h_bottom,
                             const vec3 *h_left, const vec3 *h_right)
{
    for (int k = 0; k < n - 2; k++) {
        int j = interp_padded(k, n - 2);
        if (h_top)
            grid[(size_t)1 * n + j] = h_top[k];
        if (h_bottom)
            grid[(size_t)(m - 2) * n + j] = h_bottom[k];
    }
    for (int r = 0; r < m - 2; r++) {
        int i = interp_padded(r, m - 2);
        if (h_left)
            grid[(size_t)i * n + 1] = h_left[r];
        if (h_right)
            grid[(size_t)i * n + n - 2] = h_right[r];
    }
}

/* Centripetal parameters of a slot row; -1 when two neighbouring data
** points lie closer than the point tolerance. */
static int interp_params_checked(const vec3 *row, int n, double *t)
{
    t[0] = 0.0;
    for (int k = 1; k <= n; k++) {
        double d = v3_dist(interp_data(row, n, k - 1), interp_data(row, n, k));
        if (d < INTERP_POINT_TOL)
            return -1;
        t[k] = t[k - 1] + std::sqrt(d);
    }
    return 0;
}

int interp_surface_solve(const vec3 *grid, int m, int n, nurbs_surf *surf, const double *knots_u,
                         const double *knots_v, vec3 *work, const double *row_t,
                         const double *col_t, const double *avg_row, const double *avg_col,
                         int c_row, int c_col)
{
    int nr = n - 3, nc = m - 3;     /* steps along a row and along a column */
    /* pass 1: rows, one system for all */
    interp_sys        s;
    std::vector<vec3> in((size_t)std::max(m, n)), out((size_t)std::max(m, n));
    std::vector<double> own((size_t)std::max(m, n));
    interp_sys_make(&s, avg_row, nr);
    for (int i = 0; i < m; i++) {
        const vec3 *src = grid + (size_t)i * n;
        std::copy(src, src + n, in.begin());
        if (i == 1 || i == m - 2) {
            /* a handle row serves only when the columns keep that handle */
            int kept = (i == 1) ? (c_col == 0 || c_col == 2) : (c_col == 0 || c_col == 1);
            if (!kept)
                continue;
            interp_params_centripetal(in.data(), nr, own.data());
            interp_end_conditions3(in.data(), own.data(), nr, 3);
        } else if (c_row != 0) {
            int r = (i == 0) ? 0 : (i == m - 1 ? m - 3 : i - 1);
            interp_end_conditions3(in.data(), row_t + (size_t)r * (nr + 1), nr, c_row);
        }
        interp_solve_y(s.U.data(), s.L.data(), s.C.data(), nr, in.data(), work + (size_t)i * n,
                       s.y.data());
    }
    /* pass 2: columns of the work grid */
    interp_sys_make(&s, avg_col, nc);
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < m; i++)
            in[i] = work[(size_t)i * n + j];
        if (c_col != 0)
            interp_end_conditions3(in.data(), col_t + (size_t)interp_data_of(j, n) * (nc + 1), nc,
                                   c_col);
        interp_solve_y(s.U.data(), s.L.data(), s.C.data(), nc, in.data(), out.data(), s.y.data());
        for (int i = 0; i < m; i++)
            surf->net[(size_t)i * n + j] = {out[i].x, out[i].y, out[i].z, 1.0};
    }
    surf->order_u = surf->order_v = 4;
    surf->n_u = (uint32_t)m;
    surf->n_v = (uint32_t)n;
    std::copy(knots_u, knots_u + m + 4, surf->knots_u);
    std::copy(knots_v, knots_v + n + 4, surf->knots_v);
    surf->u_range[0] = knots_u[3], surf->u_range[1] = knots_u[m];
    surf->v_range[0] = knots_v[3], surf->v_range[1] = knots_v[n];
    surf->flags = 0;
    surf->attr_w[0] = surf->attr_w[1] = surf->attr_w[2] = 0;
    surf->u_lines = surf->v_lines = 0;
    surf->attr_d[0] = surf->attr_d[1] = 0;
    surf->state = 0;
    return 0;
}

int interp_surface_grid(vec3 *grid, int m, int n, nurbs_surf *surf, const vec3 *h_top,
                        const vec3 *h_bottom, const vec3 *h_left, const vec3 *h_right)
{
    if (m < 4 || n < 4)
        return -1;
    try {
        interp_grid_set_handles(grid, m, n, h_top, h_bottom, h_left, h_right);
        int c_row = interp_code(h_left, h_right);
        int c_col = interp_code(h_top, h_bottom);
        int nr = n - 3, nc = m - 3;
        std::vector<double> row_t((size_t)(m - 2) * (nr + 1)), col_t((size_t)(n - 2) * (nc + 1));
        std::vector<double> own((size_t)nr + 1);
        std::vector<vec3>   col((size_t)m);
        /* F17: every data row and column, and the handle rows the fit will
        ** use, checked before anything is solved */
        for (int r = 0; r < m - 2; r++) {
            const vec3 *row = grid + (size_t)interp_padded(r, m - 2) * n;
            if (interp_params_checked(row, nr, &row_t[(size_t)r * (nr + 1)]) != 0)
                return -1;
        }
        if ((c_col == 0 || c_col == 2) && interp_params_checked(grid + n, nr, own.data()) != 0)
            return -1;
        if ((c_col == 0 || c_col == 1) &&
            interp_params_checked(grid + (size_t)(m - 2) * n, nr, own.data()) != 0)
            return -1;
        for (int q = 0; q < n - 2; q++) {
            int j = interp_padded(q, n - 2);
            for (int i = 0; i < m; i++)
                col[i] = grid[(size_t)i * n + j];
            if (interp_params_checked(col.data(), nc, &col_t[(size_t)q * (nc + 1)]) != 0)
                return -1;
        }
        std::vector<double> avg_col((size_t)nc + 1), avg_row((size_t)nr + 1);
        interp_param_average(col_t.data(), n - 3, nc, avg_col.data());
        interp_param_average(row_t.data(), m - 3, nr, avg_row.data());
        std::vector<double> ku((size_t)m + 4), kv((size_t)n + 4);
        knot_from_params(avg_col.data(), ku.data(), 3, m);
        knot_from_params(avg_row.data(), kv.data(), 3, n);
        std::unique_ptr<vec3[]> work(new vec3[(size_t)m * n]);
        return interp_surface_solve(grid, m, n, surf, ku.data(), kv.data(), work.get(),
                                    row_t.data(), col_t.data(), avg_row.data(), avg_col.data(),
                                    c_row, c_col);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}
