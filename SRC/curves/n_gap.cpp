/*
** n_gap.cpp -- closing a curve with a straight segment over its gap.
*/
#include "curves/n_gap.h"

#include "curves/knot_util.h"
#include "curves/n_join.h"
#include "display/math_consts.h"

// Joins a straight segment onto a curve whose last and first control points lie more than
// tol_world apart. Weights are divided out beforehand, so that the gap is measured between
// positions in space.
static nurbs_cp euclid(const nurbs_curve *c, uint32_t i)
{
    nurbs_cp p = c->cps[i];
    if ((c->state & NURBS_HOMOGENEOUS) && p.w != 0.0) {
        p.x /= p.w;
        p.y /= p.w;
        p.z /= p.w;
    }
    p.w = 1.0;
    return p;
}

int nurbs_curve_close_gap(nurbs_curve *c)
{
    if (c->n < 1)
        return -1;
    // The last point comes first, so that the segment starts where the curve stops.
    nurbs_cp ends[2] = {euclid(c, c->n - 1), euclid(c, 0)};
    /* TOLERANCE, which scales with the units */
    if (nurbs_cp_dist(&ends[0], &ends[1]) <= tol_world)
        return 0;
    nurbs_curve line, out;
    nurbs_curve_init(&line);
    nurbs_curve_init(&out);
    if (nurbs_line_from_cps(ends, &line) != 0)
        return -1;
    int rc = nurbs_curve_join_core(c, &line, &out, 0, NURBS_JOIN_REMOVE);
    nurbs_curve_free(&line);
    if (rc != 0)
        return -1;
    nurbs_curve_take_geometry(c, &out);
    return 0;
}
