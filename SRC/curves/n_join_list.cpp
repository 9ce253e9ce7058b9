/*
** n_join_list.cpp -- joining a list of curves, and the extension of a curve
** at one end by the Bezier piece of its Taylor terms there: joined on, or
** built alone for the extend command, which joins it itself.
*/
#include "curves/n_join_list.h"

#include <cmath>
#include <vector>

#include "curves/knot_rem.h"
#include "curves/n_join.h"
#include "curves/curve.h"
#include "display/math_consts.h"
#include "surfaces/surf_join.h"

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

/* The one-span piece of parameter length L that carries c on from t: the
** Taylor terms E[i] L^i / i! for i up to keep (the rest 0), odd ones
** negated when the piece runs against the curve's parameter; every weight
** w. */
static int ext_piece(const nurbs_curve *c, double t, int against, int keep, double L, double w,
                     nurbs_curve *piece)
{
    int  k = (int)c->order;
    vec3 E[NURBS_MAX_ORDER];
    nurbs_curve_eval(c, t, k - 1, E);
    std::vector<vec3> C((size_t)k);
    double            f = 1.0;
    for (int i = 0; i < k; i++) {
        double g = i <= keep ? ((against && (i & 1)) ? -f : f) : 0.0;
        C[(size_t)i] = vec3{E[i].x * g, E[i].y * g, E[i].z * g};
        f *= L / (i + 1);   /* L^i / i! for the next term */
    }
    return nurbs_bezier_from_derivs(C.data(), k, piece, L, w);
}

static int ext_curve_ok(const nurbs_curve *c, int end)
{
    return (end == 0 || end == 1) && c->n >= 1 && c->order >= 1 && c->order <= NURBS_MAX_ORDER;
}

int nurbs_curve_extend_end(nurbs_curve *curve, int end, int kmax, double length)
{
    if (!(length > surf_param_tol) || !ext_curve_ok(curve, end))
        return -1;
    int k = (int)curve->order;
    /* the start is extended as the end of the reversed curve */
    if (end == 0)
        nurbs_curve_reverse(curve);
    nurbs_curve piece, joined;
    if (ext_piece(curve, curve->t1, 0, kmax == k ? k - 1 : kmax, length,
                  curve->cps[curve->n - 1].w, &piece) != 0) {
        if (end == 0)
            nurbs_curve_reverse(curve);
        return -1;
    }
    /* the piece takes the curve's form; its weights are all the end's */
    if (curve->state & NURBS_HOMOGENEOUS)
        nurbs_homogenise(&piece);
    int rc;
    if (end == 1) {
        rc = nurbs_curve_join_c1(curve, &piece, &joined);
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

int curve_extension_build(nurbs_curve *curve, const surf_extend_opts *options, nurbs_curve *ext,
                          int end, int keep_params)
{
    if (!ext_curve_ok(curve, end))
        return -1;
    /* the distance as a parameter length: walked by arc length from the
    ** end toward larger parameters; past the curve's end the walk stops at
    ** its first-order estimate, distance over speed */
    double      te = end ? curve->t1 : curve->t0, t = te;
    nurbs_curve walk;
    nurbs_curve_copy(&walk, curve);   /* the object frees its curve's arrays when closed */
    nurbs_curve *nc = &walk;
    curve_obj   obj{};
    if (curve_init_from_data(&obj, CURVE_MEM_NURBS, &nc) != 0 || curve_open(&obj) != 0) {
        nurbs_curve_free(&walk);
        return -1;
    }
    (void)curve_walk_len(&obj, &t, options->distance);
    curve_close(&obj);
    double L = std::fabs(te - t);
    if (!(L > surf_param_tol))
        return -1;
    int k = (int)curve->order, c = (int)options->continuity;
    int keep    = c >= 3 ? k - 1 : c + 1;
    /* with a link trailer the curve keeps its parameters: the start is
    ** continued against them instead of on the reversed curve */
    int against = end == 0 && keep_params, reversed = end == 0 && !keep_params;
    if (reversed)
        nurbs_curve_reverse(curve);
    double ta = against ? curve->t0 : curve->t1;
    double w  = against ? curve->cps[0].w : curve->cps[curve->n - 1].w;
    if (ext_piece(curve, ta, against, keep, L, w, ext) != 0) {
        if (reversed)
            nurbs_curve_reverse(curve);
        return -1;
    }
    if (against) {
        /* on [t0 - L, t0] and running into the start: the curve's own
        ** parameters carried on */
        (void)nurbs_reparam(ext, curve->t0 - L, curve->t0);
        nurbs_curve_reverse(ext);
    }
    return 0;
}
