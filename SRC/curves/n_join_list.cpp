/*
** n_join_list.cpp -- joining a list of curves, and the extension of a curve
** at one end by the Bezier piece of its Taylor terms there.
*/
#include "curves/n_join_list.h"

#include <vector>

#include "curves/knot_rem.h"
#include "curves/n_join.h"
#include "display/math_consts.h"

int nurbs_curve_join_list(const nurbs_curve *curves, int n, nurbs_curve *out, int flags)
{
    if (n < 1)
        return -1;
    for (int i = 0; i < n; i++)
        if (curves[i].n < 1)
            return -1;
    /* the members are joined as copies: a join may remap its second curve */
    nurbs_curve run;
    nurbs_curve_copy(&run, &curves[0]);
    for (int i = 1; i < n; i++) {
        nurbs_curve next, joined;
        nurbs_curve_copy(&next, &curves[i]);
        int rc = nurbs_curve_join_core(&run, &next, &joined, flags & NURBS_JOIN_SCALE, 0);
        nurbs_curve_free(&next);
        nurbs_curve_free(&run);
        if (rc != 0)
            return -1;
        run = joined;
    }
    if (flags & NURBS_JOIN_REMOVE)
        (void)nurbs_remove_knots(&run, 0);   /* a knot that will not go stays */
    *out = run;
    return 0;
}

int nurbs_curve_extend_end(nurbs_curve *curve, int end, int kmax, double length)
{
    if (!(length > surf_param_tol) || (end != 0 && end != 1) || curve->n < 1 ||
        curve->order < 1 || curve->order > NURBS_MAX_ORDER)
        return -1;
    int k = (int)curve->order;
    /* the start is extended as the end of the reversed curve */
    if (end == 0)
        nurbs_curve_reverse(curve);
    double w = curve->cps[curve->n - 1].w;
    vec3 E[NURBS_MAX_ORDER];
    nurbs_curve_eval(curve, curve->t1, k - 1, E);
    std::vector<vec3> C((size_t)k);
    double            f = 1.0;
    for (int i = 0; i < k; i++) {
        double g = (i <= kmax || kmax == k) ? f : 0.0;
        C[(size_t)i] = vec3{E[i].x * g, E[i].y * g, E[i].z * g};
        f *= length / (i + 1);   /* L^i / i! for the next term */
    }
    nurbs_curve piece, joined;
    if (nurbs_bezier_from_derivs(C.data(), k, &piece, length, w) != 0) {
        if (end == 0)
            nurbs_curve_reverse(curve);
        return -1;
    }
    /* the piece takes the curve's form; its weights are all the end's */
    if (curve->state & NURBS_HOMOGENEOUS)
        nurbs_homogenise(&piece);
    int rc;
    if (end == 1) {
        rc = nurbs_curve_join(curve, &piece, &joined, 1, NURBS_JOIN_REMOVE);
    } else {
        /* both turned back: the piece lies before the curve, on
        ** [t0 - L, t0], and the curve keeps its parameter values */
        nurbs_curve_reverse(curve);
        (void)nurbs_reparam(&piece, curve->t0 - length, curve->t0);
        nurbs_curve_reverse(&piece);
        rc = nurbs_curve_join_core(&piece, curve, &joined, 0, 0);
    }
    nurbs_curve_free(&piece);
    if (rc != 0)
        return -1;
    nurbs_curve_take_geometry(curve, &joined);
    return 0;
}
