/*
** curve_end.cpp -- which end of a curve a point means, the closest points
** of two lines, and the accessors of a parameter pair.
*/
#include <cmath>

#include "curves/cci.h"
#include "curves/cstep.h"
#include "curves/curve.h"
#include "display/math_consts.h"
#include "display/view.h"

/* 1 when the curve point nearest to P lies past half the arc length (at
** half too when at_half is set). A point beyond an open end has no foot;
** the search still leaves its parameter at that end, which is the answer. */
static int curve_end_of(curve_obj *obj, const vec3 *P, const view_rec *view, int at_half)
{
    /* bridges have no length: the inner curve has the same halves, and its
    ** nearest point has a global start a piecewise view lacks */
    if (obj->kind == CURVE_PIECEWISE && obj->inner)
        return curve_end_of(obj->inner, P, view, at_half);
    int opened = !(obj->flags & CURVE_OPEN);
    if (opened && curve_open(obj) != 0)
        return 0;
    int which = 0;
    double total = 0.0, r[2] = {0.0, 0.0};
    if (curve_param_range(obj, r) == 0 && curve_arclen_build(obj, 1, &total) == 0) {
        double t = r[0], s = 0.0, a = r[0], b = r[1], part = 0.0;
        curve_nearest_point(obj, P, view, CURVE_Q_POINT, &t, nullptr, nullptr, tol_world);
        /* the table holds span ends; inside a span the length is integrated,
        ** not interpolated, as the speed may vary across it */
        if (curve_span_bounds(obj, t, 0, &a, &b) == 0 && curve_arclen_at(obj, a, &s) == 0 &&
            curve_seg_arclen(obj, a, t, 0.0, &part) == 0)
            which = at_half ? s + part >= 0.5 * total : s + part > 0.5 * total;
        curve_arclen_free(obj);
    }
    if (opened)
        curve_close(obj);
    return which;
}

int curve_end_near_point(curve_obj *obj, const vec3 *P)
{
    return curve_end_of(obj, P, nullptr, 1);
}

/* The picked point is the cursor taken into the world on the current view;
** the search runs along the view, and a point exactly half way is the start. */
int curve_pick_end(curve_obj *obj, const vec3 *point)
{
    return curve_end_of(obj, point, view_current(), 0);
}

int curve_pick_end_of_entity(int32_t index, const vec3 *point)
{
    curve_obj obj{};
    if (curve_load_by_index(&obj, index) != 0)
        return -1;
    return curve_pick_end(&obj, point);
}

/* Parallel when the sine of the angle between the directions is below
** 1e-8, whatever their lengths. */
int cci_line_line(const vec3 *P1, const vec3 *D1, const vec3 *P2, const vec3 *D2, const vec3 *N,
                  double *s1_out, double *s2_out)
{
    vec3 d1 = *D1, d2 = *D2;
    if (N) {
        v3_add_scaled(&d1, &d1, N, -v3_dot(&d1, N));
        v3_add_scaled(&d2, &d2, N, -v3_dot(&d2, N));
    }
    vec3 c, w, a;
    v3_cross(&c, &d1, &d2);
    double cc = v3_dot(&c, &c);
    if (!(cc >= 1e-16 * v3_len2(&d1) * v3_len2(&d2)) || cc == 0.0) {
        if (s1_out)
            *s1_out = 0.0;
        if (s2_out)
            *s2_out = 0.0;
        return -1;
    }
    v3_sub(&w, P1, P2);
    if (s1_out) {
        v3_cross(&a, &w, &d2);
        *s1_out = v3_dot(&a, &c) / cc;
    }
    if (s2_out) {
        v3_cross(&a, &w, &d1);
        *s2_out = v3_dot(&a, &c) / cc;
    }
    return 0;
}

int cstep_pick_param(const double pair[2], int selector, double *out)
{
    *out = pair[selector == 1 ? 0 : 1];
    return 0;
}

int cstep_put_param(double pair[2], int selector, double value)
{
    pair[selector == 1 ? 0 : 1] = value;
    return 0;
}

void param_pair_sort(double pair[2])
{
    if (pair[1] < pair[0]) {
        double t = pair[0];
        pair[0] = pair[1];
        pair[1] = t;
    }
}
