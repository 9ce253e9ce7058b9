/*
** curve_ext.cpp -- ranges and geometry reaching beyond a curve's ends.
*/
#include <algorithm>
#include <cstring>

#include "curves/curve.h"
#include "curves/n_arc.h"
#include "curves/n_join.h"
#include "curves/n_range.h"
#include "curves/n_util.h"
#include "framework/mem.h"

// Except for arcs, each end gains L divided by the curve's speed there, a first-order step: L = 2
// at speed 4 widens that end by 0.5, and the true length added differs where the speed varies.
int curve_extend_range(curve_obj *obj, int flags, double L, double out[2])
{
    if (!out)
        return -1;
    double r[2];
    if (((flags & 1) ? curve_natural_range(obj, r) : curve_param_range(obj, r)) != 0)
        return -1;
    double dt0, dt1;
    if (obj->kind == CURVE_ARC) {
        dt0 = dt1 = 0.5 * 3.14159265358979323846;
    } else {
        vec3 d0, d1;
        double a = r[0], b = r[1];
        curve_eval(obj, CURVE_Q_D1, &a, &d0);
        // The left-hand limit keeps to the span inside the range when b falls on a knot where the
        // derivative jumps.
        curve_eval(obj, CURVE_Q_D1 | CURVE_Q_LEFT, &b, &d1);
        // The floor avoids a division by zero at an end whose derivative vanishes; L = 1 then
        // gives a step of 1e8.
        dt0 = L / std::max(v3_len(&d0), 1e-8);
        dt1 = L / std::max(v3_len(&d1), 1e-8);
    }
    out[0] = r[0] - dt0;
    out[1] = r[1] + dt1;
    return curve_set_param_range(obj, out);
}

/* First-derivative length of a NURBS curve at an end. */
static double nurbs_end_speed(const nurbs_curve *c, int at_end)
{
    vec3 d[2];
    // A failed evaluation reads as speed 0, which makes the caller leave its amount unconverted.
    if (nurbs_curve_eval(c, at_end ? c->t1 : c->t0, 1, d) != 0)
        return 0.0;
    return v3_len(&d[1]);
}

/* Splines and stored NURBS curves become an in-memory NURBS curve that
** reaches the new ends itself. */
static int curve_extend_nurbs(curve_obj *obj, double dt0, double dt1, int level)
{
    nurbs_curve *nc = (nurbs_curve *)emalloc(sizeof(nurbs_curve));
    if (!nc)
        return -1;
    nurbs_curve_init(nc);
    if (nurbs_curve_from_record(obj->entity, nc, 2) != 0) {
        nurbs_curve_free(nc);
        efree(nc);
        return -1;
    }
    double cur[2], nat[2];
    curve_param_range(obj, cur);
    curve_natural_range(obj, nat);
    if (obj->kind == CURVE_SPLINE) {
        /* the spline's parameter runs at its own speed: the amounts go over
        ** to the NURBS curve's parameter at each end */
        vec3 d;
        double t = nat[0];
        curve_eval(obj, CURVE_Q_D1, &t, &d);
        double s0 = v3_len(&d);
        t = nat[1];
        curve_eval(obj, CURVE_Q_D1 | CURVE_Q_LEFT, &t, &d);
        double s1 = v3_len(&d);
        double n0 = nurbs_end_speed(nc, 0), n1 = nurbs_end_speed(nc, 1);
        // The product of amount and speed is kept: 0.5 at spline speed 6 becomes 1.0 at NURBS
        // speed 3.
        dt0 = n0 > 0 ? dt0 * s0 / n0 : dt0;
        dt1 = n1 > 0 ? dt1 * s1 / n1 : dt1;
    }
    if (cur[0] > nat[0] || cur[1] < nat[1]) {
        if (obj->kind == CURVE_SPLINE) {
            obj->spl.t0 = cur[0];
            obj->spl.t1 = cur[1];
        }
        nurbs_curve_fit_range(obj, nc, 0);
    }
    // The entity, ranges and end speeds have to be read before this point, since the reset wipes
    // them; nc carries the geometry on.
    curve_close(obj);
    *obj = curve_obj{};
    // This first opening serves only to obtain the Taylor terms at both ends; the arrays
    // themselves grow further down.
    if (curve_init_from_data(obj, CURVE_MEM_NURBS, &nc) != 0 || curve_open(obj) != 0 ||
        curve_set_extension(obj, dt0, dt1, level) != 0) {
        nurbs_curve_free(nc);
        efree(nc);
        return -1;
    }
    // Copied out because the reset below drops obj->ext.
    vec3 terms[2][3];
    std::memcpy(terms, obj->ext->c, sizeof terms);
    /* the arrays stay with the curve: closed as a stored record */
    obj->kind = CURVE_NURBS_REC;
    curve_close(obj);
    int rc = 0;
    if (dt0 > 0)
        rc |= nurbs_curve_extend_by(nc, dt0, terms[0], level + 1, 0);
    if (dt1 > 0)
        rc |= nurbs_curve_extend_by(nc, dt1, terms[1], level + 1, 1);
    *obj = curve_obj{};
    // Opened afresh on the grown arrays; a failed extension in rc skips this and frees nc.
    if (rc != 0 || curve_init_from_data(obj, CURVE_MEM_NURBS, &nc) != 0 || curve_open(obj) != 0) {
        nurbs_curve_free(nc);
        efree(nc);
        return -1;
    }
    obj->close_cb[0] = curve_free_owned_nurbs;
    return 0;
}

