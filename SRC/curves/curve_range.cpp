/*
** curve_range.cpp -- trimming and extending curves: a curve object's
** range, its write-back into the entity record, walking a parameter by arc
** length, and moving one end of a shown curve entity.
*/
#include <cmath>
#include <cstring>

#include "curves/curve.h"
#include "curves/curve_find.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "framework/evt.h"
#include "framework/parr.h"

/* Smallest parameter span a trim leaves between the two ends. */
static constexpr double CURVE_MIN_SPAN = (double)1e-4f;

// Lists the kinds whose range may be set through curve_set_range. Piecewise views and curves on
// surfaces are left out.
static int range_kind(uint32_t k)
{
    return k == CURVE_LINE || k == CURVE_POINT_LIST || k == CURVE_ARC || k == CURVE_SPLINE ||
           k == CURVE_NURBS_REC || k == CURVE_MEM_NURBS;
}

int curve_write_back(curve_obj *c)
{
    uint32_t off = c->entity;
    // A curve in memory has no record to write to, and an offset inside the file header cannot be
    // an entity.
    if (!range_kind(c->kind) || c->kind == CURVE_MEM_NURBS || off < DSN_HEADER_SIZE)
        return -1;
    parr *store = db_store();
    // Offsets given to put count from the end of the entity header. The address is looked up
    // afresh for each write and not kept.
    auto put = [&](uint32_t at, const void *src, uint32_t n) {
        void *p = parr_at(store, off + ENT_HDR + at, n);
        std::memcpy(p, src, n);
    };
    vec3 a, b;
    double t0 = c->t0, t1 = c->t1;
    switch (c->kind) {
    case CURVE_LINE:
    case CURVE_POINT_LIST: {
        // The new ends are evaluated at the object's current range, so the object must hold that
        // range before it is written back.
        curve_eval(c, CURVE_Q_BASE | CURVE_Q_POINT, &t0, &a);
        curve_eval(c, CURVE_Q_BASE | CURVE_Q_POINT, &t1, &b);
        if (c->kind == CURVE_LINE) {
            put(0, &a, 24);
            put(24, &b, 24);
        } else {
            uint16_t n;
            std::memcpy(&n, parr_at(store, off + ENT_HDR, 2), 2);
            // An empty list has no last point, and n - 1 below would wrap.
            if (n == 0)
                return -1;
            put(2, &a, 24);
            // The first and last points are replaced and those between stay. With n = 4 the last
            // one starts at 2 + 24 * 3 = 74.
            put(2 + 24 * (uint32_t)(n - 1), &b, 24);
        }
        break;
    }
    case CURVE_ARC: {
        // The record holds an arc as a unit start direction and a sweep. A range of 0.5 to 2.0 is
        // stored as the direction at 0.5 and a sweep of 1.5.
        curve_eval(c, CURVE_Q_BASE | CURVE_Q_POINT, &t0, &a);
        vec3 s;
        v3_sub(&s, &c->arc.c, &a);     /* a - centre */
        double l = v3_len(&s);
        // Guards the division for an arc whose radius is practically zero.
        if (l > 1e-12)
            v3_scale(&s, 1.0 / l);
        double sweep = c->t1 - c->t0;
        put(48, &s, 24);
        put(72, &sweep, 8);
        break;
    }
    case CURVE_SPLINE: put(0, &c->spl, SPL_HEADER_SIZE); break;
    case CURVE_NURBS_REC: {
        // The two range values are patched into a copy of the raw header, so its other bytes go
        // back unchanged.
        uint8_t raw[36];
        std::memcpy(raw, c->nrec.raw, sizeof raw);
        std::memcpy(raw + 4, &c->nrec.t0, 8);
        std::memcpy(raw + 12, &c->nrec.t1, 8);
        put(0, raw, sizeof raw);
        break;
    }
    default: return -1;
    }
    // Reached after a successful write only; the failing paths return before it.
    db_set_modified();
    return 0;
}

int curve_set_range(curve_obj *c, int flags, const double range[2])
{
    if (!range_kind(c->kind))
        return -1;
    // curve_set_param_range takes a writable array and may store into it, so the caller's constant
    // range is copied first.
    double r[2] = {range[0], range[1]};
    if (curve_set_param_range(c, r) != 0)
        return -1;
    // Bit 0 of flags also writes the range into the entity record; without it only the object
    // changes.
    return (flags & 1) ? curve_write_back(c) : 0;
}

int curve_set_natural_range(curve_obj *c, int flags)
{
    double r[2];
    if (curve_natural_range(c, r) != 0)
        return -1;
    return curve_set_range(c, flags, r);
}

/* Holds t inside the span of t_old (widened by the knots' snap each way)
** and the natural range. */
static void curve_clamp_to_span(curve_obj *c, double t_old, double *t)
{
    double a, b;
    // The spans of the whole table are used, so a walk may leave the trimmed part. Without the
    // widening a backward walk would stop for good at a knot, because a parameter on a knot
    // belongs to the span after it.
    if (curve_span_bounds(c, t_old, 1, &a, &b) == 0) {
        a -= curve_span_snap(a);
        b += curve_span_snap(b);
        if (*t < a)
            *t = a;
        if (*t > b)
            *t = b;
    }
    curve_clamp_param(c, t);
}

