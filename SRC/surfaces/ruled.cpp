/*
** ruled.cpp -- the ruled surface between two curves: the curves are its
** two rows, order 2 across.
*/
#include "surfaces/ruled.h"

#include <cstring>

#include "curves/knot_avg.h"
#include "curves/knot_util.h"
#include "curves/n_join.h"
#include "display/math_consts.h"
#include "framework/msg.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/rat_prep.h"

/* The two curves give no surface (they coincide or cannot be made alike). */
constexpr int RULED_NO_SURFACE = 3440;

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

/* 1 when the two curves share order, count and knots. */
static int ruled_compatible(const nurbs_curve *c)
{
    return c[0].order == c[1].order && c[0].n == c[1].n &&
           memcmp(c[0].knots, c[1].knots, ((size_t)c[0].order + c[0].n) * sizeof(double)) == 0;
}

int ruled_trim_ends(nurbs_curve *curves)
{
    nurbs_curve *c1 = &curves[0], *c2 = &curves[1];
    nurbs_cp     a0 = ruled_plain(c1, 0), b0 = ruled_plain(c2, 0);
    nurbs_cp     a1 = ruled_plain(c1, c1->n - 1), b1 = ruled_plain(c2, c2->n - 1);
    int start = nurbs_pt_dist(&a0, &b0) <= tol_world, end = nurbs_pt_dist(&a1, &b1) <= tol_world;
    if (!start && !end)
        return 0;
    nurbs_curve w[2];
    nurbs_curve_copy(&w[0], c1);
    nurbs_curve_copy(&w[1], c2);
    int rc = 0;
    for (int h = 0; h < 2 && rc == 0; h++)
        if (nurbs_reparam(&w[h], 0.0, 1.0) != 0 ||
            nurbs_curves_trim_chord(&w[h], nullptr, start, end) != 0)
            rc = -1;
    for (int h = 0; h < 2; h++) {
        if (rc == 0) {
            nurbs_curve_free(&curves[h]);
            curves[h] = w[h];
        } else {
            nurbs_curve_free(&w[h]);
        }
    }
    return rc;
}

int ruled_build(nurbs_curve *curves, nurbs_surf *out)
{
    /* a failed compatibility or cut goes on with the curves as they are:
    ** the net refuses curves that still differ */
    (void)nurbs_compat2_default(&curves[0], &curves[1]);
    (void)ruled_trim_ends(&curves[0]);
    /* each curve was cut at its own parameter: their knots differ again,
    ** and the net must not read one curve by the other's count (F12). Each
    ** takes the other's knots as they are: averaging the nearly equal ones
    ** would move the cut curves off their shapes. */
    if (!ruled_compatible(curves))
        (void)nurbs_compat2_tol(&curves[0], &curves[1], 0.0);
    return ruled_net(curves, out);
}

int ruled_store(nurbs_curve *curves)
{
    (void)nurbs_rational_prep(&curves[0]);
    (void)nurbs_rational_prep(&curves[1]);
    nurbs_surf s;
    nurbs_surf_init(&s);
    int rc = ruled_build(curves, &s);
    if (rc != 0)
        msg_error(0, RULED_NO_SURFACE);
    else
        rc = nurbs_surf_store(&s, 1, nullptr, nullptr) == 0 ? 0 : -1;
    if (s.net)
        nurbs_surf_free(&s);
    nurbs_curve_free(&curves[0]);
    nurbs_curve_free(&curves[1]);
    return rc;
}
