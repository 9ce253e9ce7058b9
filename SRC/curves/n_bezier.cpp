/*
** n_bezier.cpp -- collocation of Bezier segments and patches at uniform
** parameters through the inverse of the Bernstein matrix; a patch is
** Mu . G . Mv^T per coordinate, w included.
*/
#include "curves/n_bezier.h"

#include <vector>

#include "framework/mem.h"
#include "kernel/mxn.h"

// Finds Bezier control points whose segments or patches pass through given points at evenly spaced
// parameters. The inverse basis matrix of an order is built once and applied to each segment, one
// coordinate at a time; a patch takes it from the u side and, transposed, from the v side. The
// curve and surface builders size the result, lay its knots from the segment boundaries and then
// solve. Neighbours share their border points, so m boundaries of degree d need (m - 1) * d + 1
// points per direction.
void knot_vector_bezier(const double *bounds, int m, double *knots, int degree, int n)
{
    int x = 0;
    for (int i = 0; i <= degree; i++)
        knots[x++] = bounds[0];
    // Inner boundaries are repeated degree times. Degree 3 with bounds 0, 1, 2 has n = 7 and gives
    // 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2; x reaches n just where the closing run starts.
    if (!(degree + 1 >= n || m == 1 || m == 2))
        for (int b = 1; b <= m - 2; b++)
            for (int r = 0; r < degree; r++)
                knots[x++] = bounds[b];
    for (int i = 0; i <= degree; i++)
        knots[n + i] = bounds[m - 1];
}

int basis_matrix(double *matrix, const double *params, const double *knots, int k, int n)
{
    double N[NURBS_MAX_ORDER];
    for (int i = 0; i < n; i++) {
        int span = nurbs_find_span(n - 1, k - 1, params[i], knots);
        nurbs_basis_funs(span, params[i], k - 1, knots, N);
        for (int j = 0; j < n; j++)
            matrix[i * n + j] = 0.0;
        // The k values belong to the functions span - (k - 1) to span: k = 3 and span = 4 fill
        // columns 2 to 4, and the rest of the row stays zero.
        for (int j = 0; j < k; j++)
            matrix[i * n + span - (k - 1) + j] = N[j];
    }
    return 0;
}

int basis_matrix_inverse(double *matrix, const double *params, const double *knots, int k, int n)
{
    basis_matrix(matrix, params, knots, k, n);
    // Inverts in place, so the basis values themselves are gone afterwards.
    return mx_invert_square(matrix, matrix, n) != 0 ? 1 : 0;
}

int bezier_inv_matrix(double **out, int k)
{
    double params[NURBS_MAX_ORDER], knots[2 * NURBS_MAX_ORDER];
    // k zeros followed by k ones turn the basis into the Bernstein polynomials. k must be at least
    // 2 for the division and at most NURBS_MAX_ORDER for the arrays. For k = 3 the parameters are
    // 0, 0.5, 1 and the middle row of the inverse is -0.5, 2, -0.5.
    for (int i = 0; i < k; i++) {
        params[i] = (double)i / (k - 1);
        knots[i] = 0.0;
        knots[k + i] = 1.0;
    }
    double *M = (double *)emalloc((uint32_t)(sizeof(double) * (size_t)k * k));
    int     r = basis_matrix_inverse(M, params, knots, k, k);
    if (r != 0) {
        // On failure the block is released here and *out is not set; on success the caller has to
        // free it.
        efree(M);
        return r;
    }
    *out = M;
    return 0;
}