int curve_extend(curve_obj *obj, double dt0, double dt1, int level)
{
    if (level > 1)
        return -1;
    switch (obj->kind) {
    case CURVE_LINE: {
        if (curve_set_extension(obj, dt0, dt1, level) != 0)
            return -1;
        double e0 = obj->ext->e0, e1 = obj->ext->e1;
        vec3 a, b;
        // Both new ends are evaluated before p1 or p2 changes, because the line is defined by them
        // and overwriting p1 first would shift the second point.
        curve_eval(obj, CURVE_Q_POINT, &e0, &a);
        curve_eval(obj, CURVE_Q_POINT, &e1, &b);
        obj->p1 = a;
        obj->p2 = b;
        obj->t0 = e0;
        obj->t1 = e1;
        obj->length = v3_dist(&a, &b);
        // Results cached for the old endpoints could answer for the same t; the empty key discards
        // them.
        if (obj->cache)
            obj->cache->t = CURVE_KEY_EMPTY;
        return 0;
    }
    case CURVE_ARC: {
        if (curve_set_extension(obj, dt0, dt1, level) != 0)
            return -1;
        /* the record starts at t0 only where that keeps the circle's
        ** parameters: a start direction turned by t0 would move every point */
        if (obj->t0 == 0.0)
            obj->arc.sweep = obj->t1 - obj->t0;
        return 0;
    }
    case CURVE_SPLINE:
    case CURVE_NURBS_REC: return curve_extend_nurbs(obj, dt0, dt1, level);
    case CURVE_UV_ON_SURF: return obj->inner ? curve_extend(obj->inner, dt0, dt1, level) : -1;
    default: return -1;
    }
}

void curve_snap_to_boundary(curve_obj *obj, double *t, vec3 *P, double tol)
{
    double a, b;
    if (curve_span_bounds(obj, *t, 0, &a, &b) != 0 || *t == a || *t == b)
        return;
    // Equal distances go to the lower boundary: in a span from 0 to 1, t = 0.5 tries 0.
    double c = (*t - a <= b - *t) ? a : b;
    vec3 Q;
    if (curve_eval(obj, CURVE_Q_POINT, &c, &Q) != 0)
        return;
    if (v3_dist(&Q, P) < tol) {
        *t = c;
        *P = Q;
    }
}

// The inner Bezier points lie a third of each end derivative in from the ends, and the angles at
// these two points are added. The derivatives must belong to a parameter running from 0 to 1 over
// the piece.
double hermite_turn_angle(const vec3 *P0, const vec3 *D0, const vec3 *P1, const vec3 *D1)
{
    vec3 A, B, AB;
    v3_add_scaled(&A, P0, D0, 1.0 / 3.0);
    v3_add_scaled(&B, P1, D1, -1.0 / 3.0);
    v3_sub(&AB, &A, &B);
    return v3_angle(D0, &AB) + v3_angle(&AB, D1);
}
