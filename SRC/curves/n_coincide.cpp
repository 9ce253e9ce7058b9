/*
** n_coincide.cpp -- repeated curves of a family: the skinning drops a curve
** that repeats the one before it.
*/
#include "curves/n_coincide.h"

#include <cmath>

#include "curves/n_util.h"

/* The plain point of control point i; a weight too small to divide by
** leaves the point as stored. */
static void n_plain_point(const nurbs_curve *c, uint32_t i, double p[3])
{
    const nurbs_cp &q = c->cps[i];
    double s = 1.0;
    if ((c->state & NURBS_HOMOGENEOUS) && std::fabs(q.w) > 1e-8)
        s = 1.0 / q.w;
    p[0] = q.x * s;
    p[1] = q.y * s;
    p[2] = q.z * s;
}

int nurbs_curves_coincide(const nurbs_curve *a, const nurbs_curve *b, double tol)
{
    if (a->order != b->order || a->n != b->n)
        return 0;
    int rational = (a->flags & NURBS_RATIONAL) && (b->flags & NURBS_RATIONAL);
    for (uint32_t i = 0; i < a->n; i++) {
        double p[3], q[3];
        n_plain_point(a, i, p);
        n_plain_point(b, i, q);
        double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
        if (!(dx * dx + dy * dy + dz * dz <= tol * tol))
            return 0;
        if (rational && std::fabs(a->cps[i].w - b->cps[i].w) > 1e-8)
            return 0;
    }
    return 1;
}