/* Arc length between two parameters inside one span (five-point Gauss),
** signed like b - a. */
static double curve_span_len(curve_obj *c, double a, double b)
{
    static const double x[5] = {-0.9061798459386640, -0.5384693101056831, 0.0,
                                0.5384693101056831, 0.9061798459386640};
    static const double w[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                0.4786286704993665, 0.2369268850561891};
    /* four panels: the speed is no polynomial, one panel is not enough */
    double total = 0.0, step = (b - a) / 4.0;
    // The weights add up to 2 and h is half a panel. From 0 to 4 at a constant speed of 3, each
    // panel gives 0.5 * 2 * 3 = 3 and the total is 12. When b < a, h is negative and so is the
    // result.
    for (int k = 0; k < 4; k++) {
        double m = a + (k + 0.5) * step, h = 0.5 * step, sum = 0.0;
        for (int i = 0; i < 5; i++) {
            double t = m + h * x[i];
            vec3 D;
            curve_eval(c, CURVE_Q_D1, &t, &D);
            sum += w[i] * v3_len(&D);
        }
        total += sum * h;
    }
    return total;
}

// Moves t by the remaining length over the speed, at most to the end of the span, and takes the
// length covered off d. At speed 2 with d = 6, t goes from 1 to 4; if the span ends at 3, about 2
// of the length is left for the next call.
int curve_walk_step(curve_obj *c, double *t, double *d)
{
    double t_old = *t;
    vec3 D;
    double tt = *t;
    curve_eval(c, CURVE_Q_D1, &tt, &D);
    double speed = v3_len(&D);
    // Tested before the range is touched, so this failure needs no restoring.
    if (speed < 1e-8)
        return -1;
    // The range is opened to the natural one so that the clamping below does not stop at the
    // present trim, and it is put back at the end.
    double saved[2];
    curve_param_range(c, saved);
    curve_set_natural_range(c, 0);
    *t += *d / speed;
    double t_new = *t;
    curve_clamp_to_span(c, t_old, t);
    /* the length actually covered, not its first-order estimate: walks
    ** inside a span of varying speed then converge on the asked length */
    *d -= curve_span_len(c, t_old, *t);
    double probe = *t;
    int result = 0;
    double nat[2];
    curve_natural_range(c, nat);
    // At a natural end the walk is over: t goes back to its unclamped value, possibly beyond the
    // end, d becomes 0 and -1 ends the caller's loop.
    if (curve_clamp_param(c, &probe) || *t <= nat[0] || *t >= nat[1]) {
        *t = t_new;
        *d = 0.0;
        result = -1;
    }
    if (curve_set_range(c, 0, saved) != 0)
        result = -1;
    return result;
}

int curve_walk_len(curve_obj *c, double *t, double d)
{
    int r = 0;
    // Each step lowers d by the length it covered, so the loop ends once the rest is within 1e-8.
    // A negative d walks backwards.
    for (int steps = 0; std::fabs(d) > 1e-8; steps++) {
        if (steps == 100000) {      /* no progress to be had: report it */
            r = -1;
            break;
        }
        r = curve_walk_step(c, t, &d);
        if (r != 0)
            break;
    }
    if (check_abort())
        return -1;
    return r;
}

int curve_ent_extend_len(int32_t handle, int which, double len, curve_obj *c)
{
    double r[2], nat[2];
    if (curve_param_range(c, r) != 0 || curve_natural_range(c, nat) != 0)
        return -1;
    if (which == 0) {
        double t = r[0];
        // Lengthening at the start means walking backwards, hence -len; a negative len shortens.
        // The result is not looked at, because an overshoot past the natural start is cut back on
        // the next lines.
        curve_walk_len(c, &t, -len);
        if (t - nat[0] < 1e-8)
            t = nat[0];
        // Keeps the start at least CURVE_MIN_SPAN before the other end, however much is cut off.
        r[0] = std::fmin(t, r[1] - CURVE_MIN_SPAN);
    } else if (which == 1) {
        double t = r[1];
        curve_walk_len(c, &t, len);
        if (t - nat[1] > 1e-8)
            t = nat[1];
        r[1] = std::fmax(t, r[0] + CURVE_MIN_SPAN);
    } else {
        // Any other value of which changes nothing and still counts as success.
        return 0;
    }
    // The record must be written before the display list is rebuilt, since dl_build is given the
    // entity and not this object.
    if (curve_set_range(c, 1, r) != 0)
        return -1;
    dl_erase_entity(handle);
    int32_t h = dl_build(curve_entity(c), DL_ONE, 0);
    if (h < 0)
        return -1;
    draw_entity(h);
    return 0;
}

int32_t curve_ent_set_end(curve_obj *c, const double *t, int which, int32_t handle)
{
    double r[2];
    if (curve_param_range(c, r) != 0)
        return -1;
    r[which ? 1 : 0] = *t;
    dl_erase_entity(handle);
    // An arc whose end lies before its start takes its start one turn back. The range 5 to 1
    // becomes about -1.283 to 1, a sweep of 2.283.
    if (c->kind == CURVE_ARC && r[1] < r[0])
        r[0] -= 2.0 * M_PI;
    if (curve_set_range(c, 1, r) != 0)
        return -1;
    int32_t h = dl_build(curve_entity(c), DL_ONE, 0);
    if (h >= 0)
        draw_entity(h);
    // The handle passed in has been erased, so the caller must go on with the one returned here; a
    // negative value means that nothing was drawn.
    return h;
}

int curve_ctrl_pts_shown(const curve_obj *c)
{
    if (c->kind == CURVE_NURBS_REC)
        return (c->nrec.flags & 1) ? 1 : 0;
    // A memory object without its curve counts as not shown.
    if (c->kind == CURVE_MEM_NURBS)
        return c->mem && (c->mem->flags & 1) ? 1 : 0;
    return 0;
}
