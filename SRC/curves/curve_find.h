/*
** curve_find.h -- the common answers of the span look-ups inline, for the
** evaluation and stepping paths that ask on every step: t in the span
** found last, the cached parameter's quantities, the knot a step crosses.
** The same answers as curve_find_span, curve_eval_d2 and curve_step_cross,
** which are asked for anything else.
*/
#pragma once
#include "curves/curve.h"

/* Knots closer than this are one span boundary; a step across one stops
** this far before it and restarts this far beyond it. */
constexpr double CURVE_SPAN_SNAP = 2e-10;

/* The snap about the knot k: CURVE_SPAN_SNAP, and never less than a few
** roundings of k, so that the two sides of a knot stay apart whatever the
** magnitude of the parameter (beyond a few million, 2e-10 added to a knot
** is lost in its rounding, and a step across the knot did not move). */
static inline double curve_span_snap(double k)
{
    double r = (k < 0 ? -k : k) * 8.0 * 2.220446049250313e-16;
    return r > CURVE_SPAN_SNAP ? r : CURVE_SPAN_SNAP;
}

static inline int curve_find_span_fast(curve_obj *obj, double t, int full, uint32_t *out)
{
    uint32_t m = full ? obj->span_m : obj->span_mt;
    uint32_t off = full ? 0 : obj->span_f;
    uint32_t h = obj->span_last - off;
    /* e[h] <= t < e[h + 1] with h + 1 <= m - 2 puts t inside the table */
    if (obj->spans && m > 2 && obj->span_last >= off && h < m - 2) {
        const curve_span_ent *e = obj->spans + off;
        if (e[h].knot <= t && t < e[h + 1].knot) {
            *out = h;
            return 0;
        }
    }
    return curve_find_span(obj, t, full, out);
}

/* Point and both derivatives of the cached parameter, as curve_eval_d2
** copies them; 0 when the cache does not hold all three for t. */
static inline int curve_cached_d2(const curve_obj *obj, double t, vec3 *P, vec3 *D1, vec3 *D2)
{
    const curve_cache *c = obj->cache;
    if (!(c && c->t == t && !(c->key_flags & CURVE_Q_LEFT) && !(obj->flags & CURVE_OFFSET) &&
          (c->valid[CURVE_Q_POINT] & c->valid[CURVE_Q_D1] & c->valid[CURVE_Q_D2] & 1)))
        return 0;
    *P = c->base[CURVE_Q_POINT];
    *D1 = c->base[CURVE_Q_D1];
    *D2 = c->base[CURVE_Q_D2];
    return 1;
}

/* The knot a step from inside [a, b] to t_new crosses: 0 none, 1 a below,
** 2 b above, with the parameters just inside and just beyond it. */
static inline int curve_cross_ends(double a, double b, double t_new, double *in, double *out)
{
    if (t_new < a) {
        *in = a + curve_span_snap(a);
        *out = a - curve_span_snap(a);
        return 1;
    }
    if (t_new > b) {
        *in = b - curve_span_snap(b);
        *out = b + curve_span_snap(b);
        return 2;
    }
    return 0;
}

/* t brought into the range r; 1 when it lay outside. */
static inline int curve_clamp_in(const double r[2], double *t)
{
    if (*t > r[1]) {
        *t = r[1];
        return 1;
    }
    if (*t < r[0]) {
        *t = r[0];
        return 1;
    }
    return 0;
}