int bezier_seg_solve(const nurbs_cp *data, int k, const double *inverse, nurbs_cp *out,
                     int options)
{
    double col[NURBS_MAX_ORDER], res[NURBS_MAX_ORDER];
    int    dims = (options & BEZIER_RATIONAL) ? 4 : 3;
    for (int d = 0; d < dims; d++) {
        // The coordinate is gathered in full before results are written, so out may be data.
        // Indexing from x relies on x, y, z, w lying one after another.
        for (int i = 0; i < k; i++)
            col[i] = (&data[i].x)[d];
        mx_mul_general(inverse, col, res, k, 1, k);
        for (int i = 0; i < k; i++)
            (&out[i].x)[d] = res[i];
    }
    // Without BEZIER_RATIONAL the weights of the input are ignored.
    if (dims == 3)
        for (int i = 0; i < k; i++)
            out[i].w = 1.0;
    return 0;
}

int nurbs_bezier_interp(const nurbs_cp *points, int m, int k, const double *bounds,
                        const double *, nurbs_curve *curve, int options)
{
    nurbs_curve_init(curve);
    int n = (k - 1) * (m - 1) + 1;
    curve->order = (uint32_t)k;
    curve->n = (uint32_t)n;
    nurbs_curve_alloc(curve, (uint32_t)n, (uint32_t)k);
    knot_vector_bezier(bounds, m, curve->knots, k - 1, n);
    double *inv = nullptr;
    if (bezier_inv_matrix(&inv, k) != 0)
        return -1;
    // With k = 4 the segments start at points 0, 3, 6. A shared point is written by both
    // neighbours with the same value, since a Bezier segment begins and ends on its outer control
    // points.
    for (int s = 0; s + 1 < m; s++)
        bezier_seg_solve(points + s * (k - 1), k, inv, curve->cps + s * (k - 1), options);
    efree(inv);
    curve->t0 = curve->knots[k - 1];
    curve->t1 = curve->knots[n];
    // The weights were solved like the coordinates, so the points are marked homogeneous before
    // they are converted to plain ones.
    if (options & BEZIER_RATIONAL) {
        curve->flags |= NURBS_RATIONAL;
        curve->state |= NURBS_HOMOGENEOUS;
        nurbs_dehomogenise(curve);
    }
    return 0;
}

int bezier_inv_matrices(double **inv_u, double **inv_v, int ku, int kv)
{
    if (bezier_inv_matrix(inv_u, ku) != 0)
        return -1;
    if (bezier_inv_matrix(inv_v, kv) != 0) {
        // After -1 the caller owns neither matrix and must not free *inv_u.
        efree(*inv_u);
        return -1;
    }
    // Transposed once here, so that each patch can simply multiply by it from the right.
    mx_transpose_square(*inv_v, *inv_v, kv);
    return 0;
}

int bezier_patch_solve(const nurbs_cp *data, int ku, int kv, const double *inv_u,
                       const double *inv_v_t, nurbs_cp *out)
{
    double G[NURBS_MAX_ORDER * NURBS_MAX_ORDER], T[NURBS_MAX_ORDER * NURBS_MAX_ORDER],
        P[NURBS_MAX_ORDER * NURBS_MAX_ORDER];
    // w is solved along with x, y and z, so points with differing weights have to come in
    // homogeneous form.
    for (int d = 0; d < 4; d++) {
        for (int a = 0; a < ku; a++)
            for (int b = 0; b < kv; b++)
                G[a * kv + b] = (&data[a * kv + b].x)[d];
        mx_mul_general(inv_u, G, T, ku, kv, ku);
        mx_mul_general(T, inv_v_t, P, ku, kv, kv);
        for (int a = 0; a < ku * kv; a++)
            (&out[a].x)[d] = P[a];
    }
    return 0;
}

