/*
** surf_extend.cpp -- the patch that carries a surface on beyond one of its
** edges.
**
** For every span along the edge, the Taylor terms of the surface's patch
** at the span's corner on the edge (along up to its degree, across up to
** the continuity kept) give a polynomial in the span's and the
** extension's own parameters, turned into a Bezier patch by the inverse
** Bernstein matrices. A rational surface is continued in homogeneous form,
** where its patches are polynomials too: so the extension meets the edge
** exactly and keeps the rational surface's derivatives across it.
*/
#include <algorithm>
#include <cmath>
#include <vector>

#include "curves/knot_util.h"
#include "framework/mem.h"
#include "kernel/mxn.h"
#include "surfaces/surf_join.h"

static constexpr double EXT_WEIGHT_ZERO = 1e-8;

/* One span's patch: work holds q + 1 rows of p + 1 points (row j across,
** column i along), homogeneous. */
static void nurbs_surf_extend_span(const nurbs_surf *src, uint32_t edge, int continuity,
                                   double a, double h, double d, const double *A,
                                   const double *B, nurbs_cp *work)
{
    int in_u = edge == 1 || edge == 2;
    int p = (int)(in_u ? src->order_v : src->order_u) - 1;
    int q = (int)(in_u ? src->order_u : src->order_v) - 1;
    int m = std::max(p, q) + 1;
    double u = a, v = a;
    if (edge == 1)
        u = src->u_range[0];
    else if (edge == 2)
        u = src->u_range[1];
    else if (edge == 4)
        v = src->v_range[0];
    else
        v = src->v_range[1];
    std::vector<nurbs_cp> T((size_t)m * m);
    nurbs_surf_derivs4(src, u, v, m - 1, T.data(),
                       (src->flags & NURBS_RATIONAL) && !(src->state & NURBS_HOMOGENEOUS));
    /* D[j][i]: across order j, along order i; outward across */
    auto D = [&](int j, int i) -> nurbs_cp {
        nurbs_cp e = in_u ? T[(size_t)j * m + i] : T[(size_t)i * m + j];
        if ((edge == 1 || edge == 4) && (j & 1))
            e = nurbs_cp{-e.x, -e.y, -e.z, -e.w};
        return e;
    };
    int keep = continuity >= 3 ? q : std::min(q, continuity + 1);
    std::vector<double> P((size_t)(p + 1) * (q + 1)), AP((size_t)(p + 1) * (q + 1));
    for (int c = 0; c < 4; c++) {
        double hi = 1.0;
        for (int i = 0; i <= p; i++) {
            double dj = 1.0;
            for (int j = 0; j <= q; j++) {
                nurbs_cp e = D(j, i);
                double   x = c == 0 ? e.x : c == 1 ? e.y : c == 2 ? e.z : e.w;
                P[(size_t)i * (q + 1) + j] = j <= keep ? x * hi * dj : 0.0;
                dj *= d / (j + 1);   /* d^j / j! */
            }
            hi *= h / (i + 1);       /* h^i / i! */
        }
        /* A P B^T: Bezier values along (rows of A) and across (rows of B) */
        for (int i = 0; i <= p; i++)
            for (int j = 0; j <= q; j++) {
                double s = 0.0;
                for (int k = 0; k <= p; k++)
                    s += A[i * (p + 1) + k] * P[(size_t)k * (q + 1) + j];
                AP[(size_t)i * (q + 1) + j] = s;
            }
        for (int i = 0; i <= p; i++)
            for (int j = 0; j <= q; j++) {
                double s = 0.0;
                for (int k = 0; k <= q; k++)
                    s += AP[(size_t)i * (q + 1) + k] * B[j * (q + 1) + k];
                nurbs_cp &w = work[(size_t)j * (p + 1) + i];
                (c == 0 ? w.x : c == 1 ? w.y : c == 2 ? w.z : w.w) = s;
            }
    }
}

