/*
** ruled.cpp -- the net of the ruled surface between two compatible curves:
** the curves are its two rows, order 2 across.
*/
#include "surfaces/ruled.h"

#include <cstring>

#include "curves/knot_util.h"
#include "display/math_consts.h"

/* The plain point of a control point in either form. */
static nurbs_cp ruled_plain(const nurbs_curve *c, uint32_t i)
{
    nurbs_cp q = c->cps[i];
    if ((c->state & NURBS_HOMOGENEOUS) && q.w != 0.0) {
        q.x /= q.w;
        q.y /= q.w;
        q.z /= q.w;
    }
    return q;
}

int ruled_net(const nurbs_curve *curves, nurbs_surf *out)
{
    const nurbs_curve *c1 = &curves[0], *c2 = &curves[1];
    uint32_t           n = c1->n, k = c1->order;
    /* one knot vector for both rows, or the second row would be read past
    ** its points or on the wrong knots */
    if (c2->n != n || c2->order != k || n < 2 || k < 1 ||
        memcmp(c1->knots, c2->knots, ((size_t)k + n) * sizeof(double)) != 0)
        return -1;
    double d = 0.0;
    for (uint32_t i = 0; i < n; i++) {
        nurbs_cp a = ruled_plain(c1, i), b = ruled_plain(c2, i);
        d += nurbs_pt_dist(&a, &b);
    }
    d /= n;
    if (!(d > tol_zero))
        return -1;   /* one curve twice: no surface between */
    nurbs_surf_init(out);
    nurbs_surf_alloc(out, n, 2, k, 2);
    out->order_u = k;
    out->order_v = 2;
    out->n_u     = n;
    out->n_v     = 2;
    memcpy(out->knots_u, c1->knots, ((size_t)k + n) * sizeof(double));
    out->knots_v[0] = out->knots_v[1] = 0.0;
    out->knots_v[2] = out->knots_v[3] = d;
    for (uint32_t i = 0; i < n; i++) {
        out->net[i]     = ruled_plain(c1, i);
        out->net[n + i] = ruled_plain(c2, i);
    }
    out->u_range[0] = out->knots_u[k - 1];
    out->u_range[1] = out->knots_u[n];
    out->v_range[0] = 0.0;
    out->v_range[1] = d;
    out->flags      = ((c1->flags | c2->flags) & NURBS_RATIONAL) ? NURBS_RATIONAL : 0;
    nurbs_surf_set_disp_counts(out);
    return 0;
}