void nurbs_surf_bezier_patches(nurbs_surf *surf, const nurbs_cp *grid)
{
    int     ku = (int)surf->order_u, kv = (int)surf->order_v;
    int     nu = (int)surf->n_u, nv = (int)surf->n_v;
    double *mu = nullptr, *mvt = nullptr;
    if (bezier_inv_matrices(&mu, &mvt, ku, kv) != 0)
        return;
    std::vector<nurbs_cp> G((size_t)ku * kv), P((size_t)ku * kv);
    // Steps of one degree make neighbouring patches share a border: ku = 4 and nu = 7 give pu = 0
    // and 3. The grid must not be surf->net, because a later patch reads border points again after
    // control points were written there.
    for (int pv = 0; pv < nv - 1; pv += kv - 1)
        for (int pu = 0; pu < nu - 1; pu += ku - 1) {
            for (int a = 0; a < ku; a++)
                for (int b = 0; b < kv; b++)
                    G[(size_t)a * kv + b] = grid[(size_t)(pv + b) * nu + pu + a];
            // The patch buffers run along v fastest while grid and net run along u fastest, hence
            // the swapped indices in the copies around this call.
            bezier_patch_solve(G.data(), ku, kv, mu, mvt, P.data());
            for (int a = 0; a < ku; a++)
                for (int b = 0; b < kv; b++)
                    surf->net[(size_t)(pv + b) * nu + pu + a] = P[(size_t)a * kv + b];
        }
    efree(mu);
    efree(mvt);
}

/* Boundaries of a direction that has none: the mean over the lines of the
** chord length of each segment, accumulated (dir 0 along u). */
static void bezier_bounds_from_grid(const nurbs_cp *grid, int nu, int nv, int dir, int deg,
                                    int m, double *out)
{
    int lines = dir == 0 ? nv : nu;
    out[0] = 0.0;
    for (int s = 0; s + 1 < m; s++) {
        double len = 0.0;
        for (int l = 0; l < lines; l++)
            for (int a = s * deg; a < (s + 1) * deg; a++) {
                // The next point along u is one entry on, along v a whole row of nu entries.
                size_t p = dir == 0 ? (size_t)l * nu + a : (size_t)a * nu + l;
                size_t q = dir == 0 ? p + 1 : p + (size_t)nu;
                len += nurbs_pt_dist(&grid[p], &grid[q]);
            }
        len /= lines;
        /* a degenerate segment still gets a span, so knots ascend */
        out[s + 1] = out[s] + (len > 1e-8 ? len : 1.0);
    }
}

int nurbs_surf_bezier_interp(const nurbs_cp *grid, int m_u, int m_v, int du, int dv,
                             const double *bounds_u, const double *bounds_v, nurbs_surf *surf)
{
    nurbs_surf_init(surf);
    int nu = (m_u - 1) * du + 1, nv = (m_v - 1) * dv + 1;
    surf->n_u = (uint32_t)nu, surf->n_v = (uint32_t)nv;
    // Sizes and orders must be in place before nurbs_surf_bezier_patches, which takes them from
    // the surface.
    surf->order_u = (uint32_t)du + 1, surf->order_v = (uint32_t)dv + 1;
    nurbs_surf_alloc(surf, (uint32_t)nu, (uint32_t)nv, (uint32_t)du + 1, (uint32_t)dv + 1);
    std::vector<double> bu, bv;
    // Missing boundaries are measured from the grid; the vectors live until the knots have been
    // written from them.
    if (!bounds_u) {
        bu.resize((size_t)m_u);
        bezier_bounds_from_grid(grid, nu, nv, 0, du, m_u, bu.data());
        bounds_u = bu.data();
    }
    if (!bounds_v) {
        bv.resize((size_t)m_v);
        bezier_bounds_from_grid(grid, nu, nv, 1, dv, m_v, bv.data());
        bounds_v = bv.data();
    }
    knot_vector_bezier(bounds_v, m_v, surf->knots_v, dv, nv);
    knot_vector_bezier(bounds_u, m_u, surf->knots_u, du, nu);
    nurbs_surf_bezier_patches(surf, grid);
    // The range runs from the last knot of the opening run to the first of the closing one, which
    // are the first and last boundary.
    surf->u_range[0] = surf->knots_u[du], surf->u_range[1] = surf->knots_u[nu];
    surf->v_range[0] = surf->knots_v[dv], surf->v_range[1] = surf->knots_v[nv];
    return 0;
}