int nurbs_surf_extend_edge(const nurbs_surf *src, nurbs_surf *dst,
                           const surf_extend_opts *options, uint32_t edge, double d)
{
    if ((edge != 1 && edge != 2 && edge != 4 && edge != 8) || !(d > 0.0))
        return -1;
    int in_u = edge == 1 || edge == 2;
    uint32_t ka = in_u ? src->order_v : src->order_u, kc = in_u ? src->order_u : src->order_v;
    uint32_t na = in_u ? src->n_v : src->n_u;
    const double *kn = in_u ? src->knots_v : src->knots_u;
    int p = (int)ka - 1, q = (int)kc - 1;
    if (p < 1 || q < 1)
        return -1;
    double *dist = nullptr;
    int     nd   = 0;
    if (knot_distinct_range(kn, (int)ka, (int)(ka + na), &dist, &nd) != 0 || nd < 2) {
        efree_any(dist);
        return -1;
    }
    double *A = nullptr, *B = nullptr;
    if (bernstein_inverse_matrix(&A, p + 1) != 0 || bernstein_inverse_matrix(&B, q + 1) != 0) {
        efree_any(A);
        efree_any(dist);
        return -1;
    }
    int      s = nd - 1, rational = src->flags & NURBS_RATIONAL;
    nurbs_surf r;
    nurbs_surf_init(&r);
    r.order_u = ka;
    r.order_v = kc;
    r.n_u     = (uint32_t)(s * p + 1);
    r.n_v     = kc;
    nurbs_surf_alloc(&r, r.n_u, r.n_v, r.order_u, r.order_v);
    std::vector<nurbs_cp> work((size_t)(p + 1) * (q + 1));
    int continuity = (int)options->continuity;
    for (int i = 0; i < s; i++) {
        nurbs_surf_extend_span(src, edge, continuity, dist[i], std::fabs(dist[i + 1] - dist[i]), d,
                               A, B, work.data());
        for (int j = 0; j <= q; j++)
            for (int c = 0; c <= p; c++) {
                nurbs_cp &o = r.net[(size_t)j * r.n_u + (size_t)i * p + c];
                nurbs_cp  w = work[(size_t)j * (p + 1) + c];
                if (i > 0 && c == 0)   /* the column two spans share */
                    o = nurbs_cp{0.5 * (o.x + w.x), 0.5 * (o.y + w.y), 0.5 * (o.z + w.z),
                                 0.5 * (o.w + w.w)};
                else
                    o = w;
            }
    }
    int k = 0;
    r.knots_u[k++] = dist[0];
    for (int i = 0; i < s; i++)
        for (int c = 0; c < p; c++)
            r.knots_u[k++] = dist[i];
    for (uint32_t c = 0; c < ka; c++)
        r.knots_u[k++] = dist[s];
    for (uint32_t c = 0; c < kc; c++) {
        r.knots_v[c]      = 0.0;
        r.knots_v[kc + c] = d;
    }
    efree_any(A);
    efree_any(B);
    efree_any(dist);
    r.u_range[0] = in_u ? src->v_range[0] : src->u_range[0];
    r.u_range[1] = in_u ? src->v_range[1] : src->u_range[1];
    r.v_range[0] = 0.0;
    r.v_range[1] = d;
    r.flags      = rational ? NURBS_RATIONAL : 0;
    /* back to plain points; weights the continuation drives to nothing
    ** leave no surface */
    for (size_t i = 0; i < (size_t)r.n_u * r.n_v; i++) {
        nurbs_cp &o = r.net[i];
        if (!rational) {
            o.w = 1.0;
            continue;
        }
        if (!(o.w > EXT_WEIGHT_ZERO)) {
            nurbs_surf_free(&r);
            return -1;
        }
        o.x /= o.w;
        o.y /= o.w;
        o.z /= o.w;
    }
    *dst = r;
    return 0;
}
